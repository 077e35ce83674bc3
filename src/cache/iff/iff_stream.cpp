/*
 * Reads and writes nested tagged chunks in one regular file, for both header widths. IffStreamOps
 * checks its arguments and leaves the framing to Impl, which keeps a stack of IffContext levels: a
 * chunk is open at the level where its header lies, and entering a group pushes a level that Pop
 * later folds into its parent. Writes collect in a write-behind buffer, which is flushed before
 * anything is read back. Outcomes go to the shared gLastError, which later steps consult to tell a
 * file error from a short read. Close ends a writer's open chunks, pushes the data out and frees
 * the stream.
 */
#include "cache/iff/iff_stream.h"

#include "foundation/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The latest status posted by Fail, successes and ordinary answers such as kIffGroup included. All
// streams share it, so a caller must look at it before using another stream, and threads have to
// take turns.
int32_t gLastError = 0;
int gSavedErrno = 0;

// Every open stream of both flavours, with what MemoryUse reports of it.
struct StreamLink {
    StreamLink* prev = nullptr;
    StreamLink* next = nullptr;
    int64_t ownedBytes = 0;
    int64_t overheadBytes = 0;
};
// Head of a doubly linked list that OpenStream extends at the front and Unlink shortens.
StreamLink* gOpenStreams = nullptr;

constexpr int kModeRead = 1;
constexpr int kModeWrite = 2;
// Forward seeks up to this length read the bytes and drop them instead of repositioning the file.
constexpr int kShortSeek = 256;
// How far ReadHeader searches for the reversed tag that ends certain chunks.
constexpr int kLookAhead = 4096;
constexpr int kBlockHeader = 16; // bookkeeping counted per owned block
// Nested groups are walked recursively when their sizes are markers: keep the stack bounded.
constexpr int kMaxDepth = 256;

// Returns the code it stores, so that a return statement can record and report in one step. It is
// used for success as well, which clears an older error.
int32_t Fail(int32_t code)
{
    gLastError = code;
    return code;
}

int32_t FailErrno()
{
    // Saved at once, because later library calls may change errno.
    gSavedErrno = errno;
    return Fail(kIffRuntime);
}

// Fills from the last byte backwards, so the value 0x0102 in four bytes becomes 00 00 01 02.
void PutBig(uint8_t* out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[i] = uint8_t(v);
}

uint64_t GetBig(const uint8_t* in, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | in[i];
    return v;
}

} // namespace

int32_t FlibLastError() { return gLastError; }
int FlibSavedErrno() { return gSavedErrno; }
void FlibResetError()
{
    gLastError = 0;
    gSavedErrno = 0;
}
int32_t FlibOpenStreamCount()
{
    int32_t n = 0;
    for (StreamLink* l = gOpenStreams; l; l = l->next)
        ++n;
    return n;
}

// One nesting level: the position within it and the chunk open there. The base level stands for
// the file itself; every deeper level is the inside of a group whose header is the open chunk of
// the level below.
template <typename F>
struct IffContext {
    using Off = typename F::Offset;
    using Size = typename F::SizeField;
    IffContext* below = nullptr;
    // The open chunk at this level (tag 0: none).
    uint32_t tag = 0;
    // As read from the header or declared by the writer, so it may be a marker instead of a
    // length. For a group it includes the type word.
    Size size = 0;
    uint32_t groupType = 0;
    // Data bytes of the open chunk passed so far, read or written. A group starts at 4 for its
    // type word and gains its children's bytes when the inner level is popped.
    Off consumed = 0;
    Off chunkStart = 0; // where its header begins
    // Alignment minus one used to pad this chunk; levels pushed inside it inherit it.
    uint32_t chunkMask = 1;
    IffTagClass cls;
    // Set for a chunk begun by BeginChunk. It decides whether ending the chunk pads and patches it
    // or skips what is left.
    bool written = false;
    // The level itself.
    Off position = 0;
    uint32_t alignMask = 1;
    int32_t depth = 0;
    Off groupStart = 0; // data start (the type word) of the group this level is inside
    bool ended = false; // its "GEND" was read
};

template <typename F>
struct IffStream {
    using Off = typename F::Offset;
    StreamLink link;
    int modeBits = 0;
    char* name = nullptr;
    FILE* file = nullptr;
    // The file's size at opening, then the furthest end of anything written. extent also follows
    // positions reached by reading, and it is the limit that sizes from the file are checked
    // against.
    Off recorded = 0;
    Off extent = 0;
    // Top of the level stack. It points at base when no group is entered, and base is part of the
    // stream, so Pop must not free it.
    IffContext<F>* current = nullptr;
    IffContext<F> base;
    bool removeOnClose = false;
    // Bytes have gone to the C library's file but have not been followed by an fflush yet.
    bool unflushed = false;
    int lastDir = 0;      // 1 read, 2 write: the runtime file needs a seek between the two
    int64_t filePos = -1; // the runtime file's offset as far as known
    // One block shared by GetRaw, GetChunkData, Reserve and ReserveChunk. A pointer into it holds
    // only until the next of these calls.
    uint8_t* scratch = nullptr;
    int64_t scratchCap = 0;
    Off reserved = 0;
    // Nonzero between ReserveChunk and the CommitChunk that belongs to it.
    uint32_t reservedTag = 0;
    // Stays null when reading, and also when its allocation fails; writes then go straight to the
    // file.
    uint8_t* wb = nullptr;
    int64_t wbFill = 0;
    Off wbStart = 0;
    IffFileIdentity identity; // of the file as opened
};

namespace {

template <typename F>
struct Impl {
    using S = IffStream<F>;
    using C = IffContext<F>;
    using Off = typename F::Offset;
    using Size = typename F::SizeField;
    static constexpr int H = F::kHeaderSize;

    static bool IsMarker(Size size) { return (size & F::kTopBit) != 0; }

    // Brings the C library's file to the position and direction wanted, and does nothing when both
    // already match. Sequential reads and writes therefore keep the library's own buffer in use.
    static bool PrepareFile(S* s, int64_t pos, int dir)
    {
        if (s->filePos == pos && s->lastDir == dir)
            return true;
        // fseeko may change errno even when it succeeds. Restoring it keeps errno meaningful to
        // callers that read it later.
        const int saved = errno;
        if (fseeko(s->file, off_t(pos), SEEK_SET) != 0) {
            FailErrno();
            // An unknown offset matches no position, so the next access is forced to seek.
            s->filePos = -1;
            return false;
        }
        errno = saved;
        s->filePos = pos;
        s->lastDir = dir;
        return true;
    }

    // Writes straight to the file at `pos`; the count written.
    static int64_t FileWrite(S* s, int64_t pos, const void* bytes, int64_t n)
    {
        if (n == 0)
            return 0;
        if (!PrepareFile(s, pos, 2))
            return 0;
        const int saved = errno;
        int64_t done = 0;
        while (done < n) {
            const size_t w = fwrite(static_cast<const uint8_t*>(bytes) + done, 1, size_t(n - done), s->file);
            done += int64_t(w);
            if (done < n) {
                // An interrupted call is tried again from the bytes already done; any other
                // shortfall ends the write with the partial count.
                if (ferror(s->file) && errno == EINTR) {
                    clearerr(s->file);
                    continue;
                }
                FailErrno();
                s->filePos = -1;
                return done;
            }
        }
        errno = saved;
        s->filePos = pos + n;
        s->unflushed = true;
        return done;
    }

