// NURBS copies with U and V exchanged, conversions between FbxNurbs, FbxNurbsSurface and
// FbxPatch, and the node-level replacement of a geometry by its conversion.

#include "geometry/conversion/geometry_conversion.h"

#include "foundation/matrix.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_direction.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"

#include <algorithm>

namespace {

// Calls f(shape) for every target shape of every channel of every blend shape of geometry.
template <class F>
void ForEachTargetShape(FbxGeometry* geometry, F&& f)
{
    // Counts are read once, before each loop starts, so f must not add or remove deformers,
    // channels or targets. A null blend shape or channel counts as empty, and a null shape is
    // passed over.
    for (int32_t b = 0, nb = geometry->GetDeformerCount(FbxBlendShape::kDeformerType); b < nb; ++b) {
        auto* blendShape = static_cast<FbxBlendShape*>(geometry->GetDeformer(b, FbxBlendShape::kDeformerType, nullptr));
        for (int32_t c = 0, nc = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < nc; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            for (int32_t t = 0, nt = channel ? channel->GetTargetShapeCount() : 0; t < nt; ++t)
                if (FbxShape* shape = channel->GetTargetShape(t))
                    f(shape);
        }
    }
}

// Gives the skin at index 0 only; further skins on the same geometry are not looked at. Callers
// must test the result for null.
FbxSkin* FirstSkin(FbxGeometry* geometry)
{
    return static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
}

// Transposes a u x v grid of points in place: (i, j) at j * u + i moves to i * v + j.
bool TransposeGrid(FbxVec4* points, int32_t u, int32_t v)
{
    // The full copy is needed because a transposed point may land on a slot not read yet. With u =
    // 2 and v = 3, index 1 (i = 1, j = 0) moves to 1 * 3 + 0 = 3, while index 2 (i = 0, j = 1)
    // moves to 1. If the copy fails, the points have not been touched.
    FbxDynArray<FbxVec4> old;
    if (!old.Append(points, u * v))
        return false;
    for (int32_t j = 0; j < v; ++j)
        for (int32_t i = 0; i < u; ++i)
            points[i * v + j] = old[j * u + i];
    return true;
}

// Both orders within their counts (what sizing a grid by the orders needs): null, else the
// text of the first refused order.
template <class Surface>
const char* OrdersRefusal(const Surface* s)
{
    // A form other than Open is passed as a flag, because the limit on the order depends on the
    // form as well as on the point count. U is tested first, so its text wins when both orders are
    // refused.
    if (!FbxOrderFitsPoints(s->GetUOrder(), s->GetUCount(), s->GetUForm() != FbxNurbsDirection::Open))
        return FbxOrderRefusal(s->GetUOrder());
    if (!FbxOrderFitsPoints(s->GetVOrder(), s->GetVCount(), s->GetVForm() != FbxNurbsDirection::Open))
        return FbxOrderRefusal(s->GetVOrder());
    return nullptr;
}

// The knot and multiplicity arrays of one direction, kept while the geometry is re-sized.
struct SavedDirection {
    // These four are taken from the geometry before the swap and given back to the opposite
    // direction after it.
    int32_t order, count, step, form;
    FbxDynArray<double> knots;
    FbxDynArray<int32_t> multiplicity;
};

// The flag u picks the direction to read. A null knot vector leaves out.knots empty and still
// counts as success; false means that the knots could not be copied.
template <class Surface>
bool SaveDirection(Surface* s, bool u, SavedDirection& out)
{
    out.order = u ? s->GetUOrder() : s->GetVOrder();
    out.count = u ? s->GetUCount() : s->GetVCount();
    out.step = u ? s->GetUStep() : s->GetVStep();
    out.form = u ? s->GetUForm() : s->GetVForm();
    const double* knots = u ? s->GetUKnotVector() : s->GetVKnotVector();
    const int32_t knotCount = u ? s->GetUKnotCount() : s->GetVKnotCount();
    return !knots || out.knots.Append(knots, knotCount);
}

// Kept apart from SaveDirection because that template also serves surfaces, while multiplicities
// are saved for FbxNurbs only. A null vector is again a success with an empty array.
bool SaveMultiplicity(FbxNurbs* s, bool u, SavedDirection& out)
{
    const int32_t* values = u ? s->GetUMultiplicityVector() : s->GetVMultiplicityVector();
    const int32_t count = u ? s->GetUMultiplicityCount() : s->GetVMultiplicityCount();
    return !values || out.multiplicity.Append(values, count);
}

// Copies only as many entries as both sides have, so a length that differs after re-sizing can
// overrun neither array. Entries past the saved ones keep what the re-sized array held.
void RestoreArray(double* to, int32_t toCount, const FbxDynArray<double>& from)
{
    if (to)
        std::copy_n(from.GetData(), std::min(toCount, from.GetCount()), to);
}

void RestoreArray(int32_t* to, int32_t toCount, const FbxDynArray<int32_t>& from)
{
    if (to)
        std::copy_n(from.GetData(), std::min(toCount, from.GetCount()), to);
}

// Exchanges U and V of a NURBS or NURBS surface: every per-direction value and array, and the
// control grid transposed.
template <class Surface>
bool SwapDirections(Surface* s, SavedDirection& u, SavedDirection& v)
{
    // u and v must hold the state from before the swap. The product is taken in 64 bits, so large
    // counts cannot wrap round to a false match, and a grid that does not fill its point array is
    // refused before anything changes.
    const int32_t count = s->GetControlPointsCount();
    if (int64_t(u.count) * v.count != count)
        return false;
    FbxDynArray<FbxVec4> points;
    // The points are copied out and transposed before the geometry is re-sized, because
    // InitControlPoints below sets up the control point array anew.
    if (count > 0 && !points.Append(static_cast<const FbxGeometryBase*>(s)->GetControlPoints(), count))
        return false;
    if (count > 0 && !TransposeGrid(points.GetData(), u.count, v.count))
        return false;
    // Orders go in before the grid is sized, since the sizing depends on them. The former V order
    // becomes the U order, and the counts and forms cross over in the same way.
    s->SetOrder(v.order, u.order);
    if (!s->InitControlPoints(v.count, v.form, u.count, u.form))
        return false;
    s->SetStep(v.step, u.step);
    if (count > 0)
        std::copy_n(points.GetData(), count, s->GetControlPoints());
    // The knot pointers and counts are asked for again here, after the re-sizing, as earlier ones
    // would describe the old arrays. U receives the saved V knots and V the saved U knots.
    RestoreArray(s->GetUKnotVector(), s->GetUKnotCount(), v.knots);
    RestoreArray(s->GetVKnotVector(), s->GetVKnotCount(), u.knots);
    return true;
}

// Cluster index k of a u x v grid becomes its index in the transposed grid. Indexes outside
// the grid stay as they are: remapping them could land them on a real point.
void SwapClusterIndices(FbxGeometry* geometry, int32_t u, int32_t v)
{
    // u and v are the counts from before the swap. With u = 4 and v = 3, index 6 is i = 6 % 4 = 2
    // and j = 6 / 4 = 1, so it becomes 2 * 3 + 1 = 7. If u is 0 then count is 0, no index passes
    // the range test and the division is not reached.
    FbxSkin* skin = FirstSkin(geometry);
    const int64_t count = int64_t(u) * v;
    for (int32_t c = 0, n = skin ? skin->GetClusterCount() : 0; c < n; ++c) {
        FbxCluster* cluster = skin->GetCluster(c);
        int32_t* indices = cluster ? cluster->GetControlPointIndices() : nullptr;
        for (int32_t k = 0, nk = indices ? cluster->GetControlPointIndexCount() : 0; k < nk; ++k)
            if (indices[k] >= 0 && indices[k] < count)
                indices[k] = (indices[k] % u) * v + indices[k] / u;
    }
}

// Failures are skipped and not reported, so the target can end up with fewer deformers than the
// source.
void CloneDeformersOnto(FbxGeometry* target, FbxGeometry* source)
{
    for (int32_t i = 0, n = source->GetDeformerCount(); i < n; ++i) {
        FbxDeformer* deformer = source->GetDeformer(i);
        FbxObject* copied = deformer ? deformer->Clone(FbxCloneReference) : nullptr;
        if (!copied)
            continue;
        // A clone that is not a deformer, or that the target refuses with a negative index, has no
        // owner and is disposed of here.
        if (!copied->Is<FbxDeformer>() || target->AddDeformer(static_cast<FbxDeformer*>(copied)) < 0)
            copied->Dispose();
    }
}

// The result of copying the layers is dropped on purpose: a conversion goes on even if they could
// not be copied. The pivot is carried over through a local matrix.
void CopyLayersAndPivot(FbxGeometry* target, FbxGeometry* source)
{
    (void)target->CopyLayers(*source);
    FbxAffineMatrix44 pivot;
    source->GetPivot(pivot);
    target->SetPivot(pivot);
}

// Forms a surface keeps: periodic and closed; anything else is open.
int32_t KeptForm(int32_t form)
{
    return form == FbxNurbsDirection::Periodic || form == FbxNurbsDirection::Closed ? form : FbxNurbsDirection::Open;
}

// Target <- source between the two NURBS classes (same parameter convention taken as is).
template <class Target, class Source>
bool CopySurfaceFields(Target* target, Source* source)
{
    // The source is only read. The target must be sized before its arrays are filled, so orders,
    // counts and forms come first and points and knots after them.
    if (!target || !source)
        return false;
    target->SetOrder(source->GetUOrder(), source->GetVOrder());
    if (!target->InitControlPoints(source->GetUCount(), KeptForm(source->GetUForm()), source->GetVCount(),
                                   KeptForm(source->GetVForm())))
        return false;
    // The smaller count bounds the copy, so neither point array can be overrun. The points keep
    // their order: nothing is transposed here, and a caller that needs U and V exchanged must pass
    // a source already swapped.
    const int32_t count = std::min(target->GetControlPointsCount(), source->GetControlPointsCount());
    if (count > 0)
        std::copy_n(static_cast<const FbxGeometryBase*>(source)->GetControlPoints(), count, target->GetControlPoints());
    // Knots are copied only if both sides have a vector, and only over the shorter length. A
    // longer target keeps its own values at the end.
    if (target->GetUKnotVector() && source->GetUKnotVector())
        std::copy_n(source->GetUKnotVector(), std::min(target->GetUKnotCount(), source->GetUKnotCount()),
                    target->GetUKnotVector());
    if (target->GetVKnotVector() && source->GetVKnotVector())
        std::copy_n(source->GetVKnotVector(), std::min(target->GetVKnotCount(), source->GetVKnotCount()),
                    target->GetVKnotVector());
    target->SetStep(source->GetUStep(), source->GetVStep());
    target->SetSwapUV(source->GetSwapUV());
    target->SetSwapUVClusterIndices(source->GetSwapUVClusterIndices());
    CloneDeformersOnto(target, source);
    CopyLayersAndPivot(target, source);
    return true;
}

// Overwrites the fourth component of the points whatever it was, unlike RepairShapeWeights, which
// keeps positive values.
void SetAllW(FbxGeometryBase* geometry)
{
    FbxVec4* points = geometry->GetControlPoints();
    for (int32_t i = 0, n = points ? geometry->GetControlPointsCount() : 0; i < n; ++i)
        points[i][3] = 1.0;
}

// Patch type -> NURBS direction: order and form when closed; 0 for a type with no NURBS twin.
struct PatchDirection {
    // Order is degree plus one: 4 stands for a cubic direction and 2 for a linear one.
    int32_t order;
    // Used only when the patch reports the direction as closed; otherwise PatchToSurface takes
    // Open.
    int32_t closedForm;
};
bool PatchDirectionOf(int32_t type, PatchDirection& out)
{
    // False leaves out as it was, and PatchToSurface then refuses the whole patch, even if the
    // other direction could be converted.
    switch (type) {
    case FbxPatch::Bezier:
        // A closed Bezier direction stays Open too, which matches the clamped knots it gets from
        // FillPatchKnots.
        out = {4, FbxNurbsDirection::Open};
        return true;
    case FbxPatch::BSpline:
        out = {4, FbxNurbsDirection::Periodic};
        return true;
    case FbxPatch::Linear:
        out = {2, FbxNurbsDirection::Closed};
        return true;
    default:
        return false;
    }
}

// Knots of a direction converted from a patch: uniform, clamped (order-fold ends) for
// Bezier and Linear, plain 0, 1, 2, ... for BSpline.
void FillPatchKnots(double* knots, int32_t count, int32_t type, int32_t order)
{
    if (!knots)
        return;
    // The highest knot value, also the number of spans when clamped. With 10 knots and order 4,
    // top is 10 - 8 + 1 = 3 and the knots are 0, 0, 0, 0, 1, 2, 3, 3, 3, 3. With 6 knots and order
    // 2 they are 0, 0, 1, 2, 3, 3. The max below keeps the upper bound from falling under 0, which
    // std::clamp does not allow.
    const int32_t top = count - 2 * order + 1;
    for (int32_t i = 0; i < count; ++i)
        knots[i] = type == FbxPatch::BSpline ? i : std::clamp(i - (order - 1), 0, std::max(top, 0));
}

template <class Surface>
Surface* PatchToSurface(FbxSdkManager* manager, FbxPatch* patch)
{
    // Both types must have a NURBS equivalent before anything is created, so these early refusals
    // leave nothing to dispose of.
    PatchDirection u{}, v{};
    if (!patch || !PatchDirectionOf(patch->GetUType(), u) || !PatchDirectionOf(patch->GetVType(), v))
        return nullptr;
    // The clamped knot rule needs at least order points per direction.
    if (patch->GetUCount() < u.order || patch->GetVCount() < v.order ||
        int64_t(patch->GetUCount()) * patch->GetVCount() != patch->GetControlPointsCount())
        return nullptr;
    Surface* surface = Surface::Create(manager, "");
    if (!surface)
        return nullptr;
    CloneDeformersOnto(surface, patch);
    CopyLayersAndPivot(surface, patch);
    surface->SetOrder(u.order, v.order);
    // A closed BSpline direction becomes Periodic, a closed Linear one Closed, and a closed Bezier
    // one Open.
    const int32_t uForm = patch->GetUClosed() ? u.closedForm : FbxNurbsDirection::Open;
    const int32_t vForm = patch->GetVClosed() ? v.closedForm : FbxNurbsDirection::Open;
    if (!surface->InitControlPoints(patch->GetUCount(), uForm, patch->GetVCount(), vForm)) {
        surface->Dispose();
        return nullptr;
    }
    // The knots are filled after InitControlPoints, because their count comes from the sized
    // surface. Each direction follows its own patch type, so one can be clamped while the other is
    // plain.
    FillPatchKnots(surface->GetUKnotVector(), surface->GetUKnotCount(), patch->GetUType(), u.order);
    FillPatchKnots(surface->GetVKnotVector(), surface->GetVKnotCount(), patch->GetVType(), v.order);
    surface->SetStep(patch->GetUStep(), patch->GetVStep());
    // The points go over index by index: the U of the patch stays U, with no exchange as in the
    // NURBS to surface conversion. The length is right because the surface was sized with the
    // patch's own counts.
    std::copy_n(static_cast<const FbxGeometryBase*>(patch)->GetControlPoints(), patch->GetControlPointsCount(),
                surface->GetControlPoints());
    // Must follow the point copy, which brings along the fourth component of the patch points and
    // would overwrite the weights.
    SetAllW(surface);
    GeometryConversion::RepairShapeWeights(surface);
    return surface;
}

} // namespace

