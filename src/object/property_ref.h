#pragma once
// FbxPropertyRef: the handle through which the whole system reads and writes properties. It is
// a plain two-word value {table, id} (FbxPropertyRefCore) and adds:
// - the owner protocol: typed reads and writes ask or tell the object that owns the table
//   (FbxObject::PropertyNotify, only when the owner has object flag 0x1); a table without
//   owner (class templates, data types, bare tables) costs no call at all;
// - typed values, limits and enumeration texts;
// - creation of child properties, copies of another property's shape, destruction;
// - connections between properties and objects, agreed by both owners
//   (FbxObject::ConnectNotify).
// Copies share the table; the handle does not keep it alive. Every operation on an invalid
// handle gives its neutral result.
//
// Hot path: Get<T>/Set<T> (and the named typed accessors built on them) resolve the value by
// array index along the instance chain and convert with a same-type fast path; no heap
// allocation except what the value type itself needs (texts, blobs).

#include "object/property_table.h"
#include "object/property_type.h"
#include "object/value_type.h"

#include <cstdint>

class FbxObject;
class FbxObjectFilter;
class FbxText;
class FbxBlob;
class FbxDistance;
class FbxDateTime;
class FbxHalfFloat;
class FbxTimeValue;
class FbxAnimEvaluator;
class FbxAnimLayer;
class FbxAnimStack;
class FbxAnimCurveNode;
class FbxAnimCurve;
class FbxAnimEvalState;

// Owner notice kinds of FbxObject::PropertyNotify.
enum FbxPropertyNotifyKind : int32_t {
    FbxPropertyNotifySetRequest = 0, // false refuses the write
    FbxPropertyNotifySet = 1,
    FbxPropertyNotifyGetRequest = 2, // false refuses the read
};

// Connection type completion: 0x2 when neither 0x1 nor 0x2 is set, 0x4 when none of 0x4, 0x8,
// 0x10 is; the default type 0 becomes 0x6.
inline int32_t FbxCompleteConnectionType(int32_t type)
{
    if ((type & 0x3) == 0)
        type |= 0x2;
    if ((type & 0x1C) == 0)
        type |= 0x4;
    return type;
}

class FbxPropertyRef {
public:
    FbxPropertyRef() = default;
    explicit FbxPropertyRef(const FbxPropertyRefCore& core) : core_(core) {}
    FbxPropertyRef(FbxPropertyTable* table, int32_t id) : core_(table, id) {}

    // --- Value, identity, comparison --------------------------------------------------------
    void Copy(const FbxPropertyRef& other) { core_ = other.core_; }
    void Assign(const FbxPropertyRef& other) { core_ = other.core_; }
    void Release() {}
    bool IsValid() const { return core_.IsValid(); }
    bool Equals(const FbxPropertyRef& o) const { return core_ == o.core_; }
    bool NotEquals(const FbxPropertyRef& o) const { return core_ != o.core_; }
    bool LessThan(const FbxPropertyRef& o) const { return core_.LessThan(o.core_); }
    bool GreaterThan(const FbxPropertyRef& o) const { return o.core_.LessThan(core_); }
    bool operator==(const FbxPropertyRef& o) const { return core_ == o.core_; }
    bool operator!=(const FbxPropertyRef& o) const { return core_ != o.core_; }
    bool operator<(const FbxPropertyRef& o) const { return core_.LessThan(o.core_); }

    const FbxPropertyRefCore& GetCore() const { return core_; }
    FbxPropertyTable* GetTable() const { return core_.table; }
    int32_t GetId() const { return core_.id; }
    FbxObject* GetOwner() const { return core_.table ? core_.table->GetOwner() : nullptr; }
    FbxPropertyType GetDataType() const;
    FbxValueType GetValueType() const { return core_.GetType(); }

