#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"

// ---- Skins, clusters, vertex-cache deformers, poses and caches -------------------------------

FbxObject* Fbx7FileReader::ReadDeformerRecord(Fbx7ObjectRecord& record)
{
    if (record.row->body == fbx7::ObjectBody::Pose)
        return nullptr;
    return ReadPropertiesRecord(record);
}

void Fbx7FileReader::FixVertexCacheChannelTypes(FbxScene*)
{
}
