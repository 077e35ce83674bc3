/*
 * Checks the material classes from the base through Lambert to Phong, each of which adds
 * properties to the table it inherits. The tests compare those tables with expected rows, then
 * look at the ways to reach a property: by member, by name and by channel constant. The remaining
 * ones cover constructing the properties a second time, casting from a general object, and
 * creating a material inside a container. Objects come from the fixture's manager and go away with
 * it.
 */
#include "scene/shading/surface_material.h"

#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"
#include "shading_fixture.h"

#include <iterator>
#include <vector>

namespace {

using SurfaceMaterialTest = ShadingTest;

// These are the rows of a plain material. The model text is "Unknown" here and is replaced in the
// derived classes, which is why the Lambert table leaves that row out.
const PropertyRowCase kMaterialRows[] = {
    {"ShadingModel", "KString", false, 0, {}, "Unknown"},
    {"MultiLayer", "Bool", false, 1, {0}, nullptr},
};

// The Lambert rows in creation order, "ShadingModel" being checked apart.
const PropertyRowCase kLambertRows[] = {
    {"MultiLayer", "Bool", false, 1, {0}, nullptr},
    {"EmissiveColor", "Color", true, 3, {0, 0, 0}, nullptr},
    {"EmissiveFactor", "Number", true, 1, {1}, nullptr},
    {"AmbientColor", "Color", true, 3, {0.2, 0.2, 0.2}, nullptr},
    {"AmbientFactor", "Number", true, 1, {1}, nullptr},
    {"DiffuseColor", "Color", true, 3, {0.8, 0.8, 0.8}, nullptr},
    {"DiffuseFactor", "Number", true, 1, {1}, nullptr},
    {"Bump", "Vector", false, 3, {0, 0, 0}, nullptr},
    {"NormalMap", "Vector", false, 3, {0, 0, 0}, nullptr},
    {"BumpFactor", "Number", false, 1, {1}, nullptr},
    {"TransparentColor", "Color", true, 3, {0, 0, 0}, nullptr},
    {"TransparencyFactor", "Number", true, 1, {0}, nullptr},
    {"DisplacementColor", "Color", false, 3, {0, 0, 0}, nullptr},
    {"DisplacementFactor", "Number", false, 1, {1}, nullptr},
    {"VectorDisplacementColor", "Color", false, 3, {0, 0, 0}, nullptr},
    {"VectorDisplacementFactor", "Number", false, 1, {1}, nullptr},
};

// Holds just what Phong adds to the Lambert rows. Both tables have to be run on a Phong material
// to cover it fully.
const PropertyRowCase kPhongRows[] = {
    {"SpecularColor", "Color", true, 3, {0.2, 0.2, 0.2}, nullptr},
    {"SpecularFactor", "Number", true, 1, {1}, nullptr},
    {"ShininessExponent", "Number", true, 1, {20}, nullptr},
    {"ReflectionColor", "Color", true, 3, {0, 0, 0}, nullptr},
    {"ReflectionFactor", "Number", true, 1, {1}, nullptr},
};

TEST_F(SurfaceMaterialTest, EachClassHasItsTableInOrder)
{
    // Twice per class: the first builds the class template, the second is an instance of it.
    for (int round = 0; round < 2; ++round) {
        // Tells in a failure message whether the first or the second instance went wrong, since
        // both run the same checks.
        SCOPED_TRACE(round);
        FbxSurfaceMaterial* material = FbxSurfaceMaterial::Create(manager_, "m");
        FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(manager_, "l");
        FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager_, "p");
        ASSERT_TRUE(material && lambert && phong);

        ExpectPropertyRows(material, kMaterialRows, std::size(kMaterialRows));
        // A derived property must not leak into the base class, whose table would otherwise grow
        // once Lambert or Phong had been built. The same is checked below for Lambert and
        // "SpecularColor".
        EXPECT_FALSE(material->FindProperty("EmissiveColor").IsValid());
        // The model name is the one inherited row whose text depends on the class. Checking it by
        // itself lets one Lambert table serve both Lambert and Phong.
        EXPECT_STREQ(lambert->ShadingModel.Get().CStr(), "Lambert");
        ExpectPropertyRows(lambert, kLambertRows, std::size(kLambertRows));
        EXPECT_FALSE(lambert->FindProperty("SpecularColor").IsValid());
        EXPECT_STREQ(phong->ShadingModel.Get().CStr(), "Phong");
        // Phong derives its first rows from Lambert, with the same types, flags and defaults, so
        // the Lambert table is used unchanged.
        ExpectPropertyRows(phong, kLambertRows, std::size(kLambertRows));
        ExpectPropertyRows(phong, kPhongRows, std::size(kPhongRows));
        // Each ExpectPropertyRows call starts again with a previous id of 0, so the two calls
        // above say nothing about the order between the tables. This line closes the gap: the
        // first Phong row must come after the last Lambert row.
        EXPECT_GT(phong->SpecularColor.GetId(), phong->VectorDisplacementFactor.GetId());
    }
}

