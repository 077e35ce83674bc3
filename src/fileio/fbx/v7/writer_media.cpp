// Fbx7FileWriter: embedded media (the content of video and audio clips, byte blocks read from a
// source or a file) and the collapse of objects that members instance from other documents.
//
// A media file is embedded only when it lies inside a folder the written document owns: its
// own folders, the folder of the file being written and its ".fbm"/".fbd" folders, and the
// manager's registered projects. Names stored in a loaded file could otherwise pull any file of
// the machine into the written one.

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "manager/user_notification.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/scene.h"
#include "scene/shading/audio.h"
#include "scene/shading/implementation.h"
#include "scene/shading/media_clip.h"
#include "scene/shading/video.h"
#include "scene/xref_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kOptEmbedded = "Export|AdvOptGrp|Fbx|EMBEDDED";
constexpr const char* kOptCollapse = "Export|AdvOptGrp|Fbx|COLLAPSE EXTERNALS";
constexpr const char* kExternalsName = "Externals";
constexpr int64_t kFileChunkBytes = 0x80000;
// Bounds the walk up a chain of documents, which a broken scene could make circular.
constexpr int kMaxDocumentDepth = 4096;

// Pieces of a file, read through one 512 KiB buffer.
class FileChunkReader final : public Fbx7ByteSource {
public:
    FileChunkReader(std::FILE* file, int64_t size) : file_(file), size_(size) {}
    ~FileChunkReader() override { FbxMemFree(buffer_); }
    FileChunkReader(const FileChunkReader&) = delete;
    FileChunkReader& operator=(const FileChunkReader&) = delete;

    int64_t Size() const override { return size_; }
    const void* Next(int64_t maxBytes, int64_t* n) override
    {
        *n = 0;
        if (maxBytes <= 0)
            return nullptr;
        if (held_ == used_) {
            if (!buffer_)
                buffer_ = FbxMemAllocArray<unsigned char>(static_cast<size_t>(kFileChunkBytes));
            if (!buffer_)
                return nullptr;
            held_ = static_cast<int64_t>(std::fread(buffer_, 1, static_cast<size_t>(kFileChunkBytes), file_));
            used_ = 0;
            if (held_ <= 0) {
                held_ = 0;
                return nullptr;
            }
        }
        const int64_t take = held_ - used_ < maxBytes ? held_ - used_ : maxBytes;
        const unsigned char* piece = buffer_ + used_;
        used_ += take;
        *n = take;
        return piece;
    }

private:
    std::FILE* file_;
    int64_t size_;
    unsigned char* buffer_ = nullptr;
    int64_t held_ = 0;
    int64_t used_ = 0;
};

bool IsSameOrInside(const FbxDocument* document, const FbxDocument* outer)
{
    const FbxDocument* current = document;
    for (int depth = 0; current && depth < kMaxDocumentDepth; ++depth) {
        if (current == outer)
            return true;
        current = current->GetDocument();
    }
    return false;
}

} // namespace

using fbxembed::CanonicalPath;
using fbxembed::IsInsideFolder;

// ---- Byte content --------------------------------------------------------------------------

bool Fbx7FileWriter::WriteBinaryContent(Fbx7ByteSource& source)
{
    const int64_t size = source.Size();
    if (size < 0 || size >= FbxFieldStream::kMaxEmbeddedFileBytes) {
        if (!StatusFailed())
            GetStatus().SetFormatted(FbxReturnStatus::InvalidParameter, "Content of %lld bytes is too large to embed",
                                     static_cast<long long>(size));
        return false;
    }
    stream_->WriteIntValue(static_cast<int32_t>(size));
    stream_->BeginWriteBlock();
    bool ok = true;
    if (size > 0) {
        const int64_t maxPiece = stream_->MaxRawValueSize();
        stream_->BeginWriteField(fbx7::kBinaryData);
        int64_t done = 0;
        while (ok && done < size) {
            int64_t n = 0;
            const void* piece = source.Next(size - done < maxPiece ? size - done : maxPiece, &n);
            if (!piece || n <= 0)
                break;
            ok = stream_->WriteBytesValue(piece, n);
            done += n;
        }
        // A source that ends early would leave a size that the values contradict.
        if (ok && done != size) {
            if (!StatusFailed())
                GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Content ended after %lld of %lld bytes",
                                         static_cast<long long>(done), static_cast<long long>(size));
            ok = false;
        }
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    return ok;
}

