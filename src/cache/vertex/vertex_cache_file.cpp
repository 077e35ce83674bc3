/*
 * Holds the channels of a vertex cache with their sample times and moves samples between the
 * caller's buffers and the data files through an IO object that it owns. The description file
 * supplies the channel list, and layout_ decides whether samples lie in one data file or in a file
 * per time. Writing runs BeginFrame, WriteChannelData for each channel, then EndFrame. Reading
 * enters a frame, finds the channel by name, takes its count and data and leaves the frame; a time
 * without a sample can be interpolated from its neighbours. Irregular channels without known times
 * learn them by a scan that moves the same IO, so it has to run before a frame is entered.
 */
#include "cache/vertex/vertex_cache_file.h"

#include "cache/support/file_path.h"
#include "cache/support/file_system.h"
#include "cache/vertex/vertex_cache_description.h"
#include "foundation/memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// FrameFileName builds names with these words and ListFrameFileTimes parses them back, so changing
// one hides frame files already written.
const WideString kFrameWord(u"Frame");
const WideString kTickWord(u"Tick");

WideString Decimal(int32_t v)
{
    char text[16];
    // One byte is held back for the terminator, which to_chars does not write.
    const auto r = std::to_chars(text, text + sizeof text - 1, v);
    *r.ptr = '\0';
    return WideString(text, kEncodingUtf8);
}

// The leading decimal value of a name part; 0 when it does not start with one.
int64_t LeadingNumber(const WideString& text)
{
    WideString copy(text);
    const char* s = copy.Utf8Chars();
    if (!s)
        return 0;
    int32_t v = 0;
    const auto r = std::from_chars(s, s + std::strlen(s), v);
    // What follows the digits is ignored, so "12abc" gives 12; a value beyond int32 gives 0.
    return r.ec == std::errc() ? v : 0;
}

// Scratch memory released on every return.
class Scratch {
public:
    // Get() is null both for zero bytes and for a failed allocation, so callers rule out a zero
    // size or ask for one byte more.
    explicit Scratch(size_t bytes) : data_(bytes ? FbxMemAlloc(bytes) : nullptr) {}
    ~Scratch() { FbxMemFree(data_); }
    // A copy would free the same block twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void* Get() const { return data_; }

private:
    void* data_;
};

// Turns a count of elements into a count of scalars: 10 vectors are 30 scalars, 10 plain values
// stay 10.
uint32_t Components(int32_t type, uint32_t n)
{
    return type == kCacheDoubleVectorArray || type == kCacheFloatVectorArray ? n * 3 : n;
}

// k counts scalars, not elements. The default branch reads floats, so other types have to be kept
// out beforehand; the interpolators do so by refusing an element size of 0.
double Load(int32_t type, const void* p, size_t k)
{
    switch (type) {
    case kCacheDoubleArray:
    case kCacheDoubleVectorArray:
        return static_cast<const double*>(p)[k];
    case kCacheInt32Array:
        return static_cast<const int32_t*>(p)[k];
    default:
        return static_cast<const float*>(p)[k];
    }
}

void Store(int32_t type, void* p, size_t k, double v)
{
    switch (type) {
    case kCacheDoubleArray:
    case kCacheDoubleVectorArray:
        static_cast<double*>(p)[k] = v;
        break;
    case kCacheInt32Array: {
        // Truncated toward zero, saturated at the type's range.
        const double t = std::trunc(v);
        // Converting a double outside the int32 range is undefined, hence the tests first. The
        // negated comparison is also true for NaN, which becomes INT32_MIN. 2.9 gives 2, -2.9
        // gives -2 and 3e9 gives 2147483647.
        static_cast<int32_t*>(p)[k] = !(t >= -2147483648.0) ? INT32_MIN : t > 2147483647.0 ? INT32_MAX : int32_t(t);
        break;
    }
    default:
        static_cast<float*>(p)[k] = float(v);
        break;
    }
}

// Uniform Catmull-Rom segment from p1 at w = 0 to p2 at w = 1; p0 and p3 shape the slopes at its
// ends. The points 0, 0, 1, 0 give 0.5625 at w = 0.5, where a straight line gives 0.5.
double CatmullRomDouble(double p0, double p1, double p2, double p3, double w)
{
    return 0.5 * (2 * p1 + (p2 - p0) * w + (2 * p0 - 5 * p1 + 4 * p2 - p3) * w * w +
                  (3 * p1 - p0 - 3 * p2 + p3) * w * w * w);
}

// The same curve computed in float, whose results may differ from the double version in the last
// digits.
float CatmullRomFloat(float p0, float p1, float p2, float p3, float w)
{
    return 0.5f * (2 * p1 + (p2 - p0) * w + (2 * p0 - 5 * p1 + 4 * p2 - p3) * w * w +
                   (3 * p1 - p0 - 3 * p2 + p3) * w * w * w);
}

} // namespace

// --- Life cycle ---------------------------------------------------------------------------

VertexCacheFile* VertexCacheFile::Create()
{
    // The object is built by placement new in a block from FbxMemAlloc, so it has to end through
    // Release, which pairs the destructor call with FbxMemFree. Null means that the allocation
    // failed.
    void* block = FbxMemAlloc(sizeof(VertexCacheFile));
    return block ? ::new (block) VertexCacheFile() : nullptr;
}

