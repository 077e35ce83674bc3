// Fbx6FileWriter: "Material", "Texture" and "LayeredTexture" records. An object that instances
// another (its instance source comes first: the rows sort by instance depth) leaves out the
// fields its source already says.

#include "fileio/fbx/stream/field_stream.h"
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

enum class ChannelValue {
    ColourTimesFactor, // "Vector": colour × factor, per component
    Exponent,          // "Number": the exponent itself
    Opacity,           // "Number": 1 − mean(colour) × factor
    MeanTimesFactor,   // "Number": mean(colour) × factor
};

// The single-property channels older readers expect beside the colour/factor pairs.
struct LegacyChannel {
    const char* name;
    const char* colour; // for Exponent: the exponent
    const char* factor; // null for Exponent
    ChannelValue value;
    bool phongOnly;
};

constexpr LegacyChannel kLegacyChannels[] = {
    {fbx6::kLegacyEmissive, FbxSurfaceMaterial::kEmissive, FbxSurfaceMaterial::kEmissiveFactor,
     ChannelValue::ColourTimesFactor, false},
    {fbx6::kLegacyAmbient, FbxSurfaceMaterial::kAmbient, FbxSurfaceMaterial::kAmbientFactor,
     ChannelValue::ColourTimesFactor, false},
    {fbx6::kLegacyDiffuse, FbxSurfaceMaterial::kDiffuse, FbxSurfaceMaterial::kDiffuseFactor,
     ChannelValue::ColourTimesFactor, false},
    {fbx6::kLegacySpecular, FbxSurfaceMaterial::kSpecular, FbxSurfaceMaterial::kSpecularFactor,
     ChannelValue::ColourTimesFactor, true},
    {fbx6::kLegacyShininess, FbxSurfaceMaterial::kShininess, nullptr, ChannelValue::Exponent, true},
    {fbx6::kLegacyOpacity, FbxSurfaceMaterial::kTransparentColor, FbxSurfaceMaterial::kTransparencyFactor,
     ChannelValue::Opacity, false},
    {fbx6::kLegacyReflectivity, FbxSurfaceMaterial::kReflection, FbxSurfaceMaterial::kReflectionFactor,
     ChannelValue::MeanTimesFactor, true},
};

FbxDouble3 Vector3Of(const FbxObject* object, const char* name)
{
    const FbxPropertyRef p = object->FindProperty(name);
    return p.IsValid() ? p.GetVector3() : FbxDouble3();
}

double DoubleOf(const FbxObject* object, const char* name)
{
    const FbxPropertyRef p = object->FindProperty(name);
    return p.IsValid() ? p.GetDouble() : 0.0;
}

// Exact: a NaN never equals.
bool SameChannel(const LegacyChannel& channel, const FbxObject* a, const FbxObject* b)
{
    if (channel.value == ChannelValue::Exponent)
        return DoubleOf(a, channel.colour) == DoubleOf(b, channel.colour);
    const FbxDouble3 ca = Vector3Of(a, channel.colour);
    const FbxDouble3 cb = Vector3Of(b, channel.colour);
    for (int i = 0; i < 3; ++i) {
        if (!(ca.data[i] == cb.data[i]))
            return false;
    }
    return DoubleOf(a, channel.factor) == DoubleOf(b, channel.factor);
}

// A channel the material brought in from a file stands as read while the colour and factor it
// derives from are unchanged since the read: recomputing it would overwrite what the file's
// producer meant (an "Opacity" read beside the default black transparent colour would turn 1).
bool ChannelStandsAsRead(const LegacyChannel& channel, const FbxSurfaceMaterial* material)
{
    const FbxPropertyRef own = material->FindProperty(channel.name);
    return own.IsValid() && own.GetParent() == material->RootProperty() &&
           material->IsShadingInputAsRead(channel.colour) &&
           (!channel.factor || material->IsShadingInputAsRead(channel.factor));
}

// True for a top-level property of the material named like a channel that is not written as
// the material's own: the computed channel (or nothing, when the instance source says it)
// takes its place in the file.
bool GivesWayToChannel(const FbxPropertyRef& p, const FbxSurfaceMaterial* material, bool phong)
{
    if (p.GetParent() != material->RootProperty())
        return false;
    const FbxText name = p.GetName();
    for (const LegacyChannel& channel : kLegacyChannels) {
        if ((phong || !channel.phongOnly) && std::strcmp(channel.name, name.CStr()) == 0)
            return !ChannelStandsAsRead(channel, material);
    }
    return false;
}

const char* AlphaSourceName(int32_t source)
{
    switch (source) {
    case FbxTexture::eRGBIntensity:
        return fbx6::kAlphaSourceRGBIntensity;
    case FbxTexture::eBlack:
        return fbx6::kAlphaSourceAlphaBlack;
    default:
        return fbx6::kAlphaSourceNone;
    }
}

