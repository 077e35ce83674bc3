#include "scene/deformation/pose.h"

FBX_OBJECT_IMPLEMENT(FbxPose);
