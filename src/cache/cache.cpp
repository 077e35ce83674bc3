/*
 * Puts one interface over three cache formats: pc2 point caches, mc caches and Alembic archives.
 * The file type property decides which handle in state_ is created by Open, asked by the queries
 * and finished by Close, so the type and the names are set before opening and the type should stay
 * unchanged until Close. Queries clear the caller's status, pick the handle and convert between
 * the mc file's ticks and scene time. Many channel queries serve mc caches alone and report a bad
 * format for the others.
 */
#include "cache/cache.h"
#include "cache/cache_status.h"

#include "cache/alembic/alembic_cache_reader.h"
#include "cache/vertex/mc_cache_file.h"
#include "cache/vertex/pc2_cache_file.h"
#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "manager/status.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxCache);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// These values index both kRows and the references built from it, so the two lists must keep the
// same order.
enum Row : int32_t { FileNameRow, AbsoluteFileNameRow, FileTypeRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"CacheFileName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"CacheAbsoluteFileName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"CacheFileType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
};

constexpr char kNotOpen[] = "Cache file not open!";

using namespace cache_status;

// Takes a back-end text (an FbxMemAlloc block) into an FbxText and frees it.
FbxText Adopt(char* text)
{
    // The text is copied before its block is freed; a null text becomes an empty one.
    FbxText out(text ? text : "");
    FbxMemFree(text);
    return out;
}

} // namespace

void FbxCache::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    // FbxBuildProperties fills one reference per row, and the typed members are then bound to them
    // by row number. The parent's properties are built first.
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    CacheFileName = FbxPropertyT<FbxText>(refs[FileNameRow]);
    CacheAbsoluteFileName = FbxPropertyT<FbxText>(refs[AbsoluteFileNameRow]);
    CacheFileType = FbxPropertyT<int32_t>(refs[FileTypeRow]);
}

void FbxCache::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    // These assignments give the members their first values and free nothing. An object made from
    // a source therefore starts closed, with no share in the source's handles or buffers.
    state_ = OpenState();
    sampleBuffer_ = nullptr;
    floatBuffer_ = nullptr;
    valueCount_ = capacity_ = elementSize_ = components_ = elements_ = floatCapacity_ = 0;
    // Only an object made without a source starts as unknown; with one, the type is left as the
    // parent's Construct set it.
    if (!source)
        CacheFileType.Set(eUnknownFileFormat);
}

void FbxCache::Destruct(bool recursive)
{
    // Frees the handles without the writing steps of Close, so a cache being written should be
    // closed before it is destroyed.
    ReleaseHandles();
    ReleaseSampleBuffers();
    ParentClass::Destruct(recursive);
}

FbxObject& FbxCache::Copy(const FbxObject& source)
{
    // Properties only: a copy is never open.
    if (&source != this && IsSameClassAs(&source))
        ParentClass::Copy(source);
    return *this;
}

void FbxCache::ReleaseHandles()
{
    // All three are deleted whatever the current file type is, so a handle made under another type
    // is not left behind. Resetting the whole state afterwards drops the dangling pointers and
    // makes HasHandle false.
    FbxDelete(state_.mc);
    FbxDelete(state_.pc2);
    FbxDelete(state_.alembic);
    FbxMemFree(state_.pointBuffer);
    state_ = OpenState();
}

bool FbxCache::HasHandle() const
{
    // Looks only at the handle of the current type: a cache opened as one format counts as closed
    // once the type is set to another.
    switch (GetFileType()) {
    case ePointCachePc2:
        return state_.pc2 != nullptr;
    case eMcCache:
        return state_.mc != nullptr;
    case eAlembic:
        return state_.alembic != nullptr;
    default:
        return false;
    }
}

// Common entry of the mc-only queries: returns the handle, or null with the reason in the status.
// A wrong format is reported before a closed file.
McCacheFile* FbxCache::McFor(FbxReturnStatus* status) const
{
    if (GetFileType() != eMcCache) {
        Fail(status, kBadFormat);
        return nullptr;
    }
    if (!state_.mc)
        Fail(status, kNotOpened);
    return state_.mc;
}

