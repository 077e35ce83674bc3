#include "scene/thumbnail.h"

FBX_OBJECT_IMPLEMENT(FbxThumbnail);
