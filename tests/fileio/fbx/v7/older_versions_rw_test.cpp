// One scene through every writer form, FBX 7.5 down to FBX 5, read back value by value: the
// values the older formats have a record for come back (in-between targets as the target of the
// greatest full weight, layer alphas, polygon groups, user properties without limits), what they
// lack a record for is left out (channels without targets), and the caller's scene is the same
// after each write as before it.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v6/scene_state.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "object/property_table.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_lambert.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

struct Form {
    const char* name;
    int generation; // 7, 6 or 5
    const char* description; // FBX 7 and 6: the writer entry
    const char* version;
    int32_t fbx5Type;
    bool inBetweens;     // the channel keeps all its targets
    bool layers;         // layered textures have a record
    bool userLimits;     // user properties are read back with their limits (or none)
    bool emptyChannels;  // a blend-shape channel without targets is written
    bool alphasOnInputs; // each layer's alpha travels as its input texture's "Texture alpha"
};

const Form kForms[] = {
    {"7.5 ascii", 7, kAscii, "FBX201900", 0, true, true, true, true, false},
    {"7.5 binary", 7, kBinary, "FBX201900", 0, true, true, true, true, false},
    {"7.4 ascii", 7, kAscii, "FBX201400", 0, true, true, true, true, false},
    {"7.4 binary", 7, kBinary, "FBX201400", 0, true, true, true, true, false},
    {"7.1 ascii", 7, kAscii, "FBX201100", 0, false, true, true, false, true},
    {"7.1 binary", 7, kBinary, "FBX201100", 0, false, true, true, false, true},
    {"6.1 ascii", 6, "FBX 6.0 ascii (*.fbx)", "FBX201000", 0, false, true, true, false, true},
    {"6.1 binary", 6, "FBX 6.0 binary (*.fbx)", "FBX201000", 0, false, true, true, false, true},
    {"5 ascii", 5, nullptr, nullptr, Fbx5FileWriter::kAscii, false, false, false, false, false},
    {"5 binary", 5, nullptr, nullptr, Fbx5FileWriter::kBinary, false, false, false, false, false},
};

// Targets of channel "smile": point 2 raised by these heights, at these full weights.
const double kHeights[] = {0.25, 0.5, 0.875};
const double kFullWeights[] = {30, 60, 100};
const int32_t kGroups[] = {0, 1, 2};
const double kLayerAlphas[] = {1.0, 0.625};

// The lines of one picture the other lacks, each marked with the side that has it.
std::string PictureDifference(const std::string& before, const std::string& after)
{
    auto lines = [](const std::string& text) {
        std::multiset<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.insert(line);
        return out;
    };
    const std::multiset<std::string> a = lines(before), b = lines(after);
    std::string difference;
    for (const std::string& line : a)
        if (a.count(line) > b.count(line))
            difference += "- " + line + "\n";
    for (const std::string& line : b)
        if (b.count(line) > a.count(line))
            difference += "+ " + line + "\n";
    return difference;
}

template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::string(o->Name()) == name)
            return static_cast<T*>(o);
    }
    return nullptr;
}

