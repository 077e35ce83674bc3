/*
 * Creates and destroys class records and answers questions about them through the handle. Lookups
 * on the null id return an empty text, null, 0 or false instead of failing. IsA, GetFbxTypeName
 * and GetNamePrefix climb the chain of parent records, so a parent's record has to outlive those
 * of its descendants.
 */
#include "object/class_id.h"

#include "foundation/memory.h"

#include <new>

void FbxClassId::Create(FbxClassId& out, const char* className, const FbxClassId& parent,
                        FbxObjectAllocator allocator, const char* fbxTypeName, const char* fbxSubTypeName)
{
    // Nulling out first means that both early returns below leave the null id.
    out = FbxClassId();
    void* block = FbxMemAlloc(sizeof(FbxClassInfo));
    if (!block)
        return;
    auto* info = new (block) FbxClassInfo;
    info->name = className ? className : "";
    info->parent = parent;
    info->allocator = allocator;
    info->fbxTypeName = fbxTypeName ? fbxTypeName : "";
    info->fbxSubTypeName = fbxSubTypeName ? fbxSubTypeName : "";
    // A text that could not be allocated reads as "": a class under the wrong name is no class.
    if (info->name != (className ? className : "") || info->fbxTypeName != (fbxTypeName ? fbxTypeName : "") ||
        info->fbxSubTypeName != (fbxSubTypeName ? fbxSubTypeName : "")) {
        // The record was made by placement new, so its destructor is run by hand to release the
        // texts before the block goes.
        info->~FbxClassInfo();
        FbxMemFree(block);
        return;
    }
    out.record_ = info;
}

// Only the id passed in is nulled. Other copies, such as the parent id in a derived class's
// record, keep the old address.
void FbxClassId::Destroy(FbxClassId& id)
{
    if (!id.record_)
        return;
    id.record_->~FbxClassInfo();
    FbxMemFree(id.record_);
    id.record_ = nullptr;
}

const char* FbxClassId::GetName() const { return record_ ? record_->name.CStr() : ""; }
FbxClassId FbxClassId::GetParent() const { return record_ ? record_->parent : FbxClassId(); }

FbxObject* FbxClassId::CreateObject(FbxSdkManager* manager, const char* name, const FbxObject* source) const
{
    return record_ && record_->allocator ? record_->allocator(manager, name, source) : nullptr;
}

bool FbxClassId::SetAllocator(FbxObjectAllocator allocator)
{
    if (!record_)
        return false;
    record_->allocator = allocator;
    return true;
}

FbxObjectAllocator FbxClassId::GetAllocator() const { return record_ ? record_->allocator : nullptr; }

bool FbxClassId::IsA(const FbxClassId& other) const
{
    // The walk starts at the class itself, so a class is its own kind; a null other matches
    // nothing.
    for (const FbxClassInfo* r = record_; r; r = r->parent.record_)
        if (r == other.record_)
            return true;
    return false;
}

const char* FbxClassId::GetFbxTypeName(bool walk) const
{
    const FbxClassInfo* r = record_;
    if (!r)
        return "";
    // Stops at the root even when its name is empty, so r never becomes null and the result may
    // still be "".
    while (walk && r->fbxTypeName.IsEmpty() && r->parent.record_)
        r = r->parent.record_;
    return r->fbxTypeName.CStr();
}

bool FbxClassId::SetFbxTypeName(const char* name)
{
    if (!record_)
        return false;
    record_->fbxTypeName = name ? name : "";
    return true;
}

const char* FbxClassId::GetFbxSubTypeName() const { return record_ ? record_->fbxSubTypeName.CStr() : ""; }

bool FbxClassId::SetFbxSubTypeName(const char* name)
{
    if (!record_)
        return false;
    record_->fbxSubTypeName = name ? name : "";
    return true;
}

const char* FbxClassId::GetNamePrefix() const
{
    const FbxClassInfo* r = record_;
    if (!r)
        return "";
    while (r->namePrefix.IsEmpty() && r->parent.record_)
        r = r->parent.record_;
    return r->namePrefix.CStr();
}

void FbxClassId::SetNamePrefix(const char* prefix)
{
    if (record_)
        record_->namePrefix = prefix ? prefix : "";
}

FbxPropertyRefCore* FbxClassId::GetPropertyTemplate() const { return record_ ? &record_->propertyTemplate : nullptr; }

// Returns the count after the change: 1 marks the first live instance.
uint32_t FbxClassId::AddInstance() { return record_ ? ++record_->instanceCount : 0; }

uint32_t FbxClassId::RemoveInstance()
{
    if (!record_)
        return 0;
    // A surplus removal stays at 0 instead of wrapping to 4294967295.
    if (record_->instanceCount > 0)
        --record_->instanceCount;
    return record_->instanceCount;
}

uint32_t FbxClassId::InstanceCount() const { return record_ ? record_->instanceCount : 0; }
