#include "scene/geometry/geometry.h"

FBX_OBJECT_IMPLEMENT(FbxGeometry);
