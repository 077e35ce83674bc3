// Round trips and record checks of the FBX 7 animation records: stacks, layers, curve nodes,
// curves with their keys, audio layers, containers and scene references.
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/take_record.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/document_info.h"
#include "scene/scene_reference.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// Ticks in one second, 46186158000 as the expected texts further down show: "0 92372316000" is a
// span of 0 to 2 s and "46186158000 138558474000" one of 1 s to 3 s.
constexpr int64_t kSecond = FbxTimeValue::kTicksPerSecond;

// The product is cut toward zero, not rounded. Quarter seconds come out whole (0.25 s is
// 11546539500 ticks); for other fractions the result may fall a tick short, which does no harm
// here because both scenes are then asked at the same computed time.
FbxTimeValue Sec(double seconds)
{
    return FbxTimeValue(static_cast<int64_t>(seconds * static_cast<double>(kSecond)));
}

// One key of every kind the keyframe curve knows, shifted in time and value per curve.
// Without the FBX 2011 subset, also the kinds that only newer files carry.
FbxAnimCurve* MakeCurve(FbxScene* scene, const char* name, float base, bool newerKinds)
{
    // The curve is made in the scene but hangs on nothing yet; the caller connects it to a
    // channel.
    FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(scene, name);
    KFCurve& k = *curve->GetKFCurve();
    // Appends a key and gives back its index, which the next calls use to shape that key. The keys
    // are added in rising time. Only the value is shifted by base; slopes, weights and times are
    // the same on every curve.
    auto add = [&](double t, float v) { return k.KeyAppend(Sec(t).Get(), base + v); };
    int32_t i = add(0.0, 1.0f);
    // KeySetAll takes time and value once more, so both must repeat what add was given, or the key
    // would move. Slopes, weights and velocities all differ from each other, so that two of them
    // swapped on the way through the file would show up in the comparison.
    k.KeySetAll(i, Sec(0.0).Get(), base + 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.5f, -0.25f,
                KFCURVE_WEIGHTED_ALL, 0.2f, 0.4f, 0.1f, 0.3f);
    // The velocities passed above are marked as in use by a call of their own, for which KeySetAll
    // has no argument.
    k.KeySetVelocityFlags(i, KFCURVE_VELOCITY_ALL, KFCURVE_VELOCITY_ALL);
    i = add(0.5, 2.5f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO);
    // This key shifts the index of the ones after it: with it the curve has eight keys and key 2
    // is the progressive clamp at 0.75 s, without it seven, and key 2 is the TCB key at 1 s. The
    // FBX 2011 test below counts on the first case.
    if (newerKinds) {
        i = add(0.75, 2.0f);
        k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP_PROGRESSIVE);
    }
    i = add(1.0, -1.0f);
    // Tension, continuity and bias are three different values, one of them negative, so their
    // order and sign are checked too.
    k.KeySetTCB(i, Sec(1.0).Get(), base - 1.0f, 0.25f, -0.5f, 0.75f);
    i = add(1.5, 3.0f);
    // A broken tangent: the left and right slopes (-2 and 1.5) disagree, so neither can be rebuilt
    // from the other. Weights and velocities are left at their defaults here, against the fully
    // weighted key at 0 s.
    k.KeySetAll(i, Sec(1.5).Get(), base + 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, -2.0f, 1.5f, 0u,
                kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0.0f, 0.0f);
    i = add(2.0, 0.5f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_LINEAR);
    i = add(2.5, 4.0f);
    // Two constant keys follow each other, one holding the next value and one the standard way, so
    // that the constant mode itself has to be stored and not just the interpolation.
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_CONSTANT);
    k.KeySetConstantMode(i, KFCURVE_CONSTANT_NEXT);
    i = add(3.0, 1.0f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_CONSTANT);
    k.KeySetConstantMode(i, KFCURVE_CONSTANT_STANDARD);
    // Relative repetition goes with the newer kinds; a curve for FBX 2011 takes mirror repetition,
    // so that it holds nothing the older file would have to change.
    curve->SetPreExtrapolation(newerKinds ? KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION : KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    curve->SetPreExtrapolationCount(3);
    curve->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    // Before and after the keys the curve gets different modes and different counts (3 and -1), so
    // a reader that mixes up the two sides fails the comparison.
    curve->SetPostExtrapolationCount(-1);
    return curve;
}

// Pointers into the scene BuildScene filled; the scene's objects are not owned here. They are good
// for as long as that scene lives, so a test has to keep it while it compares a copy against it.
struct Scene {
    FbxNode* cube;
    FbxNode* lamp;
    FbxBlendShapeChannel* channel;
    FbxAnimStack* stacks[2];
};

// A node with translation, rotation and scale animated, a light's intensity and a blend-shape
// channel's percentage, on two layers in each of two stacks.
Scene BuildScene(FbxScene* scene, bool newerKinds)
{
    // Value-initialised, so channel is null until it is created. The null is what later tells both
    // the builder and ExpectSameAnimation to leave the blend shape out.
    Scene out{};
    out.cube = FbxNode::Create(scene, "Cube");
    scene->RootNode()->AddChild(out.cube);
    out.cube->lclTranslation.Set(FbxDouble3{{1, 2, 3}});
    out.cube->lclRotation.Set(FbxDouble3{{10, 20, 30}});
    out.cube->lclScaling.Set(FbxDouble3{{1, 1.5, 2}});
    out.lamp = FbxNode::Create(scene, "Lamp");
    // The lamp hangs below the cube and has no animation of its own transform, so its global
    // transform moves with the cube and checks the parent link as well.
    out.cube->AddChild(out.lamp);
    FbxLight* light = FbxLight::Create(scene, "LampLight");
    out.lamp->SetNodeAttribute(light);
    // Tied to the same switch as the newer key kinds: a scene built for FBX 2011 has no
    // blend-shape channel, and its animation is left out below.
    if (newerKinds)
        out.channel = FbxBlendShapeChannel::Create(scene, "Smile");

    const char* stackNames[2] = {"Walk", "Run"};
    for (int s = 0; s < 2; ++s) {
        FbxAnimStack* stack = FbxAnimStack::Create(scene, stackNames[s]);
        out.stacks[s] = stack;
        // One stack has a description and the other an empty one, so both cases go through the
        // file.
        stack->Description.Set(FbxText(s == 0 ? "walk cycle" : ""));
        // The spans differ per stack: Walk has local 0 to 3 s and reference -1 to 4.5 s, Run has
        // local 0.25 to 4 s and reference -1 to 5.5 s. Both reference spans start at a negative
        // time.
        stack->LocalStart.Set(Sec(0.25 * s));
        stack->LocalStop.Set(Sec(3.0 + s));
        stack->ReferenceStart.Set(Sec(-1.0));
        stack->ReferenceStop.Set(Sec(4.5 + s));
        for (int l = 0; l < 2; ++l) {
            FbxAnimLayer* layer = FbxAnimLayer::Create(scene, (std::string(stackNames[s]) + (l ? "Over" : "Base")).c_str());
            stack->AddMember(layer);
            // Only the upper layer is given settings; the lower one stays at its defaults, so a
            // round trip has to keep set and untouched values alike. Mute is set on for Run's
            // upper layer and off for Walk's.
            if (l == 1) {
                layer->Weight.Set(37.5);
                layer->Mute.Set(s == 1);
                layer->Solo.Set(true);
                layer->Lock.Set(true);
                layer->BlendMode.Set(1);
                layer->RotationAccumulationMode.Set(1);
                layer->ScaleAccumulationMode.Set(1);
                layer->SetBlendModeBypass(3, true);
            }
            // Keeps the curves of different layers apart: WalkBase starts from 0, WalkOver from
            // 10, RunBase from 20 and RunOver from 30. The channel index is added on top, so
            // channel 2 on RunOver has base 32 and its first key the value 33.
            const float base = 10.0f * static_cast<float>(s * 2 + l);
            // Gives the property a curve node on this layer, a channel value for each component
            // and a curve on each channel. A failing ASSERT returns from this lambda alone; the
            // other properties are still animated, and the test is marked as failed.
            auto animate = [&](const FbxPropertyRef& property, const char* tag, double defaultShift) {
                FbxAnimCurveNode* node = property.GetCurveNode(layer, true);
                ASSERT_NE(node, nullptr);
                for (int32_t c = 0; c < node->GetChannelCount(); ++c) {
                    // The channel's own value is kept beside its curve and is compared separately.
                    // For translation on the upper layer the three values are 1.5, 2.5 and 3.5.
                    node->SetChannelValue(c, defaultShift + c);
                    // The digits are stack, layer and channel: T102 is translation in the second
                    // stack, lower layer, third channel.
                    const std::string name = std::string(tag) + std::to_string(s) + std::to_string(l) + std::to_string(c);
                    ASSERT_TRUE(node->ConnectToChannel(MakeCurve(scene, name.c_str(), base + float(c), newerKinds), c));
                }
            };
            animate(out.cube->lclTranslation.Ref(), "T", 0.5 + l);
            animate(out.cube->lclRotation.Ref(), "R", 5.0 + l);
            animate(out.cube->lclScaling.Ref(), "S", 1.25);
            animate(light->FindProperty("Intensity"), "I", 75.0);
            if (out.channel)
                animate(out.channel->FindProperty("DeformPercent"), "D", 12.5);
        }
    }
    // Walk is made current explicitly, because two stacks exist and the one created last is Run.
    scene->SetCurrentAnimStack(out.stacks[0]);
    return out;
}

