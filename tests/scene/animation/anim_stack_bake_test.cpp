/*
 * Builds animation stacks of one or two layers, bakes them with BakeLayers and checks the keys
 * written, the layers left over, the stack's local time span and the scene's current stack. The
 * tests put layers and curve nodes on the fixture's stack, bake, and read the result back through
 * the curve nodes or the evaluator. Values to compare with have to be sampled before the bake,
 * because it replaces the curves they come from. What an evaluator returns depends on the current
 * stack, so several tests make another stack current first and check that it is current again
 * afterwards.
 */
#include "scene/animation/anim_eval_fixture.h"

#include "object/value_holder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int64_t kSecond = FbxTimeValue::kTicksPerSecond;
// The division has to be exact. The tests expect 31 samples from 0 to kSecond; with a remainder,
// sample 30 would fall short of kSecond and a 32nd sample would still lie within one period of the
// stop.
constexpr int64_t kFrame = kSecond / 30;

// Shortcuts on top of the shared fixture. The two layer helpers look at stack_ alone, so a test
// that works with another stack has to ask that stack itself.
class AnimStackBakeTest : public AnimEvalTest {
protected:
    int32_t LayerCount() const { return stack_->MemberCountOf<FbxAnimLayer>(); }
    FbxAnimLayer* LayerAt(int32_t i) const { return stack_->MemberAtOf<FbxAnimLayer>(i); }

    // A custom animatable double on a plain object.
    FbxPropertyRef CustomDouble(const char* objectName, double value)
    {
        FbxObject* holder = FbxObject::CreateInContainer(scene_, objectName);
        FbxPropertyRef p =
            FbxPropertyRef::CreateOnObject(holder, FbxBuiltinDataType(FbxDataTypeIndex::Number), "Custom");
        // The flag is set by hand, before a test asks the new property for a curve node.
        p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        p.SetDouble(value);
        return p;
    }

    // Reads a property as a double at a time in ticks. The ASSERT macros return without a value
    // and so cannot be used in this function; a null result is recorded as a failure, 0 comes back
    // and the calling test goes on.
    double Value(const FbxPropertyRef& property, int64_t time)
    {
        double v = 0;
        const FbxValueHolder* holder = evaluator_->GetPropertyValue(property, FbxTimeValue(time));
        EXPECT_NE(holder, nullptr);
        if (holder) {
            EXPECT_TRUE(holder->GetAs(v));
        }
        return v;
    }
};

// Every channel of the curve node holds one key per sample time, each the expected value.
void ExpectKeys(FbxAnimCurveNode* curveNode, const std::vector<std::vector<double>>& expected, int64_t period)
{
    // A failed ASSERT ends this helper but not the test that called it. The size checks also
    // protect the indexing below: expected needs one list per channel, and each list one value per
    // key.
    ASSERT_NE(curveNode, nullptr);
    ASSERT_EQ(curveNode->GetChannelCount(), static_cast<int32_t>(expected.size()));
    for (int32_t c = 0; c < curveNode->GetChannelCount(); ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(curveNode->GetCurveCount(c), 1);
        FbxAnimCurve* curve = curveNode->GetCurve(c);
        const std::vector<double>& values = expected[c];
        ASSERT_EQ(curve->KeyGetCount(), static_cast<int32_t>(values.size()));
        for (int32_t i = 0; i < curve->KeyGetCount(); ++i) {
            // Times are compared tick for tick and counted from zero, so the helper fits only
            // bakes that start at time 0.
            EXPECT_EQ(curve->KeyGetTime(i).Get(), i * period);
            EXPECT_NEAR(curve->KeyGetValue(i), values[i], 1e-5);
            EXPECT_EQ(curve->KeyGetInterpolation(i), KFCURVE_INTERPOLATION_CUBIC);
        }
    }
}