void VertexCacheFile::Release()
{
    // The object frees itself when the last reference goes, so the caller must not touch it
    // afterwards.
    if (--references_ <= 0) {
        this->~VertexCacheFile();
        FbxMemFree(this);
    }
}

VertexCacheFile::~VertexCacheFile()
{
    // The channel array holds plain pointers to objects owned here. SetIO then closes and deletes
    // the IO.
    for (VertexCacheChannel* channel : channels_)
        FbxDelete(channel);
    SetIO(nullptr);
}

bool VertexCacheFile::SetTicksPerFrame(int32_t ticks)
{
    // FrameFileName divides by this value, so zero and negatives are refused and the old value
    // stays.
    if (ticks <= 0)
        return false;
    ticksPerFrame_ = ticks;
    return true;
}

void VertexCacheFile::SetIO(CacheFileIffIO* io)
{
    // Setting the current IO again must do nothing; otherwise it would be deleted and then stored.
    if (io_ == io)
        return;
    // The result of this Close is dropped. WriteDescription is the call that closes a write-mode
    // IO and reports whether that worked.
    if (io_) {
        (void)io_->Close();
        FbxDelete(io_);
    }
    io_ = io;
}

bool VertexCacheFile::ReplaceIO(CacheFileIffIO* io)
{
    // Times are resolved through the old IO: a write-mode IO would truncate the frame files
    // it opened to look into them.
    const bool resolved = layout_ == kOneFilePerFrame && ResolveChannelTimes();
    // The IO is swapped whatever the scan gave. The result tells whether the times were resolved
    // and is false for the one-file layout.
    SetIO(io);
    return resolved;
}

bool VertexCacheFile::ReadDescription(const WideString& baseName, const WideString& folder)
{
    // Set before the read because DescriptionPath is built from both, so they stay changed even
    // when the read fails.
    folder_ = folder;
    baseName_ = baseName;
    VertexCacheDescription description(DescriptionPath());
    if (!description.Read())
        return false;
    layout_ = description.CacheType();
    dataFormat_ = description.DataFormat();
    if (!SetTicksPerFrame(description.TimePerFrame()))
        return false;
    for (int i = 0; i < description.ExtraCount(); ++i)
        if (!AddNote(description.Extra(i)))
            return false;
    // A repeated name keeps its first channel. Found by sorting, not by a search per channel:
    // a description may list very many channels.
    const int count = description.ChannelCount();
    // Indices are sorted instead of channels, so the description's own order is kept for the loop
    // that adds them.
    FbxDynArray<int> order;
    if (!order.Resize(count))
        return false;
    for (int i = 0; i < count; ++i)
        order[i] = i;
    // Equal names are ordered by index, which puts the first one listed at the head of its run.
    // Names B, A, B sort to the indices 1, 0, 2.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = description.ChannelNameRef(a).Compare(description.ChannelNameRef(b));
        return c < 0 || (c == 0 && a < b);
    });
    FbxDynArray<bool> repeated;
    if (!repeated.Resize(count))
        return false;
    // Equal names are now neighbours, so comparing with the one before is enough. In the example
    // above, index 2 is marked and index 0 is kept.
    for (int k = 0; k < count; ++k)
        repeated[order[k]] = k > 0 && description.ChannelNameRef(order[k]) == description.ChannelNameRef(order[k - 1]);
    // Taken before the loop adds channels. An object that started empty can then skip FindChannel,
    // a linear search that would make a long list quadratic.
    const bool hadChannels = !channels_.IsEmpty();
    for (int i = 0; i < count; ++i) {
        const WideString& name = description.ChannelNameRef(i);
        // Channels already in the object win over those of the same name in the description.
        if (repeated[i] || (hadChannels && FindChannel(name) >= 0))
            continue;
        auto* channel =
            FbxNew<VertexCacheChannel>(name, description.ChannelInterpretation(i), description.ChannelDataType(i));
        if (!channel)
            return false;
        channel->SetSamplingType(description.ChannelSamplingType(i));
        channel->SetSamplingRate(description.ChannelSamplingRate(i));
        channel->SetStartTime(description.ChannelStartTime(i));
        channel->SetEndTime(description.ChannelEndTime(i));
        // Ownership passes to the array when Add succeeds; until then the channel has to be
        // deleted here.
        if (channels_.Add(channel) < 0) {
            FbxDelete(channel);
            return false;
        }
    }
    return true;
}

bool VertexCacheFile::WriteDescription()
{
    bool closed = true;
    // Closes a data file still open for writing before the description is produced. An IO in read
    // mode is left open.
    if (io_ && io_->Mode() != VertexCacheFileIO::kRead && io_->IsOpen())
        closed = io_->Close();
    VertexCacheDescription description(DescriptionPath());
    description.SetCacheType(layout_);
    description.SetDataFormat(dataFormat_);
    int32_t start = 0, end = 0;
    // Without channels there is no range, and 0 to 0 is written.
    if (!TimeRange(start, end))
        start = end = 0;
    description.SetTimeRange(start, end);
    description.SetTimePerFrame(ticksPerFrame_);
    // The version is this constant; ReadDescription does not take over the one it finds.
    description.SetVersion(WideString(u"2.0"));
    for (const WideString& note : notes_)
        if (!description.AddExtra(note))
            return false;
    for (const VertexCacheChannel* c : channels_)
        if (!description.AddChannel(c->Name(), c->DataType(), c->Interpretation(), c->SamplingType(),
                                    c->SamplingRate(), c->StartTime(), c->EndTime()))
            return false;
    // Write stands first so that the description is still saved when the data file failed to
    // close; the result is false in that case.
    return description.Write() && closed;
}

