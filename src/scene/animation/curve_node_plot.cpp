// Layer algebra and layer plotting of legacy curve nodes.

#include "scene/animation/curve_node_plot.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/vector.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/curve_node_scratch.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"
#include "scene/node/transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Gap between a stepped key and the extra key that CurveNodePlotSteppedLayers may set after it:
// 1/120 second in ticks.
inline constexpr int64_t kSteppedEpsilon = FbxTimeValue::kTicksPerSecond / 120;
// RefineSpan stops dividing once a part is this short or shorter. A span of twice this length
// split in two gives parts equal to it, so it gets no new key.
inline constexpr int64_t kRefineMinStep = FbxTimeValue::kTicksPerSecond / 120;

// Clamps to the infinite tick values on overflow. A sum can overflow only when both operands have
// the same sign, so the sign of b alone tells which end was passed.
int64_t AddSaturated(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? FbxTimeValue::kInfiniteTicks : FbxTimeValue::kMinusInfiniteTicks;
    return r;
}

// Counterpart of AddSaturated. Subtracting a positive b can overflow only downwards and a negative
// b only upwards, hence the reversed choice of limit.
int64_t SubSaturated(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r) || r < FbxTimeValue::kMinusInfiniteTicks)
        return b > 0 ? FbxTimeValue::kMinusInfiniteTicks : FbxTimeValue::kInfiniteTicks;
    return r;
}

// The curves a plot writes: the children's, or the node's own curve when it has no children.
int32_t ChannelCount(const CurveNode* node)
{
    if (node->GetChildCount() > 0)
        return node->GetChildCount();
    return node->GetCurve() ? 1 : 0;
}

// Null stands for a missing child or a leaf without a curve, so callers test the result before
// use. A node with children is addressed through them even when it also has a curve of its own.
KFCurve* ChannelCurve(const CurveNode* node, int32_t channel)
{
    if (node->GetChildCount() > 0) {
        const CurveNode* child = node->GetChild(channel);
        return child ? child->GetCurve() : nullptr;
    }
    return channel == 0 ? node->GetCurve() : nullptr;
}

// Curves in the node's tree (what EvaluateCurves and AppendKeys walk).
int32_t DeepCurveCount(const CurveNode* node, int32_t depth = 0)
{
    // The cap ends the recursion on very deep trees; curves below it are not counted.
    if (depth > kCurveNodeMaxDepth)
        return 0;
    int32_t n = node->GetCurve() ? 1 : 0;
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        n += DeepCurveCount(node->GetChild(i), depth + 1);
    return n;
}

// Values a layer evaluation, neutral vector or curve walk of any node of the chain can write.
int32_t VectorWidth(const CurveNode* node)
{
    // Four is the floor because the quaternion algebra writes four values whatever the channel
    // count. The maximum runs over the layer chain, so one buffer size serves each layer in turn.
    // A node with its own curve and three children asks for at least 1 + 3 + 4 = 8.
    int32_t width = 4;
    for (const CurveNode* n = node; n; n = n->GetNextLayer())
        width = std::max({width, n->GetValueCount(), (n->GetCurve() ? 1 : 0) + n->GetChildCount() + 4,
                          DeepCurveCount(n) + 4});
    return width;
}

// Number of values the algebra works on for the node.
int32_t AlgebraCount(const CurveNode* node)
{
    // An own curve takes value 0 and moves the children up by one. The plots make up for this with
    // an offset when they read channel values.
    return (node->GetCurve() ? 1 : 0) + node->GetChildCount();
}

// Reads exactly three angles from e. Together with RowsEuler it lets rotation layers be combined
// as matrices, since adding Euler angles does not compose rotations.
FbxAffineMatrix44 EulerRows(const double* e)
{
    FbxAffineMatrix44 m;
    m.SetRotationRows(FbxVec4(e[0], e[1], e[2], 0));
    return m;
}

void RowsEuler(const FbxAffineMatrix44& m, double* out)
{
    const FbxVec4 e = m.EulerFromRows();
    out[0] = e[0];
    out[1] = e[1];
    out[2] = e[2];
}

// Euler triple closest to previous for the node's rotation order.
void ClosestTo(const CurveNode* node, double* v, const double* previous)
{
    // v is rewritten only when ClosestEuler reports success; otherwise the triple stays as it was.
    FbxVec4 r;
    if (FbxRotationOrder(node->GetRotationOrder()).ClosestEuler(r, FbxVec4(v[0], v[1], v[2], 0),
                                                                FbxVec4(previous[0], previous[1], previous[2], 0))) {
        v[0] = r[0];
        v[1] = r[1];
        v[2] = r[2];
    }
}

// Combines a layer's own value into v by the layer's own type.
void CombineLayerValue(CurveNode* layer, double* v, int64_t time, int32_t* hint, int32_t width)
{
    // If the scratch buffer cannot be had, v keeps its value and the layer contributes nothing.
    // The width must cover this layer, which is why callers take it from VectorWidth of the whole
    // chain.
    CurveNodeScratch value(width);
    if (!value.Data())
        return;
    layer->EvaluateLayer(value.Data(), time, layer->GetLayerId(), hint);
    // v is both input and output here, which CurveNodeLayerCombine allows. The accumulated value
    // is the left operand, so layers later in the chain multiply on the right.
    CurveNodeLayerCombine(layer, v, v, value.Data());
}

bool Contains(const CurveNodeLayerIdList* list, int32_t id)
{
    for (int32_t i = 0; i < list->count; ++i)
        if (list->ids[i] == id)
            return true;
    return false;
}

