#include "scene/library.h"

FBX_OBJECT_IMPLEMENT(FbxLibrary);
