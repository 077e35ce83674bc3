#include "scene/geometry/nurbs.h"

FBX_OBJECT_IMPLEMENT(FbxNurbs);
