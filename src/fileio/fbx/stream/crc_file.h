#pragma once
// CrcFile: CRC-32/BZIP2 over a whole file. Written in mode 3, its close appends the complement
// of the CRC (4 bytes, most significant first); a file ending so verifies to the residue.

#include "fileio/fbx/stream/stream_layer.h"

#include <cstddef>
#include <cstdint>

// Runs the CRC-32/BZIP2 register (polynomial 0x04C11DB7, MSB first) over bytes.
uint32_t Crc32Bzip2Update(uint32_t crc, const void* data, size_t length);

class CrcFile : public StreamLayer {
public:
    static constexpr uint32_t kInitial = 0xFFFFFFFFu;
    static constexpr uint32_t kResidue = 0xC704DD7Bu;

    CrcFile(int64_t startPosition, StreamLayer* inner, int32_t mode, bool ownsInner);

    // Register over every byte of the file from position 0; the position is kept.
    uint32_t Compute();
    // True in reading mode when the whole file, its trailer included, gives the residue.
    [[nodiscard]] bool Verify();
    // In writing mode the trailer is appended first.
    bool Close() override;
};
