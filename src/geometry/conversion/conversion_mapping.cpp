// Weighted mappings between geometries (surface basis at a mesh's UVs, points cast onto a
// triangle mesh) and the transfer of skins and blend shapes through them.
//
// Indexes come from files: a control-point, UV or cluster index outside [0, count) is skipped,
// never followed.

#include "geometry/conversion/geometry_conversion.h"

#include "foundation/matrix.h"
#include "geometry/conversion/bit_set.h"
#include "geometry/conversion/bspline.h"
#include "geometry/conversion/weighted_mapping.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_direction.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"

#include <algorithm>
#include <cmath>

namespace {

// Weights at or below this are dropped; above the upper one they count as exactly 1.
constexpr double kWeightFloor = 1e-6;
constexpr double kWeightOne = 0.999999;
// Compared with the raw determinant, which shrinks with the direction's length and the triangle's
// size: a unit line square onto a right triangle with legs of 0.0005 gives 2.5e-7 and counts as a
// miss.
constexpr double kParallel = 1e-6;

// The type filter is what makes the unchecked cast valid. Callers take null to mean that there is
// no skin.
FbxSkin* FirstSkin(FbxGeometry* geometry)
{
    return static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
}

// Destination elements that hold at least one relation.
int32_t RelatedDestinationCount(const FbxWeightedMapping& mapping)
{
    // Side 1 of a mapping is the destination and side 0 the source. The walk starts from -1 and
    // ends on a negative element. MapSurfaceToMesh and MapMeshToMesh compare the count with the
    // number of mesh points to learn whether each one was reached.
    int32_t count = 0;
    for (int32_t e = mapping.NextRelatedElement(1, -1); e >= 0; e = mapping.NextRelatedElement(1, e))
        ++count;
    return count;
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out must not share storage with a or b, because out[0] is written before a[0] and b[0] are read.
void CrossInto(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Moller-Trumbore over the whole line through origin along direction (t of any sign).
bool RayTriangleIntersect(const FbxVec4& origin, const FbxVec4& direction, const FbxVec4& v0, const FbxVec4& v1,
                          const FbxVec4& v2, double& t, double& u, double& v)
{
    // Traced for the triangle (0,0,0), (1,0,0), (0,1,0) and a line from (0.25,0.25,1) along
    // (0,0,-1): p = (1,0,0), det = 1, u = 0.25, q = (0,1,-0.25), v = 0.25 and t = 1.
    const double d[3] = {direction[0], direction[1], direction[2]};
    const double e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const double e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    double p[3];
    CrossInto(d, e2, p);
    const double det = Dot(e1, p);
    // The comparison is negated so that a NaN determinant is rejected together with a line
    // parallel to the plane. Taking the absolute value accepts the triangle from both sides.
    if (!(std::fabs(det) >= kParallel))
        return false;
    const double tv[3] = {origin[0] - v0[0], origin[1] - v0[1], origin[2] - v0[2]};
    // u is the share of v1 and v that of v2. After a false return u and v may already be
    // overwritten, so the caller must not read them.
    u = Dot(tv, p) / det;
    if (u < 0.0 || u > 1.0)
        return false;
    double q[3];
    CrossInto(tv, e1, q);
    v = Dot(d, q) / det;
    if (v < 0.0 || u + v > 1.0)
        return false;
    t = Dot(e2, q) / det;
    return true;
}

void RayTriangleWeights(double u, double v, double out[3])
{
    // The shares sum to 1 and follow the corner order v0, v1, v2, which lets MapMeshToMesh pair
    // them with its corner indexes. A hit at u = v = 0.25 gives 0.5, 0.25, 0.25.
    out[0] = 1.0 - u - v;
    out[1] = u;
    out[2] = v;
}

// One direction of a NURBS surface for the basis look-up.
struct KnotDirection {
    int32_t order = 0;
    int32_t count = 0;
    int32_t form = FbxNurbsDirection::Open;
    // Borrowed from the surface, which has to outlive this object; nothing here frees it.
    const double* knots = nullptr;
    int32_t knotCount = 0;

    // The span routines need count >= order and a knot vector at least 2 x order long that
    // holds the last span index's reads.
    bool Usable() const
    {
        // A cubic direction (order 4) with 4 control points needs at least 8 knots. More than
        // count + order knots are accepted; LastSpan then lies beyond count - 1, and Index has to
        // wrap or drop the surplus positions.
        return order >= 1 && order <= 32 && count >= order && knots && knotCount >= count + order &&
               knotCount >= 2 * order;
    }
    int32_t Degree() const { return order - 1; }
    int32_t LastSpan() const { return knotCount - order - 1; }
    // [0, 1] into the valid knot range.
    double FromUnit(double t) const
    {
        // With order 4 and knots 0, 0, 0, 0, 2, 2, 2, 2 the range runs from knots[3] = 0 to
        // knots[4] = 2, so t = 0.25 becomes 0.5. A t outside [0, 1] is passed on outside the range
        // and left for Basis to clamp.
        const double low = knots[order - 1], high = knots[knotCount - order];
        return t * (high - low) + low;
    }
    // The span holding x (clamped into the domain) and the basis values N[0 .. degree] there.
    int32_t Basis(double x, double* N) const
    {
        const double low = knots[Degree()], high = knots[LastSpan() + 1];
        // Negated so that a NaN also lands on low. FindKnotSpan searches only the spans of the
        // domain, so an x outside it would get basis values extrapolated from a border span.
        if (!(x >= low))
            x = low;
        if (!(x <= high))
            x = high;
        const int32_t span = FindKnotSpan(LastSpan(), Degree(), x, knots);
        // Form 2 of the curve codes: no end pinning, the plain triangular scheme.
        BSplineBasisValues(LastSpan(), 2, Degree(), span, x, knots, N);
        return span;
    }
    // Control index of window position q past the span's first, or -1 when it falls off an open end.
    int32_t Index(int32_t span, int32_t q) const
    {
        // Not negative, because the span returned by Basis is at least Degree(). With count 5,
        // degree 3 and span 6 the window is 3, 4, 5, 6: an open direction gives 3, 4, -1, -1, the
        // others wrap to 3, 4, 0, 1.
        const int32_t i = span - Degree() + q;
        if (i < count)
            return i;
        return form == FbxNurbsDirection::Open ? -1 : i % count;
    }
};

KnotDirection DirectionOf(FbxNurbsSurface* s, bool u)
{
    KnotDirection d;
    d.order = u ? s->GetUOrder() : s->GetVOrder();
    d.count = u ? s->GetUCount() : s->GetVCount();
    d.form = u ? s->GetUForm() : s->GetVForm();
    d.knots = u ? s->GetUKnotVector() : s->GetVKnotVector();
    d.knotCount = u ? s->GetUKnotCount() : s->GetVKnotCount();
    return d;
}

// Sets up a target-shape clone for a destination of `count` points: the points, zero normals
// by control point, W = 1 on both.
bool PrepareShapeClone(FbxShape* shape, int32_t count)
{
    // TransferBlendShapesThroughMapping adds to x, y and z with +=, so the points have to start
    // there at zero; only W is set below. An index list brought along by the clone would number
    // the source's points, hence the reset to 0 entries.
    if (!shape->InitControlPoints(count) || !shape->SetControlPointIndicesCount(0) || !shape->InitNormals(count))
        return false;
    FbxVec4* points = shape->GetControlPoints();
    for (int32_t i = 0; i < count; ++i)
        points[i][3] = 1.0;
    FbxLayerDataArray* normals = nullptr;
    // The storage is reinterpreted as FbxVec4, so element size and storage are tested first.
    // Normals that fail the test are left alone and do not make the preparation fail.
    if (shape->GetNormals(&normals) && normals->GetElementSize() == int32_t(sizeof(FbxVec4)) && normals->GetStorage()) {
        auto* values = reinterpret_cast<FbxVec4*>(normals->GetStorage()->Data());
        for (int32_t i = 0, n = values ? normals->GetCount() : 0; i < n; ++i)
            values[i][3] = 1.0;
    }
    return true;
}

FbxShape* CloneShape(const FbxShape* shape)
{
    // A null shape gives null, and a copy of another type is disposed here instead of being cast.
    // Otherwise the caller owns the clone and has to attach or dispose it.
    FbxObject* copied = shape ? shape->Clone(FbxCloneReference) : nullptr;
    if (copied && !copied->Is<FbxShape>()) {
        copied->Dispose();
        return nullptr;
    }
    return static_cast<FbxShape*>(copied);
}

// Blend shape i of the destination and its channel j, made (named like the source's) when missing.
FbxBlendShapeChannel* DestinationChannel(FbxSdkManager* manager, FbxGeometry* destination, int32_t i,
                                         FbxBlendShape* sourceShape, int32_t j, FbxBlendShapeChannel* sourceChannel)
{
    auto* blendShape = static_cast<FbxBlendShape*>(destination->GetDeformer(i, FbxBlendShape::kDeformerType, nullptr));
    if (!blendShape) {
        blendShape = FbxBlendShape::Create(manager, sourceShape->Name());
        if (!blendShape)
            return nullptr;
        // The caller goes on to address the blend shape by i. A new one that does not come back at
        // that index is therefore unlinked and disposed instead of staying at another position.
        if (destination->AddDeformer(blendShape) < 0 ||
            destination->GetDeformer(i, FbxBlendShape::kDeformerType, nullptr) != blendShape) {
            destination->RootProperty().UnlinkSource(blendShape);
            blendShape->Dispose();
            return nullptr;
        }
    }
    FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(j);
    if (!channel) {
        channel = FbxBlendShapeChannel::Create(manager, sourceChannel->Name());
        if (!channel)
            return nullptr;
        // The same position rule holds for channels, since target shapes are added by the pair (i,
        // j). A blend shape created above stays on the destination even when its channel fails.
        if (!blendShape->AddBlendShapeChannel(channel) || blendShape->GetBlendShapeChannel(j) != channel) {
            blendShape->RemoveBlendShapeChannel(channel);
            channel->Dispose();
            return nullptr;
        }
    }
    return channel;
}

} // namespace

// --- Small operations ---------------------------------------------------------------------------

void GeometryConversion::FillMappingFromClusters(FbxDynArray<FbxCluster*>& clusters, FbxWeightedMapping* mapping,
                                                 int32_t pointCount)
{
    if (!mapping)
        return;
    for (int32_t c = 0; c < clusters.GetCount(); ++c) {
        FbxCluster* cluster = clusters[c];
        // A null cluster adds no relations but still uses up its number c, so the mapping's source
        // elements keep matching positions in the list. RemapClusters relies on this when it walks
        // both side by side.
        const int32_t* indices = cluster ? cluster->GetControlPointIndices() : nullptr;
        const double* weights = cluster ? cluster->GetControlPointWeights() : nullptr;
        for (int32_t k = 0, n = indices && weights ? cluster->GetControlPointIndexCount() : 0; k < n; ++k)
            if (indices[k] >= 0 && indices[k] < pointCount)
                (void)mapping->Add(c, indices[k], weights[k]);
    }
}

double GeometryConversion::LastDestinationWeightSum(const FbxWeightedMapping* mapping)
{
    if (!mapping || mapping->GetElementCount(1) <= 0)
        return 0.0;
    return mapping->GetWeightSum(1, mapping->GetElementCount(1) - 1, true);
}

bool GeometryConversion::GatherControlPoints(FbxGeometryBase* geometry, const int32_t* list, int32_t count)
{
    if (!geometry || count < 0 || (count > 0 && !list))
        return false;
    const int32_t old = geometry->GetControlPointsCount();
    // The whole list is checked before the first change, so a bad index leaves the geometry as it
    // was.
    for (int32_t k = 0; k < count; ++k)
        if (list[k] < 0 || list[k] >= old)
            return false;
    // Reading from a copy lets the list repeat and reorder points: {2, 0, 2} turns A, B, C into C,
    // A, C. Done in place, point 0 would be overwritten before the second entry reads it.
    FbxDynArray<FbxVec4> previous;
    if (old > 0 && !previous.Append(static_cast<const FbxGeometryBase*>(geometry)->GetControlPoints(), old))
        return false;
    if (!geometry->SetControlPointCount(count))
        return false;
    FbxVec4* points = geometry->GetControlPoints();
    for (int32_t k = 0; k < count; ++k)
        points[k] = previous[list[k]];
    return true;
}

int32_t GeometryConversion::FindValueFrom(int32_t key, int32_t start, const int32_t* values, int32_t end)
{
    // Only start and a null array are checked; the caller must keep end within the array's length,
    // as the search covers [start, end).
    if (start < 0 || !values)
        return -1;
    for (int32_t i = start; i < end; ++i)
        if (values[i] == key)
            return i;
    return -1;
}

// --- Skins and blend shapes through a mapping ----------------------------------------------------

bool GeometryConversion::RemapClusters(FbxDynArray<FbxCluster*>& sourceClusters, int32_t sourcePointCount,
                                       int32_t destinationPointCount, FbxWeightedMapping* mapping,
                                       FbxDynArray<FbxCluster*>& out)
{
    // Chains two mappings, cluster to source point and source point to destination point, into one
    // new cluster per source cluster, in the same order. After a false return, out may still hold
    // the clusters made so far, and the caller has to dispose of them or use them.
    if (!mapping || sourcePointCount < 0 || destinationPointCount < 0)
        return false;
    // This changes the caller's mapping in place, so whoever uses the same mapping afterwards sees
    // the normalized weights.
    mapping->Normalize(1, true);
    FbxWeightedMapping byCluster;
    if (!byCluster.Init(sourceClusters.GetCount(), sourcePointCount))
        return false;
    FillMappingFromClusters(sourceClusters, &byCluster, sourcePointCount);
    // The link mode of the first cluster decides for the whole list. Side 1 of byCluster is the
    // source points, so the normalizing works per point across the clusters.
    if (sourceClusters.GetCount() > 0 && sourceClusters[0] && sourceClusters[0]->GetLinkMode() == FbxCluster::kLinkNormalize)
        byCluster.Normalize(1, true);
    FbxDynArray<double> sums;
    FbxDynArray<int32_t> touched;
    // One running sum per destination point, shared by all clusters. It must be all zero when a
    // cluster starts; touched records which entries to reset, which saves a pass over every point
    // for each cluster.
    if (!sums.Resize(destinationPointCount))
        return false;
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int32_t c = 0; c < sourceClusters.GetCount(); ++c) {
        const FbxCluster* from = sourceClusters[c];
        FbxCluster* cluster = FbxCluster::Create(manager_, "");
        if (!cluster)
            return false;
        // A null source cluster still yields a new, empty one, so positions in out match those in
        // the source list. The link and the associate model are the same nodes as before, not
        // copies.
        if (from) {
            cluster->SetLink(const_cast<FbxNode*>(from->GetLink()));
            cluster->SetAssociateModel(from->GetAssociateModel());
            cluster->SetUserData(from->GetUserDataId(), from->GetUserData());
            FbxAffineMatrix44 m;
            cluster->SetTransformMatrix(from->GetTransformMatrix(m));
            cluster->SetTransformLinkMatrix(from->GetTransformLinkMatrix(m));
            cluster->SetAssociateModelMatrix(from->GetAssociateModelMatrix(m));
            // Weights spread over new points no longer sum per point as the old ones did.
            const int32_t mode = from->GetLinkMode();
            cluster->SetLinkMode(mode == FbxCluster::kLinkNormalize ? FbxCluster::kLinkTotalOne : mode);
        }
        touched.Clear();
        for (int32_t k = 0, nk = byCluster.GetRelationCount(0, c); k < nk; ++k) {
            const WeightedRelation* toPoint = byCluster.GetRelation(0, c, k);
            for (int32_t m = 0, nm = mapping->GetRelationCount(0, toPoint->index); m < nm; ++m) {
                const WeightedRelation* toSample = mapping->GetRelation(0, toPoint->index, m);
                if (toSample->index < 0 || toSample->index >= destinationPointCount)
                    continue;
                // Zero doubles as the mark for a point not met yet. If a first contribution is
                // itself 0, the point gets listed twice; that does no harm, because the first
                // visit below resets the sum and the second then finds 0 and adds nothing.
                if (sums[toSample->index] == 0.0)
                    touched.Add(toSample->index);
                // Contributions from several source points add up: weight 0.5 passed on with 0.4
                // and weight 1 passed on with 0.6 give 0.2 + 0.6 = 0.8. The absolute value keeps
                // negative weights from cancelling others.
                sums[toSample->index] += std::fabs(toPoint->weight * toSample->weight);
            }
        }
        // Relations come in the order of the source points; sorting writes the cluster's indexes
        // in ascending order.
        std::sort(touched.begin(), touched.end());
        for (int32_t t : touched) {
            if (sums[t] != 0.0)
                cluster->AddControlPointIndex(t, sums[t]);
            sums[t] = 0.0;
        }
        if (out.Add(cluster) < 0) {
            cluster->Dispose();
            return false;
        }
    }
    return true;
}

// Replaces the destination's skins with a remapped copy of the source's first skin. Once the null
// checks have passed, the old skins are removed even if the source has no skin or a later step
// fails.
void GeometryConversion::TransferSkinThroughMapping(FbxGeometry* source, FbxGeometry* destination,
                                                    FbxWeightedMapping* mapping)
{
    if (!source || !destination || !mapping)
        return;
    FbxSkin* skin = FirstSkin(source);
    FbxDynArray<FbxCluster*> clusters;
    for (int32_t i = 0, n = skin ? skin->GetClusterCount() : 0; i < n; ++i)
        clusters.Add(skin->GetCluster(i));
    // Each skin is unlinked before it is disposed, so that the next look-up finds another one or
    // ends the loop.
    while (FbxSkin* old = FirstSkin(destination)) {
        destination->RootProperty().UnlinkSource(old);
        old->Dispose();
    }
    if (!skin)
        return;
    FbxDynArray<FbxCluster*> made;
    const bool remapped = RemapClusters(clusters, source->GetControlPointsCount(), destination->GetControlPointsCount(),
                                        mapping, made);
    // Cloning carries over the skin object itself, while its clusters are exchanged for the
    // remapped ones. If no usable clone results, the clusters in made have no owner yet and must
    // be disposed here.
    FbxObject* copied = remapped ? skin->Clone(FbxCloneReference) : nullptr;
    if (!copied || !copied->Is<FbxSkin>()) {
        if (copied)
            copied->Dispose();
        for (FbxCluster* cluster : made)
            cluster->Dispose();
        return;
    }
    auto* clone = static_cast<FbxSkin*>(copied);
    while (clone->GetClusterCount() > 0) {
        // When a removal yields null the cluster count may not have dropped, and without the break
        // the loop could run forever.
        FbxCluster* cluster = clone->RemoveCluster(clone->GetCluster(0));
        if (!cluster)
            break;
        cluster->Dispose();
    }
    // From here the clone takes over the new clusters; one that it refuses stays without an owner
    // and is disposed at once. The same goes for the clone if the destination does not accept it.
    for (FbxCluster* cluster : made)
        if (!clone->AddCluster(cluster))
            cluster->Dispose();
    if (destination->AddDeformer(clone) < 0)
        clone->Dispose();
}

void GeometryConversion::TransferBlendShapesThroughMapping(FbxGeometry* source, FbxMesh* destination,
                                                           FbxWeightedMapping* mapping)
{
    // For each target shape of the source, builds a shape with one point per mesh control point,
    // placed at the weighted sum of the source shape's points. DestinationChannel supplies the
    // blend shape and channel under the same indexes i and j as in the source.
    if (!source || !destination || !mapping)
        return;
    const int32_t count = destination->GetControlPointsCount();
    for (int32_t i = 0, nb = source->GetDeformerCount(FbxBlendShape::kDeformerType); i < nb; ++i) {
        auto* blendShape = static_cast<FbxBlendShape*>(source->GetDeformer(i, FbxBlendShape::kDeformerType, nullptr));
        for (int32_t j = 0, nc = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; j < nc; ++j) {
            FbxBlendShapeChannel* from = blendShape->GetBlendShapeChannel(j);
            FbxBlendShapeChannel* channel = from ? DestinationChannel(manager_, destination, i, blendShape, j, from) : nullptr;
            for (int32_t k = 0, nt = channel ? from->GetTargetShapeCount() : 0; k < nt; ++k) {
                const FbxShape* target = from->GetTargetShape(k);
                FbxShape* clone = CloneShape(target);
                // A target that cannot be cloned or prepared is left out, and the remaining
                // targets are still transferred.
                if (!clone)
                    continue;
                if (!PrepareShapeClone(clone, count)) {
                    clone->Dispose();
                    continue;
                }
                const FbxVec4* sourcePoints = target->GetControlPoints();
                const int32_t sourceCount = target->GetControlPointsCount();
                FbxVec4* points = clone->GetControlPoints();
                for (int32_t l = 0; l < count; ++l) {
                    // Walked from the destination side, so relation->index is a source point. The
                    // weights are used as the mapping holds them; if the source has a skin, a
                    // preceding TransferSkinThroughMapping has already normalized them.
                    for (int32_t r = 0, nr = mapping->GetRelationCount(1, l); r < nr; ++r) {
                        const WeightedRelation* relation = mapping->GetRelation(1, l, r);
                        if (relation->index < 0 || relation->index >= sourceCount)
                            continue;
                        // W stays at the 1 set by PrepareShapeClone. Weights 0.25 and 0.75 on the
                        // points (4, 0, 0) and (0, 4, 0) give (1, 3, 0).
                        for (int c = 0; c < 3; ++c)
                            points[l][c] += relation->weight * sourcePoints[relation->index][c];
                    }
                }
                if (!destination->AddShape(i, j, clone, from->GetTargetShapeFullWeight(k)))
                    clone->Dispose();
            }
        }
    }
}

// --- Mappings -----------------------------------------------------------------------------------

bool GeometryConversion::MapSurfaceToMesh(FbxNurbsSurface* surface, FbxMesh* mesh, FbxWeightedMapping* mapping,
                                          bool useKnotRange, bool swapUV)
{
    if (!surface || !mesh || !mapping)
        return false;
    const int32_t sourceCount = surface->GetControlPointsCount();
    const int32_t count = mesh->GetControlPointsCount();
    if (sourceCount <= 0 || count <= 0)
        return false;
    FbxLayerDataArray* uvs = nullptr;
    if (!mesh->GetTextureUV(&uvs, LayerKind::Diffuse) || !uvs || uvs->GetValueType() != FbxValueType::Vector2)
        return false;
    const KnotDirection du = DirectionOf(surface, true), dv = DirectionOf(surface, false);
    // The control points must form a full grid of u count by v count, because relations are
    // addressed by row and column below. The 64-bit product cannot overflow before it is compared.
    if (!du.Usable() || !dv.Usable() || int64_t(du.count) * dv.count != sourceCount)
        return false;
    if (!mapping->Init(sourceCount, count))
        return false;
    const int32_t uvCount = uvs->GetCount();
    BitSet uvMet, pointMet;
    FbxDynArray<double> nu, nv;
    if (!nu.Resize(du.order) || !nv.Resize(dv.order))
        return false;
    for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int32_t corner = 0, size = mesh->GetPolygonSize(p); corner < size; ++corner) {
            const int32_t uvIndex = mesh->GetTextureUVIndex(p, corner, LayerKind::Diffuse);
            const int32_t point = mesh->GetPolygonVertex(p, corner);
            if (uvIndex < 0 || uvIndex >= uvCount || point < 0 || point >= count)
                continue;
            // A UV index is used for the first valid corner that shows it, and a point is mapped
            // from the first such corner that reaches it. The UV is marked before the point is
            // tested, so it counts as used even if that point already had its relations.
            if (uvMet.Test(uint32_t(uvIndex)))
                continue;
            uvMet.Set(uint32_t(uvIndex));
            if (pointMet.Test(uint32_t(point)))
                continue;
            pointMet.Set(uint32_t(point));
            const FbxVec2 uv = uvs->GetVec2At(uvIndex);
            // The swap comes first, so that each coordinate is scaled by the knot range of the
            // direction it ends up in.
            double u = swapUV ? uv[1] : uv[0], v = swapUV ? uv[0] : uv[1];
            if (useKnotRange)
                u = du.FromUnit(u), v = dv.FromUnit(v);
            // Basis clamps its own copy of the parameter, so a UV outside the domain maps to the
            // surface's border.
            const int32_t spanU = du.Basis(u, nu.GetData());
            const int32_t spanV = dv.Basis(v, nv.GetData());
            for (int32_t r = 0; r < dv.order; ++r) {
                const int32_t row = dv.Index(spanV, r);
                // A row that falls off an open end is -1 and skips the whole inner loop.
                for (int32_t q = 0; q < du.order && row >= 0; ++q) {
                    const int32_t column = du.Index(spanU, q);
                    // The weight of a control point is the product of its two basis values.
                    // Control points are numbered with u running fastest: with 4 points along u,
                    // column 2 of row 1 is 2 + 4 * 1 = 6.
                    const double w = nu[q] * nv[r];
                    if (column >= 0 && w != 0.0)
                        (void)mapping->Add(column + du.count * row, point, w);
                }
            }
        }
    }
    // True only if each mesh point received a relation. After false the mapping may be partly
    // filled, so the result has to be tested before the mapping is used.
    return RelatedDestinationCount(*mapping) == count;
}

