#pragma once
// Pc2CacheFile: the PC2 back end of FbxCache. A PC2 file is a 32-byte little-endian header
// ("POINTCACHE2", NUL, version 1, points, start frame, sampling rate, samples) followed by
// samples × points float triples.

#include <cstdint>
#include <cstdio>

class Pc2CacheFile {
public:
    static constexpr uint32_t kHeaderBytes = 32;
    static constexpr uint32_t kPointBytes = 12;

    Pc2CacheFile() = default;
    Pc2CacheFile(const Pc2CacheFile&) = delete;
    Pc2CacheFile& operator=(const Pc2CacheFile&) = delete;
    virtual ~Pc2CacheFile() { (void)Close(); }

    // Write: creates the file. Read: a regular file whose header is valid and whose samples
    // all fit in it.
    [[nodiscard]] bool Open(const char* fileName, bool write);
    [[nodiscard]] bool WriteHeader(int32_t points, int32_t samples, float startFrame, float samplingRate);
    [[nodiscard]] bool WriteSample(int32_t index, const float* points);
    // pointCount: in, the points the buffer holds; when it differs from the file's, it
    // receives the file's count and the result is false.
    bool ReadSample(int32_t index, float* buffer, int32_t& pointCount);
    // False when anything written did not reach the file.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    int32_t PointCount() const { return points_; }
    int32_t SampleCount() const { return samples_; }
    float StartFrame() const { return startFrame_; }
    float SamplingRate() const { return samplingRate_; }
    int32_t Version() const { return version_; }

private:
    bool ReadHeader(uint64_t fileSize);

    FILE* file_ = nullptr;
    bool writing_ = false;
    bool failed_ = false; // a write fell short
    int32_t version_ = 0;
    int32_t points_ = 0;
    int32_t samples_ = 0;
    float startFrame_ = 0;
    float samplingRate_ = 0;
    int32_t written_ = 0;
};
