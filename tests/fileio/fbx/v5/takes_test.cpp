// FBX 5 takes both ways: the "Takes" section our writer gives (frame, file names, default spans,
// every model below the root in pre-order, shininess in percent with the scene's curve left
// bit for bit), a write -> read -> write round trip of two takes with T/R/S keys in ASCII and
// binary, and a hand-written 5.8 "Definitions" file whose take animates a model (qualified
// name), a material and a texture, with a take file that is not there; the animation of node
// attributes and the curves' extrapolation.

#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "fileio/fbx/v5/reader.h"
#include "io/take_record.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "scene/animation/anim_compat.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/null.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_phong.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kSecond = FbxTimeValue::kTicksPerSecond;

struct Key {
    double seconds;
    float value;
};

FbxAnimCurve* Animate(FbxObject* object, const char* property, FbxAnimLayer* layer, int32_t channel,
                      const std::vector<Key>& keys)
{
    FbxPropertyRef p = object->FindProperty(property);
    EXPECT_TRUE(p.IsValid()) << property;
    FbxAnimCurveNode* node = p.GetCurveNode(layer, true);
    EXPECT_NE(node, nullptr) << property;
    if (!node)
        return nullptr;
    FbxAnimCurve* curve = node->GetCurve(channel, 0);
    if (!curve)
        curve = node->CreateCurve(node->Name(), channel);
    EXPECT_NE(curve, nullptr);
    if (!curve)
        return nullptr;
    KFCurve* k = curve->GetKFCurve();
    for (const Key& key : keys) {
        const int64_t t = static_cast<int64_t>(key.seconds * static_cast<double>(kSecond));
        (void)k->KeyAdd(t, KFCurve::MakeKeyData(t, key.value, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0,
                                                kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    }
    return curve;
}

FbxAnimLayer* MakeStack(FbxScene* scene, const char* name)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, name);
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Base");
    EXPECT_TRUE(stack && layer && stack->AddMember(layer));
    return layer;
}

FbxNode* AddNode(FbxScene* scene, FbxNode* parent, const char* name)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    node->SetNodeAttribute(FbxNull::Create(static_cast<FbxObject*>(scene), ""));
    parent->AddChild(node);
    return node;
}

FbxAnimStack* StackNamed(FbxScene* scene, const char* name)
{
    for (int32_t i = 0, n = scene->MemberCountOf<FbxAnimStack>(); i < n; ++i)
        if (std::strcmp(scene->MemberAtOf<FbxAnimStack>(i)->Name(), name) == 0)
            return scene->MemberAtOf<FbxAnimStack>(i);
    return nullptr;
}

// The keys of channel c of the property's curve node in the stack's first layer.
std::vector<std::pair<int64_t, float>> KeysOf(FbxObject* object, const char* property, FbxAnimStack* stack, int32_t c)
{
    std::vector<std::pair<int64_t, float>> out;
    FbxAnimLayer* layer = stack ? stack->MemberAtOf<FbxAnimLayer>(0) : nullptr;
    FbxAnimCurveNode* node = layer ? object->FindProperty(property).GetCurveNode(layer, false) : nullptr;
    FbxAnimCurve* curve = node ? node->GetCurve(c, 0) : nullptr;
    if (!curve)
        return out;
    KFCurve* k = curve->GetKFCurve();
    for (int32_t i = 0; i < k->GetKeyCount(); ++i)
        out.emplace_back(k->KeyGetTime(i), k->KeyGetValue(i));
    return out;
}

// Root -> Arm -> Hand, Root -> Leg. "Walk Cycle": Arm keyed in T (X), R (Y) and S (Z); "Jump":
// Leg keyed in T (Y). A "Default" stack is never written.
void BuildScene(FbxScene* scene)
{
    FbxNode* arm = AddNode(scene, scene->RootNode(), "Arm");
    AddNode(scene, arm, "Hand");
    FbxNode* leg = AddNode(scene, scene->RootNode(), "Leg");
    MakeStack(scene, "Default");
    scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Walk Cycle"));
    FbxAnimLayer* walk = MakeStack(scene, "Walk Cycle");
    Animate(arm, "Lcl Translation", walk, 0, {{0, 1.5f}, {1, -3}, {2, 0.125f}});
    Animate(arm, "Lcl Rotation", walk, 1, {{0.5, 90}, {1.5, 180}});
    Animate(arm, "Lcl Scaling", walk, 2, {{0.25, 2}});
    FbxAnimLayer* jump = MakeStack(scene, "Jump");
    Animate(leg, "Lcl Translation", jump, 1, {{0, 0}, {0.5, 10}, {1, 0}});
}

std::string WriteTemp(const std::string& bytes, const std::string& tag)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_takes_" + std::to_string(::getpid()) + "_" + tag + ".fbx"))
                                 .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// The read scene written again gives the takes section of the file it was read from, record for
