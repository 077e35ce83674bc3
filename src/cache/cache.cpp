#include "cache/cache.h"

FBX_OBJECT_IMPLEMENT(FbxCache);
