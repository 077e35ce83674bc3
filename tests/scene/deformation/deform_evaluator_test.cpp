#include "scene/deformation/deform_evaluator.h"

#include "scene/animation/anim_eval_fixture.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

class DeformEvaluatorTest : public AnimEvalTest {
protected:
    void SetUp() override
    {
        AnimEvalTest::SetUp();
        layer_ = Layer();
        meshNode_ = Node("meshNode");
        mesh_ = FbxMesh::Create(scene_, "mesh");
        ASSERT_NE(mesh_, nullptr);
        meshNode_->SetNodeAttribute(mesh_);
    }

    void SetPoints(const std::vector<FbxVec4>& points)
    {
        ASSERT_TRUE(mesh_->InitControlPoints(static_cast<int32_t>(points.size())));
        for (size_t i = 0; i < points.size(); ++i)
            ASSERT_TRUE(mesh_->SetControlPointAt(points[i], static_cast<int32_t>(i)));
    }
    std::vector<FbxVec4> Points() const
    {
        return std::vector<FbxVec4>(mesh_->GetControlPoints(), mesh_->GetControlPoints() + mesh_->GetControlPointsCount());
    }

    FbxSkin* Skin(int32_t type)
    {
        FbxSkin* skin = FbxSkin::Create(scene_, "skin");
        skin->SetSkinningType(type);
        EXPECT_GE(mesh_->AddDeformer(skin), 0);
        return skin;
    }

    // A bone bound at the identity and now at (translation, rotation); a cluster of it with the
    // influences (point, weight).
    FbxCluster* Bone(FbxSkin* skin, const FbxVec4& translation, const FbxVec4& rotation, int32_t linkMode,
                     std::initializer_list<std::pair<int32_t, double>> influences)
    {
        FbxNode* bone = Node("bone");
        bone->lclTranslation.Set(FbxDouble3{{translation[0], translation[1], translation[2]}});
        bone->lclRotation.Set(FbxDouble3{{rotation[0], rotation[1], rotation[2]}});
        FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
        cluster->SetLink(bone);
        cluster->SetLinkMode(linkMode);
        cluster->SetTransformMatrix(FbxAffineMatrix44());
        cluster->SetTransformLinkMatrix(FbxAffineMatrix44());
        for (const auto& [p, w] : influences)
            cluster->AddControlPointIndex(p, w);
        EXPECT_TRUE(skin->AddCluster(cluster));
        return cluster;
    }

    // The skin pass on the control points, or on the points given (as a blend-shape pass
    // would leave them).
    std::vector<FbxVec4> Skinned(FbxPose* pose = nullptr, const FbxAffineMatrix44* global = nullptr,
                                 std::vector<FbxVec4> points = {})
    {
        DeformEvaluator evaluator;
        EXPECT_TRUE(evaluator.Init(meshNode_, mesh_));
        if (points.empty())
            points = Points();
        EXPECT_TRUE(evaluator.DeformSkin(points.data(), At(0), global, pose));
        return points;
    }