bool Fbx7FileWriter::WriteFileContent(const char* path)
{
    if (!path || !*path || FbxPathTools::FolderExists(path))
        return false;
    // Regular files only, opened without waiting: a FIFO at the name would hold the write up
    // for ever. The size is that of the file opened.
    uint64_t fileSize = 0;
    std::FILE* file = FbxFileSystem::OpenRegularFile(path, &fileSize);
    if (!file)
        return false;
    const int64_t size =
        fileSize < uint64_t(FbxFieldStream::kMaxEmbeddedFileBytes) ? static_cast<int64_t>(fileSize) : -1;
    if (size < 0) {
        std::fclose(file);
        if (!StatusFailed())
            GetStatus().SetFormatted(FbxReturnStatus::InvalidParameter, "%s is too large to embed", path);
        return false;
    }
    FileChunkReader reader(file, size);
    stream_->BeginWriteField(fbx7::kContent);
    const bool ok = WriteBinaryContent(reader);
    stream_->EndWriteField();
    std::fclose(file);
    return ok;
}

// ---- Media clips ---------------------------------------------------------------------------

void Fbx7FileWriter::MediaRootFolders(const FbxDocument* document, std::vector<FbxText>& roots)
{
    fbxembed::MediaRootFolders(stream_, document, roots);
}

int32_t Fbx7FileWriter::FindEmbeddableFile(const FbxMediaClip* clip, FbxText& path)
{
    return FindEmbeddableFile(clip->GetDocument(), clip->GetFileName(), clip->GetRelativeFileName(), path);
}

int32_t Fbx7FileWriter::FindEmbeddableFile(const FbxDocument* document, const FbxText& fileName,
                                           const FbxText& relativeName, FbxText& path)
{
    return fbxembed::FindEmbeddableFile(stream_, document_ ? document_ : document, fileName, relativeName, path);
}

void Fbx7FileWriter::NoteMediaNotEmbedded(const char* path, bool outside)
{
    FbxSdkManager* manager = document_ ? document_->OwningManager() : nullptr;
    FbxUserNotification* notification = manager ? manager->GetUserNotification() : nullptr;
    if (!notification)
        return;
    FbxText detail(path ? path : "");
    if (outside)
        detail.Append(" (outside the document's folders: kept as a reference)");
    notification->AddDetail(FbxUserNotification::kEmbedMedia, detail.CStr());
}

// Measured from the folder of the file being written. An empty or relative absolute name, or a
// stream written without a file name, gives nothing to measure from (a relative name then would be
// measured from the process's current folder, which says nothing about where the file lands).
FbxText Fbx7FileWriter::RelativeNameForOutput(const FbxText& absolute, const FbxText& relative) const
{
    const char* full = stream_ ? stream_->FullPath() : nullptr;
    if (absolute.IsEmpty() || FbxPathTools::IsRelative(absolute.CStr()) || !full || !*full)
        return relative;
    const char* folder = stream_->Folder();
    if (folder && *folder)
        return FbxText(stream_->RelativePathFromFileFolder(absolute.CStr()));
    // Written under a bare file name: into the current folder.
    FbxText current = FbxPathTools::GetCurrentDirectory();
    current.AppendChar('/');
    return FbxPathTools::GetRelativeFilePath(current.CStr(), absolute.CStr());
}

