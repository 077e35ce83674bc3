/*
 * Drives the bridge between animation curves and legacy curve nodes: mirroring, storing and
 * reading back, copying, time warps, merging of rotation layers, resampling and splitting a stack
 * into takes. Data mostly runs from an animation curve node into a legacy mirror that borrows its
 * curves, and returns through handles that either copy the keys or pass the whole keyframe curve
 * on. The fixture gives the tests one stack with one layer and restores shared settings
 * afterwards. Ownership fixes the order of calls: a mirror is stored before it is released, and
 * released before the time warp it uses is deleted.
 */
#include "scene/animation/anim_compat.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory_byte_stream.h"
#include "foundation/sorted_map.h"
#include "scene/animation/anim_curve_filter_fixture.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/curve_node_fixture.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One key as written by hand: time in seconds, value, interpolation, tangent mode (cubic keys)
// and the first two data words (slopes of user and break keys; tension and continuity of TCB
// keys, whose bias is the third word).
struct KeyRow {
    double seconds;
    float value;
    uint32_t interpolation;
    uint32_t mode;
    float d0;
    float d1;
    float d2;
};

// Every kind of key a curve carries, at exact tick times.
const KeyRow kKeys[] = {
    {0.0, 1.5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2.0f, -1.0f, 0.0f},
    {1.0, -2.25f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_TCB, 0.5f, -0.25f, 0.125f},
    {2.0, 3.0f, KFCURVE_INTERPOLATION_LINEAR, 0, 0.0f, 0.0f, 0.0f},
    {3.5, 4.0f, KFCURVE_INTERPOLATION_CONSTANT, 0, 0.0f, 0.0f, 0.0f},
    {5.0, 0.5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, 1.5f, -0.75f, 0.0f},
};

// Writes row i of the table to key index i, in rising time order, so the curve is expected to
// start without keys. The offset moves only the values, which lets curves filled from the same
// table be told apart: offset 2 turns the first value 1.5 into 3.5. TCB keys need their own setter
// because they carry three parameters instead of two slopes.
void FillKeys(KFCurve* k, float offset)
{
    int32_t i = 0;
    for (const KeyRow& r : kKeys) {
        if (r.mode == KFCURVE_TANGENT_TCB)
            k->KeySetTCB(i, Sec(r.seconds), r.value + offset, r.d0, r.d1, r.d2);
        else
            k->KeySetAll(i, Sec(r.seconds), r.value + offset, r.interpolation, r.mode, r.d0, r.d1, 0,
                         kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0);
        ++i;
    }
}

// Counterpart of FillKeys and only meaningful with the same offset. Values can be compared exactly
// because both sides compute r.value + offset in the same way. A failing ASSERT returns from this
// helper only, so the calling test goes on. Mode and slopes are checked for cubic keys alone, and
// the third data word only for TCB keys, since FillKeys does not pass d2 on for the others.
void ExpectKeys(const KFCurve* k, float offset)
{
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->GetKeyCount(), static_cast<int32_t>(std::size(kKeys)));
    int32_t i = 0;
    for (const KeyRow& r : kKeys) {
        SCOPED_TRACE(i);
        EXPECT_EQ(k->KeyGetTime(i), Sec(r.seconds));
        EXPECT_EQ(k->KeyGetValue(i), r.value + offset);
        EXPECT_EQ(k->KeyGetInterpolation(i), r.interpolation);
        if (r.interpolation == KFCURVE_INTERPOLATION_CUBIC) {
            EXPECT_EQ(k->KeyGetFlags(i) & KFCURVE_TANGENT_TYPE_MASK, r.mode);
            EXPECT_FLOAT_EQ(k->KeyGetDataFloat(i, 0), r.d0);
            EXPECT_FLOAT_EQ(k->KeyGetDataFloat(i, 1), r.d1);
            if (r.mode == KFCURVE_TANGENT_TCB) {
                EXPECT_FLOAT_EQ(k->KeyGetDataFloat(i, 2), r.d2);
            }
        }
        ++i;
    }
}

// Runs every test in a scene with the stack "Take 001" holding the single layer "Base". It also
// saves the clock, the rotation conversion mode and the key reduction switch, which live outside
// the fixture: without the restore in TearDown, a test that changes one of them would influence
// the tests that run after it.
class AnimCompatTest : public AnimCurveFilterTest {
protected:
    // The base SetUp has to come first because the scene used for the stack and the layer belongs
    // to the base fixture.
    void SetUp() override
    {
        AnimCurveFilterTest::SetUp();
        savedClock_ = FbxGetLocalClock();
        // The replaced clock always answers with a default time stamp, so nothing written during a
        // test depends on when it runs.
        FbxSetLocalClock([](FbxTimeStamp& now) { now = FbxTimeStamp(); });
        stack_ = FbxAnimStack::CreateInContainer(scene_, "Take 001");
        layer_ = FbxAnimLayer::CreateInContainer(scene_, "Base");
        ASSERT_NE(stack_, nullptr);
        ASSERT_NE(layer_, nullptr);
        ASSERT_TRUE(stack_->AddMember(layer_));
        savedMode_ = GetRotationConversionMode();
        savedReduce_ = GetReduceKeysAfterConversion();
    }
    // Undoes SetUp in reverse: own settings first, the base fixture last. The time-warp set is
    // reset to null because a test may have pointed it at a map on its own stack, which no longer
    // exists at this point.
    void TearDown() override
    {
        SetRotationConversionMode(savedMode_);
        SetReduceKeysAfterConversion(savedReduce_);
        AnimCompat::SetTimeWarpSet(nullptr);
        FbxSetLocalClock(savedClock_);
        AnimCurveFilterTest::TearDown();
    }

    // The curve node of a property of the node in the base layer, with a curve on every channel.
    FbxAnimCurveNode* Animate(FbxObject* object, const char* property)
    {
        FbxAnimCurveNode* cn = layer_->CreateCurveNode(object->FindProperty(property));
        EXPECT_NE(cn, nullptr);
        // EXPECT does not stop the function, so the loop itself has to guard against a null curve
        // node. The curves it creates have no keys; tests add those they need.
        for (int32_t j = 0; cn && j < cn->GetChannelCount(); ++j)
            EXPECT_NE(cn->CreateCurve(cn->Name(), j), nullptr);
        return cn;
    }

    FbxLocalClockProc savedClock_ = nullptr;
    FbxAnimStack* stack_ = nullptr;
    FbxAnimLayer* layer_ = nullptr;
    // These starting values matter when an ASSERT ends SetUp before the settings are read: gtest
    // still runs TearDown, which then writes 2 and true.
    int32_t savedMode_ = 2;
    bool savedReduce_ = true;
};

// Writes one legacy node as text into memory. The order is fixed: version mode, open, file header,
// section body, record, close. The text is taken only after FileClose, when the stream is done
// with it. Checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::string StoreToAscii(const CurveNodeHandle& h)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    EXPECT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, false, false));
    EXPECT_TRUE(s.WriteFileHeader());
    EXPECT_TRUE(s.BeginSectionBody());
    EXPECT_TRUE(h.Store(s));
    EXPECT_TRUE(s.FileClose());
    EXPECT_EQ(status.Code(), 0) << status.Message();
    return out.data;
}

