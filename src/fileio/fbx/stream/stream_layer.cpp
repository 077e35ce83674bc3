/*
 * Carries reads, writes, seeks and state queries to one file object at the bottom of a chain of
 * layers. The basic operations look for inner_ first and use file_ only when there is none, so a
 * derived layer overrides just the steps it changes. Formatted output is built here and leaves
 * through the virtual Write, which lets an overriding layer see the finished bytes. Opening or
 * attaching on the bottom layer replaces the previous file, and mode_ is set from the outcome.
 * State queries loop down the chain and ask the bottom layer.
 */
#include "fileio/fbx/stream/stream_layer.h"

#include "foundation/memory.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/buffered_disk_file.h"
#include "foundation/memory_block_file.h"
#include "foundation/stdio_file.h"

StreamLayer::StreamLayer(int64_t startPosition, StreamLayer* inner, int32_t mode, bool ownsInner)
    : start_(startPosition), inner_(inner), mode_(mode), ownsInner_(ownsInner)
{
}

StreamLayer::~StreamLayer()
{
    if (ownsInner_)
        delete inner_;
    inner_ = nullptr;
    DestroyFile();
}

// Deletes an owned file and merely forgets a borrowed one. ownsFile_ goes back to true, so
// whatever is stored in file_ next is owned unless AttachFile then clears the flag.
void StreamLayer::DestroyFile()
{
    if (file_ && ownsFile_)
        delete file_;
    file_ = nullptr;
    ownsFile_ = true;
}

bool StreamLayer::OpenOnStream(FbxByteStream* stream, void* streamData, const char* modeText)
{
    if (inner_) {
        bool ok = inner_->OpenOnStream(stream, streamData, modeText);
        mode_ = ok ? inner_->Mode() : kClosed;
        return ok;
    }
    DestroyFile();
    file_ = new (std::nothrow) FbxStdioFile();
    if (!file_ || !file_->OpenOnStream(stream, streamData, modeText)) {
        DestroyFile();
        mode_ = kClosed;
        return false;
    }
    file_->Seek(0, 0);
    // Any 'r' in the text counts, so "rb" and "r+b" give kReading, while "wb" or a null text gives
    // kStreamNoRead.
    mode_ = (modeText && std::strchr(modeText, 'r')) ? kReading : kStreamNoRead;
    return true;
}

bool StreamLayer::Open(const char* name, int32_t openMode, bool binary, int32_t cacheSize)
{
    if (inner_) {
        bool ok = inner_->Open(name, openMode, binary, cacheSize);
        mode_ = ok ? (openMode == 1 ? kReading : kWriting) : kClosed;
        return ok;
    }
    DestroyFile();
    if (cacheSize > 0) {
        auto* buffered = new (std::nothrow) BufferedDiskFile();
        // Widened before multiplying, so a large cache size cannot overflow 32 bits; a cacheSize
        // of 8 gives 8192 bytes.
        if (buffered)
            buffered->SetBufferSize(static_cast<uint64_t>(cacheSize) * 1024);
        file_ = buffered;
    } else {
        file_ = new (std::nothrow) FbxStdioFile();
    }
    if (!file_ || !file_->Open(name, openMode, binary)) {
        DestroyFile();
        mode_ = kClosed;
        return false;
    }
    mode_ = openMode == 1 ? kReading : kWriting;
    return true;
}

// Closes the file but keeps the object in file_ until the next open, attach or destruction, so
// GetError and FileName still go to it afterwards. With nothing to close the result is true.
bool StreamLayer::Close()
{
    bool ok = true;
    if (inner_)
        ok = inner_->Close();
    else if (file_)
        ok = file_->Close();
    mode_ = kClosed;
    return ok;
}

void StreamLayer::Seek(int64_t offset, int32_t origin)
{
    if (inner_) {
        inner_->Seek(offset, origin);
        return;
    }
    if (file_)
        file_->Seek(offset, origin);
}

int64_t StreamLayer::Tell()
{
    if (inner_)
        return inner_->Tell();
    if (file_)
        return file_->Tell();
    return 0;
}

int64_t StreamLayer::Read(void* buffer, int64_t count)
{
    if (inner_)
        return inner_->Read(buffer, count);
    // Negative counts must stop here, before the cast: -1 as uint64_t would ask for 2^64 - 1
    // bytes.
    if (!buffer || count <= 0)
        return 0;
    if (file_)
        return static_cast<int64_t>(file_->Read(buffer, static_cast<uint64_t>(count)));
    return 0;
}

char* StreamLayer::ReadLine(char* buffer, int32_t size)
{
    if (inner_)
        return inner_->ReadLine(buffer, size);
    if (file_)
        return file_->ReadString(buffer, size, false);
    return nullptr;
}

int64_t StreamLayer::Write(const void* buffer, int64_t count)
{
    if (inner_)
        return inner_->Write(buffer, count);
    if (!buffer || count <= 0)
        return 0;
    if (file_)
        return static_cast<int64_t>(file_->Write(buffer, static_cast<uint64_t>(count)));
    return 0;
}

