/*
 * Moves an array of control points to their shape at a given time, by blend-shape targets and by
 * skin clusters, in place on the caller's array. Init binds one node and geometry, takes the first
 * layer of the current animation stack and allocates per-point scratch buffers; DeformBlendShapes
 * and DeformSkin refuse to run without it. Blend shapes must come before skinning, because targets
 * are measured against the points passed in. Skinning turns each linked cluster into one matrix,
 * with link positions from the pose or the animation, and blends the matrices or their dual
 * quaternions by weight.
 */
#include "scene/deformation/deform_evaluator.h"

#include "foundation/dyn_array.h"
#include "foundation/memory.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

// A pose's nodes sorted by address: the first entry of a node in O(log n), as FbxPose::Find
// answers it by a walk of the entries.
class DeformPoseIndex {
public:
    explicit DeformPoseIndex(FbxPose* pose)
    {
        const int32_t count = pose ? pose->GetCount() : 0;
        if (!entries_.Reserve(count > 0 ? count : 1))
            return;
        // Entries without a node are left out, but the index stored is the position in the pose,
        // so it can be passed straight to GetMatrix and IsLocalMatrix.
        for (int32_t i = 0; i < count; ++i)
            if (FbxNode* node = pose->GetNode(i))
                entries_.Add(Entry{node, i});
        // Ties on the node are broken by the pose index, so lower_bound lands on the earliest
        // entry when a node is listed twice: entries 2 and 5 of one node answer 2. std::less is
        // used because plain < on unrelated pointers has no guaranteed order.
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.node != b.node ? std::less<const FbxNode*>()(a.node, b.node) : a.index < b.index;
        });
        ready_ = true;
    }
    // False when memory ran out: the pose is then searched entry by entry.
    bool IsReady() const { return ready_; }
    int32_t Find(const FbxNode* node) const
    {
        const Entry* found = std::lower_bound(entries_.begin(), entries_.end(), node, [](const Entry& e, const FbxNode* n) {
            return std::less<const FbxNode*>()(e.node, n);
        });
        return found != entries_.end() && found->node == node ? found->index : -1;
    }

private:
    struct Entry {
        const FbxNode* node;
        int32_t index;
    };
    FbxDynArray<Entry> entries_;
    bool ready_ = false;
};

namespace {

// Typed per-point buffers: the count sits in front of the elements so release can destroy them.
template <typename T>
T* AllocateArray(int32_t count)
{
    if (count <= 0)
        return nullptr;
    // The header is at least one alignment unit, so the elements stay as aligned as the block
    // itself. The count occupies its last bytes: with an alignment of 16 and an 8-byte size_t, the
    // header is 16 bytes and the count sits in bytes 8 to 15.
    const size_t header = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    // Rejects a count whose byte size would wrap around size_t and yield a block too small for the
    // constructors below.
    if (static_cast<size_t>(count) > (SIZE_MAX - header) / sizeof(T))
        return nullptr;
    auto* block = static_cast<unsigned char*>(FbxMemAlloc(header + static_cast<size_t>(count) * sizeof(T)));
    if (!block)
        return nullptr;
    const size_t stored = static_cast<size_t>(count);
    std::memcpy(block + header - sizeof(size_t), &stored, sizeof(size_t));
    T* elements = reinterpret_cast<T*>(block + header);
    for (int32_t i = 0; i < count; ++i)
        ::new (elements + i) T();
    return elements;
}

// Takes only pointers from AllocateArray, as it steps back over the header to find the count and
// the start of the block; the header formula must match the one there. The pointer is reset to
// null, so releasing twice does nothing the second time.
template <typename T>
void FreeArray(T*& elements)
{
    if (!elements)
        return;
    const size_t header = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    unsigned char* block = reinterpret_cast<unsigned char*>(elements) - header;
    size_t count = 0;
    std::memcpy(&count, block + header - sizeof(size_t), sizeof(size_t));
    for (size_t i = 0; i < count; ++i)
        elements[i].~T();
    FbxMemFree(block);
    elements = nullptr;
}

// These buffers have no count header, so they must go to FreeDoubles and not to FreeArray.
double* AllocateDoubles(int32_t count)
{
    return count > 0 ? FbxMemAllocArray<double>(static_cast<size_t>(count)) : nullptr;
}

void FreeDoubles(double*& values)
{
    FbxMemFree(values);
    values = nullptr;
}

// Scales the translation and the last element along with the rest, so that adding up such matrices
// gives the weighted sum of whole transforms.
FbxAffineMatrix44 ScaledAll(const FbxAffineMatrix44& m, double s)
{
    FbxAffineMatrix44 out;
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = m.Data()[i] * s;
    return out;
}

void SetZero(FbxAffineMatrix44& m)
{
    for (int i = 0; i < 16; ++i)
        m.Data()[i] = 0.0;
}

bool IsSourceOf(const FbxObject* source, const FbxObject* destination)
{
    const int32_t count = destination->SourceObjectCount();
    for (int32_t i = 0; i < count; ++i)
        if (destination->SourceObjectAt(i) == source)
            return true;
    return false;
}

// The curves of later layers play no part in the evaluation, since only the layer at index 0 is
// used.
FbxAnimLayer* FirstLayer(FbxAnimStack* stack)
{
    if (!stack)
        return nullptr;
    return static_cast<FbxAnimLayer*>(
        stack->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxAnimLayer::ClassId), 0));
}

