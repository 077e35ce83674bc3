// The scene of every object kind (all_kinds_scene.h) written by Fbx5FileWriter (ASCII and
// binary), read back into a fresh manager and written again: both writes give the same records,
// values bit for bit, and the scene read holds every object kind the scene written holds,
// except those FBX 5 cannot carry (listed below and in the README).
//
// Not passing yet, so disabled: the FBX 5 path loses far more than the format forbids. What it
// finds, beyond the kinds listed in kLost: constraints, the camera switcher, control-set plugs,
// videos and file textures kept on material channels do not come back; materials come back as
// phongs; every mesh gets a blend shape, NURBS surfaces and curves come back as meshes; the
// second write holds channels for properties the read adds (bounding boxes, X/Y/Z of vectors),
// user property names gain a type suffix ("uFloat (Float)"), camera and light fields and the
// thumbnails differ. Each is to be mended or listed before the test is enabled.
#include "fileio/fbx/all_kinds_compare.h"
#include "fileio/fbx/all_kinds_scene.h"
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "foundation/memory_byte_stream.h"

#include <fstream>
#include <string>

using namespace allkinds;

namespace {

struct Lost {
    const char* className;
    int after;
    const char* why;
};
const Lost kLost[] = {
    {"FbxLine", 0, "lines are kept out of the write"},
    {"FbxAudio", 0, "no audio clips"},
    {"FbxAudioLayer", 0, "no audio layers"},
    {"FbxAnimStack", 1, "a stack without an animation layer (the audio take) is left out"},
    {"FbxAnimLayer", 1, "a take holds the first animation layer of its stack only"},
    {"FbxNull", 12, "a model record always has a type: a node without attribute reads back with a null"},
};

const std::vector<KnownDifference> kKnown = {
};

const std::vector<std::string> kKept = {"DefaultAttributeIndex"};

class Fbx5AllKindsRoundTrip : public fbx7test::ReaderTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        FbxSetLocalClock(FixedWriterClock);
        ReaderTest::SetUp();
    }
    void TearDown() override
    {
        ReaderTest::TearDown();
        FbxSetLocalClock(nullptr);
    }
    std::string Write(FbxScene* scene)
    {
        MemoryByteStream out;
        FbxReturnStatus status;
        Fbx5FileWriter writer(*manager_, nullptr, 0, status);
        writer.SetIOSettings(settings_);
        writer.SetFileType(GetParam());
        const bool ok = writer.FileCreateOnStream(&out, nullptr) && writer.Write(scene);
        EXPECT_TRUE(writer.FileClose() && ok) << status.Message();
        return out.data;
    }
};

std::string Name(const ::testing::TestParamInfo<int32_t>& info)
{
    return info.param == Fbx5FileWriter::kAscii ? "ascii" : "binary";
}

TEST_P(Fbx5AllKindsRoundTrip, DISABLED_SecondWriteRepeatsTheFirst)
{
    BuildAllKinds(scene_, manager_, kKept);
    if (HasFailure())
        return;
    const std::map<std::string, int> written = KindCounts(scene_);
    const std::string first = Write(scene_);
    const std::string path = Path("scene.fbx");
    std::ofstream(path, std::ios::binary) << first;

    NewManager();
    ASSERT_TRUE(Load(path)) << status_.Message();
    EXPECT_STREQ(status_.Message(), "");
    std::map<std::string, int> read = KindCounts(scene_);
    for (const Lost& lost : kLost) {
        EXPECT_EQ(read[lost.className], lost.after) << lost.className << ": " << lost.why;
        read[lost.className] = written.count(lost.className) ? written.at(lost.className) : 0;
    }
    EXPECT_EQ(KindDifferences(written, read), "");

    const std::string second = Write(scene_);
    const std::set<std::string> sorted = {"Objects", "Connections", "Definitions"};
    ExpectSameRecords(WithoutKnown(WithLegacyKeyWeights(SortedBlocks(ReadFbx5(first).records, sorted, {"Model"})), kKnown, ""),
                      WithoutKnown(SortedBlocks(ReadFbx5(second).records, sorted, {"Model"}), kKnown, ""));
}

INSTANTIATE_TEST_SUITE_P(EveryEncoding, Fbx5AllKindsRoundTrip,
                         ::testing::Values(int32_t(Fbx5FileWriter::kAscii), int32_t(Fbx5FileWriter::kBinary)), Name);

} // namespace
