// FBX 5 animated property blocks: a tree of legacy curve nodes ("Channel" records) read from an
// object's block turns into property values and, inside takes, into animation curves on the
// properties' curve nodes.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/take_blocks.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "scene/animation/anim_compat.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include <cstring>

namespace {

// The model channels group the transform under short names: "T", "R", "S".
const char* ShortTransformName(const char* property)
{
    if (std::strcmp(property, "Lcl Translation") == 0)
        return "T";
    if (std::strcmp(property, "Lcl Rotation") == 0)
        return "R";
    if (std::strcmp(property, "Lcl Scaling") == 0)
        return "S";
    return nullptr;
}

// Reads every "Channel" record of the current block under a root named "temp".
CurveNodeHandle ReadChannelTree(FbxFieldStream& s)
{
    CurveNodeHandle root = CurveNodeHandle::Create("temp");
    if (root.IsEmpty())
        return root;
    while (!root.ReadChannel(s, false).IsEmpty()) {
    }
    return root;
}

// The values of a property's current value as n doubles (property types with n components).
bool SetValues(const FbxPropertyRef& property, const double* values, int32_t n)
{
    switch (n) {
    case 1:
        return property.SetValue(values, FbxValueType::Number);
    case 2: {
        FbxDouble2 v;
        std::memcpy(v.data, values, sizeof(v.data));
        return property.SetValue(&v, FbxValueType::Vector2);
    }
    case 3: {
        FbxDouble3 v;
        std::memcpy(v.data, values, sizeof(v.data));
        return property.SetValue(&v, FbxValueType::Vector);
    }
    case 4: {
        FbxDouble4 v;
        std::memcpy(v.data, values, sizeof(v.data));
        return property.SetValue(&v, FbxValueType::Vector4);
    }
    case 16: {
        FbxDouble4x4 v;
        for (int r = 0; r < 4; ++r)
            std::memcpy(v.rows[r].data, values + 4 * r, sizeof(v.rows[r].data));
        return property.SetValue(&v, FbxValueType::Matrix);
    }
    default:
        return false;
    }
}

// Whether a channel read from a take holds a key, itself or in one of its channels.
bool HoldsKeys(const CurveNodeHandle& channel)
{
    const KFCurve* own = channel.GetKFCurve(-1);
    if (own && own->GetKeyCount() > 0)
        return true;
    for (int32_t i = 0, n = channel.GetChildCount(); i < n; ++i) {
        const KFCurve* curve = channel.GetChild(i).GetKFCurve(-1);
        if (curve && curve->GetKeyCount() > 0)
            return true;
    }
    return false;
}

// Keys of a legacy curve into channel i of the curve node: its connected curve, else a new one.
void CopyKeys(FbxAnimCurveNode* node, int32_t channel, KFCurve* curve)
{
    if (!node || !curve || curve->GetKeyCount() == 0)
        return;
    FbxAnimCurve* target = node->GetCurve(channel);
    if (!target)
        target = node->CreateCurve(node->Name(), channel);
    if (target)
        AnimCompat::CopyCurve(target, CurveHandle::FromKFCurve(curve));
}

} // namespace

bool Fbx5FileReader::ReadAnimatedProperties(FbxObject* object)
{
    if (!object)
        return true;
    CurveNodeHandle tree = ReadChannelTree(*stream_);
    if (tree.IsEmpty())
        return true;
    const FbxPropertyRefCore& core = object->RootProperty().GetCore();
    core.BeginNameIndex();
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p))
        SetPropertyFromCurveNode(tree, p, false);
    core.EndNameIndex();
    // A model's channels carry its attribute's animation after its own; a name the node has
    // itself is the node's.
    FbxNodeAttribute* attribute = object->Is<FbxNode>() ? static_cast<FbxNode*>(object)->GetNodeAttribute() : nullptr;
    if (attribute) {
        const FbxPropertyRefCore& own = attribute->RootProperty().GetCore();
        own.BeginNameIndex();
        for (FbxPropertyRef p = attribute->FirstProperty(); p.IsValid(); p = attribute->NextProperty(p))
            if (!object->FindProperty(p.GetName().CStr()).IsValid())
                SetPropertyFromCurveNode(tree, p, false);
        own.EndNameIndex();
    }
    tree.Delete();
    return true;
}

