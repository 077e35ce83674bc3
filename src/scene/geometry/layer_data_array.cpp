/*
 * Keeps a typed array of fixed-size elements in one heap block that is sized in groups of four,
 * and guards it with reader, writer and pointer locks. The storage half knows only bytes, counts
 * and block sizes; the array half checks type, index and locks before it calls the storage. A
 * change such as SetCount or InsertAt runs BeginChange, then the storage call, then sets status_,
 * then EndChange, which drops the lock and turns status_ into the result. AcquirePointer hands out
 * the block itself or a converted copy and has to be paired with ReleasePointer, which gives the
 * lock back and converts written values into the array.
 */
#include "scene/geometry/layer_data_array.h"

#include "foundation/memory.h"
#include "object/value_convert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Counts are 32-bit: the capacity never goes beyond the blocks that hold INT32_MAX elements.
constexpr int64_t kMaxBlocks = (int64_t(INT32_MAX) + 3) / 4;

// Rounds up to whole blocks of four elements and never gives less than one: 0 and 4 elements need
// 1 block, 5 need 2.
int64_t BlocksFor(int64_t n)
{
    int64_t blocks = (n + 3) / 4;
    return blocks < 1 ? 1 : blocks;
}

} // namespace

// Reference elements are stored as plain pointers, so their size comes from the platform and not
// from TypeValueSize.
int32_t LayerDataElementSize(FbxValueType valueType)
{
    if (valueType == FbxValueType::Reference)
        return int32_t(sizeof(void*));
    return TypeValueSize(valueType);
}

// --- Storage ------------------------------------------------------------------------------------

FbxLayerArrayStorage::~FbxLayerArrayStorage()
{
    Free();
}

// Moves the block to a new capacity, counted in blocks of four elements and not in elements. On
// failure block_ still points to the old block, with its count and elements intact, so callers can
// simply report the error. The caller zeroes whatever slots need it.
bool FbxLayerArrayStorage::Reallocate(int64_t blocks)
{
    if (blocks < 1 || blocks > kMaxBlocks)
        return false;
    // An element size of zero counts as one byte, which keeps the division in the overflow test
    // below valid.
    size_t elementBytes = size_t(elementSize_ > 0 ? elementSize_ : 1);
    size_t slots = size_t(blocks) * 4;
    if (slots > (SIZE_MAX - sizeof(Header)) / elementBytes)
        return false;
    void* grown = FbxMemRealloc(block_, sizeof(Header) + slots * elementBytes);
    if (!grown)
        return false;
    bool fresh = block_ == nullptr;
    // A realloc from null gives uninitialised memory, so the header's count has to be set before
    // Count() is read again. A moved block brings its count along.
    block_ = static_cast<Header*>(grown);
    if (fresh)
        block_->count = 0;
    block_->capacity = int32_t(blocks);
    return true;
}

// Adds n zeroed elements. With 3 elements and n = 2, GrowForOverwrite makes two blocks and zeroes
// slots 5 to 7, and the memset here zeroes the new elements 3 and 4.
bool FbxLayerArrayStorage::Grow(int64_t n)
{
    const int64_t count = Count();
    if (!GrowForOverwrite(n))
        return false;
    // The old count was saved before the growth; the address must be taken after it because the
    // block may have moved. The new slots can still hold bytes of earlier elements, so they are
    // cleared even when nothing was reallocated.
    std::memset(At(int32_t(count)), 0, size_t(Count() - count) * size_t(elementSize_));
    return true;
}

// Raises the count by n but leaves the new elements unset, for callers that write every one of
// them. The sum is made in 64 bits so that it can be tested against INT32_MAX without wrapping. A
// negative n counts as zero, and the capacity is never reduced here.
bool FbxLayerArrayStorage::GrowForOverwrite(int64_t n)
{
    int64_t count = Count();
    int64_t wanted = count + (n > 0 ? n : 0);
    if (wanted > INT32_MAX)
        return false;
    int64_t blocks = BlocksFor(wanted);
    if (!block_ || block_->capacity < blocks) {
        if (!Reallocate(blocks))
            return false;
    }
    // Zero past the new elements to the end of the needed blocks: lowered counts show zeros again.
    std::memset(At(int32_t(wanted)), 0, size_t(blocks * 4 - wanted) * size_t(elementSize_));
    block_->count = int32_t(wanted);
    return true;
}

