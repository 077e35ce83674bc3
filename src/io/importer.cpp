/*
 * Opens a named file, a stdio file or a byte stream with a reader from the registry and reads it
 * into a document, on the calling thread or on one worker. Each way of initialising resets the
 * importer, attaches the settings and opens the source; AfterOpen then caches what the simple
 * queries answer. Take records and scene info are copied from the reader on first demand or during
 * an import. The importer owns the reader, the worker, the stdio file and those copies, but leaves
 * a stream to its caller. Closing goes through CloseReader, which joins the worker before it frees
 * what the worker uses.
 */
#include "io/importer.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "foundation/path_tools.h"
#include "foundation/stdio_file.h"
#include "foundation/thread.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/reader_base.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/scene.h"
#include "scene/thumbnail.h"

#include <cstring>
#include <new>

FBX_OBJECT_IMPLEMENT(FbxImporter);

namespace {

// The importer whose worker runs on this thread: that worker must never join itself.
thread_local const FbxImporter* tWorkerOwner = nullptr;

// A failure always leaves a reason, even when a reader reported none.
void KeepFailed(FbxReturnStatus& status)
{
    // A failure already recorded is kept, because its reason is more exact than this one.
    if (!status.Failed())
        status.SetCode(FbxReturnStatus::UnknownError);
}

// The project folder beside the file is read in its place: when no project file in it can be
// opened, the stream's "Unable to open file" names the one looked for, which says more than the
// file's type (the file itself was never looked at).
bool ProjectFileUnopened(const FbxText& fileName, const FbxReturnStatus& status)
{
    // The message is matched by its beginning, as the file's name follows. The array's size counts
    // the terminator, so one is taken off and 20 characters are compared.
    constexpr char kUnableToOpen[] = "Unable to open file ";
    const char* message = status.Message();
    // The folder test goes to the disk and so comes last, after the tests on the message and the
    // name. For scene.fbx the folder looked for is scene.fbd.
    return status.Code() == FbxReturnStatus::UnknownError && message &&
           std::strncmp(message, kUnableToOpen, sizeof kUnableToOpen - 1) == 0 && !fileName.IsEmpty() &&
           FbxPathTools::FolderExists(FbxPathTools::ChangeExtension(fileName.CStr(), ".fbd").CStr());
}

} // namespace

void FbxImporter::Construct(const FbxObject* source)
{
    FbxIOBase::Construct(source);
    // The pointers must be null before Reset below, which deletes the reader and the file object
    // and joins a worker if it finds one.
    formatId_ = -1;
    reader_ = nullptr;
    mediaFolder_ = "";
    readGlobalSettingsOnOpen_ = false;
    readStatisticsOnOpen_ = true;
    worker_ = nullptr;
    workerArgs_ = nullptr;
    fileObject_ = nullptr;
    sceneInfo_ = nullptr;
    // Later code allows for null here: Reset skips the header and AfterOpen fails an FBX file
    // without it.
    fileHeader_ = FbxNew<FbxFileHeader>();
    Reset();
}

// Reset comes first, because it joins the worker and closes the reader, and both may still use the
// settings and the header released after it.
void FbxImporter::Destruct(bool recursive)
{
    Reset();
    FbxDelete(fileHeader_);
    fileHeader_ = nullptr;
    DropIOSettings();
    FbxIOBase::Destruct(recursive);
}

void FbxImporter::IOSettingsChanged()
{
    // An open reader keeps reading its options through the importer's current settings.
    if (reader_)
        reader_->SetIOSettings(ioSettings_);
}

// --- Initialisation ----------------------------------------------------------------------------

bool FbxImporter::Initialize(const char* fileName, int32_t formatId, FbxIOSettings* settings)
{
    // Ends the previous use, including a running worker, before the settings that it reads are
    // exchanged.
    Reset();
    AttachIOSettings(settings, false);
    if (formatId < 0)
        formatId = DetectReaderFileFormat(fileName);
    formatId_ = formatId;
    // Reset emptied the name and Open refuses an empty one, so the base has to record it before
    // the file is opened.
    FbxIOBase::Initialize(fileName, formatId, settings);
    if (!Open(nullptr))
        return false;
    // The statistics were filled while opening, so the total can be set only after Open.
    progress_.SetTotal(static_cast<float>(statistics_.TotalCount()));
    return true;
}

