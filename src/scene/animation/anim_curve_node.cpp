/*
 * Implements the curve node that ties an animated property to its curves. Each component is a
 * channel, a child property of the compound channels_, and the curves are linked as sources of
 * those channels. Reading a channel takes its first linked curve, or the channel's own value when
 * it has none. A second representation, the legacy_ mirror, is built on demand from the channels
 * and serves evaluation when a quaternion mode is set. The mirror partly borrows keyframe curves
 * from the animation curves, so ownedFlags_ and borrowedFrom_ record whose each one is, and
 * borrowed curves must come off before the mirror is cleared or deleted. The free functions at the
 * end gather curves by walking from stack to layer to curve node.
 */
#include "scene/animation/anim_curve_node.h"

#include "foundation/memory.h"
#include "object/curve_node_data_types.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/scene.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxAnimCurveNode);

namespace {

// Indexed by position in the row-major value array, in hexadecimal: the element at row 2, column 3
// is value 2 * 4 + 3 = 11, so its channel is "B".
constexpr const char* kMatrixChannelNames[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                                 "8", "9", "A", "B", "C", "D", "E", "F"};
constexpr const char* kVectorChannelNames[4] = {"X", "Y", "Z", "W"};

// Null counts as the empty text, so two nulls are equal and neither reaches strcmp.
bool SameText(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// The keyframe curve of an animation curve of the keyframe kind; null otherwise.
KFCurve* KeyframeCurveOf(FbxAnimCurve* curve)
{
    return curve && curve->Is<FbxAnimCurveKFCurve>() ? curve->GetKFCurve() : nullptr;
}

} // namespace

// Yields either a literal or the very pointer passed in, so the result lives no longer than the
// argument. Null becomes "", which lets callers compare or dereference the result without a test
// of their own.
const char* MapTRSPropertyName(const char* name)
{
    if (!name)
        return "";
    if (std::strcmp(name, "Lcl Translation") == 0)
        return "T";
    if (std::strcmp(name, "Lcl Rotation") == 0)
        return "R";
    if (std::strcmp(name, "Lcl Scaling") == 0)
        return "S";
    return name;
}

// --- Creation ---------------------------------------------------------------------------------

FbxAnimCurveNode* FbxAnimCurveNode::CreateInContainer(FbxObject* container, const char* name)
{
    return Create(container, name);
}

// Copies the property's current value into one Number channel per component, or into a single
// channel of the property's own type when it is not a vector or matrix. A three-component "Lcl
// Translation" of (1, 2, 3) gives a node named "T" with componentCount_ 3 and channels X = 1, Y =
// 2, Z = 3. Gives null for a missing scene, an invalid property or a node that cannot be created.
FbxAnimCurveNode* FbxAnimCurveNode::CreateTypedCurveNode(const FbxPropertyRef& property, FbxScene* scene)
{
    if (!scene || !property.IsValid())
        return nullptr;

    const FbxPropertyType type = property.GetDataType();
    // Sixteen slots hold the largest case, the 4x4 matrix; smaller types fill only the first count
    // entries.
    double values[16] = {};
    int32_t count = 1;
    // Stays null for types outside the switch, which is what later selects the single-channel
    // path.
    const char* const* names = nullptr;
    switch (type.GetTypeCode()) {
    case FbxValueType::Vector2: {
        FbxDouble2 v = property.GetVector2();
        count = 2;
        std::memcpy(values, v.data, sizeof v.data);
        names = kVectorChannelNames;
        break;
    }
    case FbxValueType::Vector: {
        FbxDouble3 v = property.GetVector3();
        count = 3;
        std::memcpy(values, v.data, sizeof v.data);
        names = kVectorChannelNames;
        break;
    }
    case FbxValueType::Vector4: {
        FbxDouble4 v = property.GetVector4();
        count = 4;
        std::memcpy(values, v.data, sizeof v.data);
        names = kVectorChannelNames;
        break;
    }
    case FbxValueType::Matrix: {
        FbxDouble4x4 m = property.GetMatrix();
        count = 16;
        // Flattens row by row, the order that the matrix channel names and the channel loop below
        // rely on.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                values[r * 4 + c] = m[r][c];
        names = kMatrixChannelNames;
        break;
    }
    default:
        break;
    }

    const FbxText propertyName = property.GetName();
    FbxAnimCurveNode* node = CreateInContainer(scene, MapTRSPropertyName(propertyName.CStr()));
    if (!node)
        return nullptr;

    // Compares the name after mapping, so a property called "Lcl Scaling" counts as scaling even
    // if its data type is a plain vector. The quaternion kind has no short name and is recognised
    // by type alone.
    const char* nodeName = node->Name();
    if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclTranslation) || SameText(nodeName, "T"))
        node->trsKind_ = kAnimCurveNodeTranslation;
    else if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclRotation) || SameText(nodeName, "R"))
        node->trsKind_ = kAnimCurveNodeRotation;
    else if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclQuaternion))
        node->trsKind_ = kAnimCurveNodeQuaternion;
    else if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclScaling) || SameText(nodeName, "S"))
        node->trsKind_ = kAnimCurveNodeScaling;
    else
        node->trsKind_ = kAnimCurveNodeNoTRS;
    node->componentCount_ = static_cast<uint8_t>(count);

    // The lone channel takes the property's name and type, so the value can be copied across whole
    // instead of passing through a double.
    if (!names) {
        FbxPropertyRef channel = node->AddChannel(propertyName.CStr(), type);
        if (channel.IsValid())
            channel.CopyValue(property);
        return node;
    }
    for (int32_t i = 0; i < count; ++i) {
        FbxPropertyRef channel = node->AddChannel(names[i], FbxBuiltinDataType(FbxDataTypeIndex::Number));
        if (channel.IsValid())
            channel.SetDouble(values[i]);
    }
    return node;
}

