// Fbx5FileWriter: the animation records a "Model" record carries: its channels (the node's
// transform, visibility and attribute values as legacy curve nodes), the "AnimatedProperty" /
// "Animated" lists with the "UserProperty" records, and the animated-channel flags of textures
// and materials gathered before the models.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/memory.h"
#include "object/object_filter.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_compat.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Key formats of the legacy curve records: the version-5 layout keeps the older one.
constexpr int32_t kKeyVersionLayout5 = 4004;
// WriteModelChannels picks between the two versions on each call by asking the stream, since the
// stream may belong to another writer.
constexpr int32_t kKeyVersion = 4005;

const char* const kVectorChannels[] = {"X", "Y", "Z"};

// Animated on any of X, Y, Z (first hit wins).
bool VectorAnimated(FbxObject* object, const char* property)
{
    for (const char* channel : kVectorChannels) {
        if (AnimCompat::IsPropertyAnimated(object, property, channel))
            return true;
    }
    return false;
}

// A single-valued property's own channel bears the property's name.
bool ValueAnimated(FbxObject* object, const char* property)
{
    return AnimCompat::IsPropertyAnimated(object, property, property);
}

// One row of the animated-property tables. The legacy text goes into "AnimatedProperty" and the
// property text into "Animated" at the same position; vector selects between the X/Y/Z test and
// the test on the property's own channel.
struct ListEntry {
    const char* legacy;
    const char* property;
    bool vector;
};

constexpr ListEntry kLightEntries[] = {
    {"mLightColor", "Color", true},
    {"mIntensity", "Intensity", false},
    {"mConeAngle", "Cone angle", false},
    {"mFog", "Fog", false},
};
constexpr ListEntry kSwitcherEntries[] = {
    {"mCameraIndexProperty", "Camera Index", false},
};
// The two texts of a row need not resemble each other: mApertureProperty stands for "FieldOfView".
// Keep the pairs together when editing, because the first text is written and the second is both
// looked up and written.
constexpr ListEntry kCameraEntries[] = {
    {"mRollProperty", "Roll", false},
    {"mApertureProperty", "FieldOfView", false},
    {"mFieldOfViewXProperty", "FieldOfViewX", false},
    {"mFieldOfViewYProperty", "FieldOfViewY", false},
    {"mOpticalCenterXProperty", "OpticalCenterX", false},
    {"mOpticalCenterYProperty", "OpticalCenterY", false},
    {"mTurnTableProperty", "TurnTable", false},
    {"mBackColorProperty", "BackgroundColor", true},
};

} // namespace

// ---- Texture and material channel flags --------------------------------------------------------

void Fbx5FileWriter::BuildAnimatedChannelFlags(FbxScene* scene)
{
    // Starting from empty maps frees the flags of an earlier call. With a null scene the maps stay
    // empty, so the lookups below find nothing.
    ReleaseAnimationHandles();
    if (!scene)
        return;
    for (int32_t i = 0, n = scene->TextureCount(); i < n; ++i) {
        FbxTexture* texture = scene->TextureAt(i);
        // The first entry wins when the scene lists a texture twice; a second set of flags would
        // be allocated for a key that already has one.
        if (!texture || textureFlags_.Find(texture))
            continue;
        auto* flags = FbxNew<Fbx5TextureChannelFlags>();
        if (!flags)
            continue;
        // A single animated component is enough: a curve on Y of "Rotation" alone sets rotation.
        flags->translation = VectorAnimated(texture, "Translation");
        flags->rotation = VectorAnimated(texture, "Rotation");
        flags->scaling = VectorAnimated(texture, "Scaling");
        // The alpha's own channel (channel 0 of its curve node).
        flags->alpha = AnimCompat::IsPropertyAnimated(texture, "Texture alpha", nullptr);
        // The map holds a bare pointer that ReleaseAnimationHandles later deletes. If the insert
        // fails nobody else knows the flags, so they are freed here.
        if (!textureFlags_.Insert(texture, flags))
            FbxDelete(flags);
    }
    for (int32_t i = 0, n = scene->MaterialCount(); i < n; ++i) {
        FbxSurfaceMaterial* material = scene->MaterialAt(i);
        if (!material || materialFlags_.Find(material))
            continue;
        auto* flags = FbxNew<Fbx5MaterialChannelFlags>();
        if (!flags)
            continue;
        flags->ambient = VectorAnimated(material, "Ambient");
        flags->diffuse = VectorAnimated(material, "Diffuse");
        flags->specular = VectorAnimated(material, "Specular");
        flags->emissive = VectorAnimated(material, "Emissive");
        // As with the texture alpha, a null channel name is passed for these single values, where
        // ValueAnimated would pass the property's name.
        flags->opacity = AnimCompat::IsPropertyAnimated(material, "Opacity", nullptr);
        flags->shininess = AnimCompat::IsPropertyAnimated(material, "Shininess", nullptr);
        flags->reflectivity = AnimCompat::IsPropertyAnimated(material, "Reflectivity", nullptr);
        if (!materialFlags_.Insert(material, flags))
            FbxDelete(flags);
    }
}

