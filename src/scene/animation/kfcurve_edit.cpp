// Keyframe curve: change notification, edit blocks, attribute merging, copying, replacing spans,
// shape-keeping key insertion and bulk edits.

#include "scene/animation/kfcurve.h"

#include "foundation/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Limits a 128-bit sum to -INT64_MAX..INT64_MAX. The lower limit is INT64_MIN + 1, which keeps the
// range symmetric, so the negation of a result cannot overflow.
int64_t ClampTicks(__int128 t)
{
    return static_cast<int64_t>(std::clamp<__int128>(t, INT64_MIN + 1, INT64_MAX));
}

// Saturating addition: INT64_MAX - 5 plus 10 gives INT64_MAX instead of wrapping to a negative
// time. Two different times can therefore end up equal at a limit, which KeyOffset and InsertCurve
// have to deal with.
int64_t AddTicks(int64_t a, int64_t b)
{
    return ClampTicks(static_cast<__int128>(a) + b);
}

// to - from, exact in 128 bits: keys near both ends of the time range lie more than 64 bits apart.
double TicksBetween(int64_t from, int64_t to)
{
    return static_cast<double>(static_cast<__int128>(to) - from);
}

// Matches the broken variants too, as they contain the user or the auto bit. TCB keys do not
// match; their slopes come from tension, continuity and bias.
constexpr uint32_t kUserOrAuto = KFCURVE_TANGENT_USER | KFCURVE_TANGENT_AUTO;

} // namespace

// --- Notification -----------------------------------------------------------------------------

void KFCurve::RecordChange(uint32_t flags, int32_t index)
{
    // Flags gather by OR over several reports, so one delivery can describe added keys and changed
    // values at once.
    change_.flags |= flags;
    ++change_.count;
    // The value -1 counts as "nothing yet" and gives way to the first real index. Reports for 7
    // and then 3 leave first = 3 and last = 7.
    if (index < change_.first || change_.first == -1)
        change_.first = index;
    if (index > change_.last)
        change_.last = index;
    // Display changes advance the counter in steps of 65536 and leave its low 16 bits alone, so
    // the two sorts of change can be told apart by comparing counter values.
    changeCounter_ += (flags & KFCURVE_CHANGE_DISPLAY) ? 65536 : 1;
    ++stamp_;
}

// Delivers the gathered record in registration order. Unlike NotifyChange it adds no change of its
// own and drops the callbacks' results.
void KFCurve::Flush()
{
    // Callbacks may edit this curve again; the record is cleared only once all have run.
    for (int32_t c = 0; c < callbackCount_; ++c)
        callbacks_[c](this, &change_, callbackData_[c]);
    change_ = KFCurveChange();
}

// Records the change and, if notification is immediate, runs the callbacks and returns the result
// of the last one. Returns 0 when delivery is postponed or nothing is registered, so 0 does not
// tell these cases apart.
int32_t KFCurve::NotifyChange(uint32_t flags, int32_t index)
{
    RecordChange(flags, index);
    if (!(state_ & kImmediate))
        return 0;
    int32_t result = 0;
    for (int32_t c = 0; c < callbackCount_; ++c)
        result = callbacks_[c](this, &change_, callbackData_[c]);
    change_ = KFCurveChange();
    return result;
}

// Switches immediate delivery off, so later NotifyChange calls only record. Each call needs a
// matching EndEdit on every return path.
void KFCurve::BeginEdit()
{
    ++editDepth_;
    state_ &= ~kImmediate;
}

// Closes one level. At the outermost one it merges records, empties the value cache, delivers the
// gathered change and turns immediate notification back on, in that order, so callbacks see the
// merged records and no outdated cached value.
void KFCurve::EndEdit()
{
    // An end without a begin is ignored: notifications keep flowing.
    if (editDepth_ <= 0)
        return;
    if (--editDepth_ > 0)
        return;
    // Merging is worth a pass only for longer curves and for changes that can create equal
    // records: added keys (0x800) or changed attributes (0x8000). Edits of value or time alone
    // skip it. The range starts one key early so that the first changed key is compared with its
    // predecessor: changes on keys 5..7 check the pairs 4-5 to 7-8.
    if (!IsStorageHeld() && (state_ & kMerge) && change_.count > 0 && keyCount_ > mergeThreshold_ &&
        (change_.flags & (0x800 | 0x8000)))
        MergeAttributes(change_.first - 1, change_.last);
    Touch();
    // True when SetImmediateNotify(true) was called inside the block. It delivered the pending
    // changes then, and later ones went out as they came.
    if (state_ & kImmediate)
        return;
    if (change_.count > 0)
        Flush();
    // Set after Flush, so a NotifyChange made by a callback during the delivery is recorded
    // without starting another round of callbacks.
    state_ |= kImmediate;
}

// Registers a function and data pair and returns false when memory runs out. The same pair may be
// added twice; it is then called twice and needs two removals.
bool KFCurve::AddChangeCallback(KFCurveChangeCallback callback, void* data)
{
    if (callbackCount_ == callbackCapacity_) {
        // Capacity runs 4, 8, 16 and so on.
        const int32_t capacity = callbackCapacity_ ? callbackCapacity_ * 2 : 4;
        auto* fns = static_cast<KFCurveChangeCallback*>(FbxMemRealloc(callbacks_, sizeof(KFCurveChangeCallback) * capacity));
        if (!fns)
            return false;
        // Stored at once, since the old pointer is no longer valid after a successful realloc. If
        // the second array then fails to grow, the first is merely larger than needed.
        callbacks_ = fns;
        auto* datas = static_cast<void**>(FbxMemRealloc(callbackData_, sizeof(void*) * capacity));
        if (!datas)
            return false;
        callbackData_ = datas;
        // Raised only after both arrays have grown, so the recorded capacity holds for each of
        // them.
        callbackCapacity_ = capacity;
    }
    callbacks_[callbackCount_] = callback;
    callbackData_[callbackCount_] = data;
    ++callbackCount_;
    return true;
}

