#include "scene/node/node.h"

#include "foundation/time.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

FbxTimeValue Seconds(double s)
{
    return FbxTimeValue(std::llround(s * double(FbxTimeValue::kTicksPerSecond)));
}

const FbxTimeValue kNow(0);

FbxDouble3 D3(double x, double y, double z)
{
    return FbxDouble3{{x, y, z}};
}

template <class Matrix>
double MaxDifference(const Matrix& a, const Matrix& b)
{
    double worst = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::fabs(a.Get(r, c) - b.Get(r, c)));
    return worst;
}

double MaxDifference(const FbxVec4& a, const FbxVec4& b)
{
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

// True when X, Y or Z differs from value.
bool DiffersFromDefault(const FbxVec4& v, double value)
{
    return v[0] != value || v[1] != value || v[2] != value;
}

class PivotConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        (parent ? parent : scene_->RootNode())->AddChild(node);
        return node;
    }

    FbxMesh* Mesh(std::initializer_list<FbxVec4> points)
    {
        FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
        EXPECT_TRUE(mesh->InitControlPoints(int32_t(points.size())));
        int32_t i = 0;
        for (const FbxVec4& p : points)
            EXPECT_TRUE(mesh->SetControlPointAt(p, i++));
        return mesh;
    }

    // Where the node puts its mesh's points in the world: global · geometric · point.
    static std::vector<FbxVec4> WorldPoints(FbxNode* node)
    {
        FbxAffineMatrix44 geometric;
        geometric.SetTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                         node->GetGeometricScaling(0));
        const FbxAffineMatrix44 m = node->EvaluateGlobalTransform(kNow, 0, false, true).Multiply(geometric);
        std::vector<FbxVec4> points;
        FbxMesh* mesh = node->GetMesh();
        for (int32_t i = 0; mesh && i < mesh->GetControlPointsCount(); ++i)
            points.push_back(m.TransformPoint(mesh->GetControlPoints()[i]));
        return points;
    }

    // A channel curve on the property's curve node in the layer, with linear keys.
    FbxAnimCurve* Animate(FbxMemberPropertyT<FbxDouble3>& property, FbxAnimLayer* layer, int32_t channel,
                          std::initializer_list<std::pair<double, float>> keys)
    {
        FbxAnimCurveNode* curveNode = nullptr;
        for (int32_t i = 0; i < property.Ref().SourceObjectCountUnfiltered(); ++i)
            if (FbxObject* source = property.Ref().SourceObjectAtUnfiltered(i); source->Is<FbxAnimCurveNode>())
                curveNode = static_cast<FbxAnimCurveNode*>(source);
        if (!curveNode) {
            curveNode = FbxAnimCurveNode::CreateTypedCurveNode(property.Ref(), scene_);
            EXPECT_TRUE(layer->AddMember(curveNode));
            EXPECT_TRUE(property.Ref().LinkSource(curveNode));
        }
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
        EXPECT_TRUE(curveNode->ConnectToChannel(curve, channel));
        int32_t index = 0;
        for (const auto& [t, v] : keys)
            curve->KeySetAll(index++, Seconds(t), v, KFCURVE_INTERPOLATION_LINEAR);
        return curve;
    }

    FbxAnimLayer* NewStack()
    {
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
        EXPECT_TRUE(stack->AddMember(layer));
        return layer;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// Random pivot values on a node. Scaling is uniform: the evaluator composes a non-uniform
// parent scale with the child's rotation as a scale-shear that no pivot-free local value set
// can reproduce.
void Randomise(FbxNode* node, std::mt19937& rng)
{
    std::uniform_real_distribution<double> position(-5.0, 5.0);
    std::uniform_real_distribution<double> angle(-170.0, 170.0);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    std::uniform_int_distribution<int> order(0, 5);
    std::uniform_int_distribution<int> coin(0, 3);
    auto vec = [&](auto& d) { return FbxVec4(d(rng), d(rng), d(rng)); };

    const FbxVec4 t = vec(position);
    const FbxVec4 r = vec(angle);
    const double s = scale(rng);
    node->lclTranslation.Set(D3(t[0], t[1], t[2]));
    node->lclRotation.Set(D3(r[0], r[1], r[2]));
    node->lclScaling.Set(D3(s, s, s));
    node->SetRotationOffset(0, vec(position));
    node->SetRotationPivot(0, vec(position));
    node->SetScalingOffset(0, vec(position));
    node->SetScalingPivot(0, vec(position));
    node->SetPreRotation(0, vec(angle));
    node->SetPostRotation(0, vec(angle));
    node->SetRotationOrder(0, order(rng));
    node->SetGeometricTranslation(0, vec(position));
    node->SetGeometricRotation(0, vec(angle));
    node->SetGeometricScaling(0, FbxVec4(scale(rng), scale(rng), scale(rng)));
    // Mostly active: an inactive rotation ignores pre-, post-rotation and order alike.
    node->SetRotationActive(coin(rng) != 0);
}

TEST_F(PivotConversionTest, ConversionKeepsTheSceneWhereItWas)
{
    std::mt19937 rng(20261216);
    constexpr int kCases = 300;
    for (int n = 0; n < kCases; ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        const bool toNodeCenter = (n % 2) == 0;
        FbxNode* parent = Node("parent");
        FbxNode* child = Node("child", parent);
        Randomise(parent, rng);
        Randomise(child, rng);
        ASSERT_TRUE(parent->AddNodeAttribute(Mesh({FbxVec4(1, 2, 3), FbxVec4(-1, 0.5, 2), FbxVec4(0, 0, 0)})));
        ASSERT_TRUE(child->AddNodeAttribute(Mesh({FbxVec4(-2, 1, 0), FbxVec4(0.25, -3, 1)})));

        const FbxAffineMatrix44 parentBefore = parent->EvaluateGlobalTransform(kNow, 0, false, true);
        const FbxAffineMatrix44 childBefore = child->EvaluateGlobalTransform(kNow, 0, false, true);
        const std::vector<FbxVec4> parentPoints = WorldPoints(parent);
        const std::vector<FbxVec4> childPoints = WorldPoints(child);

        ASSERT_TRUE(parent->ResetPivotSetAndConvertAnimation(30.0, false, toNodeCenter, false));

        // Every pivot value is back at its default...
        for (FbxNode* node : {parent, child}) {
            EXPECT_FALSE(DiffersFromDefault(node->GetRotationOffset(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetRotationPivot(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetScalingPivot(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetPreRotation(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetPostRotation(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetGeometricTranslation(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetGeometricScaling(0), 1));
        }
        // ...yet the meshes are where they were, and with the pivots left in place the nodes too.
        const std::vector<FbxVec4> parentAfter = WorldPoints(parent);
        const std::vector<FbxVec4> childAfter = WorldPoints(child);
        ASSERT_EQ(parentAfter.size(), parentPoints.size());
        ASSERT_EQ(childAfter.size(), childPoints.size());
        for (size_t i = 0; i < parentPoints.size(); ++i)
            EXPECT_LT(MaxDifference(parentAfter[i], parentPoints[i]), 1e-6);
        for (size_t i = 0; i < childPoints.size(); ++i)
            EXPECT_LT(MaxDifference(childAfter[i], childPoints[i]), 1e-6);
        if (toNodeCenter) {
            EXPECT_LT(MaxDifference(parent->EvaluateGlobalTransform(kNow, 0, false, true), parentBefore), 1e-6);
            EXPECT_LT(MaxDifference(child->EvaluateGlobalTransform(kNow, 0, false, true), childBefore), 1e-6);
        }
        if (HasFailure())
            break;
        scene_->RootNode()->RemoveChild(parent);
    }
}

TEST_F(PivotConversionTest, AnimatedRotationIsResampledIntoTheSameMotion)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("arm");
    node->SetRotationActive(true);
    node->SetPreRotation(0, FbxVec4(0, 0, 90));
    node->SetRotationPivot(0, FbxVec4(0, 1, 0));
    node->SetRotationOffset(0, FbxVec4(1, 0, 0));
    node->SetRotationOrder(0, 3);
    Animate(node->lclRotation, layer, 0, {{0.0, 0.0f}, {1.0, 90.0f}});
    Animate(node->lclRotation, layer, 1, {{0.0, 10.0f}, {1.0, -40.0f}});
    Animate(node->lclTranslation, layer, 2, {{0.0, 0.0f}, {1.0, 5.0f}});
    FbxAnimCurveNode* rotation = nullptr;
    FbxAnimCurveNode* translation = nullptr;
    for (int32_t i = 0; i < node->lclRotation.Ref().SourceObjectCountUnfiltered(); ++i)
        rotation = static_cast<FbxAnimCurveNode*>(node->lclRotation.Ref().SourceObjectAtUnfiltered(i));
    for (int32_t i = 0; i < node->lclTranslation.Ref().SourceObjectCountUnfiltered(); ++i)
        translation = static_cast<FbxAnimCurveNode*>(node->lclTranslation.Ref().SourceObjectAtUnfiltered(i));
    ASSERT_NE(rotation, nullptr);
    ASSERT_NE(translation, nullptr);

    // The node's global transform at a time, its local values read from the curves (or the
    // channel values where a channel has none).
    auto poseAt = [&](double seconds) {
        const FbxTimeValue t = Seconds(seconds);
        auto values = [&](FbxAnimCurveNode* n, double fallback) {
            double v[3];
            for (int k = 0; k < 3; ++k) {
                FbxAnimCurve* curve = n->GetCurve(k, 0);
                v[k] = curve && curve->KeyGetCount() > 0 ? curve->Evaluate(t) : n->GetChannelValue(k, float(fallback));
            }
            return D3(v[0], v[1], v[2]);
        };
        node->lclTranslation.Set(values(translation, 0));
        node->lclRotation.Set(values(rotation, 0));
        return node->EvaluateGlobalTransform(t, 0, false, true);
    };
    std::vector<FbxAffineMatrix44> before;
    for (int frame = 0; frame <= 30; frame += 3)
        before.push_back(poseAt(frame / 30.0));

    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(30.0, false, true, false));

    EXPECT_FALSE(node->rotationActive.Get() && node->GetTransform().GetRotationLimits().GetActive() &&
                 node->GetTransform().HasPreRotation());
    for (int frame = 0, i = 0; frame <= 30; frame += 3, ++i) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Keys are single precision.
        EXPECT_LT(MaxDifference(poseAt(frame / 30.0), before[size_t(i)]), 1e-4);
    }
    // The curves were resampled at the frame rate: 31 keys over one second.
    EXPECT_EQ(rotation->GetCurve(2, 0)->KeyGetCount(), 31);
}

TEST_F(PivotConversionTest, RotationOffsetMovesEveryTranslationKey)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("offset");
    node->lclTranslation.Set(D3(2, 0, 0));
    node->SetRotationOffset(0, FbxVec4(1, 0, 0));
    FbxAnimCurve* x = Animate(node->lclTranslation, layer, 0, {{0.0, 0.0f}, {1.0, 4.0f}, {2.0, -3.0f}});
    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(24.0, false, true, false));
    ASSERT_EQ(x->KeyGetCount(), 3); // nothing to resample: only the offset moved
    EXPECT_FLOAT_EQ(x->KeyGetValue(0), 1.0f);
    EXPECT_FLOAT_EQ(x->KeyGetValue(1), 5.0f);
    EXPECT_FLOAT_EQ(x->KeyGetValue(2), -2.0f);
    EXPECT_DOUBLE_EQ(node->lclTranslation.Get()[0], 3.0);
}

TEST_F(PivotConversionTest, NothingToConvertCreatesNoCurveNode)
{
    struct Case {
        const char* name;
        bool rotationActive;
        FbxVec4 preRotation;
        int32_t order;
    } cases[] = {
        {"defaults", true, FbxVec4(0, 0, 0), 0},
        // Inactive rotation: neither pre-rotation nor order is evaluated, so neither converts.
        {"inactive rotation with a pre-rotation", false, FbxVec4(30, 0, 0), 0},
        {"inactive rotation with an order", false, FbxVec4(0, 0, 0), 4},
    };
    NewStack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxNode* node = Node(c.name);
        node->lclRotation.Set(D3(10, 20, 30));
        node->SetRotationActive(c.rotationActive);
        node->SetPreRotation(0, c.preRotation);
        node->SetRotationOrder(0, c.order);
        const FbxAffineMatrix44 before = node->EvaluateGlobalTransform(kNow, 0, false, true);
        ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
        EXPECT_EQ(node->lclRotation.Ref().SourceObjectCountUnfiltered(), 0);
        EXPECT_EQ(node->lclTranslation.Ref().SourceObjectCountUnfiltered(), 0);
        const FbxDouble3 r = node->lclRotation.Get();
        EXPECT_EQ(r[0], 10.0);
        EXPECT_EQ(r[1], 20.0);
        EXPECT_EQ(r[2], 30.0);
        EXPECT_LT(MaxDifference(node->EvaluateGlobalTransform(kNow, 0, false, true), before), 1e-9);
    }
}

TEST_F(PivotConversionTest, ActiveRotationOrderAloneForcesConversion)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("ordered");
    node->SetRotationActive(true);
    node->SetRotationOrder(0, 1);
    FbxAnimCurve* y = Animate(node->lclRotation, layer, 1, {{0.0, 0.0f}, {1.0, 30.0f}});
    node->lclRotation.Set(D3(30, 40, 0));
    const FbxAffineMatrix44 before = node->EvaluateGlobalTransform(kNow, 0, false, true);
    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(10.0, false, true, false));
    EXPECT_EQ(y->KeyGetCount(), 11);
    EXPECT_LT(MaxDifference(node->EvaluateGlobalTransform(kNow, 0, false, true), before), 1e-6);
}

