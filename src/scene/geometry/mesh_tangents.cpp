// FbxMesh tangent and binormal generation: a tangent frame per triangle corner, then corners
// that share a control point, a normal and a UV index averaged into one frame.

#include "scene/geometry/mesh.h"

#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"

#include <cmath>

namespace {

// Takes the vector by value, so Normalize works on a copy and the caller's vector keeps its
// length.
FbxVec4 Unit(FbxVec4 v)
{
    v.Normalize();
    return v;
}

struct TangentCornerRecord {
    bool pending;
    int32_t group;
    int32_t position; // polygon-vertex position
    int32_t uvIndex;
    int32_t controlPoint;
    FbxVec4 normal;
    FbxVec4 tangent; // W: handedness
    FbxVec4 binormal;
};

// Compares all four components, each within 1e-6. The test is written as a negated "<=", so a NaN
// component counts as a disagreement and never joins two corners.
bool NormalsAgree(const FbxVec4& a, const FbxVec4& b)
{
    for (int c = 0; c < 4; ++c)
        if (!(std::fabs(a[c] - b[c]) <= 1e-6))
            return false;
    return true;
}

} // namespace

// Each coordinate is treated as a linear function of u and v over the triangle. The projected
// tangent of each corner follows growing u, and the binormal is rebuilt from normal and tangent,
// so bitangent only serves to find the handedness.
void ComputeTriangleTangentFrame(FbxVec4 tangents[3], FbxVec4 binormals[3], const FbxVec4 positions[3],
                                 const FbxVec4 normals[3], const FbxVec2 uvs[3])
{
    FbxVec4 uvTangent(0.0, 0.0, 0.0, 0.0);
    FbxVec4 bitangent(0.0, 0.0, 0.0, 0.0);
    for (int c = 0; c < 3; ++c) {
        const FbxVec4 e1(positions[1][c] - positions[0][c], uvs[1][0] - uvs[0][0], uvs[1][1] - uvs[0][1], 0.0);
        const FbxVec4 e2(positions[2][c] - positions[0][c], uvs[2][0] - uvs[0][0], uvs[2][1] - uvs[0][1], 0.0);
        // k is the normal of the triangle's plane in (coordinate, u, v) space, which gives the
        // slopes -k[1]/k[0] along u and -k[2]/k[0] along v. With x going 0, 1, 0 over UVs (0,0),
        // (1,0), (0,1), the edges (1,1,0) and (0,0,1) cross to (1,-1,0), so x grows by 1 along u
        // and by 0 along v.
        const FbxVec4 k = Unit(e1.CrossProduct(e2));
        // k[0] comes from the UV area. It vanishes for collapsed UVs, and dividing by 1 instead
        // keeps the slopes finite.
        const double a = std::fabs(k[0]) <= 1e-6 ? 1.0 : k[0];
        uvTangent[c] = -k[1] / a;
        bitangent[c] = -k[2] / a;
    }
    double handedness = 0.0;
    for (int i = 0; i < 3; ++i) {
        // Subtracting the part along the corner's normal makes the tangent perpendicular to it. A
        // zero normal removes nothing.
        FbxVec4 t = uvTangent - normals[i] * uvTangent.DotProduct(normals[i]);
        t[3] = 0.0;
        tangents[i] = Unit(t);
        // The three corners are summed so that one sign serves the whole triangle. For a triangle
        // in the xy plane with normals +z, tangent +x and bitangent +y add 1 per corner, giving 3;
        // with u mirrored the tangent is -x and the sum is -3.
        handedness += tangents[i].CrossProduct(bitangent).DotProduct(normals[i]);
    }
    const double w = handedness >= 0.0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i) {
        tangents[i][3] = w;
        FbxVec4 b = Unit(normals[i].CrossProduct(tangents[i]));
        // In the mirrored case normal cross tangent is z cross -x = -y, against growing v, so the
        // binormal is negated to +y.
        if (w < 0.0)
            b = FbxVec4(-b[0], -b[1], -b[2], 1.0);
        b[3] = 1.0;
        binormals[i] = b;
    }
}

