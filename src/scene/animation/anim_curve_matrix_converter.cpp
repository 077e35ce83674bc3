// Matrix converter: re-expresses a node's translation, rotation and scaling curves for another
// pivot set by sampling them, composing through the source set and decomposing again.
#include "scene/animation/anim_curve_filters.h"

#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <algorithm>
#include <cmath>

namespace {

void Refuse(FbxReturnStatus* status, const char* message)
{
    // The status is optional throughout. Passing the message as an argument to "%s" keeps a
    // percent sign in it from being read as a format.
    if (status)
        status->SetFormatted(1, "%s", message);
}

FbxAffineMatrix44 TranslationMatrix(const FbxVec4& t)
{
    FbxAffineMatrix44 m;
    m.SetTranslationRow(t);
    return m;
}

FbxAffineMatrix44 ScalingMatrix(const FbxVec4& s)
{
    // A default matrix is the identity, so setting the three diagonal elements is enough.
    FbxAffineMatrix44 m;
    m[0][0] = s[0];
    m[1][1] = s[1];
    m[2][2] = s[2];
    return m;
}

FbxAffineMatrix44 RotationMatrix(int32_t order, const FbxVec4& r)
{
    FbxAffineMatrix44 m;
    FbxRotationOrder(order).EulerToMatrix(m, r);
    return m;
}

// Owns the nine working curves and frees them on every way out of ConvertCurves, including a
// return after only some were made; slots not filled yet are null.
struct TempCurves {
    KFCurve* c[9] = {};
    ~TempCurves()
    {
        for (KFCurve* k : c)
            KFCurve::Destroy(k);
    }
};

// Interpolation and tangent mode of the key governing time t; cubic auto before the first key.
void KindAt(KFCurve& curve, int64_t t, uint32_t* kind, uint32_t* mode)
{
    *kind = KFCURVE_INTERPOLATION_CUBIC;
    *mode = KFCURVE_TANGENT_AUTO;
    const int32_t n = curve.GetKeyCount();
    const double x = n > 0 ? curve.FindKey(t) : -1.0;
    if (x < 0)
        return;
    // The position is cut to a whole key, so 3.4 means key 3, and is capped at the last key for
    // times at or after it.
    const int32_t i = std::min(static_cast<int32_t>(x), n - 1);
    const uint32_t flags = curve.KeyGetFlags(i);
    *kind = flags & KFCURVE_INTERPOLATION_ALL;
    *mode = flags & KFCURVE_TANGENT_TYPE_MASK;
    // A tangent type outside this list is replaced by automatic on a cubic key and by 0 on the
    // others.
    if (*mode != 0x100 && *mode != 0x900 && *mode != 0x200 && *mode != 0x400 && *mode != 0xC00)
        *mode = *kind == KFCURVE_INTERPOLATION_CUBIC ? KFCURVE_TANGENT_AUTO : 0;
}

} // namespace

// ---- Pivot matrix set ------------------------------------------------------------------------

PivotMatrixSet::PivotMatrixSet()
{
    ResetFlags();
}

void PivotMatrixSet::Set(int index, const FbxAffineMatrix44& matrix)
{
    if (index < 0 || index >= kCount)
        return;
    matrices_[index] = matrix;
    identity_[index] = matrix.Equals(FbxAffineMatrix44());
    // Records whether any matrix other than the identity was set since the last ResetFlags;
    // setting an identity later does not turn it back to true.
    allIdentity_ = allIdentity_ && identity_[index];
}

void PivotMatrixSet::ResetFlags()
{
    for (bool& f : identity_)
        f = true;
    allIdentity_ = true;
}

// ---- Filter ----------------------------------------------------------------------------------

void MatrixConverterCurveFilter::Reset()
{
    alignStartToPeriod_ = true;
    unrollRotation_ = true;
    reduceKeys_ = true;
    lastKeyAtStop_ = true;
    translationChanged_ = true;
    rotationOrderChanged_ = false;
    rotationCurveNode_ = nullptr;
    source_.ResetFlags();
    destination_.ResetFlags();
    CurveFilter::Reset();
}

