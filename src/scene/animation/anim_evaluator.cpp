/*
 * Answers transform and property queries by looking up a cached record, bringing it up to date
 * when needed, and returning what it holds. A query first moves the cache to the asked time, which
 * drops the valid flags if the time differs, and only then tests the record. Stale nodes are
 * refilled from the topmost stale ancestor down, so a child reads a finished parent. Three shared
 * marks decide staleness: the valid flag, the epoch that invalidating a node advances, and the
 * serial each fill takes. Scene edits reach the caches through the invalidation functions at the
 * end.
 */
#include "scene/animation/anim_evaluator.h"

#include "foundation/dyn_array.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "object/object_filter.h"
#include "object/value_holder.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/node/node.h"
#include "scene/node/transform.h"
#include "scene/scene.h"

FBX_OBJECT_IMPLEMENT(FbxAnimEvaluator);

namespace {

// What a query answers when its record cannot be allocated.
const FbxAffineMatrix44 kIdentityMatrix;
const FbxVec4 kZeroVector(0.0, 0.0, 0.0, 0.0);

// Gives 0 for a property without an owner. Property records compare this id to notice that a key
// now stands for another object's property.
int64_t OwnerIdOf(const FbxPropertyRef& property)
{
    const FbxObject* owner = property.GetOwner();
    return owner ? owner->GetUniqueId() : 0;
}

// The first curve-node source of the property that lives in the layer. Membership is read from
// the curve node's side: a curve node has a couple of destinations, a layer thousands of members.
// A property animated in thousands of layers (a file's thousands of takes) is looked up from the
// layer's side when the layer holds fewer curve nodes: a single match there is the answer.
FbxAnimCurveNode* FindCurveNodeInLayer(const FbxPropertyRef& property, FbxAnimLayer* layer)
{
    if (!property.IsValid() || !layer)
        return nullptr;
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxAnimCurveNode::ClassId);
    const int32_t count = property.SourceObjectCount(filter);
    // Asking the layer for its count is a cost of its own, so it is paid only above 8 sources.
    // With 8 or fewer, members equals count and the shortcut below is skipped. With 5000 sources
    // and a layer of 40 curve nodes, the 40 are scanned instead.
    const int32_t members = count > 8 ? layer->RootProperty().SourceObjectCount(filter) : count;
    if (members < count) {
        FbxObject* match = nullptr;
        int32_t matches = 0;
        // Stops at the second match: from then on only the property's own order can tell which
        // comes first, and the layer's order may differ.
        for (int32_t i = 0; i < members && matches < 2; ++i) {
            FbxObject* member = layer->RootProperty().SourceObjectAt(filter, i);
            if (member && property.IsLinkedSource(member)) {
                match = member;
                ++matches;
            }
        }
        if (matches == 0)
            return nullptr;
        if (matches == 1)
            return static_cast<FbxAnimCurveNode*>(match);
        // Several: the first in the property's order, as below.
    }
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* source = property.SourceObjectAt(filter, i);
        if (source && source->RootProperty().IsLinkedDestination(layer))
            return static_cast<FbxAnimCurveNode*>(source);
    }
    return nullptr;
}

} // namespace

// --- Records -----------------------------------------------------------------------------------

AnimEvalPropertyRecord::~AnimEvalPropertyRecord() { FbxValueHolder::Delete(value); }

AnimEvalStateCache::~AnimEvalStateCache() { Reset(); }

// Asking again for the current time keeps every record, which is what lets siblings share a
// parent's result. The curve-node look-ups survive a change of time because links do not depend on
// it.
void AnimEvalStateCache::SetTime(const FbxTimeValue& time)
{
    if (time == time_)
        return;
    time_ = time;
    for (auto& pair : nodes_)
        pair.value->valid = 0;
    for (auto& pair : properties_)
        pair.value->valid = 0;
}