bool GeometryConversion::MapPatchToMesh(FbxPatch* patch, FbxMesh* mesh, FbxWeightedMapping* mapping, bool useKnotRange)
{
    if (!patch || !mesh || !mapping || patch->GetControlPointsCount() <= 0 || mesh->GetControlPointsCount() <= 0)
        return false;
    // The surface exists only for this call. Relations hold indexes and weights, not pointers into
    // it, so the mapping stays usable after the copy is disposed.
    FbxNurbsSurface* surface = ConvertPatchToNurbsSurface(patch);
    if (!surface)
        return false;
    const bool ok = MapSurfaceToMesh(surface, mesh, mapping, useKnotRange, false);
    DisposeGeometryCopy(surface);
    return ok;
}

bool GeometryConversion::MapMeshToMesh(FbxMesh* source, FbxMesh* destination, FbxWeightedMapping* mapping)
{
    if (!source || !destination || !mapping)
        return false;
    const int32_t sourceCount = source->GetControlPointsCount();
    const int32_t count = destination->GetControlPointsCount();
    FbxLayerDataArray* normals = nullptr;
    if (sourceCount <= 0 || count <= 0 || !destination->GetNormals(&normals) || !normals)
        return false;
    if (!mapping->Init(sourceCount, count))
        return false;
    FbxLayerDataArray* normalIndices = nullptr;
    // The index array is followed only if it has exactly one entry per control point; otherwise
    // normal k is taken for point k. An index outside the normals makes the point a missed one.
    const bool indexed = destination->GetNormalsIndices(&normalIndices) && normalIndices &&
                         normalIndices->GetCount() == count;
    const int32_t normalCount = normals->GetCount();
    const FbxVec4* points = destination->GetControlPoints();
    const FbxVec4* corners = source->GetControlPoints();
    BitSet missed;
    bool anyMissed = false;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = indexed ? normalIndices->ValueAt<int32_t>(k) : k;
        bool hit = false;
        if (n >= 0 && n < normalCount) {
            const FbxVec4 direction = normals->GetVec4At(n);
            // The first triangle hit in polygon order wins, whatever its distance t along the
            // line. The source has to consist of triangles: reaching a polygon of another size
            // ends the call with false and leaves the mapping partly filled.
            for (int32_t p = 0; p < source->GetPolygonCount() && !hit; ++p) {
                if (source->GetPolygonSize(p) != 3)
                    return false;
                int32_t c[3];
                bool valid = true;
                for (int32_t v = 0; v < 3; ++v) {
                    c[v] = source->GetPolygonVertex(p, v);
                    valid = valid && c[v] >= 0 && c[v] < sourceCount;
                }
                double t, u, v;
                if (!valid || !RayTriangleIntersect(points[k], direction, corners[c[0]], corners[c[1]], corners[c[2]], t,
                                                    u, v))
                    continue;
                hit = true;
                double w[3];
                RayTriangleWeights(u, v, w);
                // With u = 0.9999995 and v = 0 the shares are 5e-7, 0.9999995 and 0: the first and
                // last are dropped, and the middle one is stored as exactly 1.
                for (int32_t i = 0; i < 3; ++i)
                    if (w[i] > kWeightFloor)
                        (void)mapping->Add(c[i], k, w[i] > kWeightOne ? 1.0 : w[i]);
            }
        }
        if (!hit) {
            missed.Set(uint32_t(k));
            anyMissed = true;
        }
    }
    if (anyMissed) {
        // Points the lines missed take their polygon neighbours' relations, shared by distance.
        const int32_t polygons = destination->GetPolygonCount();
        FbxDynArray<int32_t> neighbours;
        FbxDynArray<double> distances;
        FbxDynArray<WeightedRelation> passed;
        // Points are handled in ascending order. A missed neighbour with a lower number may
        // already have relations to pass on, while one with a higher number still has none.
        for (uint32_t bit = missed.First(); bit != BitSet::kNone; bit = missed.Next(bit)) {
            const int32_t k = int32_t(bit);
            neighbours.Clear();
            for (int32_t p = 0; p < polygons; ++p) {
                const int32_t size = destination->GetPolygonSize(p);
                bool holds = false;
                // First finds out whether polygon p uses point k at all, then collects its other
                // corners. Points shared by several polygons are entered once, and k itself and
                // indexes outside the mesh are left out.
                for (int32_t v = 0; v < size && !holds; ++v)
                    holds = destination->GetPolygonVertex(p, v) == k;
                for (int32_t v = 0; v < size && holds; ++v) {
                    const int32_t t = destination->GetPolygonVertex(p, v);
                    if (t != k && t >= 0 && t < count && neighbours.Find(t) < 0)
                        neighbours.Add(t);
                }
            }
            distances.Clear();
            double total = 0.0;
            for (int32_t t : neighbours) {
                const double d = std::sqrt((points[t][0] - points[k][0]) * (points[t][0] - points[k][0]) +
                                           (points[t][1] - points[k][1]) * (points[t][1] - points[k][1]) +
                                           (points[t][2] - points[k][2]) * (points[t][2] - points[k][2]));
                distances.Add(d);
                total += d;
            }
            for (int32_t i = 0; i < neighbours.GetCount(); ++i) {
                // All neighbours on the point itself: an equal share each.
                const double factor = total > 0.0 ? 1.0 - (total - distances[i]) / total : 1.0 / neighbours.GetCount();
                // The neighbour's relations are copied before Add changes the mapping, so no
                // pointer from GetRelation is used across a change.
                passed.Clear();
                for (int32_t r = 0, nr = mapping->GetRelationCount(1, neighbours[i]); r < nr; ++r)
                    passed.Add(*mapping->GetRelation(1, neighbours[i], r));
                for (const WeightedRelation& relation : passed)
                    (void)mapping->Add(relation.index, k, relation.weight * factor);
            }
        }
    }
    // Still false when a missed point belongs to no polygon or its neighbours had no relations to
    // give.
    return RelatedDestinationCount(*mapping) == count;
}