// Reads a legacy node back from the text made by StoreToAscii. The bytes are taken by value
// because the stream works directly on this memory, so it must stay alive and unchanged until
// ReadNew is done. If the memory cannot be opened, the result is an empty handle, which the caller
// has to check before using it.
CurveNodeHandle ReadFromAscii(std::string bytes)
{
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    if (!s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, true, nullptr))
        return CurveNodeHandle();
    CurveNodeHandle h = CurveNodeHandle::ReadNew(s);
    EXPECT_EQ(status.Code(), 0) << status.Message();
    return h;
}

// ---- Round trips -------------------------------------------------------------------------------

// Animation curves -> legacy mirror -> "Channel" record -> new legacy node -> animation curves:
// the way the FBX 6 writer and reader move a curve node. Every key survives each step.
TEST_F(AnimCompatTest, CurveNodeRoundTripKeepsEveryKey)
{
    FbxAnimCurveNode* cn = Animate(node_, "Lcl Translation");
    ASSERT_EQ(cn->GetChannelCount(), 3);
    // Offsets 0, 1 and 2 make the first values 1.5, 2.5 and 3.5, so channels swapped on the way
    // would be noticed.
    for (int32_t j = 0; j < 3; ++j)
        FillKeys(cn->GetCurve(j)->GetKFCurve(), static_cast<float>(j));

    CurveNodeHandle mirror = CurveNodeHandle::FromAnimCurveNode(cn);
    ASSERT_FALSE(mirror.IsEmpty());
    ASSERT_EQ(mirror.GetChildCount(), 3);
    // The mirror borrows the curves: no copy.
    EXPECT_EQ(mirror.GetKFCurve(0), cn->GetCurve(0)->GetKFCurve());
    // Index -1 asks for the curve of the node itself. This node has only channels, so the answer
    // is null.
    EXPECT_EQ(mirror.GetKFCurve(-1), nullptr);

    // The text has to be made while the mirror exists. ReleaseLegacyCurveNode below ends the
    // mirror, and the handle must not be used after that.
    const std::string text = StoreToAscii(mirror);
    EXPECT_NE(text.find("Channel: \"T\""), std::string::npos);
    EXPECT_NE(text.find("KeyVer: 4005"), std::string::npos);
    AnimCompat::ReleaseLegacyCurveNode(cn);
    EXPECT_EQ(cn->GetLegacyCurveNode(), nullptr);
    ExpectKeys(cn->GetCurve(0)->GetKFCurve(), 0.0f); // releasing the mirror leaves the curves

    CurveNodeHandle read = ReadFromAscii(text);
    ASSERT_FALSE(read.IsEmpty());
    ASSERT_EQ(read.GetChildCount(), 3);
    // The target gets curves without keys on a second scene node, so every key found there later
    // must have come through the text.
    FbxAnimCurveNode* target = Animate(FbxNode::Create(scene_, "other"), "Lcl Translation");
    const char* names[] = {"X", "Y", "Z"};
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_FALSE(read.Find(names[j]).IsEmpty());
        // The reader hands the keyframe curve over: the animation curve owns it from now on.
        KFCurve* k = read.GetKFCurve(j);
        ASSERT_NE(k, nullptr);
        CurveHandle curve = CurveHandle::FromAnimCurve(target->GetCurve(j));
        ASSERT_TRUE(curve.IsAnimCurve());
        // Unlike CopyCurve, this moves the pointer: the animation curve uses k itself, as the next
        // check shows.
        curve.SetKFCurve(k);
        EXPECT_EQ(curve.GetKFCurve(), k);
        EXPECT_EQ(curve.GetKeyCount(), 5);
        ExpectKeys(target->GetCurve(j)->GetKFCurve(), static_cast<float>(j));
        // Takes the curve off the legacy node now that the animation curve owns it, so that it has
        // a single holder when read is deleted after the loop.
        read.SetKFCurve(nullptr, j);
    }
    read.Delete();
    EXPECT_TRUE(read.IsEmpty());
    // Still whole after the legacy node went.
    ExpectKeys(target->GetCurve(2)->GetKFCurve(), 2.0f);
}

// The FBX 5 way: legacy curves are copied into animation curves, and deleting the legacy node
// (whose leaves hold curves animation curves may share) leaves those alone.
TEST_F(AnimCompatTest, CopyCurveFromLegacyNodeKeepsEveryKey)
{
    CurveNodeHandle legacy = CurveNodeHandle::Create("Legacy");
    ASSERT_FALSE(legacy.IsEmpty());
    CurvePtr k = NewCurve();
    FillKeys(k.get(), 10.0f);
    k->SetDefaultValue(7.0f);
    // With index -1 the curve goes on the node itself. This legacy node is a leaf without
    // channels, the opposite of the translation mirror in the test above.
    legacy.SetKFCurve(k.get(), -1);
    EXPECT_EQ(legacy.GetKFCurve(-1), k.get());

    // Wrapping a bare keyframe curve lets CopyCurve take either kind of source; IsAnimCurve tells
    // which kind a handle holds.
    CurveHandle source = CurveHandle::FromKFCurve(legacy.GetKFCurve(-1));
    EXPECT_FALSE(source.IsAnimCurve());
    EXPECT_EQ(source.GetKeyCount(), 5);
    EXPECT_EQ(source.GetDefaultValue(), 7.0f);
    FbxAnimCurve* curve = Loose();
    AnimCompat::CopyCurve(curve, source);
    ExpectKeys(curve->GetKFCurve(), 10.0f);
    EXPECT_EQ(curve->GetKFCurve()->GetDefaultValue(), 7.0f);
    // Different pointers prove that the keys were copied, so the legacy side can go without
    // touching the animation curve.
    EXPECT_NE(curve->GetKFCurve(), k.get());

    legacy.Delete(); // detaches the leaf's curve: k is still ours to destroy
    ExpectKeys(k.get(), 10.0f);
}

