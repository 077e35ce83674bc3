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
class FbxFieldStream;

class FbxReaderBase {
public:
    FBX_HANDLER_ALLOCATED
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
    // Appends "\n    " and the name of every node under start (start included) whose name an
    // earlier node already has, each name once; true when there is none. The extra value is
    // passed along and unused.
    virtual bool CheckDuplicateNodeNames(FbxObject* start, FbxText& message, int32_t extra = 0);

    // Stores the values the first time only.
    void SetCameraResolution(const char* cameraName, const char* resolutionMode, double width, double height);
    // Whether the registry entry of the reader id was made by the built-in registration.
    bool IsBuiltIn() const;

    // Plug-in hooks of the FBX readers: the read-begin / read-end hook of every loaded plug-in
    // of the manager, in list order.
    void PluginsReadBegin(FbxDocument* document);
    void PluginsReadEnd(FbxDocument* document);
    // For one "PluginParameters" record whose name and version values were read: the loaded
    // plug-in of that name and version gets a "<name> Parameters" object filled from the
    // record's block by ReadPluginParameters (the stream enters and leaves the block when the
    // record has one). A plug-in that is not loaded raises the missing-extension entry of the
    // manager's user notification, when there is one; it never fails the read.
    void ReadPluginParametersRecord(FbxFieldStream& stream, const char* name, const char* version);

    int32_t GetReaderId() const { return readerId_; }
    FbxSdkManager& GetManager() const { return *manager_; }
    FbxReturnStatus& GetStatus() const { return *status_; }

private:
    FbxReturnStatus* status_;
    FbxSdkManager* manager_;
    CameraResolutionRecord* cameraResolution_;
    int32_t readerId_;
    // Temporary copy made by FileOpenFromFile; removed when the reader goes.
    FbxText tempCopy_;
    FbxIOSettings* ioSettings_ = nullptr;
};
