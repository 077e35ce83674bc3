#include "scene/deformation/blend_shape_channel.h"

FBX_OBJECT_IMPLEMENT(FbxBlendShapeChannel);
