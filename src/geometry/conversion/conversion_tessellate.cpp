// NURBS and patch tessellation: the surface sampled on a grid by the surface evaluators, two
// triangles per grid cell, the skin and blend shapes carried onto the samples.

#include "geometry/conversion/geometry_conversion.h"

#include "foundation/matrix.h"
#include "geometry/conversion/surface_evaluator.h"
#include "geometry/conversion/weighted_mapping.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_direction.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Turns a NURBS or patch surface into a triangle mesh with normals, UVs, blend shapes and skin.
// Tessellate is the shared path: it makes a mesh with the surface's layers and pivot, sets up an
// evaluator, lets it write samples straight into the mesh's arrays, then carries the deformation
// over and adds the triangles. One evaluator serves the base surface and then the blend shape
// targets, which swap its control points and outputs, so the base has to be evaluated first. Once
// the mesh exists, a refused surface gives a mesh without points, not null.
struct EvaluatorDeleter {
    void operator()(PatchEvaluator* evaluator) const { PatchEvaluator::Dispose(evaluator); }
};
using EvaluatorPtr = std::unique_ptr<PatchEvaluator, EvaluatorDeleter>;

// The layer-0 normal element's storage as points, or null.
FbxVec4* NormalStorage(FbxGeometryBase* geometry)
{
    FbxLayerDataArray* normals = nullptr;
    // The element size is checked because the cast below is valid only when one stored normal
    // takes exactly the room of an FbxVec4.
    if (!geometry->GetNormals(&normals) || !normals || normals->GetElementSize() != int32_t(sizeof(FbxVec4)) ||
        !normals->GetStorage())
        return nullptr;
    return reinterpret_cast<FbxVec4*>(normals->GetStorage()->Data());
}

// count points and as many by-control-point normals, W = 1 on both (the evaluation writes X, Y
// and Z only). Null normals when they can't be had.
bool SizeForSamples(FbxGeometryBase* geometry, int32_t count, FbxVec4*& normals)
{
    normals = nullptr;
    if (!geometry->InitControlPoints(count) || !geometry->InitNormals(count))
        return false;
    // Fetched after InitNormals, which sizes the array the pointer leads into.
    normals = NormalStorage(geometry);
    FbxLayerDataArray* array = nullptr;
    // The loop below and the evaluator both write count normals through the raw pointer, so a
    // different array length is refused here.
    if (!normals || !geometry->GetNormals(&array) || array->GetCount() != count)
        return false;
    FbxVec4* points = geometry->GetControlPoints();
    for (int32_t i = 0; i < count; ++i)
        points[i][3] = 1.0, normals[i][3] = 1.0;
    return true;
}

// A surface's grid as the evaluator reads it, with the NURBS arrays it borrows.
struct SurfaceGrid {
    EvaluatorPtr evaluator;
    // The W of the control points, copied out for a NURBS because the evaluator takes weights as
    // an array of their own. It must live as long as the evaluator is used; for a patch it stays
    // empty.
    FbxDynArray<double> weights;
    int32_t uCount = 0;
    int32_t vCount = 0;
};

// Multiplies a surface's step by the caller's factor. A negative step counts as 0 and a factor
// below 1 as 1; the product is formed in 64 bits and capped at UINT32_MAX. Step 4 with factor 3
// gives 12, step -2 gives 0.
uint32_t ScaledStep(int32_t step, int32_t factor)
{
    const int64_t scaled = int64_t(std::max(step, 0)) * std::max(factor, 1);
    return static_cast<uint32_t>(std::min<int64_t>(scaled, UINT32_MAX));
}

