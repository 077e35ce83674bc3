#include "scene/node/lod_group.h"

FBX_OBJECT_IMPLEMENT(FbxLODGroup);
