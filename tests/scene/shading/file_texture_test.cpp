/*
 * Checks a file texture through its public interface: the property rows it adds, its three stored
 * names, its material use, and copying, comparing and resetting. The tests create their textures
 * in the fixture's manager_ and share no other state. Within a test the order of calls matters,
 * because later checks rely on names set or refused earlier.
 */
#include "scene/shading/file_texture.h"

#include "shading_fixture.h"

#include <iterator>

namespace {

using FileTextureTest = ShadingTest;

TEST_F(FileTextureTest, AddsItsTwoPropertiesAfterTheTexture)
{
    const PropertyRowCase rows[] = {
        {"UVSet", "KString", false, 0, {}, "default"},
        {"UseMaterial", "Bool", false, 1, {0}, nullptr},
        {"UseMipMap", "Bool", false, 1, {0}, nullptr},
    };
    // The second round creates another texture under the same name and must see identical rows, so
    // creating one object must not change what the next one starts with.
    for (int round = 0; round < 2; ++round) {
        FbxFileTexture* texture = FbxFileTexture::Create(manager_, "t");
        ASSERT_NE(texture, nullptr);
        ExpectPropertyRows(texture, rows, std::size(rows));
        EXPECT_EQ(texture->TextureTypeUse.GetEnumCount(), 6);
        EXPECT_STREQ(texture->GetFileName(), "");
        EXPECT_EQ(texture->GetMappingType(), FbxTexture::eUV);
    }
}

TEST_F(FileTextureTest, NamesRefuseEmptyTexts)
{
    FbxFileTexture* texture = FbxFileTexture::Create(manager_, "t");
    EXPECT_TRUE(texture->SetFileName("/images/wood.png"));
    // A refused call must leave the stored name as it was, which the read after the two refusals
    // confirms.
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_FALSE(texture->SetFileName(nullptr));
    EXPECT_STREQ(texture->GetFileName(), "/images/wood.png");
    EXPECT_TRUE(texture->SetRelativeFileName("wood.png"));
    EXPECT_FALSE(texture->SetRelativeFileName(""));
    EXPECT_STREQ(texture->GetRelativeFileName(), "wood.png");
    texture->SetMediaName("clip");
    // The media name has no such refusal: an empty text is stored and clears "clip".
    texture->SetMediaName("");
    EXPECT_STREQ(texture->GetMediaName(), "");
}

TEST_F(FileTextureTest, MaterialUse)
{
    FbxFileTexture* texture = FbxFileTexture::Create(manager_, "t");
    texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
    EXPECT_TRUE(texture->UseMaterial.Get());
    EXPECT_EQ(texture->GetMaterialUse(), FbxFileTexture::eModelMaterial);
    texture->SetMaterialUse(FbxFileTexture::eDefaultMaterial);
    EXPECT_FALSE(texture->UseMaterial.Get());
    // Compared with the bare number, which pins the value the getter returns and not just the
    // enumerator's name.
    EXPECT_EQ(texture->GetMaterialUse(), 1);
}

TEST_F(FileTextureTest, CopyResetAndEquals)
{
    FbxFileTexture* source = FbxFileTexture::Create(manager_, "wood1");
    source->SetFileName("/a/wood.png");
    source->SetRelativeFileName("wood.png");
    source->SetMediaName("clip");
    source->SetUVTranslation(FbxVec2(0.5, 0.25));
    FbxFileTexture* copy = FbxFileTexture::Create(manager_, "x");
    copy->Copy(*source);
    EXPECT_STREQ(copy->GetFileName(), "/a/wood.png");
    EXPECT_STREQ(copy->GetRelativeFileName(), "wood.png");
    EXPECT_STREQ(copy->GetMediaName(), "clip");
    EXPECT_EQ(copy->GetUVTranslation()[0], 0.5);
    EXPECT_TRUE(copy->Equals(*source));

    // The relative name is not compared; the file name, the media name and the material use are.
    copy->SetRelativeFileName("elsewhere.png");
    EXPECT_TRUE(copy->Equals(*source));
    copy->SetMediaName("other");
    EXPECT_FALSE(copy->Equals(*source));
    // Each difference is undone before the next is made, so every later mismatch has a single
    // cause.
    copy->SetMediaName("clip");
    copy->SetFileName("/b/wood.png");
    EXPECT_FALSE(copy->Equals(*source));
    copy->SetFileName("/a/wood.png");
    copy->SetMaterialUse(FbxFileTexture::eModelMaterial);
    EXPECT_FALSE(copy->Equals(*source));

    // Reset returns the UV translation from 0.5 to 0 but keeps the file and media names.
    source->Reset();
    EXPECT_EQ(source->GetUVTranslation()[0], 0.0);
    EXPECT_STREQ(source->GetFileName(), "/a/wood.png");
    EXPECT_STREQ(source->GetMediaName(), "clip");
}

} // namespace
