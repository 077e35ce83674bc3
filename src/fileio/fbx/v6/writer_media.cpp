// Fbx6FileWriter: the "Video", "Thumbnail", "Cache", "Implementation", "BindingTable" and
// "BindingOperator" records, with the media files embedded into binary files.
//
// Embedded files are only ever taken from the folders the written document owns (the folder of
// the file being written, its ".fbm"/".fbd" folders, the document's folders and the manager's
// projects): the names come from scenes that may have been read from anywhere, and must not
// pull an arbitrary file of the machine into the written one.

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/path_tools.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/user_notification.h"
#include "object/object_filter.h"
#include "scene/document.h"
#include "scene/node/light.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"
#include "scene/xref_manager.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kRecordVersion = 100;
constexpr int32_t kEmbeddedVideoVersion = 101;

// A thumbnail whose instance source carries the same image writes only its properties.
bool SameImageAsSource(const FbxThumbnail& thumbnail)
{
    const FbxObject* object = thumbnail.GetInstanceSource();
    if (!object || !object->Is<FbxThumbnail>())
        return false;
    const auto& source = *static_cast<const FbxThumbnail*>(object);
    if (source.DataFormat() != thumbnail.DataFormat() || source.Size() != thumbnail.Size())
        return false;
    const int32_t bytes = thumbnail.SizeInBytes();
    if (bytes != source.SizeInBytes())
        return false;
    if (bytes <= 0)
        return true;
    const uint8_t* a = thumbnail.ImageData();
    const uint8_t* b = source.ImageData();
    return a && b && std::memcmp(a, b, static_cast<size_t>(bytes)) == 0;
}

// Whether the text is the value of the option or of one below it (the FBX 7 writer reads the
// option's own value too: one setting serves both writers).
bool ListedBelow(const FbxPropertyRef& group, const FbxText& name)
{
    if (!group.IsValid() || name.IsEmpty())
        return false;
    // Explicit stack: option trees are shallow, but nothing bounds them.
    std::vector<FbxPropertyRef> pending{group};
    while (!pending.empty()) {
        const FbxPropertyRef current = pending.back();
        pending.pop_back();
        if (current.GetString() == name)
            return true;
        for (FbxPropertyRef child = current.FirstChild(); child.IsValid(); child = child.NextSibling())
            pending.push_back(child);
    }
    return false;
}

} // namespace

// ---- Shared -------------------------------------------------------------------------------

FbxText Fbx6FileWriter::RelativeToWrittenFile(const FbxText& path, const FbxText& fallback) const
{
    const char* folder = stream_ ? stream_->Folder() : nullptr;
    if (path.IsEmpty() || FbxPathTools::IsRelative(path.CStr()) || !folder || !*folder)
        return fallback;
    return FbxText(stream_->RelativePathFromFileFolder(path.CStr()));
}

void Fbx6FileWriter::NoteNotEmbedded(const FbxDocument* document, const FbxText& path)
{
    FbxSdkManager* manager = document ? document->OwningManager() : nullptr;
    if (FbxUserNotification* notification = manager ? manager->GetUserNotification() : nullptr)
        (void)notification->AddDetail(FbxUserNotification::kEmbedMedia, path.CStr());
}