// Comparisons and inserted keys one refinement may still make.
struct RefineBudget {
    // One budget is passed by reference through a whole refinement, so recursion levels and
    // sibling curves draw on the same allowance.
    int64_t left = kLegacyMaxSamples;
};

void SetKeyValueAt(int64_t time, double value, KFCurve* curve, KFCurve* reference, bool fix, int64_t step,
                   double threshold, RefineBudget& budget)
{
    // The charge is taken before the insertion is tried, so a call that ends up adding no key
    // still counts.
    if (budget.left <= 0)
        return;
    --budget.left;
    KFCurveSetKeyValueAt(time, value, curve, reference, fix, step, threshold);
}

// Tests the n - 1 inner division points of the span against the reference, adds a key where the
// error is too large, and recurses into the parts beside that key. With n = 4 and a span from 0 to
// 400 scaled units, the points are 100, 200 and 300; a miss at 200 adds a key there and refines
// 100 to 200.
void RefineSpan(int64_t t0, int64_t t1, KFCurve* curve, KFCurve* reference, double tolerance, int32_t n, bool fix,
                int64_t step, double threshold, bool propagate, FbxDynArray<KFCurve*>* siblings,
                FbxDynArray<KFCurve*>* references, RefineBudget& budget)
{
    // Fewer than two parts would leave no inner point to test, and n is a divisor below, so this
    // check must come first.
    if (!(t0 < t1) || !curve || !reference || n < 2 || budget.left <= 0)
        return;
    // The width is split into n parts; each recursion level divides it by n at least, so the
    // depth stays below 64 and the budget bounds the keys.
    const int64_t width = SubSaturated(t1, t0);
    const int64_t part = width / n;
    if (part <= kRefineMinStep)
        return;
    for (int32_t k = 0; k <= n - 2; ++k) {
        // Every comparison costs from the budget too: a huge subdivision count over a wide span
        // must not turn into billions of evaluations.
        if (--budget.left < 0)
            return;
        const int64_t tk = t0 + k * part;
        const int64_t tm = t0 + (k + 1) * part;
        const double target = reference->Evaluate(tm);
        // The curve is read again at each point, so keys inserted earlier in this loop already
        // shape the value being compared.
        if (std::fabs(curve->Evaluate(tm) - target) > tolerance) {
            SetKeyValueAt(tm, target, curve, reference, fix, step, threshold, budget);
            // Siblings get a key at the same time, with the value of their own reference, so that
            // the channels stay keyed together. The two arrays are parallel: entry s of one
            // belongs to entry s of the other.
            if (propagate && siblings && references)
                for (int32_t s = 0; s < siblings->GetCount() && s < references->GetCount(); ++s)
                    SetKeyValueAt(tm, (*references)[s]->Evaluate(tm), (*siblings)[s], (*references)[s], fix, step,
                                  threshold, budget);
            RefineSpan(tk, tm, curve, reference, tolerance, n, fix, step, threshold, propagate, siblings, references,
                       budget);
            // The last part has no test point at its end, so it is refined on the strength of the
            // miss at its start. With n = 2 this means one miss at the middle refines both halves.
            if (k == n - 2)
                RefineSpan(tm, tm + part, curve, reference, tolerance, n, fix, step, threshold, propagate, siblings,
                           references, budget);
        }
    }
}

void RefineNode(CurveNode* reduced, CurveNode* dense, double tolerance, int32_t n, bool fix, int64_t step,
                double threshold, bool propagate, FbxDynArray<KFCurve*>* siblings, FbxDynArray<KFCurve*>* references,
                RefineBudget& budget, int32_t depth)
{
    // The two trees are walked in step by child index, so a different child count ends the walk
    // for that branch.
    if (!reduced || !dense || reduced->GetChildCount() != dense->GetChildCount() || depth > kCurveNodeMaxDepth)
        return;
    // A node with its own curve is refined through that curve and its children are not visited.
    if (KFCurve* curve = reduced->GetCurve()) {
        KFCurve* reference = dense->GetCurve();
        // The key count is read again on each pass because RefineSpan inserts keys. With keys at 0
        // and 400 and one inserted at 200, the next pass covers 200 to 400. The budget keeps this
        // growing loop finite.
        for (int32_t i = 1; i < curve->GetKeyCount() && budget.left > 0; ++i)
            RefineSpan(curve->KeyGetTime(i - 1), curve->KeyGetTime(i), curve, reference, tolerance, n, fix, step,
                       threshold, propagate, siblings, references, budget);
        return;
    }
    for (int32_t i = 0; i < reduced->GetChildCount(); ++i) {
        FbxDynArray<KFCurve*> childSiblings, childReferences;
        // Collects the curves of the other children of this node. A pair is added only if both
        // trees have the curve, which keeps the two arrays parallel.
        if (propagate) {
            for (int32_t j = 0; j < reduced->GetChildCount(); ++j) {
                KFCurve* a = reduced->GetChild(j)->GetCurve();
                KFCurve* b = dense->GetChild(j)->GetCurve();
                if (j != i && a && b) {
                    childSiblings.Add(a);
                    childReferences.Add(b);
                }
            }
        }
        // Without propagation the caller's lists are handed down unchanged; with it, the child
        // receives the lists built for its own position.
        RefineNode(reduced->GetChild(i), dense->GetChild(i), tolerance, n, fix, step, threshold, propagate,
                   propagate ? &childSiblings : siblings, propagate ? &childReferences : references, budget,
                   depth + 1);
    }
}