// Walks the objects connected to the scene and gives the first that has both the type and the
// exact name, or null. The type is part of the test because objects of different classes may share
// a name. Where two of one type do, the later one cannot be reached this way.
template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::strcmp(o->Name(), name) == 0)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Compares two curves key by key without tolerance. Curve b comes from the file and may be
// missing, which is checked; curve a must exist, as it does on every channel BuildScene animated.
// A failing ASSERT ends this comparison but not the caller's loop.
void ExpectSameKeys(FbxAnimCurve* a, FbxAnimCurve* b)
{
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetPreExtrapolation(), b->GetPreExtrapolation());
    EXPECT_EQ(a->GetPreExtrapolationCount(), b->GetPreExtrapolationCount());
    EXPECT_EQ(a->GetPostExtrapolation(), b->GetPostExtrapolation());
    EXPECT_EQ(a->GetPostExtrapolationCount(), b->GetPostExtrapolationCount());
    KFCurve* ka = a->GetKFCurve();
    KFCurve* kb = b->GetKFCurve();
    // Has to stop the function on a mismatch: the loop below uses one index for both curves.
    ASSERT_EQ(ka->GetKeyCount(), kb->GetKeyCount());
    for (int32_t i = 0; i < ka->GetKeyCount(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        // Times are whole ticks and values floats, and both are expected back exactly, in ASCII
        // files as well as in binary ones.
        EXPECT_EQ(ka->KeyGetTime(i), kb->KeyGetTime(i));
        EXPECT_EQ(ka->KeyGetValue(i), kb->KeyGetValue(i));
        const KFCurveKeyAttr* ra = ka->KeyGetAttr(i);
        const KFCurveKeyAttr* rb = kb->KeyGetAttr(i);
        ASSERT_TRUE(ra && rb);
        // Flags carry interpolation, tangent mode, weighted and velocity bits; the words the
        // slopes, TCB values, weights and velocities.
        EXPECT_EQ(ra->flags, rb->flags);
        // Bytes are compared rather than numbers, so even 0.0 against -0.0 counts as a difference.
        EXPECT_EQ(std::memcmp(ra->data, rb->data, sizeof ra->data), 0);
    }
}

// Checks scene b against the built scene a: first the stored values, stack by stack and layer by
// layer, then the transforms evaluated from them. Objects of b are found by name, since a read may
// list them in another order. It changes both scenes: afterwards the current stack is Run in each
// of them.
void ExpectSameAnimation(FbxScene* a, const Scene& sa, FbxScene* b)
{
    for (FbxAnimStack* stackA : sa.stacks) {
        SCOPED_TRACE(stackA->Name());
        FbxAnimStack* stackB = FindByName<FbxAnimStack>(b, stackA->Name());
        ASSERT_NE(stackB, nullptr);
        for (const char* p : {"Description", "LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"})
            EXPECT_TRUE(stackA->FindProperty(p).IsValueEqual(stackB->FindProperty(p))) << p;
        // Both counts are settled before the members are fetched, so that the indices 0 and 1
        // exist and the casts below have a layer to work on.
        ASSERT_EQ(stackA->MemberCount(FbxAnimLayer::ClassId), 2);
        ASSERT_EQ(stackB->MemberCount(FbxAnimLayer::ClassId), 2);
        for (int32_t l = 0; l < 2; ++l) {
            // Layers are paired by their place in the stack, not by name, so a file that swapped
            // Base and Over would fail at the name check that follows.
            auto* layerA = static_cast<FbxAnimLayer*>(stackA->MemberAt(FbxAnimLayer::ClassId, l));
            auto* layerB = static_cast<FbxAnimLayer*>(stackB->MemberAt(FbxAnimLayer::ClassId, l));
            SCOPED_TRACE(layerA->Name());
            EXPECT_STREQ(layerA->Name(), layerB->Name());
            for (const char* p : {"Weight", "Mute", "Solo", "Lock", "BlendMode", "RotationAccumulationMode",
                                  "ScaleAccumulationMode", "BlendModeBypass"})
                EXPECT_TRUE(layerA->FindProperty(p).IsValueEqual(layerB->FindProperty(p))) << p;

            // One animated property with its owner in either scene. ownerB may be null when the
            // file lost the object; the loop below checks it before use.
            struct Animated {
                FbxObject* ownerA;
                FbxObject* ownerB;
                const char* property;
            };
            FbxNode* cubeB = FindByName<FbxNode>(b, "Cube");
            FbxNode* lampB = FindByName<FbxNode>(b, "Lamp");
            // The light is reached through the lamp, so its link to the node is tested along with
            // its animation.
            ASSERT_TRUE(cubeB && lampB && lampB->GetNodeAttribute());
            std::vector<Animated> animated = {
                {sa.cube, cubeB, "Lcl Translation"},
                {sa.cube, cubeB, "Lcl Rotation"},
                {sa.cube, cubeB, "Lcl Scaling"},
                {sa.lamp->GetNodeAttribute(), lampB->GetNodeAttribute(), "Intensity"},
            };
            if (sa.channel)
                animated.push_back({sa.channel, FindByName<FbxBlendShapeChannel>(b, "Smile"), "DeformPercent"});
            for (const Animated& item : animated) {
                SCOPED_TRACE(item.property);
                ASSERT_NE(item.ownerB, nullptr);
                // A property has a curve node per layer, so each side is asked with its own
                // scene's layer; layerA would mean nothing to the read scene.
                FbxAnimCurveNode* nodeA = item.ownerA->FindProperty(item.property).GetCurveNode(layerA);
                FbxAnimCurveNode* nodeB = item.ownerB->FindProperty(item.property).GetCurveNode(layerB);
                ASSERT_TRUE(nodeA && nodeB);
                ASSERT_EQ(nodeA->GetChannelCount(), nodeB->GetChannelCount());
                for (int32_t c = 0; c < nodeA->GetChannelCount(); ++c) {
                    EXPECT_TRUE(nodeA->GetChannel(c).IsValueEqual(nodeB->GetChannel(c))) << c;
                    ExpectSameKeys(nodeA->GetCurve(c), nodeB->GetCurve(c));
                }
            }
        }
    }
    // The node moves the same way in both stacks.
    FbxNode* cubeB = FindByName<FbxNode>(b, "Cube");
    // Not checked for null again: this point is reached only after the asserts in the loop above
    // have found both nodes.
    FbxNode* lampB = FindByName<FbxNode>(b, "Lamp");
    for (int s = 0; s < 2; ++s) {
        // Evaluation follows the scene's current stack, so both scenes have to be switched before
        // they are asked. The counterpart in b is looked up by name.
        a->SetCurrentAnimStack(sa.stacks[s]);
        b->SetCurrentAnimStack(FindByName<FbxAnimStack>(b, sa.stacks[s]->Name()));
        // -0.5 s lies before the first key and 4 s after the last one at 3 s, so both
        // extrapolations take part; the other three times fall between keys, 2.75 s on a constant
        // stretch.
        for (double t : {-0.5, 0.3, 1.2, 2.75, 4.0}) {
            const FbxAffineMatrix44 ma = sa.lamp->EvaluateGlobalTransform(Sec(t), 0, false, true);
            const FbxAffineMatrix44 mb = lampB->EvaluateGlobalTransform(Sec(t), 0, false, true);
            // Computed matrices are compared with a small tolerance, unlike the stored key data.
            // Compare gives 0 when they agree within it.
            EXPECT_EQ(ma.Compare(mb, 1e-9), 0) << "stack " << s << " at " << t;
            const FbxAffineMatrix44 ca = sa.cube->EvaluateGlobalTransform(Sec(t), 0, false, true);
            const FbxAffineMatrix44 cb = cubeB->EvaluateGlobalTransform(Sec(t), 0, false, true);
            EXPECT_EQ(ca.Compare(cb, 1e-9), 0) << "stack " << s << " at " << t;
        }
    }
}

