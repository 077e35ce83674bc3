/*
 * Tests the vertex cache deformer and the FbxCache behind it by writing cache files into a scratch
 * folder and reading them back. A cache is given a type and file names by MakeCache, opened for
 * reading or writing, used and closed; a second FbxCache on the same path then checks what reached
 * the disk. Description files with data files and PC2 point caches are covered, along with the
 * conversions between them. Most calls report through the shared status_, whose code and message
 * are compared exactly. Sample values come from Sample, so a wrong frame or position shows up as a
 * different number.
 */
#include "cache/cache.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/deformation/vertex_cache_deformer.h"

#include "foundation/scratch_folder.h"
#include "scene/deformation/deformation_fixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Adds a scratch folder and a status to the deformation fixture, plus helpers to set up caches and
// place raw files.
class VertexCacheTest : public DeformationTest {
protected:
    // Sets the type and both names but opens nothing, so the file need not exist yet. The name and
    // the absolute name are separate because some tests make them disagree on purpose.
    FbxCache* MakeCache(int32_t type, const std::string& name, const std::string& absolute)
    {
        FbxCache* cache = FbxCache::Create(scene_, "cache");
        EXPECT_TRUE(cache->SetFileType(type));
        (void)cache->SetFileNames(name.c_str(), absolute.c_str());
        return cache;
    }
    std::string In(const char* file) const { return scratch_.Path() + "/" + file; }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before a cache opens the file. Binary mode keeps them unchanged.
    void WriteBytes(const char* file, const std::string& bytes) const
    {
        std::ofstream(In(file), std::ios::binary) << bytes;
    }

    ScratchFolder scratch_;
    // Reused by successive calls in a test, so each message has to be checked before the next call
    // that takes it.
    FbxReturnStatus status_;
};

TEST_F(VertexCacheTest, NewDeformerDefaults)
{
    FbxVertexCacheDeformer* d = FbxVertexCacheDeformer::Create(scene_, "d");
    EXPECT_EQ(d->GetDeformerType(), 3);
    EXPECT_TRUE(d->Active.Get());
    EXPECT_EQ(d->CacheSet.Get(), FbxText("FbxCacheExport"));
    EXPECT_EQ(d->ChannelName.Get(), FbxText(""));
    EXPECT_EQ(d->ChannelType.Get(), 0);
    EXPECT_EQ(d->GetCache(), nullptr);
}

TEST_F(VertexCacheTest, OneCacheAtATimeAndCopiesShareIt)
{
    FbxVertexCacheDeformer* d = FbxVertexCacheDeformer::Create(scene_, "d");
    FbxCache* first = FbxCache::Create(scene_, "first");
    FbxCache* second = FbxCache::Create(scene_, "second");
    d->SetCache(first);
    // Null does not disconnect the cache: first stays in place until another cache is set.
    d->SetCache(nullptr);
    EXPECT_EQ(d->GetCache(), first);
    d->SetCache(second);
    EXPECT_EQ(d->GetCache(), second);
    // Counts the connected caches directly, since GetCache returns one cache and would not reveal
    // that first was still linked.
    EXPECT_EQ(d->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxCache::ClassId)), 1);

    d->ChannelName.Set(FbxText("skin"));
    d->ChannelType.Set(4);
    FbxVertexCacheDeformer* copy = FbxVertexCacheDeformer::Create(scene_, "copy");
    copy->Copy(*d);
    EXPECT_EQ(copy->GetCache(), second);
    EXPECT_EQ(d->GetCache(), second);
    EXPECT_EQ(copy->ChannelName.Get(), FbxText("skin"));
    EXPECT_EQ(copy->ChannelType.Get(), 4);

    // A source without a cache leaves the copy's own.
    FbxVertexCacheDeformer* bare = FbxVertexCacheDeformer::Create(scene_, "bare");
    copy->Copy(*bare);
    EXPECT_EQ(copy->GetCache(), second);
}

TEST_F(VertexCacheTest, TimeConversions)
{
    // A second is 46186158000 scene ticks and 6000 cache ticks, so one cache tick is 7697693 scene
    // ticks. 200 cache ticks, a frame at 30 a second, are 200 * 7697693 = 1539538600. The sign is
    // kept.
    EXPECT_EQ(FbxCache::SceneToCacheTicks(46186158000), 6000);
    EXPECT_EQ(FbxCache::SceneToCacheTicks(-46186158000), -6000);
    EXPECT_EQ(FbxCache::CacheToSceneTicks(200), 1539538600);
}

