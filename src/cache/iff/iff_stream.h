#pragma once
// The IFF stream library: buffered file streams that know the chunk structure. A stream
// keeps a stack of contexts (the top level and one per group entered); the open chunk of the
// innermost context bounds reads and writes; chunk ends are padded and unknown sizes patched.
//
// Two flavours with the same operations: Flib… (8-byte headers, 32-bit sizes and positions)
// and Flib8… (16-byte headers, 64-bit). Status results are 0 or an error code (IffError),
// which is also kept as the process-wide last error until the next operation sets or clears
// it (FlibResetError clears it with the saved errno). Counts are the bytes moved; pointers
// are null on failure.
//
// Everything read is checked against what the file really holds before memory is taken
// for it: a chunk or group whose size runs past the end of the file is refused (code 16).
// Names are always plain file paths; only regular files are opened.

#include "cache/iff/iff_format.h"

#include <cstdint>

enum IffError : int32_t {
    kIffOk = 0,
    kIffEnd = 1,               // end of group, or of the file at the top level (a result)
    kIffGroupTypeTopBit = 3,
    kIffHeaderPastGroup = 5,   // fewer bytes left in the group than a header needs
    kIffEndOfFile = 8,
    kIffShortRead = 9,
    kIffPathChunk = 10,
    kIffNotRegularFile = 11,
    kIffNotAtTopLevel = 12,
    kIffBeyondChunk = 13,
    kIffPropertyOutsideList = 14,
    kIffTrailerMissing = 15,
    kIffBadSize = 16,
    kIffEndMismatch = 19,
    kIffBadArguments = 24,
    kIffNextAtTopLevel = 25,
    kIffUnskippable = 27,
    kIffChunkOpen = 29,
    kIffGroup = 31,            // the header read is a group (a result)
    kIffNotGroup = 32,         // the next chunk is not a group (a result)
    kIffNoMemory = 33,
    kIffBadDigit = 34,
    kIffRuntime = 40,          // errno holds the reason
};

// What tells one file on disk from another, or from its own earlier content: device and inode,
// size, and the modification and status-change times in nanoseconds.
struct IffFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    bool operator==(const IffFileIdentity&) const = default;
};

template <typename F>
struct IffStream;
using FlibStream = IffStream<IffFlavour4>;
using Flib8Stream = IffStream<IffFlavour8>;

// Process-wide state of both flavours.
int32_t FlibLastError();
int FlibSavedErrno();
void FlibResetError();
// The number of streams open in the process (both flavours).
int32_t FlibOpenStreamCount();

// Bytes the library takes up front for a stream opened for writing.
inline constexpr uint32_t kIffWriteBehindCapacity = 0x500000;

// The operations over one flavour; the named functions below forward to them.
template <typename F>
struct IffStreamOps {
    using S = IffStream<F>;
    using Off = typename F::Offset;
    using Size = typename F::SizeField;

