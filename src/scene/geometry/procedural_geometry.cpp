/*
 * Supplies the class implementation for a geometry type without methods of its own.
 */
#include "scene/geometry/procedural_geometry.h"

FBX_OBJECT_IMPLEMENT(FbxProceduralGeometry);
