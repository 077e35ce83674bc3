/*
 * Puts one memory buffer in front of the runtime file and keeps track of where the caller stands.
 * In writing mode filePosition_ is the file offset of the buffer's start, and fill_ bytes are
 * waiting to be written. In reading mode it is the offset just after the buffered bytes, so the
 * buffer starts at filePosition_ - fill_. ReadString, and Read in writing mode, call
 * SyncRuntimeToLogical first because the runtime file's own position differs from the caller's.
 * With no buffer, reads, writes and seeks pass to the base class.
 */
#include "foundation/buffered_disk_file.h"

#include "foundation/file_system.h"
#include "foundation/memory.h"

#include <cstring>

BufferedDiskFile::~BufferedDiskFile()
{
    Close();
}

bool BufferedDiskFile::Open(const char* name, int mode, bool /*binary*/)
{
    if (open_ || mode <= kModeClosed || mode > kModeWriteRead)
        return false;
    if (mode == kModeRead && !FbxFileSystem::Exists(name))
        return false;
    // "r+" is served read-only, exactly as "r".
    const int runtimeMode = mode == kModeReadWrite ? kModeRead : mode;
    if (!FbxStdioFile::Open(name, runtimeMode, true))
        return false;
    if (bufferSize_ == 0)
        bufferSize_ = kDefaultBufferSize;
    else if (bufferSize_ > kLargeBufferThreshold)
        bufferSize_ = kLargeBufferSize;
    buffer_ = static_cast<uint8_t*>(FbxMemCalloc(1, size_t(bufferSize_)));
    if (!buffer_) {
        // The base file is already open here, so it is closed again before reporting failure.
        CloseBase();
        return false;
    }
    cursor_ = 0;
    fill_ = 0;
    filePosition_ = 0;
    writeFailed_ = false;
    // In reading mode this starts false, which makes the first Read fill the buffer; the writing
    // paths do not depend on it.
    readDataValid_ = Writing();
    return true;
}

bool BufferedDiskFile::Close()
{
    if (!open_)
        return true;
    bool ok = true;
    if (Writing() && fill_ > 0)
        ok = FlushBuffer();
    // Covers a transfer that failed before Close, even when nothing is pending now.
    if (writeFailed_)
        ok = false;
    FbxMemFree(buffer_);
    buffer_ = nullptr;
    readDataValid_ = false;
    writeFailed_ = false;
    cursor_ = 0;
    fill_ = 0;
    filePosition_ = 0;
    if (!CloseBase())
        ok = false;
    return ok;
}

size_t BufferedDiskFile::WriteRuntime(const void* buffer, size_t count)
{
    const size_t written = FbxStdioFile::Write(buffer, count);
    filePosition_ += int64_t(written);
    if (written < count)
        writeFailed_ = true;
    return written;
}

bool BufferedDiskFile::FlushBuffer()
{
    // Both counters are reset before the transfer, so bytes that fail to reach the file are not
    // tried again; WriteRuntime remembers the failure.
    const size_t pending = size_t(fill_);
    cursor_ = 0;
    fill_ = 0;
    return pending == 0 || WriteRuntime(buffer_, pending) == pending;
}

bool BufferedDiskFile::SyncRuntimeToLogical()
{
    if (Writing()) {
        // The flush leaves the file after the last pending byte, while the caller may have moved
        // back inside the buffer, so the logical position is taken first and restored by the seek.
        const int64_t logical = filePosition_ + cursor_;
        const bool ok = FlushBuffer();
        FbxStdioFile::Seek(logical, kSeekStart);
        filePosition_ = logical;
        return ok;
    }
    if (readDataValid_) {
        // With 8192 bytes buffered from offset 0 and 100 of them consumed, this is 8192 - 8192 +
        // 100 = 100.
        const int64_t logical = filePosition_ - fill_ + cursor_;
        FbxStdioFile::Seek(logical, kSeekStart);
        filePosition_ = logical;
        readDataValid_ = false;
        fill_ = 0;
        cursor_ = 0;
    }
    return true;
}

int64_t BufferedDiskFile::Tell()
{
    if (!buffer_)
        return FbxStdioFile::Tell();
    if (!open_)
        return 0;
    if (Writing())
        return filePosition_ + cursor_;
    return readDataValid_ ? filePosition_ - fill_ + cursor_ : filePosition_;
}

