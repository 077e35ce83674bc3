#include "scene/deformation/constraint.h"

FBX_OBJECT_IMPLEMENT(FbxConstraint);
