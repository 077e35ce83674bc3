/*
 * Checks the values available at startup: unit and axis tables, vector and matrix constants,
 * tolerances and texture channel names. The last test covers the one part that changes at run
 * time, the channel data types, which follow the registration and release of the built-in types.
 */
#include "object/startup_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StartupValues, UnitsAndAxes)
{
    for (const FbxUnitRow& row : PredefinedUnitTable)
        EXPECT_EQ(row.multiplier, 1.0);
    EXPECT_EQ(PredefinedUnitTable[kFbxDefaultUnitIndex].scaleFactor, 1.0);
    EXPECT_EQ(PredefinedUnitTable[8].scaleFactor, 160934.4);
    EXPECT_EQ(PredefinedUnitTablePointer, PredefinedUnitTable);

    const FbxAxesInitRow& def = PredefinedAxesInitRow(kFbxDefaultAxesIndex);
    // An unusable index is not an error. Both 3 and 7 give the default row, as do -1 and 100.
    for (int32_t index : {3, 7, -1, 100}) {
        EXPECT_EQ(PredefinedAxesInitRow(index).up, def.up);
        EXPECT_EQ(PredefinedAxesInitRow(index).front, def.front);
        EXPECT_EQ(PredefinedAxesInitRow(index).coordinate, def.coordinate);
    }
    EXPECT_EQ(def.up, 2);
    EXPECT_EQ(PredefinedAxesInitRow(5).coordinate, 1);
    EXPECT_EQ(PredefinedAxesInitRow(0).up, 3);
}

TEST(StartupValues, VectorsMatricesTolerancesNames)
{
    // The origin differs from the zero vector in its fourth component, 1 against 0.
    EXPECT_EQ(OriginVector4[3], 1.0);
    EXPECT_EQ(ZeroVector4[3], 0.0);
    EXPECT_EQ(OnesVector4[0], 1.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(IdentityMatrix44().Get(r, c), r == c ? 1.0 : 0.0);
    const FbxTriangulationTolerances& t = TriangulationTolerances();
    EXPECT_EQ(t.general, 1e-12);
    // This is the general tolerance squared, 1e-12 * 1e-12, so squared lengths can be compared
    // without a square root.
    EXPECT_EQ(t.squaredLength, 1e-24);
    EXPECT_NEAR(t.angleSinSquared, 3.0461741978670857e-14, 1e-24);
    // A squared sine of about 3.05e-14 means a cosine near 1 - 1.5e-14. Doubles just below 1 are
    // about 1.1e-16 apart, so the value must not round to 1.
    EXPECT_LT(t.angleCos, 1.0);
    EXPECT_STREQ(TextureChannelNames[0], "DiffuseColor");
    EXPECT_STREQ(TextureChannelNames[kFbxTextureChannelCount - 1], "VectorDisplacementColor");
}

} // namespace

#include "object/property_name_pool.h"

namespace {

TEST(StartupValues, TextureChannelDataTypesFollowRegistration)
{
    // This holds only while no earlier test leaves the Diffuse type registered.
    EXPECT_FALSE(TextureChannelDataTypes(0).IsValid());
    // The count is one past the last channel, and such an index yields an invalid type.
    EXPECT_FALSE(TextureChannelDataTypes(kFbxTextureChannelCount).IsValid());
    FbxPropertyNamePool::Create();
    // These references alias the shared entries, so the assignments below register the types and
    // Release clears them.
    FbxPropertyType& diffuse = FbxBuiltinDataType(FbxDataTypeIndex::Diffuse);
    FbxPropertyType& vectorDisplacement = FbxBuiltinDataType(FbxDataTypeIndex::VectorDisplacement);
    diffuse = FbxPropertyType::CreateBase("Diffuse", FbxValueType::Vector);
    vectorDisplacement = FbxPropertyType::CreateBase("VectorDisplacement", FbxValueType::Vector);
    EXPECT_TRUE(TextureChannelDataTypes(0).IsValid());
    EXPECT_EQ(TextureChannelDataTypes(0), diffuse);
    EXPECT_EQ(TextureChannelDataTypes(kFbxTextureChannelCount - 1), vectorDisplacement);
    EXPECT_STREQ(TextureChannelDataTypes(0).GetName(), "Diffuse");
    diffuse.Release();
    vectorDisplacement.Release();
    // The lookup reflects the release, so it does not keep an earlier result.
    EXPECT_FALSE(TextureChannelDataTypes(0).IsValid());
    FbxPropertyNamePool::Destroy();
}

} // namespace
