/*
 * Checks the base texture, partly through FbxFileTexture: its property table, the accessors, and
 * the rules of Copy, Reset and Equals. Much of it concerns values kept in two forms. The mapping
 * type and planar normal are members that are packed into one code in CurrentMappingType, and
 * writing either side updates the other within the limits tested here. The texture use is
 * translated to a different stored number. Equals is tested last, first for names and then for one
 * changed setting at a time.
 */
#include "scene/shading/texture.h"

#include "scene/shading/file_texture.h"
#include "shading_fixture.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace {

using TextureTest = ShadingTest;

// The rows stand in creation order, as ExpectPropertyRows wants rising ids. Enum rows are compared
// as numbers, so the blend mode default of 1 means "Additive", the second of its texts. "Texture
// alpha" really is spelled with a space, and lookups need it that way.
const PropertyRowCase kTextureRows[] = {
    {"TextureTypeUse", "Enum", false, 1, {0}, nullptr},
    {"Texture alpha", "Number", true, 1, {1}, nullptr},
    {"CurrentMappingType", "Enum", false, 1, {0}, nullptr},
    {"WrapModeU", "Enum", false, 1, {0}, nullptr},
    {"WrapModeV", "Enum", false, 1, {0}, nullptr},
    {"UVSwap", "Bool", false, 1, {0}, nullptr},
    {"PremultiplyAlpha", "Bool", false, 1, {1}, nullptr},
    {"Translation", "Vector", true, 3, {0, 0, 0}, nullptr},
    {"Rotation", "Vector", true, 3, {0, 0, 0}, nullptr},
    {"Scaling", "Vector", true, 3, {1, 1, 1}, nullptr},
    {"TextureRotationPivot", "Vector", false, 3, {0, 0, 0}, nullptr},
    {"TextureScalingPivot", "Vector", false, 3, {0, 0, 0}, nullptr},
    {"CurrentTextureBlendMode", "Enum", false, 1, {1}, nullptr},
    {"UVSet", "KString", false, 0, {}, "default"},
};

// Keeps the texts in separate elements, so a comparison covers their number and order as well as
// their spelling.
std::vector<std::string> EnumTexts(const FbxPropertyRef& property)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < property.GetEnumCount(); ++i)
        texts.emplace_back(property.GetEnumValue(i));
    return texts;
}

TEST_F(TextureTest, PropertyTableAndMemberDefaults)
{
    // The checks run on two textures in a row, because the later one must get the same table and
    // must not have its enum texts added again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FbxTexture* texture = FbxTexture::Create(manager_, "t");
        ASSERT_NE(texture, nullptr);
        ExpectPropertyRows(texture, kTextureRows, std::size(kTextureRows));
        // Unlike the rows above, these reads go through the accessors, and some of them, such as
        // the UV scaling and the alpha source, have no row in the table.
        EXPECT_EQ(texture->GetMappingType(), FbxTexture::eUV);
        EXPECT_EQ(texture->GetPlanarMappingNormal(), FbxTexture::ePlanarNormalX);
        EXPECT_EQ(texture->GetUVScaling()[0], 1.0);
        EXPECT_EQ(texture->GetUVScaling()[1], 1.0);
        EXPECT_EQ(texture->GetAlphaSource(), FbxTexture::eNone);
        EXPECT_EQ(texture->GetBlendMode(), FbxTexture::eAdditive);
        EXPECT_TRUE(texture->GetPremultipliedAlpha());
    }
    FbxTexture* texture = FbxTexture::Create(manager_, "t");
    using Texts = std::vector<std::string>;
    EXPECT_EQ(EnumTexts(texture->TextureTypeUse), (Texts{"Color", "Spherical Reflection Map", "Sphere Map",
                                                          "Shadow Map", "Light Map", "Bump Map (NormalMap)"}));
    EXPECT_EQ(EnumTexts(texture->CurrentMappingType),
              (Texts{"None", "UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment", "Projection", "Box",
                     "Face"}));
    EXPECT_EQ(EnumTexts(texture->WrapModeV), (Texts{"Repeat", "Clamp"}));
    EXPECT_EQ(EnumTexts(texture->CurrentTextureBlendMode), (Texts{"Translucent", "Additive", "Modulate", "Modulate2"}));
    EXPECT_STREQ(FbxTexture::GetTypeName(), "TextureVideoClip");
}