// Gives an invalid reference if the compound does not exist yet, that is, before
// ConstructProperties has run. A new channel is flagged animatable here, so channels made through
// this method need no further setup.
FbxPropertyRef FbxAnimCurveNode::AddChannel(const char* name, const FbxPropertyType& type)
{
    if (!channels_.IsValid())
        return FbxPropertyRef();
    FbxPropertyRef channel = FbxPropertyRef::Create(channels_, type, name, "", true);
    if (channel.IsValid())
        channel.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    return channel;
}

// Looks at the data type alone, unlike CreateTypedCurveNode, which also accepts the node names
// "T", "R" and "S". An untyped match resets the kind to no TRS rather than keeping the earlier
// one.
void FbxAnimCurveNode::SetTRSKindFromProperty(const FbxPropertyRef& property)
{
    const FbxPropertyType type = property.GetDataType();
    if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclTranslation))
        trsKind_ = kAnimCurveNodeTranslation;
    else if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclRotation))
        trsKind_ = kAnimCurveNodeRotation;
    else if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclQuaternion))
        trsKind_ = kAnimCurveNodeQuaternion;
    else if (type == FbxBuiltinDataType(FbxDataTypeIndex::LclScaling))
        trsKind_ = kAnimCurveNodeScaling;
    else
        trsKind_ = kAnimCurveNodeNoTRS;
}

// --- Channels ---------------------------------------------------------------------------------

int32_t FbxAnimCurveNode::GetChannelCount() const
{
    int32_t n = 0;
    if (channels_.IsValid())
        for (FbxPropertyRef c = channels_.FirstChild(); c.IsValid(); c = c.NextSibling())
            ++n;
    return n;
}

// Walks the siblings, so the cost grows with the index, and past the end the result is an invalid
// reference. A negative index takes no steps and yields the first channel, which is why methods
// that must refuse negatives test for them before calling.
FbxPropertyRef FbxAnimCurveNode::GetChannel(int32_t index) const
{
    if (!channels_.IsValid())
        return FbxPropertyRef();
    FbxPropertyRef c = channels_.FirstChild();
    for (int32_t i = 0; i < index && c.IsValid(); ++i)
        c = c.NextSibling();
    return c;
}

// Null means the first channel, while an empty name matches nothing.
FbxPropertyRef FbxAnimCurveNode::GetChannelByName(const char* name) const
{
    if (!name)
        return GetChannel(0);
    if (!*name || !channels_.IsValid())
        return FbxPropertyRef();
    return channels_.FindChild(name);
}

// Null and empty names both give 0 without checking that a channel exists; a name that is not
// found gives -1.
int32_t FbxAnimCurveNode::GetChannelIndex(const char* name) const
{
    if (!name || !*name)
        return 0;
    int32_t i = 0;
    if (channels_.IsValid())
        for (FbxPropertyRef c = channels_.FirstChild(); c.IsValid(); c = c.NextSibling(), ++i)
            if (std::strcmp(c.GetNameCStr(), name) == 0)
                return i;
    return -1;
}

FbxText FbxAnimCurveNode::GetChannelName(int32_t index) const
{
    if (index < 0)
        return FbxText();
    FbxPropertyRef c = GetChannel(index);
    return c.IsValid() ? c.GetName() : FbxText();
}

// An equal value counts as success without a write, so setting the same number again does not
// touch the property.
bool FbxAnimCurveNode::SetChannelValue(int32_t index, double value)
{
    FbxPropertyRef c = GetChannel(index);
    if (!c.IsValid())
        return false;
    if (c.GetDouble() == value)
        return true;
    return c.SetDouble(value);
}

float FbxAnimCurveNode::GetChannelValue(int32_t index, float defaultValue) const
{
    FbxPropertyRef c = GetChannel(index);
    return c.IsValid() ? c.GetFloat() : defaultValue;
}