bool GeometryConversion::TransferDeformersToMesh(FbxGeometry* source, FbxMesh* mesh, FbxWeightedMapping* mapping,
                                                 bool useKnotRange)
{
    // Picks the mapping method by the source's attribute type and then moves skin and blend shapes
    // through the result. The static casts below rest on that type alone; a type not listed
    // returns false with the mapping untouched.
    if (!source || !mesh || !mapping || mesh->GetAttributeType() != FbxAttributeMesh)
        return false;
    FbxGeometry* from = source;
    FbxNurbsSurface* converted = nullptr;
    bool mapped;
    switch (source->GetAttributeType()) {
    case FbxAttributeMesh:
        mapped = MapMeshToMesh(static_cast<FbxMesh*>(source), mesh, mapping);
        break;
    case FbxAttributeNurbs:
        converted = ConvertNurbsToNurbsSurface(static_cast<FbxNurbs*>(source));
        // The mapping numbers the control points of the converted surface, so the deformers are
        // read from that surface too and not from the original.
        from = converted;
        mapped = converted && MapSurfaceToMesh(converted, mesh, mapping, useKnotRange, false);
        break;
    case FbxAttributePatch:
        mapped = MapPatchToMesh(static_cast<FbxPatch*>(source), mesh, mapping, useKnotRange);
        break;
    case FbxAttributeNurbsSurface:
        mapped = MapSurfaceToMesh(static_cast<FbxNurbsSurface*>(source), mesh, mapping, useKnotRange, false);
        break;
    default:
        return false;
    }
    // The deformers move only when the mapping covers each mesh point; otherwise those already on
    // the mesh stay. The skin goes first and may normalize the mapping that the blend shapes then
    // use.
    if (mapped) {
        TransferSkinThroughMapping(from, mesh, mapping);
        TransferBlendShapesThroughMapping(from, mesh, mapping);
    }
    // Has to wait until the transfers are done, because from may point to this copy.
    DisposeGeometryCopy(converted);
    return mapped;
}