// record.
void ExpectTakesWrittenAgain(Fbx5ReaderEnv& env, int32_t type, const std::string& first)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    {
        Fbx5FileWriter again(*env.manager, nullptr, 0, status);
        again.SetIOSettings(env.settings);
        again.SetFileType(type);
        ASSERT_TRUE(again.FileCreateOnStream(&out, nullptr)) << status.Message();
        EXPECT_TRUE(again.Write(env.scene)) << status.Message();
        EXPECT_TRUE(again.FileClose());
    }
    const Dump before = Below(ReadFbx5(first).records, "Takes");
    const Dump after = Below(ReadFbx5(out.data).records, "Takes");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        EXPECT_EQ(after[i].path, before[i].path);
        EXPECT_EQ(after[i].values, before[i].values) << before[i].path;
    }
}

} // namespace

TEST(Fbx5Takes, WriterGivesTheTakesFrameEveryModelAndShininessInPercent)
{
    Fbx5WriterEnv env;
    BuildScene(env.scene);
    // A material whose "Shininess" curve is at 0.5 (key and default).
    FbxSurfacePhong* paint = FbxSurfacePhong::Create(static_cast<FbxObject*>(env.scene), "Paint");
    FbxPropertyRef shininess =
        FbxPropertyRef::CreateOnObject(paint, FbxSdkManager::FindDataType("double"), "Shininess", "", false);
    shininess.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
    env.scene->RootNode()->FindChild("Leg")->AddMaterial(paint);
    FbxAnimLayer* jump = StackNamed(env.scene, "Jump")->MemberAtOf<FbxAnimLayer>(0);
    shininess.SetDouble(0.5);
    FbxAnimCurve* curve = Animate(paint, "Shininess", jump, 0, {{1, 0.5f}});
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(shininess.GetCurveNode(jump, false)->SetChannelValue(0, 0.5));
    // "Walk Cycle" keeps its spans; "Jump" has none and gets the default interval.
    FbxTakeRecord walkRecord;
    walkRecord.name = "Walk Cycle";
    walkRecord.localTimeSpan = FbxTimeRange(FbxTimeValue(kSecond), FbxTimeValue(3 * kSecond));
    walkRecord.referenceTimeSpan = FbxTimeRange(FbxTimeValue(0), FbxTimeValue(4 * kSecond));
    walkRecord.description = "two steps";
    ASSERT_TRUE(env.scene->SetTakeRecord(walkRecord));

    const std::string text = env.Write(Fbx5FileWriter::kAscii);
    const Fbx5File file = ReadFbx5(text);
    ASSERT_TRUE(file.opened);

    const std::vector<std::string> takes = AsciiChildren(text, "Takes:");
    EXPECT_EQ(takes, (std::vector<std::string>{"Current", "Take", "Take"}));
    // Comment lines in the order text, dashes, empty.
    const std::string dashes(52, '-');
    EXPECT_NE(text.find(";Takes and animation section\n;" + dashes + "\n\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t;Models animation\n\t\t;" + dashes + "\n\t\t\n"), std::string::npos);

    const std::string second = std::to_string(kSecond);
    const std::vector<std::string> walk = ChildrenOf(file.records, "Takes/Take", 0);
    ASSERT_GE(walk.size(), 4u);
    EXPECT_EQ(walk[0], "FileName=Walk_Cycle.tak");
    EXPECT_EQ(walk[1], "LocalTime=" + second + " " + std::to_string(3 * kSecond));
    EXPECT_EQ(walk[2], "ReferenceTime=0 " + std::to_string(4 * kSecond));
    EXPECT_EQ(walk[3], "Comments=two steps");
    const std::vector<std::string> jumpTake = ChildrenOf(file.records, "Takes/Take", 1);
    ASSERT_GE(jumpTake.size(), 3u);
    EXPECT_EQ(jumpTake[0], "FileName=Jump.tak");
    // No spans set: the span of the animation below the root (Leg's keys, 0 to one second);
    // the record keeps it.
    EXPECT_EQ(jumpTake[1], "LocalTime=0 " + second);
    EXPECT_EQ(jumpTake[2], "ReferenceTime=0 " + second);
    const FbxTakeRecord* jumpRecord = env.scene->FindTakeRecord("Jump");
    ASSERT_NE(jumpRecord, nullptr);
    EXPECT_EQ(jumpRecord->localTimeSpan.stop.Get(), kSecond);

    // Every model below the root in pre-order, animated or not, then the material.
    std::vector<std::string> records;
    for (const std::string& name : AsciiChildren(text, "\tTake: \"Jump\""))
        if (name[0] != ';')
            records.push_back(name);
    EXPECT_EQ(records, (std::vector<std::string>{"FileName", "LocalTime", "ReferenceTime", "Model", "Model", "Model",
                                                 "Material"}));
    EXPECT_NE(text.find("\t\tModel: \"Model::Arm\" {\n\t\t\tVersion: 1.1\n\t\t}\n\t\tModel: \"Model::Hand\" {\n"
                        "\t\t\tVersion: 1.1\n\t\t}\n\t\tModel: \"Model::Leg\" {\n\t\t\tVersion: 1.1\n\t\t\tChannel: \"T\""),
              std::string::npos);
    // Shininess in percent in the file...
    const size_t material = text.find("Material: \"Material::Paint\"", text.find("Take: \"Jump\""));
    ASSERT_NE(material, std::string::npos);
    const size_t channel = text.find("Channel: \"Shininess\"", material);
    ASSERT_NE(channel, std::string::npos);
    const std::string block = text.substr(channel, text.find("\n\t\t\t}", channel) - channel);
    EXPECT_NE(block.find("Default: 50"), std::string::npos) << block;
    EXPECT_NE(block.find(",50,"), std::string::npos) << block;
    // ...and 0.5 again in the scene, bit for bit.
    EXPECT_EQ(curve->GetKFCurve()->GetDefaultValue(), 0.5f);
    EXPECT_EQ(curve->GetKFCurve()->KeyGetValue(0), 0.5f);
}

