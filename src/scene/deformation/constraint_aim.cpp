#include "scene/deformation/constraint_aim.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintAim);
