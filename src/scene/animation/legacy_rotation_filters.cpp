// Legacy gimbal killer and unroll filter.
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"
#include "scene/animation/legacy_curve_filters.h"
#include "scene/animation/legacy_key_sync.h"
#include "scene/node/transform.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds both subdivision loops of the gimbal filter: an interval shorter than this is not split
// further, however large its Euler change, so the splitting ends.
constexpr double kShortestStep = 1.0 / 1200.0; // seconds
constexpr double kFlipDistance = 75.0;         // squared Euler degrees
constexpr double kDegreesPerRadian = 57.29577951308232;

double SquaredDistance(const FbxVec4& a, const FbxVec4& b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

double Seconds(int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(FbxTimeValue::kTicksPerSecond);
}

// Rounds to the nearest tick. The negated comparisons also catch NaN, which fails each comparison
// and so ends up as minus infinity, and the 9.2e18 bounds keep the final cast inside the int64
// range.
int64_t Ticks(double seconds)
{
    const double t = std::round(seconds * static_cast<double>(FbxTimeValue::kTicksPerSecond));
    if (!(t > -9.2e18))
        return FbxTimeValue::kMinusInfiniteTicks;
    if (!(t < 9.2e18))
        return FbxTimeValue::kInfiniteTicks;
    return static_cast<int64_t>(t);
}

// Reads key i of three curves as one Euler triple. The index must exist in all three curves, which
// is why the callers limit it to the smallest key count.
FbxVec4 Values(KFCurve* const* c, int32_t i)
{
    return FbxVec4(c[0]->KeyGetValue(i), c[1]->KeyGetValue(i), c[2]->KeyGetValue(i), 0.0);
}

FbxAffineMatrix44 MatrixOf(const FbxRotationOrder& order, const FbxVec4& e)
{
    FbxAffineMatrix44 m;
    order.EulerToMatrix(m, e);
    return m;
}

// A temporary rotation node "R" whose children "X", "Y", "Z" borrow the given curves.
class BorrowedRotationNode {
public:
    // Builds the node step by step and sets ok_ only once all three children hold a curve. On a
    // failure part-way the node stays in node_, so the destructor still cleans up whatever was
    // attached.
    BorrowedRotationNode(KFCurve** curves, int32_t order) : node_(CurveNode::Create("R", nullptr, 2, 0))
    {
        static const char* const kNames[3] = {"X", "Y", "Z"};
        if (!node_)
            return;
        node_->SetRotationOrder(order);
        for (int32_t i = 0; i < 3; ++i) {
            CurveNode* child = CurveNode::Create(kNames[i], nullptr, 0, 0);
            if (!child || node_->AddChild(child) < 0) {
                CurveNode::Delete(child);
                ok_ = false;
                return;
            }
            child->SetCurve(curves[i], false);
        }
        ok_ = true;
    }
    // Detaches the curves before deleting the node, because they belong to the caller and must
    // outlive this wrapper. Walking the actual child count also covers a node that was only partly
    // built.
    ~BorrowedRotationNode()
    {
        if (!node_)
            return;
        for (int32_t i = 0; i < node_->GetChildCount(); ++i)
            node_->GetChild(i)->SetCurve(nullptr, false);
        CurveNode::Delete(node_);
    }
    // A copy would hold the same node_ and delete it a second time.
    BorrowedRotationNode(const BorrowedRotationNode&) = delete;
    BorrowedRotationNode& operator=(const BorrowedRotationNode&) = delete;
    CurveNode* Get() const { return ok_ ? node_ : nullptr; }

private:
    CurveNode* node_;
    bool ok_ = false;
};

// Owns up to three curves until released.
struct CurveTriple {
    // A slot set to nullptr has been handed over; whatever is still here when the triple goes out
    // of scope is destroyed, which covers the early returns of the gimbal filter.
    KFCurve* c[3] = {nullptr, nullptr, nullptr};
    ~CurveTriple()
    {
        for (KFCurve*& k : c)
            KFCurve::Destroy(k);
    }
};

} // namespace