TEST(Fbx5Takes, TwoTakesRoundTripKeyForKeyAndRecordForRecord)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        BuildScene(writer.scene);
        const std::string first = writer.Write(type);
        const std::string path = WriteTemp(first, std::to_string(type));

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        EXPECT_EQ(StackNamed(env.scene, "Default"), nullptr);
        FbxAnimStack* walk = StackNamed(env.scene, "Walk Cycle");
        FbxAnimStack* jump = StackNamed(env.scene, "Jump");
        ASSERT_NE(walk, nullptr);
        ASSERT_NE(jump, nullptr);
        FbxNode* arm = env.Node("Arm");
        FbxNode* leg = env.Node("Leg");
        ASSERT_NE(arm, nullptr);
        ASSERT_NE(leg, nullptr);
        using Keys = std::vector<std::pair<int64_t, float>>;
        EXPECT_EQ(KeysOf(arm, "Lcl Translation", walk, 0), (Keys{{0, 1.5f}, {kSecond, -3}, {2 * kSecond, 0.125f}}));
        EXPECT_EQ(KeysOf(arm, "Lcl Rotation", walk, 1), (Keys{{kSecond / 2, 90}, {3 * kSecond / 2, 180}}));
        EXPECT_EQ(KeysOf(arm, "Lcl Scaling", walk, 2), (Keys{{kSecond / 4, 2}}));
        EXPECT_TRUE(KeysOf(leg, "Lcl Translation", walk, 1).empty());
        EXPECT_EQ(KeysOf(leg, "Lcl Translation", jump, 1), (Keys{{0, 0}, {kSecond / 2, 10}, {kSecond, 0}}));
        EXPECT_TRUE(KeysOf(arm, "Lcl Translation", jump, 0).empty());
        // The spans the writer stored come back as the take records.
        const FbxTakeRecord* record = env.scene->FindTakeRecord("Jump");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->localTimeSpan.start.Get(), 0);
        EXPECT_EQ(record->localTimeSpan.stop.Get(), kSecond);

        ExpectTakesWrittenAgain(env, type, first);
    }
}

// The attributes' animated properties (a light's intensity, a camera's field of view) travel in
// their model's take entry, after the model's own, with the curve's extrapolation.
TEST(Fbx5Takes, AttributeAnimationAndExtrapolationRoundTrip)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxScene* scene = writer.scene;
        FbxNode* lamp = FbxNode::Create(static_cast<FbxObject*>(scene), "Lamp");
        lamp->SetNodeAttribute(FbxLight::Create(static_cast<FbxObject*>(scene), ""));
        scene->RootNode()->AddChild(lamp);
        FbxNode* eye = FbxNode::Create(static_cast<FbxObject*>(scene), "Eye");
        eye->SetNodeAttribute(FbxCamera::Create(static_cast<FbxObject*>(scene), ""));
        scene->RootNode()->AddChild(eye);
        FbxAnimLayer* layer = MakeStack(scene, "Walk Cycle");
        FbxAnimCurve* intensity = Animate(lamp->GetNodeAttribute(), "Intensity", layer, 0, {{0, 50}, {1, 150}});
        ASSERT_NE(intensity, nullptr);
        intensity->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
        intensity->SetPreExtrapolationCount(3);
        intensity->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
        Animate(eye->GetNodeAttribute(), "FieldOfView", layer, 0, {{0.5, 40}, {2, 25}});
        Animate(lamp, "Lcl Translation", layer, 1, {{0, 1}});
        const std::string first = writer.Write(type);
        const std::string path = WriteTemp(first, "attr" + std::to_string(type));

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        FbxAnimStack* walk = StackNamed(env.scene, "Walk Cycle");
        ASSERT_NE(walk, nullptr);
        FbxNode* readLamp = env.Node("Lamp");
        FbxNode* readEye = env.Node("Eye");
        ASSERT_TRUE(readLamp && readLamp->GetNodeAttribute() && readEye && readEye->GetNodeAttribute());
        using Keys = std::vector<std::pair<int64_t, float>>;
        EXPECT_EQ(KeysOf(readLamp->GetNodeAttribute(), "Intensity", walk, 0), (Keys{{0, 50}, {kSecond, 150}}));
        EXPECT_EQ(KeysOf(readEye->GetNodeAttribute(), "FieldOfView", walk, 0), (Keys{{kSecond / 2, 40}, {2 * kSecond, 25}}));
        EXPECT_EQ(KeysOf(readLamp, "Lcl Translation", walk, 1), (Keys{{0, 1}}));
        FbxAnimLayer* readLayer = walk->MemberAtOf<FbxAnimLayer>(0);
        FbxAnimCurveNode* node = readLamp->GetNodeAttribute()->FindProperty("Intensity").GetCurveNode(readLayer, false);
        FbxAnimCurve* curve = node ? node->GetCurve(0, 0) : nullptr;
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
        EXPECT_EQ(curve->GetPreExtrapolationCount(), 3);
        EXPECT_EQ(curve->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    }
}