class AnimationRwTest : public ClockedReaderTest {
protected:
    // The counter goes up before it is used, so the names run anim1.fbx, anim2.fbx and so on, and
    // a later call does not overwrite an earlier file. A test that must write to one name twice
    // keeps the returned path.
    std::string NextPath() { return Path("anim" + std::to_string(++files_) + ".fbx"); }
};

// What to write and the KeyVer text its curve records must then hold.
struct Target {
    const char* description;
    const char* version;
    const char* keyVersion;
};

TEST_F(AnimationRwTest, RoundTripKeepsEveryKeyLayerAndStackValue)
{
    // Both key record versions are covered, 4009 for the newer files and 4007 for FBX 2011, each
    // in ASCII and in binary.
    const Target targets[] = {
        {kAscii, "FBX201900", "4009"},
        {kBinary, "FBX201900", "4009"},
        {kBinary, "FBX201400", "4009"},
        {kAscii, "FBX201100", "4007"},
        {kBinary, "FBX201100", "4007"},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        // A scene for FBX 2011 is built without the newer kinds. A progressive clamp key would
        // come back as a user tangent there, as the next test shows, and the key comparison would
        // fail for a right reason.
        const bool fbx2011 = std::strcmp(t.version, "FBX201100") == 0;
        NewManager();
        FbxScene* original = scene_;
        const Scene built = BuildScene(original, !fbx2011);
        const std::string first = NextPath();
        ASSERT_TRUE(Save(original, first, t.description, t.version)) << exportStatus_.Message();

        const Dump dump = DumpFile(ReadBytes(first));
        const std::vector<std::string> versions = ValuesAt(dump, "Objects/AnimationCurve/KeyVer");
        ASSERT_FALSE(versions.empty());
        // Every curve record is checked, not just the first, and the assert above makes sure that
        // there was at least one to check.
        for (const std::string& v : versions)
            EXPECT_EQ(v, t.keyVersion);
        EXPECT_TRUE(ValuesAt(dump, "Objects/AnimationCurve/Version").empty());

        // The write left the caller's scene as it was: writing it again gives the same bytes.
        const std::string written = ReadBytes(first);
        // Written to the same path on purpose: the file holds its own name, so a second name would
        // give different bytes.
        ASSERT_TRUE(Save(original, first, t.description, t.version)) << exportStatus_.Message();
        EXPECT_TRUE(written == ReadBytes(first));

        // The copy is made in the same manager, which keeps the original alive beside it for the
        // comparison.
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(first)) << status_.Message();
        // Load may succeed and still leave a message behind, so the status code is checked as
        // well.
        EXPECT_EQ(status_.Code(), 0) << status_.Message();
        ExpectSameAnimation(original, built, scene_);

        // Written again after reading, the scene gives the same file every time: nothing is
        // lost or changed on the way (the first read orders objects and shares equal key
        // records, so the comparison starts from the read-back scene). The file's own name is
        // part of it, so every write goes to the same name.
        if (std::strcmp(t.description, kAscii) == 0) {
            ASSERT_TRUE(Save(scene_, first, t.description, t.version)) << exportStatus_.Message();
            const std::string bytes = ReadBytes(first);
            scene_ = FbxScene::Create(manager_, "again");
            ASSERT_TRUE(Load(first)) << status_.Message();
            // Besides comparing, this makes Run the current stack of the new scene, as the earlier
            // call did for the scene that gave bytes. Without it the two scenes would be saved
            // with their current stacks set in different ways.
            ExpectSameAnimation(original, built, scene_);
            ASSERT_TRUE(Save(scene_, first, t.description, t.version)) << exportStatus_.Message();
            EXPECT_TRUE(bytes == ReadBytes(first));
        }
    }
}

