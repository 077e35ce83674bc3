#pragma once
// FbxCollection: an object that groups other objects. Membership is not stored here: an object is
// a member when its root property is connected as a source of the collection's root property, so
// every member query is a query over those sources (filtered by class when one is asked for).

#include "object/object.h"

class FbxCollection : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCollection, FbxObject)
public:
    // Disconnects every member.
    virtual void Clear();
    virtual bool AddMember(FbxObject* object);
    virtual bool RemoveMember(FbxObject* object);
    virtual bool IsMember(const FbxObject* object) const;
    // SetFlag8 on every member, in member order.
    virtual void SetFlag8OfMembers(bool on);

    int32_t MemberCount() const { return SourceObjectCount(); }
    FbxObject* MemberAt(int32_t index) const { return SourceObjectAt(index); }
    // Members of the class or a subclass of it.
    int32_t MemberCount(const FbxClassId& classId) const;
    FbxObject* MemberAt(const FbxClassId& classId, int32_t index) const;
    // The first member of the class (or a subclass) whose name is exactly name; null when none.
    FbxObject* FindMember(const FbxClassId& classId, const char* name) const;

    template <class T>
    int32_t MemberCountOf() const
    {
        return MemberCount(T::ClassId);
    }
    template <class T>
    T* MemberAtOf(int32_t index) const
    {
        return static_cast<T*>(MemberAt(T::ClassId, index));
    }

protected:
    FbxCollection(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
