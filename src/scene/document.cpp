#include "scene/document.h"

FBX_OBJECT_IMPLEMENT(FbxDocument);
