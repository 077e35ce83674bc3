#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/reader_state.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/ascii_case.h"
#include "manager/manager.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

// ---- Materials -----------------------------------------------------------------------------

// The class comes from the record's sub-type or, when that is empty, its "ShadingModel" field;
// a model this library has no class for stays a plain surface material that keeps its name.
FbxSurfaceMaterial* Fbx7FileReader::ReadMaterial(const char* name, const char* subType, FbxObject* referenced)
{
    FbxFieldStream* s = Stream();
    FbxText model(subType ? subType : "");
    if (model.IsEmpty())
        model = s->ReadStringFieldText(fbx7::kShadingModel, "Phong");

    FbxObject* object = nullptr;
    bool setModel = false;
    if (referenced && referenced->Is<FbxSurfaceMaterial>()) {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, referenced, "");
    } else if (impl_->manager->FindClass("DEZESurfaceMaterialDefinition").IsValid()) {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, nullptr, "DEZESurfaceMaterialDefinition");
    } else if (FbxAsciiEqualNoCase(model.CStr(), "Phong") || FbxAsciiEqualNoCase(model.CStr(), "Blinn")) {
        object = FindOrCreateObject(FbxSurfacePhong::ClassId, name, nullptr, "");
    } else if (FbxAsciiEqualNoCase(model.CStr(), "Lambert")) {
        object = FindOrCreateObject(FbxSurfaceLambert::ClassId, name, nullptr, "");
    } else if (impl_->manager->FindClass(model.CStr()).IsValid()) {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, nullptr, model.CStr());
    } else {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, nullptr, "");
        setModel = true;
    }
    if (!object || !object->Is<FbxSurfaceMaterial>())
        return nullptr;
    auto* material = static_cast<FbxSurfaceMaterial*>(object);
    if (setModel)
        material->ShadingModel.Set(model);
    if (s->ReadIntField(fbx7::kMultiLayer, 0) != 0)
        material->MultiLayer.Set(true);
    ReadPropertyBlockWithProgress(material);
    return material;
}

// ---- Textures, implementations and bindings ---------------------------------------------------

FbxObject* Fbx7FileReader::ReadShadingRecord(Fbx7ObjectRecord& record)
{
    return ReadPropertiesRecord(record);
}
