/*
 * Exports a document to a file or a byte stream through a format writer, either on the calling
 * thread or on a worker thread. Initialization only stores the target and the format; Export then
 * leads to ExportNow, which has Open create the writer and the file, writes the document, closes
 * the file and deletes the writer. For a non-blocking export the caller polls IsExporting, which
 * joins the finished worker and hands over its result. Writer, status and progress are shared by
 * both ways, and Reset joins a running worker before it clears anything.
 */
#include "io/exporter.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/byte_stream.h"
#include "foundation/path_tools.h"
#include "foundation/thread.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/writer_base.h"
#include "manager/manager.h"
#include "scene/document.h"
#include "scene/document_info.h"

#include <cmath>
#include <limits>
#include <new>

FBX_OBJECT_IMPLEMENT(FbxExporter);

namespace {

// The exporter whose worker runs on this thread: that worker must never join itself.
thread_local const FbxExporter* tWorkerOwner = nullptr;

void SetFileNotCreated(FbxReturnStatus& status)
{
    status.SetFormatted(FbxReturnStatus::UnknownError, "File not created");
}

// An equal value is not written again, so the property is left untouched when nothing would
// change.
void SetStringIfDifferent(const FbxPropertyRef& property, const FbxText& value)
{
    if (!(property.GetString() == value))
        property.SetString(value);
}

} // namespace

// The pointers are nulled before Reset, because CloseWriter tests worker_ and deletes writer_.
// Only the base class receives source; the exporter's own fields start from defaults.
void FbxExporter::Construct(const FbxObject* source)
{
    FbxIOBase::Construct(source);
    formatId_ = -1;
    writer_ = nullptr;
    worker_ = nullptr;
    workerArgs_ = nullptr;
    exportVersion_ = "";
    samplingRate_ = 0.0;
    exportVersionValue_ = 0;
    fileHeader_ = FbxNew<FbxFileHeader>();
    Reset();
}

void FbxExporter::Destruct(bool recursive)
{
    // Must come first: it waits for a worker that may still be using the settings and the file
    // header released below.
    Reset();
    DropIOSettings();
    FbxDelete(fileHeader_);
    fileHeader_ = nullptr;
    FbxIOBase::Destruct(recursive);
}

void FbxExporter::Reset()
{
    // Closing comes before the rest, since a worker still running uses the stream and may write to
    // status_ until it is joined.
    CloseWriter();
    status_.Clear();
    if (fileHeader_)
        fileHeader_->ResetCameraResolution();
    stream_ = nullptr;
    streamData_ = nullptr;
}

void FbxExporter::IOSettingsChanged()
{
    if (writer_)
        writer_->SetIOSettings(ioSettings_);
}

bool FbxExporter::Initialize(const char* fileName, int32_t writerId, FbxIOSettings* settings)
{
    Reset();
    AttachIOSettings(settings, false);
    // A negative id asks for the format to be detected from the file name.
    if (writerId < 0)
        writerId = DetectWriterFileFormat(fileName);
    formatId_ = writerId;
    return FbxIOBase::Initialize(fileName, writerId, settings);
}

// Nothing is opened here, so true says only that the target was stored. A negative id is replaced
// by the one the stream reports; with a null stream it stays negative.
bool FbxExporter::InitializeFromStream(FbxByteStream* stream, void* streamData, int32_t writerId,
                                       FbxIOSettings* settings)
{
    Reset();
    AttachIOSettings(settings, false);
    if (writerId < 0 && stream)
        writerId = stream->SecondIdQuery();
    formatId_ = writerId;
    stream_ = stream;
    streamData_ = streamData;
    return true;
}

bool FbxExporter::IsFbxFormat() const
{
    const FbxPluginRegistry* registry = OwningManager() ? OwningManager()->GetPluginRegistry() : nullptr;
    return registry && registry->IsFbxWriter(formatId_);
}

const char* const* FbxExporter::CurrentWriterVersions() const
{
    const FbxPluginRegistry* registry = OwningManager() ? OwningManager()->GetPluginRegistry() : nullptr;
    return registry ? registry->WriterVersions(formatId_) : nullptr;
}

// Needs an existing writer_. A sampling rate of 0, the initial value, counts as not set and leaves
// the writer's own rate in place, while 30 would be passed on.
void FbxExporter::CopyWriterSettings()
{
    writer_->SetExportVersionValue(exportVersionValue_);
    if (std::fabs(samplingRate_) > std::numeric_limits<double>::epsilon())
        writer_->SetSamplingRate(samplingRate_);
}

