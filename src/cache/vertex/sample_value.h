/*
 * Lets code handle a timed number and a timed array through one base class. Each kind answers the
 * query that does not fit it with a neutral value: a number has null data and count 0, an array
 * has number 0.0.
 */
#pragma once
// Holders of one sample kept in memory: a number, or an array the holder does not own.

#include <cstdint>

class SampleValue {
public:
    explicit SampleValue(int32_t time = 0) : time_(time) {}
    virtual ~SampleValue() = default;
    virtual const void* SampleData() const = 0;
    virtual double SampleNumber() const = 0;
    virtual int32_t SampleCount() const { return 0; }
    int32_t Time() const { return time_; }
    void SetTime(int32_t time) { time_ = time; }

private:
    int32_t time_;
};

class NumberSample : public SampleValue {
public:
    NumberSample(double value, int32_t time) : SampleValue(time), value_(value) {}
    const void* SampleData() const override { return nullptr; }
    double SampleNumber() const override { return value_; }

private:
    double value_;
};

class ArraySample : public SampleValue {
public:
    // Only the pointer is kept, so the array must outlive this object; count is taken as given and
    // not checked against the data.
    ArraySample(const void* data, int32_t count, int32_t time) : SampleValue(time), data_(data), count_(count) {}
    const void* SampleData() const override { return data_; }
    double SampleNumber() const override { return 0.0; }
    int32_t SampleCount() const override { return count_; }

private:
    const void* data_;
    int32_t count_;
};
