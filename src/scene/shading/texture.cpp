#include "scene/shading/texture.h"

FBX_OBJECT_IMPLEMENT(FbxTexture);
