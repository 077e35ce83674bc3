#include "geometry/conversion/surface_evaluator.h"

#include "geometry/conversion/weighted_mapping.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct EvaluatorDeleter {
    void operator()(PatchEvaluator* e) const { PatchEvaluator::Dispose(e); }
};
using EvaluatorPtr = std::unique_ptr<PatchEvaluator, EvaluatorDeleter>;

// A u x v grid of points p(i, j) = (i, j, 0, 1).
std::vector<FbxVec4> FlatGrid(int u, int v)
{
    std::vector<FbxVec4> points;
    for (int j = 0; j < v; ++j)
        for (int i = 0; i < u; ++i)
            points.emplace_back(i, j, 0.0, 1.0);
    return points;
}

TEST(SurfaceEvaluatorTest, PatchSampleCounts)
{
    const struct {
        int type, count;
        bool closed;
        uint32_t step;
        int expected;
    } cases[] = {
        {0, 4, false, 1, 4},   // Bezier: t = 0, 1/3, 2/3, 1
        {0, 4, false, 4, 13},
        {3, 4, false, 4, 5},   // BSpline: one span
        {3, 6, true, 2, 12},   // closed: count spans
        {4, 2, false, 1, 2},   // Linear: the control points
        {0, 6, true, 2, 12},   // closed Bezier: two spans of 3, never past count x step
        {1, 5, true, 3, 12},   // closed BezierQuadric: two spans of 2
        {0, 3, false, 1, 0},   // fewer points than the order
        {4, 1, true, 1, 0},
    };
    for (const auto& c : cases) {
        EvaluatorPtr e(PatchEvaluator::Create(c.type, 4));
        ASSERT_TRUE(e);
        e->SetUClosed(c.closed);
        e->SetUStep(c.step);
        const std::vector<FbxVec4> grid = FlatGrid(c.count, 2);
        e->SetControlPoints(grid.data(), c.count, 2);
        EXPECT_EQ(e->GetUSampleCount(), c.expected) << "type " << c.type << " count " << c.count;
        EXPECT_LE(e->GetUSampleCount(), c.count * int(c.step));
    }
}

TEST(SurfaceEvaluatorTest, BilinearPatchPointsAndNormals)
{
    // Corners (0,0,0), (2,0,0), (0,2,0), (2,2,1): a bilinear patch, by hand
    // p(s, t) = (2s, 2t, s t).
    const FbxVec4 grid[4] = {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}, {2, 2, 1, 1}};
    EvaluatorPtr e(PatchEvaluator::Create(4, 4));
    e->SetUStep(2);
    e->SetVStep(2);
    e->SetControlPoints(grid, 2, 2);
    ASSERT_EQ(e->GetUSampleCount(), 3);
    ASSERT_EQ(e->GetVSampleCount(), 3);
    std::vector<FbxVec4> points(9, FbxVec4(7, 7, 7, 7)), normals(9, FbxVec4(7, 7, 7, 7));
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    ASSERT_TRUE(e->Evaluate(nullptr));
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const double s = i / 2.0, t = j / 2.0;
            const FbxVec4& p = points[j * 3 + i];
            EXPECT_NEAR(p[0], 2 * s, 1e-12);
            EXPECT_NEAR(p[1], 2 * t, 1e-12);
            EXPECT_NEAR(p[2], s * t, 1e-12);
            EXPECT_EQ(p[3], 7.0); // W is the caller's
            // dP/ds = (2, 0, t), dP/dt = (0, 2, s), each scaled by 0.5 / 2; normal = V x U.
            const double k = 0.25 * 0.25;
            const FbxVec4& n = normals[j * 3 + i];
            EXPECT_NEAR(n[0], k * (2 * t - 0), 1e-12);
            EXPECT_NEAR(n[1], k * (s * 2 - 0), 1e-12);
            EXPECT_NEAR(n[2], k * (0 - 4), 1e-12);
        }
    }
}

