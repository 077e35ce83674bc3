/*
 * Moves a texture's file names, media name, UV placement, alpha source and cropping between a
 * field stream and the texture object. The readers find a field, take its values and close it
 * again; an absent field sets nothing. The mapping writer mirrors the mapping reader, down to the
 * swapped cropping order, and leaves out what matches an instance source. The layer alpha class
 * brackets a write: Set comes before it and Restore after it, with the saved values held in
 * between.
 */
#include "fileio/fbx/texture_fields.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "object/object.h"
#include "object/property_ref.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/texture.h"

#include <cstring>
#include <unordered_set>

namespace {

constexpr char kAlphaSourceNone[] = "None";
constexpr char kAlphaSourceRGBIntensity[] = "RGB_Intensity";
constexpr char kAlphaSourceAlphaBlack[] = "Alpha_Black";
constexpr char kVideoNamePrefix[] = "Video::";

} // namespace

const char* FbxAlphaSourceName(int32_t source)
{
    switch (source) {
    case FbxTexture::eRGBIntensity:
        return kAlphaSourceRGBIntensity;
    case FbxTexture::eBlack:
        return kAlphaSourceAlphaBlack;
    default:
        return kAlphaSourceNone;
    }
}

// The match is exact and case-sensitive, and text must not be null. "None" needs no test of its
// own, as it falls through to the same result as an unknown name.
int32_t FbxParseAlphaSource(const char* text)
{
    if (std::strcmp(text, kAlphaSourceRGBIntensity) == 0)
        return FbxTexture::eRGBIntensity;
    if (std::strcmp(text, kAlphaSourceAlphaBlack) == 0)
        return FbxTexture::eBlack;
    return FbxTexture::eNone;
}

FbxText FbxMediaRecordName(const char* media)
{
    // Returning here keeps a texture without media from being written with a bare "Video::" that
    // names nothing.
    if (!media || !*media)
        return FbxText("");
    FbxText text(kVideoNamePrefix);
    text.AppendCString(FbxObject::StripNamePrefixCStr(media));
    return text;
}

void ReadTextureFileFields(FbxFieldStream* s, FbxFileTexture* texture, bool lookBeside)
{
    if (s->FindField(fbx6::kTextureName)) {
        // A record without its value leaves the name from the record header.
        if (s->ValueCount() > 0) {
            const FbxText value = s->ReadStringText();
            texture->Rename(FbxObject::StripNamePrefixCStr(value.CStr()));
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kFileName)) {
        const FbxText value = s->ReadStringText();
        (void)texture->SetFileName(value.CStr());
        s->EndField();
    }
    if (s->FindField(fbx6::kRelativeFilename)) {
        const FbxText value = s->ReadStringText();
        (void)texture->SetRelativeFileName(value.CStr());
        s->EndField();
    }
    // A texture moved along with the file is found beside the file being read.
    if (lookBeside && !FbxFileSystem::Exists(texture->GetFileName())) {
        // Taken from the texture and not from the field, so a relative name set before this call
        // counts too when the record has none.
        const FbxText relative(texture->GetRelativeFileName());
        if (!relative.IsEmpty()) {
            const FbxText beside = FbxPathTools::Clean(s->FullPathInFileFolder(relative.CStr()));
            // A path can exist and still be a folder, which is no texture file; in that case the
            // name read from the record stays.
            if (!beside.IsEmpty() && FbxFileSystem::Exists(beside.CStr()) && !FbxPathTools::FolderExists(beside.CStr()))
                (void)texture->SetFileName(beside.CStr());
        }
    }
    if (s->FindField(fbx6::kMedia)) {
        const FbxText value = s->ReadStringText();
        texture->SetMediaName(FbxObject::StripNamePrefixCStr(value.CStr()));
        s->EndField();
    }
}

void ReadTextureMappingFields(FbxFieldStream* s, FbxFileTexture* texture, bool skipShort)
{
    if (s->FindField(fbx6::kModelUVTranslation)) {
        if (!skipShort || s->ValueCount() >= 2) {
            // Separate statements fix the order of the reads; as arguments of one call they could
            // run in either order and swap u and v.
            const double u = s->ReadDoubleValue();
            const double v = s->ReadDoubleValue();
            texture->SetUVTranslation(FbxVec2(u, v));
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kModelUVScaling)) {
        if (!skipShort || s->ValueCount() >= 2) {
            const double u = s->ReadDoubleValue();
            const double v = s->ReadDoubleValue();
            texture->SetUVScaling(FbxVec2(u, v));
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kTextureAlphaSource)) {
        const FbxText value = s->ReadStringText();
        texture->SetAlphaSource(FbxParseAlphaSource(value.CStr()));
        s->EndField();
    }
    if (s->FindField(fbx6::kCropping)) {
        if (!skipShort || s->ValueCount() >= 4) {
            // A record of 10, 20, 30, 40 becomes SetCropping(10, 30, 20, 40).
            int32_t values[4];
            for (int32_t& value : values)
                value = s->ReadIntValue();
            // Stored in the order first, third, second, fourth setter argument.
            texture->SetCropping(values[0], values[2], values[1], values[3]);
        }
        s->EndField();
    }
}

