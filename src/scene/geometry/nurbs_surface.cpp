#include "scene/geometry/nurbs_surface.h"

FBX_OBJECT_IMPLEMENT(FbxNurbsSurface);