    static void ExpectPoint(const FbxVec4& actual, const FbxVec4& expected, double tolerance = 1e-9)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
    }
    static double Length3(const FbxVec4& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

    FbxAnimLayer* layer_ = nullptr;
    FbxNode* meshNode_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

TEST_F(DeformEvaluatorTest, LinearSkinningOfTwoClustersInEachLinkMode)
{
    const FbxVec4 tA(10, 0, 0), rA(0, 0, 0), tB(0, 5, 0), rB(0, 0, 90);
    const FbxAffineMatrix44 a = FbxAffineMatrix44::FromTRS(tA, rA, FbxVec4(1, 1, 1));
    const FbxAffineMatrix44 b = FbxAffineMatrix44::FromTRS(tB, rB, FbxVec4(1, 1, 1));
    const FbxVec4 p(1, 2, 3, 1);

    struct Case {
        int32_t mode;
        double wA, wB;
    };
    const Case cases[] = {
        {FbxCluster::kLinkNormalize, 0.5, 0.5},
        {FbxCluster::kLinkNormalize, 0.25, 0.25},
        {FbxCluster::kLinkTotalOne, 0.25, 0.25},
        {FbxCluster::kLinkAdditive, 0.25, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        SetPoints({p, FbxVec4(7, 7, 7, 1)});
        FbxSkin* skin = Skin(FbxSkin::kSkinningLinear);
        Bone(skin, tA, rA, c.mode, {{0, c.wA}});
        Bone(skin, tB, rB, c.mode, {{0, c.wB}});
        const std::vector<FbxVec4> out = Skinned();

        const FbxVec4 pa = a.TransformPoint(p), pb = b.TransformPoint(p);
        const double s = c.wA + c.wB;
        FbxVec4 expected;
        if (c.mode == FbxCluster::kLinkNormalize) {
            for (int k = 0; k < 3; ++k)
                expected[k] = (c.wA * pa[k] + c.wB * pb[k]) / s;
            expected[3] = 1.0 / s;
        } else if (c.mode == FbxCluster::kLinkTotalOne) {
            for (int k = 0; k < 3; ++k)
                expected[k] = c.wA * pa[k] + c.wB * pb[k] + (1 - s) * p[k];
            expected[3] = 1.0 + (1 - s);
        } else {
            // Each cluster blends its matrix with the identity, chained in order.
            const FbxVec4 afterA(c.wA * pa[0] + (1 - c.wA) * p[0], c.wA * pa[1] + (1 - c.wA) * p[1],
                                 c.wA * pa[2] + (1 - c.wA) * p[2], 1);
            const FbxVec4 afterB = b.TransformPoint(afterA);
            for (int k = 0; k < 3; ++k)
                expected[k] = c.wB * afterB[k] + (1 - c.wB) * afterA[k];
            expected[3] = 1.0;
        }
        ExpectPoint(out[0], expected);
        // A point without influence keeps its place.
        ExpectPoint(out[1], FbxVec4(7, 7, 7, 1));
    }
}

TEST_F(DeformEvaluatorTest, BadInfluencesAreIgnoredAndBindMatricesAreUndone)
{
    SetPoints({FbxVec4(1, 0, 0), FbxVec4(2, 0, 0)});
    FbxSkin* skin = Skin(FbxSkin::kSkinningLinear);
    FbxCluster* cluster = Bone(skin, FbxVec4(0, 3, 0), FbxVec4(), FbxCluster::kLinkNormalize, {{0, 1.0}, {1, 0.0}});
    // Bound at (0, 1, 0): the bone moved by (0, 2, 0) since.
    cluster->SetTransformLinkMatrix(FbxAffineMatrix44::FromTRS(FbxVec4(0, 1, 0), FbxVec4(), FbxVec4(1, 1, 1)));
    // Indices as a file may hold them: out of range both ways.
    ASSERT_TRUE(cluster->SetControlPointCount(4));
    cluster->GetControlPointIndices()[2] = 2;
    cluster->GetControlPointWeights()[2] = 1.0;
    cluster->GetControlPointIndices()[3] = -7;
    cluster->GetControlPointWeights()[3] = 1.0;
    // A cluster without link contributes nothing.
    FbxCluster* unlinked = FbxCluster::Create(scene_, "unlinked");
    unlinked->AddControlPointIndex(1, 1.0);
    ASSERT_TRUE(skin->AddCluster(unlinked));

    const std::vector<FbxVec4> out = Skinned();
    ExpectPoint(out[0], FbxVec4(1, 2, 0, 1));
    ExpectPoint(out[1], FbxVec4(2, 0, 0, 1));

    // A mesh global matrix moves the points into the mesh's space.
    const FbxAffineMatrix44 global = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 4), FbxVec4(), FbxVec4(1, 1, 1));
    ExpectPoint(Skinned(nullptr, &global)[0], FbxVec4(1, 2, -4, 1));

    // A bind pose holding the bone at its bind matrix gives the rest shape.
    FbxPose* pose = FbxPose::Create(scene_, "bind");
    pose->SetIsBindPose(true);
    ASSERT_GE(pose->Add(cluster->GetLink(), FbxMatrix44::FromTRS(FbxVec4(0, 1, 0), FbxVec4(), FbxVec4(1, 1, 1))), 0);
    ExpectPoint(Skinned(pose)[0], FbxVec4(1, 0, 0, 1));
}

