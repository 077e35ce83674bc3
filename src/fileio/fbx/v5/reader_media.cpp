// Fbx5FileReader: the "Media" section of the version-5 layout (one "Video" record per media
// name, with the file and maybe its content), handing textures, camera backgrounds and light
// gobos their files; and the "Video" object records of 5.8 files. Embedded content lands in
// the media folder under the last part of its file name only, whatever the file says.

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v5/record_names.h"
#include "foundation/file_system.h"
#include "foundation/ordered_map.h"
#include "foundation/path_tools.h"
#include "manager/status.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/video.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// An empty path and a path that names a folder both count as no file, so a relative name that
// resolves to a directory does not become the file name of a texture or clip.
bool IsExistingFile(const FbxText& path)
{
    return !path.IsEmpty() && FbxFileSystem::Exists(path.CStr()) && !FbxPathTools::FolderExists(path.CStr());
}

} // namespace

// Works in two passes: the section is read completely into byName and paths, then the scene's
// textures, cameras and lights swap their media names for paths. Those objects must therefore be
// in the scene, with their media names set, before this runs. A missing section or a later layout
// is a success with nothing done; false is returned when embedded bytes were lost.
bool Fbx5FileReader::ReadMedia(FbxScene* scene)
{
    FbxFieldStream& s = *stream_;
    if (!s.IsVersion5Layout() || !s.FindField(fbx5::kMedia))
        return true;
    // Media name -> position in paths.
    FbxTextPtrMap byName;
    // The map stores pointer-sized values, so it holds an index into this array cast to a pointer.
    // Index 0 becomes a null pointer, which is why the lookups below test the map node and not its
    // value.
    FbxDynArray<FbxText> paths;
    // Positions in paths of the files whose bytes the file carried.
    std::vector<int32_t> carriedPaths;
    // A file's bytes that no folder took: nothing else could hold them for a write.
    bool lost = false;
    FbxText lostName;
    if (s.EnterBlock()) {
        if (s.FindField(fbx5::kVideo)) {
            if (s.EnterBlock()) {
                while (s.FindField(fbx5::kVideo)) {
                    // A record without values gives an empty name and is passed over by the test
                    // below, though its field is still ended.
                    const FbxText value(s.RemainingValueCount() > 0 ? s.ReadStringValue() : "");
                    const FbxText name(FbxObject::StripNamePrefixCStr(value.CStr()));
                    // The first record that yields a path owns its name; a later duplicate is not
                    // entered, so its content is not extracted. A record that yielded no path was
                    // not inserted, so a later one of the same name gets its turn. EnterBlock has
                    // to stay last in the condition, because LeaveBlock runs only inside this
                    // branch.
                    if (!name.IsEmpty() && !byName.Find(name) && s.EnterBlock()) {
                        if (s.ReadStringFieldText(fbx5::kType, "") == FbxText(fbx5::kClip)) {
                            bool carried = false;
                            const FbxText path = ReadMediaContent(carried, lost);
                            // ReadMediaContent raises lost but does not lower it, so the flag
                            // survives later records. The test for an empty name keeps the first
                            // loser for the message.
                            if (lost && lostName.IsEmpty())
                                lostName = name;
                            const int32_t index = path.IsEmpty() ? -1 : paths.Add(path);
                            if (index >= 0)
                                (void)byName.Insert(name, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
                            if (index >= 0 && carried)
                                carriedPaths.push_back(index);
                        }
                        s.LeaveBlock();
                    }
                    s.EndField();
                }
                s.LeaveBlock();
            }
            s.EndField();
        }
        s.LeaveBlock();
    }
    s.EndField();
    // Leaving here keeps the scene objects untouched: none has been given a path yet. A status
    // that already holds an error is kept, since it tells more than the general message would.
    if (lost) {
        if (GetStatus().Code() == FbxReturnStatus::Success)
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Embedded media \"%s\" could not be extracted",
                                     lostName.CStr());
        return false;
    }
    if (paths.GetCount() == 0)
        return true;

    // The pointer returned points into paths, which must not grow from here on. Null covers a
    // missing name, an empty name and a name the section did not hold.
    auto lookUp = [&](const char* media) -> const FbxText* {
        if (!media || !*media)
            return nullptr;
        auto* node = byName.Find(FbxText(media));
        return node ? &paths[static_cast<int32_t>(reinterpret_cast<intptr_t>(node->pair.value))] : nullptr;
    };
    // Whether the media name leads to a file whose bytes the file carried.
    auto carried = [&](const char* media) {
        auto* node = media && *media ? byName.Find(FbxText(media)) : nullptr;
        const int32_t index = node ? static_cast<int32_t>(reinterpret_cast<intptr_t>(node->pair.value)) : -1;
        return index >= 0 && std::find(carriedPaths.begin(), carriedPaths.end(), index) != carriedPaths.end();
    };
    const bool extract = OptionBool(fbx5::kExtractEmbeddedDataOption, true);
    for (int32_t i = 0, n = scene->TextureCount(); i < n; ++i) {
        FbxTexture* t = scene->TextureAt(i);
        if (!t || !t->Is<FbxFileTexture>())
            continue;
        auto* texture = static_cast<FbxFileTexture*>(t);
        const FbxText* path = lookUp(texture->GetMediaName());
        if (!path)
            continue;
        if (carried(texture->GetMediaName()))
            fbxembed::MarkNamesCarried(texture);
        const FbxText cleaned = FbxPathTools::Clean(path->CStr());
        (void)texture->SetFileName(cleaned.CStr());
        // A relative name the texture already has is kept; only an empty one is derived from the
        // path, relative to the folder of the file being read.
        if (*texture->GetRelativeFileName() == 0)
            (void)texture->SetRelativeFileName(s.RelativePathFromFileFolder(cleaned.CStr()));
        // When the stored path is not on this disk, the relative name is tried from the file's own
        // folder. With the file in D:/in, a missing C:/work/a.png and the relative name tex/a.png,
        // the texture gets D:/in/tex/a.png if that is an existing file, and otherwise keeps the
        // first path.
        if (extract && !FbxFileSystem::Exists(texture->GetFileName())) {
            const FbxText relative(texture->GetRelativeFileName());
            const FbxText beside = relative.IsEmpty() ? FbxText()
                                                      : FbxPathTools::Clean(s.FullPathInFileFolder(relative.CStr()));
            if (IsExistingFile(beside))
                (void)texture->SetFileName(beside.CStr());
        }
    }
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object)
            continue;
        if (object->Is<FbxCamera>()) {
            auto* camera = static_cast<FbxCamera*>(object);
            if (const FbxText* path = lookUp(camera->GetBackgroundMediaName())) {
                camera->SetBackgroundFileName(FbxPathTools::Clean(path->CStr()).CStr());
                if (carried(camera->GetBackgroundMediaName()))
                    fbxembed::MarkNamesCarried(camera);
            }
        } else if (object->Is<FbxLight>()) {
            FbxPropertyRef gobo = object->FindProperty("FileName");
            if (!gobo.IsValid())
                continue;
            // Up to here the light's property holds a media name, and the path then replaces it in
            // the same property. This copy is needed because the name is looked up once more, for
            // the carried test, after the overwrite.
            const FbxText current = gobo.GetString();
            if (const FbxText* path = lookUp(current.CStr())) {
                gobo.SetString(FbxPathTools::Clean(path->CStr()));
                if (carried(current.CStr()))
                    fbxembed::MarkNamesCarried(object);
            }
        }
    }
    return true;
}

