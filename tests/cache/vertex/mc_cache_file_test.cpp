/*
 * Writes, reopens and reads vertex caches made of an XML description and either one data file or
 * one file per frame. Writing runs Create, AddChannel, then BeginFrame, WriteChannelData and
 * EndFrame for each time, and WriteDescription last; reading starts with OpenRead. The tests
 * compare stored and blended samples with values computed here, then take away, damage or replace
 * files and check that a read gives right data or fails. Times are in ticks, 250 to a frame.
 */
#include "cache/vertex/mc_cache_file.h"

#include "cache/vertex/vertex_cache_file.h"
#include "foundation/memory.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

WideString W(const std::string& s) { return WideString(s.c_str(), kEncodingUtf8); }

constexpr int kPoints = 2;
// Frames 0 to 3 at 250 ticks each; an even grid, so the channels written on it read back as
// regular.
const int32_t kTimes[] = {0, 250, 500, 750};

// Sample values: a quadratic in the frame number, so linear and Catmull-Rom blends differ.
double Value(int32_t t, int k) { return (t / 250.0) * (t / 250.0) + k * 0.5; }

// One way of storing a cache, with what its files look like. The first four bytes of a data file
// are the magic: mcc files begin with FOR4 and use 4-byte chunk sizes, mcx files begin with FOR8
// and use 8-byte ones.
struct Layout {
    int flag; // 0 one file, 1 one file per frame
    const char* format;
    const char* magic;
    const char* extension;
};
const Layout kLayouts[] = {
    {0, "mcc", "FOR4", "mc"},
    {0, "mcx", "FOR8", "mcx"},
    {1, "mcc", "FOR4", "mc"},
    {1, "mcx", "FOR8", "mcx"},
};

// Layout and format both go into the base name, so the four caches can stand side by side in one
// scratch folder.
std::string Name(const Layout& l) { return std::string(l.flag ? "perframe_" : "onefile_") + l.format; }

// Channel indexes of the written cache.
enum { kFv, kDv, kDa, kIa, kFa, kChannels };
// Type numbers by channel: 2 and 3 hold doubles, 5 and 6 floats, 4 32-bit integers. Types 3 and 6
// have three components per point.
const int32_t kTypes[kChannels] = {6, 3, 2, 4, 5};
const char* const kNames[kChannels] = {"fv", "dv", "da", "ia", "fa"};

// With two points this is 6 values for the vector types and 2 for the others.
uint32_t Components(int ch) { return kTypes[ch] == 3 || kTypes[ch] == 6 ? kPoints * 3 : kPoints; }

// The channel's sample at t as doubles, computed the way each type stores it.
std::vector<double> Stored(int ch, int32_t t)
{
    std::vector<double> v;
    for (uint32_t k = 0; k < Components(ch); ++k) {
        const double x = Value(t, int(k));
        // Integers are stored times ten so that the half steps survive: Value(250, 1) = 1.5
        // becomes 15. The float types go through float here, so the expected value has the same
        // rounding as the file.
        v.push_back(kTypes[ch] == 4 ? double(int32_t(x * 10)) : kTypes[ch] == 5 || kTypes[ch] == 6 ? double(float(x)) : x);
    }
    return v;
}

// Reads a sample into doubles whatever the channel type.
bool ReadAs(McCacheFile& mc, int ch, int32_t t, std::vector<double>& out, uint32_t expected = kPoints)
{
    // The buffer is sized by the count the caller expects, not by the stored one. A test that asks
    // for three points of a vector channel gets room for nine values even though the cache holds
    // six.
    const uint32_t n = Components(ch) / kPoints * expected;
    std::vector<double> d(n);
    std::vector<float> f(n);
    std::vector<int32_t> i(n);
    // The count goes in as the number of points the buffer holds, not as the number of values.
    uint32_t count = expected;
    void* buffer = kTypes[ch] == 2 || kTypes[ch] == 3 ? static_cast<void*>(d.data())
                   : kTypes[ch] == 4                  ? static_cast<void*>(i.data())
                                                      : static_cast<void*>(f.data());
    // On failure `out` keeps what it held before, so callers look at the return value first.
    if (!mc.ReadChannelData(ch, t, count, buffer))
        return false;
    out.clear();
    for (uint32_t k = 0; k < n; ++k)
        out.push_back(kTypes[ch] == 2 || kTypes[ch] == 3 ? d[k] : kTypes[ch] == 4 ? double(i[k]) : double(f[k]));
    return true;
}

// GoogleTest builds a new fixture object for each test, so every test writes into a ScratchFolder
// of its own.
class McCacheFileTest : public ::testing::Test {
protected:
    // File names are formed by putting the base name directly behind the folder, so the slash has
    // to be part of it.
    std::string Folder() const { return scratch.Path() + "/"; }

