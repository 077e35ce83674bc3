#pragma once
// StreamLayer: the file object the field stream reads and writes through. A layer either owns
// (or borrows) one of the library's file objects, or forwards every operation to an inner layer
// below it (the cipher layer and the CRC check stack on the base layer this way).

#include <cstdarg>
#include <cstdint>

class FbxStdioFile;
class FbxByteStream;

class StreamLayer {
public:
    enum EMode : int32_t {
        kClosed = 0,
        kReading = 1,
        kStreamNoRead = 2, // opened on a caller's stream with a mode text without 'r'
        kWriting = 3,
    };

    StreamLayer(int64_t startPosition = 0, StreamLayer* inner = nullptr, int32_t mode = kClosed,
                bool ownsInner = false);
    virtual ~StreamLayer();
    StreamLayer(const StreamLayer&) = delete;
    StreamLayer& operator=(const StreamLayer&) = delete;

    // Opens a caller's stream through a plain file object; position 0 on success.
    [[nodiscard]] virtual bool OpenOnStream(FbxByteStream* stream, void* streamData, const char* modeText);
    // Open mode 1-5 = "r", "r+", "w", "w+", "a"; a cache size above 0 gives a buffered disk file
    // with cacheSize KiB of buffer.
    [[nodiscard]] virtual bool Open(const char* name, int32_t openMode, bool binary, int32_t cacheSize);
    [[nodiscard]] virtual bool Close();
    // origin 0 start, 1 current, 2 end.
    virtual void Seek(int64_t offset, int32_t origin);
    virtual int64_t Tell();
    virtual int64_t Read(void* buffer, int64_t count);
    virtual char* ReadLine(char* buffer, int32_t size);
    virtual int64_t Write(const void* buffer, int64_t count);
    // Formats without a fixed-size buffer; true when every byte was written.
    [[nodiscard]] virtual bool PrintfV(const char* format, va_list args);
    [[nodiscard]] bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[nodiscard]] virtual bool SetLength(int64_t size);
    virtual bool Eof();
    virtual int64_t Size();
    virtual void Extra(int32_t value, void* data);

    // Bytes [position, position + length) of a file held in memory, read in place; null when the
    // bytes are not in memory as stored (disk files, or a layer that transforms them).
    virtual const unsigned char* View(int64_t position, int64_t length);

    // Uses a caller's open file object without owning it.
    [[nodiscard]] bool AttachFile(FbxStdioFile* file);
    // Uses a file object open for reading and owns it from now on (also when this fails).
    [[nodiscard]] bool AdoptFile(FbxStdioFile* file);
    // A memory-block file object over the caller's block, for reading.
    [[nodiscard]] bool AttachMemory(void* block, int64_t size);

    // These walk down to the innermost layer. GetError also reports a failure that a layer on
    // the way down keeps of its own (a transforming layer whose write or position failed);
    // ClearError clears those too.
    bool IsOpen() const;
    int32_t GetError() const;
    void ClearError();
    // The system's error number of the innermost file's first short write (0: none known).
    int32_t WriteErrno() const;
    const char* FileName() const;
    int32_t FileMode() const;

    int32_t Mode() const { return mode_; }
    int64_t StartPosition() const { return start_; }
    StreamLayer* Inner() const { return inner_; }

    // Writes every byte or reports false.
    [[nodiscard]] bool WriteAll(const void* buffer, int64_t count) { return count <= 0 || Write(buffer, count) == count; }
    // Reads every byte or reports false.
    [[nodiscard]] bool ReadAll(void* buffer, int64_t count) { return count <= 0 || Read(buffer, count) == count; }

protected:
    // State of the innermost layer's own storage (its file object by default). A layer with
    // storage of its own (tests keep one in memory) overrides these with the operations above.
    virtual bool BottomIsOpen() const;
    virtual int32_t BottomError() const;
    virtual void BottomClearError();
    virtual const char* BottomFileName() const;
    virtual int32_t BottomFileMode() const;

    void DestroyFile();
    // A failure of this layer itself, kept until ClearError.
    void SetLayerError(int32_t error) { layerError_ = error; }
    int32_t LayerError() const { return layerError_; }

    int64_t start_;
    StreamLayer* inner_;
    int32_t mode_;
    FbxStdioFile* file_ = nullptr;
    bool ownsInner_;
    bool ownsFile_ = true;
    int32_t layerError_ = 0;
};
