/*
 * Offers names, creation, values, limits, enumeration texts and connections of a property through
 * a handle built on a core of table and id. Value writes and link changes follow an owner
 * protocol: the owner is asked, the core makes the change, and the owner is told afterwards.
 * Objects take part in links through their root property, id 0, so object queries filter out ends
 * that are properties and turn the rest back into owners. Object counts and look-ups by index use
 * the property's own connection point, while searches by name, property queries and bulk unlinking
 * go through the core.
 */
#include "object/property_ref.h"

#include "foundation/text.h"
#include "foundation/time.h"
#include "object/blob.h"
#include "object/connection_point.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/object.h"
#include "object/object_filter.h"

#include <cstring>

namespace {

// Accepts the ends that are not plain properties; the object queries and the bulk unlinking of
// objects build on it.
FbxObjectFilter ObjectEnds() { return FbxObjectFilter::Not(FbxObjectFilter::IsProperty()); }

// Narrows the object ends by the caller's filter. A null filter adds no condition, which lets the
// unfiltered name searches pass an empty one.
FbxObjectFilter ObjectEnds(const FbxObjectFilter& filter)
{
    FbxObjectFilter objects = ObjectEnds();
    return filter.IsNull() ? objects : FbxObjectFilter::And(objects, filter);
}

// Id 0 is the root property that stands for the object itself. A property with another id gives
// null even though its table has an owner.
FbxObject* RootOwner(const FbxPropertyRefCore& core)
{
    return core.table && core.id == 0 ? core.table->GetOwner() : nullptr;
}

// Object queries on a short list scan it: a filtered view (a sub-point) costs a block, two
// lists and upkeep on every later link, which most objects (a few links each) never repay.
// Long lists keep their view so that indexed walks stay linear. Connection records are never
// inherited: a property whose table holds none has no links.
constexpr int32_t kScanLimit = 8;

const FbxConnectionPoint* OwnPoint(const FbxPropertyRefCore& core)
{
    return core.table ? core.table->OwnConnectionPoint(core.id) : nullptr;
}

// The point whose lists answer the query: the property's own for a short list (the caller
// scans it through the predicate), else the filtered view.
const FbxConnectionPoint* AnsweringPoint(const FbxConnectionPoint* point, bool sources,
                                         FbxObjectPredicate* predicate, bool* scan)
{
    *scan = false;
    if (!point || !predicate)
        return point;
    const int32_t count = sources ? point->SourceCount() : point->DestinationCount();
    if (count <= kScanLimit) {
        *scan = true;
        return point;
    }
    return const_cast<FbxConnectionPoint*>(point)->FindOrCreateSubPoint(predicate);
}

// A short list is counted by testing its ends one by one; for a long one the filtered view's own
// count is the answer. With 5 sources of which 2 match, the scan gives 2; with 20 sources the view
// is asked instead.
int32_t ObjectCount(const FbxConnectionPoint* point, bool sources, const FbxObjectFilter& filter)
{
    FbxObjectPredicate* predicate = filter.Get();
    bool scan = false;
    point = AnsweringPoint(point, sources, predicate, &scan);
    if (!point)
        return 0;
    // After AnsweringPoint this may be the filtered view's lists rather than the property's own,
    // so the count has to be taken from here.
    const FbxConnectionLists& lists = point->GetLists();
    const int32_t count = sources ? lists.SourceCount() : lists.DestinationCount();
    if (!scan)
        return count;
    int32_t matches = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sources ? predicate->MatchPointOfType(lists.SourceAt(i), lists.SourceTypeAt(i))
                    : predicate->MatchPointOfType(lists.DestinationAt(i), lists.DestinationTypeAt(i)))
            ++matches;
    }
    return matches;
}

// The index counts matching ends, not raw slots, so both ways of answering must number them alike.
// It pairs with ObjectCount, which picks between scan and view by the same rule.
FbxObject* ObjectAt(const FbxConnectionPoint* point, bool sources, const FbxObjectFilter& filter, int32_t index)
{
    FbxObjectPredicate* predicate = filter.Get();
    bool scan = false;
    point = AnsweringPoint(point, sources, predicate, &scan);
    if (!point)
        return nullptr;
    const FbxConnectionLists& lists = point->GetLists();
    // The view holds just the matching ends, so the index can be used on its lists directly.
    if (!scan)
        return RootOwner(FbxConnectionPointProperty(sources ? lists.SourceAt(index) : lists.DestinationAt(index)));
    const int32_t count = sources ? lists.SourceCount() : lists.DestinationCount();
    // A negative index ends the loop before the first step and gives null.
    for (int32_t i = 0; i < count && index >= 0; ++i) {
        FbxConnectionPoint* other = sources ? lists.SourceAt(i) : lists.DestinationAt(i);
        const int32_t type = sources ? lists.SourceTypeAt(i) : lists.DestinationTypeAt(i);
        // The index drops on matches alone, since the right side runs after a successful match.
        // With index 1 and matches in slots 0 and 3, slot 0 lowers it to 0 and slot 3 is returned.
        if (predicate->MatchPointOfType(other, type) && index-- == 0)
            return RootOwner(FbxConnectionPointProperty(other));
    }
    return nullptr;
}