// Removes one matching registration, the most recent, and does nothing if there is none. Both
// function and data must match.
void KFCurve::RemoveChangeCallback(KFCurveChangeCallback callback, void* data)
{
    for (int32_t c = callbackCount_ - 1; c >= 0; --c) {
        if (callbacks_[c] == callback && callbackData_[c] == data) {
            // Closes the gap in both arrays, so the remaining callbacks keep their order and stay
            // paired with their data.
            for (int32_t k = c; k + 1 < callbackCount_; ++k) {
                callbacks_[k] = callbacks_[k + 1];
                callbackData_[k] = callbackData_[k + 1];
            }
            --callbackCount_;
            return;
        }
    }
}

// Returns the previous setting so that a caller can restore it. Switching on delivers whatever was
// gathered meanwhile; switching off leaves the edit depth unchanged.
bool KFCurve::SetImmediateNotify(bool on)
{
    const bool previous = (state_ & kImmediate) != 0;
    if (on) {
        state_ |= kImmediate;
        if (change_.count > 0)
            Flush();
    } else {
        state_ &= ~kImmediate;
    }
    return previous;
}

// Lets neighbouring keys with equal settings share one record. Each key takes its predecessor's
// record if the contents match, otherwise the default record if that matches. As a merged key is
// the predecessor of the next, a whole run collapses in one pass: equal records A, A', A''
// followed by B become A, A, A, B.
void KFCurve::MergeAttributes(int32_t first, int32_t last)
{
    KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();
    const int32_t from = std::max(first, 0);
    // The loop looks at k and k + 1, so it stops at the last but one key. On an empty curve the
    // limit is -2 and nothing runs.
    const int32_t to = std::min(last, keyCount_ - 2);
    for (int32_t k = from; k <= to; ++k) {
        KFCurveKeyAttr* q = Key(k).attr;
        KFCurveKeyAttr* r = Key(k + 1).attr;
        if (!q || !r || q == r || r == def)
            continue;
        if (r->SameContent(*q)) {
            // The new reference is counted and the pointer replaced before the old record is
            // released, so the key does not point at a freed record.
            ++q->refCount;
            Key(k + 1).attr = q;
            ReleaseAttr(r);
        } else if (r->SameContent(*def)) {
            ++def->refCount;
            Key(k + 1).attr = def;
            ReleaseAttr(r);
        }
    }
}

// --- Copying ----------------------------------------------------------------------------------

bool KFCurve::CopyFrom(const KFCurve& source, bool withKeys)
{
    // Copying onto itself takes the shorter route: the keys stay, and just the notifications are
    // sent. For a different source the old keys go first, and the result is false if there is no
    // storage for the new ones, though the other settings are still taken over.
    BeginEdit();
    const bool other = &source != this;
    if (other)
        KeyClear();
    defaultValue_ = source.defaultValue_;
    if (!(withKeys && other && source.keyCount_ > 0))
        NotifyChange(KFCURVE_CHANGE_DEFAULT, -1);
    bool ok = true;
    if (withKeys && other && source.keyCount_ > 0) {
        const int32_t n = source.keyCount_;
        if (Reserve(n, false)) {
            NotifyChange(KFCURVE_CHANGE_KEY_REMOVED, -1);
            // Copies block by block, the last one partly: 100 keys are copied as 42, 42 and 16.
            for (int32_t b = 0; b * kKFCurveKeysPerBlock < n; ++b) {
                const int32_t count = std::min(kKFCurveKeysPerBlock, n - b * kKFCurveKeysPerBlock);
                std::memcpy(blocks_[b], source.blocks_[b], sizeof(KFCurveKey) * static_cast<size_t>(count));
            }
            keyCount_ = n;
            // The copied keys point at the source's records, so each one adds a reference. Both
            // curves share the records until one of them changes a key and takes its own copy.
            for (int32_t i = 0; i < n; ++i)
                if (Key(i).attr)
                    ++Key(i).attr->refCount;
            // Two reports, for the first and the last index, are enough to make the recorded range
            // span all copied keys.
            NotifyChange(KFCURVE_CHANGE_KEY_ADDED, 0);
            NotifyChange(KFCURVE_CHANGE_KEY_ADDED, n - 1);
        } else {
            ok = false;
        }
    }
    if (other) {
        std::memcpy(color_, source.color_, sizeof color_);
        tag_ = source.tag_;
        cachedTime_ = source.cachedTime_;
        cachedValue_ = source.cachedValue_;
        preMode_ = source.preMode_;
        preCount_ = source.preCount_;
        postMode_ = source.postMode_;
        postCount_ = source.postCount_;
    }
    ++stamp_;
    NotifyChange(KFCURVE_CHANGE_KEY_ATTR, -1);
    EndEdit();
    if (other) {
        // The end of the block empties the value cache; a copy keeps the source's.
        cachedTime_ = source.cachedTime_;
        cachedValue_ = source.cachedValue_;
    }
    return ok;
}

// Returns a new curve that the caller has to release with Destroy, or null if none could be
// created. With the default limits it copies everything, including the value cache; otherwise it
// takes the keys from start to stop, both ends included.
KFCurve* KFCurve::Copy(int64_t start, int64_t stop) const
{
    KFCurve* copy = Create();
    if (!copy)
        return nullptr;
    const bool unbounded = start == FbxTimeValue::kMinusInfiniteTicks && stop == FbxTimeValue::kInfiniteTicks;
    if (unbounded) {
        copy->CopyFrom(*this, true);
        return copy;
    }
    // A bounded span: the keys inside it, with the curve's settings.
    copy->CopyFrom(*this, false);
    // KeyAppendFromCurve takes its source by non-const reference, hence the cast. Keys are visited
    // in rising time order, as appending requires.
    KFCurve& self = const_cast<KFCurve&>(*this);
    for (int32_t i = 0; i < keyCount_; ++i)
        if (Key(i).time >= start && Key(i).time <= stop)
            copy->KeyAppendFromCurve(Key(i).time, self, i);
    return copy;
}

// --- Replacing a span -------------------------------------------------------------------------

