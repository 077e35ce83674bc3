// Gimbal killer: removes flips from rotation curves (Euler angles, or quaternion components),
// inserting keys on the shortest rotation path where consecutive keys stay far apart.
#include "scene/animation/anim_curve_filters.h"

#include "foundation/matrix.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kFarApart = 75.0;           // squared Euler degrees
constexpr double kShortestInterval = 1.0 / 1200.0; // seconds

void Refuse(FbxReturnStatus* status, const char* message)
{
    if (status)
        status->SetFormatted(1, "%s", message);
}

struct Curves {
    KFCurve* c[4] = {nullptr, nullptr, nullptr, nullptr};
    ~Curves()
    {
        for (KFCurve* k : c)
            KFCurve::Destroy(k);
    }
};

double Distance2(const FbxVec4& a, const FbxVec4& b)
{
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

double ToSeconds(int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(FbxTimeValue::kTicksPerSecond);
}

int64_t ToTicks(double seconds)
{
    const double t = std::round(seconds * static_cast<double>(FbxTimeValue::kTicksPerSecond));
    if (!(t > -9.2e18))
        return FbxTimeValue::kMinusInfiniteTicks;
    if (!(t < 9.2e18))
        return FbxTimeValue::kInfiniteTicks;
    return static_cast<int64_t>(t);
}

FbxAffineMatrix44 RotationOf(const FbxRotationOrder& order, const FbxVec4& euler)
{
    FbxAffineMatrix44 m;
    order.EulerToMatrix(m, euler);
    return m;
}

FbxVec4 At(KFCurve* const* c, int64_t t)
{
    return FbxVec4(c[0]->Evaluate(t), c[1]->Evaluate(t), c[2]->Evaluate(t), 0.0);
}

// The walk turns quaternions, not lengths: a key of (near) zero length holds no rotation and
// is walked as the identity.
FbxQuat Unit(const FbxQuat& q)
{
    const double length = q.Length();
    return length > 1e-12 && std::isfinite(length) ? q.MulScalar(1.0 / length) : FbxQuat();
}

// Degrees of the rotation from unit a to unit b when a·b >= 0 (b in a's hemisphere): twice the
// 4D angle between them, whose half is atan2(|a - b|, |a + b|), exact for small turns where an
// acos of the dot product is not.
double TurnDegrees(const FbxQuat& a, const FbxQuat& b)
{
    const double rad = 4.0 * std::atan2(a.Sub(b).Length(), a.Add(b).Length());
    return rad * (180.0 / std::numbers::pi);
}

bool IsUserOrBreak(uint32_t flags)
{
    const uint32_t mode = flags & KFCURVE_TANGENT_TYPE_MASK;
    return (flags & KFCURVE_INTERPOLATION_CUBIC) && (mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_BREAK);
}

// Negates key i with the slopes on both its sides, so the curve around it is mirrored.
void NegateKey(KFCurve& c, int32_t i)
{
    c.KeySetValue(i, -c.KeyGetValue(i));
    if (IsUserOrBreak(c.KeyGetFlags(i)))
        c.KeySetAttrData(i, 0, -c.KeyGetDataFloat(i, 0));
    if (i > 0 && IsUserOrBreak(c.KeyGetFlags(i - 1)))
        c.KeySetAttrData(i - 1, 1, -c.KeyGetDataFloat(i - 1, 1));
}

double QuatKeyLength(KFCurve* const* c, int32_t i)
{
    double length2 = 0.0;
    for (int32_t a = 0; a < 4; ++a) {
        const double v = c[a]->KeyGetValue(i);
        length2 += v * v;
    }
    return std::sqrt(length2);
}

// The length at t of the quaternion keys 0 .. count - 1 (times of curve 0): the time blend of
// the lengths of the keys on either side, the key's own on a key and beyond the ends. The
// length of the blended values would be a chord, shorter than both keys where they turn.
double QuatLengthAt(KFCurve* const* c, int32_t count, int64_t t)
{
    if (t <= c[0]->KeyGetTime(0))
        return QuatKeyLength(c, 0);
    if (t >= c[0]->KeyGetTime(count - 1))
        return QuatKeyLength(c, count - 1);
    int32_t lo = 0, hi = count - 1; // time(lo) < t < time(hi)
    while (hi - lo > 1) {
        const int32_t m = lo + (hi - lo) / 2;
        const int64_t tm = c[0]->KeyGetTime(m);
        if (tm == t)
            return QuatKeyLength(c, m);
        (tm < t ? lo : hi) = m;
    }
    const double t0 = static_cast<double>(c[0]->KeyGetTime(lo)), t1 = static_cast<double>(c[0]->KeyGetTime(hi));
    const double u = (static_cast<double>(t) - t0) / (t1 - t0);
    return (1.0 - u) * QuatKeyLength(c, lo) + u * QuatKeyLength(c, hi);
}

} // namespace