TEST_F(DeformEvaluatorTest, DualQuaternionMatchesLinearForOneJointAndKeepsVolumeWhenTwisted)
{
    // One joint, rotated and moved: both skinnings are rigid and agree.
    SetPoints({FbxVec4(1, 2, 3), FbxVec4(-4, 0, 1), FbxVec4(0, 0, 0)});
    FbxSkin* skin = Skin(FbxSkin::kSkinningLinear);
    Bone(skin, FbxVec4(1, 5, 0), FbxVec4(30, 0, 90), FbxCluster::kLinkNormalize, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    const std::vector<FbxVec4> linear = Skinned();
    skin->SetSkinningType(FbxSkin::kSkinningDualQuaternion);
    const std::vector<FbxVec4> dual = Skinned();
    for (size_t i = 0; i < linear.size(); ++i)
        ExpectPoint(dual[i], linear[i]);
    ExpectPoint(dual[2], FbxVec4(1, 5, 0, 1));
    TearDown();

    // A twisted pair: half way between no twist and 120° about X. Linear blending shrinks the
    // point towards the axis; dual quaternions keep its distance.
    SetUp();
    SetPoints({FbxVec4(0, 1, 0)});
    skin = Skin(FbxSkin::kSkinningLinear);
    Bone(skin, FbxVec4(), FbxVec4(), FbxCluster::kLinkNormalize, {{0, 0.5}});
    Bone(skin, FbxVec4(), FbxVec4(120, 0, 0), FbxCluster::kLinkNormalize, {{0, 0.5}});
    EXPECT_NEAR(Length3(Skinned()[0]), 0.5, 1e-9);
    skin->SetSkinningType(FbxSkin::kSkinningDualQuaternion);
    const FbxVec4 twisted = Skinned()[0];
    EXPECT_NEAR(Length3(twisted), 1.0, 1e-9);
    EXPECT_NEAR(twisted[0], 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(twisted[1]), 0.5, 1e-9); // 60° about X
}

TEST_F(DeformEvaluatorTest, DualQuaternionLinkModesFollowTheWeightSum)
{
    // One cluster of weight 0.5 rotating 90° about Z.
    struct Case {
        int32_t mode;
        FbxVec4 expected;
    };
    const Case cases[] = {
        {FbxCluster::kLinkNormalize, FbxVec4(0, 1, 0, 2)},
        {FbxCluster::kLinkTotalOne, FbxVec4(0.5, 0.5, 0, 1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        SetPoints({FbxVec4(1, 0, 0)});
        FbxSkin* skin = Skin(FbxSkin::kSkinningDualQuaternion);
        Bone(skin, FbxVec4(), FbxVec4(0, 0, 90), c.mode, {{0, 0.5}});
        const FbxVec4 dual = Skinned()[0];
        ExpectPoint(dual, c.expected);
        skin->SetSkinningType(FbxSkin::kSkinningLinear);
        ExpectPoint(Skinned()[0], dual);
    }
}

TEST_F(DeformEvaluatorTest, BlendSkinningMixesByTheWeightOfEachIndex)
{
    // Point 4 has no influence.
    SetPoints({FbxVec4(0, 1, 0), FbxVec4(0, 2, 0), FbxVec4(0, 3, 0), FbxVec4(0, 4, 0), FbxVec4(0, 5, 0)});
    FbxSkin* skin = Skin(FbxSkin::kSkinningLinear);
    for (double angle : {0.0, 120.0})
        Bone(skin, FbxVec4(), FbxVec4(angle, 0, 0), FbxCluster::kLinkNormalize,
             {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}});
    const std::vector<FbxVec4> linear = Skinned();
    skin->SetSkinningType(FbxSkin::kSkinningDualQuaternion);
    const std::vector<FbxVec4> dual = Skinned();

    skin->SetSkinningType(FbxSkin::kSkinningBlend);
    // Listed out of order and with an index past the points; point 3 is not listed.
    skin->AddControlPointIndex(2, 0.25);
    skin->AddControlPointIndex(0, 0.0);
    skin->AddControlPointIndex(9, 1.0);
    skin->AddControlPointIndex(1, 1.0);
    const std::vector<FbxVec4> blend = Skinned();
    ExpectPoint(blend[0], linear[0]);
    ExpectPoint(blend[1], dual[1]);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(blend[2][c], 0.25 * dual[2][c] + 0.75 * linear[2][c], 1e-9);
    ExpectPoint(blend[3], linear[3]);
    ExpectPoint(blend[4], FbxVec4(0, 5, 0, 1));

    // Both halves start from the points handed in, so an earlier blend-shape pass is kept.
    std::vector<FbxVec4> moved = Points();
    moved[4] = FbxVec4(9, 9, 9, 1);
    ExpectPoint(Skinned(nullptr, nullptr, moved)[4], FbxVec4(9, 9, 9, 1));
}

TEST_F(DeformEvaluatorTest, BlendShapeChannelsFollowDeformPercentWithInBetweens)
{
    SetPoints({FbxVec4(0, 0, 0), FbxVec4(1, 0, 0)});
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh_->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    FbxShape* half = FbxShape::Create(scene_, "half");
    ASSERT_TRUE(half->InitControlPoints(2));
    half->SetControlPointAt(FbxVec4(0, 10, 0), 0);
    half->SetControlPointAt(FbxVec4(1, 10, 0), 1);
    FbxShape* full = FbxShape::Create(scene_, "full");
    // One point only: the second point has nothing to move towards.
    ASSERT_TRUE(full->InitControlPoints(1));
    full->SetControlPointAt(FbxVec4(0, 0, 20), 0);
    ASSERT_TRUE(channel->AddTargetShape(half, 50));
    ASSERT_TRUE(channel->AddTargetShape(full, 100));

    // A channel without a curve is skipped, whatever its static value.
    channel->deformPercent.Set(100.0);
    DeformEvaluator evaluator;
    ASSERT_TRUE(evaluator.Init(meshNode_, mesh_));
    std::vector<FbxVec4> points = Points();
    ASSERT_TRUE(evaluator.DeformBlendShapes(points.data(), At(0.5)));
    ExpectPoint(points[0], FbxVec4(0, 0, 0));

    // "DeformPercent" goes 0 → 150 over 1.5 s.
    FbxAnimCurveNode* curveNode = channel->deformPercent.GetCurveNode(layer_, true);
    ASSERT_NE(curveNode, nullptr);
    ASSERT_TRUE(curveNode->ConnectToChannel(Curve({{0.0, 0.0f}, {1.5, 150.0f}}), 0));

    struct Case {
        double seconds;
        FbxVec4 p0, p1;
    };
    const Case cases[] = {
        {0.0, FbxVec4(0, 0, 0), FbxVec4(1, 0, 0)},        // nothing at 0
        {0.25, FbxVec4(0, 5, 0), FbxVec4(1, 5, 0)},       // halfway to the first target
        {0.5, FbxVec4(0, 10, 0), FbxVec4(1, 10, 0)},      // first target reached
        {0.75, FbxVec4(0, 5, 10), FbxVec4(1, 5, 0)},      // half of each
        {1.0, FbxVec4(0, 0, 20), FbxVec4(1, 0, 0)},       // second target reached
        {1.5, FbxVec4(0, 0, 0), FbxVec4(1, 0, 0)},        // past the last full weight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        points = Points();
        ASSERT_TRUE(evaluator.DeformBlendShapes(points.data(), At(c.seconds)));
        ExpectPoint(points[0], FbxVec4(c.p0[0], c.p0[1], c.p0[2], 1), 1e-4);
        ExpectPoint(points[1], FbxVec4(c.p1[0], c.p1[1], c.p1[2], 1), 1e-4);
    }
}

TEST_F(DeformEvaluatorTest, InBetweensAreReachedAtTheirFullWeightsAndBlendContinuously)
{
    // One point at (2, 0, 0); each target moves it to one place. Shares are worked out by
    // hand: between full weights a < p <= b the lower target keeps (b - p) / (b - a), the
    // upper one gets (p - a) / (b - a); the base sits at 0.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FbxVec4 up(2, 10, 0), out(2, 0, 20);
    const FbxVec4 a(12, 0, 0), b(2, 10, 0), c(2, 0, 10);
    // A file's percentage is a float: 50.01 arrives as this.
    const double justPast = static_cast<double>(50.01f);
    const double share = (justPast - 50) / 50;
    struct Case {
        const char* what;
        std::vector<double> weights;
        std::vector<FbxVec4> targets;
        float percent;
        FbxVec4 expected;
    };
    const Case kCases[] = {
        {"one target, 0", {100}, {up}, 0, {2, 0, 0}},
        {"one target, 25", {100}, {up}, 25, {2, 2.5, 0}},
        {"one target, 50", {100}, {up}, 50, {2, 5, 0}},
        {"one target, 100", {100}, {up}, 100, {2, 10, 0}},
        {"one target, below 0", {100}, {up}, -10, {2, 0, 0}},
        {"one target, past its weight", {100}, {up}, 150, {2, 0, 0}},
        {"one target at 80, 40", {80}, {up}, 40, {2, 5, 0}},
        {"one target at 80, 80", {80}, {up}, 80, {2, 10, 0}},
        {"two, 0", {50, 100}, {up, out}, 0, {2, 0, 0}},
        {"two, 25", {50, 100}, {up, out}, 25, {2, 5, 0}},
        {"two, 50", {50, 100}, {up, out}, 50, {2, 10, 0}},
        {"two, 50.01", {50, 100}, {up, out}, 50.01f, {2, 10 * (1 - share), 20 * share}},
        {"two, 75", {50, 100}, {up, out}, 75, {2, 5, 10}},
        {"two, 100", {50, 100}, {up, out}, 100, {2, 0, 20}},
        {"three, 10", {20, 60, 100}, {a, b, c}, 10, {7, 0, 0}},
        {"three, 20", {20, 60, 100}, {a, b, c}, 20, {12, 0, 0}},
        {"three, 40", {20, 60, 100}, {a, b, c}, 40, {7, 5, 0}},
        {"three, 60", {20, 60, 100}, {a, b, c}, 60, {2, 10, 0}},
        {"three, 90", {20, 60, 100}, {a, b, c}, 90, {2, 2.5, 7.5}},
        {"three, 100", {20, 60, 100}, {a, b, c}, 100, {2, 0, 10}},
        // Weights from a file need not make sense; none may divide by a zero span.
        {"equal weights, 50", {50, 50}, {up, out}, 50, {2, 10, 0}},
        {"equal weights, 25", {50, 50}, {up, out}, 25, {2, 5, 0}},
        {"infinite weight", {50, inf}, {up, out}, 75, {2, 10, 0}},
        {"NaN weight", {nan, 100}, {up, out}, 75, {2, 0, 0}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        FbxNode* node = Node("node");
        FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
        node->SetNodeAttribute(mesh);
        ASSERT_TRUE(mesh->InitControlPoints(1));
        ASSERT_TRUE(mesh->SetControlPointAt(FbxVec4(2, 0, 0), 0));
        FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
        ASSERT_GE(mesh->AddDeformer(blendShape), 0);
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
        ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
        for (size_t i = 0; i < k.targets.size(); ++i) {
            FbxShape* shape = FbxShape::Create(scene_, "target");
            ASSERT_TRUE(shape->InitControlPoints(1));
            ASSERT_TRUE(shape->SetControlPointAt(k.targets[i], 0));
            ASSERT_TRUE(channel->AddTargetShape(shape, k.weights[i]));
        }
        FbxAnimCurveNode* curveNode = channel->deformPercent.GetCurveNode(layer_, true);
        ASSERT_NE(curveNode, nullptr);
        ASSERT_TRUE(curveNode->ConnectToChannel(Curve({{0.0, k.percent}, {10.0, k.percent}}), 0));

        DeformEvaluator evaluator;
        ASSERT_TRUE(evaluator.Init(node, mesh));
        FbxVec4 point(2, 0, 0);
        ASSERT_TRUE(evaluator.DeformBlendShapes(&point, At(1)));
        ExpectPoint(point, FbxVec4(k.expected[0], k.expected[1], k.expected[2], 1), 1e-9);
    }
}

TEST_F(DeformEvaluatorTest, LongListsOfChannelsTargetsAndPoseEntries)
{
    // One point; a blend shape of 40 channels at 50 %, channel c lifting the point by c + 1,
    // and a second one whose one channel has 30 targets at full weights 10, 20 … 300, target i
    // at z = i + 1, at 155 %: halfway from target 14 to target 15.
    SetPoints({FbxVec4(0, 0, 0)});
    FbxBlendShape* lifts = FbxBlendShape::Create(scene_, "lifts");
    ASSERT_GE(mesh_->AddDeformer(lifts), 0);
    for (int32_t c = 0; c < 40; ++c) {
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "lift");
        ASSERT_TRUE(lifts->AddBlendShapeChannel(channel));
        FbxShape* shape = FbxShape::Create(scene_, "lifted");
        ASSERT_TRUE(shape->InitControlPoints(1));
        ASSERT_TRUE(shape->SetControlPointAt(FbxVec4(0, c + 1, 0), 0));
        ASSERT_TRUE(channel->AddTargetShape(shape));
        ASSERT_TRUE(channel->deformPercent.GetCurveNode(layer_, true)->ConnectToChannel(Curve({{0.0, 50.0f}}), 0));
    }
    FbxBlendShape* steps = FbxBlendShape::Create(scene_, "steps");
    ASSERT_GE(mesh_->AddDeformer(steps), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "steps");
    ASSERT_TRUE(steps->AddBlendShapeChannel(channel));
    for (int32_t i = 0; i < 30; ++i) {
        FbxShape* shape = FbxShape::Create(scene_, "step");
        ASSERT_TRUE(shape->InitControlPoints(1));
        ASSERT_TRUE(shape->SetControlPointAt(FbxVec4(0, 0, i + 1), 0));
        ASSERT_TRUE(channel->AddTargetShape(shape, 10.0 * (i + 1)));
    }
    ASSERT_TRUE(channel->deformPercent.GetCurveNode(layer_, true)->ConnectToChannel(Curve({{0.0, 155.0f}}), 0));
    DeformEvaluator evaluator;
    ASSERT_TRUE(evaluator.Init(meshNode_, mesh_));
    FbxVec4 point(0, 0, 0);
    ASSERT_TRUE(evaluator.DeformBlendShapes(&point, At(0)));
    // The shares added in channel order, as the pass adds them: the same bits.
    double y = 0;
    for (int32_t c = 0; c < 40; ++c)
        y += (c + 1) * 0.5;
    const double t = (155.0 - 150.0) / (160.0 - 150.0);
    const double z = 15 * (1.0 - t) + 16 * t;
    EXPECT_EQ(point[0], 0.0);
    EXPECT_EQ(point[1], y);
    EXPECT_EQ(point[2], z);

    // A chain of 60 joints held by a rest pose as local entries one unit up each; a cluster on
    // the leaf carries point 0 up the whole chain.
    SetPoints({FbxVec4(1, 0, 0)});
    FbxSkin* skin = Skin(FbxSkin::kSkinningLinear);
    FbxPose* rest = FbxPose::Create(scene_, "rest");
    rest->SetIsBindPose(false);
    FbxNode* leaf = nullptr;
    for (int32_t i = 0; i < 60; ++i) {
        leaf = Node("joint", leaf);
        ASSERT_GE(rest->Add(leaf, FbxMatrix44::FromTRS(FbxVec4(0, 1, 0), FbxVec4(), FbxVec4(1, 1, 1)), true), 0);
    }
    FbxCluster* cluster = FbxCluster::Create(scene_, "leaf");
    cluster->SetLink(leaf);
    cluster->SetTransformMatrix(FbxAffineMatrix44());
    cluster->SetTransformLinkMatrix(FbxAffineMatrix44());
    cluster->AddControlPointIndex(0, 1.0);
    ASSERT_TRUE(skin->AddCluster(cluster));
    std::vector<FbxVec4> moved = Skinned(rest);
    EXPECT_EQ(moved[0], FbxVec4(1, 60, 0));

    // A bind pose of 50 bones, bone i at x = i moving point i; a 51st bone outside the pose is
    // evaluated where it stands.
    std::vector<FbxVec4> points(51, FbxVec4(0, 0, 0));
    SetPoints(points);
    mesh_->RemoveDeformer(mesh_->GetDeformerCount() - 1);
    skin = Skin(FbxSkin::kSkinningLinear);
    FbxPose* bind = FbxPose::Create(scene_, "bind");
    bind->SetIsBindPose(true);
    for (int32_t i = 0; i < 51; ++i) {
        FbxCluster* bone = Bone(skin, FbxVec4(0, 0, 7), FbxVec4(), FbxCluster::kLinkNormalize, {{i, 1.0}});
        if (i < 50) {
            ASSERT_GE(bind->Add(bone->GetLink(), FbxMatrix44::FromTRS(FbxVec4(i, 0, 0), FbxVec4(), FbxVec4(1, 1, 1))), 0);
        }
    }
    moved = Skinned(bind);
    for (int32_t i = 0; i < 51; ++i)
        EXPECT_EQ(moved[size_t(i)], i < 50 ? FbxVec4(i, 0, 0) : FbxVec4(0, 0, 7)) << i;
}

TEST_F(DeformEvaluatorTest, InitRefusesAndPassesThenAnswerFalse)
{
    SetPoints({FbxVec4(1, 0, 0)});
    FbxSkin* skin = Skin(FbxSkin::kSkinningLinear);
    Bone(skin, FbxVec4(1, 0, 0), FbxVec4(), FbxCluster::kLinkNormalize, {{0, 1.0}});
    FbxVec4 point(1, 0, 0);

    DeformEvaluator evaluator;
    EXPECT_FALSE(evaluator.Init(nullptr, mesh_));
    EXPECT_FALSE(evaluator.Init(meshNode_, nullptr));
    // A geometry that the node does not carry.
    FbxMesh* other = FbxMesh::Create(scene_, "other");
    EXPECT_FALSE(evaluator.Init(meshNode_, other));
    EXPECT_FALSE(evaluator.DeformSkin(&point, At(0)));
    EXPECT_FALSE(evaluator.DeformBlendShapes(&point, At(0)));

    // A scene without an animation stack.
    FbxScene* bare = FbxScene::Create(manager_, "bare");
    FbxNode* node = FbxNode::Create(bare, "node");
    bare->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(bare, "mesh");
    node->SetNodeAttribute(mesh);
    EXPECT_FALSE(evaluator.Init(node, mesh));
    EXPECT_FALSE(evaluator.DeformSkin(&point, At(0)));
    bare->Dispose(true);

    // Initialised: null points still refuse, and a geometry without skin refuses the skin pass.
    ASSERT_TRUE(evaluator.Init(meshNode_, mesh_));
    EXPECT_FALSE(evaluator.DeformSkin(nullptr, At(0)));
    EXPECT_FALSE(evaluator.DeformBlendShapes(nullptr, At(0)));
    EXPECT_TRUE(evaluator.DeformSkin(&point, At(0)));
    ExpectPoint(point, FbxVec4(2, 0, 0, 1));
    mesh_->RemoveDeformer(0);
    ASSERT_TRUE(evaluator.Init(meshNode_, mesh_));
    EXPECT_FALSE(evaluator.DeformSkin(&point, At(0)));
}

TEST_F(DeformEvaluatorTest, GlobalPositionFromPosesAndTheGeometricMatrix)
{
    FbxNode* parent = Node("parent");
    parent->lclTranslation.Set(FbxDouble3{{100, 0, 0}});
    FbxNode* child = Node("child", parent);
    child->lclTranslation.Set(FbxDouble3{{0, 1, 0}});
    const FbxMatrix44 local = FbxMatrix44::FromTRS(FbxVec4(0, 0, 3), FbxVec4(), FbxVec4(1, 1, 1));

    // Evaluated without pose, or when the pose lacks the node.
    ExpectXYZ(GetGlobalPosition(child, At(0)).GetTranslation(), 100, 1, 0);
    FbxPose* rest = FbxPose::Create(scene_, "rest");
    rest->SetIsBindPose(false);
    ExpectXYZ(GetGlobalPosition(child, At(0), rest).GetTranslation(), 100, 1, 0);

    // A local rest entry sits on the parent's global matrix: evaluated, given, or from the pose.
    ASSERT_GE(rest->Add(child, local, true), 0);
    ExpectXYZ(GetGlobalPosition(child, At(0), rest).GetTranslation(), 100, 0, 3);
    const FbxAffineMatrix44 given = FbxAffineMatrix44::FromTRS(FbxVec4(5, 0, 0), FbxVec4(), FbxVec4(1, 1, 1));
    ExpectXYZ(GetGlobalPosition(child, At(0), rest, &given).GetTranslation(), 5, 0, 3);
    ASSERT_GE(rest->Add(parent, FbxMatrix44::FromTRS(FbxVec4(0, 7, 0), FbxVec4(), FbxVec4(1, 1, 1)), true), 0);
    ExpectXYZ(GetGlobalPosition(child, At(0), rest).GetTranslation(), 0, 7, 3);

    // A bind pose's entry is global even when flagged local.
    FbxPose* bind = FbxPose::Create(scene_, "bind");
    bind->SetIsBindPose(true);
    ASSERT_GE(bind->Add(child, local, true), 0);
    ExpectXYZ(GetGlobalPosition(child, At(0), bind).GetTranslation(), 0, 0, 3);
    ExpectXYZ(GetPoseMatrix(bind, 0).GetTranslation(), 0, 0, 3);
    EXPECT_TRUE(GetPoseMatrix(bind, 5).IsIdentity());

    EXPECT_TRUE(GetGeometricMatrix(child).IsIdentity());
    child->SetGeometricTranslation(0, FbxVec4(1, 2, 3));
    child->SetGeometricScaling(0, FbxVec4(2, 2, 2));
    const FbxAffineMatrix44 geometric = GetGeometricMatrix(child);
    ExpectXYZ(geometric.GetTranslation(), 1, 2, 3);
    ExpectXYZ(geometric.GetScaling(), 2, 2, 2);
}

} // namespace