// The geometry's deformers of one type in order, its sources walked once (indexing them one by
// one rescans the sources).
template <typename Visit>
void ForEachDeformer(const FbxGeometry* geometry, int32_t type, Visit&& visit)
{
    const int32_t sourceCount = geometry->SourceObjectCount();
    for (int32_t i = 0; i < sourceCount; ++i) {
        FbxObject* source = geometry->SourceObjectAt(i);
        if (source && source->Is<FbxDeformer>() &&
            FbxGeometry::DeformerTypeOf(static_cast<FbxDeformer*>(source)) == type)
            visit(static_cast<FbxDeformer*>(source));
    }
}

// Init uses this total to decide whether the work buffer is needed at all.
int32_t BlendShapeChannelCount(const FbxGeometry* geometry)
{
    int32_t total = 0;
    ForEachDeformer(geometry, FbxDeformer::kTypeBlendShape, [&](FbxDeformer* deformer) {
        total += static_cast<FbxBlendShape*>(deformer)->GetBlendShapeChannelCount();
    });
    return total;
}

// Adds (target - base) * factor to every point the target has.
void ApplyTarget(FbxVec4* work, const FbxVec4* base, int32_t pointCount, const FbxShape* target, double factor)
{
    const FbxVec4* targetPoints = target->GetControlPoints();
    const int32_t targetCount = target->GetControlPointsCount();
    const int32_t count = targetCount < pointCount ? targetCount : pointCount;
    if (!targetPoints)
        return;
    for (int32_t k = 0; k < count; ++k)
        for (int c = 0; c < 4; ++c)
            work[k][c] += (targetPoints[k][c] - base[k][c]) * factor;
}

// The clusters with a link of every skin, skins and clusters in order.
template <typename Visit>
void ForEachLinkedCluster(FbxGeometry* geometry, Visit&& visit)
{
    ForEachDeformer(geometry, FbxDeformer::kTypeSkin, [&](FbxDeformer* deformer) {
        auto* skin = static_cast<FbxSkin*>(deformer);
        // The skin's sources walked once: indexing clusters one by one rescans them.
        const int32_t sourceCount = skin->SourceObjectCount();
        for (int32_t i = 0; i < sourceCount; ++i) {
            FbxObject* source = skin->SourceObjectAt(i);
            if (!source || !source->Is<FbxCluster>())
                continue;
            auto* cluster = static_cast<FbxCluster*>(source);
            if (cluster->GetLink())
                visit(cluster);
        }
    });
}

// The node's entry in the pose: through the pass's index when there is one.
int32_t FindInPose(FbxPose* pose, const FbxNode* node, const DeformPoseIndex* index)
{
    if (index && index->IsReady())
        return node ? index->Find(node) : -1;
    return pose->Find(node);
}

