// FbxAnimStack::BakeLayers: merges every layer of a stack into its base layer by sampling the
// blended result of the evaluator at regular times.

#include "scene/animation/anim_stack.h"

#include "foundation/dyn_array.h"
#include "foundation/memory.h"
#include "foundation/ordered_map.h"
#include "object/value_holder.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_key.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_layer.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace {

// One animated property: its curve nodes (each once) and the layer of each time one was met.
struct BakeEntry {
    FbxPropertyRef property;
    FbxDynArray<FbxAnimCurveNode*> curveNodes;
    FbxDynArray<FbxAnimLayer*> layers;
    bool handled = false;
};

enum class BakeKind { Generic, Translation, Rotation, Scaling };

// The widest value that blends is a 4x4 matrix.
constexpr int32_t kMaxComponents = 16;

BakeKind KindOf(const FbxPropertyRef& property, FbxNode*& node)
{
    node = nullptr;
    FbxObject* owner = property.GetOwner();
    if (!owner || !owner->Is<FbxNode>())
        return BakeKind::Generic;
    auto* candidate = static_cast<FbxNode*>(owner);
    BakeKind kind = BakeKind::Generic;
    if (property == candidate->lclTranslation.Ref())
        kind = BakeKind::Translation;
    else if (property == candidate->lclRotation.Ref())
        kind = BakeKind::Rotation;
    else if (property == candidate->lclScaling.Ref())
        kind = BakeKind::Scaling;
    if (kind != BakeKind::Generic)
        node = candidate;
    return kind;
}

// Components of the blended value of a property type, 0 when it does not blend.
int32_t GenericComponentCount(const FbxPropertyRef& property)
{
    const int32_t count = TypeValueComponentCount(property.GetValueType());
    return count < 0 ? 0 : (count > kMaxComponents ? kMaxComponents : count);
}

// The holder's value as floats; zeros for what cannot be read.
void ReadComponents(const FbxValueHolder* holder, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = 0.0f;
    if (!holder)
        return;
    double values[kMaxComponents] = {};
    bool ok = false;
    switch (count) {
    case 0:
        return;
    case 1:
        ok = holder->GetAs(values[0]);
        break;
    case 2: {
        FbxDouble2 v;
        ok = holder->GetAs(v);
        std::memcpy(values, v.data, sizeof v.data);
        break;
    }
    case 3: {
        FbxDouble3 v;
        ok = holder->GetAs(v);
        std::memcpy(values, v.data, sizeof v.data);
        break;
    }
    case 4: {
        FbxDouble4 v;
        ok = holder->GetAs(v);
        std::memcpy(values, v.data, sizeof v.data);
        break;
    }
    default: {
        FbxDouble4x4 m;
        ok = count == kMaxComponents && holder->GetAs(m);
        for (int32_t r = 0; ok && r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                values[r * 4 + c] = m[r][c];
        break;
    }
    }
    if (!ok)
        return;
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(values[i]);
}

// Sample i. BakeSampleCount has made sure the time itself is in range, but i · period alone
// may not be (a span across the whole tick range), so the sum is formed without overflow.
FbxTimeValue SampleTime(int64_t start, int64_t period, int64_t i)
{
    const uint64_t offset = static_cast<uint64_t>(i) * static_cast<uint64_t>(period);
    return FbxTimeValue(static_cast<int64_t>(static_cast<uint64_t>(start) + offset));
}

// Takes the samples of one property into samples (count × components floats, time major).
void SampleProperty(FbxAnimEvaluator* evaluator, const FbxPropertyRef& property, BakeKind kind, FbxNode* node,
                    int64_t start, int64_t period, int64_t count, int32_t components, float* samples)
{
    for (int64_t i = 0; i < count; ++i) {
        const FbxTimeValue time = SampleTime(start, period, i);
        float* out = samples + i * components;
        if (kind == BakeKind::Generic) {
            ReadComponents(evaluator->GetPropertyValue(property, time), out, components);
            continue;
        }
        const FbxVec4& v = kind == BakeKind::Translation ? evaluator->GetNodeLocalTranslation(node, time)
                           : kind == BakeKind::Rotation  ? evaluator->GetNodeLocalRotation(node, time)
                                                         : evaluator->GetNodeLocalScaling(node, time);
        for (int32_t c = 0; c < components; ++c)
            out[c] = static_cast<float>(v[c]);
    }
}

// A new curve node for the property in the base layer holding the samples as cubic automatic
// keys; false (nothing made) when the node cannot be created.
bool WriteBakedCurves(FbxAnimLayer* base, const FbxPropertyRef& property, int64_t start, int64_t period,
                      int64_t count, int32_t components, const float* samples)
{
    FbxAnimCurveNode* curveNode = base->CreateCurveNode(property);
    if (!curveNode)
        return false;
    const int32_t channels = curveNode->GetChannelCount();
    FbxDynArray<FbxAnimCurve*> curves;
    FbxDynArray<int32_t> channelOf;
    for (int32_t c = 0; c < channels; ++c) {
        FbxAnimCurve* curve = curveNode->CreateCurve(curveNode->Name(), c);
        if (!curve)
            continue; // the channel stays unbaked
        if (curves.Add(curve) < 0 || channelOf.Add(c) < 0)
            break;
        // count is capped far below the int32 range.
        curve->ReserveKeys(static_cast<int32_t>(count) + 2);
        curve->BeginEdit();
    }
    // One key implementation serves every key: KeyAdd copies its content.
    AnimCurveKeyHandle key(CreateKeyThroughHook());
    const int32_t made = curves.GetCount() < channelOf.GetCount() ? curves.GetCount() : channelOf.GetCount();
    for (int64_t i = 0; i < count && !key.IsEmpty(); ++i) {
        const FbxTimeValue time = SampleTime(start, period, i);
        const float* sample = samples + i * components;
        for (int32_t k = 0; k < made; ++k) {
            const int32_t c = channelOf[k];
            key.GetKey()->Set(time, c < components ? sample[c] : 0.0f);
            key.SetTime(time);
            curves[k]->KeyAdd(time, &key);
        }
    }
    for (int32_t k = 0; k < curves.GetCount(); ++k)
        curves[k]->EndEdit();
    return true;
}

} // namespace