// --- Channels ------------------------------------------------------------------------------

bool VertexCacheFile::AddChannel(const WideString& name, const WideString& interpretation, int32_t dataType,
                                 int& index)
{
    // Set before the checks, so it names a channel when the result is true and lies past the last
    // one otherwise.
    index = channels_.GetCount();
    if (FindChannel(name) >= 0)
        return false;
    auto* channel = FbxNew<VertexCacheChannel>(name, interpretation, dataType);
    if (!channel)
        return false;
    if (channels_.Add(channel) < 0) {
        FbxDelete(channel);
        return false;
    }
    return true;
}

int VertexCacheFile::FindChannel(const WideString& name) const
{
    for (int i = 0; i < channels_.GetCount(); ++i)
        if (channels_[i]->HasName(name))
            return i;
    return -1;
}

// This and the accessors below answer an index without a channel with an empty or zero value
// instead of failing.
WideString VertexCacheFile::ChannelName(int i) const { return Channel(i) ? Channel(i)->Name() : WideString(); }

WideString VertexCacheFile::ChannelInterpretation(int i) const
{
    return Channel(i) ? Channel(i)->Interpretation() : WideString();
}

int32_t VertexCacheFile::ChannelDataType(int i) const { return Channel(i) ? Channel(i)->DataType() : 0; }

// False for a missing channel as well, so false alone does not prove an irregular one.
bool VertexCacheFile::IsChannelRegular(int i) const { return Channel(i) && Channel(i)->IsRegular(); }

bool VertexCacheFile::ChannelSamplingRate(int i, int32_t& rate) const
{
    rate = 0;
    if (!Channel(i) || !Channel(i)->IsRegular())
        return false;
    rate = Channel(i)->SamplingRate();
    return true;
}

int32_t VertexCacheFile::ChannelStartTime(int i) const { return Channel(i) ? Channel(i)->StartTime() : 0; }

int32_t VertexCacheFile::ChannelEndTime(int i) const { return Channel(i) ? Channel(i)->EndTime() : 0; }

int32_t VertexCacheFile::ChannelInterpolation(int i) const { return Channel(i) ? Channel(i)->InterpolationMode() : 0; }

bool VertexCacheFile::SetChannelInterpolation(int i, int32_t mode)
{
    // The range test relies on None being the lowest mode and Cubic the highest.
    if (!Channel(i) || mode < kInterpolationNone || mode > kInterpolationCubic)
        return false;
    Channel(i)->SetInterpolationMode(mode);
    return true;
}

bool VertexCacheFile::SetChannelSamplingType(int i, int32_t type)
{
    if (!Channel(i) || (type != VertexCacheChannel::kRegular && type != VertexCacheChannel::kIrregular))
        return false;
    Channel(i)->SetSamplingType(type);
    // A channel made irregular gets its times from the data files at once if it has none. The type
    // stays changed even when that scan fails and false is returned.
    return type == VertexCacheChannel::kRegular || ResolveChannelTimesAt(i);
}

int VertexCacheFile::ChannelSampleCount(int i)
{
    // 0 can mean no samples, no channel or times that could not be resolved.
    return Channel(i) && ResolveChannelTimesAt(i) ? Channel(i)->SampleCount() : 0;
}

bool VertexCacheFile::ChannelSampleTime(int i, int n, int32_t& time)
{
    return Channel(i) && ResolveChannelTimesAt(i) && Channel(i)->SampleTime(n, time);
}

bool VertexCacheFile::NextChannelSampleTime(int i, int32_t t, int32_t& time)
{
    return Channel(i) && ResolveChannelTimesAt(i) && Channel(i)->NextTime(t, time);
}

bool VertexCacheFile::NextSampleTime(int32_t t, int32_t& time)
{
    // The result is ignored on purpose: channels whose times are known can still answer when the
    // scan fails.
    ResolveChannelTimes();
    return NextKnownTime(t, time);
}

// Takes the smallest of the channels' next times: with 20 and 15 it gives 15. It does not scan
// files, so long walks can call it repeatedly. t is passed by value, so the caller may use one
// variable for both arguments, and time is left alone when nothing is found.
bool VertexCacheFile::NextKnownTime(int32_t t, int32_t& time) const
{
    bool found = false;
    for (const VertexCacheChannel* c : channels_) {
        int32_t next = 0;
        if (c->NextTime(t, next) && (!found || next < time)) {
            time = next;
            found = true;
        }
    }
    return found;
}

bool VertexCacheFile::PreviousSampleTime(int32_t t, int32_t& time)
{
    ResolveChannelTimes();
    bool found = false;
    for (const VertexCacheChannel* c : channels_) {
        int32_t previous = 0;
        // The mirror of NextKnownTime: the largest of the channels' previous times wins.
        if (c->PreviousTime(t, previous) && (!found || previous > time)) {
            time = previous;
            found = true;
        }
    }
    return found;
}

