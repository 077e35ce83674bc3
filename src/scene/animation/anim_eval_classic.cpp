#include "scene/animation/anim_eval_classic.h"

FBX_OBJECT_IMPLEMENT(FbxAnimEvalClassic);
