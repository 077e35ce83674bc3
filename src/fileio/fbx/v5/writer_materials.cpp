// Fbx5FileWriter: the "Material" and "Texture" records written inside a geometry's record.
// FBX 5 keeps one colour per channel (colour x factor) and no property block.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "object/property_type.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_element.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// The property of that name and data type, or an invalid one.
FbxPropertyRef TypedProperty(const FbxObject* object, const char* name, const char* dataType)
{
    // The data type is compared by name, so a property with the right name but another type counts
    // as absent. Callers can therefore read the value with GetVector3 or GetDouble after testing
    // IsValid alone.
    const FbxPropertyRef p = object->FindProperty(name);
    if (!p.IsValid() || std::strcmp(p.GetDataType().GetName(), dataType) != 0)
        return FbxPropertyRef();
    return p;
}

// Colour x factor of any surface material: factor 1 without a factor, black without a colour.
void ScaledColour(const FbxObject* material, const char* colour, const char* factor, double out[3])
{
    // Zeroed before the lookup, so the early return below leaves black and the caller never reads
    // an unset array.
    out[0] = out[1] = out[2] = 0.0;
    const FbxPropertyRef c = TypedProperty(material, colour, "Color");
    if (!c.IsValid())
        return;
    const FbxPropertyRef f = TypedProperty(material, factor, "Number");
    // The factor scales all three channels alike: colour (0.8, 0.4, 0.2) with factor 0.5 gives
    // (0.4, 0.2, 0.1). Nothing is clamped here, so a factor above 1 can push a channel past 1.
    const double k = f.IsValid() ? f.GetDouble() : 1.0;
    const FbxDouble3 v = c.GetVector3();
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * k;
}

// The fallback also applies when the property exists but is not a "Number", because TypedProperty
// hides it.
double NumberOr(const FbxObject* material, const char* name, double fallback)
{
    const FbxPropertyRef p = TypedProperty(material, name, "Number");
    return p.IsValid() ? p.GetDouble() : fallback;
}

// A negative code, or one at or past count, selects the fallback entry. The fallback itself is not
// checked, so it must be a valid index into the table.
const char* NameOf(const char* const* names, int32_t count, int32_t code, int32_t fallback)
{
    return names[code >= 0 && code < count ? code : fallback];
}

// Takes the length from the array type, so the bound follows the table when names are added or
// removed. It works only on true arrays, not on pointers.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int32_t code, int32_t fallback)
{
    return NameOf(names, static_cast<int32_t>(N), code, fallback);
}

// "AnimatedProperty" and "Animated", each with the same strings; nothing when none is flagged.
void WriteAnimatedLists(FbxFieldStream& stream, const std::vector<const char*>& channels)
{
    // Without this return, a record with no animated channel would still get two fields with no
    // values.
    if (channels.empty())
        return;
    for (const char* field : {fbx5::kAnimatedProperty, fbx5::kAnimated}) {
        stream.BeginWriteField(field);
        for (const char* channel : channels)
            stream.WriteStringValue(channel);
        stream.EndWriteField();
    }
}

void WriteDoubles(FbxFieldStream& stream, const char* name, double a, double b)
{
    const double v[2] = {a, b};
    stream.WriteDoubleValuesField(name, v, 2);
}

} // namespace

