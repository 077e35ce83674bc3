/*
 * Turns a tree of animated values into doubles for one time. Evaluate warps the time, may answer
 * from the node's cache, then writes its own curve, its channels and the combination with the next
 * layer, which has already folded in the layers after it. Euler nodes go through EvaluateRotation,
 * which can interpolate the three channels as one rotation: it takes the key interval from the X
 * curve, works in quaternions relative to the interval's first key, and converts back to angles.
 * Cached evaluation reads curve candidates and writes the cache fields, so it changes state that
 * later cached calls see.
 */
#include "scene/animation/curve_node.h"

#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/quaternion.h"
#include "scene/animation/curve_node_scratch.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/transform.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52

// 2a - b without leaving the tick range.
int64_t Mirror(int64_t a, int64_t b)
{
    int64_t twice;
    if (__builtin_mul_overflow(a, 2, &twice))
        return a > 0 ? FbxTimeValue::kInfiniteTicks : FbxTimeValue::kMinusInfiniteTicks;
    int64_t r;
    if (__builtin_sub_overflow(twice, b, &r))
        return twice > 0 ? FbxTimeValue::kInfiniteTicks : FbxTimeValue::kMinusInfiniteTicks;
    return r;
}

FbxAffineMatrix44 EulerMatrix(int32_t order, const double* angles)
{
    FbxAffineMatrix44 m;
    FbxRotationOrder(order).EulerToMatrix(m, FbxVec4(angles[0], angles[1], angles[2], 0));
    return m;
}

void MatrixEuler(int32_t order, const FbxAffineMatrix44& m, double* angles)
{
    const FbxVec4 e = FbxRotationOrder(order).MatrixToEuler(m);
    angles[0] = e[0];
    angles[1] = e[1];
    angles[2] = e[2];
}

void ToArray(const FbxQuat& q, double* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = q[i];
}

FbxQuat FromArray(const double* q)
{
    return FbxQuat(q[0], q[1], q[2], q[3]);
}

void Negate4(double* q)
{
    for (int i = 0; i < 4; ++i)
        q[i] = -q[i];
}

} // namespace

// ---- Quaternion and vector helpers ---------------------------------------------------------

