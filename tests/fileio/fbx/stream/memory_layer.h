/*
 * Keeps a whole stream in a vector, with pos as an index into it. Tell() adds base and an absolute
 * Seek() takes it off again, so callers can work with large file positions while the vector stays
 * small; Size(), SetLength() and Eof() count in the vector alone.
 */
#pragma once
// A StreamLayer over a byte vector, for tests: reads, writes, seeks past the end, and can be told
// to fail writes after a number of bytes (a full disk).

#include "fileio/fbx/stream/stream_layer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

class MemoryLayer : public StreamLayer {
public:
    explicit MemoryLayer(int32_t mode = kWriting) : StreamLayer(0, nullptr, mode, false) {}
    MemoryLayer(const std::string& bytes, int32_t mode = kReading)
        : StreamLayer(0, nullptr, mode, false), data(bytes.begin(), bytes.end())
    {
    }

    std::vector<unsigned char> data;
    int64_t pos = 0;
    bool open = true;
    // Counts down as bytes are accepted and stays at 0 once used up, so later writes fail as well.
    int64_t failWritesAfter = -1; // bytes accepted before writes fail; -1 never
    int32_t error = 0;
    int64_t readCalls = 0;
    int64_t base = 0; // file position of data[0], to stand for files past 4 GiB

    std::string Str() const { return std::string(data.begin(), data.end()); }

    bool Close() override
    {
        open = false;
        // The bytes stay in data, so Str() still works on a closed layer.
        mode_ = kClosed;
        return true;
    }
    void Seek(int64_t offset, int32_t origin) override
    {
        // With base 1000, an absolute seek to 1010 sets pos to 10. Relative seeks need no
        // correction.
        if (origin == 0)
            offset -= base;
        int64_t from = origin == 0 ? 0 : origin == 1 ? pos : static_cast<int64_t>(data.size());
        // Clamped at the front only; a position past the end is allowed, and reads there return 0.
        pos = std::max<int64_t>(0, from + offset);
    }
    int64_t Tell() override { return base + pos; }
    int64_t Read(void* buffer, int64_t count) override
    {
        ++readCalls;
        if (!open || count <= 0 || pos >= static_cast<int64_t>(data.size()))
            return 0;
        int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data.size()) - pos);
        std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (!open || count <= 0)
            return 0;
        int64_t n = count;
        if (failWritesAfter >= 0) {
            // With 20 bytes left, a first write of 16 passes whole; a second one stores 4, returns
            // 4 and sets error.
            n = std::min<int64_t>(n, failWritesAfter);
            failWritesAfter -= n;
            if (n < count)
                error = 1;
        }
        if (pos + n > static_cast<int64_t>(data.size()))
            data.resize(static_cast<size_t>(pos + n));
        std::memcpy(data.data() + pos, buffer, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    bool SetLength(int64_t size) override
    {
        data.resize(static_cast<size_t>(size));
        return true;
    }
    bool Eof() override { return pos >= static_cast<int64_t>(data.size()); }
    int64_t Size() override { return static_cast<int64_t>(data.size()); }

protected:
    bool BottomIsOpen() const override { return open; }
    int32_t BottomError() const override { return error; }
    void BottomClearError() override { error = 0; }
    const char* BottomFileName() const override { return "memory"; }
    int32_t BottomFileMode() const override { return mode_; }
};