TEST_F(PivotConversionTest, QuaternionInterpolationReachesTheRotationCurveNode)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("quat");
    FbxAnimCurve* x = Animate(node->lclRotation, layer, 0, {{0.0, 0.0f}, {1.0, 90.0f}});
    node->SetQuaternionInterpolation(0, 2);
    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(5.0, false, true, false));
    FbxAnimCurveNode* rotation =
        static_cast<FbxAnimCurveNode*>(node->lclRotation.Ref().SourceObjectAtUnfiltered(0));
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->GetQuaternionInterpolate(), 2);
    // A change of interpolation resamples the curves even though no matrix changes.
    EXPECT_EQ(x->KeyGetCount(), 6);
    EXPECT_NEAR(x->Evaluate(Seconds(0.4)), 36.0f, 1e-4);
    EXPECT_EQ(node->GetQuaternionInterpolation(0), 0);
    EXPECT_EQ(node->quaternionInterpolate.Get(), 0);
}

TEST_F(PivotConversionTest, SharedMeshMovesOnce)
{
    FbxMesh* mesh = Mesh({FbxVec4(0, 0, 0), FbxVec4(1, 1, 1)});
    FbxNode* a = Node("a");
    FbxNode* b = Node("b");
    ASSERT_TRUE(a->AddNodeAttribute(mesh));
    ASSERT_TRUE(b->AddNodeAttribute(mesh));
    for (FbxNode* node : {a, b})
        node->SetGeometricTranslation(0, FbxVec4(2, 0, 0));
    ASSERT_TRUE(scene_->RootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
    EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[0][0], 2.0);
    EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[1][0], 3.0);
    FbxAffineMatrix44 pivot;
    EXPECT_TRUE(mesh->GetPivot(pivot).Equals(FbxAffineMatrix44()));
}

