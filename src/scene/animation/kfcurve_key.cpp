// Keyframe curve: pools, key storage, adding, finding, moving and removing keys.

#include "scene/animation/kfcurve.h"

#include "foundation/block_pool.h"
#include "foundation/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One process-wide set of counters and lists shared by every curve. spareCount must equal the
// length of the list from spareHead to spareTail, and both pointers are null when that list is
// empty.
struct PoolState {
    bool exists = false;
    int32_t spareTarget = 1;
    int32_t spareCount = 0;
    void* spareHead = nullptr; // first-in first-out, linked through each block's first word
    void* spareTail = nullptr;
    // Blocks given out by Acquire and not yet returned through Release; spares waiting in the list
    // are not counted.
    int32_t handedOut = 0;
    BlockPool* attrPool = nullptr;
    int32_t liveAttrs = 0;
};

PoolState gPool;
// Bytes held in key blocks, spare blocks and pointer tables. Attribute records are not counted.
uint32_t gBytes = 0;
// Record shared by keys that have default settings. It has static storage, so it must not reach a
// pool or FbxMemFree; the attribute store tells it apart by address.
KFCurveKeyAttr gDefaultAttr;
// Smallest gap KeyMove accepts between a key and its neighbour, in time ticks. It is zero until
// the first curve is constructed.
int64_t gKeyTimeTolerance = 0;

void InitDefaultAttr()
{
    gDefaultAttr.flags = kKFCurveDefaultFlags;
    gDefaultAttr.data[0] = gDefaultAttr.data[1] = 0;
    gDefaultAttr.data[2] = kKFCurveDefaultWeightWord;
    gDefaultAttr.data[3] = 0;
    // The count starts at one for the global itself, so keys that take and drop references in
    // balance do not bring it to zero.
    gDefaultAttr.refCount = 1;
}

void* NewBlock()
{
    void* block = FbxMemCalloc(1, kKFCurveBlockSize);
    if (block)
        gBytes += kKFCurveBlockSize;
    return block;
}

void FreeBlock(void* block)
{
    FbxMemFree(block);
    gBytes -= kKFCurveBlockSize;
}

// Appends at the tail. The link overwrites the block's first word, so a block that passed through
// the list has to be cleared again before it is used as empty storage.
void PushSpare(void* block)
{
    *static_cast<void**>(block) = nullptr;
    if (gPool.spareTail)
        *static_cast<void**>(gPool.spareTail) = block;
    else
        gPool.spareHead = block;
    gPool.spareTail = block;
    ++gPool.spareCount;
}

void* PopSpare()
{
    void* block = gPool.spareHead;
    if (!block)
        return nullptr;
    gPool.spareHead = *static_cast<void**>(block);
    // When the last spare leaves, the tail must be reset too, or the next PushSpare would link
    // through a block that has been given away.
    if (!gPool.spareHead)
        gPool.spareTail = nullptr;
    *static_cast<void**>(block) = nullptr;
    --gPool.spareCount;
    return block;
}

// Stops at the first failed allocation, which leaves fewer spares than the target; Acquire copes
// by allocating directly.
void FillSpares()
{
    while (gPool.spareCount < gPool.spareTarget) {
        void* block = NewBlock();
        if (!block)
            return;
        PushSpare(block);
    }
}

void FreeSpares(int32_t keep)
{
    while (gPool.spareCount > keep)
        FreeBlock(PopSpare());
}

int64_t TableBytes(int32_t entries)
{
    // Widened to 64 bits before multiplying so that a large entry count cannot overflow.
    return static_cast<int64_t>(entries) * static_cast<int64_t>(sizeof(KFCurveKey*));
}

// Gives the position of t between t0 and t1 as 0 to 1: t = 15 between 10 and 20 gives 0.5. An
// interval without length gives 0 instead of dividing by zero.
inline double Fraction(int64_t t, int64_t t0, int64_t t1)
{
    int64_t num, den;
    if (!__builtin_sub_overflow(t, t0, &num) && !__builtin_sub_overflow(t1, t0, &den))
        return den > 0 ? static_cast<double>(num) / static_cast<double>(den) : 0.0;
    // Keys spanning more than half the tick range: the differences fit unsigned.
    const double un = static_cast<double>(static_cast<uint64_t>(t) - static_cast<uint64_t>(t0));
    // Unsigned subtraction wraps to the true distance as long as the later time is the left
    // operand.
    const double ud = static_cast<double>(static_cast<uint64_t>(t1) - static_cast<uint64_t>(t0));
    return ud > 0 ? un / ud : 0.0;
}

// Keys walked one by one from the hint before the search turns to halving.
constexpr int32_t kLinearSteps = 8;

} // namespace

// --- Fixed point and attribute records --------------------------------------------------------

int16_t KFCurveFixedFromReal(float x)
{
    // Scaled by 9999 and later truncated toward zero: 1.0 becomes 9999, and 0.5 becomes 4999.5,
    // stored as 4999.
    const double scaled = static_cast<double>(x) * 9999.0;
    // Written as a negated comparison so that NaN also ends here; converting NaN to an integer
    // would be undefined.
    if (!(scaled > -32768.0))
        return -32768;
    if (scaled > 32767.0)
        return 32767;
    return static_cast<int16_t>(scaled);
}

float KFCurveRealFromFixed(int16_t x)
{
    return static_cast<float>(x) / 9999.0f;
}

float KFCurveKeyAttr::Data(int w) const
{
    // The words are stored as integers and copied bit for bit into a float, which avoids reading
    // an integer object through a float pointer.
    float v;
    std::memcpy(&v, &data[w], sizeof v);
    return v;
}

void KFCurveKeyAttr::SetData(int w, float v)
{
    std::memcpy(&data[w], &v, sizeof v);
}

void KFCurveKeyAttr::SetHalf(int word, int half, int16_t v)
{
    // Going through uint16_t stops sign extension. A value of -1 becomes 0xFFFF; extended to
    // 0xFFFFFFFF it would overwrite the other half of the word.
    const uint32_t u = static_cast<uint16_t>(v);
    data[word] = half ? ((data[word] & 0xFFFFu) | (u << 16)) : ((data[word] & 0xFFFF0000u) | u);
}

