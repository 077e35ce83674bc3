// Instances both ways: the objects that members instance are listed under "References", the
// instances name them with "ReferenceTo", and a read gives back instances that follow their
// source's values, whether the source lives in the written document or in another one.
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory_byte_stream.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "scene/document_info.h"
#include "scene/shading/surface_lambert.h"

#include <fstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

constexpr const char* kOptCollapse = "Export|AdvOptGrp|Fbx|COLLAPSE EXTERNALS";
const FbxDouble3 kSourceDiffuse{{0.2, 0.4, 0.6}};

class ReferencesTest : public ReaderTest {
protected:
    // Exports the document to that file and returns the bytes written.
    std::string ExportFile(FbxDocument* document, const char* description, const std::string& path,
                           const char* version = nullptr)
    {
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        bool ok = id >= 0 && exporter->Initialize(path.c_str(), id, settings_);
        if (ok && version)
            exporter->SetExportVersion(version, 0);
        ok = ok && exporter->Export(document);
        EXPECT_TRUE(ok) << exporter->GetStatus().Message();
        exporter->Dispose();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A material of that name in the document or any document below it.
    static FbxSurfaceLambert* FindMaterial(FbxDocument* document, const char* name, int depth = 0)
    {
        for (int32_t i = 0; document && depth < 8 && i < document->SourceObjectCount(); ++i) {
            FbxObject* o = document->SourceObjectAt(i);
            if (o && o->Is<FbxSurfaceLambert>() && std::string(o->Name()) == name)
                return static_cast<FbxSurfaceLambert*>(o);
            if (o && o->Is<FbxDocument>()) {
                if (FbxSurfaceLambert* found = FindMaterial(static_cast<FbxDocument*>(o), name, depth + 1))
                    return found;
            }
        }
        return nullptr;
    }

    // A source material in `home` with its own diffuse colour, and its instance in the scene.
    FbxSurfaceLambert* AddInstancedMaterial(FbxDocument* home)
    {
        FbxSurfaceLambert* source = FbxSurfaceLambert::Create(home, "Source");
        source->DiffuseColor.Set(kSourceDiffuse);
        auto* copy = static_cast<FbxSurfaceLambert*>(source->Clone(FbxCloneInstance, scene_));
        copy->SetNameAndInitialName("Copy");
        return copy;
    }

    // Reads the file into a fresh scene (of a new manager unless sameManager) and checks that
    // "Copy" instances "Source" with its values. A new manager matters for references to other
    // files: they are looked for in the manager's other documents, which have the same names.
    void ExpectInstanceBack(const std::string& path, const char* sourceDocument, bool sameManager = false)
    {
        if (sameManager)
            scene_ = FbxScene::Create(manager_, "read");
        else
            NewManager();
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxSurfaceLambert* copy = FindMaterial(scene_, "Copy");
        ASSERT_NE(copy, nullptr);
        FbxObject* source = copy->GetInstanceSource();
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(source->Name(), "Source");
        ASSERT_NE(source->GetDocument(), nullptr);
        EXPECT_STREQ(source->GetDocument()->Name(), sourceDocument);
        const FbxDouble3 diffuse = copy->DiffuseColor.Get();
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(diffuse[i], kSourceDiffuse[i]) << i;
    }

    // The records of the sections that carry instances, for comparing two writes.
    static std::vector<std::string> InstanceRecords(const std::string& bytes)
    {
        std::vector<std::string> out;
        for (const DumpLine& line : DumpFile(bytes)) {
            if (line.path.rfind("References", 0) == 0 || line.path.rfind("Objects/Material", 0) == 0)
                out.push_back(line.path + ": " + line.values);
        }
        return out;
    }
};

struct FormatCase {
    const char* description;
    const char* file;
};
const FormatCase kFormatCases[] = {{kAscii, "a.fbx"}, {kBinary, "b.fbx"}};

TEST_F(ReferencesTest, InstanceOfTheSameDocumentKeepsItsSourceValues)
{
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.description);
        NewManager();
        AddInstancedMaterial(scene_);
        FbxScene* written = scene_;
        const std::string bytes = ExportFile(written, c.description, Path(c.file));
        const Dump dump = DumpFile(bytes);
        // The source is listed once, as an object of the written document, and the instance
        // names that entry.
        EXPECT_EQ(ValuesAt(dump, "References/Reference"), std::vector<std::string>{"Reference_1 Internal"});
        const std::vector<std::string> object = ValuesAt(dump, "References/Reference/Object");
        ASSERT_EQ(object.size(), 1u);
        EXPECT_NE(object[0].find(" Material::Source"), std::string::npos) << object[0];
        EXPECT_EQ(FirstAt(dump, "References/Reference/DocumentPath"), "scene");
        const std::vector<std::string> materials = ValuesAt(dump, "Objects/Material");
        ASSERT_EQ(materials.size(), 2u);
        EXPECT_NE(materials[1].find("Material::Copy  ReferenceTo Reference_1"), std::string::npos) << materials[1];

