/*
 * Grows, resizes and copies two parallel arrays so that entry i of one always belongs to entry i
 * of the other. Resize and CopyFrom prepare new blocks in local arrays and swap them in once
 * nothing can fail any more; the old blocks go away with the locals.
 */
#include "scene/deformation/control_point_weights.h"

#include <cstring>

bool FbxControlPointWeights::Add(int32_t index, double weight)
{
    if (indices_.Add(index) < 0)
        return false;
    // The index is already appended here, so it is taken off again to keep both counts equal.
    if (weights_.Add(weight) < 0) {
        indices_.RemoveAt(indices_.GetCount() - 1);
        return false;
    }
    return true;
}

bool FbxControlPointWeights::Resize(int32_t count)
{
    if (count < 0)
        return false;
    if (count == 0) {
        Free();
        return true;
    }
    // Both new blocks are made before either array changes.
    FbxDynArray<int32_t> indices;
    FbxDynArray<double> weights;
    if (!indices.ResizeUnfilled(count) || !weights.ResizeUnfilled(count))
        return false;
    // Growing from 3 to 5 pairs keeps 3 and zeroes 2; shrinking from 5 to 3 keeps 3 and zeroes
    // none.
    const int32_t kept = count < GetCount() ? count : GetCount();
    if (kept > 0) {
        std::memcpy(indices.GetData(), indices_.GetData(), static_cast<size_t>(kept) * sizeof(int32_t));
        std::memcpy(weights.GetData(), weights_.GetData(), static_cast<size_t>(kept) * sizeof(double));
    }
    if (count > kept) {
        std::memset(indices.GetData() + kept, 0, static_cast<size_t>(count - kept) * sizeof(int32_t));
        std::memset(weights.GetData() + kept, 0, static_cast<size_t>(count - kept) * sizeof(double));
    }
    indices_.Swap(indices);
    weights_.Swap(weights);
    return true;
}

bool FbxControlPointWeights::CopyFrom(const FbxControlPointWeights& other)
{
    if (this == &other)
        return true;
    FbxDynArray<int32_t> indices;
    FbxDynArray<double> weights;
    if (!indices.CopyFrom(other.indices_) || !weights.CopyFrom(other.weights_))
        return false;
    indices_.Swap(indices);
    weights_.Swap(weights);
    return true;
}

void FbxControlPointWeights::Free()
{
    indices_.ArrayFree();
    weights_.ArrayFree();
}