// Record pointers and matrix or vector references handed out earlier dangle after this. The epoch
// and serial counters are not rewound, so numbers given out before are not reused.
void AnimEvalStateCache::Reset()
{
    time_ = FbxTimeValue::Infinite();
    for (auto& pair : nodes_)
        FbxDelete(pair.value);
    nodes_.Clear();
    for (auto& pair : properties_)
        FbxDelete(pair.value);
    properties_.Clear();
    for (auto& pair : curveNodes_)
        FbxDelete(pair.value);
    curveNodes_.Clear();
}

// Unlike GetNodeRecord this creates nothing, and it gives null when the record belongs to an
// earlier object at the address. The record found may still be invalid, so callers check for
// themselves.
AnimEvalNodeRecord* AnimEvalStateCache::FindNodeRecord(const FbxNode* node) const
{
    auto* found = nodes_.Find(node);
    if (!found || !node || found->pair.value->ownerId != node->GetUniqueId())
        return nullptr;
    return found->pair.value;
}

AnimEvalNodeRecord* AnimEvalStateCache::GetNodeRecord(FbxNode* node)
{
    if (!node)
        return nullptr;
    const int64_t id = node->GetUniqueId();
    if (auto* found = nodes_.Find(node)) {
        AnimEvalNodeRecord* record = found->pair.value;
        if (record->ownerId != id) {
            // Left by an object that lived at this address before.
            *record = AnimEvalNodeRecord();
            record->ownerId = id;
            // Borrowed from the node, not owned. Fill sets it again before each evaluation.
            record->transform = &static_cast<const FbxNode*>(node)->GetTransform();
        }
        return record;
    }
    AnimEvalNodeRecord* record = FbxNew<AnimEvalNodeRecord>();
    if (!record)
        return nullptr;
    record->ownerId = id;
    record->transform = &static_cast<const FbxNode*>(node)->GetTransform();
    auto inserted = nodes_.Insert(node, record);
    if (!inserted.node) {
        FbxDelete(record);
        return nullptr;
    }
    return record;
}

AnimEvalPropertyRecord* AnimEvalStateCache::GetPropertyRecord(const FbxPropertyRef& property)
{
    if (!property.IsValid())
        return nullptr;
    const int64_t id = OwnerIdOf(property);
    const FbxValueType type = property.GetValueType();
    AnimEvalPropertyRecord* record = nullptr;
    if (auto* found = properties_.Find(property)) {
        record = found->pair.value;
        // The holder must match the property's current value type as well as its owner. A record
        // whose holder could not be made fails this test too, so the allocation is tried again on
        // the next request.
        if (record->ownerId == id && record->value && record->value->GetType() == type)
            return record;
        // Another property now answers to this key: start afresh.
        FbxValueHolder::Delete(record->value);
        record->value = nullptr;
        record->valid = 0;
    } else {
        record = FbxNew<AnimEvalPropertyRecord>();
        if (!record)
            return nullptr;
        auto inserted = properties_.Insert(property, record);
        if (!inserted.node) {
            FbxDelete(record);
            return nullptr;
        }
    }
    record->ownerId = id;
    record->value = FbxValueHolder::Create(nullptr, type);
    return record;
}

// With the epoch going from 5 to 6, a child record stamped 5 keeps its valid flag but is
// re-checked at its next query. A node without a record leaves the epoch alone.
void AnimEvalStateCache::InvalidateNode(const FbxNode* node)
{
    auto* found = nodes_.Find(node);
    if (!found)
        return;
    found->pair.value->valid = 0;
    // Every record computed before now may depend on this one.
    ++epoch_;
}

// The value record stays allocated and is only marked invalid, while the look-ups of all layers
// for this property are freed. Node records are not touched here: a change to a node's property
// needs InvalidateNode as well.
void AnimEvalStateCache::InvalidateProperty(const FbxPropertyRef& property)
{
    if (auto* found = properties_.Find(property))
        found->pair.value->valid = 0;
    if (auto* found = curveNodes_.Find(property)) {
        FbxDelete(found->pair.value);
        curveNodes_.RemoveNode(found);
    }
}

