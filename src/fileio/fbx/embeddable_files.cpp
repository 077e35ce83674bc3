/*
 * Finds the media files a writer may embed, and keeps track of media bytes and file names around a
 * read or a write. For writing, FindEmbeddableFile builds candidates from the folders
 * MediaRootFolders gathers and accepts one only when its resolved path lies below such a folder.
 * For reading, an extraction either ends in a file the stream wrote, or KeepFieldBytes holds the
 * values in memory so that they can be embedded later. MarkNamesAsRead closes a read and passes
 * over clips already settled, so SettleReadClip has to come before it.
 */
#include "fileio/fbx/embeddable_files.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/document.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/media_clip.h"
#include "scene/shading/video.h"
#include "scene/xref_manager.h"

#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace fbxembed {

std::filesystem::path CanonicalPath(const char* path)
{
    if (!path || !*path)
        return {};
    // With an error code, canonical reports a path that does not exist instead of throwing;
    // callers take the empty result as no match.
    std::error_code error;
    std::filesystem::path result = std::filesystem::canonical(std::filesystem::path(path), error);
    return error ? std::filesystem::path() : result;
}

// Compares whole path components, not characters: "/media/ab/x.png" is not inside "/media/a",
// although the text begins the same.
bool IsInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    if (file.empty() || folder.empty())
        return false;
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty()) // a trailing separator
            continue;
        if (f == file.end() || *f != *d)
            return false;
    }
    // Something must remain after the folder's components, so the folder itself does not count as
    // lying inside itself.
    return f != file.end();
}

bool IsRegularFile(const char* path)
{
    std::error_code error;
    return path && *path && std::filesystem::is_regular_file(std::filesystem::path(path), error);
}


// Replaces the contents of roots. The order matters to FindEmbeddableFile, which tries a relative
// name in the folders as they are listed here: the stream's, then the document's, then the
// projects'.
void MediaRootFolders(FbxFieldStream* stream, const FbxDocument* document, std::vector<FbxText>& roots)
{
    roots.clear();
    // Only absolute folders: a relative one would mean the process's current folder.
    auto add = [&roots](const FbxText& folder) {
        if (!folder.IsEmpty() && !FbxPathTools::IsRelative(folder.CStr()))
            roots.push_back(folder);
    };
    if (stream) {
        // The stream keeps the written file's folder apart from its bare name.
        const char* written = stream->Folder();
        // An empty or relative folder of the written file also leaves out the two folders tied to
        // it; the media folder setting below is considered on its own.
        if (written && *written && !FbxPathTools::IsRelative(written)) {
            add(FbxText(written));
            add(FbxText(stream->FolderBesideFile(false, ".fbm")));
            add(FbxText(stream->FbdFolder(false)));
        }
        add(FbxText(stream->MediaFolderSetting()));
    }
    if (document) {
        FbxText folders[5];
        FbxXRefManager::DocumentFolders(document, folders);
        for (const FbxText& folder : folders)
            add(folder);
    }
    // The projects are reached through the document's manager, so without a document none are
    // added.
    if (FbxSdkManager* manager = document ? document->OwningManager() : nullptr) {
        const FbxXRefManager& xref = manager->XRefManager();
        for (int i = 0; i < xref.ProjectCount(); ++i) {
            if (const FbxText* url = xref.ProjectUrl(i))
                add(*url);
        }
    }
}