bool Fbx7FileWriter::WriteMediaClip(FbxMediaClip* clip, const char* recordName)
{
    if (!WriteObjectHeader(clip, recordName, clip->GetFbxSubTypeName()))
        return false;
    const bool isVideo = clip->Is<FbxVideo>();
    // An instance inherits its names from its source: its record holds its own properties only.
    FbxObject* source = clip->GetInstanceSource();
    const bool instance = source && (isVideo ? source->Is<FbxVideo>() : source->Is<FbxAudio>());
    // Bytes only the library holds exist nowhere else: they are embedded whatever the option.
    bool embed = (GetOption(kOptEmbedded, false) || fbxembed::HoldsOnlyCopy(*clip)) && !clip->IsInstance() && !instance;
    if (embed && isVideo && static_cast<FbxVideo*>(clip)->GetImageSequence())
        embed = false;
    // A file a read file only named stays a reference: nothing is read from it.
    if (embed && clip->IsReferenceOnly())
        embed = false;
    stream_->BeginWriteBlock();
    // The names measured for this file are the file's: the caller's clip and texture keep theirs.
    const fbxembed::WrittenNamesGuard names(clip);
    if (isVideo && !instance)
        stream_->WriteStringField(fbx7::kType, clip->GetFbxSubTypeName());
    if (!instance) {
        // Stored back first so that "Properties70" carries the same names as the records below;
        // the video passes them on to its texture.
        const FbxText absolute = clip->GetFileName();
        const FbxText relative = RelativeNameForOutput(absolute, clip->GetRelativeFileName());
        if (isVideo)
            clip->SetFileName(absolute.CStr());
        clip->SetRelativeFileName(relative.CStr());
    }
    WriteObjectPropertiesReported(clip);
    if (isVideo && !instance) {
        const auto* video = static_cast<const FbxVideo*>(clip);
        stream_->WriteIntField(fbx7::kUseMipMap, video->GetUseMipMap() ? 1 : 0);
        stream_->WriteTextField(fbx7::kFilename, clip->GetFileName());
        stream_->WriteTextField(fbx7::kRelativeFilename, clip->GetRelativeFileName());
    }
    bool result = true;
    if (embed && clip->KeptContentSize() > 0) {
        // Bytes a read file carried that no folder could take.
        stream_->BeginWriteField(fbx7::kContent);
        result = stream_->WriteEmbeddedBytes(clip->KeptContent(), int64_t(clip->KeptContentSize()));
        stream_->EndWriteField();
    } else if (embed && !clip->PrivateCopy().IsEmpty()) {
        // The names are the input's; the bytes are in the private copy, or nowhere any more.
        if (fbxembed::IsRegularFile(clip->PrivateCopy().CStr())) {
            stream_->BeginWriteField(fbx7::kContent);
            result = stream_->WriteEmbeddedFile(clip->PrivateCopy().CStr(), clip->PrivateCopy().CStr());
            stream_->EndWriteField();
        }
    } else if (embed) {
        FbxText path;
        const int32_t found = FindEmbeddableFile(clip, path);
        if (found == kMediaFound) {
            stream_->BeginWriteField(fbx7::kContent);
            result = stream_->WriteEmbeddedFile(path.CStr(), path.CStr());
            stream_->EndWriteField();
        } else {
            NoteMediaNotEmbedded(path.CStr(), found == kMediaOutside);
            result = false;
        }
    }
    // Closed in every case, so the file stays well formed when a clip could not be embedded.
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return result;
}

// ---- Collapse of external references -------------------------------------------------------

bool Fbx7FileWriter::CreateExternalsDocument(FbxDocument* document)
{
    if (externals_ || !document)
        return false;
    externals_ = FbxDocument::Create(document, kExternalsName);
    return externals_ != nullptr;
}

// Whether some member (sub-documents included) instances an object of a document outside the
// written one: only then is "Externals" made, so a scene without such members is not touched.
static bool HasOutsideInstances(FbxDocument* document, FbxDocument* written, int depth)
{
    if (depth > kMaxDocumentDepth)
        return false;
    for (int32_t i = 0; i < document->SourceObjectCount(); ++i) {
        FbxObject* member = document->SourceObjectAt(i);
        if (!member)
            continue;
        FbxObject* source = member->GetInstanceSource();
        if (source && !IsSameOrInside(source->GetDocument(), written))
            return true;
        if (member->Is<FbxDocument>() && member != document &&
            HasOutsideInstances(static_cast<FbxDocument*>(member), written, depth + 1))
            return true;
    }
    return false;
}

