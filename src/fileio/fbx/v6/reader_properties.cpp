// Property blocks: "Properties60" (and the FBX 6 writer's "Properties70") with their "Property"
// records, which find or create, flag and set an object's properties.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/property_values.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/stream/record_encoding.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/object.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include <cstring>

namespace {

// Turns an object's property block into live properties: each record names a property, which is
// looked up or made, given the record's flags and then filled from the values that follow. Control
// passes from the block to one record, whose value is read in the form the property's own type
// asks for; user properties may then take limits or enum texts, and blobs are gathered from nested
// chunks. These steps share one stream position, so strings, value and limits must be read in file
// order. A value that does not fit is reported, and reading goes on with the next record.
bool HasFlag(const FbxText& flags, char letter) { return std::strchr(flags.CStr(), letter) != nullptr; }

// Works in both directions: a flag letter missing from the record clears a bit the property
// already had. ModifyFlag is called only for a real change.
void SetFlagIfDifferent(const FbxPropertyRef& p, uint32_t bit, bool on)
{
    if (p.GetFlag(bit) != on)
        p.ModifyFlag(bit, on);
}

// Compares names exactly, including case. Records of these types only find or create the property
// and set its flags; the caller stops before it looks for a value.
bool IsValuelessDataType(const FbxPropertyType& type)
{
    const char* name = type.GetName();
    return std::strcmp(name, "Compound") == 0 || std::strcmp(name, "event") == 0 || std::strcmp(name, "Action") == 0;
}

// Reads the values of one record, checking each against what is there: a value that is missing,
// or of a kind the stream would not read as the one asked for (text for a number, a double's
// bits for an integer), makes the reader fail and read nothing more.
class ValueReader {
public:
    // Keeps no position of its own, so a second reader on the same stream carries on after the
    // last value read, with a fresh success state.
    explicit ValueReader(FbxFieldStream& s) : s_(s), binary_(s.IsBinary()) {}

    bool Ok() const { return ok_; }

    // Like the other getters, returns zero or an empty value once a check has failed. Zero is also
    // a valid value, so callers must test Ok() before they store a result.
    int64_t Int64() { return Fits(Slot::Integer) ? s_.ReadInt64Value() : 0; }
    uint64_t UInt64() { return Fits(Slot::Integer) ? s_.ReadUInt64Value() : 0; }
    int32_t Int() { return Fits(Slot::Integer) ? s_.ReadIntValue() : 0; }
    uint32_t UInt() { return Fits(Slot::Integer) ? s_.ReadUIntValue() : 0; }
    int8_t Byte() { return Fits(Slot::Integer) ? s_.ReadByteValue() : 0; }
    uint8_t UByte() { return Fits(Slot::Integer) ? s_.ReadUByteValue() : 0; }
    int16_t Short() { return Fits(Slot::Integer) ? s_.ReadShortValue() : 0; }
    uint16_t UShort() { return Fits(Slot::Integer) ? s_.ReadUShortValue() : 0; }
    float Float() { return Fits(Slot::Real) ? s_.ReadFloatValue() : 0.0f; }
    double Double() { return Fits(Slot::Real) ? s_.ReadDoubleValue() : 0.0; }
    // Fills all n slots even on failure: if the second of three values is missing, out becomes
    // {first, 0, 0} and Ok() is false.
    void Doubles(double* out, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            out[i] = Double();
    }
    // A time is stored as an integer, so in a binary file a float or double here is refused.
    FbxTimeValue Time() { return Fits(Slot::Integer) ? s_.ReadTimeValue() : FbxTimeValue(); }
    FbxText Text() { return Fits(Slot::Text) ? FbxText(s_.ReadStringValue()) : FbxText(); }

private:
    enum class Slot { Integer, Real, Text };