TEST_F(TextureTest, MappingTypeWritesItsCode)
{
    // One case: the normal and type given to the setters, and the code expected in the property.
    struct Case {
        int32_t normal;
        int32_t type;
        int32_t code;
    };
    // Only the planar type uses the normal, which gives it three codes: 1 for Z, 2 for X and 3 for
    // Y. The unknown type 42 is stored as 10, the same code as eNull, so the two cannot be told
    // apart afterwards.
    const Case cases[] = {
        {FbxTexture::ePlanarNormalX, FbxTexture::eUV, 0},
        {FbxTexture::ePlanarNormalZ, FbxTexture::ePlanar, 1},
        {FbxTexture::ePlanarNormalX, FbxTexture::ePlanar, 2},
        {FbxTexture::ePlanarNormalY, FbxTexture::ePlanar, 3},
        {FbxTexture::ePlanarNormalX, FbxTexture::eSpherical, 4},
        {FbxTexture::ePlanarNormalX, FbxTexture::eCylindrical, 5},
        {FbxTexture::ePlanarNormalX, FbxTexture::eEnvironment, 6},
        {FbxTexture::ePlanarNormalX, FbxTexture::eBox, 8},
        {FbxTexture::ePlanarNormalX, FbxTexture::eFace, 9},
        {FbxTexture::ePlanarNormalX, FbxTexture::eNull, 10},
        {FbxTexture::ePlanarNormalX, 42, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FbxTexture* texture = FbxTexture::Create(manager_, "t");
        // The normal is set first, so it is already known when SetMappingType picks the code: with
        // Y in place, ePlanar becomes 3.
        texture->SetPlanarMappingNormal(c.normal);
        texture->SetMappingType(c.type);
        EXPECT_EQ(texture->CurrentMappingType.Get(), c.code);
        // The member follows the code back (an unknown type reads as none).
        EXPECT_EQ(texture->GetMappingType(), c.type == 42 ? FbxTexture::eNull : c.type);
        EXPECT_EQ(texture->GetPlanarMappingNormal(), c.normal);
    }
}

TEST_F(TextureTest, WritingTheMappingCodeSetsTheMembers)
{
    FbxTexture* texture = FbxTexture::Create(manager_, "t");
    // Writing the property directly, without a setter, must still update both members: code 2
    // stands for planar with normal X, and code 1 for planar with normal Z.
    texture->CurrentMappingType.Set(2);
    EXPECT_EQ(texture->GetMappingType(), FbxTexture::ePlanar);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), FbxTexture::ePlanarNormalX);
    texture->CurrentMappingType.Set(1);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), FbxTexture::ePlanarNormalZ);
    // Box keeps the normal; 7 means nothing known.
    texture->CurrentMappingType.Set(8);
    // Code 8 carries no normal, so the Z from code 1 stays in the member.
    EXPECT_EQ(texture->GetMappingType(), FbxTexture::eBox);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), FbxTexture::ePlanarNormalZ);
    texture->CurrentMappingType.Set(7);
    EXPECT_EQ(texture->GetMappingType(), FbxTexture::eNull);

    // A planar normal on a spherical texture changes only the member.
    texture->SetMappingType(FbxTexture::eSpherical);
    // The code of a spherical texture has no room for a normal, so it stays 4 and only the member
    // remembers Y.
    texture->SetPlanarMappingNormal(FbxTexture::ePlanarNormalY);
    EXPECT_EQ(texture->CurrentMappingType.Get(), 4);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), FbxTexture::ePlanarNormalY);
    // A planar texture writes the new normal; an unknown normal writes nothing.
    texture->SetMappingType(FbxTexture::ePlanar);
    // The normal Y remembered from the spherical texture now takes effect and gives code 3.
    EXPECT_EQ(texture->CurrentMappingType.Get(), 3);
    // The member takes the 7 as it is while the code stays 3, so after an unknown normal the
    // member and the property no longer agree.
    texture->SetPlanarMappingNormal(7);
    EXPECT_EQ(texture->CurrentMappingType.Get(), 3);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), 7);
}

