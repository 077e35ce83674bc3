// Fbx5FileReader: "Material" and "Texture" records, inside a geometry's record (version-5
// layout, the record's value names the object) or as objects of the 5.8 "Objects" section.

#include "fileio/fbx/legacy_channels.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v5/record_names.h"
#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "object/property_ref.h"
#include "scene/shading/file_texture.h"
#include "scene/scene.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Older sections stored the shininess scaled by 1.28.
constexpr int32_t kUnscaledShininessVersion = 3000;
constexpr double kShininessScale = 1.28;

// The code of the text in a name table; 0 for any other text.
template <size_t N>
int32_t CodeOf(const char* const (&names)[N], const FbxText& text)
{
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(names[i], text.CStr()) == 0)
            return static_cast<int32_t>(i);
    return 0;
}

// Reads n doubles when the field is there with all of them; false otherwise (nothing changed).
bool ReadDoublesIfPresent(FbxFieldStream& s, const char* name, double* out, int32_t n)
{
    if (!s.FindField(name))
        return false;
    const bool complete = s.ValueCount() >= n;
    if (complete)
        s.ReadDoubleValues(out, n);
    s.EndField();
    return complete;
}

FbxDouble3 Double3(double x, double y, double z)
{
    FbxDouble3 v;
    v.data[0] = x;
    v.data[1] = y;
    v.data[2] = z;
    return v;
}

// The record's value (at the cursor) without its prefix.
FbxText RecordName(FbxFieldStream& s)
{
    const FbxText value(s.RemainingValueCount() > 0 ? s.ReadStringValue() : "");
    return FbxText(FbxObject::StripNamePrefixCStr(value.CStr()));
}

FbxText LowerShadingModel(FbxFieldStream& s)
{
    return s.ReadStringFieldText(fbx5::kShadingModel, fbx5::kDefaultShadingModel).Lower();
}

// Fields both layouts share: UV translation and scaling, alpha source, cropping.
void ReadTextureUVAndCropping(FbxFieldStream& s, FbxFileTexture* texture)
{
    double uv[2];
    if (ReadDoublesIfPresent(s, fbx5::kModelUVTranslation, uv, 2))
        texture->SetUVTranslation(FbxVec2(uv[0], uv[1]));
    if (ReadDoublesIfPresent(s, fbx5::kModelUVScaling, uv, 2))
        texture->SetUVScaling(FbxVec2(uv[0], uv[1]));
    texture->SetAlphaSource(CodeOf(fbx5::kAlphaSourceNames, s.ReadStringFieldText(fbx5::kTextureAlphaSource, "")));
    if (s.FindField(fbx5::kCropping)) {
        if (s.ValueCount() >= 4) {
            int32_t c[4];
            for (int32_t& v : c)
                v = s.ReadIntValue();
            // Stored as values 1, 3, 2, 4.
            texture->SetCropping(c[0], c[2], c[1], c[3]);
        }
        s.EndField();
    }
}

// The single-property channels a 5.8 material's property block carries beside (or instead of)
// the colours; the class has no property for them.
struct BlockChannel {
    const char* name;
    int32_t count;
};
constexpr BlockChannel kBlockChannels[] = {
    {"Emissive", 3}, {"Ambient", 3},   {"Diffuse", 3},      {"Specular", 3},
    {"Shininess", 1}, {"Opacity", 1}, {"Reflectivity", 1},
};

// The channels present in the material's property block, kept as its own with the values read:
// worked out again from the colours and factors, they would not be what the file says.
void ReadBlockChannels(FbxFieldStream& s, FbxSurfaceMaterial* material)
{
    if (!s.FindFieldInstance(fbx5::kProperties, 0))
        return;
    if (s.EnterBlock()) {
        if (s.ReadIntField(fbx5::kVersion, 0) >= 100) {
            for (const BlockChannel& channel : kBlockChannels) {
                double v[3] = {};
                if (!ReadDoublesIfPresent(s, channel.name, v, channel.count))
                    continue;
                FbxPropertyRef p = FbxPropertyRef::CreateOnObject(
                    material, FbxSdkManager::FindDataType(channel.count == 3 ? "Vector3D" : "double"), channel.name);
                if (channel.count == 3)
                    (void)p.SetVector3(Double3(v[0], v[1], v[2]));
                else
                    (void)p.SetDouble(v[0]);
            }
        }
        s.LeaveBlock();
    }
    s.EndField();
}

} // namespace