FbxAnimCurveNode* AnimEvalStateCache::FindCurveNode(const FbxPropertyRef& property, FbxAnimLayer* layer)
{
    if (!layer || !property.IsValid())
        return nullptr;
    auto* entry = curveNodes_.Find(property);
    if (entry) {
        if (auto* hit = entry->pair.value->Find(layer)) {
            // A layer at a reused address, or a link dropped without notice: check the answer.
            FbxAnimCurveNode* node = hit->pair.value;
            // The order of the two tests matters: the remembered curve node is only read through
            // once the property is known to be linked to it.
            if (property.IsLinkedSource(node) && node->RootProperty().IsLinkedDestination(layer))
                return node;
            entry->pair.value->RemoveNode(hit);
        }
    }
    FbxAnimCurveNode* node = FindCurveNodeInLayer(property, layer);
    // A miss is not stored, so a curve node linked later is found without any invalidation.
    if (!node)
        return nullptr;
    if (!entry) {
        LayerMap* layers = FbxNew<LayerMap>();
        // Failing to store the answer costs only a new search next time; the answer itself is
        // still good.
        if (!layers)
            return node;
        auto inserted = curveNodes_.Insert(property, layers);
        if (!inserted.node) {
            FbxDelete(layers);
            return node;
        }
        entry = inserted.node;
    }
    entry->pair.value->Insert(layer, node);
    return node;
}

// --- Evaluator ---------------------------------------------------------------------------------

void FbxAnimEvaluator::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    cache_ = FbxNew<AnimEvalStateCache>();
}

// Detaching from the scene comes before the base teardown, and only when the scene still points at
// this evaluator, so one set in its place is left alone.
void FbxAnimEvaluator::Destruct(bool recursive)
{
    // The manager's teardown frees objects in any order: the scene may be gone already.
    if (!FbxIsDestroyingAll())
        if (FbxScene* scene = GetScene())
            if (scene->Evaluator() == this)
                scene->SetEvaluator(nullptr);
    FbxDelete(cache_);
    cache_ = nullptr;
    FbxObject::Destruct(recursive);
}

FbxScene* FbxAnimEvaluator::EvaluatedScene() const { return GetScene(); }

AnimEvalStateCache* FbxAnimEvaluator::GetEvaluationState(const FbxTimeValue& time)
{
    if (cache_)
        cache_->SetTime(time);
    return cache_;
}

// SetTime must precede the test, since it clears the valid flags the test reads. A record is
// current when it is valid and stamped with the present epoch; set and applyTarget take no part in
// that decision.
AnimEvalNodeRecord* FbxAnimEvaluator::GetNodeEvaluationState(FbxNode* node, const FbxTimeValue& time, int32_t set,
                                                            bool applyTarget, bool force)
{
    if (!node || !cache_)
        return nullptr;
    cache_->SetTime(time);
    AnimEvalNodeRecord* record = cache_->GetNodeRecord(node);
    if (!record)
        return nullptr;
    if (force || !record->valid || record->epoch != cache_->Epoch())
        Refresh(node, record, time, set, applyTarget, force);
    return record;
}