int32_t FindEmbeddableFile(FbxFieldStream* stream, const FbxDocument* document, const FbxText& fileName,
                           const FbxText& relativeName, FbxText& path)
{
    std::vector<FbxText> roots;
    MediaRootFolders(stream, document, roots);
    std::vector<std::filesystem::path> canonicalRoots;
    for (const FbxText& root : roots) {
        std::filesystem::path canonical = CanonicalPath(root.CStr());
        // A folder that cannot be resolved accepts no file, though it stays in roots and still
        // yields candidates below.
        if (!canonical.empty())
            canonicalRoots.push_back(canonical);
    }
    // The absolute name first, then the relative one; a relative name is looked for in each
    // allowed folder, never against the process's current folder.
    std::vector<FbxText> candidates;
    // An absolute name gives one candidate, a relative one gives one per folder: an absolute
    // fileName and a relative relativeName with 3 folders make 4 candidates, tried in that order.
    for (const FbxText& name : {fileName, relativeName}) {
        if (name.IsEmpty())
            continue;
        if (!FbxPathTools::IsRelative(name.CStr())) {
            candidates.push_back(FbxPathTools::Clean(name.CStr()));
            continue;
        }
        for (const FbxText& root : roots)
            candidates.push_back(FbxPathTools::Bind(root.CStr(), name.CStr(), true));
    }
    bool outside = false;
    for (const FbxText& candidate : candidates) {
        if (!IsRegularFile(candidate.CStr()))
            continue;
        // Links and ".." are resolved before the folder test, so a link inside an allowed folder
        // is judged by the place it leads to.
        const std::filesystem::path canonical = CanonicalPath(candidate.CStr());
        for (const std::filesystem::path& root : canonicalRoots) {
            if (IsInsideFolder(canonical, root)) {
                // The caller gets the resolved path that passed the test, not the candidate as it
                // was spelled.
                path = FbxText(canonical.string().c_str());
                return kFound;
            }
        }
        // A file outside the folders does not end the search, since a later candidate may still
        // lie inside one. Only the first such file is remembered for the answer.
        if (!outside) {
            outside = true;
            path = candidate;
        }
    }
    if (!outside)
        path = fileName;
    return outside ? kOutside : kMissing;
}

bool KeepUnwrittenContent(FbxFieldStream& stream, FbxMediaClip& clip, bool extracted, bool written,
                          const FbxText& fileName)
{
    // A name extracted before holds these bytes already; a failed extraction leaves the name
    // the file gives, which holds nothing of this clip's.
    if (written || (extracted && stream.WasWritten(fileName.CStr())))
        return true;
    FbxByteBuffer bytes;
    // The clip is handed the buffer even when nothing could be kept; the buffer is then empty.
    const bool kept = KeepFieldBytes(stream, bytes);
    clip.SetKeptContent(std::move(bytes));
    return kept;
}

bool KeepFieldBytes(FbxFieldStream& stream, FbxByteBuffer& bytes, bool* lost)
{
    bytes.clear();
    if (lost)
        *lost = false;
    // Fewer values remaining than the field holds means the extraction has already taken some, and
    // the rest would be an incomplete file.
    if (stream.RemainingValueCount() != stream.ValueCount()) {
        if (lost)
            *lost = true;
        return false;
    }
    try {
        while (stream.RemainingValueCount() > 0) {
            int64_t length = 0;
            const auto* value = static_cast<const uint8_t*>(stream.ReadBytesValue(&length));
            // Only what a write can embed again is kept.
            if (length < 0 || (length > 0 && !value) ||
                int64_t(bytes.size()) + length >= FbxFieldStream::kMaxEmbeddedFileBytes) {
                bytes.clear();
                if (lost)
                    *lost = true;
                return false;
            }
            if (length > 0)
                bytes.insert(bytes.end(), value, value + length);
        }
    } catch (...) {
        // Swapping with a fresh buffer gives the memory back, which clear alone need not do; this
        // matters after a failed allocation.
        FbxByteBuffer().swap(bytes);
        if (lost)
            *lost = true;
        return false;
    }
    // A field with no values, or with only empty ones, answers false with lost still false,
    // because there was nothing to lose.
    return !bytes.empty();
}

bool GivesNoFileName(const FbxText& fileName)
{
    const FbxText last = FbxPathTools::GetFileName(fileName.CStr(), true);
    // Both kinds of slash are looked for on every platform, so a last part that still holds one is
    // refused too.
    return last.IsEmpty() || last == FbxText(".") || last == FbxText("..") ||
           std::strpbrk(last.CStr(), "/\\") != nullptr;
}

void ParseContainerTemplate(FbxContainer& container, const FbxText& templatePath, bool inMemory,
                            FbxDynArray<FbxText*>& extended)
{
    FbxContainerTemplate* containerTemplate = container.containerTemplate;
    if (!containerTemplate)
        return;
    // In memory, ContainerTemplatePath is left as it was, and a container without kept bytes hands
    // the parser a null pointer with size 0.
    if (inMemory) {
        // No file to parse: the template is read from the bytes kept.
        const FbxByteBuffer* bytes = container.KeptTemplateBytes(0);
        containerTemplate->ParseTemplateBytes(bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0, extended);
    } else {
        // The writer embeds the template from here again.
        containerTemplate->ContainerTemplatePath.Set(templatePath);
        containerTemplate->ParseTemplateFile(templatePath.CStr(), extended);
    }
}