bool FbxExporter::SetExportVersion(const char* versionName, int32_t value)
{
    exportVersion_ = versionName ? versionName : "";
    exportVersionValue_ = value;
    // Before a writer exists the version is only stored and true is returned unchecked. Open later
    // passes the name to the writer, and ExportNow passes the number.
    if (!writer_)
        return true;
    CopyWriterSettings();
    return writer_->SetExportVersion(exportVersion_.CStr());
}

void FbxExporter::SetCameraResolution(const char* cameraName, const char* resolutionMode, double width,
                                      double height)
{
    // The negated comparisons also reject NaN. A rejected call, such as width 1920 with height 0,
    // leaves the earlier resolution as it was.
    if (!fileHeader_ || !resolutionMode || resolutionMode[0] == '\0' || !(width > 0) || !(height > 0))
        return;
    FbxCameraResolution& resolution = fileHeader_->cameraResolution;
    resolution.cameraName = cameraName ? cameraName : "";
    resolution.resolutionMode = resolutionMode;
    resolution.width = width;
    resolution.height = height;
    resolution.present = true;
}

// Needs a worker_ and must run on another thread. The wait comes before the deletes because the
// thread reads workerArgs_.
void FbxExporter::JoinWorker()
{
    worker_->Wait();
    delete worker_;
    worker_ = nullptr;
    delete workerArgs_;
    workerArgs_ = nullptr;
}

void FbxExporter::CloseWriter()
{
    // ExportNow calls this at its end, also on the worker itself. In that case only the writer is
    // deleted, and worker_ stays for another thread to join. Elsewhere, a result not yet collected
    // through IsExporting is discarded.
    if (worker_ && tWorkerOwner != this) {
        JoinWorker();
        workerResult_ = false;
        exporting_ = false;
    }
    delete writer_;
    writer_ = nullptr;
}

bool FbxExporter::Open()
{
    if (!stream_ && fileName_.IsEmpty()) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Uninitialized filename");
        return false;
    }
    // A writer already made by LoadWriteOptions is reused, along with the options it has read.
    if (!writer_) {
        FbxSdkManager* manager = OwningManager();
        const FbxPluginRegistry* registry = manager ? manager->GetPluginRegistry() : nullptr;
        writer_ = registry ? registry->CreateWriter(*manager, *this, formatId_) : nullptr;
    }
    if (!writer_ || (stream_ && !writer_->SupportsStreams()))
        return false;
    if (!writer_->GetIOSettings())
        writer_->SetIOSettings(ioSettings_);
    writer_->SetExportVersion(exportVersion_.CStr());
    bool created = stream_ ? writer_->FileCreateOnStream(stream_, streamData_) : writer_->FileCreate(fileName_.CStr());
    if (!created) {
        // A writer may report into the exporter's own status_, in which case there is nothing to
        // copy. The copy has to precede CloseWriter, which deletes the writer and its status.
        if (&writer_->GetStatus() != &status_)
            status_ = writer_->GetStatus();
        CloseWriter();
        return false;
    }
    return true;
}

bool FbxExporter::ExportNow(FbxDocument* document)
{
    if (!Open()) {
        SetFileNotCreated(status_);
        return false;
    }
    writer_->SetProgress(&progress_);
    CopyWriterSettings();
    if (document && document->DocumentInfo()) {
        FbxDocumentInfo* info = document->DocumentInfo();
        // The document URL, when set, takes precedence over the file name as the address recorded
        // in the document info. This happens before Write so that the writer sees the new values.
        FbxText cleaned = FbxPathTools::Clean(documentUrl_.IsEmpty() ? fileName_.CStr() : documentUrl_.CStr());
        SetStringIfDifferent(info->srcDocumentUrl, cleaned);
        SetStringIfDifferent(info->documentUrl, cleaned);
    }
    // A null document is noticed only after Open has created the target; it is then closed and the
    // status becomes InvalidParameter unless a failure is already recorded.
    bool result = document && writer_->Write(document);
    // Data still buffered reaches the file only at its close: a failed close is a failed export.
    if (writer_->IsFileOpen() && !writer_->FileClose() && result) {
        result = false;
        // A more precise error already reported by the writer is kept.
        if (!writer_->GetStatus().Failed())
            writer_->GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Out of disk space");
    }
    if (!result) {
        if (&writer_->GetStatus() != &status_)
            status_ = writer_->GetStatus();
        // Makes sure that a false result comes with a failed status.
        if (!status_.Failed())
            status_.SetCode(document ? FbxReturnStatus::UnknownError : FbxReturnStatus::InvalidParameter);
    }
    CloseWriter();
    progress_.Complete("");
    return result;
}

