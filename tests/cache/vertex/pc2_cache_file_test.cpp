/*
 * Checks a point cache reader and writer against bytes assembled by hand. The helpers at the top
 * build little-endian headers and float runs without going through the class, so an encoding
 * mistake in the class can't cancel itself out between writing and reading. Writing follows the
 * order open, header, samples from index 0 upward, close; the file is then reopened for reading.
 * Other tests feed in damaged files and a sparse one larger than 4 GiB.
 */
#include "cache/vertex/pc2_cache_file.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Shifting picks out the bytes low to high, so the result doesn't depend on the host's byte order:
// 0x7FFFFFFF gives FF FF FF 7F.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string LeF(float f)
{
    // Copies the bit pattern; a plain conversion would turn 1.5f into the integer 1.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return Le32(v);
}
std::string Header(uint32_t version, uint32_t points, float start, float rate, uint32_t samples,
                   const char* magic = "POINTCACHE2", char twelfth = '\0')
{
    // The length of 11 leaves out the literal's own terminator, so the twelfth byte can be chosen
    // separately. 11 + 1 + five 4-byte fields makes 32 bytes. A replacement magic needs at least
    // 11 characters, or the constructor reads past its end.
    return std::string(magic, 11) + twelfth + Le32(version) + Le32(points) + LeF(start) + LeF(rate) + Le32(samples);
}
std::string Floats(std::initializer_list<float> values)
{
    std::string s;
    for (float f : values)
        s += LeF(f);
    return s;
}

} // namespace

TEST(Pc2CacheFileTest, WritesTheHeaderAndSamplesByteForByte)
{
    ScratchFolder scratch;
    const std::string path = scratch.Path("a.pc2");
    Pc2CacheFile out;
    ASSERT_TRUE(out.Open(path.c_str(), true));
    ASSERT_TRUE(out.WriteHeader(2, 2, 1.5f, 0.5f));
    const float s0[6] = {1, 2, 3, 4, 5, 6}, s1[6] = {-1, -2, -3, -4, -5, -6};
    EXPECT_FALSE(out.WriteSample(1, s1)); // out of order: nothing written
    ASSERT_TRUE(out.WriteSample(0, s0));
    ASSERT_TRUE(out.WriteSample(1, s1));
    EXPECT_FALSE(out.WriteSample(2, s1)); // beyond the sample count
    ASSERT_TRUE(out.Close());
    // Comparing the whole file also proves that the two refused WriteSample calls left no bytes
    // behind.
    EXPECT_EQ(scratch.Read("a.pc2"),
              Header(1, 2, 1.5f, 0.5f, 2) + Floats({1, 2, 3, 4, 5, 6}) + Floats({-1, -2, -3, -4, -5, -6}));

    Pc2CacheFile in;
    ASSERT_TRUE(in.Open(path.c_str(), false));
    EXPECT_EQ(in.PointCount(), 2);
    EXPECT_EQ(in.SampleCount(), 2);
    EXPECT_EQ(in.StartFrame(), 1.5f);
    EXPECT_EQ(in.SamplingRate(), 0.5f);
    float got[6] = {};
    // Deliberately wrong: the file holds 2 points per sample, which is also all that got has room
    // for (2 * 3 floats).
    int32_t points = 3;
    EXPECT_FALSE(in.ReadSample(1, got, points));
    EXPECT_EQ(points, 2); // the file's count comes back, so a second call succeeds
    ASSERT_TRUE(in.ReadSample(1, got, points));
    EXPECT_EQ(std::vector<float>(got, got + 6), std::vector<float>(s1, s1 + 6));
    // Going back from sample 1 to sample 0 shows that reads needn't follow file order, unlike
    // writes.
    ASSERT_TRUE(in.ReadSample(0, got, points));
    EXPECT_EQ(std::vector<float>(got, got + 6), std::vector<float>(s0, s0 + 6));
    EXPECT_FALSE(in.ReadSample(2, got, points));
    EXPECT_FALSE(in.ReadSample(-1, got, points));
}

TEST(Pc2CacheFileTest, WriteHeaderLimits)
{
    ScratchFolder scratch;
    Pc2CacheFile noFile;
    EXPECT_FALSE(noFile.WriteHeader(1, 1, 0, 1));
    Pc2CacheFile out;
    ASSERT_TRUE(out.Open(scratch.Path("z.pc2").c_str(), true));
    EXPECT_FALSE(out.WriteHeader(-1, 1, 0, 1));
    EXPECT_FALSE(out.WriteHeader(1, -1, 0, 1));
    EXPECT_FALSE(out.WriteHeader(1, 1, 0, 0));
    EXPECT_TRUE(out.WriteHeader(0, 0, 0, 1)); // accepted on write, refused on read
    ASSERT_TRUE(out.Close());
    Pc2CacheFile in;
    EXPECT_FALSE(in.Open(scratch.Path("z.pc2").c_str(), false));
    EXPECT_FALSE(out.Open(scratch.Path("missing/z.pc2").c_str(), true));
}