// A null object becomes an invalid handle, which Change then turns down.
FbxPropertyRef ObjectRoot(const FbxObject* object)
{
    return object ? object->RootProperty() : FbxPropertyRef();
}

} // namespace

// --- Owner notices -------------------------------------------------------------------------------

bool FbxPropertyRef::NotifyOwner(FbxObject* owner, int32_t kind) const
{
    // An owner that has not asked to listen counts as agreeing, and the cost of the virtual-style
    // notice is spared on ordinary objects.
    if (!owner->TestFlags(FbxObjectFlagListensToProperties))
        return true;
    return owner->PropertyNotify(kind, *this);
}

// A property without an owner has nobody to object, so the request is granted.
bool FbxPropertyRef::NotifySetRequest() const
{
    FbxObject* owner = GetOwner();
    return owner == nullptr || NotifyOwner(owner, FbxPropertyNotifySetRequest);
}

bool FbxPropertyRef::NotifyValueSet() const
{
    FbxObject* owner = GetOwner();
    return owner == nullptr || NotifyOwner(owner, FbxPropertyNotifySet);
}

// --- Identity --------------------------------------------------------------------------------------

FbxPropertyType FbxPropertyRef::GetDataType() const
{
    FbxPropertyRefCore type = core_.GetDataType();
    return type.IsValid() ? FbxPropertyType(type) : FbxPropertyType();
}

const char* FbxPropertyRef::GetNameCStr() const
{
    // The root property answers with its object's name, not with the name stored in the table.
    if (FbxObject* owner = RootOwner(core_))
        return owner->Name();
    return core_.GetName();
}

FbxText FbxPropertyRef::GetName() const { return FbxText(GetNameCStr()); }

// Builds the path from the outside in by recursion and stops below the root, whose name is left
// out. A property X under Lcl, itself a child of the root, gives "Lcl|X". IsDefaultValue uses this
// path to find the same property on another object.
FbxText FbxPropertyRef::GetHierarchicalName() const
{
    FbxPropertyRef parent = GetParent();
    if (!parent.IsValid() || parent.core_.id == 0)
        return GetName();
    FbxText name = parent.GetHierarchicalName();
    name.AppendChar('|');
    name.AppendCString(GetNameCStr());
    return name;
}

FbxText FbxPropertyRef::GetLabel(bool useName) const
{
    const char* label = core_.GetLabel();
    // The name stands in for an empty label just when the caller wants that; otherwise the empty
    // text is returned.
    if (label[0] == '\0' && useName)
        return GetName();
    return FbxText(label);
}

void FbxPropertyRef::SetLabel(const char* label) const { core_.SetLabel(label); }

// Without a table the tag is dropped silently, and GetUserTag then answers 0.
void FbxPropertyRef::SetUserTag(int32_t tag) const
{
    if (core_.table)
        core_.table->SetUserTag(core_.id, tag);
}
int32_t FbxPropertyRef::GetUserTag() const { return core_.table ? core_.table->GetUserTag(core_.id) : 0; }
void FbxPropertyRef::SetUserData(void* data) const
{
    if (core_.table)
        core_.table->SetUserData(core_.id, data);
}
void* FbxPropertyRef::GetUserData() const { return core_.table ? core_.table->GetUserData(core_.id) : nullptr; }

// --- Creation and destruction ----------------------------------------------------------------------

FbxPropertyRef FbxPropertyRef::CreateChild(const FbxPropertyRef& parent, const char* name,
                                           const FbxPropertyType& type, const char* label)
{
    FbxPropertyRef child(parent.core_.CreateChild(name, type.GetCore()));
    // A null label leaves the new child's label untouched, which is different from passing an
    // empty one.
    if (child.IsValid() && label)
        child.SetLabel(label);
    return child;
}

FbxPropertyRef FbxPropertyRef::Create(const FbxPropertyRef& parent, const FbxPropertyType& type, const char* name,
                                      const char* label, bool reuse, bool* found)
{
    // Cleared before the early exits so that the caller gets a defined answer even when nothing is
    // created.
    if (found)
        *found = false;
    if (!parent.IsValid())
        return FbxPropertyRef();
    if (reuse) {
        // An existing child is returned as it is: the type and label given here are not applied to
        // it, so callers that care should look at the found flag.
        FbxPropertyRef existing = parent.FindChild(name, true);
        if (existing.IsValid()) {
            if (found)
                *found = true;
            return existing;
        }
    }
    return CreateChild(parent, name, type, label);
}

