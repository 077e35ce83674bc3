#include "scene/animation/anim_curve_filter_fixture.h"

#include <cmath>
#include <numbers>

namespace {

class GimbleKillerTest : public AnimCurveFilterTest {
protected:
    // A rotation curve node of quaternion kind: channels X, Y, Z and a fourth, W, each with a
    // curve of the given keys.
    FbxAnimCurveNode* QuaternionNode(std::vector<std::vector<TimedValue>> channels)
    {
        std::vector<std::vector<TimedValue>> xyz(channels.begin(), channels.begin() + 3);
        FbxAnimCurveNode* cn = NodeFor("Lcl Rotation", xyz);
        if (!cn)
            return nullptr;
        cn->SetTRSKind(kAnimCurveNodeQuaternion);
        FbxPropertyRef channel =
            FbxPropertyRef::Create(cn->ChannelsProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number), "W");
        EXPECT_TRUE(channel.IsValid());
        channel.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        FbxAnimCurve* w = FbxAnimCurve::Create(scene_, "");
        for (const TimedValue& k : channels[3])
            AddKey(w, Sec(k.seconds), k.value);
        EXPECT_TRUE(cn->ConnectToChannel(w, 3));
        return cn;
    }
    static double Rad(double degrees) { return degrees * std::numbers::pi / 180.0; }
};

// A key of a turn of `degrees` about X, scaled to `length`.
struct QuatKey {
    double seconds;
    double degrees;
    double length;
};

TEST_F(GimbleKillerTest, WholeTurnBecomesNoTurn)
{
    FbxAnimCurveNode* cn = NodeFor("Lcl Rotation", {{{0, 0}, {1, 360}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}});
    ASSERT_NE(cn, nullptr);
    GimbleKillerCurveFilter filter;
    FbxReturnStatus status;
    EXPECT_TRUE(filter.NeedsApplyToCurveNode(cn, &status));
    ASSERT_TRUE(filter.ApplyToCurveNode(cn, &status));
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(Times(cn->GetCurve(a)), (std::vector<int64_t>{0, Sec(1)})) << a;
        EXPECT_EQ(Values(cn->GetCurve(a)), (std::vector<float>{0.0f, 0.0f})) << a;
    }
}

TEST_F(GimbleKillerTest, LargeTurnGetsKeysOnTheShortestPath)
{
    // Curves in no scene, applied directly.
    FbxAnimCurve* curves[3] = {Loose({{0, 0}, {1, 90}}), Loose({{0, 0}, {1, 0}}), Loose({{0, 0}, {1, 0}})};
    GimbleKillerCurveFilter filter;
    ASSERT_TRUE(filter.ApplyToCurves(curves, 3, nullptr));
    ASSERT_GT(curves[0]->KeyGetCount(), 2);
    // Halving 0.5, 0.25, 0.125, 0.0625: the first step small enough is 1/16 of the turn.
    EXPECT_EQ(curves[0]->KeyGetTime(1).Get(), Sec(0.0625));
    const int32_t last = curves[0]->KeyGetCount() - 1;
    EXPECT_EQ(curves[0]->KeyGetTime(last).Get(), Sec(1));
    EXPECT_NEAR(curves[0]->KeyGetValue(last), 90.0f, 1e-4);
    for (int32_t i = 1; i <= last; ++i) {
        // Each step is below the squared-distance threshold of 75 (a pure X turn: about 8.66 degrees).
        const double d = curves[0]->KeyGetValue(i) - curves[0]->KeyGetValue(i - 1);
        EXPECT_LT(d * d, 75.0) << i;
        EXPECT_NEAR(curves[1]->KeyGetValue(i), 0.0f, 1e-4) << i;
    }
}