bool FbxImporter::InitializeFromStream(FbxByteStream* stream, void* streamData, int32_t formatId,
                                       FbxIOSettings* settings)
{
    Reset();
    AttachIOSettings(settings, false);
    // The stream names its own reader when no id is given. A null stream passes through to
    // OpenStream, which reports it.
    if (formatId < 0 && stream)
        formatId = stream->FirstIdQuery();
    formatId_ = formatId;
    if (!OpenStream(stream, streamData))
        return false;
    progress_.SetTotal(static_cast<float>(statistics_.TotalCount()));
    return true;
}

bool FbxImporter::InitializeFromFile(FbxStdioFile* file, FbxIOSettings* settings)
{
    Reset();
    AttachIOSettings(settings, false);
    // There is no name to detect a format from, so the FBX reader entry is used. With the name
    // empty, its creation then probes the file object.
    formatId_ = 0;
    if (!Open(file))
        return false;
    progress_.SetTotal(static_cast<float>(statistics_.TotalCount()));
    return true;
}

// Opens the given file, or fileName_ when there is none, with the reader of formatId_. The
// importer takes over a given file and deletes it on failure too, so the caller must not use it
// afterwards.
bool FbxImporter::Open(FbxStdioFile* file)
{
    if (!file && fileName_.IsEmpty()) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Uninitialized filename");
        return false;
    }
    // Has to run before fileObject_ is set, since it deletes the object held there. The new file
    // in turn must be set before CreateReader, whose probes open it through the importer.
    CloseReader();
    fileObject_ = file;
    FbxSdkManager* manager = OwningManager();
    const FbxPluginRegistry* registry = manager ? manager->GetPluginRegistry() : nullptr;
    reader_ = registry ? registry->CreateReader(*manager, *this, formatId_) : nullptr;
    if (!reader_) {
        // The general message replaces what the probes reported, except when the project folder
        // beside the file explains the failure better.
        if (file || !ProjectFileUnopened(fileName_, status_))
            status_.SetFormatted(FbxReturnStatus::UnknownError, "Unexpected file type");
        delete fileObject_;
        fileObject_ = nullptr;
        return false;
    }
    // Settings that the reader already has are kept.
    if (!reader_->GetIOSettings())
        reader_->SetIOSettings(ioSettings_);
    bool opened;
    if (file) {
        opened = reader_->FileOpenFromFile(file);
    } else {
        // Bit 1 asks for the global settings, bit 2 for the statistics. The defaults from
        // Construct, false and true, give 2.
        uint32_t flags = (readGlobalSettingsOnOpen_ ? 1u : 0u) + (readStatisticsOnOpen_ ? 2u : 0u);
        opened = reader_->FileOpenWithFlags(fileName_.CStr(), flags);
    }
    if (!opened) {
        // A reader may report straight into the importer's status. Only a separate status has to
        // be copied, and that must happen before CloseReader deletes the reader that holds it.
        if (&reader_->GetStatus() != &status_)
            status_ = reader_->GetStatus();
        KeepFailed(status_);
        CloseReader();
        return false;
    }
    return AfterOpen();
}

// The counterpart of Open for a stream. The stream is borrowed: closing forgets it without
// deleting it.
bool FbxImporter::OpenStream(FbxByteStream* stream, void* streamData)
{
    if (!stream) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Uninitialized filename");
        return false;
    }
    CloseReader();
    // Set after CloseReader, which clears both, and before CreateReader, whose probes reach the
    // stream through the importer.
    stream_ = stream;
    streamData_ = streamData;
    FbxSdkManager* manager = OwningManager();
    const FbxPluginRegistry* registry = manager ? manager->GetPluginRegistry() : nullptr;
    reader_ = registry ? registry->CreateReader(*manager, *this, formatId_) : nullptr;
    if (!reader_) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Unexpected file type");
        return false;
    }
    if (!reader_->GetIOSettings())
        reader_->SetIOSettings(ioSettings_);
    // Asked before opening, so that an unsuitable reader gets its own message instead of a general
    // failure to open.
    if (!reader_->SupportsStreams()) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "Reader doesn't support streams");
        CloseReader();
        return false;
    }
    if (!reader_->FileOpenFromStream(stream, streamData)) {
        if (&reader_->GetStatus() != &status_)
            status_ = reader_->GetStatus();
        KeepFailed(status_);
        CloseReader();
        return false;
    }
    return AfterOpen();
}

