// FbxCache: moving sample values. Fetches into buffers the cache owns, typed reads and writes
// of MC channels, PC2 samples, and conversions between the PC2 and MC formats.
#include "cache/cache.h"
#include "cache/cache_status.h"

#include "cache/alembic/alembic_cache_reader.h"
#include "cache/support/staged_folder.h"
#include "cache/vertex/cache_conversion.h"
#include "cache/vertex/mc_cache_file.h"
#include "cache/vertex/pc2_cache_file.h"
#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "manager/status.h"

#include <cstring>

namespace {

constexpr int32_t kBadArgument = FbxReturnStatus::InvalidParameter;

using namespace cache_status;

// Values per element for an MC data type. Types 3 and 6 hold three components and the others one,
// so 100 elements of type 6 are 300 floats while 100 of type 5 are 100.
uint32_t ComponentsOf(int32_t type) { return type == 3 || type == 6 ? 3 : 1; }

// A scratch block of count values of T, freed on scope exit; null when it cannot be had.
template <class T>
class Scratch {
public:
    // The division by sizeof(T) keeps count * sizeof(T) from wrapping around size_t. A count of 0
    // gives null as well, so the converting reads and writes below return false for an
    // elementCount of 0.
    explicit Scratch(uint64_t count)
        : data_(count && count <= SIZE_MAX / sizeof(T) ? static_cast<T*>(FbxMemAlloc(count * sizeof(T))) : nullptr)
    {
    }
    ~Scratch() { FbxMemFree(data_); }
    // Copying is barred because two owners of one block would both free it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* Get() const { return data_; }

private:
    T* data_;
};

} // namespace

// Drops both fetch buffers and everything that describes them. The capacities must go to zero with
// the pointers, otherwise SizeSampleBuffer would believe a null buffer still had room and skip the
// allocation.
void FbxCache::ReleaseSampleBuffers()
{
    FbxMemFree(sampleBuffer_);
    FbxMemFree(floatBuffer_);
    sampleBuffer_ = nullptr;
    floatBuffer_ = nullptr;
    valueCount_ = capacity_ = elementSize_ = components_ = elements_ = floatCapacity_ = 0;
}

// Makes room for components * elements values of elementSize bytes and records that layout;
// valueCount_ is what GetSampleData later reports and loops over. Buffers only grow: after 100
// three-float elements (1200 bytes), a fetch of 50 needs 600, keeps the block and sets valueCount_
// to 150. False means an empty shape, a size past 32 bits or no memory.
bool FbxCache::SizeSampleBuffer(uint32_t elementSize, uint32_t components, uint32_t elements, bool convert)
{
    // An empty shape is refused, so a fetch of a channel or file with no points fails rather than
    // returning a count of 0.
    if (elementSize == 0 || components == 0 || elements == 0)
        return false;
    // Counts come from files: products are taken in 64 bits and must fit the 32-bit fields.
    const uint64_t values = uint64_t(components) * elements;
    const uint64_t bytes = values * elementSize;
    // Tested before any member changes, so an oversized request leaves the earlier buffer and its
    // description intact. The limit is that of capacity_, which counts bytes in 32 bits.
    if (bytes > UINT32_MAX)
        return false;
    const bool same = sampleBuffer_ && elementSize == elementSize_ && components == components_ && elements == elements_;
    if (!same) {
        if (bytes > capacity_) {
            // The result goes to a local first, so a failed allocation does not overwrite the
            // pointer to the block still owned.
            void* grown = FbxMemRealloc(sampleBuffer_, size_t(bytes));
            if (!grown)
                return false;
            sampleBuffer_ = static_cast<unsigned char*>(grown);
            capacity_ = uint32_t(bytes);
        }
        elementSize_ = elementSize;
        components_ = components;
        elements_ = elements;
        valueCount_ = uint32_t(values);
    }
    // Kept outside the layout test because the same layout can need the float buffer later on.
    // Fetching 100 elements of type 5 and then 100 of type 4 gives the same size, components and
    // elements, but only the second has to convert. Once a float buffer exists it is kept large
    // enough for each new layout.
    if ((convert || floatBuffer_) && floatCapacity_ < valueCount_) {
        void* grown = FbxMemRealloc(floatBuffer_, size_t(valueCount_) * sizeof(float));
        if (!grown)
            return false;
        floatBuffer_ = static_cast<float*>(grown);
        floatCapacity_ = valueCount_;
    }
    return true;
}

