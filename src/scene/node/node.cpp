/*
 * Implements the scene node: its place in the hierarchy, the attributes, materials and targets
 * linked to it, and its transform settings. Parents, children, attributes and materials are
 * connections rather than stored pointers, and look-ups filter them by class. Pivot settings exist
 * as properties, as pivot sets and in the FbxTransform record; the setters for set 0 keep set and
 * record in step, while UpdatePivotsFromProperties and UpdatePropertiesFromPivots have to be
 * called to carry values from and to the properties. Transform edits call InvalidateEvaluation, so
 * that the evaluator behind the Evaluate methods computes afresh.
 */
#include "scene/node/node.h"

#include "foundation/quaternion.h"
#include "foundation/text_list.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/character.h"
#include "scene/deformation/pose.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/node/cached_effect.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/node_attribute.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <cstring>
#include <new>

FBX_OBJECT_IMPLEMENT(FbxNode);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;

constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
// Local translation, rotation, scaling and visibility use this combination; the remaining rows are
// plain class members.
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// The node's properties in creation order: the order of ids, of enumeration and of files.
const FbxPropertyRow kNodeRows[FbxNode::kPropertyCount] = {
    {"QuaternionInterpolate", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, "OFF|Classic|Auto|Slerp|Squad"},
    {"RotationOffset", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"RotationPivot", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"ScalingOffset", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"ScalingPivot", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"TranslationActive", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"TranslationMin", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"TranslationMax", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"TranslationMinX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"TranslationMinY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"TranslationMinZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"TranslationMaxX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"TranslationMaxY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"TranslationMaxZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationOrder", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember,
     "Euler XYZ|Euler XZY|Euler YZX|Euler YXZ|Euler ZXY|Euler ZYX|Spheric XYZ"},
    {"RotationSpaceForLimitOnly", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationStiffnessX", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"RotationStiffnessY", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"RotationStiffnessZ", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"AxisLen", -1, Type::Number, Kind::Number, {10.0}, nullptr, kMember, nullptr},
    {"PreRotation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"PostRotation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"RotationActive", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationMin", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"RotationMax", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"RotationMinX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationMinY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationMinZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationMaxX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationMaxY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"RotationMaxZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"InheritType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, "RrSs|RSrs|Rrs"},
    {"ScalingActive", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ScalingMin", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"ScalingMax", -1, Type::Vector, Kind::Vector, {1, 1, 1}, nullptr, kMember, nullptr},
    {"ScalingMinX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ScalingMinY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ScalingMinZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ScalingMaxX", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ScalingMaxY", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ScalingMaxZ", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"GeometricTranslation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"GeometricRotation", -1, Type::Vector, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"GeometricScaling", -1, Type::Vector, Kind::Vector, {1, 1, 1}, nullptr, kMember, nullptr},
    {"MinDampRangeX", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MinDampRangeY", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MinDampRangeZ", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MaxDampRangeX", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MaxDampRangeY", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MaxDampRangeZ", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MinDampStrengthX", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MinDampStrengthY", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MinDampStrengthZ", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MaxDampStrengthX", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MaxDampStrengthY", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"MaxDampStrengthZ", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"PreferedAngleX", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"PreferedAngleY", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"PreferedAngleZ", -1, Type::Number, Kind::Number, {0}, nullptr, kMember, nullptr},
    {"LookAtProperty", -1, Type::Object, Kind::None, {0}, nullptr, kMember, nullptr},
    {"UpVectorProperty", -1, Type::Object, Kind::None, {0}, nullptr, kMember, nullptr},
    {"Show", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"NegativePercentShapeSupport", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"DefaultAttributeIndex", -1, Type::Integer, Kind::Integer, {-1}, nullptr, kMember, nullptr},
    {"Freeze", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"LODBox", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"Lcl Translation", -1, Type::LclTranslation, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {"Lcl Rotation", -1, Type::LclRotation, Kind::Vector, {0, 0, 0}, nullptr, kAnimatable, nullptr},
    {"Lcl Scaling", -1, Type::LclScaling, Kind::Vector, {1, 1, 1}, nullptr, kAnimatable, nullptr},
    {"Visibility", -1, Type::Visibility, Kind::Number, {1.0}, nullptr, kAnimatable, nullptr},
    {"Visibility Inheritance", -1, Type::VisibilityInheritance, Kind::Bool, {1}, nullptr, kMember, nullptr},
};

// Attribute type codes.
enum AttributeCode : int32_t {
    // These values are compared with what GetAttributeType answers, so they cannot be renumbered
    // here alone. The value 12 has no name in this list.
    kCodeNull = 1,
    kCodeMarker = 2,
    kCodeSkeleton = 3,
    kCodeMesh = 4,
    kCodeNurbs = 5,
    kCodePatch = 6,
    kCodeCamera = 7,
    kCodeCameraStereo = 8,
    kCodeCameraSwitcher = 9,
    kCodeLight = 10,
    kCodeOpticalReference = 11,
    kCodeNurbsCurve = 13,
    kCodeTrimNurbsSurface = 14,
    kCodeBoundary = 15,
    kCodeNurbsSurface = 16,
    kCodeShape = 17,
    kCodeLodGroup = 18,
    kCodeSubDiv = 19,
    kCodeCachedEffect = 20,
    kCodeLine = 21,
};

// The attribute classes and their codes, most derived first.
struct AttributeClassCode {
    // Kept as a pointer, because class records are registered again by new managers and a copy
    // could go stale.
    const FbxClassId* classId;
    int32_t code;
};
// Order matters to AttributeType, which takes the first class that fits. With FbxCamera ahead of
// FbxCameraStereo, a stereo camera placed by its class would be given code 7 instead of 8.
const AttributeClassCode kAttributeCodes[] = {
    {&FbxCameraStereo::ClassId, kCodeCameraStereo},
    {&FbxCamera::ClassId, kCodeCamera},
    {&FbxCameraSwitcher::ClassId, kCodeCameraSwitcher},
    {&FbxLight::ClassId, kCodeLight},
    {&FbxOpticalReference::ClassId, kCodeOpticalReference},
    {&FbxMarker::ClassId, kCodeMarker},
    {&FbxNull::ClassId, kCodeNull},
    {&FbxSkeleton::ClassId, kCodeSkeleton},
    {&FbxLODGroup::ClassId, kCodeLodGroup},
    {&FbxCachedEffect::ClassId, kCodeCachedEffect},
    {&FbxMesh::ClassId, kCodeMesh},
    {&FbxNurbs::ClassId, kCodeNurbs},
    {&FbxPatch::ClassId, kCodePatch},
    {&FbxNurbsCurve::ClassId, kCodeNurbsCurve},
    {&FbxTrimNurbsSurface::ClassId, kCodeTrimNurbsSurface},
    {&FbxBoundary::ClassId, kCodeBoundary},
    {&FbxNurbsSurface::ClassId, kCodeNurbsSurface},
    {&FbxShape::ClassId, kCodeShape},
    {&FbxSubDiv::ClassId, kCodeSubDiv},
    {&FbxLine::ClassId, kCodeLine},
};

// The attribute's own answer; classes that do not answer yet (0) are placed by their class.
int32_t AttributeType(const FbxNodeAttribute* attribute)
{
    // -1 means no attribute and 0 an attribute of an unlisted class; neither equals a code in the
    // enum, so comparisons against a wanted code fail for both.
    if (!attribute)
        return -1;
    if (int32_t code = attribute->GetAttributeType(); code != 0)
        return code;
    for (const AttributeClassCode& entry : kAttributeCodes)
        if (attribute->RuntimeIsA(*entry.classId))
            return entry.code;
    return 0;
}

// kCodeShape is left out, so a shape as the default attribute does not make GetGeometry answer.
bool IsGeometryCode(int32_t code)
{
    switch (code) {
    case kCodeMesh:
    case kCodeNurbs:
    case kCodePatch:
    case kCodeNurbsCurve:
    case kCodeTrimNurbsSurface:
    case kCodeBoundary:
    case kCodeNurbsSurface:
    case kCodeSubDiv:
    case kCodeLine:
        return true;
    default:
        return false;
    }
}

// Writes only when the value differs, so an unchanged value sends no change notice.
template <class T>
bool SetIfDifferent(const FbxPropertyT<T>& property, const T& value)
{
    // False stands for a property that is missing or refused the write. An equal value answers
    // true, because the property already holds what was asked for.
    if (!property.IsValid())
        return false;
    if (property.Get() == value)
        return true;
    return property.Set(value);
}
// Member properties get their own overload, which turns them into an FbxPropertyT handle and hands
// over to the check above.
template <class T>
bool SetIfDifferent(const FbxMemberPropertyT<T>& property, const T& value)
{
    return SetIfDifferent(static_cast<FbxPropertyT<T>>(property), value);
}

// Vector properties hold three numbers, so W is dropped and a change in W alone writes nothing.
bool SetVectorIfDifferent(const FbxPropertyT<FbxDouble3>& property, const FbxVec4& v)
{
    return SetIfDifferent(property, FbxDouble3{{v[0], v[1], v[2]}});
}

FbxVec4 ToPoint(const FbxDouble3& d) { return FbxVec4(d[0], d[1], d[2]); }
// W is 0, as the three values are independent settings per axis and not a position.
FbxVec4 ToTriplet(double x, double y, double z) { return FbxVec4(x, y, z, 0.0); }

// Exact comparison without tolerance, and W is ignored: (1, 2, 3, 0) equals (1, 2, 3, 1). A NaN
// component makes the answer false, even against itself.
bool SameXYZ(const FbxVec4& a, const FbxVec4& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// An object can be connected to things that are not nodes, so the destinations are searched in
// order and the first node counts. GetParent rests on this, which is why AddChild unlinks the
// former parent before linking the new one.
FbxNode* FirstNodeAmongDestinations(const FbxObject* object)
{
    int32_t count = object->DestinationObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* destination = object->DestinationObjectAt(i);
        if (destination && destination->Is<FbxNode>())
            return static_cast<FbxNode*>(destination);
    }
    return nullptr;
}

// Stops at the first child node instead of counting, as IsSelfOrAncestor just needs to know
// whether there is one.
bool HasChildNode(const FbxNode* node)
{
    int32_t count = node->SourceObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* source = node->SourceObjectAt(i);
        if (source && source->Is<FbxNode>())
            return true;
    }
    return false;
}

// True when following parents from start never ends (two pointers, no memory).
bool ParentChainLoops(const FbxNode* start)
{
    // fast moves two parents per round and slow one. In a loop of A and B started at A, slow and
    // fast stand at B and A after one round and both at A after two, which proves the loop.
    // Without a loop fast reaches the top and the answer is false.
    const FbxNode* slow = start;
    const FbxNode* fast = start;
    while (fast) {
        fast = fast->GetParent();
        if (!fast)
            return false;
        fast = fast->GetParent();
        // slow follows where fast has already been, so there is a node to step from here.
        slow = slow->GetParent();
        if (fast && fast == slow)
            return true;
    }
    return false;
}

// Depth-first walk, parents before children, children in index order, on an explicit stack.
// visit(node) returns false to stop the walk. The start node is visited too.
template <class Visit>
void WalkSubtree(FbxNode* start, Visit visit)
{
    // One level of the walk: the node and the index of its next source to look at, so the walk can
    // resume there after a child's subtree is done.
    struct Frame {
        FbxNode* node;
        int32_t next;
    };
    // No record of visited nodes is kept, so the hierarchy must be free of loops; AddChild refuses
    // a link that would close one.
    if (!start || !visit(start))
        return;
    FbxDynArray<Frame> stack;
    // The walk ends quietly when the stack cannot grow, in which case part of the subtree stays
    // unvisited.
    if (stack.Add(Frame{start, 0}) < 0)
        return;
    while (stack.GetCount() > 0) {
        // This reference points into the stack's storage. It is not used after the Add or RemoveAt
        // below, either of which may move or drop the frame.
        Frame& top = stack[stack.GetCount() - 1];
        FbxNode* node = top.node;
        // Read again in each round, so the bound follows sources that visit has added or removed.
        int32_t count = node->SourceObjectCount();
        FbxNode* child = nullptr;
        while (top.next < count && !child) {
            // The index also passes over sources that are not nodes, such as attributes and
            // materials. It moves on before the child is entered, so the same child is not found
            // again on return.
            FbxObject* source = node->SourceObjectAt(top.next++);
            if (source && source->Is<FbxNode>())
                child = static_cast<FbxNode*>(source);
        }
        if (!child) {
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        if (!visit(child))
            return;
        if (stack.Add(Frame{child, 0}) < 0)
            return;
    }
}

// Class records are re-registered by every new manager: never cache a filter across calls.
FbxObjectFilter NodeFilter() { return FbxObjectFilter::ByClass(FbxNode::ClassId); }

} // namespace

// --- Construction ------------------------------------------------------------------------------

FbxNode::FbxNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

FbxNode::~FbxNode()
{
    // The record belongs to this node alone; the shared default that other nodes read from is not
    // reached through transform_.
    FbxDelete(transform_);
}

namespace {

// Records of nodes at their defaults are never made; the shared default answers reads.
const FbxTransform& DefaultTransform()
{
    // Const, since one record answers for many nodes; a writer goes through GetTransform or
    // EditTransform to get the node its own.
    static const FbxTransform record;
    return record;
}

} // namespace

// Asking through a non-const node makes the record, even if the caller then writes nothing.
// Readers inside non-const methods therefore cast to const first, as UpdatePivotsFromProperties
// does.
FbxTransform& FbxNode::GetTransform()
{
    if (!transform_)
        transform_ = FbxNew<FbxTransform>();
    if (transform_)
        return *transform_;
    // Out of memory: callers still get a record to write to, cleared on each call so that values
    // meant for another node do not show through. What they write there does not reach the node.
    static FbxTransform scratch;
    scratch = FbxTransform();
    return scratch;
}

const FbxTransform& FbxNode::GetTransform() const { return transform_ ? *transform_ : DefaultTransform(); }

// Runs one change on the transform record and marks the evaluated state as out of date. The edit
// must work on the record it is handed and not keep a reference to it, as that record may be a
// temporary.
template <class Edit>
void FbxNode::EditTransform(const Edit& edit)
{
    InvalidateEvaluation();
    if (transform_) {
        edit(*transform_);
        return;
    }
    // A node without a record tries the change on a default one and keeps the result if some bits
    // differ. Setting the default inherit type on a fresh node thus allocates nothing, while
    // another type makes the record.
    FbxTransform record;
    edit(record);
    if (!record.SameBits(DefaultTransform()))
        transform_ = FbxNew<FbxTransform>(record);
}

namespace {

// The ids the node's properties have in the class template built last. A node instancing that
// template binds its members by id (after checking each name) instead of looking all of them
// up by name: that look-up was most of the cost of creating a node.
struct NodeTemplateIds {
    // Null while no complete template is known, which sends BindFromTemplate straight to its false
    // answer.
    const FbxPropertyTable* templateTable = nullptr;
    // Indexed like kNodeRows; -1 marks a property the template build did not supply.
    int32_t ids[FbxNode::kPropertyCount];
    // Compared with the names in the node's own table before an id is used, so an id that stands
    // for something else there is noticed.
    FbxPooledName names[FbxNode::kPropertyCount];
};
// One set of ids shared by the nodes, overwritten when a template is built; nodes of an earlier
// template take the slower path.
NodeTemplateIds gNodeTemplateIds;

bool BindFromTemplate(const FbxNode* node, FbxPropertyTable* table, FbxMemberProperty* const* slots)
{
    const NodeTemplateIds& known = gNodeTemplateIds;
    if (!table || !known.templateTable || table->GetParentTable() != known.templateTable)
        return false;
    // The check runs through the whole list before the first Bind. A mismatch at the last property
    // then leaves the members untouched, and ConstructProperties builds them the ordinary way.
    for (int32_t i = 0; i < FbxNode::kPropertyCount; ++i) {
        const int32_t id = known.ids[i];
        if (id < 0 || table->GetPooledName(id) != known.names[i])
            return false;
    }
    for (int32_t i = 0; i < FbxNode::kPropertyCount; ++i)
        slots[i]->Bind(node, FbxPropertyRef(table, known.ids[i]));
    return true;
}

// Records ids and names after a template build. One missing property clears templateTable, which
// turns the fast path off as a whole instead of letting it bind part of a node.
void RememberTemplate(const FbxPropertyTable* templateTable, const FbxPropertyRef* refs)
{
    NodeTemplateIds& known = gNodeTemplateIds;
    known.templateTable = templateTable;
    for (int32_t i = 0; i < FbxNode::kPropertyCount; ++i) {
        FbxPropertyTable* table = refs[i].GetTable();
        known.ids[i] = refs[i].IsValid() ? refs[i].GetId() : -1;
        known.names[i] = table ? table->GetPooledName(refs[i].GetId()) : FbxPooledName();
        if (known.ids[i] < 0 || known.names[i].IsNull())
            known.templateTable = nullptr;
    }
}

} // namespace

void FbxNode::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    // Has to list the members in the order of kNodeRows: entry i is bound to the property of row
    // i, so a swapped pair would connect two members to each other's properties.
    FbxMemberProperty* slots[kPropertyCount] = {
        &quaternionInterpolate, &rotationOffset, &rotationPivot, &scalingOffset, &scalingPivot,
        &translationActive, &translationMin, &translationMax, &translationMinX, &translationMinY,
        &translationMinZ, &translationMaxX, &translationMaxY, &translationMaxZ, &rotationOrder,
        &rotationSpaceForLimitOnly, &rotationStiffnessX, &rotationStiffnessY, &rotationStiffnessZ, &axisLen,
        &preRotation, &postRotation, &rotationActive, &rotationMin, &rotationMax,
        &rotationMinX, &rotationMinY, &rotationMinZ, &rotationMaxX, &rotationMaxY,
        &rotationMaxZ, &inheritType, &scalingActive, &scalingMin, &scalingMax,
        &scalingMinX, &scalingMinY, &scalingMinZ, &scalingMaxX, &scalingMaxY,
        &scalingMaxZ, &geometricTranslation, &geometricRotation, &geometricScaling, &minDampRangeX,
        &minDampRangeY, &minDampRangeZ, &maxDampRangeX, &maxDampRangeY, &maxDampRangeZ,
        &minDampStrengthX, &minDampStrengthY, &minDampStrengthZ, &maxDampStrengthX, &maxDampStrengthY,
        &maxDampStrengthZ, &preferedAngleX, &preferedAngleY, &preferedAngleZ, &lookAtProperty,
        &upVectorProperty, &show, &negativePercentShapeSupport, &defaultAttributeIndex, &freeze,
        &lodBox, &lclTranslation, &lclRotation, &lclScaling, &visibility,
        &visibilityInheritance,
    };
    FbxPropertyTable* table = RootProperty().GetTable();
    // A template build cannot use the remembered ids, because it is the step that produces them.
    if (!forTemplate && BindFromTemplate(this, table, slots))
        return;
    FbxPropertyRef refs[kPropertyCount];
    FbxBuildProperties(this, kNodeRows, kPropertyCount, forTemplate, refs);
    for (int32_t i = 0; i < kPropertyCount; ++i)
        slots[i]->Bind(this, refs[i]);
    // The parent table is what gets remembered, as BindFromTemplate compares it with the parent
    // table of a later node.
    if (forTemplate && table)
        RememberTemplate(table->GetParentTable(), refs);
}

void FbxNode::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    cullingMode = kCullingOff;
    legacyVersion = false;
    shadingMode_ = 0;
    // Without a source the pivots go back to defaults and the node is made visible; with one, both
    // are left alone here.
    if (!source) {
        ResetPivotSets();
        if (visibility.IsValid())
            visibility.Set(1.0);
    }
    shadingMode_ = 3;
}

FbxObject& FbxNode::Copy(const FbxObject& source)
{
    // Copying a node onto itself or from an object of another class changes nothing.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const FbxNode& other = static_cast<const FbxNode&>(source);
    postTargetRotation_ = other.postTargetRotation_;
    upTargetRotation_ = other.upTargetRotation_;
    if (visibility.IsValid()) {
        bool visible = other.visibility.IsValid() && other.visibility.Get() != 0.0; // NaN counts as visible
        visibility.Set(visible ? 1.0 : 0.0);
    }
    shadingMode_ = other.shadingMode_;
    // Both pivot sets are copied slot by slot through the setters, which for set 0 also write this
    // node's transform record.
    for (int32_t set = 0; set < 2; ++set) {
        SetRotationOffset(set, other.GetRotationOffset(set));
        SetRotationPivot(set, other.GetRotationPivot(set));
        SetPreRotation(set, other.GetPreRotation(set));
        SetPostRotation(set, other.GetPostRotation(set));
        SetScalingOffset(set, other.GetScalingOffset(set));
        SetScalingPivot(set, other.GetScalingPivot(set));
        SetGeometricTranslation(set, other.GetGeometricTranslation(set));
        SetGeometricRotation(set, other.GetGeometricRotation(set));
        SetGeometricScaling(set, other.GetGeometricScaling(set));
        if (set == 0)
            SetQuaternionInterpolation(0, other.GetQuaternionInterpolation(0));
        else
            StoreQuaternionInterpolation(1, other.GetQuaternionInterpolation(1));
    }
    // The record is taken whole after the setters have run, since it also holds the limits and the
    // inherit type, which no pivot slot carries. A source without a record means defaults, so one
    // that the setters may have made here is dropped again.
    if (other.transform_) {
        FbxTransform& record = GetTransform();
        record = *other.transform_;
    } else {
        FbxDelete(transform_);
        transform_ = nullptr;
    }
    cullingMode = other.cullingMode;
    FbxObject::Copy(source);
    return *this;
}

// Links to other objects are taken apart while this node is still complete; the base class
// finishes the destruction and so comes last.
void FbxNode::Destruct(bool recursive)
{
    // Every character slot that names this node forgets it before the node goes.
    for (const CharacterLink& link : characterLinks_) {
        // Links hold plain object pointers, so the class is checked before the cast.
        if (link.character && link.character->Is<FbxCharacter>())
            static_cast<FbxCharacter*>(link.character)->ForgetNode(link.kind, link.nodeId, link.subId);
    }
    characterLinks_.Clear();
    // Poses must not keep an entry for a node that is gone.
    FbxPose::ForgetNode(this);
    pendingChildNames_.Clear();
    FbxObject::Destruct(recursive);
}

// The name comes from the default attribute, so changing the default also changes what this
// answers.
const char* FbxNode::GetFbxSubTypeName() const
{
    const FbxNodeAttribute* attribute = GetNodeAttribute();
    return attribute ? attribute->GetFbxSubTypeName() : "Null";
}

// Ties the name to the attribute that is the default right now by storing its unique id, so call
// this after the attribute has been linked and made the default. Without an attribute or a name an
// empty text is kept.
void FbxNode::KeepFileSubTypeName(const char* name)
{
    const FbxNodeAttribute* attribute = GetNodeAttribute();
    fileSubType_ = attribute && name ? name : "";
    fileSubTypeAttributeId_ = attribute ? attribute->GetUniqueId() : 0;
}

const char* FbxNode::GetFileSubTypeName() const
{
    // Unique ids are never reused, so an attribute made later in the place of this one does not
    // inherit the name.
    const FbxNodeAttribute* attribute = GetNodeAttribute();
    // The pointer refers to text held by this node, so it is for use before the next
    // KeepFileSubTypeName.
    return attribute && attribute->GetUniqueId() == fileSubTypeAttributeId_ ? fileSubType_.CStr() : "";
}

FbxTextList* FbxNode::GetTypeFlags() const
{
    if (const FbxNodeAttribute* attribute = GetNodeAttribute())
        return attribute->GetTypeFlags();
    // The list is built in a block from FbxMemAlloc, so a failed allocation shows as null, which
    // callers have to expect. A successful list is handed to the caller.
    void* block = FbxMemAlloc(sizeof(FbxTextList));
    if (!block)
        return nullptr;
    FbxTextList* list = new (block) FbxTextList();
    list->Add("Null");
    return list;
}

bool FbxNode::PropertyNotify(int32_t kind, const FbxPropertyRef& property)
{
    // A value written: the evaluated state of this node is out of date.
    if (kind == FbxPropertyNotifySet)
        InvalidateEvaluation();
    return FbxObject::PropertyNotify(kind, property);
}

bool FbxNode::ConnectNotify(const FbxConnectEvent& event)
{
    // Just the after-events count: before them the connection has not changed yet, and a state
    // computed in between would still be the old one.
    const bool changed = event.kind == FbxConnectEvent::ConnectAfter || event.kind == FbxConnectEvent::DisconnectAfter;
    if (changed && event.source && event.destination && event.source->IsValid() && event.destination->IsValid()) {
        // This node linked to or unlinked from another node's root: its parent may have changed.
        const bool asChild = event.source->GetOwner() == this && event.source->GetId() == 0 &&
                             event.destination->GetId() == 0 && event.destination->GetOwner() &&
                             event.destination->GetOwner()->Is<FbxNode>();
        // Evaluation can take the look-at and up-vector nodes into account, so a link into one of
        // those two properties counts as well.
        const bool asTargetHolder = event.destination->GetOwner() == this &&
                                    (*event.destination == lookAtProperty.Ref() ||
                                     *event.destination == upVectorProperty.Ref());
        if (asChild || asTargetHolder)
            InvalidateEvaluation();
    }
    return FbxObject::ConnectNotify(event);
}

// --- Hierarchy ---------------------------------------------------------------------------------

FbxNode* FbxNode::GetParent() const { return FirstNodeAmongDestinations(this); }

int32_t FbxNode::GetChildCount(bool recursive) const
{
    if (!recursive)
        return RootProperty().SourceObjectCount(NodeFilter());
    int32_t total = -1; // the start node is not its own descendant
    // The walker takes a non-const node, but this visitor just counts. For a node with two
    // children, one of which has a child, it makes four visits with the start included and gives
    // 3.
    WalkSubtree(const_cast<FbxNode*>(this), [&total](FbxNode*) {
        ++total;
        return true;
    });
    return total;
}

FbxNode* FbxNode::GetChild(int32_t index) const
{
    if (index < 0)
        return nullptr;
    // The index runs over child nodes alone: attributes and materials connected to the same root
    // do not shift it.
    return static_cast<FbxNode*>(RootProperty().SourceObjectAt(NodeFilter(), index));
}

// AddChild asks this to keep loops out. True means that the node must not become a child here,
// which covers a parent chain that already loops as well as a real ancestor.
bool FbxNode::IsSelfOrAncestor(const FbxNode* node) const
{
    if (node == this)
        return true;
    // A node without children is nobody's ancestor: keeps building a long chain linear.
    if (!HasChildNode(node))
        return false;
    // A parent chain that already loops is refused outright rather than walked.
    if (ParentChainLoops(this))
        return true;
    // Ends for certain, because a looping chain has been answered above.
    for (const FbxNode* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
        if (ancestor == node)
            return true;
    return false;
}

bool FbxNode::AddChild(FbxNode* node)
{
    // In a chain A, B, C with C lowest, C.AddChild(A) is refused because A is an ancestor of C.
    if (!node || IsSelfOrAncestor(node))
        return false;
    // GetParent answers the first node among the destinations, so an old parent link left in place
    // could hide the new one.
    if (FbxNode* parent = node->GetParent())
        parent->RootProperty().UnlinkSource(node);
    return RootProperty().LinkSource(node);
}

// Answers the node it was given, whether or not it was a child here. Just the connection is
// undone; the node itself lives on.
FbxNode* FbxNode::RemoveChild(FbxNode* node)
{
    if (node)
        RootProperty().UnlinkSource(node);
    return node;
}

// Names are compared case-sensitively. The recursive search answers the first match in depth-first
// order, so a match under the first child comes before a second child of the same name.
FbxNode* FbxNode::FindChild(const char* name, bool recursive, bool initialName) const
{
    if (!name)
        return nullptr;
    auto matches = [name, initialName](const FbxNode* node) {
        return std::strcmp(initialName ? node->InitialName() : node->Name(), name) == 0;
    };
    if (!recursive) {
        int32_t count = GetChildCount();
        for (int32_t i = 0; i < count; ++i) {
            FbxNode* child = GetChild(i);
            if (child && matches(child))
                return child;
        }
        return nullptr;
    }
    FbxNode* found = nullptr;
    const FbxNode* self = this;
    WalkSubtree(const_cast<FbxNode*>(this), [&](FbxNode* node) {
        // The walk visits the start node too, and a node is not its own child.
        if (node != self && matches(node)) {
            found = node;
            return false;
        }
        return true;
    });
    return found;
}

// Names are kept in order of addition, and the answer is the place to pass to GetChildName. Null
// is stored as an empty name, so it still takes up an index.
int32_t FbxNode::AddChildName(const char* name) { return pendingChildNames_.Add(FbxText(name ? name : "")); }

const char* FbxNode::GetChildName(int32_t index) const
{
    // A bad index answers an empty text, which cannot be told from a name stored empty.
    if (index < 0 || index >= pendingChildNames_.GetCount())
        return "";
    return pendingChildNames_[index].CStr();
}

// --- Node attributes ---------------------------------------------------------------------------

namespace {

// Class records are re-registered by every new manager: never cache a filter across calls.
FbxObjectFilter AttributeFilter() { return FbxObjectFilter::ByClass(FbxNodeAttribute::ClassId); }

// Class records are re-registered by every new manager: never cache a filter across calls.
FbxObjectFilter MaterialFilter() { return FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId); }

} // namespace

// Counted from the connections on each call, so there is no stored number to maintain when an
// attribute is linked or unlinked by other means.
int32_t FbxNode::GetNodeAttributeCount() const { return RootProperty().SourceObjectCount(AttributeFilter()); }

FbxNodeAttribute* FbxNode::GetNodeAttributeByIndex(int32_t index) const
{
    if (index < 0 || index >= GetNodeAttributeCount())
        return nullptr;
    return static_cast<FbxNodeAttribute*>(RootProperty().SourceObjectAt(AttributeFilter(), index));
}

// The property's row default is -1, which stands for no default attribute.
int32_t FbxNode::GetDefaultNodeAttributeIndex() const { return defaultAttributeIndex.Get(); }

bool FbxNode::SetDefaultNodeAttributeIndex(int32_t index, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    // The range is checked against the present count, so an attribute must be linked before it can
    // be made the default.
    if (index < 0 || index >= GetNodeAttributeCount()) {
        if (status)
            status->SetCode(FbxReturnStatus::IndexOutOfRange);
        return false;
    }
    SetIfDifferent(defaultAttributeIndex, index);
    return true;
}

// The default attribute decides what the node is taken to be: its sub-type, its type flags and the
// typed getters go through here. Null when the index is -1 or lies past the attributes that are
// linked.
FbxNodeAttribute* FbxNode::GetNodeAttribute() const
{
    return GetNodeAttributeByIndex(GetDefaultNodeAttributeIndex());
}

int32_t FbxNode::GetNodeAttributeIndex(const FbxNodeAttribute* attribute, FbxReturnStatus* status) const
{
    if (status)
        status->Clear();
    // A null attribute and one that is not linked here both give -1, but with different status
    // codes.
    if (!attribute) {
        if (status)
            status->SetCode(FbxReturnStatus::InvalidParameter);
        return -1;
    }
    for (int32_t i = GetNodeAttributeCount() - 1; i >= 0; --i)
        if (GetNodeAttributeByIndex(i) == attribute)
            return i;
    if (status)
        status->SetFormatted(FbxReturnStatus::UnknownError, "Cannot find node attribute");
    return -1;
}

FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute)
{
    if (attribute) {
        int32_t index = GetNodeAttributeIndex(attribute);
        // An attribute that is already linked just becomes the default, and the others stay. Null
        // tells the caller that nothing was taken off the node.
        if (index >= 0) {
            SetIfDifferent(defaultAttributeIndex, index);
            return nullptr;
        }
    }
    // Read before the links change, because the loop compares with it to find the former default.
    int32_t defaultIndex = GetDefaultNodeAttributeIndex();
    FbxNodeAttribute* previous = nullptr;
    // Going down from the end keeps the lower indices valid while links are removed. With three
    // attributes and default 1, the one at 2 is disposed of, the one at 1 is handed back to the
    // caller and the one at 0 is disposed of.
    for (int32_t i = GetNodeAttributeCount() - 1; i >= 0; --i) {
        FbxNodeAttribute* old = GetNodeAttributeByIndex(i);
        if (!old)
            continue;
        RootProperty().UnlinkSource(old);
        if (i == defaultIndex)
            previous = old;
        else
            old->Dispose();
    }
    if (attribute) {
        RootProperty().LinkSource(attribute);
        // The former attributes are unlinked by now, so the new one is found at index 0.
        if (GetNodeAttributeCount() > 0)
            SetIfDifferent(defaultAttributeIndex, 0);
    }
    return previous;
}