void WriteTextureMappingFields(FbxFieldStream& s, const FbxTexture* texture, const FbxTexture* source,
                               bool alphaByName)
{
    const FbxVec2& translation = texture->GetUVTranslation();
    if (!source || translation[0] != source->GetUVTranslation()[0] || translation[1] != source->GetUVTranslation()[1])
        s.WriteDoubleValuesField(fbx6::kModelUVTranslation, translation.Data(), 2);
    const FbxVec2& scaling = texture->GetUVScaling();
    if (!source || scaling[0] != source->GetUVScaling()[0] || scaling[1] != source->GetUVScaling()[1])
        s.WriteDoubleValuesField(fbx6::kModelUVScaling, scaling.Data(), 2);
    const char* alpha = FbxAlphaSourceName(texture->GetAlphaSource());
    // Two different codes that both come out as "None" are the same by name, so nothing is
    // written; by code they differ and "None" is written.
    const bool sameAlpha = source && (alphaByName ? std::strcmp(alpha, FbxAlphaSourceName(source->GetAlphaSource())) == 0
                                                  : texture->GetAlphaSource() == source->GetAlphaSource());
    if (!sameAlpha)
        s.WriteStringField(fbx6::kTextureAlphaSource, alpha);
    // Stored in the order first, third, second, fourth setter argument.
    const int32_t cropping[4] = {texture->GetCropping1(), texture->GetCropping3(), texture->GetCropping2(),
                                 texture->GetCropping4()};
    // The array is in file order, so entry 1 is held against the third cropping value and entry 2
    // against the second. One difference writes all four.
    if (!source || cropping[0] != source->GetCropping1() || cropping[1] != source->GetCropping3() ||
        cropping[2] != source->GetCropping2() || cropping[3] != source->GetCropping4()) {
        s.BeginWriteField(fbx6::kCropping);
        for (int32_t value : cropping)
            s.WriteIntValue(value);
        s.EndWriteField();
    }
}

void FbxLayerAlphasOnInputs::Set(FbxScene* scene)
{
    std::unordered_set<const FbxObject*> taken;
    // A second Set without a Restore in between must not save a layer's alpha as the texture's own
    // value, so textures already saved are passed over.
    for (const Saved& saved : saved_)
        taken.insert(saved.texture);
    for (int32_t i = 0, n = scene ? scene->SourceObjectCount() : 0; i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxLayeredTexture>())
            continue;
        auto* layered = static_cast<FbxLayeredTexture*>(object);
        for (int32_t t = 0, count = layered->GetSourceTextureCount(); t < count; ++t) {
            FbxTexture* texture = layered->GetSourceTexture(t);
            double alpha = 1.0;
            // The insert comes last, so a layer whose alpha cannot be fetched does not claim the
            // texture. With one texture in layers of alpha 0.25 and 0.75, the first insert
            // succeeds and 0.25 is set; the second fails and the layer is skipped.
            if (!texture || !layered->GetTextureAlpha(t, alpha) || !taken.insert(texture).second)
                continue;
            const FbxPropertyRef p = texture->FindProperty("Texture alpha");
            if (!p.IsValid())
                continue;
            saved_.push_back({texture, p.GetDouble(), p.GetValueInheritType()});
            (void)p.SetDouble(alpha);
        }
    }
}

// The saved pointers are not owned, so the textures must still be alive here. The inherit type is
// set after the value, so the saved type is what stands at the end.
void FbxLayerAlphasOnInputs::Restore()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        const FbxPropertyRef p = it->texture->FindProperty("Texture alpha");
        if (!p.IsValid())
            continue;
        (void)p.SetDouble(it->value);
        (void)p.SetValueInheritType(it->inheritType);
    }
    // Emptied so that a second Restore changes nothing and a later Set can save the same textures
    // again.
    saved_.clear();
}