    // Frames at kTimes with every channel, or without channel `skip` at time `skipAt`.
    void Write(const Layout& l, const std::string& base, int skip = -1, int32_t skipAt = 0)
    {
        McCacheFile mc;
        ASSERT_TRUE(mc.Create(Folder().c_str(), base.c_str(), l.flag, l.format, 250));
        for (int ch = 0; ch < kChannels; ++ch) {
            int index = -1;
            ASSERT_TRUE(mc.AddChannel(kNames[ch], "Points", kTypes[ch], index));
            // Indexes follow the order of adding, which is what lets the enum values serve as
            // channel indexes throughout.
            ASSERT_EQ(index, ch);
        }
        int again = -1;
        // A channel name can be used once in a cache being written; a second AddChannel with it
        // fails.
        EXPECT_FALSE(mc.AddChannel("fv", "Points", 6, again));
        for (int32_t t : kTimes) {
            ASSERT_TRUE(mc.BeginFrame(t));
            for (int ch = 0; ch < kChannels; ++ch) {
                if (ch == skip && t == skipAt)
                    continue;
                const std::vector<double> v = Stored(ch, t);
                // Stored has already rounded the values to the channel's type, so these copies
                // lose nothing. Both vectors must outlive the write, because `data` points into
                // one of the three.
                std::vector<float> f(v.begin(), v.end());
                std::vector<int32_t> i(v.begin(), v.end());
                const void* data = kTypes[ch] == 2 || kTypes[ch] == 3 ? static_cast<const void*>(v.data())
                                   : kTypes[ch] == 4                  ? static_cast<const void*>(i.data())
                                                                      : static_cast<const void*>(f.data());
                ASSERT_TRUE(mc.WriteChannelData(ch, t, data, kPoints));
            }
            ASSERT_TRUE(mc.EndFrame());
        }
        if (skip >= 0) {
            // The description promises the full grid although one frame lacks the channel.
            VertexCacheChannel* c = mc.File()->Channel(skip);
            // Must come before WriteDescription, which stores these settings. 0 to 750 in steps of
            // 250 promises four samples where the channel has three.
            c->SetSamplingType(VertexCacheChannel::kRegular);
            c->SetSamplingRate(250);
            c->SetStartTime(0);
            c->SetEndTime(750);
        }
        ASSERT_TRUE(mc.WriteDescription());
    }

    ScratchFolder scratch;
};

} // namespace

TEST_F(McCacheFileTest, WrittenCachesReopenAndReadExactly)
{
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        const std::string base = Name(l);
        Write(l, base);
        // Frame 2 is time 500; a per-frame cache has no common data file, which the check below
        // confirms.
        const std::string data = l.flag ? base + "Frame2." + l.extension : base + "." + l.extension;
        ASSERT_EQ(scratch.Read(data).substr(0, 4), l.magic);
        if (l.flag) {
            EXPECT_FALSE(std::filesystem::exists(scratch.Path(base + "." + l.extension)));
        }

        McCacheFile mc;
        ASSERT_TRUE(mc.OpenRead(base.c_str(), Folder().c_str()));
        EXPECT_EQ(mc.IsOneFilePerFrame(), l.flag == 1);
        EXPECT_EQ(mc.TicksPerFrame(), 250);
        ASSERT_EQ(mc.ChannelCount(), kChannels);
        // The description counts as a file: 1 + 1 with a single data file, 1 + 4 with a file for
        // each frame.
        EXPECT_EQ(mc.FileCount(), l.flag ? 5 : 2);
        for (int ch = 0; ch < kChannels; ++ch) {
            int index = -1;
            ASSERT_TRUE(mc.FindChannel(kNames[ch], index));
            EXPECT_EQ(index, ch);
            // The name is handed over as a heap copy that the caller frees with FbxMemFree.
            char* text = nullptr;
            ASSERT_TRUE(mc.ChannelName(ch, text));
            EXPECT_STREQ(text, kNames[ch]);
            FbxMemFree(text);
            int32_t type = 0, rate = 0, start = -1, end = -1;
            ASSERT_TRUE(mc.ChannelDataType(ch, type));
            EXPECT_EQ(type, kTypes[ch]); // float arrays (5) read back as written
            EXPECT_TRUE(mc.IsChannelRegular(ch));
            ASSERT_TRUE(mc.ChannelSamplingRate(ch, rate));
            EXPECT_EQ(rate, 250);
            ASSERT_TRUE(mc.ChannelStartTime(ch, start) && mc.ChannelEndTime(ch, end));
            EXPECT_EQ(start, 0);
            EXPECT_EQ(end, 750);
            EXPECT_EQ(mc.ChannelSampleCount(ch), 4);
            uint32_t points = 0;
            // 600 lies between the samples at 500 and 750, so the count has to be found for a time
            // without a sample of its own.
            ASSERT_TRUE(mc.ChannelPointCount(ch, 600, points));
            EXPECT_EQ(points, uint32_t(kPoints));
            // Random order: a one-file cache seeks back as well as forward.
            for (int32_t t : {500, 0, 750, 250, 750}) {
                std::vector<double> got;
                ASSERT_TRUE(ReadAs(mc, ch, t, got)) << kNames[ch] << " at " << t;
                EXPECT_EQ(got, Stored(ch, t)) << kNames[ch] << " at " << t;
            }
            // Outside the range: the first and last samples, unblended.
            std::vector<double> got;
            ASSERT_TRUE(ReadAs(mc, ch, -100, got));
            EXPECT_EQ(got, Stored(ch, 0));
            ASSERT_TRUE(ReadAs(mc, ch, 5000, got));
            EXPECT_EQ(got, Stored(ch, 750));
        }
        int32_t next = 0;
        // The search is strictly after the given time: 250 leads to 500, and behind the last
        // sample there is nothing.
        ASSERT_TRUE(mc.NextSampleTime(250, next));
        EXPECT_EQ(next, 500);
        EXPECT_FALSE(mc.NextSampleTime(750, next));
    }
}

