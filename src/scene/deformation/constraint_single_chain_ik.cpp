#include "scene/deformation/constraint_single_chain_ik.h"

FBX_OBJECT_IMPLEMENT(FbxConstraintSingleChainIK);