// --- Derived meshes on a node -------------------------------------------------------------------

bool GeometryConversion::AttachMeshWithMapping(FbxNode* node, FbxGeometry* source, FbxMesh* mesh,
                                               const FbxWeightedMapping* mapping, bool transferDeformers)
{
    // The source must already be an attribute of the node and the mesh must not be one yet, which
    // also rejects attaching the same mesh twice.
    if (!node || !source || !mesh || node->GetNodeAttributeIndex(source) < 0 || node->GetNodeAttributeIndex(mesh) >= 0)
        return false;
    if (!node->AddNodeAttribute(mesh))
        return false;
    // Without a mapping, attaching the mesh is the whole job, and transferDeformers has no effect.
    // Any false return after this point leaves the mesh attached to the node.
    if (!mapping)
        return true;
    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(manager_, "");
    if (!map)
        return false;
    if (!map->SetValues(mapping))
        return false;
    // Links source to map and map to mesh. TransferDeformersThroughMap follows the same chain
    // backwards from the mesh, so both links must exist before it is called.
    const bool connected = map->RootProperty().LinkSource(source) && mesh->RootProperty().LinkSource(map);
    if (!connected)
        return false;
    return transferDeformers ? TransferDeformersThroughMap(node, source, mesh) : true;
}

bool GeometryConversion::TransferDeformersThroughMap(FbxNode* node, FbxGeometry* source, FbxMesh* mesh)
{
    if (!node || !source || !mesh || node->GetNodeAttributeIndex(source) < 0 || node->GetNodeAttributeIndex(mesh) < 0)
        return false;
    // The map must lead back to this very source; its weights number the source's control points
    // and would mean nothing for another geometry.
    FbxGeometryWeightedMap* map = mesh->GetSourceGeometryWeightedMap();
    if (!map || map->GetSourceGeometry() != source || !map->GetValues())
        return false;
    TransferSkinThroughMapping(source, mesh, map->GetValues());
    TransferBlendShapesThroughMapping(source, mesh, map->GetValues());
    return true;
}