    // Root handle: the owner's name (or the root's own name without owner); else the name.
    FbxText GetName() const;
    const char* GetNameCStr() const;
    // Ancestors' names joined by "|", the root's never included.
    FbxText GetHierarchicalName() const;
    FbxText GetLabel(bool useName = false) const;
    void SetLabel(const char* label) const;
    FbxPropertyRef GetParent() const { return FbxPropertyRef(core_.GetParent()); }
    FbxPropertyRef FirstChild() const { return FbxPropertyRef(core_.FirstChild()); }
    FbxPropertyRef NextSibling() const { return FbxPropertyRef(core_.NextSibling()); }
    FbxPropertyRef FirstDescendant() const { return FbxPropertyRef(core_.FirstDescendant()); }
    FbxPropertyRef NextDescendant(const FbxPropertyRef& current) const
    {
        return FbxPropertyRef(core_.NextDescendant(current.core_));
    }
    FbxPropertyRef FindChild(const char* name, bool caseSensitive = true) const
    {
        return FbxPropertyRef(core_.FindChild(name, caseSensitive));
    }
    FbxPropertyRef FindChildOfType(const char* name, const FbxPropertyType& type, bool caseSensitive = true) const
    {
        return FbxPropertyRef(core_.FindChildOfType(name, type.GetCore(), caseSensitive));
    }
    // Path split at "|".
    FbxPropertyRef FindHierarchical(const char* path, bool caseSensitive = true) const
    {
        return FbxPropertyRef(core_.FindHierarchical(path, "|", caseSensitive));
    }
    bool IsChildOf(const FbxPropertyRef& parent) const { return core_.IsChildOf(parent.core_); }
    bool IsDescendantOf(const FbxPropertyRef& ancestor) const { return core_.IsDescendantOf(ancestor.core_); }

    void SetUserTag(int32_t tag) const;
    int32_t GetUserTag() const;
    void SetUserData(void* data) const;
    void* GetUserData() const;

    // --- Creation and destruction -----------------------------------------------------------
    // With reuse, an existing child of that exact name is returned whatever its type (found
    // set); otherwise a new child.
    static FbxPropertyRef Create(const FbxPropertyRef& parent, const FbxPropertyType& type, const char* name,
                                 const char* label = nullptr, bool reuse = true, bool* found = nullptr);
    static FbxPropertyRef CreateOnObject(FbxObject* object, const FbxPropertyType& type, const char* name,
                                         const char* label = nullptr, bool reuse = true, bool* found = nullptr);
    static FbxPropertyRef CreateChild(const FbxPropertyRef& parent, const char* name, const FbxPropertyType& type,
                                      const char* label = nullptr);
    // Name, type, label, limits, flags 0x1-0x40 and enum texts of the model; not its value.
    static FbxPropertyRef CreateCopyOf(const FbxPropertyRef& parent, const FbxPropertyRef& model, bool reuse);
    static FbxPropertyRef CreateCopyOnObject(FbxObject* object, const FbxPropertyRef& model, bool reuse);
    // Unlinks every connection, then deletes the property (a root deletes the whole table).
    bool Destroy();
    bool DestroyRecursively();
    bool DestroyChildren();

    // --- Flags ------------------------------------------------------------------------------
    bool ModifyFlag(uint32_t bits, bool on) const;
    bool GetFlag(uint32_t bits) const { return (GetFlags() & bits) != 0; }
    uint32_t GetFlags() const { return core_.GetFlags(); }
    int32_t GetFlagInheritType(uint32_t bits) const;
    bool SetFlagInheritType(uint32_t bits, int32_t kind) const;
    bool IsFlagOverridden(uint32_t bits) const;

    // --- Values -----------------------------------------------------------------------------
    // Owner notices around the table's write (with the given check flag).
    bool SetValue(const void* value, FbxValueType code, bool check = true) const;
    bool GetValue(void* out, FbxValueType code) const;

    template <class T>
    T Get() const
    {
        T out{};
        if (core_.table && NotifyGetRequest())
            core_.table->GetValue(core_.id, &out, FbxValueTypeOf<T>::value);
        return out;
    }
    template <class T>
    bool Set(const T& value) const
    {
        return SetValue(&value, FbxValueTypeOf<T>::value, true);
    }

