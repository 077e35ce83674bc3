#include "scene/deformation/skin.h"

FBX_OBJECT_IMPLEMENT(FbxSkin);
