/*
 * Copies point animation between PC2 files and MC caches one sample at a time, so the buffers hold
 * a single sample however long the animation is. Both directions open source and target, size a
 * float and a double buffer from the point count, then loop, because PC2 stores floats while an MC
 * channel may store doubles. Times change units on the way: PC2 counts in frames, MC in whole
 * ticks. The target is finished by a last call, WriteDescription or Close, whose result is part of
 * the answer.
 */
#include "cache/vertex/cache_conversion.h"

#include "cache/support/file_path.h"
#include "cache/vertex/mc_cache_file.h"
#include "cache/vertex/pc2_cache_file.h"
#include "cache/vertex/vertex_cache_channel.h"
#include "foundation/memory.h"

#include <cmath>
#include <cstring>

namespace {

class Buffer {
public:
    // Zero bytes still asks for one, so a null pointer tells the callers that the allocation
    // failed and nothing else.
    explicit Buffer(size_t bytes) : data_(FbxMemAlloc(bytes ? bytes : 1)) {}
    ~Buffer() { FbxMemFree(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    template <typename T>
    T* As() const { return static_cast<T*>(data_); }

private:
    void* data_;
};

} // namespace

bool ConvertPc2ToMc(const char* pc2FileName, const char* mcFolder, const char* mcBaseName, int layoutFlag,
                    const char* dataFormat, int32_t ticksPerFrame)
{
    Pc2CacheFile pc2;
    if (!pc2.Open(pc2FileName, false))
        return false;
    McCacheFile mc;
    if (!mc.Create(mcFolder, mcBaseName, layoutFlag, dataFormat, ticksPerFrame))
        return false;
    FilePath path(pc2FileName, u'/');
    WideString channelName(path.BaseName());
    int channel = 0;
    if (!channelName.Utf8Chars() || !mc.AddChannel(channelName.Utf8Chars(), "Points", kCacheDoubleVectorArray, channel))
        return false;
    const int32_t points = pc2.PointCount();
    const size_t components = size_t(points) * 3;
    Buffer floats(components * sizeof(float)), doubles(components * sizeof(double));
    if (!floats.As<float>() || !doubles.As<double>())
        return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < pc2.SampleCount(); ++i) {
        // With start frame 1, rate 0.5 and 250 ticks per frame, sample 3 lands at (1.5 + 1) * 250
        // = 625 ticks.
        const float at = (float(i) * pc2.SamplingRate() + pc2.StartFrame()) * float(ticksPerFrame);
        // A time a cache tick cannot hold has no frame.
        if (!(at > -2147483648.0f && at < 2147483648.0f))
            return false;
        // Truncation goes toward zero, so 625.9 becomes 625 and -0.5 becomes 0.
        const int32_t time = int32_t(std::trunc(at));
        // ReadSample compares n with the file's point count and may overwrite it, so each pass
        // starts from a fresh copy.
        int32_t n = points;
        if (!pc2.ReadSample(i, floats.As<float>(), n)) {
            (void)mc.WriteDescription();
            return false;
        }
        for (size_t k = 0; k < components; ++k)
            doubles.As<double>()[k] = floats.As<float>()[k];
        ok = mc.BeginFrame(time) && mc.WriteChannelData(channel, time, doubles.As<double>(), uint32_t(points));
        // EndFrame stands first so that it runs even when the frame or its data failed; ok keeps
        // that earlier failure.
        ok = mc.EndFrame() && ok;
    }
    return mc.WriteDescription() && ok;
}

// The PC2 file is created before the cache is looked at, so it already exists when a bad cache or
// channel makes the call fail.
bool ConvertMcToPc2(const char* pc2FileName, const char* mcFolder, const char* mcBaseName, int channelIndex,
                    int32_t step)
{
    Pc2CacheFile pc2;
    if (!pc2.Open(pc2FileName, true))
        return false;
    McCacheFile mc;
    int32_t type = 0;
    if (!mc.OpenRead(mcBaseName, mcFolder) || channelIndex < 0 || channelIndex >= mc.ChannelCount() ||
        !mc.ChannelDataType(channelIndex, type) ||
        (type != kCacheDoubleVectorArray && type != kCacheFloatVectorArray)) {
        (void)pc2.Close();
        return false;
    }
    int32_t start = 0, end = 0;
    const bool regular = mc.IsChannelRegular(channelIndex);
    // A regular channel replaces the caller's step with its own rate; the argument counts only for
    // irregular channels.
    if (regular)
        (void)mc.ChannelSamplingRate(channelIndex, step);
    (void)mc.ChannelStartTime(channelIndex, start);
    (void)mc.ChannelEndTime(channelIndex, end);
    int64_t count = 0;
    if (regular) {
        count = mc.ChannelSampleCount(channelIndex);
    } else if (step > 0 && end >= start) {
        // From 0 to 1100 with step 250 this gives 4 + 1 = 5 samples, the last at 1000. A step of
        // zero or less leaves count at 0, which is refused below.
        count = (int64_t(end) - start) / step + 1;
    }
    uint32_t points = 0;
    // The point count at the start time stands for the whole channel, as a PC2 header has room for
    // one count. A later sample with another count makes ReadChannelData fail and ends the loop.
    if (count <= 0 || count > INT32_MAX || !mc.ChannelPointCount(channelIndex, start, points) || points > INT32_MAX) {
        (void)pc2.Close();
        return false;
    }
    const float ticks = float(mc.TicksPerFrame());
    if (!pc2.WriteHeader(int32_t(points), int32_t(count), float(start) / ticks, float(step) / ticks)) {
        (void)pc2.Close();
        return false;
    }
    const size_t components = size_t(points) * 3;
    // Float channels are read straight into floats, so doubles gets size 0 and still passes the
    // null check through its one-byte block.
    Buffer floats(components * sizeof(float)), doubles(type == kCacheDoubleVectorArray ? components * sizeof(double) : 0);
    if (!floats.As<float>() || !doubles.As<double>()) {
        (void)pc2.Close();
        return false;
    }
    bool ok = true;
    for (int64_t j = 0; ok && j < count; ++j) {
        const int32_t t = int32_t(start + j * step);
        uint32_t n = points;
        if (type == kCacheDoubleVectorArray) {
            ok = mc.ReadChannelData(channelIndex, t, n, doubles.As<double>());
            for (size_t k = 0; ok && k < components; ++k)
                floats.As<float>()[k] = float(doubles.As<double>()[k]);
        } else {
            ok = mc.ReadChannelData(channelIndex, t, n, floats.As<float>());
        }
        // WriteSample takes samples strictly in order from 0, which j provides.
        ok = ok && pc2.WriteSample(int32_t(j), floats.As<float>());
    }
    return pc2.Close() && ok;
}

// Works by length alone: "dir/a.mcx" keeps its first 6 characters and becomes "dir/a.pc2". The
// three characters cut are not looked at, and null counts as length 0.
NarrowString Pc2FileNameFor(const char* cacheFileName)
{
    const size_t n = cacheFileName ? std::strlen(cacheFileName) : 0;
    if (n < 3)
        return NarrowString();
    NarrowString name(cacheFileName, uint32_t(n - 3));
    name.Append("pc2");
    return name;
}
