/*
 * Writes the value of a property to a field stream in the form its type code asks for, then the
 * limits or enum names that follow it, and splits a joined enum list back into a property's
 * entries. WritePropertyTail adds to what WritePropertyValue wrote, so the value has to go first.
 * Limits are held as doubles and narrowed to the property's type on the way out. The functions
 * keep no state, and none of the writing ones changes the property.
 */
#include "fileio/fbx/property_values.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory.h"
#include "foundation/text.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/property_ref.h"
#include "scene/deformation/character.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace fbxrecords {

// Only A to Z are folded; other bytes must match exactly. The loop ends with the shorter text, and
// the last test then demands that both ended: "Ab" against "abc" compares 0 with 'c' and is false.
// Neither pointer may be null.
bool EqualsIgnoringCase(const char* a, const char* b)
{
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    return *a == *b;
}

// Decides which types get a minimum and maximum in WritePropertyTail. A type added here also needs
// a case in WriteLimit and ValueAsDouble, or it is handled there as a double.
bool HasLimits(FbxValueType code)
{
    switch (code) {
    case FbxValueType::Byte:
    case FbxValueType::UByte:
    case FbxValueType::Short:
    case FbxValueType::UShort:
    case FbxValueType::UInteger:
    case FbxValueType::LongLong:
    case FbxValueType::ULongLong:
    case FbxValueType::HalfFloat:
    case FbxValueType::Integer:
    case FbxValueType::Number:
        return true;
    default:
        return false;
    }
}