bool Fbx7FileWriter::CollapseExternals(FbxDocument* document)
{
    if (!document || externals_)
        return false;
    if (!HasOutsideInstances(document, document, 0))
        return true;
    if (!CreateExternalsDocument(document))
        return false;
    const bool ok = CollapseDocumentExternals(document);
    if (ok && moved_.empty()) {
        externals_->Dispose(false);
        externals_ = nullptr;
        mirrors_.clear();
    }
    return ok;
}

bool Fbx7FileWriter::CollapseDocumentExternals(FbxDocument* document)
{
    return CollapseDocumentExternals(document, 0);
}

bool Fbx7FileWriter::CollapseDocumentExternals(FbxDocument* document, int depth)
{
    if (!document || depth > kMaxDocumentDepth)
        return false;
    // The count is read again each time: a move changes the members.
    for (int32_t i = 0; i < document->SourceObjectCount(); ++i) {
        FbxObject* member = document->SourceObjectAt(i);
        if (!member)
            continue;
        FbxObject* source = member->GetInstanceSource();
        if (source && !IsSameOrInside(source->GetDocument(), document)) {
            FbxDocument* mirror = GetExternalMirror(source->GetDocument());
            if (!mirror)
                return false;
            RelocateObject(source, mirror);
        }
        if (member->Is<FbxDocument>() && member != externals_ && member != document &&
            !CollapseDocumentExternals(static_cast<FbxDocument*>(member), depth + 1))
            return false;
    }
    return CollapseReferencedObjects(document);
}

void Fbx7FileWriter::MoveToDocument(FbxObject* object, FbxDocument* target)
{
    FbxDocument* previous = object->GetDocument();
    if (previous == target)
        return;
    if (movedIndex_.emplace(object, moved_.size()).second)
        moved_.push_back(MovedObject{object, previous});
    if (previous)
        previous->RemoveMember(object);
    target->AddMember(object);
}

void Fbx7FileWriter::RelocateObject(FbxObject* object, FbxDocument* target)
{
    if (!object || !target)
        return;
    // Depth-first with an explicit stack: instance source, root sources, then the sources of
    // every property. Each object is walked once, so a cycle of connections ends.
    std::unordered_set<const FbxObject*> walked;
    std::vector<FbxObject*> pending{object};
    while (!pending.empty()) {
        FbxObject* current = pending.back();
        pending.pop_back();
        if (!current || !walked.insert(current).second)
            continue;
        MoveToDocument(current, target);
        std::vector<FbxObject*> next;
        next.push_back(current->GetInstanceSource());
        for (int32_t i = 0; i < current->SourceObjectCount(); ++i)
            next.push_back(current->SourceObjectAt(i));
        for (FbxPropertyRef p = current->FirstProperty(); p.IsValid(); p = current->NextProperty(p)) {
            for (int32_t i = 0; i < p.SourceObjectCountUnfiltered(); ++i)
                next.push_back(p.SourceObjectAtUnfiltered(i));
        }
        // Reversed onto the stack so they are walked in the order above.
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            pending.push_back(*it);
    }
}