TEST_F(SurfaceMaterialTest, MembersReferToTheirProperties)
{
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager_, "p");
    ASSERT_NE(phong, nullptr);
    // The pairs are a sample from all three levels of the class chain: base, Lambert and Phong.
    const std::pair<FbxPropertyRef, const char*> members[] = {
        {phong->ShadingModel, "ShadingModel"},
        {phong->MultiLayer, "MultiLayer"},
        {phong->EmissiveColor, "EmissiveColor"},
        {phong->NormalMap, "NormalMap"},
        {phong->Bump, "Bump"},
        {phong->TransparencyFactor, "TransparencyFactor"},
        {phong->VectorDisplacementFactor, "VectorDisplacementFactor"},
        {phong->ShininessExponent, "ShininessExponent"},
        {phong->ReflectionFactor, "ReflectionFactor"},
    };
    // Compares the references themselves and not the values, since many properties share a default
    // and a member bound to the wrong one could pass by value.
    for (const auto& [member, name] : members)
        EXPECT_EQ(member, phong->FindProperty(name)) << name;
}

TEST_F(SurfaceMaterialTest, ConstructingAgainKeepsValues)
{
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager_, "p");
    ASSERT_NE(phong, nullptr);
    // All three values differ from the defaults, which are 20, 0.8 per component and "Phong", so a
    // return to the default cannot go unseen.
    phong->ShininessExponent.Set(3.5);
    phong->DiffuseColor.Set(FbxDouble3{{0.1, 0.2, 0.3}});
    phong->ShadingModel.Set(FbxText("custom"));
    // The properties exist already at this point. The second run has to find them and leave their
    // values alone: 3.5 must not fall back to 20, nor 0.3 to 0.8.
    phong->ConstructProperties(false);
    EXPECT_EQ(phong->ShininessExponent.Get(), 3.5);
    EXPECT_EQ(phong->DiffuseColor.Get()[2], 0.3);
    // Lambert and Phong name their model again on construction.
    EXPECT_STREQ(phong->ShadingModel.Get().CStr(), "Phong");
}

TEST_F(SurfaceMaterialTest, ChannelNamesAreMaterialProperties)
{
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager_, "p");
    ASSERT_NE(phong, nullptr);
    // Phong is the class to look these up on, because it has the specular, shininess and
    // reflection properties that a plain or Lambert material lacks.
    const char* constants[] = {
        FbxSurfaceMaterial::kShadingModel,      FbxSurfaceMaterial::kMultiLayer,
        FbxSurfaceMaterial::kEmissive,          FbxSurfaceMaterial::kEmissiveFactor,
        FbxSurfaceMaterial::kAmbient,           FbxSurfaceMaterial::kAmbientFactor,
        FbxSurfaceMaterial::kDiffuse,           FbxSurfaceMaterial::kDiffuseFactor,
        FbxSurfaceMaterial::kSpecular,          FbxSurfaceMaterial::kSpecularFactor,
        FbxSurfaceMaterial::kShininess,         FbxSurfaceMaterial::kBump,
        FbxSurfaceMaterial::kNormalMap,         FbxSurfaceMaterial::kBumpFactor,
        FbxSurfaceMaterial::kTransparentColor,  FbxSurfaceMaterial::kTransparencyFactor,
        FbxSurfaceMaterial::kReflection,        FbxSurfaceMaterial::kReflectionFactor,
        FbxSurfaceMaterial::kDisplacementColor, FbxSurfaceMaterial::kDisplacementFactor,
        FbxSurfaceMaterial::kVectorDisplacementColor, FbxSurfaceMaterial::kVectorDisplacementFactor,
    };
    // Printing the name matters here, since a failed lookup alone would not say which constant has
    // no property.
    for (const char* name : constants)
        EXPECT_TRUE(phong->FindProperty(name).IsValid()) << name;
}

TEST_F(SurfaceMaterialTest, CastAcceptsOnlyMaterials)
{
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager_, "p");
    FbxFileTexture* texture = FbxFileTexture::Create(manager_, "t");
    FbxNode* node = FbxNode::Create(manager_, "n");
    // Null is accepted as input and gives null, so callers may pass on a lookup result without
    // testing it first. Objects of unrelated classes give null too, and a derived material comes
    // back as the same pointer.
    EXPECT_EQ(CastToSurfaceMaterial(nullptr), nullptr);
    EXPECT_EQ(CastToSurfaceMaterial(texture), nullptr);
    EXPECT_EQ(CastToSurfaceMaterial(node), nullptr);
    EXPECT_EQ(CastToSurfaceMaterial(phong), phong);
}

TEST_F(SurfaceMaterialTest, ContainerFormNeedsAManager)
{
    // The cast picks the overload that takes a container, since a bare nullptr could just as well
    // mean a manager. Without a container there is no manager to create from, and the result is
    // null.
    EXPECT_EQ(FbxSurfaceLambert::Create(static_cast<FbxObject*>(nullptr), "x"), nullptr);
    FbxNode* node = FbxNode::Create(manager_, "n");
    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(node, "x");
    ASSERT_NE(lambert, nullptr);
    // Creating inside a container also links the new material as a source of the container's root
    // property.
    EXPECT_TRUE(node->RootProperty().IsLinkedSource(lambert));
}

} // namespace
