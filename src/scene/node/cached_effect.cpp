#include "scene/node/cached_effect.h"

FBX_OBJECT_IMPLEMENT(FbxCachedEffect);