// A camera's "FocusDistance" is not animatable in our class, yet a scene read from another
// writer's file animates it: its keys travel in the take, and reading them makes the property
// animatable; the takes written again are the ones read.
TEST(Fbx5Takes, KeysOfAPropertyNotAnimatableComeBack)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxScene* scene = writer.scene;
        FbxNode* eye = FbxNode::Create(static_cast<FbxObject*>(scene), "Eye");
        eye->SetNodeAttribute(FbxCamera::Create(static_cast<FbxObject*>(scene), ""));
        scene->RootNode()->AddChild(eye);
        FbxPropertyRef focus = eye->GetNodeAttribute()->FindProperty("FocusDistance");
        ASSERT_FALSE(focus.GetFlag(FbxPropertyFlags::FlagAnimatable));
        focus.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        Animate(eye->GetNodeAttribute(), "FocusDistance", MakeStack(scene, "Walk Cycle"), 0, {{0, 150}, {2, 37.5f}});
        focus.ModifyFlag(FbxPropertyFlags::FlagAnimatable, false);
        scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Walk Cycle"));
        const std::string first = writer.Write(type);
        const std::string path = WriteTemp(first, "focus" + std::to_string(type));

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        FbxAnimStack* walk = StackNamed(env.scene, "Walk Cycle");
        FbxNode* readEye = env.Node("Eye");
        ASSERT_TRUE(walk && readEye && readEye->GetNodeAttribute());
        using Keys = std::vector<std::pair<int64_t, float>>;
        EXPECT_EQ(KeysOf(readEye->GetNodeAttribute(), "FocusDistance", walk, 0), (Keys{{0, 150}, {2 * kSecond, 37.5f}}));
        EXPECT_TRUE(readEye->GetNodeAttribute()->FindProperty("FocusDistance").GetFlag(FbxPropertyFlags::FlagAnimatable));
        ExpectTakesWrittenAgain(env, type, first);
    }
}

namespace {

// A 5.8 "Definitions" file: models are known by their qualified names; the take names a file
// that is not there and is read from its own record. "Lost" names no object.
constexpr char kDefinitionsTake[] = R"(Definitions:  {
	Version: 100
	Count: 3
	ObjectType: "Model" {
		Count: 1
	}
	ObjectType: "Material" {
		Count: 1
	}
	ObjectType: "Texture" {
		Count: 1
	}
}
Objects:  {
	Model: "Model::Cube", "Null" {
		Version: 232
		Type: "Null"
	}
	Material: "Material::Shiny", "" {
		Version: 100
	}
	Texture: "Texture::Wood", "" {
		Version: 100
	}
}
Connections:  {
	Connect: "OO", "Model::Cube", "Model::Scene"
}
Takes:  {
	Current: "Run"
	Take: "Run" {
		FileName: "Run_not_here.tak"
		LocalTime: 0,92372316000
		ReferenceTime: 0,92372316000
		TimeWarps:  {
			Version: 100
			TW: 7 {
				Channel: "Slow" {
					Default: 0
					KeyVer: 4005
					KeyCount: 2
					Key: 0,0,L,46186158000,1,L
				}
			}
		}
		Model: "Model::Cube" {
			Version: 1.1
			Channel: "T" {
				Channel: "X" {
					Default: 1
					KeyVer: 4005
					KeyCount: 2
					Key: 0,1,L,46186158000,5,L
				}
			}
		}
		Model: "Model::Lost" {
			Version: 1.1
			Channel: "Visibility" {
				Default: 1
				KeyVer: 4005
				KeyCount: 1
				Key: 0,0,L
			}
		}
		Material: "Material::Shiny" {
			Version: 1.1
			Channel: "ShininessExponent" {
				Default: 20
				KeyVer: 4005
				KeyCount: 2
				Key: 0,20,L,92372316000,40,L
			}
		}
		Texture: "Texture::Wood" {
			Version: 1.1
			Channel: "Translation" {
				Channel: "X" {
					Default: 0
				}
				Channel: "Y" {
					Default: 0
					KeyVer: 4005
					KeyCount: 1
					Key: 46186158000,0.25,L
				}
				Channel: "Z" {
					Default: 0
				}
			}
		}
	}
}
)";

} // namespace

