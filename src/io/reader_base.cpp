/*
 * Gives concrete readers their common behaviour: default answers for optional features, opening
 * from a file object, a camera resolution record, a duplicate name check and the calls to plug-ins
 * around a read. Opening from a file object ends in the reader's own FileOpen, either on the
 * original path or on a temporary copy that lives until the reader is destroyed or another copy
 * replaces it. A parameters record met while reading is matched to a loaded plug-in and handed
 * over through a short-lived object, or reported to the user when the plug-in is missing.
 */
#include "io/reader_base.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/file_system.h"
#include "foundation/stdio_file.h"
#include "io/duplicate_name_finder.h"
#include "io/plugin_records.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/plugin.h"
#include "manager/user_notification.h"
#include "object/object.h"
#include "scene/document.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kCopyChunk = 32768;

// Copies the file object's content from its start into the open temporary file. False on a
// read error or a short write.
bool CopyToTemp(FbxStdioFile& source, FILE* target)
{
    static_assert(kCopyChunk > 0);
    char* buffer = static_cast<char*>(FbxMemCalloc(kCopyChunk, 1));
    if (!buffer)
        return false;
    // The file object may already have been read from, so the copy starts at the beginning
    // whatever its position. That position is not restored afterwards.
    source.Seek(0, FbxStdioFile::kSeekStart);
    bool ok = true;
    for (;;) {
        size_t got = source.Read(buffer, kCopyChunk);
        if (got == 0)
            break;
        // Only the bytes just read are written, so a last chunk shorter than the buffer adds no
        // padding: 40000 bytes go out as 32768 and then 7232 when the reads fill the buffer.
        if (std::fwrite(buffer, 1, got, target) != got) {
            ok = false;
            break;
        }
    }
    FbxMemFree(buffer);
    return ok;
}

} // namespace

FbxReaderBase::FbxReaderBase(FbxSdkManager& manager, int32_t readerId, FbxReturnStatus& status)
    : status_(&status), manager_(&manager), cameraResolution_(FbxNew<CameraResolutionRecord>()),
      readerId_(readerId)
{
}

// A derived reader's destructor runs before this one, so a file it closes there is already closed
// when the temporary copy is removed.
FbxReaderBase::~FbxReaderBase()
{
    FbxDelete(cameraResolution_);
    if (!tempCopy_.IsEmpty())
        FbxFileSystem::Remove(tempCopy_.CStr());
}

bool FbxReaderBase::GetVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    major = minor = revision = 0;
    return false;
}

// Prefers to open by name and copies only when the object is not open, has no name or names a file
// that does not exist.
bool FbxReaderBase::FileOpenFromFile(FbxStdioFile* file)
{
    if (!file)
        return false;
    const char* name = file->Name().CStr();
    if (file->IsOpen() && name[0] != '\0' && FbxFileSystem::Exists(name))
        return FileOpen(name);

    // The new file is created before the old copy is removed, so a failure here leaves the earlier
    // copy in place.
    FbxText tempName;
    FILE* temp = FbxFileSystem::CreateTempFile(nullptr, "kfbxreader", tempName);
    if (!temp)
        return false;
    // One copy per reader: a second open replaces the first.
    if (!tempCopy_.IsEmpty())
        FbxFileSystem::Remove(tempCopy_.CStr());
    // Recorded before copying, so the destructor also removes a copy that failed halfway.
    tempCopy_ = tempName;
    bool copied = CopyToTemp(*file, temp);
    // A failed flush or close leaves a truncated copy: never open that as the file.
    if (std::fclose(temp) != 0)
        copied = false;
    // The copy is closed by now, so its buffered data has been written before FileOpen reads it by
    // name.
    return copied && FileOpen(tempName.CStr());
}

bool FbxReaderBase::FileOpenWithFlags(const char* fileName, uint32_t)
{
    return FileOpen(fileName);
}

bool FbxReaderBase::FileOpenFromStream(FbxByteStream*, void*)
{
    return false;
}

void FbxReaderBase::ReadPluginParameters(FbxObject*) {}

bool FbxReaderBase::GetAxisInfo(FbxAxes*, FbxUnit*)
{
    return false;
}

bool FbxReaderBase::GetStatistics(FbxIOStatistics*)
{
    return false;
}

bool FbxReaderBase::GetFrameRate(int32_t& timeMode)
{
    timeMode = 0;
    return false;
}

FbxDocumentInfo* FbxReaderBase::GetSceneInfo()
{
    return nullptr;
}

FbxDynArray<FbxTakeRecord*>* FbxReaderBase::GetTakeInfo()
{
    return nullptr;
}