    // Looks at the type of the next value without reading it. After one misfit the answer stays
    // false, so several values can be read in a row and checked once at the end.
    bool Fits(Slot slot)
    {
        if (!ok_)
            return false;
        using namespace FbxRecord;
        const char t = s_.NextValueType();
        bool fits;
        if (!binary_) {
            // ASCII values are all text; only a missing value or an array is out of place.
            fits = t == kString;
        } else if (slot == Slot::Integer) {
            // Any integer width will do for any integer getter; the width in the file need not
            // match the property's type.
            fits = t == kChar || t == kInt8 || t == kInt16 || t == kInt32 || t == kInt64;
        } else if (slot == Slot::Real) {
            // Float and double stand in for each other, but a binary integer is not taken as a
            // real number.
            fits = t == kFloat || t == kDouble;
        } else {
            fits = t == kString;
        }
        ok_ = fits;
        return fits;
    }

    FbxFieldStream& s_;
    bool binary_;
    bool ok_ = true;
};

} // namespace

// Counts one progress step for the object and then reads the block; calling ReadPropertyBlock
// directly reads the same data without that step.
bool Fbx6FileReader::ReadObjectProperties(FbxObject* object, FbxFieldStream* stream, bool allowNodeAttributeRecords)
{
    ProgressStep(object);
    return ReadPropertyBlock(object, stream, allowNodeAttributeRecords);
}

// The result tells whether a property block was found, not whether its records were good: false
// means no stream or no block, while a null object, an empty field or skipped records still give
// true.
bool Fbx6FileReader::ReadPropertyBlock(FbxObject* object, FbxFieldStream* stream, bool allowNodeAttributeRecords)
{
    FbxFieldStream* s = stream ? stream : Stream();
    if (!s)
        return false;
    // The newer block is tried first and wins if both are present. The flag is passed on because
    // its records hold one more string than the older ones.
    bool seventy = true;
    if (!s->FindField(fbx6::kProperties70)) {
        seventy = false;
        if (!s->FindField(fbx6::kProperties60))
            return false;
    }
    // The field has been found by now, so it must be ended before leaving even though nothing in
    // it is read.
    if (!object || !s->EnterBlock()) {
        s->EndField();
        return true;
    }
    const int32_t count = s->FieldInstanceCount(fbx6::kProperty);
    const FbxPropertyRefCore& rootCore = object->RootProperty().GetCore();
    // The index is opened on the object's root for the whole loop and must be closed again, so the
    // loop body has no return; a record that is given up returns from ReadPropertyRecord instead.
    rootCore.BeginNameIndex();
    for (int32_t i = 0; i < count; ++i) {
        if (!s->FindFieldInstance(fbx6::kProperty, i))
            continue;
        ReadPropertyRecord(object, *s, seventy, allowNodeAttributeRecords);
        s->EndField();
    }
    rootCore.EndNameIndex();
    s->LeaveBlock();
    s->EndField();
    return true;
}