// FBX 2011 files know no progressive clamp: such keys are written as user tangents with the
// slopes the curve has there, from a copy; the caller's curve and scene stay as they were.
TEST_F(AnimationRwTest, Fbx2011StoresProgressiveClampKeysAsUserTangentsFromACopy)
{
    FbxNode* node = FbxNode::Create(scene_, "n");
    scene_->RootNode()->AddChild(node);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
    stack->AddMember(layer);
    FbxAnimCurveNode* curveNode = node->lclTranslation.Ref().GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    // The newer kinds are asked for although the file will be FBX 2011: the progressive clamp key
    // is the one under test.
    FbxAnimCurve* curve = MakeCurve(scene_, "clamped", 0.0f, true);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    // MakeCurve puts its keys at 0, 0.5 and 0.75 s first, so index 2 is the progressive clamp.
    const int32_t clamped = 2;
    const uint32_t flagsBefore = curve->GetKFCurve()->KeyGetFlags(clamped);
    // Both bits of the mask must be set beforehand; otherwise the key would not need converting
    // and the test would prove nothing.
    ASSERT_EQ(flagsBefore & 0x6000u, 0x6000u);
    // The slopes are taken from the curve before the save, while the clamp still shapes it. They
    // are what the user tangents in the file have to hold.
    const float left = curve->EvaluateLeftDerivative(curve->KeyGetTime(clamped));
    const float right = curve->EvaluateRightDerivative(curve->KeyGetTime(clamped));
    // Counted before the save, so that a working copy left behind in the manager or in the scene
    // would show afterwards.
    const int32_t objects = manager_->ObjectCount();
    const int32_t members = scene_->SourceObjectCount();

    const std::string path = NextPath();
    ASSERT_TRUE(Save(scene_, path, kBinary, "FBX201100")) << exportStatus_.Message();
    EXPECT_EQ(curve->GetKFCurve()->KeyGetFlags(clamped), flagsBefore);
    EXPECT_EQ(manager_->ObjectCount(), objects);
    EXPECT_EQ(scene_->SourceObjectCount(), members);

    FbxScene* original = scene_;
    scene_ = FbxScene::Create(manager_, "copy");
    ASSERT_TRUE(Load(path)) << status_.Message();
    FbxNode* nodeB = FindByName<FbxNode>(scene_, "n");
    ASSERT_NE(nodeB, nullptr);
    FbxAnimLayer* layerB = FindByName<FbxAnimLayer>(scene_, "Base");
    FbxAnimCurveNode* curveNodeB = nodeB->lclTranslation.Ref().GetCurveNode(layerB);
    ASSERT_NE(curveNodeB, nullptr);
    FbxAnimCurve* read = curveNodeB->GetCurve(0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->KeyGetCount(), curve->KeyGetCount());
    // The mask keeps the tangent mode bits and drops the rest, so the comparison asks for a user
    // tangent and nothing else.
    EXPECT_EQ(read->KeyGetTangentMode(clamped, true) & 0xF00u, KFCURVE_TANGENT_USER);
    // Exact equality: the slopes must be stored as evaluated, not worked out again by the reader.
    EXPECT_EQ(read->KeyGetLeftDerivative(clamped), left);
    EXPECT_EQ(read->KeyGetRightDerivative(clamped), right);
    // The other keys are unchanged.
    EXPECT_EQ(read->GetKFCurve()->KeyGetFlags(1), curve->GetKFCurve()->KeyGetFlags(1));
    // Keys 1 and 3, the auto key and the TCB key, are the direct neighbours of the converted one.
    EXPECT_EQ(read->GetKFCurve()->KeyGetFlags(3), curve->GetKFCurve()->KeyGetFlags(3));
    scene_ = original;
}

// A curve without keys has no record; its curve node still reads back, without a curve.
TEST_F(AnimationRwTest, CurveWithoutKeysWritesNoRecord)
{
    FbxNode* node = FbxNode::Create(scene_, "n");
    scene_->RootNode()->AddChild(node);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
    stack->AddMember(layer);
    FbxAnimCurveNode* curveNode = node->lclScaling.Ref().GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    // The curve goes on channel 1 and not 0, so the check on the read node below has to ask for
    // the same channel.
    ASSERT_TRUE(curveNode->ConnectToChannel(FbxAnimCurveKFCurve::CreateInContainer(scene_, "empty"), 1));
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string path = NextPath();
        ASSERT_TRUE(Save(scene_, path, description, "FBX201900")) << exportStatus_.Message();
        const Dump dump = DumpFile(ReadBytes(path));
        EXPECT_TRUE(ValuesAt(dump, "Objects/AnimationCurve").empty());
        // The curve node still has its record although its single curve has none, since it carries
        // the channel values too.
        EXPECT_EQ(ValuesAt(dump, "Objects/AnimationCurveNode").size(), 1u);

        FbxScene* original = scene_;
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxNode* nodeB = FindByName<FbxNode>(scene_, "n");
        ASSERT_NE(nodeB, nullptr);
        FbxAnimCurveNode* read = nodeB->lclScaling.Ref().GetCurveNode(FindByName<FbxAnimLayer>(scene_, "Base"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetCurve(1), nullptr);
        // Looks for curves anywhere in the read scene, so a curve that was created but left
        // unconnected would be found as well.
        EXPECT_EQ(scene_->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxAnimCurve::ClassId)), 0);
        // The copy is dropped before scene_ goes back to the original, so the next encoding starts
        // with the original scene again.
        scene_->Dispose();
        scene_ = original;
    }
}

// Characters are written without "Version", so the file holds their rolls inverted: keys of a
// current character's roll property are written inverted and read back as they were; the
// caller's curve and channel value stay as they were. A character that already holds inverted
// rolls is written as it is.
TEST_F(AnimationRwTest, RollKeysAreInvertedInTheFileOnly)
{
    FbxCharacter* character = FbxCharacter::Create(scene_, "Hero");
    // A new character has to be of the current kind, or the first save would have nothing to
    // invert.
    ASSERT_FALSE(character->HasInvertedRolls());
    const FbxPropertyRef roll = character->FindProperty(FbxCharacter::RollPropertyNames[0]);
    ASSERT_TRUE(roll.IsValid());
    ASSERT_TRUE(FbxCharacter::IsRollProperty(roll));
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
    stack->AddMember(layer);
    roll.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    FbxAnimCurveNode* curveNode = roll.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    ASSERT_GT(curveNode->GetChannelCount(), 0);
    // The channel value takes the same inversion as the keys: 30 here is looked for as 70 in the
    // file.
    curveNode->SetChannelValue(0, 30.0);
    FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(scene_, "roll");
    curve->GetKFCurve()->KeyAppend(0, 25.0f);
    curve->GetKFCurve()->KeyAppend(kSecond, 60.0f);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));

    const std::string path = NextPath();
    ASSERT_TRUE(Save(scene_, path, kAscii, "FBX201900")) << exportStatus_.Message();
    const Dump dump = DumpFile(ReadBytes(path));
    // The file holds 100 minus the value, so the keys 25 and 60 are written as 75 and 40.
    EXPECT_EQ(FirstAt(dump, "Objects/AnimationCurve/KeyValueFloat"), "[75,40]");
    bool channelSeen = false;
    for (const std::string& p : ValuesAt(dump, "Objects/AnimationCurveNode/Properties70/P")) {
        // Picks the channel records of the curve node by the start of their name. The flag makes
        // the test fail when no such record was written, where the loop alone would pass.
        if (p.rfind("d|", 0) == 0) {
            channelSeen = true;
            EXPECT_NE(p.find(" 70"), std::string::npos) << p;
        }
    }
    EXPECT_TRUE(channelSeen);
    // The inversion must work on a copy: curve and channel still hold the caller's values after
    // the save.
    EXPECT_EQ(curve->KeyGetValue(0), 25.0f);
    EXPECT_EQ(curve->KeyGetValue(1), 60.0f);
    EXPECT_EQ(curveNode->GetChannelValue(0, 0.0f), 30.0f);

    // Read back: the keys are the caller's again.
    FbxScene* original = scene_;
    // Load fills scene_, so it points at a new scene for the duration of the read. The original is
    // put back right after, because the character in it is saved again below.
    scene_ = FbxScene::Create(manager_, "back");
    ASSERT_TRUE(Load(path)) << status_.Message();
    FbxScene* back = scene_;
    scene_ = original;
    FbxAnimCurve* backCurve = nullptr;
    // The scene was written with a single curve, so the first one found is the roll curve; its
    // name does not matter.
    for (int32_t i = 0; i < back->SourceObjectCount() && !backCurve; ++i)
        if (FbxObject* o = back->SourceObjectAt(i); o && o->Is<FbxAnimCurve>())
            backCurve = static_cast<FbxAnimCurve*>(o);
    ASSERT_NE(backCurve, nullptr);
    ASSERT_EQ(backCurve->KeyGetCount(), 2);
    // Reading undoes the inversion: 100 - 75 gives 25 again and 100 - 40 gives 60.
    EXPECT_EQ(backCurve->KeyGetValue(0), 25.0f);
    EXPECT_EQ(backCurve->KeyGetValue(1), 60.0f);

    // A character that holds inverted rolls already writes its keys as they are.
    character->SetVersion(300);
    // The version set above is what turns the character into one that already holds inverted
    // rolls; its keys are not touched by that.
    ASSERT_TRUE(character->HasInvertedRolls());
    const std::string legacy = NextPath();
    ASSERT_TRUE(Save(scene_, legacy, kAscii, "FBX201900")) << exportStatus_.Message();
    // The same keys as before, now without the inversion: [25,60] where the first file had
    // [75,40].
    EXPECT_EQ(FirstAt(DumpFile(ReadBytes(legacy)), "Objects/AnimationCurve/KeyValueFloat"), "[25,60]");
}