bool VertexCacheFile::TimeRange(int32_t& start, int32_t& end) const
{
    if (channels_.IsEmpty())
        return false;
    // Channels without samples count here too, unlike in EarliestStart.
    start = channels_[0]->StartTime();
    end = channels_[0]->EndTime();
    for (const VertexCacheChannel* c : channels_) {
        start = std::min(start, c->StartTime());
        end = std::max(end, c->EndTime());
    }
    return true;
}

void VertexCacheFile::ClipTimeRange(int32_t start, int32_t end)
{
    // Bounds are moved inwards and not outwards: a channel from 0 to 100 clipped to 20 to 200
    // becomes 20 to 100. The data files are not touched.
    for (VertexCacheChannel* c : channels_) {
        if (c->StartTime() < start)
            c->SetStartTime(start);
        if (c->EndTime() > end)
            c->SetEndTime(end);
    }
}

bool VertexCacheFile::CopyChannelsTo(VertexCacheFile& other) const
{
    for (const VertexCacheChannel* c : channels_) {
        int index = 0;
        // Fails on a name the target already has, and the channels copied before it remain there.
        // Samples are not copied; CopySampleTo does that.
        if (!other.AddChannel(c->Name(), c->Interpretation(), c->DataType(), index))
            return false;
        VertexCacheChannel* copy = other.Channel(index);
        copy->SetSamplingType(c->SamplingType());
        copy->SetSamplingRate(c->SamplingRate());
        copy->SetStartTime(c->StartTime());
        copy->SetEndTime(c->EndTime());
        // Regular channels need no time list. Irregular times are copied as they stand, without a
        // scan for those still unknown.
        if (!c->IsRegular() && !copy->CopyTimesFrom(*c))
            return false;
    }
    for (const WideString& note : notes_)
        if (!other.AddNote(note))
            return false;
    return true;
}

// --- Files ---------------------------------------------------------------------------------

WideString VertexCacheFile::DescriptionPath() const
{
    // The folder is joined as it is, so one that is not empty has to end with its separator.
    WideString path(folder_);
    path.Append(baseName_).Append(u".xml");
    return path;
}

WideString VertexCacheFile::DataFileName() const
{
    WideString path(folder_);
    path.Append(baseName_).Append(u'.');
    // The IO's extension comes first. Without an IO the format decides, and a format other than
    // "mcx" gives "mc".
    if (io_)
        path.Append(io_->DataExtension());
    else
        path.Append(dataFormat_ == WideString(u"mcx") ? u"mcx" : u"mc");
    return path;
}

WideString VertexCacheFile::FrameFileName(int32_t t) const
{
    // Splits a time into a whole frame and the ticks left over. With 250 ticks per frame, 1100
    // gives Frame4Tick100 and 1000 gives Frame4. The same ticks per frame have to be set when the
    // files are looked up again.
    const int32_t frame = t / ticksPerFrame_;
    const int32_t tick = t - frame * ticksPerFrame_;
    WideString path(folder_);
    path.Append(baseName_).Append(kFrameWord).Append(Decimal(frame));
    if (tick > 0)
        path.Append(kTickWord).Append(Decimal(tick));
    path.Append(u'.');
    if (io_)
        path.Append(io_->DataExtension());
    else
        path.Append(dataFormat_ == WideString(u"mcx") ? u"mcx" : u"mc");
    return path;
}

bool VertexCacheFile::EarliestStart(int32_t& start) const
{
    bool found = false;
    for (const VertexCacheChannel* c : channels_) {
        // An empty channel has no sample, so its start must not pull the first file to a time
        // without data.
        if (c->IsEmpty())
            continue;
        if (!found || c->StartTime() < start)
            start = c->StartTime();
        found = true;
    }
    return found;
}

int VertexCacheFile::FileCount()
{
    // The description and the one data file.
    if (layout_ == kOneFile)
        return 2;
    if (layout_ != kOneFilePerFrame)
        return 0;
    ResolveChannelTimes();
    int32_t t = 0;
    if (!EarliestStart(t))
        return 0;
    // Starts with the description and the file of the earliest time, then adds one for each later
    // time: 0, 250 and 500 make 4. A time shared by several channels counts once.
    int64_t count = 2;
    // A regular channel with a small step and a wide range could keep this loop going for very
    // long; past the limit the answer is 0.
    for (int32_t next = 0; NextKnownTime(t, next); t = next)
        if (++count > kMaxWalkedTimes)
            return 0;
    return int(count);
}

bool VertexCacheFile::FileName(int n, WideString& name)
{
    if (n < 0 || (layout_ != kOneFile && layout_ != kOneFilePerFrame))
        return false;
    // File 0 is the description in both layouts.
    if (n == 0) {
        name = DescriptionPath();
        return true;
    }
    if (layout_ == kOneFile) {
        if (n != 1)
            return false;
        name = DataFileName();
        return true;
    }
    ResolveChannelTimes();
    int32_t t = 0;
    if (!EarliestStart(t))
        return false;
    // Tested before the walk below, so a huge n costs no steps.
    if (n > kMaxWalkedTimes)
        return false;
    // File 1 belongs to the earliest time and file n lies n - 1 steps further: with times 0, 250
    // and 500, n = 3 takes two steps to 500.
    for (int k = 1; k < n; ++k)
        if (!NextKnownTime(t, t))
            return false;
    name = FrameFileName(t);
    return true;
}