// Picks the back end from the file type, sizes the shared buffers and ends with result pointing at
// floats: the sample buffer itself when the data is already float, or floatBuffer_ when it had to
// be converted. Both belong to the cache, so callers must not free the pointer.
bool FbxCache::GetSampleData(FbxTimeValue time, float** values, uint32_t* count, int32_t channelIndex,
                             FbxReturnStatus* status)
{
    Clear(status);
    // The outputs are cleared before anything can fail, so every early return leaves a null
    // pointer and a count of 0.
    if (values)
        *values = nullptr;
    if (count)
        *count = 0;
    float* result = nullptr;
    switch (GetFileType()) {
    case ePointCachePc2: {
        Pc2CacheFile* pc2 = Pc2OpenedFor(0, status);
        if (!pc2 || !SizeSampleBuffer(sizeof(float), 3, uint32_t(pc2->PointCount()), false))
            return false;
        // The frame number of the time serves as the sample index. ReadSample takes a 32-bit
        // index, so negative and larger frames are refused before the cast.
        const int64_t frame = time.GetFrameCount();
        if (frame < 0 || frame > INT32_MAX)
            return false;
        int32_t points = pc2->PointCount();
        result = reinterpret_cast<float*>(sampleBuffer_);
        if (!pc2->ReadSample(int32_t(frame), result, points))
            return false;
        break;
    }
    case eMcCache: {
        McCacheFile* mc = McFor(status);
        if (!mc)
            return false;
        const int32_t ticks = SceneToCacheTicks(time.Get());
        int32_t type = 0;
        uint32_t points = 0;
        // The point count is asked for at this very time, as the buffer must be sized for the
        // sample about to be read. ReadChannelData receives it by reference and the result is
        // compared afterwards, so a sample of another length is not passed on with a wrong count.
        if (!mc->ChannelDataType(channelIndex, type) || !mc->ChannelPointCount(channelIndex, ticks, points))
            return false;
        if (type < 2 || type > 6)
            return false;
        // Types 2 and 3 are doubles, 4 is 32-bit integers, 5 and 6 are floats. For 100 elements of
        // type 3 the raw buffer takes 8 * 3 * 100 = 2400 bytes and the float buffer 300 values.
        const uint32_t size = type == 2 || type == 3 ? 8 : 4;
        const bool convert = type <= 4;
        if (!SizeSampleBuffer(size, ComponentsOf(type), points, convert))
            return false;
        uint32_t elements = points;
        if (!mc->ReadChannelData(channelIndex, ticks, elements, sampleBuffer_) || elements != points)
            return false;
        if (!convert) {
            result = reinterpret_cast<float*>(sampleBuffer_);
        } else {
            for (uint32_t i = 0; i < valueCount_; ++i) {
                if (type == 4) {
                    int32_t v;
                    // The raw buffer is an array of bytes, so each value is copied out instead of
                    // being read through a cast pointer, which keeps clear of the aliasing rules.
                    std::memcpy(&v, sampleBuffer_ + size_t(i) * 4, 4);
                    floatBuffer_[i] = float(v);
                } else {
                    double v;
                    std::memcpy(&v, sampleBuffer_ + size_t(i) * 8, 8);
                    floatBuffer_[i] = float(v);
                }
            }
            result = floatBuffer_;
        }
        break;
    }
    case eAlembic: {
        if (!state_.alembic) {
            Fail(status, kNotOpened);
            return false;
        }
        AlembicCacheReader* abc = state_.alembic;
        const int32_t extent = abc->GetChannelExtent(channelIndex);
        const int32_t valueSize = abc->GetChannelValueSize(channelIndex);
        const int32_t elements = abc->GetChannelElementCount(channelIndex);
        // Zero and negative answers must stop here: extent is a divisor below, and all three are
        // cast to unsigned.
        if (extent <= 0 || valueSize <= 0 || elements <= 0)
            return false;
        const bool convert = !abc->IsChannelFloating(channelIndex);
        // The reader gives the size of a whole value, so dividing by the extent yields bytes per
        // component: 12 bytes with extent 3 makes 4. A result of 0 is turned down by
        // SizeSampleBuffer.
        if (!SizeSampleBuffer(uint32_t(valueSize / extent), uint32_t(extent), uint32_t(elements), convert))
            return false;
        // The reader delivers floats whatever the channel holds.
        if (uint64_t(valueCount_) * sizeof(float) > capacity_ && !convert)
            return false;
        float* target = convert ? floatBuffer_ : reinterpret_cast<float*>(sampleBuffer_);
        if (!abc->Read(channelIndex, target, elements, time))
            return false;
        result = target;
        break;
    }
    default:
        Fail(status, kBadFormat);
        return false;
    }
    if (values)
        *values = result;
    if (count)
        *count = valueCount_;
    return true;
}

