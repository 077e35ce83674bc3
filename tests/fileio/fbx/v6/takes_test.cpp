// FBX 6 takes both ways: a scene with two animated stacks (node transforms, a camera's field of
// view, a generic node's and a material's user properties, a time warp) written as ASCII, binary
// and "FBX200900v7", read back curve by curve and written again record for record; a take file
// beside the main file read in place of the inline take; the take offset; and hostile takes.

#include "fileio/fbx/v6/reader_snippet.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/sorted_map.h"
#include "io/importer.h"
#include "io/io_settings.h"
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
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/scene.h"
#include "scene/shading/surface_phong.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";
constexpr int64_t kSecond = FbxTimeValue::kTicksPerSecond;

struct Key {
    double seconds;
    float value;
    uint32_t interpolation;
    uint32_t tangent;
    float rightSlope;
    float nextLeftSlope;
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
        (void)k->KeyAdd(t, KFCurve::MakeKeyData(t, key.value, key.interpolation, key.tangent, key.rightSlope,
                                                key.nextLeftSlope, 0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0,
                                                0));
    }
    return curve;
}

FbxPropertyRef UserDouble(FbxObject* object, const char* name, double value)
{
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(object, FbxSdkManager::FindDataType("double"), name, "", false);
    p.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
    p.SetDouble(value);
    return p;
}

FbxAnimLayer* MakeStack(FbxScene* scene, const char* name)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, name);
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Base");
    EXPECT_TRUE(stack && layer && stack->AddMember(layer));
    return layer;
}

