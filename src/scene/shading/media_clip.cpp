#include "scene/shading/media_clip.h"

FBX_OBJECT_IMPLEMENT(FbxMediaClip);
