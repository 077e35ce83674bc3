#pragma once
// FbxLayerDataArray: the typed value array behind every layer element (normals, UVs, indices,
// ...). Values are fixed-size raw bytes of one value type code, kept in one block
// {int32 count, int32 capacity in blocks of four, elements}. Access goes through a small
// bookkeeping protocol of read locks, a write lock and pointers handed out by AcquirePointer;
// every operation leaves its result in GetStatus().
//
// Bulk work (millions of values) should take a pointer with AcquirePointer in the array's own
// type: no copy, no per-element call. A pointer in another type is a converted copy.
//
// Hardening beyond the bookkeeping: a size computed from a count that would overflow is refused
// with BadValue and leaves the array unchanged, and reads copy no more bytes than the caller's
// value type holds.

#include "foundation/dyn_array.h"
#include "foundation/vector.h"
#include "object/color.h"
#include "object/value_type.h"

#include <cstdint>

// The storage object: the element block and the element size. The material element's storage
// overrides the two hooks; every read or write lock calls LockHook, every write unlock calls
// UnlockHook.
class FbxLayerArrayStorage {
public:
    FBX_HANDLER_ALLOCATED
    explicit FbxLayerArrayStorage(int32_t elementSize) : elementSize_(elementSize) {}
    FbxLayerArrayStorage(const FbxLayerArrayStorage&) = delete;
    FbxLayerArrayStorage& operator=(const FbxLayerArrayStorage&) = delete;
    virtual ~FbxLayerArrayStorage();
    virtual void UnlockHook() {}
    virtual void LockHook() {}

    int32_t ElementSize() const { return elementSize_; }
    int32_t Count() const { return block_ ? block_->count : 0; }
    // Capacity in elements (four per block).
    int64_t Capacity() const { return block_ ? int64_t(block_->capacity) * 4 : 0; }
    int32_t CapacityBlocks() const { return block_ ? block_->capacity : 0; }
    bool HasBlock() const { return block_ != nullptr; }
    uint8_t* Data() { return block_ ? reinterpret_cast<uint8_t*>(block_ + 1) : nullptr; }
    const uint8_t* Data() const { return block_ ? reinterpret_cast<const uint8_t*>(block_ + 1) : nullptr; }
    uint8_t* At(int32_t index) { return Data() + size_t(index) * size_t(elementSize_); }
    const uint8_t* At(int32_t index) const { return Data() + size_t(index) * size_t(elementSize_); }

    // Growth by n zero elements (blocks reallocated to exactly what is needed when short).
    bool Grow(int64_t n);
    // Grow for a caller that writes the n new elements next: only the slots past them are zeroed.
    bool GrowForOverwrite(int64_t n);
    // Lowers the count; nothing is freed or cleared.
    void Shrink(int32_t count)
    {
        if (block_)
            block_->count = count;
    }
    // Room for one more element: the capacity doubles when full (from one block).
    bool ReserveOneMore();
    // Exactly the blocks for n elements (at least one); elements from n on read as zero.
    bool ResizeExact(int64_t n);
    // Frees the block.
    void Free();
    // Zeroes the first count elements; the block is resized to exactly their blocks when
    // possible (kept otherwise).
    void Discard();

private:
    struct Header {
        int32_t count;
        int32_t capacity; // blocks of four elements
    };
    bool Reallocate(int64_t blocks);

    Header* block_ = nullptr;
    int32_t elementSize_;
};

class FbxLayerDataArray {
public:
    FBX_HANDLER_ALLOCATED
    enum Status : int32_t {
        Success = 0,
        TypeMismatch = 1,
        ConversionBackFailed = 2,
        BadValue = 3,
        LockMismatch = 4,
        ReadersHoldArray = 5,
        WriterHoldsArray = 6,
        NotOwnPointer = 7,
        PointerOutstanding = 8,
    };
    // Lock modes of AcquirePointer / ReleasePointer.
    static constexpr int32_t kReadLock = 1;
    static constexpr int32_t kWriteLock = 2;
    static constexpr int32_t kReadWriteLock = 3;

    explicit FbxLayerDataArray(FbxValueType valueType);
    FbxLayerDataArray(const FbxLayerDataArray&) = delete;
    FbxLayerDataArray& operator=(const FbxLayerDataArray&) = delete;
    virtual ~FbxLayerDataArray();

    virtual void* AcquirePointer(int32_t lockMode, FbxValueType valueType);
    virtual void ReleasePointer(void** pointerRef, FbxValueType valueType);
    virtual int64_t GetStride() const { return stride_; }
    virtual void ConvertCopy(FbxValueType valueType, void** outPointer, int64_t* outStride);

