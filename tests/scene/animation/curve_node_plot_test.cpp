/*
 * Checks how layers are combined and how a chain of them is plotted, that is, sampled over a time
 * span into keys of a single curve per channel. The first tests cover the arithmetic underneath:
 * combining, inverting, evaluating chosen layers and solving one layer for a wanted total. The
 * others run the plot itself, either into a separate target node, which leaves the layers as they
 * were, or back into the chain, where flags decide what is replaced, neutralised or removed. A
 * plot that would need too many samples returns false and must leave the node unchanged.
 */
#include "scene/animation/curve_node_plot.h"

#include "scene/animation/curve_node_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using PlotTest = KFCurveTest;

// The smallest period there is, used to ask for far too many samples.
constexpr int64_t kTick = 1;
// Thirty periods make up one second, so a span from 0 to 1 s has 31 samples with both ends
// counted.
const int64_t kFrame = FbxTimeValue::kTicksPerSecond / 30;
// A 120th of a second, a quarter of kFrame. Extra samples lie this far from a layer key, so they
// never fall on the frame grid.
const int64_t kHalfFrame = FbxTimeValue::kTicksPerSecond / 120;

// A layered node of the type with a second layer (id 1); both layers have empty channel curves.
NodePtr Layered(const char* type, const char* name)
{
    NodePtr n = TypedNode(type, name);
    // Layering must be on before EnsureLayer, which otherwise adds nothing.
    n->SetLayered(true);
    n->EnsureLayer(1);
    // Key and Defaults write straight to the channel curves, so the second layer needs them too.
    n->GetLayerById(1)->CreateMissingCurves();
    return n;
}

// Gives the times in curve order, so expected lists must be sorted.
std::vector<int64_t> KeyTimes(const KFCurve* c)
{
    std::vector<int64_t> times;
    for (int32_t i = 0; i < c->GetKeyCount(); ++i)
        times.push_back(c->KeyGetTime(i));
    return times;
}

} // namespace

TEST_F(PlotTest, LayerAlgebraTable)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    NodePtr s = TypedNode("Lcl Scaling", "S");
    NodePtr r = TypedNode("Lcl Rotation", "R");
    NodePtr q = TypedNode("Lcl Rotation", "Q");
    q->SetLayerType(kCurveNodeLayerQuaternion);
    struct Case {
        const char* name;
        const CurveNode* node;
        // Four slots for the quaternion; the other kinds fill the first three.
        double a[4], b[4], combined[4], inverseOfA[4];
    };
    // Sine and cosine of 45 degrees, half of a 90 degree turn. Combining 0, 0, h, h with itself
    // gives Z = 2 * h * h = 1 and W = h * h - h * h = 0.
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {"additive", t.get(), {2, -1, 0.5}, {3, 4, 0.25}, {5, 3, 0.75}, {-2, 1, -0.5}},
        {"scaling", s.get(), {2, -1, 0.5}, {3, 4, 0.25}, {6, -4, 0.125}, {0.5, -1, 2}},
        // Two turns about Z add up; the inverse turns back.
        {"euler", r.get(), {0, 0, 30}, {0, 0, 60}, {0, 0, 90}, {0, 0, -30}},
        // 90 degrees about Z twice is 180 degrees about Z.
        {"quaternion", q.get(), {0, 0, h, h}, {0, 0, h, h}, {0, 0, 1, 0}, {0, 0, -h, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double out[4] = {0, 0, 0, 0};
        CurveNodeLayerCombine(c.node, out, c.a, c.b);
        // The fourth component has a meaning for the quaternion node alone, so it is not compared
        // for the others.
        const int n = c.node == q.get() ? 4 : 3;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], c.combined[i], 1e-9) << i;
        // The inverse is what cancels a: 2 and -2 add up to 0, and 2 times 0.5 is 1.
        CurveNodeLayerInverse(c.node, out, c.a);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], c.inverseOfA[i], 1e-9) << i;
    }
}

