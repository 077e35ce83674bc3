#include "scene/animation/anim_eval_classic.h"

#include "foundation/quaternion.h"
#include "object/value_holder.h"
#include "scene/animation/anim_eval_fixture.h"

#include <cmath>

namespace {

using AnimEvalClassicTest = AnimEvalTest;

TEST(BlendTable, ComponentsAndScalingPerMode)
{
    struct Case {
        const char* what;
        int kind; // 0 components, 1 scaling multiplicative, 2 scaling additive
        int32_t mode;
        double r;
        double v;
        double w;
        double expected;
    };
    const Case kCases[] = {
        {"additive", 0, 0, 1, 4, 0.5, 3},
        {"override", 0, 1, 1, 4, 0.5, 2},
        {"override passthrough", 0, 2, 1, 4, 0.25, 1.75},
        {"other mode", 0, 7, 1, 4, 0.5, 1},
        {"multiply additive", 1, 0, 3, 4, 0.5, 6},
        {"multiply override of -2", 1, 1, 5, -2, 1, 2},
        {"multiply override from 0", 1, 1, 0, 9, 0.5, 3},
        {"multiply passthrough", 1, 2, 4, 16, 0.5, 8},
        {"multiply keeps no sign", 1, 0, -3, -2, 1, 6},
        {"multiply other mode", 1, 5, 3, 4, 1, 3},
        {"scale additive", 2, 0, 1, 4, 0.5, 3},
        {"scale override", 2, 1, 1, -2, 1, -2},
        {"scale passthrough", 2, 2, 1, 4, 0.25, 1.75},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        double r[3] = {c.r, c.r, c.r};
        const double v[2] = {c.v, c.v};
        if (c.kind == 0)
            BlendComponents(r, 3, v, 2, c.w, c.mode);
        else
            BlendScaling(r, 3, v, 2, c.w, c.mode, c.kind == 1 ? 0 : 1);
        EXPECT_DOUBLE_EQ(r[0], c.expected);
        EXPECT_DOUBLE_EQ(r[1], c.expected);
        EXPECT_EQ(r[2], c.r); // beyond the layer's channels
    }
    double r[1] = {2};
    const double v[1] = {3};
    BlendScaling(r, 1, v, 1, 1, 0, 9); // unknown accumulation
    EXPECT_EQ(r[0], 2);
}

TEST(BlendTable, RotationThroughQuaternionsOrPerChannel)
{
    struct Case {
        const char* what;
        int32_t mode;
        int32_t accumulation;
        double r[3];
        double v[3];
        double w;
        double expected[3];
    };
    const Case kCases[] = {
        {"quaternion override brings 370 back as 10", 1, 0, {5, 6, 7}, {370, 0, 0}, 1, {10, 0, 0}},
        {"quaternion override at half weight", 1, 0, {5, 6, 7}, {0, 0, 80}, 0.5, {0, 0, 40}},
        {"quaternion additive about one axis", 0, 0, {0, 0, 30}, {0, 0, 40}, 0.5, {0, 0, 50}},
        {"quaternion passthrough", 2, 0, {0, 20, 0}, {0, 60, 0}, 0.5, {0, 40, 0}},
        {"quaternion other mode gives zero", 4, 0, {5, 6, 7}, {1, 2, 3}, 1, {0, 0, 0}},
        {"per channel additive", 0, 1, {370, 0, 0}, {20, 0, 0}, 0.5, {380, 0, 0}},
        {"per channel other mode", 4, 1, {5, 6, 7}, {1, 2, 3}, 1, {5, 6, 7}},
        {"unknown accumulation", 1, 3, {5, 6, 7}, {1, 2, 3}, 1, {5, 6, 7}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        double r[3] = {c.r[0], c.r[1], c.r[2]};
        BlendRotation(r, 3, c.v, 3, c.w, c.mode, c.accumulation, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], c.expected[i], 1e-9);
    }
    // Quaternion accumulation answers in the rotation order asked for.
    double r[3] = {0, 0, 0};
    const double v[3] = {30, 40, 50};
    BlendRotation(r, 3, v, 3, 1, 1, 0, 5);
    FbxAffineMatrix44 expected, got;
    FbxRotationOrder(5).EulerToMatrix(expected, FbxVec4(30, 40, 50, 0));
    FbxRotationOrder(5).EulerToMatrix(got, FbxVec4(r[0], r[1], r[2], 0));
    EXPECT_EQ(got.Compare(expected, 1e-9), 0);
}

TEST(BlendTable, QuaternionPowerAndSlerp)
{
    // W a rounding step past 1 must not turn the result into NaN.
    const FbxQuat past(0, 0, 0, 1.0000000000000002);
    const FbxQuat p = past.Power(0.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(std::isnan(p[i]));
    const FbxQuat quarter = FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0, 0), 90);
    EXPECT_TRUE(quarter.Power(0.5).Equals(FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0, 0), 45)));
    EXPECT_TRUE(quarter.Power(0).Equals(FbxQuat()));
    EXPECT_TRUE(FbxQuat().Slerp(quarter, 1).Equals(quarter));
    EXPECT_TRUE(FbxQuat().Slerp(quarter, 0).Equals(FbxQuat()));
}