    // Returns fewer bytes than asked at the end of the file without posting a status; the callers
    // decide whether that is an error. A real read error does post kIffRuntime.
    static int64_t FileRead(S* s, int64_t pos, void* buffer, int64_t n)
    {
        if (n == 0)
            return 0;
        if (!PrepareFile(s, pos, 1))
            return 0;
        const int saved = errno;
        int64_t done = 0;
        while (done < n) {
            const size_t r = fread(static_cast<uint8_t*>(buffer) + done, 1, size_t(n - done), s->file);
            done += int64_t(r);
            if (done < n) {
                if (ferror(s->file)) {
                    if (errno == EINTR) {
                        clearerr(s->file);
                        continue;
                    }
                    FailErrno();
                    s->filePos = -1;
                    return done;
                }
                clearerr(s->file); // end of file: later reads may find more
                break;
            }
        }
        errno = saved;
        s->filePos = pos + done;
        return done;
    }

    // Hands the write-behind bytes to the C library's file. This does not force them to disk;
    // Close does that.
    static int32_t Flush(S* s)
    {
        if (!s->wb || s->wbFill == 0)
            return 0;
        const int64_t n = s->wbFill;
        // Emptied before the write, so a failing flush drops these bytes and a later flush does
        // not write them a second time.
        s->wbFill = 0;
        if (FileWrite(s, s->wbStart, s->wb, n) != n)
            return gLastError == 0 ? Fail(kIffRuntime) : gLastError;
        return 0;
    }

    // Moves the known ends of the file forward, never back. Reading raises only extent; writing
    // raises both.
    static void Raise(S* s, Off pos, bool wrote)
    {
        if (pos > s->extent)
            s->extent = pos;
        if (wrote && pos > s->recorded)
            s->recorded = pos;
    }

    // Writes at the current position through the write-behind buffer; the count written.
    static int64_t WriteBytes(S* s, const void* bytes, int64_t n)
    {
        C* c = s->current;
        // Compared by subtraction because position + n could itself overflow the offset type.
        if (n < 0 || c->position > F::kMaxOffset - n) {
            Fail(kIffBadSize); // beyond what the flavour's offsets can hold
            return 0;
        }
        if (n == 0)
            return 0;
        const Off pos = c->position;
        int64_t done = 0;
        if (s->wb) {
            if (s->wbFill == 0)
                s->wbStart = pos;
            // The bytes must start inside the buffered run or right at its end. With the run
            // starting at 100 and 20 bytes long, a write at 110 overlaps and fits in, but one at
            // 130 would leave a gap, so the buffer is flushed and begins again there.
            const int64_t at = int64_t(pos) - int64_t(s->wbStart);
            if (!(at >= 0 && at <= s->wbFill && at + n < int64_t(kIffWriteBehindCapacity))) {
                if (Flush(s) != 0)
                    return 0;
                s->wbStart = pos;
            }
            const int64_t at2 = int64_t(pos) - int64_t(s->wbStart);
            // Still false after a flush when the piece is as large as the buffer itself; such a
            // piece skips the buffer.
            if (at2 + n < int64_t(kIffWriteBehindCapacity)) {
                std::memcpy(s->wb + at2, bytes, size_t(n));
                if (at2 + n > s->wbFill)
                    s->wbFill = at2 + n;
                done = n;
            } else {
                done = FileWrite(s, pos, bytes, n);
            }
        } else {
            done = FileWrite(s, pos, bytes, n);
        }
        // Advances by what was really written, so the position is right after a partial write too.
        c->position = Off(pos + done);
        Raise(s, c->position, true);
        return done;
    }

    static int64_t ReadBytes(S* s, void* buffer, int64_t n)
    {
        if (n <= 0)
            return 0;
        // Bytes still in the write-behind buffer are invisible to the file, so they must go out
        // before it is read.
        if (Flush(s) != 0)
            return 0;
        C* c = s->current;
        const int64_t got = FileRead(s, c->position, buffer, n);
        c->position = Off(c->position + got);
        Raise(s, c->position, false);
        return got;
    }

    // Overwrites bytes already written (a size field), in the buffer when it holds them.
    static bool Patch(S* s, Off at, const uint8_t* bytes, int n)
    {
        // The buffer is used only if it holds the whole field. Otherwise it is flushed first, so
        // that its older bytes cannot overwrite the patched field later. The level's position does
        // not move in either case.
        if (s->wb && s->wbFill > 0 && at >= s->wbStart && int64_t(at) + n <= int64_t(s->wbStart) + s->wbFill) {
            std::memcpy(s->wb + (at - s->wbStart), bytes, size_t(n));
            return true;
        }
        if (Flush(s) != 0)
            return false;
        return FileWrite(s, at, bytes, n) == n;
    }

    // Grows the scratch block to at least n bytes. Old contents are not carried over. At least one
    // byte is allocated, so a request for 0 still gives a non-null pointer.
    static bool EnsureScratch(S* s, int64_t n)
    {
        if (n <= s->scratchCap && s->scratch)
            return true;
        auto* block = static_cast<uint8_t*>(FbxMemAlloc(size_t(n > 0 ? n : 1)));
        if (!block) {
            Fail(kIffNoMemory);
            return false;
        }
        // The old block goes only once the new one exists, so a failed allocation leaves the
        // stream as it was.
        FbxMemFree(s->scratch);
        s->scratch = block;
        s->scratchCap = n > 0 ? n : 1;
        s->link.ownedBytes = s->scratchCap;
        s->link.overheadBytes = int64_t(sizeof(S)) + kBlockHeader;
        return true;
    }

    // The end of the current level: a group's data start plus its size, or, for the top
    // level and groups whose size is a marker, as far as the offsets reach.
    static Off LevelEnd(C* c, bool* known)
    {
        *known = true;
        // The file level has no end of its own. The bound is measured from the position and capped
        // where adding it would overflow.
        if (c->depth == 0) {
            const Off room = F::kMaxOffset - c->position;
            return room < F::kTopLevelBound ? F::kMaxOffset : c->position + F::kTopLevelBound;
        }
        const Size size = c->below->size;
        if (IsMarker(size) || size > Size(F::kMaxOffset - c->groupStart)) {
            *known = false;
            return F::kMaxOffset;
        }
        // With data starting at 20 and a size of 40 the level ends at 60; the size counts from the
        // type word.
        return Off(c->groupStart + Off(size));
    }

    // Copies out the open chunk's tag and size, either of which may be unwanted, and names its
    // kind by status: end mark, group or data.
    static int32_t Report(C* c, uint32_t* tag, Size* size)
    {
        if (tag)
            *tag = c->tag;
        if (size)
            *size = c->size;
        if (c->cls.end)
            return kIffEnd;
        return c->cls.group ? kIffGroup : kIffOk;
    }