FbxPropertyRef FbxPropertyRef::CreateOnObject(FbxObject* object, const FbxPropertyType& type, const char* name,
                                              const char* label, bool reuse, bool* found)
{
    // Cleared here as well, because Create is not reached for a null object.
    if (found)
        *found = false;
    return object ? Create(object->RootProperty(), type, name, label, reuse, found) : FbxPropertyRef();
}

// Copies the definition: name, type, label, limits, flags and enumeration texts. The value is not
// copied; CopyValue does that. With reuse, an existing child of that name is returned without any
// of the model's settings.
FbxPropertyRef FbxPropertyRef::CreateCopyOf(const FbxPropertyRef& parent, const FbxPropertyRef& model, bool reuse)
{
    if (!parent.IsValid())
        return FbxPropertyRef();
    // The stored name is used rather than GetNameCStr, which would give the object's name for a
    // root property.
    const char* name = model.core_.GetName();
    if (reuse) {
        FbxPropertyRef existing = parent.FindChild(name, true);
        if (existing.IsValid())
            return existing;
    }
    FbxPropertyRef copy = CreateChild(parent, name, model.GetDataType(), nullptr);
    if (!copy.IsValid())
        return copy;
    copy.SetLabel("");
    copy.SetLabel(model.core_.GetLabel());
    double limit = 0;
    // Limit 0 is the minimum and 2 the maximum, as in SetMinLimit and SetMaxLimit. Both travel as
    // doubles, and a limit is written just when the model has one, it can be read and the copy's
    // type takes limits.
    if (model.HasMinLimit() && model.core_.GetLimit(0, &limit, FbxValueType::Number) && copy.HasLimitableType())
        copy.core_.SetLimit(0, &limit, FbxValueType::Number);
    if (model.HasMaxLimit() && model.core_.GetLimit(2, &limit, FbxValueType::Number) && copy.HasLimitableType())
        copy.core_.SetLimit(2, &limit, FbxValueType::Number);
    static constexpr uint32_t kCopied[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x40, 0x20};
    uint32_t flags = model.GetFlags();
    // Bits are set or cleared one at a time, so the copy matches the model in these seven and
    // keeps its own state in the others. Model flags of 0x5 switch on 0x1 and 0x4 and switch the
    // other five off.
    for (uint32_t bit : kCopied)
        copy.ModifyFlag(bit, (flags & bit) != 0);
    // Added in index order, so the texts keep the sequence they have in the model.
    for (int32_t i = 0, n = model.GetEnumCount(); i < n; ++i)
        copy.AddEnumValue(model.GetEnumValue(i));
    return copy;
}

FbxPropertyRef FbxPropertyRef::CreateCopyOnObject(FbxObject* object, const FbxPropertyRef& model, bool reuse)
{
    return object ? CreateCopyOf(object->RootProperty(), model, reuse) : FbxPropertyRef();
}

namespace {

// Unlinks every connection of one side, last to first, with owner notices.
bool UnlinkEvery(const FbxPropertyRef& p, bool sources, const FbxObjectFilter* filter)
{
    const FbxPropertyRefCore& core = p.GetCore();
    FbxObjectPredicate* predicate = filter ? filter->Get() : nullptr;
    int32_t count = sources ? core.SourceCount(predicate) : core.DestinationCount(predicate);
    bool all = true;
    // Going backwards keeps the remaining indices valid: with three links, removing number 2
    // leaves 0 and 1 where they were, while a forward walk would skip ends as the list closes up.
    for (int32_t i = count - 1; i >= 0; --i) {
        FbxPropertyRef other(sources ? core.SourceAt(i, predicate) : core.DestinationAt(i, predicate));
        if (!other.IsValid())
            continue;
        bool ok = sources ? p.UnlinkSourceProperty(other) : p.UnlinkDestinationProperty(other);
        // One refusal does not stop the rest; it just makes the final answer false.
        all = all && ok;
    }
    return all;
}

} // namespace

// Links go first, while the handle still names a live property that the owners' notices can refer
// to. Their outcome does not hold up the deletion, and the result is that of the deletion alone.
// The handle is reset in either case and must not be expected to name the property afterwards.
bool FbxPropertyRef::Destroy()
{
    if (!core_.table)
        return false;
    UnlinkEvery(*this, true, nullptr);
    UnlinkEvery(*this, false, nullptr);
    bool removed = core_.DeleteProperty();
    core_.Init();
    return removed;
}

bool FbxPropertyRef::DestroyRecursively()
{
    if (!core_.table)
        return false;
    // The first child is fetched anew on each turn because the previous one is gone. Leaving the
    // loop on a failure matters: the same child would come back for ever. This property is then
    // still destroyed.
    for (FbxPropertyRef child = FirstChild(); child.IsValid(); child = FirstChild())
        if (!child.DestroyRecursively())
            break;
    return Destroy();
}

