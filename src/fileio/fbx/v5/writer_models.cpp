// Fbx5FileWriter: what stands inside a "Model" record: the node's own fields, "Limits" and
// "Pivots" (from the properties a program set, see NodeRecords), the look-at fields, the
// records of its default attribute, the "Children" list and the FBX 5 "Properties" block.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "object/color.h"
#include "object/distance.h"
#include "object/object_filter.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/limits_utility.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/node/null.h"
#include "scene/node/pivot_set.h"
#include "scene/node/skeleton.h"
#include "scene/node/transform.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"

#include <cmath>
#include <string>

namespace {

// Option that decides whether mesh, NURBS and patch attributes write their geometry or the null
// form. WritesAttributeRecord and WriteNodeAttribute both read it and have to come to the same
// answer.
constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";

// The rotation order the limits call spheric.
constexpr int32_t kSphericXYZ = 6;

void WriteDouble3(FbxFieldStream& stream, const char* name, double x, double y, double z)
{
    const double values[3] = {x, y, z};
    stream.WriteDoubleValuesField(name, values, 3);
}

// An attribute's "Properties" block of a size and, when given, a colour.
void WriteSizeProperties(FbxFieldStream& stream, double size, const FbxColor* color)
{
    stream.BeginWriteField(fbx5::kProperties);
    stream.BeginWriteBlock();
    stream.WriteIntField(fbx5::kVersion, fbx5::kAttributePropertiesVersion);
    stream.WriteDoubleField(fbx5::kSize, size);
    // A null colour leaves the field out altogether; nulls and skeleton roots use that form, limbs
    // and limb nodes pass a colour.
    if (color)
        WriteDouble3(stream, fbx5::kColor, color->Red(), color->Green(), color->Blue());
    stream.EndWriteBlock();
    stream.EndWriteField();
}

void WriteVectorProperty(FbxFieldStream& stream, const char* name, const FbxPropertyRef& property)
{
    const FbxDouble3 value = property.GetVector3();
    stream.WriteDoubleValuesField(name, value.data, 3);
}

void WritePrefixedName(FbxFieldStream& stream, const char* record, const FbxObject* object)
{
    stream.BeginWriteField(record);
    stream.WriteTextValue(object->NameWithPrefix());
    stream.EndWriteField();
}

// Compares within 1e-6 and looks at X, Y and Z alone, so the fourth component has no say. A vector
// of (0, 0.0000005, 0) counts as zero here, while the exact test in NonZeroXYZ calls it nonzero.
bool IsZeroVector(const FbxVec4& v)
{
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(v[c]) > 1e-6)
            return false;
    }
    return true;
}

} // namespace

// ---- Model record frame ----------------------------------------------------------------------

bool Fbx5FileWriter::BeginModelRecord(FbxNode* node)
{
    // Both the field and its block stay open on return, so that the contents can follow. The
    // caller has to end the block first and then the field.
    stream_->BeginWriteField(fbx5::kModel);
    stream_->WriteTextValue(node->NameWithPrefix());
    stream_->BeginWriteBlock();
    return true;
}

// Writes the part of the record that doesn't depend on the attribute. WriteLimits and WritePivots
// each build their own NodeRecords, so the node's pivot and limit properties must not change
// between the two, or the blocks would describe different states.
void Fbx5FileWriter::WriteModelHead(FbxNode* node)
{
    stream_->WriteIntField(fbx5::kVersion, fbx5::kModelVersion);
    stream_->WriteIntField(fbx5::kMultiLayer, 0);
    stream_->WriteIntField(fbx5::kMultiTake, 0);
    WriteHiddenAndShading(node);
    WriteCulling(node);
    WriteLimits(node);
    WritePivots(node);
}

// Runs inside the block that BeginModelRecord opened. The node's own fields come first, then the
// attribute's, and last, outside the version-5 layout, the property block.
bool Fbx5FileWriter::WriteModelContents(FbxNode* node)
{
    WriteModelHead(node);
    WriteLookAt(node);
    (void)WriteAnimatedPropertyLists(node);
    // Tells the attribute writers which node they work for, as several of them receive the
    // attribute alone. It is set for just this one call and cleared after it, so that no later
    // write sees a stale node.
    currentNode_ = node;
    WriteNodeAttribute(node);
    currentNode_ = nullptr;
    if (!stream_->IsVersion5Layout()) {
        // This changes the node: its properties take over the pivot values. It has to come after
        // WriteModelHead, because NodeRecords prefers the properties as soon as one of them is
        // nonzero, and an earlier call could change the source that "Limits" and "Pivots" are
        // written from. WriteProperties then lists the updated values.
        node->UpdatePropertiesFromPivots();
        (void)WriteProperties(node);
    }
    return true;
}