    // Reads the header at the position and makes that chunk the level's open one. The checks come
    // before the level is changed, so a refused header leaves no chunk open. If a chunk is open
    // already it is reported again and nothing is read; the caller has to skip it to get on.
    static int32_t ReadHeader(S* s, uint32_t* tagOut, Size* sizeOut)
    {
        C* c = s->current;
        if (c->tag != 0)
            return Fail(Report(c, tagOut, sizeOut));
        if (c->ended)
            return Fail(kIffEnd);
        const Off start = c->position;
        bool known = false;
        const Off end = LevelEnd(c, &known);
        // Arriving exactly at the group's end is the normal finish; a remainder too small for a
        // header is an error.
        if (known && start == end)
            return Fail(kIffEnd);
        if (start > end || end - start < H)
            return Fail(kIffHeaderPastGroup);
        uint8_t header[H];
        if (ReadBytes(s, header, H) != H) {
            c->position = start;
            return gLastError == kIffRuntime ? kIffRuntime : Fail(kIffEnd);
        }
        const uint32_t tag = uint32_t(GetBig(header, 4));
        // The size sits in the last bytes of the header: bytes 4 to 7 of an 8-byte header, bytes 8
        // to 15 of a 16-byte one.
        Size size = Size(GetBig(header + H - sizeof(Size), sizeof(Size)));
        const IffTagClass cls = ClassifyIffTag(tag);
        // Goes back to the start of the header, so the position is the same as before the call.
        auto refuse = [&](int32_t code) {
            c->position = start;
            return Fail(code);
        };
        const Off dataStart = start + H;
        // These chunks end where their tag spelt backwards begins, whatever the field says.
        const bool lookAhead = (s->modeBits & kModeRead) && c->depth > 0 &&
                               (tag == IffTag("FRAM") || tag == IffTag("GRUP") || tag == IffTag("SHAP"));
        if (IsMarker(size)) {
            // Only the markers up to the last defined one are known; other values with the top bit
            // set are refused.
            if (size > F::kLastMarker)
                return refuse(c->depth == 0 ? kIffNotAtTopLevel : kIffBadSize);
        } else if (!lookAhead && (size > Size(end - dataStart) || size > Size(s->extent - dataStart))) {
            // Past the group, or past what the file holds: never trust it with memory.
            return refuse(kIffBadSize);
        }
        const bool proPrefix = (tag & 0xFFFFFF00u) == (IffTag("PRO_") & 0xFFFFFF00u);
        if (c->depth == 0 && proPrefix)
            return refuse(kIffNotAtTopLevel);
        if (cls.badDigit)
            return refuse(kIffBadDigit);
        if (c->depth == 0 && !cls.topLevel)
            return refuse(kIffNotAtTopLevel);
        // Property groups at the file level were refused above, so a level below exists here.
        if (cls.property && !c->below->cls.list)
            return refuse(kIffPropertyOutsideList);
        if (cls.path)
            return refuse(kIffPathChunk);
        uint32_t groupType = 0;
        Off consumed = 0;
        if (cls.group) {
            // A group holds at least its type word, so a zero means the size was not filled in. It
            // is handled like the patch marker, and the group's end is then found by walking its
            // children.
            if (size == 0)
                size = F::kPatchMarker;
            if (!IsMarker(size) && size < 4)
                return refuse(kIffBadSize);
            uint8_t type[4];
            if (ReadBytes(s, type, 4) != 4)
                return gLastError == kIffRuntime ? (c->position = start, kIffRuntime) : refuse(kIffShortRead);
            groupType = uint32_t(GetBig(type, 4));
            consumed = 4;
        } else if (cls.end) {
            // The data length from the type word up to this end mark. With data starting at 20 and
            // the mark at 60, a group of unknown size gets the size 40.
            const Off count = start - c->groupStart;
            C* parent = c->below;
            if (parent->size == F::kPatchMarker)
                parent->size = Size(count);
            else if (!IsMarker(parent->size) && Size(count) != parent->size)
                return refuse(kIffEndMismatch);
            size = 0;
        } else if (lookAhead) {
            // Reads ahead within the group and the file, then returns to the data start. Only even
            // offsets are compared. For a FRAM chunk with MARF at offset 10 the size becomes 10;
            // with no match it is all that was read ahead.
            uint8_t ahead[kLookAhead];
            int64_t want = kLookAhead;
            if (int64_t(end - dataStart) < want)
                want = end - dataStart;
            if (int64_t(s->extent - dataStart) < want)
                want = s->extent - dataStart;
            const int64_t n = ReadBytes(s, ahead, want);
            c->position = dataStart;
            const uint32_t back = tag == IffTag("FRAM") ? IffTag("MARF") : tag == IffTag("GRUP") ? IffTag("PURG") : IffTag("PAHS");
            size = Size(n);
            for (int64_t j = 0; j < ((n - 1) & ~int64_t(1)) && j + 4 <= n; j += 2) {
                if (uint32_t(GetBig(ahead + j, 4)) == back) {
                    size = Size(j);
                    break;
                }
            }
        }
        c->tag = tag;
        c->size = size;
        c->groupType = groupType;
        c->consumed = consumed;
        c->chunkStart = start;
        c->cls = cls;
        // A structural tag can raise the level's alignment but not lower it.
        c->chunkMask = cls.structural && cls.alignMask > c->alignMask ? cls.alignMask : c->alignMask;
        c->written = false;
        if (cls.end)
            c->ended = true;
        return Fail(Report(c, tagOut, sizeOut));
    }

    // Moves the position of the current level. The target is worked out with overflow checks, and
    // a negative one is refused. Seeking to the present position succeeds without touching the
    // file.
    static int32_t Seek(S* s, Off offset, int origin)
    {
        C* c = s->current;
        const Off pos = c->position;
        Off base = origin == 0 ? 0 : origin == 1 ? pos : s->extent;
        Off target;
        if (origin < 0 || origin > 2)
            return Fail(kIffBadArguments);
        // From the end, a positive offset counts backwards, hence the subtraction.
        if (origin == 2 ? __builtin_sub_overflow(base, offset, &target) : __builtin_add_overflow(base, offset, &target))
            return Fail(kIffBadSize);
        if (target < 0)
            return Fail(kIffBadSize);
        if (target == pos)
            return Fail(kIffOk);
        // Reading across a short distance also proves that the bytes exist. If the file ends
        // first, the old position is put back and the seek fails.
        if (target > pos && target - pos <= kShortSeek) {
            uint8_t drop[kShortSeek];
            const int64_t want = target - pos;
            if (ReadBytes(s, drop, want) != want) {
                if (gLastError != kIffRuntime)
                    gSavedErrno = errno;
                c->position = pos;
                return Fail(kIffRuntime);
            }
        } else {
            // A target within the buffered bytes, or right at their end, needs no flush: the next
            // write can continue in the buffer.
            const bool inBuffer = s->wb && s->wbFill > 0 && target >= s->wbStart && target - s->wbStart <= s->wbFill;
            if (!inBuffer) {
                if (Flush(s) != 0)
                    return gLastError;
                if (!PrepareFile(s, target, s->lastDir ? s->lastDir : 1))
                    return kIffRuntime;
            }
            c->position = target;
        }
        // The open chunk's count moves along, forwards or back, so later bounded reads still know
        // how much is left.
        if (c->tag != 0)
            c->consumed += target - pos;
        return Fail(kIffOk);
    }

    // Reads no further than the open chunk. A request for 8 bytes with 4 left returns those 4 and
    // posts kIffBeyondChunk. A chunk whose size is a marker is bounded by the known end of the
    // file.
    static int64_t BoundedRead(S* s, void* buffer, int64_t count)
    {
        C* c = s->current;
        if (c->tag == 0) {
            Fail(kIffBeyondChunk);
            return 0;
        }
        const int64_t avail = IsMarker(c->size) ? int64_t(s->extent - c->position) : int64_t(c->size) - c->consumed;
        bool cut = false;
        if (count > avail) {
            count = avail > 0 ? avail : 0;
            cut = true;
            Fail(kIffBeyondChunk);
        }
        const int64_t got = ReadBytes(s, buffer, count);
        c->consumed += Off(got);
        // A cut request has its status already. Here the file itself ended early, and the status
        // tells nothing at all from only a part.
        if (got < count && gLastError != kIffRuntime && !cut)
            Fail(got == 0 ? kIffEndOfFile : kIffShortRead);
        return got;
    }