// Walks both trees by child index as RefineNode does, stopping at the first node with a curve. A
// step of zero or less leaves the tangents untouched, since it would give no distance to measure a
// slope over.
void FixNode(CurveNode* reduced, CurveNode* dense, int64_t step, double threshold, int32_t depth)
{
    if (!reduced || !dense || step <= 0 || reduced->GetChildCount() != dense->GetChildCount() ||
        depth > kCurveNodeMaxDepth)
        return;
    if (KFCurve* curve = reduced->GetCurve()) {
        for (int32_t i = 0; i < curve->GetKeyCount(); ++i)
            KFCurveFixKeyTangents(i, curve, dense->GetCurve(), step, threshold);
        return;
    }
    for (int32_t i = 0; i < reduced->GetChildCount(); ++i)
        FixNode(reduced->GetChild(i), dense->GetChild(i), step, threshold, depth + 1);
}

// Copy of the node (its own layer id, no layers) whose leaves all have empty curves.
CurveNode* EmptyCopy(CurveNode* node)
{
    // The caller owns the result and must delete it; null means the copy could not be made.
    CurveNode* copy = CurveNode::Copy(node, false, false, false, -1);
    if (copy)
        copy->CreateMissingCurves();
    return copy;
}

// Takes the channel curves out of the node (which keeps none).
void DetachCurves(CurveNode* node, FbxDynArray<KFCurve*>& out, int32_t n)
{
    // After this call the array owns the curves. It must run before the node is deleted, so that
    // the plotted curves outlive the temporary copy that held them. A channel without a curve
    // leaves a null entry.
    out.Resize(n);
    for (int32_t ch = 0; ch < n; ++ch) {
        CurveNode* holder = node->GetChildCount() > 0 ? node->GetChild(ch) : node;
        KFCurve* curve = holder ? holder->GetCurve() : nullptr;
        if (curve)
            holder->SetCurve(nullptr, false);
        out[ch] = curve;
    }
}

// Gives channel ch of the node the curve (deleting its old one).
void GiveCurve(CurveNode* node, int32_t ch, KFCurve*& curve)
{
    CurveNode* holder = node->GetChildCount() > 0 ? node->GetChild(ch) : node;
    if (!holder || !curve)
        return;
    holder->ReplaceCurve(curve);
    // Clearing the caller's pointer marks the curve as handed over, so the cleanup at the end of
    // WriteBack does not destroy it. On the early return above, the pointer and the ownership stay
    // with the caller.
    curve = nullptr;
}

// Samples the plot would take: the grid, plus three around every layer key.
bool SampleCountAllowed(CurveNode* node, int64_t start, int64_t stop, int64_t period, bool reduce)
{
    // An empty span passes because the sampling loop then stops before its first sample.
    if (stop < start)
        return true;
    // Computed in long double because stop - start can overflow 64-bit ticks when the ends are
    // infinite. Both ends count: 0 to 100 with a period of 10 gives 11 samples. The caller checks
    // that period is at least 1 before it divides here.
    const long double grid = (static_cast<long double>(stop) - static_cast<long double>(start)) / period + 1;
    long double keys = 0;
    if (reduce)
        keys = 3.0L * node->GetKeyCount(true);
    return grid + keys <= static_cast<long double>(kLegacyMaxSamples);
}

