/*
 * Carries a read from opening its source to closing the stream, for readers that own the stream
 * and pass it in. FbxOpenReadSource opens it, FbxBeginMainSectionRead then enters the main section
 * and checks the password, and the document gets its references and media URL from the manager and
 * the stream. The functions keep no state of their own: stream, settings and status come from the
 * caller, and failures go into that status or the returned bool.
 */
#include "fileio/fbx/read_driver.h"

#include "fileio/fbx/open_records.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/reader_state.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "io/io_settings.h"
#include "io/reader_base.h"
#include "io/io_statistics.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/library.h"
#include "scene/scene.h"

bool FbxReadWithPluginHooks(FbxReaderBase& reader, FbxDocument* document,
                            bool (*read)(FbxReaderBase& reader, FbxDocument* document))
{
    if (!document) {
        reader.GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    FbxScene* scene = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    if (scene)
        reader.PluginsReadBegin(scene);
    const bool ok = read(reader, document);
    // The end hook runs after a failed read too, so a begin hook is paired with an end whatever
    // the read returned.
    if (scene)
        reader.PluginsReadEnd(scene);
    return ok;
}

int32_t FbxImportCacheSize(FbxIOSettings* settings)
{
    return settings ? settings->GetInt("Import|AdvOptGrp|Cache|CacheSize", 8) : 8;
}

bool FbxOpenReadSource(FbxFieldStream& s, int source, const char* name, FbxStdioFile* file,
                       FbxByteStream* byteStream, void* streamData, void* reader, FbxFileHeader* header)
{
    switch (source) {
    case kFbxReadByName: {
        const FbxText path = FbxPathTools::Bind(FbxPathTools::GetCurrentDirectory().CStr(), name ? name : "", true);
        return s.OpenFile(path.CStr(), reader, false, false, header);
    }
    case kFbxReadFileObject:
        return s.OpenFileObject(file, reader, false, false, header);
    // kFbxReadByteStream lands here, and so does a source value outside the enumeration.
    default:
        return s.OpenStream(byteStream, streamData, reader, false, false, header);
    }
}

bool FbxCloseReadStream(FbxFieldStream*& stream, FbxReturnStatus& status)
{
    if (!stream) {
        status.SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    const bool closed = stream->FileClose();
    // The stream is freed and the caller's pointer emptied even when FileClose fails, so the close
    // can't be tried again: a second call reports "File not opened".
    FbxDelete(stream);
    stream = nullptr;
    return closed;
}

bool FbxReadStreamVersion(const FbxFieldStream* s, int32_t& major, int32_t& minor, int32_t& revision)
{
    // Set before the stream is tested, so the caller gets zeros rather than leftover values.
    major = minor = revision = 0;
    if (!s)
        return false;
    FbxVersionNumberSplit(s->SectionVersion(0), &major, &minor, &revision);
    return true;
}

bool FbxCopyReadStatistics(const FbxIOStatistics* own, FbxIOStatistics* statistics)
{
    if (!statistics)
        return false;
    if (!own) {
        statistics->Reset();
        return false;
    }
    statistics->Assign(*own);
    return true;
}

bool FbxBeginMainSectionRead(FbxFieldStream& s, bool lent, bool checkLent, FbxIOSettings* settings,
                             FbxReturnStatus& status)
{
    // A negative index means no section is open yet. A lent stream takes this branch too, but one
    // already inside a section keeps its position.
    if (s.CurrentSectionIndex() < 0) {
        if (!s.OpenMainSection()) {
            status.SetFormatted(FbxReturnStatus::InvalidFile, "File is corrupted %s", s.FileName());
            // Replaces the general message when the stream knows where it failed; without a
            // location it does nothing and the text above stands.
            FbxReportStreamFailure(s, status); // with the record and byte, where known
            return false;
        }
    } else if (!lent) {
        s.RewindBlock();
    }
    return lent && !checkLent ? true : FbxCheckImportPassword(s, settings, status);
}

void FbxResolveReferencesInManager(FbxSdkManager* manager, FbxDocument* document, ExternalReferenceList& references,
                                   bool otherRootsExternal, FbxReturnStatus& status)
{
    const bool isLibrary = document->Is<FbxLibrary>();
    // Without a manager the loop does not run, yet references still unresolved are reported below.
    for (int32_t i = 0; manager && i < manager->DocumentCount(); ++i) {
        FbxDocument* other = manager->DocumentAt(i);
        if (!other || other == document)
            continue;
        // Tested first, so two libraries under different roots follow otherRootsExternal. Under
        // one root, a pair that is not two libraries is passed over.
        if (other->GetRootDocument() != document->GetRootDocument()) {
            references.Resolve(document, other, otherRootsExternal);
        } else if (isLibrary && other->Is<FbxLibrary>() && other != manager->GetLibraryRoot() &&
                   other != manager->GetSystemLibraries() && other != manager->GetUserLibraries()) {
            // Libraries under one root share assets; the manager's own three hold none.
            references.Resolve(document, other, true);
        }
    }
    if (!references.AllResolved())
        status.SetFormatted(FbxReturnStatus::UnknownError, "Unresolved external references");
}

void FbxSetEmbeddedMediaUrl(FbxFieldStream& s, FbxIOSettings* settings, FbxDocument* document,
                            FbxSdkManager* manager)
{
    const FbxText base =
        settings ? settings->GetString("Import|IncludeGrp|EmbedTexture|ExtractFolder", FbxText()) : FbxText();
    // An empty option goes in as null, not as an empty folder name.
    const FbxText media = s.MediaFolder(false, base.IsEmpty() ? nullptr : base.CStr());
    if (media.IsEmpty())
        return;
    if (!document->DocumentInfo())
        document->SetDocumentInfo(FbxDocumentInfo::Create(manager, ""));
    // Fetched again because the object may just have been set; the test covers a document that
    // still has none.
    if (FbxDocumentInfo* info = document->DocumentInfo())
        info->embeddedUrl.SetString(media);
}