TEST(SurfaceEvaluatorTest, BezierMappingHoldsBernsteinWeights)
{
    // One open bicubic Bezier row of 4 x 4, step 1: sample (1, 0) sits at s = 1/3 on row 0.
    const std::vector<FbxVec4> grid = FlatGrid(4, 4);
    EvaluatorPtr e(PatchEvaluator::Create(0, 0));
    e->SetUStep(1);
    e->SetVStep(1);
    e->SetControlPoints(grid.data(), 4, 4);
    ASSERT_EQ(e->GetUSampleCount(), 4);
    std::vector<FbxVec4> points(16), normals(16);
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    FbxWeightedMapping mapping;
    ASSERT_TRUE(mapping.Init(16, 16));
    ASSERT_TRUE(e->Evaluate(&mapping));
    const double expected[4] = {8.0 / 27, 12.0 / 27, 6.0 / 27, 1.0 / 27};
    ASSERT_EQ(mapping.GetRelationCount(1, 1), 4);
    for (int k = 0; k < 4; ++k) {
        const WeightedRelation* r = mapping.GetRelation(1, 1, k);
        ASSERT_LT(r->index, 4);
        EXPECT_NEAR(r->weight, expected[r->index], 1e-12);
    }
    for (int s = 0; s < 16; ++s)
        EXPECT_NEAR(mapping.GetWeightSum(1, s, false), 1.0, 1e-12) << s;
    EXPECT_NEAR(points[1][0], 1.0, 1e-12); // x runs 0..3 linearly over s
}

TEST(SurfaceEvaluatorTest, ClosedBsplineMappingWrapsAndSumsToOne)
{
    const std::vector<FbxVec4> grid = FlatGrid(6, 4);
    EvaluatorPtr e(PatchEvaluator::Create(3, 3));
    e->SetUClosed(true);
    e->SetUStep(2);
    e->SetVStep(1);
    e->SetControlPoints(grid.data(), 6, 4);
    const int nu = e->GetUSampleCount(), nv = e->GetVSampleCount();
    ASSERT_EQ(nu, 12);
    ASSERT_EQ(nv, 2);
    std::vector<FbxVec4> points(nu * nv), normals(nu * nv);
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    FbxWeightedMapping mapping;
    ASSERT_TRUE(mapping.Init(24, nu * nv));
    ASSERT_TRUE(e->Evaluate(&mapping));
    for (int s = 0; s < nu * nv; ++s)
        EXPECT_NEAR(mapping.GetWeightSum(1, s, false), 1.0, 1e-12) << s;
    // The last span's window is columns 5, 0, 1, 2: its first sample reaches column 0.
    EXPECT_GE(mapping.FindRelation(1, 10, 0), 0);
    EXPECT_GE(mapping.FindRelation(1, 10, 5), 0);
}

std::vector<double> Iota(int n)
{
    std::vector<double> values;
    for (int i = 0; i < n; ++i)
        values.push_back(i);
    return values;
}

struct NurbsSetup {
    std::vector<FbxVec4> points;
    std::vector<double> weights, uKnots, vKnots;
};

EvaluatorPtr MakeNurbs(NurbsSetup& s, int uOrder, int vOrder, int uCount, int vCount, uint32_t step)
{
    EvaluatorPtr e(NurbsEvaluator::Create(uOrder, vOrder));
    e->SetUStep(step);
    e->SetVStep(step);
    e->SetControlPoints(s.points.data(), uCount, vCount);
    e->SetArray(PatchEvaluator::kWeights, s.weights.data(), int(s.weights.size()));
    e->SetArray(PatchEvaluator::kUKnots, s.uKnots.data(), int(s.uKnots.size()));
    e->SetArray(PatchEvaluator::kVKnots, s.vKnots.data(), int(s.vKnots.size()));
    return e;
}