TEST(Fbx5Takes, DefinitionsLayoutTakeAnimatesModelsByQualifiedNameMaterialsAndTextures)
{
    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.ImportText("5800", kDefinitionsTake)) << env.status.Message();
    FbxAnimStack* run = StackNamed(env.scene, "Run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->MemberCountOf<FbxAnimLayer>(), 1);
    const FbxTimeRange span = run->GetLocalTimeSpan();
    EXPECT_EQ(span.start.Get(), 0);
    EXPECT_EQ(span.stop.Get(), 2 * kSecond);
    using Keys = std::vector<std::pair<int64_t, float>>;
    FbxNode* cube = env.Node("Cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(KeysOf(cube, "Lcl Translation", run, 0), (Keys{{0, 1}, {kSecond, 5}}));
    FbxSurfaceMaterial* shiny = env.scene->MaterialByName("Shiny");
    ASSERT_NE(shiny, nullptr);
    EXPECT_EQ(KeysOf(shiny, "ShininessExponent", run, 0), (Keys{{0, 20}, {2 * kSecond, 40}}));
    FbxTexture* wood = env.scene->TextureByName("Wood");
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(KeysOf(wood, "Translation", run, 1), (Keys{{kSecond, 0.25f}}));
    EXPECT_STREQ(env.scene->FindProperty("ActiveAnimStackName").GetString().CStr(), "Run");
    // The scene keeps the take's warp as a curve of its own; the take's warps never stay
    // installed.
    FbxTimeWarpSet* warps = env.scene->FindTimeWarpSet("Run");
    ASSERT_NE(warps, nullptr);
    ASSERT_EQ(warps->map.GetCount(), 1);
    auto* warp = static_cast<FbxAnimCurve*>(warps->map.Find(FbxSortedPtrMap::IntKey(7)));
    ASSERT_NE(warp, nullptr);
    ASSERT_EQ(warp->GetKFCurve()->GetKeyCount(), 2);
    EXPECT_EQ(warp->GetKFCurve()->KeyGetValue(1), 1.0f);
    EXPECT_EQ(AnimCompat::GetTimeWarpSet(), nullptr);
}

namespace {

// A version-5 layout file whose take names the file fileName; its own record keys Cube's
// translation X to 1 at 0.
std::string LayoutFiveWithTakeFile(const std::string& fileName)
{
    return "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 5000\n}\n"
           "Model: \"Model::Cube\" {\n\tVersion: 194\n\tType: \"Null\"\n}\n"
           "Takes:  {\n\tCurrent: \"Run\"\n\tTake: \"Run\" {\n\t\tFileName: \"" +
           fileName +
           "\"\n\t\tModel: \"Model::Cube\" {\n\t\t\tVersion: 1.1\n\t\t\tChannel: \"T\" {\n"
           "\t\t\t\tChannel: \"X\" {\n\t\t\t\t\tDefault: 0\n\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\tKeyCount: 1\n"
           "\t\t\t\t\tKey: 0,1,L\n\t\t\t\t}\n\t\t\t\tChannel: \"Y\" {\n\t\t\t\t\tDefault: 0\n\t\t\t\t}\n"
           "\t\t\t\tChannel: \"Z\" {\n\t\t\t\t\tDefault: 0\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// A take file: the same record with the key at 7.
std::string TakeFile()
{
    return "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 5000\n}\n"
           "Model: \"Model::Cube\" {\n\tVersion: 1.1\n\tChannel: \"T\" {\n"
           "\t\tChannel: \"X\" {\n\t\t\tDefault: 0\n\t\t\tKeyVer: 4005\n\t\t\tKeyCount: 1\n\t\t\tKey: 0,7,L\n\t\t}\n"
           "\t\tChannel: \"Y\" {\n\t\t\tDefault: 0\n\t\t}\n\t\tChannel: \"Z\" {\n\t\t\tDefault: 0\n\t\t}\n\t}\n}\n";
}

} // namespace

TEST(Fbx5Takes, TakeFileIsReadOnlyAsAPlainNameBesideTheFile)
{
    namespace fs = std::filesystem;
    const fs::path top = fs::temp_directory_path() / ("fbx5_takefile_" + std::to_string(::getpid()));
    fs::create_directories(top / "scene");
    std::ofstream(top / "scene" / "Run.tak", std::ios::binary) << TakeFile();
    std::ofstream(top / "outside.tak", std::ios::binary) << TakeFile();
    // Entries that are no regular file of the folder: none may block the read or be read.
    ASSERT_EQ(::mkfifo((top / "scene" / "fifo.tak").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", top / "scene" / "zero.tak");
    fs::create_symlink("../outside.tak", top / "scene" / "out.tak");
    fs::create_symlink("Run.tak", top / "scene" / "in.tak");
    fs::create_directory(top / "scene" / "folder.tak");
    fs::create_symlink("main.fbx", top / "scene" / "self.tak");
    const struct {
        const char* fileName;
        float expected; // 7: read from the take file, 1: from the take's own record
    } cases[] = {
        {"Run.tak", 7},
        {"../outside.tak", 1},
        {"missing.tak", 1},
        {"fifo.tak", 1},
        {"zero.tak", 1},
        {"out.tak", 1},
        {"in.tak", 7},
        {"folder.tak", 1},
        // The file being read is never its own take file, by its name or a link.
        {"main.fbx", 1},
        {"self.tak", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const fs::path main = top / "scene" / "main.fbx";
        std::ofstream(main, std::ios::binary | std::ios::trunc) << LayoutFiveWithTakeFile(c.fileName);
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(main.string())) << env.status.Message();
        FbxAnimStack* run = StackNamed(env.scene, "Run");
        ASSERT_NE(run, nullptr);
        FbxNode* cube = env.Node("Cube");
        ASSERT_NE(cube, nullptr);
        using Keys = std::vector<std::pair<int64_t, float>>;
        EXPECT_EQ(KeysOf(cube, "Lcl Translation", run, 0), (Keys{{0, c.expected}}));
        EXPECT_EQ(AnimCompat::GetTimeWarpSet(), nullptr);
    }
    std::error_code ec;
    fs::remove_all(top, ec);
}

// Takes naming one take file: the first take read from it has it, the others read their own
// records, so the file is read once however many takes name it (also under another name, a
// link to it). A take that is not read still has its file first.
TEST(Fbx5Takes, TakeFileServesTheFirstTakeNamingIt)
{
    namespace fs = std::filesystem;
    const fs::path top = fs::temp_directory_path() / ("fbx5_sharedtake_" + std::to_string(::getpid()));
    fs::create_directories(top);
    std::ofstream(top / "Run.tak", std::ios::binary) << TakeFile();
    fs::create_symlink("Run.tak", top / "Again.tak");
    // Take i keys Cube's translation X to i + 1 in its own record.
    auto take = [](const std::string& name, const std::string& fileName, int value) {
        return "\tTake: \"" + name + "\" {\n\t\tFileName: \"" + fileName +
               "\"\n\t\tModel: \"Model::Cube\" {\n\t\t\tVersion: 1.1\n\t\t\tChannel: \"T\" {\n"
               "\t\t\t\tChannel: \"X\" {\n\t\t\t\t\tDefault: 0\n\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\tKeyCount: 1\n"
               "\t\t\t\t\tKey: 0," +
               std::to_string(value) + ",L\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n";
    };
    const std::string text = "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                             "\tFBXVersion: 5000\n}\nModel: \"Model::Cube\" {\n\tVersion: 194\n\tType: \"Null\"\n}\n"
                             "Takes:  {\n\tCurrent: \"A\"\n" +
                             take("A", "Run.tak", 1) + take("B", "Run.tak", 2) + take("C", "Again.tak", 3) +
                             take("D", "Run.tak", 4) + "}\n";
    const fs::path main = top / "main.fbx";
    std::ofstream(main, std::ios::binary | std::ios::trunc) << text;
    using Keys = std::vector<std::pair<int64_t, float>>;
    struct Case {
        const char* deselected;
        float expected[4]; // A, B, C, D; 0: no stack
    } cases[] = {
        {"", {7, 2, 3, 4}},
        // A is not read, yet the file stays A's: nobody reads it.
        {"A", {0, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deselected);
        Fbx5ReaderEnv env;
        FbxReturnStatus status;
        Fbx5FileReader reader(*env.manager, nullptr, 0, status);
        reader.SetIOSettings(env.settings);
        ASSERT_TRUE(reader.FileOpen(main.string().c_str())) << status.Message();
        ASSERT_TRUE(reader.ReadOptions(true)) << status.Message();
        for (FbxTakeRecord* record : *reader.GetTakeInfo())
            record->selected = record->name != c.deselected;
        EXPECT_TRUE(reader.Read(env.scene)) << status.Message();
        EXPECT_TRUE(reader.FileClose());
        FbxNode* cube = env.Node("Cube");
        ASSERT_NE(cube, nullptr);
        const char* names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(names[i]);
            FbxAnimStack* stack = StackNamed(env.scene, names[i]);
            ASSERT_EQ(stack != nullptr, c.expected[i] != 0);
            if (stack) {
                EXPECT_EQ(KeysOf(cube, "Lcl Translation", stack, 0), (Keys{{0, c.expected[i]}}));
            }
        }
    }
    std::error_code ec;
    fs::remove_all(top, ec);
}

// Many takes keying one model: each becomes a stack of its own with its own keys and its record,
// in file order.
TEST(Fbx5Takes, ManyTakesEachFillTheirOwnStack)
{
    constexpr int kTakes = 40;
    std::string text = "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                       "\tFBXVersion: 5000\n}\nModel: \"Model::Cube\" {\n\tVersion: 194\n\tType: \"Null\"\n}\n"
                       "Takes:  {\n\tCurrent: \"T0\"\n";
    for (int i = 0; i < kTakes; ++i)
        text += "\tTake: \"T" + std::to_string(i) +
                "\" {\n\t\tModel: \"Model::Cube\" {\n\t\t\tVersion: 1.1\n\t\t\tChannel: \"T\" {\n"
                "\t\t\t\tChannel: \"X\" {\n\t\t\t\t\tDefault: 0\n\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\tKeyCount: 1\n"
                "\t\t\t\t\tKey: 0," +
                std::to_string(100 + i) + ",L\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n";
    text += "}\n";
    const std::string path = WriteTemp(text, "many");
    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.Import(path)) << env.status.Message();
    std::filesystem::remove(path);
    FbxNode* cube = env.Node("Cube");
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(env.scene->TakeRecordCount(), kTakes);
    using Keys = std::vector<std::pair<int64_t, float>>;
    for (int i = 0; i < kTakes; ++i) {
        const std::string name = "T" + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(env.scene->TakeRecordAt(i)->name.CStr(), name);
        FbxAnimStack* stack = StackNamed(env.scene, name.c_str());
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(KeysOf(cube, "Lcl Translation", stack, 0), (Keys{{0, float(100 + i)}}));
    }
}

TEST(Fbx5Takes, DeselectedTakeGetsNoStackAndARelativeOffsetMovesTheTake)
{
    Fbx5WriterEnv writer;
    BuildScene(writer.scene);
    const std::string path = WriteTemp(writer.Write(Fbx5FileWriter::kAscii), "deselected");

    Fbx5ReaderEnv env;
    FbxReturnStatus status;
    {
        Fbx5FileReader reader(*env.manager, nullptr, 0, status);
        reader.SetIOSettings(env.settings);
        ASSERT_TRUE(reader.FileOpen(path.c_str())) << status.Message();
        ASSERT_TRUE(reader.ReadOptions(true)) << status.Message();
        FbxDynArray<FbxTakeRecord*>* takes = reader.GetTakeInfo();
        ASSERT_NE(takes, nullptr);
        ASSERT_EQ(takes->GetCount(), 2);
        for (FbxTakeRecord* take : *takes) {
            take->selected = take->name != "Jump";
            // "Walk Cycle" one second later (offset kind 1: relative).
            take->extraValue32 = 1;
            take->extraValue64 = take->name == "Walk Cycle" ? kSecond : 0;
        }
        EXPECT_TRUE(reader.Read(env.scene)) << status.Message();
        EXPECT_TRUE(reader.FileClose());
    }
    std::filesystem::remove(path);
    FbxAnimStack* walk = StackNamed(env.scene, "Walk Cycle");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(StackNamed(env.scene, "Jump"), nullptr);
    EXPECT_EQ(env.scene->FindTakeRecord("Jump"), nullptr);
    using Keys = std::vector<std::pair<int64_t, float>>;
    FbxNode* arm = env.Node("Arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(KeysOf(arm, "Lcl Translation", walk, 0),
              (Keys{{kSecond, 1.5f}, {2 * kSecond, -3}, {3 * kSecond, 0.125f}}));
    EXPECT_EQ(KeysOf(arm, "Lcl Scaling", walk, 2), (Keys{{5 * kSecond / 4, 2}}));
    // The writer stored the keys' span, 0 to two seconds; it moves with the keys.
    const FbxTakeRecord* record = env.scene->FindTakeRecord("Walk Cycle");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->localTimeSpan.start.Get(), kSecond);
    EXPECT_EQ(record->localTimeSpan.stop.Get(), 3 * kSecond);
}

