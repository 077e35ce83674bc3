#include "scene/animation/anim_compat.h"

#include "foundation/sorted_map.h"
#include "object/object_filter.h"
#include "object/property_ref.h"
#include "scene/animation/anim_curve_filters.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/curve_node_plot.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"
#include "scene/scene.h"

#include <cstdint>

namespace {

// Keeps the name index of an object's properties built for the length of a property walk.
class NameIndexScope {
public:
    explicit NameIndexScope(const FbxObject& object) : core_(object.RootProperty().GetCore())
    {
        core_.BeginNameIndex();
    }
    ~NameIndexScope() { core_.EndNameIndex(); }
    NameIndexScope(const NameIndexScope&) = delete;
    NameIndexScope& operator=(const NameIndexScope&) = delete;

private:
    const FbxPropertyRefCore& core_;
};

CurveNode* ChannelHolder(CurveNode* node, int32_t channel)
{
    if (node->GetChildCount() > 0)
        return node->GetChild(channel);
    return channel == 0 ? node : nullptr;
}

int32_t ChannelCount(const CurveNode* node)
{
    return node->GetChildCount() > 0 ? node->GetChildCount() : 1;
}

// Plots the layers of the mirror into its base layer so that the merged keys land in the base
// layer's own keyframe curves. The plot hands over new curves and deletes the ones it replaces,
// but those usually belong to animation curves: the plot works on private copies, and the
// results are copied back into the original curves, which keep their owners. The merged layers
// are dropped afterwards, so evaluating the mirror does not add them a second time.
void MergeLegacyLayers(CurveNode* mirror)
{
    const int32_t n = ChannelCount(mirror);
    FbxDynArray<KFCurve*> originals;
    originals.Resize(n);
    for (int32_t ch = 0; ch < n; ++ch) {
        originals[ch] = nullptr;
        CurveNode* holder = ChannelHolder(mirror, ch);
        KFCurve* original = holder ? holder->GetCurve() : nullptr;
        if (!original)
            continue;
        KFCurve* copy = KFCurve::Create();
        if (!copy || !copy->CopyFrom(*original, true)) {
            KFCurve::Destroy(copy);
            // Without a private copy the plot would delete a curve somebody else owns.
            for (int32_t back = 0; back < ch; ++back)
                if (originals[back])
                    KFCurve::Destroy(ChannelHolder(mirror, back)->SetCurve(originals[back], false));
            return;
        }
        holder->SetCurve(copy, false);
        originals[ch] = original;
    }

    const bool plotted = AnimCompat::PlotLegacyLayers(mirror, mirror->GetTimeWarp());

    for (int32_t ch = 0; ch < n; ++ch) {
        if (!originals[ch])
            continue;
        CurveNode* holder = ChannelHolder(mirror, ch);
        KFCurve* result = holder ? holder->GetCurve() : nullptr;
        if (plotted && result)
            (void)originals[ch]->CopyFrom(*result, true);
        if (holder)
            holder->SetCurve(originals[ch], true);
    }
    if (plotted)
        mirror->SetNextLayer(nullptr, true);
}

} // namespace

// ---- Time-warp table -------------------------------------------------------------------------

void AnimCompat::SetTimeWarpSet(FbxSortedPtrMap* map)
{
    TimeWarpTableSet(map);
}

FbxSortedPtrMap* AnimCompat::GetTimeWarpSet()
{
    return TimeWarpTableGet();
}

// ---- Conversions -----------------------------------------------------------------------------

void AnimCompat::CopyCurve(FbxAnimCurve* curve, const CurveHandle& handle)
{
    if (!curve || handle.IsEmpty())
        return;
    KFCurve* target = curve->GetKFCurve();
    const KFCurve* source = handle.GetKFCurve();
    if (!target || !source || target == source)
        return;
    (void)target->CopyFrom(*source, true);
    // The curve object holds its own extrapolation and pushes it into its keyframe curve on
    // the next store: take the copied one over, or a write puts back the default.
    const int32_t preMode = source->GetPreExtrapolation(), preCount = source->GetPreExtrapolationCount();
    const int32_t postMode = source->GetPostExtrapolation(), postCount = source->GetPostExtrapolationCount();
    curve->SetPreExtrapolation(preMode);
    curve->SetPreExtrapolationCount(preCount);
    curve->SetPostExtrapolation(postMode);
    curve->SetPostExtrapolationCount(postCount);
}

void AnimCompat::ReleaseLegacyCurveNode(FbxAnimCurveNode* node)
{
    if (node)
        node->ReleaseLegacyCurveNode();
}

void AnimCompat::ConvertLegacyRotations(FbxObject* object, FbxAnimLayer* layer)
{
    if (!object || !layer)
        return;
    NameIndexScope index(*object);
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        FbxAnimCurveNode* q = p.GetCurveNode(layer, false);
        if (!q)
            continue;
        // A mirror that already carries layers was read from a file: acquiring it again would
        // rebuild it from the channels and lose those layers.
        CurveNode* m = q->GetLegacyCurveNode();
        if (!m || !m->GetNextLayer())
            m = q->AcquireLegacyCurveNode(false);
        if (!m || !m->GetNextLayer())
            continue;
        MergeLegacyLayers(m);
        ApplyRotationConversionFilter(m, FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks);
        if (GetReduceKeysAfterConversion()) {
            KeyReducerCurveFilter reducer;
            (void)reducer.ApplyToCurveNode(q, nullptr);
        }
    }
}

