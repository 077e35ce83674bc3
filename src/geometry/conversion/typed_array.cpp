/*
 * Runs one growable array over raw bytes: the element type is a record of function pointers and a
 * size, and slot addresses are index times that size. Growth goes through Reallocate, except in
 * AppendArray, which resizes the block itself. Elements are moved bytewise by the reallocation and
 * by memmove, without constructor calls, so an element type must survive being relocated that way.
 * Methods given a position turn it into an index before they grow, because growth can move the
 * block and leave the old address useless.
 */
#include "geometry/conversion/typed_array.h"

#include "foundation/memory.h"

#include <cstring>

namespace {

template <class T>
void* ConstructOne(void* slot, const void* source)
{
    // A null slot passes straight through, so the result of a failed slot request can be handed on
    // unchanged.
    if (slot)
        std::memcpy(slot, source, sizeof(T));
    return slot;
}

template <class T>
void CopyRange(void* destination, const void* source, int32_t count)
{
    if (count > 0)
        std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(T));
}

void DestroyNothing(void*) {}
void DestroyRangeNothing(void*, int32_t) {}

template <class T>
int32_t Distance(const void* later, const void* earlier)
{
    const ptrdiff_t bytes = static_cast<const char*>(later) - static_cast<const char*>(earlier);
    return static_cast<int32_t>(bytes / static_cast<ptrdiff_t>(sizeof(T)));
}

// Point2 and Point3 serve only to give the templates above a size of 16 and 24 bytes.
struct Point2 {
    double v[2];
};
struct Point3 {
    double v[3];
};

// From an empty array the capacities run 8, 16, 24, 32, 64, 128. Past INT32_MAX / 2 doubling would
// overflow, so the result is pinned to INT32_MAX.
int32_t NextCapacity(int32_t capacity)
{
    if (capacity < 32)
        return capacity + 8;
    return capacity > INT32_MAX / 2 ? INT32_MAX : capacity * 2;
}

} // namespace

// In each record the last number must equal the sizeof of the type its functions were instantiated
// with: At steps by elementSize, while copying and distance use sizeof(T). The 8 of the pointer
// record therefore presumes 64-bit pointers. A null destroy entry is skipped by the callers.
const TypedArrayElementType kTypedArrayInt32 = {&ConstructOne<int32_t>, &CopyRange<int32_t>, nullptr, nullptr,
                                                &Distance<int32_t>, 4};
const TypedArrayElementType kTypedArrayPoint2d = {&ConstructOne<Point2>, &CopyRange<Point2>, &DestroyNothing,
                                                  &DestroyRangeNothing, &Distance<Point2>, 16};
const TypedArrayElementType kTypedArrayPointer = {&ConstructOne<void*>, &CopyRange<void*>, nullptr, nullptr,
                                                  &Distance<void*>, 8};
const TypedArrayElementType kTypedArrayPoint3d = {&ConstructOne<Point3>, &CopyRange<Point3>, &DestroyNothing,
                                                  &DestroyRangeNothing, &Distance<Point3>, 24};

int32_t TypedArray::IndexOf(const void* position) const
{
    return type->distance(position, storage);
}

bool TypedArray::Reallocate(int32_t n)
{
    // The division tests whether n times the element size would wrap size_t, before Offset
    // multiplies them.
    if (n < 0 || static_cast<size_t>(n) > SIZE_MAX / static_cast<size_t>(type->elementSize))
        return false;
    // A request for zero slots succeeds and keeps the present block and capacity.
    if (n == 0)
        return true;
    // The result goes into a local first, so on failure storage still holds the old block.
    void* grown = FbxMemRealloc(storage, Offset(n));
    if (!grown)
        return false;
    storage = grown;
    capacity = n;
    return true;
}

bool TypedArray::MakeRoom(int32_t extra, bool byRule)
{
    // Tested by subtraction because count + extra could itself overflow. A negative extra is
    // refused here, which is how InsertFill and InsertRange reject a negative n or a reversed
    // range.
    if (extra < 0 || count > INT32_MAX - extra)
        return false;
    const int32_t needed = count + extra;
    if (needed <= capacity)
        return true;
    int32_t next = needed;
    if (byRule) {
        next = NextCapacity(capacity);
        // The rule can fall short of the need, or stop at INT32_MAX, so the larger of the two is
        // taken.
        if (next < needed)
            next = needed;
    }
    return Reallocate(next);
}

