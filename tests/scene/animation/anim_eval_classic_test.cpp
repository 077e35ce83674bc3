/*
 * Checks how the classic evaluator turns animation layers and node properties into values and
 * transforms. The first tests call the blending functions directly with small tables, covering
 * plain components, scaling and rotation, and then the quaternion operations. The later ones build
 * stacks, layers and nodes in a scene and evaluate them at given times, so the same blending rules
 * show up in node results. Global and local transforms are compared with matrices multiplied out
 * here, which lets the tests catch an error in the library's own matrix code.
 */
#include "scene/animation/anim_eval_classic.h"

#include "foundation/quaternion.h"
#include "object/value_holder.h"
#include "scene/animation/anim_eval_fixture.h"

#include <array>
#include <cmath>
#include <initializer_list>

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
    // For plain components, additive gives r + v * w, override v * w, and passthrough r * (1 - w)
    // + v * w, as in 0.75 + 1 = 1.75. Multiplicative scaling uses the weight as an exponent on
    // magnitudes: 3 * 4^0.5 = 6, and passthrough gives 4^0.5 * 16^0.5 = 8. Signs are lost there,
    // so -3 and -2 give 6. Additive scaling follows the component formulas and keeps the sign. An
    // unlisted mode leaves r as it was.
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
        // The layer supplies two channels for a three-channel result, so the third must keep its
        // starting value.
        const double v[2] = {c.v, c.v};
        if (c.kind == 0)
            BlendComponents(r, 3, v, 2, c.w, c.mode);
        else
            BlendScaling(r, 3, v, 2, c.w, c.mode, c.kind == 1 ? 0 : 1);
        EXPECT_DOUBLE_EQ(r[0], c.expected);
        EXPECT_DOUBLE_EQ(r[1], c.expected);
        EXPECT_EQ(r[2], c.r); // beyond the layer's channels
    }
    // An accumulation value outside the two handled ones leaves the result untouched.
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
    // Accumulation 0 goes through quaternions, so full turns are lost and 370 returns as 10.
    // Override at half weight turns halfway from no rotation, giving 40 out of 80 and ignoring the
    // earlier angles. Accumulation 1 adds channel by channel and keeps the turns: 370 + 20 * 0.5 =
    // 380. For an unlisted mode the first resets the angles to zero, while the second leaves them
    // alone.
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
    // The returned angles may differ from 30, 40, 50 and still mean the same rotation, so matrices
    // built in the same order are compared.
    FbxAffineMatrix44 expected, got;
    FbxRotationOrder(5).EulerToMatrix(expected, FbxVec4(30, 40, 50, 0));
    FbxRotationOrder(5).EulerToMatrix(got, FbxVec4(r[0], r[1], r[2], 0));
    EXPECT_EQ(got.Compare(expected, 1e-9), 0);
}

TEST(BlendTable, QuaternionPowerAndSlerp)
{
    // W a rounding step past 1 must not turn the result into NaN.
    const FbxQuat past(0, 0, 0, 1.0000000000000002);
    // An arc cosine of a value above 1 is NaN, which would spread to the components.
    const FbxQuat p = past.Power(0.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(std::isnan(p[i]));
    // A power scales the angle: half of 90 degrees is 45, and a power of zero is no rotation.
    const FbxQuat quarter = FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0, 0), 90);
    EXPECT_TRUE(quarter.Power(0.5).Equals(FbxQuat::FromAxisAngle(FbxVec4(1, 0, 0, 0), 45)));
    EXPECT_TRUE(quarter.Power(0).Equals(FbxQuat()));
    // The end points of the interpolation must return the two inputs, with 1 giving the argument
    // and 0 the object itself.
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
    // The first active layer counts in full, so adding gives 2 + 8 = 10 despite its weight of 50.
    // Override at half gives 8 * 0.5 = 4, and passthrough at a quarter gives 2 * 0.75 + 8 * 0.25 =
    // 3.5. With the bypass, additive mode also yields 4, where adding would have given 6. When the
    // first layer is muted or has no curves, the second takes its place and its own weight is
    // ignored, giving 8.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, c.what);
        FbxAnimLayer* first = FbxAnimLayer::CreateInContainer(scene_, "first");
        FbxAnimLayer* second = FbxAnimLayer::CreateInContainer(scene_, "second");
        stack->AddMember(first);
        stack->AddMember(second);
        scene_->SetCurrentAnimStack(stack);
        FbxNode* node = Node("node");
        // The static value is far from every expected result, so a blend that let it in would be
        // noticed.
        node->lclTranslation.Set(FbxDouble3{{100, 100, 100}});
        if (!c.firstEmpty)
            Animate(node->lclTranslation.Ref(), first, {2, 0, 0});
        Animate(node->lclTranslation.Ref(), second, {8, 0, 0});
        first->Weight.Set(50.0);
        first->Mute.Set(c.firstMuted);
        second->Weight.Set(c.secondWeight);
        second->BlendMode.Set(c.secondMode == 0 && c.bypass ? 0 : c.secondMode);
        // The bypass is set per value type, here for vectors, the type of the translation being
        // evaluated.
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
    // The single layer is the first one, so the node's translation stays 6 in spite of the weight
    // of 50.
    ExpectXYZ(node->EvaluateLocalTranslation(At(1)), 6, 0, 0);
    double visibility = 0;
    ASSERT_TRUE(evaluator_->GetPropertyValue(node->visibility.Ref(), At(1))->GetAs(visibility));
    // Visibility is read as a property, so here the weight does count: 0.8 * 0.5 = 0.4.
    EXPECT_NEAR(visibility, 0.4, 1e-6);
    // The weight's own curve node wins over its value.
    Animate(layer->Weight, layer, {25});
    ASSERT_TRUE(evaluator_->GetPropertyValue(node->visibility.Ref(), At(2))->GetAs(visibility));
    // The animated weight of 25 replaces the stored 50, giving 0.8 * 0.25 = 0.2.
    EXPECT_NEAR(visibility, 0.2, 1e-6);
}

