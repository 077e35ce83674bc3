/*
 * Splits one animation stack into a stack per take, compares two curves key by key, and resamples
 * curves at a fixed period. The three resamplings share one path: MakeGrid checks the span and
 * sizes the grid, SampleTime turns a sample index into a tick time, and the source is evaluated
 * there in ascending order. Their refusals all come before a curve is cleared, so a refused call
 * leaves the keys as they were. Key writes sit between BeginEdit and EndEdit, with no early return
 * in between.
 */
#include "scene/animation/anim_compat.h"

#include "object/property_ref.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_key.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kCurveEpsilon = 2.220446049250313e-16; // 2^-52

// The bound is absolute, not relative: doubles of magnitude 2 and above lie at least 2^-51 apart,
// so for them this means exact equality. A NaN on either side gives false, so a curve with a NaN
// key value does not even equal itself.
bool Near(double a, double b)
{
    return std::fabs(a - b) <= kCurveEpsilon;
}

// Sample grid of a resampling: count samples from start every period, plus one at stop when
// asked for and the grid misses it. False when refused (empty span, period below one tick, more
// samples than the legacy limit: spans can come from files).
struct SampleGrid {
    int64_t count = 0;
    bool extra = false;
};

// Writes the grid only on success. From 0 to 10 with period 4 there are 2 whole steps, hence 3
// samples at 0, 4 and 8; the remainder of 2 sets extra when endKey is asked for. From 0 to 8 the
// last regular sample already lies on stop and extra stays false.
bool MakeGrid(int64_t start, int64_t stop, int64_t period, bool endKey, SampleGrid* grid)
{
    if (start >= stop || period < 1)
        return false;
    // stop > start, so the difference fits unsigned.
    const uint64_t span = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start);
    const uint64_t steps = span / static_cast<uint64_t>(period);
    // The count is one more than the steps, so >= keeps it within kLegacyMaxSamples. Callers that
    // narrow the count to int32_t rely on this bound; the extra sample comes on top of it.
    if (steps >= static_cast<uint64_t>(kLegacyMaxSamples))
        return false;
    grid->count = static_cast<int64_t>(steps) + 1;
    grid->extra = endKey && span % static_cast<uint64_t>(period) != 0;
    return true;
}

// Sample i of a grid from start: i * period is at most the span, which may pass INT64_MAX when the
// span runs from one end of the time range to the other; unsigned arithmetic holds it.
int64_t SampleTime(int64_t start, int64_t i, int64_t period)
{
    const uint64_t offset = static_cast<uint64_t>(i) * static_cast<uint64_t>(period);
    // A negative start wraps around and the sum wraps back: start -5 with offset 8 becomes 2^64 -
    // 5 + 8, which is 3 modulo 2^64.
    return static_cast<int64_t>(static_cast<uint64_t>(start) + offset);
}

// Writes the whole key, with tangent data 0 and default weights. Real slopes must therefore be set
// after this call, as ResampleCurveKeepTangents does.
void SetSample(FbxAnimCurve& target, int32_t index, int64_t time, float value, uint32_t interpolation,
               uint32_t tangentMode)
{
    target.KeySetAll(index, FbxTimeValue(time), value, interpolation, tangentMode, 0.0f, 0.0f, 0u,
                     kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0.0f, 0.0f);
}

bool IsUserOrBreak(uint32_t mode)
{
    return mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_BREAK;
}

// Copies the keys of the source curve within [start, stop] into the new curve.
void CopyKeysInSpan(FbxAnimCurve& source, FbxAnimCurve& target, FbxTimeValue start, FbxTimeValue stop)
{
    target.BeginEdit();
    const int32_t n = source.KeyGetCount();
    for (int32_t i = 0; i < n; ++i) {
        const FbxTimeValue t = source.KeyGetTime(i);
        // Both ends are inclusive, so a key on the boundary shared by two takes goes into both. No
        // key is made at the ends themselves: a span of 10 to 20 over keys at 0, 15 and 30 copies
        // only the one at 15.
        if (t < start || t > stop)
            continue;
        AnimCurveKeyHandle key = source.KeyGet(i);
        (void)target.KeyAdd(t, &key);
    }
    target.EndEdit();
}

} // namespace