// Adds a channel to the open MC set and hands back its number for use with Read and Write. index
// is written only on success, since the handle reports through a local.
bool FbxCache::AddChannel(const char* name, const char* interpretation, int32_t dataType, int32_t& index,
                          FbxReturnStatus* status)
{
    Clear(status);
    if (!name || !interpretation || !state_.mc) {
        FailCode(status, kBadArgument);
        return false;
    }
    int at = -1;
    if (!state_.mc->AddChannel(name, interpretation, dataType, at))
        return false;
    index = at;
    return true;
}

// Adds the open mode to the checks of McFor: 0 for a cache opened to read, 1 for one opened to
// write. The write methods go through here with 1, so they fail on a cache opened for reading.
McCacheFile* FbxCache::McOpenedFor(int32_t mode, FbxReturnStatus* status) const
{
    McCacheFile* mc = McFor(status);
    if (mc && state_.mode != mode) {
        Fail(status, kBadOpenFlag);
        return nullptr;
    }
    return mc;
}

// Checks format, then handle, then mode, so the message names the first thing that is wrong.
// Callers can use the returned pointer without further tests; it stays owned by state_.
Pc2CacheFile* FbxCache::Pc2OpenedFor(int32_t mode, FbxReturnStatus* status) const
{
    if (GetFileType() != ePointCachePc2) {
        Fail(status, kBadFormat);
        return nullptr;
    }
    if (!state_.pc2) {
        Fail(status, kNotOpened);
        return nullptr;
    }
    if (state_.mode != mode) {
        Fail(status, kBadOpenFlag);
        return nullptr;
    }
    return state_.pc2;
}

// ---- MC reads -------------------------------------------------------------------------------------

bool FbxCache::Read(int32_t index, FbxTimeValue time, double* values, uint32_t elementCount, FbxReturnStatus* status)
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    int32_t type = 0;
    if (!mc || !values || !mc->ChannelDataType(index, type))
        return false;
    const int32_t ticks = SceneToCacheTicks(time.Get());
    // ReadChannelData takes the count by reference, so it gets a local copy.
    uint32_t count = elementCount;
    if (type == 2 || type == 3)
        return mc->ReadChannelData(index, ticks, count, values);
    if (type == 5 || type == 6) {
        const uint64_t n = uint64_t(elementCount) * ComponentsOf(type);
        Scratch<float> floats(n);
        if (!floats.Get() || !mc->ReadChannelData(index, ticks, count, floats.Get()))
            return false;
        for (uint64_t i = 0; i < n; ++i)
            values[i] = floats.Get()[i];
        return true;
    }
    FailCode(status, kFailed);
    return false;
}

