#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"

// ---- Blend shapes, channels and shapes -------------------------------------------------------

FbxObject* Fbx7FileReader::ReadShapeRecord(Fbx7ObjectRecord& record)
{
    return ReadPropertiesRecord(record);
}