TEST_F(GimbleKillerTest, UnsyncedCurvesKeepTheirOwnKeyTimes)
{
    // Without the key sync, key i of each curve is walked as one rotation; every key written
    // keeps its own curve's time.
    {
        // (5, 4, 0) from (0, 0, 0): 41 squared degrees, nothing to insert.
        FbxAnimCurve* curves[3] = {Loose({{0, 0}, {1, 5}}), Loose({{0, 0}, {2, 4}}), Loose({{0, 0}, {1, 0}})};
        GimbleKillerCurveFilter filter;
        filter.SetSyncKeysFirst(false);
        ASSERT_TRUE(filter.ApplyToCurves(curves, 3, nullptr));
        EXPECT_EQ(Times(curves[0]), (std::vector<int64_t>{0, Sec(1)}));
        EXPECT_EQ(Times(curves[1]), (std::vector<int64_t>{0, Sec(2)}));
        EXPECT_EQ(Times(curves[2]), (std::vector<int64_t>{0, Sec(1)}));
        EXPECT_EQ(Values(curves[0]), (std::vector<float>{0, 5}));
        EXPECT_EQ(Values(curves[1]), (std::vector<float>{0, 4}));
        // Two keys with equal end slopes: half way, half the rise.
        EXPECT_NEAR(curves[1]->GetKFCurve()->Evaluate(Sec(1)), 2.0f, 1e-5);
    }
    {
        // A 90-degree turn: keys go in at the same fractions of each curve's own interval, so
        // Y (keyed at 0 s and 2 s) gets them at twice X's times and keeps its last key at 2 s.
        FbxAnimCurve* curves[3] = {Loose({{0, 0}, {1, 90}}), Loose({{0, 0}, {2, 0}}), Loose({{0, 0}, {1, 0}})};
        GimbleKillerCurveFilter filter;
        filter.SetSyncKeysFirst(false);
        ASSERT_TRUE(filter.ApplyToCurves(curves, 3, nullptr));
        const int32_t n = curves[0]->KeyGetCount();
        ASSERT_GT(n, 2);
        EXPECT_EQ(curves[0]->KeyGetTime(1).Get(), Sec(0.0625));
        ASSERT_EQ(curves[1]->KeyGetCount(), n);
        ASSERT_EQ(curves[2]->KeyGetCount(), n);
        EXPECT_EQ(curves[0]->KeyGetTime(n - 1).Get(), Sec(1));
        EXPECT_EQ(curves[1]->KeyGetTime(n - 1).Get(), Sec(2));
        for (int32_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(curves[0]->KeyGetTime(i).Get());
            EXPECT_NEAR(static_cast<double>(curves[1]->KeyGetTime(i).Get()), 2 * x, 1.0) << i;
            EXPECT_EQ(curves[2]->KeyGetTime(i).Get(), curves[0]->KeyGetTime(i).Get()) << i;
        }
    }
}