// Adds a channel range check to McFor. Queries that call McFor directly check the index themselves
// or leave that to the back end.
McCacheFile* FbxCache::McChannelFor(int32_t index, FbxReturnStatus* status) const
{
    McCacheFile* mc = McFor(status);
    if (mc && (index < 0 || index >= mc->ChannelCount())) {
        FailCode(status, FbxReturnStatus::IndexOutOfRange);
        return nullptr;
    }
    return mc;
}

// ---- Names and format ---------------------------------------------------------------------------

bool FbxCache::SetFileType(int32_t type, FbxReturnStatus* status)
{
    Clear(status);
    // Stores the number as given; a type that cannot be opened is turned away later, in Open.
    return CacheFileType.Set(type);
}

int32_t FbxCache::GetFileType() const
{
    return CacheFileType.Get();
}

bool FbxCache::SetFileNames(const char* name, const char* absoluteName, FbxReturnStatus* status)
{
    Clear(status);
    // Both results are taken before they are combined, so the second name is set even when the
    // first succeeded. True means at least one of them was set.
    const bool a = CacheFileName.Set(FbxText(name ? name : ""));
    const bool b = CacheAbsoluteFileName.Set(FbxText(absoluteName ? absoluteName : ""));
    return a || b;
}

bool FbxCache::GetFileNames(FbxText& name, FbxText& absoluteName) const
{
    name = CacheFileName.Get();
    absoluteName = CacheAbsoluteFileName.Get();
    return true;
}

// ---- Opening and closing ------------------------------------------------------------------------

bool FbxCache::OpenForRead(FbxReturnStatus* status)
{
    // The rate of 1.0 only has to pass the check in Open; the other values are used for writing
    // alone.
    return Open(0, 0, 1.0, nullptr, nullptr, 0, 0, 0.0, status, 3, 1);
}

bool FbxCache::OpenForWrite(int32_t fileCount, double frameRate, const char* channelName, int32_t use64Bit,
                            int32_t dataType, const char* interpretation, FbxReturnStatus* status)
{
    return Open(1, fileCount, frameRate, channelName, interpretation, 0, 0, 0.0, status, dataType, use64Bit);
}

bool FbxCache::OpenPointCacheForWrite(double startFrame, double frameRate, uint32_t sampleCount,
                                      uint32_t pointCount, FbxReturnStatus* status)
{
    // Takes the sample and point counts at once because Open writes them into the pc2 header
    // straight away.
    return Open(1, 0, frameRate, nullptr, nullptr, sampleCount, pointCount, startFrame, status, 3, 1);
}

