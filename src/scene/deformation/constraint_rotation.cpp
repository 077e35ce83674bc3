#include "scene/deformation/constraint_rotation.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintRotation);