// ---- Gimbal killer ---------------------------------------------------------------------------

KFCurveGimbleKillerFilter::KFCurveGimbleKillerFilter() : KFCurveFilter("Gimble Killer")
{
    KFCurveGimbleKillerFilter::Reset();
}

void KFCurveGimbleKillerFilter::Reset()
{
    syncKeysFirst_ = true;
    KFCurveFilter::Reset();
}

// A single curve is refused because the filter compares whole orientations, which need the three
// angles together.
bool KFCurveGimbleKillerFilter::ApplyToCurve(KFCurve&)
{
    return Fail("Need 3 KFCurve to apply a gimble killer filter");
}

bool KFCurveGimbleKillerFilter::ApplyToCurves(KFCurve** curves, int32_t count)
{
    if (!curves || count != 3 || !curves[0] || !curves[1] || !curves[2])
        return Fail("Need 3 KFCurve to apply a gimble killer filter");
    // Bare curves carry no rotation order, so order 0 is used. The node only borrows the curves,
    // so ApplyToNode writes its result back into the caller's curves.
    BorrowedRotationNode temp(curves, 0);
    if (!temp.Get()) {
        status_.SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    return ApplyToNode(temp.Get(), true);
}

// Walks the keys in time order and compares each with the previous result. Where the Euler change
// is too large, it inserts keys along the rotation between the two orientations until each step is
// small or too short to split. The new keys go into separate curves, and ReplaceWindow brings them
// into the node at the end.
bool KFCurveGimbleKillerFilter::ApplyToNode(CurveNode* node, bool)
{
    if (!node || node->GetChildCount() != 3)
        return Fail("CurveNode does not have 3 childs");
    if (node->GetLayerType() != kCurveNodeLayerEulerRotation)
        return Fail("Not a Rotation node");
    KFCurve* src[3] = {nullptr, nullptr, nullptr};
    static const char* const kNames[3] = {"X", "Y", "Z"};
    for (int32_t a = 0; a < 3; ++a) {
        CurveNode* channel = node->Find(kNames[a]);
        src[a] = channel ? channel->GetCurve() : nullptr;
        if (!src[a])
            return Fail("CurveNode does not have 3 childs");
    }
    const FbxRotationOrder order(node->GetRotationOrder());
    // This count is taken before the key sync below, and it later sets the initial capacity and
    // the limit on written keys.
    const int32_t n = src[0]->GetKeyCount();
    if (n == 0)
        return Fail("No keys");

    // The walk reads key i of all three channels as one orientation, which needs keys at matching
    // times. The sync works on the node's own curves and uses the same window as this filter.
    if (syncKeysFirst_) {
        KFCurveKeySyncFilter sync;
        sync.SetStartTime(start_);
        sync.SetStopTime(stop_);
        if (sync.NeedsApplyToCurves(src, 3))
            sync.ApplyToCurves(src, 3);
    }
    // Channels may still differ in key count (no sync, or keys outside the window): walk only
    // the keys all three hold.
    const int32_t common = std::min({src[0]->GetKeyCount(), src[1]->GetKeyCount(), src[2]->GetKeyCount()});
    const int32_t first = GetStartKeyIndex(*src[0]);
    const int32_t last = GetStopKeyIndex(*src[0]);
    // The start index comes from the X curve but is used on all three, so it must also lie below
    // the common count.
    if (first < 0 || first >= common)
        return Fail("No keys");

    CurveTriple out;
    int32_t capacity = n;
    for (int32_t a = 0; a < 3; ++a) {
        out.c[a] = KFCurve::Create();
        if (!out.c[a] || !out.c[a]->CopyFrom(*src[a], false)) {
            status_.SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
        out.c[a]->ReserveKeys(capacity);
        out.c[a]->BeginEdit();
        // The new curves start at the first key of the window (index 0, no placeholder keys).
        out.c[a]->KeySetFromCurve(0, *src[a], first);
    }

    uint32_t words[4] = {0, 0, kKFCurveDefaultWeightWord, 0};
    // Keys written by the loop become cubic with automatic tangents, whatever interpolation the
    // source key had. Only the first key, copied by KeySetFromCurve, is taken from the source.
    const uint32_t flags = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_GENERIC_TIME_INDEPENDENT | KFCURVE_TANGENT_AUTO;
    // Index 0 already holds the first key of the window.
    int32_t j = 1;
    bool ok = true;
    // Appends one key to all three curves at the same index and time, so they stay aligned.
    // Reaching the limit or a failed KeySet clears ok, which stops both the key loop and the
    // splitting loop.
    auto write = [&](int64_t time, const FbxVec4& v) {
        if (j >= n + kMaxInsertedKeys) {
            ok = false;
            return;
        }
        for (int32_t a = 0; a < 3; ++a) {
            KFCurveKeyData key;
            key.time = time;
            key.value = static_cast<float>(v[a]);
            key.flags = flags;
            std::copy(words, words + 4, key.data);
            if (!out.c[a]->KeySet(j, key))
                ok = false;
        }
        ++j;
        // Room is added 250 keys at a time, before the next write needs it, so long insertions
        // don't grow the curves key by key.
        if (j >= capacity) {
            capacity += 250;
            for (KFCurve* c : out.c)
                c->ReserveKeys(capacity);
        }
    };

    FbxVec4 prev = Values(src, first);
    double tPrev = Seconds(src[0]->KeyGetTime(first));
    for (int32_t i = first + 1; ok && (i <= last || i < n) && i < common; ++i) {
        FbxVec4 cur = Values(src, i);
        const double tCur = Seconds(src[0]->KeyGetTime(i));
        const FbxAffineMatrix44 mCur = MatrixOf(order, cur);
        // The same orientation has many Euler triples; cur is re-expressed relative to the
        // previous result first, so that only a change that remains after this counts as a flip.
        order.ClosestEuler(cur, cur, prev);
        double d = SquaredDistance(cur, prev);
        // Each pass writes one intermediate key, moves prev and tPrev up to it and measures the
        // rest of the interval again. It ends when the rest is close enough in angle or shorter
        // than kShortestStep.
        while (ok && d >= kFlipDistance && tCur - tPrev >= kShortestStep) {
            const FbxAffineMatrix44 mPrev = MatrixOf(order, prev);
            // The rotation that leads from the previous orientation to the current one:
            // mPrev.Multiply(delta) gives mCur again.
            const FbxAffineMatrix44 delta = mPrev.Inverse().Multiply(mCur);
            const FbxQuat q = delta.QuatFromRows();
            auto partial = [&](double s) {
                FbxAffineMatrix44 r = delta;
                // Blends linearly from the identity quaternion (0, 0, 0, 1) at s = 0 to the full
                // delta at s = 1, so s is the share of the turn taken from prev.
                r.SetRotationRowsQuat(FbxQuat(s * q[0], s * q[1], s * q[2], s * q[3] + (1.0 - s)));
                FbxVec4 mid = order.MatrixToEuler(mPrev.Multiply(r));
                order.ClosestEuler(mid, mid, prev);
                return mid;
            };
            double s = 0.5;
            FbxVec4 mid = partial(s);
            double dm = SquaredDistance(mid, prev);
            double tMid = 0.5 * tCur + 0.5 * tPrev;
            // Halves the share until the key lies close enough to prev. For keys 0.04 s apart the
            // candidate times after prev are 0.02, 0.01, 0.005, 0.0025, 0.00125 and 0.000625 s;
            // the last is below 1/1200 s, so halving stops there at the latest.
            while (dm >= kFlipDistance && tMid - tPrev >= kShortestStep) {
                s *= 0.5;
                mid = partial(s);
                dm = SquaredDistance(mid, prev);
                tMid = (1.0 - s) * tPrev + s * tCur;
            }
            write(Ticks(tMid), mid);
            prev = mid;
            tPrev = tMid;
            // The reference has moved, so the target angles are chosen anew against the inserted
            // key before the remaining distance is measured.
            order.ClosestEuler(cur, cur, prev);
            d = SquaredDistance(cur, prev);
        }
        // The source key keeps its exact tick time instead of going through seconds and back; only
        // its angles may have been re-expressed.
        write(src[0]->KeyGetTime(i), cur);
        prev = cur;
        tPrev = tCur;
    }
    // Closes the edit before the check of ok, so it is ended on the failing path as well.
    for (KFCurve* c : out.c)
        c->EndEdit();
    if (!ok)
        return Fail("Too many keys to insert");

    CurveNode* copy = CurveNode::Copy(node, false, false, false, node->GetLayerId());
    if (!copy || copy->GetChildCount() != 3) {
        CurveNode::Delete(copy);
        status_.SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    for (int32_t a = 0; a < 3; ++a) {
        // Ownership passes to the copy. Clearing the slot right after keeps CurveTriple from
        // destroying the same curve again.
        copy->GetChild(a)->SetCurve(out.c[a], true);
        out.c[a] = nullptr;
    }
    node->ReplaceWindow(copy, start_, stop_, false, true, 0);
    CurveNode::Delete(copy);
    return true;
}

// ---- Unroll filter ---------------------------------------------------------------------------

KFCurveUnrollFilter::KFCurveUnrollFilter() : KFCurveFilter("Unroll Filter")
{
    KFCurveUnrollFilter::Reset();
}

void KFCurveUnrollFilter::Reset()
{
    // Both settings are read from the global getters at this moment; a later change there reaches
    // this filter only through another Reset.
    qualityThreshold_ = GetUnrollQualityThreshold();
    checkPath_ = GetUnrollCheckPath();
    rotationOrder_ = 0;
    KFCurveFilter::Reset();
}

bool KFCurveUnrollFilter::ApplyToCurve(KFCurve&)
{
    return Fail("Works only on rotation CurveNodes");
}

bool KFCurveUnrollFilter::ApplyToCurves(KFCurve** curves, int32_t count)
{
    if (!curves || count != 3 || !curves[0] || !curves[1] || !curves[2])
        return Fail("Works only on rotation CurveNodes");
    // Unlike the gimbal filter, this one lets the caller's rotationOrder_ decide how bare curves
    // are read; ApplyToNode then reads it back from the temporary node.
    BorrowedRotationNode temp(curves, rotationOrder_);
    if (!temp.Get()) {
        status_.SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    return ApplyToNode(temp.Get(), true);
}

bool KFCurveUnrollFilter::ApplyToNode(CurveNode* node, bool)
{
    if (!node || node->GetLayerType() != kCurveNodeLayerEulerRotation)
        return Fail("Works only on rotation CurveNodes");
    for (const char* name : {"X", "Y", "Z"}) {
        const CurveNode* channel = node->Find(name);
        if (channel && !channel->GetCurve())
            return Fail("Works only on rotation CurveNodes");
    }
    // The node's order replaces the member and stays set after the call, so a later ApplyToCurves
    // on this filter uses it until it is changed or Reset.
    rotationOrder_ = node->GetRotationOrder();
    return Unroll(node);
}

// Compares the true rotation angle between two orientations with the Euler distance travelled,
// both squared. A turn from 0 to 90 degrees about one axis gives 8100 / 8100 = 1; a long Euler
// detour for a small real turn gives a value near 0.
double KFCurveUnrollFilter::PathQuality(const double* a, const double* b)
{
    const FbxVec4 va(a[0], a[1], a[2], 0.0), vb(b[0], b[1], b[2], 0.0);
    const double e = SquaredDistance(va, vb);
    // Equal angles would divide by zero, so they get a fixed high score.
    if (e <= 2.220446049250313e-16)
        return 100.0;
    FbxAffineMatrix44 ma, mb;
    ma.SetRotationRows(va);
    mb.SetRotationRows(vb);
    const FbxQuat q = ma.Inverse().Multiply(mb).QuatFromRows();
    // Rounding can push w slightly past 1, where acos would return NaN.
    const double w = std::clamp(q[3], -1.0, 1.0);
    const double angle = 2.0 * std::acos(w) * kDegreesPerRadian;
    return angle * angle / e;
}

// Re-expresses each key in the window as the equivalent Euler triple closest to a reference key.
// The work happens on a deep copy, so the node keeps its keys until ReplaceWindow runs at the end.
bool KFCurveUnrollFilter::Unroll(CurveNode* node)
{
    if (node->GetChildCount() != 3 || node->GetLayerType() != kCurveNodeLayerEulerRotation)
        return Fail("Works only on rotation CurveNodes");
    for (int32_t a = 0; a < 3; ++a)
        if (!node->GetChild(a)->GetCurve())
            return Fail("Works only on rotation CurveNodes");
    if (node->GetKeyCount(false) == 0)
        return Fail("No key to be filtered");

    int64_t firstKey = FbxTimeValue::kInfiniteTicks, lastKey = FbxTimeValue::kMinusInfiniteTicks;
    for (int32_t a = 0; a < 3; ++a) {
        const KFCurve* c = node->GetChild(a)->GetCurve();
        if (c->GetKeyCount() == 0)
            continue;
        firstKey = std::min(firstKey, c->KeyGetTime(0));
        lastKey = std::max(lastKey, c->KeyGetTime(c->GetKeyCount() - 1));
    }
    // Cuts the filter window down to the time range that holds keys, so infinite start or stop
    // times become real key times for the search.
    const int64_t t0 = std::max(start_, firstKey), t1 = std::min(stop_, lastKey);

    CurveNode* copy = CurveNode::DeepCopy(node, false);
    if (!copy || copy->GetChildCount() != 3) {
        CurveNode::Delete(copy);
        status_.SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    // These curves belong to the copy and are gone once it is deleted.
    KFCurve* d[3] = {copy->GetChild(0)->GetCurve(), copy->GetChild(1)->GetCurve(), copy->GetChild(2)->GetCurve()};
    KFCurveKeySyncFilter sync;
    sync.SetStartTime(start_);
    sync.SetStopTime(stop_);
    if (sync.NeedsApplyToCurves(d, 3))
        sync.ApplyToCurves(d, 3);

    int32_t hint = -1;
    const int32_t f = static_cast<int32_t>(d[0]->FindKey(t0, &hint));
    int32_t end = static_cast<int32_t>(d[0]->FindKey(t1, &hint));
    if (f == -1) {
        CurveNode::Delete(copy);
        return Fail("No key to be filtered");
    }
    // Keys outside the window may leave the channels with different counts.
    const int32_t common = std::min({d[0]->GetKeyCount(), d[1]->GetKeyCount(), d[2]->GetKeyCount()});
    end = std::min(end, common - 1);

    const FbxRotationOrder order(rotationOrder_);
    // From key 0 the reference is zero, so the first key itself is brought near zero angles. A
    // window that starts later uses its own first key, which keeps that key in line with the ones
    // before it. If f is past the common count the loop doesn't run, and reading the key would go
    // out of range.
    FbxVec4 prev = f == 0 || f >= common ? FbxVec4(0, 0, 0, 0) : Values(d, f);
    for (int32_t i = f; i <= end; ++i) {
        FbxVec4 out;
        order.ClosestEuler(out, Values(d, i), prev);
        for (int32_t a = 0; a < 3; ++a)
            d[a]->KeySetValue(i, static_cast<float>(out[a])); // reports 0x2010
        if (!checkPath_) {
            prev = out;
        } else {
            const double pa[3] = {prev[0], prev[1], prev[2]}, pb[3] = {out[0], out[1], out[2]};
            // The key has already been written; this only decides whether it becomes the next
            // reference. After a poor step the last accepted key stays the reference for the keys
            // that follow.
            if (PathQuality(pa, pb) >= qualityThreshold_)
                prev = out;
        }
    }
    // With a single key in the range there is no step between keys to unroll, so the node is left
    // as it was.
    if (f != end)
        node->ReplaceWindow(copy, start_, stop_, false, true, 0);
    CurveNode::Delete(copy);
    return true;
}