// Works in three stages: refuse what cannot be opened, settle the path, then create the handle for
// the format and open it. A handle whose opening fails is deleted again, because HasHandle takes a
// non-null pointer to mean an open cache. Mode 0 reads and mode 1 writes.
bool FbxCache::Open(int32_t mode, int32_t fileCount, double frameRate, const char* channelName,
                    const char* interpretation, uint32_t pc2Samples, uint32_t pc2Points, double pc2StartFrame,
                    FbxReturnStatus* status, int32_t dataType, int32_t use64Bit)
{
    Clear(status);
    const int32_t format = GetFileType();
    const char* extension = format == ePointCachePc2 ? ".pc2" : format == eMcCache ? ".xml" : ".abc";
    // An open cache is not opened again. Asking for the mode it is in succeeds and ignores the
    // other arguments; asking for the other mode fails until Close is called.
    if (HasHandle())
        return state_.mode == mode;
    if (format == eUnknownFileFormat) {
        Fail(status, kBadFormat);
        return false;
    }
    // Turns away zero, negative and vanishingly small rates, since the mc branch divides by the
    // rate. The check comes before the format branches and so applies to all of them.
    if (frameRate < 2.220446049250313e-16) {
        Fail(status, "Invalid sampling rate");
        return false;
    }
    if (format != ePointCachePc2 && format != eMcCache && format != eAlembic)
        return false;

    FbxText absolute = Slashed(CacheAbsoluteFileName.Get());
    // Splits the path so the format's own extension can be tried: with an mc cache, "/a/run.mcx"
    // gives the folder "/a/", the base name "run" and the expected file "/a/run.xml".
    FbxText folder = FbxPathTools::GetFolderName(absolute.CStr()) + "/";
    FbxText baseName = FbxPathTools::GetFileName(absolute.CStr(), false);
    const FbxText expected = folder + baseName + extension;
    // Only reading needs an existing file. Writing keeps the absolute name and does not fall back
    // to the relative one.
    if (mode == 0 && !FbxFileSystem::Exists(expected.CStr())) {
        // The cache moved with a relative name: look for it from the current folder.
        absolute = Slashed(FbxPathTools::GetFullPath(Slashed(CacheFileName.Get()).CStr()));
        folder = FbxPathTools::GetFolderName(absolute.CStr()) + "/";
        baseName = FbxPathTools::GetFileName(absolute.CStr(), false);
        const FbxText candidate = folder + baseName + extension;
        if (!FbxFileSystem::Exists(candidate.CStr())) {
            // Names both places that were tried, the absolute one first.
            if (status)
                status->SetFormatted(kFailed, "Cache file not found: %s, %s", expected.CStr(), candidate.CStr());
            return false;
        }
    }

    bool ok = false;
    if (format == ePointCachePc2) {
        state_.pc2 = FbxNew<Pc2CacheFile>();
        if (!state_.pc2)
            return false;
        if (mode == 0) {
            ok = state_.pc2->Open(absolute.CStr(), false);
            if (!ok)
                Fail(status, kNotOpened);
            else if (state_.pc2->Version() != 1) {
                Fail(status, "Unsupported file version");
                ok = false;
            }
        } else {
            ok = state_.pc2->Open(absolute.CStr(), true) &&
                 state_.pc2->WriteHeader(static_cast<int32_t>(pc2Points), static_cast<int32_t>(pc2Samples),
                                         static_cast<float>(pc2StartFrame), 1.0f);
            if (!ok && status)
                status->SetFormatted(kFailed, "Cache file could not be created: %s%s", folder.CStr(),
                                     baseName.CStr());
        }
        if (ok) {
            // Reading trusts the count in the file's header, writing the count from the caller.
            // The buffer holds one sample of three floats per point, so 1000 points need 3000
            // floats; zero points need no buffer.
            const int32_t points = mode == 0 ? state_.pc2->PointCount() : static_cast<int32_t>(pc2Points);
            const uint64_t floats = static_cast<uint64_t>(points > 0 ? points : 0) * 3;
            // Freed and cleared before the new allocation, so a failure below leaves a null
            // pointer with size 0 and not a stale one.
            FbxMemFree(state_.pointBuffer);
            state_.pointBuffer = nullptr;
            state_.pointBufferSize = 0;
            if (floats > 0) {
                // The header was checked against the file's size, and a written header
                // against int32: the buffer is bounded by that.
                if (floats > INT32_MAX ||
                    !(state_.pointBuffer = static_cast<float*>(FbxMemAlloc(floats * sizeof(float))))) {
                    FailCode(status, FbxReturnStatus::InsufficientMemory);
                    ok = false;
                } else {
                    state_.pointBufferSize = static_cast<int32_t>(floats);
                }
            }
        }
        if (!ok) {
            FbxDelete(state_.pc2);
            state_.pc2 = nullptr;
        }
    } else if (format == eMcCache) {
        state_.mc = FbxNew<McCacheFile>();
        if (!state_.mc)
            return false;
        if (mode == 0) {
            ok = state_.mc->OpenRead(baseName.CStr(), folder.CStr());
            // The result is dropped on purpose: the cache counts as open even when its sample
            // times could not be resolved.
            if (ok)
                (void)state_.mc->ResolveSampleTimes(true);
            else
                Fail(status, kNotOpened);
        } else {
            int index = 0;
            // An mc cache counts 6000 ticks per second and stores whole ticks per frame: a rate of
            // 24 gives 250. Fractions are cut, so 29.97 gives 200, which GetFrameRate reads back
            // as 30.
            ok = state_.mc->Create(folder.CStr(), baseName.CStr(), fileCount == 1 ? 1 : 0, use64Bit ? "mcx" : "mcc",
                                   static_cast<int32_t>(6000.0 / frameRate)) &&
                 state_.mc->AddChannel(channelName ? channelName : baseName.CStr(),
                                       interpretation ? interpretation : "Points", dataType, index);
            if (!ok && status)
                status->SetFormatted(kFailed, "Cache file could not be created: %s%s", folder.CStr(),
                                     baseName.CStr());
        }
        if (!ok) {
            FbxDelete(state_.mc);
            state_.mc = nullptr;
        }
    } else {
        // Refused before a handle exists, so there is nothing to clean up on this path.
        if (mode == 1) {
            Fail(status, "Alembic Cache file write is not supported");
            return false;
        }
        state_.alembic = FbxNew<AlembicCacheReader>(1);
        if (!state_.alembic)
            return false;
        // The reader reports into a status of its own, so its message can be placed behind the
        // general one. The colon appears only when there is a message.
        FbxReturnStatus detail;
        ok = state_.alembic->Open(absolute.CStr(), 1, &detail);
        if (!ok) {
            if (status)
                status->SetFormatted(kFailed, "%s%s%s", kNotOpened, detail.MessageText().IsEmpty() ? "" : ": ",
                                     detail.Message());
            FbxDelete(state_.alembic);
            state_.alembic = nullptr;
        }
    }
    // Recorded only on success. Close relies on it to tell whether the file has to be finished,
    // and GetFrameRate to tell whether a pc2 cache is being read.
    if (ok)
        state_.mode = mode;
    return ok;
}