void Fbx5FileReader::ReadModelChannels(FbxNode* node)
{
    CurveNodeHandle tree = ReadChannelTree(*stream_);
    if (tree.IsEmpty())
        return;
    for (FbxPropertyRef p = node->FirstProperty(); p.IsValid(); p = node->NextProperty(p))
        SetPropertyFromCurveNode(tree, p, true);
    // The attribute's values travel in the same channels; where a record already gave a value,
    // the channel's (float) copy of it leaves it as it is.
    if (FbxNodeAttribute* attribute = node->GetNodeAttribute())
        for (FbxPropertyRef p = attribute->FirstProperty(); p.IsValid(); p = attribute->NextProperty(p))
            SetPropertyFromCurveNode(tree, p, true);
    tree.Delete();
}

void Fbx5FileReader::SetPropertyFromCurveNode(const CurveNodeHandle& tree, const FbxPropertyRef& property,
                                              bool valuesOnly)
{
    const FbxText name = property.GetName();
    CurveNodeHandle child = tree.Find(name.CStr());
    if (child.IsEmpty())
        if (const char* shortName = ShortTransformName(name.CStr()))
            child = tree.Find(shortName);
    if (child.IsEmpty())
        return;
    const int32_t k = child.GetChildCount();
    FbxAnimCurveNode* node = nullptr;
    int32_t n = k;
    if (!valuesOnly) {
        node = property.GetCurveNodeOfCurrentLayer(true);
        // A channel without keys still only gives such a property its value.
        if (!node && HoldsKeys(child) && MakeAnimatableForTakeChannel(property)) {
            node = property.GetCurveNodeOfCurrentLayer(true);
            if (!node)
                property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, false);
        }
        if (node)
            n = node->GetChannelCount();
    }
    // Values kept at float precision in the file: a value equal to the property's own at that
    // precision leaves the property's double as it is.
    const auto sameAtFloat = [](double a, double b) { return static_cast<float>(a) == static_cast<float>(b); };
    if (k > 0) {
        if (n <= 0 || n > 16)
            return;
        double values[16] = {};
        for (int32_t i = 0; i < n; ++i) {
            KFCurve* curve = i < k ? child.GetChild(i).GetKFCurve(-1) : nullptr;
            values[i] = curve ? curve->GetDefaultValue() : 0.0;
            if (!valuesOnly && curve)
                CopyKeys(node, i, curve);
        }
        // A take's defaults are its curve node's values; the property keeps its own, read from
        // the model's channels and records.
        if (!valuesOnly && node) {
            for (int32_t i = 0; i < n && i < k; ++i)
                (void)node->SetChannelValue(i, values[i]);
            return;
        }
        bool same = false;
        if (n == 3 && property.GetDataType().GetTypeCode() == FbxValueType::Vector) {
            const FbxDouble3 v = property.GetVector3();
            same = sameAtFloat(v.data[0], values[0]) && sameAtFloat(v.data[1], values[1]) &&
                   sameAtFloat(v.data[2], values[2]);
        }
        if (!same)
            (void)SetValues(property, values, n);
        return;
    }
    KFCurve* curve = child.GetKFCurve(-1);
    if (!curve)
        return;
    const double value = curve->GetDefaultValue();
    if (!valuesOnly && node) {
        (void)node->SetChannelValue(0, value);
        CopyKeys(node, 0, curve);
        return;
    }
    const FbxValueType code = property.GetDataType().GetTypeCode();
    const bool numeric = code == FbxValueType::Number || code == FbxValueType::Float;
    if (!(numeric && sameAtFloat(property.GetDouble(), value)))
        (void)property.SetValue(&value, FbxValueType::Number);
    if (!valuesOnly && node)
        CopyKeys(node, 0, curve);
}
