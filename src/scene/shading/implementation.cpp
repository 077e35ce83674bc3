#include "scene/shading/implementation.h"

FBX_OBJECT_IMPLEMENT(FbxImplementation);
