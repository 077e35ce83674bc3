#pragma once
// The cache's view of one IFF data file at a time: header group ("CACH"), frame groups
// ("MYCH") and the chunks of a channel's samples. Every failure is a false (or 0) result;
// the IFF layer's status codes are not passed on.

#include "cache/iff/iff_file.h"
#include "cache/support/wide_string.h"

#include <cstdint>

class VertexCacheFileIO {
public:
    enum Mode : int32_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

    explicit VertexCacheFileIO(int32_t mode) : mode_(mode) {}
    VertexCacheFileIO(const VertexCacheFileIO&) = delete;
    VertexCacheFileIO& operator=(const VertexCacheFileIO&) = delete;
    virtual ~VertexCacheFileIO() = default;

    virtual bool Open(const WideString& name) = 0;
    // False when what was written did not all reach the file.
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool ReadHeader() = 0;
    virtual bool WriteHeader(const WideString& version, int32_t start, int32_t end) = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual bool NextFrame() = 0;
    virtual void LeaveFrame() = 0;
    virtual bool WriteTime(int32_t time) = 0;
    virtual bool ReadTime(int32_t& time) = 0;
    virtual bool SeekFrame(int32_t time, int32_t& found) = 0;
    virtual bool ReadFrameTime(int32_t& time) = 0;
    virtual int32_t ReadCount() = 0;
    virtual bool WriteDoubleArray(const double* values, uint32_t count) = 0;
    virtual bool ReadDoubleArray(double* buffer, uint32_t count) = 0;
    virtual bool WriteFloatArray(const float* values, uint32_t count) = 0;
    virtual bool ReadInt32Array(int32_t* buffer, uint32_t count) = 0;
    virtual bool WriteInt32Array(const int32_t* values, uint32_t count) = 0;
    virtual bool ReadFloatArray(float* buffer, uint32_t count) = 0;
    virtual bool WriteDoubleVectorArray(const double* values, uint32_t count) = 0;
    virtual bool ReadDoubleVectorArray(double* buffer, uint32_t count) = 0;
    virtual bool WriteFloatVectorArray(const float* values, uint32_t count) = 0;
    virtual bool ReadFloatVectorArray(float* buffer, uint32_t count) = 0;
    virtual bool WriteChannelName(const WideString& name) = 0;
    virtual bool FindChannel(const WideString& name) = 0;
    virtual bool ReadChannelName(WideString& name) = 0;
    virtual bool Reopen() = 0;
    virtual WideString DataExtension() const = 0;
    // Nothing calls these three.
    virtual bool ReservedOperation1() { return false; }
    virtual bool ReservedOperation2() { return false; }
    virtual bool ReservedOperation3() { return false; }

    int32_t StartTime() const { return startTime_; }
    int32_t EndTime() const { return endTime_; }
    const WideString& Version() const { return version_; }
    int32_t Mode() const { return mode_; }

protected:
    int32_t startTime_ = 0;
    int32_t endTime_ = 0;
    WideString version_;
    int32_t mode_ = kRead;
};

class CacheFileIffIO : public VertexCacheFileIO {
public:
    // "mcc": 32-bit files ("FOR4"); "mcx": 64-bit ("FOR8"); any other format: chosen by
    // the first four bytes of the first file opened.
    CacheFileIffIO(int32_t mode, const WideString& dataFormat);
    ~CacheFileIffIO() override;