bool FbxCache::IsOpen(FbxReturnStatus* status) const
{
    Clear(status);
    if (HasHandle())
        return true;
    Fail(status, kBadFormat);
    return false;
}

bool FbxCache::Close(FbxReturnStatus* status)
{
    Clear(status);
    // Files being written are finished first, because the handles are deleted right after. The
    // results of these steps are dropped, and closing a cache that is not open also returns true.
    switch (GetFileType()) {
    case ePointCachePc2:
        if (state_.pc2 && state_.mode == 1)
            (void)state_.pc2->Close();
        break;
    case eMcCache:
        state_.writing = false;
        if (state_.mc && state_.mode == 1)
            (void)state_.mc->WriteDescription();
        break;
    case eAlembic:
        state_.writing = false;
        break;
    default:
        break;
    }
    ReleaseHandles();
    ReleaseSampleBuffers();
    return true;
}

// ---- Queries --------------------------------------------------------------------------------------

double FbxCache::GetFrameRate(FbxReturnStatus* status) const
{
    Clear(status);
    switch (GetFileType()) {
    case ePointCachePc2:
        if (!state_.pc2) {
            Fail(status, kNotOpened);
            return 0;
        }
        // A pc2 cache gives its rate only while open for reading; one open for writing gets a bad
        // open flag in the status.
        if (state_.mode != 0) {
            Fail(status, kBadOpenFlag);
            return 0;
        }
        return state_.pc2->SamplingRate();
    case eMcCache: {
        if (!state_.mc) {
            Fail(status, kNotOpened);
            return 0;
        }
        const int32_t ticks = state_.mc->TicksPerFrame();
        // Inverts the ticks per frame that Open wrote: 250 ticks give 24 frames per second. Zero
        // ticks give a rate of 0 instead of a division by zero.
        return ticks == 0 ? 0.0 : 6000.0 / ticks;
    }
    case eAlembic:
        // The rate is 0 for Alembic whether it is open or not; only the status tells the two
        // apart.
        if (!state_.alembic)
            Fail(status, kNotOpened);
        return 0;
    default:
        Fail(status, kBadFormat);
        return 0;
    }
}

