/*
 * Rebuilds a full property handle from a member's own address each time one is needed. Bind
 * records the id and distance, Ref() turns them back into owner, table and handle, and the
 * remaining calls and conversions go through Ref(). The typed template adds no data and fixes the
 * value type for reads, writes and assignment. The owner must be alive during each call, since its
 * root property is read then.
 */
#pragma once
// Property members that cost four bytes instead of a full handle. A class with many fixed
// properties (a node has 71, and a scene may hold 100,000 nodes) keeps for each one only its id
// and its distance from the owning object; the table is the owner's root table, read when the
// handle is used. The members answer every FbxPropertyRef call and convert to FbxPropertyRef /
// FbxPropertyT<T> wherever a handle is expected.
//
// A member lives inside its owner and only there: it cannot be copied (a copy elsewhere would
// find no owner). Take a full handle by conversion instead: FbxPropertyRef p = node->show;
// Before Bind, and once the owner has dropped its table, the member is invalid.

#include "object/object.h"
#include "object/property_ref.h"

#include <cstdint>

// The address of this object is part of its meaning, so it must stay at the offset it had when
// bound. There are no virtual functions and just two 16-bit fields; a virtual function or a
// further field would enlarge each property of each object.
class FbxMemberProperty {
public:
    FbxMemberProperty() = default;
    // A byte copy would keep the distance but change the address, and Ref() would then compute a
    // wrong owner. Deleting the copy operations also makes a class holding members non-copyable by
    // default.
    FbxMemberProperty(const FbxMemberProperty&) = delete;
    FbxMemberProperty& operator=(const FbxMemberProperty&) = delete;

    // Points the member at property's id in owner's table. The member must lie inside owner;
    // a property of another table, an id or a distance too large leaves it invalid.
    void Bind(const FbxObject* owner, const FbxPropertyRef& property);

    // The full handle: {the owner's root table, id}, or invalid.
    FbxPropertyRef Ref() const
    {
        // Must come before the address arithmetic: an unbound member has distance 0 and would take
        // itself for the owner.
        if (id_ == kNoId)
            return FbxPropertyRef();
        // Undoes the subtraction made in Bind. The distance was measured from the FbxObject
        // pointer, so the result is that base object even when the owner's class is derived.
        const FbxObject* owner =
            reinterpret_cast<const FbxObject*>(reinterpret_cast<const char*>(this) - ownerDistance_);
        // Read afresh on each call, so a table dropped by the owner is noticed at the next use and
        // no stale table pointer is kept.
        FbxPropertyTable* table = owner->RootProperty().GetTable();
        return table ? FbxPropertyRef(table, id_) : FbxPropertyRef();
    }
    // Implicit, so a member can be given wherever a const FbxPropertyRef& is taken. The handle
    // made for such an argument lasts until the end of the full expression.
    operator FbxPropertyRef() const { return Ref(); }

    bool operator==(const FbxPropertyRef& o) const { return Ref() == o; }
    bool operator!=(const FbxPropertyRef& o) const { return Ref() != o; }
    bool operator<(const FbxPropertyRef& o) const { return Ref() < o; }
    // Resolves both sides before comparing. Comparing only the ids would make id 5 of one object
    // equal to id 5 of another, though their tables differ.
    bool operator==(const FbxMemberProperty& o) const { return Ref() == o.Ref(); }
    bool operator!=(const FbxMemberProperty& o) const { return Ref() != o.Ref(); }
    FbxPropertyRefCore GetCore() const { return Ref().GetCore(); }

    // T is named by the caller and is not checked against the property's type here.
    // FbxMemberPropertyT fixes it once at the declaration.
    template <class T>
    T Get() const
    {
        return Ref().Get<T>();
    }
    // Const because the value lives in the property and not in this object; the bool is the
    // handle's result.
    template <class T>
    bool Set(const T& value) const
    {
        return Ref().Set<T>(value);
    }

    // Deleting the property leaves the member invalid.
    bool Destroy();
    // Also invalidates the member, but only if the handle reports success.
    bool DestroyRecursively();
    // Leaves the member bound, since its own property is not deleted.
    bool DestroyChildren();