TEST_F(McCacheFileTest, InterpolatesLinearAndCatmullRom)
{
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        Write(l, Name(l));
        McCacheFile mc;
        ASSERT_TRUE(mc.OpenRead(Name(l).c_str(), Folder().c_str()));
        for (int ch = 0; ch < kChannels; ++ch) {
            // 300 and 437 have two neighbours on either side. For 610 the later outer neighbour is
            // missing, and for 100 the earlier one.
            for (int32_t t : {300, 437, 610, 100}) {
                // Neighbours on the 250 grid, and the ones beyond them (clamped at the ends).
                const int32_t p1 = t / 250 * 250, p2 = p1 + 250;
                // For 610 the inner pair is 500 and 750, p0 is 250 and p3 stays at 750. For 100
                // the inner pair is 0 and 250 and p0 stays at 0.
                const int32_t p0 = p1 > 0 ? p1 - 250 : p1, p3 = p2 < 750 ? p2 + 250 : p2;
                // Share of the way to the later sample: 300 gives 50 / 250 = 0.2.
                const double w = (t - p1) / 250.0;
                const std::vector<double> a = Stored(ch, p0), b = Stored(ch, p1), c = Stored(ch, p2),
                                          d = Stored(ch, p3);
                // The results are compared for exact equality, so the precision and the order of
                // the operations below matter; an algebraically equal rewrite could round
                // differently and fail.
                std::vector<double> linear, cubic;
                for (size_t k = 0; k < b.size(); ++k) {
                    switch (kTypes[ch]) {
                    case 4: // the earlier sample
                        linear.push_back(b[k]);
                        break;
                    case 5:
                    case 6:
                        linear.push_back(float(b[k] * (1 - w) + c[k] * w));
                        break;
                    default:
                        linear.push_back(b[k] * (1 - w) + c[k] * w);
                    }
                    // Catmull-Rom through p0..p3; single precision for float and int data.
                    if (kTypes[ch] == 2 || kTypes[ch] == 3) {
                        cubic.push_back(0.5 * (2 * b[k] + (c[k] - a[k]) * w +
                                               (2 * a[k] - 5 * b[k] + 4 * c[k] - d[k]) * w * w +
                                               (3 * b[k] - a[k] - 3 * c[k] + d[k]) * w * w * w));
                    } else {
                        const float fw = float(w), f0 = float(a[k]), f1 = float(b[k]), f2 = float(c[k]),
                                    f3 = float(d[k]);
                        const float v = 0.5f * (2 * f1 + (f2 - f0) * fw + (2 * f0 - 5 * f1 + 4 * f2 - f3) * fw * fw +
                                                (3 * f1 - f0 - 3 * f2 + f3) * fw * fw * fw);
                        // Storing the blend in an integer drops the fraction towards zero.
                        cubic.push_back(kTypes[ch] == 4 ? std::trunc(v) : v);
                    }
                }
                std::vector<double> got;
                // Mode 3 blends linearly and mode 4 is Catmull-Rom. Integer channels are read with
                // mode 1, which takes the earlier sample.
                ASSERT_TRUE(mc.File()->SetChannelInterpolation(ch, kTypes[ch] == 4 ? 1 : 3));
                ASSERT_TRUE(ReadAs(mc, ch, t, got));
                EXPECT_EQ(got, linear) << kNames[ch] << " at " << t;
                ASSERT_TRUE(mc.File()->SetChannelInterpolation(ch, 4));
                ASSERT_TRUE(ReadAs(mc, ch, t, got));
                EXPECT_EQ(got, cubic) << kNames[ch] << " at " << t;
                // Mode 0 does not blend. None of these times has a stored sample, so the read has
                // to fail.
                ASSERT_TRUE(mc.File()->SetChannelInterpolation(ch, 0));
                EXPECT_FALSE(ReadAs(mc, ch, t, got));
            }
        }
    }
}

TEST_F(McCacheFileTest, QuarterBetweenZeroAndFourIsOne)
{
    McCacheFile out;
    ASSERT_TRUE(out.Create(Folder().c_str(), "q", 0, "mcc", 250));
    int ch = 0;
    ASSERT_TRUE(out.AddChannel("p", "Points", 6, ch));
    for (int32_t t : {0, 250}) {
        const float v = t == 0 ? 0.0f : 4.0f;
        const float data[3] = {v, v, v};
        ASSERT_TRUE(out.BeginFrame(t) && out.WriteChannelData(ch, t, data, 1) && out.EndFrame());
    }
    ASSERT_TRUE(out.WriteDescription());
    McCacheFile in;
    ASSERT_TRUE(in.OpenRead("q", Folder().c_str()));
    float got[3] = {};
    uint32_t n = 1;
    // Halfway between 0 and 4. Linear and Catmull-Rom blending both give 2 here, so this read
    // cannot tell them apart; the quarter below can.
    ASSERT_TRUE(in.ReadChannelData(0, 125, n, got));
    EXPECT_EQ(got[0], 2.0f);
    // A quarter of the way on a 1000-tick grid.
    McCacheFile wide;
    // Samples 1000 ticks apart with 250 ticks to a frame: the files are those of frames 0 and 4,
    // and the gap must not be taken for missing frames.
    ASSERT_TRUE(wide.Create(Folder().c_str(), "q4", 1, "mcx", 250));
    ASSERT_TRUE(wide.AddChannel("p", "Points", 6, ch));
    for (int32_t t : {0, 1000}) {
        const float v = t == 0 ? 0.0f : 4.0f;
        const float data[3] = {v, v, v};
        ASSERT_TRUE(wide.BeginFrame(t) && wide.WriteChannelData(ch, t, data, 1) && wide.EndFrame());
    }
    ASSERT_TRUE(wide.WriteDescription());
    McCacheFile back;
    ASSERT_TRUE(back.OpenRead("q4", Folder().c_str()));
    n = 1;
    // w = 250 / 1000 = 0.25, so the linear blend is 0 * 0.75 + 4 * 0.25 = 1. Catmull-Rom through
    // 0, 0, 4, 4 would give 0.8125, so the result also shows that a reopened float channel blends
    // linearly when no mode has been set.
    ASSERT_TRUE(back.ReadChannelData(0, 250, n, got));
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 1.0f);
    EXPECT_EQ(got[2], 1.0f);
}

