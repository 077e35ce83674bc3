/*
 * Checks the property set a new light carries and how its shadow texture is looked up. A table of
 * expected rows drives one helper, which runs against two lights made one after the other, so that
 * a light built from an existing class template is held to the same values as the one that built
 * it. The remaining tests look at enum texts, limits and texture links on a light of their own.
 * The tests share nothing but the manager, which is made anew before a test and destroyed after
 * it.
 */
#include "scene/node/light.h"

#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/shading/file_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests destroy none of the objects they create; TearDown destroys just the manager they were
// created in.
class LightTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

struct PropertyCase {
    const char* name;
    const char* typeName;
    bool animatable;
    int32_t components; // 0: a text; 1: read as a double; 3: a colour
    double value[3];
};

// Row order matters: ExpectLightDefaults demands rising property ids from one row to the next,
// with "Color" exempt. A new property therefore goes at the place where the light creates it.
// Short initialisers are filled with zeros, so {100} stands for {100, 0, 0}, of which the
// one-component rows read just the first number.
const PropertyCase kLightProperties[] = {
    {"LightType", "Enum", false, 1, {0}},
    {"CastLightOnObject", "Bool", false, 1, {1}},
    {"DrawVolumetricLight", "Bool", false, 1, {1}},
    {"DrawGroundProjection", "Bool", false, 1, {1}},
    {"DrawFrontFacingVolumetricLight", "Bool", false, 1, {0}},
    {"Color", "Color", true, 3, {1, 1, 1}},
    {"Intensity", "Number", true, 1, {100}},
    {"InnerAngle", "Number", true, 1, {0}},
    {"OuterAngle", "Number", true, 1, {45}},
    {"Fog", "Number", true, 1, {50}},
    {"DecayType", "Enum", false, 1, {0}},
    {"DecayStart", "Number", true, 1, {0}},
    {"FileName", "KString", false, 0, {}},
    {"EnableNearAttenuation", "Bool", false, 1, {0}},
    {"NearAttenuationStart", "Number", true, 1, {0}},
    {"NearAttenuationEnd", "Number", true, 1, {0}},
    {"EnableFarAttenuation", "Bool", false, 1, {0}},
    {"FarAttenuationStart", "Number", true, 1, {0}},
    {"FarAttenuationEnd", "Number", true, 1, {0}},
    {"CastShadows", "Bool", false, 1, {0}},
    {"ShadowColor", "Color", true, 3, {0, 0, 0}},
    {"AreaLightShape", "Enum", false, 1, {0}},
    {"LeftBarnDoor", "Float", true, 1, {20}},
    {"RightBarnDoor", "Float", true, 1, {20}},
    {"TopBarnDoor", "Float", true, 1, {20}},
    {"BottomBarnDoor", "Float", true, 1, {20}},
    {"EnableBarnDoor", "Bool", true, 1, {0}},
};

// Walks the table and looks properties up by name, so a missing one is reported under its row
// name. The ASSERT inside returns from this helper alone; the calling test still goes on.
void ExpectLightDefaults(const FbxLight* light)
{
    // Starting at 0 also requires the first light property to have an id above 0.
    int32_t previousId = 0;
    for (const PropertyCase& row : kLightProperties) {
        SCOPED_TRACE(row.name);
        FbxPropertyRef property = light->FindProperty(row.name);
        ASSERT_TRUE(property.IsValid());
        // "Color" is the base's, made before the light's own.
        if (std::string(row.name) != "Color") {
            EXPECT_GT(property.GetId(), previousId);
            previousId = property.GetId();
        }
        EXPECT_STREQ(property.GetDataType().GetName(), row.typeName);
        // The mask keeps two flags and ignores the rest. For a row that is not animatable the
        // expected value lacks the animatable bit, so a stray one fails as well.
        EXPECT_EQ(property.GetFlags() & (FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable),
                  FbxPropertyFlags::FlagClassDefined | (row.animatable ? FbxPropertyFlags::FlagAnimatable : 0u));
        if (row.components == 0) {
            EXPECT_STREQ(property.GetString().CStr(), "");
        } else if (row.components == 1) {
            EXPECT_DOUBLE_EQ(property.GetDouble(), row.value[0]);
        } else {
            FbxDouble3 value = property.GetVector3();
            for (int i = 0; i < 3; ++i)
                EXPECT_DOUBLE_EQ(value[i], row.value[i]);
        }
    }
}