    static S* OpenStream(const char* name, const char* mode);
    static S* Reopen(const char* name, const char* mode, S* s);
    static int32_t Close(S* s);
    static int32_t Abandon(S* s);
    static void SetRemoveOnClose(S* s, bool remove);
    static bool IsRaw(S*) { return false; }
    static Off Tell(S* s);
    static Off RecordedSize(S* s);
    static bool HasError(S* s);
    // True while the stream's name still leads to the file it opened, unchanged since then (a
    // stream open for writing always is); false when the name leads elsewhere, to nothing, or
    // the file was written, truncated or touched since.
    static bool UnchangedOnDisk(S* s);
    static Off MemoryUse(S* s, Off* overhead);
    static int32_t FlushBuffer(S* s);
    static int32_t Seek(S* s, Off offset, int origin);
    static Size ReadRaw(S* s, void* buffer, Size count);
    static Size Read(S* s, void* buffer, Size count);
    static Size Unread(S* s, const void* bytes, Size count);
    static Size UnreadChunk(S* s, const void* bytes, Size count);
    static void* GetRaw(S* s, Off count);
    static Size WriteRaw(S* s, const void* bytes, Size count);
    static Size Write(S* s, const void* bytes, Size count);
    static void* Reserve(S* s, Off count);
    static int32_t Commit(S* s, Off count);
    static void* InsertGap(S* s, Off count);
    static int32_t ReadChunkHeader(S* s, uint32_t* tag, Size* size);
    static int32_t SkipChunk(S* s);
    static void* GetChunkData(S* s, Off count);
    static int32_t BeginChunk(S* s, uint32_t tag, Off size);
    static int32_t EndChunk(S* s);
    static void* ReadNextChunk(S* s, uint32_t* tag, Size* size);
    static void* ReadNextChunkAlloc(S* s, uint32_t* tag, Size* size);
    static int32_t WriteChunk(S* s, uint32_t tag, Off size, const void* bytes);
    static int32_t WriteChunkPrefixed(S* s, uint32_t tag, Off size, const void* bytes, uint32_t prefix);
    static void* ReserveChunk(S* s, uint32_t tag, Off size);
    static int32_t CommitChunk(S* s, Off size);
    static int32_t EnterGroup(S* s, uint32_t* groupTag, uint32_t* groupType);
    static int32_t LeaveGroup(S* s);
    static int32_t BeginGroup(S* s, uint32_t groupTag, uint32_t groupType);
    static int32_t EndGroup(S* s);
    static int32_t SkipGroup(S* s);
    static char* ReadLine(S* s, char* buffer, int32_t capacity);
    static int32_t WriteString(S* s, const char* text);
};

extern template struct IffStreamOps<IffFlavour4>;
extern template struct IffStreamOps<IffFlavour8>;

using Flib = IffStreamOps<IffFlavour4>;
using Flib8 = IffStreamOps<IffFlavour8>;

// The 32-bit flavour under its own names (the 64-bit twins are Flib8::…).
inline FlibStream* FlibOpenStream(const char* name, const char* mode, int32_t, int32_t) { return Flib::OpenStream(name, mode); }
inline FlibStream* FlibReopen(const char* name, const char* mode, FlibStream* s) { return Flib::Reopen(name, mode, s); }
inline int32_t FlibClose(FlibStream* s) { return Flib::Close(s); }
inline int32_t FlibAbandon(FlibStream* s) { return Flib::Abandon(s); }
inline int32_t FlibSeek(FlibStream* s, int32_t offset, int origin) { return Flib::Seek(s, offset, origin); }
inline int32_t FlibTell(FlibStream* s) { return Flib::Tell(s); }
inline uint32_t FlibRead(FlibStream* s, void* b, uint32_t n) { return Flib::Read(s, b, n); }
inline uint32_t FlibWrite(FlibStream* s, const void* b, uint32_t n) { return Flib::Write(s, b, n); }
inline int32_t FlibReadChunkHeader(FlibStream* s, uint32_t* tag, uint32_t* size) { return Flib::ReadChunkHeader(s, tag, size); }
inline int32_t FlibSkipChunk(FlibStream* s) { return Flib::SkipChunk(s); }
inline int32_t FlibBeginChunk(FlibStream* s, uint32_t tag, int32_t size) { return Flib::BeginChunk(s, tag, size); }
inline int32_t FlibEndChunk(FlibStream* s) { return Flib::EndChunk(s); }
inline int32_t FlibWriteChunk(FlibStream* s, uint32_t tag, int32_t size, const void* b) { return Flib::WriteChunk(s, tag, size, b); }
inline int32_t FlibEnterGroup(FlibStream* s, uint32_t* tag, uint32_t* type) { return Flib::EnterGroup(s, tag, type); }
inline int32_t FlibLeaveGroup(FlibStream* s) { return Flib::LeaveGroup(s); }
inline int32_t FlibBeginGroup(FlibStream* s, uint32_t tag, uint32_t type) { return Flib::BeginGroup(s, tag, type); }
inline int32_t FlibEndGroup(FlibStream* s) { return Flib::EndGroup(s); }
inline char* FlibReadLine(FlibStream* s, char* b, int32_t capacity) { return Flib::ReadLine(s, b, capacity); }
inline int32_t FlibWriteString(FlibStream* s, const char* text) { return Flib::WriteString(s, text); }