    bool Open(const WideString& name) override;
    bool Close() override;
    bool IsOpen() const override { return file_ && file_->IsOpen(); }
    bool ReadHeader() override;
    bool WriteHeader(const WideString& version, int32_t start, int32_t end) override;
    void BeginFrame() override;
    void EndFrame() override;
    bool NextFrame() override;
    void LeaveFrame() override;
    bool WriteTime(int32_t time) override { return WriteInt32Chunk(kIffTIME, time); }
    bool ReadTime(int32_t& time) override { return ReadInt32Chunk(kIffTIME, time); }
    bool SeekFrame(int32_t time, int32_t& found) override;
    bool ReadFrameTime(int32_t& time) override { return ReadTime(time); }
    int32_t ReadCount() override;
    bool WriteDoubleArray(const double* values, uint32_t count) override;
    bool ReadDoubleArray(double* buffer, uint32_t count) override;
    bool WriteFloatArray(const float* values, uint32_t count) override;
    bool ReadInt32Array(int32_t* buffer, uint32_t count) override;
    bool WriteInt32Array(const int32_t* values, uint32_t count) override;
    bool ReadFloatArray(float* buffer, uint32_t count) override;
    bool WriteDoubleVectorArray(const double* values, uint32_t count) override;
    bool ReadDoubleVectorArray(double* buffer, uint32_t count) override;
    bool WriteFloatVectorArray(const float* values, uint32_t count) override;
    bool ReadFloatVectorArray(float* buffer, uint32_t count) override;
    bool WriteChannelName(const WideString& name) override;
    bool FindChannel(const WideString& name) override;
    bool ReadChannelName(WideString& name) override;
    bool Reopen() override;
    WideString DataExtension() const override;

    // Offered besides the operations above; nothing in the cache calls them.
    bool WriteInt3(int32_t value);
    bool ReadInt3(int32_t& value) { return ReadInt32Chunk(kIffINT3, value); }
    bool WriteInt32Chunk(const IffChunkId& tag, int32_t value);
    bool ReadInt32Chunk(const IffChunkId& tag, int32_t& value);
    bool WriteBool(bool value);
    bool ReadBool(bool& value);
    bool BeginGroupOfType(const IffChunkId& type);
    bool WriteTextChunk(const IffChunkId& tag, const WideString& text);
    bool NextIsGroup();
    // The name of the next channel in the frame (other chunks are passed over); false at the
    // frame's end.
    bool NextChannelName(WideString& name);

    IffFileBase* File() const { return file_; }

private:
    bool ReadTextChunk(const IffChunkId& tag, WideString& text, bool* atEnd);
    bool WriteArray(const IffChunkId& tag, const void* values, uint32_t count, uint32_t elementBytes, uint32_t perElement);
    bool ReadArray(const IffChunkId& tag, void* buffer, uint32_t count, uint32_t elementBytes, uint32_t perElement);

    // Where each frame group of the open file starts, for the frames passed so far: a
    // contiguous run from the first frame, so random reads never rescan the file.
    struct FrameMark {
        using FbxRelocatable = void;
        int32_t time;
        int32_t offset;
        bool timed;
    };
    bool EnterFrameAt(int32_t offset);
    // Back to the start of the file open for reading, header read again, without closing it
    // while its name still leads to it unchanged; otherwise as OpenAgain.
    bool Rewind();
    // As Rewind, without looking at the file on disk first.
    bool RewindAsOpened();
    // The current file closed and opened again by its name (read mode), header read, nothing
    // indexed.
    bool OpenAgain();
    // Read mode, before another file is opened: an open current file joins the kept ones, and
    // the file object for the name (a kept one, open already, or a closed one) becomes current.
    bool SwitchFile(const WideString& name);
    void CloseKept();
    bool ScanFrames(int32_t time, int32_t& found);

    FbxDynArray<FrameMark> frames_;
    bool keepFrames_ = false; // set while Reopen opens the same file again
    IffFileBase* file_ = nullptr;
    // Read mode: files opened before the current one, still open, latest first. Reads that go
    // back and forth between a few frame files (an interpolation reads both neighbours of a
    // time) rewind them instead of opening them again, once a look at the name shows the same
    // file unchanged.
    static constexpr int kKeptFiles = 3;
    IffFileBase* keptFiles_[kKeptFiles] = {};
    WideString keptNames_[kKeptFiles];
    bool wide_ = false; // file_ is an IffFile8
    WideString fileName_;
    WideString dataFormat_;
};
