#include "scene/collection.h"

FBX_OBJECT_IMPLEMENT(FbxCollection);
