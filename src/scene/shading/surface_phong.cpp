#include "scene/shading/surface_phong.h"

FBX_OBJECT_IMPLEMENT(FbxSurfacePhong);
