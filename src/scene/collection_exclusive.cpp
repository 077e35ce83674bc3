/*
 * Refuses to link an object whose root property already feeds a collection of exactly this class,
 * this collection included.
 */
#include "scene/collection_exclusive.h"

#include "object/object_filter.h"

FBX_OBJECT_IMPLEMENT(FbxCollectionExclusive);

bool FbxCollectionExclusive::AddMember(FbxObject* object)
{
    if (!object)
        return false;
    if (object->RootProperty().DestinationObjectCount(FbxObjectFilter::ByExactClass(GetClassId())) > 0)
        return false;
    return RootProperty().LinkSource(object);
}