bool AnimCompat::PlotLegacyLayers(CurveNode* node, CurveNode* timeWarp)
{
    if (!node)
        return false;
    int64_t start = FbxTimeValue::kInfiniteTicks;
    int64_t stop = FbxTimeValue::kMinusInfiniteTicks;
    (void)(timeWarp ? timeWarp : node)->GetAnimationInterval(&start, &stop);
    // No key anywhere: nothing to sample, and plotting an empty span would empty the curves.
    if (start > stop)
        return false;
    return CurveNodePlotLayers(node, nullptr, 0, kLayerPlotReplaceCurves, start, stop, GetLegacyResamplePeriod(),
                               nullptr, nullptr, true, nullptr);
}

void AnimCompat::LinkTimeWarp(FbxAnimCurveNode* node, const CurveNodeHandle& handle, FbxSortedPtrMap* idTable)
{
    if (!node || handle.IsEmpty())
        return;
    FbxObject* curve = node->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxAnimCurve::ClassId), 0);
    if (!curve)
        return;
    FbxAnimLayer* layer = GetLayerOfCurveNode(node, 0);
    FbxAnimStack* stack = layer ? GetStackOfObject(layer, 0) : nullptr;
    FbxScene* scene = node->GetScene();
    if (!stack || !scene)
        return;
    FbxTimeWarpSet* set = scene->FindTimeWarpSet(stack->Name());
    if (!set)
        return;
    const void* key = nullptr;
    bool found = false;
    for (int i = 0; i < set->map.GetCount() && !found; ++i) {
        const void* k = nullptr;
        if (set->map.GetAt(i, &k) == curve) {
            key = k;
            found = true;
        }
    }
    if (!found || static_cast<int32_t>(reinterpret_cast<intptr_t>(key)) < 0 || !idTable)
        return;
    auto* warp = static_cast<CurveNode*>(idTable->Find(key));
    // A warp that would lead back to the node itself is refused by SetTimeWarp.
    (void)handle.Get()->SetTimeWarp(warp);
}

void AnimCompat::ShareAnimation(const FbxPropertyRef& target, const FbxPropertyRef& source, FbxAnimStack* stack)
{
    if (!stack)
        return;
    const int32_t layers = stack->MemberCount(FbxAnimLayer::ClassId);
    for (int32_t i = 0; i < layers; ++i) {
        auto* layer = static_cast<FbxAnimLayer*>(stack->MemberAt(FbxAnimLayer::ClassId, i));
        FbxAnimCurveNode* from = source.GetCurveNode(layer, false);
        if (!from)
            continue;
        FbxAnimCurveNode* to = target.GetCurveNode(layer, true);
        if (!to)
            continue;
        const int32_t channels = from->GetChannelCount();
        for (int32_t j = 0; j < channels; ++j) {
            const int32_t curves = from->GetCurveCount(j);
            for (int32_t k = 0; k < curves; ++k)
                if (FbxAnimCurve* curve = from->GetCurve(j, k))
                    (void)to->ConnectToChannel(curve, j);
        }
    }
}

// ---- Queries ---------------------------------------------------------------------------------

namespace {

FbxAnimCurveNode* FirstCurveNodeOf(const FbxPropertyRef& property)
{
    return static_cast<FbxAnimCurveNode*>(
        property.SourceObjectAt(FbxObjectFilter::ByClass(FbxAnimCurveNode::ClassId), 0));
}

bool ChannelKeyed(const FbxAnimCurveNode* node, int32_t channel)
{
    const FbxAnimCurve* curve = node->GetCurve(channel, 0, nullptr);
    return curve && const_cast<FbxAnimCurve*>(curve)->KeyGetCount() > 0;
}

} // namespace

bool AnimCompat::IsObjectAnimated(FbxObject* object)
{
    if (!object)
        return false;
    NameIndexScope index(*object);
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        if (!p.GetFlag(FbxPropertyFlags::FlagAnimatable))
            continue;
        const FbxAnimCurveNode* node = FirstCurveNodeOf(p);
        if (!node)
            continue;
        const int32_t channels = node->GetChannelCount();
        for (int32_t i = 0; i < channels; ++i)
            if (ChannelKeyed(node, i))
                return true;
    }
    return false;
}

bool AnimCompat::IsPropertyAnimated(FbxObject* object, const char* propertyName, const char* channelName)
{
    if (!object || !propertyName)
        return false;
    FbxPropertyRef p;
    {
        NameIndexScope index(*object);
        p = object->FindProperty(propertyName, true);
    }
    if (!p.IsValid() || !p.GetFlag(FbxPropertyFlags::FlagAnimatable))
        return false;
    const FbxAnimCurveNode* node = FirstCurveNodeOf(p);
    if (!node)
        return false;
    const int32_t channel = node->GetChannelIndex(channelName);
    return channel >= 0 && ChannelKeyed(node, channel);
}

FbxAnimLayer* AnimCompat::GetLayerOfCurveNode(FbxAnimCurveNode* node, int32_t index)
{
    if (!node)
        return nullptr;
    return static_cast<FbxAnimLayer*>(
        node->RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxAnimLayer::ClassId), index));
}

FbxAnimStack* AnimCompat::GetStackOfObject(FbxObject* object, int32_t index)
{
    if (!object)
        return nullptr;
    return static_cast<FbxAnimStack*>(
        object->RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxAnimStack::ClassId), index));
}
