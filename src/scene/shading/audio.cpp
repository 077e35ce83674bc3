#include "scene/shading/audio.h"

FBX_OBJECT_IMPLEMENT(FbxAudio);