float FbxAnimCurveNode::GetChannelValueByName(const char* name, float defaultValue) const
{
    FbxPropertyRef c = GetChannelByName(name);
    return c.IsValid() ? c.GetFloat() : defaultValue;
}

// Drops the channels beyond the first componentCount_: with a count of 3 and five channels, those
// at index 3 and 4 go. A count of 0, the state Construct leaves, removes every channel.
bool FbxAnimCurveNode::TrimChannels()
{
    FbxPropertyRef c = GetChannel(componentCount_);
    while (c.IsValid()) {
        // The sibling has to be fetched first, because a destroyed property can no longer be
        // walked from.
        FbxPropertyRef next = c.NextSibling();
        c.Destroy();
        c = next;
    }
    return false;
}

// --- Curves of channels -----------------------------------------------------------------------

FbxAnimCurve* FbxAnimCurveNode::FirstCurveOf(const FbxPropertyRef& channel) const
{
    if (!channel.IsValid())
        return nullptr;
    const int32_t n = channel.SourceObjectCountUnfiltered();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = channel.SourceObjectAtUnfiltered(i);
        if (o && o->Is<FbxAnimCurve>())
            return static_cast<FbxAnimCurve*>(o);
    }
    return nullptr;
}

// Evaluation uses a channel's first curve, so prepend decides whether the new curve takes over or
// merely joins the others. The result reports the link of the given curve only.
bool FbxAnimCurveNode::ConnectToChannel(FbxAnimCurve* curve, int32_t index, bool prepend)
{
    if (index < 0)
        return false;
    FbxPropertyRef channel = GetChannel(index);
    if (!channel.IsValid() || !curve)
        return false;
    if (!prepend)
        return channel.LinkSource(curve);

    // Links are appended, so the way to the front is to unlink the sources, link the curve and put
    // the rest back in their old order: A, B with C prepended becomes C, A, B. A curve that was
    // already linked is skipped in the second pass, so it moves to the front and is not linked
    // twice.
    FbxDynArray<FbxObject*> previous;
    while (channel.SourceObjectCountUnfiltered() > 0) {
        FbxObject* o = channel.SourceObjectAtUnfiltered(0);
        previous.Add(o);
        if (!channel.UnlinkSource(o))
            break; // never loop on a source that will not go
    }
    const bool linked = channel.LinkSource(curve);
    for (FbxObject* o : previous)
        if (o != curve)
            channel.LinkSource(o);
    return linked;
}

// Resolves the name to a channel first and then searches by that channel's own name. A null name
// therefore reaches the first channel, and an unknown one fails here instead of passing on an
// index of -1.
bool FbxAnimCurveNode::ConnectToChannelByName(FbxAnimCurve* curve, const char* name, bool prepend)
{
    FbxPropertyRef channel = GetChannelByName(name);
    if (!channel.IsValid())
        return false;
    return ConnectToChannel(curve, GetChannelIndex(channel.GetNameCStr()), prepend);
}

bool FbxAnimCurveNode::DisconnectFromChannel(FbxAnimCurve* curve, int32_t index)
{
    if (!curve || index < 0 || index >= GetChannelCount())
        return false;
    return GetChannel(index).UnlinkSource(curve);
}

// A node name that is null or matches nothing in the tree falls back to this node, so a nonzero
// count does not prove that the named node exists.
int32_t FbxAnimCurveNode::GetCurveCount(int32_t channel, const char* nodeName) const
{
    const FbxAnimCurveNode* node = nodeName ? const_cast<FbxAnimCurveNode*>(this)->FindChild(nodeName) : nullptr;
    if (!node)
        node = this;
    if (channel < 0)
        return 0;
    FbxPropertyRef c = node->GetChannel(channel);
    if (!c.IsValid())
        return 0;
    int32_t count = 0;
    const int32_t n = c.SourceObjectCountUnfiltered();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = c.SourceObjectAtUnfiltered(i);
        if (o && o->Is<FbxAnimCurve>())
            ++count;
    }
    return count;
}

// Uses the same fallback and the same filter as GetCurveCount, so indexes from 0 to that count
// minus one are valid.
FbxAnimCurve* FbxAnimCurveNode::GetCurve(int32_t channel, int32_t index, const char* nodeName) const
{
    const FbxAnimCurveNode* node = nodeName ? const_cast<FbxAnimCurveNode*>(this)->FindChild(nodeName) : nullptr;
    if (!node)
        node = this;
    if (channel < 0 || index < 0)
        return nullptr;
    FbxPropertyRef c = node->GetChannel(channel);
    if (!c.IsValid())
        return nullptr;
    const int32_t n = c.SourceObjectCountUnfiltered();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = c.SourceObjectAtUnfiltered(i);
        // The short circuit lowers index only for curves. With sources (other object, A, B) and
        // index 1, the first is skipped, A lowers index to 0, and B is returned.
        if (o && o->Is<FbxAnimCurve>() && index-- == 0)
            return static_cast<FbxAnimCurve*>(o);
    }
    return nullptr;
}