TEST_F(AnimEvalClassicTest, ScalingAnimatedOnlyInALaterLayerDoesNotCollapse)
{
    FbxAnimLayer* base = Layer("base");
    FbxAnimLayer* later = Layer("later");
    FbxNode* node = Node("node");
    // The static 5 must not enter the result, which would otherwise be 10 on X.
    node->lclScaling.Set(FbxDouble3{{5, 5, 5}});
    Animate(node->lclTranslation.Ref(), base, {1, 0, 0});
    Animate(node->lclScaling.Ref(), later, {2, -3, 1});
    // Blending starts from a scale of one, not zero, although the base layer animates translation
    // alone. Multiplying magnitudes then gives 2, 3 and 1, with the sign of -3 dropped.
    ExpectXYZ(node->EvaluateLocalScaling(At(1)), 2, 3, 1);
    ExpectXYZ(node->EvaluateGlobalTransform(At(1)).GetScaling(), 2, 3, 1);
    // A scale accumulated additively starts from one as well.
    later->ScaleAccumulationMode.Set(FbxAnimLayer::ScaleAdditive);
    // Adding to one keeps the sign: 1 + 2 = 3, 1 - 3 = -2 and 1 + 1 = 2.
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
    // While rotation is inactive, the rotation order and the pre-rotation are both left out, so
    // the plain X, Y, Z rotation is expected.
    EXPECT_EQ(node->EvaluateLocalTransform(At(0)).Compare(plain, 1e-12), 0);

    node->SetRotationActive(true);
    FbxAffineMatrix44 ordered;
    FbxRotationOrder(4).EulerToMatrix(ordered, FbxVec4(10, 20, 30));
    FbxAffineMatrix44 pre;
    pre.SetRotationRows(FbxVec4(0, 0, 90));
    // Once active, the local rotation in its own order is applied first and the pre-rotation after
    // it.
    EXPECT_EQ(node->EvaluateLocalTransform(At(0)).Compare(pre.Multiply(ordered), 1e-12), 0);
}

TEST_F(AnimEvalClassicTest, InheritTypeFollowsTheProperty)
{
    FbxNode* parent = Node("parent");
    // The uneven parent scale together with the children's rotations makes the inherit types give
    // different matrices. With an even scale they could agree and the test would prove nothing.
    parent->lclScaling.Set(FbxDouble3{{1, 2, 3}});
    FbxNode* viaSetter = Node("setter", parent);
    FbxNode* viaProperty = Node("property", parent);
    for (FbxNode* n : {viaSetter, viaProperty})
        n->lclRotation.Set(FbxDouble3{{0, 30, 45}});
    // Zero comes last on purpose: the code after the loop relies on the setter node being left at
    // type 0.
    for (int32_t type : {1, 2, 0}) {
        SCOPED_TRACE(type);
        // For type 0 the setter's return value is not checked, so a false result is accepted
        // there.
        ASSERT_TRUE(viaSetter->SetTransformInheritType(type) || type == 0);
        viaProperty->inheritType.Set(type); // as a reader writes it
        EXPECT_EQ(viaProperty->EvaluateGlobalTransform(At(0)).Compare(viaSetter->EvaluateGlobalTransform(At(0)), 1e-12),
                  0);
    }
    // Held by value, so the next evaluation can't alter the matrix it is compared with.
    FbxAffineMatrix44 rrss = viaSetter->EvaluateGlobalTransform(At(0));
    viaSetter->SetTransformInheritType(1);
    EXPECT_NE(viaSetter->EvaluateGlobalTransform(At(0)).Compare(rrss, 1e-6), 0);
}