    int8_t GetByte() const;
    uint8_t GetUByte() const;
    int16_t GetShort() const;
    uint16_t GetUShort() const;
    uint32_t GetUInteger() const;
    int64_t GetLongLong() const;
    uint64_t GetULongLong() const;
    FbxHalfFloat GetHalfFloat() const;
    bool GetBool() const;
    int32_t GetInteger() const;
    float GetFloat() const;
    double GetDouble() const;
    FbxDouble2 GetVector2() const;
    FbxDouble3 GetVector3() const;
    FbxDouble4 GetVector4() const;
    FbxDouble4x4 GetMatrix() const;
    FbxText GetString() const;
    FbxTimeValue GetTime() const;
    FbxBlob GetBlob() const;
    FbxDistance GetDistance() const;
    FbxDateTime GetDateTime() const;

    bool SetByte(int8_t v) const;
    bool SetUByte(uint8_t v) const;
    bool SetShort(int16_t v) const;
    bool SetUShort(uint16_t v) const;
    bool SetUInteger(uint32_t v) const;
    bool SetLongLong(int64_t v) const;
    bool SetULongLong(uint64_t v) const;
    bool SetHalfFloat(const FbxHalfFloat& v) const;
    bool SetBool(bool v) const;
    bool SetInteger(int32_t v) const;
    bool SetFloat(float v) const;
    bool SetDouble(double v) const;
    bool SetVector2(const FbxDouble2& v) const;
    bool SetVector3(const FbxDouble3& v) const;
    bool SetVector4(const FbxDouble4& v) const;
    bool SetMatrix(const FbxDouble4x4& v) const;
    bool SetString(const FbxText& v) const;
    bool SetString(const char* v) const;
    bool SetTime(const FbxTimeValue& v) const;
    bool SetBlob(const FbxBlob& v) const;
    bool SetDistance(const FbxDistance& v) const;
    bool SetDateTime(const FbxDateTime& v) const;

    // Both values read with this property's type and compared by that type's rule.
    bool IsValueEqual(const FbxPropertyRef& other) const;
    // False unless both base codes are equal (and not 0 or 20).
    bool CopyValue(const FbxPropertyRef& other) const;
    int32_t GetValueInheritType() const;
    bool SetValueInheritType(int32_t kind) const;
    bool IsValueOverridden() const;
    bool IsDefaultValue() const;
    bool GetDefaultValue(void* out, FbxValueType code) const { return core_.GetDefaultValue(out, code); }

    // --- Limits (stored and read as Number) -------------------------------------------------
    bool HasLimitableType() const;
    bool SetMinLimit(double value) const;
    bool SetMaxLimit(double value) const;
    bool SetLimits(double minimum, double maximum) const;
    bool HasMinLimit() const;
    bool HasMaxLimit() const;
    double GetMinLimit() const;
    double GetMaxLimit() const;

    // --- Enumeration texts ------------------------------------------------------------------
    int32_t AddEnumValue(const char* text) const;
    // Each text in order, as AddEnumValue would add it, in time linear in their number; the
    // count added.
    int32_t AddEnumValues(const std::string_view* texts, size_t count) const;
    bool InsertEnumValue(int32_t index, const char* text) const;
    bool SetEnumValue(int32_t index, const char* text) const;
    bool RemoveEnumValue(int32_t index) const;
    int32_t GetEnumCount() const;
    const char* GetEnumValue(int32_t index) const;

    // --- Connections ------------------------------------------------------------------------
    bool LinkSource(FbxObject* object, int32_t type = 0) const;
    bool UnlinkSource(FbxObject* object) const;
    bool LinkDestination(FbxObject* object, int32_t type = 0) const;
    bool UnlinkDestination(FbxObject* object) const;
    bool LinkSourceProperty(const FbxPropertyRef& property) const;
    bool UnlinkSourceProperty(const FbxPropertyRef& property) const;
    bool LinkDestinationProperty(const FbxPropertyRef& property) const;
    bool UnlinkDestinationProperty(const FbxPropertyRef& property) const;
    bool UnlinkAllSources() const;
    bool UnlinkAllSourcesMatching(const FbxObjectFilter& filter) const;
    bool UnlinkAllDestinations() const;
    bool UnlinkAllDestinationsMatching(const FbxObjectFilter& filter) const;

