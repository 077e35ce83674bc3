// Document-level reading of the FBX 6 reader: the definition type list, external references
// left unresolved, a file's own references bound within the document read, and the scene
// information with its thumbnail, whose image takes only the values the file holds. Fixtures
// are hand-written ASCII text, or written by our own writer.

#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "scene/document_info.h"
#include "scene/shading/surface_lambert.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// Two routes into the FBX 6 reader are exercised here. Small ASCII bodies are written below a
// fixed header and opened through a hand-built importer and reader, so that single section readers
// such as the one for definitions, references or scene information can be called directly. Whole
// files go through the inherited Load, which reports into the fixture's status and fills the
// current scene. The last test chains export and load over several generations within one manager,
// and two recursive helpers search and count the documents of each scene that was read.
constexpr char kHeader[] = "; FBX 6.1.0 project file\n"
                           "FBXHeaderExtension:  {\n"
                           "\tFBXVersion: 6100\n"
                           "}\n";

// Owns one importer and one reader at a time, both as raw pointers. The reader is built on the
// importer and its status, so it has to go first whenever the pair is released or replaced.
class Fbx6DocumentTest : public fbx7test::ReaderTest {
protected:
    void TearDown() override
    {
        // The reader goes before the importer whose status it was given, and both go before the
        // base fixture tears down. Tests that never call OpenMain arrive with two null pointers,
        // which delete accepts and the check below skips.
        delete reader_;
        if (importer_)
            importer_->Dispose();
        fbx7test::ReaderTest::TearDown();
    }
    std::string WriteText(const std::string& body)
    {
        // The counter gives each body its own file, doc1.fbx, then doc2.fbx, so a test can write
        // several without overwriting one that is still open.
        const std::string path = Path("doc" + std::to_string(++written_) + ".fbx");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is handed to a reader. Binary mode keeps the line ends as written on each
        // platform.
        std::ofstream(path, std::ios::binary) << kHeader << body;
        return path;
    }
    // A reader on the file with its main section open, as the driver sees it.
    FbxFieldStream& OpenMain(const std::string& body)
    {
        // A test may call this repeatedly, once per table row for example. The previous pair is
        // released here, so a stream reference or reader state from an earlier call must not be
        // used afterwards.
        delete reader_;
        if (importer_)
            importer_->Dispose();
        importer_ = FbxImporter::Create(manager_, "");
        importer_->SetIOSettings(settings_);
        reader_ = new (std::nothrow) Fbx6FileReader(*manager_, importer_, 0, importer_->GetStatus());
        // EXPECT is used because the ASSERT macros need a function returning void.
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
    // Four entries shrink to two: "Character" is listed as "Constraint", the later real
    // "Constraint" is then a duplicate, and so is the second "Model", which has no count. The
    // order is that of first appearance.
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
    // One external reference with nested documents and one internal reference. The same text is
    // used twice: first for the parsed entries, then for the outcome of a complete load.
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
    // Internal references are listed as well, told apart by their external flag.
    EXPECT_EQ(references.Count(), 2);
    const ReferenceEntry* shared = references.FindByReferenceName("Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->external);
    EXPECT_STREQ(shared->objectName.CStr(), "Material::Nowhere");
    // The outermost nested document gives the root name, while the path joins the levels from the
    // outside in: "Lib" holding "Inner" becomes "Lib::Inner".
    EXPECT_STREQ(shared->rootDocumentName.CStr(), "Lib");
    EXPECT_STREQ(shared->documentPath.CStr(), "Lib::Inner");
    ASSERT_NE(references.FindByReferenceName("Local"), nullptr);
    EXPECT_FALSE(references.FindByReferenceName("Local")->external);
    // Closes the main section that OpenMain left open, before a separate copy of the text is
    // loaded.
    s.CloseSection();

    // Load returns true although the status carries an error code, so a caller has to look at the
    // status as well to learn of the unresolved reference.
    ASSERT_TRUE(Load(WriteText(body))) << status_.Message();
    EXPECT_EQ(status_.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status_.Message(), "Unresolved external references");
}

TEST_F(Fbx6DocumentTest, SceneInformationAndItsThumbnail)
{
    // A 64 x 64 RGB image holds 12288 bytes: a shorter "ImageData" leaves the rest 0, a longer
    // one is read no further than the image.
    auto values = [](int32_t count, int32_t first) {
        // Builds a comma-separated run of byte values that wraps at 256; values(3, 7) gives
        // "7,8,9".
        std::string text;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                text += ',';
            text += std::to_string((first + i) % 256);
        }
        return text;
    };
    // One row per thumbnail variant. The info flag tells whether a scene information object is
    // expected at all; the byte expectations are used only where a thumbnail is expected.
    struct Case {
        const char* name;
        const char* type;
        std::string thumbnail;
        bool info;
        int32_t thumbnailBytes; // -1: none
        std::vector<int> firstBytes;
        int lastByte;
    };
    // In the long row 12300 values are offered for 12288 bytes, so the last byte kept is number
    // 12287: (5 + 12287) % 256 = 4. Its lower-case "userdata" also shows that the type is matched
    // without regard to case. The rows with no size, an encoded image or an out-of-range size lose
    // the thumbnail but keep the scene information.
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
        // The type in the section's heading stays "UserData" while the inner Type field varies, so
        // it is the inner field that decides the "other type" row. MetaData follows the thumbnail
        // on purpose: title and author come out right only if reading resumes properly after a
        // rejected or overlong image.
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
        // The returned object is disposed of here, before the next row replaces the importer and
        // reader.
        info->Dispose();
    }
}