bool ExtractOrKeepField(FbxFieldStream& stream, FbxText& name, FbxText& relative, const char* folder,
                        FbxByteBuffer& kept)
{
    bool written = false;
    // The extraction runs first because it may change name, and WasWritten has to be asked about
    // the resulting one. Success alone is not enough: the file must have been written by this call
    // or earlier by the same stream.
    const bool extracted =
        stream.ExtractEmbeddedData(name, relative, folder, &written) && (written || stream.WasWritten(name.CStr()));
    kept.clear();
    // The bytes are kept only when nothing was written; the return value tells whether a file
    // holds them, not whether kept was filled.
    if (!extracted && !written)
        (void)KeepFieldBytes(stream, kept);
    return extracted;
}

void KeepNamesOfPrivateCopy(FbxFieldStream& stream, FbxMediaClip& clip, FbxText& name, FbxText& relative,
                            const FbxText& given, const FbxText& givenRelative)
{
    // Both conditions are needed: a file that merely lies in the private folder but was not
    // written by this stream leaves the names unchanged.
    if (!stream.IsInPrivateFolder(name.CStr()) || !stream.WasWritten(name.CStr()))
        return;
    // The private path is handed to the clip before name is overwritten, as name is the only place
    // here that holds it.
    clip.SetPrivateCopy(name.CStr());
    name = given;
    relative = givenRelative;
}

bool HoldsOnlyCopy(const FbxMediaClip& clip)
{
    // Kept bytes are enough by themselves, while a private copy counts only if its file is still
    // there at the moment of the call.
    return clip.KeptContentSize() > 0 || (!clip.PrivateCopy().IsEmpty() && IsRegularFile(clip.PrivateCopy().CStr()));
}

void NoteNamedOnly(FbxReturnStatus& status, const FbxText& name)
{
    // A failed status keeps its message, so the cause of the failure is not buried under a list of
    // names.
    if (status.Failed())
        return;
    std::string text = status.Message();
    static constexpr char kPrefix[] = "Media this format cannot embed, named only (their bytes are not kept):";
    const size_t at = text.find(kPrefix);
    // The prefix is written once. Naming a.png and then b.png ends the message with "a.png,
    // b.png"; an earlier message on another subject is kept in front, parted by "; ".
    if (at == std::string::npos)
        text.append(text.empty() ? "" : "; ").append(kPrefix).append(" ");
    else
        text.append(", ");
    text.append(name.CStr());
    // The text goes through "%s" because a file name may contain a percent sign, which would
    // otherwise be read as a format directive.
    status.SetFormatted(FbxReturnStatus::Success, "%s", text.c_str());
}

// Takes the names at construction, so the guard has to be made before the writer changes them and
// must end before the clip and the texture do. A null clip makes a guard that does nothing.
WrittenNamesGuard::WrittenNamesGuard(FbxMediaClip* clip) : clip_(clip)
{
    if (!clip_)
        return;
    path_ = clip_->Path.Get();
    relative_ = clip_->RelPath.Get();
    // The texture a video passes its names on to.
    if (clip_->Is<FbxVideo>())
        KeepTexture(static_cast<FbxFileTexture*>(
            clip_->RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxFileTexture::ClassId), 0)));
}

WrittenNamesGuard::WrittenNamesGuard(FbxFileTexture* texture)
{
    KeepTexture(texture);
}

void WrittenNamesGuard::KeepTexture(FbxFileTexture* texture)
{
    texture_ = texture;
    if (!texture_)
        return;
    textureFile_ = FbxText(texture_->GetFileName());
    textureRelative_ = FbxText(texture_->GetRelativeFileName());
}

WrittenNamesGuard::~WrittenNamesGuard()
{
    if (clip_) {
        // Names are set again only where they differ, which spares an unchanged property a
        // needless write.
        if (!(clip_->Path.Get() == path_))
            clip_->Path.SetString(path_.CStr());
        if (!(clip_->RelPath.Get() == relative_))
            clip_->RelPath.SetString(relative_.CStr());
    }
    // The texture comes last, so that names the clip passes on while being restored cannot replace
    // the ones kept for it.
    if (texture_)
        texture_->RestoreNames(textureFile_, textureRelative_);
}