// Row-vector 4×4 matrices built from cos and sin, apart from the library's maths.
using Mat = std::array<double, 16>;

Mat Product(const Mat& a, const Mat& b) // a applied first, then b
{
    // Starts at zero because the loops accumulate into it.
    Mat m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return m;
}
Mat Product(std::initializer_list<Mat> factors)
{
    // Starting from the identity, the factors are multiplied from left to right, so the list reads
    // in the order in which the transforms are applied.
    Mat m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Mat& f : factors)
        m = Product(m, f);
    return m;
}
Mat Scale(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }
// With row vectors the translation sits in the last row, at elements 12 to 14.
Mat Move(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// Rotation by degrees about axis 0 (X), 1 (Y) or 2 (Z); the transpose undoes it.
Mat Turn(int axis, double degrees, bool undo = false)
{
    const double a = degrees * std::acos(-1.0) / 180.0;
    const double c = std::cos(a);
    // Changing the sign of the sine gives the transpose, which for a rotation is its inverse.
    const double s = undo ? -std::sin(a) : std::sin(a);
    // The next two axes in cyclic order span the plane being turned. For axis 2 they are X and Y,
    // so a turn of 90 degrees takes X to Y.
    const int i = (axis + 1) % 3;
    const int j = (axis + 2) % 3;
    Mat m = Scale(1, 1, 1);
    m[i * 4 + i] = c;
    m[i * 4 + j] = s;
    m[j * 4 + i] = -s;
    m[j * 4 + j] = c;
    return m;
}
// Euler XYZ: about X first, then Y, then Z.
Mat Euler(double x, double y, double z) { return Product({Turn(0, x), Turn(1, y), Turn(2, z)}); }
// An inverse takes the steps backwards, so Z is undone first and X last.
Mat EulerUndo(double x, double y, double z) { return Product({Turn(2, z, true), Turn(1, y, true), Turn(0, x, true)}); }

// Compares element by element in row order and names the row and column, so a failure shows
// whether an axis or the translation is wrong.
void ExpectMatrix(const FbxAffineMatrix44& actual, const Mat& expected, double tolerance = 1e-12)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.Data()[i], expected[i], tolerance) << "row " << i / 4 << " column " << i % 4;
}