// Deletes the flags before clearing, because the maps store untyped pointers and do not free them.
// The cast must match the type that BuildAnimatedChannelFlags put into that map. Pointers handed
// out by the two lookup methods are invalid afterwards.
void Fbx5FileWriter::ReleaseAnimationHandles()
{
    for (int i = 0, n = textureFlags_.GetCount(); i < n; ++i)
        FbxDelete(static_cast<Fbx5TextureChannelFlags*>(textureFlags_.GetAt(i)));
    textureFlags_.Clear();
    for (int i = 0, n = materialFlags_.GetCount(); i < n; ++i)
        FbxDelete(static_cast<Fbx5MaterialChannelFlags*>(materialFlags_.GetAt(i)));
    materialFlags_.Clear();
}

// Gives null for a texture that has no entry, for instance after a release or when its flags could
// not be allocated, so a caller has to test the result. The map keeps ownership.
const Fbx5TextureChannelFlags* Fbx5FileWriter::TextureChannelFlags(const FbxObject* texture)
{
    return static_cast<const Fbx5TextureChannelFlags*>(textureFlags_.Find(texture));
}

const Fbx5MaterialChannelFlags* Fbx5FileWriter::MaterialChannelFlags(const FbxObject* material)
{
    return static_cast<const Fbx5MaterialChannelFlags*>(materialFlags_.Find(material));
}

// ---- Model channels ----------------------------------------------------------------------------

namespace {

// The property's value as a legacy curve node record, through a typed curve node made for the
// write and disposed of after.
// With values, the first three channels carry those instead of the property's.
void StoreTypedChannel(FbxFieldStream& stream, const FbxPropertyRef& property, FbxScene* scene, int32_t keyVersion,
                       const FbxVec4* values = nullptr)
{
    if (!property.IsValid())
        return;
    FbxAnimCurveNode* node = FbxAnimCurveNode::CreateTypedCurveNode(property, scene);
    if (!node)
        return;
    // Without values the count is 0 and the loop does nothing. The limit of 3 keeps W out, and a
    // node with fewer channels ends the loop earlier. The override comes before the legacy node is
    // acquired, since that is the node being stored.
    for (int32_t c = 0, n = values ? node->GetChannelCount() : 0; c < n && c < 3; ++c)
        (void)node->SetChannelValue(c, (*values)[c]);
    // A successful acquire is paired with a release, and the release has to come before the typed
    // node is disposed of. When no legacy node is given, no record is written but the typed node
    // is still disposed of.
    if (CurveNode* legacy = node->AcquireLegacyCurveNode()) {
        (void)CurveNode::Store(legacy, stream, false, true, true, fbx5::kChannel, true, keyVersion);
        node->ReleaseLegacyCurveNode();
    }
    node->Dispose();
}

// The value of a user property, for the types whose "Value" a read takes (the others travel
// only as animation).
void WriteUserPropertyValue(FbxFieldStream& stream, const FbxPropertyRef& p)
{
    // A type without a case gets no "Value" field; the rest of its "UserProperty" record is
    // written all the same.
    switch (p.GetDataType().GetTypeCode()) {
    case FbxValueType::Bool: stream.WriteIntField(fbx5::kValue, p.GetBool() ? 1 : 0); break;
    case FbxValueType::Integer: stream.WriteIntField(fbx5::kValue, p.GetInteger()); break;
    case FbxValueType::Float:
    case FbxValueType::Number: stream.WriteDoubleField(fbx5::kValue, p.GetDouble()); break;
    case FbxValueType::Vector:
    // Both vector types are read through GetVector3, so "Value" holds three numbers and a fourth
    // component is not written.
    case FbxValueType::Vector4: {
        const FbxDouble3 v = p.GetVector3();
        stream.BeginWriteField(fbx5::kValue);
        for (double d : v.data)
            stream.WriteDoubleValue(d);
        stream.EndWriteField();
        break;
    }
    default: break;
    }
}

} // namespace

