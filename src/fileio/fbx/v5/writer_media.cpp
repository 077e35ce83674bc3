// Fbx5FileWriter: the "Media" section. Textures and camera backgrounds carry a media name; the
// section lists one "Video" record per file, with the file's content when embedding.

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/path_tools.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/node/camera.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/video.h"

#include <new>
#include <string>
#include <vector>

namespace {

// Absolute paths and their media names, each listed once; a path only named (by every
// texture and camera background that gives it, each a read file's name without bytes) is not
// embedded.
struct MediaTable {
    std::vector<FbxText> paths;
    std::vector<FbxText> names;
    std::vector<bool> namedOnly;
    // Per path: a clip whose only copy the library holds, or null.
    std::vector<const FbxMediaClip*> onlyCopies;

    bool HasName(const FbxText& name) const
    {
        for (const FbxText& n : names)
            if (n == name)
                return true;
        return false;
    }

    // The media name of the path: its entry's, or the first free one of base, base1, base2, ...
    FbxText NameFor(const FbxText& path, const FbxText& base, bool referenceOnly)
    {
        for (size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == path) {
                namedOnly[i] = namedOnly[i] && referenceOnly;
                return names[i];
            }
        FbxText name = base;
        for (uint64_t k = 1; HasName(name); ++k) {
            name = base;
            name.AppendCString(std::to_string(k).c_str());
        }
        paths.push_back(path);
        names.push_back(name);
        namedOnly.push_back(referenceOnly);
        onlyCopies.push_back(nullptr);
        return name;
    }
};

} // namespace

bool Fbx5FileWriter::WriteMedia(FbxScene* scene, bool embedded, int32_t& mediaCount)
{
    mediaCount = 0;
    mediaDocument_ = scene;
    MediaTable table;
    try {
        for (int32_t i = 0, n = scene->TextureCount(); i < n; ++i) {
            FbxTexture* t = scene->TextureAt(i);
            if (!t || !t->Is<FbxFileTexture>())
                continue;
            auto* texture = static_cast<FbxFileTexture*>(t);
            const FbxText path = FbxPathTools::Clean(texture->GetFileName());
            FbxText name = FbxPathTools::GetFileName(path.CStr(), false);
            if (!path.IsEmpty() && !name.IsEmpty()) {
                name = table.NameFor(path, name, texture->IsReferenceOnly());
                const FbxObject* clip =
                    texture->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxVideo::ClassId), 0);
                const auto* video = static_cast<const FbxVideo*>(clip);
                for (size_t k = 0; video && k < table.paths.size(); ++k) {
                    if (table.paths[k] == path && !table.onlyCopies[k] && fbxembed::HoldsOnlyCopy(*video))
                        table.onlyCopies[k] = video;
                }
            }
            texture->SetMediaName(name.CStr());
        }
        for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
            FbxObject* object = scene->SourceObjectAt(i);
            if (!object || !object->Is<FbxCamera>())
                continue;
            auto* camera = static_cast<FbxCamera*>(object);
            const char* file = camera->GetBackgroundFileName();
            const FbxText path = FbxPathTools::Clean(file ? file : "");
            FbxText name = FbxPathTools::GetFileName(path.CStr(), true);
            const bool namedOnly = camera->backgroundNamesAsRead.IsReferenceOnly(FbxText(file), FbxText());
            if (!path.IsEmpty() && !name.IsEmpty())
                name = table.NameFor(path, name, namedOnly);
            camera->SetBackgroundMediaName(name.CStr());
        }
    } catch (const std::bad_alloc&) {
        GetStatus().SetFormatted(FbxReturnStatus::InsufficientMemory, "%s",
                                 FbxReturnStatus::DefaultMessage(FbxReturnStatus::InsufficientMemory));
        return false;
    }

    FbxFieldStream& s = *stream_;
    s.BeginWriteField(fbx5::kMedia);
    s.BeginWriteBlock();
    s.BeginWriteField(fbx5::kVideo);
    s.BeginWriteBlock();
    for (size_t i = 0; i < table.paths.size(); ++i) {
        s.BeginWriteField(fbx5::kVideo);
        s.WriteStringValue(table.names[i].CStr());
        s.BeginWriteBlock();
        s.WriteStringField(fbx5::kType, fbx5::kClip);
        (void)WriteMediaContent(table.paths[i], embedded && !table.namedOnly[i], table.onlyCopies[i]);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.EndWriteBlock();
    s.EndWriteField();
    s.EndWriteBlock();
    s.EndWriteField();
    mediaCount = static_cast<int32_t>(table.paths.size());
    return true;
}

bool Fbx5FileWriter::WriteMediaContent(const FbxText& path, bool embedded, const FbxMediaClip* only)
{
    FbxFieldStream& s = *stream_;
    // ASCII files take no content; bytes only the library holds are named in the status there.
    if (only && !s.IsBinary())
        fbxembed::NoteNamedOnly(GetStatus(), only->NameWithPrefix());
    const bool embed = (embedded || only) && s.IsBinary();
    if (embed) {
        s.WriteIntField(fbx5::kVersion, fbx5::kEmbeddedMediaVersion);
        s.WriteIntField(fbx5::kOriginalFormat, 1);
        s.WriteTextField(fbx5::kOriginalFilename, path);
    }
    s.WriteTextField(fbx5::kFilename, path);
    const char* folder = s.Folder();
    const FbxText relative = !FbxPathTools::IsRelative(path.CStr()) && folder && *folder
                                 ? FbxText(s.RelativePathFromFileFolder(path.CStr()))
                                 : path;
    s.WriteTextField(fbx5::kRelativeFilename, relative);
    if (!embed)
        return true;
    s.BeginWriteField(fbx5::kContent);
    // Only files inside the folders the written document owns are copied in; a missing or
    // outside file leaves the field without value.
    FbxText found;
    bool ok = true;
    if (only && only->KeptContentSize() > 0)
        ok = s.WriteEmbeddedBytes(only->KeptContent(), int64_t(only->KeptContentSize()));
    else if (only)
        ok = s.WriteEmbeddedFile(only->PrivateCopy().CStr(), only->PrivateCopy().CStr());
    else if (fbxembed::FindEmbeddableFile(&s, mediaDocument_, path, relative, found) == fbxembed::kFound)
        ok = s.WriteEmbeddedFile(found.CStr(), found.CStr());
    s.EndWriteField();
    return ok;
}