FbxTimeValue FbxCache::GetTimePerFrame(FbxTimeValue& out) const
{
    const double rate = GetFrameRate(nullptr);
    // Rates below 1, NaN and rates near the 64-bit limit become 0, since casting a value out of
    // range to an integer is undefined. The result is then a time of 0.
    const double whole = rate >= 1.0 && rate < 9.2e18 ? rate : 0.0;
    const int64_t frames = static_cast<int64_t>(whole);
    // The cast has cut the rate to a whole number, so 29.97 is treated as 29 frames per second.
    // The zero test keeps a missing rate from dividing by zero.
    out.Set(frames == 0 ? 0 : FbxTimeValue::kTicksPerSecond / frames);
    return out;
}

int32_t FbxCache::GetChannelCount(FbxReturnStatus* status) const
{
    Clear(status);
    const int32_t format = GetFileType();
    // The range test relies on the supported formats lying between ePointCachePc2 and eAlembic in
    // the enum; a new format outside those bounds would be refused here and in the name and index
    // lookups.
    if (format < ePointCachePc2 || format > eAlembic)
        return -1;
    if (!HasHandle()) {
        Fail(status, kNotOpened);
        return -1;
    }
    // A pc2 cache counts as a single channel without a name. GetChannelName gives it "" and
    // GetChannelIndex answers 0 for whatever name is asked.
    if (format == ePointCachePc2)
        return 1;
    if (format == eMcCache)
        return state_.mc->ChannelCount();
    return state_.alembic->GetChannelCount();
}

bool FbxCache::GetChannelName(int32_t index, FbxText& name, FbxReturnStatus* status) const
{
    Clear(status);
    if (index < 0) {
        FailCode(status, FbxReturnStatus::InvalidParameter);
        return false;
    }
    const int32_t format = GetFileType();
    if (format < ePointCachePc2 || format > eAlembic) {
        Fail(status, kBadFormat);
        return false;
    }
    if (!HasHandle()) {
        Fail(status, kNotOpened);
        return false;
    }
    if (format == ePointCachePc2) {
        name = "";
        return true;
    }
    // Only negative indices were refused above; the upper bound is left to the Alembic reader here
    // and to the mc file below.
    if (format == eAlembic)
        return state_.alembic->GetChannelName(index, name);
    char* text = nullptr;
    if (!state_.mc->ChannelName(index, text))
        return false;
    name = Adopt(text);
    return true;
}

int32_t FbxCache::GetChannelIndex(const char* name, FbxReturnStatus* status) const
{
    Clear(status);
    const int32_t format = GetFileType();
    if (format < ePointCachePc2 || format > eAlembic)
        return -1;
    if (!HasHandle()) {
        Fail(status, kNotOpen);
        return -1;
    }
    // A null or empty name means the first channel, so a caller with no preference gets index 0
    // and not a failure.
    if (!name || !*name || format == ePointCachePc2)
        return 0;
    if (format == eMcCache) {
        int index = -1;
        // A name that is not found gives −1 with the status left clear, while a closed cache gives
        // −1 with the status set.
        return state_.mc->FindChannel(name, index) ? index : -1;
    }
    int32_t index = -1;
    return state_.alembic->GetChannelIndex(name, index) ? index : -1;
}

bool FbxCache::GetChannelDataType(int32_t index, int32_t& type, FbxReturnStatus* status) const
{
    Clear(status);
    if (index < 0) {
        FailCode(status, FbxReturnStatus::InvalidParameter);
        return false;
    }
    McCacheFile* mc = McFor(status);
    // The type is written by the back end, which also judges whether the index is too high.
    return mc && mc->ChannelDataType(index, type);
}