bool FbxNode::AddNodeAttribute(FbxNodeAttribute* attribute, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!attribute) {
        if (status)
            status->SetCode(FbxReturnStatus::InvalidParameter);
        return false;
    }
    // A second link of the same attribute is refused, so it appears once in the index order.
    if (RootProperty().IsLinkedSource(attribute)) {
        if (status)
            status->SetFormatted(FbxReturnStatus::InvalidParameter, "Node attribute already connected");
        return false;
    }
    bool linked = RootProperty().LinkSource(attribute);
    // The new attribute becomes the default if there was none, as on a fresh node; later additions
    // leave the choice alone.
    if (linked && GetDefaultNodeAttributeIndex() < 0)
        SetDefaultNodeAttributeIndex(0, status);
    return linked;
}

FbxNodeAttribute* FbxNode::RemoveNodeAttribute(FbxNodeAttribute* attribute)
{
    if (!attribute)
        return nullptr;
    int32_t index = GetNodeAttributeIndex(attribute);
    if (index < 0)
        return nullptr;
    return RemoveNodeAttributeByIndex(index);
}

FbxNodeAttribute* FbxNode::RemoveNodeAttributeByIndex(int32_t index)
{
    FbxNodeAttribute* attribute = GetNodeAttributeByIndex(index);
    if (!attribute)
        return nullptr;
    RootProperty().UnlinkSource(attribute);
    int32_t defaultIndex = GetDefaultNodeAttributeIndex();
    // Removing an attribute behind the default does not shift the default's index.
    if (index > defaultIndex)
        return attribute;
    // With default 2, removing index 0 moves the default to 1, which is the same attribute in its
    // new place; removing index 2 itself moves it to the one before. With default 0 the index
    // stays, so the attribute that moves up takes over.
    int32_t moved = defaultIndex - 1;
    if (moved >= 0 && moved < GetNodeAttributeCount())
        SetIfDifferent(defaultAttributeIndex, moved);
    return attribute;
}

