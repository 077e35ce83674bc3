/*
 * Runs the animation-curve filters over small keyed curves and compares the keys left behind,
 * mostly for the key reducer, first on single curves and then through curve nodes, where the
 * animated property decides the precision. A randomized test checks the reduced shape against the
 * original keys, and a last test drives a table of filters at both limits of the time range.
 * Curves come from the fixture, which disposes loose ones in TearDown and the others along with
 * the scene, so loops can make new curves for each case without cleaning up.
 */
#include "scene/animation/anim_curve_filter_fixture.h"

#include "io/io_settings.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using ReducerTest = AnimCurveFilterTest;

// a keys of value va, then b keys of value vb.
std::vector<float> Steps(int a, float va, int b, float vb)
{
    std::vector<float> v(static_cast<size_t>(a), va);
    v.insert(v.end(), static_cast<size_t>(b), vb);
    return v;
}

TEST_F(ReducerTest, RemovesKeysThatCarryNoInformation)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        bool keepFirst, keepEnds;
        std::vector<double> keptSeconds;
    };
    // Value i sits at second i. A key goes when the keys up to two places away on both sides agree
    // with it. In "step" the jump lies between 2 and 3: key 1 still sees the 5 at key 3 and stays,
    // while key 0 sees zeros at 1 and 2 and goes. The keep options then hold back the first key,
    // or both ends, even on a flat curve.
    const Case cases[] = {
        {"flat, defaults", {1, 1, 1, 1, 1}, false, false, {}},
        {"flat, keep first", {1, 1, 1, 1, 1}, true, false, {0}},
        {"flat, keep ends", {1, 1, 1, 1, 1}, false, true, {0, 4}},
        {"step", {0, 0, 0, 5, 5, 5}, false, false, {1, 2, 3, 4}},
        {"within precision", {2, 2.004f, 1.996f, 2, 2.002f, 7}, false, false, {3, 4, 5}},
        {"beyond precision", {2, 2.02f, 2, 2.02f, 2}, false, false, {0, 1, 2, 3, 4}},
        {"single key", {3}, false, false, {}},
        // Long enough for the walk to park the keys far above it.
        {"long step", Steps(100, 0, 100, 5), false, false, {98, 99, 100, 101}},
        {"long step, keep ends", Steps(100, 0, 100, 5), false, true, {0, 98, 99, 100, 101, 199}},
        {"long flat, keep first", Steps(150, 2, 150, 2), true, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurve* curve = Loose();
        for (size_t i = 0; i < c.values.size(); ++i)
            AddKey(curve, Sec(static_cast<double>(i)), c.values[i]);
        KeyReducerCurveFilter reducer;
        reducer.SetKeepFirstKey(c.keepFirst);
        reducer.SetKeepEndKeys(c.keepEnds);
        FbxReturnStatus status;
        EXPECT_TRUE(reducer.ApplyToCurve(curve, &status));
        // Expected times go through the same Sec conversion as the keys, so ticks can be compared
        // exactly.
        std::vector<int64_t> expected;
        for (double s : c.keptSeconds)
            expected.push_back(Sec(s));
        EXPECT_EQ(Times(curve), expected);
    }
}

