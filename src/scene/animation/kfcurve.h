/*
 * Holds a curve of timed float keys and computes its value at a time, between its keys or beyond
 * them. An edit reaches a key through its block, detaches the key's shared attribute record when
 * that is to change, and reports through NotifyChange, which calls the callbacks at once or,
 * between BeginEdit and EndEdit, gathers the changes for one call at the end. A lookup gives a
 * fractional key position, so 2.4 lies between keys 2 and 3. Edits advance a stamp that outdates
 * the cached interval. The left tangent of a key is stored in the record of the key before it, so
 * adding or replacing a key can disturb its neighbours.
 */
#pragma once
// KFCurve: the keyframe-curve engine under every animation curve. Keys (tick time, float value,
// shared attribute record) live in pooled blocks of 42; attribute records are shared by runs of
// keys and copied on write. Split over kfcurve_key.cpp (storage, adding, finding, removing),
// kfcurve_tangent.cpp (derivatives and attribute setters), kfcurve_eval.cpp (evaluation and
// extrapolation), kfcurve_edit.cpp (notification, merging, copying, shape-keeping insertion) and
// kfcurve_records.cpp (file records).

#include "foundation/time.h"

#include <cstdint>

class FbxFieldStream;
class KFCurve;

// Key attribute flag bits.
inline constexpr uint32_t KFCURVE_INTERPOLATION_CONSTANT = 0x2;
inline constexpr uint32_t KFCURVE_INTERPOLATION_LINEAR = 0x4;
inline constexpr uint32_t KFCURVE_INTERPOLATION_CUBIC = 0x8;
// Union of the three interpolation bits (0x2 | 0x4 | 0x8). Masking a key's flags with it yields
// the interpolation alone, as KeyGetInterpolation does.
inline constexpr uint32_t KFCURVE_INTERPOLATION_ALL = 0xE;
inline constexpr uint32_t KFCURVE_CONSTANT_STANDARD = 0x0;
// Same bit as KFCURVE_TANGENT_AUTO. The interpolation bits decide which meaning applies, so code
// that tests for an auto tangent has to check for cubic interpolation as well.
inline constexpr uint32_t KFCURVE_CONSTANT_NEXT = 0x100;
inline constexpr uint32_t KFCURVE_TANGENT_AUTO = 0x100;
inline constexpr uint32_t KFCURVE_TANGENT_TCB = 0x200;
inline constexpr uint32_t KFCURVE_TANGENT_USER = 0x400;
inline constexpr uint32_t KFCURVE_GENERIC_BREAK = 0x800;
// Two bits together: user (0x400) and break (0x800). Testing a key with & KFCURVE_TANGENT_USER
// therefore matches broken user tangents too; to tell the two apart, compare the flags masked with
// KFCURVE_TANGENT_TYPE_MASK.
inline constexpr uint32_t KFCURVE_TANGENT_BREAK = 0xC00;
// Auto (0x100) plus break (0x800), so a test for the auto bit matches this mode as well.
inline constexpr uint32_t KFCURVE_TANGENT_AUTO_BREAK = 0x900;
inline constexpr uint32_t KFCURVE_GENERIC_CLAMP = 0x1000;
inline constexpr uint32_t KFCURVE_GENERIC_TIME_INDEPENDENT = 0x2000;
inline constexpr uint32_t KFCURVE_GENERIC_CLAMP_PROGRESSIVE = 0x4000;
// Covers auto, TCB, user and break, and leaves out the clamp and time-independent bits. A clamped
// auto key, 0x1100, gives 0x100 under this mask.
inline constexpr uint32_t KFCURVE_TANGENT_TYPE_MASK = 0xF00;
// The type mask widened by clamp (0x1000), time-independent (0x2000) and progressive clamp
// (0x4000). Use it to carry a whole tangent mode from one key to another, as KeyInsert does.
inline constexpr uint32_t KFCURVE_TANGENT_MODE_MASK = 0x7F00;
inline constexpr uint32_t KFCURVE_SELECT_POINT = 0x10000;
inline constexpr uint32_t KFCURVE_SELECT_LEFT = 0x20000;
inline constexpr uint32_t KFCURVE_SELECT_RIGHT = 0x40000;
inline constexpr uint32_t KFCURVE_MARKED_FOR_MANIP = 0x80000;
inline constexpr uint32_t KFCURVE_TANGENT_SHOW_LEFT = 0x100000;
inline constexpr uint32_t KFCURVE_TANGENT_SHOW_RIGHT = 0x200000;
inline constexpr uint32_t KFCURVE_TANGENT_SHOW_BOTH = 0x300000;
inline constexpr uint32_t KFCURVE_WEIGHTED_RIGHT = 0x1000000;
// Concerns the left side of the following key, whose weight is kept in this key's record. The
// velocity bits below are split in the same way.
inline constexpr uint32_t KFCURVE_WEIGHTED_NEXT_LEFT = 0x2000000;
inline constexpr uint32_t KFCURVE_WEIGHTED_ALL = 0x3000000;
inline constexpr uint32_t KFCURVE_VELOCITY_RIGHT = 0x10000000;
inline constexpr uint32_t KFCURVE_VELOCITY_NEXT_LEFT = 0x20000000;
inline constexpr uint32_t KFCURVE_VELOCITY_ALL = 0x30000000;

