#pragma once
// ArrayCodec: one zlib stream per binary array value, and back. Output always leaves the codec
// in pieces of at most 64 KiB through a sink, so no whole compressed copy of an array is kept.

#include <cstdint>

class StreamLayer;

class ArrayCodecSink {
public:
    virtual ~ArrayCodecSink() = default;
    // Bytes taken; fewer than offered means failure.
    virtual int64_t Write(const void* data, int64_t length) = 0;
};

// Forwards to the byte write of a stream layer.
class ArrayCodecStreamSink final : public ArrayCodecSink {
public:
    explicit ArrayCodecStreamSink(StreamLayer* layer) : layer_(layer) {}
    int64_t Write(const void* data, int64_t length) override;

private:
    StreamLayer* layer_;
};

// Copies into a fixed buffer; never more than its capacity.
class ArrayCodecMemorySink final : public ArrayCodecSink {
public:
    ArrayCodecMemorySink(void* buffer, int64_t capacity) : buffer_(static_cast<char*>(buffer)), capacity_(capacity) {}
    int64_t Write(const void* data, int64_t length) override;
    int64_t Taken() const { return taken_; }
    bool Full() const { return taken_ == capacity_; }

private:
    char* buffer_;
    int64_t capacity_;
    int64_t taken_ = 0;
};

struct ArrayCodecStream; // a zlib stream with its 64 KiB output buffer
struct ArrayInflateState;

// One inflate state kept across the arrays of one read: setting up a zlib stream allocates and
// clears about 40 KiB, which costs about as much as inflating a small array. One thread at a time.
class ArrayInflater {
public:
    ArrayInflater() = default;
    ~ArrayInflater();
    ArrayInflater(const ArrayInflater&) = delete;
    ArrayInflater& operator=(const ArrayInflater&) = delete;

private:
    friend class ArrayCodec;
    ArrayInflateState* state_ = nullptr;
};

class ArrayCodec {
public:
    static constexpr int64_t kMinWorthCompressing = 1024;
    static constexpr int64_t kOutputPiece = 65536;
    static constexpr int64_t kStagingBytes = 4096;

    ArrayCodec() = default;
    ~ArrayCodec() { Destroy(); }
    ArrayCodec(const ArrayCodec&) = delete;
    ArrayCodec& operator=(const ArrayCodec&) = delete;

    void Init() { Destroy(); }
    void Destroy();

    // Levels 0-9; anything else is ignored.
    void SetLevel(int32_t level);
    int32_t Level() const { return level_; }

    static bool WorthCompressing(const void* data, int64_t itemCount, int32_t components, int32_t elementBytes);

    // One complete zlib stream of itemCount items of components x elementBytes, items stride bytes
    // apart (0: packed). Bytes given to the sink, 0 when there was nothing to do, or minus the bytes
    // written so far on failure.
    int64_t Compress(ArrayCodecSink* sink, const void* data, int64_t itemCount, int32_t components, int64_t stride,
                     int32_t elementBytes);

    // Piecewise compression into one zlib stream.
    ArrayCodecStream* BeginDeflate();
    int64_t DeflatePiece(ArrayCodecStream* stream, ArrayCodecSink* sink, const void* data, int64_t itemCount,
                         int32_t components, int64_t stride, int32_t elementBytes);
    int64_t FinishDeflate(ArrayCodecStream* stream, ArrayCodecSink* sink);
    void AbortDeflate(ArrayCodecStream* stream);

    // Inflates length bytes through the sink: the input consumed when the zlib stream ended,
    // else 0 or minus the input consumed.
    int64_t Decompress(ArrayCodecSink* sink, const void* data, int64_t length);

    // Inflates straight into out, never past outSize. True only when the zlib stream ends having
    // consumed all length bytes and produced exactly outSize bytes. With an inflater, its state is
    // reset and reused instead of a fresh one.
    [[nodiscard]] static bool DecompressExact(void* out, int64_t outSize, const void* data, int64_t length,
                                              ArrayInflater* inflater = nullptr);
    // As DecompressExact, with the length input bytes read from source (at its position) in
    // pieces of at most bufferSize bytes through buffer.
    [[nodiscard]] static bool DecompressExactFrom(void* out, int64_t outSize, StreamLayer* source, int64_t length,
                                                  unsigned char* buffer, int64_t bufferSize,
                                                  ArrayInflater* inflater = nullptr);

private:
    ArrayCodecStream* MakeStream(bool deflate);
    void FreeStream(ArrayCodecStream*& stream);
    int64_t DeflateRun(ArrayCodecStream* stream, ArrayCodecSink* sink, const unsigned char* data, int64_t bytes,
                       int64_t& total);

    ArrayCodecStream* deflate_ = nullptr;
    ArrayCodecStream* inflate_ = nullptr;
    int32_t level_ = 3;
};