bool FbxAnimStack::BakeLayers(FbxAnimEvaluator* evaluator, FbxTimeValue start, FbxTimeValue stop, FbxTimeValue period)
{
    FbxScene* scene = GetScene();
    if (MemberCountOf<FbxAnimLayer>() == 1 || !evaluator || !scene)
        return false;
    // A period that never advances, a span too long to sample or no sample time at all would
    // replace the animation by nothing: refuse before anything changes.
    const int64_t count = BakeSampleCount(start, stop, period);
    if (count < 1)
        return false;

    FbxAnimStack* remembered = scene->CurrentAnimStack();
    scene->SetCurrentAnimStack(this);
    // Switching stacks clears the scene's own evaluator; one given from elsewhere may still
    // hold results of another stack at the very times about to be sampled.
    evaluator->ResetEvaluationState();

    // Animated properties, in order of first appearance.
    FbxDynArray<BakeEntry*> entries;
    FbxOrderedMap<FbxPropertyRef, int32_t> indexOf;
    const int32_t layerCount = MemberCountOf<FbxAnimLayer>();
    FbxAnimLayer* base = MemberAtOf<FbxAnimLayer>(0);
    bool complete = true;
    for (int32_t l = 0; l < layerCount && complete; ++l) {
        FbxAnimLayer* layer = MemberAtOf<FbxAnimLayer>(l);
        const int32_t nodeCount = layer ? layer->MemberCountOf<FbxAnimCurveNode>() : 0;
        for (int32_t n = 0; n < nodeCount && complete; ++n) {
            FbxAnimCurveNode* curveNode = layer->MemberAtOf<FbxAnimCurveNode>(n);
            const FbxPropertyRef property = curveNode ? curveNode->DestinationPropertyAt(0) : FbxPropertyRef();
            if (!property.IsValid())
                continue;
            // The blend settings of the layers that go away are not part of the result.
            FbxObject* owner = property.GetOwner();
            if (owner && owner != base && owner->Is<FbxAnimLayer>() && IsMember(owner))
                continue;
            BakeEntry* entry = nullptr;
            if (auto* found = indexOf.Find(property)) {
                entry = entries[found->pair.value];
            } else {
                entry = FbxNew<BakeEntry>();
                if (!entry || entries.Add(entry) < 0) {
                    FbxDelete(entry);
                    complete = false;
                    break;
                }
                entry->property = property;
                if (!indexOf.Insert(property, entries.GetCount() - 1).node) {
                    complete = false;
                    break;
                }
            }
            // A curve node met twice (a source of two layers) is listed, and disposed of, once;
            // each layer it came from is kept, so it still counts as animation outside the base.
            bool known = false;
            for (FbxAnimCurveNode* listed : entry->curveNodes)
                known = known || listed == curveNode;
            if ((!known && entry->curveNodes.Add(curveNode) < 0) || entry->layers.Add(layer) < 0)
                complete = false;
        }
    }

    const bool gathered = complete && entries.GetCount() > 0;
    if (gathered) {
        const int64_t start64 = start.Get();
        const int64_t period64 = period.Get();
        for (BakeEntry* entry : entries) {
            if (entry->layers.GetCount() == 1 && entry->layers[0] == base)
                continue;
            FbxNode* node = nullptr;
            const BakeKind kind = KindOf(entry->property, node);
            const int32_t components = kind == BakeKind::Generic ? GenericComponentCount(entry->property) : 3;
            float* samples = nullptr;
            if (components > 0) {
                samples = FbxMemAllocArray<float>(static_cast<size_t>(count) * static_cast<size_t>(components));
                if (!samples)
                    continue; // left as it is rather than replaced by nothing
                SampleProperty(evaluator, entry->property, kind, node, start64, period64, count, components,
                               samples);
            }
            entry->handled =
                WriteBakedCurves(base, entry->property, start64, period64, count, components, samples);
            FbxMemFree(samples);
        }

        for (BakeEntry* entry : entries) {
            if (!entry->handled)
                continue;
            for (FbxAnimCurveNode* curveNode : entry->curveNodes)
                curveNode->Dispose();
        }

        FbxDynArray<FbxAnimLayer*> upper;
        for (int32_t l = 1; l < layerCount; ++l)
            upper.Add(MemberAtOf<FbxAnimLayer>(l));
        for (int32_t l = upper.GetCount() - 1; l >= 0; --l) {
            if (upper[l])
                upper[l]->Dispose();
        }

        evaluator->ResetEvaluationState();

        if (LocalStart.GetTime() != start || LocalStop.GetTime() != stop) {
            FbxTimeRange span(FbxTimeValue(INT64_MAX), FbxTimeValue(INT64_MIN + 1));
            const int32_t nodeCount = base ? base->MemberCountOf<FbxAnimCurveNode>() : 0;
            for (int32_t n = 0; n < nodeCount; ++n) {
                if (FbxAnimCurveNode* curveNode = base->MemberAtOf<FbxAnimCurveNode>(n))
                    curveNode->GetAnimationInterval(span);
            }
            SetLocalTimeSpan(span);
        }
    }

    for (BakeEntry* entry : entries)
        FbxDelete(entry);
    scene->SetCurrentAnimStack(remembered);
    return gathered;
}