FbxSurfaceMaterial* Fbx5FileReader::ReadMaterial(FbxScene* scene, const char* name)
{
    FbxFieldStream& s = *stream_;
    auto create = [&](auto* tag, const char* objectName) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return scene ? T::Create(scene, objectName) : T::Create(&GetManager(), objectName);
    };
    if (!s.IsVersion5Layout()) {
        FbxSurfacePhong* material = create(static_cast<FbxSurfacePhong*>(nullptr), name);
        if (!material)
            return nullptr;
        (void)s.ReadIntField(fbx5::kVersion, 0);
        material->ShadingModel.Set(LowerShadingModel(s));
        material->MultiLayer.Set(s.ReadIntField(fbx5::kMultiLayer, 0) != 0);
        (void)ReadProperties(material);
        ReadBlockChannels(s, material);
        // Last, so that a later save sees the inputs as this read left them.
        material->MarkShadingInputsAsRead();
        return material;
    }
    const FbxText recordName = RecordName(s);
    if (!s.EnterBlock())
        return create(static_cast<FbxSurfacePhong*>(nullptr), recordName.CStr());
    const FbxText model = LowerShadingModel(s);
    // The values first: the class follows the shading model the writer took from the class, so
    // a Lambert or a plain material comes back as what was written. Another model keeps the
    // values in a phong.
    enum Field { kAmbient, kDiffuse, kSpecular, kEmissive, kFieldCount };
    const char* const colourFields[kFieldCount] = {fbx5::kAmbient, fbx5::kDiffuse, fbx5::kSpecular, fbx5::kEmissive};
    double colours[kFieldCount][3] = {};
    bool hasColour[kFieldCount] = {};
    bool plain = true;
    for (int32_t i = 0; i < kFieldCount; ++i) {
        hasColour[i] = ReadDoublesIfPresent(s, colourFields[i], colours[i], 3);
        plain = plain && colours[i][0] == 0 && colours[i][1] == 0 && colours[i][2] == 0;
    }
    double shininess = 0, reflectivity = 0, alpha = 1;
    const bool hasShininess = ReadDoublesIfPresent(s, fbx5::kShininess, &shininess, 1);
    const bool hasReflectivity = ReadDoublesIfPresent(s, fbx5::kReflectivity, &reflectivity, 1);
    const bool hasAlpha = ReadDoublesIfPresent(s, fbx5::kAlpha, &alpha, 1);
    const int32_t sectionVersion = s.CurrentSectionVersion();
    s.LeaveBlock();
    plain = plain && shininess == 0 && reflectivity == 0 && alpha == 1;

    FbxSurfaceMaterial* material = nullptr;
    FbxSurfaceLambert* lambert = nullptr;
    FbxSurfacePhong* phong = nullptr;
    if (model == "lambert")
        material = lambert = create(static_cast<FbxSurfaceLambert*>(nullptr), recordName.CStr());
    else if (model != "phong" && plain)
        material = create(static_cast<FbxSurfaceMaterial*>(nullptr), recordName.CStr());
    else
        material = lambert = phong = create(static_cast<FbxSurfacePhong*>(nullptr), recordName.CStr());
    if (!material)
        return nullptr;
    material->ShadingModel.Set(model);
    if (!lambert)
        return material;
    struct ColourRow {
        FbxPropertyT<FbxDouble3>* colour;
        FbxPropertyT<double>* factor;
    };
    const ColourRow rows[kFieldCount] = {
        {&lambert->AmbientColor, &lambert->AmbientFactor},
        {&lambert->DiffuseColor, &lambert->DiffuseFactor},
        {phong ? &phong->SpecularColor : nullptr, phong ? &phong->SpecularFactor : nullptr},
        {&lambert->EmissiveColor, &lambert->EmissiveFactor},
    };
    for (int32_t i = 0; i < kFieldCount; ++i) {
        if (hasColour[i] && rows[i].colour) {
            rows[i].colour->Set(Double3(colours[i][0], colours[i][1], colours[i][2]));
            rows[i].factor->Set(1.0);
        }
    }
    if (phong && hasShininess)
        phong->ShininessExponent.Set(sectionVersion < kUnscaledShininessVersion ? shininess / kShininessScale : shininess);
    if (phong && hasReflectivity) {
        phong->ReflectionFactor.Set(reflectivity);
        phong->ReflectionColor.Set(Double3(1, 1, 1));
    }
    if (hasAlpha) {
        lambert->TransparentColor.Set(Double3(1, 1, 1));
        lambert->TransparencyFactor.Set(1.0 - alpha);
    }
    // The record's values are the single-property channels later files carry beside the
    // colours. Kept as the material's own, they are written back as read while the colours and
    // factors stay as this read left them: worked out again, an "Alpha" of 0.3 would come back
    // as 1 - (1 - 0.3), one bit off.
    (void)FbxMakeLegacyChannels(material, material, nullptr, phong != nullptr, "Vector3D", "double");
    if (hasAlpha)
        (void)material->FindProperty("Opacity").SetDouble(alpha);
    material->MarkShadingInputsAsRead();
    return material;
}

