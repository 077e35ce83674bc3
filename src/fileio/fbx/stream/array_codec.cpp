/*
 * Compresses arrays to zlib streams and inflates them again. Deflating runs in steps that share
 * one stream held by the codec: BeginDeflate makes it, DeflatePiece feeds it, FinishDeflate or
 * AbortDeflate frees it, and Compress makes these calls for a single array. Output leaves through
 * a sink in pieces of up to kOutputPiece bytes, and a sink that takes fewer bytes than offered
 * stops the run. The exact variants use no sink: they inflate into the caller's memory, succeed
 * when the sizes match to the byte, and reuse an ArrayInflater's zlib state when given one.
 */
#include "fileio/fbx/stream/array_codec.h"

#include "fileio/fbx/stream/stream_layer.h"
#include "foundation/memory.h"

#include <zlib.h>

#include <cstring>
#include <new>

// Made from raw zeroed memory without a constructor call, so its members must stay plain data.
struct ArrayCodecStream {
    z_stream z;
    // Which way the stream runs; FreeStream picks deflateEnd or inflateEnd by it.
    bool deflate;
    unsigned char out[ArrayCodec::kOutputPiece];
};

// Has no output piece, unlike ArrayCodecStream, because the exact variants write straight to the
// caller's memory.
struct ArrayInflateState {
    z_stream z;
};

namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    return FbxMemCalloc(items, size);
}

void ZFree(voidpf, voidpf block)
{
    FbxMemFree(block);
}

// zlib counts input in uInt; larger inputs are fed in slices.
constexpr int64_t kMaxSlice = int64_t(1) << 30;

} // namespace

int64_t ArrayCodecStreamSink::Write(const void* data, int64_t length)
{
    if (!layer_ || !data || length <= 0)
        return 0;
    return layer_->Write(data, length);
}

int64_t ArrayCodecMemorySink::Write(const void* data, int64_t length)
{
    if (!data || length < 0)
        return 0;
    // The room left limits the copy: with capacity 10 and 8 taken, a write of 5 copies 2 and
    // returns 2. The codec reads such a short count as a failure.
    int64_t n = capacity_ - taken_;
    if (length < n)
        n = length;
    if (n > 0) {
        std::memcpy(buffer_ + taken_, data, static_cast<size_t>(n));
        taken_ += n;
    }
    return n;
}

void ArrayCodec::Destroy()
{
    FreeStream(deflate_);
    FreeStream(inflate_);
}

void ArrayCodec::SetLevel(int32_t level)
{
    // The cast turns negative levels into large numbers, so one comparison refuses both ends,
    // zlib's -1 for its default included. A refused level leaves the old one, and a new one takes
    // effect with the next deflate stream.
    if (static_cast<uint32_t>(level) <= 9)
        level_ = level;
}

bool ArrayCodec::WorthCompressing(const void*, int64_t itemCount, int32_t components, int32_t elementBytes)
{
    if (itemCount <= 0 || components <= 0 || elementBytes <= 0)
        return false;
    // No overflow: the threshold is tiny.
    if (itemCount >= kMinWorthCompressing)
        return true;
    return itemCount * components * elementBytes >= kMinWorthCompressing;
}

ArrayCodecStream* ArrayCodec::MakeStream(bool deflate)
{
    ArrayCodecStream*& slot = deflate ? deflate_ : inflate_;
    // One stream for each direction at a time: a second begin gets null until the first stream is
    // freed.
    if (slot)
        return nullptr;
    auto* stream = static_cast<ArrayCodecStream*>(FbxMemAlloc(sizeof(ArrayCodecStream)));
    if (!stream)
        return nullptr;
    std::memset(static_cast<void*>(stream), 0, sizeof(ArrayCodecStream));
    // zlib reads the allocator fields during init, so they must be set before it; the zeroed
    // opaque pointer is not used by ZAlloc and ZFree.
    stream->z.zalloc = ZAlloc;
    stream->z.zfree = ZFree;
    stream->deflate = deflate;
    int rc = deflate ? deflateInit(&stream->z, level_) : inflateInit(&stream->z);
    if (rc != Z_OK) {
        FbxMemFree(stream);
        return nullptr;
    }
    slot = stream;
    return stream;
}

void ArrayCodec::FreeStream(ArrayCodecStream*& stream)
{
    if (!stream)
        return;
    // zlib's own buffers hang off z and must be released before the block that holds it.
    if (stream->deflate)
        deflateEnd(&stream->z);
    else
        inflateEnd(&stream->z);
    FbxMemFree(stream);
    // The parameter refers to the codec's member, so this empties the slot and lets MakeStream
    // work again.
    stream = nullptr;
}

