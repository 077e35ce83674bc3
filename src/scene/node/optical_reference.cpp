#include "scene/node/optical_reference.h"

FBX_OBJECT_IMPLEMENT(FbxOpticalReference);