// Unlike GetCurve, an unknown node name fails here instead of falling back to this node. The node,
// the channel and the scene are all checked before the curve is created, so those failures leave
// no unlinked curve in the scene.
FbxAnimCurve* FbxAnimCurveNode::CreateCurve(const char* nodeName, int32_t channel)
{
    if (!nodeName || !*nodeName || channel < 0)
        return nullptr;
    FbxAnimCurveNode* node = FindChild(nodeName);
    if (!node)
        return nullptr;
    FbxPropertyRef target = node->GetChannel(channel);
    if (!target.IsValid())
        return nullptr;
    FbxScene* scene = GetScene();
    if (!scene)
        return nullptr;
    FbxAnimCurve* curve = FbxAnimCurve::CreateAndConnect(scene, "");
    if (!curve)
        return nullptr;
    target.LinkSource(curve);
    FbxPropertyRef own = GetChannel(channel);
    SetCurveDefaultValue(curve, own.IsValid() ? own.GetFloat() : 0.0f);
    return curve;
}

FbxAnimCurve* FbxAnimCurveNode::CreateCurveByChannelName(const char* nodeName, const char* channelName)
{
    if (!nodeName || !*nodeName)
        return nullptr;
    FbxAnimCurveNode* node = FindChild(nodeName);
    if (!node)
        return nullptr;
    FbxPropertyRef target = node->GetChannelByName(channelName);
    if (!target.IsValid())
        return nullptr;
    FbxScene* scene = GetScene();
    if (!scene)
        return nullptr;
    FbxAnimCurve* curve = FbxAnimCurve::CreateAndConnect(scene, "");
    if (!curve)
        return nullptr;
    target.LinkSource(curve);
    FbxPropertyRef own = GetChannelByName(channelName);
    SetCurveDefaultValue(curve, own.IsValid() ? own.GetFloat() : 0.0f);
    return curve;
}

// Only curves of the keyframe kind carry this default; for others, and for null, the call does
// nothing.
void FbxAnimCurveNode::SetCurveDefaultValue(FbxAnimCurve* curve, double value)
{
    if (KFCurve* k = KeyframeCurveOf(curve))
        k->SetDefaultValue(static_cast<float>(value));
}

// --- Queries ----------------------------------------------------------------------------------

int32_t FbxAnimCurveNode::GetChildCount() const
{
    int32_t count = 0;
    const int32_t n = SourceObjectCount();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxAnimCurveNode>())
            ++count;
    }
    return count;
}

// Counts only the curve nodes among the sources, matching GetChildCount; the index is not a
// position in the full source list.
FbxAnimCurveNode* FbxAnimCurveNode::GetChild(int32_t index) const
{
    if (index < 0)
        return nullptr;
    const int32_t n = SourceObjectCount();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxAnimCurveNode>() && index-- == 0)
            return static_cast<FbxAnimCurveNode*>(o);
    }
    return nullptr;
}

void FbxAnimCurveNode::CollectTree(FbxDynArray<FbxAnimCurveNode*>& nodes)
{
    // Depth first, a node before its children in source order, each node once: child trees
    // come from files and may be deep or, through bad connections, cyclic.
    FbxDynArray<FbxAnimCurveNode*> pending;
    // An explicit stack instead of recursion keeps deep trees from exhausting the call stack.
    pending.Add(this);
    while (pending.GetCount() > 0) {
        FbxAnimCurveNode* node = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        // Nodes already in the caller's array count as visited, so it should start empty for a
        // full walk. The test happens on removal, so a node may wait in pending several times yet
        // is added once. The search is linear, which makes large trees cost quadratic time.
        if (nodes.Find(node) >= 0)
            continue;
        nodes.Add(node);
        // Pushed last to first because the stack hands them back in reverse: children A, B are
        // pushed as B, A, and A is visited first.
        for (int32_t i = node->GetChildCount() - 1; i >= 0; --i)
            if (FbxAnimCurveNode* child = node->GetChild(i))
                pending.Add(child);
    }
}

// This node takes precedence over its descendants, and the remaining matches are settled by
// CollectTree's order. Both names go through the same mapping, so long and short TRS names find
// each other. Null and empty names find nothing.
FbxAnimCurveNode* FbxAnimCurveNode::FindChild(const char* name)
{
    const char* wanted = MapTRSPropertyName(name);
    if (!*wanted)
        return nullptr;
    // Whole names only: a node named "T" answers "T" and "Lcl Translation", never "Tail".
    if (std::strcmp(MapTRSPropertyName(Name()), wanted) == 0)
        return this;
    FbxDynArray<FbxAnimCurveNode*> nodes;
    CollectTree(nodes);
    for (FbxAnimCurveNode* node : nodes)
        if (std::strcmp(MapTRSPropertyName(node->Name()), wanted) == 0)
            return node;
    return nullptr;
}

