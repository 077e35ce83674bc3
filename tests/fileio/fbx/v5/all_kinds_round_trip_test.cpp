// The scene of every object kind (all_kinds_scene.h) written by Fbx5FileWriter (ASCII and
// binary), read back into a fresh manager and written again: both writes give the same records,
// values bit for bit, and the scene read holds every object kind the scene written holds,
// except those FBX 5 cannot carry (listed below and in the README).
//
// The lists below hold what the FBX 5 layout cannot carry; the README's "What it does not do"
// says the same.
#include "fileio/fbx/all_kinds_compare.h"
#include "fileio/fbx/all_kinds_scene.h"
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "foundation/memory_byte_stream.h"

#include <fstream>
#include <string>

using namespace allkinds;

namespace {

// The take's model entries in name order: a read gives top-level models back in name order.
Dump SortedTakeModels(const Dump& dump)
{
    const std::string entry = "Takes/Take/Model";
    Dump out;
    std::vector<Dump> blocks;
    auto flush = [&]() {
        std::stable_sort(blocks.begin(), blocks.end(), [](const Dump& a, const Dump& b) { return a[0].values < b[0].values; });
        for (const Dump& block : blocks)
            out.insert(out.end(), block.begin(), block.end());
        blocks.clear();
    };
    for (const DumpLine& line : dump) {
        if (line.path == entry)
            blocks.emplace_back(1, line);
        else if (!blocks.empty() && line.path.rfind(entry + "/", 0) == 0)
            blocks.back().push_back(line);
        else {
            flush();
            out.push_back(line);
        }
    }
    flush();
    return out;
}

struct Lost {
    const char* className;
    int after;
    const char* why;
};
const Lost kLost[] = {
    {"FbxLine", 0, "no line record: the node takes the null form"},
    {"FbxAudio", 0, "no audio clips"},
    {"FbxAudioLayer", 0, "no audio layers"},
    {"FbxAnimStack", 1, "a stack without an animation layer (the audio take) is left out"},
    {"FbxAnimLayer", 1, "a take holds the first animation layer of its stack only"},
    // 9 animated properties on the first layer, 13 curves: blend-shape channel and constraint
    // weights are not in a take; those of node attributes (the light's intensity, the camera's
    // field of view) travel in their model's entry.
    {"FbxAnimCurveNode", 7, "first layer only; no blend-shape or constraint weights"},
    {"FbxAnimCurve", 11, "first layer only; no blend-shape or constraint weights"},
    {"FbxShape", 1, "a blend-shape channel keeps one target, the one of the greatest full weight"},
    {"FbxNull", 18,
     "a node without attribute, or with one that has no record (NURBS surface, trimmed surface, NURBS curve, line, "
     "stereo camera, LOD group), takes the null form"},
    {"FbxNurbsSurface", 0, "no record: only the older NURBS and patches"},
    {"FbxTrimNurbsSurface", 0, "no record"},
    {"FbxBoundary", 0, "no record"},
    {"FbxNurbsCurve", 0, "no record"},
    {"FbxCameraStereo", 0, "no record"},
    {"FbxLODGroup", 0, "no record"},
    {"FbxMesh", 2, "geometry lives in model records: the meshes of no node (the weighted map's) are not written"},
    {"FbxGeometryWeightedMap", 0, "no record"},
    {"FbxSurfaceLambert", 1, "materials live in the geometry that uses them: the instanced one and its instances are on none"},
    {"FbxFileTexture", 0, "textures come from texture layers only; these are on material channels"},
    {"FbxLayeredTexture", 0, "the same"},
    {"FbxProceduralTexture", 0, "procedural textures are not written"},
    {"FbxVideo", 0, "a video is the media of a written texture, not an object of its own"},
    {"FbxConstraintAim", 0, "the version-5 layout has no constraint records (only 5.8 files carry them)"},
    {"FbxConstraintCustom", 0, "the same"},
    {"FbxConstraintParent", 0, "the same"},
    {"FbxConstraintPosition", 0, "the same"},
    {"FbxConstraintRotation", 0, "the same"},
    {"FbxConstraintScale", 0, "the same"},
    {"FbxConstraintSingleChainIK", 0, "the same"},
    {"FbxControlSetPlug", 0, "no plug record: a character gets one back only from a control set of its own with a type"},
    {"FbxBindingOperator", 0, "no record"},
    {"FbxBindingTable", 0, "no record"},
    {"FbxImplementation", 0, "no record"},
    {"FbxCache", 0, "no record"},
    {"FbxVertexCacheDeformer", 0, "no record"},
    {"FbxCollection", 0, "no record"},
    {"FbxContainer", 0, "no record"},
    {"FbxGenericNode", 0, "no record"},
    {"FbxObjectMetaData", 0, "no record"},
    {"FbxSceneReference", 0, "no record"},
    {"FbxSelectionNode", 0, "no record"},
    {"FbxSelectionSet", 0, "no record"},
};

// The same, in the records of the two writes.
const std::vector<KnownDifference> kKnown = {
    {"Media/Video/Video", "", nullptr, "the media of textures on material channels, which are not written"},
    {"Model/TextureMode", "", nullptr, "a texture element without textures (no texture to name) is not read back"},
    {"CHARACTER/INPUTOUTPUTTYPE", "", nullptr, "no plug record: the control-set plug input is not read back"},
    {"Switcher/CameraIndexName", "", nullptr, "node attributes have no names in FBX 5"},
    // The cameras have named picture and aperture formats ("D1 NTSC", "16mm Theatrical") beside
    // values of their own: a read takes the formats' presets, the channels' float copies then.
    {"Model/AspectW", "", nullptr, "a named camera format gives its preset"},
    {"Model/AspectH", "", nullptr, "the same"},
    {"Model/PixelRatio", "", nullptr, "the same"},
    {"Model/CameraAperture", "", nullptr, "a named aperture format gives its preset"},
    {"Model/SqueezeRatio", "", nullptr, "the same"},
    {"Takes/Current", "", nullptr, "a file whose current take is not set reads back with its first take current"},
    {"Takes/Take/Material", "Material::instance", nullptr, "materials of no geometry are not written"},
    {"Takes/Take/Material", "Material::foreignInstance", nullptr, "the same"},
    {"Takes/Take/Texture", "", nullptr, "textures on material channels are not written"},
};

const std::vector<std::string> kKept = {"DefaultAttributeIndex"};

class Fbx5AllKindsRoundTrip : public fbx7test::ClockedReaderTest, public ::testing::WithParamInterface<int32_t> {
protected:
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

TEST_P(Fbx5AllKindsRoundTrip, SecondWriteRepeatsTheFirst)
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
    ExpectSameRecords(
        WithoutKnown(SortedTakeModels(WithLegacyKeyWeights(SortedBlocks(ReadFbx5(first).records, sorted, {"Model"}))), kKnown, ""),
        WithoutKnown(SortedTakeModels(SortedBlocks(ReadFbx5(second).records, sorted, {"Model"})), kKnown, ""));
}

INSTANTIATE_TEST_SUITE_P(EveryEncoding, Fbx5AllKindsRoundTrip,
                         ::testing::Values(int32_t(Fbx5FileWriter::kAscii), int32_t(Fbx5FileWriter::kBinary)), Name);

// Write, read, write again, read again, write a third time: the second read gives back the
// first value by value, and the third write repeats the second byte for byte (the writes carry
// the fixed clock, so their creation times agree too). Beside the textured panels, a cube of
// two UV sets, three materials by polygon with textures on several channels and a layered
// texture, a skin and twelve-key curves of every tangent kind.
TEST_P(Fbx5AllKindsRoundTrip, SecondGenerationReadsBackAsTheFirst)
{
    BuildAllKinds(scene_, manager_, kKept);
    BuildTexturedPanel(scene_, "panel", true);
    BuildTexturedPanel(scene_, "plate", false);
    BuildRichCube(scene_, "rich");
    if (HasFailure())
        return;
    const std::string path = Path("scene.fbx");
    std::string writes[3];
    Dump reads[2];
    for (int g = 0; g < 3; ++g) {
        writes[g] = Write(scene_);
        if (g == 2)
            break;
        std::ofstream(path, std::ios::binary) << writes[g];
        NewManager();
        ASSERT_TRUE(Load(path)) << status_.Message();
        reads[g] = ScenePicture(scene_);
        // Each texture layer's texture comes back on its own layer (FBX 5 has no layered texture
        // record: the read blends the layers into a new one).
        EXPECT_EQ(DiffuseTextures(scene_, "panelPhong"), "NewLayeredTexture0: panelA, panelB") << "read " << g + 1;
        EXPECT_EQ(DiffuseTextures(scene_, "platePhong"), "NewLayeredTexture0: plateA, plateB") << "read " << g + 1;
    }
    ExpectSameRecords(reads[0], reads[1]);
    EXPECT_EQ(writes[1].size(), writes[2].size());
    EXPECT_TRUE(writes[1] == writes[2]);
    if (writes[1] != writes[2])
        ExpectSameRecords(ReadFbx5(writes[1]).records, ReadFbx5(writes[2]).records);
}

} // namespace
