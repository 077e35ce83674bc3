#include "scene/geometry/shape.h"

FBX_OBJECT_IMPLEMENT(FbxShape);
