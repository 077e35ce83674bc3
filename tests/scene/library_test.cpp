/*
 * Checks libraries, which are documents holding lights, materials and textures as assets, along
 * with nested sub-libraries. Flags, the localization prefix and the file paths live in the
 * document information, so a cleared library loses them all. ImportAssets moves objects and what
 * they depend on out of a document and copies referenced files into a media folder beside the
 * library file. CloneAsset duplicates such a graph into a container and leaves the source in
 * place. Tests that touch the disk work inside a ScratchFolder and set the document paths before
 * the call that reads them.
 */
#include "scene/library.h"

#include "../foundation/scratch_folder.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/document_info.h"
#include "scene/geometry/mesh.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/shading/implementation.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        library_ = FbxLibrary::Create(manager_, "lib");
        ASSERT_NE(library_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Adds a string property to an object and fills it; the pattern filter test uses it to
    // describe an implementation.
    FbxPropertyRef AddText(FbxObject* object, const char* name, const char* value)
    {
        FbxPropertyRef p =
            FbxPropertyRef::CreateOnObject(object, FbxBuiltinDataType(FbxDataTypeIndex::KString), name);
        p.SetString(value);
        return p;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxLibrary* library_ = nullptr;
};

TEST_F(LibraryTest, ManagerMakesItsThreeSystemLibraries)
{
    FbxLibrary* root = manager_->GetLibraryRoot();
    FbxLibrary* system = manager_->GetSystemLibraries();
    FbxLibrary* user = manager_->GetUserLibraries();
    ASSERT_TRUE(root && system && user);
    EXPECT_STREQ(root->Name(), "Fbx Libraries");
    EXPECT_STREQ(system->Name(), "Fbx System Libraries");
    // The three blanks in this name are part of the expected text, since the strings are compared
    // byte for byte.
    EXPECT_STREQ(user->Name(), "Fbx User   Libraries");
    // The fixture's own library is created after the manager, so these three hold the first
    // document places.
    EXPECT_EQ(manager_->DocumentAt(0), root);
    EXPECT_EQ(manager_->DocumentAt(1), system);
    EXPECT_EQ(manager_->DocumentAt(2), user);
    EXPECT_EQ(root->ParentLibrary(), nullptr);
    ASSERT_EQ(root->SubLibraryCount(), 2);
    EXPECT_EQ(root->SubLibraryAt(0), system);
    EXPECT_EQ(root->SubLibraryAt(1), user);
    EXPECT_EQ(root->SubLibraryAt(2), nullptr);
    for (FbxLibrary* library : {root, system, user}) {
        // The object flag and the library flag are separate: the manager's libraries carry the
        // first, while IsSystemLibrary reads false for them.
        EXPECT_TRUE(library->TestFlags(FbxSystemObjectFlag)) << library->Name();
        EXPECT_FALSE(library->IsSystemLibrary()) << library->Name();
        EXPECT_STREQ(library->LocalizationBaseNamePrefix().CStr(), "FBXASSET");
        ASSERT_NE(library->DocumentInfo(), nullptr);
        const FbxPropertyRef flag = library->DocumentInfo()->FindProperty("SystemLibrary");
        ASSERT_TRUE(flag.IsValid());
        EXPECT_EQ(flag.GetDataType(), FbxBuiltinDataType(FbxDataTypeIndex::Bool));
        const FbxPropertyRef prefix = library->DocumentInfo()->FindProperty("LocalizationPrefix");
        ASSERT_TRUE(prefix.IsValid());
        // The stored prefix is empty, although LocalizationBaseNamePrefix gives "FBXASSET": the
        // default is filled in on reading and not saved.
        EXPECT_STREQ(prefix.GetString().CStr(), "");
    }
    EXPECT_EQ(system->ParentLibrary(), root);
    EXPECT_EQ(user->ParentLibrary(), root);
}

TEST_F(LibraryTest, FlagsLiveInTheDocumentInformation)
{
    EXPECT_TRUE(library_->SetSystemLibrary(true));
    EXPECT_TRUE(library_->IsSystemLibrary());
    // An empty or null prefix goes back to the default, and any other text is kept as given,
    // slashes included.
    const struct {
        const char* set;
        const char* read;
    } prefixes[] = {{"MYLIB", "MYLIB"}, {"", "FBXASSET"}, {nullptr, "FBXASSET"}, {"a/b/PRE-", "a/b/PRE-"}};
    for (const auto& p : prefixes) {
        library_->SetLocalizationBaseNamePrefix(p.set);
        EXPECT_STREQ(library_->LocalizationBaseNamePrefix().CStr(), p.read);
    }
    // Without document information the flags read as unset and cannot be written.
    library_->Clear();
    ASSERT_EQ(library_->DocumentInfo(), nullptr);
    EXPECT_FALSE(library_->SetSystemLibrary(true));
    EXPECT_FALSE(library_->IsSystemLibrary());
    library_->SetLocalizationBaseNamePrefix("X");
    // The "FBXASSET" default replaces an empty stored prefix, not a missing document information,
    // so here the result is empty. The folder lookup comes back empty too, even with a prefix
    // passed in.
    EXPECT_STREQ(library_->LocalizationBaseNamePrefix().CStr(), "");
    EXPECT_STREQ(library_->LocalizationFolder("X").CStr(), "");
}

TEST_F(LibraryTest, AssetsAreLightsMaterialsAndTextures)
{
    FbxLibrary* sub = FbxLibrary::Create(manager_, "sub");
    FbxObject* texture = FbxTexture::Create(manager_, "t");
    FbxObject* material = FbxSurfaceMaterial::Create(manager_, "m");
    FbxObject* light = FbxLight::Create(manager_, "l");
    FbxObject* mesh = FbxMesh::Create(manager_, "mesh");
    FbxObject* node = FbxNode::Create(manager_, "n");
    ASSERT_TRUE(sub && texture && material && light && mesh && node);
    EXPECT_TRUE(library_->AddSubLibrary(sub));
    // A library cannot become its own child, which would put a loop in the parent chain.
    EXPECT_FALSE(library_->AddSubLibrary(library_));
    EXPECT_EQ(sub->ParentLibrary(), library_);
    EXPECT_TRUE(library_->AddAsset(texture));
    // A mesh, a bare node and null are all refused, and a refusal takes up no asset index.
    EXPECT_FALSE(library_->AddAsset(mesh));
    EXPECT_FALSE(library_->AddAsset(node));
    EXPECT_FALSE(library_->AddAsset(nullptr));
    EXPECT_TRUE(library_->AddAsset(material));
    EXPECT_TRUE(library_->AddAsset(light));

    const FbxObjectPatternFilter any;
    EXPECT_EQ(library_->AssetCount(), 3);
    // The default pattern filter hides no asset here, although its Match on a texture alone is
    // false, as the pattern filter test shows.
    EXPECT_EQ(library_->AssetCount(any), 3);
    // Assets are indexed in the order they were added. The sub-library went in first yet takes no
    // index, and the final null stands for the index just past the end.
    const FbxObject* expect[] = {texture, material, light, nullptr};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(library_->AssetAt(i), expect[i]) << i;
        EXPECT_EQ(library_->AssetAt(i, any), expect[i]) << i;
    }
    EXPECT_EQ(library_->AssetAt(-1), nullptr);
    EXPECT_EQ(library_->SubLibraryCount(), 1);

    EXPECT_TRUE(library_->RemoveAsset(material));
    // Removing the material closes the gap, so the light moves from index 2 to 1.
    EXPECT_EQ(library_->AssetAt(1), light);
    EXPECT_TRUE(library_->RemoveSubLibrary(sub));
    EXPECT_EQ(sub->ParentLibrary(), nullptr);

    const FbxObjectFilter filter = FbxLibrary::AssetOrEnvironmentFilter();
    // This filter tests a property core rather than an object, so each object is passed through
    // its root property.
    EXPECT_TRUE(filter.Match(light->RootProperty().GetCore()));
    EXPECT_TRUE(filter.Match(texture->RootProperty().GetCore()));
    EXPECT_FALSE(filter.Match(mesh->RootProperty().GetCore()));
}

