#include "scene/node/node.h"

FBX_OBJECT_IMPLEMENT(FbxNode);