// Follows a whole successful bake: build two layers, record what the evaluator blends, make
// another stack current, bake, then compare the keys, the layers and a fresh evaluation with the
// record.
TEST_F(AnimStackBakeTest, TwoLayersBecomeOneHoldingTheBlendedResult)
{
    FbxAnimLayer* base = Layer("Base");
    FbxAnimLayer* top = Layer("Top");
    FbxNode* node = Node("node");
    stack_->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(kSecond)));

    // Translation in both layers, the top one adding at half weight (its weight animated in
    // its own layer); visibility and a custom double only in the top layer; scaling only in
    // the base layer.
    FbxAnimCurveNode* baseT = node->lclTranslation.Ref().GetCurveNode(base, true);
    ASSERT_NE(baseT, nullptr);
    baseT->ConnectToChannel(Curve({{0.0, 0.0f}, {1.0, 3.0f}}), 0);
    baseT->ConnectToChannel(Curve({{0.0, 1.0f}, {1.0, 1.0f}}), 1);
    FbxAnimCurveNode* topT = node->lclTranslation.Ref().GetCurveNode(top, true);
    ASSERT_NE(topT, nullptr);
    topT->ConnectToChannel(Curve({{0.0, 2.0f}, {1.0, -2.0f}}), 0);
    topT->ConnectToChannel(Curve({{0.0, 0.0f}, {0.5, 4.0f}, {1.0, 0.0f}}), 2);
    // The weight is a percentage: 50 halves what the top layer adds.
    ASSERT_NE(Animate(top->Weight, top, {50.0f}), nullptr);
    FbxAnimCurveNode* visibility = node->visibility.Ref().GetCurveNode(top, true);
    ASSERT_NE(visibility, nullptr);
    visibility->ConnectToChannel(Curve({{0.0, 0.2f}, {1.0, 0.8f}}), 0);
    const FbxPropertyRef custom = CustomDouble("holder", 5.0);
    FbxAnimCurveNode* customNode = custom.GetCurveNode(top, true);
    ASSERT_NE(customNode, nullptr);
    customNode->ConnectToChannel(Curve({{0.0, 10.0f}, {1.0, 40.0f}}), 0);
    FbxAnimCurveNode* baseS = Animate(node->lclScaling.Ref(), base, {2, 2, 2});
    ASSERT_NE(baseS, nullptr);

    // What the evaluator blends before the bake.
    std::vector<std::vector<double>> translation(3), scaling(3), visible(1), customValues(1);
    // Takes 31 samples, both ends included, at the times the bake will visit. This has to happen
    // before the other stack becomes current and while both layers still exist.
    for (int64_t i = 0; i <= 30; ++i) {
        const FbxTimeValue t(i * kFrame);
        const FbxVec4 v = evaluator_->GetNodeLocalTranslation(node, t);
        for (int c = 0; c < 3; ++c)
            translation[c].push_back(v[c]);
        visible[0].push_back(Value(node->visibility.Ref(), t.Get()));
        customValues[0].push_back(Value(custom, t.Get()));
    }
    // The top layer really contributes: at 0.5 s, X = 1.5 + 0 / 2, Z = 4 / 2.
    EXPECT_NEAR(translation[0][15], 1.5, 1e-6);
    EXPECT_NEAR(translation[2][15], 2.0, 1e-6);

    // Another stack is current; the bake makes its own current only while it samples.
    FbxAnimStack* other = FbxAnimStack::CreateInContainer(scene_, "Other");
    scene_->SetCurrentAnimStack(other);
    ASSERT_TRUE(stack_->BakeLayers(evaluator_, FbxTimeValue(0), FbxTimeValue(kSecond), FbxTimeValue(kFrame)));
    EXPECT_EQ(scene_->CurrentAnimStack(), other);

    ASSERT_EQ(LayerCount(), 1);
    EXPECT_EQ(LayerAt(0), base);
    // The scene's count drops as well: the top layer is gone from the scene, not just taken out of
    // the stack.
    EXPECT_EQ(scene_->MemberCountOf<FbxAnimLayer>(), 1);
    // Here the baked span equals the local span, which therefore stays at one second even though
    // the scaling keys in the base layer run on to 10 s.
    EXPECT_EQ(stack_->GetLocalTimeSpan(), FbxTimeRange(FbxTimeValue(0), FbxTimeValue(kSecond)));

    // The base layer: the untouched scaling node, then the three baked properties; the top
    // layer's own weight is not carried over.
    ASSERT_EQ(base->MemberCountOf<FbxAnimCurveNode>(), 4);
    // Scaling was added to the base layer after translation, yet now comes first: the old
    // translation node has left the layer and the baked one stands behind scaling.
    EXPECT_EQ(base->MemberAtOf<FbxAnimCurveNode>(0), baseS);
    EXPECT_EQ(node->lclScaling.Ref().GetCurveNode(base), baseS);
    FbxAnimCurveNode* bakedT = node->lclTranslation.Ref().GetCurveNode(base);
    EXPECT_EQ(base->MemberAtOf<FbxAnimCurveNode>(1), bakedT);
    EXPECT_STREQ(bakedT->Name(), "T");
    ExpectKeys(bakedT, translation, kFrame);
    ExpectKeys(node->visibility.Ref().GetCurveNode(base), visible, kFrame);
    ExpectKeys(custom.GetCurveNode(base), customValues, kFrame);

    // Evaluated again, the one layer gives what the two gave.
    scene_->SetCurrentAnimStack(stack_);
    // These frames fall on baked keys, so the values must agree whatever the curves do between
    // keys.
    for (int64_t i : {0, 7, 15, 30}) {
        SCOPED_TRACE(i);
        ExpectXYZ(evaluator_->GetNodeLocalTranslation(node, FbxTimeValue(i * kFrame)), translation[0][i],
                  translation[1][i], translation[2][i], 1e-5);
        EXPECT_NEAR(Value(custom, i * kFrame), customValues[0][i], 1e-5);
        EXPECT_NEAR(Value(node->visibility.Ref(), i * kFrame), visible[0][i], 1e-5);
    }
}