TEST_F(McCacheFileTest, MissingFrameFallsBackToTheRealNeighbours)
{
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        const std::string base = Name(l);
        if (l.flag) {
            Write(l, base);
            // One frame file of the regular grid is gone.
            ASSERT_TRUE(std::filesystem::remove(scratch.Path(base + "Frame2." + l.extension)));
        } else {
            // With a single data file there is no frame file to delete, so the channel is left out
            // of the frame at 500 instead.
            Write(l, base, kFv, 500);
        }
        McCacheFile mc;
        ASSERT_TRUE(mc.OpenRead(base.c_str(), Folder().c_str()));
        // Opening takes the description at its word; the gap is noticed when a read runs into it.
        ASSERT_TRUE(mc.IsChannelRegular(kFv));
        std::vector<double> got, expected;
        // The blend has to span the gap from 250 to 750: w = 150 / 500 = 0.3. The first component
        // is 1 at 250 and 9 at 750, which makes 0.7 + 2.7 = 3.4.
        const double w = (400 - 250) / 500.0;
        const std::vector<double> a = Stored(kFv, 250), b = Stored(kFv, 750);
        for (size_t k = 0; k < a.size(); ++k)
            expected.push_back(float(a[k] * (1 - w) + b[k] * w));
        ASSERT_TRUE(ReadAs(mc, kFv, 400, got));
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(mc.IsChannelRegular(kFv)); // it stays irregular
        // The count falls from the promised four to the samples that exist, and the indexes below
        // close up over the gap.
        EXPECT_EQ(mc.ChannelSampleCount(kFv), 3);
        int32_t t = 0;
        ASSERT_TRUE(mc.ChannelSampleTime(kFv, 1, t));
        EXPECT_EQ(t, 250);
        ASSERT_TRUE(mc.ChannelSampleTime(kFv, 2, t));
        EXPECT_EQ(t, 750);
        // The missing time itself is interpolated too.
        ASSERT_TRUE(ReadAs(mc, kFv, 500, got));
    }
}

