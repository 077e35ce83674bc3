/*
 * Edits, copies and keys the chain of animation layers that hangs off a curve node through
 * nextLayer_, where ids ascend along the chain and each link counts as one reference in useCount_.
 * A candidate is a value set for a time but not yet keyed. SetCandidate stores the composed total
 * in the base node's cache, GetLayerOwnValues works out the share one layer must hold to reach
 * that total, SetLayerCandidate puts the share on that layer's curves, and KeyCandidate runs the
 * whole sequence and clears the candidates afterwards. The copy functions merge one chain into
 * another, and snapshots save and restore cache, candidate and default values of a node tree with
 * its layers, but no keys.
 */
#include "scene/animation/curve_node.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "scene/animation/curve_node_scratch.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/transform.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads three consecutive values from angles, so callers first check that a node wrote at least
// three past its own curve value.
FbxAffineMatrix44 EulerMatrix(int32_t order, const double* angles)
{
    FbxAffineMatrix44 m;
    FbxRotationOrder(order).EulerToMatrix(m, FbxVec4(angles[0], angles[1], angles[2], 0));
    return m;
}

// The nodes of a detached chain report to themselves again, so nothing keeps pointing at the
// tree they left.
void ResetTopNodes(CurveNode* node)
{
    // Only children are followed, not nextLayer_, so DetachLayer cuts the link to the successor
    // before calling this. Each node becomes its own top node, not a member of a tree headed by
    // the detached one.
    node->SetTopNode(node);
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        ResetTopNodes(node->GetChild(i));
}

// Keys of the own curves of every node of the chain.
int32_t ChainOwnKeys(const CurveNode* node)
{
    int32_t n = 0;
    for (const CurveNode* l = node; l; l = l->GetNextLayer())
        n += l->GetCurve() ? l->GetCurve()->GetKeyCount() : 0;
    return n;
}

} // namespace

// ---- Layer chain -----------------------------------------------------------------------------

void CurveNode::SetNextLayer(CurveNode* node, bool deleteOld)
{
    // The node takes a reference on its successor and gives up the one on the old successor. With
    // deleteOld false the old node's count just drops and nothing is freed, so the caller must
    // hold another reference or take over the node.
    if (node == nextLayer_)
        return;
    CurveNode* old = nextLayer_;
    nextLayer_ = node;
    // The new successor is counted before the old one is released. CopyLayers passes the old
    // node's own successor here, and without this order releasing the old node could take that
    // successor with it.
    if (node)
        ++node->useCount_;
    if (old) {
        if (deleteOld)
            Release(old);
        else
            --old->useCount_;
    }
    topNode_->NotifyChange(kCurveNodeChangeLayers);
}

CurveNode* CurveNode::GetLayer(int32_t layerId)
{
    return GetLayerById(EffectiveLayerId(layerId));
}

// Searches from this node onward and stops at the first id above the wanted one, which gives a
// right answer only while ids ascend along the chain. In a chain 0, 2, 5 a search for 3 ends at 5.
CurveNode* CurveNode::GetLayerById(int32_t layerId)
{
    for (CurveNode* n = this; n; n = n->nextLayer_) {
        if (n->layerId_ == layerId)
            return n;
        if (n->layerId_ > layerId)
            return nullptr;
    }
    return nullptr;
}

// Returns the last node whose successor is not below layerId, whether or not the layer exists, so
// the caller must compare the successor's id. Id 0 is the base of the chain and has no
// predecessor.
CurveNode* CurveNode::FindLayerPredecessor(int32_t layerId)
{
    if (layerId == 0)
        return nullptr;
    CurveNode* n = this;
    while (n->nextLayer_ && n->nextLayer_->layerId_ < layerId)
        n = n->nextLayer_;
    return n;
}

// Unlinks one layer and joins its neighbours. The result is null both when the layer was not found
// and when deleteIt was set, so null alone does not tell the two apart. With deleteIt false the
// caller receives the node with the chain's reference already taken off.
CurveNode* CurveNode::DetachLayer(int32_t layerId, bool deleteIt)
{
    CurveNode* pred = FindLayerPredecessor(layerId);
    CurveNode* node = pred ? pred->nextLayer_ : nullptr;
    if (!node || node->layerId_ != layerId)
        return nullptr;
    // The predecessor takes over the detached node's reference on its successor.
    CurveNode* after = node->nextLayer_;
    node->nextLayer_ = nullptr;
    pred->nextLayer_ = after;
    --node->useCount_;
    ResetTopNodes(node);
    // A node that others still reference stays alive even when deletion was asked for; it has
    // merely left this chain.
    if (deleteIt) {
        if (node->useCount_ <= 0)
            Delete(node);
        return nullptr;
    }
    return node;
}

