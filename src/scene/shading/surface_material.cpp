#include "scene/shading/surface_material.h"

FBX_OBJECT_IMPLEMENT(FbxSurfaceMaterial);
