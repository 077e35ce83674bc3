#pragma once
// What unit and axis conversions share: finding the "Rrs" nodes that a factor carried by their
// parent's scaling does not reach, and giving such a node the factor itself.

#include "foundation/dyn_array.h"

class FbxAffineMatrix44;
class FbxNode;

namespace conversion_support {

// The "Rrs" nodes below root that lose a factor put into scalings: such a node leaves out its
// parent's own scaling, so it needs the factor itself exactly when its parent's scaling took
// it (the root when it carries the factor, a direct child when it does not, or a node found
// here). Depth first with an explicit stack.
void CollectCutOffRrsNodes(FbxNode* root, bool rootCarriesFactor, FbxDynArray<FbxNode*>& out);

// Multiplies the node's "Lcl Scaling" and its scaling curves by k (not 0) and moves its scaling
// pivot so that its translation stays what it was at every scaling; with limits, its scaling
// limits follow.
void GiveScalingFactor(FbxNode* node, double k, bool limits);

// Multiplies the bounds of the node's translation and/or scaling limits by k (not 0); a
// negative k also exchanges minimum and maximum, flags included, so the limits keep holding
// the same values scaled. A node without limits of its own is not touched.
void ScaleLimits(FbxNode* node, bool translation, bool scaling, double k);

// Puts m in front of the transform, link and associate-model matrices of every cluster of every
// skin of the node's geometry.
void PremultiplyClusterMatrices(FbxNode* node, const FbxAffineMatrix44& m);

} // namespace conversion_support