// Works in passes: one record per polygon corner, the records bucketed by control point, groups
// formed within each bucket, then one averaged frame written to every corner of a group. The
// failures before InitTangents return without touching the target layer.
bool FbxMesh::GenerateTangentsForUVElement(LayerElementUV* uvElement, int32_t layerIndex, bool overwrite,
                                           bool ignoreHandedness)
{
    const Layer* layer0 = GetLayer(0);
    if (!uvElement || !layer0 || !layer0->GetNormalElement())
        return false;
    // An index equal to the layer count passes too, which is why the target layer is fetched
    // again, and checked, after the Init calls.
    if (layerIndex < 0 || layerIndex > GetLayerCount())
        return false;
    // The layer that receives the tangents decides whether there is something to keep.
    if (const Layer* target = GetLayer(layerIndex); target && target->GetTangentElement() && !overwrite)
        return true;

    const int32_t pointCount = GetControlPointsCount();
    const int32_t cornerCount = polygonVertices_.GetCount();
    FbxDynArray<TangentCornerRecord> records;
    FbxDynArray<int32_t> offsets; // records of control point c: bucket[offsets[c] .. offsets[c + 1])
    FbxDynArray<int32_t> bucket;
    if (cornerCount > 0 && (!records.Reserve(cornerCount) || !offsets.Resize(pointCount + 1)))
        return false;

    const bool allTriangles = IsTriangleMesh();
    FbxDynArray<FbxVec4> polygonNormals;
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        const PolygonRecord& polygon = polygons_[p];
        if (polygon.size < 3)
            continue;
        const int32_t triangles = allTriangles ? 1 : polygon.size - 2;
        // Polygons are cut into a fan around corner 0, so a quad gives (0,1,2) and (0,2,3). Its
        // corners 0, 1 and 2 are recorded with the first triangle's frame and corner 3 with the
        // second's, one record per corner.
        for (int32_t k = 0; k < triangles; ++k) {
            const int32_t corners[3] = {0, k + 1, k + 2};
            FbxVec4 positions[3], normals[3], tangents[3], binormals[3];
            FbxVec2 uvs[3];
            int32_t uvIndexes[3];
            for (int i = 0; i < 3; ++i) {
                const int32_t v = corners[i];
                positions[i] = GetControlPointAt(GetPolygonVertex(p, v));
                if (!GetPolygonVertexNormal(p, v, normals[i]))
                    normals[i] = FbxVec4(0.0, 0.0, 0.0, 0.0);
                // A corner without a UV keeps index -1 and the coordinate (0,0), so it can group
                // with other corners lacking a UV but not with one that has a valid index.
                uvIndexes[i] = -1;
                uvs[i] = FbxVec2(0.0, 0.0);
                int32_t index = -1;
                if (ResolveElementIndex(uvElement, p, v, index)) {
                    uvIndexes[i] = index;
                    FbxLayerDataArray* direct = uvElement->GetDirectArray();
                    if (direct && index >= 0 && index < direct->GetCount())
                        uvs[i] = direct->GetVec2At(index);
                }
            }
            ComputeTriangleTangentFrame(tangents, binormals, positions, normals, uvs);
            for (int i = 0; i < 3; ++i) {
                // Corners 0 and 1 come from the first triangle of the fan, corner k + 2 from each.
                if (k > 0 && i < 2)
                    continue;
                const int32_t position = polygon.start + corners[i];
                const int32_t controlPoint = ControlPointAt(position);
                if (controlPoint < 0)
                    continue; // an index outside the points gets no frame
                TangentCornerRecord record{true, -1, position, uvIndexes[i], controlPoint, normals[i], tangents[i],
                                           binormals[i]};
                if (records.Add(record) < 0)
                    return false;
                // Counted one slot up, so that the running sum below turns the counts into start
                // offsets.
                ++offsets[controlPoint + 1];
            }
        }
    }

    // Lists per control point, in the order the records were made.
    if (!records.IsEmpty()) {
        // With 2, 0 and 1 records on three points, offsets goes from 0,2,0,1 to 0,2,2,3: point 0
        // owns slots 0 and 1, point 1 none, point 2 slot 2.
        for (int32_t c = 0; c < pointCount; ++c)
            offsets[c + 1] += offsets[c];
        if (!bucket.Resize(records.GetCount()))
            return false;
        // fill is the write cursor of each bucket. It advances as records are placed, while
        // offsets must keep the starts for the loops below.
        FbxDynArray<int32_t> fill;
        if (!fill.CopyFrom(offsets))
            return false;
        for (int32_t r = 0; r < records.GetCount(); ++r)
            bucket[fill[records[r].controlPoint]++] = r;
    }

    const char* name = uvElement->GetName();
    if (!InitTangents(cornerCount, layerIndex, name) || !InitBinormals(cornerCount, layerIndex, name))
        return false;
    Layer* target = GetLayer(layerIndex);
    LayerElement* tangentElement = target ? target->GetTangentElement() : nullptr;
    LayerElement* binormalElement = target ? target->GetBinormalElement() : nullptr;
    if (!tangentElement || !binormalElement)
        return false;
    FbxLayerDataArray* tangentArray = tangentElement->GetDirectArray();
    FbxLayerDataArray* binormalArray = binormalElement->GetDirectArray();
    if (!tangentArray || !binormalArray)
        return false;
    // The results are written by polygon-vertex position, so both elements need direct values, one
    // per corner.
    for (LayerElement* e : {tangentElement, binormalElement}) {
        e->SetMappingMode(LayerElement::ByPolygonVertex);
        e->SetReferenceMode(LayerElement::Direct);
    }
    if (!tangentArray->SetCount(cornerCount) || !binormalArray->SetCount(cornerCount))
        return false;
    // No polygon had a usable corner. Leaving here also matters because offsets was never sized if
    // the mesh has no corners, and the loops below index it for every control point.
    if (records.IsEmpty())
        return true;

    // Groups of records that may share one frame.
    for (int32_t c = 0; c < pointCount; ++c) {
        const int32_t first = offsets[c], end = offsets[c + 1];
        int32_t nextGroup = 1;
        for (int32_t i = first; i < end; ++i) {
            TangentCornerRecord& ri = records[bucket[i]];
            if (ri.group < 0)
                ri.group = i == first ? 0 : nextGroup++;
            for (int32_t j = i + 1; j < end; ++j) {
                TangentCornerRecord& rj = records[bucket[j]];
                if (NormalsAgree(ri.normal, rj.normal) && ri.uvIndex == rj.uvIndex &&
                    (ignoreHandedness || ri.tangent[3] == rj.tangent[3]))
                    rj.group = ri.group;
            }
        }
    }

    FbxDouble4* tangentsOut = tangentArray->AcquireVec4Pointer(FbxLayerDataArray::kReadWriteLock);
    FbxDouble4* binormalsOut = tangentsOut ? binormalArray->AcquireVec4Pointer(FbxLayerDataArray::kReadWriteLock) : nullptr;
    if (!tangentsOut || !binormalsOut) {
        // The first array is already locked when the second lock fails, so it has to be released
        // before leaving.
        if (tangentsOut) {
            void* t = tangentsOut;
            tangentArray->ReleasePointer(&t, FbxValueType::Vector4);
        }
        return false;
    }
    for (int32_t c = 0; c < pointCount; ++c) {
        const int32_t first = offsets[c], end = offsets[c + 1];
        for (int32_t i = first; i < end; ++i) {
            TangentCornerRecord& ri = records[bucket[i]];
            // An earlier member of the group has already summed and written this corner.
            if (!ri.pending)
                continue;
            FbxVec4 tangent = ri.tangent, binormal = ri.binormal;
            for (int32_t j = i + 1; j < end; ++j) {
                TangentCornerRecord& rj = records[bucket[j]];
                if (rj.group == ri.group) {
                    // The sum carries no area or angle weight: unit tangents (1,0,0) and (0,1,0)
                    // add to (1,1,0) and normalize to about (0.707,0.707,0).
                    tangent += rj.tangent;
                    binormal += rj.binormal;
                    rj.pending = false;
                }
            }
            ri.pending = false;
            FbxVec4 t = Unit(tangent), b = Unit(binormal);
            // W must leave as exactly 1 or -1, so it is set again from the sign of the accumulated
            // value, with zero giving 1.
            t[3] = tangent[3] >= 0.0 ? 1.0 : -1.0;
            b[3] = binormal[3] >= 0.0 ? 1.0 : -1.0;
            for (int32_t j = i; j < end; ++j) {
                const TangentCornerRecord& rj = records[bucket[j]];
                if (j == i || rj.group == ri.group) {
                    tangentsOut[rj.position] = FbxDouble4{{t[0], t[1], t[2], t[3]}};
                    binormalsOut[rj.position] = FbxDouble4{{b[0], b[1], b[2], b[3]}};
                }
            }
        }
    }
    void* t = tangentsOut;
    void* b = binormalsOut;
    tangentArray->ReleasePointer(&t, FbxValueType::Vector4);
    binormalArray->ReleasePointer(&b, FbxValueType::Vector4);
    return true;
}