    // Unlike BoundedRead, a request that is too long writes nothing: a chunk with a declared size
    // must not be filled with a truncated piece.
    static int64_t BoundedWrite(S* s, const void* bytes, int64_t count)
    {
        C* c = s->current;
        if (c->tag == 0) {
            Fail(kIffBeyondChunk);
            return 0;
        }
        const int64_t avail = IsMarker(c->size) ? int64_t(F::kMaxOffset - c->position) : int64_t(c->size) - c->consumed;
        if (count > avail) {
            Fail(kIffBeyondChunk);
            return 0;
        }
        const int64_t done = WriteBytes(s, bytes, count);
        c->consumed += Off(done);
        return done;
    }

    // Searches in steps of four bytes from the position, so it finds a trailer only at a multiple
    // of four from there. It then reads the rest of the trailer's header and stops behind it.
    static int32_t SkipToTrailer(S* s)
    {
        for (;;) {
            uint8_t word[4];
            if (ReadBytes(s, word, 4) != 4)
                return gLastError == kIffRuntime ? kIffRuntime : Fail(kIffTrailerMissing);
            if (uint32_t(GetBig(word, 4)) != kIffTagTrailer)
                continue;
            uint8_t rest[H - 4];
            if (ReadBytes(s, rest, H - 4) != H - 4)
                return gLastError == kIffRuntime ? kIffRuntime : Fail(kIffTrailerMissing);
            return Fail(kIffOk);
        }
    }

    // Closes the open chunk and moves past its unread data and padding. A group is only closed,
    // with the position left behind its type word; LeaveGroup or SkipGroup passes a whole group.
    static int32_t Skip(S* s)
    {
        C* c = s->current;
        if (c->tag == 0)
            return Fail(kIffOk);
        if (c->written)
            return EndChunk(s);
        if (c->cls.group || c->cls.end) {
            c->tag = 0; // its children are read through the group operations
            return Fail(kIffOk);
        }
        Size size = c->size;
        const bool openEnded = size == F::kOpenEndedMarker;
        // Without a length or a trailer to look for, the end of the data cannot be found.
        if (IsMarker(size) && !openEnded)
            return Fail(kIffUnskippable);
        if (openEnded)
            size = Size(c->consumed);
        // Rounds up to the alignment. Size 5 with mask 3 gives 8, and with 2 bytes already
        // consumed the seek goes 6 forward.
        const int64_t padded = (int64_t(size) + c->chunkMask) & ~int64_t(c->chunkMask);
        const int32_t r = Seek(s, Off(padded - c->consumed), 1);
        if (r != 0)
            return r;
        if (openEnded) {
            const int32_t t = SkipToTrailer(s);
            if (t != 0)
                return t;
        }
        c->tag = 0;
        return Fail(kIffOk);
    }

    // The placement rules shared by BeginChunk and ReserveChunk. fullSize includes the header, and
    // -1 means not known yet, which passes the room check.
    static int32_t CheckWriteRules(C* c, const IffTagClass& cls, int64_t fullSize)
    {
        if (c->depth == 0 && !cls.topLevel)
            return Fail(kIffNotAtTopLevel);
        if (cls.badDigit)
            return Fail(kIffBadDigit);
        if (cls.property && !c->below->cls.list)
            return Fail(kIffPropertyOutsideList);
        // Only a group with a real size has a limit. With data from 20, size 40 and the position
        // at 50, ten bytes are left.
        if (fullSize >= 0 && c->depth > 0 && !IsMarker(c->below->size)) {
            const int64_t room = int64_t(c->groupStart) + int64_t(c->below->size) - int64_t(c->position);
            if (fullSize > room)
                return Fail(kIffBeyondChunk);
        }
        return 0;
    }

    // In a level with mask 1, a FOR4 group gets 3 and a plain chunk gets 1.
    static uint32_t ChunkMask(C* c, const IffTagClass& cls)
    {
        return cls.structural && cls.alignMask > c->alignMask ? cls.alignMask : c->alignMask;
    }

    // Writes the header at once and opens the chunk for writing. A negative size puts the patch
    // marker in the field, to be replaced by EndChunk.
    static int32_t BeginChunk(S* s, uint32_t tag, Off size)
    {
        C* c = s->current;
        if (c->tag != 0)
            return Fail(kIffChunkOpen);
        const IffTagClass cls = ClassifyIffTag(tag);
        if (int32_t r = CheckWriteRules(c, cls, size < 0 ? -1 : int64_t(size) + H))
            return r;
        const Size field = size < 0 ? F::kPatchMarker : Size(size);
        uint8_t header[H] = {};
        PutBig(header, tag, 4);
        PutBig(header + H - sizeof(Size), field, sizeof(Size));
        const Off start = c->position;
        if (WriteBytes(s, header, H) != H)
            return gLastError ? gLastError : Fail(kIffRuntime);
        c->tag = tag;
        c->size = field;
        c->groupType = 0;
        c->consumed = 0;
        c->chunkStart = start;
        c->cls = cls;
        c->chunkMask = ChunkMask(c, cls);
        c->written = true;
        return Fail(kIffOk);
    }

    // Padding is at most 7 bytes, since the largest alignment mask is 7, so the eight zeros
    // suffice.
    static int32_t WriteZeros(S* s, int64_t n)
    {
        static const uint8_t zeros[8] = {};
        if (n > 0 && WriteBytes(s, zeros, n) != n)
            return gLastError ? gLastError : Fail(kIffRuntime);
        return 0;
    }

    // Finishes the open chunk and clears the level for the next one. A chunk opened by reading is
    // skipped instead. After a failure the chunk stays open.
    static int32_t EndChunk(S* s)
    {
        C* c = s->current;
        if (c->tag == 0)
            return Fail(kIffOk);
        if (!c->written)
            return Skip(s);
        const int64_t data = c->consumed;
        if (!IsMarker(c->size)) {
            // The header already states the size, so data that falls short of it would misplace
            // every chunk that follows.
            if (data != int64_t(c->size))
                return Fail(kIffBadSize);
            const int64_t padded = (data + c->chunkMask) & ~int64_t(c->chunkMask);
            if (int32_t r = WriteZeros(s, padded - data))
                return r;
        } else {
            int64_t mask = c->chunkMask;
            // Chunks of unknown size are padded to at least 4 bytes with short headers and 8 with
            // long ones; groups with long headers get no padding. Thirteen bytes under a long
            // header are padded to 16, while the patched field says 13.
            if (H == 8)
                mask = mask < 3 ? 3 : mask;
            else
                mask = c->cls.group ? 0 : (mask < 7 ? 7 : mask);
            const int64_t padded = (data + mask) & ~mask;
            if (int32_t r = WriteZeros(s, padded - data))
                return r;
            uint8_t field[sizeof(Size)];
            PutBig(field, uint64_t(data), sizeof(Size));
            // The field is found from the start of the header: 4 bytes in for a short header, 8
            // for a long one.
            if (!Patch(s, Off(c->chunkStart + H - sizeof(Size)), field, sizeof(Size)))
                return gLastError ? gLastError : Fail(kIffRuntime);
        }
        c->tag = 0;
        return Fail(kIffOk);
    }

    // Ends the current level and returns to the one below. At the file level there is nothing to
    // remove, so only the open chunk is forgotten.
    static void Pop(S* s)
    {
        C* c = s->current;
        if (c->depth == 0) {
            c->tag = 0;
            return;
        }
        C* parent = c->below;
        // The group's chunk is credited with everything passed inside it, headers and padding
        // included. EndChunk relies on this count for the group's size.
        parent->consumed += c->position - parent->position;
        parent->position = c->position;
        s->current = parent;
        // The level was built by placement new in FbxMemCalloc memory, so it is destroyed and
        // freed in two steps.
        c->~C();
        FbxMemFree(c);
    }