// Looks for the node in the pose first and falls back to the animation at the given time.
// parentGlobalMatrix is used only when the pose entry is local; a global entry or a node missing
// from the pose ignores it.
FbxAffineMatrix44 GlobalPosition(FbxNode* node, const FbxTimeValue& time, FbxPose* pose,
                                 const FbxAffineMatrix44* parentGlobalMatrix, const DeformPoseIndex* poseIndex)
{
    if (!node)
        return FbxAffineMatrix44();
    // A chain of local rest-pose entries is walked upward iteratively: a deep hierarchy from a
    // file never deepens the call stack.
    if (pose) {
        const int32_t index = FindInPose(pose, node, poseIndex);
        if (index >= 0) {
            if (pose->IsBindPose() || !pose->IsLocalMatrix(index))
                return GetPoseMatrix(pose, index);
            FbxAffineMatrix44 local = GetPoseMatrix(pose, index);
            if (parentGlobalMatrix)
                return parentGlobalMatrix->Multiply(local);
            // Each local parent entry is multiplied on the left of what has been gathered. For a
            // node entry L, a local parent entry P and a global grandparent entry G, the result is
            // G * (P * L). The walk ends at a global entry, at a parent the pose lacks, whose
            // animated global transform is used, or above the topmost node.
            for (FbxNode* parent = node->GetParent();; parent = parent->GetParent()) {
                if (!parent)
                    return local;
                const int32_t parentIndex = FindInPose(pose, parent, poseIndex);
                if (parentIndex < 0)
                    return parent->EvaluateGlobalTransform(time).Multiply(local);
                const FbxAffineMatrix44 parentMatrix = GetPoseMatrix(pose, parentIndex);
                if (!pose->IsLocalMatrix(parentIndex))
                    return parentMatrix.Multiply(local);
                local = parentMatrix.Multiply(local);
            }
        }
    }
    return node->EvaluateGlobalTransform(time);
}

} // namespace

// This offset applies to the node's attribute and is not inherited by child nodes, so it has to be
// multiplied in separately from the global transform.
FbxAffineMatrix44 GetGeometricMatrix(const FbxNode* node)
{
    if (!node)
        return FbxAffineMatrix44();
    return FbxAffineMatrix44::FromTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                                      node->GetGeometricScaling(0));
}

FbxAffineMatrix44 GetPoseMatrix(FbxPose* pose, int32_t index)
{
    FbxAffineMatrix44 out;
    if (!pose)
        return out;
    const FbxMatrix44 m = pose->GetMatrix(index);
    // The sixteen values are copied as they are, without splitting the matrix into translation,
    // rotation and scaling, so both types must keep them in the same order.
    std::memcpy(out.Data(), m.Data(), sizeof(double) * 16);
    return out;
}

FbxAffineMatrix44 GetGlobalPosition(FbxNode* node, const FbxTimeValue& time, FbxPose* pose,
                                    const FbxAffineMatrix44* parentGlobalMatrix)
{
    return GlobalPosition(node, time, pose, parentGlobalMatrix, nullptr);
}

// Can be called again to bind another geometry, since it starts by releasing the old state; a
// failed call therefore leaves the evaluator unbound. The geometry must be a direct source of the
// node, and the scene needs a current animation stack with a layer. Buffers are sized for the
// point count read here, so a later change of that count calls for a new Init.
bool DeformEvaluator::Init(FbxNode* node, FbxGeometry* geometry)
{
    Release();
    if (!node || !geometry || !IsSourceOf(geometry, node))
        return false;
    FbxScene* scene = node->GetScene();
    if (!scene)
        return false;
    FbxAnimLayer* layer = FirstLayer(scene->CurrentAnimStack());
    if (!layer)
        return false;

    node_ = node;
    geometry_ = geometry;
    layer_ = layer;
    pointCount_ = geometry->GetControlPointsCount();
    if (pointCount_ < 0)
        pointCount_ = 0;
    bool ok = true;
    // Having no buffer is a valid state: DeformBlendShapes reads a null workPoints_ as nothing to
    // do.
    if (pointCount_ > 0 && BlendShapeChannelCount(geometry) > 0)
        ok = (workPoints_ = AllocateArray<FbxVec4>(pointCount_)) != nullptr;
    if (ok && pointCount_ > 0 && geometry->GetDeformerCount(FbxDeformer::kTypeSkin) > 0) {
        linearPoints_ = AllocateArray<FbxVec4>(pointCount_);
        dualQuaternionPoints_ = AllocateArray<FbxVec4>(pointCount_);
        pointMatrices_ = AllocateArray<FbxAffineMatrix44>(pointCount_);
        pointWeights_ = AllocateDoubles(pointCount_);
        pointDualQuaternions_ = AllocateArray<FbxDualQuat>(pointCount_);
        blendWeights_ = AllocateDoubles(pointCount_);
        ok = linearPoints_ && dualQuaternionPoints_ && pointMatrices_ && pointWeights_ && pointDualQuaternions_ &&
             blendWeights_;
    }
    // Some buffers may have been allocated before one failed; Release frees those and leaves the
    // null ones.
    if (!ok) {
        Release();
        return false;
    }
    initialised_ = true;
    return true;
}

