#include "scene/processor.h"

FBX_OBJECT_IMPLEMENT(FbxProcessor);
