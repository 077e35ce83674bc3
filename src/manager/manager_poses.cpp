// The manager's bind-pose services: counting a scene's bind poses and giving skinned nodes
// that no bind pose covers a bind pose of their own.

#include "manager/manager.h"

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "object/object_filter.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node.h"
#include "scene/scene.h"

namespace {

// Matrices closer than this, element by element, count as equal when deciding how to build
// the entries.
constexpr double kLooseTolerance = 0.5;

// Allows a difference of up to 0.5 in each of the 16 elements: a translation of 0.4 still passes
// for the identity, one of 0.6 does not.
bool WithinLoose(const FbxAffineMatrix44& a, const FbxAffineMatrix44& b)
{
    for (int i = 0; i < 16; ++i) {
        double d = a.Data()[i] - b.Data()[i];
        // Written as a negated test so that a NaN element, which fails both comparisons, makes the
        // matrices differ.
        if (!(d <= kLooseTolerance && -d <= kLooseTolerance))
            return false;
    }
    return true;
}

bool InAnyBindPose(const FbxSdkManager* manager, const FbxNode* node)
{
    FbxDynArray<FbxPose*> poses;
    FbxDynArray<int32_t> indexes;
    return FbxPose::FindBindPosesWithNode(manager, node, poses, indexes);
}

// A bind pose covers the node itself or another node that shares its geometry.
bool IsCovered(const FbxSdkManager* manager, FbxNode* node, const FbxGeometry* geometry)
{
    if (InAnyBindPose(manager, node))
        return true;
    int32_t users = geometry->GetNodeCount();
    if (users < 2)
        return false;
    for (int32_t i = 0; i < users; ++i) {
        FbxNode* other = geometry->GetNode(i);
        if (other && other != node && InAnyBindPose(manager, other))
            return true;
    }
    return false;
}

// Read for the whole skin first, because the choice between stored and derived matrices needs all
// clusters before an entry is written. A null cluster keeps a record too, so record c stays
// cluster c.
struct ClusterMatrices {
    FbxCluster* cluster;
    FbxAffineMatrix44 transform;
    FbxAffineMatrix44 transformLink;
};

} // namespace

int32_t FbxSdkManager::BindPoseCount(const FbxScene* scene)
{
    if (!scene)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < scene->PoseCount(); ++i) {
        const FbxPose* pose = scene->PoseAt(i);
        if (pose && pose->IsBindPose())
            ++count;
    }
    return count;
}

// Makes at most one pose per call and shares it among the nodes it fills in. Giving up on a failed
// allocation leaves the entries added for earlier nodes in place.
void FbxSdkManager::CreateMissingBindPoses(FbxScene* scene)
{
    if (!scene)
        return;
    FbxPose* made = nullptr;
    FbxObjectFilter isNode = FbxObjectFilter::ByClass(FbxNode::ClassId);
    const FbxAffineMatrix44 identity;
    for (int32_t n = 0; n < scene->RootProperty().SourceObjectCount(isNode); ++n) {
        FbxNode* node = static_cast<FbxNode*>(scene->RootProperty().SourceObjectAt(isNode, n));
        FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
        if (!geometry || geometry->GetDeformerCount(1) == 0)
            continue;
        // A node already in the new pose got there as a bone of an earlier node. IsCovered would
        // find it there and skip it, so that case is let through and the node's own skin is still
        // handled.
        bool inMade = made && made->Find(node) >= 0;
        if (!inMade && IsCovered(this, node, geometry))
            continue;

        FbxSkin* skin = static_cast<FbxSkin*>(geometry->GetDeformer(0, 1, nullptr));
        FbxDynArray<ClusterMatrices> clusters;
        bool identityLinks = true;
        bool sameTransforms = true;
        for (int32_t c = 0, clusterCount = skin->GetClusterCount(); c < clusterCount; ++c) {
            ClusterMatrices record{skin->GetCluster(c), {}, {}};
            if (record.cluster) {
                record.cluster->GetTransformMatrix(record.transform);
                record.cluster->GetTransformLinkMatrix(record.transformLink);
            }
            if (!WithinLoose(record.transformLink, identity))
                identityLinks = false;
            if (clusters.GetCount() > 0 && !WithinLoose(record.transform, clusters[0].transform))
                sameTransforms = false;
            if (clusters.Add(record) < 0)
                return;
        }

        if (!made) {
            made = FbxPose::Create(this, "FbxSDKBindPose");
            if (!made)
                return;
            // The mark matters to the rest of the loop: later nodes that share a geometry with one
            // added here count as covered only if this is a bind pose.
            made->SetIsBindPose(true);
            scene->AddPose(made);
        }

        // Bones bound at the identity while the geometry's transforms differ carry no usable
        // link matrices: derive them from the node's transform, as for a moved node.
        FbxAffineMatrix44 global = node->EvaluateGlobalTransform(FbxTimeValue(0));
        // A parentless node is not treated as moved, whatever its global transform. A parented one
        // at translation 10 is, even when its clusters hold usable link matrices.
        bool derived = (node->GetParent() && !WithinLoose(global, identity)) ||
                       (clusters.GetCount() > 0 && identityLinks && !sameTransforms);
        FbxAffineMatrix44 nodeMatrix = derived ? global : (clusters.GetCount() > 0 ? clusters[0].transform : identity);
        FbxAffineMatrix44 inverseGlobal = global.Inverse();
        for (int32_t c = 0; c < clusters.GetCount(); ++c) {
            FbxNode* link = (clusters[c].cluster ? clusters[c].cluster->GetLink() : nullptr);
            if (!link)
                continue;
            if (c == 0)
                made->Add(node, FbxMatrix44(nodeMatrix), false, true);
            const ClusterMatrices& m = clusters[c];
            // Algebraically the derived form is global * inverse(transform) * transformLink: the
            // bone keeps its place relative to the geometry and follows the node. With pure
            // translations of 10 for the node, 2 for the transform and 5 for the link, the inner
            // product is -5 + 2 - 10 = -13, and its inverse puts the bone at 13, still 3 from the
            // node.
            FbxAffineMatrix44 linkMatrix =
                derived ? m.transformLink.Inverse().Multiply(m.transform).Multiply(inverseGlobal).Inverse()
                        : m.transformLink;
            made->Add(link, FbxMatrix44(linkMatrix), false, true);
        }
    }
}