// Frees the scratch buffers only; the node, geometry and layer are not owned and are just
// forgotten.
void DeformEvaluator::Release()
{
    FreeArray(workPoints_);
    FreeArray(linearPoints_);
    FreeArray(dualQuaternionPoints_);
    FreeArray(pointMatrices_);
    FreeDoubles(pointWeights_);
    FreeArray(pointDualQuaternions_);
    FreeDoubles(blendWeights_);
    node_ = nullptr;
    geometry_ = nullptr;
    layer_ = nullptr;
    pointCount_ = 0;
    initialised_ = false;
}

// The array must hold at least pointCount_ points and is both the base shape and the result.
// Returning true does not mean that a point moved.
bool DeformEvaluator::DeformBlendShapes(FbxVec4* points, const FbxTimeValue& time)
{
    if (!initialised_ || !points)
        return false;
    if (!workPoints_)
        return true; // no channel, or no point: nothing to mix
    // The mix is built in a copy so that points keeps the base shape until every channel has been
    // applied; each target's offset is measured from it.
    for (int32_t k = 0; k < pointCount_; ++k)
        workPoints_[k] = points[k];

    // Channels and targets are listed by walking their holders' sources once each (indexing
    // them one by one rescans the sources); the list is reused from channel to channel.
    FbxDynArray<const FbxShape*> targets;
    ForEachDeformer(geometry_, FbxDeformer::kTypeBlendShape, [&](FbxDeformer* deformer) {
        auto* blendShape = static_cast<FbxBlendShape*>(deformer);
        const int32_t sourceCount = blendShape->SourceObjectCount();
        for (int32_t c = 0; c < sourceCount; ++c) {
            FbxObject* source = blendShape->SourceObjectAt(c);
            if (!source || !source->Is<FbxBlendShapeChannel>())
                continue;
            auto* channel = static_cast<FbxBlendShapeChannel*>(source);
            // The percentage comes only from a curve on the bound layer, so a channel without one
            // adds nothing.
            FbxAnimCurve* curve = channel->deformPercent.GetCurve(layer_, "DeformPercent", nullptr, false);
            if (!curve)
                continue;
            const double percent = static_cast<double>(curve->Evaluate(time));
            targets.Clear();
            const int32_t channelSources = channel->SourceObjectCount();
            for (int32_t i = 0; i < channelSources; ++i) {
                FbxObject* target = channel->SourceObjectAt(i);
                if (target && target->Is<FbxShape>() && targets.Add(static_cast<const FbxShape*>(target)) < 0)
                    return; // no memory: the channels left are not mixed
            }
            // Full weights are read through the target count, so a file with fewer weights
            // than targets never reads past its weight list (missing ones count as 100).
            const int32_t targetCount = targets.GetCount();
            if (targetCount <= 0)
                continue;
            // Target i is reached exactly at its full weight; between two neighbouring full
            // weights the shape blends from the lower target (the base below the first, at 0)
            // to the upper one, so it moves continuously with the percentage. At or below 0
            // and past the last full weight nothing is applied.
            if (!(percent > 0.0))
                continue;
            const double* fullWeights = channel->GetTargetShapeFullWeights();
            const int32_t fullWeightCount = channel->GetFullWeightsCount();
            double lower = 0.0;
            for (int32_t i = 0; i < targetCount; ++i) {
                const double upper =
                    i < fullWeightCount ? fullWeights[i] : FbxBlendShapeChannel::kDefaultFullWeight;
                // With full weights 50 and 100, a percentage of 25 falls in the first span and
                // applies the first target at 0.5. A percentage of 75 falls in the second span,
                // where t = (75 - 50) / (100 - 50) = 0.5, so the first and second targets each get
                // 0.5.
                if (lower < percent && percent <= upper) {
                    // Equal or unordered weights never get here with a zero span; an
                    // infinite weight from a file gives no usable share.
                    const double t = (percent - lower) / (upper - lower);
                    if (t >= 0.0 && t <= 1.0) {
                        if (i > 0)
                            ApplyTarget(workPoints_, points, pointCount_, targets[i - 1], 1.0 - t);
                        ApplyTarget(workPoints_, points, pointCount_, targets[i], t);
                    }
                }
                // Moves the span on even when it did not match, so the next target starts from
                // this one's full weight.
                lower = upper;
            }
        }
    });
    for (int32_t k = 0; k < pointCount_; ++k)
        points[k] = workPoints_[k];
    return true;
}