// Works in two phases: first the source layers are neutralised or removed, then the plotted curves
// are delivered. The curves were computed beforehand, so changing the layers no longer affects
// them. Delivering first would let the clearing phase wipe the new keys.
void WriteBack(CurveNode* node, const CurveNodeLayerIdList* list, int32_t a, uint32_t flags, int64_t start,
               int64_t stop, CurveNode* target, FbxDynArray<KFCurve*>& result, int32_t n, int32_t width)
{
    if (flags & kLayerPlotNeutraliseLayers) {
        CurveNodeScratch neutral(width);
        if (neutral.Data())
            node->GetNeutralValues(neutral.Data());
        for (CurveNode* layer = node; layer && neutral.Data(); layer = layer->GetNextLayer()) {
            const int32_t id = layer->GetLayerId();
            // With a list, the listed layers are neutralised. Without one, the whole chain is,
            // except the destination layer when the result is to replace its content.
            const bool chosen = list ? Contains(list, id)
                                     : !(id == a && (flags & (kLayerPlotReplaceWindow | kLayerPlotReplaceCurves)));
            if (!chosen)
                continue;
            for (int32_t ch = 0; ch < layer->GetChildCount(); ++ch) {
                KFCurve* curve = layer->GetChild(ch)->GetCurve();
                KFCurve* empty = curve ? KFCurve::Create() : nullptr;
                if (!empty)
                    continue;
                const float value = static_cast<float>(ch < width ? neutral.Data()[ch] : 0);
                // The default value is what a curve without keys evaluates to, so the replacement
                // span holds the layer's neutral value instead of an arbitrary one.
                empty->SetDefaultValue(value);
                curve->Replace(*empty, start, stop, false, false, 0);
                // A curve whose every key was in the span becomes the empty one, default included.
                if (curve->GetKeyCount() == 0)
                    curve->SetDefaultValue(value);
                KFCurve::Destroy(empty);
            }
        }
    } else if ((flags & kLayerPlotRemoveLayers) && list) {
        // Removal needs an explicit list; a null list removes nothing.
        for (int32_t i = 0; i < list->count; ++i) {
            const int32_t id = list->ids[i];
            // The destination must survive when just a window of it is replaced, because its keys
            // outside start to stop are to be kept.
            if (id == a && (flags & kLayerPlotReplaceWindow))
                continue;
            // The head of the chain has no predecessor to unlink it from, and the caller holds it,
            // so its children's curves are emptied instead.
            if (id == 0 && node->GetLayerId() == 0) {
                for (int32_t ch = 0; ch < node->GetChildCount(); ++ch)
                    if (KFCurve* curve = node->GetChild(ch)->GetCurve())
                        curve->KeyClear();
                continue;
            }
            // The walk looks one layer ahead because unlinking needs the predecessor. It stops
            // after the link changes, so the removed layer is not touched again.
            for (CurveNode* before = node; before->GetNextLayer(); before = before->GetNextLayer()) {
                CurveNode* layer = before->GetNextLayer();
                if (layer->GetLayerId() == id) {
                    // The chain goes on past the removed layer.
                    before->SetNextLayer(layer->GetNextLayer(), true);
                    break;
                }
            }
        }
    }
    // A target node takes precedence over the replace flags, and replacing a window takes
    // precedence over replacing whole curves.
    if (target) {
        for (int32_t ch = 0; ch < n; ++ch)
            GiveCurve(target, ch, result[ch]);
    } else if (flags & kLayerPlotReplaceWindow) {
        // The layer is requested before it is looked up, since the chain may hold no layer with
        // this id yet.
        node->EnsureLayer(a);
        CurveNode* layer = node->GetLayerById(a);
        // The copy serves as a carrier with the layer's shape: it takes the plotted curves, the
        // layer replaces its window from it, and it is then deleted together with what it still
        // owns.
        CurveNode* copy = layer ? CurveNode::Copy(layer, false, false, false, -1) : nullptr;
        if (copy) {
            copy->CreateMissingCurves();
            for (int32_t ch = 0; ch < n; ++ch)
                GiveCurve(copy, ch, result[ch]);
            layer->ReplaceWindow(copy, start, stop, false, false, 0);
            CurveNode::Delete(copy);
        }
    } else if (flags & kLayerPlotReplaceCurves) {
        // Needed here even for a layer that existed at the start: the removal phase spares the
        // destination only for window replacement, so it may just have been unlinked.
        node->EnsureLayer(a);
        if (CurveNode* layer = node->GetLayerById(a)) {
            for (int32_t ch = 0; ch < n; ++ch) {
                if (!result[ch])
                    continue;
                // Colour and tag are carried over first, because GiveCurve deletes the old curve
                // they are read from.
                if (KFCurve* old = ChannelCurve(layer, ch)) {
                    float rgb[3];
                    old->GetColor(rgb);
                    result[ch]->SetColor(rgb);
                    result[ch]->SetTag(old->GetTag());
                }
                GiveCurve(layer, ch, result[ch]);
            }
        }
    }
    // Curves no owner took.
    for (int32_t ch = 0; ch < result.GetCount(); ++ch)
        KFCurve::Destroy(result[ch]);
}

} // namespace

// ---- Algebra ---------------------------------------------------------------------------------

void CurveNodeLayerCombine(const CurveNode* node, double* out, const double* a, const double* b)
{
    // The output may be the same array as either operand. The sum and product work value by value,
    // and the rotation cases finish a temporary before writing. Values 10 and 5 combine to 15 in a
    // translation layer, and 2 and 3 to 6 in a scaling layer. For rotations the operand order
    // matters.
    const int32_t count = AlgebraCount(node);
    switch (node->GetLayerType()) {
    case kCurveNodeLayerValue:
    case kCurveNodeLayerTranslation:
        for (int32_t i = 0; i < count; ++i)
            out[i] = a[i] + b[i];
        break;
    case kCurveNodeLayerScaling:
        for (int32_t i = 0; i < count; ++i)
            out[i] = a[i] * b[i];
        break;
    case kCurveNodeLayerEulerRotation:
        // With fewer than three values there is no Euler triple, and the output is left as it was.
        if (count >= 3)
            RowsEuler(EulerRows(a).Multiply(EulerRows(b)), out);
        break;
    case kCurveNodeLayerQuaternion: {
        const FbxQuat q = FbxQuat(a[0], a[1], a[2], a[3]).Multiply(FbxQuat(b[0], b[1], b[2], b[3]));
        // Writes four values regardless of the count, so the output needs room for four even on a
        // node with fewer channels.
        for (int32_t i = 0; i < 4; ++i)
            out[i] = q[i];
        break;
    }
    default:
        // An unknown layer type passes a through and ignores b. The test avoids a memcpy onto
        // itself, which the language does not allow.
        if (out != a)
            std::memcpy(out, a, sizeof(double) * static_cast<size_t>(count));
        break;
    }
}

// Gives the value that cancels a under CurveNodeLayerCombine: 3 becomes -3 for a translation, and
// 4 becomes 0.25 for a scaling. CurveNodeSolveLayer relies on this pairing, so a new layer type
// needs a matching case in both functions.
void CurveNodeLayerInverse(const CurveNode* node, double* out, const double* a)
{
    const int32_t count = AlgebraCount(node);
    switch (node->GetLayerType()) {
    case kCurveNodeLayerValue:
    case kCurveNodeLayerTranslation:
        for (int32_t i = 0; i < count; ++i)
            out[i] = -a[i];
        break;
    case kCurveNodeLayerScaling:
        for (int32_t i = 0; i < count; ++i)
            out[i] = 1.0 / a[i];
        break;
    case kCurveNodeLayerEulerRotation:
        if (count >= 3)
            RowsEuler(EulerRows(a).Inverse(), out);
        break;
    case kCurveNodeLayerQuaternion:
        // This is the conjugate, with the scalar part last. It equals the inverse only for
        // quaternions of unit length.
        out[0] = -a[0];
        out[1] = -a[1];
        out[2] = -a[2];
        out[3] = a[3];
        break;
    default:
        if (out != a)
            std::memcpy(out, a, sizeof(double) * static_cast<size_t>(count));
        break;
    }
}

