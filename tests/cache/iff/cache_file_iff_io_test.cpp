#include "cache/iff/cache_file_iff_io.h"

#include "cache/iff/iff_bytes.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace iffbytes;

namespace {

WideString W(const std::string& s) { return WideString(s.c_str(), kEncodingUtf8); }
std::string S(WideString s) { return s.Utf8Chars(); }

class CacheFileIffIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        FlibResetError();
    }
    void TearDown() override { EXPECT_EQ(FlibOpenStreamCount(), 0); }

    // A one-file layout: frames at 250, 500 and 750, each with channels "a" and "b".
    void WriteFrames(const std::string& name, const char* format)
    {
        CacheFileIffIO io(CacheFileIffIO::kWrite, W(format));
        ASSERT_TRUE(io.Open(W(scratch.Path(name))));
        ASSERT_TRUE(io.WriteHeader(W("0.1"), 0, 1));
        for (int t : {250, 500, 750}) {
            io.BeginFrame();
            ASSERT_TRUE(io.WriteTime(t));
            const float a[3] = {float(t), 1.5f, -2.0f};
            const double b[2] = {t / 10.0, 0.25};
            ASSERT_TRUE(io.WriteChannelName(W("a")));
            ASSERT_TRUE(io.WriteFloatVectorArray(a, 1));
            ASSERT_TRUE(io.WriteChannelName(W("b")));
            ASSERT_TRUE(io.WriteDoubleArray(b, 2));
            io.EndFrame();
        }
        ASSERT_TRUE(io.Close());
    }
    ScratchFolder scratch;
};

TEST_F(CacheFileIffIOTest, HeaderBytes)
{
    CacheFileIffIO io(CacheFileIffIO::kWrite, W("mcc"));
    ASSERT_TRUE(io.Open(W(scratch.Path("h.mc"))));
    ASSERT_TRUE(io.WriteHeader(W("0.1"), 0, 1));
    ASSERT_TRUE(io.Close());
    const std::string expected = "FOR4" + Be32(40) + "CACH" + "VRSN" + Be32(4) + std::string("0.1\0", 4) + "STIM" +
                                 Be32(4) + Be32(0) + "ETIM" + Be32(4) + Be32(1);
    ASSERT_EQ(expected.size(), 48u);
    EXPECT_EQ(scratch.Read("h.mc"), expected);

    CacheFileIffIO reader(CacheFileIffIO::kRead, W("mcc"));
    ASSERT_TRUE(reader.Open(W(scratch.Path("h.mc"))));
    EXPECT_EQ(S(reader.Version()), "0.1");
    EXPECT_EQ(reader.StartTime(), 0);
    EXPECT_EQ(reader.EndTime(), 1);
}

