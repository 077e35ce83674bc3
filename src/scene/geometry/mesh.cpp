#include "scene/geometry/mesh.h"

FBX_OBJECT_IMPLEMENT(FbxMesh);