void GeometryConversion::TransposeShapePoints(FbxShape* shape, int32_t u, int32_t v)
{
    // u and v are the counts after the swap, so the shape still lies in a grid v wide. For a
    // swapped grid of u = 3 and v = 4, shape point 6 is (2, 1) and moves to 2 * 3 + 1 = 7, as the
    // control points did. A shape whose point count does not match the grid is left alone.
    if (!shape || u <= 0 || v <= 0 || int64_t(u) * v != shape->GetControlPointsCount())
        return;
    // Shape point j * v + i is point (i, j) of a grid v wide.
    (void)TransposeGrid(shape->GetControlPoints(), v, u);
}

void GeometryConversion::SwapCurveUV(FbxNurbsCurve* curve)
{
    // Only a curve of dimension 2 has its coordinates in the parameter plane; others are left as
    // they are. Null is accepted because callers pass a node's curve without testing it.
    if (!curve || curve->GetDimension() != 2)
        return;
    FbxVec4* points = curve->GetControlPoints();
    for (int32_t i = 0, n = points ? curve->GetControlPointsCount() : 0; i < n; ++i)
        std::swap(points[i][0], points[i][1]);
}

void GeometryConversion::RepairShapeWeights(FbxGeometry* geometry)
{
    if (!geometry)
        return;
    ForEachTargetShape(geometry, [](FbxShape* shape) {
        FbxVec4* points = shape->GetControlPoints();
        // The test is written as not greater than zero so that it catches NaN as well as zero and
        // negative weights. Positive weights are kept.
        for (int32_t i = 0, n = points ? shape->GetControlPointsCount() : 0; i < n; ++i)
            if (!(points[i][3] > 0.0))
                points[i][3] = 1.0;
        FbxLayerDataArray* normals = nullptr;
        // Elements of another size cannot be read as FbxVec4, so such normals are skipped. The
        // return leaves the lambda only, and the walk goes on with the next shape.
        if (!shape->GetNormals(&normals) || !normals || normals->GetElementSize() != int32_t(sizeof(FbxVec4)))
            return;
        auto* values = reinterpret_cast<FbxVec4*>(normals->GetStorage() ? normals->GetStorage()->Data() : nullptr);
        for (int32_t i = 0, n = values ? normals->GetCount() : 0; i < n; ++i)
            if (!(values[i][3] > 0.0))
                values[i][3] = 1.0;
    });
}