// True for a pure grouping node: it has child curve nodes but no channels, and no curve linked
// directly to it.
bool FbxAnimCurveNode::IsComposite() const
{
    if (GetChildCount() == 0 || GetChannelCount() > 0)
        return false;
    const int32_t n = SourceObjectCount();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxAnimCurve>())
            return false;
    }
    return true;
}

// The recursive form tests this node along with its descendants and stops at the first keyed
// channel.
bool FbxAnimCurveNode::IsAnimated(bool recursive) const
{
    if (!recursive)
        return !IsComposite() && HasKeyedChannel();
    FbxDynArray<FbxAnimCurveNode*> nodes;
    const_cast<FbxAnimCurveNode*>(this)->CollectTree(nodes);
    for (FbxAnimCurveNode* node : nodes)
        if (node->HasKeyedChannel())
            return true;
    return false;
}

// Checks only the first curve of each channel, the one evaluation reads; keys on later curves do
// not count.
bool FbxAnimCurveNode::HasKeyedChannel() const
{
    if (channels_.IsValid())
        for (FbxPropertyRef c = channels_.FirstChild(); c.IsValid(); c = c.NextSibling()) {
            FbxAnimCurve* curve = FirstCurveOf(c);
            if (curve && curve->KeyGetCount() > 0)
                return true;
        }
    return false;
}

// Covers this node and its whole tree. The span is combined into and never reset here, so the
// caller chooses its starting value, and it stays untouched when the result is false.
bool FbxAnimCurveNode::GetAnimationInterval(FbxTimeRange& span) const
{
    FbxDynArray<FbxAnimCurveNode*> nodes;
    const_cast<FbxAnimCurveNode*>(this)->CollectTree(nodes);
    bool found = false;
    for (FbxAnimCurveNode* node : nodes) {
        if (!node->channels_.IsValid())
            continue;
        for (FbxPropertyRef c = node->channels_.FirstChild(); c.IsValid(); c = c.NextSibling()) {
            FbxAnimCurve* curve = FirstCurveOf(c);
            FbxTimeRange own;
            if (curve && curve->GetTimeInterval(own)) {
                span.Combine(own, 1);
                found = true;
            }
        }
    }
    return found;
}

// Writes one double per channel, so values must have room for GetChannelCount entries; this method
// cannot check that, and Evaluate is the form that does.
void FbxAnimCurveNode::EvaluateChannels(double* values, FbxTimeValue time)
{
    if (!values)
        return;
    // One hint per channel, kept between calls and handed to each curve's evaluation. The array is
    // sized once, on the first call that finds channels; if the allocation fails, or channels are
    // added later, those without a slot are evaluated with no hint.
    if (!hints_) {
        const int32_t count = GetChannelCount();
        if (count > 0) {
            hints_ = static_cast<int32_t*>(FbxMemCalloc(static_cast<size_t>(count), sizeof(int32_t)));
            hintCount_ = hints_ ? count : 0;
        }
    }
    // A nonzero mode needs the rotation evaluated as a whole, which the mirror does. If the mirror
    // cannot be created, control falls through to the channel-by-channel path.
    if (quaternionMode_ != 0) {
        if (!legacy_)
            AcquireLegacyCurveNode(false);
        if (legacy_) {
            legacy_->Evaluate(values, time.Get(), nullptr, true);
            return;
        }
    }
    int32_t i = 0;
    if (channels_.IsValid())
        for (FbxPropertyRef c = channels_.FirstChild(); c.IsValid(); c = c.NextSibling(), ++i) {
            if (FbxAnimCurve* curve = FirstCurveOf(c))
                values[i] = static_cast<double>(curve->Evaluate(time, i < hintCount_ ? &hints_[i] : nullptr));
            else
                values[i] = c.GetDouble();
        }
}

// Refuses a buffer shorter than the channel count before anything is written; a longer one keeps
// its extra entries as they were.
bool FbxAnimCurveNode::Evaluate(double* values, int32_t length, FbxTimeValue time)
{
    if (!values || length < GetChannelCount())
        return false;
    EvaluateChannels(values, time);
    return true;
}

// --- Legacy mirror ----------------------------------------------------------------------------

bool FbxAnimCurveNode::SetQuaternionInterpolate(uint16_t mode)
{
    if (mode > 4)
        return false;
    quaternionMode_ = mode;
    if (legacy_)
        legacy_->SetRotationInterpolationMode(mode);
    return true;
}

// Hides the mirror's two shapes: with several channels each has a child node, while a single
// channel puts its curve on the mirror's root, reachable as index 0 only.
CurveNode* FbxAnimCurveNode::LegacyChannel(int32_t index) const
{
    if (!legacy_)
        return nullptr;
    if (legacy_->GetChildCount() > 0)
        return legacy_->GetChild(index);
    return index == 0 ? legacy_ : nullptr;
}

