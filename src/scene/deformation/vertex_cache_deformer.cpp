#include "scene/deformation/vertex_cache_deformer.h"

FBX_OBJECT_IMPLEMENT(FbxVertexCacheDeformer);