TEST_F(CacheFileIffIOTest, FlavourByFormat)
{
    struct Case {
        const char* format;
        const char* firstTag;
        const char* extension;
    };
    const Case cases[] = {{"mcc", "FOR4", "mc"}, {"mcx", "FOR8", "mcx"}, {"other", "FOR8", "mc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        WriteFrames("f.bin", c.format);
        EXPECT_EQ(scratch.Read("f.bin").substr(0, 4), c.firstTag);
        CacheFileIffIO io(CacheFileIffIO::kRead, W(c.format));
        EXPECT_EQ(S(io.DataExtension()), c.extension);
        ASSERT_TRUE(io.Open(W(scratch.Path("f.bin"))));
        int32_t t = 0;
        EXPECT_TRUE(io.SeekFrame(500, t));
    }
    // Another format reads a "FOR4" file as 32-bit.
    WriteFrames("f4.bin", "mcc");
    CacheFileIffIO io(CacheFileIffIO::kRead, W("other"));
    ASSERT_TRUE(io.Open(W(scratch.Path("f4.bin"))));
    EXPECT_NE(dynamic_cast<IffFile4*>(io.File()), nullptr);
}

TEST_F(CacheFileIffIOTest, SeekFrameAndFindChannel)
{
    WriteFrames("s.mc", "mcc");
    CacheFileIffIO io(CacheFileIffIO::kRead, W("mcc"));
    ASSERT_TRUE(io.Open(W(scratch.Path("s.mc"))));
    int32_t t = 0;
    // Forward to the last frame, read its channel "b".
    ASSERT_TRUE(io.SeekFrame(750, t));
    EXPECT_EQ(t, 750);
    ASSERT_TRUE(io.FindChannel(W("b")));
    ASSERT_EQ(io.ReadCount(), 2);
    double b[2] = {};
    ASSERT_TRUE(io.ReadDoubleArray(b, 2));
    EXPECT_EQ(b[0], 75.0);
    EXPECT_EQ(b[1], 0.25);
    io.LeaveFrame();
    // Back to the first frame: one reopen.
    ASSERT_TRUE(io.SeekFrame(250, t));
    EXPECT_EQ(t, 250);
    ASSERT_TRUE(io.FindChannel(W("a")));
    ASSERT_EQ(io.ReadCount(), 1);
    float a[3] = {};
    ASSERT_TRUE(io.ReadFloatVectorArray(a, 1));
    EXPECT_EQ(a[0], 250.0f);
    EXPECT_EQ(a[1], 1.5f);
    EXPECT_EQ(a[2], -2.0f);
    // A name that is not in the frame: the search ends at the group's end.
    EXPECT_FALSE(io.FindChannel(W("c")));
    io.LeaveFrame();
    // Between two frames after passing an earlier one: no restart.
    EXPECT_FALSE(io.SeekFrame(600, t));
    // After the last frame from a fresh open: one restart, then the end.
    ASSERT_TRUE(io.Reopen());
    EXPECT_FALSE(io.SeekFrame(1000, t));
}

// A reading IO keeps the files it opened before open for the next opens; going back and forth
// between more files than it keeps, or to a missing one, every open still reads its own file
// from the start, and closing the IO leaves no stream open.
TEST_F(CacheFileIffIOTest, OpensBackAndForthReadEachFileFromTheStart)
{
    struct Case {
        const char* written; // format of the files
        const char* read;    // format of the reading IO ("any": the flavour of the first file)
    };
    for (const Case& c : {Case{"mcc", "mcc"}, Case{"mcx", "mcx"}, Case{"mcx", "any"}, Case{"mcc", "any"}}) {
        SCOPED_TRACE(std::string(c.written) + " read as " + c.read);
        // File k: header start and end 100 k, one frame with channel "a" holding 100 k + 1.
        constexpr int kFiles = 6;
        for (int k = 0; k < kFiles; ++k) {
            CacheFileIffIO io(CacheFileIffIO::kWrite, W(c.written));
            ASSERT_TRUE(io.Open(W(scratch.Path("f" + std::to_string(k) + ".mc"))));
            ASSERT_TRUE(io.WriteHeader(W("0.1"), 100 * k, 100 * k));
            io.BeginFrame();
            const double a[1] = {100.0 * k + 1};
            ASSERT_TRUE(io.WriteChannelName(W("a")));
            ASSERT_TRUE(io.WriteDoubleArray(a, 1));
            io.EndFrame();
            ASSERT_TRUE(io.Close());
        }
        CacheFileIffIO io(CacheFileIffIO::kRead, W(c.read));
        // -1: a file that does not exist.
        const int order[] = {0, 0, 1, 2, 0, 3, 4, 5, 0, -1, 5, 1, 1, -1, -1, 2, 4};
        for (int k : order) {
            SCOPED_TRACE(k);
            const std::string name = k < 0 ? "missing.mc" : "f" + std::to_string(k) + ".mc";
            if (k < 0) {
                EXPECT_FALSE(io.Open(W(scratch.Path(name))));
                continue;
            }
            ASSERT_TRUE(io.Open(W(scratch.Path(name))));
            EXPECT_EQ(io.StartTime(), 100 * k);
            EXPECT_EQ(io.EndTime(), 100 * k);
            // Read part of the frame only: the next open must not start where this one stopped.
            ASSERT_TRUE(io.NextFrame());
            ASSERT_TRUE(io.FindChannel(W("a")));
            ASSERT_EQ(io.ReadCount(), 1);
            double a[1] = {};
            ASSERT_TRUE(io.ReadDoubleArray(a, 1));
            EXPECT_EQ(a[0], 100.0 * k + 1);
            EXPECT_LE(FlibOpenStreamCount(), 4);
        }
        ASSERT_TRUE(io.Close());
        EXPECT_EQ(FlibOpenStreamCount(), 0);
    }
}

TEST_F(CacheFileIffIOTest, OddChunks)
{
    // A "SIZE" of 8 bytes counts 0; a channel name holding a line feed ends there.
    scratch.Write("o.mc", Group4("FOR4", "CACH", H4("VRSN", 4) + std::string("0.1\0", 4) + H4("STIM", 4) + Be32(0) +
                                                    H4("ETIM", 4) + Be32(1)) +
                              Group4("FOR4", "MYCH", H4("SIZE", 8) + Be64(3) + H4("CHNM", 6) + "ab\ncd" +
                                                         std::string(1, '\0') + Zeros(2)));
    CacheFileIffIO io(CacheFileIffIO::kRead, W("mcc"));
    ASSERT_TRUE(io.Open(W(scratch.Path("o.mc"))));
    ASSERT_TRUE(io.NextFrame());
    EXPECT_EQ(io.ReadCount(), 0);
    WideString name;
    ASSERT_TRUE(io.ReadChannelName(name));
    EXPECT_EQ(S(name), "ab");
}

TEST_F(CacheFileIffIOTest, EmptyNameCreatesNothing)
{
    CacheFileIffIO io(CacheFileIffIO::kWrite, W("mcc"));
    EXPECT_FALSE(io.Open(WideString()));
    EXPECT_FALSE(io.IsOpen());
    EXPECT_TRUE(io.WriteChannelName(W("x"))); // nothing open: nothing to fail
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

TEST_F(CacheFileIffIOTest, HeaderRefusedWhenMalformed)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"wrong group type", Group4("FOR4", "XXXX", H4("STIM", 4) + Be32(0) + H4("ETIM", 4) + Be32(1))},
        {"no end time", Group4("FOR4", "CACH", H4("VRSN", 4) + std::string("0.1\0", 4) + H4("STIM", 4) + Be32(0))},
        {"start time of 8 bytes",
         Group4("FOR4", "CACH", H4("VRSN", 4) + std::string("0.1\0", 4) + H4("STIM", 8) + Be64(0) + H4("ETIM", 4) + Be32(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.Write("m.mc", c.bytes);
        CacheFileIffIO io(CacheFileIffIO::kRead, W("mcc"));
        EXPECT_FALSE(io.Open(W(scratch.Path("m.mc"))));
    }
}

} // namespace
