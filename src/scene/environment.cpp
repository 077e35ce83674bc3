/*
 * Looks up "ProvidesLighting" by name on every call, so nothing is cached here.
 */
#include "scene/environment.h"

FBX_OBJECT_IMPLEMENT(FbxEnvironment);

bool FbxEnvironment::ProvidesLighting() const
{
    const FbxPropertyRef property = FindProperty("ProvidesLighting");
    return property.IsValid() && property.GetBool();
}
