/*
 * Reduces a blend channel to one shape, the target with the highest full weight.
 */
#include "fileio/fbx/blend_targets.h"

#include "scene/deformation/blend_shape_channel.h"

FbxShape* FbxSingleTargetShape(const FbxBlendShapeChannel* channel)
{
    if (!channel)
        return nullptr;
    FbxShape* best = nullptr;
    double bestWeight = 0.0;
    for (int32_t t = 0, n = channel->GetTargetShapeCount(); t < n; ++t) {
        FbxShape* shape = channel->GetTargetShape(t);
        const double weight = channel->GetTargetShapeFullWeight(t);
        // The strict comparison keeps the earlier of equal weights: 50, 100, 100 picks the second.
        if (shape && (!best || weight > bestWeight)) {
            best = shape;
            bestWeight = weight;
        }
    }
    return best;
}