// Expects the stream to stand inside the block of one media record and returns the path for it,
// empty when the record names no file. The flag carried is reset for each record, while lost is
// only raised, so the caller can pass the same variable for all records.
FbxText Fbx5FileReader::ReadMediaContent(bool& carried, bool& lost)
{
    carried = false;
    FbxFieldStream& s = *stream_;
    // A missing version counts as kMediaVersion and skips this step. The two values are dropped
    // here; ReadVideo is the method that stores them.
    if (s.ReadIntField(fbx5::kVersion, fbx5::kMediaVersion) > fbx5::kMediaVersion) {
        (void)s.ReadIntField(fbx5::kOriginalFormat, 0);
        (void)s.ReadStringFieldText(fbx5::kOriginalFilename, "");
    }
    FbxText absolute = s.ReadStringFieldText(fbx5::kFilename, "");
    FbxText relative = s.ReadStringFieldText(fbx5::kRelativeFilename, "");
    const bool extract = OptionBool(fbx5::kExtractEmbeddedDataOption, true);
    if (s.FindField(fbx5::kContent)) {
        bool extracted = false;
        bool written = false;
        // The extraction may change absolute, so the name as the file gave it is kept for the
        // GivesNoFileName test below.
        const FbxText given = absolute;
        if (extract)
            extracted = s.ExtractEmbeddedData(absolute, relative, nullptr, &written);
        // An extraction that succeeds without writing counts as carried only if the stream itself
        // wrote that path before, as when two records share one file.
        carried = extracted && (written || s.WasWritten(absolute.CStr()));
        // Nothing could hold bytes no folder took; a name no file could take ("..") drops
        // them, as a read always did.
        if (extract && !extracted && !written && !fbxembed::GivesNoFileName(given)) {
            // The buffer is discarded at the end of this scope. The call serves to learn whether
            // the field had bytes to lose, and either answer, kept or gone, marks the media as
            // lost.
            FbxByteBuffer bytes;
            bool gone = false;
            if (fbxembed::KeepFieldBytes(s, bytes, &gone) || gone)
                lost = true;
        }
        s.EndField();
        // With extraction off the name is returned as written, without a look at the disk. With it
        // on, a failed extraction goes on to the search below, which may still find the file.
        if (extracted || !extract)
            return absolute;
    }
    return extract ? ResolveMediaFile(absolute, relative) : absolute;
}

