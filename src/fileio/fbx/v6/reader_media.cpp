// The media file-name pass of the FBX 6 reader.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/path_tools.h"
#include "scene/document.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"

#include <cstdint>

// Cleans the file names of a document's file textures, then gives a scene's cameras and lights the
// file names that belong to the media names they hold. The first loop fills an array of names and
// a map from media name to array index; the second loop reads both through lookUp, so it has to
// run after the first is complete. A media name without a match leaves its camera or light
// unchanged. Every path returns true, a null document included.
bool Fbx6FileReader::ResolveMediaFileNames(FbxDocument* document)
{
    if (!document)
        return true;
    FbxFieldStream* s = Stream();
    // Media name -> cleaned file name of the first texture that names it. Cameras and lights
    // look names up here instead of walking every texture each.
    FbxDynArray<FbxText> fileNames;
    FbxTextPtrMap firstByMedia;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->Is<FbxFileTexture>())
            continue;
        auto* texture = static_cast<FbxFileTexture*>(object);
        const FbxText cleaned = FbxPathTools::Clean(texture->GetFileName());
        (void)texture->SetFileName(cleaned.CStr());
        // A relative name that was already read is kept; only an empty one is derived, and that
        // needs the stream.
        if (*texture->GetRelativeFileName() == 0 && s)
            (void)texture->SetRelativeFileName(s->RelativePathFromFileFolder(cleaned.CStr()));
        const int32_t index = fileNames.Add(cleaned);
        if (index < 0)
            continue;
        const FbxText media(texture->GetMediaName());
        // Stores an index, since growing the array may move its elements. Textures with media A,
        // A, B give A=0 and B=2.
        if (!firstByMedia.Find(media))
            (void)firstByMedia.Insert(media, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
    }
    if (!document->Is<FbxScene>() || fileNames.GetCount() == 0)
        return true;
    auto lookUp = [&](const char* media) -> const FbxText* {
        if (!media || !*media)
            return nullptr;
        // Test the node, not its value: index 0 is stored as a null pointer.
        auto* node = firstByMedia.Find(FbxText(media));
        return node ? &fileNames[static_cast<int32_t>(reinterpret_cast<intptr_t>(node->pair.value))] : nullptr;
    };
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object)
            continue;
        if (object->Is<FbxCamera>()) {
            auto* camera = static_cast<FbxCamera*>(object);
            if (const FbxText* name = lookUp(camera->GetBackgroundMediaName()))
                camera->SetBackgroundFileName(name->CStr());
            if (const FbxText* name = lookUp(camera->GetForegroundMediaName()))
                camera->SetForegroundFileName(name->CStr());
        } else if (object->Is<FbxLight>()) {
            FbxPropertyRef gobo = object->FindProperty("FileName", true);
            if (!gobo.IsValid())
                continue;
            // The property holds a media name until this step overwrites it with the file name.
            const FbxText current = gobo.GetString();
            if (const FbxText* name = lookUp(current.CStr()))
                gobo.SetString(*name);
        }
    }
    return true;
}
