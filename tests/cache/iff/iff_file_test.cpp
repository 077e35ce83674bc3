/*
 * Exercises the file classes for both header flavours through their common base. Most tests write
 * with one object, compare the bytes on disk with a hand-built string, then open the same object
 * again for reading. The others cover the ownership of an attached stream, calls on an object that
 * has no stream, and a size too large for the 32-bit interface. The error status is kept outside
 * the objects, so the fixture resets it before each test.
 */
#include "cache/iff/iff_file.h"

#include "cache/iff/iff_bytes.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

using namespace iffbytes;

namespace {

class IffFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        FlibResetError();
    }
    // The file objects are local to the test bodies and already destroyed here, so a nonzero count
    // means that one of them did not close its stream.
    void TearDown() override { EXPECT_EQ(FlibOpenStreamCount(), 0); }
    ScratchFolder scratch;
};

const IffChunkId kVrsn = IffChunkId::FromChars('V', 'R', 'S', 'N');
const IffChunkId kCach = IffChunkId::FromChars('C', 'A', 'C', 'H');

TEST_F(IffFileTest, ChunkIdAndGroupTags)
{
    // The first character lands in the highest byte: 'F' is 0x46, so the value starts with 0x46.
    EXPECT_EQ(IffChunkId::FromChars('F', 'O', 'R', '4'), IffChunkId(0x464F5234u));
    EXPECT_TRUE(IffChunkId::FromChars('F', 'O', 'R', '4').Equals(IffChunkId(0x464F5234u)));
    // A char above 0x7F may be negative; its bits must arrive unchanged and leave the other three
    // bytes alone.
    EXPECT_EQ(IffChunkId::FromChars(char(0xC1), 'a', 'b', 'c').Value(), 0xC1616263u);
    IffFile4 f4;
    IffFile8 f8;
    // Kind 7 yields the same tags as kind 0. The two columns differ only in the last byte, 0x34
    // for '4' and 0x38 for '8'.
    const struct {
        int32_t kind;
        uint32_t four, eight;
    } rows[] = {{0, 0x464F5234u, 0x464F5238u}, {7, 0x464F5234u, 0x464F5238u}, {1, 0x43415434u, 0x43415438u},
                {2, 0x4C495334u, 0x4C495338u}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(f4.GroupTag(r.kind)->Value(), r.four);
        EXPECT_EQ(f8.GroupTag(r.kind)->Value(), r.eight);
    }
}

// The same group written by both classes, in both ways of sizing the chunk.
TEST_F(IffFileTest, GoldenBytes)
{
    // The group's size counts its type, the chunk header, the data and the padding: 4 + 8 + 5 + 3
    // = 20. The chunk's own size stays 5, without the 3 padding bytes. In the wide form the
    // headers take 16 bytes, so the group's size is 28 and the file has 44 bytes.
    const std::string for4 = "FOR4" + Be32(4 + 8 + 5 + 3) + "CACH" + "VRSN" + Be32(5) + "hello" + Zeros(3);
    const std::string for8 =
        "FOR8" + Zeros(4) + Be64(4 + 16 + 5 + 3) + "CACH" + "VRSN" + Zeros(4) + Be64(5) + "hello" + Zeros(3);
    ASSERT_EQ(for4.size(), 28u);
    ASSERT_EQ(for8.size(), 44u);
    for (bool wide : {false, true}) {
        for (bool unknownSize : {false, true}) {
            SCOPED_TRACE(std::string(wide ? "FOR8" : "FOR4") + (unknownSize ? " unknown size" : " known size"));
            IffFile4 f4;
            IffFile8 f8;
            // The cast gives both branches a common type, so the reference binds to one of the two
            // objects without a copy.
            IffFileBase& f = wide ? static_cast<IffFileBase&>(f8) : f4;
            const std::string path = scratch.Path("g.iff");
            ASSERT_TRUE(f.Open(path.c_str(), "w"));
            ASSERT_EQ(f.BeginGroup(*f.GroupTag(0), kCach), 0);
            if (unknownSize) {
                // The header goes out before the length is known; EndChunk has to supply the 5 and
                // the padding, so that the bytes equal those of the one-call form.
                ASSERT_EQ(f.BeginChunkUnknownSize(kVrsn), 0);
                EXPECT_EQ(f.Write("hello", 5), 5);
                EXPECT_EQ(f.EndChunk(), 0);
            } else {
                EXPECT_EQ(f.WriteChunk(kVrsn, 5, "hello"), 0);
            }
            EXPECT_EQ(f.EndGroup(), 0);
            EXPECT_EQ(f.Close(), 0);
            // A second Close finds no stream and says so, and the object can still be opened again
            // below.
            EXPECT_EQ(f.Close(), -1);
            EXPECT_EQ(scratch.Read("g.iff"), wide ? for8 : for4);

            ASSERT_TRUE(f.Open(path.c_str(), "r"));
            IffChunkId tag, type;
            ASSERT_EQ(f.EnterGroup(tag, type), 0);
            EXPECT_EQ(tag, *f.GroupTag(0));
            EXPECT_EQ(type, kCach);
            int32_t size = 0;
            ASSERT_EQ(f.ReadChunkHeader(tag, size), 0);
            EXPECT_EQ(tag, kVrsn);
            EXPECT_EQ(size, 5);
            // Skipping without reading must pass the 5 data bytes and the 3 of padding, or the
            // next header would be read from the wrong place.
            EXPECT_EQ(f.SkipChunk(), 0);
            EXPECT_EQ(f.ReadChunkHeader(tag, size), kIffEnd);
            EXPECT_EQ(f.LeaveGroup(), 0);
            // The stream is still open here; the destructor closes it.
            EXPECT_EQ(f.Size(), int32_t((wide ? for8 : for4).size()));
        }
    }
}