TEST_F(LibraryTest, PatternFilterMatchesImplementations)
{
    FbxObject* impl = FbxImplementation::Create(manager_, "impl");
    ASSERT_NE(impl, nullptr);
    // The filter compares these four texts, so the property names must be spelled exactly like
    // this.
    AddText(impl, "RenderAPI", "OpenGL");
    AddText(impl, "RenderAPIVersion", "4.5");
    AddText(impl, "ShaderLanguage", "GLSL");
    AddText(impl, "ShaderLanguageVersion", "450");
    struct Case {
        const char* api;
        const char* apiVersion;
        const char* language;
        const char* languageVersion;
        bool match;
    };
    // All four patterns must agree, each either by equal text or by "*". An empty pattern is an
    // ordinary text, so "" does not match "450".
    const Case cases[] = {
        {"*", "*", "*", "*", true},
        {"OpenGL", "4.5", "GLSL", "450", true},
        {"OpenGL", "*", "*", "*", true},
        {"*", "*", "GLSL", "*", true},
        {"opengl", "*", "*", "*", false}, // byte for byte
        {"OpenGL", "4.6", "*", "*", false},
        {"*", "*", "HLSL", "*", false},
        {"*", "*", "*", "", false},
        {"OpenGL*", "*", "*", "*", false}, // "*" is a whole pattern, not a wildcard
    };
    for (const Case& c : cases) {
        const FbxObjectPatternFilter filter(c.api, c.apiVersion, c.language, c.languageVersion);
        EXPECT_EQ(filter.Match(impl), c.match) << c.api << " " << c.apiVersion << " " << c.language;
        EXPECT_EQ(filter.NotMatch(impl), !c.match);
    }
    const FbxObjectPatternFilter any;
    EXPECT_FALSE(any.Match(nullptr));
    // Even a filter made only of defaults accepts nothing but implementations.
    EXPECT_FALSE(any.Match(FbxTexture::Create(manager_, "t")));
    FbxObject* bare = FbxImplementation::Create(manager_, "bare");
    // None of the four texts was set on this one. The default patterns still accept it, while
    // asking for "OpenGL" turns it down.
    EXPECT_TRUE(any.Match(bare));
    EXPECT_FALSE(FbxObjectPatternFilter("OpenGL").Match(bare));
}