TEST_F(VertexCacheTest, UnspecifiedFormatAndClosedCaches)
{
    FbxCache* cache = FbxCache::Create(scene_, "c");
    EXPECT_EQ(cache->GetFileType(), 0);
    EXPECT_FALSE(cache->OpenForRead(&status_));
    EXPECT_EQ(status_.Code(), 1);
    EXPECT_STREQ(status_.Message(), "Invalid/unspecified cache format");
    // Closing a cache that was not opened succeeds, and it also clears the failure left in status_
    // by OpenForRead.
    EXPECT_TRUE(cache->Close(&status_));
    EXPECT_FALSE(status_.Failed());

    (void)cache->SetFileType(FbxCache::eMcCache);
    EXPECT_EQ(cache->GetChannelIndex("x", &status_), -1);
    EXPECT_STREQ(status_.Message(), "Cache file not open!");
    // A failed count is -1, so that it can be told from a cache with 0 channels.
    EXPECT_EQ(cache->GetChannelCount(&status_), -1);
    EXPECT_STREQ(status_.Message(), "Cache file not opened");
    // The wording for a closed cache differs by call; here the format message appears even though
    // a type has been set.
    EXPECT_FALSE(cache->IsOpen(&status_));
    EXPECT_STREQ(status_.Message(), "Invalid/unspecified cache format");
}

TEST_F(VertexCacheTest, McCacheWrittenAndReadBack)
{
    FbxCache* out = MakeCache(FbxCache::eMcCache, "anim.xml", In("anim.xml"));
    // A rate this close to zero is refused before anything is opened, so the proper open that
    // follows can still succeed on the same object.
    EXPECT_FALSE(out->OpenForWrite(0, 1e-17, "skin", 1, 3, "normals", &status_));
    EXPECT_STREQ(status_.Message(), "Invalid sampling rate");
    ASSERT_TRUE(out->OpenForWrite(0, 30.0, "skin", 1, 3, "normals", &status_)) << status_.Message();
    // The rate is derived from whole cache ticks per frame: 6000 / 30 = 200, and 6000 / 200 gives
    // 30 again.
    EXPECT_DOUBLE_EQ(out->GetFrameRate(), 6000.0 / 200);
    // Opening again in the same mode succeeds, while asking for reading during a write is refused.
    // The cache must be closed to change mode.
    EXPECT_TRUE(out->OpenForWrite(0, 30.0, "skin", 1, 3, "normals"));
    EXPECT_FALSE(out->OpenForRead());
    EXPECT_TRUE(out->Close(&status_));
    EXPECT_FALSE(out->IsOpen());

    // Backslashes and another extension still lead to anim.xml in the same folder.
    std::string slashed = In("anim.mcx");
    for (char& c : slashed)
        if (c == '/')
            c = '\\';
    FbxCache* in = MakeCache(FbxCache::eMcCache, "rel/anim.xml", slashed);
    ASSERT_TRUE(in->OpenForRead(&status_)) << status_.Message();
    EXPECT_EQ(in->GetChannelCount(), 1);
    EXPECT_EQ(in->GetChannelIndex("skin"), 0);
    EXPECT_EQ(in->GetChannelIndex("none"), -1);
    FbxText text;
    ASSERT_TRUE(in->GetChannelName(0, text));
    EXPECT_EQ(text, FbxText("skin"));
    ASSERT_TRUE(in->GetChannelInterpretation(0, text));
    EXPECT_EQ(text, FbxText("normals"));
    // There is one channel, so index 1 is just past the end and gives code 4, while the negative
    // index below gives code 3.
    EXPECT_FALSE(in->GetChannelInterpretation(1, text, &status_));
    EXPECT_EQ(status_.Code(), 4);
    EXPECT_FALSE(in->GetChannelName(-1, text, &status_));
    EXPECT_EQ(status_.Code(), 3);
    int32_t type = 0;
    ASSERT_TRUE(in->GetChannelDataType(0, type));
    // The data type passed to OpenForWrite comes back from the description.
    EXPECT_EQ(type, 3);
    FbxTimeValue perFrame;
    EXPECT_EQ(in->GetTimePerFrame(perFrame).Get(), 1539538600);
    ASSERT_EQ(in->GetDataFileCount(), 1);
    FbxText name, absolute;
    ASSERT_TRUE(in->GetDataFileName(0, name, absolute, &status_)) << status_.Message();
    // Each name keeps its own folder: the short one stays under rel/, the absolute one in the
    // scratch folder. In both the extension is that of the data file, not of the description.
    EXPECT_EQ(name, FbxText("rel/anim.mcx"));
    EXPECT_EQ(absolute, FbxText(In("anim.mcx").c_str()));
    EXPECT_FALSE(in->GetDataFileName(1, name, absolute, &status_));
    EXPECT_STREQ(status_.Message(), "The file index is invalid");
    EXPECT_TRUE(in->Close());

    // A stale absolute name: the file name, made absolute, finds the description.
    FbxCache* moved = MakeCache(FbxCache::eMcCache, In("anim.xml"), "/nowhere/at/all/anim.xml");
    EXPECT_TRUE(moved->OpenForRead(&status_)) << status_.Message();
    EXPECT_TRUE(moved->Close());
}