void GeometryConversion::DisposeGeometryCopy(FbxGeometry* geometry)
{
    // Null is allowed, so conversion code can pass a temporary copy that was never made.
    if (!geometry)
        return;
    // The pointers are collected first because unlinking in the second loop changes the list that
    // the indexes refer to.
    FbxDynArray<FbxDeformer*> deformers;
    for (int32_t i = 0, n = geometry->GetDeformerCount(); i < n; ++i)
        deformers.Add(geometry->GetDeformer(i));
    for (FbxDeformer* deformer : deformers) {
        if (!deformer)
            continue;
        // The link to this geometry has to go first, or it would count as a holder in the test
        // below and the deformer would never be disposed of.
        geometry->RootProperty().UnlinkSource(deformer);
        // Only what nothing else holds goes with the copy.
        if (deformer->RootProperty().DestinationObjectCountUnfiltered() > 0)
            continue;
        if (deformer->Is<FbxSkin>()) {
            auto* skin = static_cast<FbxSkin*>(deformer);
            // Takes the cluster at index 0 until none is left. If a removal fails the count does
            // not drop, so the break prevents an endless loop. The loops over channels and targets
            // work the same way.
            while (skin->GetClusterCount() > 0) {
                FbxCluster* cluster = skin->RemoveCluster(skin->GetCluster(0));
                if (!cluster)
                    break;
                // A cluster that something else still refers to is only detached from the skin.
                if (cluster->RootProperty().DestinationObjectCountUnfiltered() == 0)
                    cluster->Dispose();
            }
        } else if (deformer->Is<FbxBlendShape>()) {
            auto* blendShape = static_cast<FbxBlendShape*>(deformer);
            while (blendShape->GetBlendShapeChannelCount() > 0) {
                FbxBlendShapeChannel* channel = blendShape->RemoveBlendShapeChannel(blendShape->GetBlendShapeChannel(0));
                if (!channel)
                    break;
                // Works from the inside out: targets leave the channel before the channel is
                // disposed of, and channels leave the blend shape before the deformer itself goes.
                while (channel->GetTargetShapeCount() > 0) {
                    FbxShape* shape = channel->RemoveTargetShape(channel->GetTargetShape(0));
                    if (!shape)
                        break;
                    if (shape->RootProperty().DestinationObjectCountUnfiltered() == 0)
                        shape->Dispose();
                }
                if (channel->RootProperty().DestinationObjectCountUnfiltered() == 0)
                    channel->Dispose();
            }
        }
        deformer->Dispose();
    }
    // A surface copy holds clones of the surface-curve nodes that only it refers to.
    if (geometry->Is<FbxNurbsSurface>()) {
        auto* surface = static_cast<FbxNurbsSurface*>(geometry);
        while (surface->GetSurfaceCurveNodeCount() > 0) {
            FbxNode* node = surface->GetSurfaceCurveNode(0);
            if (!node || !surface->RemoveSurfaceCurveNode(node))
                break;
            // A node that is still referred to, or that carries attributes or children, is only
            // detached from the surface.
            if (node->RootProperty().DestinationObjectCountUnfiltered() == 0 && node->GetNodeAttributeCount() == 0 &&
                node->GetChildCount() == 0)
                node->Dispose();
        }
    }
    geometry->Dispose();
}