// ---- Takes -----------------------------------------------------------------------------------

int32_t AnimCompat::SplitStackByTakes(FbxObject* container, const AnimCompatTake* takes, int32_t takeCount,
                                      FbxAnimStack* source, FbxDynArray<FbxAnimStack*>* stacks)
{
    // Tested ahead of the null checks, so a negative count gives 0 even with a null container.
    if (takeCount < 0)
        return 0;
    if (!container || takeCount == 0 || !takes || !source)
        return 1;
    int32_t result = 0;
    const int32_t layerCount = source->MemberCount(FbxAnimLayer::ClassId);
    for (int32_t t = 0; t < takeCount; ++t) {
        const AnimCompatTake& take = takes[t];
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(container, take.name.CStr());
        if (!stack)
            return 2;
        stack->Description.Set(FbxText(""));
        stack->LocalStart.Set(take.start);
        stack->ReferenceStart.Set(take.start);
        stack->LocalStop.Set(take.stop);
        stack->ReferenceStop.Set(take.stop);
        // Listed before its layers are filled: after a return of 2 the last entry may be a partly
        // built stack.
        if (stacks)
            stacks->Add(stack);

        for (int32_t l = 0; l < layerCount; ++l) {
            auto* from = static_cast<FbxAnimLayer*>(source->MemberAt(FbxAnimLayer::ClassId, l));
            if (!from)
                continue;
            FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(container, from->Name());
            if (!layer)
                return 2;
            layer->Copy(*from);
            (void)stack->AddMember(layer);

            const int32_t nodeCount = from->MemberCount(FbxAnimCurveNode::ClassId);
            for (int32_t c = 0; c < nodeCount; ++c) {
                auto* node = static_cast<FbxAnimCurveNode*>(from->MemberAt(FbxAnimCurveNode::ClassId, c));
                if (!node)
                    continue;
                if (node->IsComposite()) {
                    // Remembered while the work goes on; a later creation failure still returns 2
                    // instead.
                    result = 3;
                    continue;
                }
                const FbxPropertyRef& root = node->RootProperty();
                const int32_t propertyCount = root.DestinationPropertyCount();
                // Each property the node drives gets its own copy with its own curves: an animated
                // node with 3 curves on 2 properties yields 2 nodes and 6 curves.
                for (int32_t p = 0; p < propertyCount; ++p) {
                    FbxAnimCurveNode* copy = layer->CreateCurveNode(root.DestinationPropertyAt(p));
                    if (!copy)
                        return 2;
                    copy->Copy(*node);
                    if (!node->IsAnimated(false))
                        continue;
                    const int32_t channels = node->GetChannelCount();
                    for (int32_t j = 0; j < channels; ++j) {
                        const int32_t curves = node->GetCurveCount(j);
                        for (int32_t k = 0; k < curves; ++k) {
                            // Created before the source curve is looked up, so a null source curve
                            // still leaves an empty curve in the channel.
                            FbxAnimCurve* curve = copy->CreateCurve(copy->Name(), j);
                            if (!curve)
                                return 2;
                            if (FbxAnimCurve* sourceCurve = node->GetCurve(j, k))
                                CopyKeysInSpan(*sourceCurve, *curve, take.start, take.stop);
                        }
                    }
                }
            }
        }
    }
    return result;
}

// ---- Comparison ------------------------------------------------------------------------------

