#include "scene/axes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

struct AxesRow {
    int up, front, coord;
    int upAxis, upSign, frontAxis, frontSign, coordAxis, coordSign;
};

void ExpectFields(const FbxAxes& a, const AxesRow& row)
{
    EXPECT_EQ(a.UpAxis(), row.upAxis);
    EXPECT_EQ(a.UpSign(), row.upSign);
    EXPECT_EQ(a.FrontAxis(), row.frontAxis);
    EXPECT_EQ(a.FrontSign(), row.frontSign);
    EXPECT_EQ(a.CoordAxis(), row.coordAxis);
    EXPECT_EQ(a.CoordSign(), row.coordSign);
}

TEST(AxesTest, InitTable)
{
    const AxesRow rows[] = {
        {2, 2, 0, 1, 1, 2, 1, 0, 1},
        {3, -2, 0, 2, 1, 1, -1, 0, 1},
        {2, 2, 1, 1, 1, 2, 1, 0, -1},
        {-2, 1, 0, 1, -1, 0, 1, 2, 1},
        {1, 1, 0, 0, 1, 1, 1, 2, 1},
        {1, 2, 0, 0, 1, 2, 1, 1, -1},
        {3, 1, 0, 2, 1, 0, 1, 1, 1},
        {-3, -1, 7, 2, -1, 0, -1, 1, -1},
    };
    for (const AxesRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.up << ", " << row.front << ", " << row.coord);
        FbxAxes a;
        EXPECT_TRUE(a.Init(row.up, row.front, row.coord));
        ExpectFields(a, row);
    }
}

// Every valid argument triple comes back through the accessors, and the handedness agrees with
// the determinant of the system's matrix.
TEST(AxesTest, AccessorsGiveBackInitArguments)
{
    for (int up : {-3, -2, -1, 1, 2, 3}) {
        for (int front : {-2, -1, 1, 2}) {
            for (int coord : {0, 1}) {
                SCOPED_TRACE(testing::Message() << up << ", " << front << ", " << coord);
                const FbxAxes a(up, front, coord);
                int upSign = 0, frontSign = 0;
                EXPECT_EQ(a.UpVector(upSign) * upSign, up);
                EXPECT_EQ(a.FrontVector(frontSign) * frontSign, front);
                EXPECT_EQ(a.CoordSystem(), coord);
                FbxAffineMatrix44 m;
                a.GetMatrix(m);
                EXPECT_EQ(m.Determinant(), coord == 0 ? 1.0 : -1.0);
            }
        }
    }
}

TEST(AxesTest, InvalidInitFallsBackToDefault)
{
    const FbxAxes& def = FbxAxes::Predefined(FbxAxes::kDefaultIndex);
    const int bad[][2] = {{0, 1}, {4, 1}, {-4, 1}, {2, 0}, {2, 3}, {2, -3}, {INT_MIN, 1}, {2, INT_MIN}};
    for (const auto& args : bad) {
        SCOPED_TRACE(testing::Message() << args[0] << ", " << args[1]);
        FbxAxes a(3, -2, 1);
        EXPECT_FALSE(a.Init(args[0], args[1], 1));
        EXPECT_TRUE(a.Equals(def));
    }
}

TEST(AxesTest, PredefinedSystems)
{
    const FbxAxes expected[] = {FbxAxes(3, -2, 0), FbxAxes(2, 2, 0), FbxAxes(3, -2, 0), FbxAxes(2, 2, 0),
                                FbxAxes(2, 2, 0),  FbxAxes(2, 2, 1), FbxAxes(2, 2, 1)};
    for (int i = 0; i < FbxAxes::kPredefinedCount; ++i) {
        FbxAxes a;
        a.InitPredefined(i);
        EXPECT_EQ(a, expected[i]) << i;
        EXPECT_EQ(&FbxAxes::Predefined(i), &FbxAxes::Predefined(i));
    }
    // Distinct entries even where the systems are equal.
    EXPECT_NE(&FbxAxes::Predefined(1), &FbxAxes::Predefined(3));
    for (int index : {-1, 7, 9, INT_MIN, INT_MAX}) {
        FbxAxes a(3, -2, 1);
        a.InitPredefined(index);
        EXPECT_EQ(&FbxAxes::Predefined(index), &FbxAxes::Predefined(3)) << index;
        EXPECT_EQ(a, FbxAxes::Predefined(3)) << index;
    }
    FbxAxes d(3, -2, 1);
    d.InitDefault();
    EXPECT_EQ(d, FbxAxes(2, 2, 0));
    EXPECT_EQ(FbxAxes(), FbxAxes(2, 2, 0));
}

TEST(AxesTest, EqualityAndCopy)
{
    FbxAxes a(3, -2, 0);
    FbxAxes b;
    EXPECT_TRUE(a.NotEquals(b));
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    FbxAxes c;
    c.Copy(FbxAxes(2, 2, 1));
    EXPECT_NE(c, FbxAxes(2, 2, 0)); // differs only in the coordinate sign
}

