#include "scene/collection_exclusive.h"

FBX_OBJECT_IMPLEMENT(FbxCollectionExclusive);
