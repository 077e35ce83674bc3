#include "scene/environment.h"

FBX_OBJECT_IMPLEMENT(FbxEnvironment);
