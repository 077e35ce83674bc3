#pragma once
// FbxCache: one vertex-cache file set seen from the scene. Two string properties name the
// files, "CacheFileType" says which back end reads them: 1 a PC2 point cache, 2 an MC cache
// (XML description with IFF data files), 3 an Alembic archive (read only). Every operation
// that takes a status clears it first and leaves a fixed message there on failure.
//
// Scene time is FbxTimeValue ticks; cache time is 6000 ticks a second.

#include "foundation/text.h"
#include "foundation/time.h"
#include "object/object.h"

#include <cstdint>

class AlembicCacheReader;
class FbxReturnStatus;
class McCacheFile;
class Pc2CacheFile;

class FbxCache : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCache, FbxObject)
public:
    enum FileFormat : int32_t { eUnknownFileFormat = 0, ePointCachePc2 = 1, eMcCache = 2, eAlembic = 3 };
    enum FileLayout : int32_t { eOneFile = 0, eOneFilePerFrame = 1 };
    enum SamplingType : int32_t { eSamplingRegular = 0, eSamplingIrregular = 1 };

    static int32_t SceneToCacheTicks(int64_t ticks) { return static_cast<int32_t>(ticks * 6 / 46186158); }
    static int64_t CacheToSceneTicks(int32_t ticks) { return static_cast<int64_t>(ticks) * 46186158 / 6; }

    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    void ConstructProperties(bool forTemplate) override;
    FbxObject& Copy(const FbxObject& source) override;

    bool SetFileType(int32_t type, FbxReturnStatus* status = nullptr);
    int32_t GetFileType() const;
    bool SetFileNames(const char* name, const char* absoluteName, FbxReturnStatus* status = nullptr);
    bool GetFileNames(FbxText& name, FbxText& absoluteName) const;

    bool OpenForRead(FbxReturnStatus* status = nullptr);
    bool OpenForWrite(int32_t fileCount, double frameRate, const char* channelName, int32_t use64Bit,
                      int32_t dataType, const char* interpretation, FbxReturnStatus* status = nullptr);
    bool OpenPointCacheForWrite(double startFrame, double frameRate, uint32_t sampleCount, uint32_t pointCount,
                                FbxReturnStatus* status = nullptr);
    bool IsOpen(FbxReturnStatus* status = nullptr) const;
    bool Close(FbxReturnStatus* status = nullptr);

    double GetFrameRate(FbxReturnStatus* status = nullptr) const;
    FbxTimeValue GetTimePerFrame(FbxTimeValue& out) const;
    int32_t GetChannelCount(FbxReturnStatus* status = nullptr) const;
    bool GetChannelName(int32_t index, FbxText& name, FbxReturnStatus* status = nullptr) const;
    int32_t GetChannelIndex(const char* name, FbxReturnStatus* status = nullptr) const;
    bool GetChannelDataType(int32_t index, int32_t& type, FbxReturnStatus* status = nullptr) const;
    bool GetChannelInterpretation(int32_t index, FbxText& text, FbxReturnStatus* status = nullptr) const;
    bool GetChannelSamplingType(int32_t index, int32_t& type, FbxReturnStatus* status = nullptr) const;
    bool GetChannelSamplingRate(int32_t index, FbxTimeValue& rate, FbxReturnStatus* status = nullptr) const;
    bool GetChannelSampleCount(int32_t index, uint32_t& count, FbxReturnStatus* status = nullptr) const;
    uint32_t GetSampleCount(int32_t index, FbxReturnStatus* status = nullptr) const;
    bool GetSampleTime(int32_t index, uint32_t sample, FbxTimeValue& time, FbxReturnStatus* status = nullptr) const;
    bool GetChannelTimeRange(int32_t index, FbxTimeValue& start, FbxTimeValue& end,
                             FbxReturnStatus* status = nullptr) const;
    bool GetChannelPointCount(int32_t index, FbxTimeValue time, uint32_t& count,
                              FbxReturnStatus* status = nullptr) const;
    bool GetNextTimeWithData(FbxTimeValue time, FbxTimeValue& next, int32_t channelIndex = -1,
                             FbxReturnStatus* status = nullptr) const;
    bool GetFileLayout(int32_t& layout, FbxReturnStatus* status = nullptr) const;
    int32_t GetDataFileCount(FbxReturnStatus* status = nullptr) const;
    bool GetDataFileName(int32_t index, FbxText& name, FbxText& absoluteName, FbxReturnStatus* status = nullptr) const;
    bool ResolveSampleTimes(bool enable, FbxReturnStatus* status = nullptr);

    // ---- Sample values (cache_samples.cpp) ----
    // One channel at one time into a buffer the cache owns (valid until the next fetch, close
    // or destruction), as floats; count is components × elements. values may be null to ask
    // for the count only.
    bool GetSampleData(FbxTimeValue time, float** values, uint32_t* count, int32_t channelIndex,
                       FbxReturnStatus* status = nullptr);
    bool AddChannel(const char* name, const char* interpretation, int32_t dataType, int32_t& index,
                    FbxReturnStatus* status = nullptr);
    bool Read(int32_t index, FbxTimeValue time, double* values, uint32_t elementCount,
              FbxReturnStatus* status = nullptr);
    bool Read(int32_t index, FbxTimeValue time, float* values, uint32_t elementCount,
              FbxReturnStatus* status = nullptr);
    bool Read(int32_t index, FbxTimeValue time, int32_t* values, uint32_t elementCount,
              FbxReturnStatus* status = nullptr);
    bool BeginWriteAt(FbxTimeValue time, FbxReturnStatus* status = nullptr);
    bool Write(int32_t index, FbxTimeValue time, const double* values, uint32_t elementCount,
               FbxReturnStatus* status = nullptr);
    bool Write(int32_t index, FbxTimeValue time, const float* values, uint32_t elementCount,
               FbxReturnStatus* status = nullptr);
    bool Write(int32_t index, FbxTimeValue time, const int32_t* values, uint32_t elementCount,
               FbxReturnStatus* status = nullptr);
    bool EndWriteAt(FbxReturnStatus* status = nullptr);
    uint32_t GetPointCacheSampleCount(FbxReturnStatus* status = nullptr) const;
    uint32_t GetPointCacheValueCount(FbxReturnStatus* status = nullptr) const;
    double GetPointCacheStartFrame(FbxReturnStatus* status = nullptr) const;
    bool ReadPointCache(uint32_t sample, double* values, uint32_t pointCount, FbxReturnStatus* status = nullptr);
    bool WritePointCache(uint32_t sample, const double* values, FbxReturnStatus* status = nullptr);
    bool ConvertFromPC2ToMC(int32_t fileCount, double frameRate, int32_t use64Bit, FbxReturnStatus* status = nullptr);
    bool ConvertFromMCToPC2(double frameRate, int32_t channelIndex, FbxReturnStatus* status = nullptr);

    FbxPropertyT<FbxText> CacheFileName;
    FbxPropertyT<FbxText> CacheAbsoluteFileName;
    FbxPropertyT<int32_t> CacheFileType;

