#pragma once
// A read lock on a layer data array for the duration of one record, so that its values are
// written straight from storage. Shared by the FBX 6 and FBX 7 layer writers.

#include "scene/geometry/layer_data_array.h"

#include <cstdint>

class FbxLayerArrayReadLock {
public:
    explicit FbxLayerArrayReadLock(FbxLayerDataArray* array) : array_(array)
    {
        if (!array_ || array_->GetCount() <= 0)
            return;
        type_ = array_->GetValueType();
        data_ = array_->AcquirePointer(FbxLayerDataArray::kReadLock, type_);
        if (data_)
            count_ = array_->GetCount();
    }
    ~FbxLayerArrayReadLock()
    {
        if (data_)
            array_->ReleasePointer(&data_, type_);
    }
    FbxLayerArrayReadLock(const FbxLayerArrayReadLock&) = delete;
    FbxLayerArrayReadLock& operator=(const FbxLayerArrayReadLock&) = delete;

    int32_t Count() const { return count_; }
    FbxValueType Type() const { return type_; }
    int64_t Stride() const { return array_ ? array_->GetStride() : 0; }
    template <class T>
    const T* As() const
    {
        return static_cast<const T*>(data_);
    }

private:
    FbxLayerDataArray* array_;
    FbxValueType type_ = FbxValueType::None;
    void* data_ = nullptr;
    int32_t count_ = 0;
};