bool GeometryConversion::RefuseOrdersBeyondPoints(const FbxNurbs* nurbs)
{
    // True means refused, with the reason left in status_. Null is not tested here, so callers
    // must do that first.
    const char* refusal = OrdersRefusal(nurbs);
    if (!refusal)
        return false;
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    status_.SetFormatted(FbxReturnStatus::InvalidParameter, "%s", refusal);
    return true;
}

bool GeometryConversion::RefuseOrdersBeyondPoints(const FbxNurbsSurface* surface)
{
    const char* refusal = OrdersRefusal(surface);
    if (!refusal)
        return false;
    status_.SetFormatted(FbxReturnStatus::InvalidParameter, "%s", refusal);
    return true;
}

FbxNurbs* GeometryConversion::CopyNurbsSwapUV(FbxNurbs* nurbs, bool swapUV, bool swapClusterIndices)
{
    status_.Clear();
    // The orders matter only when swapping, because only then is the grid sized again; a plain
    // copy is made even if the orders do not fit.
    if (!nurbs || (swapUV && RefuseOrdersBeyondPoints(nurbs)))
        return nullptr;
    FbxNurbs* copy = FbxNurbs::Create(manager_, "");
    if (!copy)
        return nullptr;
    copy->Copy(*nurbs);
    copy->Rename("");
    if (!swapUV && !swapClusterIndices)
        return copy;
    // Taken from the source, because the copy's own counts are exchanged by the time the cluster
    // indexes are remapped.
    const int32_t u = nurbs->GetUCount(), v = nurbs->GetVCount();
    if (swapUV) {
        SavedDirection du{}, dv{};
        // Both directions and their multiplicities must be saved before SwapDirections re-sizes
        // the copy, and the chain stops at the first failure. The half-changed copy is then
        // disposed of along with the deformers only it holds.
        if (!SaveDirection(copy, true, du) || !SaveDirection(copy, false, dv) || !SaveMultiplicity(copy, true, du) ||
            !SaveMultiplicity(copy, false, dv) || !SwapDirections(copy, du, dv)) {
            DisposeGeometryCopy(copy);
            return nullptr;
        }
        // Multiplicities cross over like the knots, again through pointers fetched after the
        // re-sizing.
        RestoreArray(copy->GetUMultiplicityVector(), copy->GetUMultiplicityCount(), dv.multiplicity);
        RestoreArray(copy->GetVMultiplicityVector(), copy->GetVMultiplicityCount(), du.multiplicity);
    }
    // Depends on its own flag: cluster indexes can be remapped without moving the points, and the
    // points moved without remapping the indexes.
    if (swapClusterIndices)
        SwapClusterIndices(copy, u, v);
    // Targets stand for the points: they move only when the points do.
    if (swapUV)
        ForEachTargetShape(copy, [&](FbxShape* shape) { TransposeShapePoints(shape, copy->GetUCount(), copy->GetVCount()); });
    return copy;
}