// Writes the names of the direct children as the values of one field; their own records are not
// written here. A node without children gets no field at all, and an empty child slot is skipped,
// so the field can hold fewer names than GetChildCount gives.
bool Fbx5FileWriter::WriteChildren(FbxNode* node)
{
    const int32_t count = node->GetChildCount();
    if (count <= 0)
        return true;
    stream_->BeginWriteField(fbx5::kChildren);
    for (int32_t i = 0; i < count; ++i) {
        if (FbxNode* child = node->GetChild(i))
            stream_->WriteTextValue(child->NameWithPrefix());
    }
    stream_->EndWriteField();
    return true;
}

// ---- Node fields -----------------------------------------------------------------------------

void Fbx5FileWriter::WriteHiddenAndShading(FbxNode* node)
{
    // The field appears for hidden nodes only; a visible node is told by its absence.
    if (!node->GetVisibility())
        stream_->WriteStringField(fbx5::kHidden, fbx5::kTrue);
    static const char kShadingLetters[] = {'W', 'F', 'Y', 'T', 'U'};
    // Modes 1 to 5 index the letters from zero, so mode 3 writes 'Y'. Mode 0 and anything out of
    // range write no shading field, which also keeps the index inside the table.
    const int32_t shading = node->GetShadingMode();
    if (shading >= 1 && shading <= 5)
        stream_->WriteCharField(fbx5::kShading, kShadingLetters[shading - 1]);
}

// The field is written for every node. A mode other than the two culling ones falls back to the
// "off" text.
void Fbx5FileWriter::WriteCulling(FbxNode* node)
{
    const char* culling = fbx5::kCullingOff;
    if (node->cullingMode == FbxNode::kCullingOnCCW)
        culling = fbx5::kCullingOnCCW;
    else if (node->cullingMode == FbxNode::kCullingOnCW)
        culling = fbx5::kCullingOnCW;
    stream_->WriteStringField(fbx5::kCulling, culling);
}

// ---- Pivot set and limits -------------------------------------------------------------------

namespace {

FbxVec4 Point(const FbxDouble3& d)
{
    return FbxVec4(d[0], d[1], d[2]);
}

// An exact test, without tolerance: a property that holds even a tiny value counts as set by the
// program.
bool NonZero(const FbxDouble3& d)
{
    return d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0;
}

bool NonZeroXYZ(const FbxVec4& v)
{
    return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0;
}

// Gathers the properties of one limit kind, so that translation, rotation and scaling can share
// LoadLimits. It holds references and pointers into the node and copies nothing, so it must not
// outlive the node.
struct LimitProperties {
    const FbxMemberPropertyT<bool>& active;
    // LoadLimits relies on this order: entries 0 to 2 go to the minimum flags, 3 to 5 to the
    // maximum flags.
    const FbxMemberPropertyT<bool>* flags[6]; // min X, Y, Z, max X, Y, Z
    const FbxMemberPropertyT<FbxDouble3>& minimum;
    const FbxMemberPropertyT<FbxDouble3>& maximum;
};

void LoadLimits(FbxLimitsRecord& record, const LimitProperties& p)
{
    // Starts from an empty record, so that nothing but the values of these properties is left in
    // it.
    record.Clear();
    record.SetActive(p.active.Get());
    record.SetMinActive(p.flags[0]->Get(), p.flags[1]->Get(), p.flags[2]->Get());
    record.SetMaxActive(p.flags[3]->Get(), p.flags[4]->Get(), p.flags[5]->Get());
    record.SetMin(Point(p.minimum.Get()));
    record.SetMax(Point(p.maximum.Get()));
}

} // namespace