    static int32_t Push(S* s)
    {
        C* parent = s->current;
        // Leaving a group of unknown size calls itself for each nested group, so the depth of
        // levels also limits the call stack.
        if (parent->depth >= kMaxDepth)
            return Fail(kIffBadSize);
        void* mem = FbxMemCalloc(1, sizeof(C));
        if (!mem)
            return Fail(kIffNoMemory);
        C* c = new (mem) C();
        c->below = parent;
        c->depth = parent->depth + 1;
        // Children take over the group's alignment and start where the parent stands, just behind
        // the type word.
        c->alignMask = parent->chunkMask;
        c->position = parent->position;
        c->groupStart = parent->chunkStart + H;
        s->current = c;
        return 0;
    }

    // Goes inside the group whose header is open, or reads the next header first if none is. A
    // data chunk found that way gives kIffNotGroup and stays open for the caller to read.
    static int32_t EnterGroup(S* s, uint32_t* groupTag, uint32_t* groupType)
    {
        C* c = s->current;
        if (c->tag == 0) {
            const int32_t r = ReadHeader(s, nullptr, nullptr);
            if (r == kIffOk)
                return Fail(kIffNotGroup);
            if (r != kIffGroup)
                return r;
        } else if (c->cls.end) {
            return Fail(kIffEnd);
        } else if (!c->cls.group || c->written) {
            return Fail(kIffNotGroup);
        }
        // Push changes the stream's current level, but c still points to the parent, which holds
        // the group's tag and type.
        if (int32_t r = Push(s))
            return r;
        if (groupTag)
            *groupTag = c->tag;
        if (groupType)
            *groupType = c->groupType;
        return Fail(kIffOk);
    }

    // Moves behind the group being read and closes it in the parent. A group being written is
    // passed to EndGroup, so either call ends either kind.
    static int32_t LeaveGroup(S* s)
    {
        C* c = s->current;
        if (c->depth == 0) {
            c->tag = 0;
            return Fail(kIffOk);
        }
        C* parent = c->below;
        if (parent->written)
            return EndGroup(s);
        // The end is not known in advance, so the rest is walked chunk by chunk. A chunk the
        // caller left open is reported again by ReadHeader and skipped first.
        if (IsMarker(parent->size) || c->ended) {
            while (!c->ended) {
                const int32_t r = ReadHeader(s, nullptr, nullptr);
                if (r == kIffEnd)
                    break;
                if (r == kIffGroup) {
                    if (int32_t e = EnterGroup(s, nullptr, nullptr))
                        return e;
                    if (int32_t l = LeaveGroup(s))
                        return l;
                } else if (r == kIffOk) {
                    if (int32_t k = Skip(s))
                        return k;
                } else {
                    return r;
                }
            }
            // An open-ended group is followed by its trailer.
            const Off at = c->position;
            // The position goes back when these bytes are no trailer, since they then belong to
            // whatever follows the group.
            uint8_t peek[H];
            if (ReadBytes(s, peek, H) != H || uint32_t(GetBig(peek, 4)) != kIffTagTrailer)
                c->position = at;
        } else {
            // A known size allows one jump, whichever children were read.
            const int32_t r = Seek(s, Off(c->groupStart + Off(parent->size)), 0);
            if (r != 0)
                return r;
        }
        Pop(s);
        s->current->tag = 0;
        return Fail(kIffOk);
    }

    // Writes the group's header and type word and opens a level for its children. The size is left
    // unknown on purpose, for EndGroup to fill in.
    static int32_t BeginGroup(S* s, uint32_t groupTag, uint32_t groupType)
    {
        if (groupType & 0x80000000u)
            return Fail(kIffGroupTypeTopBit);
        if (!ClassifyIffTag(groupTag).group)
            return Fail(kIffBadArguments);
        if (int32_t r = BeginChunk(s, groupTag, -1))
            return r;
        C* c = s->current;
        uint8_t type[4];
        PutBig(type, groupType, 4);
        // Written as chunk data so that it counts in the group's size.
        if (BoundedWrite(s, type, 4) != 4)
            return gLastError ? gLastError : Fail(kIffRuntime);
        c->groupType = groupType;
        if (int32_t r = Push(s))
            return r;
        return Fail(kIffOk);
    }

    static int32_t EndGroup(S* s)
    {
        C* c = s->current;
        if (c->depth == 0)
            return Fail(kIffOk);
        if (!c->below->written)
            return LeaveGroup(s);
        // The last child may still be open. It must be finished before Pop, because its padding
        // and patched size belong to the level about to go.
        if (c->tag != 0 && c->written) {
            if (int32_t r = EndChunk(s))
                return r;
        }
        Pop(s);
        // Now the group itself is the open chunk. Children taking 24 bytes plus the type word make
        // the patched size 28.
        return EndChunk(s);
    }

    // Ends what a writer left open, level by level.
    static int32_t EndAll(S* s)
    {
        for (;;) {
            C* c = s->current;
            // The innermost chunk goes first, since each enclosing size depends on what lies
            // inside.
            if (c->tag != 0 && c->written) {
                if (int32_t r = EndChunk(s))
                    return r;
            }
            if (c->depth == 0)
                return 0;
            if (!c->below->written) {
                Pop(s);
                continue;
            }
            if (int32_t r = EndGroup(s))
                return r;
        }
    }

    // A stream without a predecessor is the head of the list, so the head moves on to its
    // successor.
    static void Unlink(S* s)
    {
        StreamLink* l = &s->link;
        if (l->prev)
            l->prev->next = l->next;
        else if (gOpenStreams == l)
            gOpenStreams = l->next;
        if (l->next)
            l->next->prev = l->prev;
        l->prev = l->next = nullptr;
    }

    // Frees the levels and blocks, then the stream itself. It neither closes the file nor unlinks
    // the stream; the callers do that first where it applies.
    static void Release(S* s)
    {
        while (s->current && s->current->depth > 0)
            Pop(s);
        FbxMemFree(s->scratch);
        FbxMemFree(s->wb);
        FbxMemFree(s->name);
        s->~S();
        FbxMemFree(s);
    }
};

// Times are joined into nanoseconds: 2 s and 5 ns give 2000000005. The change time is included
// because a file's modification time can be set back by a program, while setting it updates the
// change time.
IffFileIdentity IdentityOf(const struct stat& st)
{
    IffFileIdentity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Opens the name as a regular file only: a FIFO or a device must never block the caller.
FILE* OpenRegular(const char* name, const char* mode, bool write, int64_t* size, int32_t* code,
                  IffFileIdentity* identity)
{
    const bool plus = std::strchr(mode, '+') != nullptr;
    // No O_TRUNC here: the contents must survive until the name has proved to be a regular file.
    int flags = write ? (plus ? O_RDWR : O_WRONLY) | O_CREAT : (plus ? O_RDWR : O_RDONLY);
    int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *code = kIffRuntime;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *code = kIffRuntime;
        // close may overwrite errno, which OpenStream reads after a failure.
        const int e = errno;
        close(fd);
        errno = e;
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        errno = 0;
        *code = kIffRuntime;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        *code = kIffNotRegularFile;
        return nullptr;
    }
    // The flag was only needed for the open itself; reads and writes should behave as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only plain w empties the file; a mode with a plus keeps what is there.
    if (write && !plus && ftruncate(fd, 0) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        *code = kIffRuntime;
        return nullptr;
    }
    FILE* f = fdopen(fd, write ? (plus ? "w+b" : "wb") : (plus ? "r+b" : "rb"));
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
        *code = kIffRuntime;
        return nullptr;
    }
    *size = write && !plus ? 0 : int64_t(st.st_size);
    *identity = IdentityOf(st);
    return f;
}

} // namespace

