/*
 * Takes one field stream through its life for a writer: made with the export options, swapped for
 * a caller's stream when one is given, and destroyed on close. stream_ is the shared state, and
 * its being non-null is what counts as open. Failures travel through the status object: a section
 * scope compares its state at entry and exit and rewords a new failure. The export wrapper runs
 * the derived writer's WriteAll inside the events, the scene preparation and the plug-in hooks.
 */
#include "fileio/fbx/stream_writer_base.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "foundation/secure_memory.h"
#include "io/export_events.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/scene.h"

#include <cstring>

namespace {

constexpr const char* kOptCacheSize = "Export|AdvOptGrp|Cache|CacheSize";
constexpr const char* kOptPasswordEnable = "Export|AdvOptGrp|Fbx|Password_Enable";
constexpr const char* kOptPassword = "Export|AdvOptGrp|Fbx|Password";

} // namespace

FbxStreamWriterBase::FbxStreamWriterBase(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status,
                                         SectionWording wording)
    : FbxWriterBase(manager, writerId, status), wording_(wording)
{
}

// ---- Sections ------------------------------------------------------------------------------

FbxStreamWriterBase::SectionScope::SectionScope(FbxStreamWriterBase& writer, const char* section)
    : writer_(writer), section_(section), failedBefore_(writer.StatusFailed())
{
}

// Scopes can nest: each one that saw no failure at entry adds its name, so with KeepCode an inner
// failure ends up as "Outer: Inner: message". A failure from before the scope keeps its text.
FbxStreamWriterBase::SectionScope::~SectionScope()
{
    FbxReturnStatus& status = writer_.GetStatus();
    if (failedBefore_ || status.Code() == 0)
        return;
    FbxText message(status.Message());
    // A write the system refused says why, not just that something failed.
    const int32_t error = writer_.stream_ ? writer_.stream_->WriteErrno() : 0;
    // Only the untouched default text is replaced, so a more specific message survives. Once an
    // inner scope has reworded the failure, an outer one no longer matches here and just adds its
    // name.
    if (error != 0 && status.Code() == FbxReturnStatus::UnknownError &&
        message == FbxText(FbxReturnStatus::DefaultMessage(FbxReturnStatus::UnknownError))) {
        message = FbxText("Unable to write the file: ");
        message.Append(FbxText(std::strerror(error)));
    }
    if (writer_.wording_ == SectionWording::OutOfDiskSpace)
        status.SetFormatted(FbxReturnStatus::UnknownError, "Out of disk space (%s: %s)", section_, message.CStr());
    else
        status.SetFormatted(status.Code(), "%s: %s", section_, message.CStr());
}

// ---- Options -------------------------------------------------------------------------------

bool FbxStreamWriterBase::GetOption(const char* path, bool defaultValue) const
{
    FbxIOSettings* settings = const_cast<FbxStreamWriterBase*>(this)->GetIOSettings();
    return settings ? settings->GetBool(path, defaultValue) : defaultValue;
}

int32_t FbxStreamWriterBase::GetIntOption(const char* path, int32_t defaultValue) const
{
    FbxIOSettings* settings = const_cast<FbxStreamWriterBase*>(this)->GetIOSettings();
    return settings ? settings->GetInt(path, defaultValue) : defaultValue;
}

FbxText FbxStreamWriterBase::GetStringOption(const char* path) const
{
    FbxIOSettings* settings = const_cast<FbxStreamWriterBase*>(this)->GetIOSettings();
    return settings ? settings->GetString(path, FbxText()) : FbxText();
}

bool FbxStreamWriterBase::StatusFailed() const
{
    return GetStatus().Code() != 0;
}

// ---- Stream --------------------------------------------------------------------------------

bool FbxStreamWriterBase::MakeStream(bool largeHeaders, bool version7Mode)
{
    // A stream that already exists keeps its header and cache sizes, so largeHeaders matters only
    // on the first call; the record mode below is applied each time.
    if (!stream_) {
        stream_ = FbxNew<FbxFieldStream>(largeHeaders, &GetStatus());
        if (!stream_) {
            GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
        stream_->SetCacheSize(GetIntOption(kOptCacheSize, 8));
    }
    stream_->SetVersion7Mode(version7Mode);
    return true;
}

bool FbxStreamWriterBase::UseStream(FbxFieldStream* stream, FbxFieldStream*& kept)
{
    // The caller must put kept back into stream_ when done, because FileClose deletes whatever
    // stream_ holds, and that would be the caller's stream. When no stream is given, kept equals
    // stream_ and putting it back changes nothing.
    kept = stream_;
    if (stream) {
        stream_ = stream;
    } else if (!stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not created");
        return false;
    }
    return true;
}

FbxText FbxStreamWriterBase::CreationPath(const char* fileName)
{
    const char* name = fileName ? fileName : "";
    return FbxPathTools::IsRelative(name) ? FbxPathTools::Bind(FbxPathTools::GetCurrentDirectory().CStr(), name, true)
                                          : FbxPathTools::Clean(name);
}

bool FbxStreamWriterBase::FileClose()
{
    if (!stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    bool result = stream_->FileClose();
    // Deleted even when closing failed, so IsFileOpen reports false from here on and MakeStream
    // can start with a new stream.
    FbxDelete(stream_);
    stream_ = nullptr;
    return result;
}

bool FbxStreamWriterBase::IsFileOpen()
{
    return stream_ != nullptr;
}

void FbxStreamWriterBase::SetProgress(FbxProgressInfo* progress)
{
    progress_ = progress;
}

void FbxStreamWriterBase::WritePasswordRecord()
{
    // The enable option counts as on when it is not set, so an empty password also has to keep the
    // record out.
    if (!stream_ || !GetOption(kOptPasswordEnable, true))
        return;
    FbxText password = GetStringOption(kOptPassword);
    if (password.IsEmpty() || !stream_->IsBinary())
        return;
    (void)stream_->WritePassword(password.CStr());
    FbxSecureWipe(password.Buffer(), password.Length());
}

// ---- Write ---------------------------------------------------------------------------------

bool FbxStreamWriterBase::WriteBetweenExportEvents(FbxDocument* document, FbxScene* scene)
{
    if (FbxSdkManager* manager = document->OwningManager())
        manager->EmitEvent(FbxEventPreExport(document));
    if (scene) {
        PrepareScene(scene);
        PluginsWriteBegin(scene);
    }
    // The null stream selects the writer's own stream_, which must already have been made.
    bool result = WriteAll(document, nullptr);
    // Undone in the reverse order of the setup, and also when WriteAll failed, so the scene is
    // given back either way; the result is returned only after that.
    if (scene) {
        PluginsWriteEnd(scene);
        RestoreScene(scene);
    }
    if (FbxSdkManager* manager = document->OwningManager())
        manager->EmitEvent(FbxEventPostExport(document));
    return result;
}
