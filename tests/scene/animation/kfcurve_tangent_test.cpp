/*
 * Checks how the keys of an animation curve compute, store and return tangent slopes. A test
 * builds a short curve through the fixture, sets modes or parameters on its keys, and reads the
 * left and right derivatives back. The auto and weight tests rely on one storage rule: data for a
 * key's left side sits in the record of the key before it, so writing to key 0 steers the left
 * side of key 1. The inverse helpers, which go from slopes back to parameters, are confirmed by a
 * round trip.
 */
#include "scene/animation/kfcurve_fixture.h"

#include <random>

namespace {

using TangentTest = KFCurveTest;

} // namespace

TEST_F(TangentTest, AutoTangentRules)
{
    struct Case {
        const char* name;
        uint32_t middleMode;
        float middleValue;
        bool breakBit;
        float left, right;
    };
    // Keys (0 s, 0), (1 s, v), (2 s, 0); key 0 and 2 default auto.
    const Case cases[] = {
        {"time independent: centred secant", KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT, 10, false, 0, 0},
        {"progressive: secants of both signs", KFCURVE_TANGENT_AUTO | 0x6000, 10, false, 0, 0},
        {"clamp next to an equal value", KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP, 0, false, 0, 0},
        {"clamp with break: left only", KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP | KFCURVE_GENERIC_BREAK, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With v = 10 the secants are 10 and -10, and the centred secant (0 - 0) / 2 is flat as
        // well.
        CurvePtr curve = CurveOf({{0, 0}, {1, c.middleValue}, {2, 0}});
        curve->KeySetTangentMode(1, c.middleMode, true);
        EXPECT_FLOAT_EQ(curve->KeyGetLeftDerivative(1), c.left);
        EXPECT_FLOAT_EQ(curve->KeyGetRightDerivative(1), c.right);
    }
    // Clamp with break: the right side is not flat when the next value differs.
    CurvePtr broken = CurveOf({{0, 5}, {1, 5}, {2, 9}});
    // The left neighbour equals 5, so that side is clamped flat; the right secant is 9 - 5 = 4, so
    // that side keeps a slope.
    broken->KeySetTangentMode(1, KFCURVE_TANGENT_AUTO_BREAK | KFCURVE_GENERIC_CLAMP, true);
    EXPECT_EQ(broken->KeyGetLeftDerivative(1), 0.0f);
    EXPECT_NE(broken->KeyGetRightDerivative(1), 0.0f);

    // With two keys there is a single secant, (5 - 1) / 2 = 2, and both sides of both keys take
    // it.
    CurvePtr two = CurveOf({{0, 1}, {2, 5}});
    for (int32_t i : {0, 1}) {
        EXPECT_FLOAT_EQ(two->KeyGetLeftDerivative(i), 2.0f);
        EXPECT_FLOAT_EQ(two->KeyGetRightDerivative(i), 2.0f);
    }
}

TEST_F(TangentTest, AutoValuesWeighTheSecants)
{
    // L = 10 (0 -> 10 over 1 s), R = -20 (10 -> 0 over 0.5 s); above 500 the square term adds 40.
    struct Case {
        float autoValue;
        float left;
    };
    // Up to 500 the slope is the mean -5 plus 15 per 100 of auto value: 100 gives L, -100 gives R,
    // and 600 gives 85 before the square term.
    const Case cases[] = {{100, 10}, {-100, -20}, {0, -5}, {600, 85 + 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoValue);
        CurvePtr curve = CurveOf({{0, 0}, {1, 10}, {1.5, 0}});
        curve->KeySetTangentMode(1, KFCURVE_TANGENT_AUTO, true); // no centred-secant shortcut
        curve->KeySetTangentMode(0, KFCURVE_TANGENT_AUTO, true);
        // Slot 1 of key 0 holds the auto value for the left side of key 1.
        curve->KeySetAttrData(0, 1, c.autoValue);
        EXPECT_NEAR(curve->KeyGetLeftDerivative(1), c.left, 1e-4);
    }
}

TEST_F(TangentTest, SettingADerivativeOnAnAutoSideStoresTheAutoValueThatYieldsIt)
{
    // The secants at key 1 are 10 and -20, so most targets lie outside them. An auto value of 500
    // reaches -5 + 75 = 70, so 200 can only be met with the square term taking part.
    for (float d : {-80.0f, -30.0f, -5.0f, 0.0f, 3.0f, 25.0f, 70.0f, 200.0f}) {
        SCOPED_TRACE(d);
        CurvePtr curve = CurveOf({{0, 0}, {1, 10}, {1.5, 0}, {3, 4}});
        curve->KeySetTangentMode(1, KFCURVE_TANGENT_AUTO, true);
        curve->KeySetRightDerivative(1, d);
        EXPECT_NEAR(curve->KeyGetRightDerivative(1), d, 1e-3 * std::max(1.0f, std::fabs(d)));
        curve->KeySetLeftDerivative(1, d);
        EXPECT_NEAR(curve->KeyGetLeftDerivative(1), d, 1e-3 * std::max(1.0f, std::fabs(d)));
    }
}

TEST_F(TangentTest, UserAndBreakSlopes)
{
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        CurvePtr curve = CurveOf({{0, 0}, {1, 1}, {2, 0}}, KFCURVE_INTERPOLATION_CUBIC,
                                 broken ? KFCURVE_TANGENT_BREAK : KFCURVE_TANGENT_USER);
        // The order matters: on a joined user tangent the later left slope 7 also replaces the
        // right 3, while a break tangent keeps both.
        curve->KeySetRightDerivative(1, 3);
        curve->KeySetLeftDerivative(1, 7);
        EXPECT_EQ(curve->KeyGetLeftDerivative(1), 7.0f);
        EXPECT_EQ(curve->KeyGetRightDerivative(1), broken ? 3.0f : 7.0f);
    }
}

