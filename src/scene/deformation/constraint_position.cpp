/*
 * Supplies the FBX_OBJECT_IMPLEMENT half that pairs with the class's FBX_OBJECT_DECLARE.
 */
#include "scene/deformation/constraint_position.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintPosition);
