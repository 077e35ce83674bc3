#pragma once
// Object filters: shared, reference-counted predicates on a property reference, used to filter
// connection lists (only the node-attribute sources, only the property ends, ...). A process-wide
// cache hands out one predicate per distinct key, so equal queries get the same predicate and
// the connection points find their filtered sub-point again by predicate equality.
//
// FbxObjectFilter is the value callers hold: one pointer, null meaning "no filter"; copying
// takes a reference and destruction releases one. The cache holds one reference to every
// predicate it stores; it is destroyed by the last manager. Not thread-safe.

#include "object/class_id.h"
#include "object/property_table.h"

#include <cstdint>

class FbxConnectionPoint;

class FbxObjectPredicate {
public:
    // Kind ids, used only to compare predicates.
    static constexpr int32_t BaseTypeId = 0x14000000;
    static constexpr int32_t AndOrTypeId = 0x14000001;
    static constexpr int32_t NotTypeId = 0x14000002;
    static constexpr int32_t ByClassTypeId = 0x14000003;
    static constexpr int32_t ByExactClassTypeId = 0x14000004;
    static constexpr int32_t IsPropertyTypeId = 0x14000005;

    FbxObjectPredicate() = default;
    FbxObjectPredicate(const FbxObjectPredicate&) = delete;
    FbxObjectPredicate& operator=(const FbxObjectPredicate&) = delete;
    virtual ~FbxObjectPredicate() = default;

    virtual int32_t TypeId() const { return BaseTypeId; }
    virtual bool Match(const FbxPropertyRefCore& property) const;
    virtual bool Equals(const FbxObjectPredicate& other) const;

    // What a connection point asks: the property behind the point (a point without record, such
    // as a sub-point, never matches). The connection type is not used.
    bool MatchPoint(const FbxConnectionPoint* point) const;
    bool MatchPointOfType(const FbxConnectionPoint* point, int32_t type) const;

    void AddRef() { ++refCount_; }
    // At zero the predicate is destroyed (releasing its operands) and freed.
    void Release();
    int32_t RefCount() const { return refCount_; }

private:
    int32_t refCount_ = 1;
};

class FbxAndOrPredicate final : public FbxObjectPredicate {
public:
    FbxAndOrPredicate(FbxObjectPredicate* a, FbxObjectPredicate* b, int32_t mode); // takes a reference on each
    ~FbxAndOrPredicate() override;
    int32_t TypeId() const override { return AndOrTypeId; }
    bool Match(const FbxPropertyRefCore& property) const override;
    bool Equals(const FbxObjectPredicate& other) const override;

    FbxObjectPredicate* a;
    FbxObjectPredicate* b;
    int32_t mode; // 0 and, 1 or
};

class FbxNotPredicate final : public FbxObjectPredicate {
public:
    explicit FbxNotPredicate(FbxObjectPredicate* a);
    ~FbxNotPredicate() override;
    int32_t TypeId() const override { return NotTypeId; }
    bool Match(const FbxPropertyRefCore& property) const override;
    bool Equals(const FbxObjectPredicate& other) const override;

    FbxObjectPredicate* a;
};

class FbxClassPredicate final : public FbxObjectPredicate {
public:
    FbxClassPredicate(FbxClassId classId, bool exact) : classId(classId), exact(exact) {}
    int32_t TypeId() const override { return exact ? ByExactClassTypeId : ByClassTypeId; }
    bool Match(const FbxPropertyRefCore& property) const override;
    bool Equals(const FbxObjectPredicate& other) const override;

    FbxClassId classId;
    bool exact;
};

class FbxIsPropertyPredicate final : public FbxObjectPredicate {
public:
    int32_t TypeId() const override { return IsPropertyTypeId; }
    bool Match(const FbxPropertyRefCore& property) const override;
    bool Equals(const FbxObjectPredicate& other) const override;
};

class FbxObjectFilter {
public:
    FbxObjectFilter() = default;
    FbxObjectFilter(const FbxObjectFilter& other) : predicate_(other.predicate_)
    {
        if (predicate_)
            predicate_->AddRef();
    }
    FbxObjectFilter& operator=(const FbxObjectFilter& other)
    {
        AssignRef(other);
        return *this;
    }
    ~FbxObjectFilter() { Release(); }

    // The shared predicates of the cache (created on first request). A failed allocation gives
    // the null filter, which the connection layer reads as "no filter".
    static FbxObjectFilter ByClass(const FbxClassId& classId);
    static FbxObjectFilter ByExactClass(const FbxClassId& classId);
    static FbxObjectFilter IsProperty();
    static FbxObjectFilter And(const FbxObjectFilter& a, const FbxObjectFilter& b);
    static FbxObjectFilter Or(const FbxObjectFilter& a, const FbxObjectFilter& b);
    static FbxObjectFilter Not(const FbxObjectFilter& a);
    // Wraps a pointer without taking a reference.
    static FbxObjectFilter FromPointer(FbxObjectPredicate* predicate)
    {
        FbxObjectFilter f;
        f.predicate_ = predicate;
        return f;
    }
    static FbxObjectFilter Null() { return FbxObjectFilter(); }

    FbxObjectPredicate* Get() const { return predicate_; }
    bool IsNull() const { return predicate_ == nullptr; }
    void CopyRef(const FbxObjectFilter& source) { AssignRef(source); }
    void AssignRef(const FbxObjectFilter& source)
    {
        if (source.predicate_)
            source.predicate_->AddRef();
        Release();
        predicate_ = source.predicate_;
    }
    void Release()
    {
        if (predicate_) {
            FbxObjectPredicate* p = predicate_;
            predicate_ = nullptr;
            p->Release();
        }
    }
    bool Match(const FbxPropertyRefCore& property) const { return !predicate_ || predicate_->Match(property); }

    static void AddRef(FbxObjectPredicate* predicate) { predicate->AddRef(); }
    static void ReleasePredicate(FbxObjectPredicate* predicate) { predicate->Release(); }

    // Creates the cache when missing; DestroyCache drops the cache's references (predicates
    // still held elsewhere survive until released).
    static void DestroyCache();
    static bool HasCache();

private:
    FbxObjectPredicate* predicate_ = nullptr;
};