// "Take 001": "Mover" keyed in T (X cubic with user slopes, Y linear), R (Y only, constant) and
// S; the camera of "Eye" keyed in its field of view; generic node "Knob" and material "Paint" in
// a user property; a time warp of id 7 on "Mover"'s translation. "Walk Cycle": only "Mover"'s
// rotation Z. A "Default" stack and a deselected "Hidden" one are not written. moverX shifts
// the values of "Mover"'s translation X, to tell two scenes apart.
void BuildAnimatedScene(FbxScene* scene, float moverX = 0)
{
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* mover = FbxNode::Create(in, "Mover");
    FbxNode* eye = FbxNode::Create(in, "Eye");
    scene->RootNode()->AddChild(mover);
    scene->RootNode()->AddChild(eye);
    mover->SetNodeAttribute(FbxNull::Create(in, ""));
    eye->SetNodeAttribute(FbxCamera::Create(in, "EyeCam"));
    FbxGenericNode* knob = FbxGenericNode::Create(scene, "Knob");
    UserDouble(knob, "Turn", 0.5);
    FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
    UserDouble(paint, "Gloss", 0.25);
    mover->AddMaterial(paint);

    FbxAnimLayer* base = MakeStack(scene, "Take 001");
    FbxAnimCurve* tx = Animate(mover, "Lcl Translation", base, 0,
                               {{0, 1.5f + moverX, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2.5f, -1.25f},
                                {1.5, -3 + moverX, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0, 0},
                                {2, 0.125f + moverX, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    Animate(mover, "Lcl Translation", base, 1,
            {{0.5, 4, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {1, 8, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    Animate(mover, "Lcl Rotation", base, 1,
            {{0, 90, KFCURVE_INTERPOLATION_CONSTANT, 0, 0, 0}, {1, 180, KFCURVE_INTERPOLATION_CONSTANT, 0, 0, 0}});
    Animate(mover, "Lcl Scaling", base, 2, {{0.25, 2, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0, 0}});
    Animate(eye->GetNodeAttribute(), "FieldOfView", base, 0,
            {{0, 30, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {3, 60, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    Animate(knob, "Turn", base, 0, {{1, -1, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    Animate(paint, "Gloss", base, 0, {{2, 0.75f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});

    // Time warp 7 of "Take 001", used by "Mover"'s translation.
    FbxTimeWarpSet* set = scene->CreateTimeWarpSet("Take 001");
    FbxAnimCurve* warp = FbxAnimCurve::CreateAndConnect(scene, "Slow");
    const int64_t two = 2 * kSecond;
    (void)warp->GetKFCurve()->KeyAdd(0, KFCurve::MakeKeyData(0, 0, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0,
                                                              kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    (void)warp->GetKFCurve()->KeyAdd(two, KFCurve::MakeKeyData(two, 1, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0,
                                                                kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    ASSERT_TRUE(set && set->map.Insert(FbxSortedPtrMap::IntKey(7), warp));
    FbxAnimCurveNode* moverT = mover->FindProperty("Lcl Translation").GetCurveNode(base, false);
    ASSERT_TRUE(moverT && tx);
    ASSERT_TRUE(moverT->RootProperty().LinkSource(warp));

    // A set local span, an unset reference span, a description.
    FbxTakeRecord record;
    record.name = "Take 001";
    record.description = "first";
    record.localTimeSpan = FbxTimeRange(FbxTimeValue(kSecond), FbxTimeValue(3 * kSecond));
    ASSERT_TRUE(scene->SetTakeRecord(record));

    FbxAnimLayer* walk = MakeStack(scene, "Walk Cycle");
    Animate(mover, "Lcl Rotation", walk, 2,
            {{0, 0, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {0.5, 45, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});

    Animate(mover, "Lcl Translation", MakeStack(scene, "Default"), 2, {{0, 9, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    Animate(mover, "Lcl Translation", MakeStack(scene, "Hidden"), 2, {{0, 9, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    FbxTakeRecord hidden;
    hidden.name = "Hidden";
    hidden.selected = false;
    ASSERT_TRUE(scene->SetTakeRecord(hidden));
    scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Walk Cycle"));
}

FbxAnimStack* StackNamed(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->MemberCountOf<FbxAnimStack>(); ++i)
        if (std::string(scene->MemberAtOf<FbxAnimStack>(i)->Name()) == name)
            return scene->MemberAtOf<FbxAnimStack>(i);
    return nullptr;
}

FbxObject* ObjectNamed(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (std::string(scene->SourceObjectAt(i)->Name()) == name)
            return scene->SourceObjectAt(i);
    return nullptr;
}

// Curve by curve: for each listed (object, property) on the stack's first layer, every channel's
// default value and first curve (absent on both sides, or equal key by key).
void ExpectSameAnimation(FbxScene* expected, FbxScene* actual, const char* stackName)
{
    SCOPED_TRACE(stackName);
    FbxAnimStack* a = StackNamed(expected, stackName);
    FbxAnimStack* b = StackNamed(actual, stackName);
    ASSERT_TRUE(a && b);
    FbxAnimLayer* la = a->MemberAtOf<FbxAnimLayer>(0);
    FbxAnimLayer* lb = b->MemberAtOf<FbxAnimLayer>(0);
    ASSERT_TRUE(la && lb);
    static const std::pair<const char*, const char*> kAnimated[] = {
        {"Mover", "Lcl Translation"}, {"Mover", "Lcl Rotation"}, {"Mover", "Lcl Scaling"},
        {"EyeCam", "FieldOfView"},    {"Knob", "Turn"},          {"Paint", "Gloss"},
    };
    for (const auto& [objectName, propertyName] : kAnimated) {
        SCOPED_TRACE(std::string(objectName) + "." + propertyName);
        FbxObject* oa = ObjectNamed(expected, objectName);
        FbxObject* ob = ObjectNamed(actual, objectName);
        ASSERT_TRUE(oa && ob);
        FbxAnimCurveNode* na = oa->FindProperty(propertyName).GetCurveNode(la, false);
        FbxAnimCurveNode* nb = ob->FindProperty(propertyName).GetCurveNode(lb, false);
        ASSERT_EQ(na == nullptr, nb == nullptr);
        if (!na)
            continue;
        ASSERT_EQ(na->GetChannelCount(), nb->GetChannelCount());
        for (int32_t c = 0; c < na->GetChannelCount(); ++c) {
            FbxAnimCurve* ca = na->GetCurve(c, 0);
            FbxAnimCurve* cb = nb->GetCurve(c, 0);
            // A channel without keys is written as its default only.
            const bool keyedA = ca && ca->KeyGetCount() > 0;
            const bool keyedB = cb && cb->KeyGetCount() > 0;
            ASSERT_EQ(keyedA, keyedB) << "channel " << c;
            EXPECT_FLOAT_EQ(static_cast<float>(na->GetChannel(c).GetDouble()),
                            static_cast<float>(nb->GetChannel(c).GetDouble()));
            if (!keyedA)
                continue;
            ASSERT_EQ(ca->KeyGetCount(), cb->KeyGetCount());
            for (int32_t k = 0; k < ca->KeyGetCount(); ++k) {
                EXPECT_EQ(ca->KeyGetTime(k).Get(), cb->KeyGetTime(k).Get());
                EXPECT_EQ(ca->KeyGetValue(k), cb->KeyGetValue(k));
                EXPECT_EQ(ca->KeyGetInterpolation(k), cb->KeyGetInterpolation(k));
                if (ca->KeyGetInterpolation(k) == KFCURVE_INTERPOLATION_CUBIC) {
                    // Automatic keys that are time-independent come back as user keys with the
                    // slopes they had: the shape is compared, the mode of the others.
                    if (!(ca->KeyGetTangentMode(k) & KFCURVE_TANGENT_AUTO)) {
                        EXPECT_EQ(ca->KeyGetTangentMode(k), cb->KeyGetTangentMode(k));
                    }
                    EXPECT_EQ(ca->KeyGetRightDerivative(k), cb->KeyGetRightDerivative(k)) << "key " << k;
                    EXPECT_EQ(ca->KeyGetLeftDerivative(k), cb->KeyGetLeftDerivative(k)) << "key " << k;
                }
            }
        }
    }
}

// The records of the "Takes" section, whatever the encoding.
Dump TakesOf(const std::string& bytes)
{
    Dump out;
    for (const DumpLine& line : DumpFile(bytes))
        if (line.path.rfind("Takes", 0) == 0)
            out.push_back(line);
    return out;
}

std::string Join(const Dump& dump)
{
    std::string all;
    for (const DumpLine& line : dump)
        all += line.path + " = " + line.values + "\n";
    return all;
}

class TempFolder {
public:
    TempFolder()
    {
        path_ = std::filesystem::temp_directory_path() /
                ("fbx6_takes_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string file = (path_ / name).string();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        return file;
    }

private:
    std::filesystem::path path_;
};

bool ImportPath(WriterEnv& env, const std::string& path, FbxScene* into, std::string* message)
{
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    if (message)
        *message = importer->GetStatus().Message();
    importer->Dispose();
    return ok;
}

} // namespace

TEST(Fbx6TakesTest, AnimationSurvivesWriteReadWrite)
{
    struct Case {
        const char* description;
        const char* version;
    };
    for (const Case& c : {Case{kAscii6, "FBX201000"}, Case{kBinary6, "FBX201000"}, Case{kAscii6, "FBX200900v7"}}) {
        SCOPED_TRACE(std::string(c.description) + " " + c.version);
        WriterEnv env;
        BuildAnimatedScene(env.scene);
        const std::string first = env.ExportText(c.description, c.version);
        EXPECT_EQ(AnimCompat::GetTimeWarpSet(), nullptr) << "time-warp table left installed";
        const Dump takes = TakesOf(first);

        // The section as written, checked by hand.
        EXPECT_EQ(FirstAt(takes, "Takes/Current"), "Walk Cycle");
        EXPECT_EQ(ValuesAt(takes, "Takes/Take"), (std::vector<std::string>{"Take 001", "Walk Cycle"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/FileName"),
                  (std::vector<std::string>{"Take_001.tak", "Walk_Cycle.tak"}));
        // Local span as set; the reference span is the animation of the scene's nodes on the
        // stack: the union of every key, 0 s to 3 s (the field of view's last key).
        const std::string oneToThree = std::to_string(kSecond) + " " + std::to_string(3 * kSecond);
        const std::string zeroToThree = "0 " + std::to_string(3 * kSecond);
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/LocalTime").at(0), oneToThree);
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/ReferenceTime").at(0), zeroToThree);
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Comments"), std::vector<std::string>{"first"});
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/TimeWarps/TW"), std::vector<std::string>{"7"});
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/TimeWarps/TW/Channel"), std::vector<std::string>{"Slow"});
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model"),
                  (std::vector<std::string>{"Model::Mover", "Model::Eye", "Model::Mover"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel/Channel"),
                  (std::vector<std::string>{"T", "R", "S", "R"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel"),
                  (std::vector<std::string>{"Transform", "FieldOfView", "Transform"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel/Channel/TimeWarpID"), std::vector<std::string>{"7"});
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/GenericNode"), std::vector<std::string>{"Knob"});
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Material"), std::vector<std::string>{"Material::Paint"});

        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        TempFolder folder;
        ASSERT_TRUE(ImportPath(env, folder.Write("scene.fbx", first), read, &message)) << message;
        EXPECT_EQ(AnimCompat::GetTimeWarpSet(), nullptr) << "time-warp table left installed";
        EXPECT_NE(StackNamed(read, "Take 001"), nullptr);
        EXPECT_NE(StackNamed(read, "Walk Cycle"), nullptr);
        EXPECT_EQ(StackNamed(read, "Default"), nullptr);
        EXPECT_EQ(StackNamed(read, "Hidden"), nullptr);
        ExpectSameAnimation(env.scene, read, "Take 001");
        ExpectSameAnimation(env.scene, read, "Walk Cycle");
        const FbxTakeRecord* take = read->FindTakeRecord("Take 001");
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->description, "first");
        EXPECT_EQ(take->localTimeSpan.start.Get(), kSecond);
        EXPECT_EQ(take->referenceTimeSpan.stop.Get(), 3 * kSecond);
        // The warp came back as the scene's curve of id 7 with its keys, linked to the node.
        FbxTimeWarpSet* set = read->FindTimeWarpSet("Take 001");
        ASSERT_NE(set, nullptr);
        auto* warp = static_cast<FbxAnimCurve*>(set->map.Find(FbxSortedPtrMap::IntKey(7)));
        ASSERT_NE(warp, nullptr);
        ASSERT_EQ(warp->KeyGetCount(), 2);
        EXPECT_EQ(warp->KeyGetTime(1).Get(), 2 * kSecond);
        EXPECT_EQ(warp->KeyGetValue(1), 1.0f);
        FbxAnimCurveNode* moverT = ObjectNamed(read, "Mover")
                                       ->FindProperty("Lcl Translation")
                                       .GetCurveNode(StackNamed(read, "Take 001")->MemberAtOf<FbxAnimLayer>(0), false);
        ASSERT_NE(moverT, nullptr);
        EXPECT_TRUE(moverT->RootProperty().IsLinkedSource(warp));

        // And written again: the same records.
        WriterEnv again;
        ASSERT_TRUE(ImportPath(again, folder.Write("scene.fbx", first), again.scene, &message)) << message;
        EXPECT_EQ(Join(TakesOf(again.ExportText(c.description, c.version))), Join(takes));
    }
}

// Edge cases of the section: a scene whose only stack is "Default", a stack without a layer
// (left out with a note, the next take still written), a scene without keys (0 s to 1 s), and
// the Animation option off.
TEST(Fbx6TakesTest, SectionEdgeCases)
{
    {
        WriterEnv env;
        MakeStack(env.scene, "Default");
        const Dump takes = TakesOf(env.ExportText(kAscii6, "FBX201000"));
        EXPECT_EQ(ValuesAt(takes, "Takes/Current").size(), 1u);
        EXPECT_TRUE(ValuesAt(takes, "Takes/Take").empty());
    }
    {
        WriterEnv env;
        ASSERT_NE(FbxAnimStack::CreateInContainer(env.scene, "Empty"), nullptr);
        MakeStack(env.scene, "Still");
        MemoryByteStream out;
        ASSERT_TRUE(env.Export(out, kAscii6, "FBX201000")) << env.status.Message();
        EXPECT_NE(std::string(env.status.Message()).find("Empty"), std::string::npos) << env.status.Message();
        const Dump takes = TakesOf(out.data);
        EXPECT_EQ(ValuesAt(takes, "Takes/Take"), std::vector<std::string>{"Still"});
        EXPECT_EQ(FirstAt(takes, "Takes/Take/LocalTime"), "0 " + std::to_string(kSecond));
        EXPECT_EQ(FirstAt(takes, "Takes/Take/ReferenceTime"), "0 " + std::to_string(kSecond));
        EXPECT_EQ(FirstAt(takes, "Takes/Take/TimeWarps"), "<absent>");
    }
    {
        WriterEnv env;
        BuildAnimatedScene(env.scene);
        env.settings->SetBool("Export|AdvOptGrp|Fbx|Animation", false);
        EXPECT_TRUE(TakesOf(env.ExportText(kAscii6, "FBX201000")).empty());
    }
}

// A stack the scene holds no take record for (one made in code or read from an FBX 7 file) keeps
// its description and spans through the write, and the take carries them: the record the write
// gives the scene resets the stack from it (a blank one set both spans to 0 and the description
// to nothing). Read back and written again, the take is the same.
TEST(Fbx6TakesTest, StackWithoutTakeRecordKeepsItsSpansThroughTheWrite)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        MakeStack(env.scene, "Wave");
        FbxAnimStack* stack = StackNamed(env.scene, "Wave");
        ASSERT_NE(stack, nullptr);
        stack->Description.Set(FbxText("rise and fall"));
        stack->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(2 * kSecond), FbxTimeValue(5 * kSecond)));
        stack->SetReferenceTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(6 * kSecond)));
        env.scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Wave"));

        const std::string first = env.ExportText(description, "FBX201000");
        EXPECT_EQ(stack->GetLocalTimeSpan().start.Get(), 2 * kSecond);
        EXPECT_EQ(stack->GetLocalTimeSpan().stop.Get(), 5 * kSecond);
        EXPECT_EQ(stack->GetReferenceTimeSpan().stop.Get(), 6 * kSecond);
        EXPECT_STREQ(stack->Description.Get().CStr(), "rise and fall");
        const Dump takes = TakesOf(first);
        EXPECT_EQ(FirstAt(takes, "Takes/Take/LocalTime"), std::to_string(2 * kSecond) + " " + std::to_string(5 * kSecond));
        EXPECT_EQ(FirstAt(takes, "Takes/Take/ReferenceTime"), "0 " + std::to_string(6 * kSecond));
        EXPECT_EQ(FirstAt(takes, "Takes/Take/Comments"), "rise and fall");

        WriterEnv again;
        std::string message;
        TempFolder folder;
        ASSERT_TRUE(ImportPath(again, folder.Write("scene.fbx", first), again.scene, &message)) << message;
        FbxAnimStack* read = StackNamed(again.scene, "Wave");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetLocalTimeSpan().start.Get(), 2 * kSecond);
        EXPECT_EQ(read->GetReferenceTimeSpan().stop.Get(), 6 * kSecond);
        EXPECT_EQ(Join(TakesOf(again.ExportText(description, "FBX201000"))), Join(takes));
    }
}

// A span of 0 to 0 the stack holds as its own (set so, or given by a file) is written as it is,
// not as the span of the keys a take writes for a stack without one, and reads back as the
// stack's own; a local span the stack never had still takes the keys' span (here 1 s to 3 s), and
// so does a reference span, unless the stack holds a 0 to 0 local span: then the take's
// reference span is the stack's (0 to 0). The stack read back has the take's spans; written
// again, the take is the same.
TEST(Fbx6TakesTest, ExplicitZeroSpanOfAStackComesBack)
{
    const std::string keys = std::to_string(kSecond) + " " + std::to_string(3 * kSecond);
    const struct {
        const char* name;
        bool localHeld;
        bool referenceHeld;
        std::string localTime;
        std::string referenceTime;
    } cases[] = {
        {"both held", true, true, "0 0", "0 0"},
        {"local held", true, false, "0 0", "0 0"},
        {"reference held", false, true, keys, "0 0"},
        {"none held", false, false, keys, keys},
    };
    const auto hold = [](const FbxPropertyRef& p) {
        const FbxTimeValue zero(0);
        ASSERT_TRUE(p.SetValue(&zero, FbxValueType::Time, false));
        ASSERT_FALSE(p.IsDefaultValue());
    };
    for (const char* description : {kAscii6, kBinary6}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(description) + " " + c.name);
            WriterEnv env;
            auto* in = static_cast<FbxObject*>(env.scene);
            FbxNode* mover = FbxNode::Create(in, "Mover");
            env.scene->RootNode()->AddChild(mover);
            mover->SetNodeAttribute(FbxNull::Create(in, ""));
            FbxAnimLayer* layer = MakeStack(env.scene, "Wave");
            Animate(mover, "Lcl Translation", layer, 0,
                    {{1, 0, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {3, 2, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
            FbxAnimStack* stack = StackNamed(env.scene, "Wave");
            ASSERT_NE(stack, nullptr);
            if (c.localHeld) {
                hold(stack->LocalStart);
                hold(stack->LocalStop);
            }
            if (c.referenceHeld) {
                hold(stack->ReferenceStart);
                hold(stack->ReferenceStop);
            }
            env.scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Wave"));
            const std::string first = env.ExportText(description, "FBX201000");
            const Dump takes = TakesOf(first);
            EXPECT_EQ(FirstAt(takes, "Takes/Take/LocalTime"), c.localTime);
            EXPECT_EQ(FirstAt(takes, "Takes/Take/ReferenceTime"), c.referenceTime);

            WriterEnv again;
            std::string message;
            TempFolder folder;
            ASSERT_TRUE(ImportPath(again, folder.Write("scene.fbx", first), again.scene, &message)) << message;
            FbxAnimStack* read = StackNamed(again.scene, "Wave");
            ASSERT_NE(read, nullptr);
            if (c.localHeld) {
                EXPECT_FALSE(read->LocalStop.IsDefaultValue());
                EXPECT_EQ(read->GetLocalTimeSpan().stop.Get(), 0);
            }
            if (c.referenceHeld) {
                EXPECT_FALSE(read->ReferenceStop.IsDefaultValue());
                EXPECT_EQ(read->GetReferenceTimeSpan().stop.Get(), 0);
            }
            const auto text = [](const FbxTimeRange& span) {
                return std::to_string(span.start.Get()) + " " + std::to_string(span.stop.Get());
            };
            EXPECT_EQ(text(read->GetLocalTimeSpan()), c.localTime);
            EXPECT_EQ(text(read->GetReferenceTimeSpan()), c.referenceTime);
            EXPECT_EQ(Join(TakesOf(again.ExportText(description, "FBX201000"))), Join(takes));
        }
    }
}

// A take file beside the main file is preferred to the inline take; a missing one (the writer
// never makes one) reads inline and leaves no error; a name with a folder is never opened.
TEST(Fbx6TakesTest, TakeFileBesideTheMainFileIsPreferred)
{
    WriterEnv env;
    BuildAnimatedScene(env.scene);
    const std::string main = env.ExportText(kAscii6, "FBX201000");
    WriterEnv other;
    BuildAnimatedScene(other.scene, 10);
    const std::string shifted = other.ExportText(kAscii6, "FBX201000");

    // The take file: a file header and the records after "FileName" of the shifted scene's take.
    const size_t take = shifted.find("Take: \"Take 001\"");
    ASSERT_NE(take, std::string::npos);
    const size_t from = shifted.find('\n', shifted.find("FileName:", take)) + 1;
    const size_t to = shifted.find("\n\t}\n", from);
    ASSERT_NE(to, std::string::npos);
    const std::string takeFile = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                                 "\tFBXVersion: 6100\n}\n" +
                                 shifted.substr(from, to - from) + "\n";

    {
        TempFolder folder;
        const std::string path = folder.Write("scene.fbx", main);
        (void)folder.Write("Take_001.tak", takeFile);
        FbxScene* read = FbxScene::Create(env.manager, "FromFile");
        std::string message;
        ASSERT_TRUE(ImportPath(env, path, read, &message)) << message;
        ExpectSameAnimation(other.scene, read, "Take 001");
        // "Walk Cycle" has no take file: read inline.
        ExpectSameAnimation(env.scene, read, "Walk Cycle");
    }
    {
        TempFolder folder;
        FbxScene* read = FbxScene::Create(env.manager, "Inline");
        std::string message;
        ASSERT_TRUE(ImportPath(env, folder.Write("scene.fbx", main), read, &message)) << message;
        EXPECT_TRUE(message.empty()) << message;
        ExpectSameAnimation(env.scene, read, "Take 001");
    }
    {
        // Entries that are no regular file of the folder are never read (nor waited on): the
        // take reads inline. A link to a file in the folder is followed.
        struct Planted {
            const char* name;
            bool fromFile;
        };
        for (const Planted& p : {Planted{"fifo", false}, Planted{"zero", false}, Planted{"outside", false},
                                 Planted{"inside", true}, Planted{"folder", false}, Planted{"self", false}}) {
            SCOPED_TRACE(p.name);
            TempFolder folder;
            const std::filesystem::path scene = std::filesystem::path(folder.Write("scene.fbx", main));
            const std::filesystem::path at = scene.parent_path() / "Take_001.tak";
            const std::string name = p.name;
            if (name == "fifo")
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else if (name == "zero")
                std::filesystem::create_symlink("/dev/zero", at);
            else if (name == "folder")
                std::filesystem::create_directory(at);
            else if (name == "inside")
                std::filesystem::create_symlink(folder.Write("kept.tak", takeFile), at);
            else if (name == "self")
                std::filesystem::create_symlink(scene, at); // the file being read
            else {
                // A folder beside the read file's folder holds the target.
                const std::filesystem::path outside = scene.parent_path().string() + "_outside";
                std::filesystem::create_directories(outside);
                std::ofstream(outside / "x.tak", std::ios::binary) << takeFile;
                std::filesystem::create_symlink(outside / "x.tak", at);
            }
            FbxScene* read = FbxScene::Create(env.manager, p.name);
            std::string message;
            ASSERT_TRUE(ImportPath(env, scene.string(), read, &message)) << message;
            ExpectSameAnimation(p.fromFile ? other.scene : env.scene, read, "Take 001");
            std::error_code ec;
            std::filesystem::remove_all(scene.parent_path().string() + "_outside", ec);
        }
    }
    {
        // Both takes name one take file: the first has it, the second reads inline.
        TempFolder folder;
        std::string text = main;
        const std::string walk = "FileName: \"Walk_Cycle.tak\"";
        text.replace(text.find(walk), walk.size(), "FileName: \"Take_001.tak\"");
        (void)folder.Write("Take_001.tak", takeFile);
        FbxScene* read = FbxScene::Create(env.manager, "Shared");
        std::string message;
        ASSERT_TRUE(ImportPath(env, folder.Write("scene.fbx", text), read, &message)) << message;
        ExpectSameAnimation(other.scene, read, "Take 001");
        ExpectSameAnimation(env.scene, read, "Walk Cycle");
    }
    {
        // A take file named with a folder part or "..", or the file being read, is not opened,
        // even when it exists.
        for (const char* name : {"../Take_001.tak", "sub/Take_001.tak", "..", "scene.fbx"}) {
            SCOPED_TRACE(name);
            TempFolder folder;
            std::string text = main;
            const std::string original = "FileName: \"Take_001.tak\"";
            text.replace(text.find(original), original.size(), std::string("FileName: \"") + name + "\"");
            std::filesystem::create_directories(std::filesystem::path(folder.Write("x", "")).parent_path() / "sub");
            (void)folder.Write("sub/Take_001.tak", takeFile);
            FbxScene* read = FbxScene::Create(env.manager, "Confined");
            std::string message;
            ASSERT_TRUE(ImportPath(env, folder.Write("scene.fbx", text), read, &message)) << message;
            ExpectSameAnimation(env.scene, read, "Take 001");
        }
    }
}

// Many takes keying one model: each take fills a stack of its own with its own keys and gets
// its record, in file order; a take listed twice fills its stack once more.
TEST(Fbx6TakesTest, ManyTakesEachFillTheirOwnStack)
{
    constexpr int kTakes = 40;
    auto take = [](const std::string& name, int value) {
        return "\tTake: \"" + name + "\" {\n\t\tFileName: \"" + name +
               ".tak\"\n\t\tLocalTime: 0,46186158000\n\t\tReferenceTime: 0,46186158000\n"
               "\t\tModel: \"Model::Mover\" {\n\t\t\tVersion: 1.1\n\t\t\tChannel: \"Transform\" {\n"
               "\t\t\t\tChannel: \"T\" {\n\t\t\t\t\tChannel: \"X\" {\n\t\t\t\t\t\tDefault: 0\n"
               "\t\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\t\tKeyCount: 1\n\t\t\t\t\t\tKey: 0," +
               std::to_string(value) + ",L\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n";
    };
    std::string text = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                       "\tFBXVersion: 6100\n}\nDefinitions:  {\n\tVersion: 100\n\tCount: 1\n"
                       "\tObjectType: \"Model\" {\n\t\tCount: 1\n\t}\n}\nObjects:  {\n"
                       "\tModel: \"Model::Mover\", \"Null\" {\n\t\tVersion: 232\n\t\tTypeFlags: \"Null\"\n\t}\n}\n"
                       "Connections:  {\n\tConnect: \"OO\", \"Model::Mover\", \"Model::Scene\"\n}\n"
                       "Takes:  {\n\tCurrent: \"T7\"\n";
    for (int i = 0; i < kTakes; ++i)
        text += take("T" + std::to_string(i), 100 + i);
    text += take("T3", 5) + "}\n";
    TempFolder folder;
    WriterEnv env;
    FbxScene* read = FbxScene::Create(env.manager, "Many");
    std::string message;
    ASSERT_TRUE(ImportPath(env, folder.Write("scene.fbx", text), read, &message)) << message;
    FbxNode* mover = static_cast<FbxNode*>(ObjectNamed(read, "Mover"));
    ASSERT_NE(mover, nullptr);
    ASSERT_EQ(read->TakeRecordCount(), kTakes);
    for (int i = 0; i < kTakes; ++i) {
        const std::string name = "T" + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(read->TakeRecordAt(i)->name.CStr(), name);
        FbxAnimStack* stack = StackNamed(read, name.c_str());
        ASSERT_NE(stack, nullptr);
        FbxAnimCurveNode* node = mover->FindProperty("Lcl Translation").GetCurveNode(stack->MemberAtOf<FbxAnimLayer>(0));
        ASSERT_NE(node, nullptr);
        FbxAnimCurve* curve = node->GetCurve(0);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 1);
        // The second "T3" block read into the same stack last.
        EXPECT_EQ(curve->KeyGetValue(0), i == 3 ? 5.0f : float(100 + i));
    }
}

// The take offset moves keys and the local span by the offset (kind 1) or to start at the
// offset (other kinds); nothing to measure from, or a shift past the time range, moves nothing.
class Fbx6TakeOffsetTest : public Fbx6SnippetTest {};

TEST_F(Fbx6TakeOffsetTest, ShiftsKeysAndSpanWithoutOverflow)
{
    struct Case {
        const char* name;
        bool keyed;
        int32_t kind;
        int64_t offset;
        int64_t expectedShift;
    };
    const Case cases[] = {
        {"relative", true, 1, kSecond, kSecond},
        {"absolute start", true, 0, 5 * kSecond, 5 * kSecond - 2 * kSecond},
        {"absolute, nothing animated", false, 0, 5 * kSecond, 0},
        {"absolute, overflow", true, 0, FbxTimeValue::kMinusInfiniteTicks, 0},
        {"relative, overflow", true, 1, FbxTimeValue::kInfiniteTicks - kSecond, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxScene* scene = FbxScene::Create(manager_, c.name);
        FbxNode* node = FbxNode::Create(scene, "N");
        scene->RootNode()->AddChild(node);
        FbxAnimLayer* layer = MakeStack(scene, "T");
        FbxAnimStack* stack = StackNamed(scene, "T");
        stack->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(4 * kSecond)));
        FbxAnimCurve* curve = nullptr;
        if (c.keyed)
            curve = Animate(node, "Lcl Translation", layer, 0,
                            {{2, 1, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {3, 2, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
        EXPECT_TRUE(reader_->ApplyTakeOffset(scene, stack, c.kind, FbxTimeValue(c.offset)));
        if (curve) {
            EXPECT_EQ(curve->KeyGetTime(0).Get(), 2 * kSecond + c.expectedShift);
            EXPECT_EQ(curve->KeyGetTime(1).Get(), 3 * kSecond + c.expectedShift);
        }
        EXPECT_EQ(stack->GetLocalTimeSpan().start.Get(), c.expectedShift);
        EXPECT_EQ(stack->GetLocalTimeSpan().stop.Get(), 4 * kSecond + c.expectedShift);
    }
}

// Hostile takes: each file is the written ASCII file with one change. The read goes on past a
// broken record (its message stays in the status), never crashes, never allocates what a count
// alone asks for, and leaves no time-warp table behind.
TEST(Fbx6TakesTest, HostileTakesEndCleanly)
{
    WriterEnv env;
    BuildAnimatedScene(env.scene);
    const std::string text = env.ExportText(kAscii6, "FBX201000");
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        bool reported; // a message is left in the status
    };
    const Case cases[] = {
        {"huge key count", "KeyCount: 3", "KeyCount: 2000000000", true},
        {"negative key count", "KeyCount: 3", "KeyCount: -5", false},
        {"keys cut short", "KeyCount: 2\n", "KeyCount: 2\n\t\t\t\t\t\tKey: 0\n", true},
        {"unknown time-warp id", "TimeWarpID: 7", "TimeWarpID: 12345", false},
        {"time-warp id of 0", "TW: 7", "TW: 0", false},
        {"channel of no property", "Channel: \"FieldOfView\"", "Channel: \"NoSuchThing\"", false},
        {"nested transform", "Channel: \"T\"", "Channel: \"Transform\"", false},
        {"take not in the take list", "Take: \"Walk Cycle\" {\n\t\tFileName",
         "Take: \"Walk Cycle\" {\n\t\tFileName: \"x.tak\"\n\t}\n\tTake: \"Stranger\" {\n\t\tFileName", false},
        {"unknown object", "Model: \"Model::Eye\"", "Model: \"Model::Nobody\"", false},
        {"channel value of the wrong type", "Channel: \"FieldOfView\"", "Channel: 12", false},
        {"empty take name", "Take: \"Walk Cycle\"", "Take: \"\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = text;
        const size_t at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        changed.replace(at, c.from.size(), c.to);
        TempFolder folder;
        FbxScene* read = FbxScene::Create(env.manager, c.name);
        std::string message;
        const bool ok = ImportPath(env, folder.Write("scene.fbx", changed), read, &message);
        EXPECT_EQ(AnimCompat::GetTimeWarpSet(), nullptr);
        EXPECT_TRUE(ok) << message;
        EXPECT_EQ(!message.empty(), c.reported) << message;
        // The rest of the take is there.
        EXPECT_NE(StackNamed(read, "Take 001"), nullptr);
        read->Dispose();
    }
}

// A channel record with a layer above the base one: the layer's keys land in a stack layer
// "Layer1" made for it, the base keys stay in the first layer.
TEST(Fbx6TakesTest, LegacyLayerOfAChannelBecomesAStackLayer)
{
    WriterEnv env;
    BuildAnimatedScene(env.scene);
    std::string text = env.ExportText(kAscii6, "FBX201000");
    const std::string head = "Channel: \"FieldOfView\" {\n";
    const size_t open = text.find(head);
    ASSERT_NE(open, std::string::npos);
    const size_t bodyStart = open + head.size();
    const size_t close = text.find('}', bodyStart);
    ASSERT_NE(close, std::string::npos);
    std::string body = text.substr(bodyStart, close - bodyStart);
    // The layer's keys are the base keys doubled: "30" and "60" become "60" and "120".
    const size_t keys = body.find("Key: ");
    ASSERT_NE(keys, std::string::npos);
    const size_t keysEnd = body.find('\n', keys);
    std::string keyLine = body.substr(keys, keysEnd - keys);
    ASSERT_NE(keyLine.find(",60,"), std::string::npos) << keyLine;
    keyLine.replace(keyLine.find(",60,"), 4, ",120,");
    keyLine.replace(keyLine.find(",30,"), 4, ",60,");
    body.replace(keys, keysEnd - keys, keyLine);
    text.insert(close, "\tLayerChannel: \"FieldOfView\" {\n" + body + "\t\t\t\tLayerID: 1\n\t\t\t}\n\t\t\t");

    TempFolder folder;
    FbxScene* read = FbxScene::Create(env.manager, "Layered");
    std::string message;
    ASSERT_TRUE(ImportPath(env, folder.Write("scene.fbx", text), read, &message)) << message;
    FbxAnimStack* stack = StackNamed(read, "Take 001");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->MemberCountOf<FbxAnimLayer>(), 2);
    FbxAnimLayer* layer1 = stack->MemberAtOf<FbxAnimLayer>(1);
    EXPECT_STREQ(layer1->Name(), "Layer1");
    FbxPropertyRef fov = ObjectNamed(read, "EyeCam")->FindProperty("FieldOfView");
    FbxAnimCurveNode* base = fov.GetCurveNode(stack->MemberAtOf<FbxAnimLayer>(0), false);
    FbxAnimCurveNode* upper = fov.GetCurveNode(layer1, false);
    ASSERT_TRUE(base && upper);
    ASSERT_TRUE(base->GetCurve(0, 0) && upper->GetCurve(0, 0));
    ASSERT_EQ(upper->GetCurve(0, 0)->KeyGetCount(), 2);
    EXPECT_EQ(base->GetCurve(0, 0)->KeyGetValue(1), 60.0f);
    EXPECT_EQ(upper->GetCurve(0, 0)->KeyGetValue(0), 60.0f);
    EXPECT_EQ(upper->GetCurve(0, 0)->KeyGetValue(1), 120.0f);
    EXPECT_EQ(upper->GetCurve(0, 0)->KeyGetTime(1).Get(), 3 * kSecond);
}

// Curve nodes as FBX 7 files of other writers give them: "S" on a property that is not the
// node's scaling (made on reading as a user property "Lcl Scale"), and "T" holding only "d|X".
// Written to FBX 6, each is a record named after its property with the property's components,
// and both come back on their properties; a second write repeats the first.
TEST(Fbx6TakesTest, CurveNodesOfOtherLayoutsComeBack)
{
    WriterEnv made;
    FbxNode* mover = FbxNode::Create(made.scene, "Mover");
    made.scene->RootNode()->AddChild(mover);
    FbxAnimLayer* layer = MakeStack(made.scene, "Take 001");
    for (const char* property : {"Lcl Scaling", "Lcl Translation"})
        Animate(mover, property, layer, 0,
                {{0, 1.5f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {1, 2.5f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    made.scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Take 001"));
    std::string seven = made.ExportText(kAscii, "FBX201600");
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = seven.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        seven.replace(at, from.size(), to);
    };
    replace("\"Lcl Scaling\"\n", "\"Lcl Scale\"\n"); // the connection, not the property record
    const std::string t = "\"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n";
    replace(t + "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n", t);

    auto expectKeys = [](FbxScene* scene, const char* property) {
        SCOPED_TRACE(property);
        FbxObject* node = ObjectNamed(scene, "Mover");
        FbxAnimStack* stack = StackNamed(scene, "Take 001");
        ASSERT_TRUE(node && stack);
        FbxAnimCurveNode* curves = node->FindProperty(property).GetCurveNode(stack->MemberAtOf<FbxAnimLayer>(0), false);
        ASSERT_NE(curves, nullptr);
        FbxAnimCurve* x = curves->GetCurve(0, 0);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(x->KeyGetCount(), 2);
        EXPECT_EQ(x->KeyGetValue(0), 1.5f);
        EXPECT_EQ(x->KeyGetTime(1).Get(), kSecond);
        EXPECT_EQ(x->KeyGetValue(1), 2.5f);
    };
    for (const auto& [description, version] : {std::pair{kAscii6, "FBX201000"}, std::pair{kBinary6, "FBX201000"},
                                               std::pair{kAscii6, "FBX200900v7"}}) {
        SCOPED_TRACE(std::string(description) + " " + version);
        TempFolder folder;
        WriterEnv read;
        std::string message;
        ASSERT_TRUE(ImportPath(read, folder.Write("in.fbx", seven), read.scene, &message)) << message;
        const std::string first = read.ExportText(description, version);
        const Dump takes = TakesOf(first);
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel"), (std::vector<std::string>{"Transform", "Lcl Scale"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel/Channel"),
                  (std::vector<std::string>{"T", "X", "Y", "Z"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel/Channel/Channel"),
                  (std::vector<std::string>{"X", "Y", "Z"}));

        WriterEnv again;
        ASSERT_TRUE(ImportPath(again, folder.Write("out.fbx", first), again.scene, &message)) << message;
        expectKeys(again.scene, "Lcl Translation");
        expectKeys(again.scene, "Lcl Scale");
        EXPECT_EQ(Join(TakesOf(again.ExportText(description, version))), Join(takes));
        // The curve nodes made for the write are gone again.
        EXPECT_EQ(read.scene->MemberCountOf<FbxAnimCurveNode>(), 2);
    }
}

// Files written before a one-channel translation got its components: the record holds the
// keys itself. They animate the first component.
TEST(Fbx6TakesTest, TranslationRecordWithoutComponentsAnimatesX)
{
    WriterEnv env;
    FbxNode* mover = FbxNode::Create(env.scene, "Mover");
    env.scene->RootNode()->AddChild(mover);
    Animate(mover, "Lcl Translation", MakeStack(env.scene, "Take 001"), 0,
            {{0, 1.5f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {1, 2.5f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}});
    std::string text = env.ExportText(kAscii6, "FBX201000");
    const size_t from = text.find("Channel: \"T\" {");
    const size_t to = text.find("LayerType: 1", from);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    const std::string leaf = "Channel: \"T\" {\n\t\t\t\t\tDefault: 0.5\n\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\tKeyCount: 2\n"
                             "\t\t\t\t\tKey: 0,1.5,L,46186158000,2.5,L\n\t\t\t\t\tColor: 1,1,1\n\t\t\t\t\t";
    text.replace(from, to - from, leaf);
    TempFolder folder;
    WriterEnv read;
    std::string message;
    ASSERT_TRUE(ImportPath(read, folder.Write("old.fbx", text), read.scene, &message)) << message;
    FbxAnimCurveNode* t = ObjectNamed(read.scene, "Mover")
                              ->FindProperty("Lcl Translation")
                              .GetCurveNode(StackNamed(read.scene, "Take 001")->MemberAtOf<FbxAnimLayer>(0), false);
    ASSERT_NE(t, nullptr);
    FbxAnimCurve* x = t->GetCurve(0, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 2);
    EXPECT_EQ(x->KeyGetValue(1), 2.5f);
    EXPECT_EQ(x->KeyGetTime(1).Get(), kSecond);
    EXPECT_EQ(t->GetChannel(0).GetDouble(), 0.5);
    EXPECT_EQ(t->GetCurve(1, 0) ? t->GetCurve(1, 0)->KeyGetCount() : 0, 0);
}

// A camera's "FocusDistance" and "FocusAngle" are not animatable in our class, yet a scene read
// from another writer's file animates them. Written as FBX 6, their take channels carry the keys
// and the value; read back, the channels make the properties animatable and what they held
// comes back; a second write gives the same take records.
TEST(Fbx6TakesTest, ChannelOfAPropertyNotAnimatableKeepsItsKeys)
{
    WriterEnv made;
    FbxNode* eye = FbxNode::Create(made.scene, "Eye");
    made.scene->RootNode()->AddChild(eye);
    eye->SetNodeAttribute(FbxCamera::Create(made.scene, "EyeCam"));
    FbxPropertyRef focus = eye->GetNodeAttribute()->FindProperty("FocusDistance");
    ASSERT_TRUE(focus.IsValid());
    ASSERT_FALSE(focus.GetFlag(FbxPropertyFlags::FlagAnimatable));
    focus.SetDouble(120);
    focus.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    Animate(eye->GetNodeAttribute(), "FocusDistance", MakeStack(made.scene, "Take 001"), 0,
            {{0, 150, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {2, 37.5f, KFCURVE_INTERPOLATION_CONSTANT, 0, 0, 0}});
    focus.ModifyFlag(FbxPropertyFlags::FlagAnimatable, false);
    // "FocusAngle" the same way, with a curve node of value 7 and no keys.
    FbxPropertyRef angle = eye->GetNodeAttribute()->FindProperty("FocusAngle");
    ASSERT_FALSE(angle.GetFlag(FbxPropertyFlags::FlagAnimatable));
    angle.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    FbxAnimCurveNode* angleNode = angle.GetCurveNode(StackNamed(made.scene, "Take 001")->MemberAtOf<FbxAnimLayer>(0), true);
    ASSERT_NE(angleNode, nullptr);
    ASSERT_TRUE(angleNode->SetChannelValue(0, 7.0));
    angle.ModifyFlag(FbxPropertyFlags::FlagAnimatable, false);
    made.scene->FindProperty("ActiveAnimStackName").SetString(FbxText("Take 001"));

    auto expectKeys = [](FbxScene* scene) {
        FbxObject* camera = ObjectNamed(scene, "EyeCam");
        FbxAnimStack* stack = StackNamed(scene, "Take 001");
        ASSERT_TRUE(camera && stack);
        FbxPropertyRef p = camera->FindProperty("FocusDistance");
        EXPECT_TRUE(p.GetFlag(FbxPropertyFlags::FlagAnimatable));
        EXPECT_EQ(p.GetDouble(), 120.0);
        FbxAnimCurveNode* curves = p.GetCurveNode(stack->MemberAtOf<FbxAnimLayer>(0), false);
        ASSERT_NE(curves, nullptr);
        FbxAnimCurve* c = curves->GetCurve(0, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->KeyGetCount(), 2);
        EXPECT_EQ(c->KeyGetTime(0).Get(), 0);
        EXPECT_EQ(c->KeyGetValue(0), 150.0f);
        EXPECT_EQ(c->KeyGetInterpolation(0), KFCURVE_INTERPOLATION_LINEAR);
        EXPECT_EQ(c->KeyGetTime(1).Get(), 2 * kSecond);
        EXPECT_EQ(c->KeyGetValue(1), 37.5f);
        EXPECT_EQ(c->KeyGetInterpolation(1), KFCURVE_INTERPOLATION_CONSTANT);
        // The channel without keys gives a curve node holding its value; the property keeps its own.
        FbxPropertyRef a = camera->FindProperty("FocusAngle");
        EXPECT_TRUE(a.GetFlag(FbxPropertyFlags::FlagAnimatable));
        EXPECT_EQ(a.GetDouble(), 3.5);
        FbxAnimCurveNode* angleCurves = a.GetCurveNode(stack->MemberAtOf<FbxAnimLayer>(0), false);
        ASSERT_NE(angleCurves, nullptr);
        EXPECT_EQ(angleCurves->GetChannel(0).GetDouble(), 7.0);
        EXPECT_EQ(angleCurves->GetCurve(0, 0), nullptr);
    };
    auto focusRecord = [](const std::string& bytes) {
        for (const DumpLine& line : DumpFile(bytes))
            if (line.path.rfind("Objects/", 0) == 0 && line.values.rfind("FocusDistance ", 0) == 0)
                return line.values;
        return std::string("<absent>");
    };
    struct Case {
        const char* description;
        const char* version;
        const char* written;   // the property's record as first written
        const char* rewritten; // and once read back, animatable
    };
    const Case cases[] = {
        {kAscii6, "FBX201000", "FocusDistance double N 120", "FocusDistance Number A+N 120"},
        {kBinary6, "FBX201000", "FocusDistance double N 120", "FocusDistance Number A+N 120"},
        {kAscii6, "FBX200900v7", "FocusDistance double Number N 120", "FocusDistance Number  A+N 120"},
    };
    for (const auto& [description, version, written, rewritten] : cases) {
        SCOPED_TRACE(std::string(description) + " " + version);
        const std::string first = made.ExportText(description, version);
        const Dump takes = TakesOf(first);
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel"), (std::vector<std::string>{"FocusAngle", "FocusDistance"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel/Default"), (std::vector<std::string>{"7", "120"}));
        EXPECT_EQ(ValuesAt(takes, "Takes/Take/Model/Channel/KeyCount"), std::vector<std::string>{"2"});
        EXPECT_EQ(focusRecord(first), written);

        TempFolder folder;
        WriterEnv read;
        std::string message;
        ASSERT_TRUE(ImportPath(read, folder.Write("in.fbx", first), read.scene, &message)) << message;
        expectKeys(read.scene);
        const std::string second = read.ExportText(description, version);
        EXPECT_EQ(Join(TakesOf(second)), Join(takes));
        // Animatable now, the property says so in its record.
        EXPECT_EQ(focusRecord(second), rewritten);

        WriterEnv again;
        ASSERT_TRUE(ImportPath(again, folder.Write("in.fbx", second), again.scene, &message)) << message;
        expectKeys(again.scene);
        EXPECT_EQ(again.ExportText(description, version), second);
    }

    // A channel on a property no curve drives (a node's look-at target) leaves it as it was.
    std::string text = made.ExportText(kAscii6, "FBX201000");
    const size_t at = text.find("Channel: \"FocusAngle\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen("Channel: \"FocusAngle\""), "Channel: \"LookAtProperty\"");
    TempFolder folder;
    WriterEnv read;
    std::string message;
    ASSERT_TRUE(ImportPath(read, folder.Write("in.fbx", text), read.scene, &message)) << message;
    FbxPropertyRef lookAt = ObjectNamed(read.scene, "Eye")->FindProperty("LookAtProperty");
    ASSERT_TRUE(lookAt.IsValid());
    EXPECT_FALSE(lookAt.GetFlag(FbxPropertyFlags::FlagAnimatable));
    EXPECT_EQ(lookAt.GetCurveNode(StackNamed(read.scene, "Take 001")->MemberAtOf<FbxAnimLayer>(0), false), nullptr);
    EXPECT_NE(ObjectNamed(read.scene, "EyeCam")
                  ->FindProperty("FocusDistance")
                  .GetCurveNode(StackNamed(read.scene, "Take 001")->MemberAtOf<FbxAnimLayer>(0), false),
              nullptr);
}

// Automatic keys that are time-independent (the default) or clamped progressively, among user
// and linear keys on uneven times: the curve read back from FBX 6 evaluates as the written one
// between its keys, not only at them.
TEST(Fbx6TakesTest, CurvesKeepTheirShapeBetweenKeys)
{
    const uint32_t cubic = KFCURVE_INTERPOLATION_CUBIC;
    const uint32_t progressive = KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP_PROGRESSIVE;
    const std::vector<Key> keys = {
        {0.0, 0.0f, cubic, KFCURVE_TANGENT_AUTO, 0, 0},   {0.4, 3.0f, cubic, KFCURVE_TANGENT_AUTO, 0, 0},
        {1.5, 10.0f, cubic, progressive, 0, 0},           {2.0, 7.5f, cubic, KFCURVE_TANGENT_AUTO, 0, 0},
        {3.2, -2.0f, cubic, KFCURVE_TANGENT_USER, 4.0f, -1.5f},
        {4.0, 1.0f, cubic, progressive, 0, 0},            {5.5, 9.0f, cubic, KFCURVE_TANGENT_AUTO, 0, 0},
        {6.0, 4.0f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0}, {8.25, 6.0f, cubic, progressive, 0, 0},
        {10.0, -1.0f, cubic, KFCURVE_TANGENT_AUTO, 0, 0},
    };
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxNode* mover = FbxNode::Create(static_cast<FbxObject*>(env.scene), "Mover");
        env.scene->RootNode()->AddChild(mover);
        FbxAnimCurve* written = Animate(mover, "Lcl Translation", MakeStack(env.scene, "Take 001"), 0, keys);
        ASSERT_NE(written, nullptr);
        ASSERT_EQ(written->GetKFCurve()->KeyGetFlags(0), 0x2108u);
        ASSERT_EQ(written->GetKFCurve()->KeyGetFlags(2), 0x6108u);
        const std::string bytes = env.ExportText(description, "FBX201000");

        FbxScene* read = FbxScene::Create(env.manager, "Read");
        TempFolder folder;
        std::string message;
        ASSERT_TRUE(ImportPath(env, folder.Write("curve.fbx", bytes), read, &message)) << message;
        FbxAnimStack* stack = StackNamed(read, "Take 001");
        ASSERT_NE(stack, nullptr);
        FbxObject* back = ObjectNamed(read, "Mover");
        ASSERT_NE(back, nullptr);
        FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(0);
        FbxAnimCurveNode* node = back->FindProperty("Lcl Translation").GetCurveNode(layer, false);
        ASSERT_NE(node, nullptr);
        FbxAnimCurve* curve = node->GetCurve(0, 0);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 10);
        // Every 1/12 s over the span and a little beyond it.
        float worst = 0;
        double worstAt = 0;
        for (int step = -6; step <= 126; ++step) {
            const int64_t t = step * (kSecond / 12);
            const float expected = written->GetKFCurve()->Evaluate(t, nullptr);
            const float d = std::fabs(expected - curve->GetKFCurve()->Evaluate(t, nullptr));
            if (d > worst) {
                worst = d;
                worstAt = step / 12.0;
            }
        }
        EXPECT_LE(worst, 1e-4f) << "at " << worstAt << " s";
    }
}