ArrayCodecStream* ArrayCodec::BeginDeflate()
{
    return MakeStream(true);
}

void ArrayCodec::AbortDeflate(ArrayCodecStream* stream)
{
    // Frees through the member rather than the parameter, so that deflate_ is emptied and not just
    // the local copy. A pointer that is not the current stream is ignored.
    if (stream && stream == deflate_)
        FreeStream(deflate_);
}

// Deflates bytes without flushing; every produced piece goes to the sink. False on failure.
int64_t ArrayCodec::DeflateRun(ArrayCodecStream* stream, ArrayCodecSink* sink, const unsigned char* data,
                               int64_t bytes, int64_t& total)
{
    z_stream& z = stream->z;
    while (bytes > 0) {
        int64_t slice = bytes < kMaxSlice ? bytes : kMaxSlice;
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(slice);
        do {
            z.next_out = stream->out;
            z.avail_out = static_cast<uInt>(kOutputPiece);
            // Z_BUF_ERROR is let through: it means that no progress was possible this time, as
            // when the last call filled the output exactly.
            if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR)
                return false;
            int64_t produced = kOutputPiece - z.avail_out;
            if (produced > 0) {
                // Bytes the sink took are counted even when it took too few, so total tells how
                // much reached it before the failure.
                int64_t taken = sink->Write(stream->out, produced);
                if (taken > 0)
                    total += taken;
                if (taken != produced)
                    return false;
            }
        } while (z.avail_out == 0 || z.avail_in > 0);
        data += slice;
        bytes -= slice;
    }
    return true;
}

int64_t ArrayCodec::DeflatePiece(ArrayCodecStream* stream, ArrayCodecSink* sink, const void* data,
                                 int64_t itemCount, int32_t components, int64_t stride, int32_t elementBytes)
{
    if (!stream || stream != deflate_ || !sink || !data || itemCount <= 0 || components <= 0 || elementBytes <= 0)
        return 0;
    const int64_t itemBytes = int64_t(components) * elementBytes;
    // Keeps itemCount * itemBytes within int64_t for the runs below.
    if (itemCount > INT64_MAX / itemBytes)
        return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    int64_t total = 0;
    bool ok = true;
    // Items that lie back to back go in as one run; a stride of 0 means the same as packed.
    if (stride == 0 || stride == itemBytes) {
        ok = DeflateRun(stream, sink, p, itemCount * itemBytes, total);
    } else if (itemBytes >= 1024) {
        // Items of 1024 bytes or more are fed one by one where they lie, as gathering them would
        // cost a copy for little gain.
        for (int64_t i = 0; ok && i < itemCount; ++i, p += stride)
            ok = DeflateRun(stream, sink, p, itemBytes, total);
    } else {
        unsigned char staging[kStagingBytes];
        // Small items are gathered to save a zlib call for each. Three floats at a stride of 16
        // give itemBytes 12, so the 4 bytes between items are left out. kStagingBytes must hold at
        // least 1023 bytes, or perBatch could be 0 and the loop would not advance.
        const int64_t perBatch = kStagingBytes / itemBytes;
        int64_t i = 0;
        while (ok && i < itemCount) {
            int64_t batch = itemCount - i < perBatch ? itemCount - i : perBatch;
            unsigned char* o = staging;
            for (int64_t j = 0; j < batch; ++j, p += stride, o += itemBytes)
                std::memcpy(o, p, static_cast<size_t>(itemBytes));
            // The staging bytes can be overwritten in the next round because DeflateRun returns
            // true after zlib has taken them all in.
            ok = DeflateRun(stream, sink, staging, batch * itemBytes, total);
            i += batch;
        }
    }
    // Counts compressed bytes, negated on failure. zlib holds input back, so the count need not
    // grow with each piece; the rest comes out in FinishDeflate.
    return ok ? total : -total;
}

