#include "scene/geometry/layer_container.h"

FBX_OBJECT_IMPLEMENT(FbxLayerContainer);