// Builds a stream for the name, or returns null with the reason in gLastError. Everything
// allocated so far is released on each failing path.
template <typename F>
typename IffStreamOps<F>::S* IffStreamOps<F>::OpenStream(const char* name, const char* mode)
{
    using I = Impl<F>;
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w')) {
        Fail(kIffBadArguments);
        return nullptr;
    }
    gLastError = 0;
    errno = 0;
    void* mem = FbxMemCalloc(1, sizeof(S));
    if (!mem) {
        Fail(kIffNoMemory);
        return nullptr;
    }
    S* s = new (mem) S();
    s->current = &s->base;
    s->base.alignMask = 1;
    s->modeBits = mode[0] == 'r' ? kModeRead : kModeWrite;
    s->name = FbxStrDup(name);
    if (!s->name) {
        I::Release(s);
        Fail(kIffNoMemory);
        return nullptr;
    }
    const bool write = mode[0] == 'w';
    int64_t size = 0;
    int32_t code = 0;
    s->file = OpenRegular(name, mode, write, &size, &code, &s->identity);
    if (!s->file) {
        if (code == kIffRuntime)
            gSavedErrno = errno;
        I::Release(s);
        Fail(code);
        return nullptr;
    }
    // Offsets of the short flavour end at 2147483647, so a larger file could not be addressed.
    if (size > int64_t(F::kMaxOffset)) {
        fclose(s->file);
        I::Release(s);
        errno = EOVERFLOW;
        FailErrno();
        return nullptr;
    }
    s->recorded = s->extent = Off(size);
    s->filePos = 0;
    s->link.overheadBytes = int64_t(sizeof(S));
    if (!write) {
        uint8_t two[2];
        // Two bytes are read as a trial, so an empty or unreadable file fails now and not at the
        // first header. The position then returns to 0.
        if (I::ReadBytes(s, two, 2) == 0) {
            fclose(s->file);
            I::Release(s);
            errno = EPIPE;
            FailErrno();
            return nullptr;
        }
        s->base.position = 0;
    } else {
        // Failure is tolerated, since WriteBytes works without the buffer.
        s->wb = static_cast<uint8_t*>(FbxMemAlloc(kIffWriteBehindCapacity + 256));
    }
    // Linked in last, which is why the failing paths above need no Unlink.
    s->link.next = gOpenStreams;
    if (gOpenStreams)
        gOpenStreams->prev = &s->link;
    gOpenStreams = &s->link;
    return s;
}

// Finishes and frees the stream whatever goes wrong; the pointer is invalid afterwards even when
// the result is -1.
template <typename F>
int32_t IffStreamOps<F>::Close(S* s)
{
    using I = Impl<F>;
    if (!s)
        return Fail(kIffBadArguments), -1;
    const int32_t saved = gLastError;
    // Cleared so that any status left at the end comes from this close. On success the earlier one
    // is put back.
    gLastError = 0;
    // On POSIX systems the open file stays usable after its name is removed, so the steps below
    // still work.
    if (s->removeOnClose)
        std::remove(s->name);
    if (s->modeBits & kModeWrite)
        I::EndAll(s);
    // The order matters: open chunks end in the write-behind buffer, that goes to the C library,
    // fflush passes it to the system, and fsync asks for it to reach the disk.
    I::Flush(s);
    const int keepErrno = errno;
    if (s->unflushed && fflush(s->file) != 0)
        FailErrno();
    // EINVAL and EROFS mean that the file does not support syncing, which is not counted as lost
    // data.
    if ((s->modeBits & kModeWrite) && fsync(fileno(s->file)) != 0 && errno != EINVAL && errno != EROFS)
        FailErrno();
    if (fclose(s->file) != 0)
        FailErrno();
    else if (gLastError == 0)
        errno = keepErrno;
    s->file = nullptr;
    I::Unlink(s);
    I::Release(s);
    if (gLastError != 0)
        return -1;
    gLastError = saved;
    return 0;
}

template <typename F>
int32_t IffStreamOps<F>::Abandon(S* s)
{
    if (!s)
        return Fail(kIffBadArguments), -1;
    // Without the write bit Close neither ends the open chunks nor syncs; the buffered bytes are
    // still written.
    s->modeBits &= ~kModeWrite;
    return Close(s);
}

// Starts again on the same or another name. Open levels are unwound first, after ending what a
// writer had begun.
template <typename F>
typename IffStreamOps<F>::S* IffStreamOps<F>::Reopen(const char* name, const char* mode, S* s)
{
    using I = Impl<F>;
    if (!s)
        return OpenStream(name, mode);
    if (!mode || (mode[0] != 'r' && mode[0] != 'w')) {
        Close(s);
        Fail(kIffBadArguments);
        return nullptr;
    }
    if (s->current->tag != 0 && s->current->written)
        I::EndAll(s);
    while (s->current->depth > 0)
        I::Pop(s);
    // Reading the same name again only rewinds the open file, without looking at the disk. Any
    // other case closes the stream and opens a new one.
    if ((s->modeBits & kModeRead) && std::strcmp(mode, "r") == 0 && (!name || std::strcmp(name, s->name) == 0)) {
        s->base.tag = 0;
        if (Seek(s, 0, 0) != 0) {
            const int32_t code = gLastError;
            Close(s);
            Fail(code);
            return nullptr;
        }
        return s;
    }
    // Copied because Close frees the stream's own name.
    char* keep = FbxStrDup(name ? name : s->name);
    if (!keep) {
        Fail(kIffNoMemory);
        return nullptr;
    }
    // Otherwise closing would delete the file that is about to be opened.
    s->removeOnClose = false;
    if (Close(s) != 0) { // what was written did not all reach the file
        FbxMemFree(keep);
        return nullptr;
    }
    S* fresh = OpenStream(keep, mode);
    FbxMemFree(keep);
    return fresh;
}

template <typename F>
void IffStreamOps<F>::SetRemoveOnClose(S* s, bool remove)
{
    if (s)
        s->removeOnClose = remove;
}

template <typename F>
typename F::Offset IffStreamOps<F>::Tell(S* s) { return s ? s->current->position : -1; }

template <typename F>
typename F::Offset IffStreamOps<F>::RecordedSize(S* s) { return s ? s->recorded : 0; }

template <typename F>
bool IffStreamOps<F>::UnchangedOnDisk(S* s)
{
    if (!s || !s->file || !s->name)
        return false;
    // A stream being written changes the file itself.
    if (s->modeBits & kModeWrite)
        return true;
    const int saved = errno;
    // Asks about the name, not the open file, so a file replaced under the same name shows up as a
    // different identity.
    struct stat st;
    const bool found = stat(s->name, &st) == 0;
    errno = saved;
    return found && IdentityOf(st) == s->identity;
}

template <typename F>
bool IffStreamOps<F>::HasError(S* s) { return s && s->file && ferror(s->file) != 0; }

template <typename F>
typename F::Offset IffStreamOps<F>::MemoryUse(S* s, Off* overhead)
{
    int64_t owned = 0, over = 0;
    // With a stream given the loop runs once; with null it adds up every open stream.
    for (StreamLink* l = s ? &s->link : gOpenStreams; l; l = s ? nullptr : l->next) {
        owned += l->ownedBytes;
        over += l->overheadBytes;
    }
    if (overhead)
        *overhead = Off(over);
    return Off(owned);
}

template <typename F>
int32_t IffStreamOps<F>::FlushBuffer(S* s) { return s ? Impl<F>::Flush(s) : 0; }

template <typename F>
int32_t IffStreamOps<F>::Seek(S* s, Off offset, int origin) { return s ? Impl<F>::Seek(s, offset, origin) : Fail(kIffBadArguments); }

