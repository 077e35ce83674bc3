// Reading 1,000 frames of a 100,000-point vertex cache: an MC cache (one data file, and one
// file per frame) and a PC2 cache, frames in order and in a shuffled order, beside a bare
// pread of the same sample bytes of the PC2 file in the same run. Bytes per frame are the
// sample's 1.2 MB, so MB/s compare directly.

#include "cache/vertex/mc_cache_file.h"
#include "cache/vertex/pc2_cache_file.h"
#include "foundation/path_tools.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes the same samples into three caches once per process, then times how fast single frames
// come back. The benchmarks fetch the shared caches before their timed loops, so the first one to
// run pays for the writing outside its measured time. Each then walks one of two stored frame
// orders, chosen by its argument, and reads into a buffer that it reuses. Because all of them
// report the same byte count per frame, the raw pread shows how much the cache readers add.
constexpr int kPoints = 100000;
constexpr int kFrames = 1000;
constexpr int kTicks = 250;
// Three 4-byte floats per point, so 1,200,000 bytes per frame and 1.2 GB of samples for each cache
// over 1,000 frames.
constexpr size_t kFrameBytes = size_t(kPoints) * 12;

// The caches, made on first use in a fresh temporary folder and removed at exit.
class Caches {
public:
    static const Caches& Get()
    {
        // The constructor runs on the first call; later calls get the same caches and the same ok
        // flag.
        static Caches caches;
        return caches;
    }
    ~Caches()
    {
        // The overload that takes an error code reports failures through it, so a failed removal
        // does not throw out of the destructor.
        std::error_code ignored;
        // The folder name stays empty when no folder could be made, and then there is nothing to
        // remove.
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    std::string folder; // ends with "/"
    std::string pc2;
    std::vector<int> order[2]; // frames in order, then shuffled
    bool ok = false;

private:
    Caches()
    {
        std::string pattern = std::string(FbxPathTools::GetTempFolder().CStr()) + "/fbxcachebench.XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer. On failure ok stays false and the benchmarks skip themselves.
        if (!mkdtemp(pattern.data()))
            return;
        folder = pattern + "/";
        pc2 = folder + "points.pc2";
        for (int i = 0; i < kFrames; ++i)
            order[0].push_back(i);
        order[1] = order[0];
        uint32_t seed = 12345;
        // Walks down from the last slot and swaps each with a slot at or below it, so every frame
        // still occurs exactly once. The fixed seed and the wrapping 32-bit arithmetic give the
        // same shuffle on every run.
        for (int i = kFrames - 1; i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(order[1][size_t(i)], order[1][seed % uint32_t(i + 1)]);
        }
        std::vector<float> sample(size_t(kPoints) * 3);
        Pc2CacheFile out;
        McCacheFile one, each;
        // The chain stops at the first failure, and the frame loop below then does not run.
        ok = out.Open(pc2.c_str(), true) && out.WriteHeader(kPoints, kFrames, 0, 1) &&
             one.Create(folder.c_str(), "one", 0, "mcc", kTicks) &&
             each.Create(folder.c_str(), "each", 1, "mcc", kTicks);
        int ch = 0;
        ok = ok && one.AddChannel("p", "Points", 6, ch) && each.AddChannel("p", "Points", 6, ch);
        for (int f = 0; ok && f < kFrames; ++f) {
            // Values differ by point and by frame: point value 500 of frame 2 is 2 + 0.5 = 2.5.
            for (size_t k = 0; k < sample.size(); ++k)
                sample[k] = float(f) + float(k) * 0.001f;
            // Frames lie 250 ticks apart, so frame 3 is stored at 750. McRead has to ask for the
            // same times.
            const int32_t t = f * kTicks;
            ok = out.WriteSample(f, sample.data()) && one.BeginFrame(t) &&
                 one.WriteChannelData(ch, t, sample.data(), kPoints) && one.EndFrame() && each.BeginFrame(t) &&
                 each.WriteChannelData(ch, t, sample.data(), kPoints) && each.EndFrame();
        }
        // ok comes last so that the PC2 file is closed even after a failed write, while an earlier
        // failure still makes the result false.
        ok = out.Close() && one.WriteDescription() && each.WriteDescription() && ok;
        // Every byte read once, so each benchmark starts from the page cache.
        std::vector<char> block(1 << 20);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
                // A short block marks the end of the file. The data is dropped, since only the
                // reading matters.
                while (std::fread(block.data(), 1, block.size(), f) == block.size()) {
                }
                std::fclose(f);
            }
        }
    }
};

void Pread(benchmark::State& state)
{
    const Caches& c = Caches::Get();
    const int fd = c.ok ? open(c.pc2.c_str(), O_RDONLY) : -1;
    if (fd < 0) {
        state.SkipWithError("no cache");
        return;
    }
    // The argument is used directly as an index, so only 0 and 1 are valid.
    const std::vector<int>& order = c.order[state.range(0)];
    std::vector<float> buffer(size_t(kPoints) * 3);
    size_t i = 0;
    for (auto _ : state) {
        // Samples lie back to back after the first 32 bytes, so frame 2 starts at 32 + 2 *
        // 1,200,000 = 2,400,032. The index wraps if there are more iterations than frames.
        const off_t at = off_t(32 + size_t(order[i++ % order.size()]) * kFrameBytes);
        // A partial read counts as a failure too, because the byte total below assumes whole
        // frames.
        if (pread(fd, buffer.data(), kFrameBytes, at) != ssize_t(kFrameBytes))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void Pc2Read(benchmark::State& state)
{
    const Caches& c = Caches::Get();
    Pc2CacheFile in;
    if (!c.ok || !in.Open(c.pc2.c_str(), false)) {
        state.SkipWithError("no cache");
        return;
    }
    const std::vector<int>& order = c.order[state.range(0)];
    std::vector<float> buffer(size_t(kPoints) * 3);
    size_t i = 0;
    for (auto _ : state) {
        // Set again in each pass to the full point count, which matches the 300,000 floats in the
        // buffer.
        int32_t n = kPoints;
        if (!in.ReadSample(order[i++ % order.size()], buffer.data(), n))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

// The base name selects the cache: "one" keeps all frames in a single data file, "each" has a file
// per frame.
void McRead(benchmark::State& state, const char* base)
{
    const Caches& c = Caches::Get();
    McCacheFile in;
    if (!c.ok || !in.OpenRead(base, c.folder.c_str())) {
        state.SkipWithError("no cache");
        return;
    }
    const std::vector<int>& order = c.order[state.range(0)];
    std::vector<float> buffer(size_t(kPoints) * 3);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t n = kPoints;
        // The frame number is turned back into the time it was written at, so frame 999 is asked
        // for as 249,750.
        if (!in.ReadChannelData(0, order[i++ % order.size()] * kTicks, n, buffer.data()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void McOneFileRead(benchmark::State& state) { McRead(state, "one"); }
void McPerFrameRead(benchmark::State& state) { McRead(state, "each"); }

} // namespace

// Argument 0: frames in order; 1: shuffled. 1,000 iterations read every frame once.
BENCHMARK(Pread)->Arg(0)->Arg(1)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pc2Read)->Arg(0)->Arg(1)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(McOneFileRead)->Arg(0)->Arg(1)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(McPerFrameRead)->Arg(0)->Arg(1)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
