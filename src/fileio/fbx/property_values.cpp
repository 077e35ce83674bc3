#include "fileio/fbx/property_values.h"

#include "fileio/fbx/stream/field_stream.h"
#include "object/half_float.h"
#include "object/property_ref.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace fbxrecords {

bool EqualsIgnoringCase(const char* a, const char* b)
{
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    return *a == *b;
}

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
    auto clampTo = [value](auto lo, auto hi) {
        using T = decltype(lo);
        if (std::isnan(value))
            return T(0);
        if (value <= double(lo))
            return lo;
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
    case FbxValueType::LongLong: return static_cast<double>(p.GetLongLong());
    case FbxValueType::ULongLong: return static_cast<double>(p.GetULongLong());
    case FbxValueType::HalfFloat: return p.GetHalfFloat().ToFloat();
    case FbxValueType::Integer: return p.GetInteger();
    default: return p.GetDouble();
    }
}

} // namespace fbxrecords
