#include "scene/node/camera_switcher.h"

FBX_OBJECT_IMPLEMENT(FbxCameraSwitcher);
