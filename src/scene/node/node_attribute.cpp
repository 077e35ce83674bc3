#include "scene/node/node_attribute.h"

FBX_OBJECT_IMPLEMENT(FbxNodeAttribute);
