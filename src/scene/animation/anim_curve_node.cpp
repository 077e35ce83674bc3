#include "scene/animation/anim_curve_node.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurveNode);