// Change flags reported to callbacks.
inline constexpr uint32_t KFCURVE_CHANGE_DEFAULT = 0x1;
inline constexpr uint32_t KFCURVE_CHANGE_KEY = 0x10;
inline constexpr uint32_t KFCURVE_CHANGE_DISPLAY = 0x100;
inline constexpr uint32_t KFCURVE_CHANGE_DESTROYED = 0x200;
// The key change codes all contain the common bit 0x10, so a test with & against a whole code
// succeeds for a key change of another sort. To detect added keys, test the distinguishing bit
// 0x800 alone, as EndEdit does.
inline constexpr uint32_t KFCURVE_CHANGE_KEY_ADDED = 0x810;
inline constexpr uint32_t KFCURVE_CHANGE_KEY_REMOVED = 0x1010;
inline constexpr uint32_t KFCURVE_CHANGE_KEY_VALUE = 0x2010;
inline constexpr uint32_t KFCURVE_CHANGE_KEY_TIME = 0x4010;
inline constexpr uint32_t KFCURVE_CHANGE_KEY_ATTR = 0x8010;
// Value, time and attribute changes joined (0x2000 | 0x4000 | 0x8000, plus 0x10). Added and
// removed keys are not part of it.
inline constexpr uint32_t KFCURVE_CHANGE_KEY_ALL = 0xE010;

// Extrapolation modes.
inline constexpr int32_t KFCURVE_EXTRAPOLATION_NONE = 0;
inline constexpr int32_t KFCURVE_EXTRAPOLATION_CONSTANT = 1;
inline constexpr int32_t KFCURVE_EXTRAPOLATION_REPETITION = 2;
inline constexpr int32_t KFCURVE_EXTRAPOLATION_MIRROR_REPETITION = 3;
inline constexpr int32_t KFCURVE_EXTRAPOLATION_KEEP_SLOPE = 4;
inline constexpr int32_t KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION = 5;

// Options of KFCurve::KeyInsertKeepingShape.
inline constexpr int32_t KFCURVE_INSERT_FLAT_TENSION = 0x100000;
// For a TCB key this option sets continuity to -1, while the tension option above sets tension to
// 1. For other cubic keys the two options have the same effect, since either one turns on the flat
// handling.
inline constexpr int32_t KFCURVE_INSERT_FLAT_CONTINUITY = 0x200000;
// Asks for the weighted interval around the new key to be cut in two with fresh weights and
// slopes. With this option KeyInsertKeepingShape refuses to work on an existing key and returns
// false.
inline constexpr int32_t KFCURVE_INSERT_WEIGHTED_SPLIT = 0x400000;

// Fixes how a key index splits into block and slot: key 100 is in block 100 / 42 = 2, slot 100 %
// 42 = 16. The key loops of CopyFrom and KeySetBuffer rely on the same split.
inline constexpr int32_t kKFCurveKeysPerBlock = 42;
inline constexpr int32_t kKFCurveBlockSize = 1024;
inline constexpr int32_t kKFCurveTableStep = 32; // block-table entries per 1344 keys
// Marks an empty evaluation cache or an unset candidate, and stands for "no time given" in
// KeyInsertKeepingShape. A value can therefore not be cached at this very time: HasCache would
// report nothing.
inline constexpr int64_t kKFCurveNoCache = INT64_MAX;
inline constexpr float kKFCurveDefaultWeight = 0.33333334f;
inline constexpr float kKFCurveMinWeight = 1.0001e-4f;
inline constexpr float kKFCurveMaxWeight = 0.99f;
// Cubic (0x8), auto tangent (0x100) and time-independent (0x2000) combined: 0x2108.
inline constexpr uint32_t kKFCurveDefaultFlags = 0x2108;
inline constexpr uint32_t kKFCurveDefaultWeightWord = 0x0D050D05; // 3333 and 3333

// Fixed-point weight and velocity halves of a data word.
int16_t KFCurveFixedFromReal(float x);
float KFCurveRealFromFixed(int16_t x);

