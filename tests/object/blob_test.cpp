/*
 * Checks that blobs share one counted buffer when copied and get a private one when modified or
 * assigned bytes. An empty blob has no buffer, size 0 and reference count 0, and ExpectEmpty pins
 * all three together. The allocation tests install AllocProbe before creating a blob, so that
 * every block is counted on both allocation and release.
 */
#include "object/blob.h"

#include "alloc_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace {

// The view borrows the blob's buffer and is valid only until the blob is modified, reassigned or
// destroyed.
std::string_view Bytes(const FbxBlob& b)
{
    return {static_cast<const char*>(b.GetData()), static_cast<size_t>(b.GetSize())};
}

void ExpectEmpty(const FbxBlob& b)
{
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetRefCount(), 0);
}

TEST(BlobTest, ConstructionForms)
{
    ExpectEmpty(FbxBlob());
    ExpectEmpty(FbxBlob(0));
    ExpectEmpty(FbxBlob(-4));
    ExpectEmpty(FbxBlob("abc", 0));
    // A null source gives an empty blob even with a positive size.
    ExpectEmpty(FbxBlob(nullptr, 3));

    const FbxBlob sized(5);
    EXPECT_EQ(sized.GetSize(), 5);
    EXPECT_EQ(sized.GetRefCount(), 1);

    const FbxBlob copied("abc", 3);
    EXPECT_EQ(Bytes(copied), "abc");
    EXPECT_EQ(copied.GetRefCount(), 1);
}

TEST(BlobTest, CopiesShareUntilModified)
{
    FbxBlob first("hello", 5);
    FbxBlob second(first);
    EXPECT_EQ(first.GetData(), second.GetData());
    EXPECT_EQ(first.GetRefCount(), 2);

    // The buffer has two owners, so Modify first gives second a copy of its own; first keeps the
    // old bytes.
    auto* bytes = static_cast<char*>(second.Modify());
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 'j';
    EXPECT_EQ(Bytes(first), "hello");
    EXPECT_EQ(Bytes(second), "jello");
    EXPECT_EQ(first.GetRefCount(), 1);
    EXPECT_EQ(second.GetRefCount(), 1);

    // A private buffer is modified in place.
    EXPECT_EQ(second.Modify(), bytes);
    EXPECT_EQ(FbxBlob().Modify(), nullptr);
}

TEST(BlobTest, AssignBlobAndRelease)
{
    AllocProbe probe;
    {
        FbxBlob a("xyz", 3);
        FbxBlob b("other", 5);
        // Each non-empty blob owns two blocks, a counter and a buffer, so two blobs make four.
        EXPECT_EQ(probe.Live(), 4);
        b.AssignBlob(a); // b's old buffer goes
        EXPECT_EQ(probe.Live(), 2);
        EXPECT_EQ(a.GetRefCount(), 2);
        // Assigning a blob to itself must not release the buffer or change the count.
        b.AssignBlob(b);
        a = a;
        EXPECT_EQ(a.GetRefCount(), 2);
        a.Release();
        ExpectEmpty(a);
        EXPECT_EQ(b.GetRefCount(), 1);
        EXPECT_EQ(Bytes(b), "xyz");
        // Sharing again through a second blob of the same buffer.
        FbxBlob c(b);
        // c already shares this buffer, so the count has to stay at 2.
        c.AssignBlob(b);
        EXPECT_EQ(b.GetRefCount(), 2);
        b.Reset();
        EXPECT_EQ(c.GetRefCount(), 1);
    }
    EXPECT_EQ(probe.Live(), 0);
}

TEST(BlobTest, AssignCopiesEvenFromItsOwnBuffer)
{
    FbxBlob b("abcdef", 6);
    // The source lies inside the buffer being replaced, so its bytes must be copied before that
    // buffer is freed. Offset 2 and length 3 give "cde".
    b.Assign(static_cast<const char*>(b.GetData()) + 2, 3);
    EXPECT_EQ(Bytes(b), "cde");
    EXPECT_EQ(b.GetRefCount(), 1);

    FbxBlob shared(b);
    b.Assign("zz", 2);
    EXPECT_EQ(Bytes(shared), "cde");
    EXPECT_EQ(shared.GetRefCount(), 1);

    b.Assign("zz", 0);
    ExpectEmpty(b);
    EXPECT_EQ(b, FbxBlob());
}

TEST(BlobTest, Equality)
{
    EXPECT_EQ(FbxBlob("abc", 3), FbxBlob("abc", 3));
    EXPECT_NE(FbxBlob("abc", 3), FbxBlob("abd", 3));
    EXPECT_NE(FbxBlob("abc", 3), FbxBlob("ab", 2));
    EXPECT_NE(FbxBlob("abc", 3), FbxBlob());
    EXPECT_EQ(FbxBlob(), FbxBlob(0));
}

TEST(BlobTest, FailedAllocationLeavesTheBlobEmpty)
{
    AllocProbe probe;
    for (int failing = 0; failing < 2; ++failing) {
        probe.FailAllocation(failing); // the counter, then the buffer
        FbxBlob b("abc", 3);
        ExpectEmpty(b);
        EXPECT_EQ(probe.Live(), 0);
    }
    FbxBlob old("old", 3);
    FbxBlob shared(old);
    // Lets the counter of the private copy succeed and the buffer fail. The blob then gives up its
    // share too, which leaves old as sole owner.
    probe.FailAllocation(1);
    EXPECT_EQ(shared.Modify(), nullptr);
    ExpectEmpty(shared);
    EXPECT_EQ(Bytes(old), "old");
    EXPECT_EQ(old.GetRefCount(), 1);
}

} // namespace