// Settles which values stand for the node's pivots and limits, since they can live in the
// properties or in the source pivot set and the transform's limit records. WriteLimits,
// WritePivots and RotationForWrite all ask here and so agree on the answer. The result is a fresh
// copy each time, and the node isn't changed.
Fbx5NodeRecords Fbx5FileWriter::NodeRecords(const FbxNode* node)
{
    Fbx5NodeRecords r;
    // One choice for the whole group: a single nonzero vector or a nonzero rotation order switches
    // every pivot value to the properties. With only a rotation order of 2 set, the offsets and
    // pivots come from the properties too, as zeros, and the source pivot set isn't consulted. The
    // flag rotationSpaceForLimitOnly alone doesn't cause the switch.
    const bool pivotProperties = NonZero(node->rotationOffset.Get()) || NonZero(node->rotationPivot.Get()) ||
                                 NonZero(node->scalingPivot.Get()) || NonZero(node->preRotation.Get()) ||
                                 NonZero(node->postRotation.Get()) || node->rotationOrder.Get() != 0;
    if (pivotProperties) {
        r.rotationOffset = Point(node->rotationOffset.Get());
        r.rotationPivot = Point(node->rotationPivot.Get());
        r.scalingPivot = Point(node->scalingPivot.Get());
        r.preRotation = Point(node->preRotation.Get());
        r.postRotation = Point(node->postRotation.Get());
        r.rotationOrder = node->rotationOrder.Get();
        r.rotationSpaceForLimitOnly = node->rotationSpaceForLimitOnly.Get();
    } else {
        r.rotationOffset = node->GetRotationOffset(FbxNode::kSourcePivot);
        r.rotationPivot = node->GetRotationPivot(FbxNode::kSourcePivot);
        r.scalingPivot = node->GetScalingPivot(FbxNode::kSourcePivot);
        r.preRotation = node->GetPreRotation(FbxNode::kSourcePivot);
        r.postRotation = node->GetPostRotation(FbxNode::kSourcePivot);
        node->GetRotationOrder(FbxNode::kSourcePivot, r.rotationOrder);
        r.rotationSpaceForLimitOnly = node->GetUseRotationSpaceForLimitOnly(FbxNode::kSourcePivot);
    }
    // The order translation, rotation, scaling is shared with the records array below and with the
    // index of r.limits; all three must change together.
    const LimitProperties kinds[3] = {
        {node->translationActive,
         {&node->translationMinX, &node->translationMinY, &node->translationMinZ, &node->translationMaxX,
          &node->translationMaxY, &node->translationMaxZ},
         node->translationMin,
         node->translationMax},
        {node->rotationActive,
         {&node->rotationMinX, &node->rotationMinY, &node->rotationMinZ, &node->rotationMaxX, &node->rotationMaxY,
          &node->rotationMaxZ},
         node->rotationMin,
         node->rotationMax},
        {node->scalingActive,
         {&node->scalingMinX, &node->scalingMinY, &node->scalingMinZ, &node->scalingMaxX, &node->scalingMaxY,
          &node->scalingMaxZ},
         node->scalingMin,
         node->scalingMax},
    };
    const FbxTransform& transform = node->GetTransform();
    const FbxLimitsRecord* records[3] = {&transform.GetTranslationLimits(), &transform.GetRotationLimits(),
                                         &transform.GetScalingLimits()};
    // Unlike the pivots, limits are chosen kind by kind. With only rotationActive set, the
    // rotation limits come from the properties, while translation and scaling are copied from the
    // transform.
    for (int32_t k = 0; k < 3; ++k) {
        if (kinds[k].active.Get())
            LoadLimits(r.limits[k], kinds[k]);
        else
            r.limits[k].Assign(*records[k]);
    }
    return r;
}