TEST_F(LibraryTest, ImportAssetsMovesObjectsWithTheirDependencies)
{
    ScratchFolder scratch;
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    ASSERT_NE(document, nullptr);
    // Only the texture and the material belong to the document. The video and the implementation
    // are created on the manager, so the import can reach them only through their connections.
    FbxObject* texture = FbxTexture::Create(document, "t");
    FbxObject* material = FbxSurfaceMaterial::Create(document, "m");
    FbxObject* video = FbxVideo::Create(manager_, "v");
    FbxObject* impl = FbxImplementation::Create(manager_, "impl");
    ASSERT_TRUE(texture && material && video && impl);
    ASSERT_TRUE(video->ConnectToDestination(texture));
    ASSERT_TRUE(impl->ConnectToDestination(material));

    const std::string libraryFile = scratch.Path("assets.fbl");
    // The media folder is derived from this path: "assets.fbl" gives "assets.fbm" in the same
    // folder, so it must be set before the import.
    library_->DocumentInfo()->srcDocumentUrl.SetString(libraryFile.c_str());
    EXPECT_TRUE(library_->ImportAssets(document));
    // The document is left empty, so the objects were moved, not shared or copied.
    EXPECT_EQ(document->SourceObjectCount(), 0);
    for (FbxObject* moved : {texture, material, video})
        EXPECT_TRUE(library_->RootProperty().IsLinkedSource(moved)) << moved->Name();
    // The implementation is not pulled into the library like the video, but its link to the moved
    // material survives.
    EXPECT_FALSE(library_->RootProperty().IsLinkedSource(impl));
    EXPECT_TRUE(impl->RootProperty().IsLinkedDestination(material));
    // The folder is made even though no object here refers to a file.
    EXPECT_TRUE(FbxPathTools::FolderExists(scratch.Path("assets.fbm").c_str()));

    // Nothing left to import.
    EXPECT_TRUE(library_->ImportAssets(document));
    // An empty document counts as success, a missing one as failure.
    EXPECT_FALSE(library_->ImportAssets(nullptr));
}