// Sets up the evaluator for a NURBS or a patch; false when the source is neither or its grid
// does not match its points.
bool SetUpEvaluator(FbxGeometry* source, int32_t stepFactor, SurfaceGrid& grid)
{
    if (source->GetAttributeType() == FbxAttributeNurbs) {
        auto* nurbs = static_cast<FbxNurbs*>(source);
        grid.evaluator.reset(NurbsEvaluator::Create(nurbs->GetUOrder(), nurbs->GetVOrder()));
        if (!grid.evaluator)
            return false;
        // Periodic directions wrap; a closed one wraps only at order 2, where its knot vector
        // (count + order + 1 knots) holds what a wrapping direction reads. Higher closed orders
        // are sampled as open: their knots are too few to wrap.
        auto wraps = [](int32_t form, int32_t order) {
            return form == FbxNurbsDirection::Periodic || (form == FbxNurbsDirection::Closed && order == 2);
        };
        grid.evaluator->SetUClosed(wraps(nurbs->GetUForm(), nurbs->GetUOrder()));
        grid.evaluator->SetVClosed(wraps(nurbs->GetVForm(), nurbs->GetVOrder()));
        grid.evaluator->SetUStep(ScaledStep(nurbs->GetUStep(), stepFactor));
        grid.evaluator->SetVStep(ScaledStep(nurbs->GetVStep(), stepFactor));
        grid.uCount = nurbs->GetUCount();
        grid.vCount = nurbs->GetVCount();
        const int32_t count = nurbs->GetControlPointsCount();
        // The product is taken in 64 bits so that large counts can't overflow before the
        // comparison. A 4 by 5 grid needs exactly 20 control points; with another number the rows
        // would not line up.
        if (int64_t(grid.uCount) * grid.vCount != count || !grid.weights.Resize(count))
            return false;
        const FbxVec4* points = static_cast<const FbxGeometryBase*>(nurbs)->GetControlPoints();
        for (int32_t i = 0; i < count; ++i)
            grid.weights[i] = points[i][3];
        grid.evaluator->SetControlPoints(points, grid.uCount, grid.vCount);
        grid.evaluator->SetArray(PatchEvaluator::kUKnots, nurbs->GetUKnotVector(), nurbs->GetUKnotCount());
        grid.evaluator->SetArray(PatchEvaluator::kVKnots, nurbs->GetVKnotVector(), nurbs->GetVKnotCount());
        // Weights go in the same order as the control points, so entry i belongs to point i.
        grid.evaluator->SetArray(PatchEvaluator::kWeights, grid.weights.GetData(), count);
        return true;
    }
    if (source->GetAttributeType() == FbxAttributePatch) {
        auto* patch = static_cast<FbxPatch*>(source);
        grid.evaluator.reset(PatchEvaluator::Create(patch->GetUType(), patch->GetVType()));
        if (!grid.evaluator)
            return false;
        grid.evaluator->SetUClosed(patch->GetUClosed());
        grid.evaluator->SetVClosed(patch->GetVClosed());
        grid.evaluator->SetUStep(ScaledStep(patch->GetUStep(), stepFactor));
        grid.evaluator->SetVStep(ScaledStep(patch->GetVStep(), stepFactor));
        grid.uCount = patch->GetUCount();
        grid.vCount = patch->GetVCount();
        if (int64_t(grid.uCount) * grid.vCount != patch->GetControlPointsCount())
            return false;
        // A patch sets no knots and no weights: its basis comes from the U and V types given to
        // Create.
        grid.evaluator->SetControlPoints(static_cast<const FbxGeometryBase*>(patch)->GetControlPoints(), grid.uCount,
                                         grid.vCount);
        return true;
    }
    return false;
}

// Clears what SizeForSamples made when the evaluation is refused: a mesh without points.
void Empty(FbxMesh* mesh)
{
    (void)mesh->InitControlPoints(0);
    // The normals are emptied along with the points, or the mesh would keep one normal per sample
    // for points it no longer has.
    FbxLayerDataArray* normals = nullptr;
    if (mesh->GetNormals(&normals) && normals)
        (void)normals->SetCount(0);
}

} // namespace

// Makes the mesh that receives the samples: the surface's layers and pivot, but no points or
// polygons yet. Null when the surface is null or the mesh can't be created. The pivot is copied so
// that the mesh sits where the surface did.
FbxMesh* GeometryConversion::CreateMeshLike(FbxGeometry* surface)
{
    if (!surface)
        return nullptr;
    FbxMesh* mesh = FbxMesh::Create(manager_, "");
    if (!mesh)
        return nullptr;
    (void)mesh->CopyLayers(*surface);
    FbxAffineMatrix44 pivot;
    surface->GetPivot(pivot);
    mesh->SetPivot(pivot);
    return mesh;
}