// The mirror of the double overload, narrowing double channels to float, and the only typed read
// that also serves Alembic.
bool FbxCache::Read(int32_t index, FbxTimeValue time, float* values, uint32_t elementCount, FbxReturnStatus* status)
{
    Clear(status);
    if (GetFileType() == eAlembic) {
        if (!state_.alembic) {
            Fail(status, kNotOpened);
            return false;
        }
        // Alembic takes the scene time as it is, whereas the MC paths convert to cache ticks
        // first. The count is checked because the reader's is signed.
        return values && elementCount <= INT32_MAX &&
               state_.alembic->Read(index, values, int32_t(elementCount), time);
    }
    McCacheFile* mc = McFor(status);
    int32_t type = 0;
    if (!mc || !values || !mc->ChannelDataType(index, type))
        return false;
    const int32_t ticks = SceneToCacheTicks(time.Get());
    uint32_t count = elementCount;
    if (type == 5 || type == 6)
        return mc->ReadChannelData(index, ticks, count, values);
    if (type == 2 || type == 3) {
        const uint64_t n = uint64_t(elementCount) * ComponentsOf(type);
        Scratch<double> doubles(n);
        if (!doubles.Get() || !mc->ReadChannelData(index, ticks, count, doubles.Get()))
            return false;
        for (uint64_t i = 0; i < n; ++i)
            values[i] = float(doubles.Get()[i]);
        return true;
    }
    FailCode(status, kFailed);
    return false;
}

// Integer data is never converted: the channel must be type 4, with one value per element.
bool FbxCache::Read(int32_t index, FbxTimeValue time, int32_t* values, uint32_t elementCount, FbxReturnStatus* status)
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    int32_t type = 0;
    if (!mc || !values || !mc->ChannelDataType(index, type))
        return false;
    if (type != 4) {
        FailCode(status, kFailed);
        return false;
    }
    uint32_t count = elementCount;
    return mc->ReadChannelData(index, SceneToCacheTicks(time.Get()), count, values);
}

// ---- MC writes ------------------------------------------------------------------------------------

bool FbxCache::BeginWriteAt(FbxTimeValue time, FbxReturnStatus* status)
{
    Clear(status);
    McCacheFile* mc = McOpenedFor(1, status);
    if (!mc)
        return false;
    state_.writing = true;
    return mc->BeginFrame(SceneToCacheTicks(time.Get()));
}

// Closes the shared frame and clears the flag, after which a Write to a single-channel set frames
// itself again.
bool FbxCache::EndWriteAt(FbxReturnStatus* status)
{
    Clear(status);
    McCacheFile* mc = McOpenedFor(1, status);
    if (!mc)
        return false;
    state_.writing = false;
    return mc->EndFrame();
}

namespace {

// Writes one channel sample, framed on its own when no frame is open and the set has one
// channel.
template <class Writer>
bool WriteFramed(McCacheFile& mc, bool writing, int32_t ticks, FbxReturnStatus* status, Writer write)
{
    if (writing)
        return write();
    // With several channels, framing each write on its own would put the channels of one time into
    // separate frames, so the caller has to open the frame.
    if (mc.ChannelCount() > 1) {
        Fail(status, "BeginWriteAt not called");
        return false;
    }
    if (!mc.BeginFrame(ticks))
        return false;
    const bool ok = write();
    // EndFrame stands first so that it runs even when the write failed; swapping the operands
    // would leave the frame open after an error.
    return mc.EndFrame() && ok;
}

} // namespace

