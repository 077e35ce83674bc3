#include "scene/geometry/trim_nurbs_surface.h"

FBX_OBJECT_IMPLEMENT(FbxTrimNurbsSurface);
