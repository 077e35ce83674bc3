#pragma once
// BufferedDiskFile: a disk file with a read/write buffer of its own in front of the runtime
// file. Small reads and writes are served from memory; requests of at least one buffer move
// straight between the caller and the file; seeks inside the buffer cost no input or output.
//
// Opened on a stream (the base's OpenOnStream), it has no buffer and every operation is the
// base's.
//
// A write that cannot reach the file is reported: Write returns a short count once any
// earlier transfer failed, and Close returns false.

#include "foundation/stdio_file.h"

#include <cstdint>

class BufferedDiskFile : public FbxStdioFile {
public:
    static constexpr uint64_t kDefaultBufferSize = 8192;
    static constexpr uint64_t kLargeBufferThreshold = 32768;
    static constexpr uint64_t kLargeBufferSize = 33554432;

    BufferedDiskFile() = default;
    ~BufferedDiskFile() override;

    // Set before Open: 0 becomes 8,192 and anything above 32,768 becomes 32 MiB at Open.
    void SetBufferSize(uint64_t size) { bufferSize_ = size; }
    uint64_t BufferSize() const { return bufferSize_; }

    // Modes 1 and 2 open for reading only (the mode is then 1), 3 "wb", 4 "w+b"; appending
    // (5) is not supported. Always binary.
    bool Open(const char* name, int mode, bool binary) override;
    // Writes pending bytes, frees the buffer and closes the runtime file; false when any
    // write, flush or the close failed.
    bool Close() override;
    void Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    size_t Read(void* buffer, size_t count) override;
    char* ReadString(char* buffer, int size, bool word) override;
    // Returns count, or a short count once a transfer to the file has failed. Refused (0)
    // in reading mode.
    size_t Write(const void* buffer, size_t count) override;
    bool VPrintf(const char* format, va_list args) override;
    bool Truncate(int64_t size) override;
    bool Eof() override;
    // The buffered file does not report its size: 0.
    int64_t Size() override;
    void GetMemoryBlock(void** block) override;

private:
    bool Writing() const { return mode_ == kModeWrite || mode_ == kModeWriteRead; }
    // Writes the fill bytes to the runtime file; false (and the failure remembered) when the
    // write falls short.
    bool FlushBuffer();
    size_t WriteRuntime(const void* buffer, size_t count);
    // Moves the runtime file to the logical position, writing pending bytes or dropping
    // read-ahead, so that a transfer that bypasses the buffer starts at the right place.
    bool SyncRuntimeToLogical();

    uint64_t bufferSize_ = kDefaultBufferSize;
    uint8_t* buffer_ = nullptr;
    bool readDataValid_ = false;
    bool writeFailed_ = false;
    int64_t cursor_ = 0;
    int64_t fill_ = 0;
    int64_t filePosition_ = 0;
};
