/*
 * Turns the member into a full handle through Ref() and makes the requested call on that handle,
 * so the results and checks are those of FbxPropertyRef. Bind has to succeed first, because it
 * stores the id and the distance that Ref() reads; until then the calls run on an empty handle.
 * Bind, Destroy and DestroyRecursively are the calls here that write the member's own fields. The
 * value headers are included because their types are returned by value, which needs complete
 * types.
 */
#include "object/member_property.h"

#include "foundation/text.h"
#include "foundation/time.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"

// Stores two numbers in place of the handle: the property's id and how far this member lies from
// the owner's FbxObject address. The owner's table must already exist and hold the property, since
// the table itself is not kept.
void FbxMemberProperty::Bind(const FbxObject* owner, const FbxPropertyRef& property)
{
    // Reset first, so that each early return below leaves the member invalid even if it was bound
    // before.
    id_ = kNoId;
    ownerDistance_ = 0;
    // Ref() takes the table from the owner's root, so an id belonging to another table would name
    // an unrelated property there.
    if (!owner || !property.IsValid() || property.GetTable() != owner->RootProperty().GetTable())
        return;
    const char* self = reinterpret_cast<const char*>(this);
    const char* base = reinterpret_cast<const char*>(owner);
    // Both numbers have to fit in 16 bits. The id 0xFFFF is taken by kNoId, so 65534 is the
    // largest id accepted, while a distance of 65535 still passes.
    if (self < base || self - base > 0xFFFF || property.GetId() < 0 || property.GetId() >= kNoId)
        return;
    // A member at 0x1120 inside an owner at 0x1000 stores 0x120, which Ref() subtracts from its
    // own address to get back to 0x1000.
    ownerDistance_ = static_cast<uint16_t>(self - base);
    id_ = static_cast<uint16_t>(property.GetId());
}

// Clears the id only when the handle reports success, so after a failed deletion the member still
// refers to its property.
bool FbxMemberProperty::Destroy()
{
    FbxPropertyRef ref = Ref();
    bool done = ref.Destroy();
    // The handle is a separate object, so its deletion does not touch id_. Left alone, id_ would
    // go on naming the deleted entry. The distance may stay, because Ref() tests the id first.
    if (done)
        id_ = kNoId;
    return done;
}

// Follows the same rule as Destroy: the member lets go of its id only after a reported success.
bool FbxMemberProperty::DestroyRecursively()
{
    FbxPropertyRef ref = Ref();
    bool done = ref.DestroyRecursively();
    if (done)
        id_ = kNoId;
    return done;
}

// The property itself is not the target here, so id_ is kept and the member can go on being used
// whatever the result.
bool FbxMemberProperty::DestroyChildren()
{
    return Ref().DestroyChildren();
}

// Tests more than id_: a bound member whose owner has no table any more yields an empty handle,
// and beyond that the handle decides.
bool FbxMemberProperty::IsValid() const
{
    return Ref().IsValid();
}

// The argument may be another member; it is converted to a handle through its own owner before the
// comparison.
bool FbxMemberProperty::Equals(const FbxPropertyRef& o) const
{
    return Ref().Equals(o);
}

bool FbxMemberProperty::NotEquals(const FbxPropertyRef& o) const
{
    return Ref().NotEquals(o);
}

bool FbxMemberProperty::LessThan(const FbxPropertyRef& o) const
{
    return Ref().LessThan(o);
}

bool FbxMemberProperty::GreaterThan(const FbxPropertyRef& o) const
{
    return Ref().GreaterThan(o);
}

// Reads the table through the owner at the time of the call, so callers should not expect a table
// remembered from Bind.
FbxPropertyTable* FbxMemberProperty::GetTable() const
{
    return Ref().GetTable();
}

// The raw id_ is not returned, so an unbound member answers with the id of an empty handle and not
// with the marker 65535.
int32_t FbxMemberProperty::GetId() const
{
    return Ref().GetId();
}