bool AnimCompat::CurvesEqual(FbxAnimCurve* a, FbxAnimCurve* b)
{
    if (!a || !b)
        return false;
    if (!Near(a->GetValue(0), b->GetValue(0)))
        return false;
    const int32_t n = a->KeyGetCount();
    if (n != b->KeyGetCount())
        return false;
    for (int32_t i = 0; i < n; ++i) {
        AnimCurveKeyHandle ha = a->KeyGet(i);
        AnimCurveKeyHandle hb = b->KeyGet(i);
        const AnimCurveKeyImpl* ka = ha.GetKey();
        const AnimCurveKeyImpl* kb = hb.GetKey();
        if (!ka || !kb)
            return false;
        if (!Near(ha.GetTime().GetSecondDouble(), hb.GetTime().GetSecondDouble()) ||
            !Near(ka->GetValue(), kb->GetValue()) || ka->GetInterpolation() != kb->GetInterpolation())
            return false;
        if (ka->GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC)
            continue;
        const uint32_t mode = ka->GetTangentMode(false);
        if (mode != kb->GetTangentMode(false))
            return false;
        // Number of leading data words to compare. Modes outside the two branches keep 0, so keys
        // that differ only in their stored slopes count as equal there. Weights are not compared
        // in any mode.
        int32_t words = 0;
        if (mode == KFCURVE_TANGENT_TCB)
            words = 3; // tension, continuity, bias
        else if (IsUserOrBreak(mode))
            words = 2; // right slope, next-left slope
        for (int32_t w = 0; w < words; ++w)
            if (!Near(ka->GetDataFloat(w), kb->GetDataFloat(w)))
                return false;
    }
    return true;
}

// ---- Resampling ------------------------------------------------------------------------------

void AnimCompat::ResampleCurve(FbxAnimCurve& source, FbxAnimCurve& target, FbxTimeValue start, FbxTimeValue stop,
                               FbxTimeValue period, uint32_t interpolation, uint32_t tangentMode, bool endKey)
{
    SampleGrid grid;
    // Sampling a curve into itself would read the keys just cleared.
    if (&source == &target || !MakeGrid(start.Get(), stop.Get(), period.Get(), endKey, &grid))
        return;
    const int32_t count = static_cast<int32_t>(grid.count);
    target.KeyClear();
    target.ReserveKeys(count + (grid.extra ? 1 : 0));
    target.BeginEdit();
    int32_t hint = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = SampleTime(start.Get(), i, period.Get());
        SetSample(target, i, t, source.Evaluate(FbxTimeValue(t), &hint), interpolation, tangentMode);
    }
    if (grid.extra)
        SetSample(target, count, stop.Get(), source.Evaluate(stop, &hint), interpolation, tangentMode);
    target.EndEdit();
}

void AnimCompat::ResampleCurveKeepTangents(FbxAnimCurve& source, FbxAnimCurve& target, FbxTimeValue start,
                                           FbxTimeValue stop, FbxTimeValue period, bool endKey)
{
    SampleGrid grid;
    if (&source == &target || !MakeGrid(start.Get(), stop.Get(), period.Get(), endKey, &grid))
        return;
    const int32_t count = static_cast<int32_t>(grid.count);
    const int32_t total = count + (grid.extra ? 1 : 0);
    const int32_t sourceKeys = source.KeyGetCount();
    target.KeyClear();
    target.ReserveKeys(total);
    target.BeginEdit();
    // One running hint per kind of query, each handed back to the same function at the next, later
    // time.
    int32_t evalHint = 0, findHint = 0, leftHint = 0, rightHint = 0;
    // A key's right slope can only be set once the key after it exists: it waits one sample.
    bool rightPending = false;
    float pendingRight = 0.0f;
    for (int32_t i = 0; i < total; ++i) {
        const int64_t t = i < count ? SampleTime(start.Get(), i, period.Get()) : stop.Get();
        const FbxTimeValue time(t);
        const float value = source.Evaluate(time, &evalHint);
        // These defaults stand when FindKey's answer lies outside 0 to sourceKeys - 1. That
        // includes a source without keys, whose upper bound is -1.
        uint32_t interpolation = KFCURVE_INTERPOLATION_CUBIC;
        uint32_t mode = KFCURVE_TANGENT_AUTO;
        bool slopes = false;
        const double at = source.FindKey(time, &findHint);
        if (at >= 0.0 && at <= static_cast<double>(sourceKeys - 1)) {
            // Truncation picks the key that opens the segment: position 2.6 gives key 2, whose
            // interpolation and tangent mode the sample takes over.
            const auto k = static_cast<int32_t>(at);
            interpolation = source.KeyGetInterpolation(k);
            mode = 0;
            if (interpolation == KFCURVE_INTERPOLATION_CUBIC) {
                const uint32_t type = source.KeyGetTangentMode(k, false);
                // A TCB key turns into an auto one, as its tension, continuity and bias are not
                // copied to the sample. Only the two flags masked below are added from the full
                // mode.
                mode = type == KFCURVE_TANGENT_TCB ? KFCURVE_TANGENT_AUTO : type;
                mode |= source.KeyGetTangentMode(k, true) &
                        (KFCURVE_GENERIC_TIME_INDEPENDENT | KFCURVE_GENERIC_CLAMP_PROGRESSIVE);
                slopes = IsUserOrBreak(type);
            }
        }
        SetSample(target, i, t, value, interpolation, mode);
        // Must run before pendingRight is overwritten below: the right slope read at sample 4 is
        // written in the pass for sample 5, once key 5 is set. The flag is false at sample 0, so
        // the index never becomes -1. The last sample's right slope is not written, since no key
        // follows it.
        if (rightPending)
            target.KeySetRightDerivative(i - 1, pendingRight);
        rightPending = slopes;
        if (slopes) {
            target.KeySetLeftDerivative(i, source.EvaluateLeftDerivative(time, &leftHint));
            pendingRight = source.EvaluateRightDerivative(time, &rightHint);
        }
    }
    target.EndEdit();
}

