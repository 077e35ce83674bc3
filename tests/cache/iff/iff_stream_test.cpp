/*
 * Tests the stream functions beneath the file classes: status codes, opening, seeking, padding,
 * patching of sizes and position limits. Reading follows a fixed cycle: enter a group, read a
 * chunk header, use or skip the data, and leave once the header call reports the end. Writing
 * begins groups and chunks and lets closing end the groups still open. Many functions return only
 * a count or a pointer, so the tests take the reason for a failure from the global last error.
 * That status outlives a stream and has to be reset between cases.
 */
#include "cache/iff/iff_stream.h"

#include "cache/iff/iff_bytes.h"
#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace iffbytes;

namespace {

class IffStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        FlibResetError();
    }
    // Streams are plain pointers without a destructor, so this count is what notices one that a
    // test did not close or abandon.
    void TearDown() override { EXPECT_EQ(FlibOpenStreamCount(), 0); }

    // Rewrites the same scratch file at each call, so a stream must be finished before the next
    // one is opened this way. The caller owns the result and ends it with Close or Abandon.
    FlibStream* OpenBytes(const std::string& bytes, const char* mode = "r")
    {
        scratch.Write("f.iff", bytes);
        return FlibOpenStream(scratch.Path("f.iff").c_str(), mode, 0, 0);
    }
    ScratchFolder scratch;
};

// A group "FORM"/"LIST" with two plain chunks, the second odd-sized (padded to 2).
const std::string kSmall4 = Group4("FOR4", "TEST", H4("ABCD", 4) + "wxyz" + H4("EFGH", 3) + "pqr" + Zeros(1));