// The curve object keeps an extrapolation of its own that it pushes into its keyframe curve on
// every change and store: a copy must set it, or the copied one is lost at the next write.
TEST_F(AnimCompatTest, CopyCurveTakesTheExtrapolationOver)
{
    CurvePtr k = NewCurve();
    FillKeys(k.get(), 1.0f);
    // All four settings differ from what an untouched curve reports (kind 1, count 0), so a
    // setting that was not copied cannot pass unnoticed.
    k->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    k->SetPreExtrapolationCount(3);
    k->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    k->SetPostExtrapolationCount(2);
    FbxAnimCurve* curve = Loose();
    AnimCompat::CopyCurve(curve, CurveHandle::FromKFCurve(k.get()));
    EXPECT_EQ(curve->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    EXPECT_EQ(curve->GetPreExtrapolationCount(), 3);
    EXPECT_EQ(curve->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    EXPECT_EQ(curve->GetPostExtrapolationCount(), 2);
    // A later change of one side leaves the other as copied in the keyframe curve.
    curve->SetPostExtrapolationCount(5);
    // The change of the post count to 5 made the curve object push its whole set down. Had
    // CopyCurve filled only the keyframe curve, that push would have overwritten the mirror
    // repetition and its count of 3 with the object's own untouched values.
    const KFCurve* own = curve->GetKFCurve();
    EXPECT_EQ(own->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    EXPECT_EQ(own->GetPreExtrapolationCount(), 3);
    EXPECT_EQ(own->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    EXPECT_EQ(own->GetPostExtrapolationCount(), 5);
}

// ---- Handles -------------------------------------------------------------------------------

TEST_F(AnimCompatTest, EmptyHandlesGiveTheirDefaults)
{
    CurveHandle curve;
    EXPECT_TRUE(curve.IsEmpty());
    EXPECT_EQ(curve.GetPreExtrapolation(), 1);
    EXPECT_EQ(curve.GetPreExtrapolationCount(), 0);
    EXPECT_EQ(curve.GetPostExtrapolation(), 1);
    EXPECT_EQ(curve.GetPostExtrapolationCount(), 0);
    EXPECT_EQ(curve.GetKeyCount(), 0);
    EXPECT_EQ(curve.GetDefaultValue(), 0.0f);
    EXPECT_EQ(curve.GetKFCurve(), nullptr);
    // Setters and Destroy on an empty handle do nothing, so callers need not test for emptiness
    // first.
    curve.SetDefaultValue(3.0);
    curve.SetKFCurve(nullptr);
    curve.Destroy();
    // Only FbxAnimCurveKFCurve objects are wrapped.
    EXPECT_TRUE(CurveHandle::FromAnimCurve(node_).IsEmpty());
    EXPECT_TRUE(CurveHandle::FromAnimCurve(nullptr).IsEmpty());

    CurveNodeHandle node;
    EXPECT_EQ(node.GetChildCount(), 0);
    EXPECT_TRUE(node.GetChild(0).IsEmpty());
    EXPECT_EQ(node.GetKFCurve(-1), nullptr);
    EXPECT_EQ(node.GetUserName(), nullptr);
    EXPECT_TRUE(node.GetTimeWarp().IsEmpty());
    EXPECT_TRUE(node.GetLayer(0).IsEmpty());
    EXPECT_TRUE(node.Find("X").IsEmpty());
    node.SetKFCurve(nullptr, -1);
    node.Delete();
    EXPECT_TRUE(CurveNodeHandle::FromAnimCurveNode(nullptr).IsEmpty());
    // The fallback name does not make up for a missing curve: the handle stays empty.
    EXPECT_TRUE(CurveNodeHandle::FromTimeWarpCurve(nullptr, "warp").IsEmpty());
}

TEST_F(AnimCompatTest, CurveNodeHandleIndexesOutsideTheChildrenGiveNothing)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    CurveNodeHandle h(t.get());
    EXPECT_EQ(h.GetChildCount(), 3);
    // The values sit around the valid range, which is -1 to 2 for a node with three channels: one
    // below, one above, and one far outside.
    const int32_t outside[] = {-2, 3, 1 << 30};
    for (int32_t i : outside) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(h.GetChild(i).IsEmpty());
        EXPECT_EQ(h.GetKFCurve(i), nullptr);
        h.SetKFCurve(nullptr, i); // nothing happens
    }
    EXPECT_EQ(h.GetKFCurve(-1), nullptr); // the node itself has no curve, only channels
    EXPECT_TRUE(h.Find(nullptr).IsEmpty());
    // Find looks a channel up by name and must give the same child as its index: Y is number 1.
    EXPECT_EQ(h.Find("Y").Get(), t->GetChild(1));
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_NE(h.GetKFCurve(j), nullptr);
}

TEST_F(AnimCompatTest, CurveHandleReadsAnimationCurveSettings)
{
    FbxAnimCurve* curve = Loose({{0, 1}, {1, 2}});
    curve->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    curve->SetPreExtrapolationCount(4);
    curve->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    curve->SetPostExtrapolationCount(6);
    CurveHandle h = CurveHandle::FromAnimCurve(curve);
    // Plain numbers instead of the constants pin the actual values: 2 for repetition, 3 for mirror
    // repetition, and 4 for keep slope further down. A side that was never set reports 1.
    EXPECT_EQ(h.GetPreExtrapolation(), 2);
    EXPECT_EQ(h.GetPreExtrapolationCount(), 4);
    EXPECT_EQ(h.GetPostExtrapolation(), 3);
    EXPECT_EQ(h.GetPostExtrapolationCount(), 6);
    EXPECT_EQ(h.GetKeyCount(), 2);
    h.SetDefaultValue(2.5);
    // The default is set through the handle as a double and arrives as a float in the underlying
    // keyframe curve; 2.5 is exact in both.
    EXPECT_EQ(curve->GetKFCurve()->GetDefaultValue(), 2.5f);

    CurvePtr k = CurveOf({{0, 1}});
    k->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    k->SetPostExtrapolationCount(9);
    CurveHandle kh = CurveHandle::FromKFCurve(k.get());
    EXPECT_EQ(kh.GetPreExtrapolation(), 1);
    EXPECT_EQ(kh.GetPostExtrapolation(), 4);
    EXPECT_EQ(kh.GetPostExtrapolationCount(), 9);
    kh.SetKFCurve(nullptr); // a wrapped keyframe curve is not replaced
    EXPECT_EQ(kh.GetKFCurve(), k.get());

    // Destroy hands each kind back to its owner.
    CurveHandle made = CurveHandle::FromKFCurve(KFCurve::Create());
    // Destroy also empties the handle, so it cannot be used to reach the curve it has just given
    // up.
    made.Destroy();
    EXPECT_TRUE(made.IsEmpty());
    FbxAnimCurve* scratch = FbxAnimCurve::Create(manager_, "scratch");
    CurveHandle disposed = CurveHandle::FromAnimCurve(scratch);
    disposed.Destroy();
    EXPECT_TRUE(disposed.IsEmpty());
}

// A time-warp node borrows the curve's keyframe curve and survives the release of every node
// that uses it as a time warp; deleting it through the handle leaves the curve alone.
TEST_F(AnimCompatTest, TimeWarpNodeSharesTheCurveAndOutlivesItsUsers)
{
    FbxAnimCurve* named = Loose({{0, 0}, {1, 2}});
    named->Rename("Warp");
    FbxAnimCurve* unnamed = Loose({{0, 0}});
    CurveNodeHandle a = CurveNodeHandle::FromTimeWarpCurve(named, "fallback");
    CurveNodeHandle b = CurveNodeHandle::FromTimeWarpCurve(unnamed, "fallback");
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    // The curve's own name wins, and the second argument is used only when the curve has none.
    EXPECT_STREQ(a.GetUserName(), "Warp");
    EXPECT_STREQ(b.GetUserName(), "fallback");
    EXPECT_STREQ(a.Get()->GetTypeName(), "TimeWarp");
    // A time-warp node is a leaf, so its curve is found at index -1. The pointer is the animation
    // curve's own keyframe curve and not a copy.
    EXPECT_EQ(a.GetKFCurve(-1), named->GetKFCurve());

    FbxAnimCurveNode* cn = Animate(node_, "Lcl Translation");
    CurveNodeHandle mirror = CurveNodeHandle::FromAnimCurveNode(cn);
    // From here the mirror uses the warp node as well as the handle. Releasing the mirror may only
    // give back the mirror's use, since a is still read and deleted afterwards.
    ASSERT_TRUE(mirror.Get()->SetTimeWarp(a.Get()));
    EXPECT_EQ(mirror.GetTimeWarp().Get(), a.Get());
    AnimCompat::ReleaseLegacyCurveNode(cn); // gives its use of the warp back
    EXPECT_EQ(a.GetKFCurve(-1), named->GetKFCurve());

    a.Delete();
    b.Delete();
    EXPECT_EQ(named->KeyGetCount(), 2);
    // Halfway between the keys (0 s, 0) and (1 s, 2) the line is at 1, so the curve still
    // evaluates after both legacy nodes are gone.
    EXPECT_EQ(named->Evaluate(FbxTimeValue(Sec(0.5))), 1.0f);
}

// ---- Time warps and shared animation -------------------------------------------------------

TEST_F(AnimCompatTest, LinkTimeWarpFollowsTheTakeOfTheCurveNode)
{
    FbxAnimCurveNode* cn = Animate(node_, "Lcl Translation");
    FbxAnimCurve* warpCurve = Loose({{0, 0}, {2, 1}});
    // The warp curve is connected to the curve node's root property and not to a channel. That
    // connection is what tells LinkTimeWarp which curve warps this node.
    ASSERT_TRUE(cn->RootProperty().LinkSource(warpCurve));
    EXPECT_EQ(AnimCompat::GetLayerOfCurveNode(cn, 0), layer_);
    // The index picks among the layers the node belongs to. There is only one, so index 1 is past
    // the end and gives null.
    EXPECT_EQ(AnimCompat::GetLayerOfCurveNode(cn, 1), nullptr);
    EXPECT_EQ(AnimCompat::GetStackOfObject(layer_, 0), stack_);

    CurveNodeHandle warp = CurveNodeHandle::FromTimeWarpCurve(warpCurve, "w");
    FbxSortedPtrMap ids;
    // The link goes through an id. The take's set maps id 7 to the animation curve, and this map
    // leads from id 7 to the legacy node, so both must hold the same id for the warp to be found.
    ASSERT_TRUE(ids.Insert(reinterpret_cast<const void*>(intptr_t{7}), warp.Get()));
    FbxTimeWarpSet* other = scene_->CreateTimeWarpSet("Take 002");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->map.Insert(reinterpret_cast<const void*>(intptr_t{7}), warpCurve));

    CurveNodeHandle mirror = CurveNodeHandle::FromAnimCurveNode(cn);
    AnimCompat::LinkTimeWarp(cn, mirror, &ids); // the curve's id is listed for another take only
    EXPECT_TRUE(mirror.GetTimeWarp().IsEmpty());

    // The set has to carry the name of the stack that contains the curve node's layer; an entry
    // under "Take 002" did not count.
    FbxTimeWarpSet* set = scene_->CreateTimeWarpSet("Take 001");
    ASSERT_NE(set, nullptr);
    // A second curve under id 3 makes sure the entry is found by comparing curves and not by
    // taking the first one.
    ASSERT_TRUE(set->map.Insert(reinterpret_cast<const void*>(intptr_t{3}), Loose()));
    ASSERT_TRUE(set->map.Insert(reinterpret_cast<const void*>(intptr_t{7}), warpCurve));
    AnimCompat::LinkTimeWarp(cn, mirror, &ids);
    EXPECT_EQ(mirror.GetTimeWarp().Get(), warp.Get());

    // The mirror still uses the warp node, so it is released before the warp is deleted.
    AnimCompat::ReleaseLegacyCurveNode(cn);
    warp.Delete();
}

TEST_F(AnimCompatTest, ShareAnimationConnectsTheSameCurves)
{
    FbxAnimCurveNode* source = Animate(node_, "Lcl Rotation");
    FbxAnimCurve* y = source->GetCurve(1);
    AddKey(y, Sec(1), 45.0f);
    FbxNode* other = FbxNode::Create(scene_, "other");
    const FbxPropertyRef target = other->FindProperty("Lcl Rotation");

    AnimCompat::ShareAnimation(target, node_->FindProperty("Lcl Rotation"), nullptr);
    // Passing false asks for an existing curve node without creating one; otherwise this check
    // would produce the very node it wants to be absent. Without a stack nothing is shared.
    EXPECT_EQ(target.GetCurveNode(layer_, false), nullptr);

    AnimCompat::ShareAnimation(target, node_->FindProperty("Lcl Rotation"), stack_);
    FbxAnimCurveNode* shared = target.GetCurveNode(layer_, false);
    ASSERT_NE(shared, nullptr);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(shared->GetCurve(j), source->GetCurve(j));
    // The key is changed through the source and read through the other property, which works only
    // if both use one curve.
    y->KeySetValue(0, -30.0f);
    EXPECT_EQ(shared->GetCurve(1)->KeyGetValue(0), -30.0f);
    // A property without animation in the stack shares nothing.
    AnimCompat::ShareAnimation(other->FindProperty("Lcl Scaling"), node_->FindProperty("Lcl Scaling"), stack_);
    EXPECT_EQ(other->FindProperty("Lcl Scaling").GetCurveNode(layer_, false), nullptr);
}

// ---- Queries -------------------------------------------------------------------------------

TEST_F(AnimCompatTest, AnimatedQueriesLookAtTheFirstCurveOfEachChannel)
{
    EXPECT_FALSE(AnimCompat::IsObjectAnimated(node_));
    FbxAnimCurveNode* cn = Animate(node_, "Lcl Translation");
    // Being connected to curves is not enough: at least one key is needed before the object counts
    // as animated.
    EXPECT_FALSE(AnimCompat::IsObjectAnimated(node_)); // curves without keys
    AddKey(cn->GetCurve(1), Sec(0), 1.0f);
    EXPECT_TRUE(AnimCompat::IsObjectAnimated(node_));

    // One query and its answer. During the loop only channel Y has a key, so the rows that fall
    // back to channel 0 expect false.
    struct Row {
        const char* property;
        const char* channel;
        bool expected;
    };
    const Row rows[] = {
        {"Lcl Translation", "Y", true},
        {"Lcl Translation", "X", false},
        {"Lcl Translation", "", false},      // channel 0
        {"Lcl Translation", nullptr, false}, // channel 0
        {"Lcl Translation", "W", false},     // no such channel
        {"Lcl Rotation", "Y", false},        // not animated
        {"No Such Property", "Y", false},
        {nullptr, "Y", false},
    };
    for (const Row& r : rows) {
        // Null is replaced by a word here because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(r.property ? r.property : "null") + "/" + (r.channel ? r.channel : "null"));
        EXPECT_EQ(AnimCompat::IsPropertyAnimated(node_, r.property, r.channel), r.expected);
    }
    // With a key on X the empty channel name now gives true. So the earlier false came from
    // channel 0 having no keys and not from the empty name being refused.
    AddKey(cn->GetCurve(0), Sec(0), 1.0f);
    EXPECT_TRUE(AnimCompat::IsPropertyAnimated(node_, "Lcl Translation", ""));
    EXPECT_FALSE(AnimCompat::IsPropertyAnimated(nullptr, "Lcl Translation", "X"));
    EXPECT_FALSE(AnimCompat::IsObjectAnimated(nullptr));
}

// ---- Legacy rotation conversion ------------------------------------------------------------

// A rotation whose second layer turns it past 180 degrees: the layers merge into the base curves
// of the animation curves, unrolled (X = 150 + 60 t degrees, never wrapping to -150).
class LegacyRotationTest : public AnimCompatTest {
protected:
    // Prepares X with two keys of value 0, at 0 s and 1 s, and a mirror of the curve node. The
    // zeros make the merged result equal to the second layer alone, which keeps the expected
    // numbers simple. The mirror has to exist before AddSecondLayer, which adds its layer to it.
    void SetUp() override
    {
        AnimCompatTest::SetUp();
        cn_ = Animate(node_, "Lcl Rotation");
        ASSERT_NE(cn_, nullptr);
        x_ = cn_->GetCurve(0);
        AddKey(x_, Sec(0), 0.0f);
        AddKey(x_, Sec(1), 0.0f);
        mirror_ = CurveNodeHandle::FromAnimCurveNode(cn_);
        ASSERT_EQ(mirror_.GetChildCount(), 3);
    }
    // What a reader leaves after reading a node with a second layer.
    void AddSecondLayer()
    {
        // The new layer has the same three channels as the base and gets keys only on X, rising
        // from 150 to 210 within one second. Kept within 180 degrees, the end would read -150, so
        // the merge shows whether unrolling took place.
        CurveNode* m = mirror_.Get();
        m->EnsureLayer(1);
        CurveNode* layer = m->GetLayerById(1);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->GetChildCount(), 3);
        Key(layer, 0, 0, 150.0f);
        Key(layer, 0, 1, 210.0f);
    }

    FbxAnimCurveNode* cn_ = nullptr;
    FbxAnimCurve* x_ = nullptr;
    CurveNodeHandle mirror_;
};

