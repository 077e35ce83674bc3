#include "io/reader_base.h"

#include "foundation/file_system.h"
#include "foundation/memory_block_file.h"
#include "foundation/stdio_file.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"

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

    bool FileOpen(const char* fileName) override
    {
        openedName = fileName ? fileName : "";
        content.clear();
        FILE* f = FbxFileSystem::OpenFile(openedName.c_str(), "rb");
        if (!f)
            return false;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            content.append(buffer, got);
        std::fclose(f);
        return true;
    }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return !openedName.empty(); }
    bool ReadOptions(bool) override { return true; }
    bool Read(FbxDocument*) override { return true; }

    std::string openedName;
    std::string content;
};

class ReaderBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override
    {
        for (const std::string& path : removeAfter_)
            FbxFileSystem::Remove(path.c_str());
        if (manager_)
            manager_->Destroy();
    }

    FbxSdkManager* manager_ = nullptr;
    FbxReturnStatus status_;
    std::vector<std::string> removeAfter_;
};

TEST_F(ReaderBaseTest, BaseAnswersAndBuiltInFlag)
{
    RecordingReader reader(*manager_, 0, status_);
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
    static const char* const kExt[] = {"own", nullptr};
    manager_->GetPluginRegistry()->RegisterReader(
        nullptr, [](int32_t kind, int32_t) -> void* { return kind <= 1 ? const_cast<char**>(kExt) : nullptr; },
        first, count);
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
    EXPECT_FALSE(reader.GetCameraResolution(camera, mode, width, height));
    EXPECT_STREQ(camera.CStr(), "x");
    EXPECT_EQ(width, 7);

    reader.SetCameraResolution("Producer Perspective", "Fixed Resolution", 640, 480);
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
    std::fclose(f);

    FbxStdioFile file;
    ASSERT_TRUE(file.Open(path.CStr(), FbxStdioFile::kModeRead, true));
    RecordingReader reader(*manager_, 0, status_);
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
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7) % 251);
    MemoryBlockFile file;
    ASSERT_TRUE(file.Attach(data.data(), data.size()));
    file.Seek(1234, FbxStdioFile::kSeekStart);

    RecordingReader reader(*manager_, 0, status_);
    ASSERT_TRUE(reader.FileOpenFromFile(&file));
    removeAfter_.push_back(reader.openedName);
    EXPECT_NE(reader.openedName.find("/kfbxreader"), std::string::npos) << reader.openedName;
    EXPECT_TRUE(reader.content == data);

    // A second open (the next probe) copies from the start again.
    RecordingReader second(*manager_, 0, status_);
    ASSERT_TRUE(second.FileOpenFromFile(&file));
    removeAfter_.push_back(second.openedName);
    EXPECT_TRUE(second.content == data);
}

} // namespace