bool FbxCache::GetChannelInterpretation(int32_t index, FbxText& text, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McChannelFor(index, status);
    if (!mc)
        return false;
    char* raw = nullptr;
    if (!mc->ChannelInterpretation(index, raw)) {
        // The back end may have set the text before it failed, so it is freed here; on success
        // Adopt frees it.
        FbxMemFree(raw);
        Fail(status, "Error retrieving channel interpretation data");
        return false;
    }
    text = Adopt(raw);
    return true;
}

bool FbxCache::GetChannelSamplingType(int32_t index, int32_t& type, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McChannelFor(index, status);
    if (!mc)
        return false;
    type = mc->IsChannelRegular(index) ? eSamplingRegular : eSamplingIrregular;
    return true;
}

bool FbxCache::GetChannelSamplingRate(int32_t index, FbxTimeValue& rate, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McChannelFor(index, status);
    if (!mc)
        return false;
    // Samples at uneven times have no single rate to return. Callers can step through them with
    // GetSampleTime or GetNextTimeWithData.
    if (!mc->IsChannelRegular(index)) {
        Fail(status, "Sampling type for this channel is irregular");
        return false;
    }
    int32_t ticks = 0;
    if (!mc->ChannelSamplingRate(index, ticks)) {
        Fail(status, "Error retrieving channel sampling rate");
        return false;
    }
    rate.Set(CacheToSceneTicks(ticks));
    return true;
}

bool FbxCache::GetChannelSampleCount(int32_t index, uint32_t& count, FbxReturnStatus* status) const
{
    Clear(status);
    const int32_t format = GetFileType();
    if (format != eMcCache && format != eAlembic) {
        Fail(status, kBadFormat);
        return false;
    }
    if (!HasHandle()) {
        Fail(status, kNotOpened);
        return false;
    }
    // Called with a null status so that the inner query does not touch the caller's.
    const int32_t channels = GetChannelCount(nullptr);
    if (index < 0 || index >= channels) {
        FailCode(status, FbxReturnStatus::IndexOutOfRange);
        return false;
    }
    const int32_t n = format == eMcCache ? state_.mc->ChannelSampleCount(index)
                                           : state_.alembic->GetChannelSampleCount(index);
    // A negative count from the back end is reported as 0, and the call still succeeds. An empty
    // channel is therefore no error here, whereas GetSampleCount treats it as one.
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

uint32_t FbxCache::GetSampleCount(int32_t index, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    if (!mc)
        return 0;
    // A channel index out of range and a channel without samples end the same way: 0 with a
    // failure in the status.
    const int n = index >= 0 && index < mc->ChannelCount() ? mc->ChannelSampleCount(index) : 0;
    if (n <= 0) {
        FailCode(status, kFailed);
        return 0;
    }
    return static_cast<uint32_t>(n);
}

bool FbxCache::GetSampleTime(int32_t index, uint32_t sample, FbxTimeValue& time, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    if (!mc)
        return false;
    int32_t ticks = 0;
    // The sample number is unsigned but the back end takes an int, so larger values are refused
    // before the cast could turn them negative.
    if (index < 0 || sample > INT32_MAX || !mc->ChannelSampleTime(index, static_cast<int>(sample), ticks)) {
        FailCode(status, kFailed);
        return false;
    }
    time.Set(CacheToSceneTicks(ticks));
    return true;
}

bool FbxCache::GetChannelTimeRange(int32_t index, FbxTimeValue& start, FbxTimeValue& end,
                                   FbxReturnStatus* status) const
{
    Clear(status);
    if (index < 0) {
        FailCode(status, FbxReturnStatus::InvalidParameter);
        return false;
    }
    const int32_t format = GetFileType();
    if (format == eAlembic) {
        if (!state_.alembic) {
            Fail(status, kNotOpened);
            return false;
        }
        // The reader's call gives no result to test, so for an open archive this returns true
        // whatever the index names.
        state_.alembic->GetAnimationRange(index, start, end);
        return true;
    }
    McCacheFile* mc = McFor(status);
    if (!mc)
        return false;
    // Read into locals, so start and end change only when both ends of the range are known.
    int32_t a = 0, b = 0;
    if (!mc->ChannelStartTime(index, a) || !mc->ChannelEndTime(index, b))
        return false;
    start.Set(CacheToSceneTicks(a));
    end.Set(CacheToSceneTicks(b));
    return true;
}

bool FbxCache::GetChannelPointCount(int32_t index, FbxTimeValue time, uint32_t& count, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McChannelFor(index, status);
    if (!mc)
        return false;
    const int32_t ticks = SceneToCacheTicks(time.Get());
    int32_t first = 0, last = 0;
    // Both ends of the channel's range are allowed. When either end cannot be read the check is
    // skipped, and the back end decides about the time.
    if (mc->ChannelStartTime(index, first) && mc->ChannelEndTime(index, last) && (ticks < first || ticks > last)) {
        Fail(status, "Specified time is out of range");
        return false;
    }
    if (!mc->ChannelPointCount(index, ticks, count)) {
        Fail(status, "Error retrieving channel point count");
        return false;
    }
    return true;
}

bool FbxCache::GetNextTimeWithData(FbxTimeValue time, FbxTimeValue& next, int32_t channelIndex,
                                   FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    if (!mc)
        return false;
    const int32_t ticks = SceneToCacheTicks(time.Get());
    int32_t found = 0;
    // An index of −1 searches the cache as a whole; any other value searches that one channel.
    const bool ok = channelIndex == -1 ? mc->NextSampleTime(ticks, found)
                                       : mc->NextChannelSampleTime(channelIndex, ticks, found);
    if (!ok) {
        FailCode(status, kFailed);
        return false;
    }
    next.Set(CacheToSceneTicks(found));
    return true;
}

bool FbxCache::GetFileLayout(int32_t& layout, FbxReturnStatus* status) const
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    if (!mc)
        return false;
    layout = mc->IsOneFilePerFrame() ? eOneFilePerFrame : eOneFile;
    return true;
}

