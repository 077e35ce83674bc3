/*
 * Tests the filter that removes redundant keys, first on single curves and then through curve
 * nodes. A curve loses the keys whose neighbours hold the same value, and options decide whether
 * the first key or both end keys stay. Applied to a node, the filter takes its precision from the
 * names of the node and its parent and refuses some kinds of curve. Results are mostly checked by
 * which key times survive.
 */
#include "scene/animation/curve_node_fixture.h"
#include "scene/animation/legacy_curve_filters.h"

#include <string>
#include <vector>

namespace {

using LegacyReducerTest = KFCurveTest;

// Lists the key times alone, since the filter tests ask which keys survive and not what they hold.
std::vector<int64_t> Times(const KFCurve& c)
{
    std::vector<int64_t> t;
    for (int32_t i = 0; i < c.GetKeyCount(); ++i)
        t.push_back(c.KeyGetTime(i));
    return t;
}

// Converts with the same Sec that placed the keys, so times can be compared for exact equality.
std::vector<int64_t> Seconds(std::initializer_list<double> s)
{
    std::vector<int64_t> t;
    for (double v : s)
        t.push_back(Sec(v));
    return t;
}

// Keys at 0, 1, 2, ... seconds with the given values.
CurvePtr Series(std::initializer_list<float> values, uint32_t interpolation = KFCURVE_INTERPOLATION_LINEAR)
{
    CurvePtr c = NewCurve();
    double t = 0;
    for (float v : values) {
        // Cubic keys get automatic tangents; the other kinds have no tangent mode.
        c->KeyAdd(Sec(t), KeyOf(Sec(t), v, interpolation,
                                interpolation == KFCURVE_INTERPOLATION_CUBIC ? KFCURVE_TANGENT_AUTO : 0));
        t += 1;
    }
    return c;
}

} // namespace

TEST_F(LegacyReducerTest, ConstantCurveEndsAsItsDefaultOrItsFirstKey)
{
    struct Case {
        uint32_t interpolation;
        bool keepFirstKey;
        int32_t keys;
    } cases[] = {
        {KFCURVE_INTERPOLATION_LINEAR, false, 0},
        {KFCURVE_INTERPOLATION_CONSTANT, false, 0},
        {KFCURVE_INTERPOLATION_CUBIC, false, 0}, // auto keys whose auto values are 0
        {KFCURVE_INTERPOLATION_LINEAR, true, 1},
        {KFCURVE_INTERPOLATION_CUBIC, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.interpolation << " " << k.keepFirstKey);
        CurvePtr c = Series({2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f}, k.interpolation);
        // The default starts at another value, so reading 2.5 later proves that the filter moved
        // the constant into it before dropping the last key.
        c->SetDefaultValue(-1.0f);
        KFCurveKeyReducerFilter f;
        f.SetKeepFirstKey(k.keepFirstKey);
        EXPECT_TRUE(f.ApplyToCurve(*c));
        ASSERT_EQ(c->GetKeyCount(), k.keys);
        if (k.keys == 0)
            EXPECT_EQ(c->GetDefaultValue(), 2.5f);
        else
            EXPECT_EQ(c->KeyGetTime(0), 0);
    }
}

TEST_F(LegacyReducerTest, RunsLoseTheKeysWhoseFourNeighboursAgree)
{
    // Keys 4, 5 and 6 are the only ones with two equal neighbours on each side.
    CurvePtr c = Series({0, 0, 5, 5, 5, 5, 5, 5, 5, 9, 9});
    KFCurveKeyReducerFilter f;
    EXPECT_TRUE(f.ApplyToCurve(*c));
    // Key 3 stays because the value two places before it is 0, and key 7 because the value two
    // places after it is 9.
    EXPECT_EQ(Times(*c), Seconds({0, 1, 2, 3, 7, 8, 9, 10}));

    // keepEndKeys keeps both ends of an all-equal curve.
    CurvePtr flat = Series({1, 1, 1, 1, 1});
    f.SetKeepEndKeys(true);
    EXPECT_TRUE(f.ApplyToCurve(*flat));
    // Without that option a flat curve would lose all its keys, as in the test above.
    EXPECT_EQ(Times(*flat), Seconds({0, 4}));

    // A cubic key with a user tangent inside a run keeps the two keys on either side of it.
    CurvePtr user = Series({3, 3, 3, 3, 3, 3, 3, 3, 3});
    user->KeySet(4, KeyOf(Sec(4), 3, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER));
    // A new filter is needed because the first one still keeps end keys, and here the keys at 0
    // and 8 s have to go.
    KFCurveKeyReducerFilter g;
    EXPECT_TRUE(g.ApplyToCurve(*user));
    EXPECT_EQ(Times(*user), Seconds({2, 3, 4, 5, 6}));
}