// Settings of the interval that starts at a key: the key's right tangent and the left tangent of
// the next key. Word 0 holds the right slope or auto value and word 1 the next key's left one. For
// a TCB key the first three words are tension, continuity and bias instead. A record may serve
// many keys and several curves, so detach it before writing for one key.
struct KFCurveKeyAttr {
    uint32_t flags = 0;
    uint32_t data[4] = {0, 0, 0, 0}; // words 0, 1 (floats), 2 (float or two int16), 3 (two int16)
    // One count for each key that points here, whichever curve the key is in. Raise it when
    // storing the pointer in a key, and drop it through ReleaseAttr. It is not part of the
    // content, so copying a whole record copies a count that must then be reset, as KeySetBuffer
    // does.
    int32_t refCount = 0;

    // Words are stored as raw 32-bit patterns. Go through this and SetData to use one as a float,
    // since reading the array directly gives an integer.
    float Data(int w) const;
    void SetData(int w, float v);
    // Weights (word 2) and velocities (word 3): right half is index 0, next-left half index 1.
    int16_t Half(int word, int half) const { return static_cast<int16_t>(half ? (data[word] >> 16) : (data[word] & 0xFFFF)); }
    void SetHalf(int word, int half, int16_t v);
    // Same flags and data words (words 0 and 1 compared as floats).
    bool SameContent(const KFCurveKeyAttr& o) const;
    // Builds flags and words from the parts of a key's settings, clearing the show bits.
    void Set(uint32_t interpolation, uint32_t tangentMode, float data0, float data1, uint32_t weightedFlags,
             float rightWeight, float nextLeftWeight, float rightVelocity, float nextLeftVelocity);
};

// Plain data that is copied with memcpy between blocks. Such a copy duplicates the attr pointer
// without counting it, so the copier has to raise refCount for each key itself.
struct KFCurveKey {
    int64_t time;
    // May be null: KeyGetFlags and KeyGetDataFloat then answer 0, and MergeAttributes passes the
    // key by.
    KFCurveKeyAttr* attr;
    float value;
};
// On a 64-bit platform a key takes 24 bytes with padding, so 42 keys need 1008 of the 1024 bytes.
// Only 16 bytes remain, and any growth of KFCurveKey that adds to its padded size breaks this
// check.
static_assert(sizeof(KFCurveKey) * kKFCurveKeysPerBlock <= kKFCurveBlockSize);

// A key detached from storage: flags and data words are held by value, so it stays valid after the
// curve changes and needs no reference counting.
struct KFCurveKeyData {
    int64_t time = 0;
    float value = 0;
    uint32_t flags = 0;
    uint32_t data[4] = {0, 0, 0, 0};
};

// One side of a key's tangent, gathered from whichever records hold it. KeyInsertKeepingShape
// reads these for the neighbouring keys before it inserts and writes them back afterwards, because
// the insertion changes which record serves which side.
struct KFCurveTangentInfo {
    float derivative = 0;
    float weight = kKFCurveDefaultWeight;
    float velocity = 0;
    float autoValue = 0;
    bool weighted = false;
    bool velocityOn = false;
};

// Changes gathered since the last delivery. Callbacks receive a pointer to the curve's own record,
// which is reset after they have run, so a callback that needs the data later must copy it.
struct KFCurveChange {
    uint32_t flags = 0;
    uint8_t reserved = 0;
    // Lowest and highest key index reported. An index of -1 means no single key, and it sets first
    // back to -1 even after real indices were recorded, so users must clamp it before indexing.
    int32_t first = -1;
    int32_t last = -1;
    // Number of reports, not of distinct keys. Anything above zero tells EndEdit and
    // SetImmediateNotify that there is something to deliver.
    int32_t count = 0;
};

using KFCurveChangeCallback = int32_t (*)(KFCurve* curve, KFCurveChange* change, void* data);

// The process-wide attribute records: a pool of records and the default attribute.
class KFCurveKeyAttrStore {
public:
    static KFCurveKeyAttr* Allocate(); // zeroed, reference count 0; null when out of memory
    static void Free(KFCurveKeyAttr* attr);
    static KFCurveKeyAttr* Default();
    static int32_t LiveCount();
};

// The process-wide key-block pool; made by the first manager, released by the last.
class KFCurveKeyBlockPool {
public:
    static void CreateGlobals();
    static void ReleaseGlobals();
    // Room for kKFCurveKeysPerBlock keys; being zeroed, its slots start out with null attribute
    // pointers.
    static void* Acquire(); // zeroed block of 1024 bytes, null when out of memory
    static void Release(void* block);
    static void SetGlobalSpareCount(int32_t count);
    static int32_t GetGlobalBlockSize();
    static void PurgeGlobal();
    // Bytes of key storage allocated and not yet freed.
    static uint32_t GetByteCount();
    static bool Exists();
};