int32_t GimbleKillerCurveFilter::CurveCount() const
{
    return layerType_ == kCurveNodeLayerQuaternion ? 4 : 3;
}

void GimbleKillerCurveFilter::Reset()
{
    layerType_ = 0;
    syncKeysFirst_ = true;
    CurveFilter::Reset();
}

bool GimbleKillerCurveFilter::CheckNode(FbxAnimCurveNode* node, FbxReturnStatus* status, bool takeOrder)
{
    if (status)
        status->Clear();
    if (!node || !node->IsAnimated(false)) {
        Refuse(status, "Not all channels are animated");
        return false;
    }
    CurveNode* mirror = node->AcquireLegacyCurveNode();
    if (!mirror)
        return false;
    layerType_ = mirror->GetLayerType();
    if (takeOrder && (layerType_ == kCurveNodeLayerEulerRotation || layerType_ == kCurveNodeLayerQuaternion))
        rotationOrder_ = FbxRotationOrder(mirror->GetRotationOrder());
    node->ReleaseLegacyCurveNode();
    if (layerType_ != kCurveNodeLayerEulerRotation && layerType_ != kCurveNodeLayerQuaternion) {
        Refuse(status, "Not a Rotation node");
        return false;
    }
    return true;
}

bool GimbleKillerCurveFilter::NeedsApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    if (!CheckNode(node, status, false))
        return false;
    int32_t found = 0;
    for (int32_t c = 0; c < node->GetChannelCount(); ++c)
        if (node->GetCurve(c, 0))
            ++found;
    if (found != CurveCount()) {
        Refuse(status, "Not enough animation curves");
        return false;
    }
    return true;
}

bool GimbleKillerCurveFilter::ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    if (!CheckNode(node, status, true))
        return false;
    const int32_t expected = CurveCount();
    FbxAnimCurve* curves[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t found = 0;
    for (int32_t c = 0; c < node->GetChannelCount(); ++c)
        if (FbxAnimCurve* curve = node->GetCurve(c, 0)) {
            if (found < expected)
                curves[found] = curve;
            ++found;
        }
    if (found != expected) {
        Refuse(status, "Not enough animation curves");
        return false;
    }
    return ApplyToCurves(curves, expected, nullptr);
}

