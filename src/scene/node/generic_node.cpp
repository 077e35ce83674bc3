#include "scene/node/generic_node.h"

FBX_OBJECT_IMPLEMENT(FbxGenericNode);