// Builds a layer shaped like this node, links it directly behind this node in place of the present
// successor, and gives its curves neutral defaults so that it adds nothing to the result until
// edited. Callers that want to keep the successor must hold a reference on it and link it again
// behind the new layer.
CurveNode* CurveNode::CreateLayer(int32_t layerId, bool deleteOld)
{
    if (!IsLayered())
        return nullptr;
    CurveNode* layer = Copy(this, false, false, true, layerId);
    if (!layer)
        return nullptr;
    SetNextLayer(layer, deleteOld);
    double neutral[4] = {0, 0, 0, 0};
    CurveNodeScratch many((curve_ ? 1 : 0) + children_.GetCount() + 4);
    // If the scratch buffer could not be allocated, the four stack values stand in, which is why
    // the loop below checks the index against 4 before reading.
    double* values = many.Data() ? many.Data() : neutral;
    GetNeutralValues(values);
    int32_t at = 0;
    float rgb[3];
    if (curve_ && layer->curve_) {
        layer->curve_->SetDefaultValue(static_cast<float>(values[at++]));
        curve_->GetColor(rgb);
        layer->curve_->SetColor(rgb);
    }
    // The values follow the node's output order, own curve first and then one per child. The index
    // moves on even for a child without a target curve, so later children keep their own value.
    for (int32_t i = 0; i < children_.GetCount() && i < layer->GetChildCount(); ++i, ++at) {
        KFCurve* source = children_[i]->curve_;
        KFCurve* target = layer->children_[i]->curve_;
        if (!target)
            continue;
        if (many.Data() || at < 4)
            target->SetDefaultValue(static_cast<float>(values[at]));
        if (source) {
            source->GetColor(rgb);
            target->SetColor(rgb);
        }
    }
    return layer;
}

// Inserts a missing layer at its sorted place. In a chain 0, 2, 5 with id 3, the walk stops at 2
// and the new node goes between 2 and 5. Nothing happens for id 0, for an existing layer or for a
// node that is not layered.
void CurveNode::EnsureLayer(int32_t layerId)
{
    if (!IsLayered() || layerId_ == layerId || layerId == 0)
        return;
    CurveNode* n = this;
    while (n->nextLayer_ && n->nextLayer_->layerId_ < layerId)
        n = n->nextLayer_;
    if (n->nextLayer_ && n->nextLayer_->layerId_ == layerId)
        return;
    // CreateLayer drops the link to the old successor, so a temporary reference keeps it alive
    // until the new layer has linked it. If no layer could be made, the old link was never touched
    // and only the temporary reference is given back.
    CurveNode* oldNext = n->nextLayer_;
    if (oldNext)
        ++oldNext->useCount_;
    CurveNode* layer = n->CreateLayer(layerId, false);
    if (oldNext) {
        if (layer)
            layer->SetNextLayer(oldNext, false);
        Release(oldNext);
    }
}

// Even with create set the result can be null, because EnsureLayer does nothing on a node that is
// not layered and creation itself can fail.
CurveNode* CurveNode::GetLayerNode(int32_t layerId, bool create)
{
    CurveNode* n = GetLayer(layerId);
    if (!n && create) {
        EnsureLayer(EffectiveLayerId(layerId));
        n = GetLayer(layerId);
    }
    return n;
}

// Copies the source's state and curves into the layer, creating the layer if needed, and leaves
// the source's curves in place. The source's own further layers are not copied.
CurveNode* CurveNode::SetLayerFrom(int32_t layerId, CurveNode* source)
{
    if (!source)
        return nullptr;
    CurveNode* n = GetLayerNode(layerId, true);
    if (n)
        CopyState(n, source, false);
    return n;
}

// ---- Copying ---------------------------------------------------------------------------------

void CurveNode::CopyState(CurveNode* destination, CurveNode* source, bool takeCurves)
{
    // Copies one node and its children, each child with its layer chain, but not the node's own
    // chain; CopyFrom adds that. Children are paired by index, and surplus children on either side
    // are left alone.
    if (!destination || !source || destination == source)
        return;
    destination->candidateState_ = source->candidateState_;
    destination->cacheState_ = source->cacheState_;
    destination->cachedTime_ = source->cachedTime_;
    std::memcpy(destination->cachedValues_, source->cachedValues_, sizeof destination->cachedValues_);
    if (source->curve_) {
        if (takeCurves) {
            KFCurve* taken = source->curve_;
            // The source lets go of the curve before the destination receives it, so two nodes
            // never hold the same curve.
            source->curve_ = nullptr;
            source->NotifyChange(kCurveNodeChangeCurve);
            destination->SetCurve(taken, true);
        } else if (destination->curve_) {
            destination->curve_->CopyFrom(*source->curve_, true);
            destination->NotifyChange(kCurveNodeChangeCurve);
        } else if (KFCurve* copy = KFCurve::Create()) {
            copy->CopyFrom(*source->curve_, true);
            destination->SetCurve(copy, true);
        }
    }
    destination->SetLayerType(source->layerType_);
    for (int32_t i = 0; i < destination->GetChildCount() && i < source->GetChildCount(); ++i) {
        CopyState(destination->children_[i], source->children_[i], takeCurves);
        CopyLayers(destination->children_[i], source->children_[i], takeCurves);
    }
}