// Stores doubles in a channel of the type it was created with: as they are for types 2 and 3,
// narrowed through a scratch block for 5 and 6. values must hold elementCount times the channel's
// components. The cache must be open for writing.
bool FbxCache::Write(int32_t index, FbxTimeValue time, const double* values, uint32_t elementCount,
                     FbxReturnStatus* status)
{
    Clear(status);
    if (!values) {
        FailCode(status, kBadArgument);
        return false;
    }
    McCacheFile* mc = McOpenedFor(1, status);
    int32_t type = 0;
    if (!mc || !mc->ChannelDataType(index, type))
        return false;
    const int32_t ticks = SceneToCacheTicks(time.Get());
    if (type == 2 || type == 3)
        return WriteFramed(*mc, state_.writing, ticks, status,
                           [&] { return mc->WriteChannelData(index, ticks, values, elementCount); });
    if (type == 5 || type == 6) {
        const uint64_t n = uint64_t(elementCount) * ComponentsOf(type);
        Scratch<float> floats(n);
        // Memory is secured before WriteFramed, so running out of it does not leave an empty frame
        // in the file.
        if (!floats.Get())
            return false;
        for (uint64_t i = 0; i < n; ++i)
            floats.Get()[i] = float(values[i]);
        return WriteFramed(*mc, state_.writing, ticks, status,
                           [&] { return mc->WriteChannelData(index, ticks, floats.Get(), elementCount); });
    }
    FailCode(status, kFailed);
    return false;
}

// As the double overload with the roles reversed: types 5 and 6 take the floats directly, 2 and 3
// get a widened copy.
bool FbxCache::Write(int32_t index, FbxTimeValue time, const float* values, uint32_t elementCount,
                     FbxReturnStatus* status)
{
    Clear(status);
    if (!values) {
        FailCode(status, kBadArgument);
        return false;
    }
    McCacheFile* mc = McOpenedFor(1, status);
    int32_t type = 0;
    if (!mc || !mc->ChannelDataType(index, type))
        return false;
    const int32_t ticks = SceneToCacheTicks(time.Get());
    if (type == 5 || type == 6)
        return WriteFramed(*mc, state_.writing, ticks, status,
                           [&] { return mc->WriteChannelData(index, ticks, values, elementCount); });
    if (type == 2 || type == 3) {
        const uint64_t n = uint64_t(elementCount) * ComponentsOf(type);
        Scratch<double> doubles(n);
        if (!doubles.Get())
            return false;
        for (uint64_t i = 0; i < n; ++i)
            doubles.Get()[i] = values[i];
        return WriteFramed(*mc, state_.writing, ticks, status,
                           [&] { return mc->WriteChannelData(index, ticks, doubles.Get(), elementCount); });
    }
    FailCode(status, kFailed);
    return false;
}

bool FbxCache::Write(int32_t index, FbxTimeValue time, const int32_t* values, uint32_t elementCount,
                     FbxReturnStatus* status)
{
    Clear(status);
    if (!values) {
        FailCode(status, kBadArgument);
        return false;
    }
    McCacheFile* mc = McOpenedFor(1, status);
    int32_t type = 0;
    if (!mc || !mc->ChannelDataType(index, type))
        return false;
    // Integers are accepted by type 4 alone, and the type is checked before a frame is begun.
    if (type != 4) {
        FailCode(status, kFailed);
        return false;
    }
    const int32_t ticks = SceneToCacheTicks(time.Get());
    return WriteFramed(*mc, state_.writing, ticks, status,
                       [&] { return mc->WriteChannelData(index, ticks, values, elementCount); });
}

// ---- PC2 samples ----------------------------------------------------------------------------------

uint32_t FbxCache::GetPointCacheSampleCount(FbxReturnStatus* status) const
{
    Clear(status);
    const Pc2CacheFile* pc2 = Pc2OpenedFor(0, status);
    return pc2 ? uint32_t(pc2->SampleCount()) : 0;
}