bool Fbx5FileReader::ReadTexture(FbxFileTexture* texture)
{
    FbxFieldStream& s = *stream_;
    if (!s.IsVersion5Layout()) {
        if (s.FindField(fbx5::kTextureName)) {
            texture->Rename(RecordName(s).CStr());
            s.EndField();
        }
        (void)texture->SetFileName(s.ReadStringFieldText(fbx5::kFileName, "").CStr());
        (void)texture->SetRelativeFileName(s.ReadStringFieldText(fbx5::kRelativeFilename, "").CStr());
        if (s.FindField(fbx5::kMedia)) {
            texture->SetMediaName(RecordName(s).CStr());
            s.EndField();
        }
        (void)ReadProperties(texture);
        ReadTextureUVAndCropping(s, texture);
        return true;
    }
    texture->Rename(RecordName(s).CStr());
    if (!s.EnterBlock())
        return true;
    if (s.FindField(fbx5::kMedia)) {
        texture->SetMediaName(RecordName(s).CStr());
        s.EndField();
    }
    double v[3];
    if (ReadDoublesIfPresent(s, fbx5::kTranslation, v, 2))
        texture->Translation.Set(Double3(v[0], v[1], 0));
    if (ReadDoublesIfPresent(s, fbx5::kRotation, v, 3))
        texture->Rotation.Set(Double3(v[0], v[1], v[2]));
    if (ReadDoublesIfPresent(s, fbx5::kScaling, v, 2))
        texture->Scaling.Set(Double3(v[0], v[1], 1));
    // NaN stays out of the alpha too.
    if (ReadDoublesIfPresent(s, fbx5::kTextureAlpha, v, 1))
        texture->SetDefaultAlpha(v[0] >= 0.0 ? std::min(v[0], 1.0) : 0.0);
    ReadTextureUVAndCropping(s, texture);
    texture->SetMappingType(CodeOf(fbx5::kMappingTypeNames, s.ReadStringFieldText(fbx5::kTextureMappingType, "")));
    texture->SetPlanarMappingNormal(
        CodeOf(fbx5::kPlanarNormalNames, s.ReadStringFieldText(fbx5::kTexturePlanarMappingNormal, "")));
    texture->SetSwapUV(s.ReadBoolField(fbx5::kSwapUV, false));
    texture->SetMaterialUse(s.ReadIntField(fbx5::kMaterialMode, 0));
    texture->SetTextureUse(CodeOf(fbx5::kTextureUseNames, s.ReadStringFieldText(fbx5::kTextureUse, "")));
    const int32_t wrapU = s.ReadIntField(fbx5::kWrapU, 0);
    const int32_t wrapV = s.ReadIntField(fbx5::kWrapV, 0);
    texture->SetWrapMode(wrapU, wrapV);
    texture->SetBlendMode(s.ReadIntField(fbx5::kBlendMode, 0));
    s.LeaveBlock();
    return true;
}