template <typename F>
typename F::SizeField IffStreamOps<F>::ReadRaw(S* s, void* buffer, Size count)
{
    if (!s)
        return Fail(kIffBadArguments), 0;
    if (count > Size(F::kMaxOffset))
        count = Size(F::kMaxOffset);
    return Size(Impl<F>::ReadBytes(s, buffer, int64_t(count)));
}

template <typename F>
typename F::SizeField IffStreamOps<F>::Read(S* s, void* buffer, Size count)
{
    if (!s)
        return Fail(kIffBadArguments), 0;
    if (count > Size(F::kMaxOffset))
        count = Size(F::kMaxOffset);
    return Size(Impl<F>::BoundedRead(s, buffer, int64_t(count)));
}

// Steps back over raw bytes. Seek lowers the open chunk's count, but ReadRaw never raised it, so
// the old count is restored.
template <typename F>
typename F::SizeField IffStreamOps<F>::Unread(S* s, const void*, Size count)
{
    if (!s)
        return Fail(kIffBadArguments), 0;
    if (count > Size(F::kMaxOffset))
        return Fail(kIffBadSize), 0;
    auto* c = s->current;
    const Off consumed = c->consumed;
    if (Seek(s, -Off(count), 1) != 0)
        return 0;
    c->consumed = consumed;
    return count;
}

template <typename F>
typename F::SizeField IffStreamOps<F>::UnreadChunk(S* s, const void* bytes, Size count)
{
    if (!s)
        return Fail(kIffBadArguments), 0;
    auto* c = s->current;
    if (c->tag == 0 || count > Size(c->consumed))
        return Fail(kIffBeyondChunk), 0;
    if (Unread(s, bytes, count) != count)
        return 0;
    // Unread kept the count, and Read had raised it, so it is lowered here.
    c->consumed -= Off(count);
    return count;
}

template <typename F>
void* IffStreamOps<F>::GetRaw(S* s, Off count)
{
    if (!s)
        return Fail(kIffBadArguments), nullptr;
    using I = Impl<F>;
    // Checked before allocating, so no block larger than the file's remaining data is requested.
    if (count < 0 || count > s->recorded || count > s->extent - s->current->position)
        return Fail(kIffBadSize), nullptr;
    if (!I::EnsureScratch(s, count))
        return nullptr;
    if (I::ReadBytes(s, s->scratch, count) != count) {
        if (gLastError != kIffRuntime)
            Fail(kIffShortRead);
        return nullptr;
    }
    return s->scratch;
}

template <typename F>
typename F::SizeField IffStreamOps<F>::WriteRaw(S* s, const void* bytes, Size count)
{
    if (!s)
        return Fail(kIffBadArguments), 0;
    if (count > Size(F::kMaxOffset))
        return Fail(kIffBadSize), 0;
    return Size(Impl<F>::WriteBytes(s, bytes, int64_t(count)));
}

template <typename F>
typename F::SizeField IffStreamOps<F>::Write(S* s, const void* bytes, Size count)
{
    if (!s)
        return Fail(kIffBadArguments), 0;
    if (count > Size(F::kMaxOffset))
        return Fail(kIffBeyondChunk), 0;
    return Size(Impl<F>::BoundedWrite(s, bytes, int64_t(count)));
}

// The 8 extra bytes leave room for the padding that CommitChunk adds; the upper limit keeps the
// sum from overflowing.
template <typename F>
void* IffStreamOps<F>::Reserve(S* s, Off count)
{
    if (!s)
        return Fail(kIffBadArguments), nullptr;
    if (count < 0 || count > F::kMaxOffset - 8)
        return Fail(kIffBadSize), nullptr;
    if (!Impl<F>::EnsureScratch(s, int64_t(count) + 8)) {
        s->reserved = 0;
        return nullptr;
    }
    s->reserved = count;
    return s->scratch;
}

template <typename F>
int32_t IffStreamOps<F>::Commit(S* s, Off count)
{
    if (!s)
        return Fail(kIffBadArguments);
    // A negative count writes nothing and succeeds, while 0 below means everything reserved.
    if (count < 0)
        return Fail(kIffOk);
    if (int64_t(count) > int64_t(s->reserved) + 8 || !s->scratch)
        return Fail(kIffBadSize);
    const int64_t n = count == 0 ? s->reserved : count;
    if (Impl<F>::WriteBytes(s, s->scratch, n) != n)
        return gLastError ? gLastError : Fail(kIffRuntime);
    return Fail(kIffOk);
}

// Not supported by these streams; it refuses every call.
template <typename F>
void* IffStreamOps<F>::InsertGap(S*, Off)
{
    Fail(kIffBadArguments);
    return nullptr;
}

template <typename F>
int32_t IffStreamOps<F>::ReadChunkHeader(S* s, uint32_t* tag, Size* size) { return s ? Impl<F>::ReadHeader(s, tag, size) : Fail(kIffBadArguments); }

template <typename F>
int32_t IffStreamOps<F>::SkipChunk(S* s) { return s ? Impl<F>::Skip(s) : Fail(kIffBadArguments); }

// Reads the next count bytes of the open chunk into the scratch block. Anything less than the full
// count gives null, although the position has moved by then. A count of 0 gives a non-null
// pointer.
template <typename F>
void* IffStreamOps<F>::GetChunkData(S* s, Off count)
{
    if (!s)
        return Fail(kIffBadArguments), nullptr;
    using I = Impl<F>;
    if (count < 0 || count > s->extent - s->current->position)
        return Fail(kIffBadSize), nullptr;
    if (!I::EnsureScratch(s, count))
        return nullptr;
    if (I::BoundedRead(s, s->scratch, count) != count)
        return nullptr;
    return s->scratch;
}

template <typename F>
int32_t IffStreamOps<F>::BeginChunk(S* s, uint32_t tag, Off size) { return s ? Impl<F>::BeginChunk(s, tag, size) : Fail(kIffBadArguments); }

template <typename F>
int32_t IffStreamOps<F>::EndChunk(S* s) { return s ? Impl<F>::EndChunk(s) : Fail(kIffBadArguments); }

// Header, data and skip in one call, for use inside a group. At a group or the end of the level it
// returns null and leaves that header open, so EnterGroup can follow.
template <typename F>
void* IffStreamOps<F>::ReadNextChunk(S* s, uint32_t* tag, Size* size)
{
    if (!s)
        return Fail(kIffBadArguments), nullptr;
    if (s->current->depth == 0)
        return Fail(kIffNextAtTopLevel), nullptr;
    Size n = 0;
    if (ReadChunkHeader(s, tag, &n) != kIffOk)
        return nullptr;
    if (size)
        *size = n;
    if (Impl<F>::IsMarker(n))
        return Fail(kIffBadSize), nullptr;
    void* data = GetChunkData(s, Off(n));
    if (!data)
        return nullptr;
    // Passes the padding. The data stays intact, since skipping uses buffers of its own.
    if (SkipChunk(s) != 0)
        return nullptr;
    return data;
}

// Like ReadNextChunk, but the data goes into a block of its own, which the caller must free. An
// empty chunk still gets one byte, so null means that no chunk was delivered.
template <typename F>
void* IffStreamOps<F>::ReadNextChunkAlloc(S* s, uint32_t* tag, Size* size)
{
    if (!s)
        return Fail(kIffBadArguments), nullptr;
    if (s->current->depth == 0)
        return Fail(kIffNextAtTopLevel), nullptr;
    Size n = 0;
    if (ReadChunkHeader(s, tag, &n) != kIffOk)
        return nullptr;
    if (size)
        *size = n;
    if (Impl<F>::IsMarker(n) || Off(n) > s->extent - s->current->position)
        return Fail(kIffBadSize), nullptr;
    void* block = FbxMemAlloc(size_t(n > 0 ? n : 1));
    if (!block)
        return Fail(kIffNoMemory), nullptr;
    if (Impl<F>::BoundedRead(s, block, int64_t(n)) != int64_t(n) || SkipChunk(s) != 0) {
        FbxMemFree(block);
        return nullptr;
    }
    return block;
}

