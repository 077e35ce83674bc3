/*
 * Exercises operations that work on whole curves: resampling, laying one curve over another,
 * converting key kinds, comparing, and summarising keys, plus a few that walk curve node trees or
 * turn directions into angles. Most tests build small source curves, call one function into a
 * destination, and compare the resulting keys with hand-worked values. Destinations often hold an
 * unrelated key beforehand, which shows whether a call replaces the contents or, when it refuses,
 * leaves them alone. The interpolation mix indicator, the time warp table and the rotation
 * conversion mode are shared state outside any curve, so the tests that set the last two put them
 * back.
 */
#include "scene/animation/curve_node_fixture.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include "foundation/sorted_map.h"
#include "manager/status.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using LegacyCurveAlgorithmsTest = KFCurveTest;

// Ticks in one second. It divides evenly by 3, 4, 24 and 30, so samples at those periods land
// exactly on the second; it does not divide by 7.
constexpr int64_t kTps = 46186158000;

using Keys = std::vector<std::pair<int64_t, float>>;

// Reduces a curve to its (time, value) pairs in key order. Comparisons made through it say nothing
// about interpolation, tangents or the default value.
Keys KeysOf(const KFCurve& c)
{
    Keys k;
    for (int32_t i = 0; i < c.GetKeyCount(); ++i)
        k.emplace_back(c.KeyGetTime(i), c.KeyGetValue(i));
    return k;
}

} // namespace