// Copies the reader's file information into the importer, where the queries find it without asking
// the reader. The version check and the camera resolution concern FBX files only; other formats
// are done after the first step.
bool FbxImporter::AfterOpen()
{
    reader_->GetAxisInfo(&axes_, &unit_);
    reader_->GetFrameRate(timeMode_);
    reader_->GetStatistics(&statistics_);
    reader_->GetVersion(versionMajor_, versionMinor_, versionRevision_);
    if (!IsFbxFormat())
        return true;
    if (!fileHeader_) {
        status_.SetCode(FbxReturnStatus::UnknownError);
        return false;
    }
    // Major version 7 passes and 8 is refused. The version numbers outlive CloseReader, so
    // FileVersion can still tell which version was turned down.
    if (versionMajor_ > 7) {
        status_.SetFormatted(FbxReturnStatus::UnsupportedFileVersion,
                             "FBX File version %d is not supported in this product", versionMajor_);
        CloseReader();
        return false;
    }
    FbxCameraResolution& resolution = fileHeader_->cameraResolution;
    // The reader writes straight into the header's fields; present records whether they hold
    // anything.
    resolution.present = reader_->GetCameraResolution(resolution.cameraName, resolution.resolutionMode,
                                                      resolution.width, resolution.height);
    return true;
}

// Returns the importer to the state without an open source, but keeps the name, status, version
// and collected records, which Reset clears. It can run on the worker itself, when ImportNow has
// to open the file there, and a join would then wait for itself forever.
void FbxImporter::CloseReader()
{
    // The worker uses the reader: join it before the reader goes (never from the worker itself).
    if (worker_ && tWorkerOwner != this) {
        worker_->Wait();
        delete worker_;
        worker_ = nullptr;
        delete workerArgs_;
        workerArgs_ = nullptr;
        workerResult_ = false;
        importing_ = false;
    }
    delete reader_;
    reader_ = nullptr;
    axes_ = FbxAxes::Predefined(1);
    unit_.InitDefault();
    statistics_.Reset();
    timeMode_ = 0;
    // Deleted after the reader that reads from it.
    delete fileObject_;
    fileObject_ = nullptr;
    stream_ = nullptr;
    streamData_ = nullptr;
    // The records describe the old source, so the next query has to collect them again.
    takeInfoCollected_ = false;
}

void FbxImporter::DestroyTakeRecords()
{
    for (FbxTakeRecord* record : takeRecords_)
        delete record;
    takeRecords_.ArrayFree();
}

// The info is an object made through the manager, so it is disposed of rather than deleted.
void FbxImporter::DisposeSceneInfo()
{
    if (sceneInfo_)
        sceneInfo_->Dispose();
    sceneInfo_ = nullptr;
}

void FbxImporter::Reset()
{
    // First of all, because a running worker may still be writing the records, the scene info and
    // the status cleared below.
    CloseReader();
    DestroyTakeRecords();
    currentTakeName_ = "";
    DisposeSceneInfo();
    versionMajor_ = versionMinor_ = versionRevision_ = 0;
    fileName_ = "";
    status_.Clear();
    if (fileHeader_)
        fileHeader_->Reset();
}

// --- The opened file ---------------------------------------------------------------------------

void FbxImporter::FileVersion(int32_t& major, int32_t& minor, int32_t& revision) const
{
    // Files older than version 5 are read as version 5 files.
    if (versionMajor_ >= 1 && versionMajor_ <= 4) {
        major = 5;
        minor = 0;
        revision = 0;
        return;
    }
    // Version 0, the state after Reset, is passed on unchanged.
    major = versionMajor_;
    minor = versionMinor_;
    revision = versionRevision_;
}

