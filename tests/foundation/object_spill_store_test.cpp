/*
 * Tests a store that writes an object's content to a temporary file and reads it back on request.
 * TestObject writes and reads itself through the stream it is handed, while the store puts a
 * one-byte tag before each copy and finds the current copy for each object. The fixture directs
 * temporary files into a scratch folder, so tests can inspect the file's bytes and check that
 * nothing is left behind. That setting is process-wide, hence the reset in TearDown.
 */
#include "foundation/object_spill_store.h"

#include "foundation/path_tools.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// An object whose content is a string, written as a 4-byte length and the bytes.
class TestObject : public FbxObjectContent {
public:
    std::string content;
    bool loaded = true;
    int failWriteAfter = -1; // bytes the next write may produce before it fails

    bool ContentIsLoaded() const override { return loaded; }
    bool ContentWriteTo(FbxByteStream& stream) override
    {
        const uint32_t n = uint32_t(content.size());
        std::string bytes(reinterpret_cast<const char*>(&n), 4);
        bytes += content;
        // Writes only the first bytes and reports failure, which leaves a cut copy in the stream.
        if (failWriteAfter >= 0) {
            stream.Write(bytes.data(), failWriteAfter);
            return false;
        }
        return stream.Write(bytes.data(), int(bytes.size())) == int(bytes.size());
    }
    bool ContentReadFrom(FbxByteStream& stream) override
    {
        uint32_t n = 0;
        // A damaged length is refused here, before a buffer of that size is made.
        if (stream.Read(&n, 4) != 4 || n > 1000000)
            return false;
        // Read into a temporary first, so a short read leaves the content as it was.
        std::string bytes(n, '\0');
        if (stream.Read(bytes.data(), int(n)) != int(n))
            return false;
        content = bytes;
        return true;
    }
};

class ObjectSpillStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FbxPathTools::SetTempFolder((scratch.Path() + "/").c_str())); }
    void TearDown() override { FbxPathTools::SetTempFolder(nullptr); }

    std::string FileOf(const FbxObjectSpillStore& store) const { return store.Stream().FileName().CStr(); }

    // A member of the fixture, so the folder outlives TearDown and any store local to a test.
    ScratchFolder scratch;
};

TEST_F(ObjectSpillStoreTest, StoringTwiceLeavesAStaleAndACurrentCopy)
{
    FbxObjectSpillStore store;
    TestObject object;
    object.content = "first";
    ASSERT_TRUE(store.Store(&object));
    object.content = "second";
    ASSERT_TRUE(store.Store(&object));

    const std::string bytes = ScratchFolder::ReadFile(FileOf(store));
    // Each record is a tag, a 4-byte length and the text: 1 + 4 + 5 = 10 bytes, then 1 + 4 + 6 =
    // 11. The second record therefore starts at 10 and its text at 15.
    ASSERT_EQ(bytes.size(), size_t(1 + 4 + 5 + 1 + 4 + 6));
    // Tag 254 marks the superseded copy, 255 the current one.
    EXPECT_EQ(uint8_t(bytes[0]), 254);
    EXPECT_EQ(bytes.substr(5, 5), "first");
    EXPECT_EQ(uint8_t(bytes[10]), 255);
    EXPECT_EQ(bytes.substr(15), "second");

    // Load must overwrite this text, and with the newer of the two copies.
    object.content = "changed in memory";
    ASSERT_TRUE(store.Load(&object));
    EXPECT_EQ(object.content, "second");

    // Several objects keep their own copies.
    TestObject other;
    other.content = "other";
    ASSERT_TRUE(store.Store(&other));
    other.content.clear();
    object.content.clear();
    EXPECT_TRUE(store.Load(&other));
    EXPECT_TRUE(store.Load(&object));
    EXPECT_EQ(other.content, "other");
    EXPECT_EQ(object.content, "second");
}