// Makes room for one element without changing the count. Doubling the blocks (1, 2, 4, 8) keeps a
// run of single inserts from reallocating each time, unlike GrowForOverwrite, which takes just the
// blocks it needs.
bool FbxLayerArrayStorage::ReserveOneMore()
{
    if (block_ && int64_t(block_->count) < int64_t(block_->capacity) * 4)
        return true;
    if (block_ && block_->count >= INT32_MAX)
        return false;
    int64_t blocks = block_ ? std::min<int64_t>(int64_t(block_->capacity) * 2, kMaxBlocks) : 1;
    if (blocks < 1)
        blocks = 1;
    return Reallocate(blocks);
}

// Sets the count and fits the block to it, so unlike Shrink this can give memory back. Lowering 20
// elements to 5 goes from at least 5 blocks to 2.
bool FbxLayerArrayStorage::ResizeExact(int64_t n)
{
    if (n < 0)
        n = 0;
    if (n > INT32_MAX)
        return false;
    int64_t blocks = BlocksFor(n);
    int64_t oldCount = Count();
    if (!block_ || block_->capacity != blocks) {
        if (!Reallocate(blocks))
            return false;
    }
    // Elements below both counts survive; everything after them to the end of the block is zeroed.
    // Going from 3 to 5 elements clears slots 3 to 7, going from 20 to 5 clears slots 5 to 7.
    int64_t from = std::min(oldCount, n);
    std::memset(At(int32_t(from)), 0, size_t(blocks * 4 - from) * size_t(elementSize_));
    block_->count = int32_t(n);
    return true;
}

void FbxLayerArrayStorage::Free()
{
    FbxMemFree(block_);
    // A null block_ reads as an empty storage, and the next Reallocate then treats its block as
    // fresh.
    block_ = nullptr;
}

// Wipes the values but keeps the count: afterwards the array has the same length and all its
// elements are zero bytes. Spare blocks are trimmed first, so element addresses taken earlier may
// no longer hold.
void FbxLayerArrayStorage::Discard()
{
    if (!block_)
        return;
    int64_t count = block_->count;
    int64_t blocks = BlocksFor(count);
    if (block_->capacity != blocks)
        Reallocate(blocks); // a failure keeps the larger block, which is as good
    std::memset(Data(), 0, size_t(block_->capacity) * 4 * size_t(elementSize_));
}

// --- Array ---------------------------------------------------------------------------------------

FbxLayerDataArray::FbxLayerDataArray(FbxValueType valueType) : valueType_(valueType)
{
    int32_t size = LayerDataElementSize(valueType);
    // The allocation can fail and leave storage_ null, which is why the methods below test it
    // before use.
    storage_ = new (std::nothrow) FbxLayerArrayStorage(size);
    stride_ = size;
}

FbxLayerDataArray::~FbxLayerDataArray()
{
    delete storage_;
    // Converted copies that were never given back through ReleasePointer are still listed here and
    // are freed with the array.
    for (void* copy : convertedCopies_)
        FbxMemFree(copy);
    convertedCopies_.ArrayFree();
}

// Takes ownership of the storage: the previous one is deleted now, the new one by a later
// SetStorage or by the destructor.
void FbxLayerDataArray::SetStorage(FbxLayerArrayStorage* storage)
{
    delete storage_;
    storage_ = storage;
}

// Gives the smaller of the stored element and the asked type, so a read neither runs past the
// element nor past the caller's variable. None asks for the whole element. Needs a non-null
// storage_.
size_t FbxLayerDataArray::CopyBytes(FbxValueType valueType) const
{
    size_t bytes = size_t(storage_->ElementSize());
    if (valueType != FbxValueType::None) {
        int32_t asked = LayerDataElementSize(valueType);
        if (asked > 0 && size_t(asked) < bytes)
            bytes = size_t(asked);
    }
    return bytes;
}

// --- Locks ---------------------------------------------------------------------------------------