FbxNurbsSurface* GeometryConversion::CopyNurbsSurfaceSwapUV(FbxNurbsSurface* surface, bool swapUV,
                                                           bool swapClusterIndices)
{
    status_.Clear();
    if (!surface || (swapUV && RefuseOrdersBeyondPoints(surface)))
        return nullptr;
    FbxNurbsSurface* copy = FbxNurbsSurface::Create(manager_, surface->Name());
    if (!copy)
        return nullptr;
    copy->Copy(*surface);
    if (swapUV || swapClusterIndices) {
        // Counts from before the swap, which the cluster remapping needs; the shapes below use the
        // copy's exchanged counts instead.
        const int32_t u = surface->GetUCount(), v = surface->GetVCount();
        if (swapUV) {
            SavedDirection du{}, dv{};
            if (!SaveDirection(copy, true, du) || !SaveDirection(copy, false, dv) || !SwapDirections(copy, du, dv)) {
                DisposeGeometryCopy(copy);
                return nullptr;
            }
        }
        if (swapClusterIndices)
            SwapClusterIndices(copy, u, v);
        if (swapUV) {
            ForEachTargetShape(copy,
                               [&](FbxShape* shape) { TransposeShapePoints(shape, copy->GetUCount(), copy->GetVCount()); });
            // Curves on the surface live in its parameter space.
            for (int32_t i = 0, n = copy->GetSurfaceCurveNodeCount(); i < n; ++i)
                if (FbxNode* node = copy->GetSurfaceCurveNode(i))
                    SwapCurveUV(node->GetNurbsCurve());
        }
    }
    // The copy joins the first node of the source surface, and no other. This comes last, so a
    // copy dropped after a failed swap was never linked to a node.
    if (FbxNode* node = surface->GetNode(0))
        (void)copy->RootProperty().LinkDestination(node);
    return copy;
}

