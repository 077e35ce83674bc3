#include "scene/deformation/blend_shape.h"

FBX_OBJECT_IMPLEMENT(FbxBlendShape);