void CurveNode::CopyFrom(CurveNode* destination, CurveNode* source, bool takeCurves)
{
    CopyState(destination, source, takeCurves);
    CopyLayers(destination, source, takeCurves);
}

// Makes the destination's chain carry the same layer ids as the source's by walking both in
// ascending order. With destination 0, 1, 3 and source 0, 2, 3, layer 1 is dropped, 2 is created
// between 0 and 3, and 3 is reused. Both base nodes are left as they are.
void CurveNode::CopyLayers(CurveNode* destination, CurveNode* source, bool takeCurves)
{
    if (!destination || !source || destination == source)
        return;
    CurveNode* d = destination;
    for (CurveNode* s = source->nextLayer_; s; s = s->nextLayer_) {
        const int32_t id = s->layerId_;
        // Destination layers below the next source id have no counterpart in the source, as ids
        // ascend, so they are unlinked and released one at a time.
        while (d->nextLayer_ && d->nextLayer_->layerId_ < id)
            d->SetNextLayer(d->nextLayer_->nextLayer_, true);
        if (d->nextLayer_ && d->nextLayer_->layerId_ == id) {
            d = d->nextLayer_;
        } else {
            // The same temporary reference as in EnsureLayer carries the old successor across
            // CreateLayer.
            CurveNode* oldNext = d->nextLayer_;
            if (oldNext)
                ++oldNext->useCount_;
            CurveNode* layer = d->CreateLayer(id, false);
            if (oldNext) {
                if (layer)
                    layer->SetNextLayer(oldNext, false);
                Release(oldNext);
            }
            // If a layer cannot be created, copying ends here. Layers already handled stay copied,
            // and the rest of the destination chain keeps its earlier content.
            if (!layer)
                return;
            d = layer;
        }
        CopyState(d, s, takeCurves);
    }
    // Whatever still follows lies beyond the source's last layer, so the tail is cut off and
    // released.
    if (d->nextLayer_)
        d->SetNextLayer(nullptr, true);
}

// Copies a node and its children, with their own curves copied through the curve's span copy from
// start to stop. The node's own layer chain is left out, which CopySpanWithLayers adds. If any
// child fails, the partial copy is deleted and the result is null.
CurveNode* CurveNode::CopySpan(CurveNode* node, int64_t start, int64_t stop)
{
    if (!node)
        return nullptr;
    CurveNode* c = Allocate(NewNameRecord(node->GetName(), node->GetUserName(), node->GetType()), node->layerType_,
                            node->layerId_);
    if (!c)
        return nullptr;
    c->lockCount_ = node->lockCount_;
    c->mode_ = node->mode_;
    c->rotationOrder_ = node->rotationOrder_;
    c->SetFlag(kFlag2, node->GetFlag(kFlag2));
    c->candidateState_ = node->candidateState_;
    c->cacheState_ = node->cacheState_;
    c->cachedTime_ = node->cachedTime_;
    std::memcpy(c->cachedValues_, node->cachedValues_, sizeof c->cachedValues_);
    if (node->curve_)
        c->curve_ = node->curve_->Copy(start, stop);
    for (CurveNode* child : node->children_) {
        CurveNode* cc = CopySpan(child, start, stop);
        if (!cc || c->AddChild(cc) < 0) {
            Delete(cc);
            Delete(c);
            return nullptr;
        }
        // The first layer is made beforehand so that it can take over the source layer's flags,
        // which CopyState does not copy. CopyLayers then finds a layer with that id, reuses it and
        // fills it.
        if (child->nextLayer_) {
            if (CurveNode* l = cc->CreateLayer(child->nextLayer_->layerId_, true))
                l->flags_ = child->nextLayer_->flags_;
            CopyLayers(cc, child, false);
        }
    }
    return c;
}

