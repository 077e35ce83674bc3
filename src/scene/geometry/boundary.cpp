#include "scene/geometry/boundary.h"

FBX_OBJECT_IMPLEMENT(FbxBoundary);