// Searches layer by layer, then channel by channel, and uses the first UV element with this name.
// The tangents go to the layer that holds it.
bool FbxMesh::GenerateTangentsData(const char* uvSetName, bool overwrite, bool ignoreHandedness)
{
    if (!uvSetName)
        return false;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        const Layer* layer = GetLayer(i);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementUV* uv = layer->GetUVElement(channel);
            if (uv && FbxText(uv->GetName()) == uvSetName)
                return GenerateTangentsForUVElement(uv, i, overwrite, ignoreHandedness);
        }
    }
    return false;
}

// Considers only the layer's diffuse UV element and gives false when there is none, even if other
// channels have UVs.
bool FbxMesh::GenerateTangentsDataForLayer(int32_t layerIndex, bool overwrite, bool ignoreHandedness)
{
    const Layer* layer = GetLayer(layerIndex);
    LayerElementUV* uv = layer ? layer->GetUVElement(LayerKind::Diffuse) : nullptr;
    return uv && GenerateTangentsForUVElement(uv, layerIndex, overwrite, ignoreHandedness);
}

// A mesh without layers gives false, while layers without any UV element give true. All UV
// elements of a layer write to that same layer, so without overwrite the later ones keep the
// frames made for the first.
bool FbxMesh::GenerateTangentsDataForAllUVSets(bool overwrite, bool ignoreHandedness)
{
    bool result = GetLayerCount() > 0;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementUV* uv = GetLayer(i)->GetUVElement(channel);
            if (!uv)
                continue;
            result = GenerateTangentsForUVElement(uv, i, overwrite, ignoreHandedness);
            if (!result)
                break;
        }
    }
    return result;
}
