#include "scene/selection_set.h"

FBX_OBJECT_IMPLEMENT(FbxSelectionSet);
