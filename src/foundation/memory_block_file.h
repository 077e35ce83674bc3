#pragma once
// MemoryBlockFile: the file interface over a block of memory. Attach opens it on a caller's
// block, which it reads and overwrites in place but never frees or reallocates: a write past
// the end moves the content into a block of the file's own (from FbxMemAlloc), which is freed
// when the file closes. GetMemoryBlock gives the block in use.

#include "foundation/stdio_file.h"

#include <cstdint>

class MemoryBlockFile : public FbxStdioFile {
public:
    MemoryBlockFile() = default;
    ~MemoryBlockFile() override;

    // Opens the file on `block` (size bytes) at position 0 in mode 4; false for a null block.
    // An open file is closed first.
    bool Attach(void* block, uint64_t size);

    // A memory file opens only through Attach.
    bool OpenOnStream(FbxByteStream* stream, void* userData, const char* mode = nullptr) override;
    bool Open(const char* name, int mode, bool binary) override;
    // Forgets the block (freeing the file's own copy, if any); true.
    bool Close() override;
    // The position is clamped to the size; a negative result lands at the size.
    void Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    size_t Read(void* buffer, size_t count) override;
    // Stops after a stored "\n"; in word mode before a blank (not consumed, not stored).
    char* ReadString(char* buffer, int size, bool word) override;
    // Grows the content exactly to position + count when needed; 0 (nothing changed) when
    // memory runs out.
    size_t Write(const void* buffer, size_t count) override;
    bool VPrintf(const char* format, va_list args) override;
    // Sets the size: shorter drops the tail (the position moves back to the end when past it),
    // longer adds zero bytes. False, nothing changed, when memory runs out.
    bool Truncate(int64_t size) override;
    bool Eof() override;
    int64_t Size() override;
    void GetMemoryBlock(void** block) override;

private:
    void Forget();

    uint8_t* block_ = nullptr;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    uint64_t capacity_ = 0; // bytes usable at block_ (the size, for a caller's block)
    bool ownsBlock_ = false;
};