// Both tests are needed: the code keeps a stereo camera (8) from answering GetCamera, which asks
// for 7, and the class check makes the callers' static_cast valid.
FbxNodeAttribute* FbxNode::TypedAttribute(int32_t code, const FbxClassId& classId) const
{
    FbxNodeAttribute* attribute = GetNodeAttribute();
    if (!attribute || AttributeType(attribute) != code || !attribute->RuntimeIsA(classId))
        return nullptr;
    return attribute;
}

// Looks at the default attribute first and then through the others in index order. GetMesh thus
// finds a mesh at index 1 while a camera is the default, although GetGeometry gives null for that
// node. The first attribute with the right code decides, even if its class then does not fit.
FbxNodeAttribute* FbxNode::GeometryOfKind(int32_t code, const FbxClassId& classId) const
{
    FbxNodeAttribute* geometry = GetGeometry();
    if (geometry && AttributeType(geometry) == code)
        return geometry->RuntimeIsA(classId) ? geometry : nullptr;
    int32_t count = GetNodeAttributeCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxNodeAttribute* attribute = GetNodeAttributeByIndex(i);
        if (attribute && AttributeType(attribute) == code)
            return attribute->RuntimeIsA(classId) ? attribute : nullptr;
    }
    return nullptr;
}

// This and the other getters built on TypedAttribute look at the default attribute alone, so a
// light linked as a second attribute is not found by GetLight.
FbxNull* FbxNode::GetNull() const { return static_cast<FbxNull*>(TypedAttribute(kCodeNull, FbxNull::ClassId)); }
FbxMarker* FbxNode::GetMarker() const
{
    return static_cast<FbxMarker*>(TypedAttribute(kCodeMarker, FbxMarker::ClassId));
}
FbxSkeleton* FbxNode::GetSkeleton() const
{
    return static_cast<FbxSkeleton*>(TypedAttribute(kCodeSkeleton, FbxSkeleton::ClassId));
}
FbxGeometry* FbxNode::GetGeometry() const
{
    // Follows the default-attribute rule of the typed getters, but accepts the whole range of
    // codes listed in IsGeometryCode.
    FbxNodeAttribute* attribute = GetNodeAttribute();
    if (!attribute || !IsGeometryCode(AttributeType(attribute)) || !attribute->RuntimeIsA(FbxGeometry::ClassId))
        return nullptr;
    return static_cast<FbxGeometry*>(attribute);
}
FbxCamera* FbxNode::GetCamera() const
{
    return static_cast<FbxCamera*>(TypedAttribute(kCodeCamera, FbxCamera::ClassId));
}
FbxCameraStereo* FbxNode::GetCameraStereo() const
{
    return static_cast<FbxCameraStereo*>(TypedAttribute(kCodeCameraStereo, FbxCameraStereo::ClassId));
}
FbxCameraSwitcher* FbxNode::GetCameraSwitcher() const
{
    return static_cast<FbxCameraSwitcher*>(TypedAttribute(kCodeCameraSwitcher, FbxCameraSwitcher::ClassId));
}
FbxLight* FbxNode::GetLight() const { return static_cast<FbxLight*>(TypedAttribute(kCodeLight, FbxLight::ClassId)); }
FbxOpticalReference* FbxNode::GetOpticalReference() const
{
    return static_cast<FbxOpticalReference*>(TypedAttribute(kCodeOpticalReference, FbxOpticalReference::ClassId));
}
FbxLODGroup* FbxNode::GetLodGroup() const
{
    return static_cast<FbxLODGroup*>(TypedAttribute(kCodeLodGroup, FbxLODGroup::ClassId));
}
FbxCachedEffect* FbxNode::GetCachedEffect() const
{
    return static_cast<FbxCachedEffect*>(TypedAttribute(kCodeCachedEffect, FbxCachedEffect::ClassId));
}
// The getters built on GeometryOfKind search beyond the default attribute, so more than one of
// them can answer for the same node.
FbxMesh* FbxNode::GetMesh() const { return static_cast<FbxMesh*>(GeometryOfKind(kCodeMesh, FbxMesh::ClassId)); }
FbxNurbs* FbxNode::GetNurbs() const { return static_cast<FbxNurbs*>(GeometryOfKind(kCodeNurbs, FbxNurbs::ClassId)); }
FbxPatch* FbxNode::GetPatch() const { return static_cast<FbxPatch*>(GeometryOfKind(kCodePatch, FbxPatch::ClassId)); }
FbxNurbsCurve* FbxNode::GetNurbsCurve() const
{
    return static_cast<FbxNurbsCurve*>(GeometryOfKind(kCodeNurbsCurve, FbxNurbsCurve::ClassId));
}
FbxTrimNurbsSurface* FbxNode::GetTrimNurbsSurface() const
{
    return static_cast<FbxTrimNurbsSurface*>(GeometryOfKind(kCodeTrimNurbsSurface, FbxTrimNurbsSurface::ClassId));
}
FbxNurbsSurface* FbxNode::GetNurbsSurface() const
{
    return static_cast<FbxNurbsSurface*>(GeometryOfKind(kCodeNurbsSurface, FbxNurbsSurface::ClassId));
}
FbxSubDiv* FbxNode::GetSubdiv() const { return static_cast<FbxSubDiv*>(GeometryOfKind(kCodeSubDiv, FbxSubDiv::ClassId)); }
FbxLine* FbxNode::GetLine() const { return static_cast<FbxLine*>(GeometryOfKind(kCodeLine, FbxLine::ClassId)); }