void TypedArray::DestroyElements(int32_t from, int32_t to)
{
    // An empty range returns before type is read, so clearing a default-made array with no type
    // works.
    if (to > from && type->destroyRange)
        type->destroyRange(At(from), to - from);
}

bool TypedArray::InitSized(int32_t n, BulkInit init, const TypedArrayElementType* elementType)
{
    // The old storage pointer is overwritten, not freed, so the record must own nothing at this
    // point.
    storage = nullptr;
    count = capacity = 0;
    type = elementType;
    if (n <= 0)
        return n == 0;
    if (!Reallocate(n))
        return false;
    count = n;
    if (init)
        init(storage, n);
    return true;
}

bool TypedArray::InitFill(int32_t n, const void* value, const TypedArrayElementType* elementType)
{
    // Unlike InitSized this releases the block the record holds, so storage must already be
    // initialised and value must not point into that block.
    FbxMemFree(storage);
    storage = nullptr;
    count = capacity = 0;
    type = elementType;
    if (n <= 0)
        return n == 0;
    if (!Reallocate(n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        type->constructOne(At(i), value);
    count = n;
    return true;
}

bool TypedArray::InitCopy(const TypedArray& other)
{
    storage = nullptr;
    count = capacity = 0;
    type = other.type;
    return AppendArray(other);
}

void TypedArray::Destroy()
{
    if (storage) {
        DestroyElements(0, count);
        FbxMemFree(storage);
    }
    storage = nullptr;
    count = capacity = 0;
}

void TypedArray::Clear()
{
    DestroyElements(0, count);
    count = 0;
}

bool TypedArray::Resize(int32_t n, BulkInit init)
{
    if (n < 0)
        return false;
    if (n == count)
        return true;
    // Shrinking destroys the tail but keeps the capacity, so growing back needs no allocation.
    if (n < count) {
        DestroyElements(n, count);
        count = n;
        return true;
    }
    if (n > capacity && !Reallocate(n))
        return false;
    // Without init the new slots hold indeterminate bytes that the caller must fill.
    if (init)
        init(At(count), n - count);
    count = n;
    return true;
}

bool TypedArray::ResizeFill(int32_t n, const void* value)
{
    const int32_t old = count;
    if (n <= old)
        return Resize(n);
    if (n > capacity && !Reallocate(n))
        return false;
    for (int32_t i = old; i < n; ++i)
        type->constructOne(At(i), value);
    count = n;
    return true;
}

bool TypedArray::Reserve(int32_t n)
{
    return n <= capacity || Reallocate(n);
}

bool TypedArray::Assign(const TypedArray& other)
{
    // Without this test Clear would empty the source as well, and nothing would be left to copy.
    if (&other == this)
        return true;
    Clear();
    return AppendArray(other);
}

bool TypedArray::AssignRange(const void* first, const void* last)
{
    const int32_t n = type->distance(last, first);
    if (n < 0)
        return false;
    if (n > capacity && !Reallocate(n)) // before the old elements go: the range may lie in them
        return false;
    Clear();
    type->copyRange(storage, first, n);
    count = n;
    return true;
}

// The type pointers stay where they are, so both arrays must have the same element type.
void TypedArray::Swap(TypedArray& other)
{
    void* s = storage;
    const int32_t c = count, k = capacity;
    storage = other.storage;
    count = other.count;
    capacity = other.capacity;
    other.storage = s;
    other.count = c;
    other.capacity = k;
}

void* TypedArray::AppendSlot()
{
    if (!MakeRoom(1, true))
        return nullptr;
    // The slot counts as an element from here on although nothing is constructed in it yet; the
    // caller must fill it.
    return At(count++);
}

void* TypedArray::Append(const void* value)
{
    void* slot = AppendSlot();
    return slot ? type->constructOne(slot, value) : nullptr;
}

void* TypedArray::AppendWith(const void* value, ConstructWith construct)
{
    void* slot = AppendSlot();
    // Hands back what construct returns, which need not be the slot; with a null construct the raw
    // slot is returned.
    return slot && construct ? construct(slot, value) : slot;
}

void* TypedArray::AppendInit(BulkInit init)
{
    void* slot = AppendSlot();
    if (slot && init)
        init(slot, 1);
    return slot;
}

bool TypedArray::AppendPointer(void* pointer)
{
    void* slot = AppendSlot();
    if (!slot)
        return false;
    // Stores the pointer itself, whereas Append copies what its argument points to.
    std::memcpy(slot, &pointer, sizeof(pointer));
    return true;
}

bool TypedArray::GrowStoreLast(void* pointer)
{
    if (count < 1)
        return false;
    // With capacity 8 and a count already raised to 9, the rule gives 16 and the pointer lands in
    // slot 8.
    if (count > capacity) {
        int32_t next = NextCapacity(capacity);
        if (next < count)
            next = count;
        if (!Reallocate(next))
            return false;
    }
    std::memcpy(At(count - 1), &pointer, sizeof(pointer));
    return true;
}

bool TypedArray::AppendArray(const TypedArray& other)
{
    if (other.count > INT32_MAX - count)
        return false;
    const int32_t total = count + other.count;
    // Always a fresh block of exactly the new size, so other may be this array.
    if (total > 0) {
        // Spare capacity is trimmed too: 10 elements in 64 slots plus 5 more leave a capacity of
        // 15, so the next single append grows again.
        void* grown = FbxMemRealloc(storage, Offset(total));
        if (!grown)
            return false;
        storage = grown;
        capacity = total;
    }
    // When other is this array, other.storage already reads as the new block and other.count is
    // still the old count, because count is raised only afterwards. Keep that order.
    type->copyRange(At(count), other.storage, other.count);
    count = total;
    return true;
}

void* TypedArray::InsertSlot(void* position)
{
    // With no storage yet, position is ignored and the index is 0.
    const int32_t index = storage ? IndexOf(position) : 0;
    if (!MakeRoom(1, true))
        return nullptr;
    // With 5 elements and index 2, the elements in slots 2 to 4 move to 3 to 5. The regions
    // overlap, hence memmove.
    std::memmove(At(index + 1), At(index), Offset(count - index));
    ++count;
    return At(index);
}

void* TypedArray::InsertInit(void* position, BulkInit init)
{
    void* slot = InsertSlot(position);
    if (slot && init)
        init(slot, 1);
    return slot;
}

void* TypedArray::InsertValue(void* position, const void* value)
{
    void* slot = InsertSlot(position);
    return slot ? type->constructOne(slot, value) : nullptr;
}

void* TypedArray::InsertWith(void* position, const void* value, ConstructWith construct)
{
    void* slot = InsertSlot(position);
    return slot && construct ? construct(slot, value) : slot;
}

void* TypedArray::InsertPointer(void* position, void* pointer)
{
    void* slot = InsertSlot(position);
    if (slot)
        std::memcpy(slot, &pointer, sizeof(pointer));
    return slot;
}

void* TypedArray::InsertFill(void* position, int32_t n, const void* value)
{
    const int32_t index = storage ? IndexOf(position) : 0;
    if (!MakeRoom(n, false))
        return nullptr;
    if (n > 0) {
        std::memmove(At(index + n), At(index), Offset(count - index));
        for (int32_t i = 0; i < n; ++i)
            type->constructOne(At(index + i), value);
        count += n;
    }
    return At(index);
}

void* TypedArray::InsertRange(void* position, const void* first, const void* last)
{
    const int32_t index = storage ? IndexOf(position) : 0;
    const int32_t n = type->distance(last, first);
    if (!MakeRoom(n, false))
        return nullptr;
    if (n > 0) {
        // This shift, or the reallocation before it, would displace a source range lying in this
        // array, which is why such a range is ruled out.
        std::memmove(At(index + n), At(index), Offset(count - index));
        type->copyRange(At(index), first, n);
        count += n;
    }
    return At(index);
}

void TypedArray::PopBack()
{
    if (count <= 0)
        return;
    // Lowered first, so that At(count) is the element being removed.
    --count;
    if (type->destroyOne)
        type->destroyOne(At(count));
}

void* TypedArray::EraseAt(void* position)
{
    const int32_t index = IndexOf(position);
    if (type->destroyOne)
        type->destroyOne(position);
    // position must be an existing element: one past the last would make the number of elements to
    // move -1, a huge size once converted.
    std::memmove(At(index), At(index + 1), Offset(count - index - 1));
    --count;
    // The block did not move, so the same address now holds the following element, or is the new
    // end.
    return position;
}

void* TypedArray::EraseRange(void* first, void* last)
{
    const int32_t index = IndexOf(first);
    const int32_t n = type->distance(last, first);
    if (n <= 0)
        return first;
    DestroyElements(index, index + n);
    // Erasing slots 1 and 2 of 6 elements moves the 3 from slot 3 down to slot 1 and leaves a
    // count of 4.
    std::memmove(At(index), At(index + n), Offset(count - index - n));
    count -= n;
    return first;
}