// The bake covers 1 s to 2 s but the local span is 0 s to 4 s. As the two differ, the local span
// is set from what the base layer holds afterwards: rotation keys from 1 s to 2 s and scaling keys
// from 0 s to 10 s, together 0 s to 10 s.
TEST_F(AnimStackBakeTest, LocalSpanFollowsTheBaseLayerWhenTheBakeSpanDiffers)
{
    FbxAnimLayer* base = Layer("Base");
    FbxAnimLayer* top = Layer("Top");
    FbxNode* node = Node("node");
    stack_->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(4 * kSecond)));
    ASSERT_NE(Animate(node->lclRotation.Ref(), top, {90, 0, 0}), nullptr);
    // A base-only node keyed from 0 s to 10 s widens the union.
    ASSERT_NE(Animate(node->lclScaling.Ref(), base, {1, 1, 1}), nullptr);

    ASSERT_TRUE(stack_->BakeLayers(evaluator_, FbxTimeValue(kSecond), FbxTimeValue(2 * kSecond),
                                   FbxTimeValue(kSecond / 2)));
    EXPECT_EQ(stack_->GetLocalTimeSpan(), FbxTimeRange(FbxTimeValue(0), FbxTimeValue(10 * kSecond)));
    // Rotation was animated in the top layer alone, so the base layer has a node for it only
    // because the bake made one.
    FbxAnimCurveNode* baked = node->lclRotation.Ref().GetCurveNode(base);
    ASSERT_NE(baked, nullptr);
    FbxAnimCurve* x = baked->GetCurve(0);
    ASSERT_NE(x, nullptr);
    // The samples are at 1 s, 1.5 s and 2 s; one at 2.5 s would be a full period past the stop.
    // Key 1 is therefore the sample at 1.5 s.
    ASSERT_EQ(x->KeyGetCount(), 3);
    EXPECT_EQ(x->KeyGetTime(0).Get(), kSecond);
    EXPECT_EQ(x->KeyGetTime(2).Get(), 2 * kSecond);
    EXPECT_NEAR(x->KeyGetValue(1), 90.0, 1e-5);
}

// The samples lie 2^62 ticks apart over nearly all of int64_t. A fifth one would fall at 2^63 + 1,
// which the type cannot hold, so the bake must stop after four without wrapping round to a
// negative time.
TEST_F(AnimStackBakeTest, FewSamplesAcrossTheWholeTickRangeLandAtExactTimes)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kQuarter = int64_t{1} << 62;
    FbxAnimLayer* base = Layer("Base");
    FbxAnimLayer* top = Layer("Top");
    FbxNode* node = Node("node");
    ASSERT_NE(Animate(node->lclTranslation.Ref(), top, {7, 0, 0}), nullptr);
    stack_->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(kMin + 1), FbxTimeValue(kMax)));

    ASSERT_TRUE(stack_->BakeLayers(evaluator_, FbxTimeValue(kMin + 1), FbxTimeValue(kMax), FbxTimeValue(kQuarter)));
    FbxAnimCurveNode* baked = node->lclTranslation.Ref().GetCurveNode(base);
    ASSERT_NE(baked, nullptr);
    FbxAnimCurve* x = baked->GetCurve(0);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // -2^63 + 1 + i · 2^62, formed without passing through an overflowing product.
        const int64_t expected = i < 2 ? kMin + 1 + int64_t{i} * kQuarter : 1 + int64_t{i - 2} * kQuarter;
        EXPECT_EQ(x->KeyGetTime(i).Get(), expected);
        EXPECT_NEAR(x->KeyGetValue(i), 7.0, 1e-5);
    }
}