TEST_F(VertexCacheTest, PointCacheWrittenAndReadBack)
{
    FbxCache* out = MakeCache(FbxCache::ePointCachePc2, "p.pc2", In("p.pc2"));
    ASSERT_TRUE(out->OpenPointCacheForWrite(2.0, 24.0, 1, 5, &status_)) << status_.Message();
    // The frame rate can be asked for only while reading; during a write the result is 0.0 with a
    // status.
    EXPECT_EQ(out->GetFrameRate(&status_), 0.0);
    EXPECT_STREQ(status_.Message(), "Invalid open flag");
    // Closing comes first because the sample bytes are then appended to the file from outside, 5 *
    // 3 * 4 = 60 of them. Append mode keeps the header already written.
    EXPECT_TRUE(out->Close());
    // The one sample the header promises: five points of three floats.
    std::ofstream(In("p.pc2"), std::ios::binary | std::ios::app) << std::string(5 * 3 * 4, '\0');

    FbxCache* in = MakeCache(FbxCache::ePointCachePc2, "p.pc2", In("p.pc2"));
    ASSERT_TRUE(in->OpenForRead(&status_)) << status_.Message();
    EXPECT_EQ(in->GetChannelCount(), 1);
    // The name is not compared for a point cache: one that was not given to the writer still leads
    // to channel 0.
    EXPECT_EQ(in->GetChannelIndex("anything"), 0);
    // The reader reports 1.0, not the 24.0 that was passed when writing.
    EXPECT_DOUBLE_EQ(in->GetFrameRate(), 1.0);
    FbxText interpretation;
    EXPECT_FALSE(in->GetChannelInterpretation(0, interpretation, &status_));
    EXPECT_STREQ(status_.Message(), "Invalid/unspecified cache format");
    EXPECT_TRUE(in->Close());
}

// Files that exist but do not open give a status, never a silent failure.
TEST_F(VertexCacheTest, FailedOpensOfExistingFilesSayWhy)
{
    WriteBytes("bad.pc2", std::string("neutral", 7));
    WriteBytes("bad.xml", "<not a description");
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. The 18 bytes are 4 control bytes and 14 characters.
    WriteBytes("bad.abc", std::string("\0\1\2\3 neutral bytes", 18));
    const struct {
        int32_t type;
        const char* file;
    } kCases[] = {
        {FbxCache::ePointCachePc2, "bad.pc2"},
        {FbxCache::eMcCache, "bad.xml"},
        {FbxCache::eAlembic, "bad.abc"},
    };
    for (const auto& c : kCases) {
        // Adds the file name to any failure in this round of the loop.
        SCOPED_TRACE(c.file);
        FbxCache* cache = MakeCache(c.type, c.file, In(c.file));
        EXPECT_FALSE(cache->OpenForRead(&status_));
        EXPECT_EQ(status_.Code(), 1);
        // rfind with position 0 matches only at the start, so this checks the beginning of the
        // message and leaves the detail after it open.
        EXPECT_EQ(std::string(status_.Message()).rfind("Cache file not opened", 0), 0u) << status_.Message();
        EXPECT_FALSE(cache->IsOpen());
    }

    // The message lists both paths that were tried, the absolute one first. gone.mc appears as
    // gone.xml because the description's extension replaces the given one.
    FbxCache* missing = MakeCache(FbxCache::eMcCache, "/nowhere/b.xml", In("gone.mc"));
    EXPECT_FALSE(missing->OpenForRead(&status_));
    EXPECT_EQ(std::string(status_.Message()), "Cache file not found: " + In("gone.xml") + ", /nowhere/b.xml");

    // Writing is refused for this format whatever the file holds, and the null channel name and
    // interpretation do not matter.
    FbxCache* abcWrite = MakeCache(FbxCache::eAlembic, "bad.abc", In("bad.abc"));
    EXPECT_FALSE(abcWrite->OpenForWrite(0, 30.0, nullptr, 1, 3, nullptr, &status_));
    EXPECT_STREQ(status_.Message(), "Alembic Cache file write is not supported");
}

