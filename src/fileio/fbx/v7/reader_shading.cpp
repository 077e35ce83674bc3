// Fbx7FileReader: materials, file / layered / procedural textures, implementations, binding
// tables and binding operators.
#include "fileio/fbx/legacy_channels.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/texture_fields.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/reader_state.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/ascii_case.h"
#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "manager/status.h"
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
#include "scene/thumbnail.h"

#include <cstring>

namespace {

// Materials older than this carry their channels as single legacy properties.
constexpr int32_t kFirstMaterialVersionWithoutLegacy = 102;

// Blend modes beyond the table (and negative ones) read as "Normal".
constexpr uint32_t kLastBlendMode = 30;

} // namespace

// ---- Materials -----------------------------------------------------------------------------

// The class comes from the record's sub-type or, when that is empty, its "ShadingModel" field;
// a model this library has no class for stays a plain surface material that keeps its name.
FbxSurfaceMaterial* Fbx7FileReader::ReadMaterial(const char* name, const char* subType, FbxObject* referenced)
{
    // A record without a version counts as version 100, so it falls below 102 and takes the legacy
    // conversion further down when the object is a Lambert.
    FbxFieldStream* s = Stream();
    const int32_t version = s->ReadIntField(fbx7::kVersion, 100);
    FbxText model(subType ? subType : "");
    // With neither a sub-type nor a "ShadingModel" field the model is "Phong", which then picks
    // the Phong branch unless one of the two branches before it applies.
    if (model.IsEmpty())
        model = s->ReadStringFieldText(fbx7::kShadingModel, "Phong");

    FbxObject* object = nullptr;
    bool setModel = false;
    // The order of the branches matters. A referenced material wins, then a registered
    // "DEZESurfaceMaterialDefinition" takes the record whatever its model says, and only then do
    // the built-in names count. "Blinn" shares the Phong class. A referenced object of another
    // type is ignored and null is passed on instead.
    if (referenced && referenced->Is<FbxSurfaceMaterial>()) {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, referenced, "");
    } else if (impl_->manager->FindClass("DEZESurfaceMaterialDefinition").IsValid()) {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, nullptr, "DEZESurfaceMaterialDefinition");
    } else if (FbxAsciiEqualNoCase(model.CStr(), "Phong") || FbxAsciiEqualNoCase(model.CStr(), "Blinn")) {
        object = FindOrCreateObject(FbxSurfacePhong::ClassId, name, nullptr, "");
    } else if (FbxAsciiEqualNoCase(model.CStr(), "Lambert")) {
        object = FindOrCreateObject(FbxSurfaceLambert::ClassId, name, nullptr, "");
    } else if (impl_->manager->FindClass(model.CStr()).IsValid()) {
        // The model names a class registered with the manager, so the object is made through that
        // class name and needs no separate model text.
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, nullptr, model.CStr());
    } else {
        object = FindOrCreateObject(FbxSurfaceMaterial::ClassId, name, nullptr, "");
        setModel = true;
    }
    // This test guards the cast below: the lookup may give null or an object of another type, and
    // the caller then gets null.
    if (!object || !object->Is<FbxSurfaceMaterial>())
        return nullptr;
    auto* material = static_cast<FbxSurfaceMaterial*>(object);
    // The name is set before the property block is read, so a value the block gives for the same
    // property comes later and stays.
    if (setModel)
        material->ShadingModel.Set(model);
    // The property is touched only for a nonzero field; a zero or missing one leaves the value the
    // object already has.
    if (s->ReadIntField(fbx7::kMultiLayer, 0) != 0)
        material->MultiLayer.Set(true);
    // The result is not looked at: a material whose property block fails is still returned, with
    // what was read. The block must come before the conversion, which works on the object as the
    // block left it.
    ReadPropertyBlockWithProgress(material);
    if (version < kFirstMaterialVersionWithoutLegacy && material->Is<FbxSurfaceLambert>())
        FbxConvertLegacyChannels(static_cast<FbxSurfaceLambert*>(material));
    // Last, so that a later save sees the inputs as this read left them.
    material->MarkShadingInputsAsRead();
    return material;
}

// ---- Textures ------------------------------------------------------------------------------

