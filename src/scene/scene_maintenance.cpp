// Scene-wide maintenance passes over the nodes and node attributes, in member order, and the
// table from attribute type codes to classes.

#include "scene/scene.h"

#include "foundation/dyn_array.h"
#include "foundation/matrix.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "geometry/conversion/geometry_conversion.h"
#include "io/io_settings.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_filters.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/layer.h"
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
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"

#include <cmath>
#include <limits>

namespace {

// The two inheritance modes the passes below deal with: they look for nodes in the second and
// switch them to the first.
constexpr int32_t kInheritRSrs = 1;
constexpr int32_t kInheritRrs = 2;
// An absolute tolerance, used both for "is zero" before a division and for "is one" when a scale
// would change nothing.
constexpr double kTiny = 1e-6;
constexpr double kHuge = std::numeric_limits<double>::max();

// Code → class; codes 2 and 12 both give the marker.
const FbxClassId* const kAttributeClasses[] = {
    &FbxNodeAttribute::ClassId,   &FbxNull::ClassId,         &FbxMarker::ClassId,
    &FbxSkeleton::ClassId,        &FbxMesh::ClassId,         &FbxNurbs::ClassId,
    &FbxPatch::ClassId,           &FbxCamera::ClassId,       &FbxCameraStereo::ClassId,
    &FbxCameraSwitcher::ClassId,  &FbxLight::ClassId,        &FbxOpticalReference::ClassId,
    &FbxMarker::ClassId,          &FbxNurbsCurve::ClassId,   &FbxTrimNurbsSurface::ClassId,
    &FbxBoundary::ClassId,        &FbxNurbsSurface::ClassId, &FbxShape::ClassId,
    &FbxLODGroup::ClassId,        &FbxSubDiv::ClassId,       &FbxCachedEffect::ClassId,
    &FbxLine::ClassId,
};
// Taken from the table, so the range check in ClassOfAttributeType follows when a class is added.
constexpr int32_t kAttributeClassCount = int32_t(sizeof(kAttributeClasses) / sizeof(kAttributeClasses[0]));

// Answers -1 for a null node as well as for a node without an attribute, so the passes can compare
// the result with a type and use the node afterwards without a null check of their own.
int32_t DefaultAttributeType(const FbxNode* node)
{
    const FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    return attribute ? attribute->GetAttributeType() : -1;
}

// Widens the scene box by the node's global mesh box.
bool NodeMeshBounds(FbxNode* node, const FbxTimeValue& time, FbxVec4& minimum, FbxVec4& maximum)
{
    FbxVec4 lo;
    FbxVec4 hi;
    FbxVec4 centre;
    // A node without a box leaves the running minimum and maximum as they were.
    if (!node->EvaluateGlobalBoundingBox(lo, hi, centre, time))
        return false;
    // Only x, y and z are widened; w keeps the caller's value. fmin and fmax return the other
    // operand when one is NaN, so a NaN bound doesn't wipe out the box gathered so far.
    for (int32_t k = 0; k < 3; ++k) {
        minimum[k] = std::fmin(minimum[k], lo[k]);
        maximum[k] = std::fmax(maximum[k], hi[k]);
    }
    return true;
}

FbxDouble3 ScalingOf(FbxNode* node)
{
    return node->lclScaling.Get();
}

// The descendants of top in depth-first order, parents before children; an explicit
// stack keeps deep hierarchies read from files off the call stack.
template <class Visit>
void ForEachDescendant(FbxNode* top, Visit visit)
{
    // One level of the walk: a node and the index of the child to look at next.
    struct Frame {
        FbxNode* node;
        int32_t next;
    };
    FbxDynArray<Frame> stack;
    // Add answers a negative index when it fails, and the walk then ends without a report. The top
    // node is only pushed, never visited.
    if (!top || stack.Add(Frame{top, 0}) < 0)
        return;
    while (stack.GetCount() > 0) {
        Frame& frame = stack[stack.GetCount() - 1];
        if (frame.next >= frame.node->GetChildCount()) {
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // The index moves on before the push below, because growing the stack may move its storage
        // and leave the frame reference dangling.
        FbxNode* child = frame.node->GetChild(frame.next++);
        if (!child)
            continue;
        // The visit comes before the child's own children are counted, so changes the visitor
        // makes below the child are seen by the walk.
        visit(child);
        if (stack.Add(Frame{child, 0}) < 0)
            return;
    }
}

// Post-order over node and its descendants: every child before its parent, node last.
template <class Visit>
void ForEachChildFirst(FbxNode* top, Visit visit)
{
    struct Frame {
        FbxNode* node;
        int32_t next;
    };
    FbxDynArray<Frame> stack;
    if (!top || stack.Add(Frame{top, 0}) < 0)
        return;
    while (stack.GetCount() > 0) {
        Frame& frame = stack[stack.GetCount() - 1];
        if (frame.next >= frame.node->GetChildCount()) {
            // The node is copied out first, as the frame reference is no longer valid once its
            // entry is removed.
            FbxNode* done = frame.node;
            stack.RemoveAt(stack.GetCount() - 1);
            visit(done);
            continue;
        }
        FbxNode* child = frame.node->GetChild(frame.next++);
        if (child && stack.Add(Frame{child, 0}) < 0)
            return;
    }
}

// The scaling curves of an "Rrs" node lose their parent's scale, stack by stack, in the first
// layer: divided by the parent's curve sample by sample where the parent is animated (then
// reduced), by its static scale where not. `own` is the node's scale before the static
// compensation, `compensated` after, `parentScaling` the divisor it used.
void CompensateRrsScalingCurves(FbxScene* scene, FbxNode* node, FbxNode* parent, const FbxDouble3& own,
                                const FbxDouble3& compensated, const FbxDouble3& parentScaling, double factor,
                                bool parentAtTop, FbxIOSettings* settings)
{
    // Each stack is handled on its own; one without a first layer is passed over.
    for (int32_t i = 0; i < scene->MemberCountOf<FbxAnimStack>(); ++i) {
        FbxAnimStack* stack = scene->MemberAtOf<FbxAnimStack>(i);
        FbxAnimLayer* layer = stack ? stack->MemberAtOf<FbxAnimLayer>(0) : nullptr;
        if (!layer)
            continue;
        // Looked up without creating, so a layer that animates neither node gains no curve node
        // from this search.
        FbxAnimCurveNode* nodeCurves = node->lclScaling.GetCurveNode(layer, false);
        FbxAnimCurveNode* parentCurves = parent->lclScaling.GetCurveNode(layer, false);
        FbxAnimCurve* curves[3] = {};
        FbxAnimCurve* parentCurve[3] = {};
        bool any = false;
        for (int32_t k = 0; k < 3; ++k) {
            curves[k] = nodeCurves ? nodeCurves->GetCurve(k, 0) : nullptr;
            parentCurve[k] = parentCurves ? parentCurves->GetCurve(k, 0) : nullptr;
            any = any || curves[k] || parentCurve[k];
        }
        if (!any) {
            // Nothing animated here: the layer's channels follow the compensated static value.
            for (int32_t k = 0; nodeCurves && k < 3; ++k)
                (void)nodeCurves->SetChannelValue(k, compensated[k]);
            continue;
        }
        for (int32_t k = 0; k < 3; ++k) {
            if (curves[k])
                continue;
            // A missing node curve starts from the node's own scale, which the parent's curve
            // then divides.
            if (!nodeCurves)
                nodeCurves = node->lclScaling.GetCurveNode(layer, true);
            // The channel value is set before the curve is made, and without it no curve is made.
            if (!nodeCurves || !nodeCurves->SetChannelValue(k, own[k] / factor))
                continue;
            curves[k] = nodeCurves->CreateCurve(nodeCurves->Name(), k);
        }

        ScaleCurveFilter scale;
        ScaleCompensateCurveFilter compensate;
        for (int32_t k = 0; k < 3; ++k) {
            FbxAnimCurve* curve = curves[k];
            const bool parentKeyed = parentCurve[k] && parentCurve[k]->KeyGetCount() > 0;
            // With no keys on either side there is nothing to divide, and the static value set by
            // the caller stands.
            if (!curve || (curve->KeyGetCount() == 0 && !parentKeyed))
                continue;
            if (parentKeyed) {
                // The node's curve comes first in the pair; it is the one reduced afterwards.
                FbxAnimCurve* pair[2] = {curve, parentCurve[k]};
                if (compensate.ApplyToCurvePair(pair, 2, settings, nullptr)) {
                    KeyReducerCurveFilter reducer;
                    // The options are read first because the precision they leave is the fallback
                    // when the settings hold no value at the path below.
                    reducer.ReadOptions(false, settings);
                    if (settings)
                        reducer.SetValuePrecision(settings->GetDouble(
                            "Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec",
                            reducer.GetValuePrecision()));
                    reducer.SetStrictAutoTest(false);
                    (void)reducer.ApplyToCurve(curve, nullptr);
                }
            } else {
                // A zero parent scale can't be divided out here either: the keys stay, as the
                // static value did.
                const double q = parentScaling[k];
                // A divisor of one would change nothing. The last test catches two steps that
                // cancel: with a parent scale of 100 and a factor of 0.01, the keys would be
                // multiplied by 0.01 here and by 100 below.
                if (std::fabs(q) <= kTiny || std::fabs(q - 1.0) <= kTiny ||
                    (parentAtTop && std::fabs(factor - 1.0 / q) <= kTiny))
                    continue;
                scale.SetScale(1.0 / q);
                (void)scale.ApplyToCurve(curve, nullptr);
            }
            // Reached after both branches, so under a parent at the top the keys are divided by
            // the units factor as well, unless it is one.
            if (parentAtTop && std::fabs(factor - 1.0) > kTiny) {
                scale.SetScale(1.0 / factor);
                (void)scale.ApplyToCurve(curve, nullptr);
            }
        }
    }
}

} // namespace

// Codes outside the table give the general attribute class instead of failing: 4 gives the mesh,
// 12 the marker, while -1 and 22 both fall back.
FbxClassId FbxScene::ClassOfAttributeType(int32_t type)
{
    if (type < 0 || type >= kAttributeClassCount)
        return FbxNodeAttribute::ClassId;
    return *kAttributeClasses[type];
}

// Makes all nodes sharing an attribute agree on visibility, where one hidden node hides the
// others: users showing true, false and true all end as false.
void FbxScene::SyncShowOfSharedAttributes()
{
    FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxNode::ClassId);
    int32_t count = MemberCountOf<FbxNodeAttribute>();
    for (int32_t i = 0; i < count; ++i) {
        FbxNodeAttribute* attribute = MemberAtOf<FbxNodeAttribute>(i);
        if (!attribute)
            continue;
        const FbxPropertyRef& root = attribute->RootProperty();
        // The nodes using an attribute are the node destinations of its root property; with fewer
        // than two there is nothing to reconcile.
        int32_t users = root.DestinationObjectCount(nodes);
        if (users < 2)
            continue;
        bool show = true;
        for (int32_t n = 0; n < users; ++n)
            if (auto* node = static_cast<FbxNode*>(root.DestinationObjectAt(nodes, n)))
                show = show && node->show.Get();
        // Written in a second loop because the result is known only after every user has been
        // read.
        for (int32_t n = 0; n < users; ++n)
            if (auto* node = static_cast<FbxNode*>(root.DestinationObjectAt(nodes, n)))
                node->show.Set(show);
    }
}

