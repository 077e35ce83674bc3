#include "scene/scene_reference.h"

FBX_OBJECT_IMPLEMENT(FbxSceneReference);