// For a root A with child B and grandchild C, where only A is current, a query on C collects C
// then B, and the second loop handles B before C. Working through a list keeps deep hierarchies
// from using up the call stack.
void FbxAnimEvaluator::Refresh(FbxNode* node, AnimEvalNodeRecord* record, const FbxTimeValue& time, int32_t set,
                               bool applyTarget, bool force)
{
    struct Link {
        FbxNode* node;
        AnimEvalNodeRecord* record;
    };
    // The node and its ancestors up to the first one that is current, nearest first.
    FbxDynArray<Link> chain;
    if (chain.Add(Link{node, record}) < 0) {
        Fill(node, *record, time, set, applyTarget);
        record->epoch = cache_->Epoch();
        return;
    }
    // Marked before the climb so that a loop in the parents ends it: if A's parent is B and B's
    // parent is A, starting at A collects B, then meets A pending and stops.
    record->pending = 1;
    for (FbxNode* current = node->GetParent(); current; current = current->GetParent()) {
        AnimEvalNodeRecord* above = cache_->GetNodeRecord(current);
        if (!above || above->pending)
            break;
        // A record confirmed at this epoch had its ancestors confirmed with it, so there is no
        // need to look higher.
        if (above->valid && above->epoch == cache_->Epoch())
            break;
        // If the list cannot grow, the ancestors left out are still evaluated, through
        // ParentRecord when the topmost collected node is filled.
        if (chain.Add(Link{current, above}) < 0)
            break;
        above->pending = 1;
    }

    for (int32_t i = chain.GetCount() - 1; i >= 0; --i) {
        FbxNode* current = chain[i].node;
        AnimEvalNodeRecord* r = chain[i].record;
        // force applies to the queried node alone; its ancestors are refilled only when stale.
        bool refill = !r->valid || (i == 0 && force);
        if (!refill) {
            // Valid for the time but made before an invalidation: stale only when its parent
            // was computed again since.
            uint64_t parentSerial = 0;
            if (FbxNode* parent = current->GetParent())
                if (AnimEvalNodeRecord* p = cache_->FindNodeRecord(parent); p && !p->pending)
                    parentSerial = p->serial;
            // If the parent had serial 7 when this record was filled and has since been refilled
            // as 9, 7 and 9 differ and this record is refilled. If it is still 7, only the epoch
            // stamp is renewed. Serials are not shared between nodes, so a changed parent shows up
            // here as well, and a removed one gives 0.
            refill = parentSerial != r->parentSerial;
            // An aimed node also depends on its targets, which need not be its ancestors: any
            // invalidation may have moved them.
            if (!refill && applyTarget)
                refill = current->GetLookAtNode() != nullptr;
        }
        if (refill)
            Fill(current, *r, time, set, applyTarget);
        // The mark is lifted only after Fill, so an evaluation started from inside it that climbs
        // back to this node stops here instead of going round.
        r->epoch = cache_->Epoch();
        r->pending = 0;
    }
}

// The new serial is what tells children that their stored parentSerial is out of date. The base
// class only ever clears valid, so setting it is up to EvaluateNodeTransform; a record left
// invalid is filled again at the next query.
void FbxAnimEvaluator::Fill(FbxNode* node, AnimEvalNodeRecord& record, const FbxTimeValue& time, int32_t set,
                            bool applyTarget)
{
    record.transform = &static_cast<const FbxNode*>(node)->GetTransform();
    AnimEvalNodeRecord* parent = ParentRecord(node, time, set, applyTarget);
    record.parentSerial = parent ? parent->serial : 0;
    EvaluateNodeTransform(record, node, time, set, applyTarget);
    record.serial = cache_->NextSerial();
}

AnimEvalNodeRecord* FbxAnimEvaluator::ParentRecord(FbxNode* node, const FbxTimeValue& time, int32_t set,
                                                   bool applyTarget)
{
    FbxNode* parent = node ? node->GetParent() : nullptr;
    if (!parent || !cache_)
        return nullptr;
    AnimEvalNodeRecord* record = cache_->GetNodeRecord(parent);
    // Tested before asking for the parent's state, which would otherwise start a second refresh of
    // a chain already in progress.
    if (!record || record->pending)
        return nullptr;
    return GetNodeEvaluationState(parent, time, set, applyTarget, false);
}

