#pragma once
// Value type codes and the generic operations on a value given only its code. A value is raw
// storage of TypeValueSize bytes holding the code's in-memory form:
//   integers little-endian at their width; Bool one byte (0 false, anything else true);
//   HalfFloat an FbxHalfFloat; Vector2/Vector/Vector4/Matrix plain doubles (FbxDouble2,
//   FbxDouble3, FbxDouble4, FbxDouble4x4, the matrix row by row); Enum and StringList a
//   32-bit index; KString an FbxText; Time the 64-bit tick count of an FbxTimeValue;
//   Reference one pointer; Blob, Distance and DateTime their classes.
// Unknown codes behave like None in every operation.

#include <cstdint>

enum class FbxValueType : int32_t {
    None = 0, // compound and event data types: no value
    Byte = 1,
    UByte = 2,
    Short = 3,
    UShort = 4,
    UInteger = 5,
    LongLong = 6,
    ULongLong = 7,
    HalfFloat = 8,
    Bool = 9,
    Integer = 10,
    Float = 11,
    Number = 12,
    Vector2 = 13,
    Vector = 14,
    Vector4 = 15,
    Matrix = 16,
    Enum = 17,
    KString = 18,
    Time = 19,
    Reference = 20,
    Blob = 21,
    Distance = 22,
    DateTime = 23,
    StringList = -17, // stored like Enum
};

// Storage of the vector and matrix codes.
struct FbxDouble2 {
    double data[2] = {};
    double& operator[](int i) { return data[i]; }
    const double& operator[](int i) const { return data[i]; }
    // Exact, component by component: a NaN never equals.
    bool operator==(const FbxDouble2& o) const { return data[0] == o.data[0] && data[1] == o.data[1]; }
};

struct FbxDouble3 {
    double data[3] = {};
    double& operator[](int i) { return data[i]; }
    const double& operator[](int i) const { return data[i]; }
    bool operator==(const FbxDouble3& o) const
    {
        return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2];
    }
};

struct FbxDouble4 {
    double data[4] = {};
    double& operator[](int i) { return data[i]; }
    const double& operator[](int i) const { return data[i]; }
    bool operator==(const FbxDouble4& o) const
    {
        return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
    }
};

struct FbxDouble4x4 {
    FbxDouble4 rows[4] = {};
    FbxDouble4& operator[](int i) { return rows[i]; }
    const FbxDouble4& operator[](int i) const { return rows[i]; }
    bool operator==(const FbxDouble4x4& o) const
    {
        return rows[0] == o.rows[0] && rows[1] == o.rows[1] && rows[2] == o.rows[2] && rows[3] == o.rows[3];
    }
};

static_assert(sizeof(FbxDouble2) == 16 && sizeof(FbxDouble3) == 24 && sizeof(FbxDouble4) == 32 &&
              sizeof(FbxDouble4x4) == 128);

class FbxHalfFloat;
class FbxVec2;
class FbxVec4;
class FbxMatrix44;
class FbxText;
class FbxTimeValue;
class FbxBlob;
class FbxDistance;
class FbxDateTime;

// The value type code of a C++ type, for typed wrappers around the generic operations. Bool
// values are one byte that may hold any non-zero value: read them as uint8_t, not bool.
template <typename T>
struct FbxValueTypeOf;
template <FbxValueType C>
struct FbxValueTypeCode {
    static constexpr FbxValueType value = C;
};
template <> struct FbxValueTypeOf<int8_t> : FbxValueTypeCode<FbxValueType::Byte> {};
template <> struct FbxValueTypeOf<uint8_t> : FbxValueTypeCode<FbxValueType::UByte> {};
template <> struct FbxValueTypeOf<int16_t> : FbxValueTypeCode<FbxValueType::Short> {};
template <> struct FbxValueTypeOf<uint16_t> : FbxValueTypeCode<FbxValueType::UShort> {};
template <> struct FbxValueTypeOf<uint32_t> : FbxValueTypeCode<FbxValueType::UInteger> {};
template <> struct FbxValueTypeOf<int64_t> : FbxValueTypeCode<FbxValueType::LongLong> {};
template <> struct FbxValueTypeOf<uint64_t> : FbxValueTypeCode<FbxValueType::ULongLong> {};
template <> struct FbxValueTypeOf<FbxHalfFloat> : FbxValueTypeCode<FbxValueType::HalfFloat> {};
template <> struct FbxValueTypeOf<int32_t> : FbxValueTypeCode<FbxValueType::Integer> {};
template <> struct FbxValueTypeOf<float> : FbxValueTypeCode<FbxValueType::Float> {};
template <> struct FbxValueTypeOf<double> : FbxValueTypeCode<FbxValueType::Number> {};
template <> struct FbxValueTypeOf<FbxDouble2> : FbxValueTypeCode<FbxValueType::Vector2> {};
template <> struct FbxValueTypeOf<FbxDouble3> : FbxValueTypeCode<FbxValueType::Vector> {};
template <> struct FbxValueTypeOf<FbxDouble4> : FbxValueTypeCode<FbxValueType::Vector4> {};
template <> struct FbxValueTypeOf<FbxDouble4x4> : FbxValueTypeCode<FbxValueType::Matrix> {};
// The maths types have the storage layout of their codes.
template <> struct FbxValueTypeOf<FbxVec2> : FbxValueTypeCode<FbxValueType::Vector2> {};
template <> struct FbxValueTypeOf<FbxVec4> : FbxValueTypeCode<FbxValueType::Vector4> {};
template <> struct FbxValueTypeOf<FbxMatrix44> : FbxValueTypeCode<FbxValueType::Matrix> {};
template <> struct FbxValueTypeOf<FbxText> : FbxValueTypeCode<FbxValueType::KString> {};
template <> struct FbxValueTypeOf<FbxTimeValue> : FbxValueTypeCode<FbxValueType::Time> {};
template <> struct FbxValueTypeOf<FbxBlob> : FbxValueTypeCode<FbxValueType::Blob> {};
template <> struct FbxValueTypeOf<FbxDistance> : FbxValueTypeCode<FbxValueType::Distance> {};
template <> struct FbxValueTypeOf<FbxDateTime> : FbxValueTypeCode<FbxValueType::DateTime> {};

// True for the 24 codes of the table (None included); false for every other code.
bool TypeValueIsKnown(FbxValueType code);
// Bytes of a value of the code; 0 when the code holds no value.
int32_t TypeValueSize(FbxValueType code);
// Doubles or scalars a numeric value has (16 for a matrix); 0 for texts, times, references,
// blobs, distances, date-times and codes without value.
int32_t TypeValueComponentCount(FbxValueType code);
// A new value from FbxMemAlloc holding the code's initial value (zeros, the empty text, the
// empty blob, 0 cm, the invalid date). Null when the code holds no value or allocation fails.
void* TypeValueAllocate(FbxValueType code);
// Releases what the value owns and frees its storage; a null value is accepted. False, with
// nothing done, for None and unknown codes.
bool TypeValueDestroy(FbxValueType code, void* value);
// Equality by the code's rule: bit patterns for integers and half floats, floating equality
// (a NaN never equal) for floats, doubles, vectors and matrices; references and None never equal.
bool TypeValueCompare(const void* a, const void* b, FbxValueType code);
