#include "scene/node/camera_manipulator.h"

FBX_OBJECT_IMPLEMENT(FbxCameraManipulator);