TEST_F(McCacheFileTest, CountMismatchDeliversNothing)
{
    Write(kLayouts[0], "m");
    McCacheFile mc;
    ASSERT_TRUE(mc.OpenRead("m", Folder().c_str()));
    // Room for the three points asked for, filled with a value the channel does not hold at this
    // time, so a partial delivery would be visible.
    float buffer[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    uint32_t n = 3;
    // The cache stores two points. The call refuses, but it puts the real count into n so that the
    // caller can size a buffer and ask again.
    EXPECT_FALSE(mc.ReadChannelData(kFv, 250, n, buffer));
    EXPECT_EQ(n, uint32_t(kPoints));
    for (float v : buffer)
        EXPECT_EQ(v, 7.0f);
    // Too small a count is refused as well, here at a time that needs two samples blended. Index
    // 99 then names no channel.
    n = 1;
    EXPECT_FALSE(mc.ReadChannelData(kFv, 300, n, buffer));
    EXPECT_FALSE(mc.ReadChannelData(99, 250, n, buffer));
}

TEST_F(McCacheFileTest, PerFrameFilesNamesAndCounts)
{
    VertexCacheFile* file = VertexCacheFile::Create();
    ASSERT_NE(file, nullptr);
    file->SetFolder(W("/d/"));
    file->SetBaseName(W("cloth"));
    // A time is split into frame and remaining ticks: 625 = 2 * 250 + 125 gives Frame2Tick125, and
    // without a remainder the tick part is left out. The frame is rounded towards zero, so -125
    // belongs to frame 0 and has the same name as time 0.
    struct Case {
        int32_t t;
        const char* name;
    } cases[] = {{500, "/d/clothFrame2.mc"},
                 {625, "/d/clothFrame2Tick125.mc"},
                 {-250, "/d/clothFrame-1.mc"},
                 {-125, "/d/clothFrame0.mc"},
                 {0, "/d/clothFrame0.mc"}};
    for (const Case& k : cases) {
        WideString name = file->FrameFileName(k.t);
        EXPECT_STREQ(name.Utf8Chars(), k.name);
    }
    // A tick rate must be positive. A refused one leaves the current value in place, here the 250
    // the object starts with.
    EXPECT_FALSE(file->SetTicksPerFrame(0));
    EXPECT_FALSE(file->SetTicksPerFrame(-250));
    EXPECT_EQ(file->TicksPerFrame(), 250);
    file->Release();

    // Channel a at 0, 250, 500; b at 125: five files, frames in time order.
    McCacheFile mc;
    ASSERT_TRUE(mc.Create(Folder().c_str(), "two", 1, "mcc", 250));
    int a = 0, b = 0;
    ASSERT_TRUE(mc.AddChannel("a", "Points", 2, a) && mc.AddChannel("b", "Points", 2, b));
    const double v[1] = {1.0};
    for (int32_t t : {0, 125, 250, 500}) {
        ASSERT_TRUE(mc.BeginFrame(t));
        ASSERT_TRUE(mc.WriteChannelData(t == 125 ? b : a, t, v, 1));
        ASSERT_TRUE(mc.EndFrame());
    }
    ASSERT_TRUE(mc.WriteDescription());
    McCacheFile in;
    ASSERT_TRUE(in.OpenRead("two", Folder().c_str()));
    ASSERT_EQ(in.FileCount(), 5);
    // Index 0 is the description. The data files follow by time across both channels, so the file
    // of channel b at 125 stands between two of channel a.
    const char* names[] = {"two.xml", "twoFrame0.mc", "twoFrame0Tick125.mc", "twoFrame1.mc", "twoFrame2.mc"};
    for (int n = 0; n < 5; ++n) {
        char* text = nullptr;
        ASSERT_TRUE(in.FileName(n, text));
        EXPECT_EQ(std::string(text), Folder() + names[n]);
        FbxMemFree(text);
    }
    char* text = nullptr;
    // Five files have the indexes 0 to 4; for 5 the call fails and leaves the pointer null.
    EXPECT_FALSE(in.FileName(5, text));
    EXPECT_EQ(text, nullptr);
}

TEST_F(McCacheFileTest, IrregularTimesComeFromTheFrameFiles)
{
    // Frame 3 tick 10 = 760; the listing also meets a file of another cache and a stray name.
    McCacheFile mc;
    ASSERT_TRUE(mc.Create(Folder().c_str(), "irr", 1, "mcc", 250));
    int ch = 0;
    ASSERT_TRUE(mc.AddChannel("p", "Points", 2, ch));
    const double v[1] = {2.0};
    // The gaps 760 and 240 differ, so no sampling rate describes the channel and its times cannot
    // be computed from the description.
    for (int32_t t : {0, 760, 1000}) {
        ASSERT_TRUE(mc.BeginFrame(t) && mc.WriteChannelData(ch, t, v, 1) && mc.EndFrame());
    }
    ASSERT_TRUE(mc.WriteDescription());
    scratch.Write("otherFrame1.mc", "x");
    scratch.Write("irrFrameX.txt", "x"); // frame 0, not a cache file: skipped when opened
    McCacheFile in;
    ASSERT_TRUE(in.OpenRead("irr", Folder().c_str()));
    EXPECT_FALSE(in.IsChannelRegular(0));
    ASSERT_EQ(in.ChannelSampleCount(0), 3);
    int32_t t = 0;
    ASSERT_TRUE(in.ChannelSampleTime(0, 1, t));
    EXPECT_EQ(t, 760);
    // The answer is the next existing sample, not the next step of a grid: after 0 comes 760.
    ASSERT_TRUE(in.NextChannelSampleTime(0, 0, t));
    EXPECT_EQ(t, 760);
}

TEST_F(McCacheFileTest, CreateAndOpenRefuseBadArguments)
{
    McCacheFile mc;
    // One bad argument per call: a layout other than 0 or 1, an unknown format, no ticks per
    // frame, and a folder that does not exist.
    EXPECT_FALSE(mc.Create(Folder().c_str(), "x", 2, "mcc", 250));
    EXPECT_FALSE(mc.Create(Folder().c_str(), "x", 0, "abc", 250));
    EXPECT_FALSE(mc.Create(Folder().c_str(), "x", 0, "mcc", 0));
    EXPECT_FALSE(mc.Create((Folder() + "missing/").c_str(), "x", 0, "mcc", 250));
    McCacheFile in;
    EXPECT_FALSE(in.OpenRead("none", Folder().c_str()));
    // A description without its one data file.
    Write(kLayouts[0], "lost");
    ASSERT_TRUE(std::filesystem::remove(scratch.Path("lost.mc")));
    McCacheFile lost;
    EXPECT_FALSE(lost.OpenRead("lost", Folder().c_str()));
    // Frames written through a closed one-file cache fail.
    McCacheFile closed;
    ASSERT_TRUE(closed.Create(Folder().c_str(), "closed", 0, "mcc", 250));
    // WriteDescription ends the writing of a one-file cache; a BeginFrame after it fails, so it
    // has to be the last call.
    ASSERT_TRUE(closed.WriteDescription());
    EXPECT_FALSE(closed.BeginFrame(0));
}

// --- Corrupt data files ------------------------------------------------------------------------

namespace {

// Gives v as n bytes, highest byte first, the order in which the data files store numbers: Be(12,
// 4) is 00 00 00 0C.
std::string Be(uint64_t v, int n)
{
    std::string s(size_t(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[size_t(i)] = char(v & 0xFF);
    return s;
}

// Replaces the 4 bytes `after` bytes past the first `tag` at or after `from`.
bool Patch(std::string& bytes, const char* tag, size_t after, const std::string& value, size_t from = 0)
{
    const size_t at = bytes.find(tag, from);
    // `after` may stand for a step backwards: size_t(0) - 4 added to `at` wraps around to at - 4,
    // which reaches the group size in front of MYCH in an mcc file. The bounds check is made on
    // the wrapped sum.
    if (at == std::string::npos || at + after + value.size() > bytes.size())
        return false;
    bytes.replace(at + after, value.size(), value);
    return true;
}

} // namespace

TEST_F(McCacheFileTest, CorruptDataFilesFailCleanly)
{
    // These are the two one-file layouts, where a single file holds all frames and can be damaged
    // as a whole.
    for (const Layout& l : {kLayouts[0], kLayouts[1]}) {
        SCOPED_TRACE(Name(l));
        const std::string base = Name(l);
        Write(l, base);
        const std::string file = base + "." + l.extension;
        const std::string good = scratch.Read(file);
        const bool wide = l.magic[3] == '8';
        const size_t header = wide ? 16 : 8; // value after the chunk header
        // In an mcc file the size follows the 4-byte tag directly. In an mcx file the tag is
        // padded to 8 bytes and the size takes 8 more, which is why the value starts at 16.
        const size_t sizeField = wide ? 8 : 4;
        const int sizeBytes = wide ? 8 : 4;
        struct Case {
            const char* what;
            const char* tag;
            size_t after;
            std::string value;
        } cases[] = {
            {"count far beyond the chunk", "SIZE", header, Be(0x7FFFFFFF, 4)},
            {"count one above", "SIZE", header, Be(kPoints + 1, 4)},
            {"negative count", "SIZE", header, Be(0xFFFFFFFF, 4)},
            {"data chunk beyond the file", "FVCA", sizeField, Be(0x7FFFFFF0, sizeBytes)},
            {"data chunk shorter than the count", "FVCA", sizeField, Be(12, sizeBytes)},
            {"group beyond the file", "MYCH", size_t(0) - (wide ? 12 : 4), Be(0x7FFFFF00, sizeBytes)},
            {"time chunk size wrong", "TIME", sizeField, Be(3, sizeBytes)},
            {"channel name chunk huge", "CHNM", sizeField, Be(0x7FFFFFF0, sizeBytes)},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            std::string bytes = good;
            // Every frame gets the damage.
            size_t from = 0;
            int patched = 0;
            while ((from = bytes.find(k.tag, from)) != std::string::npos) {
                // Patch refuses when the value would run past the end of the file. The frames
                // patched up to then keep their damage.
                if (!Patch(bytes, k.tag, k.after, k.value, from))
                    break;
                ++patched;
                // Steps over the tag just handled; otherwise find would return the same place
                // again and the loop would not end.
                from += 4;
            }
            // Without this check a misspelt tag would leave the file intact and the case would
            // pass without testing anything.
            ASSERT_GT(patched, 0);
            scratch.Write(file, bytes);
            McCacheFile mc;
            // Refusing the damaged file when it is opened is an equally good answer.
            if (!mc.OpenRead(base.c_str(), Folder().c_str()))
                continue;
            uint32_t points = 0;
            std::vector<double> got;
            // A failed call is accepted, and so is the right answer; what must not happen is
            // success with a wrong count or wrong values.
            EXPECT_FALSE(mc.ChannelPointCount(kFv, 250, points) && points != uint32_t(kPoints));
            EXPECT_FALSE(ReadAs(mc, kFv, 250, got) && got != Stored(kFv, 250));
            // Asks for three points, the very number that the "count one above" case writes into
            // the file. Two float points fill 24 bytes and three need 36, so the count has to be
            // checked against the size of the data chunk and not just against the request.
            EXPECT_FALSE(ReadAs(mc, kFv, 300, got, 3));
        }
        // Every truncation and every single-byte change: a clean answer, nothing out of bounds
        // (the sanitizer build watches the reads).
        for (size_t cut = 0; cut < good.size(); cut += 3) {
            scratch.Write(file, good.substr(0, cut));
            McCacheFile mc;
            std::vector<double> got;
            if (mc.OpenRead(base.c_str(), Folder().c_str())) {
                // Time 750 is in the last frame, the one that a shortened file loses first.
                EXPECT_FALSE(ReadAs(mc, kFv, 750, got) && got != Stored(kFv, 750)) << cut;
            }
        }
        // Every other byte keeps the run short under the sanitizers.
        for (size_t at = 0; at < good.size(); at += 2) {
            std::string bytes = good;
            // The mask is not zero, so the byte is certain to change whatever its value was.
            bytes[at] = char(bytes[at] ^ 0xA5);
            scratch.Write(file, bytes);
            McCacheFile mc;
            std::vector<double> got;
            if (mc.OpenRead(base.c_str(), Folder().c_str())) {
                // The results are dropped because the changed byte may lie in the sample data,
                // where it simply makes another valid number. What counts is that the reads stay
                // within their buffers.
                uint32_t points = 0;
                (void)mc.ChannelPointCount(kDv, 500, points);
                (void)ReadAs(mc, kDv, 500, got);
                (void)ReadAs(mc, kFv, 600, got);
            }
        }
        scratch.Write(file, good);
    }
}

TEST_F(McCacheFileTest, LongArraysReadBackBitForBit)
{
    // 37 elements: whole 32-byte blocks and a ragged tail for every element size.
    constexpr uint32_t n = 37;
    McCacheFile out;
    ASSERT_TRUE(out.Create(Folder().c_str(), "long", 0, "mcx", 250));
    std::vector<double> d(n * 3);
    std::vector<float> f(n * 3);
    std::vector<int32_t> i(n);
    for (size_t k = 0; k < d.size(); ++k) {
        // Thirds, sevenths and the like fill the whole mantissa, so a lost or misplaced byte
        // changes the value.
        d[k] = 1.0 / double(k + 3) - double(k) * 1e10;
        f[k] = float(k) * -0.37f + 1e-3f;
    }
    // Built from four different bytes, so a wrong byte order cannot go unnoticed.
    for (size_t k = 0; k < i.size(); ++k)
        i[k] = int32_t(0x01020304u * uint32_t(k + 1));
    // Sizes in bytes beside the 32-byte blocks: 37 * 8 = 296 leaves 8 over, 37 * 24 = 888 leaves
    // 24, 37 * 4 = 148 leaves 20 and 37 * 12 = 444 leaves 28.
    const struct {
        int32_t type;
        const void* data;
        size_t bytes;
    } rows[] = {{2, d.data(), n * 8}, {3, d.data(), n * 24}, {4, i.data(), n * 4}, {5, f.data(), n * 4},
                {6, f.data(), n * 12}};
    ASSERT_TRUE(out.BeginFrame(0));
    for (int r = 0; r < 5; ++r) {
        int ch = 0;
        // The frame is already open at this point; channels may be added while it is being
        // written.
        ASSERT_TRUE(out.AddChannel(("c" + std::to_string(r)).c_str(), "Points", rows[r].type, ch));
        ASSERT_TRUE(out.WriteChannelData(ch, 0, rows[r].data, n));
    }
    ASSERT_TRUE(out.EndFrame());
    ASSERT_TRUE(out.WriteDescription());
    McCacheFile in;
    ASSERT_TRUE(in.OpenRead("long", Folder().c_str()));
    for (int r = 0; r < 5; ++r) {
        // The filling is there to show bytes that the read did not reach.
        std::vector<uint8_t> got(rows[r].bytes, 0xEE);
        uint32_t count = n;
        ASSERT_TRUE(in.ReadChannelData(r, 0, count, got.data())) << rows[r].type;
        EXPECT_EQ(std::memcmp(got.data(), rows[r].data, rows[r].bytes), 0) << rows[r].type;
    }
}

TEST_F(McCacheFileTest, RepeatedChannelNameKeepsTheFirst)
{
    // Builds a channel element by hand, because AddChannel refuses a repeated name and so cannot
    // produce such a description.
    auto channel = [](const char* name, const char* type) {
        return std::string("<c ChannelName=\"") + name + "\" ChannelType=\"" + type +
               "\" ChannelInterpretation=\"p\" SamplingType=\"Irregular\" SamplingRate=\"0\" StartTime=\"0\" "
               "EndTime=\"0\"/>";
    };
    scratch.Write("dup.xml", "<Ridereru_Cache_File><Channels>" + channel("a", "DoubleArray") +
                                 channel("b", "Int32Array") + channel("a", "FloatArray") + channel("b", "Double") +
                                 channel("c", "Double") + "</Channels></Ridereru_Cache_File>");
    VertexCacheFile* file = VertexCacheFile::Create();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->ReadDescription(W("dup"), W(Folder())));
    // Five elements with three different names. The later a and b are dropped, so a stays a
    // DoubleArray (2) and b an Int32Array (4), and c moves up to index 2.
    ASSERT_EQ(file->ChannelCount(), 3);
    const char* names[] = {"a", "b", "c"};
    const int32_t types[] = {2, 4, 1};
    for (int i = 0; i < 3; ++i) {
        WideString name = file->ChannelName(i);
        EXPECT_STREQ(name.Utf8Chars(), names[i]);
        EXPECT_EQ(file->ChannelDataType(i), types[i]);
    }
    file->Release();
}

TEST_F(McCacheFileTest, IrregularChannelsResolvedTogether)
{
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        const std::string base = "both" + std::to_string(layout);
        McCacheFile out;
        ASSERT_TRUE(out.Create(Folder().c_str(), base.c_str(), layout, "mcc", 250));
        int a = 0, b = 0;
        // The channels are added against alphabetical order, so times handed out by sorted name
        // would end up with the wrong channel.
        ASSERT_TRUE(out.AddChannel("zeta", "Points", 2, a) && out.AddChannel("alpha", "Points", 2, b));
        const double v[1] = {1.0};
        // zeta at 0, 300, 1000; alpha at 100, 300, 350: both irregular.
        for (int32_t t : {0, 100, 300, 350, 1000}) {
            ASSERT_TRUE(out.BeginFrame(t));
            if (t == 0 || t == 300 || t == 1000) {
                ASSERT_TRUE(out.WriteChannelData(a, t, v, 1));
            }
            if (t == 100 || t == 300 || t == 350) {
                ASSERT_TRUE(out.WriteChannelData(b, t, v, 1));
            }
            ASSERT_TRUE(out.EndFrame());
        }
        ASSERT_TRUE(out.WriteDescription());
        McCacheFile in;
        ASSERT_TRUE(in.OpenRead(base.c_str(), Folder().c_str()));
        // Finds the times of both channels in one call. They share 300, and the other times belong
        // to one of them, so mixing up the channels would show in the lists.
        ASSERT_TRUE(in.ResolveSampleTimes(true));
        const std::vector<int32_t> expected[2] = {{0, 300, 1000}, {100, 300, 350}};
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_FALSE(in.IsChannelRegular(ch));
            std::vector<int32_t> times;
            int32_t t = 0;
            // ChannelSampleTime fails for the first index past the end, which ends the loop.
            for (int n = 0; in.ChannelSampleTime(ch, n, t); ++n)
                times.push_back(t);
            EXPECT_EQ(times, expected[ch]) << ch;
        }
    }
}

