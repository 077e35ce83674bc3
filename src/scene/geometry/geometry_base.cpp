#include "scene/geometry/geometry_base.h"

FBX_OBJECT_IMPLEMENT(FbxGeometryBase);