TEST_F(PlotTest, EvaluateSplitAndSolveLayers)
{
    NodePtr t = Layered("Lcl Translation", "T");
    t->EnsureLayer(2);
    t->GetLayerById(2)->CreateMissingCurves();
    Defaults(t.get(), {2, 0, 0});
    Defaults(t->GetLayerById(1), {3, 0, 0});
    Defaults(t->GetLayerById(2), {4, 0, 0});

    double v[4] = {0, 0, 0, 0};
    // A null list takes in every layer: 2 + 3 + 4 = 9.
    CurveNodeEvaluateLayers(t.get(), v, 0, nullptr, 0, nullptr);
    EXPECT_EQ(v[0], 9);
    // Layer 1 with its 3 is left out, which leaves 2 + 4 = 6.
    const int32_t ids[] = {0, 2};
    const CurveNodeLayerIdList list{2, ids};
    double w[4] = {0, 0, 0, 0};
    CurveNodeEvaluateLayers(t.get(), w, 0, &list, 0, nullptr);
    EXPECT_EQ(w[0], 6) << "layer 1 is not listed";

    FbxDynArray<CurveNode*> before, after;
    // Splits the chain around layer 1: lower layers go to the first array, higher ones to the
    // second, and layer 1 itself to neither.
    CurveNodeSplitLayers(t.get(), nullptr, 1, &before, &after);
    ASSERT_EQ(before.GetCount(), 1);
    ASSERT_EQ(after.GetCount(), 1);
    EXPECT_EQ(before[0]->GetLayerId(), 0);
    EXPECT_EQ(after[0]->GetLayerId(), 2);

    // Base 2, layer 1 unknown, top 4: the target 10 needs 4 on layer 1 (2 + 4 + 4).
    const double target[3] = {10, 1, -1};
    double out[3] = {0, 0, 0};
    // The 3 that layer 1 holds at present must not enter the result. Y and Z are 0 on the other
    // layers, so their targets come through unchanged.
    CurveNodeSolveLayer(t.get(), out, target, 0, before, after, nullptr, nullptr);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], -1);
}

TEST_F(PlotTest, DensePlotSamplesTheGrid)
{
    NodePtr t = Layered("Lcl Translation", "T");
    Key(t.get(), 0, 0, 0);
    Key(t.get(), 0, 1, 3);
    Key(t->GetLayerById(1), 0, 0, 1);
    Key(t->GetLayerById(1), 0, 1, 1);
    NodePtr target = TypedNode("Lcl Translation", "Out");
    // The null list plots all layers, and the flags are 0 because the result goes to the target
    // node.
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 0, 0, 0, Sec(1), kFrame, target.get(), nullptr, false, nullptr));
    const KFCurve* x = target->GetChild(0)->GetCurve();
    ASSERT_EQ(x->GetKeyCount(), 31);
    for (int32_t i = 0; i < 31; ++i) {
        EXPECT_EQ(x->KeyGetTime(i), i * kFrame);
        // Base linear 0 -> 3 over a second, layer 1 constant 1.
        EXPECT_NEAR(x->KeyGetValue(i), 3.0 * i / 30.0 + 1, 1e-5) << i;
    }
    // Y has no key on any layer, but a dense plot fills each channel with the whole grid.
    EXPECT_EQ(target->GetChild(1)->GetCurve()->GetKeyCount(), 31);
    EXPECT_EQ(t->GetChild(0)->GetCurve()->GetKeyCount(), 2) << "with a target the layers stay";
}