bool Fbx6FileWriter::WriteVersionedPropertiesRecord(FbxObject* object, const char* recordName)
{
    if (!WriteObjectHeader(object, recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
    WriteObjectPropertiesReported(object);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

void Fbx6FileWriter::WriteBindingEntries(const FbxBindingTableBase* table)
{
    for (uint64_t i = 0, n = table->GetEntryCount(); i < n; ++i) {
        const BindingEntry* entry = table->GetEntry(i);
        stream_->BeginWriteField(fbx6::media::kEntry);
        stream_->WriteStringValue(entry->GetSourceName());
        stream_->WriteStringValue(entry->GetEntryType(true));
        stream_->WriteStringValue(entry->GetDestinationName());
        stream_->WriteStringValue(entry->GetEntryType(false));
        stream_->EndWriteField();
    }
}

// ---- Videos -------------------------------------------------------------------------------

void Fbx6FileWriter::WriteVideos(FbxDocument* document, const Fbx6ObjectStep& step)
{
    std::vector<FbxObject*> videos;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && object->RuntimeIsA(*step.classId) && object->TestFlags(FbxObjectFlagSavable))
            videos.push_back(object);
    }
    if (videos.empty())
        return;
    const bool embed = GetOption(fbx6::media::kEmbeddedOption, false) && stream_->IsBinary();
    SortByInstanceDepth(videos);
    for (FbxObject* object : videos) {
        if (StatusFailed())
            return;
        if (!FirstWrite(object) || !WriteObjectHeader(object, step.recordName))
            continue;
        auto* video = static_cast<FbxVideo*>(object);
        stream_->BeginWriteBlock();
        FbxText fileName = video->GetFileName();
        // A clip known by its relative name only is looked for beside the written file.
        const FbxText relative = video->GetRelativeFileName();
        if (fileName.IsEmpty() && !relative.IsEmpty())
            fileName = stream_->FullPathInFileFolder(relative.CStr());
        // A file a read file only named stays a reference. Bytes only the library holds exist
        // nowhere else: embedded whatever the option, or named in the status where the format
        // cannot carry them.
        const bool onlyCopy = !video->GetInstanceSource() && fbxembed::HoldsOnlyCopy(*video);
        if (onlyCopy && !stream_->IsBinary())
            fbxembed::NoteNamedOnly(GetStatus(), video->NameWithPrefix());
        (void)WriteVideo(video, fileName, (embed || (onlyCopy && stream_->IsBinary())) && !video->IsReferenceOnly());
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

bool Fbx6FileWriter::WriteVideo(FbxVideo* video, const FbxText& fileName, bool embed)
{
    if (video->GetInstanceSource()) {
        WriteObjectPropertiesReported(video);
        return true;
    }
    const char* subType = video->GetFbxSubTypeName();
    stream_->WriteStringField(fbx6::kType, subType ? subType : "");
    const FbxText relative = RelativeToWrittenFile(fileName, video->GetRelativeFileName());
    // For the write only: the caller's video and texture keep their names.
    const fbxembed::WrittenNamesGuard names(video);
    // Stored first, so that "Path" and "RelPath" in the property block say the same as the
    // records after it (the video passes them on to its texture). One made for this write
    // hands nothing on: its texture keeps the caller's names.
    if (madeVideoSet_.count(video)) {
        (void)video->FbxMediaClip::SetFileName(fileName.CStr());
        (void)video->FbxMediaClip::SetRelativeFileName(relative.CStr());
    } else {
        (void)video->SetFileName(fileName.CStr());
        (void)video->SetRelativeFileName(relative.CStr());
    }
    WriteObjectPropertiesReported(video);
    stream_->WriteIntField(fbx6::media::kUseMipMap, video->GetUseMipMap() ? 1 : 0);
    if (embed) {
        stream_->WriteIntField(fbx6::kVersion, kEmbeddedVideoVersion);
        stream_->WriteIntField(fbx6::media::kOriginalFormat, 1);
        stream_->WriteTextField(fbx6::media::kOriginalFilename, fileName);
    }
    stream_->WriteTextField(fbx6::media::kFilename, fileName);
    stream_->WriteTextField(fbx6::kRelativeFilename, relative);
    if (!embed)
        return true;
    if (video->KeptContentSize() > 0) {
        // Bytes a read file carried that no folder could take.
        stream_->BeginWriteField(fbx6::kContent);
        const bool ok = stream_->WriteEmbeddedBytes(video->KeptContent(), int64_t(video->KeptContentSize()));
        stream_->EndWriteField();
        return ok;
    }
    if (!video->PrivateCopy().IsEmpty()) {
        // The names are the input's; the bytes are in the private copy, or nowhere any more.
        if (!fbxembed::IsRegularFile(video->PrivateCopy().CStr()))
            return true;
        stream_->BeginWriteField(fbx6::kContent);
        const bool ok = stream_->WriteEmbeddedFile(video->PrivateCopy().CStr(), video->PrivateCopy().CStr());
        stream_->EndWriteField();
        return ok;
    }
    FbxText path;
    const FbxDocument* document = document_ ? document_ : video->GetDocument();
    if (fbxembed::FindEmbeddableFile(stream_, document, fileName, relative, path) != fbxembed::kFound) {
        NoteNotEmbedded(document, fileName);
        return false;
    }
    stream_->BeginWriteField(fbx6::kContent);
    const bool ok = stream_->WriteEmbeddedFile(path.CStr(), path.CStr());
    stream_->EndWriteField();
    return ok;
}

// ---- Videos made for a write ------------------------------------------------------------------

void Fbx6FileWriter::MakeMissingVideos(FbxDocument* document)
{
    auto hasVideo = [](const FbxPropertyRef& p) {
        return p.SourceObjectCount(FbxObjectFilter::ByClass(FbxVideo::ClassId)) > 0;
    };
    // New videos become members as they are made: walk what was there before.
    std::vector<FbxObject*> members;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i)
        if (FbxObject* object = document->SourceObjectAt(i))
            members.push_back(object);
    for (FbxObject* object : members) {
        if (object->IsInstance())
            continue;
        FbxText fileName, relative, media, videoName;
        bool namedOnly = false;
        if (object->Is<FbxFileTexture>()) {
            auto* texture = static_cast<FbxFileTexture*>(object);
            fileName = texture->GetFileName();
            relative = texture->GetRelativeFileName();
            media = texture->GetMediaName();
            if ((fileName.IsEmpty() && relative.IsEmpty()) || hasVideo(texture->RootProperty()))
                continue;
            videoName = media.IsEmpty() ? FbxText(texture->Name()) : media;
            namedOnly = texture->IsReferenceOnly();
        } else if (object->Is<FbxLight>()) {
            auto* light = static_cast<FbxLight*>(object);
            fileName = light->fileName.Get();
            if (fileName.IsEmpty() || hasVideo(light->RootProperty()))
                continue;
            videoName = FbxPathTools::GetFileName(fileName.CStr(), true);
            namedOnly = light->namesAsRead.IsReferenceOnly(fileName, FbxText());
        } else {
            continue;
        }
        FbxVideo* video = FbxVideo::Create(static_cast<FbxObject*>(document), videoName.CStr());
        if (!video)
            continue;
        try {
            madeVideos_.push_back({video, object, fileName, relative, media});
            madeVideoSet_.insert(video);
        } catch (const std::bad_alloc&) {
            if (!madeVideos_.empty() && madeVideos_.back().video == video)
                madeVideos_.pop_back();
            video->Dispose();
            continue;
        }
        if (!fileName.IsEmpty())
            (void)video->SetFileName(fileName.CStr());
        if (!relative.IsEmpty())
            (void)video->SetRelativeFileName(relative.CStr());
        // Names a read file gave without bytes stay names: nothing is read from them.
        if (namedOnly)
            video->SetReferenceOnlyName(video->GetFileName().CStr());
        object->RootProperty().LinkSource(video);
    }
}

void Fbx6FileWriter::RemoveMadeVideos()
{
    for (const MadeVideo& made : madeVideos_) {
        made.video->Dispose();
        // Connected, the video gave its owner its name as the media name: the owner's come back.
        if (made.owner->Is<FbxFileTexture>()) {
            auto* texture = static_cast<FbxFileTexture*>(made.owner);
            if (!made.fileName.IsEmpty())
                (void)texture->SetFileName(made.fileName.CStr());
            if (!made.relativeFileName.IsEmpty())
                (void)texture->SetRelativeFileName(made.relativeFileName.CStr());
            texture->SetMediaName(made.mediaName.CStr());
        } else if (made.owner->Is<FbxLight>()) {
            auto* light = static_cast<FbxLight*>(made.owner);
            if (!(light->fileName.Get() == made.fileName))
                light->fileName.Set(made.fileName);
        }
    }
    madeVideos_.clear();
    madeVideoSet_.clear();
}

// ---- Thumbnails, caches, implementations --------------------------------------------------

bool Fbx6FileWriter::WriteThumbnail(FbxObject* object, const Fbx6ObjectStep& step)
{
    auto* thumbnail = static_cast<FbxThumbnail*>(object);
    if (thumbnail->Size() == FbxThumbnail::eNotSet || !WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
    if (!SameImageAsSource(*thumbnail)) {
        stream_->WriteIntField(fbx6::kFormat, thumbnail->DataFormat());
        stream_->WriteIntField(fbx6::kSize, thumbnail->Size());
        stream_->WriteIntField(fbx6::kImageEncoding, 0);
        // One int value per byte, not an array value.
        stream_->BeginWriteField(fbx6::kImageData);
        const uint8_t* pixels = thumbnail->ImageData();
        for (int32_t i = 0, n = pixels ? thumbnail->SizeInBytes() : 0; i < n; ++i)
            stream_->WriteIntValue(pixels[i]);
        stream_->EndWriteField();
    }
    WriteObjectPropertiesReported(thumbnail);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteCache(FbxObject* object, const Fbx6ObjectStep& step)
{
    return WriteVersionedPropertiesRecord(object, step.recordName);
}

bool Fbx6FileWriter::WriteImplementation(FbxObject* object, const Fbx6ObjectStep& step)
{
    return WriteVersionedPropertiesRecord(object, step.recordName);
}

// ---- Binding tables and operators ---------------------------------------------------------

bool Fbx6FileWriter::WriteBindingOperator(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
    WriteObjectPropertiesReported(object);
    WriteBindingEntries(static_cast<FbxBindingTableBase*>(object));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteBindingTable(FbxObject* object, const Fbx6ObjectStep& step)
{
    auto* table = static_cast<FbxBindingTable*>(object);
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
    const FbxPropertyRef relativeUrl = table->FindProperty("DescRelativeURL");
    const FbxPropertyRef absoluteUrl = table->FindProperty("DescAbsoluteURL");
    // Names a read file gave without bytes stay names: nothing is read from them.
    FbxNamesAsRead& asRead = table->namesAsRead;
    const bool namedOnly = asRead.IsReferenceOnly(table->DescAbsoluteURL.Get(), table->DescRelativeURL.Get());
    if (relativeUrl.IsValid() && absoluteUrl.IsValid() && relativeUrl.GetString().IsEmpty()) {
        // The whole list is measured as one path, as stored files have it.
        const FbxText absolute = absoluteUrl.GetString();
        const FbxText relative = RelativeToWrittenFile(absolute, FbxText());
        if (!relative.IsEmpty()) {
            relativeUrl.SetString(relative);
            // The writer's own relative name leaves them names only.
            if (namedOnly)
                asRead.SetReferenceOnly(table->DescAbsoluteURL.Get(), table->DescRelativeURL.Get());
        }
    }
    WriteObjectPropertiesReported(table);
    WriteBindingEntries(table);

    bool result = true;
    FbxIOSettings* settings = GetIOSettings();
    // The only copy of its one file, in a private folder: embedded whatever the option, as clips are.
    const bool onlyCopy = !table->privateCopy.IsEmpty() && fbxembed::IsRegularFile(table->privateCopy.CStr());
    bool embed = (GetOption(fbx6::media::kEmbeddedOption, false) || onlyCopy) && stream_->IsBinary() && !namedOnly;
    if (embed && settings) {
        const FbxPropertyRef skipped = settings->FindOption(fbx6::media::kSkippedPropertiesOption);
        for (const FbxPropertyRef& p : {relativeUrl, absoluteUrl})
            if (p.IsValid() && ListedBelow(skipped, p.GetHierarchicalName()))
                embed = false;
    }
    FbxSdkManager* manager = table->OwningManager();
    if (embed && manager) {
        const FbxPropertyRef urls =
            absoluteUrl.IsValid() && FbxXRefManager::UrlCount(absoluteUrl) > 0 ? absoluteUrl : relativeUrl;
        const FbxDocument* document = document_ ? document_ : table->GetDocument();
        stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
        for (int i = 0, n = urls.IsValid() ? FbxXRefManager::UrlCount(urls) : 0; i < n; ++i) {
            stream_->BeginWriteField(fbx6::media::kFile);
            stream_->BeginWriteBlock();
            FbxText resolved;
            FbxText path;
            // The names are the input's, the bytes the private copy's: resolving the name would
            // give the copy's path.
            const bool fromCopy = onlyCopy && n == 1;
            if (fromCopy || manager->XRefManager().ResolveUrl(urls, i, resolved)) {
                const FbxText full = FbxPathTools::GetFullPath(fromCopy ? urls.GetString().CStr() : resolved.CStr());
                if (fromCopy)
                    path = table->privateCopy;
                if (fromCopy ||
                    fbxembed::FindEmbeddableFile(stream_, document, full, FbxText(), path) == fbxembed::kFound) {
                    stream_->WriteTextField(fbx6::media::kFilename, full);
                    stream_->WriteTextField(fbx6::kRelativeFilename, RelativeToWrittenFile(full, full));
                    stream_->BeginWriteField(fbx6::kContent);
                    result = stream_->WriteEmbeddedFile(path.CStr(), path.CStr()) && result;
                    stream_->EndWriteField();
                } else {
                    NoteNotEmbedded(document, full);
                    result = false;
                }
            }
            stream_->EndWriteBlock();
            stream_->EndWriteField();
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return result;
}