bool FbxPropertyRef::DestroyChildren()
{
    if (!core_.table)
        return false;
    // Works like the loop in DestroyRecursively, but a failure ends the call with false, and
    // children already destroyed stay destroyed.
    for (FbxPropertyRef child = FirstChild(); child.IsValid(); child = FirstChild())
        if (!child.DestroyRecursively())
            return false;
    return true;
}

// --- Flags ---------------------------------------------------------------------------------------

bool FbxPropertyRef::ModifyFlag(uint32_t bits, bool on) const { return core_.ModifyFlags(bits, on); }
int32_t FbxPropertyRef::GetFlagInheritType(uint32_t bits) const { return core_.GetFlagInheritType(bits, false); }
bool FbxPropertyRef::SetFlagInheritType(uint32_t bits, int32_t kind) const
{
    return core_.SetFlagInheritType(bits, kind);
}
bool FbxPropertyRef::IsFlagOverridden(uint32_t bits) const
{
    // Just an explicit override counts here, whereas IsValueOverridden accepts any kind other than
    // inherit.
    return core_.table && core_.GetFlagInheritType(bits, true) == FbxInheritOverride;
}

// --- Values --------------------------------------------------------------------------------------

bool FbxPropertyRef::SetValue(const void* value, FbxValueType code, bool check) const
{
    if (!core_.table)
        return false;
    FbxObject* owner = core_.table->GetOwner();
    // The owner may refuse here, before anything has been written.
    if (owner && !NotifyOwner(owner, FbxPropertyNotifySetRequest))
        return false;
    if (!core_.table->SetValue(core_.id, value, code, check))
        return false;
    // The value is already stored at this point. A false from the owner's answer therefore does
    // not mean that the old value is still there.
    return owner == nullptr || NotifyOwner(owner, FbxPropertyNotifySet);
}

bool FbxPropertyRef::GetValue(void* out, FbxValueType code) const
{
    // When there is no table or the owner refuses the read, the output is left untouched, so
    // callers set it to a sensible value beforehand.
    if (!core_.table || !NotifyGetRequest())
        return false;
    return core_.table->GetValue(core_.id, out, code);
}

int8_t FbxPropertyRef::GetByte() const { return Get<int8_t>(); }
uint8_t FbxPropertyRef::GetUByte() const { return Get<uint8_t>(); }
int16_t FbxPropertyRef::GetShort() const { return Get<int16_t>(); }
uint16_t FbxPropertyRef::GetUShort() const { return Get<uint16_t>(); }
uint32_t FbxPropertyRef::GetUInteger() const { return Get<uint32_t>(); }
int64_t FbxPropertyRef::GetLongLong() const { return Get<int64_t>(); }
uint64_t FbxPropertyRef::GetULongLong() const { return Get<uint64_t>(); }
FbxHalfFloat FbxPropertyRef::GetHalfFloat() const { return Get<FbxHalfFloat>(); }
bool FbxPropertyRef::GetBool() const
{
    // Bool values pass through a whole byte. It starts at 0, so a missing table or a refused read
    // gives false.
    uint8_t b = 0;
    if (core_.table && NotifyGetRequest())
        core_.table->GetValue(core_.id, &b, FbxValueType::Bool);
    return b != 0;
}
int32_t FbxPropertyRef::GetInteger() const { return Get<int32_t>(); }
float FbxPropertyRef::GetFloat() const { return Get<float>(); }
double FbxPropertyRef::GetDouble() const { return Get<double>(); }
FbxDouble2 FbxPropertyRef::GetVector2() const { return Get<FbxDouble2>(); }
FbxDouble3 FbxPropertyRef::GetVector3() const { return Get<FbxDouble3>(); }
FbxDouble4 FbxPropertyRef::GetVector4() const { return Get<FbxDouble4>(); }
FbxDouble4x4 FbxPropertyRef::GetMatrix() const { return Get<FbxDouble4x4>(); }
FbxText FbxPropertyRef::GetString() const { return Get<FbxText>(); }
FbxTimeValue FbxPropertyRef::GetTime() const { return Get<FbxTimeValue>(); }
FbxBlob FbxPropertyRef::GetBlob() const { return Get<FbxBlob>(); }
FbxDistance FbxPropertyRef::GetDistance() const { return Get<FbxDistance>(); }
FbxDateTime FbxPropertyRef::GetDateTime() const { return Get<FbxDateTime>(); }