TEST_F(PlotTest, ReducedPlotSamplesAroundLayerKeys)
{
    NodePtr t = Layered("Lcl Translation", "T");
    Key(t.get(), 0, 0, 0);
    Key(t.get(), 0, 1, 0);
    // A single key makes layer 1 a constant 2, and its time is one the base has no key at.
    Key(t->GetLayerById(1), 0, 0.5, 2);
    LayerPlotOptions o;
    o.Init();
    o.reduceKeys = true;
    // Refinement and tangent fixing are off, so that the key times show the sampling and the
    // reduction alone.
    o.refine = false;
    o.fixTangents = false;

    // The dense plot handed out shows every sample.
    o.keepDensePlot = true;
    NodePtr dense = TypedNode("Lcl Translation", "Dense");
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 0, 0, 0, Sec(1), kFrame, dense.get(), nullptr, false, &o));
    std::vector<int64_t> expected;
    for (int32_t i = 0; i <= 30; ++i)
        expected.push_back(i * kFrame);
    // Samples on either side of the layer keys at 0, 0.5 and 1 s. The one before 0 is missing
    // because it lies ahead of the start. The one after 1 s is taken out again below, which leaves
    // 31 + 4 = 35 times.
    for (int64_t extra : {kHalfFrame, Sec(0.5) - kHalfFrame, Sec(0.5) + kHalfFrame, Sec(1) - kHalfFrame, Sec(1) + kHalfFrame})
        expected.push_back(extra);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    // Key times past the stop are not sampled.
    expected.erase(std::remove_if(expected.begin(), expected.end(), [](int64_t e) { return e > Sec(1); }),
                   expected.end());
    EXPECT_EQ(KeyTimes(dense->GetChild(0)->GetCurve()), expected);

    // The reduced plot keeps the start and the layer keys.
    o.keepDensePlot = false;
    NodePtr reduced = TypedNode("Lcl Translation", "Reduced");
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 0, 0, 0, Sec(1), kFrame, reduced.get(), nullptr, false, &o));
    const KFCurve* x = reduced->GetChild(0)->GetCurve();
    // These are the key times of both layers together: 0 and 1 s from the base, 0.5 s from layer
    // 1.
    EXPECT_EQ(KeyTimes(x), (std::vector<int64_t>{0, Sec(0.5), Sec(1)}));
    EXPECT_NEAR(x->KeyGetValue(1), 2, 1e-6);
    EXPECT_EQ(reduced->GetChild(1)->GetCurve()->GetKeyCount(), 1) << "Y has a key only at the start";
}

TEST_F(PlotTest, RefinementFollowsTheDensePlot)
{
    // Reduced: a straight line 0 -> 0 over a second; dense: a bump of height 1 in the middle.
    CurvePtr reduced = CurveOf({{0, 0}, {1, 0}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    CurvePtr dense = NewCurve();
    // Half a sine wave on the frame grid, which reaches 1 at frame 15, where the straight line is
    // still 0.
    for (int32_t i = 0; i <= 30; ++i)
        dense->KeyAppend(i * kFrame, static_cast<float>(std::sin(M_PI * i / 30.0)));
    KFCurveRefineSpan(0, Sec(1), reduced.get(), dense.get(), 0.25, 2, true, kHalfFrame, 1.0, false, nullptr, nullptr);
    // An error of 1 is far above the 0.25 passed in, so keys have to be added.
    ASSERT_GT(reduced->GetKeyCount(), 2);
    // The distance is checked at each dense key, with a little room for float rounding.
    for (int32_t i = 0; i <= 30; ++i)
        EXPECT_LE(std::fabs(reduced->Evaluate(i * kFrame) - dense->Evaluate(i * kFrame)), 0.25 + 1e-6) << i;
}

TEST_F(PlotTest, SteppedLayersPlotAsSteps)
{
    NodePtr t = Layered("Lcl Translation", "T");
    Key(t.get(), 0, 0, 1, KFCURVE_INTERPOLATION_CONSTANT);
    Key(t.get(), 0, 1, 2, KFCURVE_INTERPOLATION_CONSTANT);
    Key(t->GetLayerById(1), 0, 0.5, 10, KFCURVE_INTERPOLATION_CONSTANT);
    LayerPlotOptions o;
    o.reduceKeys = true;
    NodePtr out = TypedNode("Lcl Translation", "Out");
    // The span runs on to 2 s. A frame grid would give 61 keys, but stepped curves need one only
    // where a layer has a key.
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 0, 0, 0, Sec(2), kFrame, out.get(), nullptr, false, &o));
    const KFCurve* x = out->GetChild(0)->GetCurve();
    // One key per layer key time: 1 + 10 at 0 (the layer holds its first value before its key),
    // 1 + 10 at 0.5, 2 + 10 at 1.
    ASSERT_EQ(KeyTimes(x), (std::vector<int64_t>{0, Sec(0.5), Sec(1)}));
    const float values[] = {11, 11, 12};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(x->KeyGetValue(i), values[i]) << i;
        // The steps must stay constant, or the last two keys would form a ramp from 11 to 12.
        EXPECT_EQ(x->KeyGetInterpolation(i), KFCURVE_INTERPOLATION_CONSTANT) << i;
    }
}

