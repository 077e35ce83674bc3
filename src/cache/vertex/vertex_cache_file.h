#pragma once
// VertexCacheFile: the in-memory model of one MC cache, an XML description and its IFF data
// files (one data file, or one per sampled time). It owns the channels, names the files,
// writes samples frame by frame and reads a channel's sample at any time: the stored one, or
// one interpolated from the stored neighbours. No sample values are kept in memory.

#include "cache/iff/cache_file_iff_io.h"
#include "cache/vertex/vertex_cache_channel.h"

#include <cstdint>

class VertexCacheFile {
public:
    enum Layout : int32_t { kLayoutUnset = 0, kOneFile = 1, kOneFilePerFrame = 2 };
    static constexpr int32_t kDefaultTicksPerFrame = 250;
    // Frame-file counts and walks over sample times stop here: a described grid may claim far
    // more times than any folder holds.
    static constexpr int64_t kMaxWalkedTimes = int64_t(1) << 20;

    static VertexCacheFile* Create();
    void AddReference() { ++references_; }
    void Release();

    VertexCacheFile(const VertexCacheFile&) = delete;
    VertexCacheFile& operator=(const VertexCacheFile&) = delete;

    // --- Set-up -------------------------------------------------------------------------
    void SetFolder(const WideString& folder) { folder_ = folder; }
    const WideString& Folder() const { return folder_; }
    void SetBaseName(const WideString& name) { baseName_ = name; }
    const WideString& BaseName() const { return baseName_; }
    int32_t Layout() const { return layout_; }
    void SetLayout(int32_t layout) { layout_ = layout; }
    const WideString& DataFormat() const { return dataFormat_; }
    void SetDataFormat(const WideString& format) { dataFormat_ = format; }
    int32_t TicksPerFrame() const { return ticksPerFrame_; }
    // Frame-file names divide by it: 0 or less is refused.
    bool SetTicksPerFrame(int32_t ticks);
    // Takes the IO object (the one it replaces is closed and destroyed).
    void SetIO(CacheFileIffIO* io);
    CacheFileIffIO* IO() const { return io_; }
    // Installs a new IO object and resolves every channel's times; layout 2 only.
    bool ReplaceIO(CacheFileIffIO* io);

    [[nodiscard]] bool ReadDescription(const WideString& baseName, const WideString& folder);
    // Closes a data file open for writing first, so a failed close is reported here.
    [[nodiscard]] bool WriteDescription();

    // --- Notes --------------------------------------------------------------------------
    bool AddNote(const WideString& note) { return notes_.Add(note) >= 0; }
    int NoteCount() const { return notes_.GetCount(); }
    WideString Note(int i) const { return i >= 0 && i < notes_.GetCount() ? notes_[i] : WideString(); }

    // --- Channels -----------------------------------------------------------------------
    bool AddChannel(const WideString& name, const WideString& interpretation, int32_t dataType, int& index);
    int ChannelCount() const { return channels_.GetCount(); }
    int FindChannel(const WideString& name) const;
    VertexCacheChannel* Channel(int i) const { return i >= 0 && i < channels_.GetCount() ? channels_[i] : nullptr; }
    WideString ChannelName(int i) const;
    WideString ChannelInterpretation(int i) const;
    int32_t ChannelDataType(int i) const;
    bool IsChannelRegular(int i) const;
    bool ChannelSamplingRate(int i, int32_t& rate) const;
    int32_t ChannelStartTime(int i) const;
    int32_t ChannelEndTime(int i) const;
    int32_t ChannelInterpolation(int i) const;
    bool SetChannelInterpolation(int i, int32_t mode);
    // Setting irregular resolves the channel's times from the data files.
    bool SetChannelSamplingType(int i, int32_t type);
    int ChannelSampleCount(int i);
    bool ChannelSampleTime(int i, int n, int32_t& time);
    bool NextChannelSampleTime(int i, int32_t t, int32_t& time);
    bool NextSampleTime(int32_t t, int32_t& time);
    bool PreviousSampleTime(int32_t t, int32_t& time);
    bool TimeRange(int32_t& start, int32_t& end) const;
    void ClipTimeRange(int32_t start, int32_t end);
    // Copies every channel description and the notes; false at the first name present there.
    bool CopyChannelsTo(VertexCacheFile& other) const;

    // --- Files --------------------------------------------------------------------------
    int FileCount();
    bool FileName(int n, WideString& name);
    WideString DescriptionPath() const;
    WideString DataFileName() const;
    WideString FrameFileName(int32_t t) const;

    // --- Writing ------------------------------------------------------------------------
    [[nodiscard]] bool BeginFrame(int32_t t);
    [[nodiscard]] bool WriteChannelData(int i, int32_t t, const void* data, uint32_t count);
    // False when the frame group cannot be finished or, in layout 2, the frame file closed.
    [[nodiscard]] bool EndFrame();

    // --- Reading ------------------------------------------------------------------------
    // The sample at t, stored or interpolated, into buffer (expected elements); count
    // receives the stored element count. A count that differs delivers nothing.
    bool ReadChannelData(int i, int32_t t, uint32_t expected, void* buffer, uint32_t& count);
    bool ReadExact(int i, int32_t t, uint32_t expected, void* buffer, uint32_t& count);
    bool ReadInterpolated(int i, int32_t t, uint32_t expected, void* buffer, uint32_t& count);
    // Element count of the channel's sample at t (or the latest before it, or its first);
    // refused when the data chunk that follows cannot hold that many elements.
    bool ChannelPointCount(int i, int32_t t, uint32_t& count);
    bool HasChannelAt(int i, int32_t t);
    bool ResolveChannelTimes();
    bool ResolveChannelTimesAt(int i);
    // Copies channel i's sample at t into channel j of another file (same data type).
    bool CopySampleTo(int i, int32_t t, VertexCacheFile& other, int j, bool interpolate);

    // Bytes of one element of a data type; 0 for a type without data chunk.
    static uint32_t ElementBytes(int32_t dataType);

protected:
    VertexCacheFile() = default;
    virtual ~VertexCacheFile();

private:
    bool NeedsTimes(int i) const;
    // The earliest time after t over all channels, as far as their times are known.
    bool NextKnownTime(int32_t t, int32_t& time) const;
    bool ListFrameFileTimes(FbxDynArray<int32_t>& times);
    bool PendingChannels(int only, FbxDynArray<int>& pending) const;
    bool ResolvePending(const FbxDynArray<int>& pending);
    bool AddFrameTimes(const FbxDynArray<int>& pending, int32_t t);
    bool EarliestStart(int32_t& start) const;
    // Positions on the frame of t and on the channel's SIZE chunk (reads the count). A frame
    // file opened for it stays open until another file is opened or the IO is closed.
    bool EnterChannelFrame(int i, int32_t t);
    void LeaveChannelFrame();
    bool ReadData(int32_t type, void* buffer, uint32_t count);
    bool InterpolateLinear(int i, int32_t t, int32_t prev, int32_t next, uint32_t n, void* buffer, bool& unreadable);
    bool InterpolateCubic(int i, int32_t t, int32_t prev, int32_t next, uint32_t n, void* buffer, bool& unreadable);

    CacheFileIffIO* io_ = nullptr;
    int32_t layout_ = kLayoutUnset;
    WideString folder_;
    WideString baseName_;
    WideString dataFormat_{u"mcc"};
    int32_t ticksPerFrame_ = kDefaultTicksPerFrame;
    FbxDynArray<WideString> notes_;
    FbxDynArray<VertexCacheChannel*> channels_;
    int32_t references_ = 0;
};
