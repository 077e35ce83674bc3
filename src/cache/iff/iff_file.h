/*
 * Lets cache code read and write tagged chunks through one virtual interface, whichever header
 * width the file has. A reader calls ReadChunkHeader, takes the data with Read or GetChunkData and
 * moves on with SkipChunk, going into groups with EnterGroup and out with LeaveGroup. A writer
 * nests BeginChunk, Write and EndChunk inside BeginGroup and EndGroup, or uses WriteChunk for all
 * three steps. The position and the open chunk live in the stream, so the order of calls matters
 * and one object serves one traversal at a time.
 */
#pragma once
// IFF files: IffChunkId, the abstract IffFileBase the cache data I/O works through, and its
// two implementations over the stream library: IffFile4 (8-byte headers, "FOR4" groups) and
// IffFile8 (16-byte headers, "FOR8" groups). Every operation forwards to one stream
// operation on the stream the object owns.
//
// Sizes, counts and offsets cross the interface as 32-bit values. IffFile8 never cuts a
// 64-bit size to its low bits: a chunk whose size a 32-bit field cannot hold is refused
// (status 16, null), and Tell/Size answer -1 for a position beyond 2 GiB.

#include "cache/iff/iff_stream.h"

#include <cstdint>

// A four-character tag packed into one integer, so comparing two tags is a single compare. The
// default value 0 is also what the stream layer uses for no open chunk.
class IffChunkId {
public:
    constexpr IffChunkId() = default;
    constexpr explicit IffChunkId(uint32_t value) : value_(value) {}
    static constexpr IffChunkId FromChars(char c0, char c1, char c2, char c3)
    {
        // The casts through uint8_t keep a character above 0x7F from being sign-extended over the
        // bytes beside it where char is signed.
        return IffChunkId(uint32_t(uint8_t(c0)) << 24 | uint32_t(uint8_t(c1)) << 16 | uint32_t(uint8_t(c2)) << 8 |
                          uint32_t(uint8_t(c3)));
    }
    void Set(uint32_t value) { value_ = value; }
    constexpr uint32_t Value() const { return value_; }
    constexpr bool Equals(const IffChunkId& other) const { return value_ == other.value_; }
    constexpr bool operator==(const IffChunkId& other) const { return Equals(other); }
    constexpr bool operator!=(const IffChunkId& other) const { return !Equals(other); }

private:
    uint32_t value_ = 0;
};

// The identifiers the cache data files use.
extern const IffChunkId kIffBOOL, kIffCACH, kIffCHNM, kIffMYCH, kIffDBLA, kIffDVCA, kIffETIM, kIffFBCA,
    kIffFVCA, kIffINT3, kIffINTA, kIffSIZE, kIffSTIM, kIffTIME, kIffVRSN;

// Callers hold files by this type. Copying is disabled because an implementation owns its stream,
// and a second owner would close it twice.
class IffFileBase {
public:
    using WalkCallback = int32_t (*)(IffFileBase* file, void* handler, IffChunkId tag, int32_t size);

    IffFileBase() = default;
    IffFileBase(const IffFileBase&) = delete;
    IffFileBase& operator=(const IffFileBase&) = delete;
    virtual ~IffFileBase() = default;