bool FbxImporter::IsFbxFormat() const
{
    const FbxPluginRegistry* registry = OwningManager() ? OwningManager()->GetPluginRegistry() : nullptr;
    return registry && registry->IsFbxReader(formatId_);
}

bool FbxImporter::GetAxisInfo(FbxAxes* axes, FbxUnit* unit) const
{
    // Both outputs are required; with one missing, neither is written.
    if (!axes || !unit)
        return false;
    *axes = axes_;
    *unit = unit_;
    return true;
}

bool FbxImporter::GetFrameRate(int32_t& timeMode) const
{
    // Zero stands for no known frame rate; the caller's variable then keeps its value.
    if (timeMode_ == 0)
        return false;
    timeMode = timeMode_;
    return true;
}

bool FbxImporter::GetStatistics(FbxIOStatistics* statistics) const
{
    if (!statistics)
        return false;
    statistics->Assign(statistics_);
    return true;
}

bool FbxImporter::CameraResolution(FbxText& cameraName, FbxText& resolutionMode, double& width,
                                   double& height) const
{
    // Answered from the file header, so it still works once the reader is closed. Without a
    // recorded resolution the outputs are untouched.
    if (!fileHeader_ || !fileHeader_->cameraResolution.present)
        return false;
    const FbxCameraResolution& resolution = fileHeader_->cameraResolution;
    cameraName = resolution.cameraName;
    resolutionMode = resolution.resolutionMode;
    width = resolution.width;
    height = resolution.height;
    return true;
}

// Collects the take records and scene info on first use and opens the file again if no reader is
// left. The flag is set only on success, so a failed attempt is repeated by the next query.
bool FbxImporter::CollectTakeInfoIfNeeded()
{
    if (takeInfoCollected_)
        return true;
    if (!reader_ && !Open(nullptr))
        return false;
    // The options have to be read before the takes and the scene info are asked from the reader.
    if (!reader_->ReadOptions(true)) {
        status_.SetCode(FbxReturnStatus::UnknownError);
        return false;
    }
    CollectTakeInfo();
    takeInfoCollected_ = true;
    return true;
}

// Replaces the importer's copies with new ones. Copies are taken because the reader is deleted on
// closing, while the caller may go on using the records.
void FbxImporter::CollectTakeInfo()
{
    DestroyTakeRecords();
    if (FbxDynArray<FbxTakeRecord*>* takes = reader_->GetTakeInfo()) {
        for (const FbxTakeRecord* take : *takes) {
            if (!take)
                continue;
            FbxTakeRecord* copy = new (std::nothrow) FbxTakeRecord(*take);
            // A negative result means the array didn't take the copy, which would otherwise have
            // no owner.
            if (copy && takeRecords_.Add(copy) < 0)
                delete copy;
        }
    }
    DisposeSceneInfo();
    if (FbxDocumentInfo* info = reader_->GetSceneInfo()) {
        // The thumbnail is fetched from the reader's info and set by itself after the general
        // copy.
        FbxThumbnail* thumbnail = info->SceneThumbnail();
        sceneInfo_ = FbxDocumentInfo::Create(OwningManager(), "");
        if (sceneInfo_) {
            sceneInfo_->Copy(*info);
            sceneInfo_->SetSceneThumbnail(thumbnail);
        }
    }
    // The name comes from the settings, not from the reader, and is empty when there are none.
    currentTakeName_ =
        ioSettings_ ? ioSettings_->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText()) : FbxText();
}

int32_t FbxImporter::AnimStackCount()
{
    // A failed collection and a file without takes both count as 0; the status tells them apart.
    return CollectTakeInfoIfNeeded() ? takeRecords_.GetCount() : 0;
}

// The record stays the importer's and is gone after the next collection or Reset. An index out of
// range gives null, as does a failed collection.
FbxTakeRecord* FbxImporter::TakeRecordAt(int32_t index)
{
    if (!CollectTakeInfoIfNeeded() || index < 0 || index >= takeRecords_.GetCount())
        return nullptr;
    return takeRecords_[index];
}