// Combines the chain into v, which the caller must first fill with a starting value, usually the
// neutral one. With a list, this is a merge of two ascending id sequences. For list 1, 3 and
// layers 0, 1, 2, 3, layers 0 and 2 are passed over and layers 1 and 3 are combined. An unsorted
// list would lose entries.
void CurveNodeEvaluateLayers(CurveNode* node, double* v, int64_t time, const CurveNodeLayerIdList* list,
                             int32_t position, int32_t* hint)
{
    if (!node)
        return;
    const int32_t width = VectorWidth(node);
    for (CurveNode* layer = node; layer;) {
        if (list) {
            if (position >= list->count)
                break;
            // The chain is already past this id, so no layer carries it, and the list moves on
            // alone.
            if (list->ids[position] < layer->GetLayerId()) {
                ++position;
                continue;
            }
            if (list->ids[position] > layer->GetLayerId()) {
                layer = layer->GetNextLayer();
                continue;
            }
        }
        CombineLayerValue(layer, v, time, hint, width);
        ++position;
        layer = layer->GetNextLayer();
    }
}

void CurveNodeSplitLayers(CurveNode* node, const CurveNodeLayerIdList* list, int32_t layerId,
                          FbxDynArray<CurveNode*>* before, FbxDynArray<CurveNode*>* after)
{
    if (!node || !before || !after)
        return;
    // A layer whose id equals layerId goes to neither side, since it is the one whose value is to
    // be solved for.
    auto sort = [&](CurveNode* layer) {
        if (layer->GetLayerId() < layerId)
            before->Add(layer);
        else if (layer->GetLayerId() > layerId)
            after->Add(layer);
    };
    if (!list) {
        for (CurveNode* layer = node; layer; layer = layer->GetNextLayer())
            sort(layer);
        return;
    }
    // Here the order of the list, not of the chain, decides the order in the arrays, and
    // CurveNodeSolveLayer combines in that order. Ids without a layer are skipped.
    for (int32_t i = 0; i < list->count; ++i)
        if (CurveNode* layer = node->GetLayerById(list->ids[i]))
            sort(layer);
}

// Finds the layer value X for which before * X * after equals target, as inverse(before) * target
// * inverse(after). In a translation layer with target 10, before 3 and after 2, X is 10 - 3 - 2 =
// 5. If a scratch buffer is missing, out is not written.
void CurveNodeSolveLayer(CurveNode* node, double* out, const double* target, int64_t time,
                         const FbxDynArray<CurveNode*>& before, const FbxDynArray<CurveNode*>& after, int32_t* hint,
                         const double* previous)
{
    const int32_t width = VectorWidth(node);
    CurveNodeScratch b(width), a(width), inverse(width);
    if (!b.Data() || !a.Data() || !inverse.Data())
        return;
    node->GetNeutralValues(b.Data());
    node->GetNeutralValues(a.Data());
    for (CurveNode* layer : before)
        CombineLayerValue(layer, b.Data(), time, hint, width);
    for (CurveNode* layer : after)
        CombineLayerValue(layer, a.Data(), time, hint, width);
    const int32_t count = node->GetChildCount() > 0 ? node->GetChildCount() : 1;
    // memmove lets out and target overlap. With no layers on either side, the target itself is the
    // result before any choice of Euler triple.
    std::memmove(out, target, sizeof(double) * static_cast<size_t>(count));
    if (!before.IsEmpty()) {
        CurveNodeLayerInverse(node, inverse.Data(), b.Data());
        // The inverse of the earlier layers goes on the left and that of the later ones on the
        // right. Swapping them makes no difference to sums and products but gives wrong rotations.
        CurveNodeLayerCombine(node, out, inverse.Data(), out);
    }
    if (!after.IsEmpty()) {
        CurveNodeLayerInverse(node, inverse.Data(), a.Data());
        CurveNodeLayerCombine(node, out, out, inverse.Data());
    }
    // One rotation has many Euler triples, such as 10 and 370 degrees about an axis. Choosing the
    // one nearest the previous sample prevents jumps between keys. A null previous skips this.
    if (node->GetLayerType() == kCurveNodeLayerEulerRotation && count >= 3 && previous)
        ClosestTo(node, out, previous);
}

// ---- Key cursors -----------------------------------------------------------------------------

int64_t LayerCursorsNextKeyTime(int64_t* out, int64_t time, LayerKeyCursor* cursors, int32_t layerCount,
                                LayerChannelList* channels)
{
    // Returns the earliest pending key time over the layers and lists the slots keyed then. If
    // slot 0 is next at 20 in one layer while slots 2 and 0 are at 10 in others, the result is 10
    // with slots 2 and 0. Infinite time means no keys remain.
    int64_t best = FbxTimeValue::kInfiniteTicks;
    bool listed[LayerKeyCursor::kSlots] = {false, false, false, false};
    if (channels)
        channels->count = 0;
    for (int32_t l = 0; l < layerCount; ++l) {
        for (int32_t s = 0; s < LayerKeyCursor::kSlots; ++s) {
            KFCurve* curve = cursors[l].curve[s];
            int32_t& next = cursors[l].next[s];
            if (!curve || next >= curve->GetKeyCount())
                continue;
            // A cursor moves on by one key at most per call, so the caller must stop at each
            // returned time rather than jump over several keys.
            if (curve->KeyGetTime(next) <= time && ++next >= curve->GetKeyCount())
                continue;
            const int64_t t = curve->KeyGetTime(next);
            // An earlier time makes the slots gathered so far obsolete, so the list starts again.
            if (t < best) {
                best = t;
                std::fill(listed, listed + LayerKeyCursor::kSlots, false);
                if (channels)
                    channels->count = 0;
            }
            // Several layers may key the same slot at this time; listing it once keeps the output
            // within kSlots entries.
            if (t == best && !listed[s]) {
                listed[s] = true;
                if (channels)
                    channels->channels[channels->count++] = s;
            }
        }
    }
    if (out)
        *out = best;
    return best;
}