// An evaluator keeps results it has computed, so one that last worked under another stack could
// hand the bake an old value. The bake has to make it sample this stack afresh.
TEST_F(AnimStackBakeTest, AnEvaluatorOfItsOwnSamplesThisStackNotTheOneItLastSaw)
{
    FbxAnimLayer* base = Layer("Base");
    FbxAnimLayer* top = Layer("Top");
    FbxNode* node = Node("node");
    ASSERT_NE(Animate(node->lclTranslation.Ref(), top, {7, 0, 0}), nullptr);
    stack_->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(kSecond)));

    // Another stack moves the node elsewhere; a second evaluator of the scene caches that at 0.
    FbxAnimStack* other = FbxAnimStack::CreateInContainer(scene_, "Other");
    FbxAnimLayer* otherLayer = FbxAnimLayer::CreateInContainer(scene_, "OtherLayer");
    other->AddMember(otherLayer);
    ASSERT_NE(Animate(node->lclTranslation.Ref(), otherLayer, {-5, 0, 0}), nullptr);
    scene_->SetCurrentAnimStack(other);
    FbxAnimEvalClassic* own = FbxAnimEvalClassic::CreateInContainer(scene_, "own");
    ASSERT_NE(own, nullptr);
    // Besides checking -5, this call makes the evaluator hold a result for the node at time 0, the
    // very first time the bake samples.
    ExpectXYZ(own->GetNodeLocalTranslation(node, FbxTimeValue(0)), -5, 0, 0);

    ASSERT_TRUE(stack_->BakeLayers(own, FbxTimeValue(0), FbxTimeValue(kSecond), FbxTimeValue(kFrame)));
    EXPECT_EQ(scene_->CurrentAnimStack(), other);
    FbxAnimCurveNode* baked = node->lclTranslation.Ref().GetCurveNode(base);
    ASSERT_NE(baked, nullptr);
    ASSERT_NE(baked->GetCurve(0), nullptr);
    ASSERT_EQ(baked->GetCurve(0)->KeyGetCount(), 31);
    // Key 0 is the sample at time 0: a result left from the other stack would show here as -5.
    EXPECT_NEAR(baked->GetCurve(0)->KeyGetValue(0), 7.0, 1e-5);
}

// Goes through the reasons for refusing a bake and checks after each that layers, curve nodes,
// local span and current stack are as before. The cases share one scene, so a change made by one
// would also disturb those after it.
TEST_F(AnimStackBakeTest, RefusedBakesChangeNothing)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    FbxAnimLayer* base = Layer("Base");
    FbxAnimLayer* top = Layer("Top");
    FbxNode* node = Node("node");
    FbxAnimCurveNode* baseT = Animate(node->lclTranslation.Ref(), base, {1, 2, 3});
    FbxAnimCurveNode* topT = Animate(node->lclTranslation.Ref(), top, {4, 5, 6});
    ASSERT_NE(baseT, nullptr);
    ASSERT_NE(topT, nullptr);
    const FbxTimeRange span(FbxTimeValue(0), FbxTimeValue(kSecond));
    stack_->SetLocalTimeSpan(span);
    FbxAnimStack* other = FbxAnimStack::CreateInContainer(scene_, "Other");
    scene_->SetCurrentAnimStack(other);

    // A loose stack of two layers is refused for lack of a scene.
    FbxAnimStack* loose = FbxAnimStack::Create(manager_, "Loose");
    ASSERT_NE(loose, nullptr);
    FbxAnimLayer* looseLayers[2] = {FbxAnimLayer::Create(manager_, "A"), FbxAnimLayer::Create(manager_, "B")};
    for (FbxAnimLayer* layer : looseLayers)
        loose->AddMember(layer);
    ASSERT_EQ(loose->MemberCountOf<FbxAnimLayer>(), 2);

    struct Case {
        const char* what;
        FbxAnimStack* stack;
        bool withEvaluator;
        int64_t start, stop, period;
    };
    // The last three cases turn on the number of samples. From 0 to kMaxBakeSamples in steps of
    // one tick there is one sample more than the cap, since both ends count. With a start at 1 s,
    // a stop at 0 and a period of 1/30 s, the start is already more than a period past the stop
    // and no sample is left.
    const Case cases[] = {
        {"no evaluator", stack_, false, 0, kSecond, kFrame},
        {"no scene", loose, true, 0, kSecond, kFrame},
        {"zero period", stack_, true, 0, kSecond, 0},
        {"negative period", stack_, true, 0, kSecond, -kFrame},
        {"enormous span", stack_, true, kMin + 1, kMax, 1},
        {"more samples than the cap", stack_, true, 0, FbxAnimStack::kMaxBakeSamples, 1},
        {"no sample time at all", stack_, true, kSecond, 0, kFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.stack->BakeLayers(c.withEvaluator ? evaluator_ : nullptr, FbxTimeValue(c.start),
                                         FbxTimeValue(c.stop), FbxTimeValue(c.period)));
        EXPECT_EQ(scene_->CurrentAnimStack(), other);
        // The layer helpers look at stack_ even when the case bakes the loose stack; that one is
        // counted separately at the end of the loop.
        ASSERT_EQ(LayerCount(), 2);
        EXPECT_EQ(LayerAt(1), top);
        EXPECT_EQ(base->MemberCountOf<FbxAnimCurveNode>(), 1);
        EXPECT_EQ(node->lclTranslation.Ref().GetCurveNode(base), baseT);
        EXPECT_EQ(node->lclTranslation.Ref().GetCurveNode(top), topT);
        EXPECT_EQ(stack_->GetLocalTimeSpan(), span);
        EXPECT_EQ(loose->MemberCountOf<FbxAnimLayer>(), 2);
    }
    // The loose stack and its layers were created on the manager, outside the scene, so the test
    // disposes of them itself. The layers are still used after the stack is gone and must outlive
    // it.
    loose->Dispose();
    for (FbxAnimLayer* layer : looseLayers)
        layer->Dispose();

    // One layer: refused, its curve node kept.
    top->Dispose();
    ASSERT_EQ(LayerCount(), 1);
    EXPECT_FALSE(stack_->BakeLayers(evaluator_, FbxTimeValue(0), FbxTimeValue(kSecond), FbxTimeValue(kFrame)));
    EXPECT_EQ(node->lclTranslation.Ref().GetCurveNode(base), baseT);
    EXPECT_EQ(scene_->CurrentAnimStack(), other);
}

