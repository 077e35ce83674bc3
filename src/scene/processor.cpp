/*
 * Runs a begin hook, a pass over a collection's source objects and an end hook, in that order. The
 * defaults let both hooks succeed and leave each member untouched, so the work comes from
 * overrides.
 */
#include "scene/processor.h"

#include "foundation/dyn_array.h"

FBX_OBJECT_IMPLEMENT(FbxProcessor);

bool FbxProcessor::Process(FbxObject* object)
{
    if (!BeginProcess(object))
        return false;
    const bool result = ProcessCollection(object);
    (void)EndProcess(object);
    return result;
}

bool FbxProcessor::BeginProcess(FbxObject*) { return true; }

bool FbxProcessor::EndProcess(FbxObject*) { return true; }

bool FbxProcessor::ProcessObject(FbxObject*) { return false; }

bool FbxProcessor::ProcessCollection(FbxObject* collection)
{
    // A null collection counts as an empty one, not as a failure.
    if (!collection)
        return true;
    FbxDynArray<FbxObject*> members;
    for (int32_t i = 0; i < collection->SourceObjectCount(); ++i)
        members.Add(collection->SourceObjectAt(i));
    for (FbxObject* member : members)
        (void)ProcessObject(member);
    return true;
}