// --- Writing -------------------------------------------------------------------------------

bool VertexCacheFile::BeginFrame(int32_t t)
{
    if (!io_)
        return false;
    // An Open that fails falls through to the IsOpen test below. In the one-file layout nothing is
    // opened here, so the data file must be open already.
    if (layout_ == kOneFilePerFrame && io_->Open(FrameFileName(t)) &&
        !io_->WriteHeader(WideString(u"0.1"), t, t))
        return false;
    if (!io_->IsOpen())
        return false;
    // This group stays open for the channel data until EndFrame closes it.
    if (!io_->BeginGroupOfType(kIffMYCH))
        return false;
    // In one file each frame carries its time inside its group. A frame file has it in its header
    // and its name instead.
    return layout_ != kOneFile || io_->WriteTime(t);
}

// Bytes per element, with a vector as one element: 24 is three doubles, 12 three floats. 0 marks a
// type that has no array form here, which the interpolators refuse.
uint32_t VertexCacheFile::ElementBytes(int32_t dataType)
{
    switch (dataType) {
    case kCacheDoubleArray:
        return 8;
    case kCacheDoubleVectorArray:
        return 24;
    case kCacheInt32Array:
    case kCacheFloatArray:
        return 4;
    case kCacheFloatVectorArray:
        return 12;
    default:
        return 0;
    }
}

bool VertexCacheFile::WriteChannelData(int i, int32_t t, const void* data, uint32_t count)
{
    VertexCacheChannel* c = Channel(i);
    // The time is recorded before the file is touched, so a time the channel refuses writes
    // nothing.
    if (!c || !c->AddTime(t))
        return false;
    // With another layout the call records the time and writes no data.
    if (layout_ != kOneFile && layout_ != kOneFilePerFrame)
        return true;
    // The name goes in front of the data because readers find a channel in a frame by its name.
    // The frame must have been begun.
    if (!io_ || !io_->IsOpen() || !io_->WriteChannelName(c->Name()))
        return false;
    // count is in elements, so the vector types take three scalars from data for each.
    switch (c->DataType()) {
    case kCacheDoubleArray:
        return io_->WriteDoubleArray(static_cast<const double*>(data), count);
    case kCacheDoubleVectorArray:
        return io_->WriteDoubleVectorArray(static_cast<const double*>(data), count);
    case kCacheInt32Array:
        return io_->WriteInt32Array(static_cast<const int32_t*>(data), count);
    case kCacheFloatArray:
        return io_->WriteFloatArray(static_cast<const float*>(data), count);
    case kCacheFloatVectorArray:
        return io_->WriteFloatVectorArray(static_cast<const float*>(data), count);
    default:
        return false;
    }
}

bool VertexCacheFile::EndFrame()
{
    if (!io_ || !io_->IsOpen())
        return false;
    // The group is ended before the file is closed. Its result is kept so that a failure still
    // lets the Close below run.
    const bool ended = io_->File()->EndGroup() == 0;
    // A frame file is complete after its one frame; the single data file stays open for the next.
    if (layout_ == kOneFilePerFrame)
        return io_->Close() && ended;
    return ended;
}

// --- Reading -------------------------------------------------------------------------------

bool VertexCacheFile::EnterChannelFrame(int i, int32_t t)
{
    // A write-mode IO would truncate the frame file it opens.
    if (!io_ || io_->Mode() != VertexCacheFileIO::kRead)
        return false;
    // The single data file has to be open already, while the other layout opens the file for t
    // itself.
    if (layout_ == kOneFile) {
        int32_t found = 0;
        if (!io_->IsOpen() || !io_->SeekFrame(t, found))
            return false;
    } else if (layout_ == kOneFilePerFrame) {
        // The frame file stays open after the read: the next read of the same time (most
        // reads come in runs on one time) rewinds it instead of opening it again.
        if (!io_->Open(FrameFileName(t)))
            return false;
        if (!io_->NextFrame())
            return false;
    } else {
        return false;
    }
    // i must name a channel, which the callers check first. After a true result the caller has to
    // call LeaveChannelFrame; when the name is not found, the frame is left here.
    if (!io_->FindChannel(Channel(i)->Name())) {
        LeaveChannelFrame();
        return false;
    }
    return true;
}

void VertexCacheFile::LeaveChannelFrame()
{
    io_->LeaveFrame();
}

// Has to follow EnterChannelFrame and the read of the count. The buffer needs count times
// ElementBytes(type) bytes.
bool VertexCacheFile::ReadData(int32_t type, void* buffer, uint32_t count)
{
    switch (type) {
    case kCacheDoubleArray:
        return io_->ReadDoubleArray(static_cast<double*>(buffer), count);
    case kCacheDoubleVectorArray:
        return io_->ReadDoubleVectorArray(static_cast<double*>(buffer), count);
    case kCacheInt32Array:
        return io_->ReadInt32Array(static_cast<int32_t*>(buffer), count);
    case kCacheFloatArray:
        return io_->ReadFloatArray(static_cast<float*>(buffer), count);
    case kCacheFloatVectorArray:
        return io_->ReadFloatVectorArray(static_cast<float*>(buffer), count);
    default:
        return false;
    }
}