namespace {

// Optional adjustments for ReplaceSpan. The defaults change nothing, which is what a plain Replace
// passes.
struct ScaleRamp {
    // Turns on the factors below, and also makes the first pasted key take the old left slope
    // whatever its tangent mode.
    bool on = false;
    float startFactor = 1, stopFactor = 1;
    // Offsets and mirrors of the pasted keys and of the keys after them.
    float startOffset = 0, afterOffset = 0;
    bool mirrorPasted = false, mirrorAfter = false;
};

// True for cubic keys whose words 0 and 1 hold real slopes. Auto and TCB keys store other
// quantities there, and negating those would not mirror the tangent.
bool IsUserOrBreak(uint32_t f)
{
    const uint32_t mode = f & KFCURVE_TANGENT_TYPE_MASK;
    return (f & KFCURVE_INTERPOLATION_CUBIC) && (mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_BREAK);
}

// Negates both stored slopes of a user or break key.
void MirrorSlopes(KFCurve& c, int32_t i)
{
    if (!IsUserOrBreak(c.KeyGetFlags(i)))
        return;
    c.KeySetAttrData(i, 0, -c.KeyGetDataFloat(i, 0));
    c.KeySetAttrData(i, 1, -c.KeyGetDataFloat(i, 1));
}

// Negates the left slope of key i + 1, which is stored as word 1 of key i. An index outside the
// curve is ignored, so callers may pass -1 for "before the first key".
void MirrorNextLeft(KFCurve& c, int32_t i)
{
    if (i >= 0 && i < c.GetKeyCount() && IsUserOrBreak(c.KeyGetFlags(i)))
        c.KeySetAttrData(i, 1, -c.KeyGetDataFloat(i, 1));
}

} // namespace

// Clears the target span, pastes the source keys in it and then adjusts values and edge slopes.
// Start and stop are source times; offset carries them to the target. If the source has no key in
// the span, the target span is left cleared or, with keysOnEmpty, is held at the source's default
// value by new keys.
static void ReplaceSpan(KFCurve& self, KFCurve& src, int64_t start, int64_t stop, bool exactSpan, bool keysOnEmpty,
                        int64_t offset, const ScaleRamp& ramp)
{
    if (self.GetKeyCount() == 0 && src.GetKeyCount() == 0)
        return;
    self.BeginEdit();
    // Noted before start and stop are overwritten below. Only a side that the caller bounded has
    // its old slope restored or receives guard keys.
    const bool startBounded = start != FbxTimeValue::kMinusInfiniteTicks;
    const bool stopBounded = stop != FbxTimeValue::kInfiniteTicks;
    const int32_t sn = src.GetKeyCount();
    // An open end becomes the time of the source's first or last key. With an empty source the
    // limits stay as given, and the offset is not applied to them.
    if (sn > 0) {
        if (!startBounded)
            start = src.KeyGetTime(0);
        if (!stopBounded)
            stop = src.KeyGetTime(sn - 1);
    }
    // Source keys inside the span.
    int32_t firstKey = -1, lastKey = -1;
    for (int32_t j = 0; j < sn; ++j) {
        const int64_t t = src.KeyGetTime(j);
        if (t >= start && t <= stop) {
            if (firstKey < 0)
                firstKey = j;
            lastKey = j;
        }
    }
    // Narrows the span to the keys found, so less of the target is cleared. For a span of 0..100
    // with source keys at 20 and 60, only 20..60 is replaced, and target keys at 10 or 80 survive.
    if (!exactSpan && firstKey >= 0) {
        start = src.KeyGetTime(firstKey);
        stop = src.KeyGetTime(lastKey);
    }
    const int64_t dstStart = sn > 0 ? AddTicks(start, offset) : start;
    const int64_t dstStop = sn > 0 ? AddTicks(stop, offset) : stop;
    // Both edge slopes must be read before the keys are removed, because they describe the old
    // curve. They are put back at the end so that the parts outside the span join with their
    // former direction.
    const float leftSlope = self.EvaluateLeftDerivative(dstStart);
    const float rightSlope = self.EvaluateRightDerivative(dstStop);
    self.KeyRemoveTimeRange(dstStart, dstStop, true);
    const double span = TicksBetween(start, stop);
    if (firstKey >= 0) {
        int32_t lastPasted = -1, firstPasted = -1;
        for (int32_t j = firstKey; j <= lastKey; ++j) {
            const int64_t t = src.KeyGetTime(j);
            int32_t at = -1;
            self.KeyAddFromCurve(AddTicks(t, offset), src, j, &at);
            // The key could not be added; the others are still pasted, and the index range leaves
            // this one out.
            if (at < 0)
                continue;
            if (ramp.on) {
                // A zero-length span takes the start factor throughout.
                const double g = span > 0 ? TicksBetween(start, t) / span : 0.0;
                // Linear blend over the span. With factors 1 and 3, a key halfway has g = 0.5 and
                // is multiplied by 2.
                const float factor = static_cast<float>((1.0 - g) * ramp.startFactor + g * ramp.stopFactor);
                self.KeySetValue(at, self.KeyGetValue(at) * factor);
            }
            if (firstPasted < 0)
                firstPasted = at;
            lastPasted = at;
        }
        // An offset of practically zero skips the whole step, mirroring included.
        if (firstPasted >= 0 && std::fabs(ramp.startOffset) > 1e-6f) {
            for (int32_t k = firstPasted; k <= lastPasted; ++k) {
                const float v = self.KeyGetValue(k);
                // Mirroring subtracts from the offset: with offset 10, a value of 3 becomes 7, and
                // 13 without mirroring. The slopes change sign along with the values.
                self.KeySetValue(k, ramp.mirrorPasted ? ramp.startOffset - v : ramp.startOffset + v);
                if (ramp.mirrorPasted)
                    MirrorSlopes(self, k);
            }
            if (ramp.mirrorPasted)
                MirrorNextLeft(self, firstPasted - 1);
        }
        if (lastPasted >= 0 && std::fabs(ramp.afterOffset) > 1e-6f) {
            // Shifts every key behind the pasted ones up to the end of the curve, not just those
            // near the span.
            for (int32_t k = lastPasted + 1; k < self.GetKeyCount(); ++k) {
                const float v = self.KeyGetValue(k);
                self.KeySetValue(k, ramp.mirrorAfter ? ramp.afterOffset - v : ramp.afterOffset + v);
                if (ramp.mirrorAfter)
                    MirrorSlopes(self, k);
            }
            if (ramp.mirrorAfter)
                MirrorNextLeft(self, lastPasted);
        }
        // Done after scaling and mirroring, so the restored slopes are not altered by them. Keys
        // without a user or auto tangent keep their own setting, except on the left side of a
        // scaled paste.
        if (startBounded && firstPasted >= 0 && self.KeyGetTime(firstPasted) <= dstStop &&
            (ramp.on || (self.KeyGetFlags(firstPasted) & kUserOrAuto)))
            self.KeySetLeftDerivative(firstPasted, leftSlope);
        if (stopBounded && lastPasted >= 0 && (self.KeyGetFlags(lastPasted) & kUserOrAuto))
            self.KeySetRightDerivative(lastPasted, rightSlope);
    } else if (keysOnEmpty) {
        const uint32_t cubic = KFCURVE_INTERPOLATION_CUBIC;
        int32_t at = -1;
        // Guard keys one tick outside the span pin the curve there, so the new default-value keys
        // do not bend the parts beyond. The limit check keeps the subtraction from leaving the
        // time range.
        if (startBounded && dstStart > INT64_MIN + 1) {
            self.SetCache(dstStart - 1, self.Evaluate(dstStart - 1));
            self.KeyInsertKeepingShape(&at, cubic, KFCURVE_TANGENT_USER, 0, true);
        }
        // Stopping short of INT64_MAX - 1 keeps dstStop + 1 below INT64_MAX, which as a cached
        // time would mean an empty cache.
        if (stopBounded && dstStop < INT64_MAX - 1) {
            self.SetCache(dstStop + 1, self.Evaluate(dstStop + 1));
            self.KeyInsertKeepingShape(&at, cubic, KFCURVE_TANGENT_USER, 0, true);
        }
        int32_t startKey = -1, stopKey = -1;
        // KeyInsertKeepingShape takes its time and value from the cache. It has to be filled again
        // for each key, since the insertion empties it.
        self.SetCache(dstStart, src.GetDefaultValue());
        self.KeyInsertKeepingShape(&startKey, cubic, KFCURVE_TANGENT_USER, 0, true);
        self.SetCache(dstStop, src.GetDefaultValue());
        self.KeyInsertKeepingShape(&stopKey, cubic, KFCURVE_TANGENT_USER, 0, true);
        // Looks both keys up again by time once all insertions are done, instead of relying on the
        // indices reported along the way.
        startKey = static_cast<int32_t>(self.FindKey(dstStart));
        stopKey = static_cast<int32_t>(self.FindKey(dstStop));
        if (startKey >= 0) {
            // Flattens both sides of the start key: its left slope is word 1 of the previous key,
            // and its right slope is its own word 0. The stop key is treated in the same way.
            if (startKey > 0)
                self.KeySetAttrData(startKey - 1, 1, 0.0f);
            self.KeySetAttrData(startKey, 0, 0.0f);
        }
        if (stopKey >= 0) {
            self.KeySetAttrData(stopKey, 0, 0.0f);
            if (stopKey > 0)
                self.KeySetAttrData(stopKey - 1, 1, 0.0f);
        }
        self.ClearCache();
    }
    self.EndEdit();
}