// Counts single coordinates, three per point: 1000 points give 3000. The product is tested in 64
// bits, and one that does not fit the return type gives 0, the same answer as a cache not open for
// reading.
uint32_t FbxCache::GetPointCacheValueCount(FbxReturnStatus* status) const
{
    Clear(status);
    const Pc2CacheFile* pc2 = Pc2OpenedFor(0, status);
    return pc2 ? uint32_t(uint64_t(pc2->PointCount()) * 3 > UINT32_MAX ? 0 : pc2->PointCount() * 3u) : 0;
}

// Returns 0.0 when there is no PC2 file open for reading. That can also be a real start frame, so
// callers who need to tell them apart should look at the status.
double FbxCache::GetPointCacheStartFrame(FbxReturnStatus* status) const
{
    Clear(status);
    const Pc2CacheFile* pc2 = Pc2OpenedFor(0, status);
    return pc2 ? double(pc2->StartFrame()) : 0.0;
}

// Reads one sample by index, not by time, as floats into state_.pointBuffer and widens them into
// values, which must have room for 3 * pointCount doubles. That buffer is separate from the one
// behind GetSampleData, so a pointer from an earlier fetch stays valid.
bool FbxCache::ReadPointCache(uint32_t sample, double* values, uint32_t pointCount, FbxReturnStatus* status)
{
    Clear(status);
    Pc2CacheFile* pc2 = Pc2OpenedFor(0, status);
    if (!pc2)
        return false;
    auto fail = [&] {
        Fail(status, "Error reading sample data");
        return false;
    };
    if (!values || pointCount > INT32_MAX || sample > INT32_MAX)
        return fail();
    const uint64_t floats = uint64_t(pointCount) * 3;
    // pointBufferSize counts floats in a signed 32-bit field, which limits pointCount to
    // 715827882.
    if (floats > INT32_MAX)
        return fail();
    if (int64_t(floats) > state_.pointBufferSize) {
        void* grown = FbxMemRealloc(state_.pointBuffer, size_t(floats) * sizeof(float));
        if (!grown)
            return fail();
        state_.pointBuffer = static_cast<float*>(grown);
        state_.pointBufferSize = int32_t(floats);
    }
    int32_t points = int32_t(pointCount);
    if (!pc2->ReadSample(int32_t(sample), state_.pointBuffer, points))
        return fail();
    for (uint64_t i = 0; i < floats; ++i)
        values[i] = state_.pointBuffer[i];
    return true;
}

// Narrows one sample into state_.pointBuffer and writes it. There is no count argument: values
// must hold three doubles for each point of the open file.
bool FbxCache::WritePointCache(uint32_t sample, const double* values, FbxReturnStatus* status)
{
    Clear(status);
    if (!values) {
        FailCode(status, kBadArgument);
        return false;
    }
    Pc2CacheFile* pc2 = Pc2OpenedFor(1, status);
    if (!pc2)
        return false;
    const int64_t floats = int64_t(pc2->PointCount()) * 3;
    // Unlike ReadPointCache this does not grow the buffer; it must already hold three floats per
    // point, or the write is refused before the buffer is touched.
    if (sample > INT32_MAX || floats > state_.pointBufferSize || (floats > 0 && !state_.pointBuffer)) {
        Fail(status, "Error writing sample data");
        return false;
    }
    for (int64_t i = 0; i < floats; ++i)
        state_.pointBuffer[i] = float(values[i]);
    if (!pc2->WriteSample(int32_t(sample), state_.pointBuffer)) {
        Fail(status, "Error writing sample data");
        return false;
    }
    return true;
}

// ---- Conversions ----------------------------------------------------------------------------------