// Multiplies, from left to right: 0, 1, translation, 2, the slot 8 offset, 11, 3, rotation, 4,
// inverse of 11, 12, 5, scaling, 6, inverse of 12, 7. Identity slots are skipped, so without
// pivots the result is translation × rotation × scaling. Slots 11 and 12 are undone after the
// rotation and the scaling, which makes those act about the given points. The order of the calls
// is the formula: moving one changes the result.
FbxAffineMatrix44 MatrixConverterCurveFilter::ComposeSourceMatrix(const FbxAffineMatrix44& tm,
                                                                  const FbxAffineMatrix44& rm,
                                                                  const FbxAffineMatrix44& sm)
{
    const PivotMatrixSet& x = source_;
    FbxAffineMatrix44 g;
    auto by = [&](int k) {
        if (!x.IsIdentity(k))
            g = g.Multiply(x.Get(k));
    };
    auto byInverse = [&](int k) {
        if (!x.IsIdentity(k))
            g = g.Multiply(x.Get(k).Inverse());
    };
    // These slots can shift the translation even if its curves stay the same. The flag makes
    // ConvertCurves write the translation curves back, and it stays set until it is changed
    // elsewhere, such as by Reset.
    if (!x.IsIdentity(8) || !x.IsIdentity(11) || !x.IsIdentity(12))
        translationChanged_ = true;
    by(0);
    by(1);
    g = g.Multiply(tm);
    by(2);
    if (!x.IsIdentity(8)) {
        // Slots 9 and 10 stand in for 3 and 4 when those are identities. Slot 8 is carried through
        // the rotation, but only the translation of that product enters g, so the rotation itself
        // is not applied twice.
        const FbxAffineMatrix44 a = !x.IsIdentity(3) ? x.Get(3) : (!x.IsIdentity(9) ? x.Get(9) : FbxAffineMatrix44());
        const FbxAffineMatrix44 b = !x.IsIdentity(4) ? x.Get(4) : (!x.IsIdentity(10) ? x.Get(10) : FbxAffineMatrix44());
        g = g.Multiply(TranslationMatrix(a.Multiply(rm).Multiply(b).Multiply(x.Get(8)).GetTranslation()));
    }
    by(11);
    by(3);
    g = g.Multiply(rm);
    by(4);
    byInverse(11);
    by(12);
    by(5);
    g = g.Multiply(sm);
    by(6);
    byInverse(12);
    by(7);
    return g;
}

// A destination set other than the identities is decomposed the same way: no operation sets one.
void MatrixConverterCurveFilter::DecomposeDestinationMatrix(const FbxAffineMatrix44& g, FbxVec4& s, FbxVec4& r,
                                                            FbxVec4& t) const
{
    s = g.GetScaling();
    // An axis scaled to 0 gets the factor 0 instead of a division by zero.
    const FbxVec4 inverse(s[0] != 0 ? 1.0 / s[0] : 0.0, s[1] != 0 ? 1.0 / s[1] : 0.0, s[2] != 0 ? 1.0 / s[2] : 0.0, 0.0);
    // Scaling is the rightmost factor of translation × rotation × scaling, so multiplying its
    // inverse on the right cancels it and leaves the other two to be read off.
    const FbxAffineMatrix44 a = g.Multiply(ScalingMatrix(inverse));
    r = a.GetRotation();
    t = a.GetTranslation();
}

void MatrixConverterCurveFilter::Convert(FbxVec4& t, FbxVec4& r, FbxVec4& s)
{
    // Limits act on the incoming local values, before the pivots are composed in; the converted
    // results are not limited again.
    if (scalingLimits_.GetActive())
        s = scalingLimits_.Apply(s);
    if (rotationLimits_.GetActive())
        r = rotationLimits_.Apply(r);
    if (translationLimits_.GetActive() && translationChanged_)
        t = translationLimits_.Apply(t);
    const FbxAffineMatrix44 g = ComposeSourceMatrix(TranslationMatrix(t), RotationMatrix(sourceOrder_, r), ScalingMatrix(s));
    DecomposeDestinationMatrix(g, s, r, t);
    // The decomposed angles are in order 0. They are rebuilt as a matrix in that order and read
    // back in the destination order; for destination order 0 this step is not needed.
    if (destinationOrder_ != 0)
        r = FbxRotationOrder(destinationOrder_).MatrixToEuler(RotationMatrix(0, r));
}

bool MatrixConverterCurveFilter::ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status)
{
    // Neutral static values, no translation or rotation and scaling 1; what the conversion makes
    // of them is dropped here.
    FbxVec4 t(0, 0, 0, 0), r(0, 0, 0, 0), s(1, 1, 1, 1);
    return ApplyToCurvesWithValues(curves, count, t, r, s, status);
}

bool MatrixConverterCurveFilter::ApplyToCurvesWithValues(FbxAnimCurve** curves, int32_t count, FbxVec4& t,
                                                         FbxVec4& r, FbxVec4& s, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    // The position in the array gives the meaning: 0 to 2 translation, 3 to 5 rotation, 6 to 8
    // scaling.
    if (!curves || count != 9) {
        Refuse(status, "9 curves required");
        return false;
    }
    return ConvertCurves(curves, t, r, s, status);
}