TEST_F(LibraryTest, ImportAssetsCopiesReferencedFilesIntoTheMediaFolder)
{
    ScratchFolder scratch;
    FbxPathTools::CreateFolder(scratch.Path("doc/maps").c_str());
    scratch.Write("doc/maps/wood.png", "wood");
    FbxDocument* document = FbxDocument::Create(manager_, "doc");
    // Relative file references are resolved against the document's folder, so "maps/wood.png" is
    // found as "doc/maps/wood.png".
    document->DocumentInfo()->documentUrl.SetString(scratch.Path("doc/scene.fbx").c_str());
    FbxObject* texture = FbxTexture::Create(document, "t");
    FbxPropertyRef file =
        FbxPropertyRef::CreateOnObject(texture, FbxBuiltinDataType(FbxDataTypeIndex::XRefUrl), "File");
    ASSERT_TRUE(file.SetString("maps/wood.png"));
    FbxObject* other = FbxTexture::Create(document, "other");
    FbxPropertyRef missing =
        FbxPropertyRef::CreateOnObject(other, FbxBuiltinDataType(FbxDataTypeIndex::XRefUrl), "File");
    // No such file was written, so this covers a reference that cannot be copied.
    ASSERT_TRUE(missing.SetString("maps/none.png"));

    // The test does not create the "lib" folder, so the import has to make it along with the media
    // folder.
    library_->DocumentInfo()->srcDocumentUrl.SetString(scratch.Path("lib/assets.fbl").c_str());
    const int32_t objects = manager_->ObjectCount();
    EXPECT_TRUE(library_->ImportAssets(document));
    // The "maps" part of the path is kept below the media folder, not flattened to the file name.
    EXPECT_EQ(scratch.Read("lib/assets.fbm/maps/wood.png"), "wood");
    EXPECT_STREQ(file.GetString().CStr(), "maps/wood.png"); // now relative to the media folder
    // A file that cannot be found does not make the import fail, and its reference stays as it
    // was.
    EXPECT_STREQ(missing.GetString().CStr(), "maps/none.png");
    EXPECT_TRUE(library_->RootProperty().IsLinkedSource(texture));
    EXPECT_EQ(manager_->ObjectCount(), objects); // the processor is gone again
}

