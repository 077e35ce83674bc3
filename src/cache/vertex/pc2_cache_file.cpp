/*
 * Reads and writes PC2 point caches through one FILE handle that is open either for reading or for
 * writing. Reading takes the header during Open, after which samples can be fetched in any order
 * by seeking. Writing needs a fixed order: Open, WriteHeader, WriteSample with indices rising from
 * 0, then Close. A short write is remembered in a flag, so Close still reports it at the end.
 */
#include "cache/vertex/pc2_cache_file.h"

#include "foundation/file_system.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "PC2 files are little-endian and read as they lie");

namespace {

// Twelve bytes in all: eleven characters and the terminating NUL, which WriteHeader copies as part
// of the header.
constexpr char kMagic[] = "POINTCACHE2";

// Serves the integer and the float fields alike, as both are four bytes wide.
bool ReadField(FILE* f, void* value) { return std::fread(value, 1, 4, f) == 4; }

} // namespace

bool Pc2CacheFile::Open(const char* fileName, bool write)
{
    // An object that is already open refuses a second Open and keeps its current file; Close must
    // come first.
    if (file_ || !fileName || !*fileName)
        return false;
    failed_ = false;
    writing_ = write;
    written_ = 0;
    if (write) {
        file_ = FbxFileSystem::OpenForWriting(fileName, false);
        return file_ != nullptr;
    }
    // Only regular files, opened without waiting: a FIFO or a device would block the open or
    // never end, and one may take the place of the file between a look and an open.
    uint64_t size = 0;
    file_ = FbxFileSystem::OpenRegularFile(fileName, &size);
    if (!file_)
        return false;
    if (!ReadHeader(size)) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

// Reads the fields in file order: version, points, start frame, rate, samples. Members are set
// only after the checks pass, so a rejected header leaves them as they were.
bool Pc2CacheFile::ReadHeader(uint64_t fileSize)
{
    char magic[12];
    // All twelve bytes are consumed to reach the version field, but only the eleven letters are
    // compared.
    if (std::fread(magic, 1, 12, file_) != 12 || std::memcmp(magic, kMagic, 11) != 0)
        return false;
    int32_t version = 0, points = 0, samples = 0;
    float start = 0, rate = 0;
    // Writing the rate test as !(rate > 0) also rejects NaN, which rate <= 0 would let through.
    if (!ReadField(file_, &version) || version != 1 || !ReadField(file_, &points) || points <= 0 ||
        !ReadField(file_, &start) || !ReadField(file_, &rate) || !(rate > 0) || !ReadField(file_, &samples) ||
        samples <= 0)
        return false;
    // The counts are believed only when every sample they promise lies in the file.
    const uint64_t bytes = uint64_t(points) * kPointBytes * uint64_t(samples);
    if (fileSize < kHeaderBytes || bytes > fileSize - kHeaderBytes)
        return false;
    version_ = version;
    points_ = points;
    samples_ = samples;
    startFrame_ = start;
    samplingRate_ = rate;
    return true;
}

bool Pc2CacheFile::WriteHeader(int32_t points, int32_t samples, float startFrame, float samplingRate)
{
    if (points < 0 || samples < 0 || !(samplingRate > 0) || !file_ || !writing_)
        return false;
    points_ = points;
    samples_ = samples;
    startFrame_ = startFrame;
    samplingRate_ = samplingRate;
    version_ = 1;
    written_ = 0;
    char header[kHeaderBytes] = {};
    std::memcpy(header, kMagic, 12);
    std::memcpy(header + 12, &version_, 4);
    std::memcpy(header + 16, &points_, 4);
    std::memcpy(header + 20, &startFrame_, 4);
    std::memcpy(header + 24, &samplingRate_, 4);
    std::memcpy(header + 28, &samples_, 4);
    if (std::fwrite(header, 1, kHeaderBytes, file_) != kHeaderBytes) {
        // Kept for Close, which then returns false even if the caller ignored this result.
        failed_ = true;
        return false;
    }
    return true;
}

bool Pc2CacheFile::WriteSample(int32_t index, const float* points)
{
    // There is no seek here: each sample lands after the previous one, so the index must equal the
    // number already written.
    if (!file_ || !writing_ || index != written_ || index >= samples_ || (points_ > 0 && !points))
        return false;
    const size_t bytes = size_t(points_) * kPointBytes;
    if (std::fwrite(points, 1, bytes, file_) != bytes) {
        failed_ = true;
        return false;
    }
    ++written_;
    return true;
}

bool Pc2CacheFile::ReadSample(int32_t index, float* buffer, int32_t& pointCount)
{
    if (!file_ || writing_ || index < 0 || index >= samples_)
        return false;
    // Tested before the buffer, so a caller can pass a count of 0 and a null buffer just to learn
    // the file's point count.
    if (pointCount != points_) {
        pointCount = points_;
        return false;
    }
    if (!buffer)
        return false;
    // 64-bit offsets: samples × points × 12 passes 4 GiB long before the counts overflow.
    const uint64_t bytes = uint64_t(points_) * kPointBytes;
    // With 1000 points a sample takes 12000 bytes, so sample 2 begins at 32 + 24000 = 24032.
    const uint64_t offset = kHeaderBytes + uint64_t(index) * bytes;
    if (offset > uint64_t(INT64_MAX) || fseeko(file_, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, size_t(bytes), file_) == bytes;
}

// Closing an object with no open file succeeds, so the destructor may call this after an explicit
// Close.
bool Pc2CacheFile::Close()
{
    if (!file_)
        return true;
    bool ok = !failed_;
    // Buffered data may fail to reach the file only now, so flush and close results count when
    // writing. The handle is closed even after a failed flush.
    if (writing_ && std::fflush(file_) != 0)
        ok = false;
    if (std::fclose(file_) != 0 && writing_)
        ok = false;
    file_ = nullptr;
    return ok;
}
