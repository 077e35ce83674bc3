#include "scene/shading/file_texture.h"

FBX_OBJECT_IMPLEMENT(FbxFileTexture);
