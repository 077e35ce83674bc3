#include "scene/animation/anim_layer.h"

FBX_OBJECT_IMPLEMENT(FbxAnimLayer);