TEST_F(LibraryTest, CloneAssetClonesTheDependencyGraph)
{
    FbxObject* material = FbxSurfaceMaterial::Create(manager_, "m");
    FbxObject* texture = FbxTexture::Create(manager_, "t");
    FbxObject* video = FbxVideo::Create(manager_, "v");
    FbxObject* impl = FbxImplementation::Create(manager_, "impl");
    ASSERT_TRUE(material && texture && video && impl);
    FbxPropertyRef diffuse =
        FbxPropertyRef::CreateOnObject(material, FbxBuiltinDataType(FbxDataTypeIndex::Vector), "Diffuse");
    // The texture hangs on the Diffuse property, while the video and the implementation are
    // connected to whole objects, so cloning has to follow both kinds of link.
    ASSERT_TRUE(diffuse.LinkSource(texture));
    ASSERT_TRUE(video->ConnectToDestination(texture));
    ASSERT_TRUE(impl->ConnectToDestination(material));
    FbxDocument* container = FbxDocument::Create(manager_, "into");
    ASSERT_NE(container, nullptr);

    FbxObject* clone = library_->CloneAsset(material, container);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, material);
    EXPECT_STREQ(clone->Name(), "m");
    EXPECT_TRUE(clone->Is<FbxSurfaceMaterial>());
    // The texture and its video come along as clones; the implementation does not.
    EXPECT_EQ(container->SourceObjectCount(), 3);
    const FbxPropertyRef cloneDiffuse = clone->FindProperty("Diffuse");
    ASSERT_TRUE(cloneDiffuse.IsValid());
    // The link is rebuilt at the matching property of the clone and leads to the cloned texture. A
    // link left on the original would tie the two graphs together.
    ASSERT_EQ(cloneDiffuse.SourceObjectCountUnfiltered(), 1);
    FbxObject* textureClone = cloneDiffuse.SourceObjectAtUnfiltered(0);
    ASSERT_NE(textureClone, texture);
    EXPECT_STREQ(textureClone->Name(), "t");
    ASSERT_EQ(textureClone->SourceObjectCount(), 1);
    // The copy goes through to the second level: the texture clone has a video of its own.
    EXPECT_NE(textureClone->SourceObjectAt(0), video);
    EXPECT_TRUE(textureClone->SourceObjectAt(0)->Is<FbxVideo>());
    // The texture is linked to the Diffuse property and not to the material object, so a count of
    // 0 means that the implementation was not linked to the clone either.
    EXPECT_EQ(clone->SourceObjectCount(), 0);
    EXPECT_EQ(library_->CloneAsset(nullptr, container), nullptr);
}

TEST_F(LibraryTest, LocalizationFilesAreFoundBesideTheLibraryFile)
{
    ScratchFolder scratch;
    scratch.Write("FBXASSET-en.xlf",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
                  "<file source-language=\"en\" target-language=\"en\" datatype=\"FBX\"><body>\n"
                  "<trans-unit id=\"asset.lamp\"><source>Lamp</source><target>Desk lamp</target></trans-unit>\n"
                  "</body></file></xliff>\n");
    // The file is empty and its extension is in capitals, yet "MYLIB" is found below, so the
    // lookup goes by name and ignores the extension's case.
    scratch.Write("MYLIB-fr.XLF", "");
    scratch.Write("MYLIB-notes.txt", "");
    // Localization files are looked up beside documentUrl, whereas the media folder of an import
    // comes from srcDocumentUrl.
    library_->DocumentInfo()->documentUrl.SetString(scratch.Path("lib.fbx").c_str());

    // Cleaned so that it is spelled the same way as the folder the library returns.
    const std::string folder = FbxPathTools::Clean(scratch.Path().c_str()).CStr();
    struct Case {
        const char* prefix;
        bool found;
    };
    // Case is ignored and a trailing dash may be given or left out. "FBXASSETS" fails because no
    // file name starts with it; "FBXASSET-en.xlf" has a dash where the S would be.
    const Case cases[] = {
        {"FBXASSET", true}, {"FBXASSET-", true}, {"fbxasset", true}, {"MYLIB", true},
        {"FBXASSETS", false}, {"OTHER", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(library_->LocalizationFolder(c.prefix).CStr()), c.found ? folder : "") << c.prefix;
    // A prefix that carries its own folder is looked up there, and the result is the folder
    // without the prefix.
    const std::string absolute = scratch.Path("MYLIB");
    EXPECT_EQ(std::string(library_->LocalizationFolder(absolute.c_str()).CStr()), folder);

    // The default prefix finds the English table: the library translates through it.
    EXPECT_STREQ(library_->GetLocalizedName("asset.lamp", "Lamp"), "Desk lamp");
    // An identifier that is not in the table gives back the text passed in.
    EXPECT_STREQ(library_->GetLocalizedName("asset.none", "None"), "None");
}

} // namespace