// The media name as the file carries it: its own prefix replaced by the video's.
FbxText MediaRecordName(const char* media)
{
    if (!media || !*media)
        return FbxText("");
    FbxText text(fbx6::kVideoNamePrefix);
    text.AppendCString(FbxObject::StripNamePrefixCStr(media));
    return text;
}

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
        FbxText model = material->ShadingModel.Get();
        for (char* c = model.Buffer(); c && *c; ++c)
            *c = FbxAsciiLower(*c);
        stream_->WriteTextField(fbx6::kShadingModel, model);
    }
    if (!sourceMaterial || !material->MultiLayer.IsValueEqual(sourceMaterial->MultiLayer))
        stream_->WriteIntField(fbx6::kMultiLayer, material->MultiLayer.Get() ? 1 : 0);

    const bool phong = material->Is<FbxSurfacePhong>();
    const bool lambert = material->Is<FbxSurfaceLambert>();
    const FbxObject* sameKind = nullptr;
    if (source && (phong ? source->Is<FbxSurfacePhong>() : lambert && source->Is<FbxSurfaceLambert>()))
        sameKind = source;

    FbxObject* scratch = lambert ? FbxObject::CreateInManager(material->OwningManager(), "") : nullptr;
    std::vector<FbxPropertyRef> channels;
    if (scratch) {
        for (const LegacyChannel& channel : kLegacyChannels) {
            if (channel.phongOnly && !phong)
                continue;
            if (sameKind && SameChannel(channel, material, sameKind))
                continue;
            if (ChannelStandsAsRead(channel, material))
                continue;
            const bool vector = channel.value == ChannelValue::ColourTimesFactor;
            const FbxPropertyRef p = FbxPropertyRef::CreateOnObject(
                scratch, FbxSdkManager::FindDataType(vector ? "Vector" : "Number"), channel.name, "");
            if (!p.IsValid())
                continue;
            const FbxDouble3 colour = vector || channel.factor ? Vector3Of(material, channel.colour) : FbxDouble3();
            const double factor = channel.factor ? DoubleOf(material, channel.factor) : 0.0;
            const double mean = (colour.data[0] + colour.data[1] + colour.data[2]) / 3.0;
            switch (channel.value) {
            case ChannelValue::ColourTimesFactor:
                (void)p.SetVector3(
                    FbxDouble3{{colour.data[0] * factor, colour.data[1] * factor, colour.data[2] * factor}});
                break;
            case ChannelValue::Exponent:
                (void)p.SetDouble(DoubleOf(material, channel.colour));
                break;
            case ChannelValue::Opacity:
                (void)p.SetDouble(1.0 - mean * factor);
                break;
            case ChannelValue::MeanTimesFactor:
                (void)p.SetDouble(mean * factor);
                break;
            }
            channels.push_back(p);
        }
    }

    // The block: the material's own properties as any object's (less those named like a channel
    // that is computed or left to the source), then the channels.
    ReportProgress(material);
    stream_->BeginWriteField(templates_ ? fbx6::kProperties70 : fbx6::kProperties60);
    stream_->BeginWriteBlock();
    FbxPropertyRef givenWay;
    for (FbxPropertyRef p = material->FirstProperty(); p.IsValid(); p = material->NextProperty(p)) {
        if (givenWay.IsValid() && p.IsDescendantOf(givenWay))
            continue;
        if (lambert && GivesWayToChannel(p, material, phong)) {
            givenWay = p;
            continue;
        }
        if (source) {
            const FbxPropertyRef other = source->FindPropertyHierarchical(p.GetHierarchicalName().CStr());
            if (other.IsValid() && p.IsValueEqual(other))
                continue;
        }
        if (templates_ && !p.IsValueOverridden())
            continue;
        WriteProperty(p, false);
    }
    for (const FbxPropertyRef& p : channels)
        WriteProperty(p, false);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    if (scratch)
        scratch->Dispose();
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

    const FbxText media = MediaRecordName(texture->GetMediaName());
    if (!source || !(media == MediaRecordName(source->GetMediaName())))
        stream_->WriteTextField(fbx6::kMedia, media);
    if (!source || std::strcmp(texture->GetFileName(), source->GetFileName()) != 0)
        stream_->WriteStringField(fbx6::kFileName, texture->GetFileName());
    if (!source || std::strcmp(texture->GetRelativeFileName(), source->GetRelativeFileName()) != 0)
        stream_->WriteStringField(fbx6::kRelativeFilename, texture->GetRelativeFileName());
    const FbxVec2& translation = texture->GetUVTranslation();
    if (!source || !(translation[0] == source->GetUVTranslation()[0]) ||
        !(translation[1] == source->GetUVTranslation()[1]))
        stream_->WriteDoubleValuesField(fbx6::kModelUVTranslation, translation.Data(), 2);
    const FbxVec2& scaling = texture->GetUVScaling();
    if (!source || !(scaling[0] == source->GetUVScaling()[0]) || !(scaling[1] == source->GetUVScaling()[1]))
        stream_->WriteDoubleValuesField(fbx6::kModelUVScaling, scaling.Data(), 2);
    if (!source || texture->GetAlphaSource() != source->GetAlphaSource())
        stream_->WriteStringField(fbx6::kTextureAlphaSource, AlphaSourceName(texture->GetAlphaSource()));
    // Stored in the order first, third, second, fourth setter argument.
    const int32_t cropping[4] = {texture->GetCropping1(), texture->GetCropping3(), texture->GetCropping2(),
                                 texture->GetCropping4()};
    if (!source || cropping[0] != source->GetCropping1() || cropping[1] != source->GetCropping3() ||
        cropping[2] != source->GetCropping2() || cropping[3] != source->GetCropping4()) {
        stream_->BeginWriteField(fbx6::kCropping);
        for (int32_t value : cropping)
            stream_->WriteIntValue(value);
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The layers' alphas have no place in this record: they read back as 1.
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
