#include "scene/display_layer.h"

FBX_OBJECT_IMPLEMENT(FbxDisplayLayer);
