// The FBX 6 reader's media file-name pass: file-texture names cleaned, relative names filled
// from the folder of the file being read, and cameras and lights that name a texture's media
// given the texture's file name. Expected names are written out by hand.

#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/v7/reader_test_util.h"
#include "scene/document.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/shading/file_texture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>

namespace {

// Fixture with a real file on disk, because the folder of the open file is what relative names are
// worked out from. Tests fill a document with textures, cameras and lights and then run
// ResolveMediaFileNames on it.
class Fbx6MediaNamesTest : public fbx7test::ReaderTest {
protected:
    void SetUp() override
    {
        // The base goes first: the directory, manager and settings used below are inherited from
        // it.
        fbx7test::ReaderTest::SetUp();
        // The file being read sits in <dir>/scenes; its folder decides the relative names.
        std::filesystem::create_directories(dir_ / "scenes");
        const std::string path = (dir_ / "scenes" / "room.fbx").string();
        // The stream is a temporary, closed at the end of this statement, so the header is on disk
        // before FileOpen reads it. No objects are needed in the file, since the tests create
        // their own.
        std::ofstream(path, std::ios::binary) << "; FBX 6.1.0 project file\n"
                                                 "FBXHeaderExtension:  {\n"
                                                 "\tFBXVersion: 6100\n"
                                                 "}\n";
        importer_ = FbxImporter::Create(manager_, "");
        importer_->SetIOSettings(settings_);
        // The nothrow form gives null when memory runs out, which the next line turns into a test
        // failure.
        reader_ = new (std::nothrow) Fbx6FileReader(*manager_, importer_, 0, importer_->GetStatus());
        ASSERT_NE(reader_, nullptr);
        ASSERT_TRUE(reader_->FileOpen(path.c_str()));
    }
    void TearDown() override
    {
        // The reader was built on the importer and its status, so it goes before the importer is
        // disposed of, and both go before the base tears down.
        delete reader_;
        importer_->Dispose();
        fbx7test::ReaderTest::TearDown();
    }
    // Makes a texture in the given document. An empty relative name is not set at all, which
    // leaves it for the pass to fill.
    FbxFileTexture* Texture(FbxDocument* document, const char* fileName, const char* media, const char* relative = "")
    {
        FbxFileTexture* texture = FbxFileTexture::Create(static_cast<FbxObject*>(document), "");
        EXPECT_TRUE(texture->SetFileName(fileName));
        if (*relative) {
            EXPECT_TRUE(texture->SetRelativeFileName(relative));
        }
        texture->SetMediaName(media);
        return texture;
    }
    std::string Dir() const { return dir_.string(); }

    FbxImporter* importer_ = nullptr;
    Fbx6FileReader* reader_ = nullptr;
};

TEST_F(Fbx6MediaNamesTest, TextureNamesAreCleanedAndMadeRelative)
{
    struct Case {
        std::string fileName;
        const char* relative;
        std::string cleaned;
        const char* expectedRelative;
    };
    // In the first row "./" falls away and "maps/.." cancels out, which leaves
    // scenes/maps/wood.png, or maps/wood.png seen from scenes. Backslashes become slashes. A
    // folder beside scenes is reached through "..". The last row has its file name cleaned while
    // the relative name it already had stays.
    const Case cases[] = {
        {Dir() + "/scenes/./maps/../maps/wood.png", "", Dir() + "/scenes/maps/wood.png", "maps/wood.png"},
        {Dir() + "\\scenes\\stone.png", "", Dir() + "/scenes/stone.png", "stone.png"},
        {Dir() + "/textures/brick.png", "", Dir() + "/textures/brick.png", "../textures/brick.png"},
        {Dir() + "/scenes/x/../glass.png", "kept/glass.png", Dir() + "/scenes/glass.png", "kept/glass.png"},
    };
    for (const Case& c : cases)
        Texture(scene_, c.fileName.c_str(), "", c.relative);
    EXPECT_TRUE(reader_->ResolveMediaFileNames(scene_));
    int32_t index = 0;
    for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
        FbxObject* object = scene_->SourceObjectAt(i);
        if (!object->Is<FbxFileTexture>())
            continue;
        // Rows are paired with textures by position, so this relies on the scene listing them in
        // the order they were created.
        const Case& c = cases[index++];
        auto* texture = static_cast<FbxFileTexture*>(object);
        EXPECT_EQ(texture->GetFileName(), c.cleaned);
        EXPECT_STREQ(texture->GetRelativeFileName(), c.expectedRelative) << c.fileName;
    }
    // Without this count the test would pass if the loop met no textures.
    EXPECT_EQ(index, 4);
}

TEST_F(Fbx6MediaNamesTest, CamerasAndLightsTakeTheFirstTextureOfTheirMedia)
{
    // Two textures share the media "Clip", so the expected name shows which one wins.
    Texture(scene_, "/media/one.png", "Clip");
    Texture(scene_, "/media/two.png", "Clip");
    // The path is left uncleaned on purpose: the camera and light below must end with
    // /media/sky.png, the cleaned form.
    Texture(scene_, "/media/../media/sky.png", "Sky");

    FbxObject* in = scene_;
    FbxCamera* camera = FbxCamera::Create(in, "Cam");
    camera->SetBackgroundMediaName("Clip");
    camera->SetBackgroundFileName("old-back.png");
    // No texture has this media, so the old foreground name must survive the pass.
    camera->SetForegroundMediaName("Nowhere");
    camera->SetForegroundFileName("old-front.png");
    FbxCamera* skyCamera = FbxCamera::Create(in, "SkyCam");
    skyCamera->SetForegroundMediaName("Sky");

    FbxLight* matching = FbxLight::Create(in, "Gobo");
    // A light has its media name in the same "FileName" property that receives the result. A value
    // that matches no media, as in the second light, is taken as a file name and left alone.
    matching->FindProperty("FileName").SetString(FbxText("Sky"));
    FbxLight* other = FbxLight::Create(in, "Plain");
    other->FindProperty("FileName").SetString(FbxText("/keep/this.png"));

    EXPECT_TRUE(reader_->ResolveMediaFileNames(scene_));
    EXPECT_STREQ(camera->GetBackgroundFileName(), "/media/one.png");
    EXPECT_STREQ(camera->GetForegroundFileName(), "old-front.png");
    EXPECT_STREQ(skyCamera->GetForegroundFileName(), "/media/sky.png");
    EXPECT_EQ(matching->FindProperty("FileName").GetString(), FbxText("/media/sky.png"));
    EXPECT_EQ(other->FindProperty("FileName").GetString(), FbxText("/keep/this.png"));
}

TEST_F(Fbx6MediaNamesTest, OutsideASceneOnlyTexturesChange)
{
    // A plain document, not a scene: the texture path is still cleaned, but the camera gets
    // nothing although its media matches.
    FbxDocument* document = FbxDocument::Create(manager_, "Library");
    FbxFileTexture* texture = Texture(document, "/lib/./a/../wood.png", "Clip");
    FbxCamera* camera = FbxCamera::Create(static_cast<FbxObject*>(document), "Cam");
    camera->SetBackgroundMediaName("Clip");
    EXPECT_TRUE(reader_->ResolveMediaFileNames(document));
    EXPECT_STREQ(texture->GetFileName(), "/lib/wood.png");
    // The name was not set before the pass, so null shows that it was not touched.
    EXPECT_EQ(camera->GetBackgroundFileName(), nullptr);
}

} // namespace
