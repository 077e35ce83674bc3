// Reading a file in the small requests the readers make (64 B and 1 KiB, below the 8 KiB
// buffer, so the buffer is what is measured) through BufferedDiskFile, beside fread with the
// same requests on the same file in the same run.

#include "foundation/buffered_disk_file.h"
#include "foundation/path_tools.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// 64,000,000 bytes, which is exactly 1,000,000 requests of 64 bytes or 62,500 of 1024, so no
// request comes back short at the end of the file.
constexpr size_t kFileSize = size_t(64) * 1000 * 1000;

// The test file, made on first use in the temporary folder and removed at exit.
class TestFile {
public:
    // The static object is constructed on the first call, which both benchmarks make before their
    // timed loop. An empty path means the file could not be made; callers must check for it.
    static const std::string& Path()
    {
        static TestFile file;
        return file.path_;
    }
    ~TestFile()
    {
        if (!path_.empty())
            std::remove(path_.c_str());
    }

private:
    TestFile()
    {
        const FbxText folder = FbxPathTools::GetTempFolder();
        path_ = FbxPathTools::GetTempFileName(folder.CStr(), "fbxbench").CStr();
        FILE* out = path_.empty() ? nullptr : std::fopen(path_.c_str(), "wb");
        if (!out) {
            path_.clear();
            return;
        }
        std::vector<unsigned char> block(1 << 20);
        // Byte i takes bits 24 to 31 of the product: i = 1 gives 158 and i = 2 gives 60, so the
        // content varies instead of repeating one value.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        bool ok = true;
        // The block does not divide the file size evenly: 61 full blocks make 63,963,136 bytes,
        // and the last write is cut to the remaining 36,864.
        for (size_t done = 0; done < kFileSize && ok; done += block.size()) {
            const size_t n = kFileSize - done < block.size() ? kFileSize - done : block.size();
            ok = std::fwrite(block.data(), 1, n, out) == n;
        }
        // fclose stands first so that the file is closed even after a failed write, and because
        // buffered data may fail to reach the disk only at this point. Either failure leaves no
        // file and an empty path.
        if (std::fclose(out) != 0 || !ok) {
            std::remove(path_.c_str());
            path_.clear();
        }
    }
    std::string path_;
};

// Takes the bytes summed over all iterations, not those of one; the rate counter divides them by
// the measured time.
void Report(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Fread(benchmark::State& state)
{
    const std::string& path = TestFile::Path();
    if (path.empty()) {
        state.SkipWithError("cannot create the test file");
        return;
    }
    const size_t request = size_t(state.range(0));
    std::vector<char> buffer(request);
    size_t total = 0;
    // Opening and closing are inside the timing, here and in the BufferedDiskFile loop alike, so
    // the two stay comparable.
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            state.SkipWithError("cannot open the test file");
            return;
        }
        size_t n;
        // With an element size of 1, fread returns a byte count, and 0 ends the pass.
        while ((n = std::fread(buffer.data(), 1, request, file)) > 0)
            total += n;
        std::fclose(file);
        benchmark::DoNotOptimize(buffer.data());
    }
    Report(state, total);
}
BENCHMARK(BM_Fread)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BufferedDiskFile(benchmark::State& state)
{
    const std::string& path = TestFile::Path();
    if (path.empty()) {
        state.SkipWithError("cannot create the test file");
        return;
    }
    const size_t request = size_t(state.range(0));
    std::vector<char> buffer(request);
    size_t total = 0;
    for (auto _ : state) {
        BufferedDiskFile file;
        if (!file.Open(path.c_str(), FbxStdioFile::kModeRead, true)) {
            state.SkipWithError("cannot open the test file");
            return;
        }
        size_t n;
        while ((n = file.Read(buffer.data(), request)) > 0)
            total += n;
        file.Close();
        benchmark::DoNotOptimize(buffer.data());
    }
    Report(state, total);
}
// The request sizes, unit and wall-clock timing match those of BM_Fread, so the results pair up
// line by line.
BENCHMARK(BM_BufferedDiskFile)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