bool FbxCache::ConversionSource(const char* extension, FbxText& absolute, FbxText& folder,
                                FbxReturnStatus* status) const
{
    // The absolute name wins if that file exists, whatever its extension. The folder gets a
    // trailing slash so that file names can be appended directly.
    absolute = Slashed(CacheAbsoluteFileName.Get());
    folder = FbxPathTools::GetFolderName(absolute.CStr()) + "/";
    if (FbxFileSystem::Exists(absolute.CStr()))
        return true;
    // Kept for the message, as absolute is about to be replaced by the fallback.
    const FbxText original = absolute;
    absolute = Slashed(FbxPathTools::GetFullPath(Slashed(CacheFileName.Get()).CStr()));
    folder = FbxPathTools::GetFolderName(absolute.CStr()) + "/";
    // The fallback looks beside the relative name for the same base name with the wanted
    // extension: for cloth.xml and ".pc2" it tries cloth.pc2 in that folder.
    const FbxText candidate = folder + FbxPathTools::GetFileName(absolute.CStr(), false) + extension;
    if (FbxFileSystem::Exists(candidate.CStr())) {
        absolute = candidate;
        return true;
    }
    if (status) {
        const FbxText both = original + ", " + candidate;
        status->SetFormatted(kFailed, "Cache file not found: %s", both.CStr());
    }
    return false;
}

// Converts the file named by the properties, working from the path and not from an open handle.
// The new set takes the base name and the folder of the source.
bool FbxCache::ConvertFromPC2ToMC(int32_t fileCount, double frameRate, int32_t use64Bit, FbxReturnStatus* status)
{
    Clear(status);
    // Turns away zero and negative rates, since the rate is a divisor below.
    if (frameRate < 2.220446049250313e-16) {
        Fail(status, "Invalid sampling rate");
        return false;
    }
    if (GetFileType() != ePointCachePc2)
        return false;
    FbxText absolute, folder;
    if (!ConversionSource(".pc2", absolute, folder, status))
        return false;
    const FbxText base = FbxPathTools::GetFileName(absolute.CStr(), false);
    // Written beside the output and moved over it on success: a refused conversion leaves the
    // existing files alone.
    StagedFolder staged;
    // The steps are chained so that Commit is reached only after a complete conversion. The last
    // argument is the sample interval in cache ticks, cut to a whole number: 250 at 24 frames a
    // second, 200 at 30.
    if (!staged.Make(folder.CStr()) ||
        !ConvertPc2ToMc(absolute.CStr(), staged.Path().CStr(), base.CStr(), fileCount == 1 ? 1 : 0,
                        use64Bit ? "mcx" : "mcc", int32_t(6000.0 / frameRate)) ||
        !staged.Commit()) {
        Fail(status, "Conversion from PC2 to MC failed");
        return false;
    }
    return true;
}

// Converts one channel of an MC set to a PC2 file beside it, sampled at frameRate. Like the
// opposite direction it works from the file names.
bool FbxCache::ConvertFromMCToPC2(double frameRate, int32_t channelIndex, FbxReturnStatus* status)
{
    Clear(status);
    if (frameRate < 2.220446049250313e-16) {
        Fail(status, "Invalid sampling rate");
        return false;
    }
    if (GetFileType() != eMcCache)
        return false;
    FbxText absolute, folder;
    if (!ConversionSource(".xml", absolute, folder, status))
        return false;
    // A name too short to carry an extension has no PC2 twin.
    const NarrowString pc2Name = Pc2FileNameFor(absolute.CStr());
    if (pc2Name.Length() == 0) {
        Fail(status, "Conversion from MC to PC2 failed");
        return false;
    }
    const FbxText base = FbxPathTools::GetFileName(pc2Name.Text(), false);
    StagedFolder staged;
    // An empty text stands for a staging folder that could not be made and ends the chain below
    // before any conversion starts.
    const FbxText stagedPc2 = staged.Make(folder.CStr()) ? staged.Path() + FbxPathTools::GetFileName(pc2Name.Text(), true)
                                                         : FbxText();
    if (stagedPc2.IsEmpty() ||
        !ConvertMcToPc2(stagedPc2.CStr(), folder.CStr(), base.CStr(), channelIndex, int32_t(6000.0 / frameRate)) ||
        !staged.Commit()) {
        Fail(status, "Conversion from MC to PC2 failed");
        return false;
    }
    return true;
}
