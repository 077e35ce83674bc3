#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Records the sizes asked of the malloc slot and can be told to fail.
struct Recorder {
    static inline std::vector<size_t> sizes;
    static inline bool fail = false;
    static inline int frees = 0;
    static void* Malloc(size_t n)
    {
        sizes.push_back(n);
        return fail ? nullptr : std::malloc(n);
    }
    static void Free(void* p)
    {
        if (p)
            ++frees;
        std::free(p);
    }
};

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder::sizes.clear();
        Recorder::fail = false;
        Recorder::frees = 0;
    }
    void TearDown() override
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetFreeHandler(FbxGetDefaultFreeHandler());
    }
};

TEST_F(MemoryTest, DefaultsAreInstalledAndNullFallsBackToRuntime)
{
    EXPECT_EQ(FbxGetMallocHandler(), FbxGetDefaultMallocHandler());
    EXPECT_EQ(FbxGetCallocHandler(), FbxGetDefaultCallocHandler());
    EXPECT_EQ(FbxGetReallocHandler(), FbxGetDefaultReallocHandler());
    EXPECT_EQ(FbxGetFreeHandler(), FbxGetDefaultFreeHandler());

    FbxSetMallocHandler(nullptr);
    FbxSetFreeHandler(nullptr);
    void* p = FbxMemAlloc(16);
    ASSERT_NE(p, nullptr);
    FbxMemFree(p);
}

TEST_F(MemoryTest, DuplicationSizesAndNulls)
{
    FbxSetMallocHandler(&Recorder::Malloc);
    EXPECT_EQ(FbxStrDup(nullptr), nullptr);
    EXPECT_EQ(FbxWcsDup(nullptr), nullptr);
    EXPECT_TRUE(Recorder::sizes.empty());

    char* empty = FbxStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    const FbxWChar wide[] = {u'a', u'b', u'c', 0};
    FbxWChar* copy = FbxWcsDup(wide);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, wide, sizeof wide), 0);
    EXPECT_EQ(Recorder::sizes, (std::vector<size_t>{1, 8}));
    FbxMemFree(empty);
    FbxMemFree(copy);
}

TEST_F(MemoryTest, FailingHandlerPropagatesNull)
{
    FbxSetMallocHandler(&Recorder::Malloc);
    Recorder::fail = true;
    EXPECT_EQ(FbxMemAlloc(10), nullptr);
    EXPECT_EQ(FbxStrDup("abc"), nullptr);
    EXPECT_EQ(FbxMemAllocArray<double>(SIZE_MAX / 4), nullptr); // overflowing count: never asked
}

TEST_F(MemoryTest, OwnedBufferFreeFreesOnceAndNulls)
{
    FbxSetFreeHandler(&Recorder::Free);
    void* p = nullptr;
    OwnedBufferFree(&p);
    EXPECT_EQ(Recorder::frees, 0);
    p = FbxMemAlloc(4);
    OwnedBufferFree(&p);
    EXPECT_EQ(p, nullptr);
    OwnedBufferFree(&p);
    EXPECT_EQ(Recorder::frees, 1);
}

} // namespace
