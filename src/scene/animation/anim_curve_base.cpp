#include "scene/animation/anim_curve_base.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurveBase);