TEST_F(LegacyCurveAlgorithmsTest, ResampleTakesWholePeriodsAndOptionallyTheStop)
{
    // Linear 0 -> 3 over one second: the value at t seconds is 3t (3 after the last key).
    CurvePtr src = CurveOf({{0, 0}, {1, 3}}, KFCURVE_INTERPOLATION_LINEAR);
    // The division is exact, so three periods end precisely on the source's last key.
    const int64_t third = kTps / 3;
    struct Case {
        // A stop of 1.1 s holds 3.3 periods, so the samples run from 0 to 3 thirds; the stop
        // itself becomes a fifth key only when asked for.
        int64_t stop;
        bool includeStop;
        Keys keys;
    } cases[] = {
        {kTps, false, {{0, 0}, {third, 1}, {2 * third, 2}, {kTps, 3}}},
        {kTps, true, {{0, 0}, {third, 1}, {2 * third, 2}, {kTps, 3}}}, // 1 s is a whole number of periods
        {Sec(1.1), false, {{0, 0}, {third, 1}, {2 * third, 2}, {kTps, 3}}},
        {Sec(1.1), true, {{0, 0}, {third, 1}, {2 * third, 2}, {kTps, 3}, {Sec(1.1), 3}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.stop << " " << k.includeStop);
        // The key at 5 s must be gone afterwards: a successful resample replaces the destination's
        // contents.
        CurvePtr dst = CurveOf({{5, 5}});
        ASSERT_TRUE(KFCurveResample(*src, *dst, 0, k.stop, third, KFCURVE_INTERPOLATION_LINEAR, 0, k.includeStop));
        ASSERT_EQ(dst->GetKeyCount(), static_cast<int32_t>(k.keys.size()));
        for (size_t i = 0; i < k.keys.size(); ++i) {
            EXPECT_EQ(dst->KeyGetTime(static_cast<int32_t>(i)), k.keys[i].first);
            EXPECT_NEAR(dst->KeyGetValue(static_cast<int32_t>(i)), k.keys[i].second, 1e-6);
            EXPECT_EQ(dst->KeyGetInterpolation(static_cast<int32_t>(i)), KFCURVE_INTERPOLATION_LINEAR);
        }
    }
}

TEST_F(LegacyCurveAlgorithmsTest, ResampledCurveMatchesTheSourceAtTheSamples)
{
    // A cubic source with uneven keys, sampled at several periods and kinds: at every sample
    // time the resampled curve gives the source's value (within float epsilon).
    CurvePtr src = CurveOf({{0, 0}, {0.3, 4}, {0.45, -2}, {1.2, 7.5f}, {2, 1}});
    struct Case {
        int64_t period;
        uint32_t kind, mode;
    } cases[] = {
        {kTps / 30, KFCURVE_INTERPOLATION_LINEAR, 0},
        {kTps / 24, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO},
        {kTps / 7 + 13, KFCURVE_INTERPOLATION_CONSTANT, 0},
        {kTps / 7 + 13, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.period << " " << k.kind << " " << k.mode);
        for (bool keepKinds : {false, true}) {
            CurvePtr dst = NewCurve();
            // The range begins before the first source key and ends after the last, so the values
            // outside the keys are sampled too.
            const int64_t start = -Sec(0.1), stop = Sec(2.05);
            ASSERT_TRUE(keepKinds ? KFCurveResampleKeepingKinds(*src, *dst, start, stop, k.period, true)
                                  : KFCurveResample(*src, *dst, start, stop, k.period, k.kind, k.mode, true));
            // The 2.15 s range is not a whole number of any of these periods, so the stop always
            // adds a key. At 1/30 s there are 64 whole periods, hence 65 samples plus the stop, 66
            // keys.
            const int64_t whole = (stop - start) / k.period;
            ASSERT_EQ(dst->GetKeyCount(), whole + 2);
            for (int64_t i = 0; i <= whole + 1; ++i) {
                // The last index stands for the stop, which lies off the regular grid.
                const int64_t t = i <= whole ? start + i * k.period : stop;
                const float want = src->Evaluate(t);
                // Agreement is required only at sample times; between them the new keys may follow
                // another shape than the source.
                EXPECT_NEAR(dst->Evaluate(t), want, FLT_EPSILON * std::max(1.0f, std::fabs(want))) << i;
            }
        }
    }
}

TEST_F(LegacyCurveAlgorithmsTest, ResampleKeepingKindsCopiesTheGoverningKind)
{
    // One key of each kind, so a sample shows by its own kind which source key it was taken from:
    // the last one at or before its time.
    CurvePtr src = NewCurve();
    src->KeyAdd(Sec(0), KeyOf(Sec(0), 0, KFCURVE_INTERPOLATION_CONSTANT, 0));
    src->KeyAdd(Sec(1), KeyOf(Sec(1), 1, KFCURVE_INTERPOLATION_LINEAR, 0));
    src->KeyAdd(Sec(2), KeyOf(Sec(2), 2, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_TCB));
    src->KeyAdd(Sec(3), KeyOf(Sec(3), 3, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1, 1));
    src->KeyAdd(Sec(4), KeyOf(Sec(4), 4, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1, 1));
    CurvePtr dst = NewCurve();
    // From -0.5 s to 4 s there are nine whole periods, so ten keys result, and the last falls on 4
    // s although the stop was not asked for.
    ASSERT_TRUE(KFCurveResampleKeepingKinds(*src, *dst, -Sec(0.5), Sec(4), Sec(0.5), false));
    // Sample i is at (i - 1) / 2 s; before the first key the new key is cubic auto.
    struct Want {
        // A sample governed by a TCB key becomes cubic auto, while user tangents stay user
        // tangents.
        uint32_t interpolation, tangent;
    } want[] = {
        {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO},                                      // -0.5
        {KFCURVE_INTERPOLATION_CONSTANT, 0}, {KFCURVE_INTERPOLATION_CONSTANT, 0},                 // 0, 0.5
        {KFCURVE_INTERPOLATION_LINEAR, 0},   {KFCURVE_INTERPOLATION_LINEAR, 0},                   // 1, 1.5
        {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO}, {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO}, // TCB
        {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER}, {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER},
        {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER}, // 4, the last key
    };
    ASSERT_EQ(dst->GetKeyCount(), 10);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(dst->KeyGetTime(i), Sec(0.5 * (i - 1))) << i;
        EXPECT_EQ(dst->KeyGetInterpolation(i), want[i].interpolation) << i;
        // The mask drops the other flag bits, so only the tangent type is compared.
        EXPECT_EQ(dst->KeyGetFlags(i) & KFCURVE_TANGENT_TYPE_MASK, want[i].tangent) << i;
    }
    // The user segment 3..4 s is the line of slope 1: the new keys carry that slope.
    EXPECT_NEAR(dst->KeyGetRightDerivative(8), 1.0, 1e-4);
}