// --- Materials ---------------------------------------------------------------------------------

int32_t FbxNode::AddMaterial(FbxSurfaceMaterial* material)
{
    if (material)
        RootProperty().LinkSource(material);
    // Gives the index of the last material. With null nothing is linked, so the answer is the
    // present last index, or -1 on a node without materials.
    return GetMaterialCount() - 1;
}

bool FbxNode::RemoveMaterial(FbxSurfaceMaterial* material)
{
    // Undoes the connection and leaves the material object in existence.
    return material && RootProperty().UnlinkSource(material);
}

int32_t FbxNode::GetMaterialCount() const { return RootProperty().SourceObjectCount(MaterialFilter()); }

FbxSurfaceMaterial* FbxNode::GetMaterial(int32_t index) const
{
    if (index < 0 || index >= GetMaterialCount())
        return nullptr;
    // The index counts materials alone, so child nodes and attributes linked in between do not
    // affect it.
    return static_cast<FbxSurfaceMaterial*>(RootProperty().SourceObjectAt(MaterialFilter(), index));
}

// Answers the first material with exactly this name, upper and lower case included; of two with
// the same name the later one cannot be found this way.
int32_t FbxNode::GetMaterialIndex(const char* name) const
{
    if (!name)
        return -1;
    int32_t count = GetMaterialCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxSurfaceMaterial* material = GetMaterial(i);
        if (material && std::strcmp(material->Name(), name) == 0)
            return i;
    }
    return -1;
}

