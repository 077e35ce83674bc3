#include "scene/shading/surface_lambert.h"

FBX_OBJECT_IMPLEMENT(FbxSurfaceLambert);