// Rebuilds the mirror's curves from the current channels on each call. With refreshOnly set, an
// existing mirror is refreshed but none is created, and the result is null if there was none. The
// node keeps ownership of the mirror.
CurveNode* FbxAnimCurveNode::AcquireLegacyCurveNode(bool refreshOnly)
{
    if (!legacy_ && !refreshOnly) {
        const char* typeName = "Number";
        switch (trsKind_) {
        case kAnimCurveNodeTranslation: typeName = "Translation"; break;
        case kAnimCurveNodeRotation:
        case kAnimCurveNodeQuaternion: typeName = "Lcl Rotation"; break;
        case kAnimCurveNodeScaling: typeName = "Scaling"; break;
        default: break;
        }
        const CurveNodeType* type = CurveNodeTypeRegistry::Find(typeName);
        legacy_ = CurveNode::Create(Name(), type, trsKind_, 0);
        if (legacy_ && std::strcmp(typeName, "Lcl Rotation") == 0)
            legacy_->SetRotationInterpolationMode(quaternionMode_);
    }
    // Must come before the new record arrays are allocated: it uses the old ones to return
    // borrowed curves and then frees them, which would otherwise be lost when the pointers are
    // overwritten.
    DetachLegacyCurves();
    if (!legacy_)
        return nullptr;

    const int32_t count = GetChannelCount();
    if (count > 0) {
        ownedFlags_ = static_cast<uint8_t*>(FbxMemCalloc(static_cast<size_t>(count), sizeof(uint8_t)));
        borrowedFrom_ = static_cast<FbxAnimCurve**>(FbxMemCalloc(static_cast<size_t>(count), sizeof(FbxAnimCurve*)));
        // Without both arrays nobody could tell borrowed curves from owned ones later, so the
        // mirror is returned with no curves attached.
        if (!ownedFlags_ || !borrowedFrom_) {
            FbxMemFree(ownedFlags_);
            FbxMemFree(borrowedFrom_);
            ownedFlags_ = nullptr;
            borrowedFrom_ = nullptr;
            return legacy_;
        }
        // Set only once both arrays exist, since it bounds the indexing of each.
        ownedFlagCount_ = count;
    }

    // The keyframe curve of channel i: the animation curve's own (borrowed), else a new one the
    // mirror owns. Null when it cannot be made.
    auto curveFor = [&](int32_t i, const FbxPropertyRef& channel) -> KFCurve* {
        FbxAnimCurve* curve = FirstCurveOf(channel);
        KFCurve* k = KeyframeCurveOf(curve);
        if (k) {
            borrowedFrom_[i] = curve;
        } else {
            k = KFCurve::Create();
            if (!k)
                return nullptr;
            ownedFlags_[i] = 1;
        }
        // This also writes to a borrowed curve, so building the mirror updates the default value
        // of the animation curve's own keyframe curve.
        k->SetDefaultValue(channel.GetFloat());
        return k;
    };

    if (count == 1) {
        FbxPropertyRef channel = GetChannel(0);
        if (KFCurve* k = curveFor(0, channel))
            legacy_->SetCurve(k, false);
        return legacy_;
    }
    const CurveNodeType* number = CurveNodeTypeRegistry::Find("Number");
    int32_t i = 0;
    for (FbxPropertyRef channel = GetChannel(0); channel.IsValid() && i < count; channel = channel.NextSibling(), ++i) {
        const FbxText name = channel.GetName();
        CurveNode* child = CurveNode::Create(name.CStr(), number, 0, 0);
        if (!child)
            continue;
        KFCurve* k = curveFor(i, channel);
        if (k)
            child->SetCurve(k, false);
        // The child still points at the keyframe curve, so the curve is taken off before the child
        // is deleted. Clearing both records afterwards keeps DetachLegacy and ConnectNotify from
        // acting on a channel that has no mirror node.
        if (legacy_->AddChild(child) < 0) {
            // Not in the mirror: give back what was borrowed, delete what was made.
            child->SetCurve(nullptr, false);
            if (ownedFlags_[i])
                KFCurve::Destroy(k);
            ownedFlags_[i] = 0;
            borrowedFrom_[i] = nullptr;
            CurveNode::Delete(child);
        }
    }
    return legacy_;
}