TEST(Pc2CacheFileTest, CorruptFilesAreRefused)
{
    ScratchFolder scratch;
    // One point, so a sample is 12 bytes. "last sample cut short" is therefore 32 + 12 + 11 = 55
    // bytes where two samples need 56, and 0xFFFFFFFF points is -1 when read as a signed count.
    const std::string one = Floats({1, 2, 3});
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"valid", Header(1, 1, 0, 1, 2) + one + one, true},
        {"twelfth byte not NUL", Header(1, 1, 0, 1, 1, "POINTCACHE2", 'x') + one, true},
        {"longer than its samples", Header(1, 1, 0, 1, 1) + one + "tail", true},
        {"wrong magic", Header(1, 1, 0, 1, 1, "POINTCACHE3") + one, false},
        {"version 2", Header(2, 1, 0, 1, 1) + one, false},
        {"no points", Header(1, 0, 0, 1, 1), false},
        {"negative points", Header(1, 0xFFFFFFFF, 0, 1, 1) + one, false},
        {"rate 0", Header(1, 1, 0, 0, 1) + one, false},
        {"negative rate", Header(1, 1, 0, -1, 1) + one, false},
        {"rate NaN", Header(1, 1, 0, std::nanf(""), 1) + one, false},
        {"no samples", Header(1, 1, 0, 1, 0), false},
        {"points beyond the file", Header(1, 0x7FFFFFFF, 0, 1, 1) + one, false},
        {"samples beyond the file", Header(1, 1, 0, 1, 0x7FFFFFFF) + one, false},
        {"last sample cut short", Header(1, 1, 0, 1, 2) + one + one.substr(0, 11), false},
        {"header cut short", Header(1, 1, 0, 1, 1).substr(0, 30), false},
        {"empty", "", false},
    };
    for (const Case& k : cases) {
        scratch.Write("c.pc2", k.bytes);
        Pc2CacheFile in;
        EXPECT_EQ(in.Open(scratch.Path("c.pc2").c_str(), false), k.opens) << k.what;
        if (k.opens) {
            float got[3] = {};
            int32_t points = 1;
            // Reading the last sample, not the first, shows that the data is really there up to
            // the declared count; in the "tail" case it also shows that surplus bytes don't shift
            // the samples.
            EXPECT_TRUE(in.ReadSample(in.SampleCount() - 1, got, points)) << k.what;
            EXPECT_EQ(got[2], 3.0f);
        }
    }
    // Only regular files: a FIFO would block the open, a folder is no cache.
    ASSERT_EQ(mkfifo(scratch.Path("fifo.pc2").c_str(), 0600), 0);
    Pc2CacheFile fifo, folder, missing;
    EXPECT_FALSE(fifo.Open(scratch.Path("fifo.pc2").c_str(), false));
    EXPECT_FALSE(folder.Open(scratch.Path().c_str(), false));
    EXPECT_FALSE(missing.Open(scratch.Path("none.pc2").c_str(), false));
}

TEST(Pc2CacheFileTest, SampleOffsetsBeyondFourGigabytes)
{
    // A sparse file: 2^20 points (12 MiB a sample) and 400 samples put the last one past 4 GiB.
    ScratchFolder scratch;
    const std::string path = scratch.Path("big.pc2");
    const uint32_t points = 1u << 20, samples = 400;
    const uint64_t sampleBytes = uint64_t(points) * 12;
    // 32 + 399 * 12582912 = 5020581920. Cut to 32 bits this would be 725614624, which lies in the
    // hole and reads as zeros instead of the marker.
    const uint64_t last = 32 + uint64_t(samples - 1) * sampleBytes;
    ASSERT_GT(last, uint64_t(1) << 32);
    scratch.Write("big.pc2", Header(1, points, 0, 1, samples));
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string marker = Floats({42.0f, 43.0f, 44.0f});
    // Growing the file leaves a hole that reads as zeros, so only the header and the 12-byte
    // marker are actually written.
    const bool sized = ftruncate(fd, off_t(32 + samples * sampleBytes)) == 0 &&
                       pwrite(fd, marker.data(), marker.size(), off_t(last)) == ssize_t(marker.size());
    // Closed before the skip, which returns from the test, so the descriptor is released either
    // way.
    close(fd);
    if (!sized)
        GTEST_SKIP() << "no sparse file here";
    Pc2CacheFile in;
    ASSERT_TRUE(in.Open(path.c_str(), false));
    // Filled with -1 so that the zero expected in buffer[3] must come from the file's hole and not
    // from the buffer's initial contents.
    std::vector<float> buffer(size_t(points) * 3, -1.0f);
    int32_t n = int32_t(points);
    ASSERT_TRUE(in.ReadSample(int32_t(samples - 1), buffer.data(), n));
    EXPECT_EQ(buffer[0], 42.0f);
    EXPECT_EQ(buffer[2], 44.0f);
    EXPECT_EQ(buffer[3], 0.0f);
}