// Entry point for a single cluster: without a pose index, each lookup searches the pose itself.
FbxAffineMatrix44 DeformEvaluator::ComputeClusterMatrix(FbxCluster* cluster, const FbxTimeValue& time,
                                                        const FbxAffineMatrix44& globalMatrix, FbxPose* pose) const
{
    return ClusterMatrix(cluster, time, globalMatrix, pose, nullptr);
}

FbxAffineMatrix44 DeformEvaluator::ClusterMatrix(FbxCluster* cluster, const FbxTimeValue& time,
                                                 const FbxAffineMatrix44& globalMatrix, FbxPose* pose,
                                                 const DeformPoseIndex* index) const
{
    // The reference is the geometry's transform at binding time, with the geometric offset on the
    // right so that it is applied to the point first.
    FbxAffineMatrix44 referenceInit;
    cluster->GetTransformMatrix(referenceInit);
    referenceInit = referenceInit.Multiply(GetGeometricMatrix(geometry_ ? geometry_->GetNode(0) : nullptr));

    FbxNode* link = cluster->GetLink();
    FbxNode* associate = cluster->GetAssociateModel();
    // The mode tested here is the cluster's own, while the skinning passes use the one handed down
    // from the first cluster. An additive cluster without an associate model takes the ordinary
    // formula below.
    if (cluster->GetLinkMode() == FbxCluster::kLinkAdditive && associate) {
        FbxAffineMatrix44 associateInit;
        cluster->GetAssociateModelMatrix(associateInit);
        associateInit = associateInit.Multiply(GetGeometricMatrix(associate));
        const FbxAffineMatrix44 associateCurrent = GlobalPosition(associate, time, pose, nullptr, index);
        FbxAffineMatrix44 linkInit;
        cluster->GetTransformLinkMatrix(linkInit);
        linkInit = linkInit.Multiply(GetGeometricMatrix(link));
        const FbxAffineMatrix44 linkCurrent = GlobalPosition(link, time, pose, nullptr, index);
        // Measures the link's motion relative to the associate model, so globalMatrix has no part
        // in this branch. The outer pair of referenceInit and its inverse carries the point out of
        // the geometry's space and back into it.
        return referenceInit.Inverse()
            .Multiply(associateInit)
            .Multiply(associateCurrent.Inverse())
            .Multiply(linkCurrent)
            .Multiply(linkInit.Inverse())
            .Multiply(referenceInit);
    }
    FbxAffineMatrix44 linkInit;
    cluster->GetTransformLinkMatrix(linkInit);
    const FbxAffineMatrix44 linkCurrent = GlobalPosition(link, time, pose, nullptr, index);
    // Read from right to left, a point goes from the geometry's space to the world at binding
    // time, into the link's space, back to the world with the link's current position, and into
    // the space of globalMatrix. If the link has not moved and globalMatrix equals referenceInit,
    // the factors cancel and the point stays put.
    return globalMatrix.Inverse().Multiply(linkCurrent).Multiply(linkInit.Inverse().Multiply(referenceInit));
}

