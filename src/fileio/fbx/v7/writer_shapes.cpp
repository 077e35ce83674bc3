#include "fileio/fbx/v7/writer.h"

// ---- Blend shapes and channels with their shapes ----

bool Fbx7FileWriter::WriteShapeObject(FbxObject* object, fbx7::ObjectKind)
{
    return WriteRowRecord(object);
}
