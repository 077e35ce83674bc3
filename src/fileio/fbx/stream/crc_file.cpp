/*
 * Runs a table-driven CRC over a stored file and uses it in two ways: closing in writing mode
 * appends the complemented register, and verifying in reading mode runs over data and trailer
 * together and expects a fixed residue. Both go through Compute, which reads from position 0 to
 * the end and then puts the position back.
 */
#include "fileio/fbx/stream/crc_file.h"

#include <array>

namespace {

// Entry i is what eight shift steps make of the byte i placed in the top 8 bits, so
// Crc32Bzip2Update can take a whole byte at a time.
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

} // namespace

uint32_t Crc32Bzip2Update(uint32_t crc, const void* data, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ kTable[(p[i] ^ (crc >> 24)) & 0xFF];
    return crc;
}

CrcFile::CrcFile(int64_t startPosition, StreamLayer* inner, int32_t mode, bool ownsInner)
    : StreamLayer(startPosition, inner, mode, ownsInner)
{
}

uint32_t CrcFile::Compute()
{
    int64_t saved = Tell();
    Seek(0, 2);
    int64_t size = Tell();
    Seek(0, 0);
    uint32_t crc = kInitial;
    unsigned char buffer[65536];
    int64_t done = 0;
    while (done < size) {
        int64_t want = size - done < int64_t(sizeof buffer) ? size - done : int64_t(sizeof buffer);
        int64_t got = Read(buffer, want);
        if (got <= 0)
            break;
        crc = Crc32Bzip2Update(crc, buffer, static_cast<size_t>(got));
        done += got;
    }
    Seek(saved, 0);
    return crc;
}

bool CrcFile::Verify()
{
    return mode_ == kReading && Compute() == kResidue;
}

bool CrcFile::Close()
{
    bool ok = true;
    if (mode_ == kWriting) {
        uint32_t value = ~Compute();
        unsigned char trailer[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
        // Compute has put the position back where it was, so the trailer needs its own move to the
        // end.
        Seek(0, 2);
        ok = WriteAll(trailer, 4);
    }
    return StreamLayer::Close() && ok;
}