CurveNode* CurveNode::CopySpanWithLayers(CurveNode* node, int64_t start, int64_t stop)
{
    CurveNode* c = CopySpan(node, start, stop);
    if (c && node->nextLayer_) {
        if (CurveNode* l = c->CreateLayer(node->nextLayer_->layerId_, true))
            l->flags_ = node->nextLayer_->flags_;
        CopyLayers(c, node, false);
    }
    return c;
}

// ---- Layer arithmetic ------------------------------------------------------------------------

void CurveNode::GetLayerOwnValues(double* result, const double* total, int64_t time, int32_t layerId, int32_t* hint)
{
    (void)hint;
    // Solves the layer composition for one layer: given the composed total, it takes out what the
    // other layers contribute at this time. The result must have room for four values on a
    // quaternion node, although the total then holds three angles.
    const int32_t k = EffectiveLayerId(layerId);
    // Values in output order: as many as the node writes (a quaternion node: four channels).
    const int32_t count = GetValueCount();
    // The result starts as the neutral value, so it is already defined when the scratch buffer
    // below cannot be allocated and the function returns early.
    if (layerType_ == kCurveNodeLayerQuaternion) {
        const double identity[4] = {0, 0, 0, 1};
        std::memcpy(result, identity, sizeof identity);
    } else {
        for (int32_t i = 0; i < count; ++i)
            result[i] = layerType_ == kCurveNodeLayerScaling ? 1.0 : 0.0;
    }
    CurveNodeScratch layer(count + children_.GetCount() + 5);
    if (!layer.Data())
        return;
    const int32_t own = curve_ ? 1 : 0;
    // A rotation needs three values after the own curve's value. With fewer there is nothing to
    // turn into a matrix or quaternion, so the total is passed through unchanged.
    if ((layerType_ == kCurveNodeLayerEulerRotation || layerType_ == kCurveNodeLayerQuaternion) && count < own + 3) {
        for (int32_t i = 0; i < count; ++i)
            result[i] = total[i];
        return;
    }
    switch (layerType_) {
    case kCurveNodeLayerValue:
    case kCurveNodeLayerTranslation:
    case kCurveNodeLayerScaling: {
        const bool product = layerType_ == kCurveNodeLayerScaling;
        for (int32_t i = 0; i < count; ++i)
            result[i] = total[i];
        // Sums are undone by subtraction and products by division. With total 10 and other layers
        // holding 3 and 2, the share is 5; for scaling, a total of 6 and another layer at 2 give
        // 3. If no node has id k yet, every layer is taken out, which leaves the share a new layer
        // has to supply.
        for (CurveNode* n = this; n; n = n->nextLayer_) {
            if (n->layerId_ == k)
                continue;
            double* end = n->EvaluateLayer(layer.Data(), time, n->layerId_);
            const int32_t got = static_cast<int32_t>(end - layer.Data());
            for (int32_t i = 0; i < count && i < got; ++i) {
                if (!product)
                    result[i] -= layer.Data()[i];
                else if (layer.Data()[i] != 0) // a zero scale elsewhere leaves nothing to divide
                    result[i] /= layer.Data()[i];
            }
        }
        break;
    }
    case kCurveNodeLayerEulerRotation: {
        FbxAffineMatrix44 before, after;
        bool past = false;
        // Rotations do not commute, so the layers ahead of the target and those behind it are
        // gathered into separate products, each in chain order.
        for (CurveNode* n = this; n; n = n->nextLayer_) {
            if (n->layerId_ == k) {
                past = true;
                continue;
            }
            double* end = n->EvaluateLayer(layer.Data(), time, n->layerId_);
            if (end - layer.Data() < own + 3)
                continue;
            const FbxAffineMatrix44 m = EulerMatrix(rotationOrder_, layer.Data() + own);
            if (past)
                after = after.Multiply(m);
            else
                before = before.Multiply(m);
        }
        if (own)
            result[0] = total[0];
        // The total is before × own × after, so the own part is the inverse of before, times the
        // total, times the inverse of after. Swapping the sides would give a different rotation
        // once more than one axis is involved.
        const FbxAffineMatrix44 m = EulerMatrix(rotationOrder_, total + own);
        const FbxVec4 e = FbxRotationOrder(rotationOrder_).MatrixToEuler(before.Inverse().Multiply(m).Multiply(after.Inverse()));
        result[own] = e[0];
        result[own + 1] = e[1];
        result[own + 2] = e[2];
        break;
    }
    case kCurveNodeLayerQuaternion: {
        // The total is the node's output form: three Euler angles.
        FbxAffineMatrix44 rot;
        rot.SetRotation(FbxVec4(total[own], total[own + 1], total[own + 2], 0));
        FbxQuat d = rot.GetRotationQuat();
        double current[4] = {0, 0, 0, 1};
        for (int32_t i = 0; i < 4 && i < children_.GetCount(); ++i) {
            double* end = children_[i]->EvaluateCurves(layer.Data(), time);
            if (end > layer.Data())
                current[i] = layer.Data()[0];
        }
        // A quaternion and its negation describe the same rotation. The sign nearer to the current
        // curve values is chosen, so that the four channels do not jump to the opposite sign
        // between neighbouring keys.
        if (d.DotProduct(FbxQuat(current[0], current[1], current[2], current[3])) < 0)
            d = d.Negate();
        FbxQuat qb, qa;
        bool past = false;
        for (CurveNode* n = this; n; n = n->nextLayer_) {
            if (n->layerId_ == k) {
                past = true;
                continue;
            }
            double* end = n->EvaluateLayer(layer.Data(), time, n->layerId_);
            if (end - layer.Data() < 4)
                continue;
            const FbxQuat q(layer.Data()[0], layer.Data()[1], layer.Data()[2], layer.Data()[3]);
            // Both products keep chain order: the chain composes base × layer 1 × layer 2 ...
            if (past)
                qa = qa.Multiply(q);
            else
                qb = qb.Multiply(q);
        }
        // For unit quaternions the conjugate is the inverse, so this is the same solution as in
        // the Euler case, with the layers ahead undone on the left and those behind undone on the
        // right.
        qb.Conjugate();
        qa.Conjugate();
        const FbxQuat r = qb.Multiply(d.Multiply(qa));
        for (int i = 0; i < 4; ++i)
            result[i] = r[i];
        break;
    }
    default:
        for (int32_t i = 0; i < count; ++i)
            result[i] = total[i];
        break;
    }
}

