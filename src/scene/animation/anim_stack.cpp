#include "scene/animation/anim_stack.h"

FBX_OBJECT_IMPLEMENT(FbxAnimStack);
