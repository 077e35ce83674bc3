#include "scene/shading/binding_operator.h"

FBX_OBJECT_IMPLEMENT(FbxBindingOperator);
