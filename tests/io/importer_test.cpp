/*
 * Drives FbxImporter through a reader that the tests steer through the global gScript. The fixture
 * registers the same ScriptedReader for "tst", which carries the FBX flag, and for "tso", which
 * does not. Initialize creates and opens the reader, Import then reads and closes, and the tests
 * compare the importer's status, version, takes and URLs with what was scripted. The reader's
 * constructor already reads part of the script, so takes, scene information and the choice of
 * status must be set before Initialize.
 */
#include "io/importer.h"

#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/reader_base.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/document_info.h"
#include "scene/scene.h"

#include "foundation/memory_block_file.h"
#include "foundation/memory_byte_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// What the scripted reader does; reset before every test.
struct ReaderScript {
    bool openOk = true;
    int32_t openFailCode = 0; // set into the status when the open fails (0: nothing)
    bool ownStatus = false;   // report into a status of its own, not the importer's
    // The version the reader reports. Above 7 the importer refuses the file, and a major version
    // of 3 is expected to come out as 5.0.0.
    int32_t major = 7, minor = 4, revision = 0;
    bool readOk = true;
    int32_t readFailCode = 0;
    bool closeOk = true;
    int takeCount = 0;
    // Atomic because the worker spins on it in Read while another thread clears it.
    std::atomic<bool> holdRead{false}; // Read waits while set
    bool streams = false;              // SupportsStreams
    const char* infoTitle = nullptr;   // a scene information with this title and embedded URL
    const char* infoEmbedded = "";
    // Observations.
    uint32_t openFlags = 0;
    FbxIOSettings* settingsSeen = nullptr;
    std::string openedName;
    FbxByteStream* openedStream = nullptr;
    int readOptionsCalls = 0;
    bool lastParseFlag = false;
    int liveReaders = 0;
};
ReaderScript gScript;

class ScriptedReader : public FbxReaderBase {
public:
    ScriptedReader(FbxSdkManager& manager, int32_t id, FbxReturnStatus& status)
        : FbxReaderBase(manager, id, gScript.ownStatus ? own_ : status)
    {
        ++gScript.liveReaders;
        for (int i = 0; i < gScript.takeCount; ++i) {
            auto* take = new (std::nothrow) FbxTakeRecord;
            take->name = ("Take" + std::to_string(i)).c_str();
            take->importName = take->name;
            // Take0 is selected, Take1 is not, Take2 is again, so a test can tell whether the flag
            // arrives with the right take.
            take->selected = i % 2 == 0;
            takes_.Add(take);
        }
        // Without a title there is no information object, and GetSceneInfo answers null.
        if (gScript.infoTitle) {
            info_ = FbxDocumentInfo::Create(&manager, "");
            info_->title = gScript.infoTitle;
            info_->embeddedUrl.SetString(gScript.infoEmbedded);
        }
    }
    ~ScriptedReader() override
    {
        --gScript.liveReaders;
        // The array holds bare pointers and the reader owns the takes, so records reached through
        // GetTakeInfo end with the reader.
        for (FbxTakeRecord* take : takes_)
            delete take;
        if (info_)
            info_->Dispose();
    }
    bool SupportsStreams() const override { return gScript.streams; }
    // A refusal sets no reason, so the importer has to come up with "Unknown error" by itself.
    bool FileOpenFromStream(FbxByteStream* stream, void*) override
    {
        gScript.openedStream = stream;
        open_ = gScript.openOk;
        return open_;
    }
    FbxDocumentInfo* GetSceneInfo() override { return info_; }
    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override
    {
        major = gScript.major;
        minor = gScript.minor;
        revision = gScript.revision;
        return true;
    }
    bool FileOpenWithFlags(const char* name, uint32_t flags) override
    {
        gScript.openFlags = flags;
        // Captured at the open: the importer must have attached its settings to the reader by
        // then.
        gScript.settingsSeen = GetIOSettings();
        // Both ways of opening a name end in FileOpen, so the name and the scripted outcome are
        // handled in one place.
        return FileOpen(name);
    }
    bool FileOpen(const char* name) override
    {
        gScript.openedName = name;
        open_ = gScript.openOk;
        // With a code of 0 the open fails silently, which tests that the importer still reports an
        // error.
        if (!open_ && gScript.openFailCode)
            GetStatus().SetCode(gScript.openFailCode);
        return open_;
    }
    bool FileClose() override
    {
        // The reader counts as closed even when the scripted close reports a failure.
        open_ = false;
        return gScript.closeOk;
    }
    bool IsFileOpen() override { return open_; }
    bool ReadOptions(bool parse) override
    {
        ++gScript.readOptionsCalls;
        gScript.lastParseFlag = parse;
        // Leaves the current take's name in the settings, where ActiveAnimStackName is expected to
        // find it. The fixture adds the reader option groups beforehand so that this path exists.
        if (GetIOSettings())
            GetIOSettings()->SetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText("Take1"));
        return true;
    }
    // Puts nothing into the document, so whatever the tests find on the scene afterwards was set
    // by the importer.
    bool Read(FbxDocument*) override
    {
        while (gScript.holdRead)
            std::this_thread::yield();
        // A failed read with code 0 gives no reason; the importer must then end with code 1 on its
        // own.
        if (!gScript.readOk && gScript.readFailCode)
            GetStatus().SetCode(gScript.readFailCode);
        return gScript.readOk;
    }
    FbxDynArray<FbxTakeRecord*>* GetTakeInfo() override { return &takes_; }

