#include "scene/node/camera_stereo.h"

FBX_OBJECT_IMPLEMENT(FbxCameraStereo);
