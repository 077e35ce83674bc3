#include "scene/geometry/nurbs_curve.h"

FBX_OBJECT_IMPLEMENT(FbxNurbsCurve);