extern bool gKFCurveTcbLeftVariant;
inline bool KFCurveGetTcbLeftDerivativeVariant() { return gKFCurveTcbLeftVariant; }
void KFCurveSetTcbLeftDerivativeVariant(bool on);

class KFCurve {
public:
    static KFCurve* Create();
    static void Destroy(KFCurve* curve);

    KFCurve();
    virtual ~KFCurve();
    KFCurve(const KFCurve&) = delete;
    KFCurve& operator=(const KFCurve&) = delete;

    // ---- Plain accessors ----
    int32_t GetKeyCount() const { return keyCount_; }
    void GetColor(float* rgb) const;
    void SetColor(const float* rgb);
    float GetDefaultValue() const { return defaultValue_; }
    void SetDefaultValue(float value);
    int32_t GetTag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }
    bool ReserveKeys(int32_t count, bool dropKeys = false);
    [[nodiscard]] bool Reserve(int32_t count, bool dropKeys);
    // While either hold is set, EndEdit leaves the attribute records unmerged.
    bool IsStorageHeld() const { return (state_ & (kHoldA | kHoldB)) != 0; }
    bool GetStorageHold1() const { return (state_ & kHoldA) != 0; }
    void SetStorageHold1(bool on) { SetState(kHoldA, on); }
    bool GetStorageHold2() const { return (state_ & kHoldB) != 0; }
    void SetStorageHold2(bool on) { SetState(kHoldB, on); }
    bool IsStorageValid() const;
    // Slots for which the table has room, counted in blocks: a capacity of 1344 keys gives 32.
    // Blocks that really exist are counted by GetAllocatedBlockCount.
    int32_t GetBlockTableSize() const { return capacity_ / kKFCurveKeysPerBlock; }
    int32_t GetAllocatedBlockCount() const { return lastBlock_ + 1; }

    // ---- Key access ----
    KFCurveKeyData KeyGet(int32_t i) const;
    int64_t KeyGetTime(int32_t i) const { return Key(i).time; }
    float KeyGetValue(int32_t i) const { return Key(i).value; }
    const KFCurveKeyAttr* KeyGetAttr(int32_t i) const { return Key(i).attr; }
    // A key without a record reads as flags 0, which means neither an interpolation nor a tangent
    // mode is set.
    uint32_t KeyGetFlags(int32_t i) const { return Key(i).attr ? Key(i).attr->flags : 0; }
    uint32_t KeyGetInterpolation(int32_t i) const { return KeyGetFlags(i) & KFCURVE_INTERPOLATION_ALL; }
    uint32_t KeyGetTangentMode(int32_t i) const { return KeyGetFlags(i) & KFCURVE_TANGENT_MODE_MASK; }
    // Reads the stored word as it is. Whether word 0 is a slope, an auto value or a tension
    // depends on the key's tangent mode, so check the flags first.
    float KeyGetDataFloat(int32_t i, int word) const { return Key(i).attr ? Key(i).attr->Data(word) : 0.0f; }
    void KeySetTime(int32_t i, int64_t time);
    void KeySetValue(int32_t i, float value);
    bool KeySet(int32_t i, const KFCurveKeyData& data);
    bool KeySetFromCurve(int32_t i, KFCurve& other, int32_t j);
    void KeySetAttr(int32_t i, uint32_t flags, const uint32_t* data);
    void KeyMakeAttrUnique(int32_t i);
    int32_t GetSelectedKeyCount() const;
    void SelectAllKeys();
    void UnselectAllKeys();

    // ---- Adding and removing ----
    int32_t KeyAdd(int64_t time, const KFCurveKeyData& data, int32_t* index = nullptr);
    int32_t KeyAddFromCurve(int64_t time, KFCurve& other, int32_t j, int32_t* index = nullptr);
    int32_t KeyAddEvaluated(int64_t time, int32_t* index = nullptr);
    int32_t KeyAppend(int64_t time, float value);
    int32_t KeyAppendFromCurve(int64_t time, KFCurve& other, int32_t j);
    bool KeyRemove(int32_t i);
    bool KeyRemoveRange(int32_t first, int32_t last);
    int32_t KeyRemoveTimeRange(int64_t start, int64_t stop, bool inclusive);
    void KeyClear();
    void KeyShrink();

    // ---- Finding and moving ----
    double FindKey(int64_t time, int32_t* hint = nullptr);
    void FindKeysByValue(int32_t* out, int32_t* outCount, int32_t outCapacity, int32_t first, int32_t last, float low,
                         float high) const;
    int32_t KeyMove(int32_t i, int64_t time);
    static int64_t GetKeyTimeTolerance();

    // ---- Tangents ----
    float KeyGetLeftDerivative(int32_t i) const;
    float KeyGetRightDerivative(int32_t i) const;
    void KeySetLeftDerivative(int32_t i, float d);
    void KeySetRightDerivative(int32_t i, float d);
    float KeyGetLeftAuto(int32_t i, bool checkFlat = false) const;
    float KeyGetRightAuto(int32_t i, bool checkFlat = false) const;
    void KeySetLeftAuto(int32_t i, float a);
    void KeySetRightAuto(int32_t i, float a);
    void KeyIncLeftDerivative(int32_t i, float d);
    void KeyIncRightDerivative(int32_t i, float d);
    KFCurveTangentInfo KeyGetLeftTangentInfo(int32_t i) const;
    KFCurveTangentInfo KeyGetRightTangentInfo(int32_t i) const;
    void KeySetLeftTangentInfo(int32_t i, const KFCurveTangentInfo& info, bool forceDerivative = false);
    // The right side lies in key i's own record, whereas the left side of key i lies in the record
    // of key i - 1.
    void KeySetRightTangentInfo(int32_t i, const KFCurveTangentInfo& info, bool forceDerivative = false);
    float KeyGetLeftControlValue(int32_t i) const;
    float KeyGetRightControlValue(int32_t i) const;
    void KeySetLeftControlValue(int32_t i, float x);
    void KeySetRightControlValue(int32_t i, float x);
    bool KeyIsLeftWeighted(int32_t i) const;
    bool KeyIsRightWeighted(int32_t i) const;
    void KeySetLeftWeighted(int32_t i, bool on);
    void KeySetRightWeighted(int32_t i, bool on);
    float KeyGetLeftWeight(int32_t i) const;
    float KeyGetRightWeight(int32_t i) const;
    void KeySetLeftWeight(int32_t i, float w, bool adjustTangent = false);
    void KeySetRightWeight(int32_t i, float w, bool adjustTangent = false);
    bool KeyIsLeftVelocity(int32_t i) const;
    bool KeyIsRightVelocity(int32_t i) const;
    void KeySetLeftVelocityFlag(int32_t i, bool on);
    void KeySetRightVelocityFlag(int32_t i, bool on);
    float KeyGetLeftVelocity(int32_t i) const;
    float KeyGetRightVelocity(int32_t i) const;
    void KeySetLeftVelocity(int32_t i, float v);
    void KeySetRightVelocity(int32_t i, float v);
    void KeySetAttrData(int32_t i, int32_t word, float value);
    void KeySetAttrDataRaw(int32_t i, int32_t word, float value);
    void KeySetTangentMode(int32_t i, uint32_t mode, bool noTimeIndependent = false);
    void KeySetInterpolation(int32_t i, uint32_t interpolation);
    void KeySetConstantMode(int32_t i, uint32_t mode);
    void KeySetBreak(int32_t i, bool on);
    void KeySetWeightedFlags(int32_t i, uint32_t bits, uint32_t mask);
    void KeySetVelocityFlags(int32_t i, uint32_t bits, uint32_t mask);
    void KeySetShowFlags(int32_t i, uint32_t bits);
    void ClearTangentShowFlags();
    void KeySetTCB(int32_t i, int64_t time, float value, float tension, float continuity, float bias);
    void KeySetAll(int32_t i, int64_t time, float value, uint32_t interpolation, uint32_t tangentMode, float data0,
                   float data1, uint32_t weightedFlags, float rightWeight, float nextLeftWeight,
                   float rightVelocity, float nextLeftVelocity);
    void KeySetInterpolationAll(bool selectedOnly, uint32_t interpolation);
    void KeySetTangentModeAll(bool selectedOnly, uint32_t mode);
    void KeyScaleDerivatives(int32_t i, float factor);
    void KeyScaleTangentAt(int32_t i, float factor);
    bool KeyIsUnbiasedAuto(int32_t i) const;
    bool HasUnbiasedAutoKey() const;
    void KeyGetFlatSides(int32_t i, bool* leftFlat, bool* rightFlat) const;
    static KFCurveKeyData MakeKeyData(int64_t time, float value, uint32_t interpolation, uint32_t tangentMode,
                                      float data0, float data1, uint32_t weightedFlags, float rightWeight,
                                      float nextLeftWeight, float rightVelocity, float nextLeftVelocity);

    // ---- Evaluation ----
    float Evaluate(int64_t time, int32_t* hint = nullptr);
    double FindKeyExtrapolated(int64_t time, int32_t* hint = nullptr);
    float EvaluateIndex(double index) const;
    float EvaluateLeftDerivative(int64_t time, int32_t* hint = nullptr);
    float EvaluateRightDerivative(int64_t time, int32_t* hint = nullptr);
    int32_t FindExtremumTimes(int32_t i, int64_t* time1, int64_t* time2) const;
    int32_t FindExtremumValues(int32_t i, float* value1, float* value2);
    int32_t FindExtrema(int32_t i, int64_t* time1, float* value1, int64_t* time2, float* value2);
    void GetKeyIntervalStats(int64_t* mean, int64_t* shortest, int64_t* longest) const;
    int32_t GetKeyRegularity(int64_t* firstTime, int64_t* firstInterval) const;
    int64_t GetExtrapolatedKeyCount() const;
    int32_t MapExtrapolatedKeyIndex(int64_t j, int32_t* zone) const;
    // Shares its cache with KeyInsertKeepingShape, which takes the time and value of the key to
    // insert from there.
    float EvaluateCached(int64_t time, int32_t* hint = nullptr);
    void ClearCache() { cachedTime_ = kKFCurveNoCache; cachedValue_ = 0; }
    // Besides remembering an evaluation, this passes a value to KeyInsertKeepingShape. Set it
    // right before that call, because Touch, run by edits, empties the cache again.
    void SetCache(int64_t time, float value) { cachedTime_ = time; cachedValue_ = value; }
    bool HasCache() const { return cachedTime_ != kKFCurveNoCache; }
    float GetCachedValue() const { return cachedValue_; }
    int64_t GetCachedTime() const { return cachedTime_; }

    // ---- Candidate ----
    // One pending value at one time, held apart from the keys and from the evaluation cache (key
    // edits leave it alone): the legacy curve nodes park edited values here and key them later.
    void CandidateSet(int64_t time, float value) { candidateTime_ = time; candidateValue_ = value; }
    // Independent of ClearCache: emptying one leaves the other as it was.
    void CandidateClear() { candidateTime_ = kKFCurveNoCache; candidateValue_ = 0; }
    bool HasCandidate() const { return candidateTime_ != kKFCurveNoCache; }
    float CandidateGet() const { return candidateValue_; }
    int64_t CandidateGetTime() const { return candidateTime_; }
    // The candidate's value when it is set at that time, else Evaluate.
    float CandidateEvaluate(int64_t time, int32_t* hint = nullptr)
    {
        return (HasCandidate() && time == candidateTime_) ? candidateValue_ : Evaluate(time, hint);
    }
    // Adds or replaces the key at the candidate's time with its value, keeping the curve's shape
    // (KeyInsertKeepingShape with the replace flag). False without a candidate.
    bool CandidateKey(int32_t* index, uint32_t interpolation, uint32_t tangentMode, int32_t option = 0);

    int32_t GetPreExtrapolation() const { return preMode_; }
    void SetPreExtrapolation(int32_t mode);
    int32_t GetPreExtrapolationCount() const { return preCount_; }
    void SetPreExtrapolationCount(int32_t count);
    int32_t GetPostExtrapolation() const { return postMode_; }
    void SetPostExtrapolation(int32_t mode);
    int32_t GetPostExtrapolationCount() const { return postCount_; }
    void SetPostExtrapolationCount(int32_t count);

    // ---- Edit blocks and notification ----
    int32_t NotifyChange(uint32_t flags, int32_t index);
    void BeginEdit();
    void EndEdit();
    int32_t GetEditDepth() const { return editDepth_; }
    bool AddChangeCallback(KFCurveChangeCallback callback, void* data);
    void RemoveChangeCallback(KFCurveChangeCallback callback, void* data);
    bool SetImmediateNotify(bool on);
    bool GetImmediateNotify() const { return (state_ & kImmediate) != 0; }
    void ClearPendingChanges() { change_ = KFCurveChange(); }
    uint32_t GetChangeFlags() const { return change_.flags; }
    const KFCurveChange& GetPendingChange() const { return change_; }
    int32_t GetChangeCounter() const { return changeCounter_; }
    // Also advances the stamp, so the cached interval is rebuilt at the next evaluation.
    void AddToChangeCounter(int32_t amount) { changeCounter_ += amount; ++stamp_; }
    void SetAttrMerging(bool on) { SetState(kMerge, on); }
    bool GetAttrMerging() const { return (state_ & kMerge) != 0; }
    // Values below 3 become 2, so -5, 0 and 2 all store 2 while 3 stays 3. EndEdit merges only
    // when the curve has more keys than this.
    void SetMergeThreshold(int32_t threshold) { mergeThreshold_ = threshold < 3 ? 2 : threshold; }
    int32_t GetMergeThreshold() const { return mergeThreshold_; }
    void MergeAttributes(int32_t first, int32_t last);

    // ---- Whole-curve editing ----
    bool CopyFrom(const KFCurve& source, bool withKeys = true);
    KFCurve* Copy(int64_t start = FbxTimeValue::kMinusInfiniteTicks, int64_t stop = FbxTimeValue::kInfiniteTicks) const;
    void Replace(KFCurve& source, int64_t start, int64_t stop, bool exactSpan, bool keysOnEmpty, int64_t offset);
    void ReplaceScaled(KFCurve& source, int64_t start, int64_t stop, float startFactor, float stopFactor,
                       bool exactSpan, bool keysOnEmpty, int64_t offset);
    void ReplaceOffset(KFCurve& source, int64_t start, int64_t stop, float startOffset, float afterOffset,
                       bool mirrorPasted, bool mirrorAfter, bool exactSpan, bool keysOnEmpty, int64_t offset);
    void InsertCurve(KFCurve& source, int64_t time, const KFCurveTangentInfo& info);
    // Replaces every key by the given blocks' keys; records are re-made in this process's store.
    void KeySetBuffer(const KFCurveKey* const* blocks, int32_t count);
    int32_t KeyInsert(int64_t time, int32_t* index = nullptr);
    // Without a time argument the cache must already hold both time and value, else the result is
    // false. A time argument replaces the cached time and leaves the cached value in force.
    bool KeyInsertKeepingShape(int32_t* index, uint32_t interpolation, uint32_t tangentMode, int32_t option,
                               bool replaceExisting, int64_t time = kKFCurveNoCache, double tolerance = 0.0);
    bool KeySetValueAll(bool selectedOnly, float value);
    bool KeyScaleValue(bool selectedOnly, float factor);
    bool KeyScaleTangent(bool selectedOnly, float factor);
    bool KeyScaleValueAndTangent(bool selectedOnly, float factor);
    bool KeyOffset(bool selectedOnly, int64_t timeOffset, float valueOffset);

    // ---- File records ----
    bool Store(FbxFieldStream& stream, bool defaultOnly, bool withColor, int32_t keyVersion) const;
    void StoreKeyArrays(FbxFieldStream& stream, int32_t keyVersion) const;
    bool Retrieve(FbxFieldStream& stream, bool defaultOnly, bool withColor);
    bool RetrieveFields(FbxFieldStream& stream, bool defaultOnly, bool withColor);
    void RetrieveKeyArrays(FbxFieldStream& stream, int32_t keyVersion, bool* bad);
    void RetrieveExtrapolation(FbxFieldStream& stream);
    static KFCurve* CreateFromStream(FbxFieldStream& stream, bool defaultOnly, bool withColor);
    static KFCurve* RetrieveInto(KFCurve* curve, FbxFieldStream& stream, bool defaultOnly, bool withColor);

