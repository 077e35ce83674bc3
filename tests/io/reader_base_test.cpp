/*
 * Tests the base class of the file readers through small subclasses that record what the base
 * hands to them. Opening by file object is driven along two paths: a disk file reaches the
 * subclass by its own name, while a file held in memory reaches it as a temporary copy that the
 * reader removes later. Further tests cover stored camera values, the search for repeated node
 * names and the plug-in hooks. Parameter records are written to a memory stream and read back by a
 * second field stream, so writer and reader must agree on their layout.
 */
#include "io/reader_base.h"

#include "foundation/file_system.h"
#include "foundation/memory_block_file.h"
#include "foundation/stdio_file.h"
#include "fileio/fbx/stream/field_stream.h"
#include "io/plugin_registry.h"
#include "io/writer_base.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "manager/user_notification.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include "foundation/memory_byte_stream.h"
#include "test_plugins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A reader whose open remembers the name and the bytes of the file it was given.
class RecordingReader : public FbxReaderBase {
public:
    using FbxReaderBase::FbxReaderBase;

    // The name is stored before the open is tried, so even a failed open shows which name the base
    // passed on. Earlier content is cleared first, so a second open on one reader does not add to
    // the bytes of the first.
    bool FileOpen(const char* fileName) override
    {
        openedName = fileName ? fileName : "";
        content.clear();
        FILE* f = FbxFileSystem::OpenFile(openedName.c_str(), "rb");
        if (!f)
            return false;
        char buffer[4096];
        size_t got;
        // Appending by count rather than as a C string keeps zero bytes. The 70000 byte test file
        // takes 17 full reads of 4096 (69632 bytes) and one of 368, then a read of 0 ends the
        // loop.
        while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            content.append(buffer, got);
        std::fclose(f);
        return true;
    }
    bool FileClose() override { return true; }
    // The answer rests on the stored name and not on a handle, because FileOpen has closed the
    // file again by the time it returns.
    bool IsFileOpen() override { return !openedName.empty(); }
    bool ReadOptions(bool) override { return true; }
    bool Read(FbxDocument*) override { return true; }

    std::string openedName;
    std::string content;
};

// Gives each test its own manager, so readers, plug-ins and notifications added by one test cannot
// show up in the next.
class ReaderBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override
    {
        // This runs even when a test stops early at a failed ASSERT. Some paths are already gone
        // because the reader removed its own copy, so the result of Remove is not checked.
        for (const std::string& path : removeAfter_)
            FbxFileSystem::Remove(path.c_str());
        // TearDown also follows a SetUp that failed its assertion, and then the pointer is still
        // null.
        if (manager_)
            manager_->Destroy();
    }

    FbxSdkManager* manager_ = nullptr;
    FbxReturnStatus status_;
    // Tests add a path here as soon as they know it, so a later failed check does not leave the
    // file behind.
    std::vector<std::string> removeAfter_;
};

TEST_F(ReaderBaseTest, BaseAnswersAndBuiltInFlag)
{
    RecordingReader reader(*manager_, 0, status_);
    // Starting from non-zero values shows that the failing getters still write their outputs: the
    // sum drops from 27 to 0, and the frame rate mode from 5 to 0.
    int32_t major = 9, minor = 9, revision = 9;
    EXPECT_FALSE(reader.GetVersion(major, minor, revision));
    EXPECT_EQ(major + minor + revision, 0);
    int32_t mode = 5;
    EXPECT_FALSE(reader.GetFrameRate(mode));
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(reader.SupportsStreams());
    EXPECT_EQ(reader.GetTakeInfo(), nullptr);
    EXPECT_EQ(reader.GetIOSettings(), nullptr);
    EXPECT_FALSE(reader.FileOpenFromStream(nullptr, nullptr));
    EXPECT_TRUE(reader.IsBuiltIn());

    int32_t first = 0, count = 0;
    // The array is static so that the lambda can use it without a capture, which it needs to
    // convert to a plain function pointer. The null entry ends the list.
    static const char* const kExt[] = {"own", nullptr};
    manager_->GetPluginRegistry()->RegisterReader(
        nullptr, [](int32_t kind, int32_t) -> void* { return kind <= 1 ? const_cast<char**>(kExt) : nullptr; },
        first, count);
    // Id 15 is the first one handed out in a fresh manager. A reader with that id no longer counts
    // as built in, and neither does one with id 99, which lies beyond the single reader added
    // here.
    ASSERT_EQ(first, 15);
    RecordingReader added(*manager_, first, status_);
    EXPECT_FALSE(added.IsBuiltIn());
    RecordingReader outOfRange(*manager_, 99, status_);
    EXPECT_FALSE(outOfRange.IsBuiltIn());
}