bool VertexCacheFile::ReadExact(int i, int32_t t, uint32_t expected, void* buffer, uint32_t& count)
{
    count = 0;
    VertexCacheChannel* c = Channel(i);
    // Turns away a time outside the channel's range before a file is opened or searched.
    if (!c || t < c->StartTime() || t > c->EndTime())
        return false;
    if (!EnterChannelFrame(i, t))
        return false;
    int32_t stored = 0;
    // The element count stands in a chunk of its own ahead of the data, so it is read first.
    bool ok = io_->ReadInt32Chunk(kIffSIZE, stored) && stored >= 0;
    if (ok) {
        // Set even when it differs from the caller's count, which lets ReadChannelData tell a
        // sample of another size from a missing one: 8 stored for 10 expected gives false with
        // count 8.
        count = uint32_t(stored);
        // A stored count other than the caller's is never read: leaving the frame skips it.
        ok = count == expected && ReadData(c->DataType(), buffer, count);
    }
    LeaveChannelFrame();
    return ok;
}

bool VertexCacheFile::ReadChannelData(int i, int32_t t, uint32_t expected, void* buffer, uint32_t& count)
{
    if (ReadExact(i, t, expected, buffer, count))
        return true;
    // A sample stored at t with another count is not interpolated over.
    if (count != 0 && count != expected)
        return false;
    // Reached when t has no sample for this channel or its data could not be read.
    return ReadInterpolated(i, t, expected, buffer, count);
}

bool VertexCacheFile::ReadInterpolated(int i, int32_t t, uint32_t expected, void* buffer, uint32_t& count)
{
    count = 0;
    VertexCacheChannel* c = Channel(i);
    // The times are resolved before the bounds and neighbours are used and before a frame is
    // entered, since the scan moves the IO.
    if (!c || c->InterpolationMode() == kInterpolationNone || !ResolveChannelTimesAt(i) || c->IsEmpty())
        return false;
    // At or beyond either end the edge sample is read as it is; nothing is extrapolated.
    if (t <= c->StartTime())
        return ReadExact(i, c->StartTime(), expected, buffer, count);
    if (t >= c->EndTime())
        return ReadExact(i, c->EndTime(), expected, buffer, count);
    int32_t prev = 0, next = 0;
    if (!c->PreviousTime(t, prev) || !c->NextTime(t, next))
        return false;
    // Set by the linear and cubic cases when one of the two enclosing samples cannot be read, as
    // opposed to a bad argument or a failed allocation.
    bool unreadable = false;
    bool ok = false;
    switch (c->InterpolationMode()) {
    case kInterpolationPrevious:
        ok = ReadExact(i, prev, expected, buffer, count);
        break;
    case kInterpolationNext:
        ok = ReadExact(i, next, expected, buffer, count);
        break;
    case kInterpolationLinear:
        ok = InterpolateLinear(i, t, prev, next, expected, buffer, unreadable);
        break;
    case kInterpolationCubic:
        ok = InterpolateCubic(i, t, prev, next, expected, buffer, unreadable);
        break;
    default:
        return false;
    }
    // The interpolators keep their counts to themselves, so a success has to be reported here.
    if (ok) {
        count = expected;
        return true;
    }
    // A neighbour the grid promises is missing: learn the real times from the data files.
    if (unreadable && c->IsRegular()) {
        // The retry scans for the real times if the channel has none. It happens at most once,
        // because the channel is no longer regular, and the new sampling type stays.
        c->SetSamplingType(VertexCacheChannel::kIrregular);
        return ReadInterpolated(i, t, expected, buffer, count);
    }
    return false;
}

bool VertexCacheFile::InterpolateLinear(int i, int32_t t, int32_t prev, int32_t next, uint32_t n, void* buffer,
                                        bool& unreadable)
{
    const int32_t type = ChannelDataType(i);
    const size_t bytes = size_t(n) * ElementBytes(type);
    // Refuses an empty request, a null buffer and a type without an element size before memory is
    // taken.
    if (n == 0 || !buffer || bytes == 0)
        return false;
    Scratch a(bytes), b(bytes);
    if (!a.Get() || !b.Get())
        return false;
    uint32_t got = 0;
    // Both samples go to scratch memory, so the caller's buffer is untouched if either is missing.
    if (!ReadExact(i, prev, n, a.Get(), got) || !ReadExact(i, next, n, b.Get(), got)) {
        unreadable = true;
        return false;
    }
    // The differences are taken in 64 bits because two int32 times can lie further apart than an
    // int32 holds. With prev 250, next 500 and t 300 the weight is 50 / 250 = 0.2.
    const double w = double(int64_t(t) - prev) / double(int64_t(next) - prev);
    const size_t m = Components(type, n);
    // Runs over scalars, so each part of a vector is blended by itself. Integer results are cut by
    // Store: halfway between 10 and 13 gives 11.5, stored as 11.
    for (size_t k = 0; k < m; ++k)
        Store(type, buffer, k, Load(type, a.Get(), k) * (1 - w) + Load(type, b.Get(), k) * w);
    return true;
}

