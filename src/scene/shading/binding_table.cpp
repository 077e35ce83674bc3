#include "scene/shading/binding_table.h"

FBX_OBJECT_IMPLEMENT(FbxBindingTable);
