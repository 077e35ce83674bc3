#pragma once
// FbxReaderBase: the abstract base of every file reader. The importer drives readers only
// through these virtual operations; derived readers keep the order and append their own.

#include "foundation/dyn_array.h"
#include "foundation/text.h"

#include <cstdint>

class FbxSdkManager;
class FbxReturnStatus;
class FbxIOSettings;
class FbxStdioFile;
class FbxByteStream;
class FbxDocument;
class FbxDocumentInfo;
class FbxObject;
class FbxAxes;
struct FbxUnit;
class FbxIOStatistics;
class FbxTakeRecord;
class FbxProgressInfo;

class FbxReaderBase {
public:
    // Camera resolution a file announces; kept from the first time a reader sets it.
    struct CameraResolutionRecord {
        bool isSet = false;
        FbxText cameraName;
        FbxText resolutionMode;
        double width = 0.0;
        double height = 0.0;
    };

    FbxReaderBase(FbxSdkManager& manager, int32_t readerId, FbxReturnStatus& status);
    virtual ~FbxReaderBase();
    FbxReaderBase(const FbxReaderBase&) = delete;
    FbxReaderBase& operator=(const FbxReaderBase&) = delete;

    // Writes 0, 0, 0 and answers false.
    virtual bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision);
    // Opens the file object's disk file by name, or a temporary "kfbxreader" copy of its
    // content; the file object stays its owner's and is neither closed nor released.
    virtual bool FileOpenFromFile(FbxStdioFile* file);
    // Bit 0: read the global settings while opening; bit 1: read the object counts. The base
    // ignores the flags.
    virtual bool FileOpenWithFlags(const char* fileName, uint32_t flags);
    virtual bool FileOpenFromStream(FbxByteStream* stream, void* streamData);
    virtual bool FileOpen(const char* fileName) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    virtual bool ReadOptions(bool parse) = 0;
    virtual bool Read(FbxDocument* document) = 0;
    virtual void ReadPluginParameters(FbxObject* parameters);
    virtual bool GetAxisInfo(FbxAxes* axes, FbxUnit* unit);
    virtual bool GetStatistics(FbxIOStatistics* statistics);
    // Writes 0 and answers false.
    virtual bool GetFrameRate(int32_t& timeMode);
    virtual FbxDocumentInfo* GetSceneInfo();
    virtual FbxDynArray<FbxTakeRecord*>* GetTakeInfo();
    // The recorded values when set; answers whether they are.
    virtual bool GetCameraResolution(FbxText& cameraName, FbxText& resolutionMode, double& width, double& height);
    virtual FbxIOSettings* GetIOSettings() { return ioSettings_; }
    virtual void SetIOSettings(FbxIOSettings* settings) { ioSettings_ = settings; }
    virtual void SetProgress(FbxProgressInfo* progress);
    virtual void SetMediaFolder(const char* folder);
    virtual bool SupportsStreams() const;

    // Stores the values the first time only.
    void SetCameraResolution(const char* cameraName, const char* resolutionMode, double width, double height);
    // Whether the registry entry of the reader id was made by the built-in registration.
    bool IsBuiltIn() const;

    int32_t GetReaderId() const { return readerId_; }
    FbxSdkManager& GetManager() const { return *manager_; }
    FbxReturnStatus& GetStatus() const { return *status_; }

private:
    FbxReturnStatus* status_;
    FbxSdkManager* manager_;
    CameraResolutionRecord* cameraResolution_;
    int32_t readerId_;
    FbxIOSettings* ioSettings_ = nullptr;
};