// Stack spans in "Takes" come from the keys when the stack's own times were never set.
TEST_F(AnimationRwTest, TakeSpansComeFromTheKeys)
{
    FbxNode* node = FbxNode::Create(scene_, "n");
    scene_->RootNode()->AddChild(node);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
    stack->AddMember(layer);
    FbxAnimCurveNode* curveNode = node->lclTranslation.Ref().GetCurveNode(layer, true);
    FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(scene_, "x");
    // The first key is at 1 s and not at 0, so the expected start can only come from the keys and
    // not from a default.
    curve->GetKFCurve()->KeyAppend(kSecond, 0.0f);
    curve->GetKFCurve()->KeyAppend(3 * kSecond, 1.0f);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    const std::string path = NextPath();
    ASSERT_TRUE(Save(scene_, path, kBinary, "FBX201900")) << exportStatus_.Message();
    const Dump dump = DumpFile(ReadBytes(path));
    const std::string span = std::to_string(kSecond) + " " + std::to_string(3 * kSecond);
    EXPECT_EQ(FirstAt(dump, "Takes/Take/LocalTime"), span);
    // With no reference span set on the stack either, the take gives the span of the keys in both
    // places.
    EXPECT_EQ(FirstAt(dump, "Takes/Take/ReferenceTime"), span);
}

// The take of a stack without a span of its own carries the span of its keys; read back, that
// span does not become the stack's own, so saving the read scene writes the same file. A span
// of the stack's own is kept either way.
TEST_F(AnimationRwTest, TakeSpanOfTheKeysStaysNoSpanOfTheStack)
{
    for (const bool ownSpan : {false, true}) {
        SCOPED_TRACE(ownSpan ? "own span" : "no own span");
        NewManager();
        FbxNode* node = FbxNode::Create(scene_, "n");
        scene_->RootNode()->AddChild(node);
        FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take 001");
        FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
        stack->AddMember(layer);
        FbxAnimCurveNode* curveNode = node->lclTranslation.Ref().GetCurveNode(layer, true);
        FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(scene_, "x");
        curve->GetKFCurve()->KeyAppend(kSecond, 0.0f);
        curve->GetKFCurve()->KeyAppend(3 * kSecond, 1.0f);
        ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
        // 2 s to 5 s differs at both ends from the keys' 1 s to 3 s, so it is clear which of the
        // two reached the file.
        if (ownSpan)
            stack->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(2 * kSecond), FbxTimeValue(5 * kSecond)));
        const std::string path = NextPath();
        ASSERT_TRUE(Save(scene_, path, kAscii, "FBX201900")) << exportStatus_.Message();
        const std::string first = ReadBytes(path);

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxAnimStack* read = FindByName<FbxAnimStack>(scene_, "Take 001");
        ASSERT_NE(read, nullptr);
        // Asks whether the stack holds a value of its own, which the time alone cannot tell: a
        // stop of 0 may be set or unset.
        EXPECT_EQ(read->FindProperty("LocalStop").IsDefaultValue(), !ownSpan);
        // The reference span is set in neither case, so it must stay unset even where the stack
        // has a local span.
        EXPECT_TRUE(read->FindProperty("ReferenceStop").IsDefaultValue());
        EXPECT_EQ(read->FindProperty("LocalStop").GetTime().Get(), ownSpan ? 5 * kSecond : 0);
        ASSERT_TRUE(Save(scene_, path, kAscii, "FBX201900")) << exportStatus_.Message();
        // The read scene is saved to the same path, as the file's name is part of its bytes.
        EXPECT_EQ(ReadBytes(path), first);
    }
}

// A stack record with one layer, in the record form other writers use: spans holds its
// "Properties70" records, takes the file's "Takes" section (or nothing).
std::string StackFile(const std::string& spans, const std::string& takes)
{
    // The pieces are pasted in as they are: spans has to be whole property lines with their line
    // ends, and takes a complete section or empty. The layer 6002 is connected to the stack 6001
    // and has no curves, so no key can supply a span.
    return "; FBX 7.5.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
           "Definitions:  {\n\tVersion: 100\n\tCount: 2\n"
           "\tObjectType: \"AnimationStack\" {\n\t\tCount: 1\n\t}\n"
           "\tObjectType: \"AnimationLayer\" {\n\t\tCount: 1\n\t}\n}\n"
           "Objects:  {\n\tAnimationStack: 6001, \"AnimStack::Wave\", \"\" {\n\t\tProperties70:  {\n" +
           spans +
           "\t\t}\n\t}\n\tAnimationLayer: 6002, \"AnimLayer::Base\", \"\" {\n\t}\n}\n"
           "Connections:  {\n\tC: \"OO\",6002,6001\n}\n" +
           takes;
}