TEST(AxesTest, SetFieldsKeepsIndicesInRange)
{
    FbxAxes a;
    a.SetFields(7, 0, -1, -5, 2, 3);
    EXPECT_EQ(a.UpAxis(), 0);
    EXPECT_EQ(a.UpSign(), 1);
    EXPECT_EQ(a.FrontAxis(), 0);
    EXPECT_EQ(a.FrontSign(), -1);
    EXPECT_EQ(a.CoordAxis(), 2);
    EXPECT_EQ(a.CoordSign(), 1);
    FbxAffineMatrix44 m;
    a.GetMatrix(m); // overlapping axes stay inside the matrix
    EXPECT_EQ(m[1][0], 1.0);
    EXPECT_EQ(m[2][0], -1.0);
}

TEST(AxesTest, GetMatrixPlacesSigns)
{
    FbxAffineMatrix44 m;
    FbxAxes(3, -2, 0).GetMatrix(m); // Z up, -Y front, X coordinate
    const double expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.Data()[i], expected[i]) << i;
}

TEST(AxesTest, ConversionMatrixMovesPointsBetweenSystems)
{
    const FbxAxes yUp = FbxAxes::Predefined(3), zUp = FbxAxes::Predefined(0);
    // Up value 2 goes to Z, front value 3 to Y negated.
    FbxVec4 p = zUp.ConversionMatrix(yUp).MultNormalize(FbxVec4(1, 2, 3));
    EXPECT_TRUE(p.Equals(FbxVec4(1, -3, 2)));
    p = yUp.ConversionMatrix(zUp).MultNormalize(FbxVec4(1, -3, 2));
    EXPECT_TRUE(p.Equals(FbxVec4(1, 2, 3)));
    EXPECT_TRUE(yUp.ConversionMatrix(yUp).Equals(FbxMatrix44()));

    // Right- to left-handed flips the coordinate axis only.
    p = FbxAxes(2, 2, 1).ConversionMatrix(yUp).MultNormalize(FbxVec4(1, 2, 3));
    EXPECT_TRUE(p.Equals(FbxVec4(-1, 2, 3)));

    // Every pair: the source's up direction lands on the target's up direction.
    for (int s = 0; s < FbxAxes::kPredefinedCount; ++s) {
        for (int t = 0; t < FbxAxes::kPredefinedCount; ++t) {
            const FbxAxes& from = FbxAxes::Predefined(s);
            const FbxAxes& to = FbxAxes::Predefined(t);
            FbxVec4 up(0, 0, 0);
            up[from.UpAxis()] = from.UpSign();
            FbxVec4 expected(0, 0, 0);
            expected[to.UpAxis()] = to.UpSign();
            EXPECT_TRUE(to.ConversionMatrix(from).MultNormalize(up).Equals(expected)) << s << " -> " << t;
        }
    }
}

} // namespace

namespace {

// Points inside the limits before the conversion are inside them after it, and only those.
TEST(AxesTest, ConvertLimitsKeepsTheRegion)
{
    FbxLimitsRecord source;
    source.SetActive(true);
    source.SetMinActive(true, true, false);
    source.SetMaxActive(false, true, true);
    source.SetMin(FbxVec4(-1, -2, -3));
    source.SetMax(FbxVec4(10, 20, 30));
    auto inside = [](const FbxLimitsRecord& l, const FbxVec4& p) { return l.Apply(p).Equals(p); };
    const FbxVec4 probes[] = {{0, 0, 0}, {-1.5, 0, 0}, {11, 0, 0}, {0, -2.5, 0}, {0, 21, 0},
                              {0, 0, -3.5}, {0, 0, 31}, {-0.5, 19, 29}, {100, -1.9, -100}};
    for (int s = 0; s < FbxAxes::kPredefinedCount; ++s) {
        for (int t = 0; t < FbxAxes::kPredefinedCount; ++t) {
            SCOPED_TRACE(testing::Message() << s << " -> " << t);
            const FbxMatrix44 m = FbxAxes::Predefined(t).ConversionMatrix(FbxAxes::Predefined(s));
            FbxLimitsRecord converted = source;
            ASSERT_TRUE(FbxAxes::ConvertLimits(converted, m));
            EXPECT_TRUE(converted.GetActive());
            for (const FbxVec4& p : probes)
                EXPECT_EQ(inside(source, p), inside(converted, m.MultNormalize(p)));
        }
    }

    // Y up to Z up: Z takes Y's bounds, Y takes Z's negated and exchanged, flags with them.
    FbxLimitsRecord l = source;
    ASSERT_TRUE(FbxAxes::ConvertLimits(l, FbxAxes::Predefined(0).ConversionMatrix(FbxAxes::Predefined(3))));
    EXPECT_EQ(l.flags, 0x01u | 0x02u | 0x04u | 0x08u | 0x40u);
    EXPECT_TRUE(l.GetMin().Equals(FbxVec4(-1, -30, -2)));
    EXPECT_TRUE(l.GetMax().Equals(FbxVec4(10, 3, 20)));

    // Not a signed permutation.
    const FbxLimitsRecord before = l;
    FbxMatrix44 scaled = FbxMatrix44().MulScalar(2.0);
    EXPECT_FALSE(FbxAxes::ConvertLimits(l, scaled));
    FbxMatrix44 twice;
    twice[1][0] = 1.0;
    EXPECT_FALSE(FbxAxes::ConvertLimits(l, twice));
    EXPECT_EQ(std::memcmp(&l, &before, sizeof(l)), 0);
}

} // namespace