int32_t FbxCache::GetDataFileCount(FbxReturnStatus* status) const
{
    Clear(status);
    if (GetFileType() != eMcCache || !state_.mc)
        return 0;
    const int files = state_.mc->FileCount();
    // The first file of the mc cache is not counted as data: 5 files give 4, and a single file
    // gives 0. GetDataFileName shifts its index by one for the same reason.
    return files > 0 ? files - 1 : 0;
}

bool FbxCache::GetDataFileName(int32_t index, FbxText& name, FbxText& absoluteName, FbxReturnStatus* status) const
{
    Clear(status);
    if (GetFileType() != eMcCache) {
        Fail(status, kBadFormat);
        return false;
    }
    if (!state_.mc) {
        Fail(status, "The cache file can not be opened");
        return false;
    }
    if (index < 0 || index >= GetDataFileCount(nullptr)) {
        Fail(status, "The file index is invalid");
        return false;
    }
    char* raw = nullptr;
    // Data file 0 is file 1 of the cache, which matches the count above.
    if (!state_.mc->FileName(index + 1, raw)) {
        FbxMemFree(raw);
        Fail(status, "Failed to get the cache file's name");
        return false;
    }
    absoluteName = Slashed(Adopt(raw));
    // The back end's file name is joined to the folder of the relative cache name: with
    // "caches/run.xml" and a data file "/a/run_1.mcx", the relative name is "caches/run_1.mcx".
    const FbxText folder = FbxPathTools::GetFolderName(Slashed(CacheFileName.Get()).CStr());
    name = folder + "/" + FbxPathTools::GetFileName(absoluteName.CStr(), true);
    return true;
}

bool FbxCache::ResolveSampleTimes(bool enable, FbxReturnStatus* status)
{
    Clear(status);
    McCacheFile* mc = McFor(status);
    // Open already turns this on for an mc cache it reads, so a call is needed only to change that
    // or to learn whether it works.
    return mc && mc->ResolveSampleTimes(enable);
}