template <typename F>
int32_t IffStreamOps<F>::WriteChunk(S* s, uint32_t tag, Off size, const void* bytes)
{
    if (!s)
        return Fail(kIffBadArguments);
    if (size < 0 || (size > 0 && !bytes))
        return Fail(kIffBadSize);
    if (int32_t r = BeginChunk(s, tag, size))
        return r;
    if (size > 0 && Impl<F>::BoundedWrite(s, bytes, size) != size)
        return gLastError ? gLastError : Fail(kIffRuntime);
    return EndChunk(s);
}

// Here size includes the four prefix bytes, which are written in host byte order.
template <typename F>
int32_t IffStreamOps<F>::WriteChunkPrefixed(S* s, uint32_t tag, Off size, const void* bytes, uint32_t prefix)
{
    if (!s)
        return Fail(kIffBadArguments);
    if (size < 4 || (size > 4 && !bytes))
        return Fail(kIffBadSize);
    if (int32_t r = BeginChunk(s, tag, size))
        return r;
    if (Impl<F>::BoundedWrite(s, &prefix, 4) != 4 ||
        (size > 4 && Impl<F>::BoundedWrite(s, bytes, size - 4) != size - 4))
        return gLastError ? gLastError : Fail(kIffRuntime);
    return EndChunk(s);
}

// Lays out header and data space in the scratch block. Nothing is written and no chunk is opened
// until CommitChunk.
template <typename F>
void* IffStreamOps<F>::ReserveChunk(S* s, uint32_t tag, Off size)
{
    if (!s)
        return Fail(kIffBadArguments), nullptr;
    using I = Impl<F>;
    auto* c = s->current;
    if (c->tag != 0)
        return Fail(kIffChunkOpen), nullptr;
    if (size < 0 || size > F::kMaxOffset - 2 * I::H)
        return Fail(kIffBadSize), nullptr;
    const IffTagClass cls = ClassifyIffTag(tag);
    const uint32_t mask = I::ChunkMask(c, cls);
    const int64_t padded = (int64_t(size) + mask) & ~int64_t(mask);
    if (I::CheckWriteRules(c, cls, padded + I::H) != 0)
        return nullptr;
    // The reserved count includes the header, which CommitChunk subtracts again.
    auto* block = static_cast<uint8_t*>(Reserve(s, Off(size + I::H)));
    if (!block)
        return nullptr;
    std::memset(block, 0, size_t(size + I::H + 8));
    PutBig(block, tag, 4);
    PutBig(block + I::H - sizeof(Size), uint64_t(size), sizeof(Size));
    s->reservedTag = tag;
    return block + I::H;
}

// Writes the prepared chunk in one piece. Size 0 keeps the reserved size, and a smaller one
// rewrites the header's field; growing is refused.
template <typename F>
int32_t IffStreamOps<F>::CommitChunk(S* s, Off size)
{
    if (!s)
        return Fail(kIffBadArguments);
    using I = Impl<F>;
    if (s->reservedTag == 0 || !s->scratch)
        return Fail(kIffBadSize);
    const Off reservedData = s->reserved - I::H;
    if (size == 0)
        size = reservedData;
    if (size < 0 || size > reservedData)
        return Fail(kIffBadSize);
    if (size != reservedData)
        PutBig(s->scratch + I::H - sizeof(Size), uint64_t(size), sizeof(Size));
    auto* c = s->current;
    const uint32_t mask = I::ChunkMask(c, ClassifyIffTag(s->reservedTag));
    const int64_t padded = (int64_t(size) + mask) & ~int64_t(mask);
    // With 20 reserved, 10 committed and mask 3, bytes 10 and 11 are cleared, and a short header
    // makes it 20 bytes written.
    std::memset(s->scratch + I::H + size, 0, size_t(padded - size));
    const int64_t length = I::H + padded;
    // Cleared before the write, so the same reservation cannot be committed twice.
    s->reservedTag = 0;
    if (I::WriteBytes(s, s->scratch, length) != length)
        return gLastError ? gLastError : Fail(kIffRuntime);
    c->consumed += Off(length);
    return Fail(kIffOk);
}

template <typename F>
int32_t IffStreamOps<F>::EnterGroup(S* s, uint32_t* groupTag, uint32_t* groupType)
{
    if (!s)
        return Fail(kIffBadArguments);
    return Impl<F>::EnterGroup(s, groupTag, groupType);
}

template <typename F>
int32_t IffStreamOps<F>::LeaveGroup(S* s) { return s ? Impl<F>::LeaveGroup(s) : Fail(kIffBadArguments); }

template <typename F>
int32_t IffStreamOps<F>::BeginGroup(S* s, uint32_t groupTag, uint32_t groupType)
{
    if (!s)
        return Fail(kIffBadArguments);
    return Impl<F>::BeginGroup(s, groupTag, groupType);
}

template <typename F>
int32_t IffStreamOps<F>::EndGroup(S* s) { return s ? Impl<F>::EndGroup(s) : Fail(kIffBadArguments); }

template <typename F>
int32_t IffStreamOps<F>::SkipGroup(S* s)
{
    if (!s)
        return Fail(kIffBadArguments);
    const int32_t r = EnterGroup(s, nullptr, nullptr);
    // No group here counts as nothing to skip. A data chunk whose header was read on the way stays
    // open.
    if (r == kIffEnd || r == kIffNotGroup)
        return Fail(kIffOk);
    if (r != 0)
        return r;
    return LeaveGroup(s);
}

// Reads up to and including a line end, or up to a zero byte, which is taken but not stored.
// Within an open chunk it stops at the chunk's end. Null means that nothing could be read; a zero
// byte straight away gives an empty string.
template <typename F>
char* IffStreamOps<F>::ReadLine(S* s, char* buffer, int32_t capacity)
{
    using I = Impl<F>;
    if (!s || !buffer || capacity < 2)
        return nullptr;
    const bool inChunk = s->current->tag != 0;
    int32_t n = 0;
    // One place is kept for the terminator, so a longer line comes back in pieces.
    while (n < capacity - 1) {
        uint8_t byte = 0;
        const int64_t got = inChunk ? I::BoundedRead(s, &byte, 1) : I::ReadBytes(s, &byte, 1);
        if (got != 1) {
            if (n == 0)
                return nullptr;
            break;
        }
        if (byte == 0)
            break;
        buffer[n++] = char(byte);
        if (byte == '\n' || byte == '\r')
            break;
    }
    buffer[n] = '\0';
    return buffer;
}

template <typename F>
int32_t IffStreamOps<F>::WriteString(S* s, const char* text)
{
    if (!s || !text)
        return 0;
    const int64_t len = int64_t(std::strlen(text));
    const bool inChunk = s->current->tag != 0;
    // Inside a chunk the terminating zero is written too, and ReadLine can stop at it: abc takes 4
    // bytes there and 3 outside.
    const int64_t want = inChunk ? len + 1 : len;
    const int64_t done = inChunk ? Impl<F>::BoundedWrite(s, text, want) : Impl<F>::WriteBytes(s, text, want);
    return done == want ? 0 : (gLastError ? gLastError : Fail(kIffRuntime));
}

// The member bodies exist only in this source, so both flavours must be instantiated here for the
// file classes to link.
template struct IffStreamOps<IffFlavour4>;
template struct IffStreamOps<IffFlavour8>;
