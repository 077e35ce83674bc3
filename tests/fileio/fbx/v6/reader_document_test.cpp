// Document-level reading of the FBX 6 reader: the definition type list, external references
// left unresolved, and the scene information with its thumbnail, whose image takes only the
// values the file holds. Fixtures are hand-written ASCII text.

#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "scene/document_info.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr char kHeader[] = "; FBX 6.1.0 project file\n"
                           "FBXHeaderExtension:  {\n"
                           "\tFBXVersion: 6100\n"
                           "}\n";

class Fbx6DocumentTest : public fbx7test::ReaderTest {
protected:
    void TearDown() override
    {
        delete reader_;
        if (importer_)
            importer_->Dispose();
        fbx7test::ReaderTest::TearDown();
    }
    std::string WriteText(const std::string& body)
    {
        const std::string path = Path("doc" + std::to_string(++written_) + ".fbx");
        std::ofstream(path, std::ios::binary) << kHeader << body;
        return path;
    }
    // A reader on the file with its main section open, as the driver sees it.
    FbxFieldStream& OpenMain(const std::string& body)
    {
        delete reader_;
        if (importer_)
            importer_->Dispose();
        importer_ = FbxImporter::Create(manager_, "");
        importer_->SetIOSettings(settings_);
        reader_ = new (std::nothrow) Fbx6FileReader(*manager_, importer_, 0, importer_->GetStatus());
        EXPECT_TRUE(reader_->FileOpenWithFlags(WriteText(body).c_str(), 0));
        EXPECT_TRUE(reader_->Stream()->OpenMainSection());
        return *reader_->Stream();
    }

    FbxImporter* importer_ = nullptr;
    Fbx6FileReader* reader_ = nullptr;
    int written_ = 0;
};

TEST_F(Fbx6DocumentTest, DefinitionTypesAreListedOnceWithCharacterAsConstraint)
{
    OpenMain("Definitions:  {\n"
             "\tVersion: 100\n"
             "\tObjectType: \"Character\" {\n"
             "\t\tCount: 1\n"
             "\t}\n"
             "\tObjectType: \"Model\" {\n"
             "\t\tCount: 2\n"
             "\t}\n"
             "\tObjectType: \"Constraint\" {\n"
             "\t\tCount: 1\n"
             "\t}\n"
             "\tObjectType: \"Model\" {\n"
             "\t}\n"
             "}\n");
    FbxDynArray<FbxText> types;
    EXPECT_TRUE(reader_->ReadObjectDefinitions(scene_, types));
    std::vector<std::string> names;
    for (const FbxText& type : types)
        names.emplace_back(type.CStr());
    EXPECT_EQ(names, (std::vector<std::string>{"Constraint", "Model"}));
}

TEST_F(Fbx6DocumentTest, UnresolvedExternalReferenceIsReportedWithoutFailingTheRead)
{
    const std::string body = "References:  {\n"
                             "\tReference: \"Shared\", \"External\" {\n"
                             "\t\tObject: \"Material::Nowhere\"\n"
                             "\t\tDocument: \"Lib\" {\n"
                             "\t\t\tDocument: \"Inner\" {\n"
                             "\t\t\t}\n"
                             "\t\t}\n"
                             "\t}\n"
                             "\tReference: \"Local\", \"Internal\" {\n"
                             "\t\tObject: \"Material::Here\"\n"
                             "\t}\n"
                             "}\n";
    FbxFieldStream& s = OpenMain(body);
    ExternalReferenceList references;
    EXPECT_TRUE(reader_->ReadReferences(scene_, references));
    EXPECT_EQ(references.Count(), 2);
    const ReferenceEntry* shared = references.FindByReferenceName("Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->external);
    EXPECT_STREQ(shared->objectName.CStr(), "Material::Nowhere");
    EXPECT_STREQ(shared->rootDocumentName.CStr(), "Lib");
    EXPECT_STREQ(shared->documentPath.CStr(), "Lib::Inner");
    ASSERT_NE(references.FindByReferenceName("Local"), nullptr);
    EXPECT_FALSE(references.FindByReferenceName("Local")->external);
    s.CloseSection();

    ASSERT_TRUE(Load(WriteText(body))) << status_.Message();
    EXPECT_EQ(status_.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status_.Message(), "Unresolved external references");
}

TEST_F(Fbx6DocumentTest, SceneInformationAndItsThumbnail)
{
    // A 64 x 64 RGB image holds 12288 bytes: a shorter "ImageData" leaves the rest 0, a longer
    // one is read no further than the image.
    auto values = [](int32_t count, int32_t first) {
        std::string text;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                text += ',';
            text += std::to_string((first + i) % 256);
        }
        return text;
    };
    struct Case {
        const char* name;
        const char* type;
        std::string thumbnail;
        bool info;
        int32_t thumbnailBytes; // -1: none
        std::vector<int> firstBytes;
        int lastByte;
    };
    const Case cases[] = {
        {"short image data", "UserData", "Size: 64\n\t\tImageData: " + values(3, 7) + "\n", true, 12288, {7, 8, 9, 0}, 0},
        {"long image data", "userdata", "Size: 64\n\t\tImageData: " + values(12300, 5) + "\n", true, 12288,
         {5, 6, 7, 8}, (5 + 12287) % 256},
        {"no size", "UserData", "Size: 0\n\t\tImageData: 1,2,3\n", true, -1, {}, 0},
        {"encoded image", "UserData", "Size: 64\n\t\tImageEncoding: 1\n", true, -1, {}, 0},
        {"size code out of range", "UserData", "Size: 100000\n", true, -1, {}, 0},
        {"other type", "Scene", "Size: 64\n", false, -1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenMain(std::string("SceneInfo: \"SceneInfo::GlobalInfo\", \"UserData\" {\n") + "\tType: \"" + c.type +
                 "\"\n\tVersion: 100\n\tThumbnail:  {\n\t\tVersion: 100\n\t\tFormat: 0\n\t\t" + c.thumbnail +
                 "\t}\n\tMetaData:  {\n\t\tTitle: \"Porch\"\n\t\tAuthor: \"hand\"\n\t}\n}\n");
        FbxDocumentInfo* info = reader_->ReadSceneInfoField();
        ASSERT_EQ(info != nullptr, c.info);
        if (!info)
            continue;
        EXPECT_STREQ(info->title.CStr(), "Porch");
        EXPECT_STREQ(info->author.CStr(), "hand");
        FbxThumbnail* thumbnail = info->SceneThumbnail();
        ASSERT_EQ(thumbnail != nullptr, c.thumbnailBytes >= 0);
        if (thumbnail) {
            ASSERT_EQ(thumbnail->SizeInBytes(), c.thumbnailBytes);
            for (size_t i = 0; i < c.firstBytes.size(); ++i)
                EXPECT_EQ(thumbnail->ImageData()[i], c.firstBytes[i]) << i;
            EXPECT_EQ(thumbnail->ImageData()[c.thumbnailBytes - 1], c.lastByte);
        }
        info->Dispose();
    }
}

} // namespace
