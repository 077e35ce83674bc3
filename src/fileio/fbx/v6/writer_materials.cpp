// Fbx6FileWriter: "Material", "Texture" and "LayeredTexture" records. An object that instances
// another (its instance source comes first: the rows sort by instance depth) leaves out the
// fields its source already says.

#include "fileio/fbx/legacy_channels.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/texture_fields.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/ascii_case.h"
#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/texture.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kMaterialVersion = 102;
constexpr int32_t kTextureVersion = 202;
constexpr int32_t kLayeredTextureVersion = 100;

} // namespace

// ---- Materials -----------------------------------------------------------------------------

bool Fbx6FileWriter::WriteMaterialRecord(FbxObject* object, const Fbx6ObjectStep& step)
{
    FbxSurfaceMaterial* material = CastToSurfaceMaterial(object);
    if (!material || !WriteObjectHeader(material, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    (void)WriteMaterial(material);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The channels go into the written block only: they are made on a scratch object that never
// joins the scene, so the material, and any property of its own named like a channel, is left
// exactly as it was.
bool Fbx6FileWriter::WriteMaterial(FbxSurfaceMaterial* material)
{
    stream_->WriteIntField(fbx6::kVersion, kMaterialVersion);
    FbxObject* source = material->GetInstanceSource();
    FbxSurfaceMaterial* sourceMaterial = CastToSurfaceMaterial(source);
    if (!sourceMaterial || !material->ShadingModel.IsValueEqual(sourceMaterial->ShadingModel)) {
        stream_->WriteTextField(fbx6::kShadingModel, FbxShadingModelRecordText(material));
    }
    if (!sourceMaterial || !material->MultiLayer.IsValueEqual(sourceMaterial->MultiLayer))
        stream_->WriteIntField(fbx6::kMultiLayer, material->MultiLayer.Get() ? 1 : 0);

    FbxLegacyChannelBlock channels(material, "Vector", "Number");

    // The block: the material's own properties as any object's (less those named like a channel
    // that is computed or left to the source), then the channels.
    ReportProgress(material);
    stream_->BeginWriteField(templates_ ? fbx6::kProperties70 : fbx6::kProperties60);
    stream_->BeginWriteBlock();
    for (FbxPropertyRef p = material->FirstProperty(); p.IsValid(); p = material->NextProperty(p)) {
        if (!channels.Keeps(p))
            continue;
        if (source) {
            const FbxPropertyRef other = source->FindPropertyHierarchical(p.GetHierarchicalName().CStr());
            if (other.IsValid() && p.IsValueEqual(other))
                continue;
        }
        if (templates_ && !p.IsValueOverridden())
            continue;
        WriteProperty(p, false);
    }
    for (const FbxPropertyRef& p : channels.Channels())
        WriteProperty(p, false);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Textures ------------------------------------------------------------------------------

bool Fbx6FileWriter::WriteTextureRecord(FbxObject* object, const Fbx6ObjectStep&)
{
    if (object && object->Is<FbxLayeredTexture>())
        return WriteLayeredTexture(static_cast<FbxLayeredTexture*>(object));
    if (object && object->Is<FbxFileTexture>())
        return WriteFileTexture(static_cast<FbxFileTexture*>(object));
    return true;
}

bool Fbx6FileWriter::WriteFileTexture(FbxFileTexture* texture)
{
    if (!WriteObjectHeader(texture, fbx6::kTexture))
        return false;
    stream_->BeginWriteBlock();
    FbxObject* instanced = texture->GetInstanceSource();
    const FbxFileTexture* source =
        instanced && instanced->Is<FbxFileTexture>() ? static_cast<const FbxFileTexture*>(instanced) : nullptr;
    // Every file texture has the one type name.
    if (!source)
        stream_->WriteStringField(fbx6::kType, FbxTexture::GetTypeName());
    stream_->WriteIntField(fbx6::kVersion, kTextureVersion);
    const FbxText name = texture->NameWithPrefix();
    if (!source || !(name == source->NameWithPrefix()))
        stream_->WriteTextField(fbx6::kTextureName, name);
    WriteObjectPropertiesReported(texture);

    const FbxText media = FbxMediaRecordName(texture->GetMediaName());
    if (!source || !(media == FbxMediaRecordName(source->GetMediaName())))
        stream_->WriteTextField(fbx6::kMedia, media);
    if (!source || std::strcmp(texture->GetFileName(), source->GetFileName()) != 0)
        stream_->WriteStringField(fbx6::kFileName, texture->GetFileName());
    if (!source || std::strcmp(texture->GetRelativeFileName(), source->GetRelativeFileName()) != 0)
        stream_->WriteStringField(fbx6::kRelativeFilename, texture->GetRelativeFileName());
    WriteTextureMappingFields(*stream_, texture, source, false);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The layers' alphas have no place in this record: the preparation puts them on the inputs'
// "Texture alpha", which the reader takes them from.
bool Fbx6FileWriter::WriteLayeredTexture(FbxLayeredTexture* texture)
{
    if (!WriteObjectHeader(texture, fbx6::kLayeredTexture))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kLayeredTextureVersion);
    WriteObjectPropertiesReported(texture);
    stream_->BeginWriteField(fbx6::kBlendModes);
    for (int32_t i = 0, n = texture->GetLayerCount(); i < n; ++i) {
        int32_t mode = FbxLayeredTexture::kBlendNormal;
        (void)texture->GetTextureBlendMode(i, mode);
        stream_->WriteIntValue(mode);
    }
    stream_->EndWriteField();
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