int32_t FbxLayerDataArray::ReadLock()
{
    // Returns the number of readers including this one, so 0 can only mean that the lock was
    // refused.
    if (writeLocked_)
        return 0;
    if (pointerLockMode_ & kWriteLock) {
        status_ = PointerOutstanding;
        return 0;
    }
    if (storage_)
        storage_->LockHook();
    return ++readLocks_;
}

int32_t FbxLayerDataArray::ReadUnlock()
{
    if (writeLocked_)
        return -1;
    if (pointerLockMode_ & kWriteLock) {
        status_ = PointerOutstanding;
        return -1;
    }
    if (readLocks_ <= 0)
        return -1;
    // Returns the readers still left, so 0 is a success here and -1 is the refusal.
    return --readLocks_;
}

// Readers and a writer exclude each other. The write lock is a flag and not a count, so taking it
// twice is still ended by a single WriteUnlock.
bool FbxLayerDataArray::WriteLock()
{
    if (readLocks_ > 0)
        return false;
    if (pointerLockMode_ & kReadLock) {
        status_ = PointerOutstanding;
        return false;
    }
    if (storage_)
        storage_->LockHook();
    writeLocked_ = true;
    return true;
}

// Write lock for callers that will replace every value: the count stays, the old contents are
// zeroed.
bool FbxLayerDataArray::WriteLockDiscard()
{
    if (!WriteLock())
        return false;
    if (storage_)
        storage_->Discard();
    return true;
}

void FbxLayerDataArray::WriteUnlock()
{
    // While a pointer is out the write lock stays in place; ReleasePointer is what ends it then.
    if (pointerLockMode_ != 0) {
        status_ = PointerOutstanding;
        return;
    }
    if (storage_)
        storage_->UnlockHook();
    writeLocked_ = false;
}

// Opens a change and refuses it while there are readers or an acquired pointer, because the change
// may move the block under them. On success status_ still holds ReadersHoldArray, so the caller
// must store its own outcome before EndChange.
bool FbxLayerDataArray::BeginChange()
{
    status_ = ReadersHoldArray;
    if (!storage_) {
        status_ = BadValue;
        return false;
    }
    if (readLocks_ > 0)
        return false;
    if (pointerLockMode_ != 0) {
        status_ = PointerOutstanding;
        return false;
    }
    return WriteLock();
}

bool FbxLayerDataArray::EndChange()
{
    WriteUnlock();
    // The result is whatever the caller left in status_, so a failed storage call still releases
    // the lock and then comes back as false.
    return status_ == Success;
}

// --- Counts --------------------------------------------------------------------------------------

int32_t FbxLayerDataArray::GetCount()
{
    if (!storage_) {
        status_ = BadValue;
        return 0;
    }
    status_ = WriterHoldsArray;
    if (writeLocked_)
        return -1;
    if (pointerLockMode_ & kWriteLock) {
        status_ = PointerOutstanding;
        return -1;
    }
    ReadLock();
    int32_t count = storage_->Count();
    ReadUnlock();
    status_ = Success;
    return count;
}

bool FbxLayerDataArray::SetCount(int32_t n)
{
    if (n < 0)
        n = 0;
    if (!BeginChange())
        return false;
    int32_t count = storage_->Count();
    // Growing adds zeroed elements. Lowering changes only the count here and leaves the block at
    // its size; Resize is the call that fits it.
    if (n >= count)
        status_ = storage_->Grow(int64_t(n) - count) ? Success : BadValue;
    else {
        storage_->Shrink(n);
        status_ = Success;
    }
    return EndChange();
}

bool FbxLayerDataArray::Clear()
{
    if (!BeginChange())
        return false;
    // Frees the block but keeps the storage object, so the array can be filled again.
    storage_->Free();
    status_ = Success;
    return EndChange();
}

bool FbxLayerDataArray::Resize(int32_t n)
{
    if (n < 0)
        n = 0;
    if (!BeginChange())
        return false;
    status_ = storage_->ResizeExact(n) ? Success : BadValue;
    return EndChange();
}

bool FbxLayerDataArray::AddMultiple(int32_t n)
{
    // Nothing to add counts as success, without a look at the locks and without a change of
    // status_.
    if (n < 1)
        return true;
    if (!BeginChange())
        return false;
    status_ = storage_->Grow(n) ? Success : BadValue;
    return EndChange();
}