// The outputs stay untouched when it answers false, unlike GetVersion and GetFrameRate, which zero
// theirs.
bool FbxReaderBase::GetCameraResolution(FbxText& cameraName, FbxText& resolutionMode, double& width, double& height)
{
    if (!cameraResolution_ || !cameraResolution_->isSet)
        return false;
    cameraName = cameraResolution_->cameraName;
    resolutionMode = cameraResolution_->resolutionMode;
    width = cameraResolution_->width;
    height = cameraResolution_->height;
    return true;
}

void FbxReaderBase::SetProgress(FbxProgressInfo*) {}

void FbxReaderBase::SetMediaFolder(const char*) {}

bool FbxReaderBase::SupportsStreams() const
{
    return false;
}

void FbxReaderBase::SetCameraResolution(const char* cameraName, const char* resolutionMode, double width,
                                        double height)
{
    // The first resolution set wins: later calls are ignored because isSet is not cleared here.
    if (!cameraResolution_ || cameraResolution_->isSet)
        return;
    cameraResolution_->cameraName = cameraName;
    cameraResolution_->resolutionMode = resolutionMode;
    cameraResolution_->width = width;
    cameraResolution_->height = height;
    cameraResolution_->isSet = true;
}

bool FbxReaderBase::IsBuiltIn() const
{
    const FbxPluginRegistry* registry = manager_->GetPluginRegistry();
    return registry && registry->IsBuiltInReader(readerId_);
}

// Answers true when no node names clash. Otherwise it appends each clashing name to the message
// once, on its own indented line, keeping any text already there.
bool FbxReaderBase::CheckDuplicateNodeNames(FbxObject* start, FbxText& message, int32_t)
{
    FbxDuplicateNameFinder finder;
    finder.SetCheck(FbxDuplicateNameFinder::Nodes, true);
    finder.SetCheck(FbxDuplicateNameFinder::Materials, false);
    finder.SetCheck(FbxDuplicateNameFinder::Textures, false);
    finder.Run(start);
    const FbxDynArray<FbxObject*>& clashing = finder.ClashingNodes();
    if (clashing.IsEmpty())
        return true;
    for (int32_t i = 0; i < clashing.GetCount(); ++i) {
        const char* name = clashing[i]->Name();
        bool listed = false;
        // Compares with the earlier entries only, so for clashing nodes A, B, A the third is
        // skipped and the message lists A and B.
        for (int32_t j = 0; j < i && !listed; ++j)
            listed = std::strcmp(clashing[j]->Name(), name) == 0;
        if (!listed) {
            message.AppendCString("\n    ");
            message.AppendCString(name);
        }
    }
    return false;
}

// Each plug-in the manager holds is called, whether or not the file has parameters for it.
void FbxReaderBase::PluginsReadBegin(FbxDocument* document)
{
    for (FbxPlugin* plugin : manager_->GetPlugins())
        plugin->OnReadStart(document);
}

void FbxReaderBase::PluginsReadEnd(FbxDocument* document)
{
    for (FbxPlugin* plugin : manager_->GetPlugins())
        plugin->OnReadEnd(document);
}

void FbxReaderBase::ReadPluginParametersRecord(FbxFieldStream& stream, const char* name, const char* version)
{
    // Null texts become empty ones, because both are used for the lookup and appended to the
    // message.
    if (!name)
        name = "";
    if (!version)
        version = "";
    FbxPlugin* plugin = manager_->FindPlugin(name, version);
    if (!plugin) {
        // A missing plug-in does not stop the import. The general entry goes in first, since the
        // detail is attached to it by the same id; without a notification object nothing is
        // reported.
        if (FbxUserNotification* notification = manager_->GetUserNotification()) {
            notification->AddEntry(kMissingPluginEntryId, kMissingPluginTitle, kMissingPluginText,
                                   kMissingPluginKind);
            FbxText detail("The FBX plug-in cannot locate FBX plug-in extension ");
            detail.AppendCString(name);
            detail.AppendCString(" version ");
            detail.AppendCString(version);
            detail.AppendCString(" that is associated with this file. The import process will continue without it, "
                                 "which may cause unexpected results.");
            notification->AddDetail(kMissingPluginEntryId, detail.CStr());
        }
        return;
    }
    FbxText objectName(name);
    objectName.AppendCString(kPluginParametersSuffix);
    FbxObject* parameters = FbxObject::CreateInManager(manager_, objectName.CStr());
    if (!parameters)
        return;
    // Remembers whether a block was really entered, so that LeaveBlock is called only to match a
    // successful EnterBlock. A record without a block still reaches ReadPluginParameters and the
    // plug-in.
    const bool block = stream.IsBlockField() && stream.EnterBlock();
    ReadPluginParameters(parameters);
    if (block)
        stream.LeaveBlock();
    // The plug-in gets the object after the reader's override has filled it and before it is
    // disposed of, so it must take what it needs during this call.
    plugin->OnReadParameters(parameters);
    parameters->Dispose();
}
