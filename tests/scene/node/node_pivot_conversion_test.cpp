/*
 * Checks that folding pivots, pre- and post-rotation, rotation order and geometric offsets into
 * plain local values and curves leaves the scene where it was. The usual pattern is to record
 * world points or global matrices, run the conversion, evaluate again and compare within a
 * tolerance. Other tests cover refused input, key counts after resampling, shared meshes, skin
 * clusters, poses and limits. The last tests do not lean on the evaluator alone: they compare the
 * converted curves with a separate formula written out here, which is first checked against the
 * evaluator.
 */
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
    // Rounding to the nearest tick matters for times such as 0.1 s, which a double cannot hold
    // exactly; cutting off could land one tick early.
    return FbxTimeValue(std::llround(s * double(FbxTimeValue::kTicksPerSecond)));
}

const FbxTimeValue kNow(0);

FbxDouble3 D3(double x, double y, double z)
{
    return FbxDouble3{{x, y, z}};
}

// Returns the largest gap between two matching cells, so one bound on the result limits all
// sixteen.
template <class Matrix>
double MaxDifference(const Matrix& a, const Matrix& b)
{
    double worst = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::fabs(a.Get(r, c) - b.Get(r, c)));
    return worst;
}

// Looks at X, Y and Z only, so points that differ in W alone count as equal.
double MaxDifference(const FbxVec4& a, const FbxVec4& b)
{
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

// True when X, Y or Z differs from value.
bool DiffersFromDefault(const FbxVec4& v, double value)
{
    // An exact comparison: a leftover of 1e-17 already counts as different, so a value passes only
    // if it was really set back to its default.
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

    // Makes a mesh with points and no polygons, not yet attached to a node. The tests only follow
    // where the points go, and attaching is left to them because one of them shares a mesh between
    // two nodes.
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
        // Read from right to left: a point first gets the geometric offset, then the node's global
        // transform. The conversion may move values between the mesh points, the offset and the
        // node, but this product must stay the same.
        const FbxAffineMatrix44 m = node->EvaluateGlobalTransform(kNow, 0, false, true).Multiply(geometric);
        std::vector<FbxVec4> points;
        FbxMesh* mesh = node->GetMesh();
        // A node without a mesh gives an empty list, since the condition tests the pointer before
        // it asks for the count.
        for (int32_t i = 0; mesh && i < mesh->GetControlPointsCount(); ++i)
            points.push_back(m.TransformPoint(mesh->GetControlPoints()[i]));
        return points;
    }

    // A channel curve on the property's curve node in the layer, with linear keys.
    FbxAnimCurve* Animate(FbxMemberPropertyT<FbxDouble3>& property, FbxAnimLayer* layer, int32_t channel,
                          std::initializer_list<std::pair<double, float>> keys)
    {
        FbxAnimCurveNode* curveNode = nullptr;
        // Looks for a curve node already linked to the property, so that calls for X, Y and Z put
        // their curves on the same one. The layer argument only matters when none is found and a
        // new one is made.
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
        // An empty list is allowed and leaves a curve with no keys, for callers that set the keys
        // themselves.
        for (const auto& [t, v] : keys)
            curve->KeySetAll(index++, Seconds(t), v, KFCURVE_INTERPOLATION_LINEAR);
        return curve;
    }

    FbxAnimLayer* NewStack()
    {
        // The stack itself is not returned; tests that need it ask the scene for it.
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
    // Draws 0 to 3 with equal chance, so the test for non-zero below makes rotation active in
    // about three cases out of four.
    std::uniform_int_distribution<int> coin(0, 3);
    // C++ does not fix the order in which the three arguments are drawn, so the same seed may give
    // other vectors with another compiler. The checks must therefore hold for any draw.
    auto vec = [&](auto& d) { return FbxVec4(d(rng), d(rng), d(rng)); };

    const FbxVec4 t = vec(position);
    const FbxVec4 r = vec(angle);
    // One factor for all three axes keeps the scaling uniform, as the note above the function
    // requires.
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
    // Non-uniform factors are fine here: geometric scaling acts on the node's own mesh and is not
    // passed on to its children.
    node->SetGeometricScaling(0, FbxVec4(scale(rng), scale(rng), scale(rng)));
    // Mostly active: an inactive rotation ignores pre-, post-rotation and order alike.
    node->SetRotationActive(coin(rng) != 0);
}

TEST_F(PivotConversionTest, ConversionKeepsTheSceneWhereItWas)
{
    // A fixed seed repeats the same sequence on each run, so a failing case can be found again by
    // its number.
    std::mt19937 rng(20261216);
    constexpr int kCases = 300;
    for (int n = 0; n < kCases; ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        // Even cases run with true and must keep the nodes' global transforms as well as the mesh
        // points; odd cases promise only the points.
        const bool toNodeCenter = (n % 2) == 0;
        FbxNode* parent = Node("parent");
        FbxNode* child = Node("child", parent);
        Randomise(parent, rng);
        Randomise(child, rng);
        ASSERT_TRUE(parent->AddNodeAttribute(Mesh({FbxVec4(1, 2, 3), FbxVec4(-1, 0.5, 2), FbxVec4(0, 0, 0)})));
        ASSERT_TRUE(child->AddNodeAttribute(Mesh({FbxVec4(-2, 1, 0), FbxVec4(0.25, -3, 1)})));

        // Everything to compare with is taken before the conversion, because the call overwrites
        // the values it is computed from.
        const FbxAffineMatrix44 parentBefore = parent->EvaluateGlobalTransform(kNow, 0, false, true);
        const FbxAffineMatrix44 childBefore = child->EvaluateGlobalTransform(kNow, 0, false, true);
        const std::vector<FbxVec4> parentPoints = WorldPoints(parent);
        const std::vector<FbxVec4> childPoints = WorldPoints(child);

        // Called on the parent only. The checks below read the child too, so the conversion has to
        // walk down the tree.
        ASSERT_TRUE(parent->ResetPivotSetAndConvertAnimation(30.0, false, toNodeCenter, false));

        // Every pivot value is back at its default...
        for (FbxNode* node : {parent, child}) {
            EXPECT_FALSE(DiffersFromDefault(node->GetRotationOffset(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetRotationPivot(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetScalingPivot(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetPreRotation(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetPostRotation(0), 0));
            EXPECT_FALSE(DiffersFromDefault(node->GetGeometricTranslation(0), 0));
            // The default of a scaling is 1 and not 0; a zero here would collapse the mesh.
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
        // Stops at the first bad case, which keeps the output short and leaves that pair of nodes
        // in the scene.
        if (HasFailure())
            break;
        // Takes the pair out of the tree, child included, so that 300 cases do not pile up 600
        // nodes under the root.
        scene_->RootNode()->RemoveChild(parent);
    }
}

TEST_F(PivotConversionTest, AnimatedRotationIsResampledIntoTheSameMotion)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("arm");
    node->SetRotationActive(true);
    node->SetPreRotation(0, FbxVec4(0, 0, 90));
    // A pivot away from the origin turns a pure rotation into a rotation plus a moving
    // translation, so the translation curves need samples as well.
    node->SetRotationPivot(0, FbxVec4(0, 1, 0));
    node->SetRotationOffset(0, FbxVec4(1, 0, 0));
    node->SetRotationOrder(0, 3);
    Animate(node->lclRotation, layer, 0, {{0.0, 0.0f}, {1.0, 90.0f}});
    Animate(node->lclRotation, layer, 1, {{0.0, 10.0f}, {1.0, -40.0f}});
    Animate(node->lclTranslation, layer, 2, {{0.0, 0.0f}, {1.0, 5.0f}});
    FbxAnimCurveNode* rotation = nullptr;
    FbxAnimCurveNode* translation = nullptr;
    // Keeps the last source found. The cast is unchecked and needs the property's sources to be
    // curve nodes, which holds because Animate linked the only one.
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
                // A channel without keys falls back to the value stored on the curve node, so the
                // same lambda works before the conversion, when some channels have no curve, and
                // after it.
                v[k] = curve && curve->KeyGetCount() > 0 ? curve->Evaluate(t) : n->GetChannelValue(k, float(fallback));
            }
            return D3(v[0], v[1], v[2]);
        };
        // Writes the sampled values into the node's local properties before evaluating. Each call
        // therefore changes the node, and poses must be read one after another.
        node->lclTranslation.Set(values(translation, 0));
        node->lclRotation.Set(values(rotation, 0));
        return node->EvaluateGlobalTransform(t, 0, false, true);
    };
    std::vector<FbxAffineMatrix44> before;
    // Every third frame from 0 to 30 gives 11 poses. They have to be taken before the conversion
    // replaces the curves.
    for (int frame = 0; frame <= 30; frame += 3)
        before.push_back(poseAt(frame / 30.0));

    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(30.0, false, true, false));

    // Fails only if all three hold together. Rotation may stay active after the conversion so long
    // as no pre-rotation is left for it to apply.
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
    // A rotation offset is simply added to the translation, whatever the rotation is. Adding 1 to
    // each key is therefore exact between the keys too: 0, 4 and -3 become 1, 5 and -2.
    node->SetRotationOffset(0, FbxVec4(1, 0, 0));
    FbxAnimCurve* x = Animate(node->lclTranslation, layer, 0, {{0.0, 0.0f}, {1.0, 4.0f}, {2.0, -3.0f}});
    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(24.0, false, true, false));
    ASSERT_EQ(x->KeyGetCount(), 3); // nothing to resample: only the offset moved
    EXPECT_FLOAT_EQ(x->KeyGetValue(0), 1.0f);
    EXPECT_FLOAT_EQ(x->KeyGetValue(1), 5.0f);
    EXPECT_FLOAT_EQ(x->KeyGetValue(2), -2.0f);
    // The property's own value moves along with the curve, 2 + 1 = 3, so the two stay in step.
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
    // A stack with a layer is present on purpose: curve nodes would have a place to go, so their
    // absence below shows that none was wanted.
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
        // Sources are counted unfiltered, so a curve node without a single key would be noticed
        // too.
        EXPECT_EQ(node->lclRotation.Ref().SourceObjectCountUnfiltered(), 0);
        EXPECT_EQ(node->lclTranslation.Ref().SourceObjectCountUnfiltered(), 0);
        const FbxDouble3 r = node->lclRotation.Get();
        // Compared exactly: a trip through a matrix and back to angles would leave small rounding
        // errors, so equality shows that the values were not touched.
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
    // The only setting that is not at its default. There is no pivot and no pre-rotation, so the
    // order alone has to set off the resampling.
    node->SetRotationOrder(0, 1);
    FbxAnimCurve* y = Animate(node->lclRotation, layer, 1, {{0.0, 0.0f}, {1.0, 30.0f}});
    node->lclRotation.Set(D3(30, 40, 0));
    const FbxAffineMatrix44 before = node->EvaluateGlobalTransform(kNow, 0, false, true);
    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(10.0, false, true, false));
    // One second at 10 frames per second, both ends included, gives 11 keys in place of the
    // original 2.
    EXPECT_EQ(y->KeyGetCount(), 11);
    EXPECT_LT(MaxDifference(node->EvaluateGlobalTransform(kNow, 0, false, true), before), 1e-6);
}

