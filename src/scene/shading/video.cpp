#include "scene/shading/video.h"

FBX_OBJECT_IMPLEMENT(FbxVideo);
