#pragma once
// VertexCacheChannel: what a cache file object knows of one channel without its values:
// name, meaning, data type, interpolation mode and sample times, either a regular grid
// (start, end, rate) or an ascending list. The values stay in the data files.

#include "cache/support/wide_string.h"

#include <cstdint>

// Data type codes of cache channels.
enum CacheDataType : int32_t {
    kCacheUnknownData = 0,
    kCacheDouble = 1,
    kCacheDoubleArray = 2,
    kCacheDoubleVectorArray = 3,
    kCacheInt32Array = 4,
    kCacheFloatArray = 5,
    kCacheFloatVectorArray = 6,
};

// How a value between two stored samples is obtained.
enum CacheInterpolation : int32_t {
    kInterpolationNone = 0,
    kInterpolationPrevious = 1,
    kInterpolationNext = 2,
    kInterpolationLinear = 3,
    kInterpolationCubic = 4,
};

class VertexCacheChannel {
public:
    enum Sampling : int32_t { kRegular = 0, kIrregular = 1 };
    // A regular grid turned into a list never grows beyond this many times.
    static constexpr int64_t kMaxListedTimes = int64_t(1) << 24;

    VertexCacheChannel(const WideString& name, const WideString& interpretation, int32_t dataType);
    VertexCacheChannel(const VertexCacheChannel&) = delete;
    VertexCacheChannel& operator=(const VertexCacheChannel&) = delete;
    virtual ~VertexCacheChannel() = default;

    const WideString& Name() const { return name_; }
    const WideString& Interpretation() const { return interpretation_; }
    bool HasName(const WideString& name) const { return name_ == name; }
    bool HasInterpretation(const WideString& text) const { return interpretation_ == text; }
    int32_t DataType() const { return dataType_; }
    // Types 2 to 6 hold arrays.
    bool IsArrayType() const { return dataType_ >= kCacheDoubleArray && dataType_ <= kCacheFloatVectorArray; }

    int32_t InterpolationMode() const { return interpolation_; }
    void SetInterpolationMode(int32_t mode) { interpolation_ = mode; }
    int32_t SamplingType() const { return samplingType_; }
    // Regular empties the time list; irregular keeps it.
    void SetSamplingType(int32_t type);
    int32_t SamplingRate() const { return rate_; }
    void SetSamplingRate(int32_t rate) { rate_ = rate; }
    int32_t StartTime() const { return start_; }
    void SetStartTime(int32_t t) { start_ = t; }
    int32_t EndTime() const { return end_; }
    void SetEndTime(int32_t t) { end_ = t; }
    bool IsRegular() const { return samplingType_ == kRegular; }

    bool IsEmpty() const;
    int SampleCount() const;
    bool SampleTime(int n, int32_t& time) const;
    bool PreviousTime(int32_t t, int32_t& time) const;
    bool NextTime(int32_t t, int32_t& time) const;
    bool HasTime(int32_t t) const;
    // Records a written time so the description stays consistent with it. False only when
    // memory runs out or a grid too large to list would have to become a list.
    bool AddTime(int32_t t);

    // Both channels irregular: this list becomes a copy of the other's.
    bool CopyTimesFrom(const VertexCacheChannel& other);
    // False for a regular channel.
    bool CopyTimesTo(FbxDynArray<int32_t>& times) const;

private:
    // A regular grid with more than one sample and a usable rate.
    bool HasGrid() const { return end_ > start_ && rate_ > 0; }
    bool InsertListed(int32_t t);

    WideString name_;
    WideString interpretation_;
    int32_t dataType_;
    int32_t interpolation_;
    int32_t samplingType_ = kRegular;
    int32_t rate_ = 0;
    int32_t start_ = 0;
    int32_t end_ = -1;
    FbxDynArray<int32_t> times_;
};