TEST_F(GimbleKillerTest, RefusesWhatItCannotWalk)
{
    const std::vector<TimedValue> k = {{0, 0}, {1, 360}};
    struct Case {
        const char* name;
        const char* property;
        int32_t trsKind; // -1 keeps the node's own
        const char* message;
    };
    const Case cases[] = {
        // Four components make a quaternion key: three curves are not enough.
        {"quaternion rotation on three curves", "Lcl Rotation", kAnimCurveNodeQuaternion, "Not enough animation curves"},
        {"scaling", "Lcl Scaling", -1, "Not a Rotation node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurveNode* cn = NodeFor(c.property, {k, k, k});
        ASSERT_NE(cn, nullptr);
        if (c.trsKind >= 0)
            cn->SetTRSKind(c.trsKind);
        GimbleKillerCurveFilter filter;
        FbxReturnStatus status;
        EXPECT_FALSE(filter.NeedsApplyToCurveNode(cn, &status));
        EXPECT_FALSE(filter.ApplyToCurveNode(cn, &status));
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(Message(status), c.message);
        EXPECT_EQ(Values(cn->GetCurve(0)), (std::vector<float>{0, 360}));
    }

    GimbleKillerCurveFilter filter;
    FbxReturnStatus status;
    FbxAnimCurve* two[2] = {Loose({{0, 1}}), Loose({{0, 1}})};
    EXPECT_FALSE(filter.ApplyToCurves(two, 2, &status));
    EXPECT_EQ(Message(status), "Not enough animation curves");
    FbxAnimCurve* empty[3] = {Loose(), Loose({{0, 1}}), Loose({{0, 1}})};
    EXPECT_FALSE(filter.ApplyToCurves(empty, 3, &status));
    EXPECT_EQ(Message(status), "No keys");
}

TEST_F(GimbleKillerTest, RefusesKeysTooCloseToInsertBetween)
{
    // A 90-degree turn about X over a second, with Y's second key a tick after its first. The
    // key sync steps on a tick past each time it synchronises, so it passes over that key, and
    // the walk pairs it with X's key at one second: the keys inserted on the turn go in at the
    // same fractions of Y's own interval, where no tick is free. Nothing changes.
    struct Case {
        const char* name;
        bool quaternion;
        bool sync;
    };
    const Case cases[] = {
        {"Euler, keys synchronised first", false, true},
        {"Euler, keys walked as they are", false, false},
        {"quaternion", true, true},
    };
    const float s45 = static_cast<float>(std::sin(Rad(45))), c45 = static_cast<float>(std::cos(Rad(45)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = c.quaternion ? 4 : 3;
        const std::vector<std::vector<std::pair<int64_t, float>>> keys = {
            {{0, 0.0f}, {Sec(1), c.quaternion ? s45 : 90.0f}},
            {{0, 0.0f}, {1, 0.0f}},
            {{0, 0.0f}, {Sec(1), 0.0f}},
            {{0, 1.0f}, {Sec(1), c45}},
        };
        GimbleKillerCurveFilter filter;
        filter.SetSyncKeysFirst(c.sync);
        FbxAnimCurve* curves[4] = {nullptr, nullptr, nullptr, nullptr};
        FbxAnimCurveNode* cn = nullptr;
        if (c.quaternion) {
            cn = QuaternionNode(std::vector<std::vector<TimedValue>>(4));
            ASSERT_NE(cn, nullptr);
        }
        for (int a = 0; a < count; ++a) {
            curves[a] = cn ? cn->GetCurve(a) : Loose();
            for (const auto& [t, v] : keys[a])
                AddKey(curves[a], t, v);
        }
        // The node check sets the filter on quaternions.
        if (cn) {
            ASSERT_TRUE(filter.NeedsApplyToCurveNode(cn, nullptr));
        }
        FbxReturnStatus status;
        EXPECT_FALSE(filter.ApplyToCurves(curves, count, &status));
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(Message(status), "Keys too close in time to insert a key between them");
        for (int a = 0; a < count; ++a) {
            std::vector<int64_t> times;
            std::vector<float> values;
            for (const auto& [t, v] : keys[a]) {
                times.push_back(t);
                values.push_back(v);
            }
            EXPECT_EQ(Times(curves[a]), times) << a;
            EXPECT_EQ(Values(curves[a]), values) << a;
        }
    }
}

TEST_F(GimbleKillerTest, QuaternionFlipsAreRemovedAndLengthsKept)
{
    struct Case {
        const char* name;
        std::vector<QuatKey> in; // a negative length gives the negated quaternion
        std::vector<QuatKey> out;
        double windowStart = -1.0; // seconds; negative: the window's default
        double windowStop = -1.0;
    };
    const Case cases[] = {
        // An 8-degree turn (64 squared degrees, below 75): no key is inserted.
        {"flipped last key, lengths 2 and 3", {{0, 0, 2}, {1, 8, -3}}, {{0, 0, 2}, {1, 8, 3}}},
        // Each key is compared with the one before as it now stands: the third, already in the
        // hemisphere of the flipped second, stays.
        {"flipped middle key", {{0, 0, 1}, {1, 4, -1}, {2, 8, 1}}, {{0, 0, 1}, {1, 4, 1}, {2, 8, 1}}},
        {"two flipped keys", {{0, 0, 1}, {1, 4, -1}, {2, 8, -1}}, {{0, 0, 1}, {1, 4, 1}, {2, 8, 1}}},
        // The first key is where the walk starts from: the next ones follow its hemisphere.
        {"negated first key", {{0, 0, -1}, {1, 4, 1}}, {{0, 0, -1}, {1, 4, -1}}},
        // A window from the second key: the key before it stays, the window's first key is
        // where the walk starts from.
        {"window from the second key",
         {{0, 0, 1}, {1, 2, -1}, {2, 4, 1}, {3, 6, -1}},
         {{0, 0, 1}, {1, 2, -1}, {2, 4, -1}, {3, 6, -1}},
         1.0},
        // The length at the window's start blends the lengths of the keys on either side, whatever
        // their signs: neither the chord across the flip (sin(1 degree) long) nor the one with the
        // flip brought back (cos(1 degree)). The one pasted key takes it (a span of one key has
        // the start's scale throughout).
        {"window starting across a flip", {{0, 0, 1}, {1, 4, 1}, {2, 8, -1}}, {{0, 0, 1}, {1, 4, 1}, {2, 8, 1}},
         1.5},
        {"window starting across a flip, lengths 2 and 3",
         {{0, 0, 2}, {1, 4, 2}, {2, 8, -3}},
         {{0, 0, 2}, {1, 4, 2}, {2, 8, 2.5}},
         1.5},
        // The keys after the window take the hemisphere its end was brought to, so the rotation
        // stays on the short way round from the window's last key on. The window's last key
        // takes the length at the window's stop, between two unit keys across a flip: 1.
        {"keys after a window",
         {{0, 0, 1}, {1, 4, -1}, {2, 8, -1}, {3, 12, -1}},
         {{0, 0, 1}, {1, 4, 1}, {2, 8, 1}, {3, 12, 1}},
         0.0,
         1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<TimedValue>> channels(4);
        for (const QuatKey& k : c.in) {
            const double h = Rad(k.degrees) / 2;
            const double q[4] = {std::sin(h), 0.0, 0.0, std::cos(h)};
            for (int a = 0; a < 4; ++a)
                channels[a].push_back({k.seconds, static_cast<float>(k.length * q[a])});
        }
        FbxAnimCurveNode* cn = QuaternionNode(channels);
        ASSERT_NE(cn, nullptr);
        GimbleKillerCurveFilter filter;
        if (c.windowStart >= 0)
            filter.SetStartTime(FbxTimeValue(Sec(c.windowStart)));
        if (c.windowStop >= 0)
            filter.SetStopTime(FbxTimeValue(Sec(c.windowStop)));
        FbxReturnStatus status;
        EXPECT_TRUE(filter.NeedsApplyToCurveNode(cn, &status)) << Message(status);
        ASSERT_TRUE(filter.ApplyToCurveNode(cn, &status)) << Message(status);
        for (int a = 0; a < 4; ++a) {
            FbxAnimCurve* curve = cn->GetCurve(a);
            ASSERT_EQ(curve->KeyGetCount(), static_cast<int32_t>(c.out.size())) << a;
            for (size_t i = 0; i < c.out.size(); ++i) {
                const QuatKey& k = c.out[i];
                const double h = Rad(k.degrees) / 2;
                const double q[4] = {std::sin(h), 0.0, 0.0, std::cos(h)};
                EXPECT_EQ(curve->KeyGetTime(static_cast<int32_t>(i)).Get(), Sec(k.seconds)) << a << " " << i;
                EXPECT_NEAR(curve->KeyGetValue(static_cast<int32_t>(i)), k.length * q[a], 1e-6) << a << " " << i;
            }
        }
        // Lengths of the keys as they now stand.
        for (size_t i = 0; i < c.out.size(); ++i) {
            double length2 = 0.0;
            for (int a = 0; a < 4; ++a) {
                const double v = cn->GetCurve(a)->KeyGetValue(static_cast<int32_t>(i));
                length2 += v * v;
            }
            EXPECT_NEAR(std::sqrt(length2), std::fabs(c.out[i].length), 1e-6) << i;
        }
    }
}

TEST_F(GimbleKillerTest, QuaternionLengthsAtTheWindowEdgesBlendTheKeys)
{
    // Keys one second apart from 0 s, turning by `step` degrees about X from key to key.
    struct Case {
        const char* name;
        double step;
        std::vector<double> lengths;
        double windowStart, windowStop; // seconds
    };
    const Case cases[] = {
        // Edges half way between unit keys: the chord there is cos(1), cos(7.5) and cos(22.5)
        // degrees long, but the keys are unit and stay so (30 and 90 degrees insert keys).
        {"unit keys 4 degrees apart, edges between keys", 4, {1, 1, 1}, 0.5, 1.5},
        {"unit keys 30 degrees apart, edges between keys", 30, {1, 1, 1}, 0.5, 1.5},
        {"unit keys 90 degrees apart, edges between keys", 90, {1, 1, 1}, 0.5, 1.5},
        {"unit keys 90 degrees apart, edges on keys", 90, {1, 1, 1, 1}, 1, 2},
        // Other lengths: each edge takes the time blend of its neighbours' lengths, and the
        // pasted keys the ramp between the two edges.
        {"lengths 1 to 4, edges between keys", 4, {1, 2, 3, 4}, 0.5, 2.5},
        {"lengths 1 to 4, edges on keys", 4, {1, 2, 3, 4}, 1, 2},
        {"lengths 1, 2, 4, 30 degrees apart, edges a quarter past keys", 30, {1, 2, 4}, 0.25, 1.25},
        {"lengths 2 and 3, edges outside the keys", 30, {2, 3}, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.lengths.size());
        std::vector<std::vector<TimedValue>> channels(4);
        for (int i = 0; i < n; ++i) {
            const double h = Rad(c.step * i) / 2;
            const double q[4] = {std::sin(h), 0.0, 0.0, std::cos(h)};
            for (int a = 0; a < 4; ++a)
                channels[a].push_back({static_cast<double>(i), static_cast<float>(c.lengths[i] * q[a])});
        }
        FbxAnimCurveNode* cn = QuaternionNode(channels);
        ASSERT_NE(cn, nullptr);
        auto lengths = [&] {
            std::vector<double> out;
            for (int32_t i = 0; i < cn->GetCurve(0)->KeyGetCount(); ++i) {
                double length2 = 0.0;
                for (int a = 0; a < 4; ++a) {
                    const double v = cn->GetCurve(a)->KeyGetValue(i);
                    length2 += v * v;
                }
                out.push_back(std::sqrt(length2));
            }
            return out;
        };
        const std::vector<double> before = lengths();
        ASSERT_EQ(before.size(), c.lengths.size());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(before[i], c.lengths[i], 1e-6) << i;

        GimbleKillerCurveFilter filter;
        filter.SetStartTime(FbxTimeValue(Sec(c.windowStart)));
        filter.SetStopTime(FbxTimeValue(Sec(c.windowStop)));
        ASSERT_TRUE(filter.ApplyToCurveNode(cn, nullptr));

        // The length at an edge: linear in time between the keys on either side.
        auto edge = [&](double t) {
            if (t <= 0)
                return c.lengths.front();
            if (t >= n - 1)
                return c.lengths.back();
            const int i = static_cast<int>(std::floor(t));
            const double u = t - i;
            return (1 - u) * c.lengths[i] + u * c.lengths[i + 1];
        };
        const double lenS = edge(c.windowStart), lenE = edge(c.windowStop);
        FbxAnimCurve* x = cn->GetCurve(0);
        const int64_t s = Sec(c.windowStart), e = Sec(c.windowStop);
        int32_t firstPasted = -1, lastPasted = -1;
        for (int32_t i = 0; i < x->KeyGetCount(); ++i)
            if (x->KeyGetTime(i).Get() >= s && x->KeyGetTime(i).Get() <= e) {
                firstPasted = firstPasted < 0 ? i : firstPasted;
                lastPasted = i;
            }
        ASSERT_GE(firstPasted, 0);
        const double t0 = static_cast<double>(x->KeyGetTime(firstPasted).Get());
        const double t1 = static_cast<double>(x->KeyGetTime(lastPasted).Get());
        const std::vector<double> after = lengths();
        for (int32_t i = 0; i < static_cast<int32_t>(after.size()); ++i) {
            const double t = static_cast<double>(x->KeyGetTime(i).Get());
            if (i < firstPasted || i > lastPasted) {
                // Keys outside the window keep their lengths (the walk inserts none there).
                const int k = i < firstPasted ? i : n - static_cast<int>(after.size()) + i;
                EXPECT_EQ(after[i], before[k]) << i;
                continue;
            }
            const double g = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0;
            EXPECT_NEAR(after[i], (1 - g) * lenS + g * lenE, 1e-6) << i;
        }
    }
}

TEST_F(GimbleKillerTest, LargeQuaternionTurnGetsKeysOnTheShortestPath)
{
    // 90 degrees about X in one second, the second key stored negated: the long way round
    // would be 270 degrees. Both keys of length 2.
    const double s45 = std::sin(Rad(45)), c45 = std::cos(Rad(45));
    FbxAnimCurveNode* cn = QuaternionNode({{{0, 0}, {1, static_cast<float>(-2 * s45)}},
                                           {{0, 0}, {1, 0}},
                                           {{0, 0}, {1, 0}},
                                           {{0, 2}, {1, static_cast<float>(-2 * c45)}}});
    ASSERT_NE(cn, nullptr);
    GimbleKillerCurveFilter filter;
    ASSERT_TRUE(filter.ApplyToCurveNode(cn, nullptr));

    // The expected keys, (seconds, degrees turned) along the one axis: from each key a step of
    // half the remaining turn and time, halved until the step's squared angle is below 75 or
    // its time below 1/1200 s; steps go on until the rest of the turn is below that angle.
    std::vector<std::pair<double, double>> expected = {{0.0, 0.0}};
    double t = 0.0, turned = 0.0;
    while ((90.0 - turned) * (90.0 - turned) >= 75.0 && 1.0 - t >= 1.0 / 1200.0) {
        const double rest = 90.0 - turned;
        double s = 0.5;
        while ((s * rest) * (s * rest) >= 75.0 && s * (1.0 - t) >= 1.0 / 1200.0)
            s /= 2;
        t += s * (1.0 - t);
        turned += s * rest;
        expected.push_back({t, turned});
    }
    expected.push_back({1.0, 90.0});
    // Halving 0.5, 0.25, 0.125, 0.0625: the first step small enough is 1/16 of the turn.
    ASSERT_GT(expected.size(), 3u);
    EXPECT_DOUBLE_EQ(expected[1].first, 0.0625);
    EXPECT_DOUBLE_EQ(expected[1].second, 5.625);

    for (int a = 0; a < 4; ++a) {
        FbxAnimCurve* curve = cn->GetCurve(a);
        ASSERT_EQ(curve->KeyGetCount(), static_cast<int32_t>(expected.size())) << a;
        for (size_t i = 0; i < expected.size(); ++i) {
            const double h = Rad(expected[i].second) / 2;
            const double q[4] = {std::sin(h), 0.0, 0.0, std::cos(h)};
            EXPECT_NEAR(static_cast<double>(curve->KeyGetTime(static_cast<int32_t>(i)).Get()),
                        static_cast<double>(Sec(expected[i].first)), 1.0)
                << a << " " << i;
            EXPECT_NEAR(curve->KeyGetValue(static_cast<int32_t>(i)), 2 * q[a], 1e-5) << a << " " << i;
        }
    }
}

TEST_F(GimbleKillerTest, QuaternionCurvesComeInFours)
{
    const std::vector<TimedValue> k = {{0, 0}, {1, 0}};
    const std::vector<TimedValue> w = {{0, 1}, {1, -1}};
    FbxAnimCurveNode* cn = QuaternionNode({k, k, k, w});
    ASSERT_NE(cn, nullptr);
    GimbleKillerCurveFilter filter;
    FbxReturnStatus status;
    ASSERT_TRUE(filter.NeedsApplyToCurveNode(cn, &status)) << Message(status);
    // The node check left the filter on quaternions: three of the curves given alone are refused.
    FbxAnimCurve* three[3] = {cn->GetCurve(0), cn->GetCurve(1), cn->GetCurve(3)};
    EXPECT_FALSE(filter.ApplyToCurves(three, 3, &status));
    EXPECT_EQ(status.Code(), 1);
    EXPECT_EQ(Message(status), "Not enough animation curves");
    EXPECT_EQ(Values(cn->GetCurve(3)), (std::vector<float>{1, -1}));
    // All four are walked: the flip of W is removed.
    FbxAnimCurve* four[4] = {cn->GetCurve(0), cn->GetCurve(1), cn->GetCurve(2), cn->GetCurve(3)};
    ASSERT_TRUE(filter.ApplyToCurves(four, 4, &status)) << Message(status);
    EXPECT_EQ(Values(cn->GetCurve(3)), (std::vector<float>{1, 1}));
}

} // namespace

TEST_F(GimbleKillerTest, KeysAtTheEndsOfTheTimeRange)
{
    const int64_t times[] = {kNearMinusInfinite, 0, kNearInfinite};
    const float x[] = {0, 170, -170};
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "key sync" : "no key sync");
        FbxAnimCurve* curves[3] = {Loose(), Loose(), Loose()};
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                curves[a]->GetKFCurve()->KeyAdd(times[k],
                                                KeyOf(times[k], a == 0 ? x[k] : 0.0f, KFCURVE_INTERPOLATION_LINEAR, 0));
        GimbleKillerCurveFilter filter;
        filter.SetSyncKeysFirst(sync);
        FbxReturnStatus status;
        ASSERT_TRUE(filter.ApplyToCurves(curves, 3, &status)) << status.Message();
        const std::vector<int64_t> t = Times(curves[0]);
        const std::vector<float> v = Values(curves[0]);
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t.front(), kNearMinusInfinite);
        EXPECT_EQ(t.back(), kNearInfinite);
        for (size_t k = 1; k < t.size(); ++k) {
            EXPECT_LT(t[k - 1], t[k]) << k;
            // The shortest path: no step of a half turn or more.
            EXPECT_LT(std::fabs(v[k] - v[k - 1]), 180.0f) << k;
        }
        // The keys at 0 and at the end keep their orientation: 170 and -170 (+ 360).
        EXPECT_NEAR(curves[0]->Evaluate(FbxTimeValue(0)), 170.0f, 1e-3f);
        EXPECT_NEAR(v.back(), 190.0f, 1e-3f);
        for (int a = 1; a < 3; ++a)
            for (float value : Values(curves[a]))
                EXPECT_NEAR(value, 0.0f, 1e-3f) << a;
    }
}