double VecDot(const double* a, const double* b, int32_t n)
{
    double s = 0;
    for (int32_t i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

void VecAdd(double* result, const double* a, const double* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        result[i] = a[i] + b[i];
}

void VecScale(double* result, const double* a, double s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        result[i] = a[i] * s;
}

void QuatSlerp(double* result, const double* a, const double* b, double t)
{
    // q and -q are the same rotation, so a negative dot product means the shorter arc runs to -b;
    // the sign is carried into b's weight.
    double k = VecDot(a, b, 4);
    double sign = 1;
    if (k < 0) {
        k = -k;
        sign = -1;
    }
    double wa, wb;
    // Nearly equal inputs would divide by a sine close to zero, so they blend linearly. A dot
    // product rounded slightly above 1 also lands there and never reaches acos, which would give
    // NaN. For perpendicular inputs at t = 0.5 both weights are about 0.707.
    if (1 - k > kEpsilon) {
        const double theta = std::acos(k);
        const double s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = sign * std::sin(t * theta) / s;
    } else {
        wa = 1 - t;
        wb = sign * t;
    }
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = wa * a[i] + wb * b[i];
    std::memcpy(result, r, sizeof r);
}

void QuatDouble(double* result, const double* a, const double* b)
{
    // Reflects a through b: for unit quaternions the result lies as far beyond b on the great
    // circle as a lies before it. The local array lets the result overwrite an input, which
    // QuatShoemakeControl relies on.
    const double k = 2 * VecDot(a, b, 4);
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = k * b[i] - a[i];
    std::memcpy(result, r, sizeof r);
}

void QuatShoemakeControl(double* result, const double* a, const double* b, const double* c, bool after)
{
    double p[4];
    // The direction of travel at b is the normalised sum of c and a reflected through b, halfway
    // between leaving straight on and heading for c. The outgoing control point lies a third of
    // the way from b towards it; for the incoming side the direction is first mirrored through b,
    // so both controls of a key lie on one great circle.
    QuatDouble(p, a, b);
    VecAdd(p, p, c, 4);
    // If the two directions cancel out exactly, the sum has no length and is left unscaled rather
    // than divided by zero.
    const double len = std::sqrt(VecDot(p, p, 4));
    if (len > 0)
        VecScale(p, p, 1 / len, 4);
    if (!after)
        QuatDouble(p, p, b);
    QuatSlerp(result, b, p, 1.0 / 3.0);
}

void QuatLerpBezier(double* result, const double* c0, const double* c1, const double* c2, const double* c3, double t,
                    int32_t n)
{
    // De Casteljau's scheme per component: t = 0 gives c0, t = 1 gives c3, and t = 0.5 weighs the
    // four points 1/8, 3/8, 3/8, 1/8. The result is not normalised, so quaternions come out
    // slightly shorter than unit length.
    for (int32_t i = 0; i < n; ++i) {
        const double a = (1 - t) * c0[i] + t * c1[i];
        const double b = (1 - t) * c1[i] + t * c2[i];
        const double c = (1 - t) * c2[i] + t * c3[i];
        const double d = (1 - t) * a + t * b;
        const double e = (1 - t) * b + t * c;
        result[i] = (1 - t) * d + t * e;
    }
}

// ---- Evaluation ------------------------------------------------------------------------------

int32_t CurveNode::GetValueCount() const
{
    // Must agree with what Evaluate writes. A quaternion node on layer 0 is converted to three
    // angles, while one on a higher layer reports its raw components, which CombineLayer needs.
    // Further layers add nothing to the count because they are combined in place.
    int32_t n = curve_ ? 1 : 0;
    if (layerType_ == kCurveNodeLayerQuaternion && layerId_ == 0)
        return n + 3;
    for (CurveNode* c : children_)
        n += c->GetValueCount();
    return n;
}

int64_t CurveNode::WarpTime(int64_t time, bool useCache)
{
    if (!timeWarp_)
        return time;
    // The warp node is evaluated at the unwarped time, and its first value, in seconds, becomes
    // the new time: 2.5 moves the evaluation to 2.5 seconds. Without a buffer or a value the time
    // stays as it was.
    CurveNodeScratch values(timeWarp_->GetValueCount());
    if (!values.Data() || values.Count() < 1)
        return time;
    timeWarp_->Evaluate(values.Data(), time, nullptr, useCache);
    // Seconds beyond the tick range clamp to the infinities (and NaN gives 0) rather than
    // overflowing the conversion.
    FbxTimeValue warped;
    warped.SetSecondDouble(values.Data()[0]);
    return warped.Get();
}

double* CurveNode::Evaluate(double* out, int64_t time, int32_t* hint, bool useCache)
{
    int32_t localHint = 0;
    if (!hint)
        hint = &localHint;
    // Everything below uses the warped time, including the cache comparison. Channels and the next
    // layer receive it as their input and apply their own warps on top.
    const int64_t t = WarpTime(time, useCache);
    const int32_t count = GetValueCount();
    // The cache holds four values: nodes that write more never use it.
    const bool cacheable = count <= 4 && layerId_ == 0;
    // With kFlagCacheAnyTime set, a valid cache answers for whatever time is asked, so it holds
    // until the cache state is changed.
    if (useCache && cacheable && cacheState_ == kCurveNodeCacheValid &&
        (cachedTime_ == t || GetFlag(kFlagCacheAnyTime))) {
        std::memcpy(out, cachedValues_, sizeof(double) * static_cast<size_t>(count));
        return out + count;
    }

    double* p = out;
    if (curve_)
        *p++ = useCache ? curve_->CandidateEvaluate(t, hint) : curve_->Evaluate(t, hint);
    // Marks where the channel values start, after the node's own curve value, so that CombineLayer
    // sees only channels.
    double* channels = p;
    const bool quatOut = layerType_ == kCurveNodeLayerQuaternion && layerId_ == 0;
    double quat[4] = {0, 0, 0, 1};
    // The components are gathered aside instead of written out, because layers must be composed as
    // quaternions before the conversion to angles. Each channel gets its own buffer since it may
    // write several values, of which the first counts; a missing component keeps its identity
    // value.
    if (quatOut) {
        for (int32_t i = 0; i < children_.GetCount(); ++i) {
            CurveNodeScratch v(children_[i]->GetValueCount());
            if (!v.Data())
                continue;
            children_[i]->Evaluate(v.Data(), t, hint, useCache);
            if (i < 4 && v.Count() > 0)
                quat[i] = v.Data()[0];
        }
    } else if (layerType_ == kCurveNodeLayerEulerRotation) {
        p = EvaluateRotation(p, t, hint, useCache);
    } else {
        for (CurveNode* c : children_)
            p = c->Evaluate(p, t, hint, useCache);
    }

    // The recursive call returns the rest of the chain already combined, so one combination per
    // node is enough. If the buffer cannot be had, the node's own values stand alone.
    if (nextLayer_) {
        CurveNodeScratch r(nextLayer_->GetValueCount());
        if (r.Data()) {
            nextLayer_->Evaluate(r.Data(), t, nullptr, useCache);
            // A node with its own curve combines just that value and leaves its channels as they
            // are. With type scaling, an own value of 2 over a layer value of 1.5 gives 3; the
            // rotation types leave the value unchanged.
            if (curve_) {
                if (r.Count() > 0) {
                    if (layerType_ == kCurveNodeLayerValue || layerType_ == kCurveNodeLayerTranslation)
                        out[0] = r.Data()[0] + out[0];
                    else if (layerType_ == kCurveNodeLayerScaling)
                        out[0] = r.Data()[0] * out[0];
                }
            } else {
                CombineLayer(channels, static_cast<int32_t>(p - channels), r.Data(), r.Count(),
                             quatOut ? quat : nullptr);
            }
        }
    }

    if (quatOut) {
        FbxAffineMatrix44 m;
        m.SetRotationQuat(FromArray(quat));
        const FbxVec4 e = m.GetRotation();
        *p++ = e[0];
        *p++ = e[1];
        *p++ = e[2];
    }

    // Stored after the layers are combined, so a cache hit returns the final values and skips the
    // whole chain.
    if (useCache && cacheable) {
        cacheState_ = kCurveNodeCacheValid;
        cachedTime_ = t;
        std::memcpy(cachedValues_, out, sizeof(double) * static_cast<size_t>(p - out));
    }
    return p;
}

void CurveNode::CombineLayer(double* values, int32_t count, const double* layer, int32_t layerCount,
                             double* quat) const
{
    switch (layerType_) {
    case kCurveNodeLayerValue:
    // Only positions present on both sides are combined; surplus values of the node stay unchanged
    // and surplus layer values are dropped.
    case kCurveNodeLayerTranslation:
        for (int32_t i = (layerCount < count ? layerCount : count) - 1; i >= 0; --i)
            values[i] = layer[i] + values[i];
        break;
    case kCurveNodeLayerScaling:
        for (int32_t i = (layerCount < count ? layerCount : count) - 1; i >= 0; --i)
            values[i] = layer[i] * values[i];
        break;
    case kCurveNodeLayerEulerRotation:
        // Angles of two rotations cannot simply be added, so both triples become matrices, are
        // multiplied with the node's rotation on the left, and return as angles. Both are read in
        // this node's rotation order, so the layer's angles must be meant in that order too.
        if (count >= 3 && layerCount >= 3) {
            const FbxAffineMatrix44 v = EulerMatrix(rotationOrder_, values);
            const FbxAffineMatrix44 r = EulerMatrix(rotationOrder_, layer);
            MatrixEuler(rotationOrder_, v.Multiply(r), values);
        }
        break;
    case kCurveNodeLayerQuaternion: {
        // On layer 0 the components are in the separate quaternion and the output holds none of
        // them yet; on higher layers the raw components sit in the output array itself.
        double* v = quat ? quat : values;
        if ((quat || count >= 4) && layerCount >= 4)
            ToArray(FromArray(v).Multiply(FromArray(layer)), v);
        break;
    }
    default:
        break;
    }
}

double* CurveNode::EvaluateCurves(double* out, int64_t time, int32_t* hint) const
{
    int32_t localHint = 0;
    if (!hint)
        hint = &localHint;
    // Reads the plain curves: no time warp, layers, cache or rotation interpolation. A quaternion
    // node therefore writes its raw channel values rather than three angles, so an output array
    // has to be sized for those.
    if (curve_)
        *out++ = curve_->Evaluate(time, hint);
    for (CurveNode* c : children_)
        out = c->EvaluateCurves(out, time, hint);
    return out;
}

double* CurveNode::EvaluateLayer(double* out, int64_t time, int32_t layerId, int32_t* hint)
{
    return EvaluateLayerValues(out, time, layerId, hint, false);
}

double* CurveNode::EvaluateLayerCached(double* out, int64_t time, int32_t layerId, int32_t* hint)
{
    return EvaluateLayerValues(out, time, layerId, hint, true);
}

double* CurveNode::EvaluateLayerValues(double* out, int64_t time, int32_t layerId, int32_t* hint, bool cached)
{
    // A node that is not layered treats every request as one for layer 0.
    const int32_t k = EffectiveLayerId(layerId);
    int32_t localHint = 0;
    if (!hint)
        hint = &localHint;
    if (layerId_ == k) {
        if (curve_)
            *out++ = cached ? curve_->CandidateEvaluate(time, hint) : curve_->Evaluate(time, hint);
        if (layerType_ == kCurveNodeLayerEulerRotation)
            return EvaluateRotation(out, time, hint, cached);
        for (CurveNode* c : children_)
            out = c->EvaluateLayerValues(out, time, k, hint, cached);
        return out;
    }
    // Layer ids are expected to rise along the chain, so the walk stops once it has passed the
    // wanted one. With ids 0 and 2, a request for 1 moves to node 2 and stops there; nothing is
    // written and the returned pointer equals the one passed in, which is how a caller can tell.
    if (layerId_ < k && nextLayer_)
        return nextLayer_->EvaluateLayerValues(out, time, layerId, hint, cached);
    return out;
}

bool CurveNode::RotationIntervalReady(int64_t time, int32_t* hint, double* d, int32_t* k0, int32_t* k1) const
{
    // Three single-value channels, X with at least two keys.
    if (children_.GetCount() != 3)
        return false;
    for (CurveNode* c : children_)
        if (c->GetValueCount() != 1 || c->GetChildCount() != 0)
            return false;
    KFCurve* x = children_[0]->curve_;
    if (!x || x->GetKeyCount() < 2)
        return false;
    // The position is fractional: 2.25 means a quarter of the way from key 2 to key 3, giving k0 =
    // 2 and k1 = 3. A time exactly on a key, or outside the keys, has no interval to interpolate
    // and is refused, so the channels are then evaluated directly.
    const double pos = x->FindKey(time, hint);
    const int32_t n = children_[0]->GetKeyCount(false);
    const double lo = std::floor(pos), hi = std::ceil(pos);
    if (lo == hi || lo < 0 || hi > n - 1)
        return false;
    *d = pos;
    *k0 = static_cast<int32_t>(lo);
    *k1 = static_cast<int32_t>(hi);
    return true;
}

void CurveNode::IntervalTimes(int32_t k0, int32_t k1, int64_t* t) const
{
    const KFCurve& x = *children_[0]->curve_;
    const int32_t n = x.GetKeyCount();
    // X alone sets the timing. At the ends the missing neighbour is mirrored: with just two keys
    // at 0 and 10 the four times are -10, 0, 10 and 20.
    t[1] = x.KeyGetTime(k0);
    t[2] = x.KeyGetTime(k1);
    t[0] = k0 - 1 >= 0 ? x.KeyGetTime(k0 - 1) : Mirror(t[1], t[2]);
    t[3] = k1 + 1 < n ? x.KeyGetTime(k1 + 1) : Mirror(t[2], t[1]);
}

namespace {

// The rotations of the channels at the four interval times, relative to the one at t1, as
// hemisphere-aligned quaternions; m1 receives the reference rotation.
void IntervalQuaternions(const CurveNode& node, const int64_t* t, double q[4][4], FbxAffineMatrix44* m1,
                         bool extendEnds, bool hasBefore, bool hasAfter)
{
    FbxAffineMatrix44 m[4];
    // The curves are sampled at X's key times, so Y and Z need no keys there, and a channel
    // without a curve counts as 0.
    for (int i = 0; i < 4; ++i) {
        double a[3] = {0, 0, 0};
        for (int32_t c = 0; c < 3; ++c) {
            int32_t hint = 0;
            KFCurve* curve = node.GetChild(c)->GetCurve();
            a[c] = curve ? curve->Evaluate(t[i], &hint) : 0.0;
        }
        m[i] = EulerMatrix(node.GetRotationOrder(), a);
    }
    *m1 = m[1];
    // Measuring from the rotation at t1 makes q[1] the identity, up to sign. Results must be
    // multiplied by m1 again, as QuatToEuler does.
    const FbxAffineMatrix44 inv = m[1].Inverse();
    FbxAffineMatrix44 rel[4];
    for (int i = 0; i < 4; ++i)
        rel[i] = inv.Multiply(m[i]);
    // Where a neighbour key is missing, the rotation is assumed to go on at the same step. If the
    // interval turns 30 degrees about an axis, the one before is -30 and the one after 60 relative
    // to t1.
    if (extendEnds) {
        if (!hasBefore)
            rel[0] = rel[2].Inverse();
        if (!hasAfter)
            rel[3] = rel[2].Multiply(rel[2]);
    }
    for (int i = 0; i < 4; ++i)
        ToArray(rel[i].GetRotationQuat(), q[i]);
    // Each quaternion is aligned to its already aligned predecessor, so the order of these tests
    // matters. Blending or subtracting components across opposite signs would take the long way
    // round.
    if (VecDot(q[0], q[1], 4) < 0)
        Negate4(q[1]);
    if (VecDot(q[1], q[2], 4) < 0)
        Negate4(q[2]);
    if (VecDot(q[3], q[2], 4) < 0)
        Negate4(q[3]);
}

void QuatToEuler(int32_t order, const FbxAffineMatrix44& m1, const double* q, double* out)
{
    FbxAffineMatrix44 r;
    r.SetRotationQuat(FromArray(q));
    MatrixEuler(order, m1.Multiply(r), out);
}

void ShoemakeCurve(const double q[4][4], double s, double* result)
{
    // A cubic Bezier curve on the unit sphere: De Casteljau's scheme with slerps in place of
    // linear blends, from q[1] at s = 0 to q[2] at s = 1.
    double a[4], b[4], l1[4], l2[4], l3[4], m1[4], m2[4];
    QuatShoemakeControl(a, q[0], q[1], q[2], true);
    QuatShoemakeControl(b, q[1], q[2], q[3], false);
    QuatSlerp(l1, q[1], a, s);
    QuatSlerp(l2, a, b, s);
    QuatSlerp(l3, b, q[2], s);
    QuatSlerp(m1, l1, l2, s);
    QuatSlerp(m2, l2, l3, s);
    QuatSlerp(result, m1, m2, s);
}


// Automatic tangent blends of two slopes l (before the key) and r (after it) with parameter a.
double AutoBlendRight(double l, double r, double a)
{
    // A parameter of 0 averages the slopes, 100 gives r alone and -100 gives l alone. Beyond 500
    // either way a quadratic term steepens the result: 750 adds or subtracts 1000 * 0.5 * 0.5 =
    // 250. AutoBlendLeft swaps the two roles, so there 100 gives l.
    double d = ((100 - a) * l + (100 + a) * r) / 200;
    const double s = l <= r ? 1.0 : -1.0;
    if (a > 500)
        d += s * 1000 * ((a - 500) / 500) * ((a - 500) / 500);
    else if (a < -500)
        d += -s * 1000 * ((-a - 500) / 500) * ((-a - 500) / 500);
    return d;
}

double AutoBlendLeft(double l, double r, double a)
{
    double d = ((100 + a) * l + (100 - a) * r) / 200;
    const double s = l > r ? 1.0 : -1.0;
    if (a > 500)
        d += s * 1000 * ((a - 500) / 500) * ((a - 500) / 500);
    else if (a < -500)
        d += -s * 1000 * ((-a - 500) / 500) * ((-a - 500) / 500);
    return d;
}

// Index of the key of the curve exactly at the time, found from the floor (or ceiling) of its
// fractional position; -1 when no key lies there.
int32_t KeyAt(KFCurve* c, int64_t time, bool ceiling)
{
    if (!c || c->GetKeyCount() == 0)
        return -1;
    const double x = c->FindKey(time);
    const double k = ceiling ? std::ceil(x) : std::floor(x);
    if (k < 0 || k >= c->GetKeyCount())
        return -1;
    const int32_t i = static_cast<int32_t>(k);
    return c->KeyGetTime(i) == time ? i : -1;
}

// to - from, saturated to the tick range (key times come from files).
int64_t Span(int64_t from, int64_t to)
{
    int64_t r;
    if (__builtin_sub_overflow(to, from, &r))
        return to > from ? FbxTimeValue::kInfiniteTicks : FbxTimeValue::kMinusInfiniteTicks;
    return r;
}

double DividedBySeconds(double v, int64_t from, int64_t to)
{
    // A span of zero or less leaves the value undivided, which avoids a division by zero for keys
    // at the same time.
    return Span(from, to) > 0 ? v / FbxTimeValue(Span(from, to)).GetSecondDouble() : v;
}

// The control quaternion that a channel-wise control value (three Euler angles) gives, relative
// to the reference rotation m1.
void DirectControl(const CurveNode& node, const double* angles, const FbxAffineMatrix44& m1, double* out)
{
    const FbxAffineMatrix44 m = m1.Inverse().Multiply(EulerMatrix(node.GetRotationOrder(), angles));
    ToArray(m.GetRotationQuat(), out);
}

// Bezier control quaternions c[0..3] of the cubic interval k0..k1 built from the keys' own
// tangents (automatic, TCB or explicit).
void CubicRotationControls(const CurveNode& node, int32_t k0, int32_t k1, const int64_t* t, const double q[4][4],
                           const FbxAffineMatrix44& m1, double c[4][4])
{
    KFCurve* x = node.GetChild(0)->GetCurve();
    KFCurve* yz[2] = {node.GetChild(1)->GetCurve(), node.GetChild(2)->GetCurve()};
    // Component slopes per second before, inside and after the interval.
    double slopeS[4], slopeU[4], slopeV[4];
    for (int i = 0; i < 4; ++i) {
        slopeS[i] = DividedBySeconds(q[1][i] - q[0][i], t[0], t[1]);
        slopeU[i] = DividedBySeconds(q[2][i] - q[1][i], t[1], t[2]);
        slopeV[i] = DividedBySeconds(q[3][i] - q[2][i], t[2], t[3]);
    }
    // A Bezier control point lies a third of the interval along the tangent. For an interval of
    // 1.5 seconds h is 0.5, so a slope of 0.4 moves the control 0.2 away from its key.
    const double h = FbxTimeValue(Span(t[1], t[2])).GetSecondDouble() / 3.0;
    const int64_t third = Span(t[1], t[2]) / 3; // t1 < t2: the sum and difference below stay in range
    std::memcpy(c[0], q[1], sizeof c[0]);
    std::memcpy(c[3], q[2], sizeof c[3]);

    // Outgoing side of key k0.
    const uint32_t f0 = x->KeyGetFlags(k0);
    if ((f0 & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB) {
        // Tension, continuity and bias. With all three at 0 the tangent is the mean of the two
        // slopes; a tension of 1 puts the control point on the key itself.
        const double tau = x->KeyGetDataFloat(k0, 0), gamma = x->KeyGetDataFloat(k0, 1), beta = x->KeyGetDataFloat(k0, 2);
        for (int i = 0; i < 4; ++i) {
            const double before = Span(t[0], t[1]) > 0 ? (1 + beta) * (1 + gamma) * slopeS[i] : 0.0;
            c[1][i] = q[1][i] + (before + (1 - beta) * (1 - gamma) * slopeU[i]) * (1 - tau) / 2 * h;
        }
    } else if (f0 & KFCURVE_TANGENT_AUTO) {
        // Quaternion components mix all three axes, so the channels' parameters are averaged into
        // one. If they give 60, 30 and 0, p is 30 and the slope becomes (70 * l + 130 * r) / 200.
        double p = x->KeyGetRightAuto(k0);
        for (KFCurve* other : yz) {
            const int32_t k = KeyAt(other, t[1], false);
            p += (k >= 1) ? other->KeyGetRightAuto(k) : 0.0;
        }
        p /= 3;
        for (int i = 0; i < 4; ++i)
            c[1][i] = q[1][i] + AutoBlendRight(slopeS[i], slopeU[i], p) * h;
    } else {
        // Explicit tangents are set per channel, so the three control values are taken together as
        // one Euler triple and turned into a rotation. A channel without a key at t1 gives its
        // curve value a third into the interval, where the control point lies in time.
        double angles[3] = {x->KeyGetRightControlValue(k0), 0, 0};
        for (int j = 0; j < 2; ++j) {
            const int32_t k = KeyAt(yz[j], t[1], false);
            angles[j + 1] = k >= 0 ? yz[j]->KeyGetRightControlValue(k)
                                   : (yz[j] ? yz[j]->Evaluate(t[1] + third) : 0.0);
        }
        DirectControl(node, angles, m1, c[1]);
    }

    // Incoming side of key k1.
    const uint32_t f1 = x->KeyGetFlags(k1);
    // The mirror image of the outgoing side: the control is subtracted from q[2], and the
    // continuity signs are swapped, so a nonzero continuity makes the two sides of a key differ.
    if ((f1 & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB) {
        const double tau = x->KeyGetDataFloat(k1, 0), gamma = x->KeyGetDataFloat(k1, 1), beta = x->KeyGetDataFloat(k1, 2);
        for (int i = 0; i < 4; ++i) {
            const double after = Span(t[2], t[3]) > 0 ? (1 + gamma) * (1 - beta) * slopeV[i] : 0.0;
            c[2][i] = q[2][i] - ((1 - gamma) * (1 + beta) * slopeU[i] + after) * (1 - tau) / 2 * h;
        }
    } else if (f1 & KFCURVE_TANGENT_AUTO) {
        const double own = x->KeyGetLeftAuto(k1);
        double p = own;
        for (KFCurve* other : yz) {
            const int32_t k = KeyAt(other, t[2], true);
            p += (k >= 0 && k < other->GetKeyCount() - 1) ? other->KeyGetLeftAuto(k) : own;
        }
        p /= 3;
        for (int i = 0; i < 4; ++i)
            c[2][i] = q[2][i] - AutoBlendLeft(slopeU[i], slopeV[i], p) * h;
    } else {
        double angles[3] = {x->KeyGetLeftControlValue(k1), 0, 0};
        for (int j = 0; j < 2; ++j) {
            const int32_t k = KeyAt(yz[j], t[2], true);
            angles[j + 1] = k >= 0 ? yz[j]->KeyGetLeftControlValue(k)
                                   : (yz[j] ? yz[j]->Evaluate(t[2] - third) : 0.0);
        }
        DirectControl(node, angles, m1, c[2]);
    }
    // May also flip c[3] away from the sign of q[2]; it is still the same rotation, and the
    // component-wise Bezier needs neighbours in one hemisphere.
    for (int i = 1; i < 4; ++i)
        if (VecDot(c[i], c[i - 1], 4) < 0)
            Negate4(c[i]);
}
} // namespace

double* CurveNode::EvaluateRotation(double* out, int64_t time, int32_t* hint, bool useCache)
{
    int32_t localHint = 0;
    if (!hint)
        hint = &localHint;
    double d = 0;
    int32_t k0 = 0, k1 = 0;
    bool interpolated = mode_ != 0 && RotationIntervalReady(time, hint, &d, &k0, &k1);
    const uint32_t interpolation = interpolated ? children_[0]->curve_->KeyGetInterpolation(k0) : 0;
    // Cubic through the keys' tangents handles linear and cubic keys; other keys go by channel.
    if (mode_ == 1 && !(interpolation & (KFCURVE_INTERPOLATION_LINEAR | KFCURVE_INTERPOLATION_CUBIC)))
        interpolated = false;
    // Each channel is evaluated on its own, with its own warp, cache and layers.
    if (!interpolated) {
        for (CurveNode* c : children_)
            out = c->Evaluate(out, time, hint, useCache);
        return out;
    }
    int64_t t[4];
    IntervalTimes(k0, k1, t);
    double q[4][4];
    FbxAffineMatrix44 m1;
    const int32_t n = children_[0]->curve_->GetKeyCount();
    // Only mode 1 replaces missing neighbours by a repeated step; the other modes use what the
    // curves give at the mirrored times.
    IntervalQuaternions(*this, t, q, &m1, mode_ == 1, k0 - 1 >= 0, k1 + 1 < n);
    // The fraction of the interval already covered: position 2.25 with k0 = 2 gives 0.25.
    const double s = d - k0;
    double r[4];
    if (mode_ == 1 && (interpolation & KFCURVE_INTERPOLATION_LINEAR)) {
        for (int i = 0; i < 4; ++i)
            r[i] = (1 - s) * q[1][i] + s * q[2][i];
    } else if (mode_ == 1) {
        double c[4][4];
        CubicRotationControls(*this, k0, k1, t, q, m1, c);
        QuatLerpBezier(r, c[0], c[1], c[2], c[3], s, 4);
    } else if (mode_ == 2) {
        QuatSlerp(r, q[1], q[2], s);
    } else if (mode_ == 4 && (children_[0]->curve_->KeyGetInterpolation(k0) & KFCURVE_INTERPOLATION_CONSTANT)) {
        // A constant key holds one end of the whole interval: the next key's rotation when flagged
        // so, otherwise its own.
        const bool next = (children_[0]->curve_->KeyGetFlags(k0) & KFCURVE_CONSTANT_NEXT) != 0;
        std::memcpy(r, next ? q[2] : q[1], sizeof r);
    } else {
        ShoemakeCurve(q, s, r);
    }
    double angles[3];
    QuatToEuler(rotationOrder_, m1, r, angles);
    std::memcpy(out, angles, sizeof angles);
    // The channels' curve candidates are dropped and the interpolated angles stored as channel
    // values, so a cached read of a channel without its own warp at this time agrees with the node
    // instead of its plain curve.
    if (useCache) {
        for (int32_t i = 0; i < 3; ++i) {
            CurveNode* c = children_[i];
            if (c->curve_)
                c->curve_->CandidateClear();
            if (layerId_ == 0) {
                c->cacheState_ = kCurveNodeCacheValid;
                c->cachedTime_ = time;
                c->cachedValues_[0] = angles[i];
            }
        }
    }
    return out + 3;
}

double* CurveNode::GetNeutralValues(double* out) const
{
    // Values that leave another layer unchanged when combined: the identity quaternion, 1 for
    // scaling, 0 for the additive types and Euler angles. One value is written per direct child,
    // however many values that child itself has; unknown types write nothing.
    if (layerType_ == kCurveNodeLayerQuaternion) {
        const double q[4] = {0, 0, 0, 1};
        std::memcpy(out, q, sizeof q);
        return out + 4;
    }
    if (layerType_ < 0 || layerType_ > kCurveNodeLayerScaling)
        return out;
    const double v = layerType_ == kCurveNodeLayerScaling ? 1.0 : 0.0;
    const int32_t n = (curve_ ? 1 : 0) + children_.GetCount();
    for (int32_t i = 0; i < n; ++i)
        *out++ = v;
    return out;
}

bool CurveNode::GetRotationControlPoints(int64_t time, double* q1, double* c1, double* c2, double* q2)
{
    double d = 0;
    int32_t k0 = 0, k1 = 0;
    int32_t hint = 0;
    // The four outputs stay untouched on false, which includes a time exactly on a key.
    if (mode_ == 0 || !RotationIntervalReady(time, &hint, &d, &k0, &k1))
        return false;
    const uint32_t interpolation = children_[0]->curve_->KeyGetInterpolation(k0);
    int64_t t[4];
    IntervalTimes(k0, k1, t);
    const int32_t n = children_[0]->curve_->GetKeyCount();
    double q[4][4];
    FbxAffineMatrix44 m1;
    IntervalQuaternions(*this, t, q, &m1, true, k0 - 1 >= 0, k1 + 1 < n);
    double p[4][4];
    if (interpolation & KFCURVE_INTERPOLATION_CUBIC) {
        CubicRotationControls(*this, k0, k1, t, q, m1, p);
    } else if (interpolation & KFCURVE_INTERPOLATION_LINEAR) {
        // Controls at one and two thirds make the Bezier curve a straight, even blend: from 0 to
        // 0.3 they are 0.1 and 0.2.
        for (int i = 0; i < 4; ++i) {
            const double delta = q[2][i] - q[1][i];
            p[0][i] = q[1][i];
            p[1][i] = q[1][i] + delta / 3;
            p[2][i] = q[1][i] + 2 * delta / 3;
            p[3][i] = q[2][i];
        }
    } else {
        std::memcpy(p[0], q[1], sizeof p[0]);
        std::memcpy(p[1], q[2], sizeof p[1]);
        std::memcpy(p[2], q[1], sizeof p[2]);
        std::memcpy(p[3], q[2], sizeof p[3]);
    }
    for (int i = 1; i < 4; ++i)
        if (VecDot(p[i], p[i - 1], 4) < 0)
            Negate4(p[i]);
    // The points are still relative to the first key; multiplying by its rotation makes them
    // absolute.
    const FbxQuat l = m1.GetRotationQuat();
    double* outs[4] = {q1, c1, c2, q2};
    for (int i = 0; i < 4; ++i)
        ToArray(l.Multiply(FromArray(p[i])), outs[i]);
    return true;
}

bool CurveNode::GetEulerOffset(double* offset, const double* angles, const double* reference) const
{
    FbxVec4 closest;
    const bool flip = FbxRotationOrder(rotationOrder_)
                          .ClosestEuler(closest, FbxVec4(angles[0], angles[1], angles[2], 0),
                                        FbxVec4(reference[0], reference[1], reference[2], 0));
    // The triple (x + 180, 180 - y, z + 180) describes the same rotation. When it is chosen, the Y
    // offset applies to the negated angle: the continuous Y is offset[1] - angles[1].
    const double a[3] = {flip ? angles[0] + 180 : angles[0], flip ? 180 - angles[1] : angles[1],
                         flip ? angles[2] + 180 : angles[2]};
    // Rounds to the nearest whole turn, with a small margin so that a difference of exactly half a
    // turn adds none. Angle -10 against reference 190 gives 200 / 360 = 0.556, so the offset is
    // 360 and the angle becomes 350, 160 away instead of 200.
    const double limit = 0.5 + kEpsilon;
    for (int i = 0; i < 3; ++i) {
        const double e = (reference[i] - a[i]) / 360.0;
        double whole = std::trunc(e);
        const double fraction = e - whole;
        if (fraction > limit)
            whole += 1;
        else if (fraction < -limit)
            whole -= 1;
        offset[i] = 360.0 * whole + (flip ? 180.0 : 0.0);
    }
    return flip;
}

void CurveNode::MakeContinuous(double* result, const double* angles, int64_t time) const
{
    // Only a plain node with three channels qualifies; otherwise the result is left unwritten, so
    // callers must fill it beforehand if they read it regardless.
    if (curve_ || children_.GetCount() != 3)
        return;
    const int64_t previous = GetPreviousKeyTime(time, nullptr);
    CurveNodeScratch reference(GetValueCount());
    if (!reference.Data() || reference.Count() < 3)
        return;
    // The plain curve values at the previous key serve as reference, so the new angles follow on
    // from the keys themselves, without layers or rotation interpolation.
    EvaluateCurves(reference.Data(), previous, nullptr);
    FbxVec4 r;
    FbxRotationOrder(rotationOrder_)
        .ClosestEuler(r, FbxVec4(angles[0], angles[1], angles[2], 0),
                      FbxVec4(reference.Data()[0], reference.Data()[1], reference.Data()[2], 0));
    result[0] = r[0];
    result[1] = r[1];
    result[2] = r[2];
}