// Replaces the whole contents with count elements of the array's own type. The values must lie
// outside this array, since the growth may move the block before they are read.
bool FbxLayerDataArray::AssignRaw(const void* values, int32_t count)
{
    if (count < 0 || (count > 0 && !values)) {
        status_ = BadValue;
        return false;
    }
    if (!BeginChange())
        return false;
    int32_t old = storage_->Count();
    bool ok = true;
    if (count > old)
        ok = storage_->GrowForOverwrite(int64_t(count) - old); // every element is copied below
    else
        storage_->Shrink(count);
    if (ok && count > 0)
        std::memcpy(storage_->Data(), values, size_t(count) * size_t(storage_->ElementSize()));
    status_ = ok ? Success : BadValue;
    return EndChange();
}

// Sets the count and returns the block for the caller to fill. Elements past the old count hold
// undefined bytes until written. The write lock has already ended on return, so the pointer lasts
// only until the next change that moves or frees the block.
bool FbxLayerDataArray::AssignForOverwrite(int32_t count, void** data)
{
    *data = nullptr;
    if (count < 0) {
        status_ = BadValue;
        return false;
    }
    if (!BeginChange())
        return false;
    const int32_t old = storage_->Count();
    bool ok = true;
    if (count > old)
        ok = storage_->GrowForOverwrite(int64_t(count) - old);
    else
        storage_->Shrink(count);
    status_ = ok ? Success : BadValue;
    if (!EndChange() || !ok)
        return false;
    *data = storage_->Data();
    // With no elements a null block is a valid answer, so only a count above zero needs an
    // address.
    return *data != nullptr || count == 0;
}

// --- Element changes -----------------------------------------------------------------------------

int32_t FbxLayerDataArray::Add(const void* value, FbxValueType valueType)
{
    // Without storage the index 0 is passed on and InsertAt reports BadValue.
    return InsertAt(storage_ ? storage_->Count() : 0, value, valueType);
}

int32_t FbxLayerDataArray::InsertAt(int32_t index, const void* value, FbxValueType valueType)
{
    // An index equal to the count is allowed and appends.
    if (!storage_ || !value || index < 0 || index > storage_->Count()) {
        status_ = BadValue;
        return -1;
    }
    if (!TypeOk(valueType)) {
        status_ = TypeMismatch;
        return -1;
    }
    // The value may lie inside the array: keep a copy before the block moves.
    uint8_t local[128];
    size_t size = size_t(storage_->ElementSize());
    // The stack copy limits a single element to 128 bytes; larger ones are refused before a lock
    // is taken.
    if (size > sizeof(local)) {
        status_ = BadValue;
        return -1;
    }
    if (!BeginChange())
        return -1;
    std::memcpy(local, value, size);
    if (!storage_->ReserveOneMore()) {
        status_ = BadValue;
        EndChange();
        return -1;
    }
    // The address is taken after ReserveOneMore, which may have moved the block. Inserting at 1
    // into 3 elements shifts elements 1 and 2 up by one slot; appending shifts zero bytes.
    int32_t count = storage_->Count();
    uint8_t* at = storage_->At(index);
    std::memmove(at + size, at, size_t(count - index) * size);
    std::memcpy(at, local, size);
    // Shrink is used here to record the new, higher count; the slot for it was reserved above.
    storage_->Shrink(count + 1);
    status_ = Success;
    EndChange();
    return index;
}

bool FbxLayerDataArray::SetAt(int32_t index, const void* value, FbxValueType valueType)
{
    if (!storage_ || !value || index < 0 || index >= storage_->Count()) {
        status_ = BadValue;
        return false;
    }
    if (!TypeOk(valueType)) {
        status_ = TypeMismatch;
        return false;
    }
    status_ = ReadersHoldArray;
    if (readLocks_ > 0 || !WriteLock())
        return false;
    // The value may point into this same array, so the copy has to allow overlap.
    std::memmove(storage_->At(index), value, size_t(storage_->ElementSize()));
    status_ = Success;
    return EndChange();
}