// ---- Tangent correction and refinement -------------------------------------------------------

void KFCurveFixKeyTangents(int32_t index, KFCurve* curve, KFCurve* reference, int64_t step, double threshold)
{
    if (!curve || !reference || step <= 0 || index < 0 || index >= curve->GetKeyCount())
        return;
    const int64_t t = curve->KeyGetTime(index);
    const double v = curve->KeyGetValue(index);
    // Slopes are in value per second, so the step is converted from ticks. If the key is 5 and the
    // reference is 4 half a second earlier, the left slope is 2.
    const double seconds = static_cast<double>(step) / static_cast<double>(FbxTimeValue::kTicksPerSecond);
    // The outer sides of the first and last keys have no neighbouring segment. Their slope is not
    // compared and is written as 0 if the other side calls for a correction.
    const bool first = index == 0, last = index == curve->GetKeyCount() - 1;
    double g = 0, h = 0;
    bool disagree = false;
    if (!first) {
        g = (v - reference->Evaluate(SubSaturated(t, step))) / seconds;
        disagree |= std::fabs(g - curve->KeyGetLeftDerivative(index)) > threshold;
    }
    if (!last) {
        h = (reference->Evaluate(AddSaturated(t, step)) - v) / seconds;
        disagree |= std::fabs(h - curve->KeyGetRightDerivative(index)) > threshold;
    }
    if (!disagree)
        return;
    // The break flag lets the two sides have different slopes. Both are written even if just one
    // was beyond the threshold.
    curve->KeySetTangentMode(index, KFCURVE_TANGENT_USER | KFCURVE_TANGENT_BREAK);
    curve->KeySetLeftDerivative(index, static_cast<float>(g));
    curve->KeySetRightDerivative(index, static_cast<float>(h));
}

void KFCurveSetKeyValueAt(int64_t time, double value, KFCurve* curve, KFCurve* reference, bool fix, int64_t step,
                          double threshold)
{
    if (!curve)
        return;
    // The index stays negative if the insertion gives no key, and then nothing else is changed.
    int32_t index = -1;
    if (curve->KeyInsert(time, &index) < 0 || index < 0)
        return;
    curve->KeySetValue(index, static_cast<float>(value));
    curve->NotifyChange(0x2010, index);
    // Tangents come after the value, because KFCurveFixKeyTangents measures its slopes from the
    // value stored in the key.
    if (fix)
        KFCurveFixKeyTangents(index, curve, reference, step, threshold);
}

void KFCurveRefineSpan(int64_t t0, int64_t t1, KFCurve* curve, KFCurve* reference, double tolerance,
                       int32_t subdivisions, bool fix, int64_t step, double threshold, bool propagate,
                       FbxDynArray<KFCurve*>* siblings, FbxDynArray<KFCurve*>* siblingReferences)
{
    // A fresh budget for each call, so the limit applies to one span here and to the whole tree in
    // CurveNodeRefine.
    RefineBudget budget;
    RefineSpan(t0, t1, curve, reference, tolerance, subdivisions, fix, step, threshold, propagate, siblings,
               siblingReferences, budget);
}

void CurveNodeFixTangents(CurveNode* reduced, CurveNode* dense, int64_t step, double threshold)
{
    FixNode(reduced, dense, step, threshold, 0);
}

void CurveNodeRefine(CurveNode* reduced, CurveNode* dense, double tolerance, int32_t subdivisions, bool fix,
                     int64_t step, double threshold, bool propagate, FbxDynArray<KFCurve*>* siblings,
                     FbxDynArray<KFCurve*>* siblingReferences)
{
    RefineBudget budget;
    RefineNode(reduced, dense, tolerance, subdivisions, fix, step, threshold, propagate, siblings, siblingReferences,
               budget, 0);
}

// ---- Stepped plot ----------------------------------------------------------------------------