FbxText FbxImporter::ActiveAnimStackName()
{
    return CollectTakeInfoIfNeeded() ? currentTakeName_ : FbxText();
}

FbxDocumentInfo* FbxImporter::SceneInfo()
{
    return CollectTakeInfoIfNeeded() ? sceneInfo_ : nullptr;
}

// Judges by the name's extension alone, without regard to case; the file's content plays no part.
bool FbxImporter::IsNativeExtension() const
{
    const FbxPluginRegistry* registry = OwningManager() ? OwningManager()->GetPluginRegistry() : nullptr;
    if (!registry)
        return false;
    const char* native = registry->ReaderExtension(registry->NativeReaderId());
    return native && FbxPathTools::GetExtension(fileName_.CStr()).CompareNoCase(native) == 0;
}

// Only mode 0 asks the reader with true and records an error on failure. With another mode a
// refusal shows in the return value alone.
bool FbxImporter::LoadReadOptions(int32_t mode)
{
    if (!reader_ && !Open(nullptr))
        return false;
    if (reader_->ReadOptions(mode == 0)) {
        CollectTakeInfo();
        return true;
    }
    if (mode == 0)
        status_.SetCode(FbxReturnStatus::UnknownError);
    return false;
}

// The nested FBX 5 record set of a pose scene, read from the enclosing reader's open stream.
bool FbxImporter::ImportFbx5Stream(FbxDocument* document, FbxFieldStream* stream)
{
    if (!stream) {
        status_.SetFormatted(FbxReturnStatus::UnknownError, "File not created");
        return false;
    }
    FbxSdkManager* manager = OwningManager();
    // The type test has to come before the cast below, which checks nothing itself.
    if (!manager || !document || !document->Is<FbxScene>()) {
        status_.SetCode(FbxReturnStatus::UnknownError);
        return false;
    }
    // A local reader that reports into the importer's status. The importer's own reader_ is not
    // touched, as the enclosing read may still be using it.
    Fbx5FileReader reader(*manager, this, formatId_, status_);
    if (!reader.ReadScene(static_cast<FbxScene*>(document), stream)) {
        // A more exact reason left by the nested reader is kept.
        if (status_.Code() == FbxReturnStatus::Success)
            status_.SetCode(FbxReturnStatus::UnknownError);
        return false;
    }
    return true;
}

bool FbxImporter::ReadFbx5StreamOptions(FbxFieldStream* stream)
{
    return ImportFbx5Stream(nullptr, stream);
}

// --- Import ------------------------------------------------------------------------------------

bool FbxImporter::Import(FbxDocument* document, bool nonBlocking)
{
    // The blocking form returns the result of the read itself; the other form only tells whether
    // the worker started.
    if (!nonBlocking)
        return ImportNow(document);

    // One worker per importer: a finished one that nobody joined is joined now.
    if (worker_ && tWorkerOwner != this) {
        worker_->Wait();
        delete worker_;
        worker_ = nullptr;
        delete workerArgs_;
        workerArgs_ = nullptr;
    }
    // Kept in a member because the worker reads the arguments after this call has returned; they
    // are freed only after a join.
    workerArgs_ = new (std::nothrow) IOThreadArgs{this, document};
    worker_ = new (std::nothrow) FbxWorkerThread;
    workerResult_ = false;
    // Must be set before the worker starts. A quick import could otherwise clear the flag first,
    // and setting it afterwards would leave IsImporting answering true for good.
    importing_ = true;
    status_.Clear();
    if (workerArgs_ && worker_ && worker_->Start(&FbxImporter::ImportThreadMain, workerArgs_))
        return true;
    // Start failed, so there is no thread to join and both objects can go at once.
    delete worker_;
    worker_ = nullptr;
    delete workerArgs_;
    workerArgs_ = nullptr;
    importing_ = false;
    status_.SetCode(FbxReturnStatus::UnknownError);
    return false;
}

