/*
 * Builds a layer's blend properties from a static table, restores them to fixed values, and
 * attaches curve nodes to animatable properties. ConstructProperties has to run first: it binds
 * each typed member to its table row, and Reset and the bypass accessors work through those
 * members. The bypass settings are single bits of one 64-bit property, which SetBlendModeBypass
 * reads, alters and writes back. CreateCurveNode links a new node to both the layer and the
 * property.
 */
#include "scene/animation/anim_layer.h"

#include "scene/animation/anim_curve_node.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"

FBX_OBJECT_IMPLEMENT(FbxAnimLayer);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagAnimatable;

// These values index both kRows and the refs array in ConstructProperties, so a row added or moved
// here must be added or moved in the table too.
enum Row : int32_t {
    WeightRow,
    MuteRow,
    SoloRow,
    LockRow,
    ColorRow,
    BlendModeRow,
    RotationAccumulationModeRow,
    ScaleAccumulationModeRow,
    BlendModeBypassRow,
    RowCount
};

const FbxPropertyRow kRows[RowCount] = {
    {"Weight", -1, Type::Number, Kind::Number, {100.0}, nullptr, kMember | kAnimatable, nullptr},
    {"Mute", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"Solo", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"Lock", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"Color", -1, Type::Color, Kind::Vector, {0.8, 0.8, 0.8}, nullptr, kMember, nullptr},
    {"BlendMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
    {"RotationAccumulationMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
    {"ScaleAccumulationMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, nullptr},
    {"BlendModeBypass", -1, Type::ULongLong, Kind::Integer, {0}, nullptr, kMember, nullptr},
};

// Every bypass code at once.
constexpr int32_t kAllCodes = 24;
// Bits 0 to 23. Writing this also sets bit 0, which no single code can reach.
constexpr uint64_t kAllCodeBits = 0xFFFFFF;

} // namespace

void FbxAnimLayer::ConstructProperties(bool forTemplate)
{
    FbxCollection::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Weight = FbxPropertyT<double>(refs[WeightRow]);
    Mute = FbxPropertyT<bool>(refs[MuteRow]);
    Solo = FbxPropertyT<bool>(refs[SoloRow]);
    Lock = FbxPropertyT<bool>(refs[LockRow]);
    Color = FbxPropertyT<FbxDouble3>(refs[ColorRow]);
    BlendMode = FbxPropertyT<int32_t>(refs[BlendModeRow]);
    RotationAccumulationMode = FbxPropertyT<int32_t>(refs[RotationAccumulationModeRow]);
    ScaleAccumulationMode = FbxPropertyT<int32_t>(refs[ScaleAccumulationModeRow]);
    BlendModeBypass = FbxPropertyT<uint64_t>(refs[BlendModeBypassRow]);
}

void FbxAnimLayer::Reset()
{
    // These values repeat the defaults in kRows, where the three modes start at 0, so a changed
    // default has to be changed in both places.
    Weight.SetDouble(100.0);
    Mute.SetBool(false);
    Solo.SetBool(false);
    Lock.SetBool(false);
    Color.SetVector3(FbxDouble3{{0.8, 0.8, 0.8}});
    BlendMode.SetInteger(BlendAdditive);
    RotationAccumulationMode.SetInteger(RotationByLayer);
    ScaleAccumulationMode.SetInteger(ScaleMultiply);
    BlendModeBypass.SetULongLong(0);
}

bool FbxAnimLayer::GetBlendModeBypass(int32_t code) const
{
    if (code < 1 || code > 23)
        return false;
    // The code is the bit position itself: with 0x28 stored, codes 3 and 5 read true and code 4
    // reads false.
    return (BlendModeBypass.GetULongLong() >> code) & 1u;
}

void FbxAnimLayer::SetBlendModeBypass(int32_t code, bool on)
{
    if (code < 1 || code > kAllCodes)
        return;
    if (code == kAllCodes) {
        BlendModeBypass.SetULongLong(on ? kAllCodeBits : 0);
        return;
    }
    const uint64_t bit = uint64_t{1} << code;
    const uint64_t bits = BlendModeBypass.GetULongLong();
    // With 0x28 stored, switching code 5 off clears 0x20 and leaves 0x08, so the other codes keep
    // their state.
    BlendModeBypass.SetULongLong(on ? bits | bit : bits & ~bit);
}

FbxAnimCurveNode* FbxAnimLayer::CreateCurveNode(const FbxPropertyRef& property)
{
    if (!property.IsValid() || !property.GetFlag(FbxPropertyFlags::FlagAnimatable))
        return nullptr;
    FbxScene* scene = GetScene();
    // A layer made inside a stack may not be a scene member itself; the property's owner knows
    // its scene.
    if (!scene && property.GetOwner())
        scene = property.GetOwner()->GetScene();
    if (!scene)
        return nullptr;
    FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(property, scene);
    if (!curveNode)
        return nullptr;
    RootProperty().LinkSource(curveNode);
    // The flag is set only once the node exists, so a failed creation does not leave the property
    // marked as animated.
    property.ModifyFlag(FbxPropertyFlags::FlagAnimated, true);
    property.LinkSource(curveNode);
    return curveNode;
}