// ---- Sample values ----------------------------------------------------------------------------

double Sample(int32_t frame, uint32_t k) { return frame * 100.0 + k * 0.25; }

// Gives a time by frame number instead of ticks, so it depends on the time mode in force when
// SetFrame is called.
FbxTimeValue FrameTime(int32_t frame)
{
    FbxTimeValue t;
    (void)t.SetFrame(frame);
    return t;
}

TEST_F(VertexCacheTest, SampleDataOfEveryChannelTypeAsFloats)
{
    // Frames at 30 a second: 200 cache ticks each.
    FbxCache* out = MakeCache(FbxCache::eMcCache, "s.xml", In("s.xml"));
    ASSERT_TRUE(out->OpenForWrite(0, 30.0, "fv", 0, 6, "positions", &status_)) << status_.Message();
    int32_t dv = -1, ia = -1;
    // AddChannel returns the new channel's index through its fourth argument; Write and Read take
    // that index later.
    ASSERT_TRUE(out->AddChannel("dv", "normals", 3, dv, &status_));
    ASSERT_TRUE(out->AddChannel("ia", "ids", 4, ia, &status_));
    // dv is passed again here and still used below, so the refused call must leave it unchanged.
    EXPECT_FALSE(out->AddChannel(nullptr, "x", 3, dv, &status_));
    EXPECT_EQ(status_.Code(), 3);
    std::vector<float> f(300);
    std::vector<double> d(300);
    std::vector<int32_t> n(150);
    for (int32_t frame : {0, 1}) {
        const FbxTimeValue t(FbxCache::CacheToSceneTicks(frame * 200));
        // The values are multiples of 0.25 and 0.125 and small enough for a float to hold exactly,
        // which is why exact comparison works later. Frame 1 at k = 299 gives 100 + 74.75 =
        // 174.75.
        for (uint32_t k = 0; k < 300; ++k) {
            f[k] = float(Sample(frame, k));
            d[k] = Sample(frame, k) + 0.125;
        }
        for (uint32_t k = 0; k < 150; ++k)
            n[k] = int32_t(frame * 1000 + k);
        // Several channels need a frame opened around them.
        EXPECT_FALSE(out->Write(0, t, f.data(), 100, &status_));
        EXPECT_STREQ(status_.Message(), "BeginWriteAt not called");
        ASSERT_TRUE(out->BeginWriteAt(t, &status_)) << status_.Message();
        // The count is in elements, not numbers: 100 elements of three values use all 300 floats.
        // The ia channel has one value per element, so it takes 150.
        ASSERT_TRUE(out->Write(0, t, f.data(), 100, &status_)) << status_.Message();
        ASSERT_TRUE(out->Write(dv, t, d.data(), 100, &status_)) << status_.Message();
        // Doubles are refused for the integer channel, but the open frame stays usable and the
        // integer write after it goes through.
        EXPECT_FALSE(out->Write(ia, t, d.data(), 150, &status_));
        EXPECT_EQ(status_.Code(), 1);
        ASSERT_TRUE(out->Write(ia, t, n.data(), 150, &status_)) << status_.Message();
        // Ends the frame. In the next round the first Write is refused again, which shows that a
        // frame does not stay open.
        ASSERT_TRUE(out->EndWriteAt(&status_));
    }
    ASSERT_TRUE(out->Close());

    FbxCache* in = MakeCache(FbxCache::eMcCache, "s.xml", In("s.xml"));
    ASSERT_TRUE(in->OpenForRead(&status_)) << status_.Message();
    // Reading starts at the later of the two frames, so the values are right only if the frame is
    // found by its time.
    const FbxTimeValue second(FbxCache::CacheToSceneTicks(200));
    float* values = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(in->GetSampleData(second, &values, &count, 0, &status_));
    ASSERT_EQ(count, 300u);
    for (uint32_t k = 0; k < 300; ++k)
        ASSERT_EQ(values[k], float(Sample(1, k))) << k;
    // values is set anew by each call and is not freed here; the numbers are compared before the
    // next channel is asked for.
    ASSERT_TRUE(in->GetSampleData(second, &values, &count, dv, &status_));
    ASSERT_EQ(count, 300u);
    for (uint32_t k = 0; k < 300; ++k)
        ASSERT_EQ(values[k], float(Sample(1, k) + 0.125)) << k;
    ASSERT_TRUE(in->GetSampleData(second, &values, &count, ia, &status_));
    ASSERT_EQ(count, 150u);
    // Integers are converted to float as well: frame 1 holds 1000 + k.
    for (uint32_t k = 0; k < 150; ++k)
        ASSERT_EQ(values[k], float(1000 + k)) << k;
    // With no place for the values, the call still succeeds and returns only the count.
    EXPECT_TRUE(in->GetSampleData(second, nullptr, &count, 0));
    EXPECT_EQ(count, 300u);

    // Typed reads convert between floats and doubles; integers only from integer channels.
    std::vector<double> back(300);
    // Channel 0 holds floats, so the expected doubles are taken through float first. The count is
    // again in points: 100 points fill 300 values.
    ASSERT_TRUE(in->Read(0, second, back.data(), 100, &status_)) << status_.Message();
    for (uint32_t k = 0; k < 300; ++k)
        ASSERT_EQ(back[k], double(float(Sample(1, k)))) << k;
    std::vector<float> backF(300);
    ASSERT_TRUE(in->Read(dv, second, backF.data(), 100, &status_));
    EXPECT_EQ(backF[299], float(Sample(1, 299) + 0.125));
    std::vector<int32_t> backI(150);
    ASSERT_TRUE(in->Read(ia, second, backI.data(), 150, &status_));
    EXPECT_EQ(backI[149], 1149);
    // An integer read from a float channel fails instead of rounding the values.
    EXPECT_FALSE(in->Read(0, second, backI.data(), 100, &status_));
    EXPECT_EQ(status_.Code(), 1);
    // Frames can be opened only for writing, and this cache is open for reading.
    EXPECT_FALSE(in->BeginWriteAt(second, &status_));
    EXPECT_STREQ(status_.Message(), "Invalid open flag");
    EXPECT_TRUE(in->Close());
}

