// Fbx7FileWriter: materials, file / layered / procedural textures, implementations, binding
// tables and binding operators.
#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/legacy_channels.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/texture_fields.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/ascii_case.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/binding_table_base.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <cstring>
#include <vector>

namespace {

// Files of this version and older know neither layer alphas nor the newer layered record.
constexpr int32_t kLastVersionWithoutLayerAlphas = 201100;

} // namespace

// ---- Materials -----------------------------------------------------------------------------

// The legacy channels go into the written block only: they are made on a scratch object that
// never joins the scene, so the material (and any property of the user's named like a channel)
// is left exactly as it was. Channels read from a file whose inputs did not change since are
// the material's own properties and written as such.
bool Fbx7FileWriter::WriteMaterial(FbxSurfaceMaterial* material)
{
    // A false return leaves before any block is opened, so nothing needs closing here. On success
    // the record's field stays open: the BeginWriteBlock below nests in it, and the EndWriteBlock
    // and EndWriteField at the end of the method close first the block and then that field. The
    // other record writers here follow the same pattern.
    if (!WriteObjectHeader(material, fbx7::kMaterial, material->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 102);
    // A material that instances another leaves out what its source already says.
    FbxObject* source = material->GetInstanceSource();
    // A source that is not a surface material counts as none for the shading model and multi-layer
    // fields, which are then written in full. The property comparison further down uses the
    // untyped source instead, since it only looks properties up by name.
    auto* sourceMaterial = source && source->Is<FbxSurfaceMaterial>() ? static_cast<FbxSurfaceMaterial*>(source)
                                                                       : nullptr;
    if (!sourceMaterial || !material->ShadingModel.IsValueEqual(sourceMaterial->ShadingModel)) {
        stream_->WriteStringField(fbx7::kShadingModel, FbxShadingModelRecordText(material).CStr());
    }
    if (!sourceMaterial || !material->MultiLayer.IsValueEqual(sourceMaterial->MultiLayer))
        stream_->WriteIntField(fbx7::kMultiLayer, material->MultiLayer.Get() ? 1 : 0);

    // Built before the property loops because both depend on it: Keeps filters the material's own
    // properties, and Channels supplies the ones written after them. It has to outlive the second
    // loop, which walks references obtained from it.
    FbxLegacyChannelBlock channels(material, "Vector3D", "double");

    ReportProgress(material);
    // The material's own properties as any object's, less those the channels stand for, then
    // the channels.
    auto omitted = [&](const FbxPropertyRef& p, const FbxObject* instanced) {
        // The lookup uses the full hierarchical name, so a nested property is compared with the
        // one at the same path in the source and not with a namesake elsewhere. If the source has
        // no such property, the template test below decides.
        if (instanced) {
            const FbxPropertyRef other = instanced->FindPropertyHierarchical(p.GetHierarchicalName().CStr());
            if (other.IsValid() && p.IsValueEqual(other))
                return true;
        }
        return OmitsAsTemplateValue(material, p);
    };
    // The property record is opened by the first property that is really written. A material whose
    // properties are all omitted therefore gets no such record at all, rather than an empty one.
    bool begun = false;
    auto write = [&](const FbxPropertyRef& p) {
        if (!begun) {
            stream_->BeginWriteField(fbx7::kProperties70);
            stream_->BeginWriteBlock();
            begun = true;
        }
        WritePropertyRecord(p);
    };
    // A property of the user's named like a channel (and anything below it) gives way to the
    // channel, in the file only.
    for (FbxPropertyRef p = material->FirstProperty(); p.IsValid(); p = material->NextProperty(p)) {
        // Keeps is asked first, so a property that gives way to a channel is dropped whatever its
        // value.
        if (channels.Keeps(p) && !omitted(p, source))
            write(p);
    }
    // Channels pass the same omission test as ordinary properties, so one that equals the source's
    // property of that name is not repeated.
    for (const FbxPropertyRef& p : channels.Channels()) {
        if (!omitted(p, source))
            write(p);
    }
    // Closes only what the first write opened; ending a block and field that were never begun
    // would unbalance the stream.
    if (begun) {
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Textures ------------------------------------------------------------------------------

// Fields equal to the instance source's are left out; the reader fills them from the source.
bool Fbx7FileWriter::WriteFileTexture(FbxTexture* texture)
{
    if (!WriteObjectHeader(texture, fbx7::kTexture, texture->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    FbxObject* instanced = texture->GetInstanceSource();
    // Set only when the instanced object is a file texture. A null source means every field below
    // is written, as there is nothing to inherit from.
    const FbxTexture* source =
        instanced && instanced->Is<FbxFileTexture>() ? static_cast<const FbxTexture*>(instanced) : nullptr;
    // The parameter may be a texture that is not a file texture. In that case file is null, and
    // the media and file name fields are skipped.
    auto* file = texture->Is<FbxFileTexture>() ? static_cast<FbxFileTexture*>(texture) : nullptr;
    // The downcast is valid because source is non-null only after the file texture check above.
    // The two pointers are thus null together, and testing either one answers the same question.
    auto* sourceFile = static_cast<const FbxFileTexture*>(source);

    if (!source)
        stream_->WriteStringField(fbx7::kType, FbxTexture::GetTypeName());
    // Written even for an instance, unlike the type and name around it.
    stream_->WriteIntField(fbx7::kVersion, 202);
    const FbxText name = texture->NameWithPrefix();
    if (!source || !(name == source->NameWithPrefix()))
        stream_->WriteTextField(fbx7::kTextureName, name);
    // Measured from where this file lands, as for videos; stored for the write only (a video
    // passes its own names on to its first texture).
    const fbxembed::WrittenNamesGuard names(file);
    // The relative name is recomputed only without a source; an instance keeps its stored names,
    // so they can still compare equal to the source's and be left out. This has to come before the
    // file name fields are written, because they read the names back from the texture.
    if (file && !sourceFile) {
        const FbxText relative = RelativeNameForOutput(FbxText(file->GetFileName()), FbxText(file->GetRelativeFileName()));
        if (std::strcmp(relative.CStr(), file->GetRelativeFileName()) != 0)
            file->RestoreNames(FbxText(file->GetFileName()), relative);
    }
    WriteObjectPropertiesReported(texture);

    if (file) {
        // Both sides are converted to their record form before comparing, so the test is on the
        // text that would land in the file.
        const FbxText media = FbxMediaRecordName(file->GetMediaName());
        if (!sourceFile || !(media == FbxMediaRecordName(sourceFile->GetMediaName())))
            stream_->WriteTextField(fbx7::kMedia, media);
        if (!sourceFile || std::strcmp(file->GetFileName(), sourceFile->GetFileName()) != 0)
            stream_->WriteStringField(fbx7::kFileName, file->GetFileName());
        if (!sourceFile || std::strcmp(file->GetRelativeFileName(), sourceFile->GetRelativeFileName()) != 0)
            stream_->WriteStringField(fbx7::kRelativeFilename, file->GetRelativeFileName());
    }
    WriteTextureMappingFields(*stream_, texture, source, true);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteLayeredTexture(FbxLayeredTexture* texture)
{
    if (!WriteObjectHeader(texture, fbx7::kLayeredTexture, texture->GetFbxSubTypeName()))
        return false;
    // The comparison is strict: a target version of 201100 gives false, so the record is numbered
    // 100 and has no alphas field, while 201101 would give true, number 101 and an alphas field.
    // The number and the field must change together, hence the single flag.
    const bool alphas = FbxFileVersionFromName(GetExportVersion().CStr()) > kLastVersionWithoutLayerAlphas;
    stream_->BeginWriteBlock();
    // The version number goes into a field with the same name as the record itself, not into the
    // version field that materials and file textures use. Procedural textures do likewise.
    stream_->WriteIntField(fbx7::kLayeredTexture, alphas ? 101 : 100);
    WriteObjectPropertiesReported(texture);
    // Read once and used for both lists, so blend modes and alphas have the same length and the
    // value at position i in each belongs to layer i. With no layers the fields are still written,
    // without values.
    const int32_t count = texture->GetLayerCount();
    stream_->BeginWriteField(fbx7::kBlendModes);
    for (int32_t i = 0; i < count; ++i) {
        // The getter's result is ignored, so the preset stands in if it sets nothing. A value is
        // written for each layer either way; skipping one would shift those after it onto the
        // wrong layers.
        int32_t mode = FbxLayeredTexture::kBlendNormal;
        (void)texture->GetTextureBlendMode(i, mode);
        stream_->WriteIntValue(mode);
    }
    stream_->EndWriteField();
    if (alphas) {
        stream_->BeginWriteField(fbx7::kAlphas);
        for (int32_t i = 0; i < count; ++i) {
            // Preset for the same reason as the blend mode, here to 1.0.
            double alpha = 1.0;
            (void)texture->GetTextureAlpha(i, alpha);
            stream_->WriteDoubleValue(alpha);
        }
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteProceduralTexture(FbxProceduralTexture* texture)
{
    if (!WriteObjectHeader(texture, fbx7::kProceduralTexture, texture->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kProceduralTexture, 100);
    WriteObjectPropertiesReported(texture);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Implementations and bindings ------------------------------------------------------------

bool Fbx7FileWriter::WriteImplementation(FbxImplementation* implementation)
{
    if (!WriteObjectHeader(implementation, fbx7::kImplementation, implementation->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(implementation);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteBindingTableBase(FbxBindingTableBase* table, const char* recordName)
{
    // Binding tables and binding operators share this body and differ only in the record name
    // passed in. The header takes that name, while the version, properties and entries come out in
    // the same layout for both.
    if (!WriteObjectHeader(table, recordName, table->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(table);
    // Entries are written in index order after the properties, one field per entry, so a table
    // with none ends after its properties.
    for (uint64_t i = 0, n = table->GetEntryCount(); i < n; ++i) {
        const BindingEntry* entry = table->GetEntry(i);
        stream_->BeginWriteField(fbx7::kEntry);
        // The four values carry no labels, so their order is the format: source name, its type,
        // destination name, its type. The flag passed to GetEntryType picks the side, true for the
        // source and false for the destination.
        stream_->WriteStringValue(entry->GetSourceName());
        stream_->WriteStringValue(entry->GetEntryType(true));
        stream_->WriteStringValue(entry->GetDestinationName());
        stream_->WriteStringValue(entry->GetEntryType(false));
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteBindingTable(FbxBindingTable* table)
{
    return WriteBindingTableBase(table, fbx7::kBindingTable);
}

bool Fbx7FileWriter::WriteBindingOperator(FbxBindingOperator* op)
{
    return WriteBindingTableBase(op, fbx7::kBindingOperator);
}

// ---- Generic nodes --------------------------------------------------------------------------

bool Fbx7FileWriter::WriteGenericNode(FbxObject* node)
{
    if (!WriteObjectHeader(node, fbx7::kGenericNode, node->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(node);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Family entry point ---------------------------------------------------------------------

bool Fbx7FileWriter::WriteShadingObject(FbxObject* object, fbx7::ObjectKind kind)
{
    using K = fbx7::ObjectKind;
    // Each branch needs both the kind and the object's actual type to match, which is what makes
    // its static_cast valid. An object whose type disagrees with its kind falls through to the row
    // record at the end. This branch accepts the texture base type, which is why WriteFileTexture
    // checks for a file texture itself.
    if (kind == K::FileTexture && object->Is<FbxTexture>())
        return WriteFileTexture(static_cast<FbxTexture*>(object));
    if (kind == K::LayeredTexture && object->Is<FbxLayeredTexture>())
        return WriteLayeredTexture(static_cast<FbxLayeredTexture*>(object));
    if (kind == K::ProceduralTexture && object->Is<FbxProceduralTexture>())
        return WriteProceduralTexture(static_cast<FbxProceduralTexture*>(object));
    if (kind == K::Implementation && object->Is<FbxImplementation>())
        return WriteImplementation(static_cast<FbxImplementation*>(object));
    if (kind == K::BindingTable && object->Is<FbxBindingTable>())
        return WriteBindingTable(static_cast<FbxBindingTable*>(object));
    if (kind == K::BindingOperator && object->Is<FbxBindingOperator>())
        return WriteBindingOperator(static_cast<FbxBindingOperator*>(object));
    // No type check is needed, as the generic writer takes a plain object and nothing is cast.
    if (kind == K::GenericNode)
        return WriteGenericNode(object);
    return WriteRowRecord(object);
}