// Takes the borrowed curves off the mirror, frees the records and clears it; the mirror object
// itself stays for reuse. Pass curvesAlive as false when the animation curves may already be
// destroyed, so that they are not looked up. The early return is enough because the record arrays
// are only ever allocated while a mirror exists.
void FbxAnimCurveNode::DetachLegacy(bool curvesAlive)
{
    if (!legacy_)
        return;
    // A mirror without children has its curve on the root, which LegacyChannel gives for index 0,
    // hence one pass.
    const int32_t count = legacy_->GetChildCount() > 0 ? legacy_->GetChildCount() : 1;
    for (int32_t j = 0; j < count; ++j) {
        CurveNode* legacy = LegacyChannel(j);
        if (!legacy || !legacy->GetCurve())
            continue;
        // Only curves the mirror made are its own; without a record nothing is.
        bool borrowed = !ownedFlags_ || j >= ownedFlagCount_ || ownedFlags_[j] == 0;
        // A curve recorded as owned may since have become the one the channel's animation curve
        // uses. Comparing the pointers catches this and treats it as borrowed.
        if (!borrowed && curvesAlive) {
            const KFCurve* shared = KeyframeCurveOf(FirstCurveOf(GetChannel(j)));
            borrowed = shared && shared == legacy->GetCurve();
        }
        if (borrowed)
            legacy->SetCurve(nullptr, false);
    }
    FbxMemFree(ownedFlags_);
    FbxMemFree(borrowedFrom_);
    ownedFlags_ = nullptr;
    borrowedFrom_ = nullptr;
    ownedFlagCount_ = 0;
    // The mirror's reference to its time warp is given back; the warp lives on while others
    // hold it.
    legacy_->SetTimeWarp(nullptr);
    // Comes last, once the borrowed curves are off; only those the mirror owns are still attached.
    legacy_->Clear();
}

// While everything is being destroyed, the animation curves may be gone, so only the records are
// consulted.
void FbxAnimCurveNode::DetachLegacyCurves()
{
    DetachLegacy(!FbxIsDestroyingAll());
}

// Detaching first keeps the delete from reaching keyframe curves that belong to animation curves.
// Resetting the pointer lets a later AcquireLegacyCurveNode build a new mirror.
void FbxAnimCurveNode::ReleaseLegacyCurveNode()
{
    DetachLegacyCurves();
    CurveNode::Delete(legacy_);
    legacy_ = nullptr;
}

// Gives up the mirror's claim to one curve: the next detach treats it as borrowed and takes it off
// instead of leaving it for Clear. Indexes outside the records are ignored.
void FbxAnimCurveNode::ClearCurveOwnedFlag(int32_t index)
{
    if (ownedFlags_ && index >= 0 && index < ownedFlagCount_)
        ownedFlags_[index] = 0;
}

// Runs opposite to AcquireLegacyCurveNode, which writes channel values into curve defaults: here
// the defaults are written back to the channels. The animation curve's keyframe curve has
// priority, and the mirror is consulted only for channels without one.
bool FbxAnimCurveNode::SyncChannelValuesFromCurves()
{
    int32_t j = 0;
    if (channels_.IsValid())
        for (FbxPropertyRef c = channels_.FirstChild(); c.IsValid(); c = c.NextSibling(), ++j) {
            if (KFCurve* k = KeyframeCurveOf(FirstCurveOf(c))) {
                c.SetDouble(static_cast<double>(k->GetDefaultValue()));
            } else if (legacy_) {
                CurveNode* child = legacy_->GetChild(j);
                if (child && child->GetCurve())
                    SetChannelValue(j, static_cast<double>(child->GetCurve()->GetDefaultValue()));
            }
        }
    return false;
}

// --- Object operations ------------------------------------------------------------------------

void FbxAnimCurveNode::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    componentCount_ = 0;
    legacy_ = nullptr;
    ownedFlags_ = nullptr;
    borrowedFrom_ = nullptr;
    ownedFlagCount_ = 0;
    trsKind_ = kAnimCurveNodeNoTRS;
    quaternionMode_ = 0;
    hints_ = nullptr;
    hintCount_ = 0;
}

void FbxAnimCurveNode::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    // The parent of every channel; until it exists, AddChannel refuses and the channel queries
    // report none.
    channels_ = FbxPropertyRef::CreateOnObject(this, FbxBuiltinDataType(FbxDataTypeIndex::Compound), "d", "", true);
}

void FbxAnimCurveNode::Destruct(bool recursive)
{
    FbxMemFree(hints_);
    hints_ = nullptr;
    hintCount_ = 0;
    // Needs to run before the base class Destruct, while this node's channels can still be
    // searched for their curves.
    DetachLegacyCurves();
    CurveNode::Delete(legacy_);
    legacy_ = nullptr;
    FbxObject::Destruct(recursive);
}

FbxAnimCurveNode::~FbxAnimCurveNode()
{
    // Reached without Destruct only in a teardown: the animation curves may be gone, so the
    // mirror gives back what it borrowed by its records alone.
    FbxMemFree(hints_);
    DetachLegacy(false);
    CurveNode::Delete(legacy_);
}

