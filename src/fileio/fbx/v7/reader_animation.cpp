#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"

// ---- Animation, audio layers, containers and scene references --------------------------------

FbxObject* Fbx7FileReader::ReadAnimationRecord(Fbx7ObjectRecord& record)
{
    return ReadPropertiesRecord(record);
}