// Reduces a material's properties to the flat values of the record. Every property is looked up by
// name and type rather than through a class's own accessors, so a material that is neither Lambert
// nor Phong works too, with defaults for whatever it lacks.
Fbx5FileWriter::MaterialValues Fbx5FileWriter::ComputeMaterialValues(const FbxSurfaceMaterial* material)
{
    MaterialValues values;
    const bool lambert = material->Is<FbxSurfaceLambert>();
    const bool phong = material->Is<FbxSurfacePhong>();
    ScaledColour(material, FbxSurfaceMaterial::kAmbient, FbxSurfaceMaterial::kAmbientFactor, values.ambient);
    ScaledColour(material, FbxSurfaceMaterial::kDiffuse, FbxSurfaceMaterial::kDiffuseFactor, values.diffuse);
    ScaledColour(material, FbxSurfaceMaterial::kEmissive, FbxSurfaceMaterial::kEmissiveFactor, values.emissive);
    // A Lambert that is no Phong has no specular, shininess or reflection.
    const bool plainLambert = lambert && !phong;
    // Materials of other classes also come through here. For a plain Lambert the three values keep
    // what MaterialValues starts with, even if the object happens to carry properties of these
    // names.
    if (!plainLambert) {
        ScaledColour(material, FbxSurfaceMaterial::kSpecular, FbxSurfaceMaterial::kSpecularFactor, values.specular);
        values.shininess = NumberOr(material, FbxSurfaceMaterial::kShininess, 0.0);
        // The reader takes the amount as the factor of a white reflection, so the amount is
        // what the material reflects: the mean of its reflection colour times the factor.
        const FbxPropertyRef reflection = TypedProperty(material, FbxSurfaceMaterial::kReflection, "Color");
        // Reflection colour (0.6, 0.3, 0.0) has mean 0.3, and with factor 0.5 the amount is 0.15.
        // Without a colour the mean is 1 and the factor passes through unchanged; without a factor
        // the amount is 0.
        const double reflectionMean =
            reflection.IsValid()
                ? (reflection.GetVector3()[0] + reflection.GetVector3()[1] + reflection.GetVector3()[2]) / 3.0
                : 1.0;
        values.reflectivity = reflectionMean * NumberOr(material, FbxSurfaceMaterial::kReflectionFactor, 0.0);
    }
    const FbxPropertyRef colour = TypedProperty(material, FbxSurfaceMaterial::kTransparentColor, "Color");
    const FbxPropertyRef factor = TypedProperty(material, FbxSurfaceMaterial::kTransparencyFactor, "Number");
    // The format has one alpha for the whole material, so the transparent colour is averaged over
    // its channels. A missing colour counts as white, which leaves the factor alone to decide.
    const double mean = colour.IsValid()
                            ? (colour.GetVector3()[0] + colour.GetVector3()[1] + colour.GetVector3()[2]) / 3.0
                            : 1.0;
    const double k = factor.IsValid() ? factor.GetDouble() : 1.0;
    // Alpha is the opposite of transparency: a white colour with factor 0.25 gives 1 - 1 * 0.25 =
    // 0.75, and a black colour gives 1 whatever the factor. The test for either property is needed
    // because both defaults are 1: a material with neither would otherwise come out as 1 - 1 * 1 =
    // 0, fully transparent.
    values.alpha = colour.IsValid() || factor.IsValid() ? 1.0 - mean * k : 1.0;
    return values;
}

// The name is the field's own value and must precede the block. Each Begin call is closed in
// reverse order at the end, block before field.
bool Fbx5FileWriter::WriteMaterial(FbxSurfaceMaterial* material)
{
    FbxFieldStream& s = *stream_;
    s.BeginWriteField(fbx5::kMaterial);
    s.WriteStringValue(material->NameWithPrefix().CStr());
    s.BeginWriteBlock();
    s.WriteIntField(fbx5::kVersion, fbx5::kMaterialVersion);
    s.WriteTextField(fbx5::kShadingModel, material->ShadingModel.Get().Lower());
    const MaterialValues v = ComputeMaterialValues(material);
    s.WriteDouble3Field(fbx5::kAmbient, v.ambient);
    s.WriteDouble3Field(fbx5::kDiffuse, v.diffuse);
    s.WriteDouble3Field(fbx5::kSpecular, v.specular);
    s.WriteDouble3Field(fbx5::kEmissive, v.emissive);
    s.WriteDoubleField(fbx5::kShininess, v.shininess);
    s.WriteDoubleField(fbx5::kAlpha, v.alpha);
    s.WriteDoubleField(fbx5::kReflectivity, v.reflectivity);
    std::vector<const char*> channels;
    // No flags entry for the material leaves the list empty, and WriteAnimatedLists then writes
    // nothing.
    if (const Fbx5MaterialChannelFlags* flags = MaterialChannelFlags(material)) {
        // The row order is the order of the names in both lists. The opacity flag is listed as
        // kOpacity, although the value itself is written under kAlpha.
        const std::pair<bool, const char*> rows[] = {
            {flags->emissive, fbx5::kEmissive}, {flags->ambient, fbx5::kAmbient},
            {flags->diffuse, fbx5::kDiffuse},   {flags->specular, fbx5::kSpecular},
            {flags->opacity, fbx5::kOpacity},   {flags->reflectivity, fbx5::kReflectivity},
            {flags->shininess, fbx5::kShininess},
        };
        for (const auto& [on, name] : rows)
            if (on)
                channels.push_back(name);
    }
    WriteAnimatedLists(s, channels);
    s.EndWriteBlock();
    s.EndWriteField();
    return true;
}

