#include "scene/deformation/deformer.h"

FBX_OBJECT_IMPLEMENT(FbxDeformer);
