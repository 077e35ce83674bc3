#include "fileio/fbx/v7/writer.h"

// ---- Animation, audio layers, containers and scene references ----

bool Fbx7FileWriter::WriteAnimationObject(FbxObject* object, fbx7::ObjectKind)
{
    return WriteRowRecord(object);
}
