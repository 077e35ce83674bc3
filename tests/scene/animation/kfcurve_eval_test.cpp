/*
 * Checks what a curve evaluates to: between keys for each interpolation, outside them for each
 * extrapolation mode, and through a search hint or the cache. Expected values are worked out by
 * hand on small curves, or taken from an equivalent curve or a shifted time that has to agree.
 * Other tests cover turning points, statistics of key spacing and the numbering of keys repeated
 * by extrapolation. Extrapolation depends on a mode and a count on either side, where a count of
 * -1 means no limit, so tests set both before evaluating.
 */
#include "scene/animation/kfcurve_fixture.h"

#include <random>

namespace {

using EvalTest = KFCurveTest;

float At(KFCurve& c, double seconds)
{
    return c.Evaluate(Sec(seconds));
}

} // namespace

TEST_F(EvalTest, CurvesWithoutOrWithOneKey)
{
    CurvePtr empty = NewCurve();
    empty->SetDefaultValue(3);
    EXPECT_EQ(At(*empty, -5), 3.0f);
    EXPECT_EQ(At(*empty, 5), 3.0f);
    // With a single key the first and last key coincide and the period is 0, so there is no cycle
    // to repeat and no interval to take a slope from. Each mode has to fall back to the value of
    // the key, even with unlimited counts.
    for (int32_t mode = 0; mode <= 5; ++mode) {
        CurvePtr one = CurveOf({{1, 7}});
        one->SetPreExtrapolation(mode);
        one->SetPostExtrapolation(mode);
        one->SetPreExtrapolationCount(-1);
        one->SetPostExtrapolationCount(-1);
        for (double t : {-10.0, 1.0, 30.0})
            EXPECT_EQ(At(*one, t), 7.0f) << "mode " << mode << " at " << t;
    }
}