TEST_F(LegacyReducerTest, EmptyCurveIsRefused)
{
    CurvePtr c = NewCurve();
    KFCurveKeyReducerFilter f;
    // Having nothing to filter counts as a failure with a status, unlike a filter run that ends
    // with no keys.
    EXPECT_FALSE(f.ApplyToCurve(*c));
    EXPECT_EQ(f.GetStatus().Code(), 1);
    EXPECT_STREQ(f.GetStatus().Message(), "No key to be filtered");
}

TEST_F(LegacyReducerTest, NodeNamesChooseThePrecision)
{
    // Values 0.005 apart: inside the rotation and default bands (0.009), outside the
    // translation (0.00009) and scaling (0.004) ones.
    struct Case {
        // Either the parent's or the node's own name can select the precision, and the match is
        // case-sensitive: "lcl translation" falls back to the default.
        const char* parent;
        const char* child;
        int32_t keysLeft;
    } cases[] = {
        {"Lcl Rotation", "X", 0}, {"R", "X", 0},        {"Lcl Translation", "X", 5}, {"T", "Y", 5},
        {"Lcl Scaling", "Z", 5},  {"S", "X", 5},        {"Other", "X", 0},           {"lcl translation", "X", 0},
        {"Node", "T", 5},         {"Node", "Lcl Scaling", 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.parent) + "/" + k.child);
        NodePtr parent(CurveNode::Create(k.parent, nullptr, 0, 0));
        CurveNode* child = CurveNode::Create(k.child, nullptr, 0, 0);
        parent->AddChild(child);
        // release() gives up the smart pointer's ownership as the curve is handed to the node.
        child->SetCurve(Series({1.0f, 1.005f, 1.0f, 1.005f, 1.0f}).release(), true);
        KFCurveKeyReducerFilter f;
        EXPECT_TRUE(f.ApplyToNode(parent.get(), true));
        // All values lie within 0.005 of each other, so a band either covers the whole curve and
        // empties it or removes nothing.
        EXPECT_EQ(child->GetCurve()->GetKeyCount(), k.keysLeft);
    }
}

TEST_F(LegacyReducerTest, SteppedAndQuaternionNodesAreLeftAlone)
{
    NodePtr stepped(CurveNode::Create("T", nullptr, 0, 0));
    stepped->SetCurve(Series({1, 1, 1, 1, 1}, KFCURVE_INTERPOLATION_CONSTANT).release(), true);
    KFCurveKeyReducerFilter f;
    // On a bare curve the same stepped keys would be reduced; the refusal belongs to the node
    // call.
    EXPECT_FALSE(f.ApplyToNode(stepped.get(), true));
    EXPECT_EQ(stepped->GetCurve()->GetKeyCount(), 5);

    NodePtr quaternion(CurveNode::Create("R", nullptr, 0, 0));
    quaternion->SetCurve(Series({1, 1, 1, 1, 1}).release(), true);
    // This mode alone makes the node refuse, since its flat linear keys would otherwise be
    // removed.
    quaternion->SetRotationInterpolationMode(1);
    EXPECT_FALSE(f.ApplyToNode(quaternion.get(), true));
    EXPECT_EQ(quaternion->GetCurve()->GetKeyCount(), 5);
}

TEST_F(LegacyReducerTest, KeyIndexesOfTheWindowTruncate)
{
    CurvePtr c = Series({0, 1, 2, 3, 4, 5});
    KFCurveKeyReducerFilter f;
    struct Case {
        // A window edge between two keys takes the earlier one, so 3.5 gives 3 and 4.5 gives 4.
        // Edges beyond the keys are held to the first or last index.
        double start, stop;
        int32_t first, last;
    } cases[] = {
        {-100, 100, 0, 5}, {3.5, 4.5, 3, 4}, {3, 4, 3, 4}, {-1, 0.9, 0, 0}, {5.5, 9, 5, 5},
    };
    for (const Case& k : cases) {
        f.SetStartTime(Sec(k.start));
        f.SetStopTime(Sec(k.stop));
        EXPECT_EQ(f.GetStartKeyIndex(*c), k.first) << k.start;
        EXPECT_EQ(f.GetStopKeyIndex(*c), k.last) << k.stop;
    }
    CurvePtr empty = NewCurve();
    // -1 marks the absence of keys, so callers must check it before using it as an index.
    EXPECT_EQ(f.GetStartKeyIndex(*empty), -1);
    EXPECT_EQ(f.GetStopKeyIndex(*empty), -1);
}