TEST_F(VertexCacheTest, OneChannelWritesFrameThemselves)
{
    FbxCache* out = MakeCache(FbxCache::eMcCache, "one.xml", In("one.xml"));
    ASSERT_TRUE(out->OpenForWrite(0, 30.0, "p", 1, 3, nullptr, &status_));
    const double values[6] = {1, 2, 3, 4, 5, 6};
    // With a single channel, Write opens and ends the frame itself, so no BeginWriteAt or
    // EndWriteAt is needed around it.
    ASSERT_TRUE(out->Write(0, FbxTimeValue(0), values, 2, &status_)) << status_.Message();
    ASSERT_TRUE(out->Close());
    FbxCache* in = MakeCache(FbxCache::eMcCache, "one.xml", In("one.xml"));
    ASSERT_TRUE(in->OpenForRead(&status_)) << status_.Message();
    FbxText interpretation;
    ASSERT_TRUE(in->GetChannelInterpretation(0, interpretation));
    // A null interpretation on writing is stored as "Points".
    EXPECT_EQ(interpretation, FbxText("Points"));
    double back[6] = {};
    ASSERT_TRUE(in->Read(0, FbxTimeValue(0), back, 2, &status_));
    EXPECT_EQ(std::vector<double>(back, back + 6), std::vector<double>(values, values + 6));
}

