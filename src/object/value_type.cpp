/*
 * Describes each value type code by one table row: its storage size, its component count and the
 * functions that construct, destruct and compare its values. The public functions look up the row
 * through RowOf and act on what it says, so they need no switch over codes. Allocation runs the
 * in-place construction on a fresh block, and destruction runs the in-place release before freeing
 * it. The table is constant and checked at compile time against the code order and the class
 * sizes.
 */
#include "object/value_type.h"

#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/text.h"
#include "foundation/vector.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/value_storage.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The address of a constructor cannot be taken, so this wrapper gives the table a function pointer
// that runs it in existing storage.
template <typename T>
void Construct(void* value)
{
    new (value) T();
}

template <typename T>
void Destruct(void* value)
{
    static_cast<T*>(value)->~T();
}

// HalfFloat is compared this way too, so there equality means identical bits, unlike the Float and
// Number rows.
template <size_t N>
bool SameBytes(const void* a, const void* b)
{
    return std::memcmp(a, b, N) == 0;
}

// Floating equality on N doubles (or on one float): a NaN is never equal, +0 equals -0.
template <typename T, int N>
bool SameFloats(const void* a, const void* b)
{
    // Copying into locals lets the operands be raw bytes, with no demand on their alignment.
    T x[N];
    T y[N];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    for (int i = 0; i < N; ++i) {
        if (!(x[i] == y[i]))
            return false;
    }
    return true;
}

template <typename T>
bool SameByEquals(const void* a, const void* b)
{
    return static_cast<const T*>(a)->Equals(*static_cast<const T*>(b));
}

bool SameText(const void* a, const void* b)
{
    return *static_cast<const FbxText*>(a) == *static_cast<const FbxText*>(b);
}

// A size of 0 marks a code without storage: nothing is allocated, constructed or freed for it.
struct ValueTypeRow {
    FbxValueType code;
    int32_t size;
    int32_t components;
    void (*construct)(void*); // null: all bytes 0
    void (*destruct)(void*); // null: nothing owned
    bool (*equal)(const void*, const void*); // null: never equal
};

using T = FbxValueType;

// Rows 0 to 23 are codes 0 to 23; the last row is the string list.
constexpr ValueTypeRow kRows[] = {
    {T::None, 0, 0, nullptr, nullptr, nullptr},
    {T::Byte, 1, 1, nullptr, nullptr, SameBytes<1>},
    {T::UByte, 1, 1, nullptr, nullptr, SameBytes<1>},
    {T::Short, 2, 1, nullptr, nullptr, SameBytes<2>},
    {T::UShort, 2, 1, nullptr, nullptr, SameBytes<2>},
    {T::UInteger, 4, 1, nullptr, nullptr, SameBytes<4>},
    {T::LongLong, 8, 1, nullptr, nullptr, SameBytes<8>},
    {T::ULongLong, 8, 1, nullptr, nullptr, SameBytes<8>},
    {T::HalfFloat, 2, 1, nullptr, nullptr, SameBytes<2>},
    {T::Bool, 1, 1, nullptr, nullptr, SameBytes<1>},
    {T::Integer, 4, 1, nullptr, nullptr, SameBytes<4>},
    {T::Float, 4, 1, nullptr, nullptr, SameFloats<float, 1>},
    {T::Number, 8, 1, nullptr, nullptr, SameFloats<double, 1>},
    {T::Vector2, 16, 2, nullptr, nullptr, SameFloats<double, 2>},
    {T::Vector, 24, 3, nullptr, nullptr, SameFloats<double, 3>},
    {T::Vector4, 32, 4, nullptr, nullptr, SameFloats<double, 4>},
    {T::Matrix, 128, 16, nullptr, nullptr, SameFloats<double, 16>},
    {T::Enum, 4, 1, nullptr, nullptr, SameBytes<4>},
    {T::KString, 8, 0, Construct<FbxText>, Destruct<FbxText>, SameText},
    {T::Time, 8, 0, nullptr, nullptr, SameBytes<8>},
    {T::Reference, 8, 0, nullptr, nullptr, nullptr},
    {T::Blob, 24, 0, Construct<FbxBlob>, Destruct<FbxBlob>, SameByEquals<FbxBlob>},
    {T::Distance, 24, 0, Construct<FbxDistance>, nullptr, SameByEquals<FbxDistance>},
    {T::DateTime, 10, 0, nullptr, nullptr, SameByEquals<FbxDateTime>},
    {T::StringList, 4, 1, nullptr, nullptr, SameBytes<4>},
};
// Both the index of the last row and the exclusive upper bound of the codes RowOf uses directly as
// an index. A row inserted before the string list must move it too.
constexpr int kStringListRow = 24;