bool Fbx5FileWriter::WriteModelChannels(FbxNode* node)
{
    // The typed curve nodes are created in the node's scene, so a null node or one outside a scene
    // writes nothing, and that counts as success.
    FbxScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return true;
    const int32_t keyVersion = stream_->IsVersion5Layout() ? kKeyVersionLayout5 : kKeyVersion;
    FbxVec4 xyz;
    const RotationWrite rotation = RotationForWrite(node, xyz);
    // This only notes the name; the channels below are still written, with the node's own angles.
    if (rotation == RotationWrite::OrderLost)
        lostRotationOrders_.push_back(node->NameAsText());
    // The transform channel is opened by hand as a container: translation, rotation and scaling
    // are nested in its block. Visibility and the attribute's channels follow after the block is
    // closed and so stand beside it, not inside.
    stream_->BeginWriteField(fbx5::kChannel);
    stream_->WriteStringValue(fbx5::kTransform);
    stream_->BeginWriteBlock();
    StoreTypedChannel(*stream_, node->lclTranslation.Ref(), scene, keyVersion);
    // The angles in xyz are passed on for AsXYZ alone; in the other two cases the property's own
    // values are stored.
    StoreTypedChannel(*stream_, node->lclRotation.Ref(), scene, keyVersion,
                      rotation == RotationWrite::AsXYZ ? &xyz : nullptr);
    StoreTypedChannel(*stream_, node->lclScaling.Ref(), scene, keyVersion);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    StoreTypedChannel(*stream_, node->FindProperty("Visibility"), scene, keyVersion);
    if (FbxNodeAttribute* attribute = ChannelAttribute(node)) {
        // Collected first: the typed curve nodes made on the way join the scene, not the
        // attribute, but the property walk must not see a table that changes under it.
        std::vector<FbxPropertyRef> properties;
        // An attribute's user properties have no record (a model's only): their channels would
        // land on the node's properties of the same names.
        for (FbxPropertyRef p = attribute->FirstProperty(); p.IsValid(); p = attribute->NextProperty(p))
            if (!p.GetFlag(FbxPropertyFlags::FlagUserDefined))
                properties.push_back(p);
        for (const FbxPropertyRef& p : properties)
            StoreTypedChannel(*stream_, p, scene, keyVersion);
    }
    return true;
}

// ---- Animated-property lists -------------------------------------------------------------------

FbxText Fbx5FileWriter::StripTypeSuffix(const char* name)
{
    // A null name gives an empty text. The space before the bracket is part of the ending: "Width
    // (Number)" becomes "Width", while "Width(Number)" stays whole. The loop stops at the first
    // match, so "A (Bool) (Number)" becomes "A (Bool)".
    std::string text = name ? name : "";
    for (const char* type : {"Bool", "Number", "Color", "Integer", "Vector"}) {
        const std::string ending = std::string(" (") + type + ")";
        if (text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
            text.resize(text.size() - ending.size());
            break;
        }
    }
    return FbxText(text.c_str());
}

// Matches on the name of the property's data type, not on the property's own name, so one animated
// property of that type is enough whatever it is called.
bool Fbx5FileWriter::HasAnimatedPropertyOfType(FbxObject* object, const char* legacyType)
{
    if (!object || !legacyType)
        return false;
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        if (std::strcmp(p.GetDataType().GetName(), legacyType) != 0)
            continue;
        const FbxAnimCurveNode* curveNode = static_cast<const FbxAnimCurveNode*>(
            p.SourceObjectAt(FbxObjectFilter::ByClass(FbxAnimCurveNode::ClassId), 0));
        if (!curveNode)
            continue;
        for (int32_t c = 0, n = curveNode->GetChannelCount(); c < n; ++c) {
            // A connected curve node is not sufficient: it may just hold channel values. The
            // property counts as animated once one channel has a curve.
            if (curveNode->GetCurveCount(c) > 0)
                return true;
        }
    }
    return false;
}