bool GeometryConversion::CopyNurbsIntoSurface(FbxNurbsSurface* target, FbxNurbs* source)
{
    status_.Clear();
    // The null test has to stand before the order check, which reads the source. A null target is
    // caught later, in CopySurfaceFields. U and V are not exchanged here.
    return source && !RefuseOrdersBeyondPoints(source) && CopySurfaceFields(target, source);
}

bool GeometryConversion::CopySurfaceIntoNurbs(FbxNurbs* target, FbxNurbsSurface* source)
{
    status_.Clear();
    return source && !RefuseOrdersBeyondPoints(source) && CopySurfaceFields(target, source);
}

FbxNurbsSurface* GeometryConversion::ConvertNurbsToNurbsSurface(FbxNurbs* nurbs)
{
    status_.Clear();
    if (!nurbs || RefuseOrdersBeyondPoints(nurbs))
        return nullptr;
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(manager_, nurbs->Name());
    // The two classes take U and V in opposite roles here, so the conversion goes through a
    // temporary swapped copy: a 5 x 4 FbxNurbs gives a 4 x 5 surface. Cluster indexes are remapped
    // along with the points.
    FbxNurbs* swapped = surface ? CopyNurbsSwapUV(nurbs, true, true) : nullptr;
    const bool ok = swapped && CopyNurbsIntoSurface(surface, swapped);
    // The temporary goes on success and failure alike; the surface has its own clones of the
    // deformers by then.
    DisposeGeometryCopy(swapped);
    // If the surface could not be created, swapped is null and ok is false, so the last return
    // gives null as well.
    if (!ok && surface) {
        DisposeGeometryCopy(surface);
        return nullptr;
    }
    return surface;
}

