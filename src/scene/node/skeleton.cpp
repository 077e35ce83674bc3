#include "scene/node/skeleton.h"

FBX_OBJECT_IMPLEMENT(FbxSkeleton);