private:
    // Receives the reader's reports when ownStatus is set, so the importer's status hears nothing
    // from the reader.
    FbxReturnStatus own_;
    FbxDynArray<FbxTakeRecord*> takes_;
    FbxDocumentInfo* info_ = nullptr;
    bool open_ = false;
};

FbxReaderBase* CreateScripted(FbxSdkManager& manager, FbxImporter& importer, int32_t, int32_t id)
{
    // Serves both registered formats; nothing in the reader depends on which of them was chosen.
    return new (std::nothrow) ScriptedReader(manager, id, importer.GetStatus());
}

const uint8_t kFbxFlag = 1;
const char* const kFbxLikeExtensions[] = {"tst", nullptr};
const char* const kFbxLikeDescriptions[] = {"Test FBX-like (*.tst)", nullptr};
const char* const kOtherExtensions[] = {"tso", nullptr};
const char* const kOtherDescriptions[] = {"Test other (*.tso)", nullptr};

// Differs from OtherInfo in kind only by answering InfoFbxFlag, and that answer is what makes
// IsFbxFormat true for "tst" and false for "tso".
void* FbxLikeInfo(int32_t kind, int32_t)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(kFbxLikeExtensions);
    case InfoDescriptions:
        return const_cast<char**>(kFbxLikeDescriptions);
    case InfoFbxFlag:
        // The answer is the address of the flag, so the flag must outlive the call; it is a
        // constant at namespace scope.
        return const_cast<uint8_t*>(&kFbxFlag);
    default:
        return nullptr;
    }
}

void* OtherInfo(int32_t kind, int32_t)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(kOtherExtensions);
    case InfoDescriptions:
        return const_cast<char**>(kOtherDescriptions);
    default:
        return nullptr;
    }
}

class ImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rebuilt in place because the atomic member rules out assignment. No worker may still be
        // using the script.
        gScript.~ReaderScript();
        new (&gScript) ReaderScript;
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        int32_t first = 0, count = 0;
        // first and count are only output slots that the registration fills; the tests look up an
        // id by extension when they need one.
        manager_->GetPluginRegistry()->RegisterReader(CreateScripted, FbxLikeInfo, first, count);
        manager_->GetPluginRegistry()->RegisterReader(CreateScripted, OtherInfo, first, count);
        settings_ = FbxIOSettings::Create(manager_, "IOSRoot");
        ASSERT_NE(settings_, nullptr);
        // The FBX option group, where the readers leave the current take's name.
        manager_->GetPluginRegistry()->AddReaderOptions(*settings_);
        importer_ = FbxImporter::Create(manager_, "");
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_TRUE(settings_ && importer_ && scene_);
    }
    void TearDown() override
    {
        // Ends the importer along with the manager, and its reader must go too, which the count
        // after this line confirms.
        manager_->Destroy();
        EXPECT_EQ(gScript.liveReaders, 0);
    }

    FbxSdkManager* manager_ = nullptr;
    FbxIOSettings* settings_ = nullptr;
    FbxImporter* importer_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(ImporterTest, InitializeFailuresLeaveTheirReason)
{
    // The row for version 8 has to stay last, because the check after the loop reads the version
    // left by the last refused file.
    struct Case {
        const char* name;
        const char* path;
        int32_t major;
        bool openOk;
        int32_t openFailCode;
        bool ownStatus;
        int32_t code;
        const char* message;
    } cases[] = {
        {"empty name", "", 7, true, 0, false, 1, "Uninitialized filename"},
        {"native reader gives none", "scene.fbx", 7, true, 0, false, 1, "Unexpected file type"},
        {"unknown extension uses native", "scene.xyz", 7, true, 0, false, 1, "Unexpected file type"},
        {"reader's own reason", "a.tst", 7, false, 7, false, 7, "Invalid file"},
        {"reader that says nothing", "a.tst", 7, false, 0, true, 1, "Unknown error"},
        {"version above 7", "a.tst", 8, true, 0, false, 6, "FBX File version 8 is not supported in this product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScript.major = c.major;
        gScript.openOk = c.openOk;
        gScript.openFailCode = c.openFailCode;
        gScript.ownStatus = c.ownStatus;
        // Each row uses the same importer, so a failure must not keep the next Initialize from
        // starting anew.
        EXPECT_FALSE(importer_->Initialize(c.path, -1, settings_));
        EXPECT_EQ(importer_->GetStatus().Code(), c.code);
        EXPECT_STREQ(importer_->GetStatus().Message(), c.message);
        // A refused reader is deleted at once. In the version row it had already opened the file
        // successfully.
        EXPECT_EQ(gScript.liveReaders, 0);
    }
    // The version of a refused file stays readable for the report.
    int32_t major = 0, minor = 0, revision = 0;
    importer_->FileVersion(major, minor, revision);
    EXPECT_EQ(major, 8);
}

TEST_F(ImporterTest, OpenedFileAnswersBeforeImport)
{
    gScript.takeCount = 2;
    ASSERT_TRUE(importer_->Initialize("dir/./a.tst", -1, settings_));
    // The reader gets the name exactly as given; only the URL stored in the scene after the import
    // is cleaned to "dir/a.tst".
    EXPECT_EQ(gScript.openedName, "dir/./a.tst");
    EXPECT_EQ(gScript.openFlags, 2u);
    EXPECT_EQ(gScript.settingsSeen, settings_);
    EXPECT_TRUE(importer_->IsFbxFormat());
    int32_t major = 0, minor = 0, revision = 0;
    importer_->FileVersion(major, minor, revision);
    // 7.4.0 packed into one number: 7 * 100 + 4 * 10 + 0 = 740.
    EXPECT_EQ(major * 100 + minor * 10 + revision, 740);
    ASSERT_EQ(importer_->AnimStackCount(), 2);
    EXPECT_STREQ(importer_->TakeRecordAt(1)->name.CStr(), "Take1");
    EXPECT_FALSE(importer_->TakeRecordAt(1)->selected);
    // Two takes have indexes 0 and 1, so 2 is the first one out of range and must give null.
    EXPECT_EQ(importer_->TakeRecordAt(2), nullptr);
    // This name is written by the scripted ReadOptions. The test never loads the options itself,
    // so the importer must have done it along the way.
    EXPECT_STREQ(importer_->ActiveAnimStackName().CStr(), "Take1");
    // An arbitrary start value that shows whether a failed query leaves the argument alone.
    int32_t timeMode = 99;
    EXPECT_FALSE(importer_->GetFrameRate(timeMode));
    EXPECT_EQ(timeMode, 99);
    FbxAxes axes;
    FbxUnit unit;
    EXPECT_TRUE(importer_->GetAxisInfo(&axes, &unit));
    EXPECT_TRUE(axes == FbxAxes::Predefined(1));
    EXPECT_FALSE(importer_->GetAxisInfo(nullptr, &unit));
    // False although IsFbxFormat is true: the FBX flag of a plug-in reader does not make its
    // extension native.
    EXPECT_FALSE(importer_->IsNativeExtension());

    ASSERT_TRUE(importer_->Import(scene_));
    ASSERT_NE(scene_->DocumentInfo(), nullptr);
    EXPECT_STREQ(scene_->DocumentInfo()->srcDocumentUrl.GetString().CStr(), "dir/a.tst");
}

TEST_F(ImporterTest, OldVersionsReadAsFiveAndOtherFormatsAreNotFbx)
{
    gScript.major = 3;
    ASSERT_TRUE(importer_->Initialize("old.tso", -1, settings_));
    EXPECT_FALSE(importer_->IsFbxFormat());
    // Minor and revision start at 1 so that they must be overwritten. The scripted 3.4.0 has to
    // come out as 5.0.0, with the 4 dropped as well.
    int32_t major = 0, minor = 1, revision = 1;
    importer_->FileVersion(major, minor, revision);
    EXPECT_EQ(major * 100 + minor * 10 + revision, 500);
}

TEST_F(ImporterTest, FailedImportsKeepTheReasonAndTheSourceUrl)
{
    // The last row reads successfully and fails only on closing, which must still fail the import.
    struct Case {
        const char* name;
        bool readOk;
        int32_t readFailCode;
        bool closeOk;
        int32_t code;
    } cases[] = {
        {"wrong password", false, 5, true, 5},
        {"reader without a reason", false, 0, true, 1},
        {"close fails after the read", true, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScript.readOk = c.readOk;
        gScript.readFailCode = c.readFailCode;
        gScript.closeOk = c.closeOk;
        // Opened again for each row, since every import here starts from a freshly opened file.
        ASSERT_TRUE(importer_->Initialize("x/../b.tst", -1, settings_));
        EXPECT_FALSE(importer_->Import(scene_));
        EXPECT_EQ(importer_->GetStatus().Code(), c.code);
        // The source URL is in place although the import failed, and "x/../b.tst" has been reduced
        // to "b.tst".
        EXPECT_STREQ(scene_->DocumentInfo()->srcDocumentUrl.GetString().CStr(), "b.tst");
    }
    ASSERT_TRUE(importer_->Initialize("b.tst", -1, settings_));
    EXPECT_FALSE(importer_->Import(nullptr));
    EXPECT_TRUE(importer_->GetStatus().Failed());
}

TEST_F(ImporterTest, TakeQueriesWithoutAFileFail)
{
    // No Initialize has run here, so the count is 0 and the status tells why.
    EXPECT_EQ(importer_->AnimStackCount(), 0);
    EXPECT_STREQ(importer_->GetStatus().Message(), "Uninitialized filename");
    EXPECT_EQ(importer_->SceneInfo(), nullptr);
    EXPECT_STREQ(importer_->ActiveAnimStackName().CStr(), "");
}

TEST_F(ImporterTest, SettingsAreBorrowedOrMadeOnce)
{
    // With null settings the importer makes its own. The name "IOSRoot" is also that of the
    // fixture's object, so only the pointers tell the two apart.
    ASSERT_TRUE(importer_->Initialize("a.tst", -1, nullptr));
    FbxIOSettings* own = importer_->IOSettings();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, settings_);
    EXPECT_STREQ(own->Name(), "IOSRoot");
    // The settings made by the importer must exist before the reader opens the file, which is when
    // this pointer was recorded.
    EXPECT_EQ(gScript.settingsSeen, own);
    importer_->SetIOSettings(settings_);
    EXPECT_EQ(importer_->IOSettings(), settings_);
    // A null given through SetIOSettings drops the borrowed settings and makes no replacement.
    importer_->SetIOSettings(nullptr);
    EXPECT_EQ(importer_->IOSettings(), nullptr);
    // Without a drop an importer with no settings gets a fresh own tree.
    importer_->AttachIOSettings(nullptr, false);
    EXPECT_NE(importer_->IOSettings(), nullptr);
}

TEST_F(ImporterTest, WorkerImportReportsOnceThenJoins)
{
    ASSERT_TRUE(importer_->Initialize("a.tst", -1, settings_));
    // Set before the import starts, or the worker might be done before IsImporting is first asked.
    gScript.holdRead = true;
    ASSERT_TRUE(importer_->Import(scene_, true));
    bool result = false;
    EXPECT_TRUE(importer_->IsImporting(result));
    gScript.holdRead = false;
    // The call that ends the loop also fills result, and it does so once; the next call must leave
    // the reset value alone.
    while (importer_->IsImporting(result))
        std::this_thread::yield();
    EXPECT_TRUE(result);
    result = false;
    EXPECT_FALSE(importer_->IsImporting(result));
    EXPECT_FALSE(result);
    EXPECT_FLOAT_EQ(importer_->GetProgress(), 100.0f);

    // A worker still running when the importer goes is joined first.
    gScript.holdRead = true;
    ASSERT_TRUE(importer_->Import(scene_, true));
    // Dispose blocks the test's thread until the worker is done, so another thread has to release
    // the reader or both would wait forever. The delay gives Dispose time to begin while Read is
    // still spinning.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gScript.holdRead = false;
    });
    // The importer must not be used after this; TearDown later destroys only the manager.
    importer_->Dispose();
    // A std::thread must be joined before it is destroyed, and the script must not be touched by
    // it once the test ends.
    release.join();
}

