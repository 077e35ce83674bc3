/*
 * Drives FbxExporter from Initialize through Export against a writer that the tests steer through
 * the global gScript. The fixture registers CreateScripted and ScriptedInfo for the "tst"
 * extension, so a path with that ending leads to a ScriptedWriter, which takes its orders from
 * gScript and leaves its observations there. A test sets the script first, then initializes and
 * exports, and last compares the exporter's status, the output and the counters. TearDown destroys
 * the manager before it checks that no writer is still alive.
 */
#include "io/exporter.h"

#include "fileio/fbx/stream/field_stream.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/writer_base.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/document_info.h"
#include "scene/scene.h"

#include "foundation/memory_byte_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// What the scripted writer does; reset before every test.
struct WriterScript {
    bool writeOk = true;
    bool closeOk = true;
    // Atomic because the test thread clears it while the worker thread spins on it in Write.
    std::atomic<bool> holdWrite{false};
    bool streams = false; // SupportsStreams
    // Observations.
    int liveWriters = 0;
    int writes = 0;
    std::string versionAtCreate;
    int writeOptionsCalls = 0;
    // The last settings pointer the writer saw, compared by identity, so a copy of the settings
    // would fail the tests.
    FbxIOSettings* settingsSeen = nullptr;
};
WriterScript gScript;

// Writes "scene <name>" to the file it creates.
class ScriptedWriter : public FbxWriterBase {
public:
    ScriptedWriter(FbxSdkManager& manager, int32_t id, FbxReturnStatus& status) : FbxWriterBase(manager, id, status)
    {
        // Paired with the decrement in the destructor, so a count of 0 means that each writer made
        // so far has been deleted.
        ++gScript.liveWriters;
    }
    ~ScriptedWriter() override
    {
        // FileClose sets file_ to null, so the handle is closed here only when no FileClose came
        // before.
        if (file_)
            std::fclose(file_);
        --gScript.liveWriters;
    }
    bool FileCreate(const char* name) override
    {
        // Captured at creation: a version set between Initialize and Export has to reach the
        // writer before the file is opened.
        gScript.versionAtCreate = GetExportVersion().CStr();
        gScript.settingsSeen = GetIOSettings();
        // Opening fails when the folder does not exist. No status is set here, so the "File not
        // created" that the tests expect has to come from outside the writer.
        file_ = std::fopen(name, "wb");
        return file_ != nullptr;
    }
    bool SupportsStreams() const override { return gScript.streams; }
    bool FileCreateOnStream(FbxByteStream* stream, void*) override
    {
        stream_ = stream;
        return true;
    }
    bool FileClose() override
    {
        // The stream case must come first: file_ is null then, and fclose must not be given a null
        // pointer. The stream itself is only let go, as it belongs to the caller.
        if (stream_) {
            stream_ = nullptr;
            return gScript.closeOk;
        }
        bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        // The file is really closed before the scripted answer counts, so a pretended close
        // failure leaves no open handle.
        return ok && gScript.closeOk;
    }
    bool IsFileOpen() override { return file_ != nullptr || stream_ != nullptr; }
    void ReadWriteOptions() override
    {
        ++gScript.writeOptionsCalls;
        gScript.settingsSeen = GetIOSettings();
    }
    bool Write(FbxDocument* document) override
    {
        // Runs on the thread that performs the export; an Export on the test's own thread would
        // never return while this is set.
        while (gScript.holdWrite)
            std::this_thread::yield();
        ++gScript.writes;
        if (!gScript.writeOk) {
            // CreateScripted gave the writer the exporter's status, which is where the test looks
            // for this text.
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Refused to write");
            return false;
        }
        const std::string line = std::string("scene ") + document->Name() + "\n";
        // A short write counts as a failure. For "MyScene" the line has 14 bytes: 6 for "scene ",
        // 7 for the name and 1 for the line end.
        if (stream_)
            return stream_->Write(line.data(), int(line.size())) == int(line.size());
        std::fprintf(file_, "%s", line.c_str());
        return true;
    }
    void PrepareScene(FbxScene*) override {}
    void RestoreScene(FbxScene*) override {}

private:
    FILE* file_ = nullptr;
    FbxByteStream* stream_ = nullptr;
};

FbxWriterBase* CreateScripted(FbxSdkManager& manager, FbxExporter& exporter, int32_t, int32_t id)
{
    return new (std::nothrow) ScriptedWriter(manager, id, exporter.GetStatus());
}

// The null entry ends the list, since no count travels with it.
const char* const kExtensions[] = {"tst", nullptr};
const char* const kDescriptions[] = {"Test writer (*.tst)", nullptr};