bool Fbx7FileWriter::CollapseReferencedObjects(FbxDocument* document)
{
    // Groups by outside document, in the order of their first appearance; null stands for
    // objects without a document.
    std::vector<std::pair<FbxDocument*, std::vector<FbxObject*>>> groups;
    auto group = [&groups](FbxDocument* key) -> std::vector<FbxObject*>& {
        for (auto& entry : groups) {
            if (entry.first == key)
                return entry.second;
        }
        groups.emplace_back(key, std::vector<FbxObject*>());
        return groups.back().second;
    };
    for (size_t i = 0; i < moved_.size(); ++i) {
        FbxObject* target = moved_[i].object->GetReferenceTarget();
        if (!target)
            continue;
        FbxDocument* owner = target->GetDocument();
        if (!owner || !IsSameOrInside(owner, document))
            group(owner).push_back(target);
    }
    for (auto& [owner, objects] : groups) {
        if (!owner) {
            for (FbxObject* object : objects)
                RelocateObject(object, externals_);
            continue;
        }
        FbxDocument* mirror = GetExternalMirror(owner);
        if (!mirror)
            return false;
        std::vector<FbxObject*> implementations;
        for (int32_t i = 0; i < owner->SourceObjectCount(); ++i) {
            FbxObject* member = owner->SourceObjectAt(i);
            if (member && member->Is<FbxImplementation>() &&
                std::find(objects.begin(), objects.end(), member) != objects.end())
                implementations.push_back(member);
        }
        for (FbxObject* member : implementations)
            RelocateObject(member, mirror);
    }
    return true;
}

FbxDocument* Fbx7FileWriter::GetExternalMirror(FbxDocument* outside)
{
    return GetExternalMirror(outside, 0);
}

FbxDocument* Fbx7FileWriter::GetExternalMirror(FbxDocument* outside, int depth)
{
    if (!externals_ || !externals_->GetDocument() || !outside || depth > kMaxDocumentDepth)
        return nullptr;
    for (const auto& entry : mirrors_) {
        if (entry.first == outside)
            return entry.second;
    }
    FbxDocument* parent = externals_;
    if (FbxDocument* outer = outside->GetDocument()) {
        parent = GetExternalMirror(outer, depth + 1);
        if (!parent)
            return nullptr;
    }
    FbxDocument* mirror = FbxDocument::Create(parent, outside->Name());
    if (!mirror)
        return nullptr;
    mirrors_.emplace_back(outside, mirror);
    FbxDocumentInfo* mirrorInfo = mirror->DocumentInfo();
    FbxDocumentInfo* writtenInfo = document_ ? document_->DocumentInfo() : nullptr;
    if (mirrorInfo && writtenInfo) {
        // The mirror keeps where it came from, then takes the written document's place.
        const struct {
            const char* name;
            FbxPropertyRef* property;
            const FbxPropertyRef* written;
        } urls[] = {
            {"SrcDocumentUrl", &mirrorInfo->srcDocumentUrl, &writtenInfo->srcDocumentUrl},
            {"DocumentUrl", &mirrorInfo->documentUrl, &writtenInfo->documentUrl},
        };
        for (const auto& url : urls) {
            FbxText name("Original_");
            name.Append(url.name);
            FbxPropertyRef original = FbxPropertyRef::CreateOnObject(mirrorInfo, url.property->GetDataType(),
                                                                     name.CStr());
            if (original.IsValid())
                original.Set(url.property->GetString());
        }
        for (const auto& url : urls)
            url.property->Set(url.written->GetString());
    }
    return mirror;
}

void Fbx7FileWriter::RestoreExternals()
{
    for (const MovedObject& entry : moved_) {
        FbxDocument* current = entry.object->GetDocument();
        if (current == entry.previous)
            continue;
        if (current)
            current->RemoveMember(entry.object);
        if (entry.previous)
            entry.previous->AddMember(entry.object);
    }
    moved_.clear();
    movedIndex_.clear();
    // Mirrors go innermost first, without their sources: what they still hold was adopted
    // during the collapse and only loses its document again.
    for (auto it = mirrors_.rbegin(); it != mirrors_.rend(); ++it)
        it->second->Dispose(false);
    mirrors_.clear();
    if (externals_) {
        externals_->Dispose(false);
        externals_ = nullptr;
    }
}

bool Fbx7FileWriter::CollapseOptionOn() const
{
    return GetOption(kOptCollapse, true);
}

// ---- Embedded-files section ----------------------------------------------------------------

namespace {

constexpr const char* kOptSkipped = "Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties";

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

} // namespace

bool Fbx7EmbeddedNameLess::operator()(const std::string& a, const std::string& b) const
{
    return LessIgnoringCase(a, b);
}