// ---- Candidates ------------------------------------------------------------------------------

void CurveNode::ResetOwnCandidates()
{
    if (curve_)
        curve_->CandidateClear();
    cachedTime_ = FbxTimeValue::kInfiniteTicks;
    candidateState_ = kCurveNodeCandidateNone;
    cacheState_ = kCurveNodeCacheNone;
    for (CurveNode* c : children_)
        c->ResetOwnCandidates();
}

// Clears the candidates of one layer and, with wholeChain, of the layers after it; layers ahead of
// it are not touched. If the layer does not exist, nothing is cleared.
void CurveNode::ResetCandidates(int32_t layerId, bool wholeChain)
{
    const int32_t k = EffectiveLayerId(layerId);
    CurveNode* target = GetLayerById(k);
    if (target)
        target->ResetOwnCandidates();
    if (!wholeChain)
        return;
    // Later nodes, from the last back.
    CurveNode* later[64];
    int32_t n = 0;
    // Up to 64 later nodes are collected so they can be reset from last to first without
    // allocating. Nodes past the 64th are reset at once, in forward order.
    for (CurveNode* l = target ? target->nextLayer_ : nullptr; l; l = l->nextLayer_) {
        if (n == 64) {
            l->ResetOwnCandidates();
            continue;
        }
        later[n++] = l;
    }
    while (n > 0)
        later[--n]->ResetOwnCandidates();
}

// The values pointer is shared through the recursion and moves by one per curve, own curve first
// and then children in order. WriteCurveCandidates reads in the same order, so the two must stay
// in step.
void CurveNode::SetCurveCandidates(const double*& values, int64_t time)
{
    if (curve_) {
        const float v = static_cast<float>(*values++);
        // A curve without keys also takes the value as its default.
        if (curve_->GetKeyCount() == 0)
            curve_->SetDefaultValue(v);
        curve_->CandidateSet(time, v);
    }
    for (CurveNode* c : children_)
        c->SetCurveCandidates(values, time);
}

// Returns the position after the last value written. All curves write to the same time, so the
// last curve visited decides it, and it stays unchanged if there is no curve.
double* CurveNode::WriteCurveCandidates(double* values, int64_t* time) const
{
    if (curve_) {
        *values++ = curve_->CandidateGet();
        if (time)
            *time = curve_->CandidateGetTime();
    }
    for (CurveNode* c : children_)
        values = c->WriteCurveCandidates(values, time);
    return values;
}

double* CurveNode::GetCurveCandidates(double* values, int64_t* time) const
{
    return WriteCurveCandidates(values, time);
}