TEST_F(EvalTest, ExtrapolationTable)
{
    struct Case {
        const char* name;
        int32_t preMode, preCount, postMode, postCount;
        double at;
        float expected;
    };
    // Linear keys (0 s, 0) and (1 s, 10).
    const Case cases[] = {
        {"inside", 1, 0, 1, 0, 0.5, 5},
        {"constant before", 1, 0, 1, 0, -1, 0},
        {"constant after", 1, 0, 1, 0, 2, 10},
        {"repetition", 1, 0, 2, -1, 1.25, 2.5},
        {"relative repetition", 1, 0, 5, -1, 1.25, 12.5},
        {"relative repetition, 3rd cycle", 1, 0, 5, -1, 2.25, 22.5},
        {"post mirror runs back from the last key", 1, 0, 3, -1, 1.25, 7.5},
        {"post mirror, second cycle forward", 1, 0, 3, -1, 2.25, 2.5},
        {"pre mirror", 3, -1, 1, 0, -0.25, 2.5},
        {"repetition count 1, inside", 1, 0, 2, 1, 1.5, 5},
        {"repetition count 1, beyond", 1, 0, 2, 1, 2.5, 10},
        {"pre repetition", 2, -1, 1, 0, -0.25, 7.5},
        {"pre relative repetition", 5, -1, 1, 0, -0.25, -2.5},
        {"keep slope unlimited", 1, 0, 4, -1, 2, 20},
        {"keep slope count 0", 1, 0, 4, 0, 2, 10},
        {"keep slope count 1", 1, 0, 4, 1, 3, 20},
        {"keep slope before", 4, -1, 1, 0, -1, -10},
        {"none behaves as constant", 0, 5, 0, 5, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurvePtr curve = CurveOf({{0, 0}, {1, 10}}, KFCURVE_INTERPOLATION_LINEAR, 0);
        curve->SetPreExtrapolation(c.preMode);
        curve->SetPreExtrapolationCount(c.preCount);
        curve->SetPostExtrapolation(c.postMode);
        curve->SetPostExtrapolationCount(c.postCount);
        EXPECT_NEAR(At(*curve, c.at), c.expected, 1e-4);
    }
}

TEST_F(EvalTest, MirrorAndRepetitionArePeriodicAndMirrorIsContinuous)
{
    CurvePtr curve = CurveOf({{0, 1}, {0.4, 5}, {1.1, -2}, {2, 3}});
    const double period = 2.0;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> local(0, period);
    for (int32_t mode : {KFCURVE_EXTRAPOLATION_REPETITION, KFCURVE_EXTRAPOLATION_MIRROR_REPETITION}) {
        SCOPED_TRACE(mode);
        curve->SetPreExtrapolation(mode);
        curve->SetPostExtrapolation(mode);
        curve->SetPreExtrapolationCount(-1);
        curve->SetPostExtrapolationCount(-1);
        // A mirrored curve runs back and then forward again, so it repeats only after two periods,
        // 4 s here, while plain repetition repeats after one.
        const int cycle = mode == KFCURVE_EXTRAPOLATION_REPETITION ? 1 : 2;
        for (int i = 0; i < 200; ++i) {
            const double t = local(rng);
            const int k = 1 + static_cast<int>(rng() % 5);
            EXPECT_NEAR(At(*curve, t + k * cycle * period), At(*curve, t), 1e-4) << t << " + " << k;
            EXPECT_NEAR(At(*curve, t - k * cycle * period), At(*curve, t), 1e-4) << t << " - " << k;
        }
        // No jump where a cycle meets the keys.
        for (double edge : {0.0, 2.0, 4.0, -2.0}) {
            // Plain repetition is left out because it does jump: the curve ends at 3 and the next
            // cycle starts at 1.
            if (mode == KFCURVE_EXTRAPOLATION_REPETITION)
                continue;
            EXPECT_NEAR(At(*curve, edge - 1e-6), At(*curve, edge + 1e-6), 1e-3) << edge;
        }
    }
}

TEST_F(EvalTest, KeysOutOfOrderGiveConstantExtrapolation)
{
    CurvePtr curve = CurveOf({{0, 1}, {1, 2}});
    // Setting a time does not sort the keys. The last one now lies 1 s before the first, so the
    // period is -1 s, and the cyclic modes still have to return a finite number.
    curve->KeySetTime(1, Sec(-1)); // callers own the order here: the period becomes negative
    for (int32_t mode = 2; mode <= 5; ++mode) {
        curve->SetPreExtrapolation(mode);
        curve->SetPostExtrapolation(mode);
        curve->SetPreExtrapolationCount(-1);
        curve->SetPostExtrapolationCount(-1);
        for (double t : {-5.0, 5.0})
            EXPECT_TRUE(std::isfinite(At(*curve, t))) << mode << " " << t;
    }
}

TEST_F(EvalTest, Interpolations)
{
    CurvePtr constant = CurveOf({{0, 1}, {1, 5}}, KFCURVE_INTERPOLATION_CONSTANT, 0);
    // A constant interval holds the value of its left key up to the next key; the mode set on that
    // left key below makes it take the right key's value instead.
    EXPECT_EQ(At(*constant, 0.5), 1.0f);
    constant->KeySetConstantMode(0, KFCURVE_CONSTANT_NEXT);
    EXPECT_EQ(At(*constant, 0.5), 5.0f);

    // A user-tangent cubic: the value at s follows the Bezier of the two slopes.
    CurvePtr cubic = CurveOf({{0, 0}, {2, 0}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    // Handles sit a third of the interval away from their keys, so a slope of 3 over 2 s raises
    // each by 3 * 2 / 3 = 2.
    cubic->KeySetRightDerivative(0, 3);
    cubic->KeySetLeftDerivative(1, -3);
    // p = 0, 2, 2, 0 at s = 0.5: 1.5.
    EXPECT_NEAR(At(*cubic, 1), 1.5f, 1e-5);
    // The value is 6 * s * (1 - s) with s = t / 2, so its slope per second is 3 * (1 - 2 * s). At
    // 0.5 s, s is 0.25 and the slope 1.5.
    EXPECT_NEAR(cubic->EvaluateLeftDerivative(Sec(0.5)), 1.5f, 1e-4);
}

// With both handles at a third of the interval, time runs evenly along the Bezier, which is what
// an unweighted interval assumes. The weighted evaluation must therefore give the same values.
TEST_F(EvalTest, WeightedThirdsEqualTheUnweightedInterval)
{
    CurvePtr plain = CurveOf({{0, 0}, {1.5, 4}, {2, -1}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    plain->KeySetRightDerivative(0, 6);
    plain->KeySetLeftDerivative(1, -2);
    plain->KeySetRightDerivative(1, 1);
    CurvePtr weighted = NewCurve();
    weighted->CopyFrom(*plain);
    for (int32_t i : {0, 1}) {
        weighted->KeySetRightWeight(i, 1.0f / 3.0f);
        weighted->KeySetLeftWeight(i + 1, 1.0f / 3.0f);
    }
    // Makes sure the weights really took effect; otherwise the loop would compare two unweighted
    // curves.
    ASSERT_TRUE(weighted->KeyIsRightWeighted(0));
    for (int i = 0; i <= 200; ++i) {
        const double t = i * 0.01;
        EXPECT_NEAR(At(*weighted, t), At(*plain, t), 2e-4) << t;
    }
}

TEST_F(EvalTest, ExtremeWeightsStillGiveAValue)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 1}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    curve->KeySetRightDerivative(0, 50);
    // The time handles lie at 0.99 s and 0.01 s and so pass each other. Halfway along the curve
    // time runs at only 1.5 * (1 - 0.99) = 0.015 of its even rate, which makes solving for the
    // position at a given time hard.
    curve->KeySetRightWeight(0, 0.99f);
    curve->KeySetLeftWeight(1, 0.99f);
    for (double t : {0.01, 0.3, 0.5, 0.97})
        EXPECT_TRUE(std::isfinite(At(*curve, t))) << t;
}

TEST_F(EvalTest, Extrema)
{
    CurvePtr hump = CurveOf({{0, 0}, {1, 0}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    hump->KeySetRightDerivative(0, 3);
    hump->KeySetLeftDerivative(1, -3);
    int64_t t1 = 0, t2 = 0;
    // Symmetric hump: the quadratic term of the value derivative is 0, one turning point at 0.5 s.
    ASSERT_EQ(hump->FindExtremumTimes(0, &t1, &t2), 1);
    EXPECT_NEAR(static_cast<double>(t1), static_cast<double>(Sec(0.5)), Sec(1e-4));

    CurvePtr wave = CurveOf({{0, 0}, {1, 0}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    wave->KeySetRightDerivative(0, 3);
    wave->KeySetLeftDerivative(1, 3);
    float v1 = 0, v2 = 0;
    // Control values 0, 1, -1, 0 give a derivative proportional to 6s^2 - 6s + 1, with roots near
    // 0.21 and 0.79: a peak above 0 first, then a dip below.
    ASSERT_EQ(wave->FindExtrema(0, &t1, &v1, &t2, &v2), 2);
    EXPECT_LT(t1, t2);
    EXPECT_GT(v1, 0.0f);
    EXPECT_LT(v2, 0.0f);

    CurvePtr line = CurveOf({{0, 0}, {1, 3}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    line->KeySetRightDerivative(0, 3);
    line->KeySetLeftDerivative(1, 3);
    // The slopes equal the rise of 3 per second, so this is a straight line whose derivative never
    // reaches 0.
    EXPECT_EQ(line->FindExtremumTimes(0, &t1, &t2), 0);
}

TEST_F(EvalTest, KeyIntervalStatsAndRegularity)
{
    CurvePtr curve = NewCurve();
    for (int64_t t : {0, 10, 30})
        curve->KeyAppend(t, 0);
    int64_t mean = 0, shortest = 0, longest = 0;
    curve->GetKeyIntervalStats(&mean, &shortest, &longest);
    // The gaps are 10 and 20 ticks. They differ, so the regularity result below is 1; evenly
    // spaced keys give 2 together with the first time and the interval.
    EXPECT_EQ(mean, 15);
    EXPECT_EQ(shortest, 10);
    EXPECT_EQ(longest, 20);
    int64_t first = 0, interval = 0;
    EXPECT_EQ(curve->GetKeyRegularity(&first, &interval), 1);
    CurvePtr regular = NewCurve();
    for (int64_t t : {5, 15, 25, 35})
        regular->KeyAppend(t, 0);
    EXPECT_EQ(regular->GetKeyRegularity(&first, &interval), 2);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(interval, 10);
}

TEST_F(EvalTest, HintedEvaluationMatchesFreshEvaluationAndFollowsEdits)
{
    CurvePtr curve = NewCurve();
    std::mt19937 rng(9);
    for (int i = 0; i < 400; ++i)
        curve->KeyAppend(Sec(i * 0.1), static_cast<float>(rng() % 100));
    // The hint carries over from one call to the next, while fresh starts at 0 each time. A hint
    // may only shorten the search for the interval, so the values have to be exactly equal.
    int32_t hint = 0;
    for (int i = 0; i < 4000; ++i) {
        const int64_t t = Sec(i * 0.01);
        int32_t fresh = 0;
        ASSERT_EQ(curve->Evaluate(t, &hint), curve->Evaluate(t, &fresh)) << i;
    }
    // 5.05 s lies between key 50 at 5.0 s and key 51 at 5.1 s, and the hint now points there.
    // Editing either key must show in the next call, so nothing computed for the interval may be
    // kept with the hint.
    const float before = curve->Evaluate(Sec(5.05), &hint);
    curve->KeySetValue(51, curve->KeyGetValue(51) + 100);
    EXPECT_GT(curve->Evaluate(Sec(5.05), &hint), before) << "an edited key is seen at once";
    curve->KeySetTangentMode(50, KFCURVE_TANGENT_USER);
    curve->KeySetRightDerivative(50, 5000);
    // The slope lifts the handle by 5000 * 0.1 / 3, about 167. A fifth of the way in, its weight
    // is 3 * 0.2 * 0.8^2 = 0.384, which adds about 64, well above the margin of 10.
    EXPECT_GT(curve->Evaluate(Sec(5.02), &hint), curve->KeyGetValue(50) + 10);
    EXPECT_EQ(curve->EvaluateCached(Sec(5.02)), curve->Evaluate(Sec(5.02)));
    EXPECT_EQ(curve->GetCachedTime(), Sec(5.02));
}

TEST_F(EvalTest, ExtrapolatedKeySequence)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 1}, {2, 2}});
    curve->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    curve->SetPreExtrapolationCount(1);
    curve->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    curve->SetPostExtrapolationCount(2);
    // Neighbouring cycles share their end key, so each of the three extra cycles, one before and
    // two after, adds only two keys to the three real ones.
    EXPECT_EQ(curve->GetExtrapolatedKeyCount(), 3 + 3 * 2);
    struct Case {
        int64_t j;
        int32_t key, zone;
    };
    // Zone 1 is the repetition before the keys, 2 the keys themselves and 3 the cycles after them;
    // 0 and 4 lie beyond the counted cycles and give the end keys. From index 4, which is the last
    // real key, the mirror runs back through 1 and 0 and then forward to 2 at index 8.
    const Case cases[] = {{-1, 0, 0}, {0, 0, 1}, {1, 1, 1}, {2, 0, 2}, {4, 2, 2}, {5, 1, 3},
                          {6, 0, 3}, {7, 1, 3}, {8, 2, 3}, {9, 2, 4}};
    for (const Case& c : cases) {
        int32_t zone = -1;
        EXPECT_EQ(curve->MapExtrapolatedKeyIndex(c.j, &zone), c.key) << c.j;
        EXPECT_EQ(zone, c.zone) << c.j;
    }
}