TEST_F(IffStreamTest, ErrorCodes)
{
    struct Case {
        const char* name;
        // Empty means that the case needs a stream opened for writing.
        std::string bytes;
        std::function<int32_t(FlibStream*)> run;
        int32_t code;
    };
    // Shared by the lambdas through references. Values may linger from an earlier case, which does
    // no harm because only the returned code is compared.
    uint32_t tag = 0, size = 0, type = 0;
    auto header = [&](FlibStream* s) { return FlibReadChunkHeader(s, &tag, &size); };
    auto enterThenHeader = [&](FlibStream* s) {
        int32_t r = FlibEnterGroup(s, &tag, &type);
        // A failure to enter is shifted by 1000 so that it can't pass for the header's status: 13
        // from EnterGroup would show as 1013.
        return r != 0 ? 1000 + r : FlibReadChunkHeader(s, &tag, &size);
    };
    // The bytes are arranged so that one rule alone is broken. In "chunk past its group" the chunk
    // wants 8 bytes with 4 left in its group, yet the group that follows makes the file long
    // enough, so only the group's end can refuse it. In the "GEND" case 8 more bytes follow inside
    // the declared size, which contradicts the end tag.
    const Case cases[] = {
        {"group at top", kSmall4, header, kIffGroup},
        {"plain chunk at top", H4("ABCD", 0), header, kIffNotAtTopLevel},
        {"FOR and a letter at top", H4("FORX", 4) + "TYPE", header, kIffNotAtTopLevel},
        {"FOR and an unused digit", H4("FOR2", 4) + "TYPE", header, kIffBadDigit},
        {"property group at top", H4("PROP", 4) + "TYPE", header, kIffNotAtTopLevel},
        {"invalid marker at top", H4("FOR4", 0x80000005u) + "TYPE", header, kIffNotAtTopLevel},
        {"plain chunk in a group", kSmall4, enterThenHeader, kIffOk},
        {"property group in a form", Group4("FORM", "TYPE", Group4("PROP", "TYPE", "")), enterThenHeader,
         kIffPropertyOutsideList},
        {"property group in a list", Group4("LIST", "TYPE", Group4("PROP", "TYPE", "")), enterThenHeader, kIffGroup},
        {"invalid marker in a group", Group4("FOR4", "TYPE", H4("ABCD", 0x80000005u)), enterThenHeader, kIffBadSize},
        {"chunk past its group", Group4("FOR4", "TYPE", H4("ABCD", 8) + "abcd") + H4("FOR4", 4) + "TYPE",
         enterThenHeader, kIffBadSize},
        {"6 bytes left in the group", Group4("FOR4", "TYPE", "abcdef"), enterThenHeader, kIffHeaderPastGroup},
        {"PATH chunk", Group4("FOR4", "TYPE", H4("PATH", 0)), enterThenHeader, kIffPathChunk},
        {"GEND where the size says otherwise", Group4("FOR4", "TYPE", H4("ABCD", 0) + H4("GEND", 0) + Zeros(8)),
         [&](FlibStream* s) {
             // These calls only bring the stream to the "GEND" header, and just the last status is
             // judged.
             FlibEnterGroup(s, &tag, &type);
             header(s);
             FlibSkipChunk(s);
             return header(s);
         },
         kIffEndMismatch},
        {"next chunk at top", kSmall4, [&](FlibStream* s) { return Flib::ReadNextChunk(s, &tag, &size) ? 0 : FlibLastError(); },
         kIffNextAtTopLevel},
        {"group type with top bit", "", [&](FlibStream* s) { return FlibBeginGroup(s, IffTag("FOR4"), 0x80000000u); },
         kIffGroupTypeTopBit},
        {"read without chunk", kSmall4, [&](FlibStream* s) {
             // FlibRead returns a byte count, so the code comes from the last error; -1 marks the
             // unexpected case that something was read.
             char b[4];
             return FlibRead(s, b, 4) == 0 ? FlibLastError() : -1;
         },
         kIffBeyondChunk},
        {"enter a plain chunk", kSmall4,
         [&](FlibStream* s) {
             // The first call enters the outer group, and the second meets the plain chunk "ABCD".
             FlibEnterGroup(s, &tag, &type);
             return FlibEnterGroup(s, &tag, &type);
         },
         kIffNotGroup},
        {"end of group", Group4("FOR4", "TYPE", ""), enterThenHeader, kIffEnd},
        {"reserve with a chunk open", kSmall4,
         [&](FlibStream* s) {
             // Reading the header leaves the group's chunk open, which is the state that
             // ReserveChunk must refuse.
             header(s);
             return Flib::ReserveChunk(s, IffTag("ABCD"), 4) ? 0 : FlibLastError();
         },
         kIffChunkOpen},
        {"skip a patch-marked plain chunk", Group4("FOR4", "TYPE", H4("ABCD", 0x80000001u) + "abcd"),
         [&](FlibStream* s) {
             // The chunk has a marker in place of a length, so there is no distance to skip. Its
             // header must be read first to make it the open chunk.
             enterThenHeader(s);
             return FlibSkipChunk(s);
         },
         kIffUnskippable},
        {"open-ended chunk without trailer", H4("FOR4", 0x80000001u) + "TYPE" + H4("ABCD", 0x80000002u) + "abcdefgh",
         [&](FlibStream* s) {
             enterThenHeader(s);
             return FlibSkipChunk(s);
         },
         kIffTrailerMissing},
        {"insert gap", kSmall4, [&](FlibStream* s) { return Flib::InsertGap(s, 4) ? 0 : FlibLastError(); },
         kIffBadArguments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlibResetError();
        // A case without bytes gets a two-byte dummy file, and the "w" mode decides what can be
        // done with it.
        FlibStream* s = OpenBytes(c.bytes.empty() ? std::string("xx") : c.bytes, c.bytes.empty() ? "w" : "r");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(c.run(s), c.code);
        if (c.code < 1000) {
            // The last error follows the returned status even for kIffGroup and kIffEnd, which
            // ordinary reading meets, so a nonzero last error alone does not prove damage.
            EXPECT_EQ(FlibLastError(), c.code);
        }
        // The cases stop halfway, with groups or chunks still open. Abandon gives the stream up in
        // that state, whatever the case left behind.
        Flib::Abandon(s);
    }
}

TEST_F(IffStreamTest, OpenFailures)
{
    struct Case {
        const char* name;
        std::string path;
        const char* mode;
        int32_t code;
        int err; // -1: not checked
    };
    scratch.Write("empty", "");
    // A fifo has no size and cannot seek, and opening one can block, so both directions are tried.
    ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);
    // The path "x" does not exist, yet the first two rows expect kIffBadArguments and not
    // kIffRuntime: the mode is judged before the file is.
    const Case cases[] = {
        {"append mode", scratch.Path("x"), "a", kIffBadArguments, -1},
        {"no mode", scratch.Path("x"), nullptr, kIffBadArguments, -1},
        {"missing file", scratch.Path("missing"), "r", kIffRuntime, ENOENT},
        {"folder", scratch.Path(), "r", kIffRuntime, -1},
        {"empty file", scratch.Path("empty"), "r", kIffRuntime, 32},
        {"fifo for reading", scratch.Path("fifo"), "r", kIffNotRegularFile, -1},
        {"fifo for writing", scratch.Path("fifo"), "w", kIffRuntime, -1}, // no reader: refused, never blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the code of the previous row could satisfy the check.
        FlibResetError();
        EXPECT_EQ(FlibOpenStream(c.path.c_str(), c.mode, 0, 0), nullptr);
        EXPECT_EQ(FlibLastError(), c.code);
        if (c.err >= 0) {
            EXPECT_EQ(FlibSavedErrno(), c.err);
        }
    }
    // One reset clears both the code and the saved errno.
    FlibResetError();
    EXPECT_EQ(FlibLastError(), 0);
    EXPECT_EQ(FlibSavedErrno(), 0);
}

