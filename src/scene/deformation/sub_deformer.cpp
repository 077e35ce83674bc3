#include "scene/deformation/sub_deformer.h"

FBX_OBJECT_IMPLEMENT(FbxSubDeformer);
