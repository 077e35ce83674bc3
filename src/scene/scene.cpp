#include "scene/scene.h"

FBX_OBJECT_IMPLEMENT(FbxScene);