void FbxNode::RemoveAllMaterials() { RootProperty().UnlinkAllSourcesMatching(MaterialFilter()); }

// Clones the node and then gives the clone its own clones of the targets and attributes instead of
// links to the same objects. The caller receives the new node, or null if the node itself could
// not be cloned.
FbxNode* FbxNode::CloneWithTargets() const
{
    FbxObject* cloned = Clone(FbxCloneReference, nullptr);
    if (!cloned)
        return nullptr;
    if (!cloned->Is<FbxNode>()) {
        // Nobody else holds the new object yet, so one of the wrong class is disposed of here.
        cloned->Dispose();
        return nullptr;
    }
    FbxNode* node = static_cast<FbxNode*>(cloned);
    if (FbxNode* target = GetLookAtNode()) {
        FbxObject* copy = target->Clone(FbxCloneReference, nullptr);
        // A target that cannot be cloned is skipped, and the rest of the copy goes on.
        if (copy && copy->Is<FbxNode>())
            node->SetLookAtNode(static_cast<FbxNode*>(copy));
    }
    if (FbxNode* target = GetUpVectorNode()) {
        FbxObject* copy = target->Clone(FbxCloneReference, nullptr);
        if (copy && copy->Is<FbxNode>())
            node->SetUpVectorNode(static_cast<FbxNode*>(copy));
    }
    int32_t count = GetNodeAttributeCount();
    // Ascending order lets the clone's attributes follow the order they have here; a failed copy
    // leaves its place out.
    for (int32_t i = 0; i < count; ++i) {
        FbxNodeAttribute* attribute = GetNodeAttributeByIndex(i);
        FbxObject* copy = attribute ? attribute->Clone(FbxCloneReference, nullptr) : nullptr;
        if (copy && copy->Is<FbxNodeAttribute>())
            node->AddNodeAttribute(static_cast<FbxNodeAttribute*>(copy));
    }
    return node;
}

// --- Property helpers --------------------------------------------------------------------------

void FbxNode::SetRotationStiffness(double x, double y, double z)
{
    // The axes are separate properties, so going from (1, 2, 3) to (1, 5, 3) writes Y and sends
    // one change notice. The damping and preferred-angle setters work the same way.
    SetIfDifferent(rotationStiffnessX, x);
    SetIfDifferent(rotationStiffnessY, y);
    SetIfDifferent(rotationStiffnessZ, z);
}
FbxVec4 FbxNode::GetRotationStiffness() const
{
    return ToTriplet(rotationStiffnessX.Get(), rotationStiffnessY.Get(), rotationStiffnessZ.Get());
}
// Damping values go to the properties alone, so no pivot set or transform record has to follow.
void FbxNode::SetMinDampRange(double x, double y, double z)
{
    SetIfDifferent(minDampRangeX, x);
    SetIfDifferent(minDampRangeY, y);
    SetIfDifferent(minDampRangeZ, z);
}
FbxVec4 FbxNode::GetMinDampRange() const
{
    return ToTriplet(minDampRangeX.Get(), minDampRangeY.Get(), minDampRangeZ.Get());
}
void FbxNode::SetMaxDampRange(double x, double y, double z)
{
    SetIfDifferent(maxDampRangeX, x);
    SetIfDifferent(maxDampRangeY, y);
    SetIfDifferent(maxDampRangeZ, z);
}
FbxVec4 FbxNode::GetMaxDampRange() const
{
    return ToTriplet(maxDampRangeX.Get(), maxDampRangeY.Get(), maxDampRangeZ.Get());
}
void FbxNode::SetMinDampStrength(double x, double y, double z)
{
    SetIfDifferent(minDampStrengthX, x);
    SetIfDifferent(minDampStrengthY, y);
    SetIfDifferent(minDampStrengthZ, z);
}
FbxVec4 FbxNode::GetMinDampStrength() const
{
    return ToTriplet(minDampStrengthX.Get(), minDampStrengthY.Get(), minDampStrengthZ.Get());
}
void FbxNode::SetMaxDampStrength(double x, double y, double z)
{
    SetIfDifferent(maxDampStrengthX, x);
    SetIfDifferent(maxDampStrengthY, y);
    SetIfDifferent(maxDampStrengthZ, z);
}
FbxVec4 FbxNode::GetMaxDampStrength() const
{
    return ToTriplet(maxDampStrengthX.Get(), maxDampStrengthY.Get(), maxDampStrengthZ.Get());
}
void FbxNode::SetPreferedAngle(double x, double y, double z)
{
    SetIfDifferent(preferedAngleX, x);
    SetIfDifferent(preferedAngleY, y);
    SetIfDifferent(preferedAngleZ, z);
}
FbxVec4 FbxNode::GetPreferedAngle() const
{
    return ToTriplet(preferedAngleX.Get(), preferedAngleY.Get(), preferedAngleZ.Get());
}

bool FbxNode::SetTransformInheritType(int32_t code)
{
    // The property keeps the code as given while the record gets a value it knows: code 7 stays 7
    // in the property and becomes kRrSs in the record. The result reports the property write
    // alone.
    bool written = SetIfDifferent(inheritType, code);
    // Codes come from files: one the record does not know evaluates as the default.
    const int32_t type = code >= 0 && code < FbxTransform::kInheritTypeCount ? code : FbxTransform::kRrSs;
    EditTransform([type](FbxTransform& t) { t.SetInheritType(type); });
    return written;
}

// Answers from the property and not from the record, so an unknown code comes back as it was set.
// The return value and the out parameter are the same number.
int32_t FbxNode::GetTransformInheritType(int32_t& code) const
{
    code = inheritType.Get();
    return code;
}

// Writes both the record and the property, so that evaluation and a later GetRotationActive agree.
void FbxNode::SetRotationActive(bool on)
{
    EditTransform([on](FbxTransform& t) { t.GetRotationLimits().SetActive(on); });
    SetIfDifferent(rotationActive, on);
}

bool FbxNode::GetRotationActive() const { return rotationActive.Get(); }

// Leaves the transform record alone; the value reaches it when UpdatePivotsFromProperties loads
// the limits.
bool FbxNode::SetRotationActiveProperty(bool on) { return SetIfDifferent(rotationActive, on); }

// --- Pivot sets --------------------------------------------------------------------------------

void FbxNode::StoreSlot(int32_t set, int32_t slot, const FbxVec4& v)
{
    // Done ahead of the checks, so it also runs when nothing ends up stored.
    InvalidateEvaluation();
    if (!FbxPivotData::IsValidSet(set))
        return;
    // A set still at its defaults stays that way when a default value is written to it. Once the
    // flag is off, values are stored without this test, so a slot can also be put back to its
    // default.
    if (pivots_.defaults[set] && SameXYZ(v, FbxPivotSet::SlotDefault(slot)))
        return;
    // The flag has to go off with the first real value, or later writes of a default would be
    // skipped and the old value would stay.
    pivots_.defaults[set] = false;
    if (FbxPivotSet* pivotSet = pivots_.Ensure(set))
        pivotSet->Store(slot, v);
}

// Answers by reference: into the node's own set if it has one, otherwise to the slot's default. An
// unknown set number reads as defaults instead of failing.
const FbxVec4& FbxNode::SlotValue(int32_t set, int32_t slot) const
{
    if (!FbxPivotData::IsValidSet(set) || !pivots_.sets[set])
        return FbxPivotSet::SlotDefault(slot);
    return pivots_.sets[set]->Get(slot);
}