void Fbx5FileWriter::WriteLimits(FbxNode* node)
{
    // These four tables are indexed by kind (0 translation, 1 rotation, 2 scaling) or by axis, in
    // step with records.limits.
    static const char kKinds[] = {'T', 'R', 'S'};
    static const char kAxes[] = {'X', 'Y', 'Z'};
    static const char* const kAutoNames[] = {fbx5::kTAuto, fbx5::kRAuto, fbx5::kSAuto};
    static const char* const kEnableNames[] = {fbx5::kTEnable, fbx5::kREnable, fbx5::kSEnable};

    const Fbx5NodeRecords records = NodeRecords(node);
    bool active[3];
    for (int32_t k = 0; k < 3; ++k)
        active[k] = records.limits[k].GetActive();
    const int32_t order = records.rotationOrder;

    // A per-axis row: name = kind letter + axis letter + ending, written where the component
    // differs from its kind's neutral value.
    auto axisRow = [&](int32_t kind, const FbxVec4& value, const char* ending) {
        // Scaling rests at 1, the other kinds at 0. A scaling minimum of (1, 0.5, 1) therefore
        // gives one row, named "SY" plus the ending, with 0.5; a translation minimum of (0, 0, 0)
        // gives none.
        const double neutral = kind == LimitsUtility::kScaling ? 1.0 : 0.0;
        for (int c = 0; c < 3; ++c) {
            if (value[c] == neutral)
                continue;
            std::string name(1, kKinds[kind]);
            name += kAxes[c];
            name += ending;
            stream_->WriteDoubleField(name.c_str(), value[c]);
        }
    };

    stream_->BeginWriteField(fbx5::kLimits);
    stream_->BeginWriteBlock();
    // The "auto" field is the inverse of the limit's state: 0 for an active kind, 1 for an
    // inactive one. It is written for all three kinds, whereas the rows after it concern active
    // kinds only.
    for (int32_t k = 0; k < 3; ++k)
        stream_->WriteIntField(kAutoNames[k], active[k] ? 0 : 1);
    for (int32_t k = 0; k < 3; ++k) {
        // One flag serves the whole kind, whichever of its axes or ends is limited. An active kind
        // without any such limit still gets the field, with 0.
        if (active[k])
            stream_->WriteIntField(kEnableNames[k], records.limits[k].GetAnyMinMax() ? 1 : 0);
    }
    // Defaults: the translation and scaling minimum, the pre-rotation.
    if (active[0])
        axisRow(0, records.limits[LimitsUtility::kTranslation].GetMin(), fbx5::kDefaultEnding);
    // Rotation departs from the other two kinds here: its default row carries the pre-rotation,
    // not the minimum, which has its own row further down.
    if (active[1])
        axisRow(1, records.preRotation, fbx5::kDefaultEnding);
    if (active[2])
        axisRow(2, records.limits[LimitsUtility::kScaling].GetMin(), fbx5::kDefaultEnding);
    // All minimum rows come before all maximum rows, each group in the order T, R, S. For
    // translation and scaling the minimum thus appears twice, here and as the default.
    for (int32_t k = 0; k < 3; ++k) {
        if (active[k])
            axisRow(k, records.limits[k].GetMin(), fbx5::kMinEnding);
    }
    for (int32_t k = 0; k < 3; ++k) {
        if (active[k])
            axisRow(k, records.limits[k].GetMax(), fbx5::kMaxEnding);
    }
    // The spheric order has no other record: its "RType" goes with any rotation limits.
    if (order == kSphericXYZ)
        stream_->WriteIntField(fbx5::kRType, 0);
    // The clamp type needs both active rotation limits and the spheric order, while the "RType"
    // above depends on the order alone. The post-rotation goes out as the axis rows, again without
    // its zero components.
    if (active[1]) {
        if (order == kSphericXYZ)
            stream_->WriteIntField(fbx5::kRClampType, 1);
        axisRow(1, records.postRotation, fbx5::kAxisEnding);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// Writes up to two sets of equal form. The source set takes its values from NodeRecords, so values
// set as properties show up in it; the destination set is read straight from the node's pivot set.
void Fbx5FileWriter::WritePivots(FbxNode* node)
{
    const Fbx5NodeRecords records = NodeRecords(node);
    // Pointers only, to avoid copying ten vectors. They point into the local records and the
    // node's destination set, both of which last to the end of this method.
    struct SetValues {
        const FbxVec4* offset;
        const FbxVec4* pivot;
        const FbxVec4* pre;
        const FbxVec4* post;
        const FbxVec4* scaling;
        bool active;
    };
    const FbxPivotSet& destination = *node->GetPivotSet(FbxNode::kDestinationPivot);
    // The states start as inactive, so each has a defined value before GetPivotState fills it in.
    int32_t states[2] = {FbxPivotSet::kInactive, FbxPivotSet::kInactive};
    node->GetPivotState(FbxNode::kSourcePivot, states[0]);
    node->GetPivotState(FbxNode::kDestinationPivot, states[1]);
    const SetValues sets[2] = {
        {&records.rotationOffset, &records.rotationPivot, &records.preRotation, &records.postRotation,
         &records.scalingPivot, states[0] == FbxPivotSet::kActive},
        {&destination.Get(FbxPivotSet::kRotationOffset), &destination.Get(FbxPivotSet::kRotationPivot),
         &destination.Get(FbxPivotSet::kPreRotation), &destination.Get(FbxPivotSet::kPostRotation),
         &destination.Get(FbxPivotSet::kScalingPivot), states[1] == FbxPivotSet::kActive},
    };
    bool written[2];
    for (int32_t i = 0; i < 2; ++i) {
        const SetValues& v = sets[i];
        // An inactive set that still holds values is kept, with its enabled field at 0, so the
        // numbers aren't lost. Only a set that is both inactive and all zero is dropped, and when
        // both are, the whole "Pivots" record is left out.
        written[i] = v.active || NonZeroXYZ(*v.offset) || NonZeroXYZ(*v.pivot) || NonZeroXYZ(*v.pre) ||
                     NonZeroXYZ(*v.post) || NonZeroXYZ(*v.scaling);
    }
    if (!written[0] && !written[1])
        return;
    static const char* const kSetNames[2] = {fbx5::kPackage, fbx5::kFile};
    stream_->BeginWriteField(fbx5::kPivots);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx5::kVersion, fbx5::kPivotsVersion);
    for (int32_t i = 0; i < 2; ++i) {
        if (!written[i])
            continue;
        const SetValues& v = sets[i];
        stream_->BeginWriteField(kSetNames[i]);
        stream_->BeginWriteBlock();
        stream_->WriteIntField(fbx5::kPivotEnabled, v.active ? 1 : 0);
        WriteDouble3(*stream_, fbx5::kTranslationOffset, (*v.offset)[0], (*v.offset)[1], (*v.offset)[2]);
        WriteDouble3(*stream_, fbx5::kRotationPivot, (*v.pivot)[0], (*v.pivot)[1], (*v.pivot)[2]);
        WriteDouble3(*stream_, fbx5::kPreRotation, (*v.pre)[0], (*v.pre)[1], (*v.pre)[2]);
        WriteDouble3(*stream_, fbx5::kPostRotation, (*v.post)[0], (*v.post)[1], (*v.post)[2]);
        WriteDouble3(*stream_, fbx5::kScalingPivot, (*v.scaling)[0], (*v.scaling)[1], (*v.scaling)[2]);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// Decides how the local rotation can be written as XYZ angles. AsIs means there is nothing to
// convert, OrderLost that curves stand in the way, and AsXYZ that the converted angles are in the
// output argument, which the other two results leave untouched. WriteObjectAnimation swaps the
// angles into the take's curve node only on AsXYZ.
Fbx5FileWriter::RotationWrite Fbx5FileWriter::RotationForWrite(FbxNode* node, FbxVec4& rotation)
{
    const Fbx5NodeRecords records = NodeRecords(node);
    const int32_t order = records.rotationOrder;
    // The order turns the node only in its rotation space: elsewhere the angles are XYZ already.
    if (order <= 0 || order >= FbxRotationOrder::kEulerOrderCount ||
        !records.limits[LimitsUtility::kRotation].GetActive() || records.rotationSpaceForLimitOnly)
        return RotationWrite::AsIs;
    // Any curve on the rotation, keyed or not, keeps the angles as they are: converting the
    // value alone would leave the curves in the other order.
    const FbxPropertyRef property = node->lclRotation.Ref();
    const FbxObjectFilter curveNodes = FbxObjectFilter::ByClass(FbxAnimCurveNode::ClassId);
    for (int32_t i = 0, n = property.SourceObjectCount(curveNodes); i < n; ++i) {
        const auto* curveNode = static_cast<const FbxAnimCurveNode*>(property.SourceObjectAt(curveNodes, i));
        // An empty entry counts as having no channels and is passed over. One curve on one channel
        // is enough to stop the conversion.
        for (int32_t c = 0, channels = curveNode ? curveNode->GetChannelCount() : 0; c < channels; ++c) {
            if (curveNode->GetCurveCount(c) > 0)
                return RotationWrite::OrderLost;
        }
    }
    const FbxDouble3 angles = node->lclRotation.Get();
    // Goes through a matrix: the angles are applied in the node's own order and read back in order
    // 0, XYZ. The orientation stays the same though the three numbers may change; a turn about one
    // axis, such as (90, 0, 0), doesn't depend on the order.
    FbxAffineMatrix44 m;
    FbxRotationOrder(order).EulerToMatrix(m, FbxVec4(angles[0], angles[1], angles[2], 0.0));
    rotation = FbxRotationOrder(0).MatrixToEuler(m);
    return RotationWrite::AsXYZ;
}

void Fbx5FileWriter::WriteLookAt(FbxNode* node)
{
    // The two target rotations only mean something with a target, so they are written inside this
    // branch, and only where they differ from zero by more than 1e-6.
    if (FbxNode* target = node->GetLookAtNode()) {
        WritePrefixedName(*stream_, fbx5::kLookAtModel, target);
        const FbxVec4 post = node->GetPostTargetRotation();
        if (!IsZeroVector(post))
            WriteDouble3(*stream_, fbx5::kPostTargetRotation, post[0], post[1], post[2]);
        const FbxVec4 up = node->GetUpTargetRotation();
        if (!IsZeroVector(up))
            WriteDouble3(*stream_, fbx5::kUpTargetRotation, up[0], up[1], up[2]);
    }
    // The up-vector node stands on its own and is written even when the node has no look-at
    // target.
    if (FbxNode* upNode = node->GetUpVectorNode())
        WritePrefixedName(*stream_, fbx5::kUpVectorModel, upNode);
}

// ---- Node attributes -------------------------------------------------------------------------

bool Fbx5FileWriter::WritesAttributeRecord(const FbxNodeAttribute* attribute)
{
    // Answers whether WriteNodeAttribute gives this attribute a record of its own or falls back to
    // the null form. The two switches have to stay in step: a kind added to one belongs in the
    // other as well.
    if (!attribute)
        return false;
    switch (attribute->GetAttributeType()) {
    case FbxAttributeNull:
    case FbxAttributeMarker:
    case FbxAttributeSkeleton:
    case FbxAttributeCamera:
    case FbxAttributeCameraSwitcher:
    case FbxAttributeLight:
    case FbxAttributeOpticalReference:
        return true;
    case FbxAttributeMesh:
    case FbxAttributeNurbs:
    case FbxAttributePatch:
        return GetOption(kOptModel, true);
    default:
        return false;
    }
}

// Returns the attribute whose channels match the record that was written. Where WriteNodeAttribute
// writes the null form, a plain null takes the attribute's place, so the result doesn't describe a
// kind the file lacks.
FbxNodeAttribute* Fbx5FileWriter::ChannelAttribute(FbxNode* node)
{
    FbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (WritesAttributeRecord(attribute))
        return attribute;
    // Created on first need and then shared by every node that lacks a record of its own, so
    // callers must not store anything node-specific in it.
    if (!nullStandIn_)
        nullStandIn_ = FbxNull::Create(&GetManager(), "");
    return nullStandIn_;
}

void Fbx5FileWriter::WriteNodeAttribute(FbxNode* node)
{
    FbxNodeAttribute* attribute = node->GetNodeAttribute();
    // A node without an attribute is still given a type, with the default null size.
    if (!attribute) {
        WriteNull(nullptr);
        return;
    }
    const bool full = GetOption(kOptModel, true);
    switch (attribute->GetAttributeType()) {
    case FbxAttributeNull:
        WriteNull(node->GetNull());
        break;
    case FbxAttributeMarker:
        WriteMarker(node);
        break;
    case FbxAttributeSkeleton:
        (void)WriteSkeleton(static_cast<FbxSkeleton*>(attribute));
        break;
    case FbxAttributeMesh:
    case FbxAttributeNurbs:
    case FbxAttributePatch:
        // Geometry only with the model option; else the null form.
        if (!full)
            WriteNull(nullptr);
        else if (attribute->GetAttributeType() == FbxAttributeMesh)
            (void)WriteMesh(static_cast<FbxMesh*>(attribute));
        else if (attribute->GetAttributeType() == FbxAttributeNurbs)
            (void)WriteNurbs(static_cast<FbxNurbs*>(attribute));
        else
            (void)WritePatch(static_cast<FbxPatch*>(attribute));
        break;
    case FbxAttributeCamera:
        (void)WriteCamera(static_cast<FbxCamera*>(attribute), false);
        break;
    case FbxAttributeCameraSwitcher:
        // The type the reader makes the switcher from; without it the model would read as a mesh.
        stream_->WriteStringField(fbx5::kType, fbx5::kCameraSwitcherType);
        WriteCameraSwitcher(static_cast<FbxCameraSwitcher*>(attribute));
        break;
    case FbxAttributeLight:
        WriteLight(static_cast<FbxLight*>(attribute));
        break;
    case FbxAttributeOpticalReference:
        WriteOptical();
        break;
    default:
        // Stereo cameras, NURBS surfaces and curves, lines, LOD groups and every later kind have
        // no record of their own: the null form, so that the model does not read back as an
        // empty mesh (a model without "Type" is a mesh).
        WriteNull(nullptr);
        break;
    }
}

void Fbx5FileWriter::WriteNull(FbxNull* null)
{
    stream_->WriteStringField(fbx5::kType, fbx5::kNull);
    stream_->WriteStringField(fbx5::kTypeFlags, fbx5::kNull);
    // Without a null object the size is the constant default; that covers missing attributes,
    // unsupported kinds and geometry switched off by the option.
    WriteSizeProperties(*stream_, null ? null->FindProperty(fbx5::kSize).GetDouble() : fbx5::kNullSize, nullptr);
}

void Fbx5FileWriter::WriteMarker(FbxNode* node)
{
    FbxMarker* marker = node->GetMarker();
    if (!marker)
        return;
    static const char* const kTypes[] = {fbx5::kMarker, fbx5::kOpticalMarker, fbx5::kFKEffector, fbx5::kIKEffector};
    // The table follows the numeric marker types 0 to 3. Any other number leaves "Type" out, while
    // the type flags and the remaining fields are still written.
    const int32_t type = marker->GetType();
    if (type >= 0 && type < 4)
        stream_->WriteStringField(fbx5::kType, kTypes[type]);
    stream_->WriteStringField(fbx5::kTypeFlags, fbx5::kMarker);

    // Read once and used for both the property block and the channel group at the end, so that the
    // two always agree.
    const FbxDouble3 color = marker->FindProperty(fbx5::kColor).GetVector3();
    stream_->BeginWriteField(fbx5::kProperties);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx5::kVersion, fbx5::kAttributePropertiesVersion);
    stream_->WriteIntField(fbx5::kLook, marker->look.Get());
    stream_->WriteDoubleField(fbx5::kSize, marker->size.Get());
    stream_->WriteDoubleValuesField(fbx5::kColor, color.data, 3);
    stream_->WriteIntField(fbx5::kShowLabel, marker->showLabel.Get() ? 1 : 0);
    stream_->EndWriteBlock();
    stream_->EndWriteField();

    // The reach values belong to IK effectors alone. Each is written as a plain number only if the
    // node has no animated property of that type, and the two are decided separately.
    if (type == FbxMarker::eEffectorIK) {
        if (!HasAnimatedPropertyOfType(node, "IK Reach Translation"))
            stream_->WriteDoubleField(fbx5::kIKReachTranslation, marker->GetIKReachTranslation());
        if (!HasAnimatedPropertyOfType(node, "IK Reach Rotation"))
            stream_->WriteDoubleField(fbx5::kIKReachRotation, marker->GetIKReachRotation());
    }

    // The colour as a channel group, one default per component.
    static const char* const kComponents[] = {"X", "Y", "Z"};
    stream_->BeginWriteField(fbx5::kChannel);
    stream_->WriteStringValue(fbx5::kColor);
    stream_->BeginWriteBlock();
    // Each component is a nested channel with its default and no keys: a colour of (1, 0.5, 0)
    // gives X with 1, Y with 0.5 and Z with 0.
    for (int c = 0; c < 3; ++c) {
        stream_->BeginWriteField(fbx5::kChannel);
        stream_->WriteStringValue(kComponents[c]);
        stream_->BeginWriteBlock();
        stream_->WriteDoubleField(fbx5::kDefault, color.data[c]);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

void Fbx5FileWriter::WriteSkeletonRoot(FbxSkeleton* skeleton)
{
    stream_->WriteStringField(fbx5::kType, fbx5::kRoot);
    // Opened by hand because the field takes three values in a row, where WriteStringField writes
    // one.
    stream_->BeginWriteField(fbx5::kTypeFlags);
    stream_->WriteStringValue(fbx5::kNull);
    stream_->WriteStringValue(fbx5::kSkeleton);
    stream_->WriteStringValue(fbx5::kRoot);
    stream_->EndWriteField();
    WriteSizeProperties(*stream_, skeleton->size.Get(), nullptr);
}

void Fbx5FileWriter::WriteSkeletonLimb(FbxSkeleton* skeleton)
{
    stream_->WriteStringField(fbx5::kType, fbx5::kLimb);
    stream_->WriteStringField(fbx5::kTypeFlags, fbx5::kSkeleton);
    // The length is what sets this form apart; WriteSkeletonLimbNode writes the same size and
    // colour without it.
    stream_->WriteDoubleField(fbx5::kLimbLength, skeleton->limbLength.Get());
    const FbxColor color = skeleton->GetLimbNodeColor();
    WriteSizeProperties(*stream_, skeleton->size.Get(), &color);
}

void Fbx5FileWriter::WriteSkeletonLimbNode(FbxSkeleton* skeleton)
{
    stream_->WriteStringField(fbx5::kType, fbx5::kLimbNode);
    stream_->WriteStringField(fbx5::kTypeFlags, fbx5::kSkeleton);
    const FbxColor color = skeleton->GetLimbNodeColor();
    WriteSizeProperties(*stream_, skeleton->size.Get(), &color);
}

void Fbx5FileWriter::WriteOptical()
{
    // The optical reference has its own type but shares the marker's type flags, and it gets no
    // property block.
    stream_->WriteStringField(fbx5::kType, fbx5::kOptical);
    stream_->WriteStringField(fbx5::kTypeFlags, fbx5::kMarker);
}

void Fbx5FileWriter::WriteLight(FbxLight* light)
{
    stream_->WriteStringField(fbx5::kType, fbx5::kLight);
    stream_->WriteStringField(fbx5::kTypeFlags, fbx5::kLight);
    stream_->WriteIntField(fbx5::kGeometryVersion, fbx5::kLightGeometryVersion);
    stream_->WriteIntField(fbx5::kLightTypeVersion, fbx5::kLightTypeVersionValue);
    // The light's values are looked up by property name, so these strings must match the names the
    // light declares. The cone angle of the file is the light's outer angle.
    stream_->WriteIntField(fbx5::kLightType, light->FindProperty("LightType").GetInteger());
    stream_->WriteIntField(fbx5::kCastLight, light->FindProperty("CastLightOnObject").GetBool() ? 1 : 0);
    WriteVectorProperty(*stream_, fbx5::kColor, light->FindProperty("Color"));
    stream_->WriteDoubleField(fbx5::kIntensity, light->FindProperty("Intensity").GetDouble());
    stream_->WriteDoubleField(fbx5::kConeAngle, light->FindProperty("OuterAngle").GetDouble());
    stream_->WriteDoubleField(fbx5::kFog, light->FindProperty("Fog").GetDouble());
}

void Fbx5FileWriter::WriteCameraSwitcher(FbxCameraSwitcher* switcher)
{
    // WriteNodeAttribute has already written the "Type" field, so only the remaining fields follow
    // here.
    stream_->WriteStringField(fbx5::kAnimationMode, fbx5::kGlobal);
    stream_->WriteIntField(fbx5::kVersion, 100);
    stream_->WriteStringField(fbx5::kName, fbx5::kCameraSwitcherName);
    stream_->WriteIntField(fbx5::kCameraId, switcher->GetDefaultCameraIndex());
    // A fixed number where older files kept the name.
    stream_->WriteIntField(fbx5::kCameraName, 100);
}

// ---- "Properties" ----------------------------------------------------------------------------

namespace {

// Writes one field named after the property, with its values in the form the type calls for. A
// type not listed still gives a field, but an empty one.
void WritePropertyRecord(FbxFieldStream& stream, const FbxPropertyRef& p)
{
    stream.BeginWriteField(p.GetNameCStr());
    switch (p.GetValueType()) {
    case FbxValueType::Bool: stream.WriteIntValue(p.GetBool() ? 1 : 0); break;
    case FbxValueType::Integer:
    case FbxValueType::Enum: stream.WriteIntValue(p.GetInteger()); break;
    case FbxValueType::Float: stream.WriteFloatValue(p.GetFloat()); break;
    case FbxValueType::Number: stream.WriteDoubleValue(p.GetDouble()); break;
    case FbxValueType::Vector: {
        const FbxDouble3 v = p.GetVector3();
        stream.WriteDoubleValues(v.data, 3);
        break;
    }
    case FbxValueType::Vector4: {
        const FbxDouble4 v = p.GetVector4();
        stream.WriteDoubleValues(v.data, 4);
        break;
    }
    case FbxValueType::Matrix: {
        const FbxDouble4x4 m = p.GetMatrix();
        // Four calls, one per row, add up to 16 numbers in a single field, row after row.
        for (const FbxDouble4& row : m.rows)
            stream.WriteDoubleValues(row.data, 4);
        break;
    }
    case FbxValueType::KString: stream.WriteTextValue(p.GetString()); break;
    case FbxValueType::Time: stream.WriteTimeValue(p.GetTime()); break;
    case FbxValueType::Distance: {
        // Two values go into the field: the amount, in the distance's own unit and without
        // conversion, then the unit's name.
        const FbxDistance d = p.GetDistance();
        stream.WriteFloatValue(d.GetValue());
        stream.WriteStringValue(d.GetUnitName());
        break;
    }
    default: break;
    }
    stream.EndWriteField();
}

void WriteStaticProperties(FbxFieldStream& stream, const FbxObject* object)
{
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        // The flag decides, not the presence of curves: a property that can be animated is left
        // out here even when nothing animates it.
        if (!p.GetFlag(FbxPropertyFlags::FlagAnimatable))
            WritePropertyRecord(stream, p);
    }
}

} // namespace

// Takes any object, but for a node the block also carries the static properties of its first
// attribute. They follow the node's own directly, with nothing in between to mark where they
// begin.
bool Fbx5FileWriter::WriteProperties(FbxObject* object)
{
    stream_->BeginWriteField(fbx5::kProperties);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx5::kVersion, fbx5::kAttributePropertiesVersion);
    WriteStaticProperties(*stream_, object);
    if (object->Is<FbxNode>()) {
        FbxNodeAttribute* attribute = static_cast<FbxNode*>(object)->GetNodeAttributeByIndex(0);
        if (attribute && attribute != static_cast<FbxObject*>(object))
            WriteStaticProperties(*stream_, attribute);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
