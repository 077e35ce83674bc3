// Fbx6FileReader: the bodies of "Material" and "Texture" records ("LayeredTexture" records are
// read with the models, reader_models.cpp).

#include "fileio/fbx/legacy_channels.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/texture_fields.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/ascii_case.h"
#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <cstring>

namespace {

// Materials older than this carry their channels as single legacy properties.
constexpr int32_t kFirstMaterialVersionWithoutLegacy = 102;

} // namespace

// ---- Materials -----------------------------------------------------------------------------

// The class comes from the record's sub-type or, when that is empty, its "ShadingModel" field.
// Null, with the body left unread, when what is made is no surface material.
FbxSurfaceMaterial* Fbx6FileReader::ReadMaterial(const char* name, const char* subType, FbxObject* referenced)
{
    FbxFieldStream* s = Stream();
    FbxSdkManager* manager = state_.manager;
    if (!s || !manager)
        return nullptr;
    const int32_t version = s->ReadIntField(fbx6::kVersion, 100);
    FbxText model(subType ? subType : "");
    if (model.IsEmpty())
        model = s->ReadStringFieldText(fbx6::kShadingModel, fbx6::kDefaultShadingModel);

    FbxObject* object = nullptr;
    bool setModel = false;
    if (CastToSurfaceMaterial(referenced)) {
        object = CreateObjectFromTemplate(FbxSurfaceMaterial::ClassId, name, referenced, "");
        // Only a clone is ours to fill: the referenced material belongs to its own document.
        if (object == referenced)
            object = nullptr;
    } else if (manager->FindClass(fbx6::kMaterialDefinitionClass).IsValid()) {
        object = CreateObjectFromTemplate(FbxSurfaceMaterial::ClassId, name, nullptr, fbx6::kMaterialDefinitionClass);
    } else if (FbxAsciiEqualNoCase(model.CStr(), "Phong") || FbxAsciiEqualNoCase(model.CStr(), "Blinn")) {
        object = CreateObjectFromTemplate(FbxSurfacePhong::ClassId, name, nullptr, "");
    } else if (FbxAsciiEqualNoCase(model.CStr(), "Lambert")) {
        object = CreateObjectFromTemplate(FbxSurfaceLambert::ClassId, name, nullptr, "");
    } else {
        object = CreateObjectFromTemplate(FbxSurfaceMaterial::ClassId, name, nullptr, "");
        setModel = true;
    }
    FbxSurfaceMaterial* material = CastToSurfaceMaterial(object);
    if (!material) {
        if (object)
            object->Dispose();
        return nullptr;
    }
    if (setModel)
        material->ShadingModel.Set(model);
    // Only when present: a clone whose record leaves the field out keeps its source's value.
    if (s->FindField(fbx6::kMultiLayer)) {
        material->MultiLayer.Set(s->ReadIntValue() != 0);
        s->EndField();
    }
    (void)ReadObjectProperties(material, s, true);
    if (version < kFirstMaterialVersionWithoutLegacy && material->Is<FbxSurfaceLambert>())
        FbxConvertLegacyChannels(static_cast<FbxSurfaceLambert*>(material));
    // Last, so that a later save sees the inputs as this read left them.
    material->MarkShadingInputsAsRead();
    return material;
}

// ---- File textures -------------------------------------------------------------------------

bool Fbx6FileReader::ReadFileTexture(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    if (!object->Is<FbxFileTexture>())
        return ReadObjectProperties(object, s, true);
    auto* texture = static_cast<FbxFileTexture*>(object);
    // An instance's record leaves out what equals its source, and cloning does not carry the
    // cropping over: start from the source's.
    if (const FbxObject* instanced = texture->GetInstanceSource(); instanced && instanced->Is<FbxTexture>()) {
        const auto* source = static_cast<const FbxTexture*>(instanced);
        texture->SetCropping(source->GetCropping1(), source->GetCropping2(), source->GetCropping3(),
                             source->GetCropping4());
    }
    ReadTextureFileFields(s, texture, OptionBool(fbx6::kExtractEmbeddedDataOption, true));
    (void)ReadObjectProperties(texture, s, true);
    // Records short of their values are left out rather than filled with zeros.
    ReadTextureMappingFields(s, texture, true);
    return true;
}