FbxText Fbx7FileWriter::MakeEmbeddedName(const char* storedUrl, const char* mediaFolder, const char* absolutePath)
{
    FbxText name(storedUrl ? storedUrl : "");
    if (!FbxPathTools::IsRelative(name.CStr())) {
        // The base is read as a folder only with its trailing separator.
        FbxText folder(mediaFolder ? mediaFolder : "");
        if (!folder.IsEmpty() && folder.CStr()[folder.Length() - 1] != '/')
            folder.AppendChar('/');
        name = FbxPathTools::GetRelativeFilePath(folder.CStr(), absolutePath ? absolutePath : "");
        if (!FbxPathTools::IsRelative(name.CStr()))
            return FbxPathTools::GetFileName(absolutePath ? absolutePath : "", true);
    }
    // Every leading "../" or "..\" is dropped: the name is stored below the media folder.
    const std::string text(name.CStr());
    const size_t last = text.rfind("..");
    if (last != std::string::npos)
        return FbxText(last + 3 < text.size() ? text.substr(last + 3).c_str() : "");
    return name;
}

FbxText Fbx7FileWriter::MakeUniqueEmbeddedName(const char* name, const Fbx7EmbeddedNameSet& used)
{
    const std::string base(name ? name : "");
    if (used.count(base) == 0)
        return FbxText(base.c_str());
    // At most used.size() candidates can be taken, so this ends.
    for (size_t k = 0;; ++k) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%04zu/", k);
        const std::string candidate = prefix + base;
        if (used.count(candidate) == 0)
            return FbxText(candidate.c_str());
    }
}

void Fbx7FileWriter::CollectSkippedProperties(const FbxPropertyRef& option, std::set<std::string>& names)
{
    if (!option.IsValid())
        return;
    // Explicit stack: option trees are shallow, but nothing bounds them.
    std::vector<FbxPropertyRef> pending{option};
    while (!pending.empty()) {
        FbxPropertyRef current = pending.back();
        pending.pop_back();
        const FbxText value = current.GetString();
        if (!value.IsEmpty())
            names.insert(value.CStr());
        std::vector<FbxPropertyRef> children;
        for (FbxPropertyRef child = current.FirstChild(); child.IsValid(); child = child.NextSibling())
            children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
}

void Fbx7FileWriter::CollectEmbeddedFiles(FbxObject* collection, const std::set<std::string>& skipped,
                                          std::vector<Fbx7EmbeddedFile>& files)
{
    FbxSdkManager* manager = collection ? collection->OwningManager() : nullptr;
    if (!manager)
        return;
    const FbxXRefManager& xref = manager->XRefManager();
    std::vector<FbxText> roots;
    MediaRootFolders(collection->Is<FbxDocument>() ? static_cast<FbxDocument*>(collection) : collection->GetDocument(),
                     roots);
    std::vector<std::filesystem::path> canonicalRoots;
    for (const FbxText& root : roots) {
        std::filesystem::path canonical = CanonicalPath(root.CStr());
        if (!canonical.empty())
            canonicalRoots.push_back(canonical);
    }
    std::unordered_set<const FbxObject*> visited;
    std::vector<FbxObject*> pending{collection};
    while (!pending.empty()) {
        FbxObject* object = pending.back();
        pending.pop_back();
        if (!object || !visited.insert(object).second)
            continue;
        for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
            if (std::strcmp(p.GetDataType().GetName(), "XRefUrl") != 0)
                continue;
            const FbxText hierarchical = p.GetHierarchicalName();
            if (skipped.count(hierarchical.CStr()) != 0)
                continue;
            for (int i = 0, n = FbxXRefManager::UrlCount(p); i < n; ++i) {
                FbxText resolved;
                if (!xref.ResolveUrl(p, i, resolved))
                    continue;
                const FbxText full = FbxPathTools::GetFullPath(resolved.CStr());
                const std::filesystem::path canonical = CanonicalPath(full.CStr());
                bool allowed = false;
                for (const std::filesystem::path& root : canonicalRoots)
                    allowed = allowed || IsInsideFolder(canonical, root);
                if (!allowed) {
                    NoteMediaNotEmbedded(full.CStr(), true);
                    continue;
                }
                auto entry = std::find_if(files.begin(), files.end(), [&](const Fbx7EmbeddedFile& file) {
                    return file.absolutePath == full.CStr();
                });
                if (entry == files.end()) {
                    files.push_back(Fbx7EmbeddedFile{full.CStr(), "", {}});
                    entry = files.end() - 1;
                }
                entry->storedUrl = FbxXRefManager::UrlAt(p, i).CStr();
                FbxObject* owner = p.GetOwner();
                auto consumer = std::find_if(entry->consumers.begin(), entry->consumers.end(),
                                             [owner](const auto& c) { return c.first == owner; });
                if (consumer == entry->consumers.end()) {
                    entry->consumers.emplace_back(owner, std::set<std::pair<std::string, int32_t>>());
                    consumer = entry->consumers.end() - 1;
                }
                consumer->second.emplace(hierarchical.CStr(), i);
            }
        }
        if (object->Is<FbxCollection>()) {
            std::vector<FbxObject*> members;
            for (int32_t i = 0; i < object->SourceObjectCount(); ++i)
                members.push_back(object->SourceObjectAt(i));
            for (auto it = members.rbegin(); it != members.rend(); ++it)
                pending.push_back(*it);
        }
    }
    // Files in byte order of their paths, as the section lists them.
    std::sort(files.begin(), files.end(),
              [](const Fbx7EmbeddedFile& a, const Fbx7EmbeddedFile& b) { return a.absolutePath < b.absolutePath; });
}