bool FbxLayerDataArray::SetLast(const void* value, FbxValueType valueType)
{
    // An empty array gives index -1, which SetAt rejects as BadValue.
    return SetAt(storage_ ? storage_->Count() - 1 : -1, value, valueType);
}

bool FbxLayerDataArray::RemoveAt(int32_t index, void* out, FbxValueType valueType)
{
    if (!storage_ || !out || index < 0 || index >= storage_->Count()) {
        status_ = BadValue;
        return false;
    }
    if (!TypeOk(valueType)) {
        status_ = TypeMismatch;
        return false;
    }
    if (!BeginChange())
        return false;
    size_t size = size_t(storage_->ElementSize());
    int32_t count = storage_->Count();
    uint8_t* at = storage_->At(index);
    // The element goes to the caller before the gap is closed over it. Removing index 1 of 5 moves
    // elements 2 to 4 down by one, and the block keeps its size.
    std::memmove(out, at, size);
    std::memmove(at, at + size, size_t(count - index - 1) * size);
    storage_->Shrink(count - 1);
    status_ = Success;
    return EndChange();
}

bool FbxLayerDataArray::RemoveLast(void* out, FbxValueType valueType)
{
    return RemoveAt(storage_ ? storage_->Count() - 1 : -1, out, valueType);
}

// Removes one matching element, the one Find returns; further equal elements stay.
bool FbxLayerDataArray::RemoveIt(const void* value, FbxValueType valueType)
{
    int32_t index = Find(value, valueType);
    if (index < 0)
        return false;
    // RemoveAt insists on a place for the removed value, so it gets one that is thrown away.
    uint8_t scratch[128];
    if (size_t(storage_->ElementSize()) > sizeof(scratch))
        return false;
    RemoveAt(index, scratch, valueType);
    return status_ == Success;
}

// --- Reads ---------------------------------------------------------------------------------------

bool FbxLayerDataArray::GetAt(int32_t index, void* out, FbxValueType valueType)
{
    if (!storage_ || !out) {
        status_ = BadValue;
        return false;
    }
    size_t bytes = CopyBytes(valueType);
    if (index < 0 || index >= storage_->Count()) {
        status_ = BadValue;
        std::memset(out, 0, bytes);
        return false;
    }
    status_ = WriterHoldsArray;
    if (writeLocked_)
        return false;
    if (pointerLockMode_ & kWriteLock) {
        status_ = PointerOutstanding;
        return false;
    }
    ReadLock();
    std::memcpy(out, storage_->At(index), bytes);
    ReadUnlock();
    status_ = Success;
    return true;
}

bool FbxLayerDataArray::GetLast(void* out, FbxValueType valueType)
{
    return GetAt(storage_ ? storage_->Count() - 1 : -1, out, valueType);
}

// Searches from the element behind after, so -1 starts at the first one and the last index
// searches nothing. Passing the previous result back in walks through all matches.
int32_t FbxLayerDataArray::FindAfter(int32_t after, const void* value, FbxValueType valueType)
{
    (void)valueType;
    if (!storage_ || !value || after < -1 || after >= storage_->Count()) {
        status_ = BadValue;
        return -1;
    }
    status_ = WriterHoldsArray;
    if (writeLocked_)
        return -1;
    if (pointerLockMode_ & kWriteLock) {
        status_ = PointerOutstanding;
        return -1;
    }
    ReadLock();
    size_t size = size_t(storage_->ElementSize());
    int32_t count = storage_->Count();
    int32_t found = -1;
    for (int32_t i = after + 1; i < count; ++i) {
        // Equality is by bytes: 0.0 and -0.0 differ, and a NaN matches one with the same bits.
        if (std::memcmp(storage_->At(i), value, size) == 0) {
            found = i;
            break;
        }
    }
    ReadUnlock();
    status_ = found >= 0 ? Success : WriterHoldsArray;
    return found;
}

