#include "scene/shading/binding_table_base.h"

FBX_OBJECT_IMPLEMENT(FbxBindingTableBase);
