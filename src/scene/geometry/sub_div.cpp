#include "scene/geometry/sub_div.h"

FBX_OBJECT_IMPLEMENT(FbxSubDiv);