bool FbxPropertyRef::SetByte(int8_t v) const { return Set(v); }
bool FbxPropertyRef::SetUByte(uint8_t v) const { return Set(v); }
bool FbxPropertyRef::SetShort(int16_t v) const { return Set(v); }
bool FbxPropertyRef::SetUShort(uint16_t v) const { return Set(v); }
bool FbxPropertyRef::SetUInteger(uint32_t v) const { return Set(v); }
bool FbxPropertyRef::SetLongLong(int64_t v) const { return Set(v); }
bool FbxPropertyRef::SetULongLong(uint64_t v) const { return Set(v); }
bool FbxPropertyRef::SetHalfFloat(const FbxHalfFloat& v) const { return Set(v); }
bool FbxPropertyRef::SetBool(bool v) const
{
    // Stored as exactly 0 or 1, the counterpart of the byte read in GetBool.
    uint8_t b = v ? 1 : 0;
    return SetValue(&b, FbxValueType::Bool, true);
}
bool FbxPropertyRef::SetInteger(int32_t v) const { return Set(v); }
bool FbxPropertyRef::SetFloat(float v) const { return Set(v); }
bool FbxPropertyRef::SetDouble(double v) const { return Set(v); }
bool FbxPropertyRef::SetVector2(const FbxDouble2& v) const { return Set(v); }
bool FbxPropertyRef::SetVector3(const FbxDouble3& v) const { return Set(v); }
bool FbxPropertyRef::SetVector4(const FbxDouble4& v) const { return Set(v); }
bool FbxPropertyRef::SetMatrix(const FbxDouble4x4& v) const { return Set(v); }
bool FbxPropertyRef::SetString(const FbxText& v) const { return Set(v); }
// A null pointer is written as the empty text, so the call still goes through Set and its result.
bool FbxPropertyRef::SetString(const char* v) const { return Set(FbxText(v ? v : "")); }
bool FbxPropertyRef::SetTime(const FbxTimeValue& v) const { return Set(v); }
bool FbxPropertyRef::SetBlob(const FbxBlob& v) const { return Set(v); }
bool FbxPropertyRef::SetDistance(const FbxDistance& v) const { return Set(v); }
bool FbxPropertyRef::SetDateTime(const FbxDateTime& v) const { return Set(v); }

// These three sit outside the unnamed namespace, so other files that declare them can link to
// them.
bool Vector3ExactEquals(const FbxDouble3& a, const FbxDouble3& b) { return a == b; }
bool Vector4ExactEquals(const FbxDouble4& a, const FbxDouble4& b) { return a == b; }
bool MatrixExactEquals(const FbxDouble4x4& a, const FbxDouble4x4& b) { return a == b; }

namespace {

// The row of the typed accessor family a base code reads and writes with.
FbxValueType AccessorCode(FbxValueType code)
{
    switch (code) {
    case FbxValueType::Enum:
    // Both are read and written as an integer, so they share its buffer and comparison.
    case FbxValueType::StringList: return FbxValueType::Integer;
    case FbxValueType::None:
    case FbxValueType::Reference: return FbxValueType::None;
    // A code without known value handling ends up as None, which IsValueEqual and CopyValue treat
    // as nothing to work with.
    default: return TypeValueIsKnown(code) ? code : FbxValueType::None;
    }
}

} // namespace

// The type of this property decides how both values are read; the other's type is not compared,
// unlike in CopyValue. A type without a value, such as a reference, gives false even when a
// property is compared with itself.
bool FbxPropertyRef::IsValueEqual(const FbxPropertyRef& other) const
{
    FbxValueType code = AccessorCode(GetValueType());
    if (code == FbxValueType::None)
        return false;
    void* a = TypeValueAllocate(code);
    void* b = TypeValueAllocate(code);
    bool equal = false;
    if (a && b) {
        // Both owners hear the reads; a refused read leaves the zero value.
        GetValue(a, code);
        other.GetValue(b, code);
        equal = TypeValueCompare(a, b, code);
    }
    TypeValueDestroy(code, a);
    TypeValueDestroy(code, b);
    return equal;
}

bool FbxPropertyRef::CopyValue(const FbxPropertyRef& other) const
{
    FbxValueType code = AccessorCode(GetValueType());
    if (code == FbxValueType::None || AccessorCode(other.GetValueType()) != code)
        return false;
    // Stricter than the test above: an Enum and an Integer share the accessor code Integer, yet a
    // value is not copied from one to the other.
    if (GetValueType() != other.GetValueType())
        return false;
    void* value = TypeValueAllocate(code);
    if (!value)
        return false;
    other.GetValue(value, code);
    // Goes through SetValue, so this property's owner can refuse the copy and is told once it is
    // made.
    bool ok = SetValue(value, code, true);
    TypeValueDestroy(code, value);
    return ok;
}

int32_t FbxPropertyRef::GetValueInheritType() const { return core_.GetValueInheritType(false); }

bool FbxPropertyRef::SetValueInheritType(int32_t kind) const
{
    return core_.table && core_.table->SetValueInheritTypeChecked(core_.id, kind);
}

// Any inherit kind other than inherit counts, and a handle without a table is not overridden.
bool FbxPropertyRef::IsValueOverridden() const
{
    return core_.table && core_.GetValueInheritType(true) != FbxInheritInherit;
}