    // Every other call of FbxPropertyRef, made on the full handle.
    bool IsValid() const;
    bool Equals(const FbxPropertyRef& o) const;
    bool NotEquals(const FbxPropertyRef& o) const;
    bool LessThan(const FbxPropertyRef& o) const;
    bool GreaterThan(const FbxPropertyRef& o) const;
    FbxPropertyTable* GetTable() const;
    int32_t GetId() const;
    FbxObject* GetOwner() const;
    FbxPropertyType GetDataType() const;
    FbxValueType GetValueType() const;
    FbxText GetName() const;
    const char* GetNameCStr() const;
    FbxText GetHierarchicalName() const;
    // The default arguments here are used for calls on a member; the handle always receives an
    // explicit value from the forwarding code. If a default of FbxPropertyRef changes, change it
    // here too or the two will behave differently.
    FbxText GetLabel(bool useName = false) const;
    void SetLabel(const char* label) const;
    FbxPropertyRef GetParent() const;
    FbxPropertyRef FirstChild() const;
    FbxPropertyRef NextSibling() const;
    FbxPropertyRef FirstDescendant() const;
    FbxPropertyRef NextDescendant(const FbxPropertyRef& current) const;
    FbxPropertyRef FindChild(const char* name, bool caseSensitive = true) const;
    FbxPropertyRef FindChildOfType(const char* name, const FbxPropertyType& type, bool caseSensitive = true) const;
    FbxPropertyRef FindHierarchical(const char* path, bool caseSensitive = true) const;
    bool IsChildOf(const FbxPropertyRef& parent) const;
    bool IsDescendantOf(const FbxPropertyRef& ancestor) const;
    void SetUserTag(int32_t tag) const;
    int32_t GetUserTag() const;
    void SetUserData(void* data) const;
    void* GetUserData() const;
    bool ModifyFlag(uint32_t bits, bool on) const;
    bool GetFlag(uint32_t bits) const;
    uint32_t GetFlags() const;
    int32_t GetFlagInheritType(uint32_t bits) const;
    bool SetFlagInheritType(uint32_t bits, int32_t kind) const;
    bool IsFlagOverridden(uint32_t bits) const;
    // check defaults to true, so leaving it out asks for the checked form; pass false explicitly
    // to ask for the other.
    bool SetValue(const void* value, FbxValueType code, bool check = true) const;
    bool GetValue(void* out, FbxValueType code) const;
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
    // Lets a string literal pass as a plain pointer, without FbxText being constructed for the
    // argument.
    bool SetString(const char* v) const;
    bool SetTime(const FbxTimeValue& v) const;
    bool SetBlob(const FbxBlob& v) const;
    bool SetDistance(const FbxDistance& v) const;
    bool SetDateTime(const FbxDateTime& v) const;
    bool IsValueEqual(const FbxPropertyRef& other) const;
    bool CopyValue(const FbxPropertyRef& other) const;
    int32_t GetValueInheritType() const;
    bool SetValueInheritType(int32_t kind) const;
    bool IsValueOverridden() const;
    bool IsDefaultValue() const;
    bool GetDefaultValue(void* out, FbxValueType code) const;
    bool HasLimitableType() const;
    bool SetMinLimit(double value) const;
    bool SetMaxLimit(double value) const;
    bool SetLimits(double minimum, double maximum) const;
    bool HasMinLimit() const;
    bool HasMaxLimit() const;
    double GetMinLimit() const;
    double GetMaxLimit() const;
    int32_t AddEnumValue(const char* text) const;
    bool InsertEnumValue(int32_t index, const char* text) const;
    bool SetEnumValue(int32_t index, const char* text) const;
    bool RemoveEnumValue(int32_t index) const;
    int32_t GetEnumCount() const;
    const char* GetEnumValue(int32_t index) const;
    // Leaving out type sends 0 to the handle.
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
    // start defaults to 0; pass another value to give the handle a different starting index.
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
    // Inline: only code that links the animation subsystem uses them.
    FbxAnimEvaluator* GetAnimEvaluator() const { return Ref().GetAnimEvaluator(); }
    // create is false by default, so a plain query does not ask for a curve node to be made.
    FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false) const
    {
        return Ref().GetCurveNode(layer, create);
    }
    FbxAnimCurveNode* GetCurveNodeOfStack(FbxAnimStack* stack, bool create = false) const
    {
        return Ref().GetCurveNodeOfStack(stack, create);
    }
    FbxAnimCurveNode* GetCurveNodeOfCurrentLayer(bool create = false) const
    {
        return Ref().GetCurveNodeOfCurrentLayer(create);
    }
    FbxAnimCurveNode* CreateCurveNode(FbxAnimLayer* layer) const { return Ref().CreateCurveNode(layer); }
    // The layer and both names are forwarded without null tests at this level, and create again
    // has to be requested explicitly.
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* nodeName, const char* channelName,
                           bool create = false) const
    {
        return Ref().GetCurve(layer, nodeName, channelName, create);
    }
    // Without an argument a null layer is passed on, and its meaning is left to the handle.
    bool IsAnimated(FbxAnimLayer* layer = nullptr) const { return Ref().IsAnimated(layer); }
    // Owner notices.
    bool NotifySetRequest() const;
    bool NotifyValueSet() const;
    bool NotifyGetRequest() const;

private:
    // Marks an unbound member. Bind refuses this value as an id, so a bound member cannot be
    // mistaken for an unbound one.
    static constexpr uint16_t kNoId = 0xFFFF;

    // Holds 0 to 65534 while bound.
    uint16_t id_ = kNoId;
    // Bytes from the owner's FbxObject address to this member. Meaningful only while id_ is not
    // kNoId; after a deletion the old number may remain.
    uint16_t ownerDistance_ = 0;
};

// Adds the value type at compile time only. It should stay without fields, so that a typed member
// costs no more than the base.
template <class T>
class FbxMemberPropertyT : public FbxMemberProperty {
public:
    FbxMemberPropertyT() = default;
    // Builds the typed handle from a freshly resolved one; an unbound member therefore passes on
    // an empty handle.
    operator FbxPropertyT<T>() const { return FbxPropertyT<T>(Ref()); }
    // Hides the base template of the same name, so Get<U>() cannot be called directly on a typed
    // member. To read as another type, go through Ref().
    T Get() const { return Ref().template Get<T>(); }
    bool Set(const T& value) const { return Ref().template Set<T>(value); }
    // Makes node->show = value write the property. Assigning one member to another does not
    // compile, because the base's copy assignment is deleted; assign other.Get() to transfer a
    // value.
    FbxMemberPropertyT& operator=(const T& value)
    {
        // The bool is dropped here, so call Set directly when the caller must know whether the
        // value was stored.
        Set(value);
        return *this;
    }
};