bool KFCurveKeyAttr::SameContent(const KFCurveKeyAttr& o) const
{
    // The first two words are compared as floats, so 0.0 equals -0.0 and a NaN never matches. The
    // packed words are compared as bits, and refCount is left out because it is not content.
    return flags == o.flags && Data(0) == o.Data(0) && Data(1) == o.Data(1) && data[2] == o.data[2] &&
           data[3] == o.data[3];
}

void KFCurveKeyAttr::Set(uint32_t interpolation, uint32_t tangentMode, float data0, float data1,
                         uint32_t weightedFlags, float rightWeight, float nextLeftWeight, float rightVelocity,
                         float nextLeftVelocity)
{
    // Must be read before the interpolation bits are replaced, since the reset below depends on
    // whether the key was cubic until now.
    const bool wasCubic = (flags & KFCURVE_INTERPOLATION_CUBIC) != 0;
    flags = (flags & ~KFCURVE_INTERPOLATION_ALL) | (interpolation & KFCURVE_INTERPOLATION_ALL);
    const bool cubic = (flags & KFCURVE_INTERPOLATION_CUBIC) != 0;
    // A key that turns cubic starts with default weights and zero velocities. This matters for TCB
    // tangents, whose weight word is not written further down; a key that was already cubic keeps
    // its old word there.
    if (cubic && !wasCubic) {
        data[2] = kKFCurveDefaultWeightWord;
        data[3] = 0;
        flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
    }
    if (cubic) {
        uint32_t mode = tangentMode & KFCURVE_TANGENT_MODE_MASK;
        if (mode & KFCURVE_TANGENT_AUTO)
            mode |= KFCURVE_GENERIC_TIME_INDEPENDENT;
        flags = (flags & ~KFCURVE_TANGENT_MODE_MASK) | mode;
    } else if (interpolation & KFCURVE_INTERPOLATION_CONSTANT) {
        // A constant key has no tangent mode, so only the KFCURVE_CONSTANT_NEXT part of the
        // argument is kept.
        flags = (flags & ~KFCURVE_TANGENT_MODE_MASK) | (tangentMode & KFCURVE_CONSTANT_NEXT);
    } else {
        flags &= ~KFCURVE_TANGENT_MODE_MASK;
    }
    SetData(0, data0);
    SetData(1, data1);
    if (!(flags & KFCURVE_TANGENT_TCB)) {
        flags = (flags & ~KFCURVE_WEIGHTED_ALL) | (weightedFlags & KFCURVE_WEIGHTED_ALL);
        auto clampW = [](float w) { return std::clamp(w, kKFCurveMinWeight, kKFCurveMaxWeight); };
        // Word 2 packs two weights: the low half is this key's right weight, the high half the
        // left weight of the next key. Word 3 holds the velocities in the same layout, so a key's
        // left side lives in the record of the key before it.
        SetHalf(2, 0, KFCurveFixedFromReal(clampW(rightWeight)));
        SetHalf(2, 1, KFCurveFixedFromReal(clampW(nextLeftWeight)));
    }
    SetHalf(3, 0, KFCurveFixedFromReal(rightVelocity));
    SetHalf(3, 1, KFCurveFixedFromReal(nextLeftVelocity));
    flags &= ~KFCURVE_TANGENT_SHOW_BOTH;
}

// --- Pools ------------------------------------------------------------------------------------

KFCurveKeyAttr* KFCurveKeyAttrStore::Allocate()
{
    void* block = gPool.attrPool ? gPool.attrPool->Allocate() : FbxMemAlloc(sizeof(KFCurveKeyAttr));
    if (!block)
        return nullptr;
    ++gPool.liveAttrs;
    return ::new (block) KFCurveKeyAttr();
}

void KFCurveKeyAttrStore::Free(KFCurveKeyAttr* attr)
{
    // The default record is not allocated, so it is skipped here even when its count has run down.
    if (!attr || attr == &gDefaultAttr)
        return;
    --gPool.liveAttrs;
    if (gPool.attrPool)
        gPool.attrPool->Release(attr);
    else
        FbxMemFree(attr);
}

KFCurveKeyAttr* KFCurveKeyAttrStore::Default()
{
    // Zero flags mark the record as not yet filled in, which lets curves use it before
    // CreateGlobals has run.
    if (gDefaultAttr.flags == 0)
        InitDefaultAttr();
    return &gDefaultAttr;
}

int32_t KFCurveKeyAttrStore::LiveCount()
{
    return gPool.liveAttrs;
}

void KFCurveKeyBlockPool::CreateGlobals()
{
    if (!gPool.attrPool) {
        gPool.attrPool = FbxNew<BlockPool>();
        // If the pool cannot be set up it is dropped, and Allocate and Free fall back to the
        // general allocator.
        if (gPool.attrPool && !gPool.attrPool->Init(sizeof(KFCurveKeyAttr), 0, true, false)) {
            FbxDelete(gPool.attrPool);
            gPool.attrPool = nullptr;
        }
        // Keys may already point at the default record. InitDefaultAttr sets the count back to
        // one, so the old count is carried across: 5 references before are still 5 afterwards.
        const int32_t users = gDefaultAttr.flags ? gDefaultAttr.refCount : 1;
        InitDefaultAttr();
        gDefaultAttr.refCount = std::max(users, 1);
    }
    gBytes = 0;
    if (!gPool.exists) {
        gPool.exists = true;
        gPool.spareTarget = 1;
        gPool.spareCount = 0;
        gPool.spareHead = gPool.spareTail = nullptr;
    }
    FillSpares();
}

void KFCurveKeyBlockPool::ReleaseGlobals()
{
    if (gPool.attrPool) {
        // Records still held by curves go back through FbxMemFree from now on.
        gPool.attrPool->Destroy();
        FbxDelete(gPool.attrPool);
        gPool.attrPool = nullptr;
    }
    FreeSpares(0);
    // From here on Acquire allocates afresh and Release frees at once instead of keeping spares.
    gPool.exists = false;
    gBytes = 0;
}

bool KFCurveKeyBlockPool::Exists()
{
    return gPool.exists;
}

