// "Properties70" blocks: the "P" records that set, create and flag an object's properties.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/property_values.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/object.h"

#include <cstring>

namespace {

// Reads an object's property records from the field stream and applies them to the live object.
// For each record the name, two type names and flag text are read first; they pick or create the
// property and set its flags, then the value is read by the property's own type code, and limits
// or enum texts may follow. Reads move one shared stream cursor forward, so their order is the
// record's layout and must not change. What is opened on the stream is closed again before moving
// on. Blob values take a separate route that counts the stored chunk bytes before copying them
// into a sink.
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagAnimatable;
constexpr uint32_t kUserFlag4 = FbxPropertyFlags::FlagAnimated;
constexpr uint32_t kUser = FbxPropertyFlags::FlagUserDefined;
constexpr uint32_t kHidden = FbxPropertyFlags::FlagHidden;
// Set only on properties this reader had to create, never on ones the object already had.
constexpr uint32_t kCreatedByReader = FbxPropertyFlags::FlagAddedByReader;
// ParseFlags puts the lock digit in bits 7 to 10 and the mute digit in bits 11 to 14. The two
// masks must cover those bits, since SetMaskIfDifferent compares the masked flags with the shifted
// digit.
constexpr uint32_t kLockMask = FbxPropertyFlags::FlagLockedMembers;
constexpr uint32_t kMuteMask = FbxPropertyFlags::FlagMutedMembers;

// '1'..'9' -> 1..9, 'a'..'e' -> 10..14, anything else all four bits.
uint32_t FlagDigit(char c)
{
    if (c >= '1' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'e')
        return static_cast<uint32_t>(c - 'a' + 10);
    // Also reached for '0', 'f' and the terminating zero, so a letter with no digit after it means
    // all four members.
    return 15;
}

// A default stands for a letter that is absent from the flag text. The lock and mute fields hold
// bits already shifted into flag position, not the plain digit.
struct ParsedFlags {
    bool animatable = false, plus = false, user = false, hidden = false;
    uint32_t lock = 0, mute = 0;
};

// Letters may stand in any order and case matters: "La" gives lock digit 10 but does not make the
// property animatable, because that needs a capital 'A'.
ParsedFlags ParseFlags(const char* text)
{
    ParsedFlags f;
    f.animatable = std::strchr(text, 'A') != nullptr;
    f.plus = std::strchr(text, '+') != nullptr;
    f.user = std::strchr(text, 'U') != nullptr;
    f.hidden = std::strchr(text, 'H') != nullptr;
    // Reading l[1] stays inside the text, as at worst it is the terminating zero. "L3" gives 3 <<
    // 7 = 384, and a bare "L" at the end gives 15 << 7 = 1920.
    if (const char* l = std::strchr(text, 'L'))
        f.lock = FlagDigit(l[1]) << 7;
    // Same scheme four bits higher: "M3" gives 3 << 11 = 6144.
    if (const char* m = std::strchr(text, 'M'))
        f.mute = FlagDigit(m[1]) << 11;
    return f;
}

// Works in both directions, so a letter missing from the record clears a flag the property already
// had. A flag that already matches is not written again.
void SetFlagIfDifferent(const FbxPropertyRef& p, uint32_t bit, bool on)
{
    if (p.GetFlag(bit) != on)
        p.ModifyFlag(bit, on);
}

void SetMaskIfDifferent(const FbxPropertyRef& p, uint32_t mask, uint32_t bits)
{
    if ((p.GetFlags() & mask) == bits)
        return;
    // The whole group is cleared before the new bits are set. Setting alone would merge old and
    // new: members 1 held and 2 wanted would end as 3.
    p.ModifyFlag(mask, false);
    if (bits)
        p.ModifyFlag(bits, true);
}

// Matches the type name exactly, case included. For these types the value step is skipped and no
// value is taken from the stream.
bool IsValuelessDataType(const FbxPropertyType& type)
{
    const char* name = type.GetName();
    return std::strcmp(name, "event") == 0 || std::strcmp(name, "Action") == 0 || std::strcmp(name, "Compound") == 0;
}

// "DD/MM/YYYY hh:mm:ss.mmm" into a date; false when it is not one.
bool ParseDate(const char* text, FbxDateTime& out)
{
    return out.FromString(text);
}

} // namespace

