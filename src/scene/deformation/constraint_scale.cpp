/*
 * Supplies the FBX_OBJECT_IMPLEMENT half that pairs with the class's FBX_OBJECT_DECLARE.
 */
#include "scene/deformation/constraint_scale.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintScale);