// Walks down from the element in front of before, which must itself be an existing index; 0
// searches nothing.
int32_t FbxLayerDataArray::FindBefore(int32_t before, const void* value, FbxValueType valueType)
{
    (void)valueType;
    if (!storage_ || !value || before < 0 || before >= storage_->Count()) {
        status_ = BadValue;
        return -1;
    }
    status_ = WriterHoldsArray;
    if (writeLocked_)
        return -1;
    if (pointerLockMode_ & kWriteLock) {
        status_ = PointerOutstanding;
        return -1;
    }
    ReadLock();
    size_t size = size_t(storage_->ElementSize());
    int32_t found = -1;
    for (int32_t i = before - 1; i >= 0; --i) {
        if (std::memcmp(storage_->At(i), value, size) == 0) {
            found = i;
            break;
        }
    }
    ReadUnlock();
    status_ = found >= 0 ? Success : WriterHoldsArray;
    return found;
}

void* FbxLayerDataArray::GetElementPointer(int32_t index, FbxValueType valueType)
{
    if (!storage_)
        return nullptr;
    if (!TypeOk(valueType)) {
        status_ = TypeMismatch;
        return nullptr;
    }
    if (readLocks_ > 0) {
        status_ = ReadersHoldArray;
        return nullptr;
    }
    if (pointerLockMode_ & kReadLock) {
        status_ = PointerOutstanding;
        return nullptr;
    }
    if (index < 0 || index >= storage_->Count()) {
        status_ = BadValue;
        return nullptr;
    }
    // The lock covers only the address lookup. The caller gets a pointer the array doesn't track,
    // good until a change moves or frees the block.
    WriteLock();
    void* address = storage_->At(index);
    status_ = Success;
    WriteUnlock();
    return address;
}

bool FbxLayerDataArray::IsInUse() const
{
    return rawBufferOut_ || writeLocked_ || readLocks_ > 0 || pointerLockMode_ != 0;
}

bool FbxLayerDataArray::IsEqual(const FbxLayerDataArray& other) const
{
    int32_t a = storage_ ? storage_->Count() : 0;
    int32_t b = other.storage_ ? other.storage_->Count() : 0;
    if (a != b)
        return false;
    bool hasA = storage_ && storage_->HasBlock();
    bool hasB = other.storage_ && other.storage_->HasBlock();
    // Two empty arrays are equal whatever their element sizes, provided both or neither have a
    // block. Past the next test both storages exist, as the counts are equal and above zero.
    if (a == 0 && hasA == hasB)
        return true;
    if (hasA != hasB || storage_->ElementSize() != other.storage_->ElementSize())
        return false;
    // Compares sizes and bytes only; the value types of the two arrays play no part.
    return std::memcmp(storage_->Data(), other.storage_->Data(), size_t(a) * size_t(storage_->ElementSize())) == 0;
}

void* FbxLayerDataArray::GetRawBuffer()
{
    // Skips the locks altogether, so this flag is what makes IsInUse report the array as busy.
    rawBufferOut_ = true;
    return storage_ ? storage_->Data() : nullptr;
}

void* FbxLayerDataArray::GetPointerUnlocked(int32_t index, FbxValueType valueType)
{
    if (!storage_) {
        status_ = BadValue;
        return nullptr;
    }
    if (!TypeOk(valueType)) {
        status_ = TypeMismatch;
        return nullptr;
    }
    // The caller must already hold the write lock; this method neither takes nor releases one.
    if (!writeLocked_) {
        status_ = ReadersHoldArray;
        return nullptr;
    }
    // A bad index gives null with Success in the status, so test the pointer and not the status.
    status_ = Success;
    if (index < 0 || index >= storage_->Count())
        return nullptr;
    return storage_->At(index);
}

// --- Pointers ------------------------------------------------------------------------------------

void FbxLayerDataArray::UndoAcquire(int32_t lockMode, bool readerAdded, bool writeTaken)
{
    (void)lockMode;
    pointerLockMode_ = 0;
    if (readerAdded && !writeLocked_ && readLocks_ > 0)
        --readLocks_;
    if (writeTaken) {
        if (storage_)
            storage_->UnlockHook();
        writeLocked_ = false;
    }
}