TEST_F(LegacyCurveAlgorithmsTest, ResampleRefusesBeforeChangingAnything)
{
    CurvePtr src = CurveOf({{0, 0}, {1, 3}});
    struct Case {
        int64_t start, stop, period;
    } cases[] = {
        {0, kTps, 0},
        {0, kTps, -5},
        {kTps, 0, 10},
        {FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks, 1}, // span overflows int64
        {0, kTps, 1},                                                         // 46 billion samples
    };
    for (const Case& k : cases) {
        // A fresh destination for each case; its single key must survive both refused calls.
        CurvePtr dst = CurveOf({{5, 5}});
        EXPECT_FALSE(KFCurveResample(*src, *dst, k.start, k.stop, k.period, KFCURVE_INTERPOLATION_LINEAR, 0, true));
        EXPECT_FALSE(KFCurveResampleKeepingKinds(*src, *dst, k.start, k.stop, k.period, true));
        EXPECT_EQ(KeysOf(*dst), (Keys{{Sec(5), 5}}));
        // This variant edits its curve in place, so the source keys themselves must be left as
        // they were.
        CurvePtr span = CurveOf({{0, 0}, {1, 3}});
        EXPECT_FALSE(KFCurveResampleSpan(*span, k.period, k.start, k.stop, true));
        EXPECT_EQ(span->GetKeyCount(), 2);
        // Conversion takes no range, only a period. Bad periods are passed on as they are; the
        // other cases use one tick, which over the one-second source would ask for about 46
        // billion keys.
        EXPECT_EQ(KFCurveConvertKinds(*src, *dst, KFCURVE_INTERPOLATION_LINEAR, 0, k.period < 1 ? k.period : 1),
                  nullptr);
        EXPECT_EQ(KeysOf(*dst), (Keys{{Sec(5), 5}}));
    }
}

TEST_F(LegacyCurveAlgorithmsTest, ResampleSpanAlignsOnThePeriod)
{
    struct Case {
        // With a period of 3 and alignment on, a start of 5 moves up to the multiple 6 and 6
        // stays. A start of 2, less than one period from zero, also stays, as does 5 with
        // alignment off.
        int64_t s0;
        bool align;
        int64_t second; // time of the key after the one at 0
    } cases[] = {{5, true, 6}, {2, true, 2}, {5, false, 5}, {6, true, 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.s0);
        CurvePtr c = NewCurve();
        // The line runs from 0 to 30 over 30 ticks, so the value at any tick in between equals the
        // tick number.
        c->KeyAdd(0, KeyOf(0, 0, KFCURVE_INTERPOLATION_LINEAR));
        c->KeyAdd(30, KeyOf(30, 30, KFCURVE_INTERPOLATION_LINEAR));
        ASSERT_TRUE(KFCurveResampleSpan(*c, 3, k.s0, 20, k.align));
        ASSERT_GT(c->GetKeyCount(), 2);
        EXPECT_EQ(c->KeyGetTime(0), 0);
        EXPECT_EQ(c->KeyGetTime(1), k.second);
        EXPECT_NEAR(c->KeyGetValue(1), static_cast<float>(k.second), 1e-5);
        // Keys outside the 20-tick stop are not part of the span, so the one at 30 remains last.
        EXPECT_EQ(c->KeyGetTime(c->GetKeyCount() - 1), 30);
    }
}