TEST_F(VertexCacheTest, PointCacheSamplesAndConversionToMcAndBack)
{
    FbxCache* out = MakeCache(FbxCache::ePointCachePc2, "pts.pc2", In("pts.pc2"));
    // The file holds 4 samples of 2 points, starting at frame 5; each sample is therefore 6
    // values.
    ASSERT_TRUE(out->OpenPointCacheForWrite(5.0, 30.0, 4, 2, &status_));
    std::vector<double> v(6);
    // Samples have to be written in order from 0, so starting with sample 1 fails. The loop below
    // then writes 0 to 3.
    EXPECT_FALSE(out->WritePointCache(1, v.data(), &status_));
    EXPECT_STREQ(status_.Message(), "Error writing sample data");
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t k = 0; k < 6; ++k)
            v[k] = Sample(int32_t(s), k);
        ASSERT_TRUE(out->WritePointCache(s, v.data(), &status_)) << s;
    }
    ASSERT_TRUE(out->Close());

    FbxCache* in = MakeCache(FbxCache::ePointCachePc2, "pts.pc2", In("pts.pc2"));
    ASSERT_TRUE(in->OpenForRead(&status_));
    EXPECT_EQ(in->GetPointCacheSampleCount(), 4u);
    EXPECT_EQ(in->GetPointCacheValueCount(), 6u);
    EXPECT_EQ(in->GetPointCacheStartFrame(), 5.0);
    // Samples can be read in any order. Sample 2 at position 5 is 200 + 1.25 = 201.25.
    ASSERT_TRUE(in->ReadPointCache(2, v.data(), 2, &status_));
    EXPECT_EQ(v[5], Sample(2, 5));
    // With 4 samples the last index is 3, so 4 is refused.
    EXPECT_FALSE(in->ReadPointCache(4, v.data(), 2, &status_));
    EXPECT_STREQ(status_.Message(), "Error reading sample data");
    // Frame 3 of the global time mode is sample 3, whatever the start frame.
    float* values = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(in->GetSampleData(FrameTime(3), &values, &count, 0, &status_));
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(values[4], float(Sample(3, 4)));
    EXPECT_TRUE(in->Close());

    // The conversion is called on the closed cache and opens the files itself. It writes the
    // description next to the source under the same base name, here pts.xml.
    ASSERT_TRUE(in->ConvertFromPC2ToMC(0, 30.0, 1, &status_)) << status_.Message();
    FbxCache* mc = MakeCache(FbxCache::eMcCache, "pts.xml", In("pts.xml"));
    ASSERT_TRUE(mc->OpenForRead(&status_)) << status_.Message();
    ASSERT_EQ(mc->GetChannelCount(), 1);
    EXPECT_TRUE(mc->Close());

    // Back to PC2 beside the description: the same name ending in ".pc2".
    std::filesystem::remove(In("pts.pc2"));
    // The second argument is the channel to take, and 0 is the only one this description has.
    ASSERT_TRUE(mc->ConvertFromMCToPC2(30.0, 0, &status_)) << status_.Message();
    FbxCache* again = MakeCache(FbxCache::ePointCachePc2, "pts.pc2", In("pts.pc2"));
    ASSERT_TRUE(again->OpenForRead(&status_)) << status_.Message();
    ASSERT_EQ(again->GetPointCacheSampleCount(), 4u);
    for (uint32_t s = 0; s < 4; ++s) {
        ASSERT_TRUE(again->ReadPointCache(s, v.data(), 2, &status_));
        // The file keeps 4-byte floats although the calls pass doubles, so the expected value goes
        // through float too.
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(v[k], double(float(Sample(int32_t(s), k)))) << s << " " << k;
    }
    EXPECT_TRUE(again->Close());

    // A missing source is reported by the conversion with the same message as a failed open,
    // naming both paths.
    FbxCache* gone = MakeCache(FbxCache::eMcCache, "/nowhere/x.xml", "/nowhere/x.xml");
    EXPECT_FALSE(gone->ConvertFromMCToPC2(30.0, 0, &status_));
    EXPECT_STREQ(status_.Message(), "Cache file not found: /nowhere/x.xml, /nowhere/x.xml");
}

