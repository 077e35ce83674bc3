#include "scene/deformation/constraint_parent.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintParent);