void DeformEvaluator::LinearSkinning(FbxVec4* points, const FbxTimeValue& time, const FbxAffineMatrix44& globalMatrix,
                                     FbxPose* pose, const DeformPoseIndex* index, int32_t linkMode)
{
    // Additive clusters are multiplied together and so start from identity; the other modes add up
    // weighted matrices and start from zero.
    for (int32_t p = 0; p < pointCount_; ++p) {
        if (linkMode == FbxCluster::kLinkAdditive)
            pointMatrices_[p].SetIdentity();
        else
            SetZero(pointMatrices_[p]);
        pointWeights_[p] = 0.0;
    }

    ForEachLinkedCluster(geometry_, [&](FbxCluster* cluster) {
        const FbxAffineMatrix44 m = ClusterMatrix(cluster, time, globalMatrix, pose, index);
        const int32_t entries = cluster->GetControlPointIndexCount();
        for (int32_t e = 0; e < entries; ++e) {
            int32_t p = 0;
            double w = 0.0;
            // The index p is used on the per-point buffers without a further check, so
            // GetInfluence has to refuse any outside 0 to pointCount_ - 1.
            if (!cluster->GetInfluence(e, pointCount_, p, w) || w == 0.0)
                continue;
            FbxAffineMatrix44 weighted = ScaledAll(m, w);
            if (linkMode == FbxCluster::kLinkAdditive) {
                // Adding 1 - w on the diagonal gives w * m + (1 - w) * identity, so a weight of
                // 0.25 moves the point a quarter of the way.
                for (int d = 0; d < 4; ++d)
                    weighted[d][d] += 1.0 - w;
                // The new matrix goes on the left, so clusters act one after the other and their
                // order affects the result. The weight of 1 only marks the point as touched.
                pointMatrices_[p] = weighted.Multiply(pointMatrices_[p]);
                pointWeights_[p] = 1.0;
            } else {
                double* sum = pointMatrices_[p].Data();
                for (int i = 0; i < 16; ++i)
                    sum[i] += weighted.Data()[i];
                pointWeights_[p] += w;
            }
        }
    });

    for (int32_t p = 0; p < pointCount_; ++p) {
        const double s = pointWeights_[p];
        // Points that no cluster influences keep their input position, and skipping them also
        // avoids a division by zero below.
        if (s == 0.0)
            continue;
        const FbxVec4 input = points[p];
        FbxVec4 out = pointMatrices_[p].TransformPoint(input);
        // With weights 0.5 and 0.3 the sum s is 0.8: normalising divides the result by 0.8, while
        // total-one adds 0.2 of the input point. Other modes keep the weighted result as it is.
        if (linkMode == FbxCluster::kLinkNormalize) {
            for (int c = 0; c < 4; ++c)
                out[c] /= s;
        } else if (linkMode == FbxCluster::kLinkTotalOne) {
            for (int c = 0; c < 4; ++c)
                out[c] += input[c] * (1.0 - s);
        }
        points[p] = out;
    }
}

void DeformEvaluator::DualQuaternionSkinning(FbxVec4* points, const FbxTimeValue& time,
                                             const FbxAffineMatrix44& globalMatrix, FbxPose* pose,
                                             const DeformPoseIndex* index, int32_t linkMode)
{
    for (int32_t p = 0; p < pointCount_; ++p) {
        pointDualQuaternions_[p] = FbxDualQuat(FbxQuat(0, 0, 0, 0), FbxQuat(0, 0, 0, 0));
        pointWeights_[p] = 0.0;
    }

    ForEachLinkedCluster(geometry_, [&](FbxCluster* cluster) {
        const FbxAffineMatrix44 m = ClusterMatrix(cluster, time, globalMatrix, pose, index);
        // Only the rotation and translation of the cluster matrix go into the dual quaternion, so
        // scaling in it does not reach the points in this pass.
        const FbxDualQuat d = FbxDualQuat::FromRotationTranslation(m.GetRotationQuat(), m.GetTranslation());
        const int32_t entries = cluster->GetControlPointIndexCount();
        for (int32_t e = 0; e < entries; ++e) {
            int32_t p = 0;
            double w = 0.0;
            if (!cluster->GetInfluence(e, pointCount_, p, w) || w == 0.0)
                continue;
            const FbxDualQuat weighted = d.MulScalar(w);
            FbxDualQuat& sum = pointDualQuaternions_[p];
            if (linkMode == FbxCluster::kLinkAdditive) {
                sum = weighted;
                pointWeights_[p] = 1.0;
            } else {
                // Keep every contribution in the hemisphere of the sum so opposite-signed
                // quaternions of one rotation do not cancel out. The first one lands on zero.
                if (sum.RealConst().DotProduct(d.RealConst()) >= 0.0)
                    sum.AddInPlace(weighted);
                else
                    sum.SubInPlace(weighted);
                // The weight is added even when the contribution was subtracted, since that only
                // flips its sign. With a real part of 0.5 in the sum and an opposite one of -1 at
                // weight 0.5, subtracting gives 1 where adding would give 0.
                pointWeights_[p] += w;
            }
        }
    });

    for (int32_t p = 0; p < pointCount_; ++p) {
        const double s = pointWeights_[p];
        // Must come before Normalize, as an untouched point still holds the all-zero dual
        // quaternion, which has no length to divide by.
        if (s == 0.0)
            continue;
        FbxDualQuat q = pointDualQuaternions_[p];
        q.Normalize();
        const FbxVec4 input = points[p];
        const FbxVec4 moved = q.TransformPoint(input);
        // Normalising removed the weight sum; put it back so the link modes see what the
        // linear pass hands them (the weighted sum of transforms, W copied).
        FbxVec4 out(moved[0] * s, moved[1] * s, moved[2] * s, input[3]);
        if (linkMode == FbxCluster::kLinkNormalize) {
            for (int c = 0; c < 4; ++c)
                out[c] /= s;
        } else if (linkMode == FbxCluster::kLinkTotalOne) {
            for (int c = 0; c < 4; ++c)
                out[c] += input[c] * (1.0 - s);
        }
        points[p] = out;
    }
}