// The reference points into the cached record: a later query at another time may overwrite it, and
// a reset frees it. Copy the matrix to compare two times.
const FbxAffineMatrix44& FbxAnimEvaluator::GetNodeGlobalTransform(FbxNode* node, const FbxTimeValue& time,
                                                                  int32_t set, bool applyTarget, bool force)
{
    const AnimEvalNodeRecord* r = GetNodeEvaluationState(node, time, set, applyTarget, force);
    return r ? r->globalMatrix : kIdentityMatrix;
}

const FbxAffineMatrix44& FbxAnimEvaluator::GetNodeLocalTransform(FbxNode* node, const FbxTimeValue& time, int32_t set,
                                                                 bool applyTarget, bool force)
{
    const AnimEvalNodeRecord* r = GetNodeEvaluationState(node, time, set, applyTarget, force);
    return r ? r->localMatrix : kIdentityMatrix;
}

const FbxVec4& FbxAnimEvaluator::GetNodeLocalTranslation(FbxNode* node, const FbxTimeValue& time, int32_t set,
                                                         bool applyTarget, bool force)
{
    const AnimEvalNodeRecord* r = GetNodeEvaluationState(node, time, set, applyTarget, force);
    return r ? r->localTranslation : kZeroVector;
}

const FbxVec4& FbxAnimEvaluator::GetNodeLocalRotation(FbxNode* node, const FbxTimeValue& time, int32_t set,
                                                      bool applyTarget, bool force)
{
    const AnimEvalNodeRecord* r = GetNodeEvaluationState(node, time, set, applyTarget, force);
    return r ? r->localRotation : kZeroVector;
}

const FbxVec4& FbxAnimEvaluator::GetNodeLocalScaling(FbxNode* node, const FbxTimeValue& time, int32_t set,
                                                     bool applyTarget, bool force)
{
    const AnimEvalNodeRecord* r = GetNodeEvaluationState(node, time, set, applyTarget, force);
    // Without a record the scaling is zero on each axis, not one.
    return r ? r->localScaling : kZeroVector;
}

// Property records carry no epoch, so invalidating a node does not make them stale; a new time,
// InvalidateProperty or force does.
AnimEvalPropertyRecord* FbxAnimEvaluator::GetPropertyEvaluationState(const FbxPropertyRef& property,
                                                                     const FbxTimeValue& time, bool force)
{
    if (!cache_)
        return nullptr;
    cache_->SetTime(time);
    AnimEvalPropertyRecord* record = cache_->GetPropertyRecord(property);
    if (record && (force || !record->valid))
        EvaluatePropertyValue(*record, property, time);
    return record;
}

const FbxValueHolder* FbxAnimEvaluator::GetPropertyValue(const FbxPropertyRef& property, const FbxTimeValue& time,
                                                         bool force)
{
    const AnimEvalPropertyRecord* record = GetPropertyEvaluationState(property, time, force);
    // A record still invalid after evaluation means no value could be produced, so its holder is
    // withheld.
    return record && record->valid ? record->value : nullptr;
}

FbxAnimCurveNode* FbxAnimEvaluator::GetPropertyCurveNode(const FbxPropertyRef& property, FbxAnimLayer* layer)
{
    return cache_ ? cache_->FindCurveNode(property, layer) : FindCurveNodeInLayer(property, layer);
}

// With a span of 1 s to 5 s, 0.5 s becomes 1 s, 7 s becomes 5 s and 3 s is kept.
void FbxAnimEvaluator::ValidateTime(FbxTimeValue& out, const FbxTimeValue& time) const
{
    FbxScene* scene = EvaluatedScene();
    FbxAnimStack* stack = scene ? scene->CurrentAnimStack() : nullptr;
    if (!stack) {
        out = FbxTimeValue(0);
        return;
    }
    const FbxTimeRange span = stack->GetLocalTimeSpan();
    if (time < span.start)
        out = span.start;
    else if (span.stop < time)
        out = span.stop;
    else
        out = time;
}

