/*
 * Feeds damaged IFF bytes to the reading classes and checks two things: the read stops with the
 * expected kind of status, and no single memory request goes beyond what the file can back. Walk
 * enters the top-level groups one after another, and WalkGroup recurses into nested ones, adding
 * to one shared WalkResult. AllocationWatch routes the library's requests through two recording
 * functions that keep their maximum in gLargest. A watch has to exist before the file is opened if
 * the cost of opening is to count, and only one may be alive at a time because they share that
 * variable.
 */
#include "cache/iff/iff_file.h"

#include "cache/iff/iff_bytes.h"
#include "foundation/memory.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace iffbytes;

namespace {

// The largest single request, not a running total. The handlers are plain functions without an
// object, so the figure has to live outside the class.
size_t gLargest = 0;
void* RecordMalloc(size_t n)
{
    if (n > gLargest)
        gLargest = n;
    return std::malloc(n);
}
void* RecordCalloc(size_t count, size_t n)
{
    // The product is compared, because many small elements still make one large block.
    if (count * n > gLargest)
        gLargest = count * n;
    return std::calloc(count, n);
}

// Records the largest block asked for while alive.
class AllocationWatch {
public:
    AllocationWatch()
    {
        // Cleared before the handlers go in, so the figure covers this watch alone.
        gLargest = 0;
        FbxSetMallocHandler(RecordMalloc);
        FbxSetCallocHandler(RecordCalloc);
    }
    // Runs on an early return from a failed ASSERT too. The tests declare the watch before the
    // file objects, so those are destroyed first, while recording is still on.
    ~AllocationWatch()
    {
        FbxSetMallocHandler(nullptr);
        FbxSetCallocHandler(nullptr);
    }
    size_t Largest() const { return gLargest; }
};

// Room for the stream record and the file object: anything beyond is memory taken on a
// size the file does not back.
constexpr size_t kFixedCost = 1024;

// Nested groups are not counted in groups, but chunks are counted at any depth.
struct WalkResult {
    int32_t code = 0;   // first status that is not a plain success
    int groups = 0;     // top-level groups entered and left whole
    int chunks = 0;     // chunks whose data was read
};

// Reads everything: groups entered, every plain chunk's data read.
int32_t WalkGroup(IffFileBase& f, WalkResult& out, int depth)
{
    // The caller has already entered the group. A return of 0 means its children are used up while
    // the group is still entered, so the caller must leave it; any other value is the status that
    // stopped the walk.
    for (;;) {
        IffChunkId tag;
        int32_t size = 0;
        const int32_t r = f.ReadChunkHeader(tag, size);
        if (r == kIffEnd)
            return 0;
        // The header call only announces a group. EnterGroup takes up that same header and yields
        // the type, and after LeaveGroup the loop goes on with the next sibling.
        if (r == kIffGroup) {
            IffChunkId gt, type;
            if (int32_t e = f.EnterGroup(gt, type))
                return e;
            if (int32_t w = WalkGroup(f, out, depth + 1))
                return w;
            if (int32_t l = f.LeaveGroup())
                return l;
            continue;
        }
        if (r != kIffOk)
            return r;
        // The call reports failure by a null pointer alone, so the status has to be fetched
        // separately.
        if (!f.GetChunkData(size))
            return FlibLastError();
        ++out.chunks;
        if (int32_t k = f.SkipChunk())
            return k;
    }
}

// Ends only on a nonzero status, so an undamaged file gives kIffEnd in code, not 0.
WalkResult Walk(IffFileBase& f)
{
    WalkResult out;
    for (;;) {
        IffChunkId tag, type;
        const int32_t r = f.EnterGroup(tag, type);
        if (r != 0) {
            out.code = r;
            return out;
        }
        if (int32_t w = WalkGroup(f, out, 1)) {
            out.code = w;
            return out;
        }
        if (int32_t l = f.LeaveGroup()) {
            out.code = l;
            return out;
        }
        ++out.groups;
    }
}

class IffCorruptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        FlibResetError();
    }
    void TearDown() override { EXPECT_EQ(FlibOpenStreamCount(), 0); }
    ScratchFolder scratch;
};

// Two top-level groups, the first with a nested group: every prefix reads up to the cut and
// stops with a clear status; memory never exceeds what the prefix holds.
TEST_F(IffCorruptionTest, EveryPrefix)
{
    const std::string inner = Group4("FOR4", "INNR", H4("DATA", 6) + "abcdef" + Zeros(2));
    const std::string g1 = Group4("FOR4", "ONE_", H4("VRSN", 4) + "0.1" + Zeros(1) + inner);
    const std::string g2 = Group4("FOR4", "TWO_", H4("BLOB", 40) + std::string(40, 'b'));
    const std::string file = g1 + g2;
    // Where whole groups end: the first takes 52 bytes and the second 60, so the bounds are 0, 52
    // and 112.
    const size_t bounds[] = {0, g1.size(), file.size()};
    // Starts at 1 because an empty file is refused at opening, and stops one byte short of the
    // whole file.
    for (size_t p = 1; p < file.size(); ++p) {
        SCOPED_TRACE(p);
        scratch.Write("t.iff", file.substr(0, p));
        AllocationWatch watch;
        IffFile4 f;
        ASSERT_TRUE(f.Open(scratch.Path("t.iff").c_str(), "r"));
        const WalkResult r = Walk(f);
        int whole = 0;
        while (whole + 1 < 3 && bounds[whole + 1] <= p)
            ++whole;
        EXPECT_EQ(r.groups, whole);
        // A cut inside a group's header ends the file there; a cut after it makes the
        // group's size point past the end.
        EXPECT_EQ(r.code, p - bounds[whole] < 8 ? kIffEnd : kIffBadSize);
        EXPECT_LE(watch.Largest(), p + kFixedCost);
    }
}

