#pragma once
// Scratch values of a curve-node evaluation: small counts on the stack, larger ones from the
// allocation handlers. Data() is null when the allocation failed.

#include "foundation/memory.h"

#include <cstdint>

class CurveNodeScratch {
public:
    explicit CurveNodeScratch(int32_t count) : count_(count < 0 ? 0 : count)
    {
        data_ = count_ <= kLocal ? local_
                                 : static_cast<double*>(FbxMemAlloc(sizeof(double) * static_cast<size_t>(count_)));
        if (data_)
            for (int32_t i = 0; i < count_; ++i)
                data_[i] = 0;
    }
    ~CurveNodeScratch()
    {
        if (data_ != local_)
            FbxMemFree(data_);
    }
    CurveNodeScratch(const CurveNodeScratch&) = delete;
    CurveNodeScratch& operator=(const CurveNodeScratch&) = delete;

    double* Data() { return data_; }
    int32_t Count() const { return data_ ? count_ : 0; }

private:
    static constexpr int32_t kLocal = 16;
    int32_t count_;
    double local_[kLocal];
    double* data_;
};