        ExpectInstanceBack(Path(c.file), "scene");
        // Written again under the same file name, so that the document's own address, which
        // is listed too, reads the same.
        std::filesystem::create_directories(dir_ / "again");
        // Written again, the instance gives the same records.
        const std::string again = ExportFile(scene_, c.description, Path(std::string("again/") + c.file));
        EXPECT_EQ(InstanceRecords(again), InstanceRecords(bytes));
    }
}

TEST_F(ReferencesTest, InstanceOfAnotherDocumentComesBackWithItsSource)
{
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.description);
        NewManager();
        FbxDocument* library = FbxDocument::Create(manager_, "Library");
        AddInstancedMaterial(library);
        const std::string bytes = ExportFile(scene_, c.description, Path(c.file));
        const Dump dump = DumpFile(bytes);
        // The source is written into the file below "Externals", so it is listed as ours.
        EXPECT_EQ(ValuesAt(dump, "References/Reference"), std::vector<std::string>{"Reference_1 Internal"});
        EXPECT_EQ(FirstAt(dump, "References/Reference/DocumentPath"), "scene Externals Library");
        // Moved back after the write.
        EXPECT_EQ(FindMaterial(library, "Source")->GetDocument(), library);

        ExpectInstanceBack(Path(c.file), "Library");
        // Over the file read: the mirror keeps that file as its address, listed relative to
        // the output's folder.
        const std::string again = ExportFile(scene_, c.description, Path(c.file));
        EXPECT_EQ(InstanceRecords(again), InstanceRecords(bytes));
    }
}

// Documents in the tree below the document, itself included.
int32_t DocumentsBelow(FbxDocument* document, int depth = 0)
{
    int32_t count = 1;
    for (int32_t i = 0; depth < 16 && i < document->SourceObjectCount(); ++i)
        if (FbxObject* o = document->SourceObjectAt(i); o && o->Is<FbxDocument>() && o != document)
            count += DocumentsBelow(static_cast<FbxDocument*>(o), depth + 1);
    return count;
}