TEST_F(TextureTest, TextureUseTranslates)
{
    // Indexed by the use passed to the setter. Uses 1 to 4 are stored in another order, for
    // example 1 as 3 and 3 as 1, while 0 and 5 keep their number. The getter has to undo this, so
    // each use comes back unchanged.
    const int32_t stored[] = {0, 3, 4, 1, 2, 5};
    FbxTexture* texture = FbxTexture::Create(manager_, "t");
    for (int32_t use = 0; use < 6; ++use) {
        texture->SetTextureUse(use);
        EXPECT_EQ(texture->TextureTypeUse.Get(), stored[use]) << use;
        EXPECT_EQ(texture->GetTextureUse(), use);
    }
    // Reads a stored number that no setter wrote: 2 is what use 4 is stored as. A number outside
    // the table, such as 9, reads as eStandard.
    texture->TextureTypeUse.Set(2);
    EXPECT_EQ(texture->GetTextureUse(), FbxTexture::eSphereReflectionMap);
    texture->TextureTypeUse.Set(9);
    EXPECT_EQ(texture->GetTextureUse(), FbxTexture::eStandard);
}

TEST_F(TextureTest, AccessorsOverProperties)
{
    FbxTexture* texture = FbxTexture::Create(manager_, "t");
    texture->SetTranslation(1, 2);
    texture->SetRotation(3, 4, 5);
    texture->SetScale(6, 7);
    texture->SetWrapMode(FbxTexture::eClamp, FbxTexture::eRepeat);
    texture->SetSwapUV(true);
    texture->SetDefaultAlpha(0.25);
    // The setters for translation and scale take U and V only. The third component must be neutral
    // for its kind: 0 for a translation, 1 for a scale.
    EXPECT_EQ(texture->Translation.Get()[2], 0.0);
    EXPECT_EQ(texture->Scaling.Get()[2], 1.0);
    EXPECT_EQ(texture->GetTranslationV(), 2.0);
    EXPECT_EQ(texture->GetRotationW(), 5.0);
    EXPECT_EQ(texture->GetScaleU(), 6.0);
    // The default vectors have a fourth component, which is 1 and does not come from the angles 3,
    // 4 and 5.
    EXPECT_EQ(texture->GetDefaultR()[3], 1.0);
    EXPECT_EQ(texture->GetDefaultS()[1], 7.0);
    EXPECT_EQ(texture->GetWrapModeU(), FbxTexture::eClamp);
    EXPECT_EQ(texture->GetWrapModeV(), FbxTexture::eRepeat);
    EXPECT_TRUE(texture->GetSwapUV());
    // The alpha setter writes the property, found here by its full name.
    EXPECT_EQ(texture->FindProperty("Texture alpha").GetDouble(), 0.25);
}

TEST_F(TextureTest, CroppingAndCopy)
{
    FbxFileTexture* source = FbxFileTexture::Create(manager_, "s");
    // Four different numbers, so that two swapped cropping values would be noticed.
    source->SetCropping(1, 2, 3, 4);
    source->SetAlphaSource(FbxTexture::eBlack);
    source->SetUVScaling(FbxVec2(2, 3));
    source->SetMappingType(FbxTexture::eBox);
    EXPECT_EQ(source->GetCropping1(), 1);
    EXPECT_EQ(source->GetCropping2(), 2);
    EXPECT_EQ(source->GetCropping3(), 3);
    EXPECT_EQ(source->GetCropping4(), 4);

    FbxFileTexture* target = FbxFileTexture::Create(manager_, "t");
    target->Copy(*source);
    // Cropping is the exception in Copy: the target keeps its zeros, while the alpha source, UV
    // scaling and mapping type arrive. None of the source's values is negative, so a sum of 0
    // rules out that one was copied.
    EXPECT_EQ(target->GetCropping1() + target->GetCropping2() + target->GetCropping3() + target->GetCropping4(), 0);
    EXPECT_EQ(target->GetAlphaSource(), FbxTexture::eBlack);
    EXPECT_EQ(target->GetUVScaling()[1], 3.0);
    // Both forms of the mapping must arrive, the member and its code, or the two would disagree in
    // the copy.
    EXPECT_EQ(target->GetMappingType(), FbxTexture::eBox);
    EXPECT_EQ(target->CurrentMappingType.Get(), 8);

    // Another class copies nothing.
    FbxTexture* plain = FbxTexture::Create(manager_, "p");
    // The classes must be the same. A file texture is refused as the source for a plain texture,
    // even though the values in question belong to the base.
    plain->Copy(*source);
    EXPECT_EQ(plain->GetAlphaSource(), FbxTexture::eNone);

    // Reset works on members and does not pass the change on to the property. The mapping type
    // therefore reads eUV while its code is still 8, and code that resets a texture cannot rely on
    // the two matching.
    source->Reset();
    EXPECT_EQ(source->GetCropping4(), 0);
    EXPECT_EQ(source->GetMappingType(), FbxTexture::eUV);
    EXPECT_EQ(source->CurrentMappingType.Get(), 8); // properties untouched
}