TEST_F(PlotTest, MergeIntoTheBaseKeepsColourAndTag)
{
    NodePtr t = Layered("Lcl Translation", "T");
    Key(t.get(), 0, 0, 1);
    Key(t.get(), 0, 1, 1);
    Key(t->GetLayerById(1), 0, 0, 2);
    Key(t->GetLayerById(1), 0, 1, 4);
    // These fractions are exact in binary, so they can be compared for equality afterwards.
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    t->GetChild(0)->GetCurve()->SetColor(rgb);
    t->GetChild(0)->GetCurve()->SetTag(7);
    // With neither a target nor a source, the merged curve goes to the base channel. Colour and
    // tag were set before the plot and have to survive the replacement.
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 0, kLayerPlotReplaceCurves, 0, Sec(1), kFrame, nullptr, nullptr,
                                    false, nullptr));
    // Fetched after the plot, since the plot replaces the channel's curve.
    const KFCurve* x = t->GetChild(0)->GetCurve();
    ASSERT_EQ(x->GetKeyCount(), 31);
    EXPECT_NEAR(x->KeyGetValue(15), 1 + 3, 1e-5) << "1 + (2 + 4) / 2 at 0.5 s";
    float got[3];
    x->GetColor(got);
    EXPECT_EQ(got[0], rgb[0]);
    EXPECT_EQ(got[2], rgb[2]);
    EXPECT_EQ(x->GetTag(), 7);
}

TEST_F(PlotTest, UnboundedPlotsAreRefusedBeforeAnyChange)
{
    NodePtr t = Layered("Lcl Translation", "T");
    Key(t.get(), 0, 0, 1);
    // Key times from a file can be far apart.
    Key(t.get(), 0, 1e7, 2);
    struct Case {
        const char* name;
        int64_t start, stop, period;
    };
    // At 30 samples a second, 1e7 seconds would need 300 million samples. The last case has a
    // short span, but one sample per tick.
    const Case cases[] = {
        {"zero period", 0, Sec(1), 0},
        {"negative period", 0, Sec(1), -kFrame},
        {"the infinite default span", FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks, kFrame},
        {"the span of the file's keys", 0, Sec(1e7), kFrame},
        {"one tick over a second", 0, Sec(1), kTick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dense and reduced plots must both refuse.
        for (bool reduce : {false, true}) {
            LayerPlotOptions o;
            o.reduceKeys = reduce;
            // These flags would replace the base curve and remove layer 1. The two remaining keys
            // and the surviving layer therefore show that nothing was written before the refusal.
            EXPECT_FALSE(CurveNodePlotLayers(t.get(), nullptr, 0, kLayerPlotReplaceCurves | kLayerPlotRemoveLayers,
                                             c.start, c.stop, c.period, nullptr, nullptr, false, &o));
            EXPECT_EQ(t->GetChild(0)->GetCurve()->GetKeyCount(), 2);
            EXPECT_TRUE(t->GetLayerById(1));
        }
    }
    // Just under the cap is plotted; a stop at the top of the tick range does not wrap.
    NodePtr out = TypedNode("Lcl Translation", "Out");
    // Ten periods with both ends counted are 11 samples, the last one exactly on the stop.
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 0, 0, FbxTimeValue::kInfiniteTicks - 10 * kFrame,
                                    FbxTimeValue::kInfiniteTicks, kFrame, out.get(), nullptr, false, nullptr));
    EXPECT_EQ(out->GetChild(0)->GetCurve()->GetKeyCount(), 11);
}