void* KFCurveKeyBlockPool::Acquire()
{
    // The caller gets a zeroed block either way: a new one comes from calloc, a spare is cleared
    // here. Reserve relies on this, because unused table entries must be null and unused keys must
    // have no record.
    void* block = gPool.exists ? PopSpare() : nullptr;
    if (!block)
        block = NewBlock();
    else
        std::memset(block, 0, kKFCurveBlockSize);
    if (block)
        ++gPool.handedOut;
    return block;
}

void KFCurveKeyBlockPool::Release(void* block)
{
    if (!block)
        return;
    --gPool.handedOut;
    // Keeps the block only while the list is below its target, so the number of idle blocks stays
    // bounded.
    if (gPool.exists && gPool.spareCount < gPool.spareTarget) {
        std::memset(block, 0, kKFCurveBlockSize);
        PushSpare(block);
    } else {
        FreeBlock(block);
    }
}

void KFCurveKeyBlockPool::SetGlobalSpareCount(int32_t count)
{
    // A negative count is taken as zero. Trimming and filling follow one another, but at most one
    // of them finds work to do.
    gPool.spareTarget = std::max(count, 0);
    if (!gPool.exists)
        return;
    FreeSpares(gPool.spareTarget);
    FillSpares();
}

int32_t KFCurveKeyBlockPool::GetGlobalBlockSize()
{
    return kKFCurveBlockSize;
}

void KFCurveKeyBlockPool::PurgeGlobal()
{
    // Only the current spares go; the target stays, so later releases build the list up again.
    FreeSpares(0);
}

uint32_t KFCurveKeyBlockPool::GetByteCount()
{
    return gBytes;
}

// --- Construction -----------------------------------------------------------------------------

KFCurve* KFCurve::Create()
{
    return FbxNew<KFCurve>();
}

void KFCurve::Destroy(KFCurve* curve)
{
    FbxDelete(curve);
}

KFCurve::KFCurve()
{
    FbxTimeValue tolerance;
    // Ten microseconds, converted to ticks. Each constructor writes the same global, so the value
    // is common to all curves.
    tolerance.SetSecondDouble(1e-5);
    gKeyTimeTolerance = tolerance.Get();
}

KFCurve::~KFCurve()
{
    KeyClear();
    // Any edit bracket still open is dropped before the last notice goes out, and the callback
    // arrays are freed only after it.
    editDepth_ = 0;
    state_ |= kImmediate;
    NotifyChange(KFCURVE_CHANGE_DESTROYED, -1);
    FbxMemFree(callbacks_);
    FbxMemFree(callbackData_);
}

int64_t KFCurve::GetKeyTimeTolerance()
{
    return gKeyTimeTolerance;
}

void KFCurve::GetColor(float* rgb) const
{
    std::memcpy(rgb, color_, sizeof color_);
}

void KFCurve::SetColor(const float* rgb)
{
    std::memcpy(color_, rgb, sizeof color_);
}

void KFCurve::SetDefaultValue(float value)
{
    defaultValue_ = value;
    ++stamp_;
    NotifyChange(KFCURVE_CHANGE_DEFAULT, -1);
}

// --- Storage ----------------------------------------------------------------------------------

bool KFCurve::ReserveKeys(int32_t count, bool dropKeys)
{
    // While storage is held this reports success without reserving anything. The adding methods
    // call Reserve directly, so they still grow the curve.
    if (IsStorageHeld())
        return true;
    return Reserve(count, dropKeys);
}

// Makes room for m keys in two steps: a larger pointer table if needed, then blocks up to the one
// holding key m - 1. Keys themselves never move, because only the table is copied, so references
// to a key stay valid. If a block cannot be had, the blocks gained so far stay attached and the
// keys are unchanged.
bool KFCurve::Reserve(int32_t m, bool dropKeys)
{
    if (m < 0)
        return false;
    if (m > capacity_) {
        // Keeps the rounding sum on the line below from overflowing.
        if (m > INT32_MAX - 1343)
            return false;
        // Rounds up to whole table steps: 1 to 1344 keys take one step, 1345 keys take two.
        const int32_t entries = ((m + 1343) / 1344) * kKFCurveTableStep;
        KFCurveKey** table;
        // A table of exactly one block's size is drawn from the block pool. ReleaseTable repeats
        // this test on the size derived from capacity_, so both must agree on where a table came
        // from.
        if (TableBytes(entries) == kKFCurveBlockSize) {
            table = static_cast<KFCurveKey**>(KFCurveKeyBlockPool::Acquire());
        } else {
            table = static_cast<KFCurveKey**>(FbxMemCalloc(static_cast<size_t>(entries), sizeof(KFCurveKey*)));
            if (table)
                gBytes += static_cast<uint32_t>(TableBytes(entries));
        }
        if (!table)
            return false;
        if (blocks_)
            std::memcpy(table, blocks_, static_cast<size_t>(TableBytes(capacity_ / kKFCurveKeysPerBlock)));
        // Has to run before capacity_ changes, since the old capacity tells how the old table was
        // allocated and how large it was.
        ReleaseTable();
        blocks_ = table;
        capacity_ = entries * kKFCurveKeysPerBlock;
    }
    // Index of the last block needed, or -1 for none. This step only adds blocks; KeyShrink,
    // KeyClear and KeyRemoveRange give them back.
    const int32_t needLast = m > 0 ? (m - 1) / kKFCurveKeysPerBlock : -1;
    while (lastBlock_ < needLast) {
        void* block = KFCurveKeyBlockPool::Acquire();
        if (!block)
            return false;
        blocks_[++lastBlock_] = static_cast<KFCurveKey*>(block);
    }
    // Empties the key slots and drops their records, but the blocks stay attached for reuse.
    if (dropKeys) {
        for (int32_t i = 0; i < keyCount_; ++i) {
            ReleaseAttr(Key(i).attr);
            Key(i) = KFCurveKey{};
        }
        keyCount_ = 0;
    }
    Touch();
    return true;
}

void KFCurve::ReleaseTable()
{
    if (!blocks_)
        return;
    const int32_t entries = capacity_ / kKFCurveKeysPerBlock;
    if (TableBytes(entries) == kKFCurveBlockSize) {
        KFCurveKeyBlockPool::Release(blocks_);
    } else {
        FbxMemFree(blocks_);
        gBytes -= static_cast<uint32_t>(TableBytes(entries));
    }
    // capacity_ is left as it was; each caller sets it to match the new state.
    blocks_ = nullptr;
}