TEST_F(TextureTest, EqualsCutsTrailingNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Digits and blanks are cut from the end before names are compared: "Stone01" and "Stone 7"
    // both become "Stone". "12" and " 3" are cut down to nothing and so are equal. Case counts,
    // and a digit followed by a letter stays, which keeps "Stone1a" and "Stone1b" apart.
    const Case names[] = {
        {"Stone01", "Stone 7", true},
        {"Wood 12", "Wood", true},
        {"stone", "Stone", false},
        {"12", " 3", true},
        {"Stone1a", "Stone1b", false},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        FbxTexture* a = FbxTexture::Create(manager_, c.a);
        FbxTexture* b = FbxTexture::Create(manager_, c.b);
        EXPECT_EQ(a->Equals(*b), c.equal);
        // The cut applies to both names, so the answer must not depend on which texture is asked.
        EXPECT_EQ(b->Equals(*a), c.equal);
    }
}

TEST_F(TextureTest, EqualsComparesPlacementOnly)
{
    using Change = void (*)(FbxTexture*);
    // One case: a label for the trace, a change made to one of two equal textures, and whether
    // they should still be equal. The lambdas capture nothing, which lets them convert to the
    // plain function pointer.
    struct Case {
        const char* what;
        Change change;
        bool equal;
    };
    // Each change moves one setting away from its default. Wrap mode, blend mode, UV set and pivot
    // are ignored by Equals, so equal textures may still differ in those. Cropping counts here,
    // although Copy leaves it behind.
    const Case cases[] = {
        {"translation", [](FbxTexture* t) { t->SetTranslation(0, 1); }, false},
        {"rotation w", [](FbxTexture* t) { t->SetRotation(0, 0, 1); }, false},
        {"scale", [](FbxTexture* t) { t->SetScale(2, 1); }, false},
        {"alpha", [](FbxTexture* t) { t->SetDefaultAlpha(0.5); }, false},
        {"cropping", [](FbxTexture* t) { t->SetCropping(0, 0, 0, 1); }, false},
        {"alpha source", [](FbxTexture* t) { t->SetAlphaSource(1); }, false},
        {"mapping", [](FbxTexture* t) { t->SetMappingType(FbxTexture::eBox); }, false},
        {"use", [](FbxTexture* t) { t->SetTextureUse(FbxTexture::eLightMap); }, false},
        {"swap", [](FbxTexture* t) { t->SetSwapUV(true); }, false},
        {"premultiplied", [](FbxTexture* t) { t->SetPremultipliedAlpha(false); }, false},
        {"uv scaling", [](FbxTexture* t) { t->SetUVScaling(FbxVec2(1, 2)); }, false},
        {"uv translation", [](FbxTexture* t) { t->SetUVTranslation(FbxVec2(0, 2)); }, false},
        {"wrap", [](FbxTexture* t) { t->SetWrapMode(1, 1); }, true},
        {"blend", [](FbxTexture* t) { t->SetBlendMode(FbxTexture::eModulate); }, true},
        {"uv set", [](FbxTexture* t) { t->UVSet.Set(FbxText("other")); }, true},
        {"pivot", [](FbxTexture* t) { t->RotationPivot.Set(FbxDouble3{{1, 1, 1}}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbxTexture* a = FbxTexture::Create(manager_, "t");
        FbxTexture* b = FbxTexture::Create(manager_, "t");
        // The pair must be equal before the change, otherwise a later false could have another
        // cause. The names are the same for that reason too.
        ASSERT_TRUE(a->Equals(*b));
        c.change(b);
        EXPECT_EQ(a->Equals(*b), c.equal);
    }
    // A NaN matches nothing, not even itself.
    FbxTexture* a = FbxTexture::Create(manager_, "t");
    FbxTexture* b = FbxTexture::Create(manager_, "t");
    // Both sides get a NaN made the same way, so a comparison of raw bytes could call them equal
    // where one of numbers does not.
    a->SetTranslation(std::nan(""), 0);
    b->SetTranslation(std::nan(""), 0);
    EXPECT_FALSE(a->Equals(*b));
}

} // namespace
