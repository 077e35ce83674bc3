#include "scene/geometry/patch.h"

FBX_OBJECT_IMPLEMENT(FbxPatch);
