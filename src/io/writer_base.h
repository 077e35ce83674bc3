#pragma once
// FbxWriterBase: the abstract base of every file writer. The exporter drives writers only
// through these virtual operations; derived writers keep the order and append their own.

#include "foundation/text.h"

#include <cstdint>

class FbxSdkManager;
class FbxReturnStatus;
class FbxIOSettings;
class FbxByteStream;
class FbxDocument;
class FbxScene;
class FbxObject;
class FbxNode;
class FbxProgressInfo;
class FbxFieldStream;

class FbxWriterBase {
public:
    FBX_HANDLER_ALLOCATED
    FbxWriterBase(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status);
    virtual ~FbxWriterBase();
    FbxWriterBase(const FbxWriterBase&) = delete;
    FbxWriterBase& operator=(const FbxWriterBase&) = delete;

    virtual bool FileCreateOnStream(FbxByteStream* stream, void* streamData);
    virtual bool FileCreate(const char* fileName) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    virtual void ReadWriteOptions() = 0;
    virtual bool Write(FbxDocument* document) = 0;
    virtual void PrepareScene(FbxScene* scene) = 0;
    virtual void RestoreScene(FbxScene* scene) = 0;
    virtual void WritePluginParameters(FbxObject* parameters);
    // From the scene's root node down a chain of only children: the first node of the chain
    // whose flag 8 is set; null when the chain ends (or forks) first.
    virtual FbxNode* FindSingleChainRoot(FbxScene* scene);
    // Appends "\n    " and the name of every node of the subtree whose name holds a blank, a
    // tab or a newline; true when none does.
    virtual bool CheckNodeNames(FbxNode* node, FbxText& message);
    virtual FbxIOSettings* GetIOSettings() { return ioSettings_; }
    virtual void SetIOSettings(FbxIOSettings* settings) { ioSettings_ = settings; }
    virtual void SetProgress(FbxProgressInfo* progress);
    virtual bool SupportsStreams() const;

    void Init(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status);
    // Stores the version name to write; always true.
    bool SetExportVersion(const char* versionName);
    const FbxText& GetExportVersion() const { return exportVersion_; }
    // Whether the registry entry of the writer id was made by the built-in registration (the
    // file header records it).
    bool IsBuiltIn() const;

    // Plug-in hooks of the FBX writers: the write-begin / write-end hook of every loaded
    // plug-in of the manager, in list order.
    void PluginsWriteBegin(FbxDocument* document);
    void PluginsWriteEnd(FbxDocument* document);
    // One "PluginParameters" record per loaded plug-in: with writeId an id (int64) first, then
    // the plug-in's name and version, then a block with the properties of the "<name>
    // Parameters" object its write-parameters hook filled (written by WritePluginParameters).
    void WritePluginParametersRecords(FbxFieldStream& stream, bool writeId);

    int32_t GetWriterId() const { return writerId_; }
    FbxSdkManager& GetManager() const { return *manager_; }
    FbxReturnStatus& GetStatus() const { return *status_; }
    double GetSamplingRate() const { return samplingRate_; }
    void SetSamplingRate(double rate) { samplingRate_ = rate; }
    int32_t GetExportVersionValue() const { return exportVersionValue_; }
    void SetExportVersionValue(int32_t value) { exportVersionValue_ = value; }

private:
    FbxReturnStatus* status_;
    FbxSdkManager* manager_;
    FbxText exportVersion_;
    double samplingRate_ = 0.0;
    int32_t exportVersionValue_ = 0;
    int32_t writerId_;
    FbxIOSettings* ioSettings_ = nullptr;
};