TEST_F(LegacyCurveAlgorithmsTest, MergeOverPutsBInPlaceOfA)
{
    // A: keys at every second of 0..10 with value = second.
    std::initializer_list<std::pair<double, float>> a = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                                                         {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
    struct Case {
        const char* what;
        // The overlay's first and last keys bound the part of A that is dropped, ends included. An
        // overlay from 3.5 to 4.5 removes only A's key at 4, one from -1 to 11 removes all of
        // them, and an empty one removes none.
        std::vector<std::pair<double, float>> b;
        std::vector<std::pair<double, float>> out;
    } cases[] = {
        {"on A's keys",
         {{3, 100}, {4, 101}, {5, 102}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 100}, {4, 101}, {5, 102}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
        {"between A's keys",
         {{3.5, 100}, {4.5, 101}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {3.5, 100}, {4.5, 101}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
        {"covering A", {{-1, 50}, {11, 60}}, {{-1, 50}, {11, 60}}},
        {"empty B", {}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CurvePtr ca = CurveOf(a, KFCURVE_INTERPOLATION_LINEAR);
        CurvePtr cb = NewCurve();
        for (const auto& [t, v] : k.b)
            cb->KeyAdd(Sec(t), KeyOf(Sec(t), v, KFCURVE_INTERPOLATION_LINEAR));
        // The key at 20 s is absent from each expected result, so the merge must clear its output
        // first.
        CurvePtr out = CurveOf({{20, 20}});
        KFCurveMergeOver(*ca, *cb, *out);
        Keys want;
        for (const auto& [t, v] : k.out)
            want.emplace_back(Sec(t), v);
        EXPECT_EQ(KeysOf(*out), want);
    }
}

TEST_F(LegacyCurveAlgorithmsTest, MergeOverKeepsASlopesAtTheSeams)
{
    // A: user keys (0 s, 0) leaving with slope 2 and (10 s, 10) arriving with slope 0, a Hermite
    // segment: v(s) = 20 (s^3 - 2s^2 + s) + 10 (3s^2 - 2s^3) with s = t / 10, so
    // dv/dt = (20 (3s^2 - 4s + 1) + 10 (6s - 6s^2)) / 10: 1.4 at 3 s and 1.0 at 5 s.
    CurvePtr a = NewCurve();
    // The last two arguments are the slope leaving this key and the slope arriving at the next
    // one, stored in data slots 0 and 1.
    a->KeyAdd(Sec(0), KeyOf(Sec(0), 0, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2, 0));
    a->KeyAdd(Sec(10), KeyOf(Sec(10), 10, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0, 0));
    CurvePtr b = CurveOf({{3, 100}, {5, 100}}, KFCURVE_INTERPOLATION_LINEAR);
    CurvePtr out = NewCurve();
    KFCurveMergeOver(*a, *b, *out);
    // A's first key, both keys of B, then A's last key.
    ASSERT_EQ(out->GetKeyCount(), 4);
    // Takes s as the fraction of the ten-second segment, so 3 s is passed as 0.3.
    auto slope = [](double s) { return (20 * (3 * s * s - 4 * s + 1) + 10 * (6 * s - 6 * s * s)) / 10; };
    // Before B: A's first key now arrives at B's start with A's slope there.
    EXPECT_NEAR(out->KeyGetDataFloat(0, 1), slope(0.3), 1e-4);
    // Only the arriving slope is rewritten at this seam; the slope leaving A's first key stays 2.
    EXPECT_EQ(out->KeyGetDataFloat(0, 0), 2.0f);
    // After B: B's last key leaves on A's slope at 5 s, as a cubic break key.
    EXPECT_EQ(out->KeyGetInterpolation(2), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(out->KeyGetFlags(2) & KFCURVE_TANGENT_TYPE_MASK, KFCURVE_TANGENT_BREAK);
    EXPECT_NEAR(out->KeyGetDataFloat(2, 0), slope(0.5), 1e-4);
    // The rest of A's segment still arrives at the 10 s key with A's original slope of 0.
    EXPECT_EQ(out->KeyGetDataFloat(2, 1), 0.0f);
    // The shared attribute records of A and B were copied, not written through.
    EXPECT_EQ(a->KeyGetDataFloat(0, 1), 0.0f);
    // The output's copy of this key became cubic, yet B's own key must still be linear.
    EXPECT_EQ(b->KeyGetInterpolation(1), KFCURVE_INTERPOLATION_LINEAR);
}

TEST_F(LegacyCurveAlgorithmsTest, MergeOverIsAssociativeForOverlappingSpans)
{
    // (A over B) over C equals A over (B over C) when no key of A lies strictly between the
    // two overlays (A keyed every second over 0..10 s, linear keys, distinct values).
    auto make = [](double from, double to, float base) {
        // The base tells the curves apart by value: at 4 s A holds 4, B holds 104 and C holds 204.
        CurvePtr c = NewCurve();
        for (double t = from; t <= to; t += 1)
            c->KeyAdd(Sec(t), KeyOf(Sec(t), base + static_cast<float>(t), KFCURVE_INTERPOLATION_LINEAR));
        return c;
    };
    struct Case {
        // Overlays 5..9 and 1..4 leave a gap with no A key inside. With 5..9 and 1..3, A's key at
        // 4 lies in the gap: the left grouping keeps it, while the right one drops it because B
        // over C spans 1 to 9.
        double b0, b1, c0, c1;
        bool associative;
    } cases[] = {{2, 6, 4, 8, true}, {2, 8, 4, 6, true}, {5, 9, 1, 4, true}, {1, 3, 6, 9, false}, {5, 9, 1, 3, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.b0 << ".." << k.b1 << " / " << k.c0 << ".." << k.c1);
        CurvePtr a = make(0, 10, 0), b = make(k.b0, k.b1, 100), c = make(k.c0, k.c1, 200);
        CurvePtr ab = NewCurve(), left = NewCurve(), bc = NewCurve(), right = NewCurve();
        KFCurveMergeOver(*a, *b, *ab);
        KFCurveMergeOver(*ab, *c, *left);
        KFCurveMergeOver(*b, *c, *bc);
        KFCurveMergeOver(*a, *bc, *right);
        // With a gap, B over C spans it and the right side loses A's keys there.
        if (k.associative)
            EXPECT_EQ(KeysOf(*left), KeysOf(*right));
        else
            EXPECT_NE(KeysOf(*left), KeysOf(*right));
    }
}

TEST_F(LegacyCurveAlgorithmsTest, ConvertKindsResamplesSegmentsOfAnotherKind)
{
    CurvePtr src = CurveOf({{0, 0}, {1, 4}}, KFCURVE_INTERPOLATION_LINEAR);
    CurvePtr dst = NewCurve();
    // The function returns the destination on success and null when it refuses.
    ASSERT_EQ(KFCurveConvertKinds(*src, *dst, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, kTps / 4), dst.get());
    // The source rises by 4 in one second, so each quarter adds 1, and both original end keys are
    // kept.
    const Keys want = {{0, 0}, {kTps / 4, 1}, {kTps / 2, 2}, {3 * (kTps / 4), 3}, {kTps, 4}};
    ASSERT_EQ(dst->GetKeyCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(dst->KeyGetTime(i), want[i].first);
        EXPECT_NEAR(dst->KeyGetValue(i), want[i].second, 1e-5);
        EXPECT_EQ(dst->KeyGetInterpolation(i), KFCURVE_INTERPOLATION_CUBIC);
    }
    // Keys already of the kind are copied as they are.
    CurvePtr same = NewCurve();
    // A resample at this period would give five keys, so equality with the two-key source shows
    // that none took place.
    KFCurveConvertKinds(*src, *same, KFCURVE_INTERPOLATION_LINEAR, 0, kTps / 4);
    EXPECT_EQ(KeysOf(*same), KeysOf(*src));
}

TEST_F(LegacyCurveAlgorithmsTest, EqualsUsesATightTolerance)
{
    CurvePtr a = CurveOf({{0, 1}, {1, 2}, {2, 3}});
    EXPECT_TRUE(KFCurveEquals(*a, *a));
    struct Case {
        const char* what;
        // Each edit changes one property of a fresh copy, so a difference can come from nothing
        // else. Lambdas without captures convert to this plain function pointer.
        void (*edit)(KFCurve&);
        bool equal;
    } cases[] = {
        {"copy", [](KFCurve&) {}, true},
        {"value + 1e-6", [](KFCurve& c) { c.KeySetValue(1, 2.000001f); }, false},
        {"default", [](KFCurve& c) { c.SetDefaultValue(1); }, false},
        {"time", [](KFCurve& c) { c.KeySetTime(1, Sec(1) + 1); }, false},
        {"interpolation", [](KFCurve& c) { c.KeySetInterpolation(1, KFCURVE_INTERPOLATION_LINEAR); }, false},
        {"key count", [](KFCurve& c) { c.KeyRemove(2); }, false},
    };
    for (const Case& k : cases) {
        CurvePtr b = NewCurve();
        b->CopyFrom(*a, true);
        k.edit(*b);
        EXPECT_EQ(KFCurveEquals(*a, *b), k.equal) << k.what;
    }
}

TEST_F(LegacyCurveAlgorithmsTest, MasksAndKindCounts)
{
    CurvePtr c = NewCurve();
    c->KeyAdd(Sec(0), KeyOf(Sec(0), 0, KFCURVE_INTERPOLATION_CONSTANT, 0));
    c->KeyAdd(Sec(1), KeyOf(Sec(1), 0, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO));
    c->KeyAdd(Sec(2), KeyOf(Sec(2), 0, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_TCB));
    c->KeyAdd(Sec(3), KeyOf(Sec(3), 0, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK));
    c->KeyAdd(Sec(4), KeyOf(Sec(4), 0, KFCURVE_INTERPOLATION_LINEAR, 0));
    // Starts at a value that is not a valid result, so the check below depends on the call writing
    // it.
    int32_t mask = -1;
    ASSERT_TRUE(KFCurveInterpolationMask(&mask, *c, nullptr));
    // One bit for each kind present: the union of constant, linear and cubic.
    EXPECT_EQ(mask, 0xE);
    // The mask call leaves this indicator behind as shared state, so it is read before another
    // call replaces it.
    EXPECT_EQ(GetInterpolationMixIndicator(), 1);

    KFCurveKeyKindCounts counts;
    EXPECT_TRUE(KFCurveCountKeyKinds(*c, &counts));
    // The five keys are of five different kinds and fall in five slots; slots 3 and 4 count kinds
    // this curve does not have.
    const int32_t want[7] = {1, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(counts.counts[i], want[i]) << i;

    CurvePtr empty = NewCurve();
    FbxReturnStatus status;
    // An empty curve fails but still resets the mask and the indicator, so earlier results do not
    // linger.
    EXPECT_FALSE(KFCurveInterpolationMask(&mask, *empty, &status));
    EXPECT_EQ(mask, 0);
    EXPECT_STREQ(status.Message(), "No keys");
    EXPECT_EQ(GetInterpolationMixIndicator(), 0);

    CurvePtr two = NewCurve();
    two->KeyAdd(Sec(0), KeyOf(Sec(0), 0, KFCURVE_INTERPOLATION_CONSTANT, 0));
    // The cubic key is the last one and starts no segment, yet its kind still counts in the mask.
    two->KeyAdd(Sec(1), KeyOf(Sec(1), 0, KFCURVE_INTERPOLATION_CUBIC));
    ASSERT_TRUE(KFCurveInterpolationMask(&mask, *two, nullptr));
    EXPECT_EQ(mask, 0xA);
    EXPECT_EQ(GetInterpolationMixIndicator(), 1);
}

TEST_F(LegacyCurveAlgorithmsTest, TimeOutsideTheKeys)
{
    // Both distances are zero or positive: a time on the inner side of the first or last key gives
    // 0.
    CurvePtr c = CurveOf({{1, 0}, {3, 0}});
    EXPECT_EQ(KFCurveTimeBeforeFirstKey(*c, 0), Sec(1));
    EXPECT_EQ(KFCurveTimeBeforeFirstKey(*c, Sec(2)), 0);
    EXPECT_EQ(KFCurveTimeAfterLastKey(*c, Sec(5)), Sec(2));
    EXPECT_EQ(KFCurveTimeAfterLastKey(*c, Sec(2)), 0);
    // Saturates instead of overflowing.
    EXPECT_EQ(KFCurveTimeBeforeFirstKey(*c, INT64_MIN), INT64_MAX);
    CurvePtr late = NewCurve();
    late->KeyAdd(-Sec(1), KeyOf(-Sec(1), 0));
    // The last key is at -1 s, so the plain difference would pass the int64 maximum and could turn
    // negative.
    EXPECT_GT(KFCurveTimeAfterLastKey(*late, INT64_MAX), 0);
}

TEST_F(LegacyCurveAlgorithmsTest, KeyKindsOverATree)
{
    NodePtr r = TypedNode("Lcl Rotation", "R");
    for (int32_t a = 0; a < 3; ++a) {
        Key(r.get(), a, 0, 1, KFCURVE_INTERPOLATION_CUBIC);
        Key(r.get(), a, 1, 2, KFCURVE_INTERPOLATION_LINEAR);
    }
    EXPECT_FALSE(CurveNodeKeysAllOfKind(r.get(), KFCURVE_INTERPOLATION_CONSTANT, false));
    // The kinds act as a mask: each key needs to match one of them, and the tree may mix them.
    EXPECT_TRUE(CurveNodeKeysAllOfKind(r.get(), KFCURVE_INTERPOLATION_CUBIC | KFCURVE_INTERPOLATION_LINEAR, false));
    EXPECT_EQ(CurveNodeSetKeyKinds(KFCURVE_INTERPOLATION_CONSTANT, 0, r.get()), r.get());
    EXPECT_TRUE(CurveNodeKeysAllOfKind(r.get(), KFCURVE_INTERPOLATION_CONSTANT, false));
    CurveNodeSetKeyKinds(KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, r.get());
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(r->GetChild(a)->GetCurve()->KeyGetFlags(i) & 0x7F0E, 0x2108u);

    NodePtr bare = TypedNode("Lcl Rotation", "R");
    // A tree without keys answers false even when every kind is allowed.
    EXPECT_FALSE(CurveNodeKeysAllOfKind(bare.get(), KFCURVE_INTERPOLATION_ALL, false)); // no key seen
}

TEST_F(LegacyCurveAlgorithmsTest, DirectionsToEuler)
{
    struct Case {
        // The directions b have lengths from 1 to 5, yet the angles, in degrees, depend only on
        // where they point. Turning X towards Y is 90 about Z, and turning Y towards Z is 90 about
        // X.
        FbxVec4 a, b, euler;
    } cases[] = {
        {FbxVec4(1, 0, 0, 0), FbxVec4(2, 0, 0, 0), FbxVec4(0, 0, 0, 0)},
        {FbxVec4(1, 0, 0, 0), FbxVec4(-3, 0, 0, 0), FbxVec4(180, 0, 0, 0)},
        {FbxVec4(1, 0, 0, 0), FbxVec4(0, 1, 0, 0), FbxVec4(0, 0, 90, 0)},
        {FbxVec4(0, 1, 0, 0), FbxVec4(0, 0, 5, 0), FbxVec4(90, 0, 0, 0)},
    };
    for (const Case& k : cases) {
        // Filled with 7 so that an expected 0 has to be written by the call.
        FbxVec4 out(7, 7, 7, 7);
        // An origin away from zero shows that the other two arguments are points, from which the
        // origin is subtracted to get the directions.
        const FbxVec4 o(1, 1, 1, 0);
        EXPECT_TRUE(DirectionsToEuler(o, o + k.a, o + k.b, &out));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], k.euler[i], 1e-9) << i;
    }
}

TEST_F(LegacyCurveAlgorithmsTest, TimeWarpTableLookups)
{
    NodePtr w1(CurveNode::Create("W1", nullptr, 0, 0)), w2(CurveNode::Create("W2", nullptr, 0, 0));
    NodePtr other(CurveNode::Create("O", nullptr, 0, 0));
    int32_t id = -1;
    // With no table in place, both the lookup by id and the reverse lookup fail.
    EXPECT_EQ(TimeWarpTableFind(3), nullptr);
    EXPECT_FALSE(TimeWarpTableFindId(&id, w1.get()));
    FbxSortedPtrMap table;
    // The map is keyed by pointers, so the integer id is carried in the pointer's value and never
    // dereferenced.
    table.Insert(reinterpret_cast<const void*>(intptr_t{3}), w1.get());
    table.Insert(reinterpret_cast<const void*>(intptr_t{8}), w2.get());
    TimeWarpTableSet(&table);
    EXPECT_EQ(TimeWarpTableFind(8), w2.get());
    EXPECT_EQ(TimeWarpTableFind(4), nullptr);
    // The reverse lookup goes from a node to its id; a node not in the table, or null, gives
    // false.
    EXPECT_TRUE(TimeWarpTableFindId(&id, w1.get()));
    EXPECT_EQ(id, 3);
    EXPECT_FALSE(TimeWarpTableFindId(&id, other.get()));
    EXPECT_FALSE(TimeWarpTableFindId(&id, nullptr));
    // The table is a local variable whose address was handed over, so it is taken out of use
    // before it goes out of scope.
    TimeWarpTableSet(nullptr);
    EXPECT_EQ(TimeWarpTableFind(8), nullptr);
}

TEST_F(LegacyCurveAlgorithmsTest, RotationConversionFollowsTheMode)
{
    struct Case {
        int32_t mode;
        // Modes 1 and 2 bring 365 to the equivalent angle nearest the previous key's 0, which is
        // 365 - 360 = 5. Modes 0 and 3 leave the value alone.
        float second; // X of the second key afterwards
    } cases[] = {{0, 365}, {3, 365}, {1, 5}, {2, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        NodePtr r = TypedNode("Lcl Rotation", "R");
        Key(r.get(), 0, 0, 0);
        Key(r.get(), 0, 1, 365);
        // Y and Z get keys at the same two times as X, so each key time has a full rotation.
        for (int32_t a = 1; a < 3; ++a) {
            Key(r.get(), a, 0, 0);
            Key(r.get(), a, 1, 0);
        }
        // The mode is process-wide; it is saved here and put back right after the filter runs, so
        // other tests do not inherit it.
        const int32_t saved = GetRotationConversionMode();
        SetRotationConversionMode(k.mode);
        ApplyRotationConversionFilter(r.get(), FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks);
        SetRotationConversionMode(saved);
        KFCurve* x = r->GetChild(0)->GetCurve();
        // The conversion may change values but must neither add nor drop keys.
        ASSERT_EQ(x->GetKeyCount(), 2);
        EXPECT_NEAR(x->KeyGetValue(1), k.second, 1e-4);
    }
}

TEST_F(LegacyCurveAlgorithmsTest, ReducerPassUsesTheProcessSettings)
{
    // Translation precision 5e-13: keys 1e-6 apart stay; rotation precision 0.0005 joins them.
    for (const char* name : {"Lcl Translation", "Lcl Rotation"}) {
        SCOPED_TRACE(name);
        NodePtr n = TypedNode(name, name);
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t i = 0; i < 5; ++i)
                Key(n.get(), a, i, 1.0f + (i % 2) * 1e-4f);
        ApplyKeyReducerWithSettings(n.get(), FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks);
        const bool rotation = std::string(name) == "Lcl Rotation";
        // ReducerKeepFirstKey is on: a fully redundant curve keeps its first key.
        EXPECT_EQ(n->GetChild(0)->GetCurve()->GetKeyCount(), rotation ? 1 : 5);
    }
}

TEST_F(LegacyCurveAlgorithmsTest, ResamplesAcrossTheWholeTimeRange)
{
    // 2^64 - 4 ticks at 10^7 s: 39 whole periods, then the stop.
    const int64_t lo = kNearMinusInfinite, hi = kNearInfinite, period = 10000000 * kTps;
    // The distance between the two limits does not fit in int64, so it is computed in 128 bits;
    // the same holds for i * period in the later steps.
    const __int128 span = static_cast<__int128>(hi) - lo;
    const int64_t whole = static_cast<int64_t>(span / period);
    std::vector<int64_t> expected;
    for (int64_t i = 0; i <= whole; ++i)
        expected.push_back(static_cast<int64_t>(lo + static_cast<__int128>(i) * period));
    CurvePtr src = NewCurve();
    // A constant value of 1, so only the key times are in question here.
    for (const int64_t t : {lo, int64_t(0), hi})
        src->KeyAdd(t, KeyOf(t, 1, KFCURVE_INTERPOLATION_LINEAR, 0));
    auto times = [](const KFCurve& c) {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < c.GetKeyCount(); ++i)
            out.push_back(c.KeyGetTime(i));
        return out;
    };
    std::vector<int64_t> withStop = expected;
    // The 39 whole periods end short of the upper limit, so the stop is a separate 41st key.
    withStop.push_back(hi);
    CurvePtr dst = NewCurve();
    ASSERT_TRUE(KFCurveResample(*src, *dst, lo, hi, period, KFCURVE_INTERPOLATION_LINEAR, 0, true));
    EXPECT_EQ(times(*dst), withStop);
    CurvePtr kinds = NewCurve();
    ASSERT_TRUE(KFCurveResampleKeepingKinds(*src, *kinds, lo, hi, period, true));
    EXPECT_EQ(times(*kinds), withStop);
    // In place: the whole periods take the span's place.
    CurvePtr inPlace = NewCurve();
    ASSERT_TRUE(inPlace->CopyFrom(*src, true));
    // The span covers the complete curve and the stop is not added, so the source keys at 0 and at
    // the upper limit both disappear.
    ASSERT_TRUE(KFCurveResampleSpan(*inPlace, period, lo, hi, false));
    EXPECT_EQ(times(*inPlace), expected);
}