const FbxVec4& FbxNode::GetRotationOffset(int32_t set) const { return SlotValue(set, FbxPivotSet::kRotationOffset); }
// The slot setters that follow share this pattern. Set 0 is what the node's own record describes,
// so it is mirrored there at once; the other set stays in its pivot data until EvaluationTransform
// or UpdateTransformFromPivotSet loads it.
void FbxNode::SetRotationOffset(int32_t set, const FbxVec4& v)
{
    StoreSlot(set, FbxPivotSet::kRotationOffset, v);
    if (set == 0)
        EditTransform([&v](FbxTransform& t) { t.SetRotationOffset(v); });
}
const FbxVec4& FbxNode::GetRotationPivot(int32_t set) const { return SlotValue(set, FbxPivotSet::kRotationPivot); }
void FbxNode::SetRotationPivot(int32_t set, const FbxVec4& v)
{
    StoreSlot(set, FbxPivotSet::kRotationPivot, v);
    if (set == 0)
        EditTransform([&v](FbxTransform& t) { t.SetRotationPivot(v); });
}
const FbxVec4& FbxNode::GetPreRotation(int32_t set) const { return SlotValue(set, FbxPivotSet::kPreRotation); }
void FbxNode::SetPreRotation(int32_t set, const FbxVec4& v)
{
    StoreSlot(set, FbxPivotSet::kPreRotation, v);
    if (set == 0)
        EditTransform([&v](FbxTransform& t) { t.SetPreRotation(v); });
}
const FbxVec4& FbxNode::GetPostRotation(int32_t set) const { return SlotValue(set, FbxPivotSet::kPostRotation); }
void FbxNode::SetPostRotation(int32_t set, const FbxVec4& v)
{
    StoreSlot(set, FbxPivotSet::kPostRotation, v);
    if (set == 0)
        EditTransform([&v](FbxTransform& t) { t.SetPostRotation(v); });
}
const FbxVec4& FbxNode::GetScalingOffset(int32_t set) const { return SlotValue(set, FbxPivotSet::kScalingOffset); }
void FbxNode::SetScalingOffset(int32_t set, const FbxVec4& v)
{
    StoreSlot(set, FbxPivotSet::kScalingOffset, v);
    if (set == 0)
        EditTransform([&v](FbxTransform& t) { t.SetScalingOffset(v); });
}
const FbxVec4& FbxNode::GetScalingPivot(int32_t set) const { return SlotValue(set, FbxPivotSet::kScalingPivot); }
void FbxNode::SetScalingPivot(int32_t set, const FbxVec4& v)
{
    StoreSlot(set, FbxPivotSet::kScalingPivot, v);
    if (set == 0)
        EditTransform([&v](FbxTransform& t) { t.SetScalingPivot(v); });
}
FbxVec4 FbxNode::GetGeometricTranslation(int32_t set) const
{
    return SlotValue(set, FbxPivotSet::kGeometricTranslation);
}
void FbxNode::SetGeometricTranslation(int32_t set, const FbxVec4& v)
{
    // No record edit follows, even for set 0, and LoadTransformFromSet does not read the geometric
    // slots either.
    StoreSlot(set, FbxPivotSet::kGeometricTranslation, v);
}
FbxVec4 FbxNode::GetGeometricRotation(int32_t set) const { return SlotValue(set, FbxPivotSet::kGeometricRotation); }
void FbxNode::SetGeometricRotation(int32_t set, const FbxVec4& v) { StoreSlot(set, FbxPivotSet::kGeometricRotation, v); }
FbxVec4 FbxNode::GetGeometricScaling(int32_t set) const { return SlotValue(set, FbxPivotSet::kGeometricScaling); }
void FbxNode::SetGeometricScaling(int32_t set, const FbxVec4& v) { StoreSlot(set, FbxPivotSet::kGeometricScaling, v); }

void FbxNode::SetRotationOrder(int32_t set, int32_t order)
{
    if (!FbxPivotData::IsValidSet(set))
        return;
    // Orders come from files: one outside the seven known is read as the default.
    if (order < 0 || order >= FbxRotationOrder::kOrderCount)
        order = 0;
    // An untouched set is left alone until an order other than 0 arrives. An order of 9 has become
    // 0 above and so does not make a set either.
    if (!pivots_.defaults[set] || order != 0) {
        pivots_.defaults[set] = false;
        if (FbxPivotSet* pivotSet = pivots_.Ensure(set))
            pivotSet->rotationOrder = order;
    }
    // The record gets the checked order, so evaluation sees a value it knows.
    if (set == 0)
        EditTransform([order](FbxTransform& t) { t.GetRotationOrder().SetOrder(order); });
}

void FbxNode::GetRotationOrder(int32_t set, int32_t& order) const
{
    // A set that has not been made reads as order 0, the same value an unknown order is turned
    // into.
    order = FbxPivotData::IsValidSet(set) && pivots_.sets[set] ? pivots_.sets[set]->rotationOrder : 0;
}

void FbxNode::SetUseRotationSpaceForLimitOnly(int32_t set, bool on)
{
    if (!FbxPivotData::IsValidSet(set))
        return;
    // Unlike the slots there is no test against the default here: writing false also takes the set
    // out of its default state.
    pivots_.defaults[set] = false;
    if (FbxPivotSet* pivotSet = pivots_.Ensure(set))
        pivotSet->rotationSpaceForLimitOnly = on;
    if (set == 0)
        EditTransform([on](FbxTransform& t) { t.SetRotationSpaceForLimitOnly(on); });
}

bool FbxNode::GetUseRotationSpaceForLimitOnly(int32_t set) const
{
    return FbxPivotData::IsValidSet(set) && pivots_.sets[set] && pivots_.sets[set]->rotationSpaceForLimitOnly;
}

// Touches the pivot set alone; SetQuaternionInterpolation is the one that also writes the
// property.
void FbxNode::StoreQuaternionInterpolation(int32_t set, int32_t code)
{
    if (!FbxPivotData::IsValidSet(set))
        return;
    if (pivots_.defaults[set] && code == 0)
        return;
    pivots_.defaults[set] = false;
    if (FbxPivotSet* pivotSet = pivots_.Ensure(set))
        pivotSet->quaternionInterpolation = code;
}

void FbxNode::SetQuaternionInterpolation(int32_t set, int32_t code)
{
    // There is one property for this and it speaks for set 0; the code of set 1 is held in the
    // pivot data alone.
    if (set == 0)
        SetIfDifferent(quaternionInterpolate, code);
    StoreQuaternionInterpolation(set, code);
}

int32_t FbxNode::GetQuaternionInterpolation(int32_t set) const
{
    return FbxPivotData::IsValidSet(set) && pivots_.sets[set] ? pivots_.sets[set]->quaternionInterpolation : 0;
}

void FbxNode::SetPivotState(int32_t set, int32_t state)
{
    // A set is never made inactive through this call.
    if (!FbxPivotData::IsValidSet(set) || state == FbxPivotSet::kInactive)
        return;
    // States are kept beside the sets, as a state can be given to a set that has not been made. An
    // existing set receives a copy.
    pivots_.states[set] = state;
    if (pivots_.sets[set])
        pivots_.sets[set]->state = state;
}

void FbxNode::GetPivotState(int32_t set, int32_t& state) const
{
    // An unknown set number reads as inactive.
    state = FbxPivotData::IsValidSet(set) ? pivots_.states[set] : FbxPivotSet::kInactive;
}

void FbxNode::SetPivotStateRecursive(int32_t set, int32_t state)
{
    // The walk covers this node as well as its descendants, and the visitor answers true so that
    // it runs to the end.
    WalkSubtree(this, [set, state](FbxNode* node) {
        node->SetPivotState(set, state);
        return true;
    });
}

void FbxNode::ResetPivotSets()
{
    for (int32_t set = 0; set < 2; ++set) {
        // Sets that exist are reset in place and kept; the defaults flag then makes StoreSlot
        // treat them as untouched.
        if (pivots_.sets[set])
            pivots_.sets[set]->Reset();
        pivots_.defaults[set] = true;
        pivots_.states[set] = FbxPivotSet::kInactive;
    }
    // The shared set needs this too, because GetPivotSet writes the state of whichever node asked
    // into it.
    FbxSharedDefaultPivotSet().Reset();
}

const FbxPivotSet* FbxNode::GetPivotSet(int32_t set) const
{
    FbxPivotSet& shared = FbxSharedDefaultPivotSet();
    if (!FbxPivotData::IsValidSet(set))
        return &shared;
    if (FbxPivotSet* own = pivots_.sets[set]) {
        // Brings the copy inside the set up to date with the state held beside it.
        own->state = pivots_.states[set];
        return own;
    }
    // This set is shared by the nodes that have none of their own, so the state holds until the
    // next such call for another node. Use the answer at once instead of keeping the pointer.
    shared.state = pivots_.states[set];
    return &shared;
}