TEST_F(PivotConversionTest, QuaternionInterpolationReachesTheRotationCurveNode)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("quat");
    FbxAnimCurve* x = Animate(node->lclRotation, layer, 0, {{0.0, 0.0f}, {1.0, 90.0f}});
    // Set on the node's pivot set, not on a curve node; the conversion has to carry it over to the
    // curve node and clear it here.
    node->SetQuaternionInterpolation(0, 2);
    ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(5.0, false, true, false));
    FbxAnimCurveNode* rotation =
        static_cast<FbxAnimCurveNode*>(node->lclRotation.Ref().SourceObjectAtUnfiltered(0));
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->GetQuaternionInterpolate(), 2);
    // A change of interpolation resamples the curves even though no matrix changes.
    EXPECT_EQ(x->KeyGetCount(), 6);
    // At 5 frames per second the samples lie 0.2 s apart, so 0.4 s falls on the third key and must
    // read 0.4 * 90 = 36.
    EXPECT_NEAR(x->Evaluate(Seconds(0.4)), 36.0f, 1e-4);
    EXPECT_EQ(node->GetQuaternionInterpolation(0), 0);
    // The setting is held in the pivot set and in a property; both have to return to 0.
    EXPECT_EQ(node->quaternionInterpolate.Get(), 0);
}

