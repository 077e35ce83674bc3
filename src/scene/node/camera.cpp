#include "scene/node/camera.h"

FBX_OBJECT_IMPLEMENT(FbxCamera);