bool MatrixConverterCurveFilter::ConvertCurves(FbxAnimCurve** curves, FbxVec4& tOut, FbxVec4& rOut, FbxVec4& sOut,
                                               FbxReturnStatus* status)
{
    KFCurve* given[9];
    for (int c = 0; c < 9; ++c) {
        // All nine are checked before the static values are touched, so this refusal leaves the
        // outputs as they were.
        given[c] = curves[c] ? curves[c]->GetKFCurve() : nullptr;
        if (!given[c]) {
            Refuse(status, "9 curves required");
            return false;
        }
    }
    // Static values.
    FbxVec4 s(sOut[0], sOut[1], sOut[2], 1.0), r = rOut, t = tOut;
    // This is the final result when no curve has a key. With keys, the first sample replaces these
    // outputs further down.
    Convert(t, r, s);
    tOut = t;
    rOut = r;
    sOut = s;

    int64_t stop = FbxTimeValue::kMinusInfiniteTicks;
    bool keyed = false;
    for (KFCurve* c : given)
        if (c->GetKeyCount() > 0) {
            keyed = true;
            stop = std::max(stop, c->KeyGetTime(c->GetKeyCount() - 1));
        }
    if (!keyed)
        return true;
    // A sampling step below one tick would never end; a step of a tick over a long span would
    // ask for billions of keys: both are refused before anything changes.
    const int64_t period = period_.Get();
    if (period < 1) {
        Refuse(status, "Bad period");
        return false;
    }
    stop = std::min(stop, stop_.Get());
    // Starting from the capped stop keeps the key times from putting start after it. The filter's
    // own start can still do so, which leaves an empty grid and a single sample.
    int64_t start = stop;
    for (KFCurve* c : given)
        if (c->GetKeyCount() > 0)
            start = std::min(start, c->KeyGetTime(0));
    start = std::max(start, start_.Get());
    // Puts the samples on multiples of the period: a start of 250 with a period of 100 becomes
    // 200.
    if (alignStartToPeriod_)
        start = start / period * period;
    // The period in seconds, the divisor for the slopes below.
    const double p = static_cast<double>(period) / static_cast<double>(FbxTimeValue::kTicksPerSecond);
    // A fortieth of a period: a grid sample this close to stop is left out, so it does not crowd
    // the last sample.
    const int64_t eps = static_cast<int64_t>(0.025 * static_cast<double>(period));
    // Subtracting as doubles avoids 64-bit overflow when the times lie near the ends of the range.
    const double span = static_cast<double>(stop) - static_cast<double>(start);
    // An upper bound for the loop below. A span of 250 with a period of 100 gives 2 + 2 = 4,
    // matching samples at 0, 100, 200 and 250.
    const double samples = span > 0 ? std::floor(span / static_cast<double>(period)) + 2.0 : 2.0;
    if (samples > static_cast<double>(kLegacyMaxSamples)) {
        Refuse(status, "Too many samples");
        return false;
    }

    TempCurves tmp;
    for (int c = 0; c < 9; ++c) {
        // The copy leaves the keys out, and results go into these curves until all samples are
        // done. Running out of memory here therefore leaves the keys of the given curves
        // unchanged.
        tmp.c[c] = KFCurve::Create();
        if (!tmp.c[c] || !tmp.c[c]->CopyFrom(*given[c], false) ||
            !tmp.c[c]->Reserve(static_cast<int32_t>(samples), false)) {
            if (status)
                status->SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
        tmp.c[c]->BeginEdit();
    }
    if (rotationCurveNode_) {
        if (CurveNode* mirror = rotationCurveNode_->GetLegacyCurveNode()) {
            mirror->SetRotationOrder(destinationOrder_);
            for (int32_t i = 0; i < mirror->GetChildCount(); ++i)
                mirror->GetChild(i)->SetRotationOrder(destinationOrder_);
        }
    }

    // Sample times: the grid from start while below stop - eps, then one last sample.
    auto sampleTime = [&](int64_t index, int64_t gridCount) {
        // The last sample lies at stop, or else on the next grid time, which may be later: with a
        // stop of 250 and a period of 100 it is 300.
        if (index >= gridCount && lastKeyAtStop_)
            return stop;
        int64_t offset = 0, time = 0;
        if (__builtin_mul_overflow(index, period, &offset) || __builtin_add_overflow(start, offset, &time))
            return FbxTimeValue::kInfiniteTicks;
        return time;
    };
    // The sample count was bounded above, so the span fits in 64 bits here unless it is empty;
    // a stop at the first ticks of the range has no room below it.
    int64_t gridCount = 0, room = 0, below = 0;
    // Rounds up, so a partial period still gets its grid sample. With start 0, stop 201 and period
    // 100, eps is 2 and room is 199, giving grid samples at 0 and 100; 200 is too close to stop
    // and is dropped, and the last sample follows at 201.
    if (!__builtin_sub_overflow(stop, eps, &below) && !__builtin_sub_overflow(below, start, &room) && room > 0)
        gridCount = room / period + (room % period != 0 ? 1 : 0);
    // There is always at least one sample, even for an empty grid.
    const int64_t total = gridCount + 1;

    const FbxRotationOrder destination(destinationOrder_);
    FbxVec4 prevR(0, 0, 0, 0);
    float prevValues[9] = {};
    for (int64_t i = 0; i < total; ++i) {
        const int64_t time = sampleTime(i, gridCount);
        // Samples are read from the given curves and written to the working ones, so converted
        // keys never feed into a later sample.
        FbxVec4 st(given[0]->Evaluate(time), given[1]->Evaluate(time), given[2]->Evaluate(time), 0.0);
        FbxVec4 sr(given[3]->Evaluate(time), given[4]->Evaluate(time), given[5]->Evaluate(time), 0.0);
        FbxVec4 ss(given[6]->Evaluate(time), given[7]->Evaluate(time), given[8]->Evaluate(time), 1.0);
        if (rotationCurveNode_) {
            double values[3] = {0, 0, 0};
            // The node's angles replace those of the three separate curves; if its evaluation
            // fails, the curve values stay in use.
            if (rotationCurveNode_->Evaluate(values, 3, FbxTimeValue(time)))
                sr = FbxVec4(values[0], values[1], values[2], 0.0);
        }
        uint32_t kinds[9], modes[9];
        for (int c = 0; c < 9; ++c)
            KindAt(*given[c], time, &kinds[c], &modes[c]);
        Convert(st, sr, ss);
        const FbxVec4* groups[3] = {&st, &sr, &ss};
        float values[9];
        for (int c = 0; c < 9; ++c) {
            // Curve c belongs to group c / 3 and axis c % 3, so curve 5 is the third rotation
            // axis.
            values[c] = static_cast<float>((*groups[c / 3])[c % 3]);
            tmp.c[c]->KeySetAll(static_cast<int32_t>(i), time, values[c], kinds[c], modes[c], 0.0f, 0.0f, 0u,
                                1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f);
        }
        FbxVec4 closest;
        // The keys just written keep the converted angles as they are; the equivalent nearest to
        // the previous sample goes into the slopes and rOut. A step from 179 to -179 degrees then
        // counts as 2 degrees, not -358.
        destination.ClosestEuler(closest, sr, prevR);
        prevR = closest;
        for (int a = 0; a < 3; ++a)
            values[3 + a] = static_cast<float>(closest[a]);
        if (i > 0) {
            for (int c = 0; c < 9; ++c) {
                if (!(modes[c] & 0xC00))
                    continue;
                // The slope of the straight line between two samples, per second: a rise of 3 over
                // a period of 0.5 s gives 6. It goes to both ends of that segment, the right side
                // of the previous key and the left side of this one.
                const float slope = static_cast<float>((values[c] - prevValues[c]) / p);
                tmp.c[c]->KeySetRightDerivative(static_cast<int32_t>(i - 1), slope);
                tmp.c[c]->KeySetLeftDerivative(static_cast<int32_t>(i), slope);
            }
        } else {
            // The first sample becomes the static result, so the values handed back agree with the
            // start of the curves.
            tOut = st;
            rOut = closest;
            sOut = ss;
        }
        std::copy(values, values + 9, prevValues);
    }
    for (KFCurve* c : tmp.c)
        c->EndEdit();
    // The given curves change only here, after all sampling is done. Translation curves are left
    // alone when nothing affected them.
    for (int c = translationChanged_ ? 0 : 3; c < 9; ++c)
        given[c]->CopyFrom(*tmp.c[c], true);
    return true;
}

bool MatrixConverterCurveFilter::NeedsApplyToCurveNodes(FbxAnimCurveNode* t, FbxAnimCurveNode* r,
                                                        FbxAnimCurveNode* s, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    // Only the presence of the three nodes is checked; whether there is anything to convert is
    // decided in ApplyToCurveNodes.
    return t && r && s;
}

bool MatrixConverterCurveFilter::ApplyToCurveNodes(FbxAnimCurveNode* t, FbxAnimCurveNode* r, FbxAnimCurveNode* s,
                                                   FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!t || !r || !s)
        return false;
    FbxAnimCurveNode* nodes[3] = {t, r, s};
    FbxAnimCurve* curves[9] = {};
    int32_t found = 0;
    for (FbxAnimCurveNode* node : nodes)
        for (int32_t c = 0; c < node->GetChannelCount(); ++c) {
            FbxAnimCurve* curve = node->GetCurve(c, 0);
            // A channel without a curve gets an empty one, because the conversion can put motion
            // on an axis that had none.
            if (!curve)
                curve = node->CreateCurve(node->Name(), c);
            if (curve) {
                // Curves past the ninth are counted but not stored: the array is not overrun, and
                // the count then leads to the refusal below.
                if (found < 9)
                    curves[found] = curve;
                ++found;
            }
        }
    if (found != 9) {
        Refuse(status, "Not enough curves provided");
        return false;
    }

    // With equal orders and equal pivot matrices there is nothing to convert. The result stays
    // false, but unrolling and key reduction below still run if they are switched on.
    bool same = !rotationOrderChanged_ && sourceOrder_ == destinationOrder_;
    for (int k = 0; same && k < PivotMatrixSet::kCount; ++k)
        same = source_.Get(k).Equals(destination_.Get(k));
    bool result = false;
    if (same) {
        Refuse(status, "No key were changed by filter");
    } else {
        FbxVec4 values[3];
        for (int n = 0; n < 3; ++n)
            for (int c = 0; c < 3; ++c) {
                double v = nodes[n]->GetChannelValue(c, n == 2 ? 1.0f : 0.0f);
                // A scaling within 1e-6 of zero is taken as 1, since a zero would make the
                // composed matrix singular.
                if (n == 2 && std::fabs(v) <= 1e-6)
                    v = 1.0;
                values[n][c] = v;
            }
        values[2][3] = 1.0;
        // Makes ConvertCurves take the rotation from the node as a whole instead of from its three
        // curves separately.
        if (r->GetQuaternionInterpolate() != 0)
            rotationCurveNode_ = r;
        result = ConvertCurves(curves, values[0], values[1], values[2], status);
        for (int n = 0; n < 3; ++n)
            for (int c = 0; c < 3; ++c)
                nodes[n]->SetChannelValue(c, static_cast<double>(static_cast<float>(values[n][c])));
    }

    if (unrollRotation_) {
        // Acquired before the two filters and released after them, so that the mirror has the
        // destination order while they work on r.
        if (CurveNode* mirror = r->AcquireLegacyCurveNode()) {
            mirror->SetRotationOrder(destinationOrder_);
            for (int32_t i = 0; i < mirror->GetChildCount(); ++i)
                mirror->GetChild(i)->SetRotationOrder(destinationOrder_);
        }
        // The converted keys can jump by a full turn between neighbours, so they are unrolled
        // first; the resampling then works on continuous angles.
        UnrollCurveFilter unroll;
        unroll.SetFixFlippedTangents(true);
        unroll.ApplyToCurveNode(r, nullptr);
        ResampleCurveFilter resample;
        resample.SetPeriod(period_);
        resample.SetKeepKeyKinds(true);
        resample.SetAlignToPeriod(alignStartToPeriod_);
        // The qualified name calls the base class version directly, without going through an
        // override.
        resample.CurveFilter::ApplyToCurveNode(r, status);
        r->ReleaseLegacyCurveNode();
    }
    // Comes after the resampling, which would otherwise put keys back on the grid that the reducer
    // had removed.
    if (reduceKeys_) {
        KeyReducerCurveFilter reducer;
        reducer.CurveFilter::ApplyToCurves(curves, 9, status);
    }
    for (FbxAnimCurveNode* node : nodes)
        for (int32_t c = 0; c < node->GetChannelCount(); ++c) {
            FbxAnimCurve* curve = node->GetCurve(c, 0);
            if (curve && curve->KeyGetCount() == 0) {
                // A curve the reducer emptied holds its constant as its default: the channel
                // keeps it, or the node would jump to a stale channel value.
                if (KFCurve* k = curve->GetKFCurve())
                    node->SetChannelValue(c, static_cast<double>(k->GetDefaultValue()));
                node->DisconnectFromChannel(curve, c);
                // From here on curves may hold pointers to disposed curves, so the array must not
                // be used after this loop.
                curve->Dispose();
            }
        }
    // Reports the conversion alone; what the unrolling, resampling and reduction return is not
    // included.
    return result;
}