void CurveNodePlotSteppedLayers(CurveNode* result, CurveNode* layered, int64_t start, int64_t stop)
{
    if (!result || !layered)
        return;
    const int32_t width = VectorWidth(layered);
    CurveNodeScratch v(width), w(width);
    if (!v.Data() || !w.Data())
        return;
    const int32_t n = ChannelCount(result);
    // Searching from one tick before start lets a key exactly at start be found.
    int64_t t = layered->GetNextKeyTime(SubSaturated(start, 1), nullptr, true);
    if (t < start)
        return; // no key at or after start
    while (t <= stop && t != FbxTimeValue::kInfiniteTicks) {
        layered->GetNeutralValues(v.Data());
        CurveNodeEvaluateLayers(layered, v.Data(), t, nullptr, 0, nullptr);
        bool anyNext = false, anyStandard = false, anyBetween = false;
        for (CurveNode* layer = layered; layer; layer = layer->GetNextLayer()) {
            for (int32_t ch = 0; ch < ChannelCount(layer); ++ch) {
                KFCurve* curve = ChannelCurve(layer, ch);
                if (!curve || curve->GetKeyCount() == 0)
                    continue;
                int32_t hint = 0;
                // FindKey returns a fractional key index: a whole number means t is on a key,
                // anything else that the curve is between keys or outside them.
                const double x = curve->FindKey(t, &hint);
                if (x >= 0 && std::floor(x) == x) {
                    const uint32_t f = curve->KeyGetFlags(static_cast<int32_t>(x));
                    ((f & KFCURVE_CONSTANT_NEXT) ? anyNext : anyStandard) = true;
                } else {
                    anyBetween = true;
                }
            }
        }
        const int64_t after = AddSaturated(t, kSteppedEpsilon);
        // A curve in constant-next mode changes just after its key, while a standard or in-between
        // curve holds its value. One result key cannot express both, so a second sample is taken
        // slightly later. If the next-mode layer goes from 1 to 5 and another adds 2, the keys are
        // 3 and then 7.
        const bool split = anyNext && (anyBetween || anyStandard);
        if (split) {
            layered->GetNeutralValues(w.Data());
            CurveNodeEvaluateLayers(layered, w.Data(), after, nullptr, 0, nullptr);
        }
        // When the curves at t are purely of the next kind, the mode is passed on to the result
        // and one key is enough.
        const uint32_t mode = (anyNext && !split) ? KFCURVE_CONSTANT_NEXT : KFCURVE_CONSTANT_STANDARD;
        // The evaluated vector starts with the node's own curve if there is one, while channels
        // count the children. With an own curve, channel 0 therefore reads value 1.
        const int32_t offset = (result->GetCurve() && result->GetChildCount() > 0) ? 1 : 0;
        for (int32_t ch = 0; ch < n; ++ch) {
            KFCurve* curve = ChannelCurve(result, ch);
            if (!curve)
                continue;
            auto add = [&](int64_t time, double value, uint32_t constantMode) {
                KFCurveKeyData data = KFCurve::MakeKeyData(time, static_cast<float>(value), KFCURVE_INTERPOLATION_CUBIC,
                                                           KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT, 0, 0, 0,
                                                           kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0);
                int32_t index = -1;
                curve->KeyAdd(time, data, &index);
                if (index < 0)
                    return;
                curve->KeySetInterpolation(index, KFCURVE_INTERPOLATION_CONSTANT);
                curve->KeySetConstantMode(index, constantMode);
            };
            add(t, v.Data()[offset + ch], mode);
            if (split)
                add(after, w.Data()[offset + ch], KFCURVE_CONSTANT_STANDARD);
        }
        // The search goes on from after, not from t, so that the next sample lies beyond the extra
        // key and the result keys stay in ascending order.
        const int64_t next = layered->GetNextKeyTime(after, nullptr, true);
        // A time that has not moved past the search point means there are no further keys; without
        // this test the loop would not end.
        if (next == after || next <= t)
            break;
        t = next;
    }
}

// ---- Plot ------------------------------------------------------------------------------------