// Returns false when the evaluator is not bound, the geometry has no skin or the blend weights
// cannot be read. A null globalMatrix is replaced by a default-constructed one.
bool DeformEvaluator::DeformSkin(FbxVec4* points, const FbxTimeValue& time, const FbxAffineMatrix44* globalMatrix,
                                 FbxPose* pose)
{
    if (!initialised_ || !points)
        return false;
    auto* skin = static_cast<FbxSkin*>(geometry_->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    if (!skin)
        return false;
    // Without points or skin buffers there is nothing to compute, and the points are left
    // unchanged.
    if (pointCount_ == 0 || !pointMatrices_)
        return true;
    const FbxAffineMatrix44 global = globalMatrix ? *globalMatrix : FbxAffineMatrix44();
    // The first skin supplies the skinning type and blend weights, and its first cluster the link
    // mode, for the whole call; the passes themselves visit the linked clusters of every skin.
    const FbxCluster* first = skin->GetCluster(0);
    const int32_t linkMode = first ? first->GetLinkMode() : FbxCluster::kLinkNormalize;
    // Built once per call and shared by all clusters, so a large pose is not searched from the
    // start for each link and its parents.
    const DeformPoseIndex poseIndex(pose);
    const DeformPoseIndex* index = pose ? &poseIndex : nullptr;

    switch (skin->GetSkinningType()) {
    case FbxSkin::kSkinningDefault:
    case FbxSkin::kSkinningLinear:
        LinearSkinning(points, time, global, pose, index, linkMode);
        break;
    case FbxSkin::kSkinningDualQuaternion:
        DualQuaternionSkinning(points, time, global, pose, index, linkMode);
        break;
    case FbxSkin::kSkinningBlend: {
        // Both halves start from the given points, so a blend-shape pass before is kept.
        for (int32_t p = 0; p < pointCount_; ++p) {
            linearPoints_[p] = points[p];
            dualQuaternionPoints_[p] = points[p];
        }
        // The two passes share pointWeights_, which works because they run one after the other and
        // each resets it before use.
        LinearSkinning(linearPoints_, time, global, pose, index, linkMode);
        DualQuaternionSkinning(dualQuaternionPoints_, time, global, pose, index, linkMode);
        // Blend weights are listed by control-point index; unlisted points weigh 0 (linear).
        if (!skin->GetBlendWeightsPerControlPoint(pointCount_, blendWeights_))
            return false;
        for (int32_t p = 0; p < pointCount_; ++p) {
            const double w = blendWeights_[p];
            // The weight is the dual-quaternion share: with w = 0.25, a dual-quaternion x of 4 and
            // a linear x of 8, the result is 1 + 6 = 7.
            for (int c = 0; c < 4; ++c)
                points[p][c] = dualQuaternionPoints_[p][c] * w + linearPoints_[p][c] * (1.0 - w);
        }
        break;
    }
    // An unknown skinning type leaves the points as they were and still returns true.
    default:
        break;
    }
    return true;
}