void FbxAnimEvaluator::ResetEvaluationState()
{
    if (cache_)
        cache_->Reset();
    FbxSdkManager* manager = OwningManager();
    FbxObject* fallback = manager ? manager->ExistingDefaultEvaluator() : nullptr;
    if (fallback && fallback != this && fallback->Is<FbxAnimEvaluator>())
        if (AnimEvalStateCache* other = static_cast<FbxAnimEvaluator*>(fallback)->cache_)
            other->Reset();
}

void FbxAnimEvaluator::InvalidateNode(const FbxNode* node)
{
    if (cache_ && node)
        cache_->InvalidateNode(node);
}

void FbxAnimEvaluator::InvalidateProperty(const FbxPropertyRef& property)
{
    if (cache_)
        cache_->InvalidateProperty(property);
}

// Splits a given global matrix into the local values that would produce it under the node's
// current parent and pivots. The outputs are left untouched when there is no record for the node.
void FbxAnimEvaluator::ComputeLocalTRSFromGlobal(FbxVec4& translation, FbxVec4& rotation, FbxVec4& scaling,
                                                 FbxNode* node, const FbxAffineMatrix44& global,
                                                 const FbxTimeValue& time, int32_t set, bool applyTarget, bool force)
{
    AnimEvalNodeRecord* record = GetNodeEvaluationState(node, time, set, applyTarget, force);
    if (!record)
        return;
    // The two arms differ in kind, so the result is a temporary copy that the reference keeps
    // alive until the end of the function.
    const FbxTransform& transform = record->transform ? *record->transform : FbxTransform();
    FbxAffineMatrix44 m = global;
    // Takes the parent's part out of the global. With unrotated, unscaled matrices, a parent at x
    // = 10 and a global at x = 15 leave a local x of 5.
    if (AnimEvalNodeRecord* parent = ParentRecord(node, time, set, applyTarget))
        m = parent->globalMatrix.Inverse().Multiply(global);

    FbxAffineMatrix44 rotationMatrix;
    rotationMatrix.SetRotationRows(m.GetRotation());
    transform.MatrixToRotation(rotation, rotationMatrix, false);
    scaling = m.GetScaling();
    FbxAffineMatrix44 scalingMatrix;
    scalingMatrix.SetScaling(scaling);
    // Comes last because removing the pivots from the translation needs both the rotation and the
    // scaling matrices.
    transform.RemovePivotsFromTranslation(translation, m.GetTranslation(), rotationMatrix, scalingMatrix);
}

void FbxInvalidateEvaluatedProperty(const FbxPropertyRef& property, const FbxObject* extra)
{
    FbxObject* owner = property.GetOwner();
    if (!owner || FbxIsDestroyingAll())
        return;
    FbxAnimEvaluator* seen[3] = {nullptr, nullptr, nullptr};
    FbxScene* ownerScene = owner->GetScene();
    seen[0] = ownerScene ? ownerScene->Evaluator() : nullptr;
    FbxScene* extraScene = extra ? extra->GetScene() : nullptr;
    seen[1] = extraScene && extraScene != ownerScene ? extraScene->Evaluator() : nullptr;
    FbxSdkManager* manager = owner->OwningManager();
    FbxObject* fallback = manager ? manager->ExistingDefaultEvaluator() : nullptr;
    if (fallback && fallback->Is<FbxAnimEvaluator>())
        seen[2] = static_cast<FbxAnimEvaluator*>(fallback);
    const FbxNode* node = owner->Is<FbxNode>() ? static_cast<const FbxNode*>(owner) : nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        FbxAnimEvaluator* evaluator = seen[i];
        // Each evaluator is handled once. When the default evaluator is also the owner scene's,
        // slot 2 equals slot 0 and is skipped, which avoids advancing its epoch twice.
        if (!evaluator || (i > 0 && evaluator == seen[0]) || (i > 1 && evaluator == seen[1]))
            continue;
        evaluator->InvalidateProperty(property);
        if (node)
            evaluator->InvalidateNode(node);
    }
}
