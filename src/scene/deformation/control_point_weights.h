#pragma once
// FbxControlPointWeights: a list of (control-point index, weight) pairs kept as two parallel
// arrays, as skins (blend weights) and clusters (influences) store them. Every change keeps the
// two counts equal: a change that cannot allocate leaves both arrays as they were.

#include "foundation/dyn_array.h"

#include <cstdint>

class FbxControlPointWeights {
public:
    int32_t GetCount() const { return indices_.GetCount(); }
    // The first element, or null while empty.
    int32_t* Indices() { return indices_.GetCount() > 0 ? indices_.GetData() : nullptr; }
    const int32_t* Indices() const { return indices_.GetCount() > 0 ? indices_.GetData() : nullptr; }
    double* Weights() { return weights_.GetCount() > 0 ? weights_.GetData() : nullptr; }
    const double* Weights() const { return weights_.GetCount() > 0 ? weights_.GetData() : nullptr; }

    // Appends one pair; false (nothing added) when either array cannot grow.
    bool Add(int32_t index, double weight);
    // Count and capacity become count; new pairs are (0, 0.0); 0 frees both arrays. False, and
    // nothing changed, for a negative count or when memory runs out.
    bool Resize(int32_t count);
    // Replaces the content with other's; false and unchanged when memory runs out.
    bool CopyFrom(const FbxControlPointWeights& other);
    // Drops spare capacity.
    void Compact() { Resize(GetCount()); }
    void Free();

private:
    FbxDynArray<int32_t> indices_;
    FbxDynArray<double> weights_;
};