// Common body of the tessellations. With transfer the blend shapes and the skin go onto the
// mesh; the mapping is handed out through keptMapping when asked (null: destroyed here).
static FbxMesh* Tessellate(GeometryConversion& converter, FbxGeometry* source, int32_t stepFactor, bool transfer,
                           FbxWeightedMapping** keptMapping)
{
    // Cleared before the first return, so a caller finds null unless the tessellation ran to its
    // end.
    if (keptMapping)
        *keptMapping = nullptr;
    FbxMesh* mesh = converter.CreateMeshLike(source);
    if (!mesh)
        return nullptr;
    SurfaceGrid grid;
    if (!SetUpEvaluator(source, stepFactor, grid))
        return mesh;
    PatchEvaluator* evaluator = grid.evaluator.get();
    const int32_t nu = evaluator->GetUSampleCount(), nv = evaluator->GetVSampleCount();
    // The sample count is tested in 64 bits first; the plain nu * nv products further down rely on
    // this limit.
    if (nu <= 0 || nv <= 0 || int64_t(nu) * nv > PatchEvaluator::kMaxSamples)
        return mesh;
    FbxVec4* normals = nullptr;
    if (!SizeForSamples(mesh, nu * nv, normals)) {
        Empty(mesh);
        return mesh;
    }
    // The evaluator gets raw pointers into the mesh's own arrays, so nothing may resize the points
    // or normals between here and Evaluate.
    evaluator->SetPointOutput(mesh->GetControlPoints());
    evaluator->SetNormalOutput(normals);
    auto* mapping = new (std::nothrow) FbxWeightedMapping();
    // The order matters: the mapping is sized for source points against samples before Evaluate
    // fills it. Any failure drops the mapping and the unfilled samples together.
    if (!mapping || !mapping->Init(source->GetControlPointsCount(), nu * nv) || !evaluator->Evaluate(mapping)) {
        delete mapping;
        Empty(mesh);
        return mesh;
    }
    if (transfer) {
        // Comes after the base evaluation because it points the evaluator at other control points
        // and outputs. The skin transfer next to it works from the mapping, which the shapes leave
        // untouched.
        converter.TessellateBlendShapes(source, mesh, evaluator, grid.uCount, grid.vCount);
        converter.TransferSkinThroughMapping(source, mesh, mapping);
    }
    converter.BuildGridTriangles(mesh, evaluator, nu, nv, false);
    // Ownership of the mapping passes to the caller here.
    if (keptMapping)
        *keptMapping = mapping;
    else
        delete mapping;
    return mesh;
}

// Step factor 1 keeps the surface's own sampling steps. The result is null for a null surface or
// when no mesh can be made; a surface that can't be evaluated gives a mesh without points.
FbxMesh* GeometryConversion::TessellateNurbs(FbxNurbs* nurbs)
{
    return nurbs ? Tessellate(*this, nurbs, 1, true, nullptr) : nullptr;
}

// Same path and same results as TessellateNurbs, for a patch.
FbxMesh* GeometryConversion::TessellatePatch(FbxPatch* patch)
{
    return patch ? Tessellate(*this, patch, 1, true, nullptr) : nullptr;
}