int64_t ArrayCodec::FinishDeflate(ArrayCodecStream* stream, ArrayCodecSink* sink)
{
    if (!stream || stream != deflate_)
        return 0;
    z_stream& z = stream->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    int64_t total = 0;
    // Without a sink the loop is skipped, but the stream is still freed below.
    bool ok = sink != nullptr;
    int rc = Z_OK;
    while (ok) {
        z.next_out = stream->out;
        z.avail_out = static_cast<uInt>(kOutputPiece);
        // Z_FINISH has to be repeated until Z_STREAM_END, since what zlib still holds may fill
        // more than one output piece.
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            ok = false;
            break;
        }
        int64_t produced = kOutputPiece - z.avail_out;
        if (produced > 0) {
            int64_t taken = sink->Write(stream->out, produced);
            if (taken > 0)
                total += taken;
            if (taken != produced)
                ok = false;
        }
        if (rc == Z_STREAM_END || (z.avail_out != 0 && z.avail_in == 0))
            break;
    }
    if (ok && rc != Z_STREAM_END)
        ok = false;
    // Freed on success and failure alike; the caller's stream pointer is dead after this call.
    FreeStream(deflate_);
    return ok ? total : -total;
}

int64_t ArrayCodec::Compress(ArrayCodecSink* sink, const void* data, int64_t itemCount, int32_t components,
                             int64_t stride, int32_t elementBytes)
{
    if (!data || itemCount <= 0)
        return 0;
    ArrayCodecStream* stream = BeginDeflate();
    if (!stream)
        return 0;
    int64_t deflated = DeflatePiece(stream, sink, data, itemCount, components, stride, elementBytes);
    // zlib gives out its header with the first deflate call, so a first piece that went well has a
    // count above 0.
    if (deflated <= 0) {
        AbortDeflate(stream);
        return deflated;
    }
    int64_t finished = FinishDeflate(stream, sink);
    if (finished >= 0)
        return deflated + finished;
    // Joins both counts into one negative number: 100 bytes deflated and a finish of -20 give
    // -120.
    return finished - deflated;
}

int64_t ArrayCodec::Decompress(ArrayCodecSink* sink, const void* data, int64_t length)
{
    // The upper bound, 2 to the power of 31, keeps length within zlib's uInt, because the whole
    // input is handed over at once.
    if (!data || length <= 0 || !sink || length > kMaxSlice * 2)
        return 0;
    ArrayCodecStream* stream = MakeStream(false);
    if (!stream)
        return 0;
    z_stream& z = stream->z;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(length);
    int rc = Z_OK;
    bool failed = false;
    do {
        z.next_out = stream->out;
        z.avail_out = static_cast<uInt>(kOutputPiece);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_MEM_ERROR || rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
            failed = true;
            break;
        }
        int64_t produced = kOutputPiece - z.avail_out;
        if (produced > 0 && sink->Write(stream->out, produced) != produced) {
            failed = true;
            break;
        }
        if (rc == Z_BUF_ERROR)
            break; // no progress possible: the input is cut short
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
    // Counts input used, not bytes produced, so a caller can tell where the zlib stream ended
    // within data.
    int64_t consumed = length - z.avail_in;
    if (!failed && rc == Z_STREAM_END) {
        FreeStream(inflate_);
        return consumed;
    }
    return -consumed;
}

