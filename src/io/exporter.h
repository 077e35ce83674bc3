#pragma once
// FbxExporter: writes one document to a file or a caller's stream. Initialisation only records
// the request; the registry builds the writer of the chosen id when the export starts (handing
// it this exporter, so that the writer reports into the exporter's status and reads its IO
// settings), and the writer is deleted when the export ends: one initialisation serves one
// export, a second Export writes the file again.
//
// An export runs on the calling thread or on one worker thread; the caller polls IsExporting
// and GetProgress and touches neither the document nor the status until IsExporting has joined
// the worker.

#include "foundation/progress.h"
#include "foundation/text.h"
#include "io/io_base.h"

#include <atomic>
#include <cstdint>

class FbxWriterBase;
class FbxWorkerThread;
class FbxByteStream;
class FbxDocument;
class FbxFileHeader;
class FbxFieldStream;

class FbxExporter : public FbxIOBase {
    FBX_OBJECT_DECLARE(FbxExporter, FbxIOBase)
public:
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    // Records the request and answers true; a negative writer id is detected from the name.
    bool Initialize(const char* fileName, int32_t writerId = -1, FbxIOSettings* settings = nullptr) override;
    virtual bool InitializeFromStream(FbxByteStream* stream, void* streamData, int32_t writerId = -1,
                                      FbxIOSettings* settings = nullptr);
    // The importer's rule: given settings are borrowed; with none, borrowed ones are forgotten,
    // own ones dropped when drop is set, and without drop an own "IOSRoot" is made when none
    // remain.

    // Blocking: the export's result. Non-blocking: whether the worker started.
    bool Export(FbxDocument* document, bool nonBlocking = false);
    // True while a worker exports. Once it has ended, the first call joins it, writes its
    // result and answers false; later calls answer false without writing.
    bool IsExporting(bool& result);
    float GetProgress(FbxText* status = nullptr);
    void SetProgressCallback(FbxProgressCallback callback, void* userData);

    int32_t FileFormat() const { return formatId_; }
    bool IsFbxFormat() const;
    const char* const* CurrentWriterVersions() const;
    bool SetExportVersion(const char* versionName, int32_t value);
    const FbxText& ExportVersion() const { return exportVersion_; }
    void SetSamplingRate(double rate) { samplingRate_ = rate; }
    // The name the written document goes by ("DocumentUrl", "SrcDocumentUrl") when the file is
    // written under another one and moved there afterwards; empty: the file written.
    void SetDocumentUrl(const char* url) { documentUrl_ = url ? url : ""; }
    // Only a non-empty resolution mode with a width and height above 0 is recorded.
    void SetCameraResolution(const char* cameraName, const char* resolutionMode, double width, double height);
    FbxFileHeader* FileHeaderInfo() const { return fileHeader_; }
    FbxByteStream* Stream() const { return stream_; }
    void* StreamData() const { return streamData_; }

    // Nested FBX 5 streams of the FBX 6 and 7 files.
    bool ExportFbx5Stream(FbxDocument* document, FbxFieldStream* stream);
    bool ProbeFbx5Writer(FbxFieldStream* stream);
    bool LoadWriteOptions();
    void Reset();

protected:
    FbxExporter(FbxSdkManager* manager, const char* name) : FbxIOBase(manager, name) {}

private:
    struct IOThreadArgs {
        FBX_HANDLER_ALLOCATED
        FbxExporter* exporter;
        FbxDocument* document;
    };

    bool Open();
    void CloseWriter();
    void JoinWorker();
    void CopyWriterSettings();
    void IOSettingsChanged() override;
    bool ExportNow(FbxDocument* document);
    static void ExportThreadMain(void* arguments);

    int32_t formatId_ = -1;
    FbxWriterBase* writer_ = nullptr;
    FbxWorkerThread* worker_ = nullptr;
    IOThreadArgs* workerArgs_ = nullptr;
    bool workerResult_ = false;
    std::atomic<bool> exporting_{false};
    FbxProgressInfo progress_;
    FbxByteStream* stream_ = nullptr;
    void* streamData_ = nullptr;
    FbxText exportVersion_;
    FbxText documentUrl_;
    double samplingRate_ = 0.0;
    int32_t exportVersionValue_ = 0;
    FbxFileHeader* fileHeader_ = nullptr;
};
