/*
 * Serves file reads, writes and seeks from one contiguous block in memory, copying bytes at a
 * single shared position. The block starts out as the caller's and is replaced by an owned one the
 * first time the content must outgrow it, so block_, capacity_ and ownsBlock_ change together.
 * Between calls position_ <= size_ <= capacity_ holds, and the subtractions in the read methods
 * depend on it. Attach has to come first: until then, and again after Close, reads and writes
 * transfer nothing.
 */
#include "foundation/memory_block_file.h"

#include "foundation/memory.h"

#include <cstring>

MemoryBlockFile::~MemoryBlockFile()
{
    Close();
}

bool MemoryBlockFile::Attach(void* block, uint64_t size)
{
    // Tested before Close, so a refused call leaves a file that is already open untouched.
    if (!block)
        return false;
    Close();
    block_ = static_cast<uint8_t*>(block);
    size_ = size;
    capacity_ = size;
    position_ = 0;
    ownsBlock_ = false;
    mode_ = kModeWriteRead;
    open_ = true;
    return true;
}

bool MemoryBlockFile::OpenOnStream(FbxByteStream* /*stream*/, void* /*userData*/, const char* /*mode*/)
{
    return false;
}

bool MemoryBlockFile::Open(const char* /*name*/, int /*mode*/, bool /*binary*/)
{
    return false;
}

void MemoryBlockFile::Forget()
{
    if (ownsBlock_)
        FbxMemFree(block_);
    block_ = nullptr;
    ownsBlock_ = false;
    size_ = 0;
    capacity_ = 0;
    position_ = 0;
}

bool MemoryBlockFile::Close()
{
    // Closing twice does nothing more, which lets the destructor and Attach call this
    // unconditionally.
    if (open_) {
        Forget();
        open_ = false;
        mode_ = kModeClosed;
    }
    return true;
}

void MemoryBlockFile::Seek(int64_t offset, int origin)
{
    if (!open_)
        return;
    uint64_t base;
    switch (origin) {
    case kSeekStart:
        base = 0;
        break;
    case kSeekCurrent:
        base = position_;
        break;
    case kSeekEnd:
        base = size_;
        break;
    default:
        return;
    }
    // Unsigned arithmetic: a position before the start wraps and is clamped to the size.
    const uint64_t position = base + uint64_t(offset);
    // With size 10 and position 3, an offset of -5 from the current position wraps to a huge value
    // and lands at 10, not at 0.
    position_ = position > size_ ? size_ : position;
}

int64_t MemoryBlockFile::Tell()
{
    return open_ ? int64_t(position_) : 0;
}

size_t MemoryBlockFile::Read(void* buffer, size_t count)
{
    if (!open_ || !buffer)
        return 0;
    const uint64_t left = size_ - position_;
    // A short read is not a failure: at position 8 of 10, a request for 5 bytes returns 2.
    const size_t n = count < left ? count : size_t(left);
    if (n > 0)
        std::memcpy(buffer, block_ + position_, n);
    position_ += n;
    return n;
}

char* MemoryBlockFile::ReadString(char* buffer, int size, bool word)
{
    if (!open_ || !buffer || size < 1)
        return nullptr;
    const uint64_t left = size_ - position_;
    // One byte of the buffer is kept for the terminator. A size of 1, or a position at the end,
    // leaves no room and returns null with the buffer untouched.
    const uint64_t limit = uint64_t(size - 1) < left ? uint64_t(size - 1) : left;
    if (limit == 0)
        return nullptr;
    const uint8_t* p = block_ + position_;
    uint64_t used = 0;
    while (used < limit) {
        const uint8_t c = p[used];
        // A blank at the very start yields an empty string and no movement, so the caller must
        // step over it before reading the next word.
        if (word && c == ' ')
            break; // the blank stays in the file
        buffer[used++] = char(c);
        if (c == '\n')
            break;
    }
    buffer[used] = 0;
    position_ += used;
    return buffer;
}

size_t MemoryBlockFile::Write(const void* buffer, size_t count)
{
    if (!open_ || !buffer)
        return 0;
    // Checked before the sum, which could otherwise wrap to a small end and skip the growth.
    if (count > UINT64_MAX - position_)
        return 0;
    const uint64_t end = position_ + count;
    if (end > capacity_) {
        // The caller's block is never reallocated: the content moves to a block of our own,
        // which grows geometrically so that many small writes stay linear.
        if (end > SIZE_MAX)
            return 0;
        // From capacity 8, an end of 9 gives 16, while an end of 28 exceeds the doubled value and
        // gives exactly 28. A capacity of 0 also falls through to end.
        uint64_t capacity = capacity_ * 2;
        if (capacity < end || capacity > SIZE_MAX)
            capacity = end;
        uint8_t* grown;
        if (ownsBlock_) {
            grown = static_cast<uint8_t*>(FbxMemRealloc(block_, size_t(capacity)));
        } else {
            grown = static_cast<uint8_t*>(FbxMemAlloc(size_t(capacity)));
            if (grown && size_ > 0)
                std::memcpy(grown, block_, size_t(size_));
        }
        // The fields change only once the new block exists, so a failed growth leaves the content
        // and position as they were.
        if (!grown)
            return 0;
        block_ = grown;
        capacity_ = capacity;
        ownsBlock_ = true;
    }
    if (count > 0)
        std::memcpy(block_ + position_, buffer, count);
    position_ = end;
    if (end > size_)
        size_ = end;
    return count;
}

bool MemoryBlockFile::VPrintf(const char* format, va_list args)
{
    return open_ && WriteFormatted(format, args);
}

bool MemoryBlockFile::Truncate(int64_t size)
{
    if (!open_ || size < 0)
        return false;
    const uint64_t length = uint64_t(size);
    if (length > size_) {
        // Grows with zero bytes, like a file; the position stays where it was.
        const uint64_t oldSize = size_;
        const uint64_t position = position_;
        const uint8_t zero = 0;
        // Writing one zero as the last byte lets Write do the growth. From size 4 to 10 it writes
        // byte 9, and the memset below clears the 5 bytes from 4 to 8.
        position_ = length - 1;
        const bool grown = Write(&zero, 1) == 1;
        position_ = position;
        if (!grown)
            return false;
        // The gap may hold bytes dropped by an earlier shrink, or unset memory of a new block.
        // block_ is read after Write because Write may have replaced it.
        std::memset(block_ + oldSize, 0, size_t(length - 1 - oldSize));
        return true;
    }
    // Shrinking keeps the block (a caller's block is never reallocated); the position moves
    // back to the new end when it was past it.
    size_ = length;
    if (position_ > size_)
        position_ = size_;
    return true;
}

bool MemoryBlockFile::Eof()
{
    // True as soon as the position reaches the size, without a read having to fail first; a closed
    // file answers false.
    return open_ && position_ >= size_;
}

int64_t MemoryBlockFile::Size()
{
    return int64_t(size_);
}

void MemoryBlockFile::GetMemoryBlock(void** block)
{
    // The pointer is the block in use now; growth past the capacity can move the content
    // elsewhere, and after Close this gives null.
    if (block)
        *block = block_;
}