namespace {

// Inflates into out, never past outSize, taking input from refill(&next, &size), which hands out
// the next piece (false when none can be had). True only when the zlib stream ends having
// consumed all length bytes and produced exactly outSize bytes.
// The stream to inflate with: the inflater's, reset (made on its first use), else a fresh local
// one; null when zlib can't start one.
z_stream* BeginInflate(ArrayInflateState** state, z_stream& local)
{
    if (state && *state) {
        z_stream& z = (*state)->z;
        // A reset keeps the memory zlib already has and sets total_out back to 0, which the size
        // check in InflateExact depends on.
        if (inflateReset(&z) == Z_OK) {
            // The buffers are the caller's: none left over from the last array.
            z.next_in = nullptr;
            z.avail_in = 0;
            z.next_out = nullptr;
            z.avail_out = 0;
            return &z;
        }
        // A state that can't be reset is thrown away, and the code below tries to make a new one.
        inflateEnd(&(*state)->z);
        FbxMemFree(*state);
        *state = nullptr;
    }
    if (state) {
        auto* made = static_cast<ArrayInflateState*>(FbxMemAlloc(sizeof(ArrayInflateState)));
        if (made) {
            std::memset(static_cast<void*>(made), 0, sizeof *made);
            made->z.zalloc = ZAlloc;
            made->z.zfree = ZFree;
            if (inflateInit(&made->z) == Z_OK) {
                *state = made;
                return &made->z;
            }
            FbxMemFree(made);
        }
    }
    // Reached without an inflater or when its state could not be made. The caller must end this
    // stream itself, which it recognizes by the address of local.
    std::memset(&local, 0, sizeof local);
    local.zalloc = ZAlloc;
    local.zfree = ZFree;
    if (inflateInit(&local) != Z_OK)
        return nullptr;
    return &local;
}

template <typename Refill>
bool InflateExact(void* out, int64_t outSize, int64_t length, ArrayInflateState** state, Refill refill)
{
    z_stream local;
    z_stream* zp = BeginInflate(state, local);
    if (!zp)
        return false;
    z_stream& z = *zp;
    auto* o = static_cast<unsigned char*>(out);
    int64_t inLeft = length;
    int64_t outLeft = outSize;
    int rc = Z_OK;
    bool fed = true;
    unsigned char spare[1];
    for (;;) {
        // Refilled once zlib has used up the last piece, so a refill may reuse its buffer.
        if (z.avail_in == 0 && inLeft > 0) {
            const unsigned char* next = nullptr;
            int64_t slice = inLeft;
            if (!refill(&next, &slice)) {
                fed = false;
                break;
            }
            z.next_in = const_cast<Bytef*>(next);
            z.avail_in = static_cast<uInt>(slice);
            inLeft -= slice;
        }
        if (z.avail_out == 0) {
            // outLeft is the part of the claimed size not yet handed to zlib; -1 means that the
            // spare byte is in use.
            if (outLeft > 0) {
                int64_t slice = outLeft < kMaxSlice ? outLeft : kMaxSlice;
                z.next_out = o;
                z.avail_out = static_cast<uInt>(slice);
                o += slice;
                outLeft -= slice;
            } else {
                // The claimed size is reached: one spare byte detects data beyond it.
                z.next_out = spare;
                // zlib may need another call to read the checksum after the last data byte, and it
                // gets room for that here. If the byte is filled instead, the data is longer than
                // outSize.
                z.avail_out = 1;
                outLeft = -1;
            }
        }
        rc = inflate(&z, Z_NO_FLUSH);
        // Input that runs out too early ends here as well: with nothing left to feed, inflate
        // returns Z_BUF_ERROR.
        if (rc == Z_STREAM_END || rc != Z_OK)
            break;
        if (outLeft < 0 && z.avail_out == 0)
            break; // produced more than claimed
    }
    // Bytes after the end of the zlib stream count as failure: if it ends after 96 of 100 bytes, 4
    // are left in avail_in.
    bool ok = fed && rc == Z_STREAM_END && static_cast<int64_t>(z.total_out) == outSize && z.avail_in == 0 &&
              inLeft == 0;
    // A state kept by the inflater stays open for the next array and is ended by its destructor.
    if (zp == &local)
        inflateEnd(&local);
    return ok;
}

} // namespace

ArrayInflater::~ArrayInflater()
{
    if (state_) {
        inflateEnd(&state_->z);
        FbxMemFree(state_);
    }
}

bool ArrayCodec::DecompressExact(void* out, int64_t outSize, const void* data, int64_t length,
                                 ArrayInflater* inflater)
{
    // A null out is accepted when outSize is 0, as nothing but the spare byte is then offered to
    // zlib.
    if (!data || length <= 0 || outSize < 0 || (!out && outSize > 0))
        return false;
    const auto* in = static_cast<const unsigned char*>(data);
    return InflateExact(out, outSize, length, inflater ? &inflater->state_ : nullptr, [&](const unsigned char** next, int64_t* slice) {
        if (*slice > kMaxSlice)
            *slice = kMaxSlice;
        *next = in;
        in += *slice;
        // The input is already in memory, so a refill can't fail; it just moves in forward by the
        // slice.
        return true;
    });
}

bool ArrayCodec::DecompressExactFrom(void* out, int64_t outSize, StreamLayer* source, int64_t length,
                                     unsigned char* buffer, int64_t bufferSize, ArrayInflater* inflater)
{
    if (!source || !buffer || bufferSize <= 0 || length <= 0 || outSize < 0 || (!out && outSize > 0))
        return false;
    return InflateExact(out, outSize, length, inflater ? &inflater->state_ : nullptr, [&](const unsigned char** next, int64_t* slice) {
        if (*slice > bufferSize)
            *slice = bufferSize;
        *next = buffer;
        // A length of 10000 with a buffer of 4096 is read as 4096, 4096 and 1808. If inflating
        // stops early, the pieces not yet asked for stay unread in source.
        return source->ReadAll(buffer, *slice);
    });
}