// The box covers shown nodes that yield a mesh box, limited to those with GetFlag8 set when
// selectedOnly is true. The three vectors are meaningful only when the result is true: without a
// mesh box, the minimum and maximum may be left at their inverted starting values.
bool FbxScene::ComputeBoundingBox(FbxVec4& minimum, FbxVec4& maximum, FbxVec4& centre, bool selectedOnly,
                                  const FbxTimeValue& time)
{
    FbxDynArray<FbxNode*> listed;
    int32_t count = NodeCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxNode* node = NodeAt(i);
        if (!node || (selectedOnly && !node->GetFlag8()) || !node->show.Get())
            continue;
        listed.Add(node);
    }
    if (listed.GetCount() == 0)
        return false;
    centre = FbxVec4(0, 0, 0, 0);
    // Starting inside out lets the first box replace both corners without a special case.
    minimum = FbxVec4(kHuge, kHuge, kHuge, 0);
    maximum = FbxVec4(-kHuge, -kHuge, -kHuge, 0);
    bool found = false;
    for (FbxNode* node : listed)
        found = NodeMeshBounds(node, time, minimum, maximum) || found;
    if (!found)
        return false;
    // Bounds of -2 and 6 give 2; w comes out as 0 because both corners carry 0 there.
    for (int32_t k = 0; k < 4; ++k)
        centre[k] = (minimum[k] + maximum[k]) / 2;
    return true;
}