TEST_F(IffFileTest, PrefixedChunks)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "FOR8" : "FOR4");
        IffFile4 f4;
        IffFile8 f8;
        IffFileBase& f = wide ? static_cast<IffFileBase&>(f8) : f4;
        const std::string path = scratch.Path("p.iff");
        ASSERT_TRUE(f.Open(path.c_str(), "w"));
        ASSERT_EQ(f.BeginGroup(*f.GroupTag(0), kCach), 0);
        uint32_t prefix;
        // Copied as raw bytes, so the prefix reads "PRFX" in memory on a machine of either byte
        // order, and the file must hold it in that order, not swapped.
        std::memcpy(&prefix, "PRFX", 4);
        EXPECT_EQ(f.WriteChunkPrefixed(IffChunkId::FromChars('D', 'A', 'T', 'A'), 8, "12345678", prefix), 0);
        // The group is still open, and Close ends it.
        EXPECT_EQ(f.Close(), 0);
        const std::string bytes = scratch.Read("p.iff");
        const size_t at = wide ? 20 : 12; // the chunk header after the group's header and type
        // The declared size includes the prefix: 4 + 8 = 12.
        const std::string expectedHeader = wide ? H8("DATA", 12) : H4("DATA", 12);
        EXPECT_EQ(bytes.substr(at, expectedHeader.size()), expectedHeader);
        EXPECT_EQ(bytes.substr(at + expectedHeader.size(), 12), "PRFX12345678");

        ASSERT_TRUE(f.Open(path.c_str(), "r"));
        IffChunkId tag, type;
        ASSERT_EQ(f.EnterGroup(tag, type), 0);
        int32_t size = 0;
        uint32_t got = 0;
        // The returned pointer and size leave the prefix out, so 8 bytes remain. They are compared
        // before the file is closed.
        auto* data = static_cast<const char*>(f.ReadNextChunkPrefixed(tag, size, got));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, 8);
        EXPECT_EQ(got, prefix);
        EXPECT_EQ(std::string(data, 8), "12345678");
        EXPECT_EQ(f.Close(), 0);
    }
}

TEST_F(IffFileTest, AttachStreamClosesTheOneItReplaces)
{
    scratch.Write("a.iff", Group4("FOR4", "AAAA", ""));
    scratch.Write("b.iff", Group4("FOR4", "BBBB", ""));
    {
        // The inner scope destroys the file object before the last count is taken.
        IffFile4 f;
        ASSERT_TRUE(f.Open(scratch.Path("a.iff").c_str(), "r"));
        FlibStream* b = FlibOpenStream(scratch.Path("b.iff").c_str(), "r", 0, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(FlibOpenStreamCount(), 2);
        // The object takes over the stream: the count falls from 2 to 1 as the first one closes,
        // and the test never closes b itself.
        f.AttachStream(b);
        EXPECT_EQ(FlibOpenStreamCount(), 1);
        IffChunkId tag, type;
        ASSERT_EQ(f.EnterGroup(tag, type), 0);
        EXPECT_EQ(type, IffChunkId::FromChars('B', 'B', 'B', 'B'));
    }
    EXPECT_EQ(FlibOpenStreamCount(), 0);
}

TEST_F(IffFileTest, WithoutStream)
{
    // Without a stream each call has a defined answer: queries give 0, false or null, closing
    // gives -1, and Walk reports bad arguments.
    IffFile8 f;
    char line[8];
    int32_t overhead = 0;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.HasError());
    EXPECT_EQ(f.Size(), 0);
    EXPECT_FALSE(f.IsRaw());
    EXPECT_EQ(f.Close(), -1);
    EXPECT_EQ(f.Abandon(), -1);
    EXPECT_EQ(f.ReadLine(line, 8), nullptr);
    EXPECT_EQ(f.WriteString("x"), 0);
    EXPECT_EQ(f.MemoryUse(overhead), 0);
    EXPECT_EQ(f.Walk(), kIffBadArguments);
}

// A 64-bit size above 4 GiB is refused by the 32-bit interface, never cut to its low bits.
TEST_F(IffFileTest, WideSizeIsNotCut)
{
    const std::string path = scratch.Path("big.iff");
    const uint64_t childSize = 0x100000010ull; // low 32 bits: 16
    scratch.Write("big.iff", H8("FOR8", 4 + 16 + childSize) + "TEST" + H8("DATA", childSize));
    // Only 36 bytes were written; the file is stretched until it really backs the declared size.
    // The refusal below can then come only from the size not fitting the int32_t result.
    if (truncate(path.c_str(), off_t(16 + 4 + 16 + childSize)) != 0)
        GTEST_SKIP() << "no sparse file here";
    IffFile8 f;
    ASSERT_TRUE(f.Open(path.c_str(), "r"));
    IffChunkId tag, type;
    ASSERT_EQ(f.EnterGroup(tag, type), 0);
    // Starts at a value that no chunk can have, so a size cut to 16 would show.
    int32_t size = -1;
    EXPECT_EQ(f.ReadChunkHeader(tag, size), kIffBadSize);
    EXPECT_NE(size, 16);
    EXPECT_EQ(f.Close(), 0);
}

} // namespace