// Every entry of the folder with its bytes, to compare a folder before and after.
std::map<std::string, std::string> FolderBytes(const std::string& folder)
{
    // Keyed by file name, so two snapshots compare equal whatever order the folder is listed in.
    // Extra, missing and changed files all make them differ.
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries[entry.path().filename().string()] = ScratchFolder::ReadFile(entry.path().string());
    return entries;
}

TEST_F(VertexCacheTest, RefusedConversionsLeaveTheOutputAsItWas)
{
    // A PC2 cache and its MC twin.
    FbxCache* pc2 = MakeCache(FbxCache::ePointCachePc2, "x.pc2", In("x.pc2"));
    ASSERT_TRUE(pc2->OpenPointCacheForWrite(0.0, 30.0, 3, 2, &status_));
    std::vector<double> v(6);
    for (uint32_t s = 0; s < 3; ++s) {
        for (uint32_t k = 0; k < 6; ++k)
            v[k] = Sample(int32_t(s), k);
        ASSERT_TRUE(pc2->WritePointCache(s, v.data(), &status_));
    }
    ASSERT_TRUE(pc2->Close());
    ASSERT_TRUE(pc2->ConvertFromPC2ToMC(0, 30.0, 1, &status_)) << status_.Message();
    const std::string pc2Bytes = ScratchFolder::ReadFile(In("x.pc2"));
    // A 32-byte header and 3 samples of 6 four-byte floats: 32 + 72 = 104 bytes.
    ASSERT_EQ(pc2Bytes.size(), 32u + 3 * 6 * 4);

    // A channel the MC cache lacks: refused, and the existing x.pc2 keeps every byte.
    FbxCache* mc = MakeCache(FbxCache::eMcCache, "x.xml", In("x.xml"));
    const auto before = FolderBytes(scratch_.Path());
    EXPECT_FALSE(mc->ConvertFromMCToPC2(30.0, 7, &status_));
    EXPECT_STREQ(status_.Message(), "Conversion from MC to PC2 failed");
    // Comparing the whole folder also catches a temporary file left behind by the refused
    // conversion, not just a changed x.pc2.
    EXPECT_EQ(FolderBytes(scratch_.Path()), before);

    // A PC2 cache whose frames a cache tick cannot hold fails after the MC files would have been
    // made: the existing MC files stay as they were.
    FbxCache* far = MakeCache(FbxCache::ePointCachePc2, "y.pc2", In("y.pc2"));
    // Frame 2.0e7 at 200 cache ticks each is 4000000000 ticks, above the 2147483647 that a signed
    // 32-bit integer can reach.
    ASSERT_TRUE(far->OpenPointCacheForWrite(2.0e7, 30.0, 1, 2, &status_));
    ASSERT_TRUE(far->WritePointCache(0, v.data(), &status_));
    ASSERT_TRUE(far->Close());
    // These are the names the conversion would write, filled with text that no conversion
    // produces, so an overwrite cannot go unnoticed.
    WriteBytes("y.xml", "an earlier description");
    WriteBytes("y.mcx", "earlier data");
    const auto beforeMc = FolderBytes(scratch_.Path());
    EXPECT_FALSE(far->ConvertFromPC2ToMC(0, 30.0, 1, &status_));
    EXPECT_STREQ(status_.Message(), "Conversion from PC2 to MC failed");
    EXPECT_EQ(FolderBytes(scratch_.Path()), beforeMc);

    // A conversion that succeeds replaces the output and keeps its permission bits.
    WriteBytes("x.pc2", "stale");
    // Set before converting, so the check below tells a kept mode from one given to a newly
    // created file.
    std::filesystem::permissions(In("x.pc2"), std::filesystem::perms(0640));
    ASSERT_TRUE(mc->ConvertFromMCToPC2(30.0, 0, &status_)) << status_.Message();
    // Going to the other format and back restores the file byte for byte, header included.
    EXPECT_EQ(ScratchFolder::ReadFile(In("x.pc2")), pc2Bytes);
    EXPECT_EQ(std::filesystem::status(In("x.pc2")).permissions(), std::filesystem::perms(0640));
    auto after = FolderBytes(scratch_.Path());
    // x.pc2 was already among the files in beforeMc, so replacing it must leave the number of
    // entries the same.
    EXPECT_EQ(after.size(), beforeMc.size());
}

} // namespace