TEST_F(AnimEvalClassicTest, LayersBlendForNodesAndProperties)
{
    struct Case {
        const char* what;
        bool firstMuted;
        bool firstEmpty;
        double secondWeight;
        int32_t secondMode;
        bool bypass;
        double expectedX; // node translation X
    };
    // Layer 1 animates X to 2 with weight 50; layer 2 to 8 with the case's weight and mode.
    const Case kCases[] = {
        {"first ignores its weight, second adds", false, false, 100, 0, false, 10},
        {"second overrides at half", false, false, 50, 1, false, 4},
        {"passthrough at quarter", false, false, 25, 2, false, 3.5},
        {"bypass forces override", false, false, 50, 0, true, 4},
        {"muted first: the second is first", true, false, 50, 0, false, 8},
        {"empty first: the second is first", false, true, 50, 0, false, 8},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, c.what);
        FbxAnimLayer* first = FbxAnimLayer::CreateInContainer(scene_, "first");
        FbxAnimLayer* second = FbxAnimLayer::CreateInContainer(scene_, "second");
        stack->AddMember(first);
        stack->AddMember(second);
        scene_->SetCurrentAnimStack(stack);
        FbxNode* node = Node("node");
        node->lclTranslation.Set(FbxDouble3{{100, 100, 100}});
        if (!c.firstEmpty)
            Animate(node->lclTranslation.Ref(), first, {2, 0, 0});
        Animate(node->lclTranslation.Ref(), second, {8, 0, 0});
        first->Weight.Set(50.0);
        first->Mute.Set(c.firstMuted);
        second->Weight.Set(c.secondWeight);
        second->BlendMode.Set(c.secondMode == 0 && c.bypass ? 0 : c.secondMode);
        second->SetBlendModeBypass(static_cast<int32_t>(FbxValueType::Vector), c.bypass);
        ExpectXYZ(node->EvaluateLocalTranslation(At(1)), c.expectedX, 0, 0);
    }

    // A property blends every layer with its weight, the first included.
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "property");
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "only");
    stack->AddMember(layer);
    scene_->SetCurrentAnimStack(stack);
    FbxNode* node = Node("node");
    Animate(node->lclTranslation.Ref(), layer, {6, 0, 0});
    Animate(node->visibility.Ref(), layer, {0.8f});
    layer->Weight.Set(50.0);
    ExpectXYZ(node->EvaluateLocalTranslation(At(1)), 6, 0, 0);
    double visibility = 0;
    ASSERT_TRUE(evaluator_->GetPropertyValue(node->visibility.Ref(), At(1))->GetAs(visibility));
    EXPECT_NEAR(visibility, 0.4, 1e-6);
    // The weight's own curve node wins over its value.
    Animate(layer->Weight, layer, {25});
    ASSERT_TRUE(evaluator_->GetPropertyValue(node->visibility.Ref(), At(2))->GetAs(visibility));
    EXPECT_NEAR(visibility, 0.2, 1e-6);
}