    // The mode must begin with r or w; anything else fails. Reading an empty file also fails.
    virtual bool Open(const char* name, const char* mode, int32_t ignored1 = 0, int32_t ignored2 = 0) = 0;
    virtual bool Reopen(const char* name, const char* mode) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool HasError() const = 0;
    // True while the open file's name still leads to that file, unchanged since it was opened.
    virtual bool UnchangedOnDisk() const = 0;
    // Gives 0, or -1 when nothing was open or some step of the close failed. For a writer this
    // result is the last word on whether the data reached the file.
    virtual int32_t Close() = 0;
    virtual int32_t Abandon() = 0;
    virtual int32_t Flush() = 0;
    // Origin 0 counts from the start, 1 from the position, and 2 backwards from the end: Seek(10,
    // 2) lands ten bytes before the end.
    virtual int32_t Seek(int32_t offset, int origin) = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t Size() = 0;
    // Removal goes by the name used at opening and happens when the stream closes.
    virtual void SetRemoveOnClose(bool remove) = 0;
    virtual bool IsRaw() = 0;
    // Takes bytes at the position without regard to the open chunk and without counting them as
    // consumed; Read stays within the chunk and counts them.
    virtual int32_t ReadRaw(void* buffer, int32_t count) = 0;
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual void* GetRaw(int32_t count) = 0;
    // Moves the position back; the bytes passed in are not looked at. Use this after ReadRaw and
    // UnreadInChunk after Read, since only the latter lowers the chunk's consumed count.
    virtual int32_t UnreadRaw(const void* bytes, int32_t count) = 0;
    virtual int32_t UnreadInChunk(const void* bytes, int32_t count) = 0;
    virtual int32_t WriteRaw(const void* bytes, int32_t count) = 0;
    virtual int32_t Write(const void* bytes, int32_t count) = 0;
    // Gives a block to fill, which Commit then writes. Commit(0) writes the whole reserved count.
    // Another call that uses the scratch block in between overwrites the contents.
    virtual void* Reserve(int32_t count) = 0;
    virtual int32_t Commit(int32_t count) = 0;
    virtual void* InsertGap(int32_t count) = 0;
    // Leaves the chunk open. Calling again before SkipChunk reports the same chunk and does not
    // move. Data chunks, groups and the end of the level have different statuses.
    virtual int32_t ReadChunkHeader(IffChunkId& tag, int32_t& size) = 0;
    virtual int32_t SkipChunk() = 0;
    virtual void* GetChunkData(int32_t count) = 0;
    // Writes a marker in the size field, which EndChunk replaces with the count actually written.
    virtual int32_t BeginChunkUnknownSize(const IffChunkId& tag) = 0;
    // Exactly this many bytes must follow, or EndChunk refuses with kIffBadSize.
    virtual int32_t BeginChunk(const IffChunkId& tag, int32_t size) = 0;
    virtual int32_t EndChunk() = 0;
    virtual void* ReadNextChunk(IffChunkId& tag, int32_t& size) = 0;
    virtual void* ReadNextChunkAlloc(IffChunkId& tag, int32_t& size) = 0;
    virtual int32_t WriteChunk(const IffChunkId& tag, int32_t size, const void* bytes) = 0;
    virtual void* ReadNextChunkPrefixed(IffChunkId& tag, int32_t& size, uint32_t& prefix) = 0;
    virtual void* ReadNextChunkPrefixedAlloc(IffChunkId& tag, int32_t& size, uint32_t& prefix) = 0;
    virtual int32_t WriteChunkPrefixed(const IffChunkId& tag, int32_t size, const void* bytes, uint32_t prefix) = 0;
    // Like Reserve, for a whole chunk: the header is prepared in front of the returned block, and
    // CommitChunk may still shrink the data.
    virtual void* ReserveChunk(const IffChunkId& tag, int32_t size) = 0;
    virtual int32_t CommitChunk(int32_t size) = 0;
    virtual int32_t EnterGroup(IffChunkId& groupTag, IffChunkId& groupType) = 0;
    // Moves behind the group however many of its children were read, so a reader may stop early.
    virtual int32_t LeaveGroup() = 0;
    virtual int32_t BeginGroup(const IffChunkId& groupTag, const IffChunkId& groupType) = 0;
    virtual int32_t EndGroup() = 0;
    virtual int32_t SkipGroup() = 0;
    virtual char* ReadLine(char* buffer, int32_t capacity) = 0;
    virtual int32_t WriteStringN(const char* text, int32_t length, int32_t ignored) = 0;
    virtual int32_t WriteString(const char* text) = 0;
    virtual int32_t MemoryUse(int32_t& overhead) = 0;
    virtual const IffChunkId* GroupTag(int32_t kind) const = 0;
    virtual void SetUserValue(int32_t value) = 0;
    virtual int32_t GetUserValue() const = 0;
    // Nothing sets the walk's callbacks or switches buffered writing on: these refuse with
    // status 24.
    virtual int32_t Walk() { return kIffBadArguments; }
    virtual int32_t BeginBufferedWrites() { return kIffBadArguments; }
    virtual int32_t FlushBufferedWrites() { return kIffBadArguments; }
    virtual int32_t EndBufferedWrites() { return kIffBadArguments; }

protected:
    WalkCallback enterCallback_ = nullptr;
    WalkCallback chunkCallback_ = nullptr;
    WalkCallback leaveCallback_ = nullptr;
    void* walkHandler_ = nullptr;
};

template <typename F>
class IffFileOver : public IffFileBase {
public:
    using Ops = IffStreamOps<F>;
    using Stream = IffStream<F>;

    // The result of closing is lost here, so a writer that must know about failures has to call
    // Close first.
    ~IffFileOver() override
    {
        if (stream_)
            Ops::Close(stream_);
    }