// Settles the question from the inherit kinds where it can: inherited means default, an override
// found by the second query means not default. What remains is decided by the object this owner is
// an instance of, by asking the property of the same path there, and so on along the chain of
// sources.
bool FbxPropertyRef::IsDefaultValue() const
{
    // An invalid handle counts as default, which also ends the recursion below when the path leads
    // to no property.
    if (!core_.table || !IsValid())
        return true;
    if (core_.GetValueInheritType(true) == FbxInheritInherit)
        return true;
    if (core_.GetValueInheritType(false) == FbxInheritOverride)
        return false;
    FbxObject* owner = GetOwner();
    if (!owner)
        return false;
    FbxObject* source = owner->RootProperty().GetCore().GetInstanceSourceOwner();
    // With no source object there is nothing further to ask, so the value counts as default.
    if (!source)
        return true;
    FbxPropertyRef same = source->RootProperty().FindHierarchical(GetHierarchicalName().CStr(), true);
    return same.IsDefaultValue();
}

// --- Limits ----------------------------------------------------------------------------------------

bool FbxPropertyRef::HasLimitableType() const
{
    int32_t code = static_cast<int32_t>(GetValueType());
    // Compares raw numbers, so the test depends on the numeric order of FbxValueType and must be
    // checked when that changes. Code 17 lies between the excluded ones and passes, while 16 and
    // 18 do not.
    return !(code == 15 || code == 16 || (code >= 18 && code <= 23));
}

bool FbxPropertyRef::SetMinLimit(double value) const
{
    return HasLimitableType() && core_.SetLimit(0, &value, FbxValueType::Number);
}
bool FbxPropertyRef::SetMaxLimit(double value) const
{
    return HasLimitableType() && core_.SetLimit(2, &value, FbxValueType::Number);
}
// Both setters run even if the first fails, so false can mean that one of the two limits was set.
// The order of minimum and maximum is not checked here.
bool FbxPropertyRef::SetLimits(double minimum, double maximum) const
{
    bool a = SetMinLimit(minimum);
    bool b = SetMaxLimit(maximum);
    return a && b;
}
bool FbxPropertyRef::HasMinLimit() const { return core_.HasLimit(0); }
bool FbxPropertyRef::HasMaxLimit() const { return core_.HasLimit(2); }
// Gives 0 when no limit can be read; HasMinLimit tells that apart from a real limit of 0.
double FbxPropertyRef::GetMinLimit() const
{
    double v = 0;
    return core_.GetLimit(0, &v, FbxValueType::Number) ? v : 0.0;
}
double FbxPropertyRef::GetMaxLimit() const
{
    double v = 0;
    return core_.GetLimit(2, &v, FbxValueType::Number) ? v : 0.0;
}

// --- Enumeration texts -----------------------------------------------------------------------------

int32_t FbxPropertyRef::AddEnumValue(const char* text) const { return core_.EnumAdd(text); }
int32_t FbxPropertyRef::AddEnumValues(const std::string_view* texts, size_t count) const
{
    return core_.EnumAddAll(texts, count);
}
bool FbxPropertyRef::InsertEnumValue(int32_t index, const char* text) const { return core_.EnumInsert(index, text); }
bool FbxPropertyRef::SetEnumValue(int32_t index, const char* text) const { return core_.EnumSet(index, text); }
bool FbxPropertyRef::RemoveEnumValue(int32_t index) const { return core_.EnumRemove(index); }
int32_t FbxPropertyRef::GetEnumCount() const { return core_.EnumCount(); }
const char* FbxPropertyRef::GetEnumValue(int32_t index) const { return core_.table ? core_.EnumAt(index) : nullptr; }

// --- Connections -------------------------------------------------------------------------------

namespace {

// A side without an owner agrees by default, so links between properties with just one owner still
// work.
bool Ask(FbxObject* owner, const FbxConnectEvent& event) { return owner == nullptr || owner->ConnectNotify(event); }

// The owner protocol around one connect (link) or disconnect.
bool Change(const FbxPropertyRef& destination, const FbxPropertyRef& source, int32_t side, bool link, int32_t type)
{
    // Both ends must be valid before an owner hears anything.
    if (!destination.IsValid() || !source.IsValid())
        return false;
    FbxObject* sourceOwner = source.GetOwner();
    FbxObject* destinationOwner = destination.GetOwner();
    // The three stages are reached by adding 1 and 2 to the request kind, so the connect and
    // disconnect kinds must each stay consecutive in FbxConnectEvent.
    int32_t base = link ? FbxConnectEvent::ConnectRequest : FbxConnectEvent::DisconnectRequest;
    // The event points at the caller's handles and is reused for all stages, so it is good just
    // for the length of this call.
    FbxConnectEvent event{base, side, &source, &destination};
    // The source's owner is asked first, and its refusal ends the matter without the destination's
    // owner being asked. If both ends have the same owner, it is asked twice.
    if (!Ask(sourceOwner, event) || !Ask(destinationOwner, event))
        return false;
    // From here on the owners are informed, not asked: their answers are ignored.
    event.kind = base + 1;
    Ask(sourceOwner, event);
    Ask(destinationOwner, event);
    bool done = link ? destination.GetCore().ConnectSource(source.GetCore(), FbxCompleteConnectionType(type))
                     : destination.GetCore().DisconnectSource(source.GetCore());
    // Sent even when the core reports failure, so owners that prepared themselves at the previous
    // stage hear that it is over.
    event.kind = base + 2;
    Ask(sourceOwner, event);
    Ask(destinationOwner, event);
    return done;
}

} // namespace

