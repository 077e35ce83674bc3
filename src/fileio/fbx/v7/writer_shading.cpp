#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/ascii_case.h"
#include "scene/shading/surface_material.h"

// ---- Materials -----------------------------------------------------------------------------

bool Fbx7FileWriter::WriteMaterial(FbxSurfaceMaterial* material)
{
    if (!WriteObjectHeader(material, fbx7::kMaterial, material->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 102);
    // A material that instances another leaves out what its source already says.
    FbxObject* source = material->GetInstanceSource();
    auto* sourceMaterial = source && source->Is<FbxSurfaceMaterial>() ? static_cast<FbxSurfaceMaterial*>(source)
                                                                       : nullptr;
    if (!sourceMaterial || !material->ShadingModel.IsValueEqual(sourceMaterial->ShadingModel)) {
        FbxText model = material->ShadingModel.Get();
        for (char* c = model.Buffer(); c && *c; ++c)
            *c = FbxAsciiLower(*c);
        stream_->WriteStringField(fbx7::kShadingModel, model.CStr());
    }
    if (!sourceMaterial || !material->MultiLayer.IsValueEqual(sourceMaterial->MultiLayer))
        stream_->WriteIntField(fbx7::kMultiLayer, material->MultiLayer.Get() ? 1 : 0);
    WriteObjectPropertiesReported(material);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Textures, implementations and bindings ---------------------------------------------------

bool Fbx7FileWriter::WriteShadingObject(FbxObject* object, fbx7::ObjectKind)
{
    return WriteRowRecord(object);
}