void AnimCompat::ResampleCurveInPlace(FbxAnimCurve& curve, FbxTimeValue period, FbxTimeValue start,
                                      FbxTimeValue stop, bool snap)
{
    const int64_t step = period.Get();
    int64_t from = start.Get();
    int64_t to = stop.Get();
    if (from >= to || step <= 0)
        return;
    const int32_t n = curve.KeyGetCount();
    // An open end takes the time of the first or last key. With both ends open, a curve without
    // keys gives 0 to 0 and one with a single key an equally empty span; MakeGrid refuses both.
    if (from == FbxTimeValue::kMinusInfiniteTicks)
        from = n > 0 ? curve.KeyGetTime(0).Get() : 0;
    if (to == FbxTimeValue::kInfiniteTicks)
        to = n > 0 ? curve.KeyGetTime(n - 1).Get() : 0;
    if (snap && from > 0 && from % step != 0) {
        // A positive start moves up to the next multiple (one at or below 0 stays as it is);
        // none left below the end of the range means nothing to sample.
        const int64_t below = (from / step) * step;
        // With step 4, a start of 10 has 8 below it and moves to 12.
        if (below > 0) {
            // The next multiple would pass INT64_MAX, so no sample time is left.
            if (below > INT64_MAX - step)
                return;
            from = below + step;
        }
    }
    SampleGrid grid;
    // Also catches a start that snapping moved to or past the stop. No end key is asked for, so 0
    // to 10 with step 4 ends at 8.
    if (!MakeGrid(from, to, step, false, &grid))
        return;
    // The samples are read from this copy because the curve itself is emptied first. If cloning
    // fails, the curve still has its keys.
    auto* clone = static_cast<FbxAnimCurve*>(curve.Clone(FbxCloneReference));
    if (!clone)
        return;
    curve.KeyClear();
    curve.BeginEdit();
    int32_t hint = 0;
    for (int64_t i = 0; i < grid.count; ++i) {
        const FbxTimeValue t(SampleTime(from, i, step));
        AnimCurveKeyHandle key(CreateKeyThroughHook());
        if (key.GetKey()) {
            // Only time and value are set here; the interpolation and tangents of the old keys are
            // not carried over.
            key.GetKey()->Set(t, clone->Evaluate(t, &hint));
            (void)curve.KeyAdd(t, &key);
        }
    }
    curve.EndEdit();
    clone->Dispose();
}