TEST_F(ObjectSpillStoreTest, RefusedStoresAndLoads)
{
    FbxObjectSpillStore store;
    TestObject never;
    never.content = "untouched";
    EXPECT_FALSE(store.Load(&never));
    EXPECT_EQ(never.content, "untouched");
    EXPECT_FALSE(store.Load(nullptr));
    EXPECT_FALSE(store.Store(nullptr));
    TestObject unloaded;
    // An object whose content is not in memory has nothing to write, so the store turns it away
    // and keeps no record.
    unloaded.loaded = false;
    EXPECT_FALSE(store.Store(&unloaded));
    EXPECT_FALSE(store.Load(&unloaded));
}

TEST_F(ObjectSpillStoreTest, AFailedStoreIsNeverLoaded)
{
    FbxObjectSpillStore store;
    TestObject object;
    object.content = "good";
    ASSERT_TRUE(store.Store(&object));
    object.content = "broken";
    object.failWriteAfter = 2; // a tag and two bytes of the length reach the file
    EXPECT_FALSE(store.Store(&object));
    object.content = "in memory";
    // Load fails rather than bringing back "good", which is older than the content whose store
    // failed.
    EXPECT_FALSE(store.Load(&object));
    EXPECT_EQ(object.content, "in memory");

    // The next store works again and turns nothing current into stale twice.
    object.failWriteAfter = -1;
    ASSERT_TRUE(store.Store(&object));
    object.content.clear();
    ASSERT_TRUE(store.Load(&object));
    EXPECT_EQ(object.content, "in memory");

    TestObject fresh;
    fresh.failWriteAfter = 0;
    EXPECT_FALSE(store.Store(&fresh));
    EXPECT_FALSE(store.Load(&fresh));
}

TEST_F(ObjectSpillStoreTest, ClearReplacesTheTemporaryFile)
{
    // Declared outside the block so the path can still be checked after the store is destroyed.
    std::string file;
    {
        FbxObjectSpillStore store;
        TestObject object;
        object.content = "data";
        ASSERT_TRUE(store.Store(&object));
        const std::string old = FileOf(store);
        ASSERT_TRUE(fs::exists(old));
        ASSERT_TRUE(store.Clear());
        file = FileOf(store);
        EXPECT_FALSE(fs::exists(old));
        EXPECT_NE(file, old);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        EXPECT_FALSE(store.Load(&object)); // the records went with the file
    }
    // Destroying the store deletes its current file; the empty folder shows that the one replaced
    // by Clear is gone too.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST_F(ObjectSpillStoreTest, ProcessWideStores)
{
    EXPECT_EQ(FbxObjectSpillStore::Global(), nullptr);
    FbxObjectSpillStore::CreateGlobal();
    FbxObjectSpillStore* store = FbxObjectSpillStore::Global();
    NullSpillStore* none = FbxObjectSpillStore::GlobalNull();
    ASSERT_NE(store, nullptr);
    ASSERT_NE(none, nullptr);
    FbxObjectSpillStore::CreateGlobal(); // creates nothing new
    EXPECT_EQ(FbxObjectSpillStore::Global(), store);

    TestObject object;
    object.content = "x";
    // The null store accepts a store but keeps nothing, so the load that follows fails.
    EXPECT_TRUE(none->Store(&object));
    EXPECT_FALSE(none->Load(&object));
    EXPECT_TRUE(none->Clear());
    EXPECT_TRUE(none->QueryFlag(true));
    EXPECT_FALSE(none->QueryFlag(false));
    // The same query gives false here and true on the real store below.
    EXPECT_FALSE(none->QueryFlagForwarded(true));
    EXPECT_TRUE(store->QueryFlagForwarded(true));
    EXPECT_TRUE(store->Store(&object));

    // Removes both stores together with the temporary file, as the empty folder shows.
    FbxObjectSpillStore::DestroyGlobal();
    EXPECT_EQ(FbxObjectSpillStore::Global(), nullptr);
    EXPECT_EQ(FbxObjectSpillStore::GlobalNull(), nullptr);
    EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

} // namespace