// --- One control point per polygon vertex -------------------------------------------------------

bool GeometryConversion::SplitPerPolygonVertex(FbxMesh* mesh)
{
    if (!mesh)
        return false;
    const int32_t corners = mesh->GetPolygonVertexCount();
    const int32_t oldCount = mesh->GetControlPointsCount();
    const int32_t normalLayer = mesh->GetLayerIndexByType(0, LayerKind::Normal);
    Layer* layer = mesh->GetLayer(normalLayer);
    LayerElement* normals = layer ? layer->GetLayerElementOfType(LayerKind::Normal) : nullptr;
    // Needs one stored normal per polygon corner, because after the split corner k and control
    // point k are the same thing.
    if (!normals || !normals->GetDirectArray() || normals->GetDirectArray()->GetCount() != corners)
        return false;
    // All corner indexes and, below, all target shapes are checked before anything is changed, so
    // a false return from these tests leaves the mesh whole.
    const int32_t* list = mesh->GetPolygonVertices();
    for (int32_t k = 0; k < corners; ++k)
        if (list[k] < 0 || list[k] >= oldCount)
            return false;
    // Every target must stand for the mesh's points and carry one normal per corner.
    FbxDynArray<FbxShape*> shapes;
    for (int32_t b = 0, nb = mesh->GetDeformerCount(FbxBlendShape::kDeformerType); b < nb; ++b) {
        auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(b, FbxBlendShape::kDeformerType, nullptr));
        for (int32_t c = 0, nc = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < nc; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            for (int32_t t = 0, nt = channel ? channel->GetTargetShapeCount() : 0; t < nt; ++t) {
                FbxShape* shape = channel->GetTargetShape(t);
                const int32_t index = shape ? shape->GetLayerIndexByType(0, LayerKind::Normal) : -1;
                LayerElement* own = index >= 0 ? shape->GetLayer(index)->GetLayerElementOfType(LayerKind::Normal) : nullptr;
                if (!shape || shape->GetControlPointsCount() != oldCount || !own || !own->GetDirectArray() ||
                    own->GetDirectArray()->GetCount() != corners)
                    return false;
                // A shape used by several channels is listed once. Gathering it twice would apply
                // the old point numbers to points that have already been split.
                if (shapes.Find(shape) < 0)
                    shapes.Add(shape);
            }
        }
    }
    // A copy, since list points into the mesh that the next steps change, while the shapes and the
    // skin still need the old numbers.
    FbxDynArray<int32_t> order;
    if (!order.Append(list, corners))
        return false;
    // Two triangles 0, 1, 2 and 0, 2, 3 over four points become six points, with the old points 0
    // and 2 present twice.
    if (!GatherControlPoints(mesh, order.GetData(), corners))
        return false;
    // The normals already lie in corner order, so changing the mode is enough to tie them to the
    // new points.
    normals->SetMappingMode(LayerElement::ByControlPoint);
    for (FbxShape* shape : shapes) {
        (void)GatherControlPoints(shape, order.GetData(), corners);
        // The layer and its normals were found by the same look-up in the checks above, so no null
        // test is repeated here.
        const int32_t index = shape->GetLayerIndexByType(0, LayerKind::Normal);
        shape->GetLayer(index)->GetLayerElementOfType(LayerKind::Normal)->SetMappingMode(LayerElement::ByControlPoint);
    }
    if (FbxSkin* skin = FirstSkin(mesh)) {
        FbxDynArray<FbxCluster*> clusters;
        // The old clusters are taken off the skin but kept alive in a list, because RemapClusters
        // still reads their weights, links and matrices.
        while (skin->GetClusterCount() > 0) {
            FbxCluster* cluster = skin->RemoveCluster(skin->GetCluster(0));
            if (!cluster)
                break;
            clusters.Add(cluster);
        }
        FbxWeightedMapping byCorner;
        FbxDynArray<FbxCluster*> made;
        if (byCorner.Init(oldCount, corners)) {
            // Each corner relates to its one old point with weight 1, so a weight goes unchanged
            // to each copy of the point: in the two triangles above, 0.7 on point 0 becomes 0.7 on
            // corners 0 and 3.
            for (int32_t k = 0; k < corners; ++k)
                (void)byCorner.Add(order[k], k, 1.0);
            (void)RemapClusters(clusters, oldCount, corners, &byCorner, made);
        }
        for (FbxCluster* cluster : made)
            if (!skin->AddCluster(cluster))
                cluster->Dispose();
        // Disposed only now that the new clusters have been built from them.
        for (FbxCluster* cluster : clusters)
            cluster->Dispose();
    }
    // The pointer is fetched anew after the changes to the mesh. With one point per corner, corner
    // k simply refers to point k.
    int32_t* vertices = mesh->GetPolygonVertices();
    for (int32_t k = 0; k < corners; ++k)
        vertices[k] = k;
    return true;
}
