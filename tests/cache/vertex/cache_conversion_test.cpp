/*
 * Converts point caches between the single-file PC2 format and the MC format, which has an XML
 * description and one or more data files, and checks what survives. The main test writes a PC2
 * file, turns it into each MC layout and format, reads the samples back and converts them to PC2
 * again. The others collect the inputs that must be refused and the rule for deriving a PC2 file
 * name.
 */
#include "cache/vertex/cache_conversion.h"

#include "cache/vertex/mc_cache_file.h"
#include "cache/vertex/pc2_cache_file.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 3, kSamples = 4;

// Multiples of 0.25 of this size are exact in a float, so the samples can be compared for
// equality: Value(2, 3) = 23 * 0.25 - 1 = 4.75.
float Value(int sample, int k) { return float(sample * 10 + k) * 0.25f - 1.0f; }

// The fatal assertions return from this helper alone; the calling test runs on after a failure
// here.
void WritePc2(const std::string& path, float start, float rate)
{
    Pc2CacheFile out;
    ASSERT_TRUE(out.Open(path.c_str(), true));
    ASSERT_TRUE(out.WriteHeader(kPoints, kSamples, start, rate));
    for (int i = 0; i < kSamples; ++i) {
        float v[kPoints * 3];
        for (int k = 0; k < kPoints * 3; ++k)
            v[k] = Value(i, k);
        ASSERT_TRUE(out.WriteSample(i, v));
    }
    ASSERT_TRUE(out.Close());
}

} // namespace

TEST(CacheConversionTest, Pc2ToMcToPc2KeepsEverySample)
{
    struct Case {
        int layout;
        const char* format;
    } cases[] = {{0, "mcc"}, {0, "mcx"}, {1, "mcc"}, {1, "mcx"}};
    for (const Case& k : cases) {
        ScratchFolder scratch;
        SCOPED_TRACE(std::string(k.format) + (k.layout ? " per frame" : " one file"));
        const std::string pc2 = scratch.Path("skin.pc2");
        WritePc2(pc2, 1.5f, 0.5f);
        const std::string folder = scratch.Path() + "/";
        ASSERT_TRUE(ConvertPc2ToMc(pc2.c_str(), folder.c_str(), "skin", k.layout, k.format, 250));

        McCacheFile mc;
        ASSERT_TRUE(mc.OpenRead("skin", folder.c_str()));
        ASSERT_EQ(mc.ChannelCount(), 1);
        char* name = nullptr;
        ASSERT_TRUE(mc.ChannelName(0, name));
        EXPECT_STREQ(name, "skin"); // the PC2 file's base name
        FbxMemFree(name);
        int32_t type = 0;
        ASSERT_TRUE(mc.ChannelDataType(0, type));
        // Type 3 is read into doubles, three to a point. Widening the PC2 floats loses nothing,
        // hence the exact comparison below.
        EXPECT_EQ(type, 3);
        // (1.5 + 0.5 i) frames × 250 ticks.
        ASSERT_EQ(mc.ChannelSampleCount(0), kSamples);
        for (int i = 0; i < kSamples; ++i) {
            int32_t t = 0;
            ASSERT_TRUE(mc.ChannelSampleTime(0, i, t));
            // The start is 1.5 * 250 = 375 and the step 0.5 * 250 = 125, so the last sample lies
            // at 750.
            EXPECT_EQ(t, 375 + 125 * i);
            double got[kPoints * 3];
            uint32_t n = kPoints;
            ASSERT_TRUE(mc.ReadChannelData(0, t, n, got));
            for (int c = 0; c < kPoints * 3; ++c)
                EXPECT_EQ(got[c], double(Value(i, c)));
        }

        const std::string back = scratch.Path("back.pc2");
        ASSERT_TRUE(ConvertMcToPc2(back.c_str(), folder.c_str(), "skin", 0, 0));
        // The comparison covers the header too: start 375 / 250 = 1.5 and rate 125 / 250 = 0.5
        // have to return exactly.
        EXPECT_EQ(scratch.Read("back.pc2"), scratch.Read("skin.pc2"));
    }
}

TEST(CacheConversionTest, McToPc2RefusesWhatPc2CannotHold)
{
    ScratchFolder scratch;
    const std::string folder = scratch.Path() + "/";
    McCacheFile mc;
    ASSERT_TRUE(mc.Create(folder.c_str(), "m", 0, "mcc", 250));
    int da = 0, one = 0;
    ASSERT_TRUE(mc.AddChannel("da", "Points", 2, da));
    ASSERT_TRUE(mc.AddChannel("one", "Points", 6, one));
    const double d[3] = {1, 2, 3};
    const float f[3] = {1, 2, 3};
    for (int32_t t : {0, 250}) {
        ASSERT_TRUE(mc.BeginFrame(t) && mc.WriteChannelData(da, t, d, 3));
        // The second channel gets a sample at time 0 alone, which leaves it without a distance
        // between samples.
        if (t == 0) {
            ASSERT_TRUE(mc.WriteChannelData(one, t, f, 1));
        }
        ASSERT_TRUE(mc.EndFrame());
    }
    ASSERT_TRUE(mc.WriteDescription());

    // A double-array channel: the PC2 file exists, empty.
    EXPECT_FALSE(ConvertMcToPc2(scratch.Path("a.pc2").c_str(), folder.c_str(), "m", da, 250));
    // The output is created before the channel type is refused, so a caller must go by the return
    // value and not by whether the file exists.
    EXPECT_TRUE(std::filesystem::exists(scratch.Path("a.pc2")));
    EXPECT_EQ(std::filesystem::file_size(scratch.Path("a.pc2")), 0u);
    // One sample: rate 0, which a PC2 header cannot hold.
    EXPECT_FALSE(ConvertMcToPc2(scratch.Path("b.pc2").c_str(), folder.c_str(), "m", one, 250));
    // The cache has channels 0 and 1, so index 7 names none; the next call fails because there is
    // no cache called "none".
    EXPECT_FALSE(ConvertMcToPc2(scratch.Path("c.pc2").c_str(), folder.c_str(), "m", 7, 250));
    EXPECT_FALSE(ConvertMcToPc2(scratch.Path("d.pc2").c_str(), folder.c_str(), "none", 0, 250));
    // PC2 to MC: a missing source, a bad layout or rate, an unwritable destination.
    WritePc2(scratch.Path("s.pc2"), 0, 1);
    EXPECT_FALSE(ConvertPc2ToMc(scratch.Path("none.pc2").c_str(), folder.c_str(), "x", 0, "mcc", 250));
    EXPECT_FALSE(ConvertPc2ToMc(scratch.Path("s.pc2").c_str(), folder.c_str(), "x", 3, "mcc", 250));
    EXPECT_FALSE(ConvertPc2ToMc(scratch.Path("s.pc2").c_str(), folder.c_str(), "x", 0, "mcc", 0));
    EXPECT_FALSE(ConvertPc2ToMc(scratch.Path("s.pc2").c_str(), (folder + "no/").c_str(), "x", 1, "mcc", 250));
}

// The last three characters are cut off whatever they are; no dot is looked for. "/a/b.xml" keeps
// "/a/b." and gains "pc2", while a name shorter than three characters, or null, gives an empty
// result.
TEST(CacheConversionTest, Pc2NameReplacesTheLastThreeCharacters)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b.xml", "/a/b.pc2"}, {"xml", "pc2"}, {"ab", ""}, {"", ""}, {nullptr, ""}};
    for (const Case& k : cases)
        EXPECT_STREQ(Pc2FileNameFor(k.in).Text(), k.out) << (k.in ? k.in : "null");
}