constexpr bool RowsInCodeOrder()
{
    for (int i = 0; i < kStringListRow; ++i) {
        if (static_cast<int>(kRows[i].code) != i)
            return false;
    }
    return kRows[kStringListRow].code == T::StringList;
}
static_assert(RowsInCodeOrder());
// The table writes these sizes as literals. If a class outgrew its row, TypeValueAllocate would
// reserve too few bytes for the constructor.
static_assert(sizeof(FbxText) == 8 && sizeof(void*) == 8 && sizeof(FbxBlob) == 24 && sizeof(FbxDistance) == 24 &&
              sizeof(FbxDateTime) == 10 && sizeof(FbxHalfFloat) == 2);

// Values of these types are read and written as raw storage of their codes.
template <typename V, int Size>
constexpr bool kPlainStorage = sizeof(V) == Size && std::is_trivially_copyable_v<V>;
static_assert(kPlainStorage<FbxVec2, 16> && kPlainStorage<FbxVec4, 32> && kPlainStorage<FbxMatrix44, 128>);
static_assert(kPlainStorage<FbxDouble2, 16> && kPlainStorage<FbxDouble3, 24> && kPlainStorage<FbxDouble4, 32> &&
              kPlainStorage<FbxDouble4x4, 128>);

// Always yields a row: code 12 gives kRows[12], Number with 8 bytes, while an unknown code gets
// the None row and so behaves as one without storage.
const ValueTypeRow& RowOf(FbxValueType code)
{
    const int32_t c = static_cast<int32_t>(code);
    if (c >= 0 && c < kStringListRow)
        return kRows[c];
    return code == T::StringList ? kRows[kStringListRow] : kRows[0];
}

} // namespace

bool TypeValueIsKnown(FbxValueType code)
{
    // Unknown codes share row 0 with None, so the row address alone cannot tell them apart.
    return &RowOf(code) != &kRows[0] || code == T::None;
}

int32_t TypeValueSize(FbxValueType code)
{
    return RowOf(code).size;
}

int32_t TypeValueComponentCount(FbxValueType code)
{
    return RowOf(code).components;
}

void* TypeValueAllocate(FbxValueType code)
{
    const ValueTypeRow& row = RowOf(code);
    if (row.size == 0)
        return nullptr;
    // The block must go back through TypeValueDestroy, which pairs this with FbxMemFree. A null
    // result means either a code without storage or a failed allocation; TypeValueSize tells
    // which.
    void* value = FbxMemAlloc(static_cast<size_t>(row.size));
    if (value)
        TypeValueConstruct(code, value);
    return value;
}

void TypeValueConstruct(FbxValueType code, void* storage)
{
    const ValueTypeRow& row = RowOf(code);
    if (row.size == 0 || !storage)
        return;
    // Zeroed bytes read as 0, +0.0 or a null pointer, so a new Matrix holds sixteen zeros, not the
    // identity.
    if (row.construct)
        row.construct(storage);
    else
        std::memset(storage, 0, static_cast<size_t>(row.size));
}

void TypeValueDestruct(FbxValueType code, void* value)
{
    const ValueTypeRow& row = RowOf(code);
    if (value && row.destruct)
        row.destruct(value);
}

// The result says whether the code has storage, not whether anything was freed: a null Number
// gives true, while None gives false and leaves the pointer alone.
bool TypeValueDestroy(FbxValueType code, void* value)
{
    const ValueTypeRow& row = RowOf(code);
    if (row.size == 0)
        return false;
    if (!value)
        return true;
    TypeValueDestruct(code, value);
    FbxMemFree(value);
    return true;
}

// Both values must be of this code. A Reference has no equality function, so it compares unequal
// even to itself.
bool TypeValueCompare(const void* a, const void* b, FbxValueType code)
{
    const ValueTypeRow& row = RowOf(code);
    if (!row.equal || !a || !b)
        return false;
    return row.equal(a, b);
}