size_t BufferedDiskFile::Read(void* buffer, size_t count)
{
    if (!buffer_)
        return FbxStdioFile::Read(buffer, count);
    if (!open_ || !buffer || count == 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (Writing()) {
        // Reading back in "w+" goes to the file, after the pending bytes.
        if (!SyncRuntimeToLogical())
            return 0;
        const size_t n = FbxStdioFile::Read(out, count);
        filePosition_ += int64_t(n);
        return n;
    }
    size_t done = 0;
    for (;;) {
        // With the default buffer size, a request for 500 bytes with 200 left copies those 200,
        // refills the buffer, then takes 300 from its start.
        if (readDataValid_ && cursor_ < fill_) {
            const size_t left = size_t(fill_ - cursor_);
            const size_t wanted = count - done;
            if (wanted <= left) {
                std::memcpy(out + done, buffer_ + cursor_, wanted);
                cursor_ += int64_t(wanted);
                return count;
            }
            std::memcpy(out + done, buffer_ + cursor_, left);
            cursor_ = fill_;
            done += left;
            readDataValid_ = false;
        }
        FILE* file = RuntimeFile();
        if (!file || std::feof(file))
            return done;
        const size_t rest = count - done;
        if (rest >= bufferSize_) {
            // Large requests go straight to the caller's memory.
            const size_t n = FbxStdioFile::Read(out + done, rest);
            filePosition_ += int64_t(n);
            // The buffer no longer describes the bytes before the file position.
            readDataValid_ = false;
            fill_ = 0;
            cursor_ = 0;
            return done + n;
        }
        const size_t n = FbxStdioFile::Read(buffer_, size_t(bufferSize_));
        filePosition_ += int64_t(n);
        fill_ = int64_t(n);
        cursor_ = 0;
        readDataValid_ = n > 0;
        if (n == 0)
            return done; // end of file or a read error
    }
}

size_t BufferedDiskFile::Write(const void* buffer, size_t count)
{
    if (!buffer_)
        return FbxStdioFile::Write(buffer, count);
    if (!open_ || !buffer || !Writing() || writeFailed_)
        return 0;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    size_t taken = 0;
    // Bytes already pending must reach the file before newer ones, so even a large write first
    // tops up a non-empty buffer. With a size of 8192 and the cursor after 8000 pending bytes, a
    // write of 500 puts 192 in, flushes, and keeps 308 at the start.
    if (count < bufferSize_ || fill_ > 0) {
        const size_t room = size_t(bufferSize_ - cursor_);
        taken = count < room ? count : room;
        std::memcpy(buffer_ + cursor_, in, taken);
        cursor_ += int64_t(taken);
        if (cursor_ > fill_)
            fill_ = cursor_;
        if (taken == count)
            return count;
    }
    if (uint64_t(cursor_) == bufferSize_ && !FlushBuffer())
        return 0;
    const size_t rest = count - taken;
    if (rest < bufferSize_) {
        std::memcpy(buffer_, in + taken, rest);
        cursor_ = int64_t(rest);
        fill_ = int64_t(rest);
        return count;
    }
    const size_t written = WriteRuntime(in + taken, rest);
    return taken + written;
}

void BufferedDiskFile::Seek(int64_t offset, int origin)
{
    if (!buffer_) {
        FbxStdioFile::Seek(offset, origin);
        return;
    }
    if (!open_)
        return;
    // Made absolute from Tell, since the runtime file's position does not account for cursor_.
    if (origin == kSeekCurrent) {
        offset += Tell();
        origin = kSeekStart;
    }
    if (origin == kSeekEnd) {
        if (Writing())
            FlushBuffer();
        readDataValid_ = false;
        fill_ = 0;
        cursor_ = 0;
        FbxStdioFile::Seek(offset, kSeekEnd);
        filePosition_ = FbxStdioFile::Tell();
        if (Writing())
            readDataValid_ = true;
        return;
    }
    if (origin != kSeekStart || offset < 0)
        return;
    if (!Writing()) {
        // The upper bound is excluded: at filePosition_ no buffered byte is left, and the next
        // bytes must come from the file.
        if (readDataValid_ && filePosition_ - fill_ <= offset && offset < filePosition_) {
            cursor_ = fill_ + offset - filePosition_;
            return;
        }
        readDataValid_ = false;
        fill_ = 0;
        cursor_ = 0;
        FbxStdioFile::Seek(offset, kSeekStart);
        filePosition_ = offset;
        return;
    }
    // The upper bound is included here, so that writing can go on directly after the last pending
    // byte.
    if (offset >= filePosition_ && offset <= filePosition_ + fill_) {
        cursor_ = offset - filePosition_; // later writes overwrite inside the buffer
        return;
    }
    // Pending bytes belong at the old position and must be written before the file moves.
    FlushBuffer();
    FbxStdioFile::Seek(offset, kSeekStart);
    filePosition_ = offset;
}

char* BufferedDiskFile::ReadString(char* buffer, int size, bool word)
{
    if (!buffer_)
        return FbxStdioFile::ReadString(buffer, size, word);
    if (!open_ || !SyncRuntimeToLogical())
        return nullptr;
    char* result = FbxStdioFile::ReadString(buffer, size, word);
    // The base call does not tell how many bytes it consumed, so the position is asked for again.
    filePosition_ = FbxStdioFile::Tell();
    return result;
}

bool BufferedDiskFile::VPrintf(const char* format, va_list args)
{
    if (!buffer_)
        return FbxStdioFile::VPrintf(format, args);
    return open_ && WriteFormatted(format, args);
}

bool BufferedDiskFile::Truncate(int64_t /*size*/)
{
    return false;
}

bool BufferedDiskFile::Eof()
{
    if (!buffer_)
        return FbxStdioFile::Eof();
    FILE* file = RuntimeFile();
    if (!open_ || !file)
        return false;
    if (!readDataValid_ || Writing())
        return std::feof(file) != 0;
    // The runtime file may reach its end while the buffer still holds unread bytes; the end counts
    // only once they are consumed.
    return cursor_ >= fill_ && std::feof(file) != 0;
}

int64_t BufferedDiskFile::Size()
{
    return 0;
}

void BufferedDiskFile::GetMemoryBlock(void** /*block*/) {}