TEST_F(IffCorruptionTest, SizesPointingPastTheEnd)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool wide;
        int32_t code;
        // Chunks read before the damaged one, which shows that good data ahead of it still
        // arrives.
        int chunks;
    };
    const std::string okChunk = H4("OKAY", 4) + "okay";
    // Several sizes are picked to catch faulty arithmetic. In the zero-sized group the data of
    // "HUGE" starts at 32, and 32 + 0x7FFFFFF0 no longer fits a signed 32-bit number. The wide
    // size 0x100000008 has low bits of 8, just the bytes present. The nested group ends at 52,
    // inside the 60-byte file but past its parent's end at 36.
    const Case cases[] = {
        {"top-level group larger than the file", H4("FOR4", 0x7FFFFF00u) + "TEST" + okChunk, false, kIffBadSize, 0},
        {"chunk larger than its group", Group4("FOR4", "TEST", okChunk + H4("HUGE", 0x7FFFFFE0u) + "abcd"), false,
         kIffBadSize, 1},
        {"chunk larger than the file in a patch-marked group",
         H4("FOR4", 0x80000001u) + "TEST" + okChunk + H4("HUGE", 0x10000000u) + "abcd", false, kIffBadSize, 1},
        {"zero-sized group runs to the end", H4("FOR4", 0) + "TEST" + okChunk + H4("HUGE", 0x7FFFFFF0u), false,
         kIffBadSize, 1},
        {"nested group overlapping its parent's end",
         Group4("FOR4", "OUTR", H4("FOR4", 4 + 12 + 16) + "INNR" + okChunk) + okChunk + okChunk, false, kIffBadSize,
         0},
        {"wide top-level group larger than the file", H8("FOR8", 0x7FFFFFFFFFFFFF00ull) + "TEST", true, kIffBadSize, 0},
        {"wide chunk with a size beyond 32 bits",
         H8("FOR8", 4 + 16 + 8) + "TEST" + H8("HUGE", 0x100000008ull) + "abcdefgh", true, kIffBadSize, 0},
        {"wide chunk past a patch-marked group", H8("FOR8", 0x8000000000000001ull) + "TEST" + H8("HUGE", 1ull << 40),
         true, kIffBadSize, 0},
        {"wide marker other than the four", H8("FOR8", 0x8000000000000004ull) + "TEST", true, kIffNotAtTopLevel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.Write("c.iff", c.bytes);
        AllocationWatch watch;
        IffFile4 f4;
        IffFile8 f8;
        IffFileBase& f = c.wide ? static_cast<IffFileBase&>(f8) : f4;
        ASSERT_TRUE(f.Open(scratch.Path("c.iff").c_str(), "r"));
        const WalkResult r = Walk(f);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.chunks, c.chunks);
        EXPECT_LE(watch.Largest(), c.bytes.size() + kFixedCost);
    }
}

TEST_F(IffCorruptionTest, AllocatingReadsRefuseSizesPastTheFile)
{
    // The group has no size of its own, so only the end of the 24-byte file can expose the 512 MiB
    // claim.
    scratch.Write("a.iff", H4("FOR4", 0x80000001u) + "TEST" + H4("HUGE", 0x20000000u) + "abcd");
    AllocationWatch watch;
    IffFile4 f;
    ASSERT_TRUE(f.Open(scratch.Path("a.iff").c_str(), "r"));
    IffChunkId tag, type;
    ASSERT_EQ(f.EnterGroup(tag, type), 0);
    int32_t size = 0;
    EXPECT_EQ(f.ReadNextChunkAlloc(tag, size), nullptr);
    EXPECT_EQ(FlibLastError(), kIffBadSize);
    EXPECT_EQ(f.GetRaw(0x20000000), nullptr);
    // No file bytes are added to the limit here, since both reads must refuse before they
    // allocate.
    EXPECT_LE(watch.Largest(), kFixedCost);
}

TEST_F(IffCorruptionTest, DeepNestingIsBounded)
{
    // Groups of unknown size nested far deeper than any cache file: refused, no stack overflow.
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += H4("FOR4", 0x80000001u) + "DEEP";
    scratch.Write("d.iff", bytes);
    IffFile4 f;
    ASSERT_TRUE(f.Open(scratch.Path("d.iff").c_str(), "r"));
    IffChunkId tag, type;
    ASSERT_EQ(f.EnterGroup(tag, type), 0);
    // The walk starts inside the first group, so its top-level loop enters the second.
    const WalkResult r = Walk(f);
    EXPECT_NE(r.code, 0);
    // kIffEnd would mean the nesting had been read through to an end instead of being refused.
    EXPECT_NE(r.code, kIffEnd);
}

} // namespace