TEST_F(ImporterTest, StreamsOpenOnlyWithReadersThatTakeThem)
{
    // A stream has no extension to detect a format from, so the id is found first and passed in.
    const int32_t id = manager_->GetPluginRegistry()->FindReaderByExtension("tst");
    ASSERT_GE(id, 0);
    MemoryByteStream stream;
    struct Case {
        const char* name;
        FbxByteStream* stream;
        int32_t formatId;
        bool streams;
        bool openOk;
        bool ok;
        const char* message;
    } cases[] = {
        {"no stream", nullptr, id, true, true, false, "Uninitialized filename"},
        {"reader without streams", &stream, id, false, true, false, "Reader doesn't support streams"},
        {"reader refuses", &stream, id, true, false, false, "Unknown error"},
        {"opened", &stream, id, true, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script changes before the call because the importer asks for stream support and
        // opens the stream inside InitializeFromStream.
        gScript.streams = c.streams;
        gScript.openOk = c.openOk;
        gScript.openedStream = nullptr;
        EXPECT_EQ(importer_->InitializeFromStream(c.stream, nullptr, c.formatId, settings_), c.ok);
        if (c.ok) {
            EXPECT_EQ(gScript.openedStream, &stream);
            ASSERT_TRUE(importer_->Import(scene_));
        } else {
            EXPECT_STREQ(importer_->GetStatus().Message(), c.message);
        }
        // After a good import the reader stays alive with the importer, while a refused one is
        // gone at once. The "opened" row expects exactly 1, so no earlier reader may linger
        // either.
        EXPECT_EQ(gScript.liveReaders, c.ok ? 1 : 0);
    }
}

TEST_F(ImporterTest, AFileObjectIsTakenOverEvenWhenNoReaderOpensIt)
{
    // Format 0 is the native FBX reader, not built: the importer still owns and frees the file
    // object (the sanitizer sees a leak or a double free).
    std::string data = "neutral bytes";
    auto* file = new (std::nothrow) MemoryBlockFile;
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Attach(data.data(), data.size()));
    // There is no delete in the test: from this call on the importer owns the object, even though
    // it returns false.
    EXPECT_FALSE(importer_->InitializeFromFile(file, settings_));
    EXPECT_STREQ(importer_->GetStatus().Message(), "Unexpected file type");
    EXPECT_FALSE(importer_->InitializeFromFile(nullptr, settings_));
}