TEST(SurfaceEvaluatorTest, DegreeOneNurbsPlane)
{
    NurbsSetup s{FlatGrid(3, 2), std::vector<double>(6, 1.0), {0, 0, 1, 2, 2}, {0, 0, 1, 1}};
    EvaluatorPtr e = MakeNurbs(s, 2, 2, 3, 2, 2);
    ASSERT_EQ(e->GetUSampleCount(), 5);
    ASSERT_EQ(e->GetVSampleCount(), 3);
    std::vector<FbxVec4> points(15), normals(15);
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    ASSERT_TRUE(e->Evaluate(nullptr));
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(points[j * 5 + i][0], i * 0.5, 1e-7);
            EXPECT_NEAR(points[j * 5 + i][1], j * 0.5, 1e-7);
            EXPECT_NEAR(points[j * 5 + i][2], 0.0, 1e-12);
            // dP/du = (1, 0, 0), dP/dv = (0, 1, 0): V x U = (0, 0, -1).
            EXPECT_NEAR(normals[j * 5 + i][2], -1.0, 1e-7);
        }
    }
}

TEST(SurfaceEvaluatorTest, RationalQuarterCircleKeepsItsRadius)
{
    // Quadratic arc (1,0) (1,1) (0,1) with middle weight sqrt(2)/2, swept along Z.
    const double h = std::sqrt(0.5);
    NurbsSetup s{{{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}, {1, 0, 3, 1}, {1, 1, 3, h}, {0, 1, 3, 1}},
                 {1, h, 1, 1, h, 1},
                 {0, 0, 0, 1, 1, 1},
                 {0, 0, 1, 1}};
    EvaluatorPtr e = MakeNurbs(s, 3, 2, 3, 2, 4);
    const int nu = e->GetUSampleCount(), nv = e->GetVSampleCount();
    ASSERT_EQ(nu, 5);
    ASSERT_EQ(nv, 5);
    std::vector<FbxVec4> points(nu * nv), normals(nu * nv);
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    FbxWeightedMapping mapping;
    ASSERT_TRUE(mapping.Init(6, nu * nv));
    ASSERT_TRUE(e->Evaluate(&mapping));
    for (const FbxVec4& p : points)
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9);
    // u = 1/2 of a symmetric arc is its middle, 45 degrees.
    // (The sample lies 1e-8 of a step inside its place.)
    EXPECT_NEAR(points[2][0], h, 1e-7);
    EXPECT_NEAR(points[2][1], h, 1e-7);
    // Normals lie in the XY plane, along the radius.
    const FbxVec4& n = normals[2];
    EXPECT_NEAR(n[2], 0.0, 1e-9);
    EXPECT_NEAR(n[0] - n[1], 0.0, 1e-7);
    // Mapping weights are the basis values times the control weights, not divided: at the
    // arc's start only control point 0 counts, with weight 1.
    ASSERT_EQ(mapping.GetRelationCount(1, 0), 1);
    EXPECT_NEAR(mapping.GetRelation(1, 0, 0)->weight, 1.0, 1e-12);
}

TEST(SurfaceEvaluatorTest, EmptyKnotIntervalMovesTheWindow)
{
    // Order 4, 6 points, knots 0 0 0 0 .5 .5 1 1 1 1: two spans, the second window starts at 2.
    NurbsSetup s{FlatGrid(6, 2), std::vector<double>(12, 1.0), {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, {0, 0, 1, 1}};
    EvaluatorPtr e = MakeNurbs(s, 4, 2, 6, 2, 3);
    const int nu = e->GetUSampleCount(), nv = e->GetVSampleCount();
    ASSERT_EQ(nu, 7);
    ASSERT_EQ(nv, 4);
    std::vector<FbxVec4> points(nu * nv), normals(nu * nv);
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    FbxWeightedMapping mapping;
    ASSERT_TRUE(mapping.Init(12, nu * nv));
    ASSERT_TRUE(e->Evaluate(&mapping));
    for (int k = 0; k < mapping.GetRelationCount(1, 4); ++k)
        EXPECT_GE(mapping.GetRelation(1, 4, k)->index, 2); // sample 4 lies in the second span
    for (int k = 0; k < mapping.GetRelationCount(1, 1); ++k)
        EXPECT_LE(mapping.GetRelation(1, 1, k)->index, 3);
}

TEST(SurfaceEvaluatorTest, PoleRowTakesNormalsFromTheNextRow)
{
    // 2 x 3 linear patch whose first control row is one point: a cone tip.
    const FbxVec4 grid[6] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, 2, 0, 1}, {1, 2, 0, 1}};
    EvaluatorPtr e(PatchEvaluator::Create(4, 4));
    e->SetUStep(1);
    e->SetVStep(1);
    e->SetControlPoints(grid, 2, 3);
    std::vector<FbxVec4> points(6), normals(6);
    e->SetPointOutput(points.data());
    e->SetNormalOutput(normals.data());
    ASSERT_TRUE(e->Evaluate(nullptr));
    EXPECT_TRUE(e->IsVStartCollapsed());
    EXPECT_FALSE(e->IsVEndCollapsed());
    EXPECT_FALSE(e->IsUStartCollapsed());
    // D(0, 0) = 0.5 (-1, 1, -1), U(1, 0) = 0.5 (2, 0, 0): their cross product, by hand.
    const FbxVec4 d(-0.5, 0.5, -0.5, 0), u(1, 0, 0, 0);
    const double expected[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(normals[c][k], expected[k], 1e-12);
    EXPECT_GT(std::fabs(expected[1]) + std::fabs(expected[2]), 0.0);
}