// A file's instance of an object the file itself carries (below its own "Externals") is bound to
// that object of the document being read, even while the manager holds another scene read from
// the same file; the next write then lists the same entry, not a second nest of the tree.
TEST_F(ReferencesTest, AFilesOwnReferenceStaysInTheDocumentRead)
{
    const struct {
        const char* description;
        const char* version;
    } cases[] = {{kAscii, "FBX201900"}, {kBinary, "FBX201900"}, {kAscii, "FBX201400"}, {kBinary, "FBX201400"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " " + c.version);
        NewManager();
        FbxDocument* library = FbxDocument::Create(manager_, "library");
        AddInstancedMaterial(library);
        const std::string first = ExportFile(scene_, c.description, Path("first.fbx"), c.version);
        const std::string listed = FirstAt(DumpFile(first), "References/Reference/DocumentPath");
        EXPECT_EQ(listed, "scene Externals library");

        // Generations in one manager: each read of the last file into a scene of its own.
        std::string last = Path("first.fbx");
        std::vector<FbxScene*> reads;
        for (int generation = 1; generation <= 3; ++generation) {
            SCOPED_TRACE(generation);
            scene_ = FbxScene::Create(manager_, "read");
            reads.push_back(scene_);
            ASSERT_TRUE(Load(last)) << status_.Message();
            FbxSurfaceLambert* copy = FindMaterial(scene_, "Copy");
            ASSERT_NE(copy, nullptr);
            FbxObject* source = copy->GetInstanceSource();
            ASSERT_NE(source, nullptr);
            EXPECT_STREQ(source->Name(), "Source");
            // The source read with this scene, not one of an earlier scene.
            ASSERT_NE(source->GetDocument(), nullptr);
            EXPECT_EQ(source->GetDocument()->GetRootDocument(), scene_);
            EXPECT_EQ(source, FindMaterial(scene_, "Source"));
            for (size_t i = 0; i + 1 < reads.size(); ++i)
                EXPECT_NE(source, FindMaterial(reads[i], "Source")) << i;
            // The scene, its "Externals" and the library.
            EXPECT_EQ(DocumentsBelow(scene_), 3);
            const std::string next = Path("gen" + std::to_string(generation) + ".fbx");
            const Dump dump = DumpFile(ExportFile(scene_, c.description, next, c.version));
            EXPECT_EQ(ValuesAt(dump, "References/Reference"), std::vector<std::string>{"Reference_1 Internal"});
            EXPECT_EQ(ValuesAt(dump, "References/Reference/DocumentPath"), std::vector<std::string>{listed});
            EXPECT_EQ(ValuesAt(dump, "Objects/Material").size(), 2u);
            last = next;
        }
    }
}

TEST_F(ReferencesTest, UncollapsedSourceIsListedAsExternalAndFoundAgain)
{
    settings_->SetBool(kOptCollapse, false);
    FbxDocument* library = FbxDocument::Create(manager_, "Library");
    library->DocumentInfo()->srcDocumentUrl.Set(FbxText(Path("libs/library.fbx").c_str()));
    AddInstancedMaterial(library);
    const std::string bytes = ExportFile(scene_, kAscii, Path("scene.fbx"));
    const Dump dump = DumpFile(bytes);
    EXPECT_EQ(ValuesAt(dump, "References/FilePathUrl"), std::vector<std::string>{"libs/library.fbx"});
    EXPECT_EQ(FirstAt(dump, "References/FilePathUrl/ObjectType"), "Document");
    EXPECT_EQ(FirstAt(dump, "References/FilePathUrl/DocumentPath"), "Library");
    EXPECT_EQ(ValuesAt(dump, "References/Reference"), std::vector<std::string>{"Reference_1 External"});
    // No id: the object is found again by name in the other document.
    EXPECT_EQ(FirstAt(dump, "References/Reference/Object"), "Material::Source");
    EXPECT_EQ(ValuesAt(dump, "Objects/Material").size(), 1u);

    // The library is still loaded in this manager: the instance finds its source there.
    ExpectInstanceBack(Path("scene.fbx"), "Library", true);
    EXPECT_EQ(FindMaterial(scene_, "Copy")->GetInstanceSource(), FindMaterial(library, "Source"));
}

TEST_F(ReferencesTest, InstanceOfAnObjectWithoutDocumentIsLeftOut)
{
    // Without the collapse, which has no document to mirror such a source in.
    settings_->SetBool(kOptCollapse, false);
    auto* loose = FbxSurfaceLambert::Create(manager_, "Loose");
    auto* copy = static_cast<FbxSurfaceLambert*>(loose->Clone(FbxCloneInstance, scene_));
    ASSERT_NE(copy, nullptr);
    copy->SetNameAndInitialName("Copy");
    FbxSurfaceLambert::Create(scene_, "Plain");
    const Dump dump = DumpFile(ExportFile(scene_, kAscii, Path("loose.fbx")));
    EXPECT_TRUE(ValuesAt(dump, "References/Reference").empty());
    // The refused record is ended whole; the file reads on past it.
    const std::vector<std::string> materials = ValuesAt(dump, "Objects/Material");
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0].find("ReferenceTo"), std::string::npos);
    scene_ = FbxScene::Create(manager_, "read");
    ASSERT_TRUE(Load(Path("loose.fbx"))) << status_.Message();
    EXPECT_NE(FindMaterial(scene_, "Plain"), nullptr);
}

} // namespace
