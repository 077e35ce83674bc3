#include "scene/selection_node.h"

FBX_OBJECT_IMPLEMENT(FbxSelectionNode);