// Formats the whole text before writing it with one WriteAll, so nothing is written when
// formatting fails or memory runs out. There is no inner_ branch because Write does the
// forwarding.
bool StreamLayer::PrintfV(const char* format, va_list args)
{
    if (!format)
        return false;
    char small[512];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return false;
    // n leaves out the terminator: 511 characters fit the 512 bytes, while 512 would be cut and
    // take the heap path with 513 bytes.
    if (static_cast<size_t>(n) < sizeof small)
        return WriteAll(small, n);
    char* big = static_cast<char*>(FbxMemAlloc(static_cast<size_t>(n) + 1));
    if (!big)
        return false;
    std::vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
    bool ok = WriteAll(big, n);
    FbxMemFree(big);
    return ok;
}

bool StreamLayer::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = PrintfV(format, args);
    va_end(args);
    return ok;
}

bool StreamLayer::SetLength(int64_t size)
{
    if (inner_)
        return inner_->SetLength(size);
    if (file_)
        return file_->Truncate(size);
    return false;
}

bool StreamLayer::Eof()
{
    if (inner_)
        return inner_->Eof();
    if (file_)
        return file_->Eof();
    return true;
}

int64_t StreamLayer::Size()
{
    if (inner_)
        return inner_->Size();
    if (file_)
        return static_cast<int64_t>(file_->Size());
    return 0;
}

void StreamLayer::Extra(int32_t value, void* data)
{
    if (inner_) {
        inner_->Extra(value, data);
        return;
    }
    // File objects ignore it.
}

const unsigned char* StreamLayer::View(int64_t position, int64_t length)
{
    if (inner_ || !file_ || position < 0 || length < 0)
        return nullptr;
    void* block = nullptr;
    file_->GetMemoryBlock(&block);
    if (!block)
        return nullptr;
    const int64_t size = static_cast<int64_t>(file_->Size());
    // Subtracting avoids the overflow that position + length could have. With size 100 and
    // position 90, a length of 10 passes and 11 fails.
    if (position > size || length > size - position)
        return nullptr;
    return static_cast<const unsigned char*>(block) + position;
}

bool StreamLayer::AttachFile(FbxStdioFile* file)
{
    DestroyFile();
    if (!file) {
        mode_ = kClosed;
        return false;
    }
    file_ = file;
    // Must follow DestroyFile, which sets the flag to true. If the mode check below then gives
    // kClosed, the file still stays attached and borrowed.
    ownsFile_ = false;
    int32_t fileMode = file->Mode();
    mode_ = fileMode == 1 ? kReading : (fileMode >= 3 && fileMode <= 5 ? kWriting : kClosed);
    return mode_ != kClosed;
}

bool StreamLayer::AdoptFile(FbxStdioFile* file)
{
    DestroyFile();
    mode_ = kClosed;
    if (!file)
        return false;
    // Stored before its mode is checked: DestroyFile has left ownsFile_ true, so the failure path
    // below deletes the file.
    file_ = file;
    if (file->Mode() != 1) {
        DestroyFile();
        return false;
    }
    mode_ = kReading;
    return true;
}

bool StreamLayer::AttachMemory(void* block, int64_t size)
{
    DestroyFile();
    mode_ = kClosed;
    auto* memory = new (std::nothrow) MemoryBlockFile();
    if (!memory)
        return false;
    file_ = memory;
    if (!memory->Attach(block, static_cast<uint64_t>(size))) {
        DestroyFile();
        return false;
    }
    mode_ = kReading;
    return true;
}

bool StreamLayer::IsOpen() const
{
    const StreamLayer* layer = this;
    while (layer->inner_)
        layer = layer->inner_;
    return layer->BottomIsOpen();
}

// The outermost error wins: a layer's own error hides those below it, and the bottom storage is
// asked only when no layer has one.
int32_t StreamLayer::GetError() const
{
    const StreamLayer* layer = this;
    while (layer->inner_) {
        if (layer->layerError_ != 0)
            return layer->layerError_;
        layer = layer->inner_;
    }
    return layer->layerError_ != 0 ? layer->layerError_ : layer->BottomError();
}

int32_t StreamLayer::WriteErrno() const
{
    const StreamLayer* layer = this;
    while (layer->inner_)
        layer = layer->inner_;
    return layer->file_ ? layer->file_->WriteErrno() : 0;
}

// Clears each layer on the way down, not just the one GetError would report, since a lower error
// would otherwise surface on the next call.
void StreamLayer::ClearError()
{
    StreamLayer* layer = this;
    while (layer->inner_) {
        layer->layerError_ = 0;
        layer = layer->inner_;
    }
    layer->layerError_ = 0;
    layer->BottomClearError();
}

const char* StreamLayer::FileName() const
{
    const StreamLayer* layer = this;
    while (layer->inner_)
        layer = layer->inner_;
    return layer->BottomFileName();
}

int32_t StreamLayer::FileMode() const
{
    const StreamLayer* layer = this;
    while (layer->inner_)
        layer = layer->inner_;
    return layer->BottomFileMode();
}

bool StreamLayer::BottomIsOpen() const
{
    return file_ && file_->IsOpen();
}

int32_t StreamLayer::BottomError() const
{
    return file_ ? file_->Error() : 0;
}

void StreamLayer::BottomClearError()
{
    if (file_)
        file_->ClearError();
}

const char* StreamLayer::BottomFileName() const
{
    return file_ ? file_->Name().CStr() : "";
}

// This is the file object's own open mode, not the EMode kept in mode_; 0 means there is no file.
int32_t StreamLayer::BottomFileMode() const
{
    return file_ ? file_->Mode() : 0;
}