// Evaluator, scene, times and number of layers are all acceptable here, which leaves the lack of
// any curve node as the reason for the refusal.
TEST_F(AnimStackBakeTest, NothingAnimatedGivesFalseAndKeepsTheLayers)
{
    Layer("Base");
    Layer("Top");
    FbxAnimStack* other = FbxAnimStack::CreateInContainer(scene_, "Other");
    scene_->SetCurrentAnimStack(other);
    EXPECT_FALSE(stack_->BakeLayers(evaluator_, FbxTimeValue(0), FbxTimeValue(kSecond), FbxTimeValue(kFrame)));
    EXPECT_EQ(LayerCount(), 2);
    EXPECT_EQ(scene_->CurrentAnimStack(), other);
}

// The same translation node is a member of both layers, so a walk over the members of each layer
// meets it twice. The bake must still remove it once and leave a single new node in the base
// layer.
TEST_F(AnimStackBakeTest, ACurveNodeSharedByTwoLayersGoesOnce)
{
    FbxAnimLayer* base = Layer("Base");
    FbxAnimLayer* top = Layer("Top");
    FbxNode* node = Node("node");
    stack_->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(0), FbxTimeValue(kSecond)));
    FbxAnimCurveNode* shared = Animate(node->lclTranslation.Ref(), top, {1, 2, 3});
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(base->AddMember(shared));
    // Both layers add the same curves.
    ExpectXYZ(evaluator_->GetNodeLocalTranslation(node, At(0.5)), 2, 4, 6, 1e-6);

    ASSERT_TRUE(stack_->BakeLayers(evaluator_, FbxTimeValue(0), FbxTimeValue(kSecond), FbxTimeValue(kFrame)));
    EXPECT_EQ(LayerCount(), 1);
    ASSERT_EQ(base->MemberCountOf<FbxAnimCurveNode>(), 1);
    FbxAnimCurveNode* baked = node->lclTranslation.Ref().GetCurveNode(base);
    ASSERT_NE(baked, nullptr);
    ASSERT_NE(baked->GetCurve(2), nullptr);
    EXPECT_EQ(baked->GetCurve(2)->KeyGetCount(), 31);
    // Key 15 is at 0.5 s, where Z is 3 + 3 = 6. A value of 3 would mean that one of the two layers
    // had not been counted.
    EXPECT_NEAR(baked->GetCurve(2)->KeyGetValue(15), 6.0, 1e-5);
}

} // namespace