TEST_F(AnimEvalClassicTest, LocalIsGlobalFollowedByTheInverseParentGlobalUnderNonUniformScale)
{
    struct Case {
        const char* what;
        double pt[3], pr[3], ps[3]; // parent
        double ct[3], cr[3], cs[3]; // child
        int32_t inheritType;
    };
    const Case kCases[] = {
        {"RrSs", {1, 2, 3}, {0, 30, 0}, {1, 2, 3}, {0.5, 2, 0}, {0, 0, 45}, {1, 1, 2}, 0},
        {"RSrs", {1, 2, 3}, {0, 30, 0}, {1, 2, 3}, {0.5, 2, 0}, {0, 0, 45}, {1, 1, 2}, 1},
        {"Rrs", {1, 2, 3}, {0, 30, 0}, {1, 2, 3}, {0.5, 2, 0}, {0, 0, 45}, {1, 1, 2}, 2},
        {"Rrs, every axis turned", {-4, 0, 1}, {20, -35, 70}, {0.5, 3, 2}, {1, -1, 3}, {15, 25, -40}, {2, 0.5, 1}, 2},
        {"RrSs, every axis turned", {-4, 0, 1}, {20, -35, 70}, {0.5, 3, 2}, {1, -1, 3}, {15, 25, -40}, {2, 0.5, 1}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FbxNode* parent = Node("parent");
        FbxNode* child = Node("child", parent);
        parent->lclTranslation.Set(FbxDouble3{{c.pt[0], c.pt[1], c.pt[2]}});
        parent->lclRotation.Set(FbxDouble3{{c.pr[0], c.pr[1], c.pr[2]}});
        parent->lclScaling.Set(FbxDouble3{{c.ps[0], c.ps[1], c.ps[2]}});
        child->lclTranslation.Set(FbxDouble3{{c.ct[0], c.ct[1], c.ct[2]}});
        child->lclRotation.Set(FbxDouble3{{c.cr[0], c.cr[1], c.cr[2]}});
        child->lclScaling.Set(FbxDouble3{{c.cs[0], c.cs[1], c.cs[2]}});
        child->inheritType.Set(c.inheritType);

        // The parent hangs from the root: scale, rotate, move. Its scale-shear without its
        // rotation is its scaling, so the child's global takes the parent's scale as below.
        const Mat ps = Scale(c.ps[0], c.ps[1], c.ps[2]);
        // The division means that parent scales in the table must not be zero.
        const Mat psUndo = Scale(1 / c.ps[0], 1 / c.ps[1], 1 / c.ps[2]);
        const Mat pr = Euler(c.pr[0], c.pr[1], c.pr[2]);
        const Mat parentGlobal = Product({ps, pr, Move(c.pt[0], c.pt[1], c.pt[2])});
        // The parent was built as scale, rotate, move, so its inverse undoes the move first and
        // the scale last.
        const Mat parentUndo = Product({Move(-c.pt[0], -c.pt[1], -c.pt[2]), EulerUndo(c.pr[0], c.pr[1], c.pr[2]), psUndo});
        const Mat cs = Scale(c.cs[0], c.cs[1], c.cs[2]);
        const Mat cr = Euler(c.cr[0], c.cr[1], c.cr[2]);
        // The child's origin goes where the parent's global takes its translation.
        const Mat origin = Product(Move(c.ct[0], c.ct[1], c.ct[2]), parentGlobal);
        // The position is taken from the combined matrix by itself and applied last, so the
        // inherit type affects the axes but not where the child sits.
        const Mat at = Move(origin[12], origin[13], origin[14]);
        Mat global;
        Mat local; // the same, undone by the parent's global
        const Mat ct = Move(c.ct[0], c.ct[1], c.ct[2]);
        // Each local matrix is the global one followed by the parent's inverse. For type 0 the two
        // parent rotations cancel and leave the inverse scale. For type 1 the parent's scale and
        // rotation both cancel, leaving the child's own transform. For type 2 the inverse scale
        // remains because the global never contained the parent's scale.
        switch (c.inheritType) {
        case 0: // child scale, then the parent's scale, then both rotations
            global = Product({cs, ps, cr, pr, at});
            local = Product({cs, ps, cr, psUndo, ct});
            break;
        case 1: // scale, rotation, then the parent's whole transform
            global = Product({cs, cr, ps, pr, at});
            local = Product({cs, cr, ct});
            break;
        default: // the parent's scale is left out of the child's axes
            global = Product({cs, cr, pr, at});
            local = Product({cs, cr, psUndo, ct});
            break;
        }

        ExpectMatrix(parent->EvaluateGlobalTransform(At(0)), parentGlobal);
        ExpectMatrix(child->EvaluateGlobalTransform(At(0)), global);
        ExpectMatrix(child->EvaluateLocalTransform(At(0)), local);
        // The same local matrix is checked again as a numeric product, which guards the
        // hand-simplified forms above against a slip.
        ExpectMatrix(child->EvaluateLocalTransform(At(0)), Product(global, parentUndo));
        // In the library's Multiply the argument is applied first, so this is the child's local
        // followed by the parent's global.
        const FbxAffineMatrix44 recomposed =
            parent->EvaluateGlobalTransform(At(0)).Multiply(child->EvaluateLocalTransform(At(0)));
        ExpectMatrix(recomposed, global);

        // With the parent reset to the identity, the three inherit types all reduce to the child's
        // own scale, rotation and move.
        parent->lclTranslation.Set(FbxDouble3{{0, 0, 0}});
        parent->lclRotation.Set(FbxDouble3{{0, 0, 0}});
        parent->lclScaling.Set(FbxDouble3{{1, 1, 1}});
        // A parent changed after the child was evaluated: the child's local follows.
        ExpectMatrix(child->EvaluateLocalTransform(At(0)), Product({cs, cr, ct}));
    }
}

TEST_F(AnimEvalClassicTest, LookAtAimsTheXAxis)
{
    FbxNode* node = Node("camera");
    FbxNode* target = Node("target");
    FbxNode* up = Node("up");
    target->lclTranslation.Set(FbxDouble3{{0, 0, 5}});
    ASSERT_TRUE(node->SetLookAtNode(target));
    const FbxAffineMatrix44& aimed = node->EvaluateGlobalTransform(At(0), 0, true, true);
    // The target lies along +Z from the node, so the X axis points to (0, 0, 1). Y stays up, and
    // the third axis is their cross product, (-1, 0, 0).
    ExpectXYZ(aimed.GetRow(0), 0, 0, 1);
    ExpectXYZ(aimed.GetRow(1), 0, 1, 0);
    ExpectXYZ(aimed.GetRow(2), -1, 0, 0);

    // An up-vector node on the line of sight leaves no up or side axis.
    up->lclTranslation.Set(FbxDouble3{{0, 0, 9}});
    ASSERT_TRUE(node->SetUpVectorNode(up));
    const FbxAffineMatrix44& degenerate = node->EvaluateGlobalTransform(At(0), 0, true, true);
    ExpectXYZ(degenerate.GetRow(0), 0, 0, 1);
    // The up direction is parallel to the aim, so their cross product is zero. The affected axes
    // must come out as zeros, not as NaN from normalising a vector without length.
    ExpectXYZ(degenerate.GetRow(1), 0, 0, 0);
    ExpectXYZ(degenerate.GetRow(2), 0, 0, 0);
}

} // namespace
