#include "scene/container.h"

FBX_OBJECT_IMPLEMENT(FbxContainer);
