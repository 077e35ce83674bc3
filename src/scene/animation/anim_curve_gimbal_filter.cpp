// Gimbal killer: removes Euler flips from rotation curves, inserting keys on the shortest
// rotation path where consecutive keys stay far apart.
#include "scene/animation/anim_curve_filters.h"

#include "foundation/matrix.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFarApart = 75.0;           // squared Euler degrees
constexpr double kShortestInterval = 1.0 / 1200.0; // seconds

void Refuse(FbxReturnStatus* status, const char* message)
{
    if (status)
        status->SetFormatted(1, "%s", message);
}

struct Curves3 {
    KFCurve* c[3] = {nullptr, nullptr, nullptr};
    ~Curves3()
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

} // namespace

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
    if (layerType_ == kCurveNodeLayerQuaternion) {
        // The walk works on Euler angles; quaternion channels have no sound walk.
        Refuse(status, "Quaternion rotation is not supported");
        return false;
    }
    if (layerType_ != kCurveNodeLayerEulerRotation) {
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
    if (found != 3) {
        Refuse(status, "Not enough animation curves");
        return false;
    }
    return true;
}

bool GimbleKillerCurveFilter::ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status)
{
    if (!CheckNode(node, status, true))
        return false;
    FbxAnimCurve* curves[3] = {nullptr, nullptr, nullptr};
    int32_t found = 0;
    for (int32_t c = 0; c < node->GetChannelCount(); ++c)
        if (FbxAnimCurve* curve = node->GetCurve(c, 0)) {
            if (found < 3)
                curves[found] = curve;
            ++found;
        }
    if (found != 3) {
        Refuse(status, "Not enough animation curves");
        return false;
    }
    return ApplyToCurves(curves, 3, nullptr);
}

bool GimbleKillerCurveFilter::ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (layerType_ == kCurveNodeLayerQuaternion) {
        Refuse(status, "Quaternion rotation is not supported");
        return false;
    }
    KFCurve* given[3] = {nullptr, nullptr, nullptr};
    if (!curves || count != 3) {
        Refuse(status, "Not enough animation curves");
        return false;
    }
    for (int32_t a = 0; a < 3; ++a) {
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
    Curves3 src;
    for (int32_t a = 0; a < 3; ++a) {
        src.c[a] = KFCurve::Create();
        if (!src.c[a] || !src.c[a]->CopyFrom(*given[a], true)) {
            if (status)
                status->SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
    }
    if (syncKeysFirst_ && KeySyncCurveFilter::KFCurvesNeedSync(src.c, 3) &&
        !KeySyncCurveFilter::SyncKFCurves(src.c, 3, start_.Get(), stop_.Get())) {
        if (status)
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    const int32_t keys = src.c[0]->GetKeyCount();
    const int32_t common = std::min({keys, src.c[1]->GetKeyCount(), src.c[2]->GetKeyCount()});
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

    Curves3 out;
    int32_t capacity = std::max(keys, 1);
    for (int32_t a = 0; a < 3; ++a) {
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
    auto write = [&](int64_t time, const FbxVec4& v) {
        if (!ok)
            return;
        if (j - keys >= kMaxInsertedKeys) {
            ok = false;
            return;
        }
        if (j >= capacity) {
            capacity += 250;
            for (KFCurve* c : out.c)
                if (!c->Reserve(capacity, false))
                    ok = false;
            if (!ok)
                return;
        }
        for (int32_t a = 0; a < 3; ++a)
            ok = out.c[a]->KeySet(j, KFCurve::MakeKeyData(time, static_cast<float>(v[a]), KFCURVE_INTERPOLATION_CUBIC,
                                                          KFCURVE_GENERIC_TIME_INDEPENDENT | KFCURVE_TANGENT_AUTO, 0, 0,
                                                          0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0)) &&
                 ok;
        ++j;
    };

    FbxVec4 prev(src.c[0]->KeyGetValue(first), src.c[1]->KeyGetValue(first), src.c[2]->KeyGetValue(first), 0.0);
    double tPrev = ToSeconds(src.c[0]->KeyGetTime(first));
    for (int32_t i = first + 1; ok && i < common; ++i) {
        FbxVec4 cur(src.c[0]->KeyGetValue(i), src.c[1]->KeyGetValue(i), src.c[2]->KeyGetValue(i), 0.0);
        const double tCur = ToSeconds(src.c[0]->KeyGetTime(i));
        const FbxAffineMatrix44 mCur = RotationOf(order, cur);
        order.ClosestEuler(cur, cur, prev);
        double d = Distance2(cur, prev);
        while (ok && d >= kFarApart && tCur - tPrev >= kShortestInterval) {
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
            double tMid = 0.5 * tCur + 0.5 * tPrev;
            while (Distance2(mid, prev) >= kFarApart && tMid - tPrev >= kShortestInterval) {
                s *= 0.5;
                mid = partial(s);
                tMid = (1.0 - s) * tPrev + s * tCur;
            }
            write(ToTicks(tMid), mid);
            prev = mid;
            tPrev = tMid;
            order.ClosestEuler(cur, cur, prev);
            d = Distance2(cur, prev);
        }
        write(src.c[0]->KeyGetTime(i), cur);
        prev = cur;
        tPrev = tCur;
    }
    for (KFCurve* c : out.c)
        c->EndEdit();
    if (!ok) {
        Refuse(status, "Too many keys to insert");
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
    } else {
        for (int32_t a = 0; a < 3; ++a)
            given[a]->Replace(*out.c[a], s, e, false, true, 0);
    }
    return true;
}