// Samples the source's target shapes on the same grid as the base and adds them to the mesh under
// matching deformer and channel indexes. The evaluator must still be set up for the source, and on
// return it may point at the last shape's arrays, so the caller has to set points and outputs
// again before another evaluation.
void GeometryConversion::TessellateBlendShapes(FbxGeometry* source, FbxMesh* mesh, PatchEvaluator* evaluator,
                                               int32_t uCount, int32_t vCount)
{
    if (!source || !mesh || !evaluator)
        return;
    const int32_t nu = evaluator->GetUSampleCount(), nv = evaluator->GetVSampleCount();
    if (nu <= 0 || nv <= 0)
        return;
    for (int32_t i = 0, nb = source->GetDeformerCount(FbxBlendShape::kDeformerType); i < nb; ++i) {
        auto* blendShape = static_cast<FbxBlendShape*>(source->GetDeformer(i, FbxBlendShape::kDeformerType, nullptr));
        if (!blendShape)
            continue;
        // A blend shape already at this index is reused, and one is created only when the place is
        // empty; channels below work the same way.
        auto* made = static_cast<FbxBlendShape*>(mesh->GetDeformer(i, FbxBlendShape::kDeformerType, nullptr));
        if (!made) {
            made = FbxBlendShape::Create(manager_, blendShape->Name());
            if (!made || mesh->AddDeformer(made) < 0) {
                if (made)
                    made->Dispose();
                // A blend shape that can't be attached ends the whole transfer, while a failed
                // channel or target is merely skipped.
                return;
            }
        }
        for (int32_t j = 0, nc = blendShape->GetBlendShapeChannelCount(); j < nc; ++j) {
            FbxBlendShapeChannel* from = blendShape->GetBlendShapeChannel(j);
            if (!from)
                continue;
            FbxBlendShapeChannel* channel = made->GetBlendShapeChannel(j);
            if (!channel) {
                channel = FbxBlendShapeChannel::Create(manager_, from->Name());
                if (!channel || !made->AddBlendShapeChannel(channel)) {
                    if (channel)
                        channel->Dispose();
                    continue;
                }
            }
            for (int32_t k = 0, nt = from->GetTargetShapeCount(); k < nt; ++k) {
                FbxShape* target = from->GetTargetShape(k);
                // A target stands for the grid only with one point per control point.
                if (!target || int64_t(uCount) * vCount != target->GetControlPointsCount())
                    continue;
                FbxObject* copied = target->Clone(FbxCloneReference);
                if (!copied || !copied->Is<FbxShape>()) {
                    if (copied)
                        copied->Dispose();
                    continue;
                }
                auto* clone = static_cast<FbxShape*>(copied);
                FbxVec4* normals = nullptr;
                // Control point indices in the clone would refer to the surface's control points,
                // not to samples, so they are cleared before the clone is resized to the grid.
                bool ok = clone->SetControlPointIndicesCount(0) && SizeForSamples(clone, nu * nv, normals);
                if (ok) {
                    // Only the points and outputs change. Knots, weights, closure and steps stay
                    // as set for the source, which keeps sample n of the shape at the same surface
                    // parameters as sample n of the mesh.
                    evaluator->SetControlPoints(static_cast<const FbxGeometryBase*>(target)->GetControlPoints(), uCount,
                                                vCount);
                    evaluator->SetPointOutput(clone->GetControlPoints());
                    evaluator->SetNormalOutput(normals);
                    // No mapping is asked for: the one recorded for the base surface already
                    // serves the skin.
                    ok = evaluator->Evaluate(nullptr);
                }
                // The clone belongs to the mesh only once AddShape accepts it; until then a
                // failure has to dispose of it here.
                if (!ok || !mesh->AddShape(i, j, clone, from->GetTargetShapeFullWeight(k)))
                    clone->Dispose();
            }
        }
    }
}

