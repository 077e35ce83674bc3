/*
 * Turns the 32-bit interface of the file classes into calls on either stream flavour. Each method
 * passes stream_ to one stream operation, then wraps raw tags as IffChunkId and brings 64-bit
 * results down to int32_t, chunk sizes through NarrowSize and totals through Narrow. The object
 * holds at most one stream, and Close and Abandon clear the pointer before the stream is released.
 * Statuses come from the stream layer, apart from kIffBadSize for sizes the interface cannot
 * carry.
 */
#include "cache/iff/iff_file.h"

#include "foundation/memory.h"

#include <cerrno>
#include <cstring>

// Constant expressions initialise these identifiers, so they hold their values before any dynamic
// initialiser runs. The first character lands in the top byte: TIME is 0x54494D45.
const IffChunkId kIffBOOL = IffChunkId::FromChars('B', 'O', 'O', 'L');
const IffChunkId kIffCACH = IffChunkId::FromChars('C', 'A', 'C', 'H');
const IffChunkId kIffCHNM = IffChunkId::FromChars('C', 'H', 'N', 'M');
const IffChunkId kIffMYCH = IffChunkId::FromChars('M', 'Y', 'C', 'H');
const IffChunkId kIffDBLA = IffChunkId::FromChars('D', 'B', 'L', 'A');
const IffChunkId kIffDVCA = IffChunkId::FromChars('D', 'V', 'C', 'A');
const IffChunkId kIffETIM = IffChunkId::FromChars('E', 'T', 'I', 'M');
const IffChunkId kIffFBCA = IffChunkId::FromChars('F', 'B', 'C', 'A');
const IffChunkId kIffFVCA = IffChunkId::FromChars('F', 'V', 'C', 'A');
const IffChunkId kIffINT3 = IffChunkId::FromChars('I', 'N', 'T', '3');
const IffChunkId kIffINTA = IffChunkId::FromChars('I', 'N', 'T', 'A');
const IffChunkId kIffSIZE = IffChunkId::FromChars('S', 'I', 'Z', 'E');
const IffChunkId kIffSTIM = IffChunkId::FromChars('S', 'T', 'I', 'M');
const IffChunkId kIffTIME = IffChunkId::FromChars('T', 'I', 'M', 'E');
const IffChunkId kIffVRSN = IffChunkId::FromChars('V', 'R', 'S', 'N');

namespace {

// Both tables keep the order form, catalogue, list, because GroupTag indexes them by kind.
constexpr IffChunkId kGroupTags4[3] = {IffChunkId(IffFlavour4::kFormTag), IffChunkId(IffFlavour4::kCatalogueTag),
                                       IffChunkId(IffFlavour4::kListTag)};
constexpr IffChunkId kGroupTags8[3] = {IffChunkId(IffFlavour8::kFormTag), IffChunkId(IffFlavour8::kCatalogueTag),
                                       IffChunkId(IffFlavour8::kListTag)};

// A size read from a file as the interface's 32-bit value: markers keep their marker form,
// and a real size that a 32-bit field cannot hold is refused rather than cut.
template <typename F>
bool NarrowSize(typename F::SizeField size, int32_t* out)
{
    // Marker 0x8000000000000002 becomes 0x80000002. As int32_t that is negative, so a caller can
    // tell a marker from a real size by its sign.
    if (size & F::kTopBit) {
        *out = int32_t(0x80000000u | uint32_t(size & 0xFu));
        return true;
    }
    // Reached with a larger value by 64-bit sizes only: 0x7FFFFFFF passes, 0x80000000 does not.
    // The output is left untouched on refusal, so callers set it themselves.
    if (size > 0x7FFFFFFFu)
        return false;
    *out = int32_t(size);
    return true;
}

} // namespace

template <typename F>
bool IffFileOver<F>::Open(const char* name, const char* mode, int32_t, int32_t)
{
    if (stream_) // a second open never leaks the first stream
        Ops::Close(stream_);
    stream_ = Ops::OpenStream(name, mode);
    return stream_ != nullptr;
}

// The old stream is handed to Ops::Reopen, and whatever comes back replaces it: the same stream
// rewound, a newly opened one, or null.
template <typename F>
bool IffFileOver<F>::Reopen(const char* name, const char* mode)
{
    stream_ = Ops::Reopen(name, mode, stream_);
    return stream_ != nullptr;
}

template <typename F>
int32_t IffFileOver<F>::Close()
{
    if (!stream_)
        return -1;
    Stream* s = stream_;
    // Cleared first because Ops::Close frees the stream even when it reports a failure; the
    // destructor must not close it again.
    stream_ = nullptr;
    return Ops::Close(s);
}

// Unlike Close, chunks still open are not ended and their sizes stay unpatched, though bytes
// already buffered still go to the file.
template <typename F>
int32_t IffFileOver<F>::Abandon()
{
    if (!stream_)
        return -1;
    Stream* s = stream_;
    stream_ = nullptr;
    return Ops::Abandon(s);
}

template <typename F>
int32_t IffFileOver<F>::Flush()
{
    if (stream_)
        Ops::FlushBuffer(stream_);
    // The result is errno as it stands after the flush, not one of this layer's status codes.
    return errno;
}

template <typename F>
int32_t IffFileOver<F>::ReadRaw(void* buffer, int32_t count)
{
    // A negative count would turn into a huge unsigned one in the cast, so it is answered with 0
    // bytes here and in the methods below.
    return count < 0 ? 0 : int32_t(Ops::ReadRaw(stream_, buffer, typename F::SizeField(count)));
}