// Answers the registry's questions about the format. The FBX flag falls into the default branch
// and gives null, which fits the test's expectation that IsFbxFormat is false for this writer.
void* ScriptedInfo(int32_t kind, int32_t)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(kExtensions);
    case InfoDescriptions:
        return const_cast<char**>(kDescriptions);
    default:
        return nullptr;
    }
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The atomic member makes the struct impossible to assign, so it is destroyed and built
        // again in place. No worker may be running at this point.
        gScript.~WriterScript();
        new (&gScript) WriterScript;
        // The test's name in the folder keeps the tests of this fixture from seeing each other's
        // output.
        folder_ = std::filesystem::temp_directory_path() /
                  ("exporter_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        int32_t first = 0, count = 0;
        manager_->GetPluginRegistry()->RegisterWriter(CreateScripted, ScriptedInfo, first, count);
        settings_ = FbxIOSettings::Create(manager_, "IOSRoot");
        exporter_ = FbxExporter::Create(manager_, "");
        scene_ = FbxScene::Create(manager_, "MyScene");
        ASSERT_TRUE(settings_ && exporter_ && scene_);
    }
    void TearDown() override
    {
        // The count is read after the manager is gone because an exporter may rightly hold its
        // writer until then, as it does at the end of the LoadWriteOptions test.
        manager_->Destroy();
        EXPECT_EQ(gScript.liveWriters, 0);
        std::filesystem::remove_all(folder_);
    }
    std::string PathOf(const char* name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    FbxSdkManager* manager_ = nullptr;
    FbxIOSettings* settings_ = nullptr;
    FbxExporter* exporter_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(ExporterTest, ExportWritesOncePerCallAndCleansTheUrls)
{
    std::string path = PathOf("out.tst");
    // The "/./" is there to be cleaned away: both document URLs are later compared with the plain
    // path. With -1 as the writer id the extension decides.
    ASSERT_TRUE(exporter_->Initialize((folder_.string() + "/./out.tst").c_str(), -1, settings_));
    EXPECT_FALSE(exporter_->IsFbxFormat());
    EXPECT_TRUE(exporter_->SetExportVersion("V1", 3));
    ASSERT_TRUE(exporter_->Export(scene_));
    EXPECT_EQ(ReadAll(path), "scene MyScene\n");
    EXPECT_EQ(gScript.liveWriters, 0);
    EXPECT_EQ(gScript.versionAtCreate, "V1");
    EXPECT_EQ(gScript.settingsSeen, settings_);
    EXPECT_STREQ(scene_->DocumentInfo()->documentUrl.GetString().CStr(), path.c_str());
    EXPECT_STREQ(scene_->DocumentInfo()->srcDocumentUrl.GetString().CStr(), path.c_str());
    // A second Export needs no new Initialize. It gets a writer of its own, as the first one was
    // already gone.
    EXPECT_TRUE(exporter_->Export(scene_));
    EXPECT_EQ(gScript.writes, 2);
}

TEST_F(ExporterTest, FailuresAreReportedWithTheirReason)
{
    // The folder "missing" is never made, so the first two rows show that the built-in and the
    // scripted writer fail with the same message. In the "close fails" row Write succeeds and only
    // FileClose returns false, which must still turn the export into a failure.
    struct Case {
        const char* name;
        std::string path;
        int32_t writerId;
        bool writeOk;
        bool closeOk;
        bool document;
        int32_t code;
        const char* message;
    } cases[] = {
        {"built-in writer, unwritable path", PathOf("missing/a.fbx"), -1, true, true, true, 1, "File not created"},
        {"unwritable path", PathOf("missing/a.tst"), -1, true, true, true, 1, "File not created"},
        {"empty name", "", 17, true, true, true, 1, "File not created"},
        {"write refused", PathOf("a.tst"), -1, false, true, true, 1, "Refused to write"},
        {"close fails", PathOf("b.tst"), -1, true, false, true, 1, "Out of disk space"},
        {"no document", PathOf("c.tst"), -1, true, true, false, 3, "Invalid parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScript.writeOk = c.writeOk;
        gScript.closeOk = c.closeOk;
        // Succeeds in each row, even for an unwritable path or an empty name; the trouble surfaces
        // only in Export.
        EXPECT_TRUE(exporter_->Initialize(c.path.c_str(), c.writerId, settings_));
        EXPECT_FALSE(exporter_->Export(c.document ? scene_ : nullptr));
        EXPECT_EQ(exporter_->GetStatus().Code(), c.code);
        EXPECT_STREQ(exporter_->GetStatus().Message(), c.message);
        EXPECT_EQ(gScript.liveWriters, 0);
    }
    // The row without a document still leaves its file behind, so the file is created before the
    // null document is refused.
    EXPECT_TRUE(std::filesystem::exists(PathOf("c.tst")));
}

TEST_F(ExporterTest, DetectionAndCameraResolution)
{
    exporter_->Initialize("scene.fbx", -1, settings_);
    EXPECT_EQ(exporter_->FileFormat(), 0);
    EXPECT_TRUE(exporter_->IsFbxFormat());
    ASSERT_NE(exporter_->CurrentWriterVersions(), nullptr);

    FbxFileHeader* header = exporter_->FileHeaderInfo();
    ASSERT_NE(header, nullptr);
    // A width of 0 must leave the header without a resolution, even though the height of 480 is
    // usable.
    exporter_->SetCameraResolution("cam", "Fixed", 0, 480);
    EXPECT_FALSE(header->cameraResolution.present);
    exporter_->SetCameraResolution("cam", "Fixed", 640, 480);
    EXPECT_TRUE(header->cameraResolution.present);
    EXPECT_EQ(header->cameraResolution.width, 640);
}

TEST_F(ExporterTest, WorkerExportReportsOnceThenJoins)
{
    ASSERT_TRUE(exporter_->Initialize(PathOf("w.tst").c_str(), -1, nullptr));
    EXPECT_NE(exporter_->IOSettings(), nullptr);
    // Set before the export starts; otherwise the worker could finish before the first IsExporting
    // call.
    gScript.holdWrite = true;
    ASSERT_TRUE(exporter_->Export(scene_, true));
    bool result = false;
    EXPECT_TRUE(exporter_->IsExporting(result));
    gScript.holdWrite = false;
    // The call that first returns false also hands over the outcome in result.
    while (exporter_->IsExporting(result))
        std::this_thread::yield();
    EXPECT_TRUE(result);
    // Reset so that a second delivery would show: once the outcome has been reported, a further
    // call must leave result at false.
    result = false;
    EXPECT_FALSE(exporter_->IsExporting(result));
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadAll(PathOf("w.tst")), "scene MyScene\n");
    EXPECT_EQ(gScript.liveWriters, 0);
}

TEST_F(ExporterTest, StreamsTakeTheSceneOnlyWithWritersThatTakeStreams)
{
    // A stream has no file name to take an extension from, so the writer's id is looked up
    // beforehand.
    const int32_t id = manager_->GetPluginRegistry()->FindWriterByExtension("tst");
    ASSERT_GE(id, 0);
    for (bool streams : {false, true}) {
        SCOPED_TRACE(streams);
        gScript.streams = streams;
        MemoryByteStream stream;
        ASSERT_TRUE(exporter_->InitializeFromStream(&stream, nullptr, id, settings_));
        // InitializeFromStream accepts both kinds of writer; one without stream support is refused
        // only here, and nothing reaches the stream.
        EXPECT_EQ(exporter_->Export(scene_), streams);
        EXPECT_EQ(stream.data, streams ? "scene MyScene\n" : "");
        if (streams)
            EXPECT_EQ(gScript.liveWriters, 0);
        else
            EXPECT_TRUE(exporter_->GetStatus().Failed());
    }
}

TEST_F(ExporterTest, LoadWriteOptionsMakesTheWriterWithTheSettings)
{
    ASSERT_TRUE(exporter_->Initialize(PathOf("opts.tst").c_str(), -1, settings_));
    EXPECT_TRUE(exporter_->LoadWriteOptions());
    EXPECT_EQ(gScript.writeOptionsCalls, 1);
    EXPECT_EQ(gScript.settingsSeen, settings_);
    // The writer stays alive after its options are loaded, and the second call must find it again
    // instead of making another.
    EXPECT_EQ(gScript.liveWriters, 1);
    EXPECT_TRUE(exporter_->LoadWriteOptions()); // the same writer again
    EXPECT_EQ(gScript.liveWriters, 1);
    EXPECT_FALSE(std::filesystem::exists(PathOf("opts.tst"))) << "options alone create no file";

    FbxExporter* other = FbxExporter::Create(manager_, "");
    // Neither the null stream nor an id without a writer is refused here; the error appears when
    // LoadWriteOptions needs the writer.
    ASSERT_TRUE(other->InitializeFromStream(nullptr, nullptr, 9999, settings_));
    EXPECT_FALSE(other->LoadWriteOptions());
    EXPECT_STREQ(other->GetStatus().Message(), "File not created");
}

} // namespace