    bool Open(const char* name, const char* mode, int32_t = 0, int32_t = 0) override;
    bool Reopen(const char* name, const char* mode) override;
    bool IsOpen() const override { return stream_ != nullptr; }
    bool HasError() const override { return Ops::HasError(stream_); }
    bool UnchangedOnDisk() const override { return Ops::UnchangedOnDisk(stream_); }
    int32_t Close() override;
    int32_t Abandon() override;
    int32_t Flush() override;
    int32_t Seek(int32_t offset, int origin) override { return Ops::Seek(stream_, offset, origin); }
    int32_t Tell() override { return Narrow(Ops::Tell(stream_)); }
    // Gives 0 with nothing open, while Tell gives -1.
    int32_t Size() override { return stream_ ? Narrow(Ops::RecordedSize(stream_)) : 0; }
    void SetRemoveOnClose(bool remove) override { Ops::SetRemoveOnClose(stream_, remove); }
    bool IsRaw() override { return false; }
    int32_t ReadRaw(void* buffer, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    void* GetRaw(int32_t count) override { return Ops::GetRaw(stream_, count); }
    int32_t UnreadRaw(const void* bytes, int32_t count) override;
    int32_t UnreadInChunk(const void* bytes, int32_t count) override;
    int32_t WriteRaw(const void* bytes, int32_t count) override;
    int32_t Write(const void* bytes, int32_t count) override;
    void* Reserve(int32_t count) override { return Ops::Reserve(stream_, count); }
    int32_t Commit(int32_t count) override { return Ops::Commit(stream_, count); }
    void* InsertGap(int32_t count) override { return Ops::InsertGap(stream_, count); }
    int32_t ReadChunkHeader(IffChunkId& tag, int32_t& size) override;
    int32_t SkipChunk() override { return Ops::SkipChunk(stream_); }
    void* GetChunkData(int32_t count) override { return Ops::GetChunkData(stream_, count); }
    // The -1 is the stream layer's sign for a size not known yet.
    int32_t BeginChunkUnknownSize(const IffChunkId& tag) override { return Ops::BeginChunk(stream_, tag.Value(), -1); }
    int32_t BeginChunk(const IffChunkId& tag, int32_t size) override { return Ops::BeginChunk(stream_, tag.Value(), size); }
    int32_t EndChunk() override { return Ops::EndChunk(stream_); }
    void* ReadNextChunk(IffChunkId& tag, int32_t& size) override;
    void* ReadNextChunkAlloc(IffChunkId& tag, int32_t& size) override;
    int32_t WriteChunk(const IffChunkId& tag, int32_t size, const void* bytes) override
    {
        return Ops::WriteChunk(stream_, tag.Value(), size, bytes);
    }
    void* ReadNextChunkPrefixed(IffChunkId& tag, int32_t& size, uint32_t& prefix) override;
    void* ReadNextChunkPrefixedAlloc(IffChunkId& tag, int32_t& size, uint32_t& prefix) override;
    int32_t WriteChunkPrefixed(const IffChunkId& tag, int32_t size, const void* bytes, uint32_t prefix) override;
    void* ReserveChunk(const IffChunkId& tag, int32_t size) override { return Ops::ReserveChunk(stream_, tag.Value(), size); }
    int32_t CommitChunk(int32_t size) override { return Ops::CommitChunk(stream_, size); }
    int32_t EnterGroup(IffChunkId& groupTag, IffChunkId& groupType) override;
    int32_t LeaveGroup() override { return Ops::LeaveGroup(stream_); }
    int32_t BeginGroup(const IffChunkId& groupTag, const IffChunkId& groupType) override
    {
        return Ops::BeginGroup(stream_, groupTag.Value(), groupType.Value());
    }
    int32_t EndGroup() override { return Ops::EndGroup(stream_); }
    int32_t SkipGroup() override { return Ops::SkipGroup(stream_); }
    char* ReadLine(char* buffer, int32_t capacity) override
    {
        return stream_ ? Ops::ReadLine(stream_, buffer, capacity) : nullptr;
    }
    // The length is ignored; the text runs to its terminating zero.
    int32_t WriteStringN(const char* text, int32_t, int32_t) override { return WriteString(text); }
    int32_t WriteString(const char* text) override { return stream_ ? Ops::WriteString(stream_, text) : 0; }
    int32_t MemoryUse(int32_t& overhead) override;
    const IffChunkId* GroupTag(int32_t kind) const override;
    void SetUserValue(int32_t value) override { userValue_ = value; }
    int32_t GetUserValue() const override { return userValue_; }

protected:
    // -1 stands for whatever does not fit: 0x7FFFFFFF passes, 0x80000000 becomes -1.
    static int32_t Narrow(int64_t v) { return v > INT32_MAX || v < INT32_MIN ? -1 : int32_t(v); }

    // Null while nothing is open. The stream operations test for that themselves, so a plain
    // forward needs no check.
    Stream* stream_ = nullptr;
    int32_t userValue_ = 0;
};

// Keeps every including source from generating its own copy; iff_file.cpp holds the
// instantiations.
extern template class IffFileOver<IffFlavour4>;
extern template class IffFileOver<IffFlavour8>;

class IffFile4 : public IffFileOver<IffFlavour4> {
public:
    // Takes the stream; the one it replaces is closed first.
    void AttachStream(FlibStream* stream);
};

class IffFile8 : public IffFileOver<IffFlavour8> {};