// Takes composed totals, not layer shares, and returns the position after the values it used, so a
// parent can pass the cursor from child to child. A node that is not the base of its chain uses
// none and returns the pointer as it came.
const double* CurveNode::SetCandidate(int64_t time, const double* values, int32_t layerId)
{
    if (layerId_ != 0)
        return values;
    const int64_t t = WarpTime(time, false);
    const int32_t count = GetValueCount();

    // Channels without any key take the value as their default on the layer.
    const bool maskSelf = !parent_ && curve_ && ChainOwnKeys(this) == 0;
    bool anyChild = false;
    for (int32_t i = 0; i < children_.GetCount(); ++i)
        anyChild = anyChild || GetChildKeyCount(i) == 0;
    if (maskSelf || anyChild) {
        CurveNodeScratch share(count + children_.GetCount() + 5);
        CurveNode* layer = share.Data() ? GetLayerNode(layerId, true) : nullptr;
        if (layer) {
            GetLayerOwnValues(share.Data(), values, t, layerId);
            int32_t at = 0;
            if (curve_) {
                if (maskSelf && layer->curve_) {
                    layer->curve_->SetDefaultValue(static_cast<float>(share.Data()[0]));
                    layer->curve_->CandidateClear();
                }
                ++at;
            }
            for (int32_t i = 0; i < children_.GetCount(); ++i, ++at) {
                CurveNode* lc = layer->GetChild(i);
                if (GetChildKeyCount(i) != 0 || !lc || !lc->curve_ || at >= share.Count())
                    continue;
                lc->curve_->SetDefaultValue(static_cast<float>(share.Data()[at]));
                lc->curve_->CandidateClear();
            }
        }
    }

    // The candidate is the node's cache when the cache can hold it.
    if (count <= 4) {
        candidateState_ = kCurveNodeCandidateSet;
        cacheState_ = kCurveNodeCacheValid;
        cachedTime_ = t;
        std::memcpy(cachedValues_, values, sizeof(double) * static_cast<size_t>(count));
    }
    const double* p = values;
    if (curve_)
        ++p;
    // Three Euler angles come in but four children hold the quaternion components, so the cursor
    // moves by three while four values are handed out.
    if (layerType_ == kCurveNodeLayerQuaternion) {
        FbxAffineMatrix44 m;
        m.SetRotation(FbxVec4(p[0], p[1], p[2], 0));
        const FbxQuat q = m.GetRotationQuat();
        for (int32_t i = 0; i < 4 && i < children_.GetCount(); ++i) {
            const double component = q[i];
            children_[i]->SetCandidate(t, &component, 0);
        }
        return p + 3;
    }
    for (CurveNode* c : children_)
        p = c->SetCandidate(t, p, 0);
    return p;
}

// Expects the layer's own share, as GetLayerOwnValues gives it, and creates the layer if needed.
// The node's cached total is marked invalid first, because the layer's curves are about to change.
// If no layer can be had, the pointer comes back unmoved.
const double* CurveNode::SetLayerCandidate(int64_t time, const double* values, int32_t layerId)
{
    const int64_t t = WarpTime(time, false);
    candidateState_ = kCurveNodeCandidateNone;
    cacheState_ = kCurveNodeCacheNone;
    CurveNode* layer = GetLayerNode(layerId, true);
    if (!layer)
        return values;
    const double* p = values;
    layer->SetCurveCandidates(p, t);
    return p;
}

// Turns the cached total into candidates on the layer's curves. It works only from the Set state
// and ends in the Keyed state, so a second call does nothing.
void CurveNode::CommitCandidate(int32_t layerId)
{
    if (layerId_ != 0 || candidateState_ != kCurveNodeCandidateSet || cacheState_ != kCurveNodeCacheValid)
        return;
    CurveNodeScratch share(GetValueCount() + children_.GetCount() + 5);
    if (!share.Data())
        return;
    const int64_t t = cachedTime_;
    GetLayerOwnValues(share.Data(), cachedValues_, t, layerId);
    SetLayerCandidate(t, share.Data(), layerId);
    // SetLayerCandidate has just cleared both states but left the cached values and time alone, so
    // the cache is marked valid again with the total it still holds.
    candidateState_ = kCurveNodeCandidateKeyed;
    cacheState_ = kCurveNodeCacheValid;
}

// Returns the start of values, not the end as GetCurveCandidates does. Without such a layer it
// fills in neutral values and returns null. A total that is still waiting is committed first, so
// the layer's curves hold current candidates when they are read.
double* CurveNode::GetLayerCandidate(double* values, int64_t* time, int32_t layerId)
{
    CurveNode* layer = GetLayer(layerId);
    if (!layer) {
        GetNeutralValues(values);
        return nullptr;
    }
    if (candidateState_ == kCurveNodeCandidateSet)
        CommitCandidate(layerId);
    layer->WriteCurveCandidates(values, time);
    return values;
}

