#include "scene/node/marker.h"

FBX_OBJECT_IMPLEMENT(FbxMarker);