// Builds two parallel lists, legacy names and property names, in which equal positions belong
// together; whatever is added to one must be added to the other. The node must not be null, unlike
// in WriteModelChannels.
bool Fbx5FileWriter::WriteAnimatedPropertyLists(FbxNode* node)
{
    // The three transform entries are listed whether or not they are animated; the entries added
    // after them, up to the user properties, depend on animation.
    std::vector<const char*> legacy = {"mTranslationProperty", "mRotationProperty", "mScalingProperty"};
    std::vector<const char*> names = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    if (HasAnimatedPropertyOfType(node, "Visibility")) {
        legacy.push_back("mVisibilityProperty");
        names.push_back("Visibility");
    }

    // Tests are made on the node; the attribute type merely chooses the table. For a light with
    // only "Intensity" animated, one pair is added, "mIntensity" and "Intensity", which makes four
    // entries if visibility is not animated.
    auto addEntries = [&](const ListEntry* entries, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const bool animated = entries[i].vector ? VectorAnimated(node, entries[i].property)
                                                    : ValueAnimated(node, entries[i].property);
            if (animated) {
                legacy.push_back(entries[i].legacy);
                names.push_back(entries[i].property);
            }
        }
    };
    FbxNodeAttribute* attribute = node->GetNodeAttribute();
    // A node without an attribute passes -1, so the type is not asked of a null pointer.
    switch (attribute ? attribute->GetAttributeType() : -1) {
    case FbxAttributeLight: addEntries(kLightEntries, std::size(kLightEntries)); break;
    case FbxAttributeCameraSwitcher: addEntries(kSwitcherEntries, std::size(kSwitcherEntries)); break;
    case FbxAttributeCamera: addEntries(kCameraEntries, std::size(kCameraEntries)); break;
    case FbxAttributeMarker: {
        const int32_t type = static_cast<FbxMarker*>(attribute)->GetType();
        if (type == FbxMarker::eOptical && HasAnimatedPropertyOfType(node, "Occlusion")) {
            legacy.push_back("Occlusion");
            names.push_back("Occlusion");
        } else if (type == FbxMarker::eEffectorIK) {
            // Here one text serves three times: as the data type to look for and as the entry in
            // both lists.
            for (const char* kind : {"IK Reach Translation", "IK Reach Rotation"}) {
                if (HasAnimatedPropertyOfType(node, kind)) {
                    legacy.push_back(kind);
                    names.push_back(kind);
                }
            }
        }
        break;
    }
    default: break;
    }

    std::vector<FbxPropertyRef> user;
    // User properties are taken whether animated or not. The vectors user and userNames share
    // their indexes, which the record loop at the end relies on.
    for (FbxPropertyRef p = node->FirstProperty(); p.IsValid(); p = node->NextProperty(p)) {
        if (p.GetFlag(FbxPropertyFlags::FlagUserDefined))
            user.push_back(p);
    }
    std::vector<FbxText> userNames;
    userNames.reserve(user.size());
    for (const FbxPropertyRef& p : user)
        userNames.push_back(StripTypeSuffix(p.GetNameCStr()));

    // User names follow the fixed ones in both fields, which keeps the positions paired. With one
    // user property "Width (Number)" and nothing else added, the fourth entry is "Width" in both
    // fields.
    stream_->BeginWriteField(fbx5::kAnimatedProperty);
    for (const char* text : legacy)
        stream_->WriteStringValue(text);
    for (const FbxText& text : userNames)
        stream_->WriteTextValue(text);
    stream_->EndWriteField();
    stream_->BeginWriteField(fbx5::kAnimated);
    for (const char* text : names)
        stream_->WriteStringValue(text);
    for (const FbxText& text : userNames)
        stream_->WriteTextValue(text);
    stream_->EndWriteField();

    // Without user properties no record is written here, though the two list fields above still
    // are.
    for (size_t i = 0; i < user.size(); ++i) {
        const FbxPropertyRef& p = user[i];
        stream_->BeginWriteField(fbx5::kUserProperty);
        stream_->BeginWriteBlock();
        // The shortened name is used here too, so the record matches its entry in the lists.
        stream_->WriteTextField(fbx5::kName, userNames[i]);
        stream_->WriteStringField(fbx5::kType, p.GetDataType().GetName());
        stream_->WriteTextField(fbx5::kLabel, p.GetLabel());
        WriteUserPropertyValue(*stream_, p);
        // An infinite limit means that side is open and gets no field. A range from 0 to HUGE_VAL
        // writes "Min" 0 and no "Max".
        if (p.HasMinLimit() && p.GetMinLimit() > -HUGE_VAL)
            stream_->WriteDoubleField(fbx5::kMin, p.GetMinLimit());
        if (p.HasMaxLimit() && p.GetMaxLimit() < HUGE_VAL)
            stream_->WriteDoubleField(fbx5::kMax, p.GetMaxLimit());
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    return true;
}