bool Fbx7FileReader::ReadFileTexture(FbxFileTexture* texture)
{
    FbxFieldStream* s = Stream();
    // Embedded media is extracted unless the option turns it off; a missing option counts as true.
    ReadTextureFileFields(s, texture, OptionBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", true));
    ReadPropertyBlockWithProgress(texture);
    // What a short record lacks reads as zero.
    ReadTextureMappingFields(s, texture, false);
    // The texture counts as read even when its property block failed, as that result is dropped.
    return true;
}

bool Fbx7FileReader::ReadLayeredTexture(FbxLayeredTexture* texture)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    // The value count is bounded by the record's own values, so sizing by it is safe.
    const bool hasModes = s->FindField(fbx7::kBlendModes);
    // The number of blend modes decides the number of layers. Without the field the texture is
    // resized to 0 layers, and alphas found later have no layer to go to.
    const int32_t count = hasModes ? s->ValueCount() : 0;
    if (texture->ResizeLayers(count)) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t mode = s->ReadIntValue();
            // The cast to unsigned folds both range checks into one: -1 becomes 4294967295 and
            // fails like 31 does, while 0 to 30 pass unchanged.
            const bool known = static_cast<uint32_t>(mode) <= kLastBlendMode;
            texture->SetTextureBlendMode(i, known ? mode : FbxLayeredTexture::kBlendNormal);
            // Full opacity is the starting value, so a layer the alpha list does not reach keeps
            // it: with 3 modes and 2 alphas, the third layer stays at 1.0.
            texture->SetTextureAlpha(i, 1.0);
        }
    }
    // EndField pairs with a FindField that succeeded; when the field was not found there is
    // nothing to close.
    if (hasModes)
        s->EndField();
    if (s->FindField(fbx7::kAlphas)) {
        int32_t n = s->ValueCount();
        // More alphas than layers is reported but does not stop the read. With 5 alphas and 3
        // layers, the first 3 are used and the rest skipped. The same cut covers a failed resize
        // above. An error already in the status is kept, not overwritten.
        if (n > texture->GetLayerCount()) {
            if (GetStatus().Code() == FbxReturnStatus::Success)
                GetStatus().SetFormatted(FbxReturnStatus::InvalidParameter, "%s",
                                         "Invalid parameter while reading layered texture Alphas");
            n = texture->GetLayerCount();
        }
        for (int32_t i = 0; i < n; ++i) {
            // Values are clamped to 0 to 1, so 1.7 gives 1.0 and -0.2 gives 0.0. Any comparison
            // with a NaN is false, so the negated test sends it to 0.0.
            const double alpha = s->ReadDoubleValue();
            // Written so that a NaN becomes 0.
            texture->SetTextureAlpha(i, !(alpha > 0.0) ? 0.0 : (alpha >= 1.0 ? 1.0 : alpha));
        }
        s->EndField();
    }
    return ReadPropertyBlockWithProgress(texture);
}

bool Fbx7FileReader::ReadProceduralTexture(FbxProceduralTexture* texture)
{
    return ReadPropertyBlockWithProgress(texture);
}

// ---- Implementations and bindings ------------------------------------------------------------

bool Fbx7FileReader::ReadImplementation(FbxImplementation* implementation)
{
    (void)Stream()->ReadIntField(fbx7::kVersion, 100);
    return ReadPropertyBlockWithProgress(implementation);
}

// Tables and operators share their layout: properties, then one "Entry" per binding.
bool Fbx7FileReader::ReadBindingTableBase(FbxBindingTableBase* table)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    const bool result = ReadPropertyBlockWithProgress(table);
    // The count is taken once and bounds the loop; a failed search ends it earlier.
    const int32_t count = s->FieldInstanceCount(fbx7::kEntry);
    for (int32_t i = 0; i < count; ++i) {
        if (!s->FindField(fbx7::kEntry))
            break;
        BindingEntry* entry = table->AddNewEntry();
        // The field opened by this pass must be closed before leaving the loop. Entries added so
        // far stay, and the result is still that of the property block.
        if (!entry) {
            s->EndField();
            break;
        }
        // Each read takes the next value of the entry, so these four calls must keep the file's
        // order: source name, source type, destination name, destination type.
        const FbxText source = s->ReadStringText();
        const FbxText sourceType = s->ReadStringText();
        const FbxText destination = s->ReadStringText();
        const FbxText destinationType = s->ReadStringText();
        entry->SetSourceName(source.CStr());
        // The flag tells which end of the binding the type belongs to: true for the source, false
        // for the destination.
        entry->SetEntryType(sourceType.CStr(), true);
        entry->SetDestinationName(destination.CStr());
        entry->SetEntryType(destinationType.CStr(), false);
        s->EndField();
    }
    return result;
}

bool Fbx7FileReader::ReadBindingTable(FbxBindingTable* table)
{
    return ReadBindingTableBase(table);
}

bool Fbx7FileReader::ReadBindingOperator(FbxBindingOperator* op)
{
    return ReadBindingTableBase(op);
}

// ---- Thumbnails ------------------------------------------------------------------------------

int64_t Fbx7CustomThumbnailBytes(const FbxThumbnail* thumbnail)
{
    // The product is worked out in 64 bits. A 64 by 32 image needs 8192 bytes as RGBA and 6144
    // with 3 bytes per pixel.
    const int64_t width = thumbnail->customWidth.Get();
    const int64_t height = thumbnail->customHeight.Get();
    const int64_t pixel = thumbnail->DataFormat() == FbxThumbnail::eRGBA ? 4 : 3;
    // Dividing the limit instead of multiplying the sizes keeps the check itself from overflowing.
    // Zero or negative dimensions are refused first, which also rules out a division by zero.
    if (width <= 0 || height <= 0 || height > INT64_MAX / pixel / width)
        return -1;
    return width * height * pixel;
}