// A span a stack's record gives comes back, also one equal to the default (0 to 0), and the take
// written for the stack says the same; where the file's take sets another span, the take's holds.
// A stack that holds a 0 to 0 local span gets its own reference span in its take as well.
TEST_F(AnimationRwTest, SpanOfTheStackRecordComesBackAndItsTakeAgrees)
{
    // One property line of the stack's record, with its tabs and line end, as StackFile expects
    // it.
    auto p = [](const char* name, int64_t ticks) {
        return std::string("\t\t\tP: \"") + name + "\", \"KTime\", \"Time\", \"\"," + std::to_string(ticks) + "\n";
    };
    const std::string zeros = p("LocalStart", 0) + p("LocalStop", 0) + p("ReferenceStart", 0) + p("ReferenceStop", 0);
    // The take's local span is 1 s to 3 s while its reference span is 0 to 0, so a case can tell
    // which part of the take overrides the stack's record.
    const std::string oneToThree = "Takes:  {\n\tCurrent: \"Wave\"\n\tTake: \"Wave\" {\n\t\tFileName: \"Wave.tak\"\n"
                                   "\t\tLocalTime: " + std::to_string(kSecond) + "," + std::to_string(3 * kSecond) +
                                   "\n\t\tReferenceTime: 0,0\n\t}\n}\n";
    const char* const kNames[] = {"LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"};
    // Works as a marker because none of the cases uses a negative time.
    constexpr int64_t kUnset = -1;
    const struct {
        const char* name;
        std::string spans;
        std::string takes;
        // In the order of kNames: local start and stop, then reference start and stop.
        int64_t expected[4]; // the stack's own values once read; kUnset for none of its own
        const char* localTime;
        const char* referenceTime; // nullptr: not checked
    } cases[] = {
        {"0 to 0, no takes", zeros, "", {0, 0, 0, 0}, "0 0", "0 0"},
        {"0 to 2 s, no takes", p("LocalStart", 0) + p("LocalStop", 2 * kSecond), "",
         {0, 2 * kSecond, kUnset, kUnset}, "0 92372316000", nullptr},
        // A local span of 0 to 0 alone: the take's reference span is the stack's, not the one
        // second a stack without any span gets.
        {"local 0 to 0 only, no takes", p("LocalStart", 0) + p("LocalStop", 0), "", {0, 0, kUnset, kUnset}, "0 0",
         "0 0"},
        {"0 to 0 under a take of 1 s to 3 s", zeros, oneToThree, {kSecond, 3 * kSecond, 0, 0},
         "46186158000 138558474000", "0 0"},
        // Unset: the take of a stack without keys has the global settings' span (one second).
        {"no span", "", "", {kUnset, kUnset, kUnset, kUnset}, "0 46186158000", "0 46186158000"},
    };
    for (const char* writer : {kAscii, kBinary}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer);
            NewManager();
            // The check runs on the scene of each read, so the spans must hold after the first
            // read and again after the file written from it was read. Both written files come back
            // in the result.
            const auto written = ReadWriteTwice(StackFile(c.spans, c.takes), [&](FbxScene* scene, int pass) {
                SCOPED_TRACE(pass);
                FbxAnimStack* stack = FindByName<FbxAnimStack>(scene, "Wave");
                ASSERT_NE(stack, nullptr);
                for (int k = 0; k < 4; ++k) {
                    SCOPED_TRACE(kNames[k]);
                    const FbxPropertyRef span = stack->FindProperty(kNames[k]);
                    // A 0 from the file and a missing value read as the same time, so this check
                    // separates them and the next one settles the ticks.
                    EXPECT_EQ(span.IsDefaultValue(), c.expected[k] == kUnset);
                    EXPECT_EQ(span.GetTime().Get(), c.expected[k] == kUnset ? 0 : c.expected[k]);
                }
            }, writer);
            // The second file equal to the first shows that nothing drifts with repeated reading
            // and writing, such as a span in the take turning into one of the stack.
            EXPECT_EQ(written[1], written[0]);
            const Dump dump = DumpFile(written[0]);
            const std::vector<std::string> records = ValuesAt(dump, "Objects/AnimationStack/Properties70/P");
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(kNames[k]);
                // The fields joined by spaces, for example "LocalStop KTime Time  92372316000";
                // the double space is the empty fourth field.
                const std::string record = std::string(kNames[k]) + " KTime Time  " + std::to_string(c.expected[k]);
                EXPECT_EQ(std::count(records.begin(), records.end(), record), c.expected[k] == kUnset ? 0 : 1);
            }
            EXPECT_EQ(FirstAt(dump, "Takes/Take/LocalTime"), c.localTime);
            if (c.referenceTime) {
                EXPECT_EQ(FirstAt(dump, "Takes/Take/ReferenceTime"), c.referenceTime);
            }
        }
    }
}

// Many takes, listed in another order than their stacks, each reach the stack of their name: its
// record and its spans are the take's. Where a name is given twice, the first counts: of two
// stacks, the first takes it; of two takes, the first is applied. A take no stack is named after
// makes no record.
TEST_F(AnimationRwTest, EachTakeReachesTheFirstStackOfItsName)
{
    constexpr int kStacks = 60;
    auto stackName = [](int i) { return "S" + std::to_string(i); };
    // Take i: local i s + 1 to i s + 2 ticks, reference i s + 3 to i s + 4 ticks.
    auto span = [](int i, int64_t a, int64_t b) {
        // The start is i seconds plus a few ticks, so no two takes share a span and none is 0 to
        // 0, not even take 0. Take 7 has local 7 s + 1 to 7 s + 2 ticks and reference 7 s + 3 to 7
        // s + 4.
        return FbxTimeRange(FbxTimeValue(i * kSecond + a), FbxTimeValue(i * kSecond + b));
    };
    // The writer's calls nest: the name is a value of the field and comes before the block is
    // opened, and the block is closed before the field.
    auto take = [&](FbxFieldStream& t, const std::string& name, int i) {
        t.BeginWriteField("Take");
        t.WriteStringValue(name.c_str());
        t.BeginWriteBlock();
        const FbxTimeRange local = span(i, 1, 2), reference = span(i, 3, 4);
        t.WriteTimeSpanField("LocalTime", local.start, local.stop);
        t.WriteTimeSpanField("ReferenceTime", reference.start, reference.stop);
        t.EndWriteBlock();
        t.EndWriteField();
    };
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"AnimationStack"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                for (int i = 0; i < kStacks; ++i)
                    Object(o, "AnimationStack", 100 + i, ("AnimStack::" + stackName(i)).c_str(), "", nullptr);
                // Comes after the numbered stacks, which makes it the second of its name.
                Object(o, "AnimationStack", 999, "AnimStack::S7", "", nullptr); // a second S7
            });
            Section(s, "Takes", [&](FbxFieldStream& t) {
                t.WriteStringField("Current", "S0");
                // Counts down, so a reader that paired takes and stacks by position would give
                // nearly every stack the wrong span.
                for (int i = kStacks - 1; i >= 0; --i)
                    take(t, stackName(i), i);
                // Its span starts at 61 s where the first take S3 starts at 3 s, so applying the
                // wrong one would be seen.
                take(t, "S3", kStacks + 1); // a second take S3
                take(t, "Ghost", kStacks + 2);
            });
        })) << status_.Message();

        // One record per numbered stack: the second take S3, the second stack S7 and the Ghost
        // take add none.
        EXPECT_EQ(scene_->TakeRecordCount(), kStacks);
        EXPECT_EQ(scene_->FindTakeRecord("Ghost"), nullptr);
        std::vector<FbxAnimStack*> stacks;
        // Collected in scene order by type, because FindByName would stop at the first S7 and
        // never give the second.
        for (int32_t i = 0, n = scene_->SourceObjectCount(); i < n; ++i)
            if (FbxObject* o = scene_->SourceObjectAt(i); o && o->Is<FbxAnimStack>())
                stacks.push_back(static_cast<FbxAnimStack*>(o));
        ASSERT_EQ(stacks.size(), size_t(kStacks + 1));
        for (int i = 0; i < kStacks; ++i) {
            SCOPED_TRACE(stackName(i));
            // The stacks must come in the order of the file for index i to mean stack i in the
            // checks that follow.
            ASSERT_STREQ(stacks[size_t(i)]->Name(), stackName(i).c_str());
            const FbxTakeRecord* record = scene_->FindTakeRecord(stackName(i).c_str());
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->localTimeSpan, span(i, 1, 2));
            EXPECT_EQ(record->referenceTimeSpan, span(i, 3, 4));
            // The span has to reach the stack itself as well as the scene's take record.
            EXPECT_EQ(stacks[size_t(i)]->GetLocalTimeSpan(), span(i, 1, 2));
            EXPECT_EQ(stacks[size_t(i)]->GetReferenceTimeSpan(), span(i, 3, 4));
        }
        // The second S7 keeps no span of its own.
        ASSERT_STREQ(stacks.back()->Name(), "S7");
        EXPECT_TRUE(stacks.back()->FindProperty("LocalStop").IsDefaultValue());
        EXPECT_TRUE(stacks.back()->FindProperty("ReferenceStop").IsDefaultValue());
    }
}