// Advances progress once per object, before its block is read, not once per record.
bool Fbx7FileReader::ReadPropertyBlockWithProgress(FbxObject* object)
{
    ProgressStep(object);
    return ReadPropertyBlock(object);
}

// A null object, no stream or no property block counts as nothing to do and gives true, as does a
// finished loop. Records that cannot be used are skipped one by one and do not fail the block.
bool Fbx7FileReader::ReadPropertyBlock(FbxObject* object)
{
    FbxFieldStream* s = Stream();
    if (!object || !s || !s->FindField(fbx7::kProperties70))
        return true;
    if (!s->EnterBlock()) {
        // The field was found even though it has no block to enter, so it still has to be closed.
        s->EndField();
        return true;
    }
    const int32_t count = s->FieldInstanceCount(fbx7::kP);
    const FbxPropertyRefCore& rootCore = object->RootProperty().GetCore();
    // Pairs with EndNameIndex after the loop. The loop body leaves a record only by continue; a
    // return added there would skip the closing call as well as LeaveBlock and EndField.
    rootCore.BeginNameIndex();
    for (int32_t i = 0; i < count; ++i) {
        // Nothing was opened when the instance is not found, so there is no EndField on this path.
        if (!s->FindFieldInstance(fbx7::kP, i))
            continue;
        // Strings of one record share its scratch: copy each before the next read.
        FbxText name(s->ReadStringValue());
        FbxText typeName(s->ReadStringValue());
        FbxText dataTypeName(s->ReadStringValue());
        FbxText flagText(s->ReadStringValue());
        const ParsedFlags flags = ParseFlags(flagText.CStr());

        // The more specific third string is tried first. If it is empty or unknown, the second
        // string decides, and if that is unknown too the record is dropped.
        FbxPropertyType dataType =
            dataTypeName.IsEmpty() ? FbxSdkManager::FindDataType(typeName.CStr())
                                   : FbxSdkManager::FindDataType(dataTypeName.CStr());
        if (!dataType.IsValid() && !dataTypeName.IsEmpty())
            dataType = FbxSdkManager::FindDataType(typeName.CStr());
        if (!dataType.IsValid()) {
            s->EndField();
            continue;
        }

        // An existing property is reused and keeps its own data type; the type found above matters
        // for creation and for the valueless check.
        FbxPropertyRef p = object->FindPropertyHierarchical(name.CStr());
        if (!p.IsValid()) {
            const int bar = name.Find("|");
            // The parent is everything before the last bar: "A|B|C" looks up parent "A|B" and
            // creates child "C". The parent must already exist, on the object or from an earlier
            // record, otherwise the child is skipped.
            const char* lastBar = std::strrchr(name.CStr(), '|');
            if (bar < 0 || !lastBar) {
                p = FbxPropertyRef::CreateOnObject(object, dataType, name.CStr(), "", false);
            } else {
                FbxText parentName(name.CStr(), static_cast<size_t>(lastBar - name.CStr()));
                FbxPropertyRef parent = object->FindPropertyHierarchical(parentName.CStr());
                if (parent.IsValid())
                    p = FbxPropertyRef::Create(parent, dataType, lastBar + 1, "", false);
            }
            if (p.IsValid())
                p.ModifyFlag(kCreatedByReader, true);
        }
        if (!p.IsValid()) {
            s->EndField();
            continue;
        }

        SetFlagIfDifferent(p, kAnimatable, flags.animatable);
        SetFlagIfDifferent(p, kUser, flags.user);
        SetFlagIfDifferent(p, kUserFlag4, flags.plus);
        SetFlagIfDifferent(p, kHidden, flags.hidden);
        SetMaskIfDifferent(p, kLockMask, flags.lock);
        SetMaskIfDifferent(p, kMuteMask, flags.mute);

        // Declared outside the switch because the enum case of the limits step sets it a second
        // time.
        int32_t enumValue = 0;
        // Taken from the property, not the record, so that the value is read in the form SetValue
        // is told to expect, even when an existing property has another type than the record
        // names.
        const FbxValueType code = p.GetDataType().GetTypeCode();
        if (!IsValuelessDataType(dataType)) {
            switch (code) {
            case FbxValueType::Byte: {
                int8_t v = s->ReadByteValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::UByte: {
                uint8_t v = s->ReadUByteValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Short: {
                int16_t v = s->ReadShortValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::UShort: {
                uint16_t v = s->ReadUShortValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::UInteger: {
                uint32_t v = s->ReadUIntValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::LongLong: {
                int64_t v = s->ReadInt64Value();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::ULongLong: {
                uint64_t v = s->ReadUInt64Value();
                p.SetValue(&v, code);
                break;
            }
            // Read as a plain float and narrowed to half precision here.
            case FbxValueType::HalfFloat: {
                FbxHalfFloat v(s->ReadFloatValue());
                p.SetValue(&v, code);
                break;
            }
            // Read as an integer; any non-zero number counts as true.
            case FbxValueType::Bool: {
                bool v = s->ReadIntValue() != 0;
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Integer: {
                int32_t v = s->ReadIntValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Float: {
                float v = s->ReadFloatValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Number: {
                double v = s->ReadDoubleValue();
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Vector2: {
                FbxDouble2 v;
                s->ReadDoubleValues(v.data, 2);
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Vector: {
                FbxDouble3 v;
                s->ReadDoubleValues(v.data, 3);
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Vector4: {
                FbxDouble4 v;
                s->ReadDoubleValues(v.data, 4);
                p.SetValue(&v, code);
                break;
            }
            // Sixteen doubles, stored row after row.
            case FbxValueType::Matrix: {
                FbxDouble4x4 v;
                for (int r = 0; r < 4; ++r)
                    s->ReadDoubleValues(v.rows[r].data, 4);
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Enum:
            case FbxValueType::StringList: {
                enumValue = s->ReadIntValue();
                // Passed as Integer, not as the property's own code, since the record holds a
                // plain number.
                p.SetValue(&enumValue, FbxValueType::Integer);
                break;
            }
            case FbxValueType::KString: {
                FbxText v(s->ReadStringValue());
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Time: {
                FbxTimeValue v = s->ReadTimeValue();
                p.SetValue(&v, code);
                break;
            }
            // When the chunks cannot be read the property's value is left alone, and the loop goes
            // on to the next record.
            case FbxValueType::Blob: {
                BlobChunkSink sink;
                if (ReadBinaryChunks(sink)) {
                    FbxPropertyRef copy(p.GetCore());
                    copy.SetValue(&sink.Blob(), code);
                }
                break;
            }
            // Two values in the record: the number, then the name of its unit.
            case FbxValueType::Distance: {
                const float value = s->ReadFloatValue();
                FbxText unit(s->ReadStringValue());
                FbxDistance v = FbxDistance::FromUnitName(value, unit.CStr());
                p.SetValue(&v, code);
                break;
            }
            case FbxValueType::DateTime: {
                FbxText text(s->ReadStringValue());
                FbxDateTime v;
                // Empty or unparsable text leaves the property's current value in place.
                if (!text.IsEmpty() && ParseDate(text.CStr(), v))
                    p.SetValue(&v, code);
                break;
            }
            case FbxValueType::Reference:
                // No value in the record, but the record itself says the reference was set (its
                // object arrives as a connection): kept, it is written again.
                (void)p.SetValueInheritType(FbxInheritOverride);
                break;
            default:
                break;
            }
        }

        // Only some user properties carry limits (ours: animatable ones of the integer and
        // double types); a record that ends after its value has none.
        const int32_t rest = flags.user ? s->RemainingValueCount() : 0;
        // A list type needs one more value, its texts in a single string; the others need a low
        // and high pair. A user Number with just one value left over fails 1 >= 2 and gets no
        // limits.
        const bool listed = code == FbxValueType::Enum || code == FbxValueType::StringList;
        if (rest >= (listed ? 1 : 2)) {
            switch (code) {
            case FbxValueType::Byte:
            case FbxValueType::Short:
            case FbxValueType::Integer: {
                // The two initialisers run left to right, so the low limit is read first. As two
                // arguments of one call their order would not be fixed.
                const double lo = s->ReadIntValue(), hi = s->ReadIntValue();
                p.SetMinLimit(lo);
                p.SetMaxLimit(hi);
                break;
            }
            case FbxValueType::UByte:
            case FbxValueType::UShort:
            case FbxValueType::UInteger: {
                const double lo = s->ReadUIntValue(), hi = s->ReadUIntValue();
                p.SetMinLimit(lo);
                p.SetMaxLimit(hi);
                break;
            }
            case FbxValueType::ULongLong: {
                // Limits are held as doubles, which are exact for whole numbers up to 2^53; larger
                // ones may be rounded.
                const double lo = static_cast<double>(s->ReadUInt64Value());
                const double hi = static_cast<double>(s->ReadUInt64Value());
                p.SetMinLimit(lo);
                p.SetMaxLimit(hi);
                break;
            }
            case FbxValueType::HalfFloat:
            case FbxValueType::Bool:
            case FbxValueType::Float:
            case FbxValueType::Number: {
                const double lo = s->ReadDoubleValue(), hi = s->ReadDoubleValue();
                p.SetMinLimit(lo);
                p.SetMaxLimit(hi);
                break;
            }
            case FbxValueType::Enum:
            case FbxValueType::StringList: {
                FbxText list(s->ReadStringValue());
                fbxrecords::AddEnumTexts(p, list.CStr(), false);
                // Set once more now that the texts have been added, as the first call came before
                // them.
                p.SetValue(&enumValue, FbxValueType::Integer);
                break;
            }
            default:
                break;
            }
        }
        // Closes the record whether or not all its values were read, so types without a limits
        // case can simply leave the rest.
        s->EndField();
    }
    rootCore.EndNameIndex();
    s->LeaveBlock();
    s->EndField();
    return true;
}

// Expects an open record whose next value is the announced size, and leaves closing that record to
// the caller. The first pass adds up the bytes present, the second copies them. Fewer bytes than
// announced is not an error: with 10 announced and chunks of 4 and 4, it copies 8 and returns
// true.
bool Fbx7FileReader::ReadBinaryChunks(BinaryChunkSink& sink)
{
    FbxFieldStream* s = Stream();
    int64_t remaining = s->ReadIntValue();
    // The sink hears the size as the file states it, before the negative check and before it is
    // cut down to the bytes present.
    sink.Announce(remaining);
    if (remaining < 0 || !s->EnterBlock()) {
        if (remaining < 0 || !sink.Reserve(remaining))
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError,
                                     "Error decoding binary data chunk. Cannot write data.");
        return false;
    }
    // The announced size is the file's word: never reserve more than the chunks really hold.
    const int32_t chunks = s->FieldInstanceCount(fbx7::kBinaryData);
    int64_t present = 0;
    // Counting stops once the announced size is covered, though the current chunk is always
    // finished, so the sum may overshoot: 10 announced with chunks of 8 and 8 gives 16.
    for (int32_t i = 0; i < chunks && present < remaining; ++i) {
        if (!s->FindFieldInstance(fbx7::kBinaryData, i))
            break;
        const int32_t values = s->ValueCount();
        for (int32_t v = 0; v < values; ++v) {
            int64_t length = 0;
            if (s->ReadBytesValue(&length) && length > 0)
                present += length;
        }
        s->EndField();
    }
    // Lowers the size only; an overshoot leaves the announced size standing.
    if (remaining > present)
        remaining = present;
    if (!sink.Reserve(remaining)) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Error decoding binary data chunk. Cannot write data.");
        s->LeaveBlock();
        return false;
    }
    bool ok = true;
    // Finds the chunks again from index 0, since the first pass only measured them.
    for (int32_t i = 0; i < chunks && remaining > 0 && ok; ++i) {
        if (!s->FindFieldInstance(fbx7::kBinaryData, i))
            break;
        const int32_t values = s->ValueCount();
        for (int32_t v = 0; v < values && remaining > 0; ++v) {
            int64_t length = 0;
            const void* bytes = s->ReadBytesValue(&length);
            // Trims the last piece to what is still wanted: with 10 announced and two chunks of 8,
            // it takes 8 and then 2.
            const int64_t take = length < remaining ? length : remaining;
            // An empty or unreadable value was merely left out of the count, but here it is an
            // error if met while bytes are still due.
            if (!bytes || length <= 0 || !sink.Append(bytes, take)) {
                GetStatus().SetFormatted(FbxReturnStatus::UnknownError,
                                         "Error decoding binary data chunk. The file may be corrupted.");
                ok = false;
                // Leaves only the inner loop, so the chunk's EndField still runs; the cleared ok
                // then ends the outer loop and LeaveBlock follows.
                break;
            }
            remaining -= take;
        }
        s->EndField();
    }
    s->LeaveBlock();
    return ok;
}