TEST_F(ImporterTest, LoadReadOptionsOpensWhenNeededAndCollectsTakes)
{
    // Without an Initialize there is no name to open, so the call fails instead of creating a
    // reader.
    EXPECT_FALSE(importer_->LoadReadOptions(0)) << "nothing to open";
    gScript.takeCount = 3;
    ASSERT_TRUE(importer_->Initialize("a.tst", -1, settings_));
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Compared with the count before the call, because the reader's options may already have
        // been read during Initialize.
        const int before = gScript.readOptionsCalls;
        EXPECT_TRUE(importer_->LoadReadOptions(mode));
        EXPECT_EQ(gScript.readOptionsCalls, before + 1);
        // Mode 0 asks the reader to parse and mode 1 does not.
        EXPECT_EQ(gScript.lastParseFlag, mode == 0);
        // Still 3 after the second call: the takes are collected anew and not appended, which
        // would give 6.
        EXPECT_EQ(importer_->AnimStackCount(), 3);
    }
}

TEST_F(ImporterTest, SceneInformationIsCopiedButTheEmbeddedFolderKept)
{
    // An empty embedded URL is filled from the file's information, while "kept.fbm" must survive
    // the import.
    struct Case {
        const char* before; // the document's embedded URL before the import
        const char* after;
    } cases[] = {
        {"", "from/file.fbm"},
        {"kept.fbm", "kept.fbm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        FbxScene* scene = FbxScene::Create(manager_, "target");
        ASSERT_NE(scene, nullptr);
        FbxDocumentInfo* own = scene->DocumentInfo();
        // A scene may start without document information, and the row needs an object to hold the
        // earlier URL.
        if (!own) {
            own = FbxDocumentInfo::Create(manager_, "");
            ASSERT_NE(own, nullptr);
            manager_->UnregisterObject(own);
            scene->SetDocumentInfo(own);
        }
        own->embeddedUrl.SetString(c.before);
        // The reader's constructor builds its information object from these two, so they must be
        // set before Initialize.
        gScript.infoTitle = "Title from the file";
        gScript.infoEmbedded = "from/file.fbm";
        ASSERT_TRUE(importer_->Initialize("a.tst", -1, settings_));
        ASSERT_TRUE(importer_->Import(scene));
        // Fetched again instead of reusing own, so the checks hold whether or not the import
        // replaced the object.
        FbxDocumentInfo* info = scene->DocumentInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->title.CStr(), "Title from the file");
        EXPECT_STREQ(info->embeddedUrl.GetString().CStr(), c.after);
        // This URL comes from the name that was opened; the reader's information object never sets
        // one.
        EXPECT_STREQ(info->srcDocumentUrl.GetString().CStr(), "a.tst");
        // Each row makes its own scene, so an embedded URL from the first row cannot reach the
        // second.
        scene->Dispose(true);
    }
}

} // namespace
