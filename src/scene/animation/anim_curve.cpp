#include "scene/animation/anim_curve.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurve);
