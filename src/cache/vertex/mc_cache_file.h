#pragma once
// McCacheFile: the MC back end of FbxCache, a thin adapter over one VertexCacheFile that
// takes and hands back NUL-terminated UTF-8 texts. Texts handed out are new FbxMemAlloc
// blocks the caller frees. Every operation answers false, 0 or null on failure.

#include <cstdint>

class VertexCacheFile;

class McCacheFile {
public:
    McCacheFile();
    McCacheFile(const McCacheFile&) = delete;
    McCacheFile& operator=(const McCacheFile&) = delete;
    virtual ~McCacheFile();

    // layoutFlag 0: one data file; 1: one file per frame. dataFormat "mcc" or "mcx".
    [[nodiscard]] bool Create(const char* folder, const char* baseName, int layoutFlag, const char* dataFormat,
                              int32_t ticksPerFrame);
    [[nodiscard]] bool OpenRead(const char* baseName, const char* folder);
    bool AddChannel(const char* name, const char* interpretation, int32_t dataType, int& index);
    [[nodiscard]] bool BeginFrame(int32_t time);
    [[nodiscard]] bool WriteChannelData(int index, int32_t time, const void* data, uint32_t count);
    [[nodiscard]] bool EndFrame();
    // Written last: also closes a data file still open for writing and reports its close.
    [[nodiscard]] bool WriteDescription();
    bool ResolveSampleTimes(bool enable);

    int ChannelCount() const;
    bool FindChannel(const char* name, int& index) const;
    bool ChannelName(int index, char*& text) const;
    bool ChannelInterpretation(int index, char*& text) const;
    bool ChannelDataType(int index, int32_t& type) const;
    bool ChannelStartTime(int index, int32_t& time) const;
    bool ChannelEndTime(int index, int32_t& time) const;
    bool IsChannelRegular(int index) const;
    bool ChannelSamplingRate(int index, int32_t& rate) const;
    int ChannelSampleCount(int index);
    bool ChannelSampleTime(int index, int n, int32_t& time);
    bool NextChannelSampleTime(int index, int32_t time, int32_t& next);
    bool NextSampleTime(int32_t time, int32_t& next);
    int FileCount();
    bool FileName(int n, char*& text);
    bool IsOneFilePerFrame() const;
    int32_t TicksPerFrame() const;
    // count: in, the elements the buffer holds; out, the elements stored. A stored count that
    // differs delivers nothing.
    bool ReadChannelData(int index, int32_t time, uint32_t& count, void* buffer);
    bool ChannelPointCount(int index, int32_t time, uint32_t& count);

    bool Folder(char*& text) const;
    bool BaseName(char*& text) const;
    // An opened one-file-per-frame cache gets a write-mode IO for its data format.
    bool OpenForWriting();
    bool CopySampleTo(int index, int32_t time, McCacheFile& other, int otherIndex, bool interpolate);
    bool ReservedQuery1() const { return false; }
    bool ReservedQuery2() const { return false; }
    bool ReservedQuery3() const { return false; }

    VertexCacheFile* File() const { return file_; }

private:
    VertexCacheFile* file_;
};