void Fbx7FileWriter::WriteConsumers(const Fbx7EmbeddedFile& file)
{
    stream_->BeginWriteField(fbx7::kConsumers);
    stream_->BeginWriteBlock();
    for (const auto& [object, properties] : file.consumers) {
        for (const auto& [name, index] : properties) {
            stream_->BeginWriteField(fbx7::kConsumer);
            stream_->WriteInt64Value(ObjectId(object));
            stream_->WriteStringValue(name.c_str());
            stream_->WriteIntValue(index);
            stream_->EndWriteField();
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

bool Fbx7FileWriter::WriteEmbeddedFiles(FbxDocument* document)
{
    if (!document || !stream_)
        return false;
    if (!GetOption(kOptEmbedded, false))
        return true;
    std::set<std::string> skipped;
    if (FbxIOSettings* settings = GetIOSettings())
        CollectSkippedProperties(settings->FindOption(kOptSkipped), skipped);
    std::vector<Fbx7EmbeddedFile> files;
    CollectEmbeddedFiles(document, skipped, files);
    if (files.empty())
        return true;
    if (!stream_->IsBinary()) {
        stream_->WriteComment("");
        stream_->WriteComment(" Embedded Files");
        stream_->WriteComment("------------------------------------------------------------------");
        stream_->WriteComment("");
    }
    const char* written = stream_->FileName();
    const FbxText mediaFolder = FbxPathTools::ChangeExtension(FbxPathTools::GetFullPath(written ? written : "").CStr(), ".fbm");
    FbxText mediaBase(mediaFolder);
    mediaBase += '/';
    Fbx7EmbeddedNameSet used;
    stream_->BeginWriteField(fbx7::kEmbedding);
    stream_->BeginWriteBlock();
    for (const Fbx7EmbeddedFile& file : files) {
        const FbxText name = MakeUniqueEmbeddedName(
            MakeEmbeddedName(file.storedUrl.c_str(), mediaFolder.CStr(), file.absolutePath.c_str()).CStr(), used);
        stream_->BeginWriteField(fbx7::kFile);
        stream_->BeginWriteBlock();
        stream_->WriteStringField(fbx7::kFilename, name.CStr());
        stream_->WriteStringField(
            fbx7::kOriginal, FbxPathTools::GetRelativeFilePath(mediaBase.CStr(), file.absolutePath.c_str()).CStr());
        WriteFileContent(file.absolutePath.c_str());
        WriteConsumers(file);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
        used.insert(name.CStr());
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