    bool IsLinkedSource(const FbxObject* object) const;
    bool IsLinkedDestination(const FbxObject* object) const;
    bool IsLinkedSourceProperty(const FbxPropertyRef& property) const;
    bool IsLinkedDestinationProperty(const FbxPropertyRef& property) const;

    int32_t SourceObjectCountUnfiltered() const;
    int32_t SourceObjectCount(const FbxObjectFilter& filter) const;
    FbxObject* SourceObjectAtUnfiltered(int32_t index) const;
    FbxObject* SourceObjectAt(const FbxObjectFilter& filter, int32_t index) const;
    FbxObject* SourceObjectByNameUnfiltered(const char* name, int32_t start = 0) const;
    FbxObject* SourceObjectByName(const FbxObjectFilter& filter, const char* name, int32_t start = 0) const;
    int32_t DestinationObjectCountUnfiltered() const;
    int32_t DestinationObjectCount(const FbxObjectFilter& filter) const;
    FbxObject* DestinationObjectAtUnfiltered(int32_t index) const;
    FbxObject* DestinationObjectAt(const FbxObjectFilter& filter, int32_t index) const;
    FbxObject* DestinationObjectByNameUnfiltered(const char* name, int32_t start = 0) const;
    FbxObject* DestinationObjectByName(const FbxObjectFilter& filter, const char* name, int32_t start = 0) const;

    int32_t SourcePropertyCount() const;
    FbxPropertyRef SourcePropertyAt(int32_t index) const;
    FbxPropertyRef SourcePropertyByName(const char* name, int32_t start = 0) const;
    int32_t DestinationPropertyCount() const;
    FbxPropertyRef DestinationPropertyAt(int32_t index) const;
    FbxPropertyRef DestinationPropertyByName(const char* name, int32_t start = 0) const;

    // --- Animation (served by the animation subsystem) --------------------------------------
    FbxAnimEvaluator* GetAnimEvaluator() const;
    FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false) const;
    FbxAnimCurveNode* GetCurveNodeOfStack(FbxAnimStack* stack, bool create = false) const;
    FbxAnimCurveNode* GetCurveNodeOfCurrentLayer(bool create = false) const;
    FbxAnimCurveNode* CreateCurveNode(FbxAnimLayer* layer) const;
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* nodeName, const char* channelName,
                           bool create = false) const;
    bool IsAnimated(FbxAnimLayer* layer = nullptr) const;

    // --- Owner notices ----------------------------------------------------------------------
    bool NotifySetRequest() const;
    bool NotifyValueSet() const;
    bool NotifyGetRequest() const
    {
        FbxObject* owner = core_.table ? core_.table->GetOwner() : nullptr;
        return owner == nullptr || NotifyOwner(owner, FbxPropertyNotifyGetRequest);
    }

private:
    // Calls the owner's PropertyNotify when it listens (object flag 0x1); true otherwise.
    bool NotifyOwner(FbxObject* owner, int32_t kind) const;

    FbxPropertyRefCore core_;
};

// Bool values are one byte that may hold any non-zero value.
template <>
inline bool FbxPropertyRef::Get<bool>() const
{
    return GetBool();
}
template <>
inline bool FbxPropertyRef::Set<bool>(const bool& value) const
{
    return SetBool(value);
}

// A typed property member of an object class.
template <class T>
class FbxPropertyT : public FbxPropertyRef {
public:
    FbxPropertyT() = default;
    explicit FbxPropertyT(const FbxPropertyRef& p) : FbxPropertyRef(p) {}
    T Get() const { return FbxPropertyRef::Get<T>(); }
    bool Set(const T& value) const { return FbxPropertyRef::Set<T>(value); }
    FbxPropertyT& operator=(const T& value)
    {
        Set(value);
        return *this;
    }
};

// Exact comparisons of the vector and matrix forms (a NaN never equals).
bool Vector3ExactEquals(const FbxDouble3& a, const FbxDouble3& b);
bool Vector4ExactEquals(const FbxDouble4& a, const FbxDouble4& b);
bool MatrixExactEquals(const FbxDouble4x4& a, const FbxDouble4x4& b);
