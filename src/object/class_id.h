#pragma once
// Class records. Every object class has one FbxClassInfo, reached through the one-pointer handle
// FbxClassId; ids are copied by value, compared by record address and own nothing. Records are
// made and destroyed by class registration (the manager); each class keeps its id in one
// process-wide static that its GetClassId returns.
//
// The record also holds the class property template: the root of a property table that every
// instance's table instances. It is built by the first construction of the class and dropped by
// the destruction that brings the live count back to 0 (FbxObject does both); the record never
// frees it itself.

#include "foundation/text.h"
#include "object/property_table.h"

#include <cstdint>

class FbxObject;
class FbxSdkManager;

// Makes and constructs an instance: (manager, name, clone source or null) -> object or null.
using FbxObjectAllocator = FbxObject* (*)(FbxSdkManager* manager, const char* name, const FbxObject* source);

struct FbxClassInfo;

class FbxClassId {
public:
    FbxClassId() = default;
    explicit FbxClassId(FbxClassInfo* record) : record_(record) {}

    // Out id designates a new record (null id when the allocation fails). Null FBX type and
    // sub-type names are stored as empty texts; the prefix starts empty, the template invalid.
    static void Create(FbxClassId& out, const char* className, const FbxClassId& parent,
                       FbxObjectAllocator allocator, const char* fbxTypeName, const char* fbxSubTypeName);
    // Frees the record; the id becomes null. No-op on the null id.
    static void Destroy(FbxClassId& id);

    bool IsValid() const { return record_ != nullptr; }
    FbxClassInfo* GetRecord() const { return record_; }

    const char* GetName() const;
    FbxClassId GetParent() const;
    FbxObject* CreateObject(FbxSdkManager* manager, const char* name, const FbxObject* source) const;
    bool SetAllocator(FbxObjectAllocator allocator);
    FbxObjectAllocator GetAllocator() const;

    // This class is other or one of its descendants; false for the null id.
    bool IsA(const FbxClassId& other) const;
    bool Equals(const FbxClassId& other) const { return record_ == other.record_; }
    bool NotEquals(const FbxClassId& other) const { return record_ != other.record_; }
    bool operator==(const FbxClassId& other) const { return record_ == other.record_; }
    bool operator!=(const FbxClassId& other) const { return record_ != other.record_; }

    // With walk set, an empty name is replaced by the nearest ancestor's non-empty one.
    const char* GetFbxTypeName(bool walk = false) const;
    bool SetFbxTypeName(const char* name);
    const char* GetFbxSubTypeName() const;
    bool SetFbxSubTypeName(const char* name);
    // The first non-empty prefix going up from the class; "" when none.
    const char* GetNamePrefix() const;
    void SetNamePrefix(const char* prefix);

    // Address of the record's template reference (readable and writable); null for the null id.
    FbxPropertyRefCore* GetPropertyTemplate() const;

    uint32_t AddInstance();
    uint32_t RemoveInstance();
    uint32_t InstanceCount() const;

private:
    FbxClassInfo* record_ = nullptr;
};

// The record behind an FbxClassId.
struct FbxClassInfo {
    FbxText name;
    FbxClassId parent;
    FbxObjectAllocator allocator = nullptr;
    FbxText fbxTypeName;
    FbxText fbxSubTypeName;
    FbxText namePrefix;
    FbxPropertyRefCore propertyTemplate; // invalid while the class has no live instance
    uint32_t instanceCount = 0;
};