// A material of that name in the document or any document below it.
FbxSurfaceLambert* FindMaterial(FbxDocument* document, const char* name, int depth = 0)
{
    // Depth first in source order, so a match inside a nested document wins over a later one at
    // this level. The depth limit ends the search if documents refer to each other in a loop; a
    // null document yields null.
    for (int32_t i = 0; document && depth < 8 && i < document->SourceObjectCount(); ++i) {
        FbxObject* o = document->SourceObjectAt(i);
        if (o && o->Is<FbxSurfaceLambert>() && std::string(o->Name()) == name)
            return static_cast<FbxSurfaceLambert*>(o);
        if (o && o->Is<FbxDocument>() && o != document) {
            if (FbxSurfaceLambert* found = FindMaterial(static_cast<FbxDocument*>(o), name, depth + 1))
                return found;
        }
    }
    return nullptr;
}

// Documents in the tree below the document, itself included.
int32_t DocumentsBelow(FbxDocument* document, int depth = 0)
{
    // The document counts itself, so a scene without nested documents gives 1. A document reached
    // by two routes is counted twice, as no visited set is kept.
    int32_t count = 1;
    for (int32_t i = 0; depth < 16 && i < document->SourceObjectCount(); ++i)
        if (FbxObject* o = document->SourceObjectAt(i); o && o->Is<FbxDocument>() && o != document)
            count += DocumentsBelow(static_cast<FbxDocument*>(o), depth + 1);
    return count;
}

// A file's instance of an object the file itself carries is bound to that object of the document
// being read, even while the manager holds other scenes of the same name read from the same file.
TEST_F(Fbx6DocumentTest, AFilesOwnReferenceStaysInTheDocumentRead)
{
    const FbxDouble3 diffuse{{0.2, 0.4, 0.6}};
    for (const char* description : {"FBX 6.0 ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        // Starts each format with a fresh manager, so scenes from the previous format cannot be
        // mistaken for earlier generations.
        NewManager();
        // Exports, then reads the finished file back as a dump. A missing writer gives a negative
        // id and short-circuits the chain. The exporter is disposed of before the file is opened
        // for reading, and after its status message has been used.
        auto exportFile = [&](FbxDocument* document, const std::string& path) {
            FbxExporter* exporter = FbxExporter::Create(manager_, "");
            const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
            const bool ok = id >= 0 && exporter->Initialize(path.c_str(), id, settings_) && exporter->Export(document);
            EXPECT_TRUE(ok) << exporter->GetStatus().Message();
            exporter->Dispose();
            std::ifstream in(path, std::ios::binary);
            return DumpFile(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        };
        FbxSurfaceLambert* source = FbxSurfaceLambert::Create(scene_, "Source");
        source->DiffuseColor.Set(diffuse);
        FbxObject* instance = source->Clone(FbxCloneInstance, scene_);
        ASSERT_NE(instance, nullptr);
        // Source and instance need different names, since the material lookup goes by name.
        instance->SetNameAndInitialName("Copy");
        const Dump first = exportFile(scene_, Path("first.fbx"));
        ASSERT_EQ(ValuesAt(first, "References/Reference"), std::vector<std::string>{"Reference_1 Internal"});

        // Generations in one manager: each read of the last file into a scene of its own.
        std::string last = Path("first.fbx");
        // Scenes from earlier generations stay alive and share the name "read", so a reference
        // resolved across the manager by name could land in the wrong one.
        std::vector<FbxScene*> reads;
        for (int generation = 1; generation <= 3; ++generation) {
            SCOPED_TRACE(generation);
            scene_ = FbxScene::Create(manager_, "read");
            reads.push_back(scene_);
            ASSERT_TRUE(Load(last)) << status_.Message();
            FbxSurfaceLambert* copy = FindMaterial(scene_, "Copy");
            ASSERT_NE(copy, nullptr);
            FbxObject* bound = copy->GetInstanceSource();
            ASSERT_NE(bound, nullptr);
            EXPECT_STREQ(bound->Name(), "Source");
            // The source read with this scene, not one of an earlier scene.
            ASSERT_NE(bound->GetDocument(), nullptr);
            EXPECT_EQ(bound->GetDocument()->GetRootDocument(), scene_);
            EXPECT_EQ(bound, FindMaterial(scene_, "Source"));
            // Stops short of the last entry, which is the current scene; in the first generation
            // there is nothing to compare.
            for (size_t i = 0; i + 1 < reads.size(); ++i)
                EXPECT_NE(bound, FindMaterial(reads[i], "Source")) << i;
            const FbxDouble3 back = copy->DiffuseColor.Get();
            for (int i = 0; i < 3; ++i)
                EXPECT_DOUBLE_EQ(back[i], diffuse[i]) << i;
            // Resolving the reference must not leave an additional document in the scene.
            EXPECT_EQ(DocumentsBelow(scene_), 1);
            const std::string next = Path("gen" + std::to_string(generation) + ".fbx");
            const Dump dump = exportFile(scene_, next);
            EXPECT_EQ(ValuesAt(dump, "References/Reference"), std::vector<std::string>{"Reference_1 Internal"});
            EXPECT_EQ(ValuesAt(dump, "References/Reference/Document"), ValuesAt(first, "References/Reference/Document"));
            // Just Source and Copy: a copy of the referenced material added on each round trip
            // would make this grow.
            EXPECT_EQ(ValuesAt(dump, "Objects/Material").size(), 2u);
            // The next generation reads what this one wrote, so an error that builds up over round
            // trips would show.
            last = next;
        }
    }
}

}