// Locks first, then finds the address. The read mode adds a reader, the read-write mode keeps the
// contents, and the write mode zeroes them through WriteLockDiscard. A null result means that no
// lock is left to release.
void* FbxLayerDataArray::AcquirePointer(int32_t lockMode, FbxValueType valueType)
{
    bool readerAdded = false;
    bool writeTaken = false;
    if (lockMode == kReadLock) {
        if (writeLocked_) {
            status_ = LockMismatch;
            return nullptr;
        }
        if (pointerLockMode_ & kWriteLock) {
            status_ = PointerOutstanding;
            return nullptr;
        }
        if (storage_)
            storage_->LockHook();
        ++readLocks_;
        readerAdded = true;
    } else if (lockMode == kReadWriteLock) {
        if (readLocks_ > 0)
            return nullptr;
        if (pointerLockMode_ & kReadLock) {
            status_ = PointerOutstanding;
            return nullptr;
        }
        if (storage_)
            storage_->LockHook();
        writeLocked_ = true;
        writeTaken = true;
    } else if (lockMode == kWriteLock) {
        if (readLocks_ > 0) {
            status_ = LockMismatch;
            return nullptr;
        }
        if (!WriteLockDiscard())
            return nullptr;
        writeTaken = true;
    }
    pointerLockMode_ = lockMode;
    void* result = nullptr;
    // The stored type gets the block directly, and None is accepted for references. Any other type
    // gets a converted copy, so writes to it reach the array only at ReleasePointer.
    if (valueType == valueType_ || (valueType == FbxValueType::None && valueType_ == FbxValueType::Reference)) {
        result = storage_ ? storage_->Data() : nullptr;
    } else {
        int64_t stride = 0;
        ConvertCopy(valueType, &result, &stride);
    }
    if (!result)
        UndoAcquire(lockMode, readerAdded, writeTaken);
    return result;
}

void FbxLayerDataArray::ConvertCopy(FbxValueType valueType, void** outPointer, int64_t* outStride)
{
    if (!outPointer)
        return;
    *outPointer = nullptr;
    int32_t stride = LayerDataElementSize(valueType);
    // From here stride_ describes the copy's elements; ReleasePointer sets it back to the array's
    // own size.
    stride_ = stride;
    if (outStride)
        *outStride = stride;
    if (!storage_ || stride <= 0)
        return;
    int32_t count = storage_->Count();
    if (count > 0 && size_t(count) > SIZE_MAX / size_t(stride))
        return;
    size_t bytes = size_t(count) * size_t(stride);
    // At least one byte is allocated, so an empty array still gives a non-null pointer, which
    // AcquirePointer would otherwise take for a failure.
    uint8_t* buffer = static_cast<uint8_t*>(FbxMemCalloc(bytes ? bytes : 1, 1));
    if (!buffer)
        return;
    for (int32_t i = 0; i < count; ++i) {
        if (!FbxValueConvert(buffer + size_t(i) * size_t(stride), valueType, storage_->At(i), valueType_)) {
            FbxMemFree(buffer);
            return;
        }
    }
    // The list is how ReleasePointer recognises the copy and how the destructor finds it, so a
    // copy that can't be listed is not handed out.
    if (convertedCopies_.Add(buffer) < 0) {
        FbxMemFree(buffer);
        return;
    }
    *outPointer = buffer;
}

// Ends the lock, then deals with the pointer; a null pointer just ends the lock. The type must be
// the one given to AcquirePointer, because it sets the step through a converted copy.
void FbxLayerDataArray::ReleasePointer(void** pointerRef, FbxValueType valueType)
{
    // The mode is saved since the field is cleared before the copy is written back: WriteUnlock
    // refuses to end a lock while pointerLockMode_ is set.
    int32_t mode = pointerLockMode_;
    if (mode & kWriteLock) {
        pointerLockMode_ = 0;
        if (storage_)
            storage_->UnlockHook();
        writeLocked_ = false;
    } else if (mode & kReadLock) {
        if (!writeLocked_ && readLocks_ > 0)
            --readLocks_;
        // Several read pointers may be out at once, so the mode is dropped only with the last
        // reader.
        if (readLocks_ == 0)
            pointerLockMode_ &= ~kReadLock;
    }
    if (!pointerRef || !*pointerRef)
        return;
    void* pointer = *pointerRef;
    int32_t listed = convertedCopies_.Find(pointer);
    bool own = storage_ && storage_->HasBlock() && pointer == storage_->Data();
    if (!own && listed < 0) {
        status_ = NotOwnPointer;
        return;
    }
    if (listed >= 0) {
        convertedCopies_.RemoveAt(listed);
        if (mode & kWriteLock) {
            // Written through a converted copy: convert the values back into the array.
            if (WriteLockDiscard()) {
                // BeginChange refuses changes while a pointer is out, so this is still the count
                // the copy was made for. The discard has zeroed the array, so when a conversion
                // fails the elements after it stay zero.
                int32_t count = storage_->Count();
                int32_t stride = LayerDataElementSize(valueType);
                const uint8_t* from = static_cast<const uint8_t*>(pointer);
                for (int32_t i = 0; i < count; ++i) {
                    if (!FbxValueConvert(storage_->At(i), valueType_, from + size_t(i) * size_t(stride), valueType)) {
                        status_ = ConversionBackFailed;
                        break;
                    }
                }
                WriteUnlock();
            }
        }
        FbxMemFree(pointer);
    }
    *pointerRef = nullptr;
    stride_ = GetElementSize();
}