// The object takes part through its root property. Side 0 marks a change requested from the
// destination's end, and side 1 one requested from the source's end.
bool FbxPropertyRef::LinkSource(FbxObject* object, int32_t type) const
{
    return object && Change(*this, ObjectRoot(object), 0, true, type);
}
bool FbxPropertyRef::UnlinkSource(FbxObject* object) const
{
    // The type argument has no effect when unlinking, so 0 is just a filler.
    return object && Change(*this, ObjectRoot(object), 0, false, 0);
}
bool FbxPropertyRef::LinkDestination(FbxObject* object, int32_t type) const
{
    // The roles swap: the object is the destination and this property the source, which is why the
    // arguments change places.
    return object && Change(ObjectRoot(object), *this, 1, true, type);
}
bool FbxPropertyRef::UnlinkDestination(FbxObject* object) const
{
    return object && Change(ObjectRoot(object), *this, 1, false, 0);
}
// Links between properties carry no type from the caller; 0 is passed on for completion.
bool FbxPropertyRef::LinkSourceProperty(const FbxPropertyRef& property) const
{
    return Change(*this, property, 0, true, 0);
}
bool FbxPropertyRef::UnlinkSourceProperty(const FbxPropertyRef& property) const
{
    return Change(*this, property, 0, false, 0);
}
bool FbxPropertyRef::LinkDestinationProperty(const FbxPropertyRef& property) const
{
    return Change(property, *this, 1, true, 0);
}
bool FbxPropertyRef::UnlinkDestinationProperty(const FbxPropertyRef& property) const
{
    return Change(property, *this, 1, false, 0);
}

// Removes links to objects and leaves those to plain properties alone, unlike Destroy, which
// passes no filter and so drops both.
bool FbxPropertyRef::UnlinkAllSources() const
{
    // Kept in a local because UnlinkEvery takes the filter by address and uses its predicate
    // through the whole loop.
    FbxObjectFilter objects = ObjectEnds();
    return UnlinkEvery(*this, true, &objects);
}
bool FbxPropertyRef::UnlinkAllSourcesMatching(const FbxObjectFilter& filter) const
{
    FbxObjectFilter f = ObjectEnds(filter);
    return UnlinkEvery(*this, true, &f);
}
bool FbxPropertyRef::UnlinkAllDestinations() const
{
    FbxObjectFilter objects = ObjectEnds();
    return UnlinkEvery(*this, false, &objects);
}
bool FbxPropertyRef::UnlinkAllDestinationsMatching(const FbxObjectFilter& filter) const
{
    FbxObjectFilter f = ObjectEnds(filter);
    return UnlinkEvery(*this, false, &f);
}

bool FbxPropertyRef::IsLinkedSource(const FbxObject* object) const
{
    // A link to an object is recorded against its root property, so that is the end to look for. A
    // null object is simply not linked.
    return object && core_.IsConnectedSource(object->RootProperty().GetCore());
}
bool FbxPropertyRef::IsLinkedDestination(const FbxObject* object) const
{
    return object && core_.IsConnectedDestination(object->RootProperty().GetCore());
}
bool FbxPropertyRef::IsLinkedSourceProperty(const FbxPropertyRef& property) const
{
    return core_.IsConnectedSource(property.core_);
}
bool FbxPropertyRef::IsLinkedDestinationProperty(const FbxPropertyRef& property) const
{
    return core_.IsConnectedDestination(property.core_);
}

