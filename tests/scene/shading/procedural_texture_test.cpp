/*
 * Checks the blob that a procedural texture adds to the base texture: its property, and how Reset,
 * Copy and Equals treat it.
 */
#include "scene/shading/procedural_texture.h"

#include "shading_fixture.h"

namespace {

using ProceduralTextureTest = ShadingTest;

// The length comes from strlen, so the terminating zero is left out: "noise" gives 5 bytes.
FbxBlob Bytes(const char* text)
{
    FbxBlob blob;
    blob.Assign(text, int32_t(std::strlen(text)));
    return blob;
}

TEST_F(ProceduralTextureTest, BlobPropertyAndReset)
{
    FbxProceduralTexture* texture = FbxProceduralTexture::Create(manager_, "p");
    ASSERT_NE(texture, nullptr);
    FbxPropertyRef blob = texture->FindProperty("BlobProp");
    ASSERT_TRUE(blob.IsValid());
    EXPECT_STREQ(blob.GetDataType().GetName(), "Blob");
    EXPECT_FALSE(blob.GetFlag(FbxPropertyFlags::FlagAnimatable));
    // A higher id than UVSet, the last row of the base table, shows that inherited properties are
    // created first.
    EXPECT_GT(blob.GetId(), texture->UVSet.GetId());
    EXPECT_EQ(texture->GetBlob().GetSize(), 0);

    texture->SetBlob(Bytes("noise"));
    EXPECT_EQ(texture->GetBlob(), Bytes("noise"));
    // Reset empties the blob, although it is stored as a property.
    texture->Reset();
    EXPECT_EQ(texture->GetBlob().GetSize(), 0);
}

TEST_F(ProceduralTextureTest, CopyAndEqualsCarryTheBlob)
{
    FbxProceduralTexture* a = FbxProceduralTexture::Create(manager_, "p1");
    FbxProceduralTexture* b = FbxProceduralTexture::Create(manager_, "p2");
    // The names p1 and p2 do not stand in the way, so the blob alone decides the later
    // comparisons.
    EXPECT_TRUE(a->Equals(*b));
    a->SetBlob(Bytes("marble"));
    EXPECT_FALSE(a->Equals(*b));
    b->Copy(*a);
    EXPECT_EQ(b->GetBlob(), Bytes("marble"));
    EXPECT_TRUE(a->Equals(*b));
}

} // namespace