// Only meshes whose first layer already has normals mapped by polygon vertex are touched; a mesh
// without normals gains none here.
void FbxScene::RegeneratePolygonVertexNormals()
{
    int32_t count = NodeCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxNode* node = NodeAt(i);
        if (DefaultAttributeType(node) != FbxAttributeMesh)
            continue;
        FbxMesh* mesh = node->GetMesh();
        const Layer* layer = mesh ? mesh->GetLayer(0) : nullptr;
        const LayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
        if (normals && normals->GetMappingMode() == LayerElement::ByPolygonVertex)
            (void)mesh->GenerateNormals(true, true, false);
    }
}

void FbxScene::ConvertNurbsSurfacesToNurbs()
{
    GeometryConversion converter(OwningManager());
    // The count is read again on each step, since a conversion works on the scene's nodes while
    // the loop runs.
    for (int32_t i = 0; i < NodeCount(); ++i) {
        FbxNode* node = NodeAt(i);
        if (DefaultAttributeType(node) == FbxAttributeNurbsSurface)
            (void)converter.ConvertNodeNurbsSurfaceToNurbs(node);
    }
    converter.Destroy();
}

// The nodes stay in the scene with their transforms and children; only their default attribute is
// taken away.
void FbxScene::DetachNurbsCurveAttributes()
{
    int32_t count = NodeCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxNode* node = NodeAt(i);
        if (DefaultAttributeType(node) == FbxAttributeNurbsCurve)
            (void)node->SetNodeAttribute(nullptr);
    }
}