TEST_F(PivotConversionTest, UnusableFrameRatesChangeNothing)
{
    FbxNode* node = Node("guarded");
    node->SetRotationPivot(0, FbxVec4(1, 2, 3));
    node->SetRotationActive(true);
    node->SetPreRotation(0, FbxVec4(0, 45, 0));
    for (double rate : {0.0, -30.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(node->ResetPivotSetAndConvertAnimation(rate, false, false, true));
        EXPECT_FALSE(node->ConvertPivotAnimationRecursive(nullptr, 1, rate));
        EXPECT_DOUBLE_EQ(node->GetRotationPivot(0)[2], 3.0);
        EXPECT_DOUBLE_EQ(node->GetPreRotation(0)[1], 45.0);
    }
    EXPECT_FALSE(node->ConvertPivotAnimationRecursive(nullptr, 2, 30.0));
}

TEST_F(PivotConversionTest, HugeCurveSpanIsRefusedNotSampled)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("long");
    node->SetRotationPivot(0, FbxVec4(0, 1, 0));
    // A million seconds each way at 30 frames per second would be 60 million keys.
    FbxAnimCurve* x = Animate(node->lclRotation, layer, 0, {{-1e6, 0.0f}, {1e6, 90.0f}});
    EXPECT_FALSE(node->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
    EXPECT_FALSE(node->ConvertPivotAnimationRecursive(nullptr, 1, 30.0));
    // Refused before anything changed: the keys and the pivot are as they were.
    EXPECT_EQ(x->KeyGetCount(), 2);
    EXPECT_DOUBLE_EQ(node->GetRotationPivot(0)[1], 1.0);
    // A node without pivots has nothing to resample, however long its curves.
    FbxNode* plain = Node("plain");
    Animate(plain->lclRotation, layer, 0, {{-1e6, 0.0f}, {1e6, 90.0f}});
    EXPECT_TRUE(plain->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
}

TEST_F(PivotConversionTest, MovePivotsToOriginKeepsTheMeshInPlace)
{
    FbxNode* parent = Node("parent");
    FbxNode* child = Node("child", parent);
    parent->SetRotationPivot(0, FbxVec4(1, 2, 0));
    parent->SetScalingOffset(0, FbxVec4(0, 0, 3));
    parent->lclRotation.Set(D3(0, 0, 90));
    parent->lclScaling.Set(D3(2, 2, 2));
    child->lclTranslation.Set(D3(4, 0, 0));
    ASSERT_TRUE(parent->AddNodeAttribute(Mesh({FbxVec4(1, 0, 0), FbxVec4(0, 1, 0)})));
    ASSERT_TRUE(child->AddNodeAttribute(Mesh({FbxVec4(0, 0, 1)})));
    const std::vector<FbxVec4> parentBefore = WorldPoints(parent);
    const std::vector<FbxVec4> childBefore = WorldPoints(child);

    parent->MovePivotsToOrigin();
    EXPECT_FALSE(DiffersFromDefault(parent->GetRotationPivot(0), 0));
    EXPECT_FALSE(DiffersFromDefault(parent->GetScalingOffset(0), 0));
    const FbxVec4 ro = parent->GetRotationOffset(0);
    EXPECT_DOUBLE_EQ(ro[0], 1.0);
    EXPECT_DOUBLE_EQ(ro[1], 2.0);
    const FbxVec4 childOffset = child->GetRotationOffset(0);
    EXPECT_DOUBLE_EQ(childOffset[0], -1.0);
    EXPECT_DOUBLE_EQ(childOffset[2], 3.0);

    const std::vector<FbxVec4> parentAfter = WorldPoints(parent);
    const std::vector<FbxVec4> childAfter = WorldPoints(child);
    for (size_t i = 0; i < parentBefore.size(); ++i)
        EXPECT_LT(MaxDifference(parentAfter[i], parentBefore[i]), 1e-9);
    for (size_t i = 0; i < childBefore.size(); ++i)
        EXPECT_LT(MaxDifference(childAfter[i], childBefore[i]), 1e-9);
}

TEST_F(PivotConversionTest, SkinClustersAndPosesFollowTheMovedFrames)
{
    // A skinned mesh and two bones, each with pivots that move its frame.
    FbxNode* body = Node("body");
    FbxNode* hips = Node("hips");
    FbxNode* arm = Node("arm", hips);
    body->lclTranslation.Set(D3(0, 1, 0));
    body->SetRotationPivot(0, FbxVec4(1, 2, 0));
    body->SetScalingOffset(0, FbxVec4(0, 0, 0.5));
    body->SetGeometricTranslation(0, FbxVec4(0.25, 0, 0));
    hips->lclTranslation.Set(D3(0, 3, 0));
    hips->lclRotation.Set(D3(10, 0, 0));
    hips->SetRotationPivot(0, FbxVec4(0, 1, 1));
    arm->lclTranslation.Set(D3(2, 0, 0));
    arm->lclRotation.Set(D3(0, 0, 30));
    arm->lclScaling.Set(D3(1, 2, 1));
    arm->SetRotationPivot(0, FbxVec4(2, 0, 0));
    arm->SetScalingOffset(0, FbxVec4(0, 1, 0));
    arm->SetScalingPivot(0, FbxVec4(0, 0, 3));
    for (FbxNode* bone : {hips, arm})
        ASSERT_TRUE(bone->AddNodeAttribute(FbxSkeleton::Create(scene_, "")));
    FbxMesh* mesh = Mesh({FbxVec4(1, 0, 0), FbxVec4(0, 1, 0)});
    ASSERT_TRUE(body->AddNodeAttribute(mesh));
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    ASSERT_GE(mesh->AddDeformer(skin), 0);

    auto global = [](FbxNode* node) { return node->EvaluateGlobalTransform(kNow, 0, false, true); };
    auto geometric = [](FbxNode* node) {
        return FbxAffineMatrix44::FromTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                                          node->GetGeometricScaling(0));
    };
    FbxPose* bind = FbxPose::Create(manager_, "bind");
    bind->SetIsBindPose(true);
    ASSERT_TRUE(scene_->AddPose(bind));
    FbxPose* rest = FbxPose::Create(manager_, "rest");
    ASSERT_TRUE(scene_->AddPose(rest));
    std::vector<FbxCluster*> clusters;
    for (FbxNode* bone : {hips, arm}) {
        FbxCluster* cluster = FbxCluster::Create(scene_, "");
        cluster->SetLink(bone);
        cluster->SetTransformMatrix(global(body));
        cluster->SetTransformLinkMatrix(global(bone));
        ASSERT_TRUE(skin->AddCluster(cluster));
        clusters.push_back(cluster);
    }
    for (FbxNode* node : {body, hips, arm})
        ASSERT_GE(bind->Add(node, FbxMatrix44(global(node))), 0);
    ASSERT_GE(rest->Add(arm, FbxMatrix44(global(hips).Inverse().Multiply(global(arm))), true), 0);
    ASSERT_TRUE(bind->CheckBindPose(scene_->RootNode()));

    // Where each bone puts the mesh's points: link · inverse(bind link) · bind mesh · geometric.
    auto skinned = [&](FbxCluster* cluster) {
        FbxAffineMatrix44 transform, link;
        cluster->GetTransformMatrix(transform);
        cluster->GetTransformLinkMatrix(link);
        const FbxAffineMatrix44 m =
            global(cluster->GetLink()).Multiply(link.Inverse()).Multiply(transform).Multiply(geometric(body));
        std::vector<FbxVec4> points;
        for (int32_t i = 0; i < mesh->GetControlPointsCount(); ++i)
            points.push_back(m.TransformPoint(mesh->GetControlPoints()[i]));
        return points;
    };
    std::vector<std::vector<FbxVec4>> before;
    for (FbxCluster* cluster : clusters)
        before.push_back(skinned(cluster));

    ASSERT_TRUE(scene_->RootNode()->ResetPivotSetAndConvertAnimation(30.0, false, false, false));

    FbxReturnStatus status;
    EXPECT_TRUE(bind->CheckBindPose(scene_->RootNode(), 1e-9, &status)) << status.Message();
    for (size_t k = 0; k < clusters.size(); ++k) {
        FbxAffineMatrix44 transform, link;
        EXPECT_LT(MaxDifference(clusters[k]->GetTransformMatrix(transform), global(body)), 1e-9);
        EXPECT_LT(MaxDifference(clusters[k]->GetTransformLinkMatrix(link), global(clusters[k]->GetLink())), 1e-9);
        const std::vector<FbxVec4> after = skinned(clusters[k]);
        ASSERT_EQ(after.size(), before[k].size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_LT(MaxDifference(after[i], before[k][i]), 1e-9);
    }
    for (FbxNode* node : {body, hips, arm})
        EXPECT_LT(MaxDifference(bind->GetMatrix(bind->Find(node)), FbxMatrix44(global(node))), 1e-9) << node->Name();
    ASSERT_EQ(rest->GetCount(), 1);
    EXPECT_TRUE(rest->IsLocalMatrix(0));
    EXPECT_LT(MaxDifference(rest->GetMatrix(0), FbxMatrix44(global(hips).Inverse().Multiply(global(arm)))), 1e-9);
}

TEST_F(PivotConversionTest, ResetLimitsRecursiveClearsTheWholeSubtree)
{
    FbxNode* parent = Node("parent");
    FbxNode* child = Node("child", parent);
    child->scalingActive.Set(true);
    child->scalingMin.Set(D3(0.5, 0.5, 0.5));
    child->scalingMax.Set(D3(3, 3, 3));
    child->rotationMaxY.Set(true);
    child->translationMin.Set(D3(-1, -1, -1));
    child->UpdatePivotsFromProperties();
    ASSERT_TRUE(child->GetTransform().GetScalingLimits().GetActive());

    FbxNode::ResetLimitsRecursive(parent);
    FbxNode::ResetLimitsRecursive(nullptr);
    EXPECT_FALSE(child->scalingActive.Get());
    EXPECT_FALSE(child->rotationMaxY.Get());
    for (const FbxDouble3& v : {child->scalingMin.Get(), child->scalingMax.Get()})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v[k], 1.0);
    EXPECT_EQ(child->translationMin.Get()[0], 0.0);
    EXPECT_FALSE(child->GetTransform().GetScalingLimits().GetActive());
    EXPECT_FALSE(child->GetTransform().GetRotationLimits().GetMaxYActive());
}

} // namespace