TEST_F(ReducerTest, ClearedCurveEvaluatesToItsConstantNotAStaleDefault)
{
    FbxAnimCurve* curve = Loose({{0, 4.0f}, {1, 4.0f}, {2, 4.0f}});
    // Set after the keys are in place and unlike their value: if the reducer emptied the curve
    // without storing 4 as the new default, the evaluation below would give -1.
    curve->GetKFCurve()->SetDefaultValue(-1.0f);
    KeyReducerCurveFilter reducer;
    ASSERT_TRUE(reducer.ApplyToCurve(curve, nullptr));
    EXPECT_EQ(curve->KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(curve->Evaluate(FbxTimeValue(Sec(1))), 4.0f);
}

TEST_F(ReducerTest, CubicNeighboursMustBeFlatAutoKeysUnderTheStrictTest)
{
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        // Flat cubic keys; the middle one has a (flat) user tangent.
        FbxAnimCurve* curve = Loose({{0, 1.0f}, {1, 1.0f}}, KFCURVE_INTERPOLATION_CUBIC);
        // The value matches its neighbours, so nothing but the tangent mode can make the strict
        // test treat this key differently.
        AddKey(curve, Sec(2), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
        AddKey(curve, Sec(3), 1.0f, KFCURVE_INTERPOLATION_CUBIC);
        AddKey(curve, Sec(4), 1.0f, KFCURVE_INTERPOLATION_CUBIC);
        KeyReducerCurveFilter reducer;
        // Under the strict test the user key blocks its whole surroundings and all five keys stay.
        // Without it a flat tangent is enough, whatever its mode, and the curve is emptied.
        reducer.SetStrictAutoTest(strict);
        ASSERT_TRUE(reducer.ApplyToCurve(curve, nullptr));
        // Every key has the user key within two keys of it.
        EXPECT_EQ(curve->KeyGetCount(), strict ? 5 : 0);
    }

    // A cubic key after a linear one has a non-zero left auto value: it stops every run near it.
    FbxAnimCurve* mixed = Loose({{0, 1.0f}, {1, 1.0f}, {2, 1.0f}});
    AddKey(mixed, Sec(3), 1.0f, KFCURVE_INTERPOLATION_CUBIC);
    KeyReducerCurveFilter reducer;
    reducer.SetStrictAutoTest(false);
    ASSERT_TRUE(reducer.ApplyToCurve(mixed, nullptr));
    // Keys 1 and 2 lie within two places of the cubic key at 3 and stay with it; key 0 is three
    // places away and is removed.
    EXPECT_EQ(Times(mixed), (std::vector<int64_t>{Sec(1), Sec(2), Sec(3)}));
}

// Starting without keys is a failure, whereas removing the last key is a success. A flat curve
// emptied by one run would therefore be refused by the next.
TEST_F(ReducerTest, RefusesACurveWithoutKeys)
{
    KeyReducerCurveFilter reducer;
    FbxReturnStatus status;
    EXPECT_FALSE(reducer.ApplyToCurve(Loose(), &status));
    EXPECT_EQ(status.Code(), 1);
    EXPECT_EQ(Message(status), "No key to be filtered");
}

TEST_F(ReducerTest, WindowKeysRoundOutward)
{
    FbxAnimCurve* curve = Loose({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    struct Case {
        double start, stop;
        int32_t first, last;
    };
    // Columns are start and stop in seconds, then the expected key indices. The window from 0.25
    // to 0.5 contains no key at all, yet it widens to keys 0 and 1, so a window inside the keyed
    // range still covers the segment around it.
    const Case cases[] = {
        {-5, 10, 0, 3},     // window wider than the keys
        {1.5, 2.5, 1, 3},   // between keys: the earlier start key, the later stop key
        {1, 2, 1, 2},       // on keys
        {0.25, 0.5, 0, 1},
    };
    for (const Case& c : cases) {
        KeyReducerCurveFilter filter;
        filter.SetStartTime(FbxTimeValue(Sec(c.start)));
        filter.SetStopTime(FbxTimeValue(Sec(c.stop)));
        EXPECT_EQ(filter.GetStartKey(*curve), c.first) << c.start;
        EXPECT_EQ(filter.GetStopKey(*curve), c.last) << c.stop;
    }
    KeyReducerCurveFilter filter;
    // With no keys there is no index to round to, and -1 is returned; callers must test for it
    // before using the result as a key index.
    EXPECT_EQ(filter.GetStartKey(*Loose()), -1);
    EXPECT_EQ(filter.GetStopKey(*Loose()), -1);
}

TEST_F(ReducerTest, CurveNodePrecisionFollowsWhatTheNodeAnimates)
{
    // Steps of 0.001: below the default precision, above the translation precision.
    const std::vector<TimedValue> wobble = {{0, 1.0f}, {1, 1.001f}, {2, 1.0f}, {3, 1.001f}, {4, 1.0f}};
    struct Case {
        const char* property;
        int32_t keysLeft;
    };
    // The same wobble is kept whole on the translation and removed entirely on the visibility, so
    // the difference can come from the property alone.
    const Case cases[] = {{"Lcl Translation", 5}, {"Visibility", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        FbxAnimCurveNode* cn = NodeFor(c.property, {wobble});
        ASSERT_NE(cn, nullptr);
        KeyReducerCurveFilter reducer;
        // The node call may work with another precision while it runs, but must put the reducer's
        // own value back. Otherwise a reducer used on a translation would stay finer for the
        // curves it handles next.
        const double before = reducer.GetValuePrecision();
        EXPECT_TRUE(reducer.ApplyToCurveNode(cn, nullptr));
        EXPECT_EQ(reducer.GetValuePrecision(), before);
        EXPECT_EQ(cn->GetCurve(0)->KeyGetCount(), c.keysLeft);
    }
}

TEST_F(ReducerTest, CurveNodeOfConstantKeysIsLeftAlone)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Visibility"), scene_);
    ASSERT_NE(cn, nullptr);
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
    // The keys are added by hand because NodeFor makes linear ones.
    for (int i = 0; i < 4; ++i)
        AddKey(curve, Sec(i), 1.0f, KFCURVE_INTERPOLATION_CONSTANT);
    ASSERT_TRUE(cn->ConnectToChannel(curve, 0));
    KeyReducerCurveFilter reducer;
    // The refusal belongs to the curve node path: the same reducer empties the same curve when it
    // is given directly, as the last two checks show.
    EXPECT_FALSE(reducer.ApplyToCurveNode(cn, nullptr));
    EXPECT_EQ(curve->KeyGetCount(), 4);
    EXPECT_TRUE(reducer.ApplyToCurve(curve, nullptr));
    EXPECT_EQ(curve->KeyGetCount(), 0);
}

// Random plateau curves of linear and constant keys: after reduction the curve stays within the
// band (twice the precision) of every original key.
TEST_F(ReducerTest, ReducedCurveStaysWithinTheBandAtEveryOriginalKey)
{
    // The fixed seed repeats the same random sequence on each run, so a failing trial can be
    // reproduced.
    std::mt19937 random(20261218);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    KeyReducerCurveFilter reducer;
    const double band = 2.0 * reducer.GetValuePrecision() + 1e-6;
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        FbxAnimCurve* curve = Loose();
        std::vector<std::pair<int64_t, float>> original;
        double value = 0.0;
        // Odd trials get up to about 400 keys and even ones up to about 60, so both long walks and
        // short curves are covered.
        const int n = 2 + static_cast<int>(unit(random) * (trial % 2 ? 400 : 60));
        for (int i = 0; i < n; ++i) {
            // About seven steps in ten drift by at most 0.005 and the others jump by up to 5.
            // Small drifts add up, so a plateau can slowly leave the band although no single step
            // does; comparing neighbours alone would miss that.
            value += unit(random) < 0.7 ? (unit(random) - 0.5) * 0.01 : (unit(random) - 0.5) * 10.0;
            const uint32_t kind = unit(random) < 0.8 ? KFCURVE_INTERPOLATION_LINEAR : KFCURVE_INTERPOLATION_CONSTANT;
            const int64_t t = Sec(i * 0.5);
            AddKey(curve, t, static_cast<float>(value), kind);
            original.emplace_back(t, static_cast<float>(value));
        }
        // The remainder picks no option, keep ends or keep first. Both setters run in each trial
        // because the reducer is shared and would otherwise carry over the previous choice. As 2
        // and 3 have no common factor, each option also meets both curve lengths.
        reducer.SetKeepEndKeys(trial % 3 == 1);
        reducer.SetKeepFirstKey(trial % 3 == 2);
        ASSERT_TRUE(reducer.ApplyToCurve(curve, nullptr));
        // The check runs at the original times, including those whose keys were removed, so it
        // tests the interpolation across the gaps, or the default value if no key is left.
        for (const auto& [t, v] : original)
            EXPECT_NEAR(curve->Evaluate(FbxTimeValue(t)), v, band) << "at " << t;
    }
}

TEST(ClosestEulerOffsetTest, OffsetsAreWholeTurnsPlusHalfTurnsWhenFlipped)
{
    struct Case {
        FbxVec4 v, p;
        bool flip;
        FbxVec4 offset;
    };
    // Without a flip, v plus the offset lands within half a turn of p: 10 + 360 = 370, and 10 -
    // 720 = -710. With a flip the outer angles still add, 190 - 180 = 10, but the middle one is
    // subtracted from its offset, 180 - 180 = 0, which gives p exactly.
    const Case cases[] = {
        {{10, 0, 0, 0}, {370, 0, 0, 0}, false, {360, 0, 0, 0}},
        {{10, 0, 0, 0}, {-710, 0, 0, 0}, false, {-720, 0, 0, 0}},
        {{10, 0, 0, 0}, {190, 0, 0, 0}, false, {0, 0, 0, 0}}, // exactly half a turn stays
        // (190, 180, 190) is (10, 0, 10) flipped: b = (370, 0, 370), p - b = (-360, 0, -360).
        {{190, 180, 190, 0}, {10, 0, 10, 0}, true, {-180, 180, -180, 0}},
    };
    for (const Case& c : cases) {
        FbxVec4 offset;
        EXPECT_EQ(ClosestEulerOffset(FbxRotationOrder(0), offset, c.v, c.p), c.flip);
        // The fourth component is not an angle and is left out of the comparison.
        for (int a = 0; a < 3; ++a)
            EXPECT_DOUBLE_EQ(offset[a], c.offset[a]) << a;
    }
}

TEST_F(ReducerTest, OptionsSetThePrecisionsAndTheImportSideKeepsTheFirstKey)
{
    // This object belongs to neither the scene nor the loose curves, so the test has to dispose it
    // itself.
    FbxIOSettings* settings = FbxIOSettings::Create(manager_, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    // A translation precision wide enough for steps of 0.001 (the import group is not in the
    // default tree yet, so that side reads the defaults).
    ASSERT_TRUE(settings->SetDouble(
        "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", 0.01));
    struct Case {
        bool exportSide;
        std::vector<TimedValue> keys;
        int32_t keysLeft;
    };
    const std::vector<TimedValue> wobble = {{0, 1.0f}, {1, 1.001f}, {2, 1.0f}, {3, 1.001f}};
    const std::vector<TimedValue> flat = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}};
    // Each curve is run on both sides. The wobble shows which precision was read, since 0.001 lies
    // below the 0.01 set for export; the flat curve shows whether the first key is kept.
    const Case cases[] = {
        {true, wobble, 0},  // the wider precision read from the options
        {false, wobble, 4}, // the default translation precision
        {false, flat, 1},   // keepFirstKey
        {true, flat, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportSide ? "export" : "import");
        FbxAnimCurveNode* cn = NodeFor("Lcl Translation", {c.keys});
        ASSERT_NE(cn, nullptr);
        KeyReducerCurveFilter reducer;
        reducer.ReadOptions(c.exportSide, settings);
        EXPECT_EQ(reducer.GetKeepFirstKey(), !c.exportSide);
        EXPECT_TRUE(reducer.ApplyToCurveNode(cn, nullptr));
        EXPECT_EQ(cn->GetCurve(0)->KeyGetCount(), c.keysLeft);
    }
    settings->Dispose();
}

// Every filter over curves keyed at the first or the last three ticks of the time range: no
// arithmetic on key times may overflow there (the sanitizer build stops at the first), and the
// keys each filter leaves stay strictly ascending.
using EndsOfTheRangeTest = AnimCurveFilterTest;

TEST_F(EndsOfTheRangeTest, EveryFilterTakesKeysAtTheFirstAndLastTicks)
{
    // The limits themselves are used as key times, so a single tick further leaves the range.
    const int64_t lo = FbxTimeValue::kMinusInfiniteTicks, hi = FbxTimeValue::kInfiniteTicks;
    struct End {
        const char* name;
        int64_t times[3];
    };
    const End ends[] = {{"first ticks", {lo, lo + 1, lo + 2}}, {"last ticks", {hi - 2, hi - 1, hi}}};
    // Values are 0, scale and twice the scale, with a cubic key in the middle so that tangents too
    // are worked out over distances of one tick.
    auto keyed = [&](const End& end, float scale) {
        FbxAnimCurve* c = Loose();
        for (int k = 0; k < 3; ++k)
            AddKey(c, end.times[k], scale * float(k), k == 1 ? KFCURVE_INTERPOLATION_CUBIC : KFCURVE_INTERPOLATION_LINEAR);
        return c;
    };
    // The comparison is strict, so two keys on the same tick fail as well. A curve with fewer than
    // two keys passes.
    auto ascending = [](FbxAnimCurve* c) {
        for (int32_t i = 1; i < c->KeyGetCount(); ++i)
            if (!(c->KeyGetTime(i - 1).Get() < c->KeyGetTime(i).Get()))
                return false;
        return true;
    };
    using Apply = std::function<void(FbxAnimCurve**, int32_t)>;
    // The results are dropped on purpose: a filter may refuse such curves. What counts is that
    // both calls get through their time arithmetic and leave the keys in order.
    auto run = [](CurveFilter& f, FbxAnimCurve** c, int32_t n) {
        FbxReturnStatus status;
        (void)f.NeedsApplyToCurves(c, n, &status);
        (void)f.ApplyToCurves(c, n, &status);
    };
    struct Filter {
        const char* name;
        int32_t curves;
        Apply apply;
    };
    // The settings are chosen to push times over the limits: a shift of +1 moves the key at hi out
    // of the range, -1 does so at lo, and a period of a second is far longer than the two ticks
    // the keys span.
    const Filter filters[] = {
        {"key reducer", 3, [&](FbxAnimCurve** c, int32_t n) { KeyReducerCurveFilter f; f.SetKeepEndKeys(true); run(f, c, n); }},
        {"scale", 3, [&](FbxAnimCurve** c, int32_t n) { ScaleCurveFilter f; f.SetScale(2.0); run(f, c, n); }},
        {"unroll", 3, [&](FbxAnimCurve** c, int32_t n) { UnrollCurveFilter f; run(f, c, n); }},
        {"time shift +1", 3, [&](FbxAnimCurve** c, int32_t n) { TimeShiftScaleCurveFilter f; f.SetShift(FbxTimeValue(1)); run(f, c, n); }},
        {"time shift -1", 3, [&](FbxAnimCurve** c, int32_t n) { TimeShiftScaleCurveFilter f; f.SetShift(FbxTimeValue(-1)); run(f, c, n); }},
        {"time scale", 3, [&](FbxAnimCurve** c, int32_t n) { TimeShiftScaleCurveFilter f; f.SetScale(3.0); run(f, c, n); }},
        {"key sync", 3, [&](FbxAnimCurve** c, int32_t n) { KeySyncCurveFilter f; run(f, c, n); }},
        {"resample", 3, [&](FbxAnimCurve** c, int32_t n) { ResampleCurveFilter f; f.SetPeriod(FbxTimeValue(Sec(1))); run(f, c, n); }},
        {"resample aligned", 3, [&](FbxAnimCurve** c, int32_t n) {
             // Aligning rounds times to multiples of the period, and next to a limit such a
             // multiple can lie outside the range.
             ResampleCurveFilter f;
             f.SetPeriod(FbxTimeValue(Sec(1) / 30));
             f.SetAlignToPeriod(true);
             run(f, c, n);
         }},
        {"gimbal killer", 3, [&](FbxAnimCurve** c, int32_t n) { GimbleKillerCurveFilter f; run(f, c, n); }},
        {"matrix converter", 9, [&](FbxAnimCurve** c, int32_t n) {
             MatrixConverterCurveFilter f;
             FbxAffineMatrix44 pivot;
             pivot.SetTranslationRow(FbxVec4(1, 2, 3, 0));
             f.SetSourceMatrix(11, pivot);
             f.SetPeriod(FbxTimeValue(Sec(1) / 30));
             run(f, c, n);
         }},
        {"matrix converter aligned", 9, [&](FbxAnimCurve** c, int32_t n) {
             // Unlike the entry above, this one aligns the start and asks for a last key at the
             // stop, so both ends of the window are worked out beside the limit.
             MatrixConverterCurveFilter f;
             FbxAffineMatrix44 offset;
             offset.SetTranslationRow(FbxVec4(1, 0, 0, 0));
             f.SetSourceMatrix(0, offset);
             f.SetPeriod(FbxTimeValue(Sec(1) / 30));
             f.SetAlignStartToPeriod(true);
             f.SetLastKeyAtStop(true);
             run(f, c, n);
         }},
    };
    for (const End& end : ends)
        for (const Filter& filter : filters) {
            SCOPED_TRACE(std::string(end.name) + ", " + filter.name);
            // Nine is the largest curve count in the table; an entry with more would need a bigger
            // array.
            FbxAnimCurve* curves[9];
            // Filters change keys in place, so each run gets fresh curves. For the entries with
            // nine curves the last three hold zeros throughout.
            for (int32_t i = 0; i < filter.curves; ++i)
                curves[i] = keyed(end, i >= 6 ? 0.0f : 90.0f);
            filter.apply(curves, filter.curves);
            for (int32_t i = 0; i < filter.curves; ++i)
                EXPECT_TRUE(ascending(curves[i])) << "curve " << i;
        }
}

} // namespace
