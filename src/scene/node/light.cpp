#include "scene/node/light.h"

FBX_OBJECT_IMPLEMENT(FbxLight);