TEST_F(LegacyRotationTest, NodeWithoutLayersIsLeftAsRead)
{
    AddKey(cn_->GetCurve(1), Sec(0), 170.0f);
    AddKey(cn_->GetCurve(1), Sec(1), -170.0f); // would unroll to 190
    AnimCompat::ConvertLegacyRotations(node_, layer_);
    // The mirror exists but has no second layer, so there is nothing to merge. The keys are then
    // neither resampled nor unrolled, and even the jump from 170 to -170 stays.
    EXPECT_EQ(Times(cn_->GetCurve(1)), (std::vector<int64_t>{Sec(0), Sec(1)}));
    EXPECT_EQ(Values(cn_->GetCurve(1)), (std::vector<float>{170.0f, -170.0f}));
    EXPECT_EQ(Values(x_), (std::vector<float>{0.0f, 0.0f}));
}

// One key per 1/30 s from the first to the last layer key, X unrolled; with the reducer on, the
// flat Y and Z lose their keys while the rising X keeps every one.
class LegacyRotationMergeTest : public LegacyRotationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LegacyRotationMergeTest, SecondLayerIsMergedUnrolledAndReduced)
{
    {
        const bool on = GetParam();
        SetReduceKeysAfterConversion(on);
        AddSecondLayer();
        AnimCompat::ConvertLegacyRotations(node_, layer_);

        // One second at 30 samples gives 30 steps and 31 keys, because both ends are sampled.
        ASSERT_EQ(x_->KeyGetCount(), 31);
        for (int32_t i = 0; i <= 30; ++i) {
            SCOPED_TRACE(i);
            // The number of ticks per second divides evenly by 30, so the key times can be
            // compared exactly.
            EXPECT_EQ(x_->KeyGetTime(i).Get(), i * (FbxTimeValue::kTicksPerSecond / 30));
            // 60 degrees in 30 steps is 2 degrees per key: key 15 is at 180 and key 16 at 182.
            // Without unrolling, key 16 would read -178.
            EXPECT_NEAR(x_->KeyGetValue(i), 150.0 + 2.0 * i, 1e-3);
        }
        for (int32_t j = 1; j < 3; ++j) {
            FbxAnimCurve* flat = cn_->GetCurve(j);
            EXPECT_EQ(flat->KeyGetCount(), on ? 0 : 31);
            for (float v : Values(flat))
                EXPECT_NEAR(v, 0.0, 1e-3);
            // When the reducer has removed the keys, the loop above has nothing to look at.
            // Evaluating the curve makes sure that it still yields 0 without them.
            EXPECT_NEAR(flat->Evaluate(FbxTimeValue(Sec(0.5))), 0.0, 1e-3);
        }
        if (on)
            return; // the reducer releases the mirror when it is done
        // The mirror keeps the merged base only, still sharing the animation curves' keys.
        CurveNode* m = cn_->GetLegacyCurveNode();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetNextLayer(), nullptr);
        EXPECT_EQ(m->GetChild(0)->GetCurve(), x_->GetKFCurve());
    }
}