TEST_F(PivotConversionTest, SharedMeshMovesOnce)
{
    FbxMesh* mesh = Mesh({FbxVec4(0, 0, 0), FbxVec4(1, 1, 1)});
    FbxNode* a = Node("a");
    FbxNode* b = Node("b");
    ASSERT_TRUE(a->AddNodeAttribute(mesh));
    ASSERT_TRUE(b->AddNodeAttribute(mesh));
    // Both nodes carry the same offset, so one change to the shared points serves both of them.
    for (FbxNode* node : {a, b})
        node->SetGeometricTranslation(0, FbxVec4(2, 0, 0));
    // Started at the root so that a single run meets both nodes and has to notice that the mesh
    // was already moved.
    ASSERT_TRUE(scene_->RootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
    // 0 + 2 = 2. Moving the mesh once per node would give 4 here and 5 for the second point.
    EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[0][0], 2.0);
    EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[1][0], 3.0);
    FbxAffineMatrix44 pivot;
    // The offset must end up in the points themselves and not linger as a pivot on the mesh.
    EXPECT_TRUE(mesh->GetPivot(pivot).Equals(FbxAffineMatrix44()));
}

TEST_F(PivotConversionTest, UnusableFrameRatesChangeNothing)
{
    FbxNode* node = Node("guarded");
    node->SetRotationPivot(0, FbxVec4(1, 2, 3));
    node->SetRotationActive(true);
    node->SetPreRotation(0, FbxVec4(0, 45, 0));
    // Zero, negative, not-a-number and infinite rates give no frame length. 1e300 is finite and
    // positive, but a frame would then last less than one tick.
    for (double rate : {0.0, -30.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(node->ResetPivotSetAndConvertAnimation(rate, false, false, true));
        EXPECT_FALSE(node->ConvertPivotAnimationRecursive(nullptr, 1, rate));
        // A return of false must also mean that nothing was written, so pivot and pre-rotation are
        // read back after each rate.
        EXPECT_DOUBLE_EQ(node->GetRotationPivot(0)[2], 3.0);
        EXPECT_DOUBLE_EQ(node->GetPreRotation(0)[1], 45.0);
    }
    // With a usable rate the call still fails when the second argument is 2.
    EXPECT_FALSE(node->ConvertPivotAnimationRecursive(nullptr, 2, 30.0));
}

TEST_F(PivotConversionTest, HugeCurveSpanIsRefusedNotSampled)
{
    FbxAnimLayer* layer = NewStack();
    FbxNode* node = Node("long");
    // The pivot is what makes resampling necessary; without it the long curve would not matter, as
    // the second node below shows.
    node->SetRotationPivot(0, FbxVec4(0, 1, 0));
    // A million seconds each way at 30 frames per second would be 60 million keys.
    FbxAnimCurve* x = Animate(node->lclRotation, layer, 0, {{-1e6, 0.0f}, {1e6, 90.0f}});
    EXPECT_FALSE(node->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
    // The recursive entry point has to apply the same limit when it is called directly.
    EXPECT_FALSE(node->ConvertPivotAnimationRecursive(nullptr, 1, 30.0));
    // Refused before anything changed: the keys and the pivot are as they were.
    EXPECT_EQ(x->KeyGetCount(), 2);
    EXPECT_DOUBLE_EQ(node->GetRotationPivot(0)[1], 1.0);
    // A node without pivots has nothing to resample, however long its curves.
    FbxNode* plain = Node("plain");
    Animate(plain->lclRotation, layer, 0, {{-1e6, 0.0f}, {1e6, 90.0f}});
    EXPECT_TRUE(plain->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
}

// Keys at the first ticks of the time range leave no room below the last sample; at the last
// ticks none above it. Both convert; keys closer than a frame give the one sample at the last
// key, where the node stays where it was.
TEST_F(PivotConversionTest, KeysAtTheEndsOfTheTimeRangeConvert)
{
    const int64_t lo = FbxTimeValue::kMinusInfiniteTicks, hi = FbxTimeValue::kInfiniteTicks;
    const int64_t ends[2][3] = {{lo, lo + 1, lo + 2}, {hi - 2, hi - 1, hi}};
    for (const auto& times : ends) {
        SCOPED_TRACE(times[0]);
        // The fixture's pointer is replaced, so NewStack, Node and Animate all work on the new
        // scene from here on. The earlier scene stays with the manager.
        scene_ = FbxScene::Create(manager_, "Scene"); // a scene per case: its stack is the current one
        FbxAnimLayer* layer = NewStack();
        FbxNode* node = Node("end");
        node->SetRotationPivot(0, FbxVec4(0, 1, 0));
        node->SetRotationOffset(0, FbxVec4(2, 0, 0));
        for (int32_t channel = 0; channel < 3; ++channel) {
            // Starts without keys because the loop below places them by tick, one tick apart, and
            // not in seconds.
            FbxAnimCurve* curve = Animate(node->lclRotation, layer, channel, {});
            // The values grow with the channel: X gets 0, 30, 60, Y gets 0, 60, 120 and Z gets 0,
            // 90, 180, so all three axes turn at once.
            for (int32_t k = 0; k < 3; ++k)
                curve->KeySetAll(k, FbxTimeValue(times[k]), float(30 * k * (channel + 1)), KFCURVE_INTERPOLATION_LINEAR);
        }
        // Taken at the last key, the one time at which the converted curves have a sample to
        // answer with.
        const FbxAffineMatrix44 before = node->EvaluateGlobalTransform(FbxTimeValue(times[2]), 0, false, true);
        ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(30.0, false, true, false));
        EXPECT_LT(MaxDifference(node->EvaluateGlobalTransform(FbxTimeValue(times[2]), 0, false, true), before), 1e-3);
        // Shows that the conversion really ran: a call that returned true without doing anything
        // would pass the comparison above.
        EXPECT_DOUBLE_EQ(node->GetRotationPivot(0)[1], 0.0);
    }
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

    // Moving the pivots shifts the parent's own frame. The child hangs in that frame, so the call
    // must adjust the child as well, and does so through its rotation offset.
    parent->MovePivotsToOrigin();
    EXPECT_FALSE(DiffersFromDefault(parent->GetRotationPivot(0), 0));
    EXPECT_FALSE(DiffersFromDefault(parent->GetScalingOffset(0), 0));
    const FbxVec4 ro = parent->GetRotationOffset(0);
    // The old rotation pivot (1, 2, 0) is added to an offset of zero, which keeps the centre of
    // the rotation where it was.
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

    // Both lambdas compute afresh on each call, so the same expression gives the old frame before
    // the conversion and the new one after it.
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
        // Binding at the current pose makes the bone's movement since binding an identity, so
        // before the conversion the skinned points match the undeformed mesh. A frame that moves
        // without its stored matrix would break this at once.
        cluster->SetTransformMatrix(global(body));
        cluster->SetTransformLinkMatrix(global(bone));
        ASSERT_TRUE(skin->AddCluster(cluster));
        clusters.push_back(cluster);
    }
    for (FbxNode* node : {body, hips, arm})
        ASSERT_GE(bind->Add(node, FbxMatrix44(global(node))), 0);
    // This entry is local: the arm relative to the hips, inverse(hips) times arm, marked by the
    // last argument. The bind pose holds global matrices instead, so both kinds are covered.
    ASSERT_GE(rest->Add(arm, FbxMatrix44(global(hips).Inverse().Multiply(global(arm))), true), 0);
    // The pose must be valid to begin with, or the same check after the conversion would prove
    // nothing.
    ASSERT_TRUE(bind->CheckBindPose(scene_->RootNode()));

    // Where each bone puts the mesh's points: link · inverse(bind link) · bind mesh · geometric.
    auto skinned = [&](FbxCluster* cluster) {
        FbxAffineMatrix44 transform, link;
        cluster->GetTransformMatrix(transform);
        cluster->GetTransformLinkMatrix(link);
        // The geometric offset is part of the product because the conversion may move it into the
        // mesh points, which are read fresh below.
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

    // The third argument is false, so the nodes' frames are free to move. That is the case in
    // which clusters and poses need new matrices.
    ASSERT_TRUE(scene_->RootNode()->ResetPivotSetAndConvertAnimation(30.0, false, false, false));

    FbxReturnStatus status;
    EXPECT_TRUE(bind->CheckBindPose(scene_->RootNode(), 1e-9, &status)) << status.Message();
    for (size_t k = 0; k < clusters.size(); ++k) {
        FbxAffineMatrix44 transform, link;
        // The stored bind matrices must be rewritten to the new frames of mesh and bone. Leaving
        // them as they were would deform the mesh by the distance the frames moved.
        EXPECT_LT(MaxDifference(clusters[k]->GetTransformMatrix(transform), global(body)), 1e-9);
        EXPECT_LT(MaxDifference(clusters[k]->GetTransformLinkMatrix(link), global(clusters[k]->GetLink())), 1e-9);
        // Matching matrices are not enough: the points themselves may have been rewritten, so the
        // full skinning product is compared too.
        const std::vector<FbxVec4> after = skinned(clusters[k]);
        ASSERT_EQ(after.size(), before[k].size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_LT(MaxDifference(after[i], before[k][i]), 1e-9);
    }
    for (FbxNode* node : {body, hips, arm})
        EXPECT_LT(MaxDifference(bind->GetMatrix(bind->Find(node)), FbxMatrix44(global(node))), 1e-9) << node->Name();
    ASSERT_EQ(rest->GetCount(), 1);
    // The entry must stay local, since a global matrix still marked as local would place the arm
    // wrongly when the pose is applied.
    EXPECT_TRUE(rest->IsLocalMatrix(0));
    // Both frames in this product may have moved, so the local matrix has to be worked out again
    // from the new hips and the new arm.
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
    // Limits are held twice, in the node's properties and in its transform. This call carries the
    // properties over, so the reset has two copies to clear.
    child->UpdatePivotsFromProperties();
    ASSERT_TRUE(child->GetTransform().GetScalingLimits().GetActive());

    // The limits sit on the child while the call names the parent, so they are only cleared if the
    // reset walks down the tree.
    FbxNode::ResetLimitsRecursive(parent);
    FbxNode::ResetLimitsRecursive(nullptr);
    EXPECT_FALSE(child->scalingActive.Get());
    EXPECT_FALSE(child->rotationMaxY.Get());
    // Scaling limits go back to 1 on both sides, whereas the translation limit below goes back to
    // 0.
    for (const FbxDouble3& v : {child->scalingMin.Get(), child->scalingMax.Get()})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v[k], 1.0);
    EXPECT_EQ(child->translationMin.Get()[0], 0.0);
    // Read from the transform, not from the property: clearing the properties alone would leave
    // the old limits in force there.
    EXPECT_FALSE(child->GetTransform().GetScalingLimits().GetActive());
    EXPECT_FALSE(child->GetTransform().GetRotationLimits().GetMaxYActive());
}

} // namespace

// ---- Curves through the matrix-converter filter ------------------------------------------------

namespace {

using Rotation3 = double[3][3];

// Euler XYZ in degrees as a matrix for column vectors: X applied first, then Y, then Z.
void RotationXYZ(const FbxVec4& degrees, Rotation3& out)
{
    const double k = 3.14159265358979323846 / 180.0;
    const double cx = std::cos(degrees[0] * k), sx = std::sin(degrees[0] * k);
    const double cy = std::cos(degrees[1] * k), sy = std::sin(degrees[1] * k);
    const double cz = std::cos(degrees[2] * k), sz = std::sin(degrees[2] * k);
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    // Builds Z times Y first and then multiplies by X on the right, which gives Rz · Ry · Rx. A
    // column vector meets X first, then Y, then Z; swapping the factors would describe another
    // rotation order.
    double zy[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m)
                zy[i][j] += rz[i][m] * ry[m][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The caller's array arrives uninitialised, so each cell is cleared before the sum is
            // added up.
            out[i][j] = 0;
            for (int m = 0; m < 3; ++m)
                out[i][j] += zy[i][m] * rx[m][j];
        }
}

// Turns p by Euler angles in degrees. For (0, 0, 90) the point (1, 0, 0) becomes (0, 1, 0).
FbxVec4 Rotate(const FbxVec4& degrees, const FbxVec4& p)
{
    Rotation3 r;
    RotationXYZ(degrees, r);
    FbxVec4 out(0, 0, 0, 1);
    for (int i = 0; i < 3; ++i)
        out[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2];
    return out;
}

FbxVec4 Add(const FbxVec4& a, const FbxVec4& b)
{
    return FbxVec4(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}

FbxVec4 Sub(const FbxVec4& a, const FbxVec4& b)
{
    return FbxVec4(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The animated pivots of the conversion tests: translation, rotation offset and pivot, and a
// pre-rotation, with rotation and translation curves.
struct PivotRig {
    // The rig has no scaling and no post-rotation, which is why WorldPoint needs neither. A test
    // that adds one must extend the formula too.
    FbxVec4 offset;
    FbxVec4 pivot;
    FbxVec4 preRotation;
    // Linear keys (seconds, value) per rotation and translation channel; empty: no curve.
    std::vector<std::pair<double, float>> rotation[3];
    std::vector<std::pair<double, float>> translation[3];

    // A piecewise-linear channel at a time, or 0 without keys.
    static double Channel(const std::vector<std::pair<double, float>>& keys, double seconds)
    {
        if (keys.empty())
            return 0.0;
        // Times before the first key take its value, and times after the last key take the last
        // value, so the channel holds steady outside its keys.
        if (seconds <= keys.front().first)
            return keys.front().second;
        for (size_t i = 1; i < keys.size(); ++i)
            if (seconds <= keys[i].first) {
                // The share of the way between two keys. With keys (0, 0) and (2, 180), a time of
                // 1 gives u = 0.5 and so 90. Keys must be in rising time order, or the search
                // would pick a wrong segment.
                const double u = (seconds - keys[i - 1].first) / (keys[i].first - keys[i - 1].first);
                return keys[i - 1].second + u * (double(keys[i].second) - keys[i - 1].second);
            }
        return keys.back().second;
    }

    // Where the unconverted node puts p at a time: T + Roff + Rp + Rpre · R · (p − Rp).
    FbxVec4 WorldPoint(double seconds, const FbxVec4& p) const
    {
        FbxVec4 r, t;
        for (int k = 0; k < 3; ++k) {
            r[k] = Channel(rotation[k], seconds);
            t[k] = Channel(translation[k], seconds);
        }
        // Works from the inside out. For a pivot of (1, 2, 0), an offset of (0, 0, 3), a
        // pre-rotation of 90 about Z and no other rotation or translation, the origin becomes (-1,
        // -2, 0) relative to the pivot, turns to (2, -1, 0) and ends at (3, 1, 3).
        return Add(Add(Add(t, offset), pivot), Rotate(preRotation, Rotate(r, Sub(p, pivot))));
    }
};

// The local values of a converted node at a time: each channel's curve when it has keys, else
// the channel's own value.
FbxVec4 LocalValues(FbxAnimCurveNode* node, FbxTimeValue time, float fallback)
{
    FbxVec4 v(fallback, fallback, fallback);
    // A null node skips the loop and leaves the fallback in all three channels, as for a property
    // that never got a curve node.
    for (int k = 0; node && k < 3; ++k) {
        FbxAnimCurve* curve = node->GetCurve(k, 0);
        v[k] = curve && curve->KeyGetCount() > 0 ? curve->Evaluate(time) : node->GetChannelValue(k, fallback);
    }
    return v;
}

// Where a node without pivots puts p: T + R · (S ∘ p), its values read from its curve nodes.
FbxVec4 ConvertedWorldPoint(FbxNode* node, FbxAnimLayer* layer, FbxTimeValue time, const FbxVec4& p)
{
    const FbxVec4 t = LocalValues(node->lclTranslation.GetCurveNode(layer), time, 0.0f);
    const FbxVec4 r = LocalValues(node->lclRotation.GetCurveNode(layer), time, 0.0f);
    // The fallback is 1 here, not 0: a node without scaling curves must keep its size.
    const FbxVec4 s = LocalValues(node->lclScaling.GetCurveNode(layer), time, 1.0f);
    return Add(t, Rotate(r, FbxVec4(s[0] * p[0], s[1] * p[1], s[2] * p[2])));
}

double Length(const FbxVec4& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The origin shows the translation alone, the three unit points show one axis each, and the last
// point mixes all of them. A wrong sign or swapped axis cannot hide from the whole set.
const FbxVec4 kProbePoints[] = {FbxVec4(0, 0, 0), FbxVec4(1, 0, 0), FbxVec4(0, 1, 0), FbxVec4(0, 0, 1),
                                FbxVec4(-2, 3, 0.5)};

} // namespace

TEST_F(PivotConversionTest, ConvertedCurvesPlaceTheNodeAsBeforeAtEverySample)
{
    struct Case {
        const char* name;
        double rate;
        double seconds;
        PivotRig rig;
        double tolerance; // relative to the point's distance from the origin (plus one)
    } cases[] = {
        // Right angles only: every converted value is exact in single precision, so the
        // conversion itself must be exact to double rounding.
        {"right angles", 1.0, 2.0,
         PivotRig{FbxVec4(0, 0, 3), FbxVec4(1, 2, 0), FbxVec4(0, 0, 90),
                  {{}, {}, {{0.0, 0.0f}, {2.0, 180.0f}}},
                  {{{0.0, 0.0f}, {2.0, 4.0f}}, {}, {}}},
         1e-9},
        // General angles: the keys hold single-precision values.
        {"general", 24.0, 1.0,
         PivotRig{FbxVec4(0.5, -1, 0), FbxVec4(1, 2, -0.5), FbxVec4(10, -20, 35),
                  {{{0.0, 0.0f}, {1.0, 60.0f}}, {{0.0, 10.0f}, {1.0, -30.0f}}, {{0.0, 0.0f}, {1.0, 120.0f}}},
                  {{}, {}, {{0.0, 0.0f}, {1.0, 5.0f}}}},
         5e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimLayer* layer = NewStack();
        // The evaluator reads the current stack: this case's.
        scene_->SetCurrentAnimStack(scene_->MemberAtOf<FbxAnimStack>(scene_->MemberCountOf<FbxAnimStack>() - 1));
        FbxNode* node = Node(c.name);
        node->SetRotationActive(true);
        node->SetRotationOffset(0, c.rig.offset);
        node->SetRotationPivot(0, c.rig.pivot);
        node->SetPreRotation(0, c.rig.preRotation);
        for (int k = 0; k < 3; ++k) {
            // The keys are listed by index because Animate takes an initializer list, which cannot
            // be built from a vector. A channel in this table must therefore have either no keys
            // or exactly two.
            if (!c.rig.rotation[k].empty())
                Animate(node->lclRotation, layer, k, {c.rig.rotation[k][0], c.rig.rotation[k][1]});
            if (!c.rig.translation[k].empty())
                Animate(node->lclTranslation, layer, k, {c.rig.translation[k][0], c.rig.translation[k][1]});
        }
        // Dividing whole ticks by a whole rate keeps the sample times exact. A fractional rate
        // would be cut off by the cast and no longer match the times given to the formula.
        const int64_t period = FbxTimeValue::kTicksPerSecond / int64_t(c.rate);
        // Both ends count: 2 s at rate 1 gives 3 samples, 1 s at rate 24 gives 25.
        const int samples = int(c.seconds * c.rate) + 1;

        // The hand formula agrees with the evaluator before the conversion (same conventions;
        // the curves interpolate in single precision).
        for (int i = 0; i < samples; ++i)
            for (const FbxVec4& p : kProbePoints) {
                const FbxTimeValue t(i * period);
                const FbxVec4 expected = c.rig.WorldPoint(double(i) / c.rate, p);
                // An ASSERT, since a formula that disagrees with the evaluator here could not
                // judge the converted curves later.
                ASSERT_LT(MaxDifference(node->EvaluateGlobalTransform(t, 0, false, true).TransformPoint(p), expected),
                          1e-6 * (Length(expected) + 1));
            }

        ASSERT_TRUE(node->ResetPivotSetAndConvertAnimation(c.rate, false, true, false));
        EXPECT_FALSE(DiffersFromDefault(node->GetRotationPivot(0), 0));
        EXPECT_FALSE(DiffersFromDefault(node->GetPreRotation(0), 0));
        EXPECT_FALSE(DiffersFromDefault(node->GetRotationOffset(0), 0));
        ASSERT_NE(node->lclRotation.GetCurveNode(layer), nullptr);
        // The Z curve started with two keys in both cases and must now hold one for each sample.
        EXPECT_EQ(node->lclRotation.GetCurveNode(layer)->GetCurve(2, 0)->KeyGetCount(), samples);
        for (int i = 0; i < samples; ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            for (const FbxVec4& p : kProbePoints) {
                // In the first case at 1 s, the rotation of 90 and the pre-rotation of 90 add up
                // to 180. The origin, (-1, -2, 0) from the pivot, turns to (1, 2, 0); adding the
                // pivot, the offset and a translation of 2 along X gives (4, 4, 3).
                const FbxVec4 expected = c.rig.WorldPoint(double(i) / c.rate, p);
                // An error in an angle moves a point further the longer its arm is, so the bound
                // grows with the distance. The added one keeps it above zero for points near the
                // origin.
                EXPECT_LT(MaxDifference(ConvertedWorldPoint(node, layer, FbxTimeValue(i * period), p), expected),
                          c.tolerance * (Length(expected) + 1));
            }
        }
    }
}

TEST_F(PivotConversionTest, KeyReductionDropsHeldKeysAndKeepsTheValues)
{
    // Two identical nodes: one converted with key reduction, one without. The rotation holds
    // still over the second second, so the reduced curves need far fewer keys there.
    FbxAnimLayer* layer = NewStack();
    PivotRig rig{FbxVec4(0, 0, 0), FbxVec4(0, 1, 0), FbxVec4(0, 0, 30),
                 {{{0.0, 0.0f}, {1.0, 90.0f}, {2.0, 90.0f}}, {}, {}}, {}};
    FbxNode* nodes[2] = {Node("reduced"), Node("kept")};
    for (FbxNode* node : nodes) {
        node->SetRotationActive(true);
        node->SetRotationPivot(0, rig.pivot);
        node->SetPreRotation(0, rig.preRotation);
        // The third key repeats the value of the second, which makes the hold from 1 s to 2 s.
        Animate(node->lclRotation, layer, 0, {rig.rotation[0][0], rig.rotation[0][1], rig.rotation[0][2]});
    }
    // The second argument switches key reduction on, and it is the only difference between the two
    // calls.
    ASSERT_TRUE(nodes[0]->ResetPivotSetAndConvertAnimation(30.0, true, true, false));
    ASSERT_TRUE(nodes[1]->ResetPivotSetAndConvertAnimation(30.0, false, true, false));

    const int64_t period = FbxTimeValue::kTicksPerSecond / 30;
    // Every key the reducer may drop lies within its default precision of the kept value.
    const double precision = double(0.009f);
    int reducedKeys = 0;
    int keptKeys = 0;
    // Pointers to members let one loop visit the same property on both nodes, so the curves
    // compared always belong together.
    for (FbxMemberPropertyT<FbxDouble3> FbxNode::*property :
         {&FbxNode::lclTranslation, &FbxNode::lclRotation, &FbxNode::lclScaling}) {
        FbxAnimCurveNode* reduced = (nodes[0]->*property).GetCurveNode(layer);
        FbxAnimCurveNode* kept = (nodes[1]->*property).GetCurveNode(layer);
        ASSERT_NE(reduced, nullptr);
        ASSERT_NE(kept, nullptr);
        for (int k = 0; k < 3; ++k) {
            FbxAnimCurve* r = reduced->GetCurve(k, 0);
            FbxAnimCurve* u = kept->GetCurve(k, 0);
            // A channel without a curve counts as zero keys, so a reducer that drops a whole curve
            // does no harm here.
            reducedKeys += r ? r->KeyGetCount() : 0;
            keptKeys += u ? u->KeyGetCount() : 0;
        }
        // Two seconds at 30 frames per second give samples 0 to 60, the times at which the
        // unreduced node has its keys.
        for (int i = 0; i <= 60; ++i) {
            const FbxTimeValue t(i * period);
            EXPECT_LT(MaxDifference(LocalValues(reduced, t, 0.0f), LocalValues(kept, t, 0.0f)), precision + 1e-5)
                << (nodes[0]->*property).Ref().GetName().Buffer() << " at sample " << i;
        }
    }
    // Without reduction every one of the nine curves holds all 61 samples.
    EXPECT_EQ(keptKeys, 9 * 61);
    // The limit is 549 / 2, cut to 274. The second half of the motion stands still, so a reducer
    // that works has to get below it.
    EXPECT_LT(reducedKeys, keptKeys / 2);
    // And the reduced node still moves as the original did, within what the precision allows.
    for (int i = 0; i <= 60; ++i)
        for (const FbxVec4& p : kProbePoints)
            EXPECT_LT(MaxDifference(ConvertedWorldPoint(nodes[0], layer, FbxTimeValue(i * period), p),
                                    rig.WorldPoint(i / 30.0, p)),
                      0.02);
}