void SettleReadClip(FbxMediaClip& clip, bool carried)
{
    if (carried)
        clip.SetCarriedByRead();
    else
        clip.SetReferenceOnlyName(clip.GetFileName().CStr());
}

namespace {

// Documents nest as deep as a file makes them: the walk stops somewhere.
constexpr int kMaxDocumentDepth = 256;

// The object's file names as it gives them now, named only. A named-only mark made again (again
// true) also drops what an earlier mark found carried, and gives a clip its current name.
void MarkObjectNames(FbxObject* object, bool again, const std::function<bool(const FbxObject*)>* madeByRead = nullptr)
{
    // Without again, the existing marks object is reused, so what was noted on it earlier still
    // counts; with again, it starts from a blank one.
    auto mark = [again](FbxNamesAsRead& names, const FbxText& name, const FbxText& other) {
        if (again)
            names = FbxNamesAsRead();
        names.SetReferenceOnly(name, other);
    };
    if (object->Is<FbxFileTexture>()) {
        auto* texture = static_cast<FbxFileTexture*>(object);
        mark(texture->namesAsRead, FbxText(texture->GetFileName()), FbxText(texture->GetRelativeFileName()));
    } else if (object->Is<FbxLight>()) {
        auto* light = static_cast<FbxLight*>(object);
        mark(light->namesAsRead, light->fileName.Get(), FbxText());
    } else if (object->Is<FbxBindingTable>()) {
        auto* table = static_cast<FbxBindingTable*>(object);
        mark(table->namesAsRead, table->DescAbsoluteURL.Get(), table->DescRelativeURL.Get());
    } else if (object->Is<FbxCamera>()) {
        auto* camera = static_cast<FbxCamera*>(object);
        mark(camera->backgroundNamesAsRead, FbxText(camera->GetBackgroundFileName()), FbxText());
    } else if (object->Is<FbxMediaClip>()) {
        auto* clip = static_cast<FbxMediaClip*>(object);
        // A renewed mark applies to any clip. Otherwise a clip the read settled is passed over,
        // and madeByRead, when given, has to accept the rest. That filter concerns clips only, not
        // textures, lights, tables or cameras.
        if (again || (!clip->IsSettledByRead() && (!madeByRead || (*madeByRead)(clip))))
            clip->SetReferenceOnlyName(clip->GetFileName().CStr());
    }
}

void MarkDocumentNames(FbxDocument* document, int depth, const std::function<bool(const FbxObject*)>* madeByRead)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object)
            continue;
        if (object->Is<FbxDocument>()) {
            // A document that lists itself is not entered again. Two documents that contain each
            // other are stopped by the depth limit: the walk starts at depth 0 and goes no deeper
            // than 256.
            if (object != document && depth < kMaxDocumentDepth)
                MarkDocumentNames(static_cast<FbxDocument*>(object), depth + 1, madeByRead);
        } else {
            MarkObjectNames(object, false, madeByRead);
        }
    }
}

} // namespace

void MarkNamesAsRead(FbxDocument* document, const std::function<bool(const FbxObject*)>* madeByRead)
{
    if (document)
        MarkDocumentNames(document, 0, madeByRead);
}

void MarkNamesOnly(FbxObject* object)
{
    // Documents are left out: this marks one object's own names, whereas MarkNamesAsRead walks a
    // document's contents.
    if (object && !object->Is<FbxDocument>())
        MarkObjectNames(object, true);
}

void MarkNamesCarried(FbxObject* object)
{
    if (!object)
        return;
    if (object->Is<FbxFileTexture>())
        static_cast<FbxFileTexture*>(object)->namesAsRead.SetCarried();
    else if (object->Is<FbxLight>())
        static_cast<FbxLight*>(object)->namesAsRead.SetCarried();
    else if (object->Is<FbxBindingTable>())
        static_cast<FbxBindingTable*>(object)->namesAsRead.SetCarried();
    else if (object->Is<FbxCamera>())
        static_cast<FbxCamera*>(object)->backgroundNamesAsRead.SetCarried();
}

} // namespace fbxembed