// Asks the handle and does not repeat the address arithmetic of Ref(), which means nothing while
// the member is unbound and its distance is 0.
FbxObject* FbxMemberProperty::GetOwner() const
{
    return Ref().GetOwner();
}

FbxPropertyType FbxMemberProperty::GetDataType() const
{
    return Ref().GetDataType();
}

FbxValueType FbxMemberProperty::GetValueType() const
{
    return Ref().GetValueType();
}

FbxText FbxMemberProperty::GetName() const
{
    return Ref().GetName();
}

// The handle is a temporary that is gone on return, so the pointer has to refer to text stored
// outside it.
const char* FbxMemberProperty::GetNameCStr() const
{
    return Ref().GetNameCStr();
}

FbxText FbxMemberProperty::GetHierarchicalName() const
{
    return Ref().GetHierarchicalName();
}

FbxText FbxMemberProperty::GetLabel(bool useName) const
{
    return Ref().GetLabel(useName);
}

// Const here promises only that id_ and ownerDistance_ stay unchanged; the property behind them
// can be modified through a const member. The same holds for the other const setters.
void FbxMemberProperty::SetLabel(const char* label) const
{
    return Ref().SetLabel(label);
}

// Relatives come back as full handles and not as members, since a member works only at its bound
// place inside an owner. The result does not depend on this member's address.
FbxPropertyRef FbxMemberProperty::GetParent() const
{
    return Ref().GetParent();
}

FbxPropertyRef FbxMemberProperty::FirstChild() const
{
    return Ref().FirstChild();
}

FbxPropertyRef FbxMemberProperty::NextSibling() const
{
    return Ref().NextSibling();
}

FbxPropertyRef FbxMemberProperty::FirstDescendant() const
{
    return Ref().FirstDescendant();
}

// The member keeps no position between calls; the place in the walk is carried by current alone,
// so several walks can run from one member.
FbxPropertyRef FbxMemberProperty::NextDescendant(const FbxPropertyRef& current) const
{
    return Ref().NextDescendant(current);
}

FbxPropertyRef FbxMemberProperty::FindChild(const char* name, bool caseSensitive) const
{
    return Ref().FindChild(name, caseSensitive);
}

// Name, type and case rule go to the handle unchanged. An unsuccessful search has no separate
// error result, so callers examine the returned handle.
FbxPropertyRef FbxMemberProperty::FindChildOfType(const char* name, const FbxPropertyType& type,
                                                  bool caseSensitive) const
{
    return Ref().FindChildOfType(name, type, caseSensitive);
}

// The path is not split or checked here; it is handed over whole, and the search starts from this
// member's property.
FbxPropertyRef FbxMemberProperty::FindHierarchical(const char* path, bool caseSensitive) const
{
    return Ref().FindHierarchical(path, caseSensitive);
}

bool FbxMemberProperty::IsChildOf(const FbxPropertyRef& parent) const
{
    return Ref().IsChildOf(parent);
}

bool FbxMemberProperty::IsDescendantOf(const FbxPropertyRef& ancestor) const
{
    return Ref().IsDescendantOf(ancestor);
}

void FbxMemberProperty::SetUserTag(int32_t tag) const
{
    return Ref().SetUserTag(tag);
}

int32_t FbxMemberProperty::GetUserTag() const
{
    return Ref().GetUserTag();
}

// Passes the bare pointer through. The member neither keeps nor frees it, so its lifetime is not
// managed at this level.
void FbxMemberProperty::SetUserData(void* data) const
{
    return Ref().SetUserData(data);
}

void* FbxMemberProperty::GetUserData() const
{
    return Ref().GetUserData();
}

// The mask is forwarded as given, so several bits in one call are treated as the handle treats
// them.
bool FbxMemberProperty::ModifyFlag(uint32_t bits, bool on) const
{
    return Ref().ModifyFlag(bits, on);
}

bool FbxMemberProperty::GetFlag(uint32_t bits) const
{
    return Ref().GetFlag(bits);
}

uint32_t FbxMemberProperty::GetFlags() const
{
    return Ref().GetFlags();
}