// Runs the test once with the reducer off and once with it on.
INSTANTIATE_TEST_SUITE_P(ReduceAfterConversion, LegacyRotationMergeTest, ::testing::Bool());

TEST_F(LegacyRotationTest, ConversionIgnoresMissingObjectOrLayer)
{
    AddSecondLayer();
    AnimCompat::ConvertLegacyRotations(nullptr, layer_);
    AnimCompat::ConvertLegacyRotations(node_, nullptr);
    FbxAnimLayer* empty = FbxAnimLayer::CreateInContainer(scene_, "Empty");
    AnimCompat::ConvertLegacyRotations(node_, empty); // nothing animated in that layer
    // The second layer gives the calls something to convert, so finding it still in place, with X
    // unchanged, shows that they returned without doing any work.
    EXPECT_NE(mirror_.Get()->GetNextLayer(), nullptr);
    EXPECT_EQ(Values(x_), (std::vector<float>{0.0f, 0.0f}));
}

// ---- General tools -------------------------------------------------------------------------

TEST_F(AnimCompatTest, CurvesEqualComparesEveryKeyPart)
{
    // Builds three keys, one each of cubic user, TCB and linear, and lets each argument change a
    // single part: the bias and value of the TCB key, its time in ticks, or the first slope of the
    // user key. Each expected difference therefore has exactly one cause.
    auto make = [&](float bias, float slope, int64_t shift, float value) {
        FbxAnimCurve* c = Loose();
        KFCurve* k = c->GetKFCurve();
        k->KeySetAll(0, Sec(0), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, slope, 0.5f, 0,
                     kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0);
        k->KeySetTCB(1, Sec(1) + shift, value, 0.25f, 0.5f, bias);
        k->KeySetAll(2, Sec(2), 2.0f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0, kKFCurveDefaultWeight,
                     kKFCurveDefaultWeight, 0, 0);
        return c;
    };
    FbxAnimCurve* base = make(0.125f, 3.0f, 0, 4.0f);
    // One candidate for the comparison with base. The text names the case when a check fails.
    struct Row {
        const char* what;
        FbxAnimCurve* other;
        bool equal;
    };
    const Row rows[] = {
        {"itself", base, true},
        {"same keys", make(0.125f, 3.0f, 0, 4.0f), true},
        {"one tick later", make(0.125f, 3.0f, 1, 4.0f), false},
        {"other value", make(0.125f, 3.0f, 0, 4.5f), false},
        {"other bias", make(0.25f, 3.0f, 0, 4.0f), false},
        {"other slope", make(0.125f, -3.0f, 0, 4.0f), false},
        {"fewer keys", Loose({{0, 1}}), false},
        {"null", nullptr, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(AnimCompat::CurvesEqual(base, r.other), r.equal);
    }
    FbxAnimCurve* otherDefault = make(0.125f, 3.0f, 0, 4.0f);
    otherDefault->SetValue(9.0f);
    // The keys are the same in both curves here; a value set on the curve itself is compared as
    // well.
    EXPECT_FALSE(AnimCompat::CurvesEqual(base, otherDefault));
    // Interpolation differs.
    FbxAnimCurve* linear = make(0.125f, 3.0f, 0, 4.0f);
    linear->KeySetInterpolation(0, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_FALSE(AnimCompat::CurvesEqual(base, linear));
}

TEST_F(AnimCompatTest, ResampleCurveSamplesEveryPeriodAndOptionallyTheEnd)
{
    // Value = time in ticks on [0, 10].
    FbxAnimCurve* source = Loose();
    AddKey(source, 0, 0.0f);
    AddKey(source, 10, 10.0f);
    // Expected key times in ticks. From 0 in steps of 3 the samples fall on 0, 3, 6 and 9; the
    // stop at 10 is off that grid, so a key appears there only when the end key is asked for.
    struct Row {
        bool endKey;
        std::vector<int64_t> times;
    };
    const Row rows[] = {{true, {0, 3, 6, 9, 10}}, {false, {0, 3, 6, 9}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.endKey);
        // The target starts with a key that does not belong to the result, to show that resampling
        // replaces old keys instead of adding to them.
        FbxAnimCurve* target = Loose({{5, 99}});
        AnimCompat::ResampleCurve(*source, *target, FbxTimeValue(0), FbxTimeValue(10), FbxTimeValue(3),
                                  KFCURVE_INTERPOLATION_LINEAR, 0, r.endKey);
        EXPECT_EQ(Times(target), r.times);
        for (int32_t i = 0; i < target->KeyGetCount(); ++i) {
            EXPECT_NEAR(target->KeyGetValue(i), static_cast<float>(r.times[i]), 1e-4);
            EXPECT_EQ(target->KeyGetInterpolation(i), KFCURVE_INTERPOLATION_LINEAR);
        }
    }
    // Refused: empty span, period under one tick, a curve into itself, too many samples.
    FbxAnimCurve* target = Loose({{5, 99}});
    // One target goes through all three refused calls and must still hold its single 99
    // afterwards, so the arguments have to be checked before the old keys are removed.
    AnimCompat::ResampleCurve(*source, *target, FbxTimeValue(10), FbxTimeValue(10), FbxTimeValue(3),
                              KFCURVE_INTERPOLATION_LINEAR, 0, true);
    AnimCompat::ResampleCurve(*source, *target, FbxTimeValue(0), FbxTimeValue(10), FbxTimeValue(0),
                              KFCURVE_INTERPOLATION_LINEAR, 0, true);
    // At one tick per sample the full time range would need nearly 2^64 keys.
    AnimCompat::ResampleCurve(*source, *target, FbxTimeValue::MinusInfinite(), FbxTimeValue::Infinite(),
                              FbxTimeValue(1), KFCURVE_INTERPOLATION_LINEAR, 0, true);
    EXPECT_EQ(Values(target), std::vector<float>{99.0f});
    // Source and target are the same curve, and clearing the target would destroy what is to be
    // sampled. The call is refused and both keys stay.
    AnimCompat::ResampleCurve(*source, *source, FbxTimeValue(0), FbxTimeValue(10), FbxTimeValue(3),
                              KFCURVE_INTERPOLATION_LINEAR, 0, true);
    EXPECT_EQ(Times(source), (std::vector<int64_t>{0, 10}));
}

TEST_F(AnimCompatTest, ResampleCurveKeepTangentsTakesTheKindOfTheKeyBefore)
{
    FbxAnimCurve* source = Loose();
    KFCurve* k = source->GetKFCurve();
    // 0 s linear 0; 1 s cubic user (time independent) 2 with right slope 3; 2 s TCB 1; 3 s constant 0.
    k->KeySetAll(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0, kKFCurveDefaultWeight,
                 kKFCurveDefaultWeight, 0, 0);
    k->KeySetAll(1, Sec(1), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER | KFCURVE_GENERIC_TIME_INDEPENDENT,
                 3.0f, 0.0f, 0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0);
    k->KeySetTCB(2, Sec(2), 1.0f, 0, 0, 0);
    k->KeySetAll(3, Sec(3), 0.0f, KFCURVE_INTERPOLATION_CONSTANT, 0, 0, 0, 0, kKFCurveDefaultWeight,
                 kKFCurveDefaultWeight, 0, 0);

    FbxAnimCurve* target = Loose();
    AnimCompat::ResampleCurveKeepTangents(*source, *target, FbxTimeValue(Sec(-0.5)), FbxTimeValue(Sec(3.5)),
                                          FbxTimeValue(Sec(0.5)), false);
    // Expected kind of one sample. A sample takes its kind from the last source key at or before
    // it, so 0.5 s is linear like the key at 0 s.
    struct Row {
        double seconds;
        uint32_t interpolation;
        uint32_t mode; // cubic keys only
    };
    const uint32_t user = KFCURVE_TANGENT_USER | KFCURVE_GENERIC_TIME_INDEPENDENT;
    const Row rows[] = {
        {-0.5, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO}, // before the first key
        {0.0, KFCURVE_INTERPOLATION_LINEAR, 0},
        {0.5, KFCURVE_INTERPOLATION_LINEAR, 0},
        {1.0, KFCURVE_INTERPOLATION_CUBIC, user},
        {1.5, KFCURVE_INTERPOLATION_CUBIC, user},
        {2.0, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO}, // TCB becomes automatic
        {2.5, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO},
        {3.0, KFCURVE_INTERPOLATION_CONSTANT, 0},
        {3.5, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO}, // after the last key
    };
    // From -0.5 s to 3.5 s in steps of 0.5 s there are nine samples, one per row. ASSERT is needed
    // because the loop uses the key index to read the rows.
    ASSERT_EQ(target->KeyGetCount(), static_cast<int32_t>(std::size(rows)));
    for (int32_t i = 0; i < target->KeyGetCount(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.seconds);
        EXPECT_EQ(target->KeyGetTime(i).Get(), Sec(r.seconds));
        EXPECT_EQ(target->KeyGetInterpolation(i), r.interpolation);
        if (r.interpolation != KFCURVE_INTERPOLATION_CUBIC)
            continue;
        // With false the query returns only the tangent type; with true it also includes the
        // time-independent flag, which user keys must carry over.
        EXPECT_EQ(target->KeyGetTangentMode(i, false), r.mode & KFCURVE_TANGENT_TYPE_MASK);
        if (r.mode == user) {
            EXPECT_EQ(target->KeyGetTangentMode(i, true), user);
        }
    }
    // At the user key: left slope of the linear segment before it (2 per second), its own right slope.
    EXPECT_NEAR(target->KeyGetLeftDerivative(3), 2.0, 1e-4);
    // Sample 3 lies exactly on the user key, where the curve has a corner. The slope before it and
    // the slope after it must therefore be taken separately, because one averaged slope would be
    // wrong on both sides.
    EXPECT_NEAR(target->KeyGetRightDerivative(3), 3.0, 1e-4);
    // Inside a cubic segment the curve is smooth: both slopes agree.
    EXPECT_NEAR(target->KeyGetLeftDerivative(4), target->KeyGetRightDerivative(4), 1e-3);
    // Sample 2 is at 0.5 s, between the values 0 and 2.
    EXPECT_NEAR(target->KeyGetValue(2), 1.0, 1e-5); // halfway up the linear segment
}

TEST_F(AnimCompatTest, ResampleCurveInPlaceReplacesTheKeysBySamples)
{
    const int64_t q = Sec(0.25);
    // One resampling of a line from 0 to 10 within one second, with a period of 0.25 s. The
    // infinite bounds of the first row are narrowed to the first and last key, which gives five
    // samples.
    struct Row {
        const char* what;
        int64_t start;
        int64_t stop;
        bool snap;
        std::vector<int64_t> times;
    };
    // Snapping moves the start up to the next multiple of the period: 0.3 s becomes 0.5 s,
    // followed by 0.75 s and 1 s. Without it the samples run from 0.3 s to 0.8 s, since the next
    // one at 1.05 s is past the stop.
    const Row rows[] = {
        {"whole curve", FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks, false, {0, q, 2 * q, 3 * q, 4 * q}},
        // The multiple of the period below 0.1 s is 0: no snapping.
        {"start off the grid", Sec(0.1), Sec(1), true, {Sec(0.1), Sec(0.1) + q, Sec(0.1) + 2 * q, Sec(0.1) + 3 * q}},
        {"start snapped", Sec(0.3), Sec(1), true, {2 * q, 3 * q, 4 * q}},
        {"start not snapped", Sec(0.3), Sec(1), false, {Sec(0.3), Sec(0.3) + q, Sec(0.3) + 2 * q}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FbxAnimCurve* c = Loose({{0, 0}, {1, 10}});
        AnimCompat::ResampleCurveInPlace(*c, FbxTimeValue(q), FbxTimeValue(r.start), FbxTimeValue(r.stop), r.snap);
        // Only samples remain. The old keys at 0 s and 1 s vanish even when they lie outside the
        // sampled span, as in the rows starting at 0.3 s.
        EXPECT_EQ(Times(c), r.times);
        // The second bound keeps the loop inside the expected list when the key count is wrong,
        // because the EXPECT above does not stop the test.
        for (int32_t i = 0; i < c->KeyGetCount() && i < static_cast<int32_t>(r.times.size()); ++i) {
            // The source line: 10 per second.
            const double seconds = static_cast<double>(r.times[i]) / static_cast<double>(FbxTimeValue::kTicksPerSecond);
            // Every sample must lie on the original line, so the curve has to be evaluated for all
            // of them before its old keys are replaced.
            EXPECT_NEAR(c->KeyGetValue(i), 10.0 * seconds, 1e-4);
            EXPECT_EQ(c->KeyGetInterpolation(i), KFCURVE_INTERPOLATION_CUBIC);
        }
    }
    // Nothing to sample: no keys, an empty span, a zero period.
    FbxAnimCurve* empty = Loose();
    AnimCompat::ResampleCurveInPlace(*empty, FbxTimeValue(Sec(0.25)), FbxTimeValue::MinusInfinite(),
                                     FbxTimeValue::Infinite(), false);
    EXPECT_EQ(empty->KeyGetCount(), 0);
    FbxAnimCurve* c = Loose({{0, 0}, {1, 10}});
    AnimCompat::ResampleCurveInPlace(*c, FbxTimeValue(0), FbxTimeValue(0), FbxTimeValue(Sec(1)), false);
    AnimCompat::ResampleCurveInPlace(*c, FbxTimeValue(Sec(0.25)), FbxTimeValue(Sec(1)), FbxTimeValue(Sec(1)), false);
    // Both refused calls leave the two original keys as they were.
    EXPECT_EQ(Times(c), (std::vector<int64_t>{0, Sec(1)}));
}

TEST_F(AnimCompatTest, SplitStackByTakesCopiesTheKeysOfEachTake)
{
    FbxAnimCurveNode* cn = Animate(node_, "Lcl Translation");
    for (double s : {0.0, 1.0, 2.0, 3.0})
        AddKey(cn->GetCurve(0), Sec(s), static_cast<float>(10 * s));
    // Both ends of a take are inclusive. A runs from 0.5 s to 2 s and gets the keys at 1 s and 2
    // s; B starts at 2 s and gets that key as well, so the value 20 appears in both.
    const AnimCompatTake takes[] = {{FbxText("A"), FbxTimeValue(Sec(0.5)), FbxTimeValue(Sec(2))},
                                    {FbxText("B"), FbxTimeValue(Sec(2)), FbxTimeValue(Sec(3))}};
    FbxDynArray<FbxAnimStack*> stacks;
    EXPECT_EQ(AnimCompat::SplitStackByTakes(scene_, takes, 2, stack_, &stacks), 0);
    // ASSERT because the loop below indexes the list with 0 and 1.
    ASSERT_EQ(stacks.GetCount(), 2);

    const std::vector<std::vector<float>> expected = {{10, 20}, {20, 30}};
    for (int32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        FbxAnimStack* s = stacks[t];
        EXPECT_STREQ(s->Name(), takes[t].name.CStr());
        EXPECT_EQ(s->LocalStart.Get(), takes[t].start);
        // A new stack carries the take's span twice, as its local and as its reference span, and
        // both have to be set.
        EXPECT_EQ(s->ReferenceStart.Get(), takes[t].start);
        EXPECT_EQ(s->LocalStop.Get(), takes[t].stop);
        EXPECT_EQ(s->ReferenceStop.Get(), takes[t].stop);
        ASSERT_EQ(s->MemberCount(FbxAnimLayer::ClassId), 1);
        auto* layer = static_cast<FbxAnimLayer*>(s->MemberAt(FbxAnimLayer::ClassId, 0));
        EXPECT_STREQ(layer->Name(), "Base");
        FbxAnimCurveNode* copy = node_->FindProperty("Lcl Translation").GetCurveNode(layer, false);
        ASSERT_NE(copy, nullptr);
        // Each take has a layer and a curve node of its own. Getting cn back here would mean that
        // the take still uses the source animation.
        ASSERT_NE(copy, cn);
        FbxAnimCurve* x = copy->GetCurve(0);
        ASSERT_NE(x, nullptr);
        EXPECT_NE(x, cn->GetCurve(0));
        EXPECT_EQ(Values(x), expected[t]);
    }
    EXPECT_EQ(cn->GetCurve(0)->KeyGetCount(), 4); // the source keeps its keys
}

TEST_F(AnimCompatTest, SplitStackByTakesReportsWhatItCouldNotDo)
{
    const AnimCompatTake take{FbxText("A"), FbxTimeValue(0), FbxTimeValue(Sec(1))};
    FbxDynArray<FbxAnimStack*> stacks;
    // A missing scene, a count of zero and a missing source stack all give 1. The count of -1
    // gives 0 instead, but it creates no stack either.
    EXPECT_EQ(AnimCompat::SplitStackByTakes(nullptr, &take, 1, stack_, &stacks), 1);
    EXPECT_EQ(AnimCompat::SplitStackByTakes(scene_, &take, 0, stack_, &stacks), 1);
    EXPECT_EQ(AnimCompat::SplitStackByTakes(scene_, &take, 1, nullptr, &stacks), 1);
    EXPECT_EQ(AnimCompat::SplitStackByTakes(scene_, &take, -1, stack_, &stacks), 0);
    EXPECT_EQ(stacks.GetCount(), 0);

    // A composite curve node (child curve nodes, no channels) is skipped.
    FbxAnimCurveNode* composite = FbxAnimCurveNode::CreateInContainer(scene_, "composite");
    FbxAnimCurveNode* child = FbxAnimCurveNode::CreateInContainer(scene_, "child");
    // Connecting one curve node to the root property of another is what makes the latter
    // composite; linking it to the layer then puts it among the nodes the split visits.
    ASSERT_TRUE(composite->RootProperty().LinkSource(child));
    ASSERT_TRUE(layer_->RootProperty().LinkSource(composite));
    ASSERT_TRUE(composite->IsComposite());
    // A result of 3 for one skipped node shows that this is a code and not a count. It does not
    // mean that nothing was done: the stack for the take is still created.
    EXPECT_EQ(AnimCompat::SplitStackByTakes(scene_, &take, 1, stack_, &stacks), 3);
    EXPECT_EQ(stacks.GetCount(), 1);
}

TEST_F(AnimCompatTest, NullInputsChangeNothing)
{
    FbxAnimCurve* curve = Loose({{0, 1}});
    AnimCompat::CopyCurve(nullptr, CurveHandle::FromAnimCurve(curve));
    AnimCompat::CopyCurve(curve, CurveHandle());
    AnimCompat::CopyCurve(curve, CurveHandle::FromAnimCurve(curve)); // onto itself
    // The value 1 must also survive the copy of the curve onto itself, where clearing the target
    // first would lose the only key.
    EXPECT_EQ(Values(curve), std::vector<float>{1.0f});
    AnimCompat::ReleaseLegacyCurveNode(nullptr);
    AnimCompat::LinkTimeWarp(nullptr, CurveNodeHandle(), nullptr);
    FbxAnimCurveNode* cn = Animate(node_, "Lcl Translation");
    AnimCompat::LinkTimeWarp(cn, CurveNodeHandle(), nullptr);
    CurveNodeHandle mirror = CurveNodeHandle::FromAnimCurveNode(cn);
    AnimCompat::LinkTimeWarp(cn, mirror, nullptr); // no time-warp curve on the node
    EXPECT_TRUE(mirror.GetTimeWarp().IsEmpty());
    EXPECT_EQ(AnimCompat::GetLayerOfCurveNode(nullptr, 0), nullptr);
    EXPECT_EQ(AnimCompat::GetStackOfObject(nullptr, 0), nullptr);
    EXPECT_FALSE(AnimCompat::PlotLegacyLayers(nullptr, nullptr));
    EXPECT_FALSE(AnimCompat::PlotLegacyLayers(mirror.Get(), nullptr)); // no key to plot
    // Two null curves do not count as equal; a result of true requires two real curves.
    EXPECT_FALSE(AnimCompat::CurvesEqual(nullptr, nullptr));

    FbxSortedPtrMap table;
    // The set is kept as a plain pointer to this local map, so it must be taken back before the
    // map goes out of scope.
    AnimCompat::SetTimeWarpSet(&table);
    EXPECT_EQ(AnimCompat::GetTimeWarpSet(), &table);
    AnimCompat::SetTimeWarpSet(nullptr);
    EXPECT_EQ(AnimCompat::GetTimeWarpSet(), nullptr);
}

} // namespace

// Repeats the resampling functions near both ends of the 64-bit tick range, where the distance
// between start and stop does not fit in a signed 64-bit number. 39 whole periods mean 40 samples
// for each function.
TEST_F(AnimCompatTest, ResamplingsAcrossTheWholeTimeRange)
{
    // 2^64 - 4 ticks at 10^7 s: 39 whole periods; the samples are computed here in 128 bits.
    const int64_t lo = kNearMinusInfinite, hi = kNearInfinite, period = Sec(1e7);
    std::vector<int64_t> expected;
    // The loop leaves only after t has passed hi, and one period beyond the last sample is already
    // outside 64 bits. The 128-bit counter makes that final step harmless.
    for (__int128 t = lo; t <= hi; t += period)
        expected.push_back(static_cast<int64_t>(t));
    // Makes a new curve for each use, because resampling in place replaces the keys and would
    // spoil the source for the next check. The key at 0 sits between the two extremes.
    auto keyed = [&] {
        FbxAnimCurve* c = Loose();
        for (const int64_t t : {lo, int64_t(0), hi})
            AddKey(c, t, 1.0f);
        return c;
    };
    FbxAnimCurve* target = Loose();
    AnimCompat::ResampleCurve(*keyed(), *target, FbxTimeValue(lo), FbxTimeValue(hi), FbxTimeValue(period),
                              KFCURVE_INTERPOLATION_LINEAR, 0, false);
    EXPECT_EQ(Times(target), expected);
    FbxAnimCurve* tangents = Loose();
    AnimCompat::ResampleCurveKeepTangents(*keyed(), *tangents, FbxTimeValue(lo), FbxTimeValue(hi),
                                          FbxTimeValue(period), false);
    EXPECT_EQ(Times(tangents), expected);
    FbxAnimCurve* inPlace = keyed();
    AnimCompat::ResampleCurveInPlace(*inPlace, FbxTimeValue(period), FbxTimeValue::MinusInfinite(),
                                     FbxTimeValue::Infinite(), true);
    // Snapping is requested in this call, yet the first sample is expected at lo itself, exactly
    // as for the two functions that were given the bounds directly.
    EXPECT_EQ(Times(inPlace), expected);
    // A start snapped up past the end of the range leaves nothing to sample.
    FbxAnimCurve* top = keyed();
    AnimCompat::ResampleCurveInPlace(*top, FbxTimeValue(period + 3), FbxTimeValue(hi - 5), FbxTimeValue::Infinite(),
                                     true);
    // With no sample to write, the curve keeps its three keys instead of ending up empty.
    EXPECT_EQ(Times(top), (std::vector<int64_t>{lo, 0, hi}));
}
