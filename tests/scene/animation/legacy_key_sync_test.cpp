/*
 * Checks that the key sync filter gives a group of curves the same key times without changing the
 * values they evaluate to. The tests build curves through the fixture, keep the owning pointers
 * themselves and hand the filter an array of raw ones, which it edits in place. A start and stop
 * time bound where keys are added; without them the whole time line counts. Refused calls are
 * judged by return value, status message and unchanged key count.
 */
#include "scene/animation/curve_node_fixture.h"
#include "scene/animation/legacy_key_sync.h"

#include <utility>
#include <vector>

namespace {

using LegacyKeySyncTest = KFCurveTest;

using Keys = std::vector<std::pair<int64_t, float>>;

Keys KeysOf(const KFCurve& c)
{
    Keys k;
    for (int32_t i = 0; i < c.GetKeyCount(); ++i)
        k.emplace_back(c.KeyGetTime(i), c.KeyGetValue(i));
    return k;
}

} // namespace

TEST_F(LegacyKeySyncTest, CurvesGetKeysAtTheUnionOfTimesInsideTheWindow)
{
    // A: linear 0 -> 10 over 0..10 s (5 at 5 s); B: one key 7 at 5 s (7 everywhere).
    struct Case {
        const char* what;
        double start, stop; // seconds; NAN for the whole time line
        Keys a, b;
    } cases[] = {
        {"whole", NAN, NAN, {{Sec(0), 0}, {Sec(5), 5}, {Sec(10), 10}}, {{Sec(0), 7}, {Sec(5), 7}, {Sec(10), 7}}},
        {"4..6", 4, 6, {{Sec(0), 0}, {Sec(5), 5}, {Sec(10), 10}}, {{Sec(5), 7}}},
        {"starts on a key", 5, 10, {{Sec(0), 0}, {Sec(5), 5}, {Sec(10), 10}}, {{Sec(5), 7}, {Sec(10), 7}}},
        {"stops on a key", -1, 5, {{Sec(0), 0}, {Sec(5), 5}, {Sec(10), 10}}, {{Sec(0), 7}, {Sec(5), 7}}},
    };
    // Both window ends are inclusive. In "4..6" A's keys at 0 and 10 s lie outside, so B gets no
    // key there, while B's key at 5 s gives A one with its linear value 5. The curves are rebuilt
    // for each case because applying changes them.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CurvePtr a = CurveOf({{0, 0}, {10, 10}}, KFCURVE_INTERPOLATION_LINEAR);
        CurvePtr b = CurveOf({{5, 7}}, KFCURVE_INTERPOLATION_LINEAR);
        KFCurveKeySyncFilter f;
        // NAN never compares equal, even to itself, so an == test could not pick out the
        // whole-line case.
        if (!std::isnan(k.start)) {
            f.SetStartTime(Sec(k.start));
            f.SetStopTime(Sec(k.stop));
        }
        KFCurve* curves[2] = {a.get(), b.get()};
        EXPECT_TRUE(f.NeedsApplyToCurves(curves, 2));
        EXPECT_TRUE(f.ApplyToCurves(curves, 2));
        EXPECT_EQ(KeysOf(*a), k.a);
        EXPECT_EQ(KeysOf(*b), k.b);
    }
}

TEST_F(LegacyKeySyncTest, CurveWithoutKeysTakesItsDefaultAtEachTime)
{
    CurvePtr a = CurveOf({{0, 1}, {10, 2}}, KFCURVE_INTERPOLATION_LINEAR);
    CurvePtr empty = NewCurve();
    empty->SetDefaultValue(3);
    KFCurve* curves[2] = {a.get(), empty.get()};
    KFCurveKeySyncFilter f;
    EXPECT_TRUE(f.ApplyToCurves(curves, 2));
    EXPECT_EQ(KeysOf(*empty), (Keys{{Sec(0), 3}, {Sec(10), 3}}));
    EXPECT_EQ(KeysOf(*a), (Keys{{Sec(0), 1}, {Sec(10), 2}}));
    // Both curves now have keys at 0 and 10 s, so a second pass would have nothing to add.
    EXPECT_FALSE(f.NeedsApplyToCurves(curves, 2));
}

TEST_F(LegacyKeySyncTest, ManyCurvesAreSynchronised)
{
    // More curves than the old fixed 20-entry hint tables held: curve i has one key at i s.
    constexpr int32_t kCount = 25;
    std::vector<CurvePtr> owned;
    std::vector<KFCurve*> curves;
    for (int32_t i = 0; i < kCount; ++i) {
        owned.push_back(CurveOf({{static_cast<double>(i), static_cast<float>(i)}}, KFCURVE_INTERPOLATION_LINEAR));
        curves.push_back(owned.back().get());
    }
    KFCurveKeySyncFilter f;
    ASSERT_TRUE(f.ApplyToCurves(curves.data(), kCount));
    for (int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(curves[i]->GetKeyCount(), kCount);
        for (int32_t k = 0; k < kCount; ++k) {
            EXPECT_EQ(curves[i]->KeyGetTime(k), Sec(k));
            EXPECT_EQ(curves[i]->KeyGetValue(k), static_cast<float>(i)); // one key: constant everywhere
        }
    }
}

TEST_F(LegacyKeySyncTest, RefusalsLeaveTheCurvesAlone)
{
    CurvePtr a = CurveOf({{0, 1}, {10, 2}}, KFCURVE_INTERPOLATION_LINEAR);
    KFCurveKeySyncFilter f;
    KFCurve* one[1] = {a.get()};
    EXPECT_FALSE(f.ApplyToCurves(one, 1));
    // A lone curve has no other times to take over. The array call says "key" and the single-curve
    // call below says "keys", so both strings are matched literally.
    EXPECT_STREQ(f.GetStatus().Message(), "No key were changed by filter");
    EXPECT_FALSE(f.ApplyToCurve(*a));
    EXPECT_STREQ(f.GetStatus().Message(), "No keys were changed by filter");
    // One null entry makes the filter refuse the whole array; the valid curve keeps its two keys.
    KFCurve* withNull[2] = {a.get(), nullptr};
    EXPECT_FALSE(f.ApplyToCurves(withNull, 2));
    EXPECT_EQ(a->GetKeyCount(), 2);
    EXPECT_FALSE(f.NeedsApplyToCurve(*a));

    NodePtr wide(CurveNode::Create("W", nullptr, 0, 0));
    for (int32_t i = 0; i < 20; ++i) {
        CurveNode* child = CurveNode::Create("C", nullptr, 0, 0);
        wide->AddChild(child);
        child->SetCurve(KFCurve::Create(), true);
    }
    EXPECT_FALSE(f.NeedsApplyToNode(wide.get(), false));
    EXPECT_STREQ(f.GetStatus().Message(), "Curve count is too high. No support above 20 curves");
    // Applying still works on a node of that width, children without curves skipped.
    wide->GetChild(0)->GetCurve()->KeyAdd(Sec(1), KeyOf(Sec(1), 4, KFCURVE_INTERPOLATION_LINEAR));
    CurveNode* bare = CurveNode::Create("B", nullptr, 0, 0);
    wide->AddChild(bare);
    EXPECT_TRUE(f.ApplyToNode(wide.get(), false));
    // The key at 1 s in child 0 is the only time in the union, so the last child, empty before,
    // ends with exactly one key.
    EXPECT_EQ(wide->GetChild(19)->GetCurve()->GetKeyCount(), 1);
}