FbxNurbs* GeometryConversion::ConvertNurbsSurfaceToNurbs(FbxNurbsSurface* surface)
{
    status_.Clear();
    if (!surface || RefuseOrdersBeyondPoints(surface))
        return nullptr;
    FbxNurbs* nurbs = FbxNurbs::Create(manager_, surface->Name());
    if (!nurbs)
        return nullptr;
    bool ok;
    // With flipped normals the fields are taken over without exchanging U and V. Otherwise a
    // swapped temporary copy is made first, as in the opposite conversion, and disposed of once
    // its fields have been read.
    if (surface->GetFlipNormals()) {
        ok = CopySurfaceIntoNurbs(nurbs, surface);
    } else {
        FbxNurbsSurface* swapped = CopyNurbsSurfaceSwapUV(surface, true, true);
        ok = swapped && CopySurfaceIntoNurbs(nurbs, swapped);
        DisposeGeometryCopy(swapped);
    }
    if (!ok) {
        DisposeGeometryCopy(nurbs);
        return nullptr;
    }
    // Replaces the weights copied from the surface, so the resulting points all have weight 1.
    SetAllW(nurbs);
    return nurbs;
}

FbxNurbs* GeometryConversion::ConvertPatchToNurbs(FbxPatch* patch)
{
    return PatchToSurface<FbxNurbs>(manager_, patch);
}