TEST(SurfaceEvaluatorTest, HostileConfigurationsAreRefused)
{
    const FbxVec4 untouched(7, 7, 7, 7);
    struct Case {
        const char* what;
        int uOrder, uCount;
        std::vector<double> uKnots;
        int weightCount;
        bool closed;
    };
    const Case cases[] = {
        {"short open knots", 3, 3, {0, 0, 0, 1, 1}, 6, false},
        {"short closed knots", 2, 3, {0, 0, 1, 2}, 6, true},
        {"order above count", 4, 3, {0, 0, 0, 0, 1, 1, 1}, 6, false},
        {"too few weights", 2, 3, {0, 0, 1, 2, 2}, 5, false},
        {"no span at all", 2, 3, {1, 1, 1, 1, 1}, 6, false},
        {"order zero", 0, 3, {0, 1, 2}, 6, false},
        {"order past the cap", 13, 13, Iota(26), 26, false},
    };
    for (const Case& c : cases) {
        NurbsSetup s{FlatGrid(c.uCount, 2), std::vector<double>(c.weightCount, 1.0), c.uKnots, {0, 0, 1, 1}};
        EvaluatorPtr e = MakeNurbs(s, c.uOrder, 2, c.uCount, 2, 1);
        e->SetUClosed(c.closed);
        std::vector<FbxVec4> out(128, untouched);
        e->SetPointOutput(out.data());
        e->SetNormalOutput(out.data());
        FbxWeightedMapping mapping;
        ASSERT_TRUE(mapping.Init(c.uCount * 2, 128));
        EXPECT_FALSE(e->Evaluate(&mapping)) << c.what;
        for (const FbxVec4& p : out)
            EXPECT_EQ(p[0], 7.0) << c.what;
        EXPECT_EQ(mapping.NextRelatedElement(1, -1), -1) << c.what;
    }
    // A step from a file can't make a huge grid.
    const std::vector<FbxVec4> grid = FlatGrid(4, 4);
    EvaluatorPtr e(PatchEvaluator::Create(3, 3));
    e->SetUStep(0xFFFFFFFFu);
    e->SetControlPoints(grid.data(), 4, 4);
    EXPECT_EQ(e->GetUSampleCount(), 0);
    FbxVec4 one;
    e->SetPointOutput(&one);
    EXPECT_FALSE(e->Evaluate(nullptr));
    // A mapping too small for the samples is refused rather than half filled.
    EvaluatorPtr small(PatchEvaluator::Create(4, 4));
    small->SetControlPoints(grid.data(), 4, 4);
    std::vector<FbxVec4> out(small->GetUSampleCount() * small->GetVSampleCount());
    small->SetPointOutput(out.data());
    FbxWeightedMapping tooSmall;
    ASSERT_TRUE(tooSmall.Init(16, 3));
    EXPECT_FALSE(small->Evaluate(&tooSmall));
}

} // namespace