bool Fbx7FileReader::ReadThumbnailObject(FbxThumbnail* thumbnail)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    // The format must be set before the custom size is checked, because it decides whether a pixel
    // counts 4 bytes or 3.
    thumbnail->SetDataFormat(s->ReadIntField(fbx7::kFormat, 0));
    const int32_t size = s->ReadIntField(fbx7::kSize, 0);
    (void)s->ReadIntField(fbx7::kImageEncoding, 0);

    int64_t count = 0;
    const unsigned char* bytes = nullptr;
    // The field stays open until the pixels have been copied, since the bytes come from it; the
    // early return below has to close it too.
    const bool hasData = s->FindField(fbx7::kImageData);
    if (hasData)
        bytes = s->ReadUByteArray(&count);

    bool propertiesRead = false;
    bool result = true;
    if (size == FbxThumbnail::eCustomSize) {
        // The dimensions of a custom image are among the properties: read them first, or the
        // image would be sized before they are known.
        result = ReadPropertyBlockWithProgress(thumbnail);
        // Remembered so that the block is not read a second time at the end.
        propertiesRead = true;
        // The dimensions are outside input: an image larger than the bytes the file holds for
        // it is not made.
        const int64_t needed = Fbx7CustomThumbnailBytes(thumbnail);
        // A 100 by 100 image with 3 bytes per pixel needs 30000 bytes, so 29999 are refused before
        // SetSize is reached. Without an image field the count is 0, and a custom image is refused
        // as well.
        if (needed < 0 || needed > count) {
            Warn("Thumbnail image data does not match its size");
            if (hasData)
                s->EndField();
            return false;
        }
    }
    (void)thumbnail->SetSize(size);
    // SetSize's own result is ignored; a size of 0 afterwards means that there is no image, and
    // the method returns false although the properties are still read.
    const bool imageRead = thumbnail->Size() != 0;
    if (imageRead) {
        const int64_t capacity = thumbnail->SizeInBytes();
        uint8_t* pixels = thumbnail->ImageData();
        if (pixels && capacity > 0) {
            // For a capacity of 16384 bytes and 12000 in the file, 12000 are copied and the other
            // 4384 are set to zero. Surplus bytes are dropped, and without data the whole image
            // becomes zero.
            const int64_t n = bytes && count > 0 ? (count < capacity ? count : capacity) : 0;
            if (n > 0)
                std::memcpy(pixels, bytes, static_cast<size_t>(n));
            std::memset(pixels + n, 0, static_cast<size_t>(capacity - n));
        }
    }
    if (hasData)
        s->EndField();
    // For the other sizes the properties come last, after the image field has been closed.
    if (!propertiesRead)
        result = ReadPropertyBlockWithProgress(thumbnail);
    return imageRead && result;
}

// ---- Family entry point ---------------------------------------------------------------------

FbxObject* Fbx7FileReader::ReadShadingRecord(Fbx7ObjectRecord& record)
{
    using B = fbx7::ObjectBody;
    FbxObject* object =
        FindOrCreateObject(*record.row->classId, record.name, record.referenced, record.row->lookupClassName);
    // Without an object there is nothing to fill, and the record gives null.
    if (!object)
        return nullptr;
    const B body = record.row->body;
    // Each branch checks the object's real type as well as the table row, because the static cast
    // relies on it. A mismatch falls through to the last branch, which reads just the properties.
    // The readers' results are dropped, so an object whose body failed is still returned.
    if (body == B::Texture && object->Is<FbxFileTexture>())
        (void)ReadFileTexture(static_cast<FbxFileTexture*>(object));
    else if (body == B::LayeredTexture && object->Is<FbxLayeredTexture>())
        (void)ReadLayeredTexture(static_cast<FbxLayeredTexture*>(object));
    else if (body == B::ProceduralTexture && object->Is<FbxProceduralTexture>())
        (void)ReadProceduralTexture(static_cast<FbxProceduralTexture*>(object));
    else if (body == B::Implementation && object->Is<FbxImplementation>())
        (void)ReadImplementation(static_cast<FbxImplementation*>(object));
    else if (body == B::BindingTable && object->Is<FbxBindingTable>())
        (void)ReadBindingTable(static_cast<FbxBindingTable*>(object));
    else if (body == B::BindingOperator && object->Is<FbxBindingOperator>())
        (void)ReadBindingOperator(static_cast<FbxBindingOperator*>(object));
    else if (body == B::Thumbnail && object->Is<FbxThumbnail>())
        (void)ReadThumbnailObject(static_cast<FbxThumbnail*>(object));
    else
        (void)ReadPropertyBlockWithProgress(object);
    return object;
}