// Scene references belong to the manager after reading: no document holds them.
TEST_F(AnimationRwTest, SceneReferencesGoToTheManager)
{
    FbxSceneReference* reference = FbxSceneReference::Create(scene_, "Ref");
    reference->ReferenceFilePath.Set(FbxText("/assets/prop.fbx"));
    reference->ReferenceNameSpace.Set(FbxText("prop"));
    reference->ReferenceDepth.Set(2);
    reference->IsLocked.Set(true);
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string path = NextPath();
        ASSERT_TRUE(Save(scene_, path, description, "FBX201900")) << exportStatus_.Message();
        EXPECT_EQ(FirstAt(DumpFile(ReadBytes(path)), "Objects/SceneReference/Version"), "100");

        FbxScene* original = scene_;
        // The manager's list may already hold entries, so the new one is looked for at the old
        // count, the end of the list.
        const int32_t before = manager_->SceneReferenceCount();
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        ASSERT_EQ(manager_->SceneReferenceCount(), before + 1);
        FbxObject* read = manager_->SceneReferenceAt(before);
        ASSERT_TRUE(read && read->Is<FbxSceneReference>());
        // The reference must not be in the read scene as well, or it would belong to two places.
        EXPECT_EQ(FindByName<FbxSceneReference>(scene_, "Ref"), nullptr);
        auto* r = static_cast<FbxSceneReference*>(read);
        EXPECT_STREQ(r->ReferenceFilePath.Get().CStr(), "/assets/prop.fbx");
        EXPECT_STREQ(r->ReferenceNameSpace.Get().CStr(), "prop");
        EXPECT_EQ(r->ReferenceDepth.Get(), 2);
        EXPECT_TRUE(r->IsLocked.Get());
        // Disposing of it takes it off the manager's list.
        read->Dispose();
        // This also brings the list back to where it started before the next encoding is tried.
        EXPECT_EQ(manager_->SceneReferenceCount(), before);
        scene_->Dispose();
        scene_ = original;
    }
}

// Audio layers travel with their settings, their stack and their clips; the scene thumbnail
// rides in every stack of files up to FBX 2014 only.
TEST_F(AnimationRwTest, AudioLayersAndStackThumbnails)
{
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
    stack->AddMember(layer);
    FbxAudioLayer* audioLayer = FbxAudioLayer::Create(scene_, "Voices");
    audioLayer->Mute.Set(true);
    audioLayer->Solo.Set(true);
    audioLayer->Lock.Set(true);
    audioLayer->Volume.Set(0.625);
    audioLayer->Color.Set(FbxDouble3{{0.25, 0.5, 0.75}});
    stack->AddMember(audioLayer);
    FbxAudio* clip = FbxAudio::Create(scene_, "Line");
    // The clip is tied to the stack only through the audio layer, so the membership has to be
    // restored at both steps.
    audioLayer->AddMember(clip);
    FbxThumbnail* thumbnail = FbxThumbnail::Create(scene_, "thumb");
    ASSERT_TRUE(thumbnail->SetSize(FbxThumbnail::eSize64x64));
    // The thumbnail is set once on the scene's document info; the stack gets none directly, and
    // yet its record has to show it in the older file.
    scene_->DocumentInfo()->SetSceneThumbnail(thumbnail);

    // FBX 2016 is the version between the two others: it has no audio layers yet and no longer a
    // thumbnail in the stack.
    struct Case {
        const char* version;
        bool audio;
        bool thumbnailInStack;
    } cases[] = {{"FBX201900", true, false}, {"FBX201400", false, true}, {"FBX201600", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path = NextPath();
        ASSERT_TRUE(Save(scene_, path, kBinary, c.version)) << exportStatus_.Message();
        const Dump dump = DumpFile(ReadBytes(path));
        // Compares two truths: the size 64 must be found where a thumbnail is expected and must be
        // absent where it is not.
        EXPECT_EQ(FirstAt(dump, "Objects/AnimationStack/Thumbnail/Size") == "64", c.thumbnailInStack);
        EXPECT_EQ(ValuesAt(dump, "Objects/AudioLayer").size(), c.audio ? 1u : 0u);
        // Without audio records in the file there is nothing to compare after a read.
        if (!c.audio)
            continue;
        FbxScene* original = scene_;
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxAudioLayer* read = FindByName<FbxAudioLayer>(scene_, "Voices");
        ASSERT_NE(read, nullptr);
        for (const char* p : {"Mute", "Solo", "Lock", "Volume", "Color"})
            EXPECT_TRUE(read->FindProperty(p).IsValueEqual(audioLayer->FindProperty(p))) << p;
        FbxAnimStack* stackB = FindByName<FbxAnimStack>(scene_, "Take");
        ASSERT_NE(stackB, nullptr);
        EXPECT_TRUE(stackB->IsMember(read));
        FbxAudio* clipB = FindByName<FbxAudio>(scene_, "Line");
        ASSERT_NE(clipB, nullptr);
        EXPECT_TRUE(read->IsMember(clipB));
        scene_->Dispose();
        scene_ = original;
    }
}

// A container embeds its template and the templates it extends; reading extracts them into the
// media folder's templates folder and points the container's template at the first.
TEST_F(AnimationRwTest, ContainerTemplatesTravelEmbedded)
{
    const std::string base = Path("base.template");
    const std::string parent = Path("parent.template");
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete on disk before a template path points at them.
    std::ofstream(base) << "<templates><template name=\"rig\"><extends template=\"lib.parent\"/></template></templates>";
    std::ofstream(parent) << "<templates><template name=\"parent\"/></templates>";
    FbxContainer* container = FbxContainer::Create(scene_, "Box");
    // The dot in the name separates folders when the template is extracted: studio.rig becomes
    // templates/studio/rig.template.
    container->TemplateName.Set(FbxText("studio.rig"));
    container->TemplatePath.Set(FbxText(base.c_str()));
    container->ViewName.Set(FbxText("front"));
    ASSERT_NE(container->containerTemplate, nullptr);
    // The path belongs to the lib.parent that the base template extends; that name, and not the
    // name of the file, decides where it is extracted.
    container->containerTemplate->AddExtendTemplatePath(parent.c_str());
    // A template name that would climb out of the templates folder extracts nothing.
    FbxContainer* climbing = FbxContainer::Create(scene_, "Climb");
    climbing->TemplateName.Set(FbxText("up..escape"));
    climbing->TemplatePath.Set(FbxText(base.c_str()));
    settings_->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string path = NextPath();
        ASSERT_TRUE(Save(scene_, path, description, "FBX201900")) << exportStatus_.Message();
        const Dump dump = DumpFile(ReadBytes(path));
        EXPECT_EQ(FirstAt(dump, "Objects/Container/Version"), "100");
        // Three embedded files: Box brings its own template and the parent, Climb its own
        // template. The odd name of Climb matters for the extraction, not for the write.
        EXPECT_EQ(ValuesAt(dump, "Objects/Container/Content").size(), 3u);

        FbxScene* original = scene_;
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxContainer* read = FindByName<FbxContainer>(scene_, "Box");
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->TemplateName.Get().CStr(), "studio.rig");
        EXPECT_STREQ(read->ViewName.Get().CStr(), "front");
        ASSERT_NE(read->containerTemplate, nullptr);
        const std::string extracted = read->containerTemplate->ContainerTemplatePath.Get().CStr();
        EXPECT_NE(extracted.find("templates/studio/rig.template"), std::string::npos) << extracted;
        // The bytes are compared with the source file, so the content must pass unchanged through
        // ASCII as well as binary.
        EXPECT_EQ(ReadBytes(extracted), ReadBytes(base));
        // 10 is the length of "templates/", so the folder keeps its closing slash and names can be
        // appended to it.
        const std::string folder = extracted.substr(0, extracted.find("templates/") + 10);
        EXPECT_EQ(ReadBytes(folder + "lib/parent.template"), ReadBytes(parent));
        FbxContainer* readClimbing = FindByName<FbxContainer>(scene_, "Climb");
        ASSERT_TRUE(readClimbing && readClimbing->containerTemplate);
        // The template object exists but points at no file, since none was extracted for it.
        EXPECT_STREQ(readClimbing->containerTemplate->ContainerTemplatePath.Get().CStr(), "");
        EXPECT_FALSE(std::filesystem::exists(folder + "../escape.template"));
        scene_->Dispose();
        scene_ = original;
    }
}