TEST_F(McCacheFileTest, HugeDescribedGridIsNotWalkedToTheEnd)
{
    // A small description that promises a sample at every tick from 0 to 2000000000, without a
    // single data file behind it.
    scratch.Write("huge.xml", "<Ridereru_Cache_File><cacheType Type=\"OneFilePerFrame\"/><Channels>"
                              "<c ChannelName=\"p\" ChannelType=\"DoubleArray\" ChannelInterpretation=\"p\" "
                              "SamplingType=\"Regular\" SamplingRate=\"1\" StartTime=\"0\" EndTime=\"2000000000\"/>"
                              "</Channels></Ridereru_Cache_File>");
    McCacheFile mc;
    ASSERT_TRUE(mc.OpenRead("huge", Folder().c_str()));
    EXPECT_EQ(mc.FileCount(), 0); // two billion frame files are not counted one by one
    char* name = nullptr;
    ASSERT_TRUE(mc.FileName(5, name));
    // Index 0 is the description, so index 5 is the fifth time of the grid, tick 4, and still
    // belongs to frame 0.
    EXPECT_EQ(std::string(name), Folder() + "hugeFrame0Tick4.mc");
    FbxMemFree(name);
    // The grid would have a time for index 2097152, but the call gives up on an index this large
    // instead of stepping that far.
    EXPECT_FALSE(mc.FileName(1 << 21, name));
    double value = 0;
    uint32_t n = 1;
    EXPECT_FALSE(mc.ReadChannelData(0, 7, n, &value)); // no data file at all
}