TEST_F(ReaderBaseTest, CameraResolutionKeepsTheFirstValues)
{
    RecordingReader reader(*manager_, 0, status_);
    FbxText camera = "x", mode = "y";
    double width = 7, height = 7;
    // Unlike the version and frame rate getters, this one leaves its outputs alone when it has
    // nothing to give: "x" and 7 survive the call.
    EXPECT_FALSE(reader.GetCameraResolution(camera, mode, width, height));
    EXPECT_STREQ(camera.CStr(), "x");
    EXPECT_EQ(width, 7);

    reader.SetCameraResolution("Producer Perspective", "Fixed Resolution", 640, 480);
    // The second call must change nothing. If the last values won, the checks below would see 1 by
    // 1 instead of 640 by 480.
    reader.SetCameraResolution("Other", "Other", 1, 1);
    ASSERT_TRUE(reader.GetCameraResolution(camera, mode, width, height));
    EXPECT_STREQ(camera.CStr(), "Producer Perspective");
    EXPECT_STREQ(mode.CStr(), "Fixed Resolution");
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(ReaderBaseTest, FileObjectOnADiskFileOpensItsName)
{
    FbxText path;
    FILE* f = FbxFileSystem::CreateTempFile(nullptr, "readerbase", path);
    ASSERT_NE(f, nullptr);
    removeAfter_.push_back(path.CStr());
    std::fputs("disk content", f);
    // Closing flushes the text to disk before the same path is opened through other handles.
    std::fclose(f);

    FbxStdioFile file;
    ASSERT_TRUE(file.Open(path.CStr(), FbxStdioFile::kModeRead, true));
    RecordingReader reader(*manager_, 0, status_);
    // The base takes the path from the file object and calls FileOpen with it, so the recorded
    // name equals the original path and no temporary copy is involved.
    EXPECT_TRUE(reader.FileOpenFromFile(&file));
    EXPECT_EQ(reader.openedName, path.CStr());
    EXPECT_EQ(reader.content, "disk content");
    // The file object stays its owner's.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(reader.FileOpenFromFile(nullptr));
}

TEST_F(ReaderBaseTest, FileObjectInMemoryIsCopiedToATemporaryFileFromItsStart)
{
    // Larger than one copy chunk, with zero bytes inside.
    std::string data(70000, '\0');
    // Since 7 and 251 share no factor, the pattern repeats only after 251 bytes: index 0 gives 0,
    // 1 gives 7, 35 gives 245 and 36 wraps to 1. A period that is no power of two makes a chunk of
    // such a size that is repeated or misplaced visible in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7) % 251);
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(data.data(), data.size()));
    // Moves away from the start on purpose: a copy made from the current position would lack the
    // first 1234 bytes.
    file.Seek(1234, FbxStdioFile::kSeekStart);

    RecordingReader reader(*manager_, 0, status_);
    ASSERT_TRUE(reader.FileOpenFromFile(&file));
    removeAfter_.push_back(reader.openedName);
    // The name shows that FileOpen was given a temporary file, which lets a reader that works only
    // by file name handle data in memory.
    EXPECT_NE(reader.openedName.find("/kfbxreader"), std::string::npos) << reader.openedName;
    // Comparing inside EXPECT_TRUE keeps 70000 bytes of binary data out of the failure output.
    EXPECT_TRUE(reader.content == data);

    // A second open (the next probe) copies from the start again.
    RecordingReader second(*manager_, 0, status_);
    ASSERT_TRUE(second.FileOpenFromFile(&file));
    removeAfter_.push_back(second.openedName);
    EXPECT_TRUE(second.content == data);
}

