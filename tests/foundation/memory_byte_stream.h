/*
 * Keeps its bytes in a string, with one position shared by reads, writes and seeks. Write
 * overwrites at the position or extends the string, and Read stops at its end, so call Rewind or
 * Seek before reading back what was written. Tests set and inspect the public fields directly.
 */
#pragma once
// A byte stream over memory for tests and the fuzz programs: it can refuse writes after a number
// of bytes or fail its close.

#include "foundation/byte_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

class MemoryByteStream : public FbxByteStream {
public:
    std::string data;
    int64_t pos = 0;
    // Bytes still accepted, counted down across calls; a negative value means no limit.
    int64_t writeLimit = -1;
    bool failClose = false;
    int error = 0;

    int State() override { return 1; }
    bool Open(void*) override { return true; }
    bool Close() override { return !failClose; }
    bool CloseAndRemove() override { return true; }
    int Write(const void* buffer, int count) override
    {
        int n = count;
        if (writeLimit >= 0) {
            // With 5 left, a write of 8 stores 5, sets the error and returns 5; the next write
            // stores nothing.
            n = static_cast<int>(std::min<int64_t>(count, writeLimit));
            writeLimit -= n;
            if (n < count)
                error = 1;
        }
        // Seek has no upper bound, so the position may lie past the end; resize then fills the gap
        // with zeros.
        if (pos + n > static_cast<int64_t>(data.size()))
            data.resize(static_cast<size_t>(pos + n));
        std::memcpy(data.data() + pos, buffer, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    int Read(void* buffer, int count) override
    {
        // Past the end the difference is negative, and the clamp turns it into an empty read.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(data.size()) - pos));
        if (n > 0)
            std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        return static_cast<int>(n);
    }
    int FirstIdQuery() override { return -1; }
    int SecondIdQuery() override { return -1; }
    void Seek(int64_t offset, int origin) override
    {
        const int64_t from = origin == 0 ? 0 : origin == 1 ? pos : static_cast<int64_t>(data.size());
        pos = std::max<int64_t>(0, from + offset);
    }
    int64_t Tell() override { return pos; }
    void SetPosition(int64_t offset) override { pos = std::max<int64_t>(0, offset); }
    int Error() override { return error; }
    void ClearError() override { error = 0; }
    void Rewind() { pos = 0; }
};