FbxNurbsSurface* GeometryConversion::ConvertPatchToNurbsSurface(FbxPatch* patch)
{
    return PatchToSurface<FbxNurbsSurface>(manager_, patch);
}

void GeometryConversion::ReplaceNodeAttribute(FbxNode* node, FbxNodeAttribute* attribute)
{
    // With no current attribute on the node nothing happens at all: the new attribute is not
    // attached either.
    FbxNodeAttribute* old = node ? node->GetNodeAttribute() : nullptr;
    if (!old || !attribute)
        return;
    // Only the old attribute gives way, on every node holding it; the nodes' other attributes
    // stay where they are.
    ReplaceAttributeOnNodes(old, attribute, true);
    // Comes after the nodes have been switched over. Callers must have taken what they need from
    // the old attribute, as its pointer is dead from here on.
    old->Dispose();
}

bool GeometryConversion::ReplaceNodeGeometry(FbxNode* node, FbxGeometry* geometry)
{
    if (!node || !node->GetGeometry() || !geometry)
        return false;
    // The animation must be copied first, because ReplaceNodeAttribute disposes of the old
    // geometry it is read from.
    CopyBlendShapeAnimation(node->GetScene(), node->GetGeometry(), geometry);
    ReplaceNodeAttribute(node, geometry);
    return true;
}

bool GeometryConversion::ConvertNodePatchToNurbs(FbxNode* node)
{
    FbxGeometry* old = node ? node->GetGeometry() : nullptr;
    // The type test is what makes the static_cast below valid. A failed test or conversion leaves
    // the node as it was.
    if (!old || old->GetAttributeType() != FbxAttributePatch)
        return false;
    FbxNurbs* made = ConvertPatchToNurbs(static_cast<FbxPatch*>(old));
    if (!made)
        return false;
    CopyBlendShapeAnimation(node->GetScene(), old, made);
    ReplaceNodeAttribute(node, made);
    return true;
}

bool GeometryConversion::ConvertNodePatchToNurbsSurface(FbxNode* node)
{
    FbxGeometry* old = node ? node->GetGeometry() : nullptr;
    if (!old || old->GetAttributeType() != FbxAttributePatch)
        return false;
    FbxNurbsSurface* made = ConvertPatchToNurbsSurface(static_cast<FbxPatch*>(old));
    // The node and its geometry were tested above, so a conversion that succeeded goes straight on
    // to the replacement, which also carries over the blend shape animation.
    return made && ReplaceNodeGeometry(node, made);
}

bool GeometryConversion::ConvertNodeNurbsToNurbsSurface(FbxNode* node)
{
    // Cleared before the type test, so a node of the wrong kind returns false without leaving a
    // message from an earlier call.
    status_.Clear();
    FbxGeometry* old = node ? node->GetGeometry() : nullptr;
    if (!old || old->GetAttributeType() != FbxAttributeNurbs)
        return false;
    // If the orders are refused, the conversion leaves the reason in status_, made is null and the
    // node keeps its old geometry.
    FbxNurbsSurface* made = ConvertNurbsToNurbsSurface(static_cast<FbxNurbs*>(old));
    return made && ReplaceNodeGeometry(node, made);
}

bool GeometryConversion::ConvertNodeNurbsSurfaceToNurbs(FbxNode* node)
{
    status_.Clear();
    FbxGeometry* old = node ? node->GetGeometry() : nullptr;
    if (!old || old->GetAttributeType() != FbxAttributeNurbsSurface)
        return false;
    FbxNurbs* made = ConvertNurbsSurfaceToNurbs(static_cast<FbxNurbsSurface*>(old));
    // After success old is disposed of, and every node that held it now holds made.
    return made && ReplaceNodeGeometry(node, made);
}