bool CurveNodePlotLayers(CurveNode* node, const CurveNodeLayerIdList* list, int32_t layerId, uint32_t flags,
                         int64_t start, int64_t stop, int64_t period, CurveNode* target, CurveNode* source,
                         bool useTimeWarp, const LayerPlotOptions* options)
{
    if (!node)
        return false;
    const bool reduce = options && options->reduceKeys;
    const int32_t n = ChannelCount(node);
    const int32_t width = VectorWidth(node);
    // Layers with constant keys alone can be plotted key by key, without a sampling grid. A list
    // rules this out because the stepped plot combines the whole chain.
    const bool stepped = reduce && !list && CurveNodeKeysAllOfKind(node, KFCURVE_INTERPOLATION_CONSTANT, !source);
    FbxDynArray<KFCurve*> result;

    // This path comes before the period check since it uses no period; the number of its samples
    // follows from the keys.
    if (stepped) {
        CurveNode* copy = EmptyCopy(node);
        if (!copy)
            return false;
        CurveNodePlotSteppedLayers(copy, node, start, stop);
        DetachCurves(copy, result, n);
        CurveNode::Delete(copy);
        WriteBack(node, list, layerId, flags, start, stop, target, result, n, width);
        return true;
    }

    // Refused before anything is built or changed.
    if (period < 1 || !SampleCountAllowed(node, start, stop, period, reduce))
        return false;
    // At least one tick, so that the samples before and after a key are distinct from the key
    // itself and time moves forward.
    const int64_t minInterval = reduce ? std::max<int64_t>(options->minInterval, 1) : 1;

    // dense receives each sample, while keyed receives values at the layers' own key times. dense
    // also serves as the reference when keyed is corrected, so it has to live until after that.
    CurveNode* dense = EmptyCopy(node);
    CurveNode* keyed = reduce ? EmptyCopy(node) : nullptr;
    FbxDynArray<LayerKeyCursor> cursors;
    if (!dense || (reduce && !keyed)) {
        CurveNode::Delete(dense);
        CurveNode::Delete(keyed);
        return false;
    }
    if (reduce) {
        for (CurveNode* layer = node; layer; layer = layer->GetNextLayer()) {
            LayerKeyCursor cursor;
            for (int32_t s = 0; s < LayerKeyCursor::kSlots && s < ChannelCount(layer); ++s) {
                cursor.curve[s] = ChannelCurve(layer, s);
                // Keys before the plot never become sample times.
                while (cursor.curve[s] && cursor.next[s] < cursor.curve[s]->GetKeyCount() &&
                       cursor.curve[s]->KeyGetTime(cursor.next[s]) < start)
                    ++cursor.next[s];
            }
            cursors.Add(cursor);
        }
    }
    CurveNode* warp = useTimeWarp ? node->GetTimeWarp() : nullptr;
    FbxDynArray<CurveNode*> before, after;
    if (source)
        CurveNodeSplitLayers(node, list, layerId, &before, &after);

    // Without a time warp one value is still requested, because the loop condition tests this
    // buffer too.
    CurveNodeScratch v(width), previous(width), warpValues(warp ? VectorWidth(warp) : 1);
    LayerChannelList q;
    FbxDynArray<int32_t> channels;
    // The first sample keys every channel, even one with no layer key at start, so a reduced curve
    // begins at the start of the plot.
    for (int32_t ch = 0; ch < n; ++ch)
        channels.Add(ch);
    const int32_t offset = (node->GetCurve() && node->GetChildCount() > 0) ? 1 : 0;
    int32_t hint = 0, sourceHint = 0;

    // Starting one interval early puts prev level with beforeKey, so the first time chosen is
    // start itself and not a time before it.
    int64_t prev = SubSaturated(start, minInterval);
    int64_t grid = start, key = start;
    int64_t beforeKey = SubSaturated(key, minInterval), afterKey = AddSaturated(start, minInterval);
    for (int64_t samples = 0; v.Data() && previous.Data() && warpValues.Data() && samples <= kLegacyMaxSamples;
         ++samples) {
        int64_t t = grid;
        // Takes the next time after prev from four streams: the grid, the next key, and one
        // interval before and after a key. With start 0, period 10, interval 2 and keys at 0 and
        // 14, the samples are 0, 2, 10, 12, 14, 16, 20. The close neighbours let the tangent
        // correction read slopes around a key.
        if (reduce) {
            if (prev < beforeKey && beforeKey < grid)
                t = beforeKey;
            else if (prev < key && key < grid)
                t = key;
            else if (prev < afterKey)
                t = std::min(afterKey, grid);
        }
        // Saturated times can stay at infinity, so a repeated infinite sample also ends the loop.
        if (t > stop || (t == FbxTimeValue::kInfiniteTicks && samples > 0 && t == prev))
            break;

        // The layers are evaluated at e, but keys are written at t. A time warp thus changes which
        // values are read, not where the keys land.
        int64_t e = t;
        if (warp) {
            warp->EvaluateCurves(warpValues.Data(), t);
            FbxTimeValue warped;
            warped.SetSecondDouble(warpValues.Data()[0]);
            e = warped.Get();
        }
        if (!source) {
            node->GetNeutralValues(v.Data());
            CurveNodeEvaluateLayers(node, v.Data(), e, list, 0, &hint);
            // Rotations combined through matrices can jump by whole turns between samples, so the
            // triple is made continuous before it is appended.
            if (dense->GetLayerType() == kCurveNodeLayerEulerRotation && n == 3)
                dense->MakeContinuous(v.Data(), v.Data(), t);
        } else {
            // This local hides the target parameter; it holds the values of source, which the
            // solved layer must reproduce together with the others.
            CurveNodeScratch target(VectorWidth(source));
            if (target.Data()) {
                source->EvaluateLayer(target.Data(), e, source->GetLayerId(), &sourceHint);
                CurveNodeSolveLayer(node, v.Data(), target.Data(), e, before, after, &hint, previous.Data());
                // The solved values become the reference for the choice of Euler triple at the
                // next sample.
                std::memcpy(previous.Data(), v.Data(), sizeof(double) * static_cast<size_t>(width));
            }
        }
        dense->AppendKeys(t, v.Data(), false);
        // A reduced curve gets a key only for channels that some layer keys at this time, not for
        // the neighbouring or grid samples.
        if (reduce && t == key)
            for (int32_t ch : channels)
                if (KFCurve* curve = ChannelCurve(keyed, ch))
                    curve->KeyAppend(t, static_cast<float>(v.Data()[offset + ch]));

        prev = t;
        if (reduce) {
            if (t >= key) {
                LayerCursorsNextKeyTime(&key, t, cursors.GetData(), cursors.GetCount(), &q);
                channels.Resize(0);
                for (int32_t i = 0; i < q.count; ++i)
                    if (q.channels[i] < n)
                        channels.Add(q.channels[i]);
                beforeKey = SubSaturated(key, minInterval);
            }
            // By now key may already be the next one, so the following after-sample is placed
            // behind that key. Until t reaches afterKey, the pending sample behind the last key is
            // kept.
            if (t >= afterKey)
                afterKey = AddSaturated(key, minInterval);
        }
        if (t >= grid) {
            const int64_t nextGrid = AddSaturated(grid, period);
            // At infinity the grid no longer advances, and the loop would repeat the same time.
            if (nextGrid == grid)
                break;
            grid = nextGrid;
        }
    }

    if (reduce) {
        // Tangents are corrected before refinement, because better slopes change the errors that
        // refinement measures and can spare extra keys.
        if (options->fixTangents)
            CurveNodeFixTangents(keyed, dense, options->minInterval, options->tangentThreshold);
        if (options->refine)
            CurveNodeRefine(keyed, dense, options->refineTolerance, options->refineSubdivisions,
                            options->refineFixesTangents, options->minInterval, options->tangentThreshold, false,
                            nullptr, nullptr);
    }
    // The chosen curves are taken out before both copies are deleted; the copy not chosen goes
    // with its curves.
    DetachCurves((!reduce || options->keepDensePlot) ? dense : keyed, result, n);
    CurveNode::Delete(dense);
    CurveNode::Delete(keyed);
    WriteBack(node, list, layerId, flags, start, stop, target, result, n, width);
    return true;
}