namespace {

// Copies order, offsets, pivots and rotations. Limits and inherit type in the transform stay as
// they were, and the geometric slots and the quaternion interpolation are not copied.
void LoadTransformFromSet(FbxTransform& transform, const FbxPivotSet& set)
{
    transform.GetRotationOrder().SetOrder(set.rotationOrder);
    transform.SetRotationSpaceForLimitOnly(set.rotationSpaceForLimitOnly);
    transform.SetRotationOffset(set.Get(FbxPivotSet::kRotationOffset));
    transform.SetRotationPivot(set.Get(FbxPivotSet::kRotationPivot));
    transform.SetPreRotation(set.Get(FbxPivotSet::kPreRotation));
    transform.SetPostRotation(set.Get(FbxPivotSet::kPostRotation));
    transform.SetScalingOffset(set.Get(FbxPivotSet::kScalingOffset));
    transform.SetScalingPivot(set.Get(FbxPivotSet::kScalingPivot));
}

// The properties of one limit kind (translation, rotation or scaling).
struct LimitProperties {
    // The members are references filled by position: the active switch, minimum X, Y, Z, maximum
    // X, Y, Z, then the two vectors. The seven switches share one type, so a swapped pair compiles
    // without complaint.
    const FbxPropertyT<bool>& active;
    const FbxPropertyT<bool>& minX;
    const FbxPropertyT<bool>& minY;
    const FbxPropertyT<bool>& minZ;
    const FbxPropertyT<bool>& maxX;
    const FbxPropertyT<bool>& maxY;
    const FbxPropertyT<bool>& maxZ;
    const FbxPropertyT<FbxDouble3>& minimum;
    const FbxPropertyT<FbxDouble3>& maximum;
};

// Lets UpdatePivotsFromProperties skip its edit when record and properties agree, so no record is
// made and no evaluated state is thrown away. Bounds are compared exactly and without W.
bool LimitsDiffer(const FbxLimitsRecord& record, const LimitProperties& p)
{
    FbxDouble3 minimum = p.minimum.Get();
    FbxDouble3 maximum = p.maximum.Get();
    return record.GetActive() != p.active.Get() || record.GetMinXActive() != p.minX.Get() ||
           record.GetMinYActive() != p.minY.Get() || record.GetMinZActive() != p.minZ.Get() ||
           record.GetMaxXActive() != p.maxX.Get() || record.GetMaxYActive() != p.maxY.Get() ||
           record.GetMaxZActive() != p.maxZ.Get() || !SameXYZ(record.GetMin(), ToPoint(minimum)) ||
           !SameXYZ(record.GetMax(), ToPoint(maximum));
}

// Goes from properties to record, with StoreLimits as the way back; active, the six bits and both
// bounds are overwritten.
void LoadLimits(FbxLimitsRecord& record, const LimitProperties& p)
{
    record.SetActive(p.active.Get());
    record.SetMinActive(p.minX.Get(), p.minY.Get(), p.minZ.Get());
    record.SetMaxActive(p.maxX.Get(), p.maxY.Get(), p.maxZ.Get());
    record.SetMin(ToPoint(p.minimum.Get()));
    record.SetMax(ToPoint(p.maximum.Get()));
}

// Writes through SetIfDifferent, so a property that already matches sends no notice and does not
// invalidate the evaluated state.
void StoreLimits(const FbxLimitsRecord& record, const LimitProperties& p)
{
    SetIfDifferent(p.active, record.GetActive());
    SetIfDifferent(p.minX, record.GetMinXActive());
    SetIfDifferent(p.minY, record.GetMinYActive());
    SetIfDifferent(p.minZ, record.GetMinZActive());
    SetVectorIfDifferent(p.minimum, record.GetMin());
    SetIfDifferent(p.maxX, record.GetMaxXActive());
    SetIfDifferent(p.maxY, record.GetMaxYActive());
    SetIfDifferent(p.maxZ, record.GetMaxZActive());
    SetVectorIfDifferent(p.maximum, record.GetMax());
}

} // namespace

void FbxNode::UpdateTransformFromPivotSet(int32_t set)
{
    // An unknown set number gives the shared default set, so the record's pivot parts are then
    // loaded from that.
    const FbxPivotSet& pivotSet = *GetPivotSet(set);
    EditTransform([&pivotSet](FbxTransform& t) { LoadTransformFromSet(t, pivotSet); });
}

// Carries property values into pivot set 0 and the limit records, for use after properties were
// written directly, as SetRotationActiveProperty does. Running UpdatePropertiesFromPivots first
// would overwrite the new property values with the older pivot data.
void FbxNode::UpdatePivotsFromProperties()
{
    const FbxVec4 zero(0.0, 0.0, 0.0);
    const FbxVec4 one(1.0, 1.0, 1.0);
    // The values are read before the first setter runs, so the decision below and the writes work
    // from the same state.
    const FbxVec4 vRotationOffset = ToPoint(rotationOffset.Get());
    const FbxVec4 vRotationPivot = ToPoint(rotationPivot.Get());
    const FbxVec4 vScalingOffset = ToPoint(scalingOffset.Get());
    const FbxVec4 vScalingPivot = ToPoint(scalingPivot.Get());
    const FbxVec4 vPreRotation = ToPoint(preRotation.Get());
    const FbxVec4 vPostRotation = ToPoint(postRotation.Get());
    const FbxVec4 vGeometricTranslation = ToPoint(geometricTranslation.Get());
    const FbxVec4 vGeometricRotation = ToPoint(geometricRotation.Get());
    const FbxVec4 vGeometricScaling = ToPoint(geometricScaling.Get());
    const int32_t order = rotationOrder.Get();
    const int32_t interpolation = quaternionInterpolate.Get();

    // True when something differs from its neutral value, which is 1 for scaling and 0 for the
    // rest. With neutral values the block is skipped, so the pivot sets are left as they are and
    // none is made.
    bool active = !SameXYZ(vRotationOffset, zero) || !SameXYZ(vRotationPivot, zero) ||
                  !SameXYZ(vScalingOffset, zero) || !SameXYZ(vScalingPivot, zero) ||
                  !SameXYZ(vPreRotation, zero) || !SameXYZ(vPostRotation, zero) ||
                  !SameXYZ(vGeometricTranslation, zero) || !SameXYZ(vGeometricRotation, zero) ||
                  !SameXYZ(vGeometricScaling, one) || order != 0 || interpolation != 0;
    if (active) {
        SetRotationOrder(0, order);
        SetRotationOffset(0, vRotationOffset);
        SetRotationPivot(0, vRotationPivot);
        SetPreRotation(0, vPreRotation);
        SetPostRotation(0, vPostRotation);
        SetScalingOffset(0, vScalingOffset);
        SetScalingPivot(0, vScalingPivot);
        SetGeometricTranslation(0, vGeometricTranslation);
        SetGeometricRotation(0, vGeometricRotation);
        SetGeometricScaling(0, vGeometricScaling);
        SetUseRotationSpaceForLimitOnly(0, rotationSpaceForLimitOnly.Get());
        SetQuaternionInterpolation(0, interpolation);
        // The other set goes back to defaults: in place if it exists or has been written to,
        // otherwise by way of the shared set that answers for it.
        if (pivots_.sets[1] || !pivots_.defaults[1]) {
            if (FbxPivotSet* destination = pivots_.Ensure(1))
                destination->Reset();
        } else {
            FbxSharedDefaultPivotSet().Reset();
        }
    }

    const LimitProperties translation{translationActive, translationMinX, translationMinY, translationMinZ,
                                      translationMaxX,   translationMaxY, translationMaxZ, translationMin,
                                      translationMax};
    const LimitProperties rotation{rotationActive, rotationMinX, rotationMinY, rotationMinZ, rotationMaxX,
                                   rotationMaxY,   rotationMaxZ, rotationMin,  rotationMax};
    const LimitProperties scaling{scalingActive, scalingMinX, scalingMinY, scalingMinZ, scalingMaxX,
                                  scalingMaxY,   scalingMaxZ, scalingMin,  scalingMax};
    // The cast picks the const overload, which reads defaults without making a record for a node
    // that has none.
    const FbxTransform& current = static_cast<const FbxNode*>(this)->GetTransform();
    if (LimitsDiffer(current.GetTranslationLimits(), translation) ||
        LimitsDiffer(current.GetRotationLimits(), rotation) || LimitsDiffer(current.GetScalingLimits(), scaling)) {
        // One differing kind loads all three in a single edit; a kind that already agreed is
        // rewritten with the values it has.
        EditTransform([&](FbxTransform& t) {
            LoadLimits(t.GetTranslationLimits(), translation);
            LoadLimits(t.GetRotationLimits(), rotation);
            LoadLimits(t.GetScalingLimits(), scaling);
        });
    }

    // Rotation curves of this node interpolate as the node asks, in every stack of its scene.
    if (interpolation != 0) {
        // A node outside a scene has no stacks to go through, so its curves are left alone.
        if (FbxScene* scene = GetScene()) {
            const FbxPropertyRef rotation = lclRotation.Ref();
            const int32_t stacks = scene->MemberCountOf<FbxAnimStack>();
            // A stack that has no curve node for the rotation is passed over.
            for (int32_t i = 0; i < stacks; ++i)
                if (FbxAnimCurveNode* curveNode = rotation.GetCurveNodeOfStack(scene->MemberAtOf<FbxAnimStack>(i)))
                    curveNode->SetQuaternionInterpolate(static_cast<uint16_t>(interpolation));
        }
    }
}

// Writes pivot set 0 and the limits back to the properties, so that these show what the setters
// stored. The inherit type is not included, as SetTransformInheritType writes its property itself.
void FbxNode::UpdatePropertiesFromPivots()
{
    // For a node without a set of its own this is the shared default set, so the properties then
    // receive defaults.
    const FbxPivotSet& set = *GetPivotSet(0);
    SetVectorIfDifferent(rotationOffset, set.Get(FbxPivotSet::kRotationOffset));
    SetVectorIfDifferent(rotationPivot, set.Get(FbxPivotSet::kRotationPivot));
    SetVectorIfDifferent(preRotation, set.Get(FbxPivotSet::kPreRotation));
    SetVectorIfDifferent(postRotation, set.Get(FbxPivotSet::kPostRotation));
    SetVectorIfDifferent(scalingOffset, set.Get(FbxPivotSet::kScalingOffset));
    SetVectorIfDifferent(scalingPivot, set.Get(FbxPivotSet::kScalingPivot));
    SetVectorIfDifferent(geometricTranslation, set.Get(FbxPivotSet::kGeometricTranslation));
    SetVectorIfDifferent(geometricRotation, set.Get(FbxPivotSet::kGeometricRotation));
    SetVectorIfDifferent(geometricScaling, set.Get(FbxPivotSet::kGeometricScaling));
    SetIfDifferent(rotationOrder, set.rotationOrder);
    SetIfDifferent(rotationSpaceForLimitOnly, set.rotationSpaceForLimitOnly);
    SetIfDifferent(quaternionInterpolate, set.quaternionInterpolation);

    // Const access again, so that writing the properties does not make a record for a node that
    // has none.
    StoreLimits(static_cast<const FbxNode*>(this)->GetTransform().GetTranslationLimits(),
                LimitProperties{translationActive, translationMinX, translationMinY, translationMinZ, translationMaxX,
                                translationMaxY, translationMaxZ, translationMin, translationMax});
    StoreLimits(static_cast<const FbxNode*>(this)->GetTransform().GetRotationLimits(),
                LimitProperties{rotationActive, rotationMinX, rotationMinY, rotationMinZ, rotationMaxX, rotationMaxY,
                                rotationMaxZ, rotationMin, rotationMax});
    StoreLimits(static_cast<const FbxNode*>(this)->GetTransform().GetScalingLimits(),
                LimitProperties{scalingActive, scalingMinX, scalingMinY, scalingMinZ, scalingMaxX, scalingMaxY,
                                scalingMaxZ, scalingMin, scalingMax});
}