TEST_F(PlotTest, WriteBackFlags)
{
    // Base X linear 1 -> 1, layer 1 keys 2 and 4 inside the span: the merged value at 0.5 s is 4.
    auto build = [] {
        NodePtr t = Layered("Lcl Translation", "T");
        Key(t.get(), 0, 0, 1);
        Key(t.get(), 0, 1, 1);
        Key(t->GetLayerById(1), 0, 0.25, 2);
        Key(t->GetLayerById(1), 0, 0.75, 4);
        return t;
    };
    const int32_t both[] = {0, 1};
    const CurveNodeLayerIdList bothList{2, both};
    struct Case {
        const char* name;
        uint32_t flags;
        const CurveNodeLayerIdList* list;
        bool layerOneRemains;
        double layerOneAtHalf; // when it remains
    };
    // A neutralised layer stays in the chain but adds 0, so the total is still 4. After a mere
    // merge, layer 1 keeps its 3 on top of a base that already contains it.
    const Case cases[] = {
        {"merge and remove the listed layers", kLayerPlotReplaceCurves | kLayerPlotRemoveLayers, &bothList, false, 0},
        {"merge and neutralise the others", kLayerPlotReplaceCurves | kLayerPlotNeutraliseLayers, nullptr, true, 0},
        {"merge only", kLayerPlotReplaceCurves, nullptr, true, 3},
        {"replace the window of the base", kLayerPlotReplaceWindow, nullptr, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr t = build();
        ASSERT_TRUE(CurveNodePlotLayers(t.get(), c.list, 0, c.flags, 0, Sec(1), kFrame, nullptr, nullptr, false, nullptr));
        KFCurve* x = t->GetChild(0)->GetCurve();
        // Reads the base curve by itself, not the chain, so what is left on layer 1 does not count
        // here.
        EXPECT_NEAR(x->Evaluate(Sec(0.5)), 1 + 3, 1e-5);
        EXPECT_NEAR(x->Evaluate(Sec(0.2)), 1 + 2, 1e-5) << "before the layer's first key";
        CurveNode* one = t->GetLayerById(1);
        // Stops the test on a mismatch; the value is then checked only if the layer is still
        // there.
        ASSERT_EQ(one != nullptr, c.layerOneRemains);
        if (one) {
            EXPECT_NEAR(one->GetChild(0)->GetCurve()->Evaluate(Sec(0.5)), c.layerOneAtHalf, 1e-5);
        }
    }
}

TEST_F(PlotTest, SolvedPlotFillsTheMiddleLayer)
{
    // Base 2, layer 2 holds 4; the source asks for 10 everywhere: layer 1 must hold 4.
    NodePtr t = Layered("Lcl Translation", "T");
    t->EnsureLayer(2);
    t->GetLayerById(2)->CreateMissingCurves();
    Defaults(t.get(), {2, 0, 0});
    Defaults(t->GetLayerById(2), {4, 0, 0});
    NodePtr source = TypedNode("Lcl Translation", "Source");
    Defaults(source.get(), {10, 1, 0});
    // With a source node, the plot solves for layer 1 instead of merging: at each sample that
    // layer gets what the others lack, and its own curves are replaced.
    ASSERT_TRUE(CurveNodePlotLayers(t.get(), nullptr, 1, kLayerPlotReplaceCurves, 0, Sec(1), kFrame, nullptr,
                                    source.get(), false, nullptr));
    const KFCurve* x = t->GetLayerById(1)->GetChild(0)->GetCurve();
    ASSERT_EQ(x->GetKeyCount(), 31);
    EXPECT_EQ(x->KeyGetValue(0), 4.0f);
    EXPECT_EQ(x->KeyGetValue(30), 4.0f);
    // The other layers hold 0 on Y, so layer 1 takes the whole 1 of the source.
    EXPECT_EQ(t->GetLayerById(1)->GetChild(1)->GetCurve()->KeyGetValue(10), 1.0f);
    double v[4] = {0, 0, 0, 0};
    // Evaluates the chain again as a cross-check: 2 + 4 + 4 gives the 10 asked for.
    CurveNodeEvaluateLayers(t.get(), v, Sec(0.5), nullptr, 0, nullptr);
    EXPECT_EQ(v[0], 10);
}

TEST_F(PlotTest, RefinementWorkIsBounded)
{
    // A subdivision count near the int range over a span of key times from a file: the
    // comparisons stop at the budget instead of running a billion evaluations.
    CurvePtr reduced = CurveOf({{0, 0}, {1e8, 0}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    CurvePtr dense = CurveOf({{0, 0}, {1e8, 0}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    KFCurveRefineSpan(0, Sec(1e8), reduced.get(), dense.get(), 0.25, 1 << 30, true, kHalfFrame, 1.0, false, nullptr,
                      nullptr);
    EXPECT_EQ(reduced->GetKeyCount(), 2);
}
