#include "scene/node/null.h"

FBX_OBJECT_IMPLEMENT(FbxNull);