TEST_F(ReaderBaseTest, TemporaryCopyIsRemovedWithTheReader)
{
    std::string data = "memory content";
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(data.data(), data.size()));
    std::string copyName;
    {
        // The inner block ends the reader's life before the last check, which is how the removal
        // in its destructor can be seen.
        RecordingReader reader(*manager_, 0, status_);
        ASSERT_TRUE(reader.FileOpenFromFile(&file));
        copyName = reader.openedName;
        removeAfter_.push_back(copyName);
        EXPECT_TRUE(FbxFileSystem::Exists(copyName.c_str()));
        // Opening again replaces the copy: the first one is gone at once.
        ASSERT_TRUE(reader.FileOpenFromFile(&file));
        removeAfter_.push_back(reader.openedName);
        EXPECT_FALSE(FbxFileSystem::Exists(copyName.c_str()));
        // From here on the name is that of the second copy, so the check after the block concerns
        // the file the reader still held when it was destroyed.
        copyName = reader.openedName;
    }
    EXPECT_FALSE(FbxFileSystem::Exists(copyName.c_str()));
}

TEST_F(ReaderBaseTest, DuplicateNodeNamesAreListedOnce)
{
    struct Case {
        std::vector<std::string> children; // "parent/child" nests under the named child
        // The expected return value: true when no name occurs twice.
        bool unique;
        // The text the check is expected to append to the message, one indented line for each
        // repeated name.
        const char* listed;
    };
    // A name is listed once however often it recurs, so three nodes called "A" give one line. The
    // list is not sorted, as "B" comes before "A" in the third case. Names are compared across the
    // whole tree: in the fourth case one "B" lies under "A" and the other under the root.
    const Case cases[] = {
        {{"A", "B", "A", "A"}, false, "\n    A"},
        {{"A", "B", "C"}, true, ""},
        {{"B", "A", "B", "A", "C"}, false, "\n    B\n    A"},
        {{"A", "A/B", "B"}, false, "\n    B"},
        {{"Root"}, false, "\n    Root"}, // the start node takes part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        FbxNode* root = FbxNode::Create(manager_, "Root");
        ASSERT_NE(root, nullptr);
        std::vector<FbxNode*> made;
        for (const std::string& path : c.children) {
            const size_t slash = path.find('/');
            FbxNode* parent = root;
            std::string name = path;
            if (slash != std::string::npos) {
                // Looks up the parent among the nodes made so far, so it must stand earlier in the
                // list than its child. For "A/B" the part before the slash, "A", must equal the
                // whole node name. With no match the node goes under the root.
                for (FbxNode* n : made)
                    if (path.compare(0, slash, n->Name()) == 0)
                        parent = n;
                name = path.substr(slash + 1);
            }
            FbxNode* node = FbxNode::Create(manager_, name.c_str());
            ASSERT_TRUE(parent->AddChild(node));
            made.push_back(node);
        }
        RecordingReader reader(*manager_, 0, status_);
        FbxText message("Found:");
        EXPECT_EQ(reader.CheckDuplicateNodeNames(root, message, 0), c.unique);
        // The check adds to the text it is given, so the opening "Found:" must still be there, and
        // must be all there is when the names are unique.
        EXPECT_EQ(std::string(message.CStr()), std::string("Found:") + c.listed);
        root->Dispose(true);
    }
}