TEST_F(IffStreamTest, SeekReadAndLineEdges)
{
    // Opening does not look at the content: a hundred letters are no IFF file, but the stream
    // opens and can seek.
    FlibStream* s = OpenBytes(std::string(100, 'a'));
    ASSERT_NE(s, nullptr);
    // With origin 2 the offset counts back from the end: 100 - 10 = 90.
    EXPECT_EQ(FlibSeek(s, 10, 2), 0);
    EXPECT_EQ(FlibTell(s), 90);
    Flib::Close(s);

    // 10 bytes asked with 4 left in the chunk: 4 come, code 13.
    s = OpenBytes(kSmall4);
    uint32_t tag, size, type;
    ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
    EXPECT_EQ(type, IffTag("TEST"));
    ASSERT_EQ(FlibReadChunkHeader(s, &tag, &size), 0);
    char buf[16] = {};
    EXPECT_EQ(FlibRead(s, buf, 10), 4u);
    EXPECT_EQ(FlibLastError(), kIffBeyondChunk);
    EXPECT_EQ(std::string(buf, 4), "wxyz");
    // The data is used up, but the chunk stays open until it is skipped.
    EXPECT_EQ(FlibSkipChunk(s), 0);
    // Capacity 2: one byte and the terminator.
    ASSERT_EQ(FlibReadChunkHeader(s, &tag, &size), 0);
    EXPECT_EQ(tag, IffTag("EFGH"));
    EXPECT_EQ(FlibReadLine(s, buf, 2), buf);
    EXPECT_STREQ(buf, "p");
    // One of the 3 data bytes was read; skipping passes the other 2 and the padding byte, which
    // brings the stream to the group's end.
    EXPECT_EQ(FlibSkipChunk(s), 0);
    EXPECT_EQ(FlibReadChunkHeader(s, &tag, &size), kIffEnd);
    EXPECT_EQ(FlibLeaveGroup(s), 0);
    EXPECT_EQ(FlibReadChunkHeader(s, &tag, &size), kIffEnd); // end of the file
    Flib::Close(s);

    // A plain chunk refused by EnterGroup stays open, so SkipChunk passes it.
    s = OpenBytes(Group4("FOR4", "TEST", H4("ABCD", 4) + "wxyz" + Group4("FOR4", "INNR", "")));
    // The outer group holds a plain chunk and then a nested group, so a successful third
    // EnterGroup proves that the skip ended exactly on the nested header.
    ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
    EXPECT_EQ(FlibEnterGroup(s, &tag, &type), kIffNotGroup);
    EXPECT_EQ(FlibSkipChunk(s), 0);
    EXPECT_EQ(FlibEnterGroup(s, &tag, &type), 0);
    EXPECT_EQ(type, IffTag("INNR"));
    Flib::Close(s);
}