private:
    friend struct KFCurveAccess;
    friend void KFCurveTcbFromDerivatives(double*, double*, double*, double, double, const KFCurve&, int32_t);
    friend void KFCurveAutoValuesFromDerivatives(float*, float*, float, float, const KFCurve&, int32_t);
    static constexpr uint32_t kImmediate = 0x1, kMerge = 0x2, kHoldA = 0x4, kHoldB = 0x8;

    // Performs no range check: i must lie in 0..keyCount_ - 1, or at least within an allocated
    // block while keys are being filled in.
    KFCurveKey& Key(int32_t i) { return blocks_[i / kKFCurveKeysPerBlock][i % kKFCurveKeysPerBlock]; }
    const KFCurveKey& Key(int32_t i) const { return blocks_[i / kKFCurveKeysPerBlock][i % kKFCurveKeysPerBlock]; }
    void SetState(uint32_t bit, bool on) { state_ = on ? (state_ | bit) : (state_ & ~bit); }
    // Call this after writing a key directly. It outdates the cached interval through the stamp
    // and empties the value cache. RecordChange advances the stamp but leaves the value cache
    // alone, so a notification does not replace it.
    void Touch() { ++stamp_; cachedTime_ = kKFCurveNoCache; }
    void RecordChange(uint32_t flags, int32_t index);
    void Flush();
    // Storage.
    // The last key at or before t in lo..hi, given time(lo) <= t and none after hi at or before t.
    int32_t LastAtOrBefore(int64_t t, int32_t lo, int32_t hi) const;
    void ShiftUp(int32_t p);
    void ShiftDown(int32_t i);
    void ReleaseTable();
    int32_t InsertAt(int64_t time, float value, KFCurveKeyAttr* shared, const KFCurveKeyData* data, int32_t* index);
    static void ReleaseAttr(KFCurveKeyAttr* attr);
    KFCurveKeyAttr* OwnAttr(int32_t i); // copy-on-write; null when no memory
    // Tangent helpers.
    float LeftSecant(int32_t i) const;
    float RightSecant(int32_t i) const;
    float CentredSecant(int32_t i) const;
    float AutoSlope(int32_t i, float a, uint32_t governing, bool governingIsKey, bool left) const;
    float AutoFromDerivative(int32_t i, float d, bool left) const;
    float ProgressiveSlope(int32_t i) const;
    float TcbRight(int32_t i, float t, float c, float b) const;
    float TcbLeft(int32_t i, float t, float c, float b) const;
    void SetDataWord(int32_t i, int word, float value, bool report);
    // Evaluation.
    float EvaluateInterval(int32_t d, double s) const;
    void PrepareSegment(int32_t d) const;
    float SlopeAt(int64_t time, int32_t* hint, bool right);
    void SplitWeightedInterval(int32_t at, int64_t td, int64_t te, float vd, float ve, float r, float l, float w1,
                               float w2);
    // Records.
    void RetrievePerKey(FbxFieldStream& stream, int32_t version, int32_t count, bool* bad);
    void ConvertOldKeys();
    void StoreKeys(FbxFieldStream& stream, int32_t keyVersion) const;

    float color_[3] = {1, 1, 1};
    float defaultValue_ = 0;
    int32_t changeCounter_ = 0;
    // Starts with immediate notification and attribute merging on, and with no storage hold.
    uint32_t state_ = kImmediate | kMerge;
    int32_t mergeThreshold_ = 16;
    // Number of BeginEdit calls still open. Changes are delivered when it returns to zero, so
    // nested blocks lead to one delivery by the outermost.
    int32_t editDepth_ = 0;
    // Table of pointers to key blocks. Keys are kept in rising time order across the blocks, which
    // the lookups and appends depend on.
    KFCurveKey** blocks_ = nullptr;
    int32_t keyCount_ = 0;
    int32_t capacity_ = 0;
    // Index of the last allocated block, or -1 when there is none, hence the + 1 in
    // GetAllocatedBlockCount.
    int32_t lastBlock_ = -1;
    int32_t preMode_ = KFCURVE_EXTRAPOLATION_CONSTANT;
    int32_t preCount_ = 0;
    int32_t postMode_ = KFCURVE_EXTRAPOLATION_CONSTANT;
    int32_t postCount_ = 0;
    int32_t tag_ = 0;
    // Starting hint for a key search when the caller supplies none; KeyInsert reads it.
    int32_t remembered_ = 0;
    int64_t cachedTime_ = kKFCurveNoCache;
    float cachedValue_ = 0;
    int64_t candidateTime_ = kKFCurveNoCache;
    float candidateValue_ = 0;
    // Accumulates through RecordChange and is reset once the callbacks have run.
    KFCurveChange change_;
    // Parallel to callbackData_: entry c of both belongs to one registration, and both arrays
    // share callbackCount_ and callbackCapacity_, so they must grow and shift together.
    KFCurveChangeCallback* callbacks_ = nullptr;
    void** callbackData_ = nullptr;
    int32_t callbackCount_ = 0;
    int32_t callbackCapacity_ = 0;
    // Interval cache of the evaluation: the Bezier of one interval, valid while stamp_ holds.
    mutable uint64_t stamp_ = 1;
    // Starts at 0 while stamp_ starts at 1, so a new curve has no valid interval. The fields are
    // mutable because const evaluation methods fill them.
    mutable uint64_t segStamp_ = 0;
    mutable int32_t segIndex_ = -1;
    mutable float seg_[4] = {0, 0, 0, 0};
    mutable float segWeight_[2] = {0, 0};
    mutable bool segWeighted_ = false;
    mutable uint8_t segKind_ = 0; // 0 none, 1 constant, 2 linear, 3 cubic
    mutable bool segVariant_ = false;
};

// Tension, continuity and bias giving key i the derivatives dl and dr (tension is in and out).
void KFCurveTcbFromDerivatives(double* tension, double* continuity, double* bias, double dl, double dr,
                               const KFCurve& curve, int32_t i);
// The Bezier parameter at which the time curve 0, w1, 1 - w2, 1 reaches s (secant iteration).
float KFCurveSolveBezierTime(float w1, float w2, float s);
// The auto values of key i that give the derivatives dl and dr.
void KFCurveAutoValuesFromDerivatives(float* left, float* right, float dl, float dr, const KFCurve& curve, int32_t i);