// Corrupted key records give a status message, never a crash or a huge allocation.
TEST_F(AnimationRwTest, CorruptedCurvesReportAndReadOn)
{
    // A curve record with something wrong in it. perKey picks the key version written before the
    // keys, 4005 for the old form and 4009 for arrays; keys writes the rest of the record.
    struct Case {
        const char* name;
        bool perKey;
        bool corrupt; // else clamped to what the record holds, silently
        std::function<void(FbxFieldStream&)> keys;
    };
    auto field = [](FbxFieldStream& s, const char* name, const std::function<void()>& values) {
        s.BeginWriteField(name);
        values();
        s.EndWriteField();
    };
    // Three keys shared by the array cases, each of which spoils one thing and leaves the rest
    // fitting. There is one attribute record, a flag word with four data words.
    const int64_t times[3] = {0, kSecond, 2 * kSecond};
    const float values[3] = {1, 2, 3};
    const int32_t flags[1] = {0x108};
    const float data[4] = {0, 0, 0, 0};
    const Case cases[] = {
        {"values shorter than times", false, true,
         [&](FbxFieldStream& s) {
             field(s, "KeyTime", [&] { s.WriteInt64Array(3, times); });
             field(s, "KeyValueFloat", [&] { s.WriteFloatArray(2, values); });
             field(s, "KeyAttrFlags", [&] { s.WriteIntArray(1, flags); });
             field(s, "KeyAttrDataFloat", [&] { s.WriteFloatArray(4, data); });
             // The attributes cover all three keys here, so the missing third value is the only
             // fault in the record.
             const int32_t refs[1] = {3};
             field(s, "KeyAttrRefCount", [&] { s.WriteIntArray(1, refs); });
         }},
        {"reference count far beyond the keys", false, false,
         [&](FbxFieldStream& s) {
             field(s, "KeyTime", [&] { s.WriteInt64Array(3, times); });
             field(s, "KeyValueFloat", [&] { s.WriteFloatArray(3, values); });
             field(s, "KeyAttrFlags", [&] { s.WriteIntArray(1, flags); });
             field(s, "KeyAttrDataFloat", [&] { s.WriteFloatArray(4, data); });
             // One attribute record claims INT32_MAX keys where the record holds three. The
             // surplus is cut off and no message is expected.
             const int32_t refs[1] = {INT32_MAX};
             field(s, "KeyAttrRefCount", [&] { s.WriteIntArray(1, refs); });
         }},
        {"reference counts covering too few keys", false, true,
         [&](FbxFieldStream& s) {
             field(s, "KeyTime", [&] { s.WriteInt64Array(3, times); });
             field(s, "KeyValueFloat", [&] { s.WriteFloatArray(3, values); });
             field(s, "KeyAttrFlags", [&] { s.WriteIntArray(1, flags); });
             field(s, "KeyAttrDataFloat", [&] { s.WriteFloatArray(4, data); });
             // The opposite case: the count covers one key and leaves two without attributes,
             // which is reported.
             const int32_t refs[1] = {1};
             field(s, "KeyAttrRefCount", [&] { s.WriteIntArray(1, refs); });
         }},
        {"times out of order, no attributes", false, true,
         [&](FbxFieldStream& s) {
             // Runs from 2 s back to 0. With the attribute arrays left out, the order of the times
             // is what there is to object to.
             const int64_t backwards[3] = {2 * kSecond, kSecond, 0};
             field(s, "KeyTime", [&] { s.WriteInt64Array(3, backwards); });
             field(s, "KeyValueFloat", [&] { s.WriteFloatArray(3, values); });
         }},
        {"old per-key form claiming a huge count", true, true,
         [&](FbxFieldStream& s) {
             // The count promises INT32_MAX keys but a single one follows, so memory must not be
             // set aside by the count.
             s.WriteIntField("KeyCount", INT32_MAX);
             field(s, "Key", [&] {
                 s.WriteInt64Value(0);
                 s.WriteDoubleValue(1.0);
                 s.WriteCharValue('L');
             });
         }},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            (void)WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"AnimationCurve", "AnimationStack"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, "AnimationCurve", 10, "AnimCurve::bad", "", [&](FbxFieldStream& b) {
                        b.WriteDoubleField("Default", 0.0);
                        b.WriteIntField("KeyVer", c.perKey ? 4005 : 4009);
                        c.keys(b);
                    });
                    // Placed after the bad curve in the same section to show whether reading went
                    // on.
                    Object(o, "AnimationStack", 11, "AnimStack::Later", "", nullptr);
                });
            });
            // Searched for as part of the message, so text around it does not matter.
            const bool reported = std::string(status_.Message()).find("Corrupted animation data.") != std::string::npos;
            EXPECT_EQ(reported, c.corrupt) << status_.Message();
            // The section goes on after the bad curve.
            EXPECT_NE(FindByName<FbxAnimStack>(scene_, "Later"), nullptr);
            // The curve object is still made under its name; only its keys suffer.
            FbxAnimCurve* curve = FindByName<FbxAnimCurve>(scene_, "bad");
            ASSERT_NE(curve, nullptr);
            // No case writes more than three keys, so a higher number could only come from a count
            // that was believed.
            EXPECT_LE(curve->KeyGetCount(), 3);
        }
    }
}

} // namespace