// A property without a connection point of its own has no links, so the count is 0 without
// building any filter.
int32_t FbxPropertyRef::SourceObjectCountUnfiltered() const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectCount(point, true, ObjectEnds()) : 0;
}
int32_t FbxPropertyRef::SourceObjectCount(const FbxObjectFilter& filter) const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectCount(point, true, ObjectEnds(filter)) : 0;
}
// The index runs over object ends alone, in step with SourceObjectCountUnfiltered, so slots taken
// by plain properties are not counted.
FbxObject* FbxPropertyRef::SourceObjectAtUnfiltered(int32_t index) const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectAt(point, true, ObjectEnds(), index) : nullptr;
}
FbxObject* FbxPropertyRef::SourceObjectAt(const FbxObjectFilter& filter, int32_t index) const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectAt(point, true, ObjectEnds(filter), index) : nullptr;
}
FbxObject* FbxPropertyRef::SourceObjectByNameUnfiltered(const char* name, int32_t start) const
{
    return SourceObjectByName(FbxObjectFilter(), name, start);
}
FbxObject* FbxPropertyRef::SourceObjectByName(const FbxObjectFilter& filter, const char* name, int32_t start) const
{
    FbxObjectFilter f = ObjectEnds(filter);
    // The start counts among the matching ends: 2 skips the first two matches, and a negative
    // start means 0. The count is taken once before the walk.
    for (int32_t i = start < 0 ? 0 : start, n = core_.SourceCount(f.Get()); i < n; ++i) {
        FbxObject* o = RootOwner(core_.SourceAt(i, f.Get()));
        // A null name matches nothing, and ends that give no object are passed over.
        if (o && name && std::strcmp(o->Name(), name) == 0)
            return o;
    }
    return nullptr;
}
int32_t FbxPropertyRef::DestinationObjectCountUnfiltered() const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectCount(point, false, ObjectEnds()) : 0;
}
int32_t FbxPropertyRef::DestinationObjectCount(const FbxObjectFilter& filter) const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectCount(point, false, ObjectEnds(filter)) : 0;
}
FbxObject* FbxPropertyRef::DestinationObjectAtUnfiltered(int32_t index) const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectAt(point, false, ObjectEnds(), index) : nullptr;
}
// Mirror of SourceObjectAt: the false argument makes the same helper read the destination lists.
FbxObject* FbxPropertyRef::DestinationObjectAt(const FbxObjectFilter& filter, int32_t index) const
{
    const FbxConnectionPoint* point = OwnPoint(core_);
    return point ? ObjectAt(point, false, ObjectEnds(filter), index) : nullptr;
}
FbxObject* FbxPropertyRef::DestinationObjectByNameUnfiltered(const char* name, int32_t start) const
{
    return DestinationObjectByName(FbxObjectFilter(), name, start);
}
FbxObject* FbxPropertyRef::DestinationObjectByName(const FbxObjectFilter& filter, const char* name,
                                                   int32_t start) const
{
    // The filter must outlive the loop, since the predicate pointer is fetched from it again for
    // each end.
    FbxObjectFilter f = ObjectEnds(filter);
    for (int32_t i = start < 0 ? 0 : start, n = core_.DestinationCount(f.Get()); i < n; ++i) {
        FbxObject* o = RootOwner(core_.DestinationAt(i, f.Get()));
        if (o && name && std::strcmp(o->Name(), name) == 0)
            return o;
    }
    return nullptr;
}

// The temporary filter lives until the end of the full expression, so its predicate stays valid
// for the call.
int32_t FbxPropertyRef::SourcePropertyCount() const { return core_.SourceCount(FbxObjectFilter::IsProperty().Get()); }
FbxPropertyRef FbxPropertyRef::SourcePropertyAt(int32_t index) const
{
    return FbxPropertyRef(core_.SourceAt(index, FbxObjectFilter::IsProperty().Get()));
}
// Compares a property's own name, not its hierarchical one, so "X" finds a source whose path is
// "Lcl|X". No match, or a null name, gives an invalid handle.
FbxPropertyRef FbxPropertyRef::SourcePropertyByName(const char* name, int32_t start) const
{
    FbxObjectFilter f = FbxObjectFilter::IsProperty();
    for (int32_t i = start < 0 ? 0 : start, n = core_.SourceCount(f.Get()); i < n; ++i) {
        FbxPropertyRef p(core_.SourceAt(i, f.Get()));
        if (name && std::strcmp(p.GetNameCStr(), name) == 0)
            return p;
    }
    return FbxPropertyRef();
}
int32_t FbxPropertyRef::DestinationPropertyCount() const
{
    return core_.DestinationCount(FbxObjectFilter::IsProperty().Get());
}
FbxPropertyRef FbxPropertyRef::DestinationPropertyAt(int32_t index) const
{
    return FbxPropertyRef(core_.DestinationAt(index, FbxObjectFilter::IsProperty().Get()));
}
FbxPropertyRef FbxPropertyRef::DestinationPropertyByName(const char* name, int32_t start) const
{
    FbxObjectFilter f = FbxObjectFilter::IsProperty();
    // The same walk as in SourcePropertyByName over the other side, with the same treatment of a
    // negative start.
    for (int32_t i = start < 0 ? 0 : start, n = core_.DestinationCount(f.Get()); i < n; ++i) {
        FbxPropertyRef p(core_.DestinationAt(i, f.Get()));
        if (name && std::strcmp(p.GetNameCStr(), name) == 0)
            return p;
    }
    return FbxPropertyRef();
}