TEST_F(IffStreamTest, PatchMarkedGroupEndsAtGend)
{
    // Size 0x80000001: the children run to "GEND", which gives the group its size.
    const std::string bytes = H4("FOR4", 0x80000001u) + "TEST" + H4("ABCD", 4) + "wxyz" + H4("GEND", 0) +
                              Group4("FOR4", "NEXT", "");
    FlibStream* s = OpenBytes(bytes);
    uint32_t tag, size, type;
    ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
    ASSERT_EQ(FlibReadChunkHeader(s, &tag, &size), 0);
    EXPECT_EQ(FlibSkipChunk(s), 0);
    // The "GEND" header is taken as the end of the group and not handed out as a chunk.
    EXPECT_EQ(FlibReadChunkHeader(s, &tag, &size), kIffEnd);
    EXPECT_EQ(FlibLeaveGroup(s), 0);
    // Succeeds only if leaving moved past the 8 bytes of "GEND", to offset 32, where the next
    // group starts.
    ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
    EXPECT_EQ(type, IffTag("NEXT"));
    Flib::Close(s);
}

TEST_F(IffStreamTest, LookAheadChunksEndAtTheirReversedTag)
{
    // "GRUP" says 100 bytes but its data holds "PURG" at offset 6: its size is 6.
    const std::string body = H4("GRUP", 100) + "abcdefPURG" + Zeros(2);
    // The declared 100 bytes also exceed the group, whose size is 24, yet the chunk is not
    // refused: the reversed tag decides the size before the limit matters.
    FlibStream* s = OpenBytes(Group4("FOR4", "TEST", body));
    uint32_t tag, size, type;
    ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
    ASSERT_EQ(FlibReadChunkHeader(s, &tag, &size), 0);
    EXPECT_EQ(size, 6u);
    Flib::Close(s);
}