namespace {

// Writes / reads one "Owner" field with the parameters object's name inside each record.
class ParametersWriter final : public FbxWriterBase {
public:
    ParametersWriter(FbxSdkManager& manager, FbxReturnStatus& status, FbxFieldStream& stream)
        : FbxWriterBase(manager, 0, status), stream_(stream)
    {
    }
    bool FileCreate(const char*) override { return false; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    void ReadWriteOptions() override {}
    bool Write(FbxDocument*) override { return false; }
    void PrepareScene(FbxScene*) override {}
    void RestoreScene(FbxScene*) override {}
    // The base calls this while the record of one plug-in is open, so the field ends up inside
    // that record's block.
    void WritePluginParameters(FbxObject* parameters) override { stream_.WriteStringField("Owner", parameters->Name()); }

private:
    // Must be the same stream that is passed to WritePluginParametersRecords, otherwise the field
    // would be written outside the record.
    FbxFieldStream& stream_;
};

class ParametersReader final : public RecordingReader {
public:
    ParametersReader(FbxSdkManager& manager, FbxReturnStatus& status, FbxFieldStream& stream)
        : RecordingReader(manager, 0, status), stream_(stream)
    {
    }
    void ReadPluginParameters(FbxObject* parameters) override
    {
        // Pairs the name of the object made for reading with the name stored by the writer. Equal
        // halves show that each plug-in got its own record, while "?" would mean the field was not
        // found in the current block.
        owners.push_back(std::string(parameters->Name()) + "=" + stream_.ReadStringField("Owner", "?"));
    }
    std::vector<std::string> owners;

private:
    FbxFieldStream& stream_;
};

} // namespace

TEST_F(ReaderBaseTest, PluginHooksAndParameterRecordsRoundTrip)
{
    std::vector<std::string> log;
    RecordingPlugin alpha("Alpha", "1.0", log);
    RecordingPlugin beta("Beta", "2.1", log);
    ASSERT_TRUE(AddInProcessPlugins(*manager_, {&alpha, &beta}));
    FbxScene* scene = FbxScene::Create(manager_, "Scene");
    ASSERT_NE(scene, nullptr);
    {
        // The stream is never opened: the begin and end hooks only notify the plug-ins and write
        // no fields.
        FbxFieldStream idle(true, &status_);
        RecordingReader reader(*manager_, 0, status_);
        reader.PluginsReadBegin(scene);
        reader.PluginsReadEnd(scene);
        ParametersWriter writer(*manager_, status_, idle);
        writer.PluginsWriteBegin(scene);
        writer.PluginsWriteEnd(scene);
        // The end hooks run in the same order as the start hooks, Alpha before Beta, and not in
        // reverse.
        EXPECT_EQ(log, (std::vector<std::string>{"readStart:Alpha:Scene", "readStart:Beta:Scene", "readEnd:Alpha:Scene",
                                                 "readEnd:Beta:Scene", "writeStart:Alpha:Scene", "writeStart:Beta:Scene",
                                                 "writeEnd:Alpha:Scene", "writeEnd:Beta:Scene"}));
    }
    // Counted after the scene exists, so that only objects left over from the record round trips
    // can change the number.
    const int32_t objectsBefore = manager_->ObjectCount();
    for (bool binary : {false, true}) {
        for (bool writeId : {false, true}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "ascii") + (writeId ? " with id" : ""));
            // The log is shared by all four passes, but the expected list below describes a single
            // one.
            log.clear();
            MemoryByteStream out;
            FbxReturnStatus writeStatus;
            FbxFieldStream w(true, &writeStatus);
            // Both the writing and the reading stream are put into this mode before they are
            // opened.
            w.SetVersion7Mode(true);
            ASSERT_TRUE(w.OpenStreamForWriting(&out, nullptr, nullptr, 7500, binary, false));
            ASSERT_TRUE(w.WriteFileHeader());
            ASSERT_TRUE(w.BeginSectionBody());
            ParametersWriter writer(*manager_, writeStatus, w);
            writer.WritePluginParametersRecords(w, writeId);
            // A marker after the records. It is found again only if each record block was closed
            // properly by the writer and left by the reader.
            w.WriteIntField("After", 5);
            ASSERT_TRUE(w.FileClose()) << writeStatus.Message();

            // Reading goes through a fresh stream object with the written bytes, so it does not
            // depend on the position or state of the writing one.
            MemoryByteStream in;
            in.data = out.data;
            FbxReturnStatus readStatus;
            FbxFieldStream r(true, &readStatus);
            r.SetVersion7Mode(true);
            ASSERT_TRUE(r.OpenStream(&in, nullptr, nullptr, false, true, nullptr)) << readStatus.Message();
            ASSERT_EQ(r.FieldInstanceCount("PluginParameters"), 2);
            ParametersReader reader(*manager_, readStatus, r);
            for (int i = 0; i < 2; ++i) {
                // Each search goes on to the next record of the same name, so the first pass finds
                // Alpha and the second Beta.
                ASSERT_TRUE(r.FindField("PluginParameters"));
                // A record holds name and version, with an id in front of them when one was asked
                // for, hence 3 or 2 values.
                EXPECT_EQ(r.ValueCount(), writeId ? 3 : 2);
                if (writeId) {
                    if (binary) {
                        EXPECT_EQ(r.NextValueType(), 'L');
                    }
                    // Values are read in order, so the id has to be taken before the name. Its
                    // type code 'L', a 64-bit integer, is checked only for the binary form.
                    EXPECT_NE(r.ReadInt64Value(), 0);
                }
                const std::string name = r.ReadStringValue();
                const std::string version = r.ReadStringValue();
                // The caller has already consumed the values. The base finds the plug-in by name
                // and version, makes a parameters object, and passes it both to the reader's own
                // override and to the plug-in hook.
                reader.ReadPluginParametersRecord(r, name.c_str(), version.c_str());
                r.EndField();
            }
            EXPECT_EQ(r.ReadIntField("After", 0), 5) << "the block was left";
            EXPECT_EQ(reader.owners,
                      (std::vector<std::string>{"Alpha Parameters=Alpha Parameters", "Beta Parameters=Beta Parameters"}));
            // On both sides the plug-in is told as well as the reader or writer subclass, once per
            // record and with the same object name.
            EXPECT_EQ(log, (std::vector<std::string>{"writeParameters:Alpha:Alpha Parameters",
                                                     "writeParameters:Beta:Beta Parameters",
                                                     "readParameters:Alpha:Alpha Parameters",
                                                     "readParameters:Beta:Beta Parameters"}));
            EXPECT_EQ(manager_->ObjectCount(), objectsBefore) << "parameter objects are disposed of";
        }
    }
    scene->Dispose(true);
}