// The return value depends on the mode: a blocking call returns the outcome of the export, a
// non-blocking one only whether the worker started. If an earlier worker is still running, a
// non-blocking call waits for it to end.
bool FbxExporter::Export(FbxDocument* document, bool nonBlocking)
{
    progress_.Reset();
    if (!nonBlocking)
        return ExportNow(document);

    // One worker per exporter: a finished one that nobody joined is joined now.
    if (worker_ && tWorkerOwner != this)
        JoinWorker();
    workerArgs_ = new (std::nothrow) IOThreadArgs{this, document};
    worker_ = new (std::nothrow) FbxWorkerThread;
    workerResult_ = false;
    // Set before Start, because a short export could finish and clear the flag before Start
    // returns; setting it afterwards would leave it true for good.
    exporting_ = true;
    if (workerArgs_ && worker_ && worker_->Start(&FbxExporter::ExportThreadMain, workerArgs_))
        return true;
    // Reached when an allocation gave null or the thread did not start; deleting a null pointer
    // does nothing.
    delete worker_;
    worker_ = nullptr;
    delete workerArgs_;
    workerArgs_ = nullptr;
    exporting_ = false;
    return false;
}

void FbxExporter::ExportThreadMain(void* arguments)
{
    auto* args = static_cast<IOThreadArgs*>(arguments);
    if (!args)
        return;
    FbxExporter* exporter = args->exporter;
    // Marks this thread before ExportNow, whose CloseWriter checks the mark. The result is stored
    // before exporting_ is cleared, so that it is in place once polling sees the end.
    tWorkerOwner = exporter;
    exporter->workerResult_ = exporter->ExportNow(args->document);
    tWorkerOwner = nullptr;
    exporter->exporting_ = false;
}

// The outcome is written to result once, by the call that joins the finished worker. Later calls,
// or calls with no worker, return false and leave result alone.
bool FbxExporter::IsExporting(bool& result)
{
    if (exporting_)
        return true;
    if (worker_) {
        JoinWorker();
        result = workerResult_;
    }
    return false;
}

float FbxExporter::GetProgress(FbxText* status)
{
    return progress_.GetPercent(status);
}

void FbxExporter::SetProgressCallback(FbxProgressCallback callback, void* userData)
{
    progress_.SetCallback(callback, userData);
}

// The nested FBX 5 record set of a pose scene, written into the enclosing writer's open stream.
bool FbxExporter::ExportFbx5Stream(FbxDocument* document, FbxFieldStream* stream)
{
    if (!stream) {
        SetFileNotCreated(status_);
        return false;
    }
    FbxSdkManager* manager = OwningManager();
    if (!manager) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Out of disk space");
        return false;
    }
    // This writer lives only for the call and reports into status_; writer_ is neither used nor
    // replaced.
    Fbx5FileWriter writer(*manager, this, formatId_, status_);
    if (!writer.WriteAll(document, stream)) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Out of disk space");
        return false;
    }
    return true;
}

// Only tests that a stream was given; nothing is written to it.
bool FbxExporter::ProbeFbx5Writer(FbxFieldStream* stream)
{
    if (!stream) {
        SetFileNotCreated(status_);
        return false;
    }
    return true;
}

// Creates the writer without opening a file and keeps it in writer_ for a later Open. The settings
// are attached before the options are read, unless the writer already has some.
bool FbxExporter::LoadWriteOptions()
{
    if (!writer_) {
        FbxSdkManager* manager = OwningManager();
        const FbxPluginRegistry* registry = manager ? manager->GetPluginRegistry() : nullptr;
        writer_ = registry ? registry->CreateWriter(*manager, *this, formatId_) : nullptr;
    }
    if (!writer_) {
        SetFileNotCreated(status_);
        return false;
    }
    if (!writer_->GetIOSettings())
        writer_->SetIOSettings(ioSettings_);
    writer_->ReadWriteOptions();
    return true;
}