void KFCurve::Replace(KFCurve& source, int64_t start, int64_t stop, bool exactSpan, bool keysOnEmpty, int64_t offset)
{
    ReplaceSpan(*this, source, start, stop, exactSpan, keysOnEmpty, offset, ScaleRamp());
}

void KFCurve::ReplaceScaled(KFCurve& source, int64_t start, int64_t stop, float startFactor, float stopFactor,
                            bool exactSpan, bool keysOnEmpty, int64_t offset)
{
    ScaleRamp ramp;
    ramp.on = true;
    ramp.startFactor = startFactor;
    ramp.stopFactor = stopFactor;
    ReplaceSpan(*this, source, start, stop, exactSpan, keysOnEmpty, offset, ramp);
}

void KFCurve::ReplaceOffset(KFCurve& source, int64_t start, int64_t stop, float startOffset, float afterOffset,
                            bool mirrorPasted, bool mirrorAfter, bool exactSpan, bool keysOnEmpty, int64_t offset)
{
    ScaleRamp ramp;
    ramp.startOffset = startOffset;
    ramp.afterOffset = afterOffset;
    ramp.mirrorPasted = mirrorPasted;
    ramp.mirrorAfter = mirrorAfter;
    ReplaceSpan(*this, source, start, stop, exactSpan, keysOnEmpty, offset, ramp);
}

// Pastes the whole source so that its first key falls on time, keeping the existing keys around
// it. The left tangent of that first key comes from info, because the source has no preceding
// record to hold one. An empty source changes nothing.
void KFCurve::InsertCurve(KFCurve& source, int64_t time, const KFCurveTangentInfo& info)
{
    const int32_t sn = source.GetKeyCount();
    if (sn == 0)
        return;
    BeginEdit();
    // Asks for the room once instead of growing key by key. The comparison avoids overflow in the
    // sum, and the result is dropped because the keys are added either way.
    if (keyCount_ <= INT32_MAX - sn)
        (void)ReserveKeys(keyCount_ + sn, false);
    // Source key j goes to time + (its time - the first's), saturated at the ends of the range.
    const __int128 shift = static_cast<__int128>(time) - source.KeyGetTime(0);
    auto shifted = [&](int32_t j) { return ClampTicks(source.KeyGetTime(j) + shift); };
    // The pasted keys can fall among existing ones here, so each is added by time and its left
    // tangent written explicitly: the record in front of it may belong to an existing key. Index 0
    // has no key in front, and -1 means that the addition failed.
    if (keyCount_ > 0 && Key(keyCount_ - 1).time >= time) {
        for (int32_t j = 0; j < sn; ++j) {
            int32_t at = -1;
            KeyAddFromCurve(shifted(j), source, j, &at);
            if (at > 0)
                KeySetLeftTangentInfo(at, j == 0 ? info : source.KeyGetLeftTangentInfo(j), true);
        }
    } else {
        int32_t first = -1;
        for (int32_t j = 0; j < sn; ++j) {
            // Keys saturated at the end of the range meet there: the later one takes the time,
            // as a key added at a time already keyed does.
            const int64_t t = shifted(j);
            int32_t at = -1;
            if (keyCount_ > 0 && Key(keyCount_ - 1).time == t)
                KeyAddFromCurve(t, source, j, &at);
            else
                at = KeyAppendFromCurve(t, source, j);
            if (first < 0)
                first = at;
        }
        // Appended keys follow each other as in the source, so their records already hold each
        // next key's left tangent. Just the first one, which now follows a key of this curve,
        // needs it set.
        if (first > 0)
            KeySetLeftTangentInfo(first, info, true);
    }
    EndEdit();
    ClearCache();
}