// Adds two triangles per grid cell, with UVs, to a mesh whose first nu * nv points are the samples
// in rows along U. An open direction has one cell fewer than samples, a closed one as many: 4 by 3
// samples give 12 triangles when open, and 16 when U is closed. flipped reverses the winding.
void GeometryConversion::BuildGridTriangles(FbxMesh* mesh, PatchEvaluator* evaluator, int32_t nu, int32_t nv,
                                            bool flipped)
{
    if (!mesh || !evaluator || nu <= 0 || nv <= 0 || int64_t(nu) * nv > mesh->GetControlPointsCount())
        return;
    if (mesh->GetLayerCount() == 0 && mesh->CreateLayer() < 0)
        return;
    Layer* layer = mesh->GetLayer(0);
    LayerElementUV* uvs = layer->GetUVElement(LayerKind::Diffuse);
    if (!uvs) {
        uvs = LayerElementUV::Create(mesh, "");
        if (!uvs)
            return;
        layer->SetUVElement(uvs, LayerKind::Diffuse);
    }
    // UVs are stored per corner because a sample on a seam needs two of them: u = 0 in the first
    // cell and u = 1 in the wrapping one.
    uvs->SetMappingMode(LayerElement::ByPolygonVertex);
    uvs->SetReferenceMode(LayerElement::IndexToDirect);
    // Corner indexes are recorded afresh as the triangles are added.
    if (uvs->GetIndexArray())
        (void)uvs->GetIndexArray()->Clear();
    FbxLayerDataArray* direct = uvs->GetDirectArray();
    if (!direct)
        return;
    const bool uClosed = evaluator->GetUClosed(), vClosed = evaluator->GetVClosed();
    // A closed direction divides by nu, leaving the last interval to the wrapping cell; an open
    // one divides by nu - 1 so that the last sample reaches 1. Four samples give 0, 0.25, 0.5,
    // 0.75 when closed and 0, 1/3, 2/3, 1 when open. A single open sample gets 0, which avoids
    // dividing by zero.
    auto uAt = [&](int32_t i) { return uClosed ? double(i) / nu : (nu > 1 ? double(i) / (nu - 1) : 0.0); };
    auto vAt = [&](int32_t j) { return vClosed ? double(j) / nv : (nv > 1 ? double(j) / (nv - 1) : 0.0); };
    // U runs fastest: with nu = 4, sample (1, 2) is point 9.
    auto point = [&](int32_t i, int32_t j) { return j * nu + i; };
    // One cell: corners (i0, j0) .. (i1, j1) with their UVs; wrap cells store their UVs in the
    // order 00, 11, 01, 10.
    auto cell = [&](int32_t i0, int32_t i1, double u0, double u1, int32_t j0, int32_t j1, double v0, double v1,
                    bool wrapsU) {
        // Indexes count from the array's present length, so they stay right when it already holds
        // UVs.
        const int32_t base = direct->GetCount();
        const FbxVec2 c00(u0, v0), c10(u1, v0), c01(u0, v1), c11(u1, v1);
        const FbxVec2* order[4] = {&c00, &c10, &c01, &c11};
        if (wrapsU)
            order[1] = &c11, order[3] = &c10;
        for (const FbxVec2* uv : order)
            (void)direct->Add(uv, FbxValueType::Vector2);
        // Follows the storage order chosen above, so a corner gets its own UV either way. With
        // base 8, corner 10 reads entry 9 in a plain cell and 11 in a wrapping one.
        const int32_t uv00 = base, uv10 = wrapsU ? base + 3 : base + 1, uv01 = base + 2, uv11 = wrapsU ? base + 1 : base + 3;
        const int32_t p00 = point(i0, j0), p10 = point(i1, j0), p01 = point(i0, j1), p11 = point(i1, j1);
        // Both triangles share the diagonal p10 to p01 and run along it in opposite directions,
        // which gives them the same facing. The flipped pairs swap the last two corners of each.
        const int32_t first[3][2] = {{p00, uv00}, {p01, uv01}, {p10, uv10}};
        const int32_t second[3][2] = {{p10, uv10}, {p01, uv01}, {p11, uv11}};
        const int32_t firstFlipped[3][2] = {{p00, uv00}, {p10, uv10}, {p01, uv01}};
        const int32_t secondFlipped[3][2] = {{p10, uv10}, {p11, uv11}, {p01, uv01}};
        for (const auto* triangle : {flipped ? firstFlipped : first, flipped ? secondFlipped : second}) {
            (void)mesh->BeginPolygon(-1, -1, -1, true);
            for (int32_t c = 0; c < 3; ++c)
                (void)mesh->AddPolygon(triangle[c][0], triangle[c][1]);
            mesh->EndPolygon();
        }
    };
    auto row = [&](int32_t j0, int32_t j1, double v0, double v1) {
        for (int32_t i = 0; i + 1 < nu; ++i)
            cell(i, i + 1, uAt(i), uAt(i + 1), j0, j1, v0, v1, false);
        // Joins the last column to column 0. The end is passed as 1.0 because uAt(0) is 0 and
        // would run the texture backwards across this cell.
        if (uClosed)
            cell(nu - 1, 0, uAt(nu - 1), 1.0, j0, j1, v0, v1, true);
    };
    for (int32_t j = 0; j + 1 < nv; ++j)
        row(j, j + 1, vAt(j), vAt(j + 1));
    // The same closing step for V, through row, so with both directions closed the cell joining
    // the last sample to sample (0, 0) is made too.
    if (vClosed)
        row(nv - 1, 0, vAt(nv - 1), 1.0);
}

// Tessellates the node's NURBS or patch and attaches the mesh to the node; stepFactor multiplies
// the surface's steps for finer sampling. False when the node holds neither kind, the factor is
// below 1, or attaching fails.
bool GeometryConversion::AddTessellatedMesh(FbxNode* node, int32_t stepFactor)
{
    if (!node || stepFactor < 1)
        return false;
    FbxGeometry* source = node->GetGeometry();
    if (!source ||
        (source->GetAttributeType() != FbxAttributeNurbs && source->GetAttributeType() != FbxAttributePatch))
        return false;
    FbxWeightedMapping* mapping = nullptr;
    // Blend shapes and skin are not transferred here; the mapping goes to AttachMeshWithMapping
    // instead. It is null when the surface could not be evaluated.
    FbxMesh* mesh = Tessellate(*this, source, stepFactor, false, &mapping);
    if (!mesh)
        return false;
    const bool attached = AttachMeshWithMapping(node, source, mesh, mapping, true);
    // The mapping is deleted whether or not the mesh was attached.
    delete mapping;
    // A failed attach may still have left the mesh on the node, so it is disposed of only when the
    // node doesn't list it.
    if (!attached && node->GetNodeAttributeIndex(mesh) < 0)
        DisposeGeometryCopy(mesh);
    return attached;
}