bool Fbx5FileWriter::WriteTexture(FbxFileTexture* texture)
{
    FbxFieldStream& s = *stream_;
    const FbxText name = texture->NameWithPrefix();
    s.BeginWriteField(fbx5::kTexture);
    s.WriteStringValue(name.CStr());
    s.BeginWriteBlock();
    s.WriteStringField(fbx5::kType, FbxTexture::GetTypeName());
    s.WriteIntField(fbx5::kVersion, fbx5::kTextureVersion);
    s.WriteTextField(fbx5::kTextureName, name);
    // This is the name WriteMedia stores with SetMediaName, made unique there per file path. It
    // matches a "Video" record only if WriteMedia has already run for the scene.
    s.WriteStringField(fbx5::kMedia, texture->GetMediaName());
    WriteDoubles(s, fbx5::kTranslation, texture->GetTranslationU(), texture->GetTranslationV());
    WriteDoubles(s, fbx5::kScaling, texture->GetScaleU(), texture->GetScaleV());
    WriteDoubles(s, fbx5::kModelUVTranslation, texture->GetUVTranslation()[0], texture->GetUVTranslation()[1]);
    WriteDoubles(s, fbx5::kModelUVScaling, texture->GetUVScaling()[0], texture->GetUVScaling()[1]);
    const double rotation[3] = {texture->GetRotationU(), texture->GetRotationV(), texture->GetRotationW()};
    s.WriteDouble3Field(fbx5::kRotation, rotation);
    s.WriteDoubleField(fbx5::kTextureAlpha, texture->GetDefaultAlpha());
    s.WriteStringField(fbx5::kTextureAlphaSource, NameOf(fbx5::kAlphaSourceNames, texture->GetAlphaSource(), 0));
    s.BeginWriteField(fbx5::kCropping);
    // The second and third values are swapped on purpose of the field's order: croppings 1 to 4 of
    // 10, 20, 30, 40 are written as 10, 30, 20, 40.
    for (int32_t value : {texture->GetCropping1(), texture->GetCropping3(), texture->GetCropping2(),
                          texture->GetCropping4()})
        s.WriteIntValue(value);
    s.EndWriteField();
    // An unknown mapping type is written as UV mapping; the other name tables here fall back to
    // their entry 0.
    s.WriteStringField(fbx5::kTextureMappingType,
                       NameOf(fbx5::kMappingTypeNames, texture->GetMappingType(), FbxTexture::eUV));
    s.WriteStringField(fbx5::kTexturePlanarMappingNormal,
                       NameOf(fbx5::kPlanarNormalNames, texture->GetPlanarMappingNormal(), 0));
    s.WriteIntField(fbx5::kSwapUV, texture->GetSwapUV() ? 1 : 0);
    s.WriteIntField(fbx5::kMaterialMode, texture->GetMaterialUse());
    s.WriteStringField(fbx5::kTextureUse, NameOf(fbx5::kTextureUseNames, texture->GetTextureUse(), 0));
    s.WriteIntField(fbx5::kWrapU, texture->GetWrapModeU());
    s.WriteIntField(fbx5::kWrapV, texture->GetWrapModeV());
    s.WriteIntField(fbx5::kBlendMode, texture->GetBlendMode());
    std::vector<const char*> channels;
    if (const Fbx5TextureChannelFlags* flags = TextureChannelFlags(texture)) {
        const std::pair<bool, const char*> rows[] = {
            {flags->translation, fbx5::kTranslation},
            {flags->rotation, fbx5::kRotation},
            {flags->scaling, fbx5::kScaling},
            {flags->alpha, fbx5::kAlpha},
        };
        for (const auto& [on, channel] : rows)
            if (on)
                channels.push_back(channel);
    }
    WriteAnimatedLists(s, channels);
    s.EndWriteBlock();
    s.EndWriteField();
    return true;
}

