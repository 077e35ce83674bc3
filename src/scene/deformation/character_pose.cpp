#include "scene/deformation/character_pose.h"

FBX_OBJECT_IMPLEMENT(FbxCharacterPose);