void Fbx6FileReader::ReadPropertyRecord(FbxObject* object, FbxFieldStream& s, bool seventy,
                                        bool allowNodeAttributeRecords)
{
    // The strings of one record share its scratch: copy each before the next read.
    const FbxText name(s.ReadStringValue());
    const FbxText typeName(s.ReadStringValue());
    // Only the newer layout has this string. Reading it for an older record would swallow the
    // flags and shift everything after them.
    const FbxText label(seventy ? s.ReadStringValue() : "");
    const FbxText flags(s.ReadStringValue());
    // 'N' marks a record meant for the node attribute. Callers that do not allow such records have
    // it skipped before any property is touched.
    const bool forAttribute = HasFlag(flags, 'N');
    if (forAttribute && !allowNodeAttributeRecords)
        return;

    // The label names the type when there is one, otherwise the type name does. A type the manager
    // does not know ends the record here, so no property is created for it.
    const FbxPropertyType& dataType = FbxSdkManager::FindDataType(label.IsEmpty() ? typeName.CStr() : label.CStr());
    if (!dataType.IsValid())
        return;

    FbxObject* target = object;
    // Only a node can have an attribute. An 'N' record for an object without one stays on the
    // object itself.
    FbxNodeAttribute* attribute = object->Is<FbxNode>() ? static_cast<FbxNode*>(object)->GetNodeAttribute() : nullptr;
    if (forAttribute && attribute)
        target = attribute;
    FbxPropertyRef p = target->FindPropertyHierarchical(name.CStr());
    // An unmarked record may still belong to the attribute: if the node lacks the property and the
    // attribute has it, that one is used. If neither has it, it is created on the node.
    if (!p.IsValid() && !forAttribute && attribute) {
        p = attribute->FindPropertyHierarchical(name.CStr());
        if (p.IsValid())
            target = attribute;
    }
    if (!p.IsValid()) {
        // Splits a nested name at its last bar: "Size|X" gives lastBar 4, parent "Size" and child
        // "X", which starts at offset 5. Without a bar lastBar is -1 and no parent is searched
        // for.
        const int lastBar = name.ReverseFindChar('|');
        FbxPropertyRef parent;
        if (lastBar >= 0) {
            const FbxText parentName = name.Left(static_cast<size_t>(lastBar));
            parent = target->FindPropertyHierarchical(parentName.CStr());
        }
        // When the parent does not exist, the property is created directly on the object under its
        // full name, bar included.
        if (parent.IsValid())
            p = FbxPropertyRef::Create(parent, dataType, name.CStr() + lastBar + 1, "", false);
        else
            p = FbxPropertyRef::CreateOnObject(target, dataType, name.CStr(), "", false);
        if (!p.IsValid())
            return;
        p.ModifyFlag(FbxPropertyFlags::FlagAddedByReader, true);
    }

    const bool user = HasFlag(flags, 'U');
    SetFlagIfDifferent(p, FbxPropertyFlags::FlagAnimatable, HasFlag(flags, 'A'));
    SetFlagIfDifferent(p, FbxPropertyFlags::FlagUserDefined, user);
    SetFlagIfDifferent(p, FbxPropertyFlags::FlagAnimated, HasFlag(flags, '+'));
    SetFlagIfDifferent(p, FbxPropertyFlags::FlagHidden, HasFlag(flags, 'H'));
    // Notes that the file itself names these two settings. The marks only ever go from false to
    // true, and they are set before the value is read, so a bad value does not undo them.
    if (target == state_.timeRecordsOf) {
        state_.fileTimeMode = state_.fileTimeMode || name == "TimeMode";
        state_.fileTimeProtocol = state_.fileTimeProtocol || name == "TimeProtocol";
    }

    // This test uses the type named in the record, while the switch below goes by the type of the
    // property found, and the two can differ.
    if (IsValuelessDataType(dataType))
        return;
    // The property's own type decides, whatever the record's type name says.
    const FbxValueType code = p.GetDataType().GetTypeCode();
    // In the cases below a value is stored only after Ok() confirms it, so a misfit leaves the
    // property with the value it had.
    ValueReader v(s);
    int32_t enumValue = 0;
    switch (code) {
    case FbxValueType::Byte: {
        const int8_t x = v.Byte();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::UByte: {
        const uint8_t x = v.UByte();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Short: {
        const int16_t x = v.Short();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::UShort: {
        const uint16_t x = v.UShort();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::UInteger: {
        const uint32_t x = v.UInt();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::LongLong: {
        const int64_t x = v.Int64();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::ULongLong: {
        const uint64_t x = v.UInt64();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::HalfFloat: {
        // Read as an ordinary float and narrowed on construction.
        const FbxHalfFloat x(v.Float());
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Bool: {
        // Any nonzero integer counts as true.
        const bool x = v.Int() != 0;
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Integer: {
        const int32_t x = v.Int();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Float: {
        const float x = v.Float();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Number: {
        const double x = v.Double();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Vector2: {
        FbxDouble2 x;
        v.Doubles(x.data, 2);
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Vector: {
        FbxDouble3 x;
        v.Doubles(x.data, 3);
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Vector4: {
        FbxDouble4 x;
        v.Doubles(x.data, 4);
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Matrix: {
        FbxDouble4x4 x;
        for (int r = 0; r < 4; ++r)
            v.Doubles(x.rows[r].data, 4);
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Enum:
    case FbxValueType::StringList:
        // Stored as a plain integer. It is also kept for ReadPropertyLimits, which sets it again
        // once the texts have been added.
        enumValue = v.Int();
        if (v.Ok())
            p.SetValue(&enumValue, FbxValueType::Integer);
        break;
    case FbxValueType::KString: {
        const FbxText x = v.Text();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Time: {
        const FbxTimeValue x = v.Time();
        if (v.Ok())
            p.SetValue(&x, code);
        break;
    }
    case FbxValueType::Blob: {
        const int32_t size = v.Int();
        if (v.Ok())
            ReadBlobValue(p, s, size);
        break;
    }
    case FbxValueType::Distance: {
        // Value and unit name are both read before the check, so a number without its unit sets
        // nothing.
        const float value = v.Float();
        const FbxText unit = v.Text();
        if (v.Ok()) {
            const FbxDistance x = FbxDistance::FromUnitName(value, unit.CStr());
            p.SetValue(&x, code);
        }
        break;
    }
    case FbxValueType::DateTime: {
        const FbxText text = v.Text();
        FbxDateTime x;
        // Text that is empty or does not parse leaves the property unchanged and is not reported,
        // since the value did have the right kind.
        if (v.Ok() && !text.IsEmpty() && x.FromString(text.CStr()))
            p.SetValue(&x, code);
        break;
    }
    // A type with no case here has no value to read, so limits are not looked for either.
    default:
        return;
    }
    // After a misfit the stream still stands at the bad value, so anything read as limits would be
    // the wrong data.
    if (!v.Ok()) {
        ReportBadPropertyValues(name, s);
        return;
    }
    if (user)
        ReadPropertyLimits(p, code, enumValue, s);
}

// Runs right after the value was read and expects the stream to stand there. It reads a minimum
// and a maximum in the value's own kind, or for enums one string with the texts. The value is
// already set, so bad limits leave it in place.
void Fbx6FileReader::ReadPropertyLimits(const FbxPropertyRef& p, FbxValueType code, int32_t enumValue,
                                        FbxFieldStream& s)
{
    // Files carry limits only for some user properties (ours: animatable ones of the integer
    // and double types); a record that ends after its value simply has none.
    if (s.RemainingValueCount() == 0)
        return;
    ValueReader v(s);
    double lo = 0, hi = 0;
    switch (code) {
    case FbxValueType::Byte:
    case FbxValueType::Short:
    case FbxValueType::Integer:
    case FbxValueType::Bool:
        // Minimum comes first in the record, and the two reads must keep that order.
        lo = v.Int();
        hi = v.Int();
        break;
    case FbxValueType::UByte:
    case FbxValueType::UShort:
    case FbxValueType::UInteger:
        lo = v.UInt();
        hi = v.UInt();
        break;
    case FbxValueType::LongLong:
        lo = static_cast<double>(v.Int64());
        hi = static_cast<double>(v.Int64());
        break;
    case FbxValueType::ULongLong:
        lo = static_cast<double>(v.UInt64());
        hi = static_cast<double>(v.UInt64());
        break;
    case FbxValueType::HalfFloat:
    case FbxValueType::Float:
        lo = v.Float();
        hi = v.Float();
        break;
    case FbxValueType::Number:
        lo = v.Double();
        hi = v.Double();
        break;
    case FbxValueType::Enum:
    case FbxValueType::StringList: {
        const FbxText list = v.Text();
        if (!v.Ok())
            break;
        // An empty list leaves the property's texts and value as they are.
        if (list.IsEmpty())
            return;
        fbxrecords::AddEnumTexts(p, list.CStr(), true);
        // The value was first set before these texts were added, so it is set once more now that
        // they exist.
        p.SetValue(&enumValue, FbxValueType::Integer);
        return;
    }
    default:
        return;
    }
    // Both numbers are needed: a record with a minimum but no maximum sets neither limit.
    if (!v.Ok()) {
        ReportBadPropertyValues(p.GetHierarchicalName(), s);
        return;
    }
    p.SetMinLimit(lo);
    p.SetMaxLimit(hi);
}

// Goes over the chunks twice, first to count their bytes and then to copy them. A size below 1 or
// a missing block leaves the property untouched.
void Fbx6FileReader::ReadBlobValue(const FbxPropertyRef& p, FbxFieldStream& s, int32_t size)
{
    if (size < 1 || !s.EnterBlock())
        return;
    const int32_t chunks = s.FieldInstanceCount(fbx6::kBinaryData);
    // The size is the file's word: never more than the chunks really hold is allocated, so a
    // blob whose chunks fall short keeps the bytes that are there.
    int64_t length = size;
    // Summed in 64 bits, as many chunks together could exceed a 32-bit count. With size 10 and
    // chunks of 4 and 4 bytes, present ends at 8 and length drops to 8.
    int64_t present = 0;
    for (int32_t i = 0; i < chunks && present < length; ++i) {
        if (!s.FindFieldInstance(fbx6::kBinaryData, i))
            break;
        for (int32_t n = s.ValueCount(), k = 0; k < n; ++k) {
            int64_t bytes = 0;
            if (s.ReadBytesValue(&bytes) && bytes > 0)
                present += bytes;
        }
        s.EndField();
    }
    if (present < length)
        length = present;
    // The cast loses nothing, because length is never above the 32-bit size passed in.
    FbxBlob blob(static_cast<int32_t>(length));
    // If the blob did not get the size asked for, copying would run past its memory, so the block
    // is left and no value is set.
    if (length > 0 && blob.GetSize() != length) {
        s.LeaveBlock();
        return;
    }
    int64_t written = 0;
    bool ok = true;
    // The counting pass has already consumed the values, so each chunk is found again by its
    // index.
    for (int32_t i = 0; i < chunks && written < length && ok; ++i) {
        if (!s.FindFieldInstance(fbx6::kBinaryData, i))
            break;
        for (int32_t n = s.ValueCount(), k = 0; k < n && written < length; ++k) {
            int64_t bytes = 0;
            const void* data = s.ReadBytesValue(&bytes);
            // A chunk that yields no bytes before the length is filled stops the copy, and the
            // bytes gathered so far are dropped with the blob.
            if (!data || bytes <= 0) {
                GetStatus().SetFormatted(FbxReturnStatus::UnknownError,
                                         "Error decoding binary data chunk. The file may be corrupted.");
                ok = false;
                break;
            }
            // Cuts the last piece to the room left: with length 10 and chunks of 8 and 8 bytes, 8
            // are taken, then 2.
            const int64_t take = bytes < length - written ? bytes : length - written;
            std::memcpy(static_cast<char*>(blob.Modify()) + written, data, static_cast<size_t>(take));
            written += take;
        }
        s.EndField();
    }
    s.LeaveBlock();
    // A block whose chunks hold no bytes also gets here, with length 0, and sets an empty blob.
    if (ok)
        p.SetValue(&blob, FbxValueType::Blob);
}

// Marks the stream on every call, even when an earlier error keeps the message from being written.
// It does not stop the read; the caller returns and the next record follows.
void Fbx6FileReader::ReportBadPropertyValues(const FbxText& name, FbxFieldStream& s)
{
    s.MarkFailureHere();
    // The first problem is the one reported.
    if (GetStatus().Code() != FbxReturnStatus::Success)
        return;
    GetStatus().SetFormatted(FbxReturnStatus::UnknownError,
                             "Property \"%s\" skipped: its values do not fit its type", name.CStr());
}