bool GimbleKillerCurveFilter::ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    const bool quaternion = layerType_ == kCurveNodeLayerQuaternion;
    const int32_t curveCount = CurveCount();
    KFCurve* given[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!curves || count != curveCount) {
        Refuse(status, "Not enough animation curves");
        return false;
    }
    for (int32_t a = 0; a < curveCount; ++a) {
        given[a] = curves[a] ? curves[a]->GetKFCurve() : nullptr;
        if (!given[a]) {
            Refuse(status, "Not enough animation curves");
            return false;
        }
    }
    const int32_t n = given[0]->GetKeyCount();
    if (n == 0) {
        Refuse(status, "No keys");
        return false;
    }
    // The walk reads synchronised scratch copies, so a refused walk leaves the curves as they were.
    Curves src;
    for (int32_t a = 0; a < curveCount; ++a) {
        src.c[a] = KFCurve::Create();
        if (!src.c[a] || !src.c[a]->CopyFrom(*given[a], true)) {
            if (status)
                status->SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
    }
    if (syncKeysFirst_ && KeySyncCurveFilter::KFCurvesNeedSync(src.c, curveCount) &&
        !KeySyncCurveFilter::SyncKFCurves(src.c, curveCount, start_.Get(), stop_.Get())) {
        if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    const int32_t keys = src.c[0]->GetKeyCount();
    int32_t common = keys;
    for (int32_t a = 1; a < curveCount; ++a)
        common = std::min(common, src.c[a]->GetKeyCount());
    auto keyIndex = [&](int64_t t, bool up) {
        double x = src.c[0]->FindKey(t);
        x = up ? std::ceil(x) : std::floor(x);
        return x < 0 ? 0 : (x > keys - 1 ? keys - 1 : static_cast<int32_t>(x));
    };
    const int32_t first = keyIndex(std::max(start_.Get(), src.c[0]->KeyGetTime(0)), false);
    if (first >= common) {
        Refuse(status, "No keys");
        return false;
    }

    Curves out;
    int32_t capacity = std::max(keys, 1);
    for (int32_t a = 0; a < curveCount; ++a) {
        out.c[a] = KFCurve::Create();
        if (!out.c[a] || !out.c[a]->CopyFrom(*given[a], false) || !out.c[a]->Reserve(capacity, false)) {
            if (status)
                status->SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
        out.c[a]->BeginEdit();
        out.c[a]->KeySetFromCurve(0, *src.c[a], first);
    }
    const FbxRotationOrder& order = rotationOrder_;
    int32_t j = 1;
    bool ok = true;
    const char* refusal = nullptr; // why the walk stopped; none when memory ran out
    // Key times per curve, in seconds: without the key sync the curves' keys need not line up,
    // and each curve keeps its own. A key inserted at a fraction of curve 0's interval goes in
    // at the same fraction of every curve's own interval; the interval tests read curve 0.
    double tPrev[4] = {0, 0, 0, 0}, tCur[4] = {0, 0, 0, 0}, tMid[4] = {0, 0, 0, 0};
    int64_t ticks[4] = {0, 0, 0, 0};
    auto startAt = [&](int32_t i, double* t) {
        for (int32_t a = 0; a < curveCount; ++a)
            t[a] = ToSeconds(src.c[a]->KeyGetTime(i));
    };
    auto midAt = [&](double s) {
        for (int32_t a = 0; a < curveCount; ++a) {
            tMid[a] = (1.0 - s) * tPrev[a] + s * tCur[a];
            ticks[a] = ToTicks(tMid[a]);
        }
    };
    auto sourceTicks = [&](int32_t i) {
        for (int32_t a = 0; a < curveCount; ++a)
            ticks[a] = src.c[a]->KeyGetTime(i);
    };
    auto advance = [&](const double* t) { std::copy(t, t + 4, tPrev); };
    auto write = [&](const int64_t* times, const double* v) {
        if (!ok)
            return;
        if (j - keys >= kMaxInsertedKeys) {
            ok = false;
            refusal = "Too many keys to insert";
            return;
        }
        // Each key needs a tick of its own after the one before it on every curve: keys a tick
        // apart leave none for a key inserted between them.
        for (int32_t a = 0; a < curveCount; ++a)
            if (j - 1 < out.c[a]->GetKeyCount() && times[a] <= out.c[a]->KeyGetTime(j - 1)) {
                ok = false;
                refusal = "Keys too close in time to insert a key between them";
                return;
            }
        if (j >= capacity) {
            capacity += 250;
            for (int32_t a = 0; a < curveCount; ++a)
                if (!out.c[a]->Reserve(capacity, false))
                    ok = false;
            if (!ok)
                return;
        }
        for (int32_t a = 0; a < curveCount; ++a)
            ok = out.c[a]->KeySet(j, KFCurve::MakeKeyData(times[a], static_cast<float>(v[a]),
                                                          KFCURVE_INTERPOLATION_CUBIC,
                                                          KFCURVE_GENERIC_TIME_INDEPENDENT | KFCURVE_TANGENT_AUTO, 0, 0,
                                                          0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0)) &&
                 ok;
        ++j;
    };

    if (quaternion) {
        // Each key is put in the hemisphere of the one before (q and -q are one rotation), and
        // keys are inserted by spherical interpolation where the turn between two keys stays
        // large. "Large" is the Euler walk's threshold read as a rotation angle: a squared
        // angle of 75 (about 8.66 degrees), which is what the squared Euler distance measures
        // for a turn about one axis. The halving of the step and the shortest interval are the
        // Euler walk's.
        auto keyAt = [&](int32_t i) {
            return Unit(FbxQuat(src.c[0]->KeyGetValue(i), src.c[1]->KeyGetValue(i), src.c[2]->KeyGetValue(i),
                                src.c[3]->KeyGetValue(i)));
        };
        FbxQuat prev = keyAt(first);
        for (int32_t a = 0; a < 4; ++a)
            out.c[a]->KeySetValue(0, static_cast<float>(prev[a]));
        startAt(first, tPrev);
        for (int32_t i = first + 1; ok && i < common; ++i) {
            FbxQuat cur = keyAt(i);
            if (prev.DotProduct(cur) < 0.0) {
                cur = cur.Negate();
                // The scratch input drops the flip too: the write-back reads the hemisphere of the
                // keys after the window there.
                for (int32_t a = 0; a < 4; ++a)
                    NegateKey(*src.c[a], i);
            }
            startAt(i, tCur);
            double turn = TurnDegrees(prev, cur);
            while (ok && turn * turn >= kFarApart && tCur[0] - tPrev[0] >= kShortestInterval) {
                double s = 0.5;
                midAt(s);
                while ((s * turn) * (s * turn) >= kFarApart && tMid[0] - tPrev[0] >= kShortestInterval) {
                    s *= 0.5;
                    midAt(s);
                }
                const FbxQuat mid = Unit(prev.Slerp(cur, s));
                write(ticks, mid.Data());
                prev = mid;
                advance(tMid);
                turn = TurnDegrees(prev, cur);
            }
            sourceTicks(i);
            write(ticks, cur.Data());
            prev = cur;
            advance(tCur);
        }
    } else {
        FbxVec4 prev(src.c[0]->KeyGetValue(first), src.c[1]->KeyGetValue(first), src.c[2]->KeyGetValue(first), 0.0);
        startAt(first, tPrev);
        for (int32_t i = first + 1; ok && i < common; ++i) {
            FbxVec4 cur(src.c[0]->KeyGetValue(i), src.c[1]->KeyGetValue(i), src.c[2]->KeyGetValue(i), 0.0);
            startAt(i, tCur);
            const FbxAffineMatrix44 mCur = RotationOf(order, cur);
            order.ClosestEuler(cur, cur, prev);
            double d = Distance2(cur, prev);
            while (ok && d >= kFarApart && tCur[0] - tPrev[0] >= kShortestInterval) {
                const FbxAffineMatrix44 mPrev = RotationOf(order, prev);
                const FbxAffineMatrix44 step = mPrev.Inverse().Multiply(mCur);
                const FbxQuat q = step.QuatFromRows();
                auto partial = [&](double s) {
                    FbxAffineMatrix44 r = step;
                    r.SetRotationRowsQuat(FbxQuat(s * q[0], s * q[1], s * q[2], s * q[3] + (1.0 - s)));
                    FbxVec4 mid = order.MatrixToEuler(mPrev.Multiply(r));
                    order.ClosestEuler(mid, mid, prev);
                    return mid;
                };
                double s = 0.5;
                FbxVec4 mid = partial(s);
                midAt(s);
                while (Distance2(mid, prev) >= kFarApart && tMid[0] - tPrev[0] >= kShortestInterval) {
                    s *= 0.5;
                    mid = partial(s);
                    midAt(s);
                }
                write(ticks, mid.Data());
                prev = mid;
                advance(tMid);
                order.ClosestEuler(cur, cur, prev);
                d = Distance2(cur, prev);
            }
            sourceTicks(i);
            write(ticks, cur.Data());
            prev = cur;
            advance(tCur);
        }
    }
    for (int32_t a = 0; a < curveCount; ++a)
        out.c[a]->EndEdit();
    if (!ok) {
        if (refusal)
            Refuse(status, refusal);
        else if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }

    const int64_t s = start_.Get(), e = stop_.Get();
    if (layerType_ == kCurveNodeLayerEulerRotation) {
        double m = -1.0;
        for (int32_t a = 2; a >= 0; --a)
            m = std::max(m, given[a]->FindKey(s));
        const FbxVec4 oldS = At(given, s), oldE = At(given, e);
        const FbxVec4 newS = At(out.c, s);
        FbxVec4 newE = At(out.c, e);
        FbxVec4 offS(0, 0, 0, 0), offE(0, 0, 0, 0);
        bool flipS = false;
        if (m > 0) {
            flipS = ClosestEulerOffset(order, offS, newS, oldS);
            newE[0] += offS[0];
            newE[1] = flipS ? offS[1] - newE[1] : newE[1] + offS[1];
            newE[2] += offS[2];
        }
        const bool flipE = ClosestEulerOffset(order, offE, oldE, newE);
        for (int32_t a = 0; a < 3; ++a)
            given[a]->ReplaceOffset(*out.c[a], s, e, static_cast<float>(offS[a]), static_cast<float>(offE[a]),
                                    a == 1 && flipS, a == 1 && flipE, false, true, 0);
    } else if (quaternion) {
        // The walk wrote unit quaternions; the lengths at the window's ends come back by a ramp.
        const float lenS = static_cast<float>(QuatLengthAt(src.c, common, s)),
                    lenE = static_cast<float>(QuatLengthAt(src.c, common, e));
        // The keys after the pasted ones take the hemisphere the walk gave the first of them,
        // so the rotation goes on the short way round from the window's last key. The sign is
        // read before the paste, on curve 0's first key after its pasted span.
        int64_t lastPasted[4];
        bool pasted = true, flipAfter = false;
        for (int32_t a = 0; a < 4; ++a) {
            const int32_t kn = out.c[a]->GetKeyCount();
            int32_t k = kn - 1;
            while (k >= 0 && out.c[a]->KeyGetTime(k) > e)
                --k;
            pasted = pasted && k >= 0 && out.c[a]->KeyGetTime(k) >= s;
            lastPasted[a] = k >= 0 ? out.c[a]->KeyGetTime(k) : 0;
        }
        if (pasted) {
            int32_t after = given[0]->GetKeyCount();
            while (after > 0 && given[0]->KeyGetTime(after - 1) > lastPasted[0])
                --after;
            if (after < given[0]->GetKeyCount()) {
                const int64_t t = given[0]->KeyGetTime(after);
                double dot = 0.0;
                for (int32_t a = 0; a < 4; ++a)
                    dot += static_cast<double>(given[a]->Evaluate(t)) * static_cast<double>(src.c[a]->Evaluate(t));
                flipAfter = dot < 0.0;
            }
        }
        for (int32_t a = 0; a < 4; ++a) {
            given[a]->ReplaceScaled(*out.c[a], s, e, lenS, lenE, false, true, 0);
            if (!flipAfter)
                continue;
            given[a]->BeginEdit();
            for (int32_t k = given[a]->GetKeyCount() - 1; k >= 0 && given[a]->KeyGetTime(k) > lastPasted[a]; --k)
                NegateKey(*given[a], k);
            given[a]->EndEdit();
        }
    } else {
        for (int32_t a = 0; a < 3; ++a)
            given[a]->Replace(*out.c[a], s, e, false, true, 0);
    }
    return true;
}