TEST_F(LightTest, HasItsPropertiesWithDefaults)
{
    FbxLight* first = FbxLight::Create(manager_, "first");
    ASSERT_NE(first, nullptr);
    ExpectLightDefaults(first);
    // The second light is an instance of the class template built by the first.
    FbxLight* second = FbxLight::Create(manager_, "second");
    ASSERT_NE(second, nullptr);
    ExpectLightDefaults(second);
    // Lights do not change the colour of other attributes.
    FbxNodeAttribute* plain = FbxNodeAttribute::Create(manager_, "plain");
    ASSERT_NE(plain, nullptr);
    // The light's white, animatable default must stay its own: an attribute made after two lights
    // still reads 0.8 and is not animatable.
    EXPECT_DOUBLE_EQ(plain->color.Get()[0], 0.8);
    EXPECT_FALSE(plain->color.GetFlag(FbxPropertyFlags::FlagAnimatable));
}

TEST_F(LightTest, EnumTextsAndBarnDoorLimits)
{
    FbxLight* light = FbxLight::Create(manager_, "light");
    ASSERT_NE(light, nullptr);
    struct EnumCase {
        FbxPropertyRef property;
        std::vector<const char*> texts;
    };
    const EnumCase enums[] = {
        {light->lightType, {"Point Light", "Infinite Light", "Spot Light", "Area Light", "Volume Light"}},
        {light->decayType, {"None", "Linear", "Quadratic", "Cubic"}},
        {light->areaLightShape, {"Rectangle", "Sphere"}},
    };
    for (const EnumCase& e : enums) {
        SCOPED_TRACE(e.property.GetNameCStr());
        // The count is asserted first, so the loop below asks for no index outside the enum. The
        // position of a text is its enum value: 2 of lightType is "Spot Light".
        ASSERT_EQ(e.property.GetEnumCount(), static_cast<int32_t>(e.texts.size()));
        for (size_t i = 0; i < e.texts.size(); ++i)
            EXPECT_STREQ(e.property.GetEnumValue(static_cast<int32_t>(i)), e.texts[i]);
    }
    for (const FbxPropertyRef& door :
         {light->leftBarnDoor, light->rightBarnDoor, light->topBarnDoor, light->bottomBarnDoor}) {
        SCOPED_TRACE(door.GetNameCStr());
        ASSERT_TRUE(door.HasMinLimit() && door.HasMaxLimit());
        EXPECT_DOUBLE_EQ(door.GetMinLimit(), -90.0);
        EXPECT_DOUBLE_EQ(door.GetMaxLimit(), 90.0);
    }
}

TEST_F(LightTest, ShadowTextureIsTheFirstTextureSource)
{
    FbxLight* light = FbxLight::Create(manager_, "light");
    FbxFileTexture* first = FbxFileTexture::Create(manager_, "first");
    FbxFileTexture* second = FbxFileTexture::Create(manager_, "second");
    FbxObject* other = FbxObject::CreateInManager(manager_, "other");
    ASSERT_TRUE(light && first && second && other);
    EXPECT_EQ(light->GetShadowTexture(), nullptr);
    // Linked ahead of the textures, so the first source of the light is not a texture and the
    // getter has to skip it.
    ASSERT_TRUE(light->RootProperty().LinkSource(other)); // not a texture
    EXPECT_EQ(light->GetShadowTexture(), nullptr);
    light->SetShadowTexture(first);
    // A second set does not replace the first link: the getter goes on returning the earlier
    // texture. Passing null, below, does not clear it either.
    light->SetShadowTexture(second);
    EXPECT_EQ(light->GetShadowTexture(), first);
    light->SetShadowTexture(nullptr);
    EXPECT_EQ(light->GetShadowTexture(), first);
}

} // namespace