int32_t FbxMemberProperty::GetFlagInheritType(uint32_t bits) const
{
    return Ref().GetFlagInheritType(bits);
}

// The meaning of kind belongs to the handle; no range is enforced at this level.
bool FbxMemberProperty::SetFlagInheritType(uint32_t bits, int32_t kind) const
{
    return Ref().SetFlagInheritType(bits, kind);
}

bool FbxMemberProperty::IsFlagOverridden(uint32_t bits) const
{
    return Ref().IsFlagOverridden(bits);
}

// The pointer is untyped, and code is what tells the handle how to read it. Nothing here compares
// the two, so the caller has to keep them matched.
bool FbxMemberProperty::SetValue(const void* value, FbxValueType code, bool check) const
{
    return Ref().SetValue(value, code, check);
}

// The caller provides storage suited to code. The bool is the only sign of failure, so out should
// not be relied on when it is false.
bool FbxMemberProperty::GetValue(void* out, FbxValueType code) const
{
    return Ref().GetValue(out, code);
}

// Like the typed getters after it, this has no way to report failure beside the value. Call
// IsValid() first where an unbound member must be told apart from a real value.
int8_t FbxMemberProperty::GetByte() const
{
    return Ref().GetByte();
}

uint8_t FbxMemberProperty::GetUByte() const
{
    return Ref().GetUByte();
}

int16_t FbxMemberProperty::GetShort() const
{
    return Ref().GetShort();
}

uint16_t FbxMemberProperty::GetUShort() const
{
    return Ref().GetUShort();
}

uint32_t FbxMemberProperty::GetUInteger() const
{
    return Ref().GetUInteger();
}

int64_t FbxMemberProperty::GetLongLong() const
{
    return Ref().GetLongLong();
}

uint64_t FbxMemberProperty::GetULongLong() const
{
    return Ref().GetULongLong();
}

// Yields the wrapper around the 16 raw bits; call ToFloat() on it for arithmetic.
FbxHalfFloat FbxMemberProperty::GetHalfFloat() const
{
    return Ref().GetHalfFloat();
}

bool FbxMemberProperty::GetBool() const
{
    return Ref().GetBool();
}

int32_t FbxMemberProperty::GetInteger() const
{
    return Ref().GetInteger();
}

float FbxMemberProperty::GetFloat() const
{
    return Ref().GetFloat();
}

double FbxMemberProperty::GetDouble() const
{
    return Ref().GetDouble();
}

FbxDouble2 FbxMemberProperty::GetVector2() const
{
    return Ref().GetVector2();
}

FbxDouble3 FbxMemberProperty::GetVector3() const
{
    return Ref().GetVector3();
}

FbxDouble4 FbxMemberProperty::GetVector4() const
{
    return Ref().GetVector4();
}

FbxDouble4x4 FbxMemberProperty::GetMatrix() const
{
    return Ref().GetMatrix();
}

// The text is returned by value, so the caller's result is an object of its own and not a
// reference into the temporary handle.
FbxText FbxMemberProperty::GetString() const
{
    return Ref().GetString();
}

FbxTimeValue FbxMemberProperty::GetTime() const
{
    return Ref().GetTime();
}

FbxBlob FbxMemberProperty::GetBlob() const
{
    return Ref().GetBlob();
}

FbxDistance FbxMemberProperty::GetDistance() const
{
    return Ref().GetDistance();
}

FbxDateTime FbxMemberProperty::GetDateTime() const
{
    return Ref().GetDateTime();
}

// The typed setters hand back the handle's own verdict, so a false result is the place to notice
// that nothing could be stored, for instance on an unbound member.
bool FbxMemberProperty::SetByte(int8_t v) const
{
    return Ref().SetByte(v);
}

bool FbxMemberProperty::SetUByte(uint8_t v) const
{
    return Ref().SetUByte(v);
}

bool FbxMemberProperty::SetShort(int16_t v) const
{
    return Ref().SetShort(v);
}

bool FbxMemberProperty::SetUShort(uint16_t v) const
{
    return Ref().SetUShort(v);
}