    FbxValueType GetValueType() const { return valueType_; }
    int32_t GetStatus() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }
    int32_t GetReadLockCount() const { return readLocks_; }
    bool IsWriteLocked() const { return writeLocked_; }
    int32_t GetPointerLockMode() const { return pointerLockMode_; }
    int32_t GetElementSize() const { return storage_ ? storage_->ElementSize() : 0; }
    // Capacity in elements (for tests and memory figures).
    int64_t GetCapacity() const { return storage_ ? storage_->Capacity() : 0; }
    FbxLayerArrayStorage* GetStorage() const { return storage_; }

    int32_t GetCount();
    bool SetCount(int32_t n);
    bool Clear();
    bool Resize(int32_t n);
    bool AddMultiple(int32_t n);
    int32_t Add(const void* value, FbxValueType valueType);
    int32_t InsertAt(int32_t index, const void* value, FbxValueType valueType);
    bool SetAt(int32_t index, const void* value, FbxValueType valueType);
    bool SetLast(const void* value, FbxValueType valueType);
    // out receives the removed element (one element size); null is refused.
    bool RemoveAt(int32_t index, void* out, FbxValueType valueType);
    bool RemoveLast(void* out, FbxValueType valueType);
    bool RemoveIt(const void* value, FbxValueType valueType);
    // Copies the element's bytes into out; the value type is not converted (it only bounds the
    // bytes copied when it is smaller than the element).
    bool GetAt(int32_t index, void* out, FbxValueType valueType);
    bool GetFirst(void* out, FbxValueType valueType) { return GetAt(0, out, valueType); }
    bool GetLast(void* out, FbxValueType valueType);
    int32_t Find(const void* value, FbxValueType valueType) { return FindAfter(-1, value, valueType); }
    int32_t FindAfter(int32_t after, const void* value, FbxValueType valueType);
    int32_t FindBefore(int32_t before, const void* value, FbxValueType valueType);
    void* GetElementPointer(int32_t index, FbxValueType valueType);
    bool IsInUse() const;
    bool IsEqual(const FbxLayerDataArray& other) const;
    void* GetRawBuffer();
    void* GetPointerUnlocked(int32_t index, FbxValueType valueType);
    // Destroys the current storage object and takes the given one.
    void SetStorage(FbxLayerArrayStorage* storage);

    int32_t ReadLock();
    int32_t ReadUnlock();
    bool WriteLock();
    bool WriteLockDiscard();
    void WriteUnlock();

    // Typed copies of the whole content (see AssignFamily).
    FbxLayerDataArray& AssignInteger(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Integer); }
    FbxLayerDataArray& AssignFloat(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Float); }
    FbxLayerDataArray& AssignNumber(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Number); }
    FbxLayerDataArray& AssignReference(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Reference); }
    FbxLayerDataArray& AssignColor(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Vector4); }
    FbxLayerDataArray& AssignVec2(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Vector2); }
    FbxLayerDataArray& AssignVec4(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Vector4); }
    FbxLayerDataArray& AssignBool(FbxLayerDataArray& source) { return AssignFamily(source, FbxValueType::Bool); }

    // Element reads as colour, two and four doubles. A colour starts as opaque white; an
    // element that cannot be read gives zeros.
    FbxColor GetColorAt(int32_t index);
    FbxVec2 GetVec2At(int32_t index);
    FbxVec4 GetVec4At(int32_t index);
    FbxDouble4* AcquireVec4Pointer(int32_t lockMode)
    {
        return static_cast<FbxDouble4*>(AcquirePointer(lockMode, FbxValueType::Vector4));
    }

    // Typed conveniences over the raw forms; T must have the storage of the array's type.
    template <class T>
    int32_t AddValue(const T& value)
    {
        return Add(&value, valueType_);
    }
    template <class T>
    T ValueAt(int32_t index)
    {
        T value{};
        GetAt(index, &value, FbxValueType::None);
        return value;
    }
    template <class T>
    T* Acquire(int32_t lockMode)
    {
        return static_cast<T*>(AcquirePointer(lockMode, valueType_));
    }
    template <class T>
    void Release(T** pointer)
    {
        void* p = *pointer;
        ReleasePointer(&p, valueType_);
        *pointer = static_cast<T*>(p);
    }

    // Replaces the content by count elements copied from values (one bulk copy). Refused like
    // SetCount; values may be null only when count is 0.
    bool AssignRaw(const void* values, int32_t count);
    // Replaces the content by count elements that the caller writes next, every byte of them,
    // through *data (elements past them read as zero); false when refused like AssignRaw. The
    // pointer is valid until the next change of the array.
    bool AssignForOverwrite(int32_t count, void** data);

private:
    bool TypeOk(FbxValueType valueType) const
    {
        return valueType == FbxValueType::None || valueType == valueType_;
    }
    // The common refusals of a changing operation; true when it may go on (write-locked).
    bool BeginChange();
    bool EndChange();
    size_t CopyBytes(FbxValueType valueType) const;
    FbxLayerDataArray& AssignFamily(FbxLayerDataArray& source, FbxValueType family);
    void UndoAcquire(int32_t lockMode, bool readerAdded, bool writeTaken);

    FbxValueType valueType_;
    int32_t status_ = Success;
    int32_t readLocks_ = 0;
    bool writeLocked_ = false;
    bool rawBufferOut_ = false;
    FbxLayerArrayStorage* storage_ = nullptr;
    int64_t stride_ = 0;
    int32_t pointerLockMode_ = 0;
    FbxDynArray<void*> convertedCopies_;
};

// Size of one element of a value type in a layer data array (a reference is one pointer).
int32_t LayerDataElementSize(FbxValueType valueType);

// Copies the four-double elements of an array into a plain array of FbxVec4 (the destination is
// emptied first). A source of another value type gets status TypeMismatch and leaves the
// destination empty; otherwise the status ends as Success.
void LayerElementArrayCopyOut(FbxLayerDataArray& source, FbxDynArray<FbxVec4>& destination);