// Checks the storage rules: capacity is a whole number of table steps, entries up to lastBlock_
// are set and all later ones null, the keys fit in the blocks, and each key has a record.
bool KFCurve::IsStorageValid() const
{
    if (!blocks_)
        return capacity_ == 0 && lastBlock_ == -1 && keyCount_ == 0;
    const int32_t entries = capacity_ / kKFCurveKeysPerBlock;
    if (capacity_ % (kKFCurveTableStep * kKFCurveKeysPerBlock) != 0 || lastBlock_ >= entries)
        return false;
    for (int32_t b = 0; b < entries; ++b)
        if ((blocks_[b] != nullptr) != (b <= lastBlock_))
            return false;
    if (keyCount_ > (lastBlock_ + 1) * kKFCurveKeysPerBlock)
        return false;
    for (int32_t i = 0; i < keyCount_; ++i)
        if (!Key(i).attr)
            return false;
    return true;
}

void KFCurve::ReleaseAttr(KFCurveKeyAttr* attr)
{
    if (!attr)
        return;
    // The last reference returns the record to the store.
    if (--attr->refCount <= 0)
        KFCurveKeyAttrStore::Free(attr);
}

// Copy on write: returns a record that only key i uses, so that editing it leaves other keys and
// curves alone. Returns null if no copy can be allocated, and the key then keeps its old record.
KFCurveKeyAttr* KFCurve::OwnAttr(int32_t i)
{
    KFCurveKey& key = Key(i);
    // The default record is never handed out for editing, even with a count of one, because later
    // keys will share it.
    if (key.attr && key.attr->refCount == 1 && key.attr != KFCurveKeyAttrStore::Default())
        return key.attr;
    KFCurveKeyAttr* copy = KFCurveKeyAttrStore::Allocate();
    if (!copy)
        return nullptr;
    if (key.attr) {
        *copy = *key.attr;
        ReleaseAttr(key.attr);
    }
    // The assignment above also copied the source's reference count, which has to be replaced by
    // this key's single reference.
    copy->refCount = 1;
    key.attr = copy;
    ++stamp_;
    return copy;
}

void KFCurve::KeyMakeAttrUnique(int32_t i)
{
    OwnAttr(i);
}

// Opens a gap at p by moving keys p to n - 1 up by one. It runs from the last block backwards, so
// each block's last key is carried over before it is overwritten. The block for index n must
// already exist, which InsertAt ensures through Reserve. Slot p keeps its old contents and
// reference counts do not change, so the caller must overwrite the slot without releasing its
// record.
void KFCurve::ShiftUp(int32_t p)
{
    const int32_t n = keyCount_;
    const int32_t lastB = n / kKFCurveKeysPerBlock;
    const int32_t pb = p / kKFCurveKeysPerBlock;
    for (int32_t b = lastB; b > pb; --b) {
        // Number of keys to move inside this block. If a block held 4 keys and n were 10, the last
        // block would move 2, keys 8 and 9, and then take key 7 into slot 0.
        const int32_t hi = b == lastB ? n % kKFCurveKeysPerBlock : kKFCurveKeysPerBlock - 1;
        std::memmove(&blocks_[b][1], &blocks_[b][0], static_cast<size_t>(hi) * sizeof(KFCurveKey));
        blocks_[b][0] = blocks_[b - 1][kKFCurveKeysPerBlock - 1];
    }
    const int32_t hi = pb == lastB ? n % kKFCurveKeysPerBlock : kKFCurveKeysPerBlock - 1;
    const int32_t ps = p % kKFCurveKeysPerBlock;
    std::memmove(&blocks_[pb][ps + 1], &blocks_[pb][ps], static_cast<size_t>(hi - ps) * sizeof(KFCurveKey));
}

// Closes the gap at i by moving later keys down by one, first block to last. It neither releases
// the record of key i nor lowers keyCount_; the caller does both, and must fetch the record
// pointer first.
void KFCurve::ShiftDown(int32_t i)
{
    const int32_t n = keyCount_;
    const int32_t lastB = (n - 1) / kKFCurveKeysPerBlock;
    const int32_t ib = i / kKFCurveKeysPerBlock;
    for (int32_t b = ib; b <= lastB; ++b) {
        const int32_t from = b == ib ? i % kKFCurveKeysPerBlock : 0;
        const int32_t end = b == lastB ? (n - 1) % kKFCurveKeysPerBlock : kKFCurveKeysPerBlock - 1;
        if (end > from)
            std::memmove(&blocks_[b][from], &blocks_[b][from + 1], static_cast<size_t>(end - from) * sizeof(KFCurveKey));
        if (b < lastB)
            blocks_[b][kKFCurveKeysPerBlock - 1] = blocks_[b + 1][0];
    }
    // The vacated slot still holds a copy of the moved key, and its record pointer would otherwise
    // look like a second reference.
    Key(n - 1) = KFCurveKey{};
}

// --- Key access -------------------------------------------------------------------------------

KFCurveKeyData KFCurve::KeyGet(int32_t i) const
{
    KFCurveKeyData d;
    const KFCurveKey& key = Key(i);
    d.time = key.time;
    d.value = key.value;
    if (key.attr) {
        d.flags = key.attr->flags;
        std::memcpy(d.data, key.attr->data, sizeof d.data);
    }
    return d;
}

void KFCurve::KeySetTime(int32_t i, int64_t time)
{
    // The order of keys is not checked here. The caller must keep the time between its neighbours,
    // because FindKey depends on sorted times.
    Key(i).time = time;
    ++stamp_;
    NotifyChange(KFCURVE_CHANGE_KEY_TIME, i);
}

void KFCurve::KeySetValue(int32_t i, float value)
{
    Key(i).value = value;
    ++stamp_;
    NotifyChange(KFCURVE_CHANGE_KEY_VALUE, i);
}

