#include "scene/geometry/line.h"

FBX_OBJECT_IMPLEMENT(FbxLine);