bool FbxMemberProperty::SetUInteger(uint32_t v) const
{
    return Ref().SetUInteger(v);
}

bool FbxMemberProperty::SetLongLong(int64_t v) const
{
    return Ref().SetLongLong(v);
}

bool FbxMemberProperty::SetULongLong(uint64_t v) const
{
    return Ref().SetULongLong(v);
}

// The float constructor of FbxHalfFloat is explicit, so callers wrap the number themselves:
// FbxHalfFloat(0.5f) passes the bits 0x3800.
bool FbxMemberProperty::SetHalfFloat(const FbxHalfFloat& v) const
{
    return Ref().SetHalfFloat(v);
}

bool FbxMemberProperty::SetBool(bool v) const
{
    return Ref().SetBool(v);
}

bool FbxMemberProperty::SetInteger(int32_t v) const
{
    return Ref().SetInteger(v);
}

bool FbxMemberProperty::SetFloat(float v) const
{
    return Ref().SetFloat(v);
}

bool FbxMemberProperty::SetDouble(double v) const
{
    return Ref().SetDouble(v);
}

bool FbxMemberProperty::SetVector2(const FbxDouble2& v) const
{
    return Ref().SetVector2(v);
}

bool FbxMemberProperty::SetVector3(const FbxDouble3& v) const
{
    return Ref().SetVector3(v);
}

bool FbxMemberProperty::SetVector4(const FbxDouble4& v) const
{
    return Ref().SetVector4(v);
}

bool FbxMemberProperty::SetMatrix(const FbxDouble4x4& v) const
{
    return Ref().SetMatrix(v);
}

bool FbxMemberProperty::SetString(const FbxText& v) const
{
    return Ref().SetString(v);
}

// Takes the C string as it is, without a null test or a conversion at this level.
bool FbxMemberProperty::SetString(const char* v) const
{
    return Ref().SetString(v);
}

bool FbxMemberProperty::SetTime(const FbxTimeValue& v) const
{
    return Ref().SetTime(v);
}

bool FbxMemberProperty::SetBlob(const FbxBlob& v) const
{
    return Ref().SetBlob(v);
}

bool FbxMemberProperty::SetDistance(const FbxDistance& v) const
{
    return Ref().SetDistance(v);
}

bool FbxMemberProperty::SetDateTime(const FbxDateTime& v) const
{
    return Ref().SetDateTime(v);
}

// Each side is resolved through its own owner, so values of properties on two different objects
// can be compared.
bool FbxMemberProperty::IsValueEqual(const FbxPropertyRef& other) const
{
    return Ref().IsValueEqual(other);
}

bool FbxMemberProperty::CopyValue(const FbxPropertyRef& other) const
{
    return Ref().CopyValue(other);
}

int32_t FbxMemberProperty::GetValueInheritType() const
{
    return Ref().GetValueInheritType();
}

bool FbxMemberProperty::SetValueInheritType(int32_t kind) const
{
    return Ref().SetValueInheritType(kind);
}

bool FbxMemberProperty::IsValueOverridden() const
{
    return Ref().IsValueOverridden();
}

bool FbxMemberProperty::IsDefaultValue() const
{
    return Ref().IsDefaultValue();
}

// Follows the contract of GetValue: out must be storage suited to code, and the result tells
// whether to use it.
bool FbxMemberProperty::GetDefaultValue(void* out, FbxValueType code) const
{
    return Ref().GetDefaultValue(out, code);
}

bool FbxMemberProperty::HasLimitableType() const
{
    return Ref().HasLimitableType();
}

bool FbxMemberProperty::SetMinLimit(double value) const
{
    return Ref().SetMinLimit(value);
}

bool FbxMemberProperty::SetMaxLimit(double value) const
{
    return Ref().SetMaxLimit(value);
}

// Both bounds travel in one call, and their order is not checked or swapped here.
bool FbxMemberProperty::SetLimits(double minimum, double maximum) const
{
    return Ref().SetLimits(minimum, maximum);
}