TEST_F(McCacheFileTest, DataFileChangedOnDiskIsReadAsItStands)
{
    // One double-array channel whose samples are (value, value + 0.5) at every frame.
    auto writeCache = [&](const Layout& l, const std::string& base, double value) {
        McCacheFile mc;
        ASSERT_TRUE(mc.Create(Folder().c_str(), base.c_str(), l.flag, l.format, 250));
        int ch = -1;
        ASSERT_TRUE(mc.AddChannel("da", "Points", 2, ch));
        const double v[kPoints] = {value, value + 0.5};
        for (int32_t t : kTimes) {
            ASSERT_TRUE(mc.BeginFrame(t));
            ASSERT_TRUE(mc.WriteChannelData(ch, t, v, kPoints));
            ASSERT_TRUE(mc.EndFrame());
        }
        ASSERT_TRUE(mc.WriteDescription());
    };
    // The first value of the sample at t; -1 when it cannot be read.
    auto read = [](McCacheFile& mc, int32_t t) {
        // -1 marks a failed read; the caches written here hold 1 and 7.
        double v[kPoints] = {-1.0, -1.0};
        uint32_t count = kPoints;
        return mc.ReadChannelData(0, t, count, v) ? v[0] : -1.0;
    };
    enum How { kRenamedOver, kRewrittenInPlace, kRemoved };
    const char* const kHow[] = {"renamed over", "rewritten in place", "removed"};
    for (const Layout& l : kLayouts) {
        for (How how : {kRenamedOver, kRewrittenInPlace, kRemoved}) {
            SCOPED_TRACE(Name(l) + ", " + kHow[how]);
            const std::string base = Name(l) + "_" + std::to_string(int(how));
            writeCache(l, base, 1.0);
            // The replacement has the same layout, channel and number of samples, so its files
            // have the same size and a size comparison alone would not notice the exchange.
            writeCache(l, base + "_new", 7.0);
            McCacheFile mc;
            ASSERT_TRUE(mc.OpenRead(base.c_str(), Folder().c_str()));
            // Every frame once: each frame file of a per-frame cache is still open afterwards.
            for (int32_t t : kTimes) {
                EXPECT_EQ(read(mc, t), 1.0) << t;
            }

            // The file that holds time 250.
            const std::string stem = l.flag ? "Frame1." : ".";
            const std::string target = Folder() + base + stem + l.extension;
            const std::string source = Folder() + base + "_new" + stem + l.extension;
            std::error_code ec;
            if (how == kRenamedOver) {
                // On POSIX systems a file that is still open lives on after its name is replaced
                // or removed, so a reader that trusts its open handle would go on delivering the
                // old 1. The cache has to look at the path again.
                std::filesystem::rename(source, target, ec);
            } else if (how == kRewrittenInPlace) {
                // Same file, same size, new bytes; its time moved on as a later write's would
                // (two writes within one clock tick of the file system share a time).
                const auto before = std::filesystem::last_write_time(target, ec);
                // ScratchFolder takes names relative to its folder, so the folder part is cut off
                // both paths.
                scratch.Write(target.substr(Folder().size()), scratch.Read(source.substr(Folder().size())));
                std::filesystem::last_write_time(target, before + std::chrono::seconds(2), ec);
            } else {
                std::filesystem::remove(target, ec);
            }
            ASSERT_FALSE(ec) << ec.message();

            // A missing frame file is blended from its neighbours' (both 1); a missing
            // one-file cache has nothing to read.
            const double now = how != kRemoved ? 7.0 : l.flag ? 1.0 : -1.0;
            EXPECT_EQ(read(mc, 250), now);
            // The other frame files are as they were; a one-file cache changed as a whole.
            EXPECT_EQ(read(mc, 0), l.flag ? 1.0 : now);
            // Asked once more after a read at another time, so that the answer is shown to last
            // beyond the read that first met the change.
            EXPECT_EQ(read(mc, 250), now);
            EXPECT_EQ(read(mc, 750), l.flag ? 1.0 : now);
        }
    }
}