bool VertexCacheFile::InterpolateCubic(int i, int32_t t, int32_t prev, int32_t next, uint32_t n, void* buffer,
                                       bool& unreadable)
{
    const VertexCacheChannel* c = Channel(i);
    const int32_t type = c->DataType();
    const size_t bytes = size_t(n) * ElementBytes(type);
    if (n == 0 || !buffer || bytes == 0)
        return false;
    Scratch s0(bytes), s1(bytes), s2(bytes), s3(bytes);
    if (!s0.Get() || !s1.Get() || !s2.Get() || !s3.Get())
        return false;
    uint32_t got = 0;
    // These two enclosing samples are required; the outer pair below is optional.
    if (!ReadExact(i, prev, n, s1.Get(), got) || !ReadExact(i, next, n, s2.Get(), got)) {
        unreadable = true;
        return false;
    }
    int32_t before = 0, after = 0;
    // An outer neighbour that does not exist or cannot be read is replaced by the nearer sample,
    // so the curve also works in the first and last interval. This does not count as unreadable.
    const void* p0 = c->PreviousTime(prev, before) && ReadExact(i, before, n, s0.Get(), got) ? s0.Get() : s1.Get();
    const void* p3 = c->NextTime(next, after) && ReadExact(i, after, n, s3.Get(), got) ? s3.Get() : s2.Get();
    const double w = double(int64_t(t) - prev) / double(int64_t(next) - prev);
    const size_t m = Components(type, n);
    for (size_t k = 0; k < m; ++k) {
        const double v0 = Load(type, p0, k), v1 = Load(type, s1.Get(), k), v2 = Load(type, s2.Get(), k),
                     v3 = Load(type, p3, k);
        // Double types are computed in double, the others in float. Integers pass through float
        // too, so values beyond 16777216 can lose their low digits.
        if (type == kCacheDoubleArray || type == kCacheDoubleVectorArray)
            Store(type, buffer, k, CatmullRomDouble(v0, v1, v2, v3, w));
        else
            Store(type, buffer, k, CatmullRomFloat(float(v0), float(v1), float(v2), float(v3), float(w)));
    }
    return true;
}

bool VertexCacheFile::ChannelPointCount(int i, int32_t t, uint32_t& count)
{
    count = 0;
    VertexCacheChannel* c = Channel(i);
    if (!c || !ResolveChannelTimesAt(i))
        return false;
    // Picks a stored time to ask: t itself, else the one before it, else the channel's start. With
    // samples at 250 and 500, t = 300 asks at 250.
    int32_t at = t;
    if (!c->HasTime(t) && !c->PreviousTime(t, at))
        at = c->StartTime();
    if (!EnterChannelFrame(i, at))
        return false;
    int32_t stored = 0;
    bool ok = io_->ReadInt32Chunk(kIffSIZE, stored) && stored >= 0;
    if (ok) {
        // The data chunk must hold exactly that many elements: a count is never trusted alone.
        IffChunkId tag;
        int32_t size = 0;
        // Computed in 64 bits so that a large count cannot wrap round and match a small chunk:
        // 4000 float vectors must come with 48000 bytes. CopySampleTo sizes its buffer by this
        // count.
        const uint64_t bytes = uint64_t(uint32_t(stored)) * ElementBytes(c->DataType());
        ok = io_->File()->ReadChunkHeader(tag, size) == kIffOk && size >= 0 && uint64_t(size) == bytes;
    }
    LeaveChannelFrame();
    // Set at the end, so a failed check leaves 0.
    if (ok)
        count = uint32_t(stored);
    return ok;
}

bool VertexCacheFile::HasChannelAt(int i, int32_t t)
{
    if (!Channel(i))
        return false;
    // Tests for the channel's name in the frame without reading its data. An IO in write mode
    // gives false here.
    if (!EnterChannelFrame(i, t))
        return false;
    LeaveChannelFrame();
    return true;
}

bool VertexCacheFile::CopySampleTo(int i, int32_t t, VertexCacheFile& other, int j, bool interpolate)
{
    VertexCacheChannel* c = Channel(i);
    // The types must match because the bytes are handed over without conversion.
    if (!c || !other.Channel(j) || other.ChannelDataType(j) != c->DataType())
        return false;
    int32_t at = t;
    // Looks back over the channels together. If the time found is not one of this channel's,
    // ChannelPointCount steps back to one that is.
    if (interpolate && !c->HasTime(t) && !PreviousSampleTime(t, at))
        return false;
    uint32_t n = 0;
    if (!ChannelPointCount(i, at, n))
        return false;
    // The extra byte keeps an empty sample from asking for zero bytes, for which Scratch gives
    // null and the copy would fail.
    Scratch data(size_t(n) * ElementBytes(c->DataType()) + 1);
    uint32_t got = 0;
    if (!data.Get())
        return false;
    const bool read = interpolate ? ReadChannelData(i, t, n, data.Get(), got) : ReadExact(i, t, n, data.Get(), got);
    // The sample is stored at t, even when its count came from an earlier time. The target's frame
    // has to be open for writing.
    return read && other.WriteChannelData(j, t, data.Get(), n);
}

// --- Sample times from the data files ------------------------------------------------------

bool VertexCacheFile::NeedsTimes(int i) const
{
    const VertexCacheChannel* c = Channel(i);
    // A channel that a scan finds in no frame still has no samples, so it stays pending and the
    // next query scans again.
    return c && !c->IsRegular() && c->SampleCount() == 0;
}