void FbxNode::ResetPivotSetRecursive(int32_t set)
{
    if (!FbxPivotData::IsValidSet(set))
        return;
    // Uses the ordinary setters on this node and its descendants, so for set 0 the transform
    // records follow along.
    WalkSubtree(this, [set](FbxNode* node) {
        const FbxVec4 zero(0.0, 0.0, 0.0, 0.0);
        node->SetRotationOrder(set, 0);
        node->SetRotationPivot(set, zero);
        node->SetScalingPivot(set, zero);
        node->SetRotationOffset(set, zero);
        node->SetScalingOffset(set, zero);
        node->SetGeometricTranslation(set, zero);
        node->SetGeometricRotation(set, zero);
        // Neutral scaling is 1 per axis; the zero used for the other slots would collapse the
        // geometry.
        node->SetGeometricScaling(set, FbxVec4(1.0, 1.0, 1.0, 1.0));
        node->SetQuaternionInterpolation(set, 0);
        // Where rotation space is meant for limits alone, pre- and post-rotation are kept, since
        // clearing them would change the frame the limits are given in.
        if (!node->GetUseRotationSpaceForLimitOnly(set)) {
            node->SetPreRotation(set, zero);
            node->SetPostRotation(set, zero);
        }
        // A default-constructed matrix is the identity, so the pivot of the geometry is cleared
        // together with the node's.
        if (FbxGeometry* geometry = node->GetGeometry())
            geometry->SetPivot(FbxAffineMatrix44());
        return true;
    });
}

// --- Transform queries -------------------------------------------------------------------------

FbxAnimEvaluator* FbxNode::GetAnimEvaluator() const
{
    // The scene's evaluator comes first. A node outside a scene, or in one without an evaluator,
    // falls back to the manager's. If neither can be had the answer is null, and the Evaluate
    // methods then give neutral values.
    if (FbxScene* scene = GetScene())
        if (FbxAnimEvaluator* evaluator = scene->Evaluator())
            return evaluator;
    FbxSdkManager* manager = OwningManager();
    FbxObject* fallback = manager ? manager->DefaultEvaluator() : nullptr;
    return fallback && fallback->Is<FbxAnimEvaluator>() ? static_cast<FbxAnimEvaluator*>(fallback) : nullptr;
}

// The answer refers to the node's record or, for the destination set, to the caller's scratch, so
// scratch must live as long as the reference is used.
const FbxTransform& FbxNode::EvaluationTransform(int32_t set, FbxTransform& scratch) const
{
    if (set != kDestinationPivot)
        return GetTransform();
    // Starting from the record keeps its limits and inherit type, and the set then replaces the
    // pivot parts. The node's own record is not changed.
    scratch = GetTransform();
    LoadTransformFromSet(scratch, *GetPivotSet(set));
    return scratch;
}

// Reached from the transform setters, from property writes and from connection changes. It is
// const because it changes the state of evaluators and not of the node.
void FbxNode::InvalidateEvaluation() const
{
    // During the final teardown this returns before the scene or the manager is touched.
    if (FbxIsDestroyingAll())
        return;
    FbxAnimEvaluator* own = nullptr;
    if (FbxScene* scene = GetScene())
        if ((own = scene->Evaluator()) != nullptr)
            own->InvalidateNode(this);
    // A node queried outside any scene has its state in the manager's evaluator (never made here).
    FbxSdkManager* manager = OwningManager();
    FbxObject* fallback = manager ? manager->ExistingDefaultEvaluator() : nullptr;
    // The scene's evaluator has been told already, so the same object is not called twice.
    if (fallback && fallback != own && fallback->Is<FbxAnimEvaluator>())
        static_cast<FbxAnimEvaluator*>(fallback)->InvalidateNode(this);
}

namespace {

// What a query answers without an evaluator.
const FbxAffineMatrix44 kIdentityMatrix;
const FbxVec4 kZeroVector(0.0, 0.0, 0.0);
// Scaling answers 1 and not 0, so a caller that multiplies with it keeps its size.
const FbxVec4 kUnitVector(1.0, 1.0, 1.0);

} // namespace

// The result is a reference, either from the evaluator or to a constant shared by nodes, so copy
// it before evaluating again or changing the node. Without an evaluator the answer is the
// identity, which looks the same as a node at the origin.
const FbxAffineMatrix44& FbxNode::EvaluateGlobalTransform(const FbxTimeValue& time, int32_t set, bool applyTarget,
                                                          bool force)
{
    FbxAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeGlobalTransform(this, time, set, applyTarget, force) : kIdentityMatrix;
}

const FbxAffineMatrix44& FbxNode::EvaluateLocalTransform(const FbxTimeValue& time, int32_t set, bool applyTarget,
                                                         bool force)
{
    FbxAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalTransform(this, time, set, applyTarget, force) : kIdentityMatrix;
}

const FbxVec4& FbxNode::EvaluateLocalTranslation(const FbxTimeValue& time, int32_t set, bool applyTarget, bool force)
{
    FbxAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalTranslation(this, time, set, applyTarget, force) : kZeroVector;
}

const FbxVec4& FbxNode::EvaluateLocalRotation(const FbxTimeValue& time, int32_t set, bool applyTarget, bool force)
{
    FbxAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalRotation(this, time, set, applyTarget, force) : kZeroVector;
}

const FbxVec4& FbxNode::EvaluateLocalScaling(const FbxTimeValue& time, int32_t set, bool applyTarget, bool force)
{
    FbxAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalScaling(this, time, set, applyTarget, force) : kUnitVector;
}

// --- Targets and display state -----------------------------------------------------------------

bool FbxNode::SetTargetNode(const FbxPropertyRef& property, FbxNode* node)
{
    // The property may turn the request down, in which case the present target stays.
    if (!property.IsValid() || !property.NotifySetRequest())
        return false;
    // Old targets go first, so that the new one becomes the single source that GetTargetNode reads
    // at index 0. With a null node the property ends up empty and the answer is false.
    property.UnlinkAllSources();
    if (!node || !property.LinkSource(node))
        return false;
    // Marks the value as the node's own instead of one inherited from the template. It follows the
    // link, so that the notice sent next finds the property complete.
    property.SetValueInheritType(FbxInheritOverride);
    return property.NotifyValueSet();
}

FbxNode* FbxNode::GetTargetNode(const FbxPropertyRef& property) const
{
    if (!property.IsValid() || !property.NotifyGetRequest())
        return nullptr;
    // The source is taken without a class filter, so its class is checked before the cast.
    FbxObject* target = property.SourceObjectAtUnfiltered(0);
    return target && target->Is<FbxNode>() ? static_cast<FbxNode*>(target) : nullptr;
}

bool FbxNode::SetLookAtNode(FbxNode* node) { return SetTargetNode(lookAtProperty, node); }
FbxNode* FbxNode::GetLookAtNode() const { return GetTargetNode(lookAtProperty); }
bool FbxNode::SetUpVectorNode(FbxNode* node) { return SetTargetNode(upVectorProperty, node); }
FbxNode* FbxNode::GetUpVectorNode() const { return GetTargetNode(upVectorProperty); }

bool FbxNode::SetVisibility(bool visible)
{
    if (!visibility.IsValid())
        return false;
    // The property is a number and is compared as one: making a node visible that holds 0.5 writes
    // 1, although GetVisibility answered true before.
    return SetIfDifferent(visibility, visible ? 1.0 : 0.0);
}

bool FbxNode::GetVisibility() const
{
    // A value that is not a number counts as visible.
    return visibility.IsValid() && visibility.Get() != 0.0;
}

// --- Character links ---------------------------------------------------------------------------

int32_t FbxNode::AddCharacterLink(FbxObject* character, int32_t kind, int32_t nodeId, int32_t subId)
{
    // Duplicates are not looked for, so a link added twice takes two removals.
    return characterLinks_.Add(CharacterLink{character, kind, nodeId, subId});
}

int32_t FbxNode::FindCharacterLink(const FbxObject* character, int32_t kind, int32_t nodeId, int32_t subId) const
{
    if (!character)
        return -1;
    // The character and all three numbers have to agree, since one character can refer to the same
    // node from several slots. The first match is answered.
    for (int32_t i = 0; i < characterLinks_.GetCount(); ++i) {
        const CharacterLink& link = characterLinks_[i];
        if (link.character == character && link.kind == kind && link.nodeId == nodeId && link.subId == subId)
            return i;
    }
    return -1;
}

int32_t FbxNode::RemoveCharacterLink(FbxObject* character, int32_t kind, int32_t nodeId, int32_t subId)
{
    int32_t index = FindCharacterLink(character, kind, nodeId, subId);
    // Links behind the removed one move up, so indices kept from earlier calls have to be looked
    // up again.
    if (index >= 0)
        characterLinks_.RemoveAt(index);
    return index;
}

bool FbxNode::GetCharacterLink(int32_t index, FbxObject** character, int32_t* kind, int32_t* nodeId,
                               int32_t* subId) const
{
    // Tested before the first write, so on a false answer the caller's variables are unchanged.
    if (index < 0 || index >= characterLinks_.GetCount() || !character || !kind || !nodeId || !subId)
        return false;
    const CharacterLink& link = characterLinks_[index];
    *character = link.character;
    *kind = link.kind;
    *nodeId = link.nodeId;
    *subId = link.subId;
    return true;
}