class OlderVersionsTest : public ClockedReaderTest {
protected:
    void Build()
    {
        auto* in = static_cast<FbxObject*>(scene_);
        FbxNode* node = FbxNode::Create(in, "gridNode");
        scene_->RootNode()->AddChild(node);
        FbxMesh* mesh = FbxMesh::Create(in, "grid");
        node->SetNodeAttribute(mesh);
        const FbxVec4 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
        ASSERT_TRUE(mesh->InitControlPoints(5));
        for (int32_t i = 0; i < 5; ++i)
            mesh->SetControlPointAt(points[i], i);
        const int32_t polygons[3][3] = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}};
        for (int32_t p = 0; p < 3; ++p) {
            ASSERT_TRUE(mesh->BeginPolygon(-1, -1, kGroups[p]));
            for (int32_t v : polygons[p])
                ASSERT_TRUE(mesh->AddPolygon(v));
            mesh->EndPolygon();
        }

        // Item 1: in-between targets.
        FbxBlendShape* blend = FbxBlendShape::Create(in, "faces");
        ASSERT_GE(mesh->AddDeformer(blend), 0);
        FbxBlendShapeChannel* smile = FbxBlendShapeChannel::Create(in, "smile");
        ASSERT_TRUE(blend->AddBlendShapeChannel(smile));
        for (int32_t t = 0; t < 3; ++t) {
            FbxShape* shape = FbxShape::Create(in, ("smile" + std::to_string(t)).c_str());
            ASSERT_TRUE(shape->InitControlPoints(5));
            for (int32_t i = 0; i < 5; ++i)
                shape->SetControlPointAt(points[i] + FbxVec4(0, 0, i == 2 ? kHeights[t] : 0.0), i);
            ASSERT_TRUE(smile->AddTargetShape(shape, kFullWeights[t]));
        }
        smile->deformPercent.Set(40.0);
        ASSERT_TRUE(blend->AddBlendShapeChannel(FbxBlendShapeChannel::Create(in, "blank")));
        // Item 7: FBX 2011 carries the weight on a geometry property named like the target,
        // here one of the caller's, never set.
        ASSERT_TRUE(FbxPropertyRef::CreateOnObject(mesh, FbxBuiltinDataType(FbxDataTypeIndex::Number), "smile2").IsValid());
        FbxAnimStack* stack = FbxAnimStack::Create(in, "take");
        FbxAnimLayer* layer = FbxAnimLayer::Create(in, "base");
        ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
        FbxAnimCurveNode* curveNode = FbxPropertyRef(smile->deformPercent).GetCurveNode(layer, true);
        ASSERT_NE(curveNode, nullptr);
        FbxAnimCurve* curve = FbxAnimCurve::Create(in, "smileCurve");
        for (int32_t k = 0; k < 2; ++k)
            curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(int64_t(k) * 46186158000)), k == 0 ? 10.0f : 90.0f);
        ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));

        // Item 2: a layered texture whose inputs carry texture alphas of their own.
        FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(in, "lambert");
        node->AddMaterial(lambert);
        FbxLayeredTexture* layered = FbxLayeredTexture::Create(in, "texLayered");
        for (int32_t t = 0; t < 2; ++t) {
            FbxFileTexture* texture = FbxFileTexture::Create(in, t == 0 ? "texA" : "texB");
            texture->SetFileName(t == 0 ? "/nowhere/a.png" : "/nowhere/b.png");
            ASSERT_TRUE(texture->FindProperty("Texture alpha").SetDouble(0.5));
            ASSERT_TRUE(layered->RootProperty().LinkSource(texture));
            ASSERT_TRUE(layered->SetTextureAlpha(t, kLayerAlphas[t]));
        }
        ASSERT_TRUE(lambert->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(layered));

        // Item 4: user properties the files write without limits.
        auto user = [&](FbxDataTypeIndex type, const char* name, bool animatable) {
            FbxPropertyRef p = FbxPropertyRef::CreateOnObject(node, FbxBuiltinDataType(type), name);
            ASSERT_TRUE(p.IsValid());
            EXPECT_TRUE(p.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true));
            (void)p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, animatable);
        };
        user(FbxDataTypeIndex::Bool, "uBool", false);
        user(FbxDataTypeIndex::Float, "uFloat", true);
        user(FbxDataTypeIndex::Number, "uNumber", false);
        ASSERT_TRUE(node->FindProperty("uBool").SetBool(true));
        ASSERT_TRUE(node->FindProperty("uFloat").SetDouble(2.5));
        ASSERT_TRUE(node->FindProperty("uNumber").SetDouble(-1.5));
    }

    bool Write(const Form& form, FbxScene* scene, const std::string& path)
    {
        if (form.generation != 5)
            return Save(scene, path, form.description, form.version);
        FbxReturnStatus status;
        Fbx5FileWriter writer(*manager_, nullptr, 0, status);
        writer.SetIOSettings(settings_);
        writer.SetFileType(form.fbx5Type);
        const bool ok = writer.FileCreate(path.c_str()) && writer.Write(scene);
        const bool closed = writer.FileClose();
        exportStatus_ = status;
        return ok && closed;
    }
};