bool VertexCacheFile::ListFrameFileTimes(FbxDynArray<int32_t>& times)
{
    times.Clear();
    int32_t low = 0, high = 0;
    // The combined range of the channels bounds the times taken below; without channels there is
    // nothing to look for.
    if (!TimeRange(low, high))
        return false;
    FileHandle* folder = FileSystem::Get().OpenHandle(folder_.IsEmpty() ? WideString(u".") : folder_);
    if (!folder)
        return false;
    TypedArray<WideString> names;
    const bool listed = folder->List(names, false).Ok();
    // Deleted before the result is tested, so both ways out release it.
    FbxDelete(folder);
    if (!listed)
        return false;
    WideString prefix(baseName_);
    prefix.Append(kFrameWord);
    for (const WideString& entry : names) {
        if (entry == WideString(u".") || entry == WideString(u".."))
            continue;
        FilePath path(entry, u'/');
        const WideString base = path.BaseName();
        if (base.Length() < prefix.Length() || base.Substring(0, prefix.Length()) != prefix)
            continue;
        // Undoes FrameFileName: for the cache "run" with 250 ticks per frame, "runFrame4Tick100"
        // leaves "4Tick100", which gives frame 4, tick 100 and time 1100. Without a tick part the
        // ticks are 0.
        const WideString rest = base.Substring(prefix.Length());
        const uint32_t tick = rest.Find(kTickWord);
        const int64_t frame = LeadingNumber(tick == WideString::npos ? rest : rest.Substring(0, tick));
        const int64_t ticks = tick == WideString::npos ? 0 : LeadingNumber(rest.Substring(tick + kTickWord.Length()));
        // Computed in 64 bits, since a large frame number times the ticks can exceed int32. The
        // range test that follows makes the narrowing cast lossless.
        const int64_t time = frame * ticksPerFrame_ + ticks;
        if (time >= low && time <= high && times.Add(int32_t(time)) < 0)
            return false;
    }
    return true;
}

// Records t in every pending channel (sorted by name) that the current frame names: one walk
// over the frame, one binary search per name.
bool VertexCacheFile::AddFrameTimes(const FbxDynArray<int>& pending, int32_t t)
{
    WideString name;
    while (io_->NextChannelName(name)) {
        // Needs pending sorted by the same name order, which PendingChannels provides.
        const int* it = std::lower_bound(pending.begin(), pending.end(), name,
                                         [&](int index, const WideString& n) { return Channel(index)->Name() < n; });
        // lower_bound gives the first name that is not smaller, so equality has to be tested.
        // Names that are not pending are passed over.
        if (it != pending.end() && Channel(*it)->HasName(name) && !Channel(*it)->AddTime(t))
            return false;
    }
    return true;
}

bool VertexCacheFile::ResolvePending(const FbxDynArray<int>& pending)
{
    // With nothing to find no IO is needed, so queries on regular channels also work while
    // writing.
    if (pending.IsEmpty())
        return true;
    if (!io_ || io_->Mode() != VertexCacheFileIO::kRead)
        return false;
    if (layout_ == kOneFile) {
        // The scan has to start at the first frame, wherever earlier reads left the file.
        if (!io_->IsOpen() || !io_->Reopen())
            return false;
        bool ok = true;
        while (ok && io_->NextFrame()) {
            int32_t t = 0;
            // The scan ends at the first frame without a time.
            if (!io_->ReadTime(t)) {
                io_->LeaveFrame();
                break;
            }
            // A failure ends the loop, but the frame is still left and the file reopened.
            ok = AddFrameTimes(pending, t);
            io_->LeaveFrame();
        }
        // Back to the start for the reads that follow.
        return io_->Reopen() && ok;
    }
    if (layout_ != kOneFilePerFrame)
        return false;
    FbxDynArray<int32_t> times;
    if (!ListFrameFileTimes(times))
        return false;
    for (int32_t t : times) {
        // A file that cannot be opened is skipped, so the others still supply their times.
        if (!io_->Open(FrameFileName(t)))
            continue;
        // A file without a frame adds no time and is not an error.
        const bool ok = !io_->NextFrame() || AddFrameTimes(pending, t);
        if (!ok)
            return false;
    }
    return true;
}

// The channels of `only` (or all, for -1) that need their times from the files, by name.
bool VertexCacheFile::PendingChannels(int only, FbxDynArray<int>& pending) const
{
    pending.Clear();
    for (int i = 0; i < channels_.GetCount(); ++i)
        if ((only < 0 || i == only) && NeedsTimes(i) && pending.Add(i) < 0)
            return false;
    // This order is what the binary search in AddFrameTimes relies on.
    std::sort(pending.begin(), pending.end(), [&](int a, int b) { return Channel(a)->Name() < Channel(b)->Name(); });
    return true;
}

bool VertexCacheFile::ResolveChannelTimesAt(int i)
{
    if (!Channel(i))
        return false;
    FbxDynArray<int> pending;
    // For a regular channel, or one whose times are known, pending stays empty and this succeeds
    // without touching a file, so queries can call it each time.
    return PendingChannels(i, pending) && ResolvePending(pending);
}

bool VertexCacheFile::ResolveChannelTimes()
{
    FbxDynArray<int> pending;
    // Handles the pending channels in one pass over the files instead of one pass per channel.
    return PendingChannels(-1, pending) && ResolvePending(pending);
}