void FbxImporter::ImportThreadMain(void* arguments)
{
    auto* args = static_cast<IOThreadArgs*>(arguments);
    if (!args)
        return;
    FbxImporter* importer = args->importer;
    // Marks this thread as the importer's worker, so that CloseReader, if reached from the read,
    // doesn't join it.
    tWorkerOwner = importer;
    // The result is stored before importing_ is cleared, because a caller who sees the flag down
    // goes on to fetch it.
    importer->workerResult_ = importer->ImportNow(args->document);
    tWorkerOwner = nullptr;
    importer->importing_ = false;
}

// While the worker runs, answers true. The first call after its end joins it, writes the result
// and answers false; later calls find no worker and leave the result alone.
bool FbxImporter::IsImporting(bool& result)
{
    if (importing_)
        return true;
    if (worker_) {
        // The flag falls shortly before the thread function returns, so the thread must still be
        // waited for before its object is deleted.
        worker_->Wait();
        delete worker_;
        worker_ = nullptr;
        delete workerArgs_;
        workerArgs_ = nullptr;
        result = workerResult_;
    }
    return false;
}

float FbxImporter::GetProgress(FbxText* status)
{
    return progress_.GetPercent(status);
}

void FbxImporter::SetProgressCallback(FbxProgressCallback callback, void* userData)
{
    progress_.SetCallback(callback, userData);
}

// Does the import on whichever thread calls it: opens the file if needed, reads the options and
// the document, and then completes the document info. The outcome is the return value, with the
// reason for a failure in the status.
bool FbxImporter::ImportNow(FbxDocument* document)
{
    if (!reader_ && !Open(nullptr))
        return false;
    reader_->SetProgress(&progress_);
    if (!mediaFolder_.IsEmpty())
        reader_->SetMediaFolder(mediaFolder_.CStr());
    progress_.Reset();
    if (IsFbxFormat()) {
        if (reader_->ReadOptions(true)) {
            // Collected before the read because the scene info is copied into the document's info
            // further down; setting the flag saves later queries a second collection.
            CollectTakeInfo();
            takeInfoCollected_ = true;
        } else {
            status_.SetCode(FbxReturnStatus::UnknownError);
        }
    }

    bool result = false;
    if (document) {
        result = reader_->Read(document);
        // A read error that shows only when the file is closed fails the import.
        if (result && reader_->IsFileOpen() && !reader_->FileClose()) {
            result = false;
            KeepFailed(reader_->GetStatus());
        }
    } else {
        status_.SetCode(FbxReturnStatus::InvalidParameter);
    }

    if (result) {
        // A document without info gets one, so that the scene info has somewhere to go.
        FbxDocumentInfo* info = document->DocumentInfo();
        if (!info) {
            info = FbxDocumentInfo::Create(OwningManager(), "");
            if (info) {
                // Owned by the document, not by the manager's object list.
                OwningManager()->UnregisterObject(info);
                document->SetDocumentInfo(info);
            }
        }
        if (info && sceneInfo_) {
            // The copy overwrites the embedded URL that the document's info already holds, so a
            // non-empty one is saved and put back if it changed.
            FbxText embedded = info->embeddedUrl.GetString();
            info->Copy(*sceneInfo_);
            if (!embedded.IsEmpty() && !(info->embeddedUrl.GetString() == embedded))
                info->embeddedUrl.SetString(embedded);
        }
    }
    if (document && document->DocumentInfo()) {
        FbxDocumentInfo* info = document->DocumentInfo();
        // Set after the copy above, which could replace it. This step runs after a failed read as
        // well, as long as the document has an info.
        FbxText cleaned = FbxPathTools::Clean(fileName_.CStr());
        if (!(info->srcDocumentUrl.GetString() == cleaned))
            info->srcDocumentUrl.SetString(cleaned);
    }
    // A missing document is left out, because its InvalidParameter is already in the status and
    // the reader has nothing to add.
    if (!result && document) {
        if (&reader_->GetStatus() != &status_)
            status_ = reader_->GetStatus();
        KeepFailed(status_);
    }
    // Reached by failed reads too, so a caller who watches the progress sees it finish either way.
    progress_.Complete("");
    return result;
}