TEST_F(OlderVersionsTest, EveryWriterFormGivesBackWhatItsRecordsHold)
{
    Build();
    if (HasFailure())
        return;
    FbxScene* original = scene_;
    // The first write gives each file texture its video, which stays.
    ASSERT_TRUE(Write(kForms[0], original, Path("first.fbx"))) << exportStatus_.Message();
    const std::string before = SceneStatePicture(original);
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const std::string path = Path(std::string(form.name) + ".fbx");
        ASSERT_TRUE(Write(form, original, path)) << exportStatus_.Message();
        // Every preparation the write made is undone.
        EXPECT_EQ(PictureDifference(before, SceneStatePicture(original)), "");

        scene_ = FbxScene::Create(manager_, "read");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxNode* node = scene_->RootNode()->FindChild("gridNode");
        ASSERT_NE(node, nullptr);
        FbxMesh* mesh = node->GetMesh();
        ASSERT_NE(mesh, nullptr);

        // Item 1: all targets, or the one of the greatest full weight reached at 100.
        ASSERT_EQ(mesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
        auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr));
        ASSERT_EQ(blend->GetBlendShapeChannelCount(), form.emptyChannels ? 2 : 1);
        if (form.emptyChannels)
            EXPECT_EQ(blend->GetBlendShapeChannel(1)->GetTargetShapeCount(), 0);
        FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(0);
        const int32_t expected = form.inBetweens ? 3 : 1;
        ASSERT_EQ(channel->GetTargetShapeCount(), expected);
        for (int32_t t = 0; t < expected; ++t) {
            SCOPED_TRACE("target " + std::to_string(t));
            const int32_t source = form.inBetweens ? t : 2;
            EXPECT_EQ(channel->GetTargetShapeFullWeight(t), form.inBetweens ? kFullWeights[t] : 100.0);
            FbxShape* shape = channel->GetTargetShape(t);
            ASSERT_EQ(shape->GetControlPointsCount(), 5);
            EXPECT_EQ(shape->GetControlPointAt(2)[2], kHeights[source]);
            EXPECT_EQ(shape->GetControlPointAt(1)[2], 0.0);
        }

        // Item 2: the layers' alphas; where the inputs carry them, an input's own alpha (0.5)
        // reads back as its layer's.
        for (int32_t t = 0; t < 2; ++t) {
            FbxFileTexture* texture = FindByName<FbxFileTexture>(scene_, t == 0 ? "texA" : "texB");
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->FindProperty("Texture alpha").GetDouble(), form.alphasOnInputs ? kLayerAlphas[t] : 0.5)
                << "input " << t;
        }
        if (form.layers) {
            FbxLayeredTexture* layered = FindByName<FbxLayeredTexture>(scene_, "texLayered");
            ASSERT_NE(layered, nullptr);
            ASSERT_EQ(layered->GetLayerCount(), 2);
            for (int32_t t = 0; t < 2; ++t) {
                double alpha = -1;
                EXPECT_TRUE(layered->GetTextureAlpha(t, alpha));
                EXPECT_EQ(alpha, kLayerAlphas[t]) << "layer " << t;
            }
        }

        // Item 3: the polygons' groups.
        ASSERT_EQ(mesh->GetPolygonCount(), 3);
        for (int32_t p = 0; p < 3; ++p)
            EXPECT_EQ(mesh->GetPolygonGroup(p), kGroups[p]) << "polygon " << p;

        // Item 4: user properties come back without limits, as they were.
        if (form.userLimits) {
            const struct {
                const char* name;
                double value;
            } users[] = {{"uBool", 1.0}, {"uFloat", 2.5}, {"uNumber", -1.5}};
            for (const auto& u : users) {
                FbxPropertyRef p = node->FindProperty(u.name);
                ASSERT_TRUE(p.IsValid()) << u.name;
                EXPECT_EQ(p.GetDouble(), u.value) << u.name;
                EXPECT_FALSE(p.HasMinLimit()) << u.name << " min " << p.GetMinLimit();
                EXPECT_FALSE(p.HasMaxLimit()) << u.name << " max " << p.GetMaxLimit();
            }
        }
        scene_->Dispose();
        scene_ = original;
    }
}

// The polygon-group element a write makes for a mesh's groups is written again, the same, from
// the scene read back.
TEST_F(OlderVersionsTest, PolygonGroupElementsRepeatThroughAReadAndWrite)
{
    Build();
    if (HasFailure())
        return;
    auto groupRecords = [](const std::string& bytes) {
        std::vector<std::string> lines;
        for (const DumpLine& line : DumpFile(bytes))
            if (line.path.find("LayerElementPolygonGroup") != std::string::npos ||
                line.values == "LayerElementPolygonGroup")
                lines.push_back(line.path + " = " + line.values);
        return lines;
    };
    FbxScene* original = scene_;
    for (const Form& form : kForms) {
        if (form.generation == 5)
            continue;
        SCOPED_TRACE(form.name);
        const std::string path = Path(std::string(form.name) + ".fbx");
        ASSERT_TRUE(Write(form, original, path)) << exportStatus_.Message();
        const std::vector<std::string> first = groupRecords(ReadBytes(path));
        EXPECT_NE(std::find_if(first.begin(), first.end(),
                               [](const std::string& l) { return l.find("/PolygonGroup = ") != std::string::npos; }),
                  first.end())
            << ::testing::PrintToString(first);

        scene_ = FbxScene::Create(manager_, "read");
        ASSERT_TRUE(Load(path)) << status_.Message();
        ASSERT_TRUE(Write(form, scene_, path)) << exportStatus_.Message();
        EXPECT_EQ(groupRecords(ReadBytes(path)), first);
        scene_->Dispose();
        scene_ = original;
    }
}

} // namespace
