#pragma once
// FbxImporter: reads one file (or a caller's stream) into a document. It never names a format:
// the registry builds the reader of its format id, handing it this importer so that the reader
// reports into the importer's status and reads the importer's IO settings. After a successful
// initialisation the opened reader answers the questions a caller asks before importing (file
// version, axes, unit, frame rate, statistics, takes, scene information).
//
// An import runs on the calling thread or on one worker thread. While a worker runs, only the
// worker touches the reader, the document, the status and the take records; the caller may
// poll IsImporting and GetProgress, and reads the result once IsImporting has joined the
// worker.

#include "foundation/dyn_array.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "io/io_base.h"
#include "io/io_statistics.h"
#include "scene/axes.h"
#include "scene/unit.h"

#include <atomic>
#include <cstdint>

class FbxReaderBase;
class FbxWorkerThread;
class FbxStdioFile;
class FbxByteStream;
class FbxTakeRecord;
class FbxDocument;
class FbxDocumentInfo;
class FbxFileHeader;
class FbxFieldStream;

class FbxImporter : public FbxIOBase {
    FBX_OBJECT_DECLARE(FbxImporter, FbxIOBase)
public:
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    // --- Initialisation -------------------------------------------------------------------
    // A negative format id is detected from the file name. Opens the file with the format's
    // reader; false with the status set when that fails.
    bool Initialize(const char* fileName, int32_t formatId = -1, FbxIOSettings* settings = nullptr) override;
    virtual bool InitializeFromStream(FbxByteStream* stream, void* streamData, int32_t formatId = -1,
                                      FbxIOSettings* settings = nullptr);
    // Native reader; the importer takes the file object (even when the open fails).
    bool InitializeFromFile(FbxStdioFile* file, FbxIOSettings* settings = nullptr);

    void SetMediaFolder(const char* folder) { mediaFolder_ = folder ? folder : ""; }
    const FbxText& MediaFolder() const { return mediaFolder_; }
    void SetReadGlobalSettingsOnOpen(bool on) { readGlobalSettingsOnOpen_ = on; }
    void SetReadStatisticsOnOpen(bool on) { readStatisticsOnOpen_ = on; }

    // --- The opened file --------------------------------------------------------------------
    // A stored major version of 1 to 4 reads as 5.0.0.
    void FileVersion(int32_t& major, int32_t& minor, int32_t& revision) const;
    bool IsFbxFormat() const;
    int32_t FileFormat() const { return formatId_; }
    bool GetAxisInfo(FbxAxes* axes, FbxUnit* unit) const;
    // False, with the output untouched, when the reader gave no time mode.
    bool GetFrameRate(int32_t& timeMode) const;
    bool GetStatistics(FbxIOStatistics* statistics) const;
    FbxFileHeader* FileHeaderInfo() const { return fileHeader_; }
    bool CameraResolution(FbxText& cameraName, FbxText& resolutionMode, double& width, double& height) const;
    // These four collect the take information first (opening the file when needed) and give
    // their empty result when that fails.
    int32_t AnimStackCount();
    FbxTakeRecord* TakeRecordAt(int32_t index);
    FbxText ActiveAnimStackName();
    FbxDocumentInfo* SceneInfo();
    FbxStdioFile* FileObject() const { return fileObject_; }
    FbxByteStream* Stream() const { return stream_; }
    void* StreamData() const { return streamData_; }
    // The file name's extension equals the native reader's (without regard to case).
    bool IsNativeExtension() const;

    // --- Import -------------------------------------------------------------------------------
    // Blocking: the import's result. Non-blocking: whether the worker started.
    bool Import(FbxDocument* document, bool nonBlocking = false);
    // True while a worker imports. Once it has ended, the first call joins it, writes its
    // result and answers false; later calls answer false without writing.
    bool IsImporting(bool& result);
    float GetProgress(FbxText* status = nullptr);
    void SetProgressCallback(FbxProgressCallback callback, void* userData);

    // Nested FBX 5 streams of the FBX 6 and 7 files.
    bool ImportFbx5Stream(FbxDocument* document, FbxFieldStream* stream);
    bool ReadFbx5StreamOptions(FbxFieldStream* stream);
    // Mode 0 parses the options (and reports a failure), any other mode only reads them.
    bool LoadReadOptions(int32_t mode);

    // Back to a freshly constructed importer (settings and media folder kept).
    void Reset();

protected:
    FbxImporter(FbxSdkManager* manager, const char* name) : FbxIOBase(manager, name) {}

private:
    struct IOThreadArgs {
        FBX_HANDLER_ALLOCATED
        FbxImporter* importer;
        FbxDocument* document;
    };

    bool Open(FbxStdioFile* file);
    bool OpenStream(FbxByteStream* stream, void* streamData);
    // Reads what a caller may ask from the opened reader.
    bool AfterOpen();
    void CloseReader();
    bool CollectTakeInfoIfNeeded();
    void CollectTakeInfo();
    void DestroyTakeRecords();
    void DisposeSceneInfo();
    void IOSettingsChanged() override;
    bool ImportNow(FbxDocument* document);
    static void ImportThreadMain(void* arguments);

    int32_t formatId_ = -1;
    FbxReaderBase* reader_ = nullptr;
    FbxText mediaFolder_;
    bool readGlobalSettingsOnOpen_ = false;
    FbxAxes axes_ = FbxAxes::Predefined(1);
    FbxUnit unit_;
    int32_t timeMode_ = 0;
    bool readStatisticsOnOpen_ = true;
    FbxIOStatistics statistics_;
    FbxWorkerThread* worker_ = nullptr;
    IOThreadArgs* workerArgs_ = nullptr;
    bool workerResult_ = false;
    std::atomic<bool> importing_{false};
    FbxProgressInfo progress_;
    FbxStdioFile* fileObject_ = nullptr;
    FbxByteStream* stream_ = nullptr;
    void* streamData_ = nullptr;
    bool takeInfoCollected_ = false;
    FbxDynArray<FbxTakeRecord*> takeRecords_;
    FbxDocumentInfo* sceneInfo_ = nullptr;
    FbxText currentTakeName_;
    int32_t versionMajor_ = 0;
    int32_t versionMinor_ = 0;
    int32_t versionRevision_ = 0;
    FbxFileHeader* fileHeader_ = nullptr;
};
