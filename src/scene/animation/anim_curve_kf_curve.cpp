#include "scene/animation/anim_curve_kf_curve.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurveKFCurve);
