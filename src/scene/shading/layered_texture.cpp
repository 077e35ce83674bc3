#include "scene/shading/layered_texture.h"

FBX_OBJECT_IMPLEMENT(FbxLayeredTexture);
