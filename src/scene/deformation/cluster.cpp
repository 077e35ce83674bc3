#include "scene/deformation/cluster.h"

FBX_OBJECT_IMPLEMENT(FbxCluster);