// A null mask keys everything. Child i receives the mask shifted by i, so its own entry is at
// index 0: with mask 0, 1, 0 on a node without an own curve, only the second child is keyed.
// Curves without a candidate are skipped.
void CurveNode::KeyMaskedCurves(const uint8_t* mask, const CurveNodeKeyParams& params, int32_t* keyIndex)
{
    if (curve_ && (!mask || mask[0]) && curve_->HasCandidate())
        curve_->CandidateKey(keyIndex, params.interpolation, params.tangentMode, params.option);
    for (int32_t i = 0; i < children_.GetCount(); ++i)
        if (!mask || mask[i])
            children_[i]->KeyMaskedCurves(mask ? mask + i : nullptr, params, keyIndex);
}

bool CurveNode::KeyCandidateOnLayer(int32_t* keyIndex, int32_t layerId, const uint8_t* mask,
                                    const CurveNodeKeyParams& params, int64_t time)
{
    (void)time;
    // The time is not needed, because each curve's candidate carries its own. The result is true
    // even if the layer does not exist.
    if (CurveNode* layer = GetLayer(layerId))
        layer->KeyMaskedCurves(mask, params, keyIndex);
    return true;
}

// Keys the pending candidate, or the evaluated value at the given time if there is none, on one
// layer. The order matters: the share is computed, set as candidate, keyed, and only then are the
// candidates cleared. True is returned even when nothing could be keyed.
bool CurveNode::KeyCandidate(int32_t* keyIndex, int32_t layerId, const uint8_t* mask, const CurveNodeKeyParams& params,
                             int64_t time)
{
    const int32_t k = EffectiveLayerId(layerId);
    const int32_t count = GetValueCount();
    CurveNodeScratch total(count + children_.GetCount() + 5), share(count + children_.GetCount() + 5);
    if (!total.Data() || !share.Data()) {
        ResetCandidates(0, true);
        return true;
    }
    int64_t t = time;
    const bool hasCandidate =
        (candidateState_ == kCurveNodeCandidateSet || candidateState_ == kCurveNodeCandidateKeyed) && count <= 4;
    if (hasCandidate) {
        t = cachedTime_;
        std::memcpy(total.Data(), cachedValues_, sizeof(double) * static_cast<size_t>(count));
    } else if (t != FbxTimeValue::kInfiniteTicks) {
        Evaluate(total.Data(), t, nullptr, true);
    }
    // With neither a candidate nor a finite time there is no point to key, so only the clearing is
    // done.
    if (t == FbxTimeValue::kInfiniteTicks) {
        ResetCandidates(0, true);
        return true;
    }
    GetLayerOwnValues(share.Data(), total.Data(), t, k);
    if (layerType_ == kCurveNodeLayerEulerRotation && hasCandidate) {
        // Keep the keyed angles continuous with what the layer holds now.
        const int32_t own = curve_ ? 1 : 0;
        CurveNodeScratch current(count + 4);
        if (current.Data() && EvaluateLayer(current.Data(), t, k) - current.Data() >= own + 3) {
            FbxVec4 r;
            double* s = share.Data() + own;
            const double* c = current.Data() + own;
            // The same rotation has many sets of angles. If the layer now holds 170 about one axis
            // and the share comes out as -175, the equivalent 185 is keyed, which avoids a turn
            // the long way round between the keys.
            FbxRotationOrder(rotationOrder_).ClosestEuler(r, FbxVec4(s[0], s[1], s[2], 0), FbxVec4(c[0], c[1], c[2], 0));
            s[0] = r[0];
            s[1] = r[1];
            s[2] = r[2];
        }
    }
    SetLayerCandidate(t, share.Data(), k);
    KeyCandidateOnLayer(keyIndex, k, mask, params, t);
    ResetCandidates(0, true);
    return true;
}

// ---- Cache accessors -------------------------------------------------------------------------

double* CurveNode::GetCachedValues(double* out) const
{
    // Without a valid cache, null is returned and out is not written. Otherwise at most four
    // values are copied and the position after them is returned.
    if (cacheState_ != kCurveNodeCacheValid)
        return nullptr;
    int32_t n = GetValueCount();
    n = n < 4 ? n : 4;
    std::memcpy(out, cachedValues_, sizeof(double) * static_cast<size_t>(n));
    return out + n;
}

// Copies the whole cache array without looking at its state, so the values may be stale;
// GetCachedValues is the variant that checks. Either pointer may be null.
void CurveNode::GetCache(double* values, int64_t* time) const
{
    if (values)
        std::memcpy(values, cachedValues_, sizeof cachedValues_);
    if (time)
        *time = cachedTime_;
}

