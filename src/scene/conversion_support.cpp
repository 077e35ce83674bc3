/*
 * Finds the nodes that miss a scaling factor and rewrites node data to carry one. Collecting only
 * reads the tree and fills a list; GiveScalingFactor then handles one node at a time, covering
 * curves, static value, pivot and, on request, limits. The changes are made in place and nothing
 * records them, so a second call on the same node applies the factor again.
 */
#include "scene/conversion_support.h"

#include "scene/deformation/cluster.h"
#include "scene/deformation/conversion_node_collector.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node.h"
#include "scene/unit.h"

namespace conversion_support {

namespace {

// A node whose scaling was multiplied by k keeps its translation (whose pivot term holds
// (I - S)·sp) at every scaling when sp' = sp / k and so' = so + sp·(1 - 1/k).
void RescaleScalingPivot(FbxNode* node, double k)
{
    const int32_t set = FbxNode::kSourcePivot;
    const FbxVec4 sp = node->GetScalingPivot(set);
    // With a zero pivot both formulas give back the present values, so there is nothing to write.
    if (sp[0] == 0.0 && sp[1] == 0.0 && sp[2] == 0.0)
        return;
    const FbxVec4 so = node->GetScalingOffset(set);
    // Example on one axis: sp = 10, so = 0, k = 2 give keep = 0.5, sp' = 5 and so' = 5. At scaling
    // 3 the old term is 0 + (1 - 3)·10 = -20; the new one, at scaling 6, is 5 + (1 - 6)·5 = -20.
    const double keep = 1.0 - 1.0 / k;
    node->SetScalingPivot(set, FbxVec4(sp[0] / k, sp[1] / k, sp[2] / k, sp[3]));
    node->SetScalingOffset(set, FbxVec4(so[0] + sp[0] * keep, so[1] + sp[1] * keep, so[2] + sp[2] * keep, so[3]));
}

// Flag word and bounds all zero: the record of a node that never had limits.
bool IsDefault(const FbxLimitsRecord& r)
{
    for (int i = 0; i < 3; ++i)
        if (r.minimum[i] != 0.0 || r.maximum[i] != 0.0)
            return false;
    return r.flags == 0;
}

void ScaleRecord(FbxLimitsRecord& r, double k)
{
    // The copy is needed because a negative k swaps the bounds: the new minimum is written before
    // the old one has been read for the maximum.
    const FbxLimitsRecord from = r;
    const bool flip = k < 0.0;
    r.flags = from.flags & ~FbxLimitsRecord::kMinMaxBits;
    for (int i = 0; i < 3; ++i) {
        // Bounds 1 to 4 with k = -2 become -8 to -2. The flags trade places as well, so a lone
        // minimum of 1 turns into a lone maximum of -2.
        r.minimum[i] = (flip ? from.maximum[i] : from.minimum[i]) * k;
        r.maximum[i] = (flip ? from.minimum[i] : from.maximum[i]) * k;
        const bool minOn = (from.flags & (FbxLimitsRecord::kMinXBit << i)) != 0;
        const bool maxOn = (from.flags & (FbxLimitsRecord::kMaxXBit << i)) != 0;
        if (flip ? maxOn : minOn)
            r.flags |= FbxLimitsRecord::kMinXBit << i;
        if (flip ? minOn : maxOn)
            r.flags |= FbxLimitsRecord::kMaxXBit << i;
    }
}

} // namespace

void CollectCutOffRrsNodes(FbxNode* root, bool rootCarriesFactor, FbxDynArray<FbxNode*>& out)
{
    struct Frame {
        FbxNode* node;
        bool parentScaled;
    };
    FbxDynArray<Frame> stack;
    // Children are pushed last to first so that they are popped in child order, which lists
    // parents before their descendants.
    for (int32_t i = root->GetChildCount() - 1; i >= 0; --i)
        if (FbxNode* child = root->GetChild(i))
            if (stack.Add(Frame{child, rootCarriesFactor}) < 0)
                return;
    while (stack.GetCount() > 0) {
        const Frame frame = stack[stack.GetCount() - 1];
        stack.RemoveAt(stack.GetCount() - 1);
        FbxNode* node = frame.node;
        // A direct child of a root without the factor counts as scaled but is not listed. Below
        // such a child A, an "Rrs" node B is listed and counts as scaled, so an "Rrs" child of B
        // is listed too. A child of B with another inherit type is not scaled, which ends the
        // chain there.
        bool scaled = !rootCarriesFactor && node->GetParent() == root;
        if (!scaled && frame.parentScaled) {
            int32_t inherit = FbxTransform::kRrSs;
            node->GetTransformInheritType(inherit);
            if (inherit == FbxTransform::kRrs) {
                if (out.Add(node) < 0)
                    return;
                scaled = true;
            }
        }
        for (int32_t i = node->GetChildCount() - 1; i >= 0; --i)
            if (FbxNode* child = node->GetChild(i))
                if (stack.Add(Frame{child, scaled}) < 0)
                    return;
    }
}

void GiveScalingFactor(FbxNode* node, double k, bool limits)
{
    // Zero is refused because RescaleScalingPivot divides by k.
    if (!node || k == 0.0)
        return;
    ConversionNodeCollector own;
    own.CollectCurveNodes(node);
    const auto& scaling = own.ScalingCurveNodes();
    FbxUnit::ScaleCurveNodes(scaling.begin(), scaling.GetCount(), k);
    const FbxDouble3 s = node->lclScaling.Get();
    node->lclScaling.Set(FbxDouble3{{s[0] * k, s[1] * k, s[2] * k}});
    RescaleScalingPivot(node, k);
    if (limits)
        ScaleLimits(node, false, true, k);
}

void ScaleLimits(FbxNode* node, bool translation, bool scaling, double k)
{
    if (!node || k == 0.0)
        return;
    // Access stays const until a record is known to need scaling; the writable getters are called
    // only for those.
    const FbxNode* constNode = node;
    const FbxTransform& current = constNode->GetTransform();
    const bool t = translation && !IsDefault(current.GetTranslationLimits());
    const bool s = scaling && !IsDefault(current.GetScalingLimits());
    if (!t && !s)
        return;
    if (t)
        ScaleRecord(node->GetTranslationLimits(), k);
    if (s)
        ScaleRecord(node->GetScalingLimits(), k);
    // The records were changed through references, so the node has to be told that its evaluated
    // state is out of date.
    node->InvalidateEvaluation();
}

// If two nodes share a geometry, calling this for both puts m in front twice.
void PremultiplyClusterMatrices(FbxNode* node, const FbxAffineMatrix44& m)
{
    FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry)
        return;
    for (int32_t d = 0; d < geometry->GetDeformerCount(FbxDeformer::kTypeSkin); ++d) {
        auto* skin = static_cast<FbxSkin*>(geometry->GetDeformer(d, FbxDeformer::kTypeSkin, nullptr));
        if (!skin)
            continue;
        for (int32_t c = 0; c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (!cluster)
                continue;
            // Scratch space for the three getters; each product is stored before the next getter
            // reuses it.
            FbxAffineMatrix44 value;
            cluster->SetTransformMatrix(m.Multiply(cluster->GetTransformMatrix(value)));
            cluster->SetTransformLinkMatrix(m.Multiply(cluster->GetTransformLinkMatrix(value)));
            cluster->SetAssociateModelMatrix(m.Multiply(cluster->GetAssociateModelMatrix(value)));
        }
    }
}

} // namespace conversion_support