// Copies keys out of raw blocks laid out like this curve's own, 42 keys each. The source records
// are read but not referenced, so the caller may release them afterwards. If no record can be had,
// the copy stops, and the keys taken so far remain.
void KFCurve::KeySetBuffer(const KFCurveKey* const* blocks, int32_t count)
{
    BeginEdit();
    KeyClear();
    if (count > 0 && blocks && Reserve(count, false)) {
        KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();
        const KFCurveKeyAttr* previousSource = nullptr;
        KFCurveKeyAttr* previousOwn = nullptr;
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            const KFCurveKey& src = blocks[i / kKFCurveKeysPerBlock][i % kKFCurveKeysPerBlock];
            KFCurveKeyAttr* own = nullptr;
            // Compares with the previous key's record only, which is enough to restore the sharing
            // along runs of equal keys.
            if (src.attr && previousSource && previousOwn && src.attr->SameContent(*previousSource))
                own = previousOwn;
            else if (src.attr && src.attr->SameContent(*def))
                own = def;
            else if ((own = KFCurveKeyAttrStore::Allocate()) != nullptr && src.attr)
                *own = *src.attr;
            if (!own)
                break;
            // The assignment from the source copied its count as well. A new record must start at
            // 0 before this key is counted; a reused or default record keeps its count.
            if (own != previousOwn && own != def)
                own->refCount = 0;
            ++own->refCount;
            Key(kept++) = KFCurveKey{src.time, own, src.value};
            previousSource = src.attr;
            previousOwn = own;
        }
        keyCount_ = kept;
        if (kept > 0) {
            NotifyChange(KFCURVE_CHANGE_KEY_ADDED, 0);
            NotifyChange(KFCURVE_CHANGE_KEY_ADDED, kept - 1);
        }
    }
    Touch();
    EndEdit();
}

// --- Shape-keeping insertion ------------------------------------------------------------------

int32_t KFCurve::KeyInsert(int64_t time, int32_t* index)
{
    // Adds a key on the curve without moving it, taking interpolation and tangent mode from the
    // key at the start of the interval. Returns the key's index, or -1 on failure. An empty curve,
    // or a time after the last key, goes to KeyAddEvaluated.
    const int32_t n = keyCount_;
    if (n == 0 || time > Key(n - 1).time)
        return KeyAddEvaluated(time, index);
    // The caller's index is read as a search hint before it is written, so it must be initialised.
    int32_t hint = index ? *index : remembered_;
    const double x = FindKey(time, &hint);
    // A whole position is an existing key: at 3.0 the result is 3 and the curve stays untouched.
    if (std::floor(x) == x) {
        if (index)
            *index = static_cast<int32_t>(x);
        return static_cast<int32_t>(x);
    }
    // A time before the first key has a negative position; the first key then serves as the model.
    const int32_t from = x < 0 ? 0 : static_cast<int32_t>(std::floor(x));
    const uint32_t f = KeyGetFlags(from);
    SetCache(time, Evaluate(time));
    int32_t at = -1;
    if (!KeyInsertKeepingShape(&at, f & KFCURVE_INTERPOLATION_ALL, f & KFCURVE_TANGENT_MODE_MASK, 0, true))
        return -1;
    if (index)
        *index = at;
    return at;
}