// A stack the scene holds no take record for keeps its description and spans through the
// write, and the take carries them (the record the write gives the scene resets the stack from
// it; a blank one cleared both). Read back and written again, the take is the same.
TEST(Fbx5Takes, StackWithoutTakeRecordKeepsItsSpansThroughTheWrite)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        AddNode(writer.scene, writer.scene->RootNode(), "Arm");
        MakeStack(writer.scene, "Wave");
        FbxAnimStack* stack = StackNamed(writer.scene, "Wave");
        ASSERT_NE(stack, nullptr);
        stack->Description.Set(FbxText("rise and fall"));
        stack->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(2 * kSecond), FbxTimeValue(5 * kSecond)));
        stack->SetReferenceTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(6 * kSecond)));
        writer.scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Wave"));

        const std::string first = writer.Write(type);
        EXPECT_EQ(stack->GetLocalTimeSpan().start.Get(), 2 * kSecond);
        EXPECT_EQ(stack->GetLocalTimeSpan().stop.Get(), 5 * kSecond);
        EXPECT_EQ(stack->GetReferenceTimeSpan().stop.Get(), 6 * kSecond);
        EXPECT_STREQ(stack->Description.Get().CStr(), "rise and fall");

        const std::string path = WriteTemp(first, "spans" + std::to_string(type));
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        const FbxTakeRecord* record = env.scene->FindTakeRecord("Wave");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->localTimeSpan.start.Get(), 2 * kSecond);
        EXPECT_EQ(record->localTimeSpan.stop.Get(), 5 * kSecond);
        EXPECT_EQ(record->referenceTimeSpan.stop.Get(), 6 * kSecond);
        EXPECT_STREQ(record->description.CStr(), "rise and fall");

        ExpectTakesWrittenAgain(env, type, first);
    }
}