bool FbxMemberProperty::HasMinLimit() const
{
    return Ref().HasMinLimit();
}

bool FbxMemberProperty::HasMaxLimit() const
{
    return Ref().HasMaxLimit();
}

double FbxMemberProperty::GetMinLimit() const
{
    return Ref().GetMinLimit();
}

double FbxMemberProperty::GetMaxLimit() const
{
    return Ref().GetMaxLimit();
}

int32_t FbxMemberProperty::AddEnumValue(const char* text) const
{
    return Ref().AddEnumValue(text);
}

// The index is not checked against GetEnumCount() here; the bool carries the handle's answer.
// SetEnumValue and RemoveEnumValue forward their index in the same way.
bool FbxMemberProperty::InsertEnumValue(int32_t index, const char* text) const
{
    return Ref().InsertEnumValue(index, text);
}

bool FbxMemberProperty::SetEnumValue(int32_t index, const char* text) const
{
    return Ref().SetEnumValue(index, text);
}

bool FbxMemberProperty::RemoveEnumValue(int32_t index) const
{
    return Ref().RemoveEnumValue(index);
}

int32_t FbxMemberProperty::GetEnumCount() const
{
    return Ref().GetEnumCount();
}

// As with GetNameCStr, the text has to live outside the temporary handle that is asked for it.
const char* FbxMemberProperty::GetEnumValue(int32_t index) const
{
    return Ref().GetEnumValue(index);
}

// The link is made for the property behind the member and not for the member's address, so full
// handles to that property refer to the same end.
bool FbxMemberProperty::LinkSource(FbxObject* object, int32_t type) const
{
    return Ref().LinkSource(object, type);
}

bool FbxMemberProperty::UnlinkSource(FbxObject* object) const
{
    return Ref().UnlinkSource(object);
}

bool FbxMemberProperty::LinkDestination(FbxObject* object, int32_t type) const
{
    return Ref().LinkDestination(object, type);
}

bool FbxMemberProperty::UnlinkDestination(FbxObject* object) const
{
    return Ref().UnlinkDestination(object);
}

// A member can be passed as the argument too; its conversion supplies the handle for the other
// end.
bool FbxMemberProperty::LinkSourceProperty(const FbxPropertyRef& property) const
{
    return Ref().LinkSourceProperty(property);
}

bool FbxMemberProperty::UnlinkSourceProperty(const FbxPropertyRef& property) const
{
    return Ref().UnlinkSourceProperty(property);
}

bool FbxMemberProperty::LinkDestinationProperty(const FbxPropertyRef& property) const
{
    return Ref().LinkDestinationProperty(property);
}

bool FbxMemberProperty::UnlinkDestinationProperty(const FbxPropertyRef& property) const
{
    return Ref().UnlinkDestinationProperty(property);
}

bool FbxMemberProperty::UnlinkAllSources() const
{
    return Ref().UnlinkAllSources();
}

// The filter is used by reference during the call and is not kept by the member.
bool FbxMemberProperty::UnlinkAllSourcesMatching(const FbxObjectFilter& filter) const
{
    return Ref().UnlinkAllSourcesMatching(filter);
}

bool FbxMemberProperty::UnlinkAllDestinations() const
{
    return Ref().UnlinkAllDestinations();
}

bool FbxMemberProperty::UnlinkAllDestinationsMatching(const FbxObjectFilter& filter) const
{
    return Ref().UnlinkAllDestinationsMatching(filter);
}

bool FbxMemberProperty::IsLinkedSource(const FbxObject* object) const
{
    return Ref().IsLinkedSource(object);
}

bool FbxMemberProperty::IsLinkedDestination(const FbxObject* object) const
{
    return Ref().IsLinkedDestination(object);
}

bool FbxMemberProperty::IsLinkedSourceProperty(const FbxPropertyRef& property) const
{
    return Ref().IsLinkedSourceProperty(property);
}

bool FbxMemberProperty::IsLinkedDestinationProperty(const FbxPropertyRef& property) const
{
    return Ref().IsLinkedDestinationProperty(property);
}

