#include "scene/shading/procedural_texture.h"

FBX_OBJECT_IMPLEMENT(FbxProceduralTexture);
