/*
 * Converts between a material's colour/factor pairs and the single-property legacy channels, in
 * both directions, each driven by its own table. For writing, FbxLegacyChannelBlock computes the
 * channels on a scratch object, and Keeps then filters the material's own properties so that a
 * computed channel and an own property of the same name are not both written. The two sides agree
 * because both ask ChannelStandsAsRead. For reading, FbxConvertLegacyChannels moves the old values
 * into the pairs.
 */
#include "fileio/fbx/legacy_channels.h"

#include "foundation/ascii_case.h"
#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <cstring>

namespace {

constexpr char kLegacyEmissive[] = "Emissive";
constexpr char kLegacyAmbient[] = "Ambient";
constexpr char kLegacyDiffuse[] = "Diffuse";
constexpr char kLegacySpecular[] = "Specular";
constexpr char kLegacyShininess[] = "Shininess";
constexpr char kLegacyOpacity[] = "Opacity";
constexpr char kLegacyReflectivity[] = "Reflectivity";

// ---- Written channels ----------------------------------------------------------------------

enum class ChannelValue {
    ColourTimesFactor, // colour × factor, per component
    Exponent,          // the exponent itself
    Opacity,           // 1 − mean(colour) × factor
    MeanTimesFactor,   // mean(colour) × factor
};

// One row per legacy channel. The name serves twice: for the property made on the scratch object
// and for finding a property of that name already on the material.
struct WrittenChannel {
    const char* name;
    const char* colour; // for Exponent: the exponent
    const char* factor; // null for Exponent
    ChannelValue value;
    bool phongOnly;
};

// The row order is the order in which the channels are returned and so written.
constexpr WrittenChannel kWrittenChannels[] = {
    {kLegacyEmissive, FbxSurfaceMaterial::kEmissive, FbxSurfaceMaterial::kEmissiveFactor,
     ChannelValue::ColourTimesFactor, false},
    {kLegacyAmbient, FbxSurfaceMaterial::kAmbient, FbxSurfaceMaterial::kAmbientFactor,
     ChannelValue::ColourTimesFactor, false},
    {kLegacyDiffuse, FbxSurfaceMaterial::kDiffuse, FbxSurfaceMaterial::kDiffuseFactor,
     ChannelValue::ColourTimesFactor, false},
    {kLegacySpecular, FbxSurfaceMaterial::kSpecular, FbxSurfaceMaterial::kSpecularFactor,
     ChannelValue::ColourTimesFactor, true},
    {kLegacyShininess, FbxSurfaceMaterial::kShininess, nullptr, ChannelValue::Exponent, true},
    {kLegacyOpacity, FbxSurfaceMaterial::kTransparentColor, FbxSurfaceMaterial::kTransparencyFactor,
     ChannelValue::Opacity, false},
    {kLegacyReflectivity, FbxSurfaceMaterial::kReflection, FbxSurfaceMaterial::kReflectionFactor,
     ChannelValue::MeanTimesFactor, true},
};

// A phong takes all seven rows. Any other lambert takes four: Emissive, Ambient, Diffuse and
// Opacity.
bool ChannelApplies(const WrittenChannel& channel, bool phong)
{
    return phong || !channel.phongOnly;
}

// A missing property yields a default value here and in DoubleOf, so callers can compute without
// checking first.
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
bool SameChannel(const WrittenChannel& channel, const FbxObject* a, const FbxObject* b)
{
    // Returns before the factor is compared, because an Exponent row has a null factor name.
    if (channel.value == ChannelValue::Exponent)
        return DoubleOf(a, channel.colour) == DoubleOf(b, channel.colour);
    // Compares the inputs, not the resulting channel: colour 1 with factor 0.5 and colour 0.5 with
    // factor 1 both give 0.5 but count as different, so the channel is written.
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
bool ChannelStandsAsRead(const WrittenChannel& channel, const FbxSurfaceMaterial* material)
{
    const FbxPropertyRef own = material->FindProperty(channel.name);
    // The property has to sit directly under the root; one of the same name deeper down does not
    // count. Shininess has no factor, so there the exponent alone decides.
    return own.IsValid() && own.GetParent() == material->RootProperty() &&
           material->IsShadingInputAsRead(channel.colour) &&
           (!channel.factor || material->IsShadingInputAsRead(channel.factor));
}

// ---- Read channels -------------------------------------------------------------------------

enum class ReadKind { Colour, Transparency, Number };

// One row per old property to read back. The factor is named only in Colour rows, and the
// conversion looks it up only for those.
struct ReadChannel {
    const char* legacy;
    const char* target; // the property that takes the value
    const char* factor; // set to 1.0 beside a colour; null otherwise
    ReadKind kind;
    bool phongOnly;
};

// In the order the checks run.
constexpr ReadChannel kReadChannels[] = {
    {kLegacyEmissive, FbxSurfaceMaterial::kEmissive, FbxSurfaceMaterial::kEmissiveFactor, ReadKind::Colour, false},
    {kLegacyAmbient, FbxSurfaceMaterial::kAmbient, FbxSurfaceMaterial::kAmbientFactor, ReadKind::Colour, false},
    {kLegacyDiffuse, FbxSurfaceMaterial::kDiffuse, FbxSurfaceMaterial::kDiffuseFactor, ReadKind::Colour, false},
    {kLegacyOpacity, FbxSurfaceMaterial::kTransparencyFactor, nullptr, ReadKind::Transparency, false},
    {kLegacySpecular, FbxSurfaceMaterial::kSpecular, FbxSurfaceMaterial::kSpecularFactor, ReadKind::Colour, true},
    {kLegacyShininess, FbxSurfaceMaterial::kShininess, nullptr, ReadKind::Number, true},
    {kLegacyReflectivity, FbxSurfaceMaterial::kReflectionFactor, nullptr, ReadKind::Number, true},
};

} // namespace

std::vector<FbxPropertyRef> FbxMakeLegacyChannels(FbxObject* scratch, const FbxSurfaceMaterial* material,
                                                  const FbxObject* sameKind, bool phong, const char* vectorType,
                                                  const char* numberType)
{
    std::vector<FbxPropertyRef> channels;
    for (const WrittenChannel& channel : kWrittenChannels) {
        if (!ChannelApplies(channel, phong))
            continue;
        // A null sameKind turns this test off, so the channel is then left out only if it stands
        // as read.
        if (sameKind && SameChannel(channel, material, sameKind))
            continue;
        if (ChannelStandsAsRead(channel, material))
            continue;
        // Only the colour channels are triples. Exponent, opacity and mean are single numbers and
        // take the number type.
        const bool vector = channel.value == ChannelValue::ColourTimesFactor;
        const FbxPropertyRef p = FbxPropertyRef::CreateOnObject(
            scratch, FbxSdkManager::FindDataType(vector ? vectorType : numberType), channel.name);
        if (!p.IsValid())
            continue;
        // In an Exponent row the colour field names a plain number, so it is not read as a vector;
        // the switch reads it as a double instead.
        const FbxDouble3 colour =
            channel.value == ChannelValue::Exponent ? FbxDouble3() : Vector3Of(material, channel.colour);
        const double factor = channel.factor ? DoubleOf(material, channel.factor) : 0.0;
        // Reduces the colour to one number for the two mean-based cases: (0.2, 0.4, 0.6) gives
        // 0.4.
        const double mean = (colour.data[0] + colour.data[1] + colour.data[2]) / 3.0;
        switch (channel.value) {
        // Colour (0.8, 0.4, 0.2) with factor 0.5 is written as (0.4, 0.2, 0.1).
        case ChannelValue::ColourTimesFactor:
            (void)p.SetVector3(FbxDouble3{{colour.data[0] * factor, colour.data[1] * factor, colour.data[2] * factor}});
            break;
        case ChannelValue::Exponent:
            (void)p.SetDouble(DoubleOf(material, channel.colour));
            break;
        // Transparency turned round: mean 0.4 with factor 0.5 gives opacity 0.8, and a factor of 0
        // gives 1.
        case ChannelValue::Opacity:
            (void)p.SetDouble(1.0 - mean * factor);
            break;
        // The same mean 0.4 with factor 0.5 gives 0.2. The reflection colour itself is not carried
        // by this channel.
        case ChannelValue::MeanTimesFactor:
            (void)p.SetDouble(mean * factor);
            break;
        }
        channels.push_back(p);
    }
    return channels;
}

bool FbxGivesWayToLegacyChannel(const char* name, const FbxSurfaceMaterial* material, bool phong)
{
    // Only rows that apply to the material are considered, so a property named "Specular" on a
    // material that is not a phong remains its own.
    for (const WrittenChannel& channel : kWrittenChannels) {
        if (ChannelApplies(channel, phong) && std::strcmp(channel.name, name) == 0)
            return !ChannelStandsAsRead(channel, material);
    }
    return false;
}

void FbxConvertLegacyChannels(FbxSurfaceLambert* material)
{
    const bool phong = material->Is<FbxSurfacePhong>();
    for (const ReadChannel& channel : kReadChannels) {
        if (channel.phongOnly && !phong)
            continue;
        const FbxPropertyRef legacy = material->FindProperty(channel.legacy);
        const FbxPropertyRef target = material->FindProperty(channel.target);
        // Both ends have to exist. Without the legacy property the pair keeps the values it has,
        // so materials that carry no old channels pass through unchanged.
        if (!legacy.IsValid() || !target.IsValid())
            continue;
        switch (channel.kind) {
        case ReadKind::Colour:
            (void)target.SetVector3(legacy.GetVector3());
            // The legacy colour already holds colour times factor. Leaving a factor of 0.5 in
            // place would halve the colour a second time, so it becomes 1.0.
            if (const FbxPropertyRef factor = material->FindProperty(channel.factor); factor.IsValid())
                (void)factor.SetDouble(1.0);
            break;
        // Reverses the opacity: 0.8 becomes a transparency factor of 0.2. The transparent colour
        // is left as it is.
        case ReadKind::Transparency:
            (void)target.SetDouble(1.0 - legacy.GetDouble());
            break;
        // Copied as it stands. Reflectivity goes into the reflection factor alone, without
        // touching the reflection colour.
        case ReadKind::Number:
            (void)target.SetDouble(legacy.GetDouble());
            break;
        }
    }
}

FbxLegacyChannelBlock::FbxLegacyChannelBlock(FbxSurfaceMaterial* material, const char* vectorType,
                                             const char* numberType)
    : material_(material), phong_(material->Is<FbxSurfacePhong>()), lambert_(material->Is<FbxSurfaceLambert>())
{
    // A source of the same kind says the channels it shares already.
    const FbxObject* source = material->GetInstanceSource();
    // Stays null when a phong's source is not a phong: such a source lacks the phong channels, so
    // the material writes its own full set.
    const FbxObject* sameKind = nullptr;
    if (source && (phong_ ? source->Is<FbxSurfacePhong>() : lambert_ && source->Is<FbxSurfaceLambert>()))
        sameKind = source;
    // A material that is not a lambert gets no scratch object and so no channels, and Keeps then
    // lets all its properties through.
    scratch_ = lambert_ ? FbxObject::CreateInManager(material->OwningManager(), "") : nullptr;
    if (scratch_)
        channels_ = FbxMakeLegacyChannels(scratch_, material, sameKind, phong_, vectorType, numberType);
}

FbxLegacyChannelBlock::~FbxLegacyChannelBlock()
{
    // The properties returned by Channels live on this object, so they must be written before the
    // block ends.
    if (scratch_)
        scratch_->Dispose();
}

bool FbxLegacyChannelBlock::Keeps(const FbxPropertyRef& p)
{
    // Only the latest property that gave way is remembered. That is why the properties have to
    // come in order, with a property's descendants following it before the next one that gives
    // way.
    if (givenWay_.IsValid() && p.IsDescendantOf(givenWay_))
        return false;
    // Names are matched only directly under the root, so a nested property that happens to be
    // called "Diffuse" is kept.
    if (lambert_ && p.GetParent() == material_->RootProperty() &&
        FbxGivesWayToLegacyChannel(p.GetNameCStr(), material_, phong_)) {
        givenWay_ = p;
        return false;
    }
    return true;
}

FbxText FbxShadingModelRecordText(const FbxSurfaceMaterial* material)
{
    FbxText model = material->ShadingModel.Get();
    // Lowers ASCII letters in place, so "Phong" becomes "phong". The loop also copes with a null
    // buffer.
    for (char* c = model.Buffer(); c && *c; ++c)
        *c = FbxAsciiLower(*c);
    return model;
}