// A span of 0 to 0 the stack holds as its own is written as it is, not as the span of the keys
// (here 1 s to 3 s) a stack without a span gets, and reads back as the stack's own; beside it
// the unset reference span is the stack's too (0 to 0), not the keys'. Written again, the take
// is the same.
TEST(Fbx5Takes, ExplicitZeroSpanOfAStackComesBack)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        for (bool held : {true, false}) {
            SCOPED_TRACE(std::to_string(type) + (held ? " held" : " not held"));
            Fbx5WriterEnv writer;
            FbxNode* arm = AddNode(writer.scene, writer.scene->RootNode(), "Arm");
            Animate(arm, "Lcl Translation", MakeStack(writer.scene, "Wave"), 0, {{1, 0}, {3, 2}});
            FbxAnimStack* stack = StackNamed(writer.scene, "Wave");
            ASSERT_NE(stack, nullptr);
            if (held) {
                const FbxTimeValue zero(0);
                ASSERT_TRUE(stack->LocalStart.SetValue(&zero, FbxValueType::Time, false));
                ASSERT_TRUE(stack->LocalStop.SetValue(&zero, FbxValueType::Time, false));
            }
            writer.scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Wave"));
            const std::string first = writer.Write(type);

            const std::string path = WriteTemp(first, "zero" + std::to_string(type) + (held ? "h" : "n"));
            Fbx5ReaderEnv env;
            ASSERT_TRUE(env.Import(path)) << env.status.Message();
            std::filesystem::remove(path);
            const FbxTakeRecord* record = env.scene->FindTakeRecord("Wave");
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->localTimeSpan.start.Get(), held ? 0 : kSecond);
            EXPECT_EQ(record->localTimeSpan.stop.Get(), held ? 0 : 3 * kSecond);
            EXPECT_EQ(record->referenceTimeSpan.start.Get(), held ? 0 : kSecond);
            EXPECT_EQ(record->referenceTimeSpan.stop.Get(), held ? 0 : 3 * kSecond);
            FbxAnimStack* read = StackNamed(env.scene, "Wave");
            ASSERT_NE(read, nullptr);
            EXPECT_FALSE(read->LocalStop.IsDefaultValue());
            EXPECT_EQ(read->GetReferenceTimeSpan().start.Get(), held ? 0 : kSecond);
            EXPECT_EQ(read->GetReferenceTimeSpan().stop.Get(), held ? 0 : 3 * kSecond);

            ExpectTakesWrittenAgain(env, type, first);
        }
    }
}

// A stack without an animation layer is left out with a note; the takes after it are written.
TEST(Fbx5Takes, StackWithoutLayerLeavesTheOtherTakes)
{
    Fbx5WriterEnv env;
    ASSERT_NE(FbxAnimStack::CreateInContainer(env.scene, "Empty"), nullptr);
    MakeStack(env.scene, "Still");
    bool ok = false;
    const Fbx5File file = ReadFbx5(env.Write(Fbx5FileWriter::kAscii, &ok));
    EXPECT_TRUE(ok) << env.status.Message();
    EXPECT_EQ(std::string(env.status.Message()), "Takes without animation stack or layer left out: Empty");
    std::vector<std::string> takes;
    for (const DumpLine& line : file.records)
        if (line.path == "Takes/Take")
            takes.push_back(line.values);
    EXPECT_EQ(takes, std::vector<std::string>{"Still"});
}
