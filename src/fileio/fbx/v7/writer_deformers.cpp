#include "fileio/fbx/v7/writer.h"

// ---- Skins, clusters, vertex-cache deformers, poses and caches ----

bool Fbx7FileWriter::WriteDeformerObject(FbxObject* object, fbx7::ObjectKind)
{
    return WriteRowRecord(object);
}