TEST_F(AnimEvalClassicTest, ScalingAnimatedOnlyInALaterLayerDoesNotCollapse)
{
    FbxAnimLayer* base = Layer("base");
    FbxAnimLayer* later = Layer("later");
    FbxNode* node = Node("node");
    node->lclScaling.Set(FbxDouble3{{5, 5, 5}});
    Animate(node->lclTranslation.Ref(), base, {1, 0, 0});
    Animate(node->lclScaling.Ref(), later, {2, -3, 1});
    ExpectXYZ(node->EvaluateLocalScaling(At(1)), 2, 3, 1);
    ExpectXYZ(node->EvaluateGlobalTransform(At(1)).GetScaling(), 2, 3, 1);
    // A scale accumulated additively starts from one as well.
    later->ScaleAccumulationMode.Set(FbxAnimLayer::ScaleAdditive);
    ExpectXYZ(node->EvaluateLocalScaling(At(2)), 3, -2, 2);
}

TEST_F(AnimEvalClassicTest, RotationSpaceAppliesWhileRotationIsActive)
{
    FbxNode* node = Node("node");
    node->rotationOrder.Set(4);
    node->preRotation.Set(FbxDouble3{{0, 0, 90}});
    node->lclRotation.Set(FbxDouble3{{10, 20, 30}});
    node->UpdatePivotsFromProperties();
    FbxAffineMatrix44 plain;
    plain.SetRotationRows(FbxVec4(10, 20, 30));
    EXPECT_EQ(node->EvaluateLocalTransform(At(0)).Compare(plain, 1e-12), 0);

    node->SetRotationActive(true);
    FbxAffineMatrix44 ordered;
    FbxRotationOrder(4).EulerToMatrix(ordered, FbxVec4(10, 20, 30));
    FbxAffineMatrix44 pre;
    pre.SetRotationRows(FbxVec4(0, 0, 90));
    EXPECT_EQ(node->EvaluateLocalTransform(At(0)).Compare(pre.Multiply(ordered), 1e-12), 0);
}

TEST_F(AnimEvalClassicTest, InheritTypeFollowsTheProperty)
{
    FbxNode* parent = Node("parent");
    parent->lclScaling.Set(FbxDouble3{{1, 2, 3}});
    FbxNode* viaSetter = Node("setter", parent);
    FbxNode* viaProperty = Node("property", parent);
    for (FbxNode* n : {viaSetter, viaProperty})
        n->lclRotation.Set(FbxDouble3{{0, 30, 45}});
    for (int32_t type : {1, 2, 0}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(viaSetter->SetTransformInheritType(type) || type == 0);
        viaProperty->inheritType.Set(type); // as a reader writes it
        EXPECT_EQ(viaProperty->EvaluateGlobalTransform(At(0)).Compare(viaSetter->EvaluateGlobalTransform(At(0)), 1e-12),
                  0);
    }
    FbxAffineMatrix44 rrss = viaSetter->EvaluateGlobalTransform(At(0));
    viaSetter->SetTransformInheritType(1);
    EXPECT_NE(viaSetter->EvaluateGlobalTransform(At(0)).Compare(rrss, 1e-6), 0);
}

TEST_F(AnimEvalClassicTest, LookAtAimsTheXAxis)
{
    FbxNode* node = Node("camera");
    FbxNode* target = Node("target");
    FbxNode* up = Node("up");
    target->lclTranslation.Set(FbxDouble3{{0, 0, 5}});
    ASSERT_TRUE(node->SetLookAtNode(target));
    const FbxAffineMatrix44& aimed = node->EvaluateGlobalTransform(At(0), 0, true, true);
    ExpectXYZ(aimed.GetRow(0), 0, 0, 1);
    ExpectXYZ(aimed.GetRow(1), 0, 1, 0);
    ExpectXYZ(aimed.GetRow(2), -1, 0, 0);

    // An up-vector node on the line of sight leaves no up or side axis.
    up->lclTranslation.Set(FbxDouble3{{0, 0, 9}});
    ASSERT_TRUE(node->SetUpVectorNode(up));
    const FbxAffineMatrix44& degenerate = node->EvaluateGlobalTransform(At(0), 0, true, true);
    ExpectXYZ(degenerate.GetRow(0), 0, 0, 1);
    ExpectXYZ(degenerate.GetRow(1), 0, 0, 0);
    ExpectXYZ(degenerate.GetRow(2), 0, 0, 0);
}

} // namespace
