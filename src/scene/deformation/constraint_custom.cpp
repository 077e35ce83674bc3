/*
 * Supplies the class definitions for a constraint without extra properties.
 */
#include "scene/deformation/constraint_custom.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintCustom);