template <typename F>
int32_t IffFileOver<F>::Read(void* buffer, int32_t count)
{
    return count < 0 ? 0 : int32_t(Ops::Read(stream_, buffer, typename F::SizeField(count)));
}

template <typename F>
int32_t IffFileOver<F>::UnreadRaw(const void* bytes, int32_t count)
{
    return count < 0 ? 0 : int32_t(Ops::Unread(stream_, bytes, typename F::SizeField(count)));
}

template <typename F>
int32_t IffFileOver<F>::UnreadInChunk(const void* bytes, int32_t count)
{
    return count < 0 ? 0 : int32_t(Ops::UnreadChunk(stream_, bytes, typename F::SizeField(count)));
}

template <typename F>
int32_t IffFileOver<F>::WriteRaw(const void* bytes, int32_t count)
{
    return count < 0 ? 0 : int32_t(Ops::WriteRaw(stream_, bytes, typename F::SizeField(count)));
}

template <typename F>
int32_t IffFileOver<F>::Write(const void* bytes, int32_t count)
{
    return count < 0 ? 0 : int32_t(Ops::Write(stream_, bytes, typename F::SizeField(count)));
}

template <typename F>
int32_t IffFileOver<F>::ReadChunkHeader(IffChunkId& tag, int32_t& size)
{
    uint32_t t = 0;
    typename F::SizeField n = 0;
    const int32_t r = Ops::ReadChunkHeader(stream_, &t, &n);
    tag.Set(t);
    // The stream already has the chunk open at this point, and its tag has been reported; only the
    // size is withheld.
    if (!NarrowSize<F>(n, &size)) {
        size = 0;
        return kIffBadSize;
    }
    return r;
}

// The data lies in the stream's scratch block, so it lasts only until the next operation that uses
// that block.
template <typename F>
void* IffFileOver<F>::ReadNextChunk(IffChunkId& tag, int32_t& size)
{
    uint32_t t = 0;
    typename F::SizeField n = 0;
    void* data = Ops::ReadNextChunk(stream_, &t, &n);
    tag.Set(t);
    if (!NarrowSize<F>(n, &size)) {
        size = 0;
        return nullptr;
    }
    return data;
}

template <typename F>
void* IffFileOver<F>::ReadNextChunkAlloc(IffChunkId& tag, int32_t& size)
{
    uint32_t t = 0;
    typename F::SizeField n = 0;
    void* data = Ops::ReadNextChunkAlloc(stream_, &t, &n);
    tag.Set(t);
    if (!NarrowSize<F>(n, &size)) {
        // The caller gets null and could not free the block, so it is released here.
        FbxMemFree(data);
        size = 0;
        return nullptr;
    }
    return data;
}

// Splits the first four data bytes off as a prefix in host byte order. A 12-byte chunk gives size
// 8 and a pointer to its fifth byte.
template <typename F>
void* IffFileOver<F>::ReadNextChunkPrefixed(IffChunkId& tag, int32_t& size, uint32_t& prefix)
{
    auto* data = static_cast<uint8_t*>(ReadNextChunk(tag, size));
    if (!data || size < 4)
        return nullptr;
    std::memcpy(&prefix, data, 4);
    size -= 4;
    return data + 4;
}

// The returned pointer lies four bytes inside the allocated block; the block itself begins at that
// pointer minus 4.
template <typename F>
void* IffFileOver<F>::ReadNextChunkPrefixedAlloc(IffChunkId& tag, int32_t& size, uint32_t& prefix)
{
    auto* data = static_cast<uint8_t*>(ReadNextChunkAlloc(tag, size));
    if (!data)
        return nullptr;
    if (size < 4) {
        FbxMemFree(data);
        return nullptr;
    }
    std::memcpy(&prefix, data, 4);
    size -= 4;
    return data + 4;
}

template <typename F>
int32_t IffFileOver<F>::WriteChunkPrefixed(const IffChunkId& tag, int32_t size, const void* bytes, uint32_t prefix)
{
    // The stream operation takes the total with the prefix, so size + 4 must still fit in int32_t.
    // A size of 8 makes a 12-byte chunk.
    if (size < 0 || size > INT32_MAX - 4)
        return kIffBadSize;
    return Ops::WriteChunkPrefixed(stream_, tag.Value(), size + 4, bytes, prefix);
}

template <typename F>
int32_t IffFileOver<F>::EnterGroup(IffChunkId& groupTag, IffChunkId& groupType)
{
    uint32_t t = 0, type = 0;
    const int32_t r = Ops::EnterGroup(stream_, &t, &type);
    groupTag.Set(t);
    groupType.Set(type);
    return r;
}

template <typename F>
int32_t IffFileOver<F>::MemoryUse(int32_t& overhead)
{
    typename F::Offset over = 0;
    // With no stream open the totals cover every open stream of both flavours.
    const int64_t used = Ops::MemoryUse(stream_, &over);
    overhead = Narrow(over);
    return Narrow(used);
}

template <typename F>
const IffChunkId* IffFileOver<F>::GroupTag(int32_t kind) const
{
    const IffChunkId* tags = F::kHeaderSize == 8 ? kGroupTags4 : kGroupTags8;
    return kind == 1 ? &tags[1] : kind == 2 ? &tags[2] : &tags[0];
}

// The header declares these instantiations extern, so the member bodies must be generated here for
// other sources to link.
template class IffFileOver<IffFlavour4>;
template class IffFileOver<IffFlavour8>;

void IffFile4::AttachStream(FlibStream* stream)
{
    // Attaching the stream already held must not close it, or stream_ would point at freed memory.
    if (stream_ && stream_ != stream)
        Flib::Close(stream_);
    stream_ = stream;
}