TEST_F(TangentTest, WeightsAreStoredInFixedPointAndClamped)
{
    struct Case {
        float weight;
        int16_t stored;
    };
    // Weights are kept in units of 1/9999 and truncated: 0.5 gives 4999.5, stored as 4999. 0.995
    // is first limited to 0.99, hence 9899, and 0 is raised to 1, so the stored weight is not
    // zero.
    const Case cases[] = {{0.995f, 9899}, {0.0f, 1}, {0.5f, 4999}, {1.0f / 3.0f, 3333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        CurvePtr curve = CurveOf({{0, 0}, {1, 1}, {2, 0}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
        EXPECT_FLOAT_EQ(curve->KeyGetRightWeight(1), 1.0f / 3.0f) << "not weighted";
        curve->KeySetRightWeight(1, c.weight);
        EXPECT_TRUE(curve->KeyIsRightWeighted(1));
        EXPECT_EQ(curve->KeyGetAttr(1)->Half(2, 0), c.stored);
        // The left weight of key 2 goes into key 1's record, in the half next to key 1's own right
        // weight.
        curve->KeySetLeftWeight(2, c.weight);
        EXPECT_EQ(curve->KeyGetAttr(1)->Half(2, 1), c.stored);
        EXPECT_FLOAT_EQ(curve->KeyGetLeftWeight(2), c.stored / 9999.0f);
    }
}

TEST_F(TangentTest, TcbFromDerivativesInvertsTheTcbRule)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-10, 10), param(-0.9f, 0.9f);
    int paramsChecked = 0;
    for (int round = 0; round < 300; ++round) {
        // Every fourth curve has a key whose two secants are equal.
        const bool equalSecants = round % 4 == 0;
        CurvePtr curve = NewCurve();
        const float v0 = value(rng), v1 = value(rng);
        // Keys are one second apart, so this makes v2 - v1 equal v1 - v0; for example 1 and 3 give
        // 5.
        const float v2 = equalSecants ? 2 * v1 - v0 : value(rng);
        const float vs[] = {v0, v1, v2, value(rng)};
        for (int k = 0; k < 4; ++k) {
            KFCurveKeyData d = KeyOf(Sec(k), vs[k]);
            curve->KeyAdd(Sec(k), d);
            curve->KeySetTCB(k, Sec(k), vs[k], param(rng), param(rng), param(rng));
        }
        for (int32_t i = 0; i < 4; ++i) {
            const float dl = curve->KeyGetLeftDerivative(i), dr = curve->KeyGetRightDerivative(i);
            // Two slopes cannot fix three parameters, so the key's own tension is passed in, while
            // continuity and bias start at 0.
            double t = curve->KeyGetDataFloat(i, 0), c = 0, b = 0;
            KFCurveTcbFromDerivatives(&t, &c, &b, dl, dr, *curve, i);
            ASSERT_TRUE(std::isfinite(t) && std::isfinite(c) && std::isfinite(b)) << round << " key " << i;
            CurvePtr back = NewCurve();
            back->CopyFrom(*curve);
            back->KeySetTCB(i, Sec(i), vs[i], static_cast<float>(t), static_cast<float>(c), static_cast<float>(b));
            const float tol = 1e-3f * (1 + std::fabs(dl) + std::fabs(dr));
            EXPECT_NEAR(back->KeyGetLeftDerivative(i), dl, tol) << round << " key " << i;
            EXPECT_NEAR(back->KeyGetRightDerivative(i), dr, tol) << round << " key " << i;
            const float L = (vs[i] - (i > 0 ? vs[i - 1] : 0)), R = (i < 3 ? vs[i + 1] - vs[i] : 0);
            const float B = curve->KeyGetDataFloat(i, 2);
            // The slopes differ by (1 - t) * c * ((L - R) + B * (L + R)), so c cannot be recovered
            // when that bracket is near zero. Their sum depends on b only through b * (L - R), so
            // b is lost when L equals R. Such keys are held to the slope check alone.
            if (i > 0 && i < 3 && std::fabs(L - R) > 0.5f && std::fabs((L - R) + B * (L + R)) > 0.5f && !equalSecants) {
                ++paramsChecked;
                EXPECT_NEAR(c, curve->KeyGetDataFloat(i, 1), 2e-3) << round << " key " << i;
                EXPECT_NEAR(b, curve->KeyGetDataFloat(i, 2), 2e-3) << round << " key " << i;
            }
        }
    }
    // Keeps the parameter check from passing merely because the condition above skipped each key.
    EXPECT_GT(paramsChecked, 0);
}

TEST_F(TangentTest, AutoValuesFromDerivativesGiveThoseDerivatives)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 4}, {3, -2}});
    for (float d : {-6.0f, -1.0f, 0.5f, 2.0f}) {
        float l = 0, r = 0;
        KFCurveAutoValuesFromDerivatives(&l, &r, d, d, *curve, 1);
        // Break mode lets the two sides hold separate auto values; the right one goes in key 1's
        // slot 0 and the left one in key 0's slot 1.
        curve->KeySetTangentMode(1, KFCURVE_TANGENT_AUTO_BREAK, true);
        curve->KeySetAttrData(1, 0, r);
        curve->KeySetAttrData(0, 1, l);
        EXPECT_NEAR(curve->KeyGetRightDerivative(1), d, 1e-4);
        EXPECT_NEAR(curve->KeyGetLeftDerivative(1), d, 1e-4);
    }
    CurvePtr empty = NewCurve();
    // Starting from 1 shows that the call on an empty curve really writes the zeros.
    float l = 1, r = 1;
    KFCurveAutoValuesFromDerivatives(&l, &r, 3, 3, *empty, 0);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}
