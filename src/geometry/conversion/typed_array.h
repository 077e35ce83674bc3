#pragma once
// TypedArray: the growable array of the polygon tools. The element type is a run-time record
// (TypedArrayElementType) that supplies the size and the construct, copy, destroy and distance
// operations, so the array code exists once and works in byte offsets (index x size).
//
// Positions are element addresses inside the storage (or one past the last); ranges are
// [first, last) pairs. Positions are not checked: staying inside the array is the caller's
// duty. An operation that reallocates returns its position re-based on the new storage.
//
// Growth of the single-element appends and InsertSlot: when full, the capacity grows by 8 below
// 32 and doubles from 32 on; the other growing operations allocate exactly what they need.
// Growth that fails (no memory, or a size past int32) leaves storage, count and capacity as
// they were and is reported by a null position or false.

#include <cstddef>
#include <cstdint>

struct TypedArrayElementType {
    // Copy-constructs one element in slot (nothing for a null slot); returns the slot.
    void* (*constructOne)(void* slot, const void* source);
    void (*copyRange)(void* destination, const void* source, int32_t count);
    void (*destroyOne)(void* element);                 // may be null
    void (*destroyRange)(void* first, int32_t count);  // may be null
    // Elements between two addresses (later - earlier), rounded toward zero.
    int32_t (*distance)(const void* later, const void* earlier);
    int32_t elementSize;
};

// The element types of the library.
extern const TypedArrayElementType kTypedArrayInt32;    // int32_t
extern const TypedArrayElementType kTypedArrayPoint2d;  // two doubles
extern const TypedArrayElementType kTypedArrayPointer;  // void*
extern const TypedArrayElementType kTypedArrayPoint3d;  // three doubles

struct TypedArray {
    using BulkInit = void (*)(void* first, int32_t count);
    using ConstructWith = void* (*)(void* slot, const void* value);

    void* storage = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    const TypedArrayElementType* type = nullptr;

    // --- Set-up and end ------------------------------------------------------------------------
    bool InitSized(int32_t n, BulkInit init, const TypedArrayElementType* elementType);
    bool InitFill(int32_t n, const void* value, const TypedArrayElementType* elementType);
    bool InitCopy(const TypedArray& other);
    // Destroys the elements and frees the storage; the record is empty afterwards.
    void Destroy();

    // --- Access ------------------------------------------------------------------------------------
    char* Begin() const { return static_cast<char*>(storage); }
    char* End() const { return Begin() + Offset(count); }
    char* At(int32_t i) const { return Begin() + Offset(i); }
    template <class T>
    T& Get(int32_t i) const
    {
        return *reinterpret_cast<T*>(At(i));
    }

    // --- Contents ----------------------------------------------------------------------------------
    void Clear();
    bool Resize(int32_t n, BulkInit init = nullptr);
    bool ResizeFill(int32_t n, const void* value);
    bool Reserve(int32_t n);
    bool Assign(const TypedArray& other);
    bool AssignRange(const void* first, const void* last);
    void Swap(TypedArray& other);

    // --- Appending -------------------------------------------------------------------------------
    void* AppendSlot();
    void* Append(const void* value);
    void* AppendWith(const void* value, ConstructWith construct);
    void* AppendInit(BulkInit init);
    bool AppendPointer(void* pointer);
    // For callers that raised the count already: grows by the rule and stores the pointer in
    // slot count - 1.
    bool GrowStoreLast(void* pointer);
    bool AppendArray(const TypedArray& other);

    // --- Inserting before a position -----------------------------------------------------------
    void* InsertSlot(void* position);
    void* InsertInit(void* position, BulkInit init);
    void* InsertValue(void* position, const void* value);
    void* InsertWith(void* position, const void* value, ConstructWith construct);
    void* InsertPointer(void* position, void* pointer);
    void* InsertFill(void* position, int32_t n, const void* value);
    // The range must not lie inside this array.
    void* InsertRange(void* position, const void* first, const void* last);

    // --- Removing --------------------------------------------------------------------------------
    void PopBack();
    void* EraseAt(void* position);
    void* EraseRange(void* first, void* last);

private:
    size_t Offset(int32_t i) const { return static_cast<size_t>(i) * static_cast<size_t>(type->elementSize); }
    int32_t IndexOf(const void* position) const;
    // Storage of exactly n slots; false and unchanged when it cannot be had.
    bool Reallocate(int32_t n);
    // Room for `extra` more elements by the growth rule (single steps) or exactly.
    bool MakeRoom(int32_t extra, bool byRule);
    void DestroyElements(int32_t from, int32_t to);
};