// Writes key i, or adds it when i is at or past the end. The time must lie strictly between the
// neighbouring keys, otherwise nothing changes and false is returned.
bool KFCurve::KeySet(int32_t i, const KFCurveKeyData& data)
{
    if (i < 0)
        return false;
    if (i > 0 && i - 1 < keyCount_ && !(data.time > Key(i - 1).time))
        return false;
    if (i + 1 < keyCount_ && !(data.time < Key(i + 1).time))
        return false;
    if (i >= keyCount_ && !Reserve(i + 1, false))
        return false;
    Key(i).time = data.time;
    Key(i).value = data.value;
    ++stamp_;
    // Called while keyCount_ is still the old count: that is how KeySetAttr recognises an added
    // key, raises the count and sends the notices.
    KeySetAttr(i, data.flags, data.data);
    return true;
}

bool KFCurve::KeySetFromCurve(int32_t i, KFCurve& other, int32_t j)
{
    if (i < 0 || j < 0 || j >= other.keyCount_)
        return false;
    const KFCurveKey& src = other.Key(j);
    if (i > 0 && i - 1 < keyCount_ && !(src.time > Key(i - 1).time))
        return false;
    if (i + 1 < keyCount_ && !(src.time < Key(i + 1).time))
        return false;
    // src remains valid even if other is this same curve, since growing replaces the table but not
    // the blocks.
    if (!Reserve(i + 1, false))
        return false;
    const int32_t oldN = keyCount_;
    KFCurveKeyAttr* shared = src.attr;
    // Counted before the old record is released. If both keys already share one record, releasing
    // first could free it.
    if (shared)
        ++shared->refCount;
    ReleaseAttr(Key(i).attr);
    Key(i).time = src.time;
    Key(i).value = src.value;
    Key(i).attr = shared;
    Touch();
    if (i < oldN) {
        NotifyChange(KFCURVE_CHANGE_KEY_ALL, i);
    } else {
        KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();
        // Keys skipped between the old end and i receive the default record, so that each key
        // below keyCount_ has one.
        for (int32_t k = oldN; k < i; ++k) {
            Key(k).attr = def;
            ++def->refCount;
        }
        keyCount_ = i + 1;
        BeginEdit();
        NotifyChange(KFCURVE_CHANGE_KEY_ADDED, oldN);
        NotifyChange(KFCURVE_CHANGE_KEY_ADDED, i);
        EndEdit();
    }
    return true;
}

void KFCurve::KeySetAttr(int32_t i, uint32_t flags, const uint32_t* data)
{
    if (i < 0)
        return;
    const int32_t oldN = keyCount_;
    if (i >= oldN && !Reserve(i + 1, false))
        return;
    KFCurveKeyAttr wanted;
    wanted.flags = flags;
    std::memcpy(wanted.data, data, sizeof wanted.data);
    KFCurveKey& key = Key(i);
    // Equal content ends the call early: no private copy is made and no notice is sent.
    if (i < oldN && key.attr && key.attr->SameContent(wanted))
        return;
    // The write goes to a private record, so other keys that shared the old one keep their
    // settings.
    KFCurveKeyAttr* own = OwnAttr(i);
    if (!own)
        return;
    own->flags = flags;
    std::memcpy(own->data, data, sizeof own->data);
    ++stamp_;
    if (i < oldN) {
        NotifyChange(KFCURVE_CHANGE_KEY_ALL, i);
        return;
    }
    KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();
    for (int32_t k = oldN; k < i; ++k) {
        if (!Key(k).attr) {
            Key(k).attr = def;
            ++def->refCount;
        }
    }
    keyCount_ = i + 1;
    BeginEdit();
    // The pair of notices gives the first and last index of the added run.
    NotifyChange(KFCURVE_CHANGE_KEY_ADDED, oldN);
    NotifyChange(KFCURVE_CHANGE_KEY_ADDED, i);
    EndEdit();
}

int32_t KFCurve::GetSelectedKeyCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < keyCount_; ++i)
        if (KeyGetFlags(i) & KFCURVE_SELECT_POINT)
            ++count;
    return count;
}

void KFCurve::SelectAllKeys()
{
    BeginEdit();
    for (int32_t i = 0; i < keyCount_; ++i)
        if (KFCurveKeyAttr* a = Key(i).attr; a && a != KFCurveKeyAttrStore::Default())
            a->flags = (a->flags & ~(KFCURVE_SELECT_LEFT | KFCURVE_SELECT_RIGHT)) | KFCURVE_SELECT_POINT;
        else if (a)
            if (KFCurveKeyAttr* own = OwnAttr(i))
                own->flags = (own->flags & ~(KFCURVE_SELECT_LEFT | KFCURVE_SELECT_RIGHT)) | KFCURVE_SELECT_POINT;
    // A single notice with index -1 stands for the whole curve, whereas UnselectAllKeys reports
    // each key it changes.
    NotifyChange(KFCURVE_CHANGE_DISPLAY, -1);
    EndEdit();
}

