#include "fileio/fbx/v7/writer.h"

// ---- Characters, control-set plugs, character poses, constraints and selections ----

bool Fbx7FileWriter::WriteCharacterObject(FbxObject* object, fbx7::ObjectKind)
{
    return WriteRowRecord(object);
}