// An existing absolute name wins over an existing relative one. If neither exists, the absolute
// one is returned anyway, so the name is not lost: for a missing a.png and an empty relative name
// the result is a.png in full form. The result is empty only when both names are empty.
FbxText Fbx5FileReader::ResolveMediaFile(const FbxText& absolute, const FbxText& relative)
{
    FbxFieldStream& s = *stream_;
    const FbxText a = absolute.IsEmpty() ? FbxText() : FbxText(s.FullPathInFileFolder(absolute.CStr()));
    const FbxText r = relative.IsEmpty() ? FbxText() : FbxText(s.FullPathInFileFolder(relative.CStr()));
    if (!a.IsEmpty() && FbxFileSystem::Exists(a.CStr()))
        return a;
    if (!r.IsEmpty() && FbxFileSystem::Exists(r.CStr()))
        return r;
    return a.IsEmpty() ? r : a;
}

bool Fbx5FileReader::ReadVideo(FbxVideo* video)
{
    FbxFieldStream& s = *stream_;
    // The version-5 layout gets its media through ReadMedia, so there is nothing to read for a
    // clip here.
    if (s.IsVersion5Layout())
        return true;
    (void)ReadProperties(video);
    video->SetUseMipMap(s.ReadBoolField(fbx5::kUseMipMap, false));
    // A missing version reads as 0, which leaves the clip's original format and name as they are.
    if (s.ReadIntField(fbx5::kVersion, 0) > fbx5::kMediaVersion) {
        video->SetOriginalFormat(s.ReadBoolField(fbx5::kOriginalFormat, false));
        video->SetOriginalFileName(s.ReadStringFieldText(fbx5::kOriginalFilename, "").CStr());
    }
    // The absolute name is the property block's.
    FbxText fileName = video->GetFileName();
    FbxText relative = s.ReadStringFieldText(fbx5::kRelativeFilename, "");
    const bool extract = OptionBool(fbx5::kExtractEmbeddedDataOption, true);
    bool carried = false;
    // The option is tested first so that the content field is not opened when extraction is off;
    // EndField belongs to a successful FindField and stands inside this branch.
    if (extract && s.FindField(fbx5::kContent)) {
        bool written = false;
        // Both names are copied before the extraction gets them to change, because
        // KeepNamesOfPrivateCopy needs the given and the resulting names side by side.
        const FbxText given = fileName;
        const FbxText givenRelative = relative;
        const bool extracted = s.ExtractEmbeddedData(fileName, relative, nullptr, &written);
        carried = fbxembed::KeepUnwrittenContent(s, *video, extracted, written, fileName);
        fbxembed::KeepNamesOfPrivateCopy(s, *video, fileName, relative, given, givenRelative);
        s.EndField();
    }
    (void)video->SetFileName(fileName.CStr());
    (void)video->SetRelativeFileName(relative.CStr());
    // A clip with a private copy has its bytes elsewhere than under its file name, so a missing
    // file is no reason to point it at another one.
    if (extract && video->PrivateCopy().IsEmpty() && !FbxFileSystem::Exists(video->GetFileName().CStr())) {
        const FbxText relativeName = video->GetRelativeFileName();
        const FbxText beside = relativeName.IsEmpty()
                                   ? FbxText()
                                   : FbxPathTools::Clean(s.FullPathInFileFolder(relativeName.CStr()));
        if (IsExistingFile(beside))
            (void)video->SetFileName(beside.CStr());
    }
    // Without bytes of its own the clip only names its file, which a write keeps as a name.
    fbxembed::SettleReadClip(*video, carried);
    return true;
}