void KFCurve::UnselectAllKeys()
{
    BeginEdit();
    for (int32_t i = keyCount_ - 1; i >= 0; --i) {
        if (!(KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            continue;
        if (KFCurveKeyAttr* own = OwnAttr(i)) {
            own->flags &= ~(KFCURVE_SELECT_POINT | KFCURVE_SELECT_LEFT | KFCURVE_SELECT_RIGHT);
            NotifyChange(KFCURVE_CHANGE_DISPLAY, i);
        }
    }
    EndEdit();
}

// --- Adding -----------------------------------------------------------------------------------

int32_t KFCurve::InsertAt(int64_t time, float value, KFCurveKeyAttr* shared, const KFCurveKeyData* data,
                          int32_t* index)
{
    // Adds a key in time order, or overwrites the key already at that time. The record comes from
    // shared by reference if given, otherwise from data, which must then not be null. Returns the
    // key's index, or -1 when storage or a record cannot be had.
    const int32_t n = keyCount_;
    if (n >= INT32_MAX - 1 || !Reserve(n + 1, false))
        return -1;
    int32_t p = 0;
    if (n > 0) {
        const double f = FindKey(time, index);
        // A whole number from FindKey means a key sits exactly at this time, so it is replaced and
        // the count stays the same.
        if (std::ceil(f) == f && f >= 0 && f < n) {
            const int32_t at = static_cast<int32_t>(f);
            if (shared) {
                ++shared->refCount;
                ReleaseAttr(Key(at).attr);
                Key(at).attr = shared;
                Key(at).value = value;
                Touch();
                NotifyChange(KFCURVE_CHANGE_KEY_ALL, at);
            } else {
                KFCurveKeyData d = *data;
                d.time = time;
                // KeySet refuses when a neighbour has the same time, which KeyAppend permits. The
                // time is already right in that case, so value and attributes are written
                // directly.
                if (!KeySet(at, d)) {
                    Key(at).value = value;
                    KeySetAttr(at, d.flags, d.data);
                }
                Touch();
            }
            if (index)
                *index = at;
            return at;
        }
        // The fraction rounds up to the insertion slot: 2.4 gives 3, -0.5 before the first key
        // gives 0, and n - 0.5 after the last gives n.
        p = static_cast<int32_t>(std::ceil(f));
        p = std::clamp(p, 0, n);
    }
    if (p < n)
        ShiftUp(p);
    KFCurveKey& key = Key(p);
    key.time = time;
    key.value = value;
    key.attr = nullptr;
    keyCount_ = n + 1;
    if (shared) {
        ++shared->refCount;
        key.attr = shared;
    } else {
        KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();
        KFCurveKeyAttr wanted;
        wanted.flags = data->flags;
        std::memcpy(wanted.data, data->data, sizeof wanted.data);
        // Default content shares the common record instead of taking a new one.
        if (wanted.SameContent(*def)) {
            key.attr = def;
            ++def->refCount;
        } else if (KFCurveKeyAttr* a = KFCurveKeyAttrStore::Allocate()) {
            *a = wanted;
            a->refCount = 1;
            key.attr = a;
        } else {
            // No record to give: the key cannot exist.
            ShiftDown(p);
            // ShiftDown works on a count that still includes the new key, so the count is lowered
            // only afterwards.
            --keyCount_;
            return -1;
        }
    }
    Touch();
    if (index)
        *index = p;
    NotifyChange(KFCURVE_CHANGE_KEY_ADDED, p);
    return p;
}

int32_t KFCurve::KeyAdd(int64_t time, const KFCurveKeyData& data, int32_t* index)
{
    return InsertAt(time, data.value, nullptr, &data, index);
}

int32_t KFCurve::KeyAddFromCurve(int64_t time, KFCurve& other, int32_t j, int32_t* index)
{
    if (j < 0 || j >= other.keyCount_ || !other.Key(j).attr)
        return -1;
    // The new key shares the other curve's record rather than copying it; a later edit through
    // OwnAttr separates them.
    return InsertAt(time, other.Key(j).value, other.Key(j).attr, nullptr, index);
}

int32_t KFCurve::KeyAddEvaluated(int64_t time, int32_t* index)
{
    KFCurveKeyData d;
    d.time = time;
    // Evaluated before the key goes in, so the value is the one the curve gives at this time
    // without it. The same index then serves as a search hint for KeyAdd.
    d.value = Evaluate(time, index);
    d.flags = kKFCurveDefaultFlags;
    d.data[2] = kKFCurveDefaultWeightWord;
    return KeyAdd(time, d, index);
}

int32_t KFCurve::KeyAppend(int64_t time, float value)
{
    const int32_t n = keyCount_;
    // Earlier times are refused but a time equal to the last key's is accepted. There is no
    // search, which makes this cheap for filling a curve in order.
    if (n > 0 && time < Key(n - 1).time)
        return -1;
    if (n >= INT32_MAX - 1 || !Reserve(n + 1, false))
        return -1;
    KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();
    Key(n) = KFCurveKey{time, def, value};
    ++def->refCount;
    keyCount_ = n + 1;
    Touch();
    // Only the counter records the change; unlike KeyAppendFromCurve, no notice is sent.
    ++changeCounter_;
    return n;
}

int32_t KFCurve::KeyAppendFromCurve(int64_t time, KFCurve& other, int32_t j)
{
    const int32_t n = keyCount_;
    if (j < 0 || j >= other.keyCount_ || !other.Key(j).attr)
        return -1;
    if (n > 0 && time < Key(n - 1).time)
        return -1;
    if (n >= INT32_MAX - 1 || !Reserve(n + 1, false))
        return -1;
    KFCurveKeyAttr* shared = other.Key(j).attr;
    ++shared->refCount;
    Key(n) = KFCurveKey{time, shared, other.Key(j).value};
    keyCount_ = n + 1;
    Touch();
    NotifyChange(KFCURVE_CHANGE_KEY_ADDED, n);
    return n;
}

// --- Removing ---------------------------------------------------------------------------------

bool KFCurve::KeyRemove(int32_t i)
{
    const int32_t n = keyCount_;
    if (i < 0 || i >= n)
        return false;
    BeginEdit();
    if (n == 1) {
        // A curve that loses its last key keeps that key's value as its default value.
        defaultValue_ = Key(0).value;
        NotifyChange(KFCURVE_CHANGE_DEFAULT, -1);
    }
    const bool keepTangent = i < n - 1;
    KFCurveTangentInfo saved;
    // The left side of key i + 1 is stored in the record of key i, so it would be lost with it. It
    // is read before the removal and written back at index i, where that key then stands.
    if (keepTangent)
        saved = KeyGetLeftTangentInfo(i + 1);
    // Fetched first because ShiftDown overwrites the slot that points to it.
    KFCurveKeyAttr* removed = Key(i).attr;
    ShiftDown(i);
    ReleaseAttr(removed);
    keyCount_ = n - 1;
    Touch();
    if (keepTangent)
        KeySetLeftTangentInfo(i, saved, false);
    NotifyChange(KFCURVE_CHANGE_KEY_REMOVED, i);
    EndEdit();
    return true;
}

// Removes keys first to last, both included, after clamping them to the curve. An empty curve
// gives false; a range that is empty after clamping gives true and changes nothing.
bool KFCurve::KeyRemoveRange(int32_t first, int32_t last)
{
    const int32_t n = keyCount_;
    if (n == 0)
        return false;
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first > last)
        return true;
    if (first == last)
        return KeyRemove(first);
    if (first == 0 && last == n - 1) {
        // Read before KeyClear gives the blocks away.
        const float firstValue = Key(0).value;
        BeginEdit();
        KeyClear();
        defaultValue_ = firstValue;
        NotifyChange(KFCURVE_CHANGE_DEFAULT, -1);
        EndEdit();
        return true;
    }
    BeginEdit();
    KFCurveTangentInfo saved;
    if (last + 1 < n)
        saved = KeyGetLeftTangentInfo(last + 1);
    // Records are released before the copying below overwrites the pointers to them.
    for (int32_t k = first; k <= last; ++k)
        ReleaseAttr(Key(k).attr);
    const int32_t removed = last - first + 1;
    // With 10 keys and range 2 to 4, keys 5 to 9 move to slots 2 to 6 and slots 7 to 9 are
    // cleared. The references move along with the keys, so the old slots are blanked and not
    // released.
    for (int32_t k = first; k + removed < n; ++k)
        Key(k) = Key(k + removed);
    for (int32_t k = n - removed; k < n; ++k)
        Key(k) = KFCurveKey{};
    keyCount_ = n - removed;
    // Blocks past the remaining keys go back to the pool.
    const int32_t needLast = keyCount_ > 0 ? (keyCount_ - 1) / kKFCurveKeysPerBlock : -1;
    while (lastBlock_ > needLast) {
        KFCurveKeyBlockPool::Release(blocks_[lastBlock_]);
        blocks_[lastBlock_--] = nullptr;
    }
    Touch();
    // A left tangent needs a key before it and a key at first, so nothing is restored when the
    // range touched either end.
    if (first < keyCount_ && first > 0)
        KeySetLeftTangentInfo(first, saved, false);
    NotifyChange(KFCURVE_CHANGE_KEY_REMOVED, first);
    NotifyChange(KFCURVE_CHANGE_KEY_REMOVED, last);
    EndEdit();
    return true;
}

int32_t KFCurve::KeyRemoveTimeRange(int64_t start, int64_t stop, bool inclusive)
{
    if (keyCount_ == 0)
        return 0;
    int32_t hint = 0;
    const double fs = FindKey(start, &hint);
    const double fe = FindKey(stop, &hint);
    int32_t first = static_cast<int32_t>(std::ceil(std::max(fs, -1.0)));
    int32_t last = static_cast<int32_t>(std::floor(fe));
    if (!inclusive) {
        // Only a whole position is an exact hit on a boundary; a fractional one was already
        // rounded inward.
        if (std::ceil(fs) == fs)
            ++first;
        if (std::floor(fe) == fe)
            --last;
    }
    first = std::max(first, 0);
    last = std::min(last, keyCount_ - 1);
    if (first > last)
        return 0;
    KeyRemoveRange(first, last);
    return last - first + 1;
}

void KFCurve::KeyClear()
{
    const int32_t n = keyCount_;
    // Records first, then the blocks that hold the pointers to them, then the table that holds the
    // blocks. capacity_ is reset last because ReleaseTable reads it.
    for (int32_t i = 0; i < n; ++i)
        ReleaseAttr(Key(i).attr);
    for (int32_t b = 0; b <= lastBlock_; ++b)
        KFCurveKeyBlockPool::Release(blocks_[b]);
    ReleaseTable();
    keyCount_ = 0;
    capacity_ = 0;
    lastBlock_ = -1;
    Touch();
    BeginEdit();
    NotifyChange(KFCURVE_CHANGE_KEY_REMOVED, 0);
    NotifyChange(KFCURVE_CHANGE_KEY_REMOVED, n);
    EndEdit();
}

void KFCurve::KeyShrink()
{
    const int32_t needLast = keyCount_ > 0 ? (keyCount_ - 1) / kKFCurveKeysPerBlock : -1;
    while (lastBlock_ > needLast) {
        KFCurveKeyBlockPool::Release(blocks_[lastBlock_]);
        blocks_[lastBlock_--] = nullptr;
    }
    if (keyCount_ == 0) {
        ReleaseTable();
        capacity_ = 0;
    } else {
        const int32_t entries = ((keyCount_ + 1343) / 1344) * kKFCurveTableStep;
        // The table is replaced only if fewer steps suffice. If the smaller one cannot be
        // allocated, the larger one simply stays in use.
        if (entries < capacity_ / kKFCurveKeysPerBlock) {
            KFCurveKey** table = nullptr;
            if (TableBytes(entries) == kKFCurveBlockSize) {
                table = static_cast<KFCurveKey**>(KFCurveKeyBlockPool::Acquire());
            } else {
                table = static_cast<KFCurveKey**>(FbxMemCalloc(static_cast<size_t>(entries), sizeof(KFCurveKey*)));
                if (table)
                    gBytes += static_cast<uint32_t>(TableBytes(entries));
            }
            if (table) {
                // Copies just the entries in use, as the old table is longer than the new one.
                std::memcpy(table, blocks_, static_cast<size_t>(TableBytes(lastBlock_ + 1)));
                ReleaseTable();
                blocks_ = table;
                capacity_ = entries * kKFCurveKeysPerBlock;
            }
        }
    }
    if (!IsStorageHeld())
        MergeAttributes(0, keyCount_ - 2);
    Touch();
}

// --- Finding and moving -----------------------------------------------------------------------

int32_t KFCurve::LastAtOrBefore(int64_t t, int32_t lo, int32_t hi) const
{
    // Keys are mostly evenly spaced: a guess by proportion usually lands on the interval at once.
    for (int32_t probe = 0; probe < 2 && hi > lo; ++probe) {
        // Returns the last index in lo to hi whose time is at or before t. The caller must ensure
        // that key lo is at or before t; each step below keeps that true.
        const int64_t tlo = Key(lo).time, thi = Key(hi).time;
        if (thi <= t)
            return hi;
        // With keys 0 and 10 at times 0 and 100, t = 37 guesses key 3. Two such probes are tried
        // before halving takes over, so uneven spacing costs little.
        int32_t g = lo + static_cast<int32_t>(Fraction(t, tlo, thi) * (hi - lo));
        // Held below hi so that the key after the guess can be read.
        g = std::clamp(g, lo, hi - 1);
        if (Key(g).time <= t) {
            if (Key(g + 1).time > t)
                return g;
            lo = g + 1;
        } else {
            // This cannot fall below lo: key g is after t while key lo is not, so g is greater
            // than lo.
            hi = g - 1;
        }
    }
    // Halving without branches on the comparisons.
    int32_t len = hi - lo + 1;
    // len counts the candidates starting at lo, and key lo stays at or before t throughout. Five
    // candidates shrink to 3, 2 and then 1.
    while (len > 1) {
        const int32_t half = len / 2;
        lo = Key(lo + half).time <= t ? lo + half : lo;
        len -= half;
    }
    return lo;
}

// Returns the position of t among the keys: a whole number on a key, a fraction between two, -1
// for an empty curve, -0.5 before the first key and n - 0.5 after the last. With keys at 0, 10 and
// 20, t = 15 gives 1.5. Times must be sorted.
double KFCurve::FindKey(int64_t t, int32_t* hint)
{
    // Without a caller's hint the curve's own remembered_ is used and updated, so even a plain
    // search changes the curve's state.
    int32_t& h = hint ? *hint : remembered_;
    const int32_t n = keyCount_;
    if (n == 0)
        return -1.0;
    // Any hint is accepted, including one left over from before keys were removed, since it is
    // clamped into the current range.
    const int32_t s = h < 0 ? 0 : (h >= n ? n - 1 : h);
    const int64_t ts = Key(s).time;
    if (t < ts) {
        // Down from the hint: a few keys one by one, then by halving.
        int32_t k = s - 1;
        for (int32_t steps = 0; k >= 0 && steps < kLinearSteps; --k, ++steps) {
            const int64_t tk = Key(k).time;
            // Key k + 1 is already known to be after t, so the first key at or before t ends the
            // search.
            if (t >= tk) {
                h = k;
                return k + Fraction(t, tk, Key(k + 1).time);
            }
        }
        if (k < 0 || t < Key(0).time) {
            h = 0;
            return -0.5;
        }
        // The test above established that key 0 is at or before t, as LastAtOrBefore requires.
        const int32_t lo = LastAtOrBefore(t, 0, k);
        h = lo;
        return lo + Fraction(t, Key(lo).time, Key(lo + 1).time);
    }
    if (t == ts) {
        h = s;
        return s;
    }
    int32_t k = s;
    for (int32_t steps = 0; k + 1 < n && steps < kLinearSteps; ++k, ++steps) {
        const int64_t tn = Key(k + 1).time;
        if (tn >= t) {
            // Going up, the hint becomes the key at or after t; going down, it becomes the key at
            // or before it.
            h = k + 1;
            if (tn == t)
                return k + 1;
            return k + Fraction(t, Key(k).time, tn);
        }
    }
    if (k + 1 >= n || Key(n - 1).time < t) {
        // One past the last key; the next call clamps it back.
        h = n;
        return n - 0.5;
    }
    // The first key at or after t: one past the last key before it (t > time(k), so t - 1 is safe).
    const int32_t lo = LastAtOrBefore(t - 1, k, n - 1) + 1;
    h = lo;
    const int64_t tl = Key(lo).time;
    if (tl == t)
        return lo;
    return (lo - 1) + Fraction(t, Key(lo - 1).time, tl);
}

// Appends matching indices after the *outCount already present, so the caller must set that count
// beforehand. Both bounds are inclusive, and matches beyond outCapacity are dropped without a
// sign.
void KFCurve::FindKeysByValue(int32_t* out, int32_t* outCount, int32_t outCapacity, int32_t first, int32_t last,
                              float low, float high) const
{
    first = std::max(first, 0);
    last = std::min(last, keyCount_ - 1);
    for (int32_t i = first; i <= last; ++i) {
        const float v = Key(i).value;
        if (low <= v && v <= high && *outCount < outCapacity)
            out[(*outCount)++] = i;
    }
}

// Moves key i to time t and returns its new index, or -1 for a bad index. If it stays clear of the
// neighbour in its direction of travel, only the time changes; otherwise the key is taken out and
// inserted again in order.
int32_t KFCurve::KeyMove(int32_t i, int64_t t)
{
    const int32_t n = keyCount_;
    if (i < 0 || i >= n)
        return -1;
    BeginEdit();
    // In 128 bits: a key may move across most of the time range.
    using Wide = __int128;
    const int64_t tol = gKeyTimeTolerance;
    const bool left = t <= Key(i).time;
    // With keys at 0, 100 and 200 and a tolerance of 10, moving the middle key to 150 is done in
    // place, while 195 leaves a gap of 5 and takes the longer path.
    const bool pastLeft = left && i > 0 && Wide(t) - Key(i - 1).time < tol;
    const bool pastRight = !left && i < n - 1 && Wide(Key(i + 1).time) - t < tol;
    int32_t result = i;
    if (pastLeft || pastRight) {
        int32_t hint = i;
        // InsertAt would overwrite a key found at exactly t, so t advances by the tolerance until
        // the time is free: with a key at 200, the next try is 210.
        while (true) {
            const double f = FindKey(t, &hint);
            if (std::floor(f) != f || f < 0 || f > n - 1)
                break;
            // Stops before the addition could overflow.
            if (t > INT64_MAX - tol)
                break;
            t += tol;
        }
        // Both tangents are read while the key still has its old neighbours, and written back once
        // it has its new ones.
        const KFCurveTangentInfo left = KeyGetLeftTangentInfo(i);
        const KFCurveTangentInfo right = KeyGetRightTangentInfo(i);
        const KFCurveKeyData data = KeyGet(i);
        KFCurveKeyAttr* attr = Key(i).attr;
        // An extra reference keeps the record alive while KeyRemove drops the key's own. It is
        // given back after InsertAt has taken one for the new key.
        ++attr->refCount;
        KeyRemove(i);
        result = InsertAt(t, data.value, attr, nullptr, nullptr);
        ReleaseAttr(attr);
        if (result >= 0) {
            KeySetLeftTangentInfo(result, left, true);
            KeySetRightTangentInfo(result, right, true);
        }
    } else {
        Key(i).time = t;
        Touch();
        NotifyChange(KFCURVE_CHANGE_KEY_TIME, i);
    }
    EndEdit();
    return result;
}