TEST_F(IffStreamTest, WritingPadsAndPatches)
{
    // Begun without size, 5 bytes, ended: 3 zero bytes and the size field 5; size 0 is a
    // bare header; two groups left open are ended by Close.
    const std::string path = scratch.Path("w.iff");
    FlibStream* s = FlibOpenStream(path.c_str(), "w", 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(FlibBeginGroup(s, IffTag("FOR4"), IffTag("OUTR")), 0);
    // A size of -1 means not known yet; EndChunk fills it in.
    ASSERT_EQ(FlibBeginChunk(s, IffTag("ABCD"), -1), 0);
    EXPECT_EQ(FlibWrite(s, "hello", 5), 5u);
    EXPECT_EQ(FlibEndChunk(s), 0);
    // No data pointer is needed for an empty chunk.
    EXPECT_EQ(FlibWriteChunk(s, IffTag("ZERO"), 0, nullptr), 0);
    ASSERT_EQ(FlibBeginGroup(s, IffTag("FOR4"), IffTag("INNR")), 0);
    EXPECT_EQ(FlibWriteChunk(s, IffTag("ONE_"), 1, "x"), 0);
    // Ends the inner group before the outer one, since the outer size depends on it: "INNR" takes
    // 24 bytes in the file, so "OUTR" declares 4 + 16 + 8 + 24 = 52.
    EXPECT_EQ(FlibClose(s), 0);
    const std::string inner = H4("ONE_", 1) + "x" + Zeros(3);
    const std::string expected = Group4("FOR4", "OUTR", H4("ABCD", 5) + "hello" + Zeros(3) + H4("ZERO", 0) +
                                                            Group4("FOR4", "INNR", inner));
    EXPECT_EQ(scratch.Read("w.iff"), expected);
}

TEST_F(IffStreamTest, ShortForwardSeekOnWriteStreamFails)
{
    FlibStream* s = FlibOpenStream(scratch.Path("w.iff").c_str(), "w", 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Flib::WriteRaw(s, std::string(600, 'a').data(), 600), 600u);
    ASSERT_EQ(FlibSeek(s, 0, 0), 0);
    // The refused step leaves the position at 0, which is why the next one, of 300 bytes, lands on
    // 300.
    EXPECT_EQ(FlibSeek(s, 10, 1), kIffRuntime);
    EXPECT_EQ(FlibSeek(s, 300, 1), 0);
    EXPECT_EQ(FlibTell(s), 300);
    EXPECT_EQ(FlibClose(s), 0);
}

TEST_F(IffStreamTest, CloseReportsWriteFailure)
{
    // A file-size limit makes the write-behind buffer's flush fail at close.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process; ignored, it lets the write fail with EFBIG instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FlibStream* s = FlibOpenStream(scratch.Path("w.iff").c_str(), "w", 0, 0);
    ASSERT_NE(s, nullptr);
    const std::string data(4000, 'd');
    ASSERT_EQ(FlibBeginGroup(s, IffTag("FOR4"), IffTag("BIG_")), 0);
    // Still succeeds, although the file would reach 4020 bytes against a limit of 1000: the data
    // waits in the buffer. A caller that ignores the result of closing would miss the loss.
    ASSERT_EQ(FlibWriteChunk(s, IffTag("DATA"), int32_t(data.size()), data.data()), 0);
    // The stream is released even though closing reports failure, so it must not be closed a
    // second time; TearDown confirms that none is left.
    EXPECT_EQ(FlibClose(s), -1);
    EXPECT_EQ(FlibLastError(), kIffRuntime);
    EXPECT_EQ(FlibSavedErrno(), EFBIG);
    // The limit and the signal setting belong to the whole process, and later tests would inherit
    // them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
}

TEST_F(IffStreamTest, ReservedChunkCommittedShorter)
{
    FlibStream* s = FlibOpenStream(scratch.Path("r.iff").c_str(), "w", 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(FlibBeginGroup(s, IffTag("FOR4"), IffTag("RSRV")), 0);
    // Hands out room for 8 bytes to fill in place; nothing counts as a finished chunk until
    // CommitChunk states how many were used.
    auto* data = static_cast<char*>(Flib::ReserveChunk(s, IffTag("DATA"), 8));
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "abcde", 5);
    // More than was reserved is refused, but the reservation survives, so the next commit still
    // works.
    EXPECT_EQ(Flib::CommitChunk(s, 9), kIffBadSize);
    // The header gets the committed size 5, and 3 zero bytes bring the data to the group's
    // alignment of 4.
    EXPECT_EQ(Flib::CommitChunk(s, 5), 0);
    EXPECT_EQ(FlibClose(s), 0);
    EXPECT_EQ(scratch.Read("r.iff"), Group4("FOR4", "RSRV", H4("DATA", 5) + "abcde" + Zeros(3)));
}

TEST_F(IffStreamTest, NullStreamIsRefused)
{
    uint32_t tag = 0, size = 0;
    char b[4];
    // A function that returns a status names bad arguments for a null stream, while FlibRead can
    // only answer with a count of 0 and FlibClose with -1.
    EXPECT_EQ(FlibReadChunkHeader(nullptr, &tag, &size), kIffBadArguments);
    EXPECT_EQ(FlibSeek(nullptr, 0, 0), kIffBadArguments);
    EXPECT_EQ(FlibRead(nullptr, b, 4), 0u);
    EXPECT_EQ(FlibEndGroup(nullptr), kIffBadArguments);
    EXPECT_EQ(FlibClose(nullptr), -1);
}

TEST_F(IffStreamTest, OffsetsBeyondTheFlavourAreRefused)
{
    // Positions of the 32-bit flavour stop at 2 GiB: a write across is refused, not wrapped.
    FlibStream* s = FlibOpenStream(scratch.Path("w.iff").c_str(), "w", 0, 0);
    ASSERT_NE(s, nullptr);
    // Eight bytes below 2 GiB, so 16 more would end at 0x80000008, which is negative as a signed
    // 32-bit position.
    ASSERT_EQ(FlibSeek(s, 0x7FFFFFF8, 0), 0);
    // The write is refused whole; the 8 bytes that would still have fitted are not written either.
    EXPECT_EQ(Flib::WriteRaw(s, "0123456789abcdef", 16), 0u);
    EXPECT_EQ(FlibLastError(), kIffBadSize);
    EXPECT_EQ(FlibClose(s), 0);
    // Seeking alone does not lengthen the file.
    EXPECT_EQ(scratch.Read("w.iff"), "");

    // A file past 2 GiB is not opened by the 32-bit flavour (sparse: no disk is used).
    const std::string big = scratch.Path("big.iff");
    // The content is a valid small group, so the length of 2.25 GiB is the only reason for a
    // refusal.
    scratch.Write("big.iff", Group4("FOR4", "TEST", ""));
    if (truncate(big.c_str(), off_t(0x90000000ll)) != 0)
        GTEST_SKIP() << "no sparse file here";
    EXPECT_EQ(FlibOpenStream(big.c_str(), "r", 0, 0), nullptr);
    EXPECT_EQ(FlibLastError(), kIffRuntime);
    EXPECT_EQ(FlibSavedErrno(), EOVERFLOW);
    // The wide flavour opens the same file, though its first tag is "FOR4": the limit belongs to
    // the stream type and not to the tag.
    Flib8Stream* s8 = Flib8::OpenStream(big.c_str(), "r");
    ASSERT_NE(s8, nullptr);
    EXPECT_EQ(Flib8::RecordedSize(s8), 0x90000000ll);
    EXPECT_EQ(Flib8::Close(s8), 0);
}

// A chunk is padded to the alignment of the group it stands in; a group nested in a group of
// wider alignment takes the wider one. A group ended here pads its data to its alignment and
// to 4 bytes, after the size it declares.
TEST_F(IffStreamTest, AlignmentByGroup)
{
    struct Case {
        const char* outer;
        const char* inner; // null: no nested group
        // The alignment in effect, which for the nested group may be wider than its tag alone
        // gives: "FORM" means 2 at the top but 4 inside "FOR4".
        size_t outerAlign, innerAlign;
    };
    const Case cases[] = {{"FORM", nullptr, 2, 0}, {"FOR4", nullptr, 4, 0}, {"FOR8", nullptr, 8, 0},
                          {"FOR4", "FORM", 4, 4},  {"FORM", "FORM", 2, 2}};
    // The outer remainder turns a full step into none: for a = 4, n = 5 gives 3 zeros and n = 8
    // gives 0 instead of 4.
    auto pad = [](size_t n, size_t a) { return Zeros((a - n % a) % a); };
    // Builds the expected group: the padding stands after the declared size and is not counted in
    // it. For "FOR8" the chunks take 32 bytes, the size field says 36, and 4 zeros follow to reach
    // a multiple of 8.
    auto group = [&](const char* tag, const char* type, const std::string& body, size_t align) {
        return Group4(tag, type, body) + pad(4 + body.size(), std::max<size_t>(align, 4));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outer) + (c.inner ? std::string("/") + c.inner : ""));
        FlibStream* s = FlibOpenStream(scratch.Path("a.iff").c_str(), "w", 0, 0);
        ASSERT_NE(s, nullptr);
        // IffTag takes an array of five characters, which the pointer in the table no longer is.
        // The cast restores that type and holds only because each tag has four characters and a
        // terminator.
        ASSERT_EQ(FlibBeginGroup(s, IffTag(*reinterpret_cast<const char(*)[5]>(c.outer)), IffTag("OUTR")), 0);
        if (c.inner) {
            ASSERT_EQ(FlibBeginGroup(s, IffTag(*reinterpret_cast<const char(*)[5]>(c.inner)), IffTag("INNR")), 0);
        }
        ASSERT_EQ(FlibWriteChunk(s, IffTag("FIVE"), 5, "12345"), 0);
        ASSERT_EQ(FlibWriteChunk(s, IffTag("NEXT"), 2, "ok"), 0);
        ASSERT_EQ(FlibClose(s), 0);
        // The innermost group decides how its chunks are padded.
        const size_t a = c.inner ? c.innerAlign : c.outerAlign;
        const std::string chunks = H4("FIVE", 5) + "12345" + pad(5, a) + H4("NEXT", 2) + "ok" + pad(2, a);
        // The nested group's own padding becomes part of the outer body, so the outer size does
        // count it.
        const std::string body = c.inner ? group(c.inner, "INNR", chunks, c.innerAlign) : chunks;
        EXPECT_EQ(scratch.Read("a.iff"), group(c.outer, "OUTR", body, c.outerAlign));

        // Read back: the second chunk is found after the first one's padding.
        s = FlibOpenStream(scratch.Path("a.iff").c_str(), "r", 0, 0);
        ASSERT_NE(s, nullptr);
        uint32_t tag = 0, type = 0, size = 0;
        ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
        if (c.inner) {
            ASSERT_EQ(FlibEnterGroup(s, &tag, &type), 0);
        }
        // Only moves onto "FIVE". The second call passes that chunk's data and padding by itself,
        // without a SkipChunk between them.
        ASSERT_NE(Flib::ReadNextChunk(s, &tag, &size), nullptr);
        auto* data = static_cast<const char*>(Flib::ReadNextChunk(s, &tag, &size));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(tag, IffTag("NEXT"));
        // The size is the declared 2, without padding.
        EXPECT_EQ(std::string(data, size), "ok");
        EXPECT_EQ(FlibClose(s), 0);
    }
}

} // namespace
