#include "scene/shading/audio_layer.h"

FBX_OBJECT_IMPLEMENT(FbxAudioLayer);