// The member holds no snapshot of the links. If links are added or cut between this count and a
// later SourceObjectAtUnfiltered, the index may no longer fit.
int32_t FbxMemberProperty::SourceObjectCountUnfiltered() const
{
    return Ref().SourceObjectCountUnfiltered();
}

int32_t FbxMemberProperty::SourceObjectCount(const FbxObjectFilter& filter) const
{
    return Ref().SourceObjectCount(filter);
}

FbxObject* FbxMemberProperty::SourceObjectAtUnfiltered(int32_t index) const
{
    return Ref().SourceObjectAtUnfiltered(index);
}

// Use the same filter as for SourceObjectCount, since an index counted under one filter need not
// fit another.
FbxObject* FbxMemberProperty::SourceObjectAt(const FbxObjectFilter& filter, int32_t index) const
{
    return Ref().SourceObjectAt(filter, index);
}

FbxObject* FbxMemberProperty::SourceObjectByNameUnfiltered(const char* name, int32_t start) const
{
    return Ref().SourceObjectByNameUnfiltered(name, start);
}

// Filter, name and start go on together; the member does not remember where an earlier search
// stopped.
FbxObject* FbxMemberProperty::SourceObjectByName(const FbxObjectFilter& filter, const char* name, int32_t start) const
{
    return Ref().SourceObjectByName(filter, name, start);
}

int32_t FbxMemberProperty::DestinationObjectCountUnfiltered() const
{
    return Ref().DestinationObjectCountUnfiltered();
}

int32_t FbxMemberProperty::DestinationObjectCount(const FbxObjectFilter& filter) const
{
    return Ref().DestinationObjectCount(filter);
}

FbxObject* FbxMemberProperty::DestinationObjectAtUnfiltered(int32_t index) const
{
    return Ref().DestinationObjectAtUnfiltered(index);
}

FbxObject* FbxMemberProperty::DestinationObjectAt(const FbxObjectFilter& filter, int32_t index) const
{
    return Ref().DestinationObjectAt(filter, index);
}

FbxObject* FbxMemberProperty::DestinationObjectByNameUnfiltered(const char* name, int32_t start) const
{
    return Ref().DestinationObjectByNameUnfiltered(name, start);
}

FbxObject* FbxMemberProperty::DestinationObjectByName(const FbxObjectFilter& filter, const char* name,
                                                     int32_t start) const
{
    return Ref().DestinationObjectByName(filter, name, start);
}

int32_t FbxMemberProperty::SourcePropertyCount() const
{
    return Ref().SourcePropertyCount();
}

// Returns a full handle even if the linked property also has a member in its owner, because the
// lookup yields a table and id and not a member's address.
FbxPropertyRef FbxMemberProperty::SourcePropertyAt(int32_t index) const
{
    return Ref().SourcePropertyAt(index);
}

FbxPropertyRef FbxMemberProperty::SourcePropertyByName(const char* name, int32_t start) const
{
    return Ref().SourcePropertyByName(name, start);
}

int32_t FbxMemberProperty::DestinationPropertyCount() const
{
    return Ref().DestinationPropertyCount();
}

FbxPropertyRef FbxMemberProperty::DestinationPropertyAt(int32_t index) const
{
    return Ref().DestinationPropertyAt(index);
}

FbxPropertyRef FbxMemberProperty::DestinationPropertyByName(const char* name, int32_t start) const
{
    return Ref().DestinationPropertyByName(name, start);
}








// The notice is sent through the handle, and its bool is passed back for the caller to act on;
// nothing is set or blocked here.
bool FbxMemberProperty::NotifySetRequest() const
{
    return Ref().NotifySetRequest();
}

// Separate from NotifySetRequest, and this function does not check that a request came before it.
bool FbxMemberProperty::NotifyValueSet() const
{
    return Ref().NotifyValueSet();
}

bool FbxMemberProperty::NotifyGetRequest() const
{
    return Ref().NotifyGetRequest();
}