TEST_F(ReaderBaseTest, MissingPluginIsReportedNotFailed)
{
    std::vector<std::string> log;
    RecordingPlugin alpha("Alpha", "1.0", log);
    ASSERT_TRUE(AddInProcessPlugins(*manager_, {&alpha}));
    FbxFieldStream idle(true, &status_);
    RecordingReader reader(*manager_, 0, status_);
    // Without a user notification nothing is reported.
    reader.ReadPluginParametersRecord(idle, "Alpha", "2.0");
    ASSERT_EQ(manager_->GetUserNotification(), nullptr);

    FbxUserNotification* notification = FbxUserNotification::GetOrCreate(manager_, "", "");
    ASSERT_NE(notification, nullptr);
    // Alpha is registered as version 1.0, so asking for 2.0 finds no plug-in although the name is
    // known.
    reader.ReadPluginParametersRecord(idle, "Alpha", "2.0"); // the version must match too
    FbxNotificationEntry* entry = notification->EntryById(7);
    ASSERT_NE(entry, nullptr);
    // An initialised notification registers entry 7 itself; the detail lands there.
    EXPECT_EQ(entry->GetClass(), 2);
    // One detail, not two: the call made before the notification existed left nothing behind to be
    // reported later.
    ASSERT_EQ(entry->DetailCount(), 1);
    EXPECT_STREQ(entry->DetailAt(0)->CStr(),
                 "The FBX plug-in cannot locate FBX plug-in extension Alpha version 2.0 that is associated with this "
                 "file. The import process will continue without it, which may cause unexpected results.");
    // A plug-in with the right name but the wrong version receives no hook, and the status stays
    // at 0, so reading of the file can go on.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(status_.Code(), 0);
}

} // namespace