// A source of another class, or the node itself, leaves this node unchanged. The mirror, its
// records and the hints are not taken over: they are owned through raw pointers, and sharing them
// would free them twice.
FbxObject& FbxAnimCurveNode::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    const auto& other = static_cast<const FbxAnimCurveNode&>(source);
    componentCount_ = other.componentCount_;
    if (channels_.IsValid() && other.channels_.IsValid())
        channels_.CopyValue(other.channels_);
    quaternionMode_ = other.quaternionMode_;
    return *this;
}

bool FbxAnimCurveNode::ConnectNotify(const FbxConnectEvent& event)
{
    // A curve leaving one of the channels takes its keyframe curve with it: the mirror stops
    // borrowing it first, so it never evaluates or frees a curve that is gone.
    if (legacy_ && borrowedFrom_ && event.kind == FbxConnectEvent::DisconnectBefore &&
        event.source && event.destination && event.destination->GetOwner() == this) {
        FbxObject* leaving = event.source->GetOwner();
        // One animation curve can feed several channels, so the loop does not stop at the first
        // match. Other channels keep their records and their mirrored curves.
        for (int32_t j = 0; j < ownedFlagCount_; ++j)
            if (borrowedFrom_[j] && borrowedFrom_[j] == leaving) {
                if (CurveNode* legacy = LegacyChannel(j))
                    legacy->SetCurve(nullptr, false);
                borrowedFrom_[j] = nullptr;
            }
    }
    // A link to or from an animated property made or dropped: evaluators look its curve nodes
    // up again.
    if ((event.kind == FbxConnectEvent::ConnectAfter || event.kind == FbxConnectEvent::DisconnectAfter) &&
        event.source && event.destination) {
        // The root property stands for this node as a whole, so the other end of the link is the
        // property whose cached evaluation is out of date. Links to the individual channels do not
        // match it.
        const FbxPropertyRef& root = RootProperty();
        if (*event.source == root)
            FbxInvalidateEvaluatedProperty(*event.destination, this);
        else if (*event.destination == root)
            FbxInvalidateEvaluatedProperty(*event.source, this);
    }
    return FbxObject::ConnectNotify(event);
}

// --- Collections ------------------------------------------------------------------------------

namespace {

// Adds curves channel by channel and includes every curve of a channel, not just the first.
// Nothing filters repeats, so a curve linked to two channels is added twice.
void AppendCurvesOf(const FbxAnimCurveNode& node, FbxDynArray<FbxAnimCurve*>& curves)
{
    const int32_t channels = node.GetChannelCount();
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t n = node.GetCurveCount(c);
        for (int32_t i = 0; i < n; ++i)
            if (FbxAnimCurve* curve = node.GetCurve(c, i))
                curves.Add(curve);
    }
}

// The source count is read once before the loop, so the callback must not link or unlink sources
// of this property.
template <class T, class F>
void ForEachSourceOf(const FbxPropertyRef& property, F&& f)
{
    const int32_t n = property.SourceObjectCountUnfiltered();
    for (int32_t i = 0; i < n; ++i) {
        FbxObject* o = property.SourceObjectAtUnfiltered(i);
        if (o && o->Is<T>())
            f(static_cast<T*>(o));
    }
}

} // namespace

// Replaces the array's contents, except that a null stack leaves them alone. Only curve nodes
// linked directly to a layer are visited, not their child nodes.
void CollectAnimCurvesOfStack(FbxAnimStack* stack, FbxDynArray<FbxAnimCurve*>& curves)
{
    if (!stack)
        return;
    curves.ArrayFree();
    ForEachSourceOf<FbxAnimLayer>(stack->RootProperty(), [&](FbxAnimLayer* layer) {
        ForEachSourceOf<FbxAnimCurveNode>(layer->RootProperty(),
                                          [&](FbxAnimCurveNode* node) { AppendCurvesOf(*node, curves); });
    });
}

// Results are grouped by layer, then by the object's property order. A null object or stack leaves
// the array untouched; otherwise its earlier contents are dropped.
void CollectAnimCurvesOfObject(FbxObject* object, FbxAnimStack* stack, FbxDynArray<FbxAnimCurve*>& curves)
{
    if (!object || !stack)
        return;
    curves.ArrayFree();
    ForEachSourceOf<FbxAnimLayer>(stack->RootProperty(), [&](FbxAnimLayer* layer) {
        for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
            // The property's curve node in this layer: animates the property and belongs to it.
            FbxAnimCurveNode* inLayer = nullptr;
            // A property may have a curve node in each of several layers, so the link to the
            // current layer picks the right one. If more than one qualifies, the first in source
            // order is used.
            ForEachSourceOf<FbxAnimCurveNode>(p, [&](FbxAnimCurveNode* node) {
                if (!inLayer && layer->RootProperty().IsLinkedSource(node))
                    inLayer = node;
            });
            if (inLayer)
                AppendCurvesOf(*inLayer, curves);
        }
    });
}