// Switches nodes from a mode that ignores the parent's scale to one that applies it, dividing that
// scale out of the node first. A node scaled 2 under a parent scaled 4 becomes 0.5, which the
// parent brings back to 2. The given node is included, and children of the scene root are left
// alone.
void FbxScene::CompensateRrsScaling(FbxNode* node, FbxIOSettings* settings)
{
    FbxNode* root = RootNode();
    double factor = settings ? settings->GetDouble("Import|AdvOptGrp|UnitsGrp|UnitsScale", 1.0) : 1.0;
    // The factor is used as a divisor below, so zero, near-zero and non-finite settings count as
    // no unit change.
    if (!std::isfinite(factor) || std::fabs(factor) <= kTiny)
        factor = 1.0;
    // Children go first because each needs its parent's original scale, curves and mode. With
    // scales 3, 6 and 12 down a chain and the lower two in this mode, the last becomes 12/6 = 2,
    // then the middle 6/3 = 2, and 3*2*2 is still 12. Parent first would divide 12 by the already
    // reduced 2.
    ForEachChildFirst(node, [&](FbxNode* current) {
        FbxNode* parent = current->GetParent();
        if (current->inheritType.Get() != kInheritRrs || !parent || parent == root)
            return;
        FbxNode* grandParent = parent->GetParent();
        const bool parentIsSkeleton = DefaultAttributeType(parent) == FbxAttributeSkeleton;
        // Only a parent straight under the root carries the units factor in its own scale.
        const bool parentAtTop = !parentIsSkeleton && grandParent == root;
        const FbxDouble3 own = ScalingOf(current);
        FbxDouble3 scaling = own;
        FbxDouble3 parentScaling = ScalingOf(parent);
        // Here the units factor is taken out of the divisor: a parent scale of 2 with a factor of
        // 0.01 divides by 200. The curve pass receives the same adjusted divisor.
        if (parent->inheritType.Get() != kInheritRrs && grandParent != root)
            for (int32_t k = 0; k < 3; ++k)
                parentScaling[k] /= factor;
        // A zero parent scale can't be divided out: that channel keeps its value.
        for (int32_t k = 0; k < 3; ++k)
            if (std::fabs(parentScaling[k]) > kTiny)
                scaling[k] /= parentScaling[k];
        // From here the property no longer holds the original scale, which is why the curve pass
        // is handed both the old and the new value.
        current->lclScaling.Set(scaling);
        CompensateRrsScalingCurves(this, current, parent, own, scaling, parentScaling, factor, parentAtTop, settings);
        (void)current->SetTransformInheritType(kInheritRSrs);
    });
}

// Changes the mode only; unlike CompensateRrsScaling it leaves scales and curves as they are. A
// null node means the whole scene, and with no scene either the walk does nothing. The starting
// node itself is not changed.
void FixSkeletonRootInheritType(FbxScene* scene, FbxNode* node)
{
    if (!node)
        node = scene ? scene->RootNode() : nullptr;
    ForEachDescendant(node, [](FbxNode* child) {
        if (!child->legacyVersion || !child->GetSkeleton() || child->inheritType.Get() != kInheritRrs)
            return;
        FbxNode* parent = child->GetParent();
        // Only the top of a skeleton chain is switched, that is, a skeleton node whose parent has
        // no skeleton; the bones below it keep their mode.
        if (parent && !parent->GetSkeleton())
            (void)child->SetTransformInheritType(kInheritRSrs);
    });
}
