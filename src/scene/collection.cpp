/*
 * Turns membership calls into link, unlink and lookup calls on the collection's root property;
 * null objects and names are answered here, before the connection code is reached.
 */
#include "scene/collection.h"

#include "object/object_filter.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxCollection);

void FbxCollection::Clear() { RootProperty().UnlinkAllSources(); }

bool FbxCollection::AddMember(FbxObject* object)
{
    return object && RootProperty().LinkSource(object);
}

bool FbxCollection::RemoveMember(FbxObject* object)
{
    return object && RootProperty().UnlinkSource(object);
}

bool FbxCollection::IsMember(const FbxObject* object) const
{
    return object && RootProperty().IsLinkedSource(object);
}

void FbxCollection::SetFlag8OfMembers(bool on)
{
    // The count is read again on each pass, so the bound follows the connections should they
    // change meanwhile.
    for (int32_t i = 0; i < MemberCount(); ++i) {
        if (FbxObject* member = MemberAt(i))
            member->SetFlag8(on);
    }
}

int32_t FbxCollection::MemberCount(const FbxClassId& classId) const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(classId));
}

// index counts only members passing the class filter: with members of class A, B, A, asking for A
// at 1 gives the third member.
FbxObject* FbxCollection::MemberAt(const FbxClassId& classId, int32_t index) const
{
    return RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(classId), index);
}

FbxObject* FbxCollection::FindMember(const FbxClassId& classId, const char* name) const
{
    if (!name)
        return nullptr;
    return RootProperty().SourceObjectByName(FbxObjectFilter::ByClass(classId), name, 0);
}