// --- Typed copies --------------------------------------------------------------------------------

FbxLayerDataArray& FbxLayerDataArray::AssignFamily(FbxLayerDataArray& source, FbxValueType family)
{
    if (&source == this)
        return *this;
    status_ = ReadersHoldArray;
    if (!storage_ || !WriteLockDiscard())
        return *this;
    int32_t count = source.GetCount();
    // A source held by a writer answers -1 and is taken as empty.
    if (count < 0)
        count = 0;
    int32_t old = storage_->Count();
    // The comma expression gives the shrinking branch the value true.
    bool ok = count > old ? storage_->Grow(int64_t(count) - old) : (storage_->Shrink(count), true);
    if (ok && count > 0 && valueType_ == family && source.valueType_ == family &&
        source.storage_->ElementSize() == storage_->ElementSize()) {
        // One read lock for the whole copy: the elements are the same bytes.
        if (source.ReadLock() > 0) {
            std::memcpy(storage_->Data(), source.storage_->Data(), size_t(count) * size_t(storage_->ElementSize()));
            source.ReadUnlock();
        }
    }
    WriteUnlock();
    status_ = ok ? Success : BadValue;
    return *this;
}

FbxColor FbxLayerDataArray::GetColorAt(int32_t index)
{
    // The ones remain for components a shorter element doesn't fill and when a lock refuses the
    // read. A bad index gives zeros, because GetAt clears the value.
    FbxDouble4 value{{1.0, 1.0, 1.0, 1.0}};
    GetAt(index, &value, FbxValueType::Vector4);
    FbxColor color;
    for (int i = 0; i < 4; ++i)
        color[i] = value[i];
    return color;
}

FbxVec2 FbxLayerDataArray::GetVec2At(int32_t index)
{
    FbxDouble2 value;
    // GetAt leaves the value alone when a lock refuses it, so every failure is set to the same
    // default here.
    if (!GetAt(index, &value, FbxValueType::Vector2))
        value = FbxDouble2();
    return FbxVec2(value[0], value[1]);
}

FbxVec4 FbxLayerDataArray::GetVec4At(int32_t index)
{
    FbxDouble4 value;
    if (!GetAt(index, &value, FbxValueType::Vector4))
        value = FbxDouble4();
    return FbxVec4(value[0], value[1], value[2], value[3]);
}

void LayerElementArrayCopyOut(FbxLayerDataArray& source, FbxDynArray<FbxVec4>& destination)
{
    // Emptied before the type check, so a mismatch leaves an empty destination and no old values.
    destination.ArrayFree();
    if (source.GetValueType() != FbxValueType::Vector4) {
        source.SetStatus(FbxLayerDataArray::TypeMismatch);
        return;
    }
    int32_t count = source.GetCount();
    if (count > 0 && destination.Resize(count)) {
        void* values = source.AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Vector4);
        if (values) {
            // The stored type was checked above, so this points at the block itself. Copying whole
            // FbxDouble4 values over FbxVec4 relies on both having the same size and layout.
            std::memcpy(static_cast<void*>(destination.GetData()), values, size_t(count) * sizeof(FbxDouble4));
            source.ReleasePointer(&values, FbxValueType::Vector4);
        }
    }
    source.SetStatus(FbxLayerDataArray::Success);
}