void WriteLimit(FbxFieldStream& stream, FbxValueType code, double value)
{
    // Converting a double outside the target's range to an integer is undefined, so the range is
    // tested before the cast. As UByte, 300 becomes 255, -5 becomes 0 and 3.7 becomes 3.
    auto clampTo = [value](auto lo, auto hi) {
        using T = decltype(lo);
        // Tested first because NaN fails both comparisons below and would reach the cast.
        if (std::isnan(value))
            return T(0);
        if (value <= double(lo))
            return lo;
        // The test must be >= and not >: the largest int64 rounds up to 2^63 as a double, and 2^63
        // itself no longer fits the type.
        if (value >= double(hi))
            return hi;
        return static_cast<T>(value);
    };
    switch (code) {
    case FbxValueType::Byte:
        stream.WriteByteValue(clampTo(std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()));
        break;
    case FbxValueType::UByte:
        stream.WriteUByteValue(clampTo(std::numeric_limits<uint8_t>::min(), std::numeric_limits<uint8_t>::max()));
        break;
    case FbxValueType::Short:
        stream.WriteShortValue(clampTo(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
        break;
    case FbxValueType::UShort:
        stream.WriteUShortValue(clampTo(std::numeric_limits<uint16_t>::min(), std::numeric_limits<uint16_t>::max()));
        break;
    case FbxValueType::UInteger:
        stream.WriteUIntValue(clampTo(std::numeric_limits<uint32_t>::min(), std::numeric_limits<uint32_t>::max()));
        break;
    case FbxValueType::LongLong:
        stream.WriteInt64Value(clampTo(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
        break;
    case FbxValueType::ULongLong:
        stream.WriteUInt64Value(clampTo(std::numeric_limits<uint64_t>::min(), std::numeric_limits<uint64_t>::max()));
        break;
    case FbxValueType::Integer:
        stream.WriteIntValue(clampTo(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        break;
    default: // HalfFloat and Number: doubles
        stream.WriteDoubleValue(value);
        break;
    }
}

double ValueAsDouble(const FbxPropertyRef& p, FbxValueType code)
{
    switch (code) {
    case FbxValueType::Byte: return p.GetByte();
    case FbxValueType::UByte: return p.GetUByte();
    case FbxValueType::Short: return p.GetShort();
    case FbxValueType::UShort: return p.GetUShort();
    case FbxValueType::UInteger: return p.GetUInteger();
    // Above 2^53 a double cannot hold every integer, so a large 64-bit value may come out rounded.
    case FbxValueType::LongLong: return static_cast<double>(p.GetLongLong());
    case FbxValueType::ULongLong: return static_cast<double>(p.GetULongLong());
    case FbxValueType::HalfFloat: return p.GetHalfFloat().ToFloat();
    case FbxValueType::Integer: return p.GetInteger();
    default: return p.GetDouble();
    }
}

// invertRoll matters for Bool and Number only, where the value goes through
// FbxCharacter::RollValueForFile; other types ignore it. binaryDataName is used for blobs only.
void WritePropertyValue(FbxFieldStream& stream, const FbxPropertyRef& p, FbxValueType code, const char* binaryDataName,
                        bool invertRoll)
{
    switch (code) {
    case FbxValueType::Byte: stream.WriteByteValue(p.GetByte()); break;
    case FbxValueType::UByte: stream.WriteUByteValue(p.GetUByte()); break;
    case FbxValueType::Short: stream.WriteShortValue(p.GetShort()); break;
    case FbxValueType::UShort: stream.WriteUShortValue(p.GetUShort()); break;
    case FbxValueType::UInteger: stream.WriteUIntValue(p.GetUInteger()); break;
    case FbxValueType::LongLong: stream.WriteInt64Value(p.GetLongLong()); break;
    case FbxValueType::ULongLong: stream.WriteUInt64Value(p.GetULongLong()); break;
    case FbxValueType::HalfFloat: stream.WriteFloatValue(p.GetHalfFloat().ToFloat()); break;
    case FbxValueType::Bool:
        stream.WriteIntValue((invertRoll ? FbxCharacter::RollValueForFile(p.GetBool()) : p.GetBool()) ? 1 : 0);
        break;
    case FbxValueType::Integer: stream.WriteIntValue(p.GetInteger()); break;
    case FbxValueType::Float: stream.WriteFloatValue(p.GetFloat()); break;
    case FbxValueType::Number:
        stream.WriteDoubleValue(invertRoll ? FbxCharacter::RollValueForFile(p.GetDouble()) : p.GetDouble());
        break;
    case FbxValueType::Vector2: stream.WriteDoubleValues(p.GetVector2().data, 2); break;
    case FbxValueType::Vector: stream.WriteDoubleValues(p.GetVector3().data, 3); break;
    case FbxValueType::Vector4: stream.WriteDoubleValues(p.GetVector4().data, 4); break;
    // Sixteen doubles, row after row.
    case FbxValueType::Matrix: {
        const FbxDouble4x4 m = p.GetMatrix();
        for (const FbxDouble4& row : m.rows)
            stream.WriteDoubleValues(row.data, 4);
        break;
    }
    // Only the index is written here; the names of a user-defined enum follow in
    // WritePropertyTail.
    case FbxValueType::Enum:
    case FbxValueType::StringList: stream.WriteIntValue(p.GetInteger()); break;
    case FbxValueType::KString: stream.WriteTextValue(p.GetString()); break;
    case FbxValueType::Time: stream.WriteTimeValue(p.GetTime()); break;
    // The byte count comes first as the field's value, then a block whose one field holds the
    // bytes. An empty blob still gets the block, but without the field.
    case FbxValueType::Blob: {
        const FbxBlob blob = p.GetBlob();
        const int32_t size = blob.GetSize() > 0 ? blob.GetSize() : 0;
        stream.WriteIntValue(size);
        stream.BeginWriteBlock();
        if (size > 0) {
            stream.BeginWriteField(binaryDataName);
            // At least 1, or a limit of 0 would keep the loop from advancing. With a limit of 4,
            // ten bytes go out as pieces of 4, 4 and 2.
            const int64_t piece = std::max<int64_t>(1, stream.MaxRawValueSize());
            const auto* bytes = static_cast<const uint8_t*>(blob.GetData());
            for (int64_t at = 0; at < size; at += piece) {
                // A failed piece ends the loop only; the field and the block are still closed
                // below, so begin and end calls stay paired.
                if (!stream.WriteBytesValue(bytes + at, std::min<int64_t>(piece, size - at)))
                    break;
            }
            stream.EndWriteField();
        }
        stream.EndWriteBlock();
        break;
    }
    // Two values in a row: the number as a float, then its unit name.
    case FbxValueType::Distance: {
        const FbxDistance distance = p.GetDistance();
        stream.WriteFloatValue(distance.GetValue());
        stream.WriteStringValue(distance.GetUnitName());
        break;
    }
    case FbxValueType::DateTime: stream.WriteTextValue(p.GetDateTime().ToString()); break;
    default: break; // compound, reference and unknown types carry no value
    }

}

void WritePropertyTail(FbxFieldStream& stream, const FbxPropertyRef& p, FbxValueType code, bool animatable,
                       bool userDefined)
{
    // At most one of the two parts below is written, since HasLimits is false for Enum and
    // StringList.
    if (animatable && userDefined && HasLimits(code)) {
        // A property without limits is written with its value as both; the property itself is
        // left as it is (a write never changes the scene).
        const bool noMin = !p.HasMinLimit() || p.GetMinLimit() == -std::numeric_limits<double>::infinity();
        // An infinite limit counts as none, the same as an unset one.
        const bool noMax = !p.HasMaxLimit() || p.GetMaxLimit() == std::numeric_limits<double>::infinity();
        double minimum = p.GetMinLimit();
        double maximum = p.GetMaxLimit();
        // Both must be missing: an unlimited Integer of 5 is written with the limits 5 and 5. With
        // a real limit on one side, both go out as the property gives them, and WriteLimit brings
        // an infinite one to the end of an integer type's range.
        if (noMin && noMax)
            minimum = maximum = ValueAsDouble(p, code);
        WriteLimit(stream, code, minimum);
        WriteLimit(stream, code, maximum);
    }
    // The names are joined into one text, so "A", "B" and "C" become "A~B~C". AddEnumTexts splits
    // at the same sign, so a name that contains '~' would come back as two.
    if ((code == FbxValueType::Enum || code == FbxValueType::StringList) && userDefined) {
        FbxText names;
        for (int32_t i = 0, n = p.GetEnumCount(); i < n; ++i) {
            if (i > 0)
                names.AppendChar('~');
            names.AppendCString(p.GetEnumValue(i));
        }
        stream.WriteTextValue(names);
    }
}

void AddEnumTexts(const FbxPropertyRef& p, const char* list, bool keepEmpty)
{
    if (!list)
        return;
    // The pieces are views into list and not copies, so list must stay unchanged until
    // AddEnumValues has been called.
    std::vector<std::string_view, FbxHandlerAllocator<std::string_view>> items;
    try {
        const char* start = list;
        for (const char* c = start;; ++c) {
            if (*c == '~' || *c == 0) {
                // "A~~B" gives A and B, or with keepEmpty A, an empty entry and B. An empty piece
                // at the very end is dropped either way, so "A~" gives just A.
                if (c > start || (keepEmpty && *c == '~'))
                    items.emplace_back(start, static_cast<size_t>(c - start));
                // Tested after the piece is stored, because the last name ends at the terminator
                // and not at a '~'.
                if (*c == 0)
                    break;
                start = c + 1;
            }
        }
    } catch (...) {
        // Out of memory: the pieces found so far.
    }
    (void)p.AddEnumValues(items.data(), items.size());
}

} // namespace fbxrecords
