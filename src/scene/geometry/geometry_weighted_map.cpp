#include "scene/geometry/geometry_weighted_map.h"

FBX_OBJECT_IMPLEMENT(FbxGeometryWeightedMap);
