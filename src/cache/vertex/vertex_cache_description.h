#pragma once
// VertexCacheDescription: the XML file that describes an MC cache (layout, data format, time
// base, version, notes and channels). A transient object: built, filled and written, or built,
// read and copied out by the cache file object.

#include "cache/support/wide_string.h"

#include <cstdint>

struct CacheChannelInfo {
    using FbxRelocatable = void;
    WideString name;
    int32_t dataType = 0;
    WideString interpretation;
    int32_t samplingType = 0;
    int32_t samplingRate = 0;
    int32_t startTime = 0;
    int32_t endTime = 0;
};

// Element and attribute names of the description file.
inline constexpr char kCacheRootName[] = "Ridereru_Cache_File";
inline constexpr char kCacheRootAltName[] = "Zuvoror_Cache_File";
inline constexpr char kCacheTypeElement[] = "cacheType";
inline constexpr char kCacheTimeElement[] = "time";
inline constexpr char kCacheTimePerFrameElement[] = "cacheTimePerFrame";
inline constexpr char kCacheVersionElement[] = "cacheVersion";
inline constexpr char kCacheExtraElement[] = "extra";
inline constexpr char kCacheChannelsElement[] = "Channels";

class VertexCacheDescription {
public:
    enum CacheType : int32_t { kOneFile = 1, kOneFilePerFrame = 2 };
    // Used when a description has no time per frame.
    static constexpr int32_t kDefaultTicksPerFrame = 250;

    explicit VertexCacheDescription(const WideString& fileName) : fileName_(fileName) {}
    VertexCacheDescription(const VertexCacheDescription&) = delete;
    VertexCacheDescription& operator=(const VertexCacheDescription&) = delete;
    virtual ~VertexCacheDescription() = default;

    // False for a file that cannot be read or parsed, a wrong root, a missing required
    // attribute, a number that is not exactly one, a time per frame of 0 or less, or a regular
    // channel whose range spans more than one time with a rate of 0 or less.
    [[nodiscard]] bool Read();
    // False when a value cannot be written (cache type, sampling type) or the file cannot be
    // saved completely.
    [[nodiscard]] bool Write();

    int32_t CacheType() const { return cacheType_; }
    void SetCacheType(int32_t type) { cacheType_ = type; }
    const WideString& DataFormat() const { return dataFormat_; }
    void SetDataFormat(const WideString& format) { dataFormat_ = format; }
    const WideString& Version() const { return version_; }
    void SetVersion(const WideString& version) { version_ = version; }
    void SetTimeRange(int32_t start, int32_t end);
    bool HasTimeRange() const { return hasTimeRange_; }
    int32_t TimeRangeStart() const { return rangeStart_; }
    int32_t TimeRangeEnd() const { return rangeEnd_; }
    void SetTimePerFrame(int32_t ticks) { timePerFrame_ = ticks; }
    int32_t TimePerFrame() const { return timePerFrame_; }

    bool AddExtra(const WideString& note) { return extras_.Add(note) >= 0; }
    int ExtraCount() const { return extras_.GetCount(); }
    WideString Extra(int i) const { return i >= 0 && i < extras_.GetCount() ? extras_[i] : WideString(); }

    bool AddChannel(const WideString& name, int32_t dataType, const WideString& interpretation, int32_t samplingType,
                    int32_t rate, int32_t start, int32_t end);
    int ChannelCount() const { return channels_.GetCount(); }
    WideString ChannelName(int i) const { return Valid(i) ? channels_[i].name : WideString(); }
    // i must be valid.
    const WideString& ChannelNameRef(int i) const { return channels_[i].name; }
    int32_t ChannelDataType(int i) const { return Valid(i) ? channels_[i].dataType : 0; }
    WideString ChannelInterpretation(int i) const { return Valid(i) ? channels_[i].interpretation : WideString(); }
    int32_t ChannelSamplingType(int i) const { return Valid(i) ? channels_[i].samplingType : 1; }
    int32_t ChannelSamplingRate(int i) const { return Valid(i) ? channels_[i].samplingRate : -1; }
    int32_t ChannelStartTime(int i) const { return Valid(i) ? channels_[i].startTime : -1; }
    int32_t ChannelEndTime(int i) const { return Valid(i) ? channels_[i].endTime : -1; }

    static const char* DataTypeName(int32_t type);
    static int32_t DataTypeFromName(const char* name);

private:
    bool Valid(int i) const { return i >= 0 && i < channels_.GetCount(); }

    WideString fileName_;
    FbxDynArray<CacheChannelInfo> channels_;
    WideString version_;
    FbxDynArray<WideString> extras_;
    int32_t cacheType_ = kOneFilePerFrame;
    int32_t rangeStart_ = 0;
    int32_t rangeEnd_ = 0;
    int32_t timePerFrame_ = kDefaultTicksPerFrame;
    bool hasTimeRange_ = false;
    WideString dataFormat_{u"mcc"};
};