void CurveNode::SetCachedValues(const double* values)
{
    // Reads the full cache array however many values the node writes, so the caller must supply
    // all of it. The cache state and time stay as they are.
    std::memcpy(cachedValues_, values, sizeof cachedValues_);
}

// ---- Snapshots -------------------------------------------------------------------------------

namespace {

void FreeSubRecords(CurveNodeSnapshot* s)
{
    // Visits every slot, not just childCount of them; empty slots are null and FreeSnapshot
    // returns at once on them. The record itself survives with its links cleared, ready to be
    // filled again.
    for (CurveNodeSnapshot*& c : s->children) {
        CurveNode::FreeSnapshot(c);
        c = nullptr;
    }
    CurveNode::FreeSnapshot(s->nextLayer);
    s->nextLayer = nullptr;
    s->childCount = 0;
}

} // namespace

void CurveNode::FreeSnapshot(CurveNodeSnapshot* snapshot)
{
    if (!snapshot)
        return;
    FreeSubRecords(snapshot);
    FbxDelete(snapshot);
}

// The record may be reused, since what it owned is freed first; its links must therefore be null
// or owned by it. Children beyond kMaxChildren are not recorded.
void CurveNode::TakeSnapshot(CurveNode* node, CurveNodeSnapshot* snapshot)
{
    if (!node || !snapshot)
        return;
    FreeSubRecords(snapshot);
    snapshot->layerId = node->layerId_;
    snapshot->candidateState = node->candidateState_;
    snapshot->cacheState = node->cacheState_;
    std::memcpy(snapshot->cachedValues, node->cachedValues_, sizeof snapshot->cachedValues);
    snapshot->cachedTime = node->cachedTime_;
    snapshot->hasCurve = node->curve_ != nullptr;
    if (node->curve_) {
        snapshot->candidateValue = node->curve_->CandidateGet();
        snapshot->candidateTime = node->curve_->CandidateGetTime();
        snapshot->defaultValue = node->curve_->GetDefaultValue();
    }
    const int32_t kept = std::min(node->GetChildCount(), CurveNodeSnapshot::kMaxChildren);
    for (int32_t i = 0; i < kept; ++i) {
        CurveNodeSnapshot* child = FbxNew<CurveNodeSnapshot>();
        if (!child)
            break;
        TakeSnapshot(node->children_[i], child);
        snapshot->children[i] = child;
        // The count is raised only after a child is stored, so a failed allocation leaves a
        // shorter but consistent record.
        snapshot->childCount = i + 1;
    }
    if (node->nextLayer_) {
        CurveNodeSnapshot* next = FbxNew<CurveNodeSnapshot>();
        if (next) {
            TakeSnapshot(node->nextLayer_, next);
            snapshot->nextLayer = next;
        }
    }
}

void CurveNode::RestoreSnapshot(CurveNode* node, const CurveNodeSnapshot* snapshot, bool dropExtraLayers)
{
    if (!node || !snapshot)
        return;
    // Removes layers that the snapshot does not know, judged by id. After a removal n stays put,
    // because its new successor has yet to be checked: with chain 0, 1, 2 and snapshot 0, 2, layer
    // 1 goes and 2 is looked at next from 0.
    if (dropExtraLayers && node->layerId_ == 0) {
        CurveNode* n = node;
        while (n->nextLayer_) {
            const int32_t id = n->nextLayer_->layerId_;
            bool kept = false;
            for (const CurveNodeSnapshot* s = snapshot; s; s = s->nextLayer)
                kept = kept || s->layerId == id;
            CurveNode* next = n->nextLayer_;
            if (!kept)
                node->DetachLayer(id, true);
            if (kept || n->nextLayer_ == next) // kept, or not removable (an out-of-order id)
                n = next;
        }
    }
    CurveNode* n = node;
    // Nodes and records are paired by position, not by id, and the shorter chain ends the walk. No
    // missing layer, child or curve is created here.
    for (const CurveNodeSnapshot* s = snapshot; s && n; s = s->nextLayer, n = n->nextLayer_) {
        n->candidateState_ = s->candidateState;
        n->cacheState_ = s->cacheState;
        std::memcpy(n->cachedValues_, s->cachedValues, sizeof n->cachedValues_);
        n->cachedTime_ = s->cachedTime;
        if (n->curve_ && s->hasCurve) {
            n->curve_->CandidateSet(s->candidateTime, s->candidateValue);
            n->curve_->SetDefaultValue(s->defaultValue);
        }
        for (int32_t i = 0; i < s->childCount && i < n->GetChildCount(); ++i)
            RestoreSnapshot(n->children_[i], s->children[i], false);
    }
}