protected:
    FbxCache(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    struct OpenState {
        int32_t mode = 0; // 0 read, 1 write
        float* pointBuffer = nullptr;
        int32_t pointBufferSize = 0;
        bool writing = false;
        McCacheFile* mc = nullptr;
        Pc2CacheFile* pc2 = nullptr;
        AlembicCacheReader* alembic = nullptr;
    };

    bool Open(int32_t mode, int32_t fileCount, double frameRate, const char* channelName, const char* interpretation,
              uint32_t pc2Samples, uint32_t pc2Points, double pc2StartFrame, FbxReturnStatus* status,
              int32_t dataType, int32_t use64Bit);
    void ReleaseHandles();
    // The MC handle, or null with the message of a wrong format or a cache not open.
    McCacheFile* McFor(FbxReturnStatus* status) const;
    // McFor, and index names one of its channels (else IndexOutOfRange).
    McCacheFile* McChannelFor(int32_t index, FbxReturnStatus* status) const;
    bool HasHandle() const;

    // Sizes the sample buffer (and the float buffer when convert or one exists) for a fetch.
    bool SizeSampleBuffer(uint32_t elementSize, uint32_t components, uint32_t elements, bool convert);
    void ReleaseSampleBuffers();
    // The MC handle opened in the given mode, or null with the message why not.
    McCacheFile* McOpenedFor(int32_t mode, FbxReturnStatus* status) const;
    Pc2CacheFile* Pc2OpenedFor(int32_t mode, FbxReturnStatus* status) const;
    // Source file of a conversion: the absolute name itself, or the candidate from the
    // relative name; out names are cleaned of backslashes.
    bool ConversionSource(const char* extension, FbxText& absolute, FbxText& folder, FbxReturnStatus* status) const;

    OpenState state_;
    unsigned char* sampleBuffer_ = nullptr;
    uint32_t valueCount_ = 0;
    uint32_t capacity_ = 0;
    uint32_t elementSize_ = 0;
    uint32_t components_ = 0;
    uint32_t elements_ = 0;
    float* floatBuffer_ = nullptr;
    uint32_t floatCapacity_ = 0;
};