bool KFCurve::KeyInsertKeepingShape(int32_t* index, uint32_t interpolation, uint32_t tangentMode, int32_t option,
                                    bool replaceExisting, int64_t time, double tolerance)
{
    // Only the time is replaced here, so the value has to be in the cache already. Time and value
    // are then copied to locals, because the edits below empty the cache.
    if (time != kKFCurveNoCache)
        cachedTime_ = time;
    if (!HasCache())
        return false;
    const int64_t t = cachedTime_;
    const float v = cachedValue_;
    const bool flat = (option & (KFCURVE_INSERT_FLAT_TENSION | KFCURVE_INSERT_FLAT_CONTINUITY)) != 0;
    const uint32_t mode = tangentMode & KFCURVE_TANGENT_MODE_MASK;
    const bool cubic = (interpolation & KFCURVE_INTERPOLATION_CUBIC) != 0;
    const bool tcb = cubic && (mode & KFCURVE_TANGENT_TCB);
    const float tension = (option & KFCURVE_INSERT_FLAT_TENSION) ? 1.0f : 0.0f;
    const float continuity = (option & KFCURVE_INSERT_FLAT_CONTINUITY) ? -1.0f : 0.0f;

    int32_t existing = -1, d = -1, e = -1;
    const int32_t n = keyCount_;
    if (n > 0) {
        // Widens the match to keys near t. At x = 2.95 with tolerance 0.1, floor(3.05) and
        // ceil(2.85) are both 3, so key 3 is used. At x = 2.5 they are 2 and 3, so a new key is
        // made. With tolerance 0 only an exact hit counts.
        const double x = FindKey(t);
        if (std::floor(x + tolerance) == std::ceil(x - tolerance))
            existing = std::clamp(static_cast<int32_t>(std::floor(x + tolerance)), 0, n - 1);
        if (existing >= 0 && (option & KFCURVE_INSERT_WEIGHTED_SPLIT))
            return false;
        // Neighbours on either side, with -1 for none. A new key at position 2.4 has d = 2 and e =
        // 3; an existing key 3 has d = 2 and e = 4.
        d = existing >= 0 ? existing - 1 : static_cast<int32_t>(std::floor(x));
        e = existing >= 0 ? existing + 1 : static_cast<int32_t>(std::ceil(x));
        if (e >= n)
            e = -1;
    }
    BeginEdit();
    const bool hasD = d >= 0, hasE = e >= 0;
    // All tangents are read before anything changes. Auto and TCB slopes depend on the surrounding
    // keys, and the left side of e moves from d's record to the new key's, so none of this could
    // be recovered afterwards.
    const KFCurveTangentInfo dLeft = hasD ? KeyGetLeftTangentInfo(d) : KFCurveTangentInfo();
    const KFCurveTangentInfo dRight = hasD ? KeyGetRightTangentInfo(d) : KFCurveTangentInfo();
    const KFCurveTangentInfo eLeft = hasE ? KeyGetLeftTangentInfo(e) : KFCurveTangentInfo();
    const KFCurveTangentInfo eRight = hasE ? KeyGetRightTangentInfo(e) : KFCurveTangentInfo();
    const KFCurveTangentInfo ownLeft = existing >= 0 ? KeyGetLeftTangentInfo(existing) : KFCurveTangentInfo();
    const KFCurveTangentInfo ownRight = existing >= 0 ? KeyGetRightTangentInfo(existing) : KFCurveTangentInfo();

    // The old weighted interval, for an exact split at the new key.
    const bool split = existing < 0 && (option & KFCURVE_INSERT_WEIGHTED_SPLIT) && cubic && !tcb && hasD && hasE &&
                       (KeyGetFlags(d) & KFCURVE_WEIGHTED_ALL);
    struct Span {
        int64_t td = 0, te = 0;
        float vd = 0, ve = 0, r = 0, l = 0, w1 = 0, w2 = 0;
    } old;
    // Values and derivatives of the undivided interval, kept because after the insertion d and e
    // are no longer neighbours.
    if (split) {
        old = Span{Key(d).time, Key(e).time, Key(d).value, Key(e).value, KeyGetRightDerivative(d),
                   KeyGetLeftDerivative(e), KeyGetRightWeight(d), KeyGetLeftWeight(e)};
    }

    int32_t at = existing;
    float slope = 0.0f;
    if (existing < 0) {
        // Slope of the old curve at t; it is given to both sides of the new key, so the curve
        // passes through it without a corner.
        slope = EvaluateLeftDerivative(t);
        uint32_t m = mode;
        float d0 = 0.0f;
        if (cubic && (m & KFCURVE_TANGENT_AUTO) && flat) {
            m = (m & ~KFCURVE_TANGENT_TYPE_MASK) | KFCURVE_TANGENT_AUTO_BREAK;
            d0 = 100.0f;
        }
        KFCurveKeyData data = MakeKeyData(t, v, interpolation, m, d0, 0.0f, 0, kKFCurveDefaultWeight,
                                          kKFCurveDefaultWeight, 0.0f, 0.0f);
        if (tcb) {
            // The TCB record is built by hand, since words 0 to 2 hold tension, continuity and
            // bias here. Its flags replace those from MakeKeyData completely.
            KFCurveKeyAttr a;
            a.flags = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_TCB;
            a.SetData(0, tension);
            a.SetData(1, continuity);
            a.SetData(2, 0.0f);
            data.flags = a.flags;
            std::memcpy(data.data, a.data, sizeof data.data);
        }
        at = KeyAdd(t, data);
        if (at < 0) {
            EndEdit();
            return false;
        }
        KFCurveTangentInfo info;
        info.derivative = slope;
        info.autoValue = flat ? 100.0f : 0.0f;
        KeySetLeftTangentInfo(at, info, false);
        KeySetRightTangentInfo(at, info, false);
    } else if (replaceExisting) {
        // Rebuilds the key with the requested interpolation and mode, then gives it back the
        // tangents it had. Without replaceExisting just its value and time change.
        if (tcb)
            KeySetTCB(existing, t, v, tension, continuity, 0.0f);
        else
            KeySetAll(existing, t, v, interpolation, mode, 0.0f, 0.0f, 0, kKFCurveDefaultWeight, kKFCurveDefaultWeight,
                      0.0f, 0.0f);
        KeySetLeftTangentInfo(existing, ownLeft, false);
        KeySetRightTangentInfo(existing, ownRight, false);
    } else {
        KeySetValue(existing, v);
        KeySetTime(existing, t);
    }

    // Overrides the slope set above for the flat options, in the form each tangent mode uses: TCB
    // parameters, zero slopes for user tangents, or an auto value on both sides for auto tangents.
    if (flat) {
        const uint32_t f = KeyGetFlags(at);
        if ((f & KFCURVE_INTERPOLATION_CUBIC) && (f & KFCURVE_TANGENT_TCB)) {
            KeySetTCB(at, t, v, tension, continuity, 0.0f);
        } else if (f & KFCURVE_INTERPOLATION_CUBIC) {
            if (f & KFCURVE_TANGENT_USER) {
                KeySetTangentMode(at, KFCURVE_TANGENT_USER);
                KeySetAttrData(at, 0, 0.0f);
                if (at > 0)
                    KeySetLeftDerivative(at, 0.0f);
            } else {
                KeySetTangentMode(at, KFCURVE_TANGENT_AUTO_BREAK);
                KeySetRightAuto(at, 100.0f);
                if (at > 0)
                    KeySetLeftAuto(at, 100.0f);
            }
        }
    }

    const int32_t count = keyCount_;
    if (existing < 0 && count >= 2) {
        // The next key's left tangent is now stored in the new key's record, so it must be written
        // there from the copy taken earlier.
        if (at + 1 < count)
            KeySetLeftTangentInfo(at + 1, eLeft, false);
        // The new key is the last one, so the former last key now has an interval to its right.
        // Its right tangent is set from what it had before the insertion.
        if (at == count - 1 && at > 0) {
            const int32_t dk = at - 1;
            const uint32_t df = KeyGetFlags(dk);
            // The interpolation is checked too, because on a constant key the same bit means
            // KFCURVE_CONSTANT_NEXT.
            const bool dAuto = (df & KFCURVE_INTERPOLATION_CUBIC) && (df & KFCURVE_TANGENT_AUTO);
            // An auto key whose auto value is 0 is not forced, so the automatic rule continues to
            // govern its slope.
            const bool force = (df & KFCURVE_TANGENT_USER) || (dAuto && KeyGetLeftAuto(dk) != 0.0f);
            KeySetRightTangentInfo(dk, dRight, force);
            if ((df & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_AUTO_BREAK)
                KeySetRightAuto(dk, 100.0f);
            else if (force)
                KeySetLeftTangentInfo(dk, dRight, true);
        }
        // Mirror image of the case above: the new key is the first one, and the former first key,
        // now at index 1, gains an interval on its left.
        if (at == 0 && count > 1) {
            const uint32_t ef = KeyGetFlags(1);
            const bool eAuto = (ef & KFCURVE_INTERPOLATION_CUBIC) && (ef & KFCURVE_TANGENT_AUTO);
            const bool force = (ef & KFCURVE_TANGENT_USER) || (eAuto && KeyGetRightAuto(1) != 0.0f);
            KeySetLeftTangentInfo(1, eLeft, force);
            if ((ef & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_AUTO_BREAK)
                KeySetLeftAuto(1, 100.0f);
            else if (force)
                KeySetRightTangentInfo(1, eLeft, true);
        }
    }

    // Runs after the tangent steps above, because it overwrites their slopes and weights on both
    // halves of the interval.
    if (split && at > 0 && at + 1 < keyCount_)
        SplitWeightedInterval(at, old.td, old.te, old.vd, old.ve, old.r, old.l, old.w1, old.w2);

    // TCB keys around the insertion keep their derivatives through new parameters.
    auto retcb = [&](int32_t k, float dl, float dr) {
        if (k < 0 || k >= keyCount_)
            return;
        const uint32_t f = KeyGetFlags(k);
        if (!(f & KFCURVE_INTERPOLATION_CUBIC) || (f & KFCURVE_TANGENT_TYPE_MASK) != KFCURVE_TANGENT_TCB)
            return;
        // The present tension goes in as a starting value and may come back changed; continuity
        // and bias are results only.
        double tt = KeyGetDataFloat(k, 0), cc = 0, bb = 0;
        KFCurveTcbFromDerivatives(&tt, &cc, &bb, dl, dr, *this, k);
        KeySetTCB(k, KeyGetTime(k), KeyGetValue(k), static_cast<float>(tt), static_cast<float>(cc),
                  static_cast<float>(bb));
    };
    // A TCB slope depends on both neighbours, and the new key has changed those. The same
    // parameters would now give other slopes, so the parameters are solved again for the old
    // derivatives. The new key itself is included unless a flat option has fixed its parameters.
    if (existing < 0) {
        retcb(at - 1, dLeft.derivative, dRight.derivative);
        retcb(at + 1, eLeft.derivative, eRight.derivative);
        if (!flat)
            retcb(at, slope, slope);
    }

    if (index)
        *index = at;
    EndEdit();
    return true;
}

// --- Bulk edits -------------------------------------------------------------------------------

bool KFCurve::KeySetValueAll(bool selectedOnly, float value)
{
    // An empty curve takes its value from the default, so that is set instead. With keys present
    // the default stays as it is, unlike in KeyScaleValue, which scales the default in either
    // case.
    BeginEdit();
    if (keyCount_ == 0 && !selectedOnly)
        SetDefaultValue(value);
    for (int32_t i = 0; i < keyCount_; ++i)
        if (!selectedOnly || (KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            KeySetValue(i, value);
    EndEdit();
    return true;
}

bool KFCurve::KeyScaleValue(bool selectedOnly, float factor)
{
    BeginEdit();
    if (!selectedOnly)
        SetDefaultValue(defaultValue_ * factor);
    for (int32_t i = 0; i < keyCount_; ++i)
        if (!selectedOnly || (KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            KeySetValue(i, Key(i).value * factor);
    EndEdit();
    return true;
}

bool KFCurve::KeyScaleTangent(bool selectedOnly, float factor)
{
    BeginEdit();
    if (!selectedOnly)
        SetDefaultValue(defaultValue_ * factor);
    // Values stay put; KeyScaleTangentAt handles the tangents of one key at a time.
    for (int32_t i = 0; i < keyCount_; ++i)
        if (!selectedOnly || (KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            KeyScaleTangentAt(i, factor);
    EndEdit();
    return true;
}

bool KFCurve::KeyScaleValueAndTangent(bool selectedOnly, float factor)
{
    // Scales the default once. Calling KeyScaleValue and then KeyScaleTangent would do it twice:
    // with factor 2, a default of 3 would become 12 instead of 6.
    BeginEdit();
    if (!selectedOnly)
        SetDefaultValue(defaultValue_ * factor);
    for (int32_t i = 0; i < keyCount_; ++i) {
        if (selectedOnly && !(KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            continue;
        KeySetValue(i, Key(i).value * factor);
        KeyScaleTangentAt(i, factor);
    }
    EndEdit();
    return true;
}

bool KFCurve::KeyOffset(bool selectedOnly, int64_t dt, float dv)
{
    const int32_t n = keyCount_;
    // Moving every key keeps them apart unless the shift carries two of them past an end of the
    // time range, where they would meet: refused, nothing changed. (Selected keys that meet a
    // neighbour are moved as KeyMove moves them.)
    if (!selectedOnly && n >= 2 &&
        ((dt > 0 && AddTicks(Key(n - 2).time, dt) == FbxTimeValue::kInfiniteTicks) ||
         (dt < 0 && AddTicks(Key(1).time, dt) == FbxTimeValue::kMinusInfiniteTicks)))
        return false;
    BeginEdit();
    if (n == 0 && !selectedOnly)
        SetDefaultValue(defaultValue_ + dv);
    // Moves the last key first when shifting forward, so keys do not overtake each other. With
    // keys at 10, 20 and 30 and a shift of 15, moving the 10 first would place it at 25, past the
    // 20.
    const bool backwards = dt >= 1;
    for (int32_t step = 0; step < n; ++step) {
        int32_t i = backwards ? n - 1 - step : step;
        // KeyMove may change the number of keys while the loop runs, so indices beyond the present
        // end are skipped.
        if (i >= keyCount_)
            continue;
        if (selectedOnly && !(KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            continue;
        const int64_t target = AddTicks(Key(i).time, dt);
        const int64_t tol = GetKeyTimeTolerance();
        // Only a partial selection can run into a neighbour that stays behind. A target nearer
        // than the tolerance, or beyond the neighbour (a negative distance), goes through KeyMove,
        // which returns the key's index after the move.
        const bool collides =
            selectedOnly && ((dt > 0 && i + 1 < keyCount_ && TicksBetween(target, Key(i + 1).time) < tol) ||
                             (dt < 0 && i > 0 && TicksBetween(Key(i - 1).time, target) < tol));
        if (collides) {
            i = KeyMove(i, target);
        } else if (dt != 0) {
            // Order is preserved here, so the time can be written in place. A direct write needs
            // its own Touch and notification.
            Key(i).time = target;
            Touch();
            NotifyChange(KFCURVE_CHANGE_KEY_TIME, i);
        }
        if (i >= 0 && dv != 0.0f)
            KeySetValue(i, Key(i).value + dv);
    }
    EndEdit();
    return true;
}

void KFCurve::SplitWeightedInterval(int32_t at, int64_t td, int64_t te, float vd, float ve, float r, float l, float w1,
                                    float w2)
{
    // Cuts the old weighted Bezier interval at the inserted key and writes slopes and weights for
    // both halves. The key's value is not changed, so the shape is kept exactly only if that value
    // lies on the old curve.
    const double span = TicksBetween(td, te);
    // Length in seconds, because slopes are value per second. An interval without length is left
    // alone, as the divisions below need a positive one.
    const double delta = span / static_cast<double>(FbxTimeValue::kTicksPerSecond);
    if (!(span > 0))
        return;
    const float s = static_cast<float>(TicksBetween(td, Key(at).time) / span);
    // With weights, time itself is a Bezier curve, so the time fraction s is not the curve
    // parameter. This solves for the parameter u at which the time curve reaches s.
    const float u = KFCurveSolveBezierTime(w1, w2, s);
    auto lerp = [u](float a, float b) { return a + (b - a) * u; };
    // Both Bezier curves (time in fractions of the interval, value) cut at u.
    const float T[4] = {0.0f, w1, 1.0f - w2, 1.0f};
    const float V[4] = {vd, vd + r * static_cast<float>(delta) * w1, ve - l * static_cast<float>(delta) * w2, ve};
    // Repeated interpolation (de Casteljau) gives the control points of both halves. For w1 = w2 =
    // 0.5 and u = 0.5, the times 0, 0.5, 0.5, 1 give ta = 0.25, tb = 0.5, tc = 0.75, then td2 =
    // 0.375, te2 = 0.625 and tm = 0.5.
    float ta = lerp(T[0], T[1]), tb = lerp(T[1], T[2]), tc = lerp(T[2], T[3]);
    float td2 = lerp(ta, tb), te2 = lerp(tb, tc), tm = lerp(td2, te2);
    float va = lerp(V[0], V[1]), vb = lerp(V[1], V[2]), vc = lerp(V[2], V[3]);
    float vd2 = lerp(va, vb), ve2 = lerp(vb, vc), vm = lerp(vd2, ve2);
    (void)vm;
    // Each of these is a divisor below. If one is not positive, the function returns before
    // writing, and the result of the ordinary insertion stands.
    if (!(tm > 0.0f && tm < 1.0f && ta > 0.0f && tm - td2 > 0.0f && te2 - tm > 0.0f && 1.0f - tc > 0.0f))
        return;
    const float dSec = static_cast<float>(delta);
    // A slope is the value step divided by the time step in seconds; a weight is the handle's
    // length relative to its own half. In the example above, weightD = 0.25 / 0.5 = 0.5 and
    // weightNL = (0.5 - 0.375) / 0.5 = 0.25.
    const float rightD = (va - V[0]) / (ta * dSec), weightD = ta / tm;
    const float leftN = (vm - vd2) / ((tm - td2) * dSec), weightNL = (tm - td2) / tm;
    const float rightN = (ve2 - vm) / ((te2 - tm) * dSec), weightNR = (te2 - tm) / (1.0f - tm);
    const float leftE = (V[3] - vc) / ((1.0f - tc) * dSec), weightEL = (1.0f - tc) / (1.0f - tm);

    BeginEdit();
    const int32_t dk = at - 1, ek = at + 1;
    // Slope words hold a slope or an auto value depending on the key they serve.
    auto rightWord = [&](int32_t k, float slope) {
        // TCB keys are passed over, since their word 0 is a tension that a slope would overwrite.
        // User keys take the slope itself, others the auto value that produces it.
        const uint32_t f = KeyGetFlags(k);
        if (f & KFCURVE_TANGENT_TCB)
            return;
        KeySetAttrData(k, 0, (f & KFCURVE_TANGENT_USER) ? slope : AutoFromDerivative(k, slope, false));
    };
    // Writes key k's word 1, which describes the left side of key k + 1. If that next key is
    // cubic, its mode decides whether the word is a slope or an auto value; otherwise key k's mode
    // decides.
    auto nextLeftWord = [&](int32_t k, float slope) {
        const uint32_t nf = KeyGetFlags(k + 1), f = KeyGetFlags(k);
        if (f & KFCURVE_TANGENT_TCB)
            return;
        const bool holdsSlope = (nf & KFCURVE_INTERPOLATION_CUBIC) ? (nf & KFCURVE_TANGENT_USER) != 0
                                                                    : (f & KFCURVE_TANGENT_USER) != 0;
        KeySetAttrData(k, 1, holdsSlope ? slope : AutoFromDerivative(k + 1, slope, true));
    };
    // Both halves become weighted on both ends, even if the old interval was weighted on one,
    // since the cut generally changes all four weights.
    KeySetWeightedFlags(dk, KFCURVE_WEIGHTED_ALL, KFCURVE_WEIGHTED_ALL);
    KeySetWeightedFlags(at, KFCURVE_WEIGHTED_ALL, KFCURVE_WEIGHTED_ALL);
    KeySetAttrData(dk, 2, weightD);
    KeySetAttrData(dk, 3, weightNL);
    KeySetAttrData(at, 2, weightNR);
    KeySetAttrData(at, 3, weightEL);
    rightWord(dk, rightD);
    nextLeftWord(dk, leftN);
    rightWord(at, rightN);
    nextLeftWord(at, leftE);
    (void)ek;
    EndEdit();
}

bool KFCurve::CandidateKey(int32_t* index, uint32_t interpolation, uint32_t tangentMode, int32_t option)
{
    // Turns the pending candidate into a key, replacing one that is already at its time. The
    // candidate goes through the evaluation cache and remains set afterwards, so the caller must
    // call CandidateClear when done with it.
    if (!HasCandidate())
        return false;
    SetCache(candidateTime_, candidateValue_);
    return KeyInsertKeepingShape(index, interpolation, tangentMode, option, true, candidateTime_);
}
