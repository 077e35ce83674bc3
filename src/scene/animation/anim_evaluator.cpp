#include "scene/animation/anim_evaluator.h"

FBX_OBJECT_IMPLEMENT(FbxAnimEvaluator);