// The node's materials, then per layer the file textures its diffuse texture element uses.
void Fbx5FileWriter::WriteGeometryMaterialsAndTextures(FbxGeometry* geometry)
{
    // The list belongs to one geometry. Ids left from the previous one would make TextureListId
    // answer with positions that do not exist in this record.
    textureList_.clear();
    FbxNode* node = currentNode_;
    // Without a current node no materials are written, but the layers' textures still are.
    if (node) {
        for (int32_t i = 0, n = node->GetMaterialCount(); i < n; ++i)
            if (FbxSurfaceMaterial* material = node->GetMaterial(i))
                (void)WriteMaterial(material);
    }
    for (int32_t l = 0, n = geometry->GetLayerCount(); l < n; ++l) {
        const Layer* layer = geometry->GetLayer(l);
        LayerElementTexture* element = layer ? layer->GetTextureElement(LayerKind::Diffuse) : nullptr;
        FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
        if (!direct)
            continue;
        int32_t count = direct->GetCount();
        // With an index array only part of the direct array may be in use. For 5 direct entries
        // and indices 0, 2, 2, -1, 9, the -1 and 9 are ignored, the highest is 2, and entries 0 to
        // 2 are visited, including the unnamed entry 1. With no index array, or no valid index,
        // count becomes 0.
        if (element->GetReferenceMode() != LayerElement::Direct) {
            // Texture ids are positions in the list the reader builds: every entry up to the
            // highest one named keeps its place.
            FbxLayerDataArray* index = element->GetIndexArray();
            int32_t highest = -1;
            for (int32_t i = 0, m = index ? index->GetCount() : 0; i < m; ++i) {
                const int32_t v = index->ValueAt<int32_t>(i);
                if (v >= 0 && v < count && v > highest)
                    highest = v;
            }
            count = highest + 1;
        }
        // A texture shared by layers is one record: the reader gives every layer the same list.
        for (int32_t i = 0; i < count; ++i) {
            FbxObject* entry = nullptr;
            // The order of the tests matters: emplace comes last, so only file textures get an id.
            // The size is taken before the insertion, which numbers them 0, 1, 2 in the order
            // written. If one layer uses A, B and the next B, C, the ids are A 0, B 1, C 2, and
            // the second B fails to insert and is not written again.
            if (direct->GetAt(i, &entry, FbxValueType::Reference) && entry && entry->Is<FbxFileTexture>() &&
                textureList_.emplace(entry, int32_t(textureList_.size())).second) {
                (void)WriteTexture(static_cast<FbxFileTexture*>(entry));
                try {
                    // Unlike textureList_, this set is not cleared at the start of the method, so
                    // it gathers textures across geometries.
                    writtenTextures_.insert(entry);
                } catch (const std::bad_alloc&) {
                    // Without the note the texture may be named as left out: a warning only.
                }
            }
        }
    }
}

// Turns a position in the element's direct array into the texture's position among the records
// written. Valid only after WriteGeometryMaterialsAndTextures has run for the same geometry, since
// that call rebuilds the list.
int32_t Fbx5FileWriter::TextureListId(LayerElementTexture* element, int32_t entry) const
{
    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
    FbxObject* texture = nullptr;
    if (!direct || entry < 0 || entry >= direct->GetCount() || !direct->GetAt(entry, &texture, FbxValueType::Reference))
        return 0;
    const auto found = textureList_.find(texture);
    // An entry that is null or no file texture was never added to the list and gives 0, which is
    // also the id of the first texture.
    return found == textureList_.end() ? 0 : found->second;
}
