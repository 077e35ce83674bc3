/*
 * Turns archive objects into scene objects: a poly mesh into an FbxMesh, a material into a Lambert
 * surface, a transform into node properties or animation curves. Meshes and static transforms are
 * taken at the time of the object's first sample; animation walks the samples instead. The mesh
 * builder reads and checks points and faces in temporary arrays before it creates anything in the
 * scene, then adds normals and UVs as optional extras. The material table remembers what it made
 * between calls, keyed by full name. The classes are private to this unit and are reached through
 * the three functions at its end.
 */
#include "cache/alembic/scene_support.h"

#include "foundation/dyn_array.h"
#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/ordered_map.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/kfcurve.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_lambert.h"

#include <cmath>
#include <cstring>

namespace {

// Time of an object's first sample (0 without samples): what a static import shows.
double FirstSampleSeconds(const AlembicObject& object)
{
    if (object.GetSampleCount() <= 0)
        return 0.0;
    double seconds = object.GetSampleTime(0);
    // A NaN or infinite time becomes 0, so the sample lookup and the matrix reads that use the
    // result get a finite time.
    return std::isfinite(seconds) ? seconds : 0.0;
}

// ---- Mesh ----

class PolyMeshBuilder final : public AlembicMeshBuilder {
public:
    FbxMesh* BuildMesh(FbxScene* scene, const AlembicSchemaReader& mesh, bool applyWorldMatrix) override;
    const char* GetFailure() const override { return failure_; }

private:
    FbxMesh* Fail(const char* why)
    {
        failure_ = why;
        return nullptr;
    }
    // Points at a string literal, so the text GetFailure returns is not freed by anyone. BuildMesh
    // resets it, so it describes the last call and not an earlier one.
    const char* failure_ = "";
};

// Extent of an array property of the object, 0 when it has none of that name.
int32_t ArrayExtent(const AlembicObject& object, const char* name)
{
    for (int32_t i = 0, n = object.GetArrayPropertyCount(); i < n; ++i) {
        AlembicPropertyHeader header = object.GetArrayProperty(i);
        if (header.valid && header.name == name)
            return header.extent;
    }
    return 0;
}

// Normals or UVs as a layer element, by face vertex or by point as their count says; anything
// that does not fit is left out rather than refusing the mesh.
void AddMeshValues(FbxMesh& mesh, const AlembicSchemaReader& schema, AlembicMeshValues values, double seconds,
                   int32_t sample, bool applyWorldMatrix)
{
    // The mesh must already hold its points and polygons, because their counts decide the mapping
    // below.
    const AlembicObject& object = *schema.GetObject();
    const char* name = AlembicMeshValuesProperty(values);
    const int32_t width = values == AlembicMeshValues::kNormals ? 3 : 2;
    // The extent must match exactly: Read writes as many floats per "U" element as the property's
    // extent says, while the buffer below holds two. With an extent of 3 it would write past the
    // end.
    if (ArrayExtent(object, name) != width)
        return;
    const int64_t count = object.GetArrayElementCount(name, sample);
    int32_t mapping;
    // Face vertices are tried first and win when both counts agree: a single triangle has 3 points
    // and 3 face vertices, so 3 normals are mapped by polygon vertex. A negative count, from a
    // missing property, matches neither.
    if (count == mesh.GetPolygonVertexCount())
        mapping = LayerElement::ByPolygonVertex;
    else if (count == mesh.GetControlPointsCount())
        mapping = LayerElement::ByControlPoint;
    else
        return;
    const int32_t n = int32_t(count);
    FbxDynArray<float> read;
    if (!read.ResizeUnfilled(n * width) ||
        !schema.Read(values, seconds, read.GetData(), n, applyWorldMatrix && values == AlembicMeshValues::kNormals))
        return;

    // Created after the read has succeeded, so values that cannot be read add no layer element to
    // the mesh.
    LayerElement* element = values == AlembicMeshValues::kNormals
                                ? static_cast<LayerElement*>(mesh.CreateElementNormal())
                                : static_cast<LayerElement*>(mesh.CreateElementUV("uv"));
    if (!element || !element->GetDirectArray())
        return;
    // Normals are stored as four doubles (W 0), UVs as two.
    const int32_t stored = values == AlembicMeshValues::kNormals ? 4 : 2;
    FbxLayerDataArray* direct = element->GetDirectArray();
    // The data goes in raw, so the array's element size has to equal the layout built here: 32
    // bytes for a normal, 16 for a UV.
    if (direct->GetElementSize() != int32_t(sizeof(double)) * stored)
        return;
    FbxDynArray<double> out;
    if (!out.Resize(n * stored))
        return;
    // The source and the target have different strides for normals: normal 1 goes from read[3..5]
    // to out[4..6], and out[7], its W, keeps the value Resize gave it. ResizeUnfilled would not do
    // here.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < width; ++c)
            out[i * stored + c] = read[i * width + c];
    if (!direct->AssignRaw(out.GetData(), n))
        return;
    element->SetMappingMode(mapping);
    element->SetReferenceMode(LayerElement::Direct);
}

FbxMesh* PolyMeshBuilder::BuildMesh(FbxScene* scene, const AlembicSchemaReader& schema, bool applyWorldMatrix)
{
    failure_ = "";
    if (!scene || schema.GetKind() != AlembicSchemaKind::kPolyMesh)
        return Fail("not a poly mesh");
    const AlembicObject& object = *schema.GetObject();
    const double seconds = FirstSampleSeconds(object);
    // Read looks up its sample from the same seconds with the same function, so the counts taken
    // here and the values read later belong to one sample.
    const int32_t sample = schema.NearestSample(seconds);
    const int64_t faceCount = object.GetArrayElementCount(kAlembicFaceCountsProperty, sample);
    const int64_t indexCount = object.GetArrayElementCount(kAlembicFaceIndicesProperty, sample);
    const int64_t pointCount = object.GetArrayElementCount("P", sample);
    // A negative count means the property is not there. Zero passes, so a mesh without points or
    // faces still builds.
    if (faceCount < 0 || indexCount < 0 || pointCount < 0)
        return Fail("its points or faces are missing");
    // The division by 4 keeps later 32-bit products in range: AddMeshValues needs up to four
    // doubles per face vertex, and 536870911 * 4 still fits.
    if (pointCount > FbxGeometryBase::kMaxControlPointCount || faceCount > INT32_MAX / 4 || indexCount > INT32_MAX / 4)
        return Fail("it has more points or faces than a mesh can hold");

    FbxDynArray<int32_t> counts;
    FbxDynArray<int32_t> indices;
    FbxDynArray<float> points;
    if (!counts.ResizeUnfilled(int32_t(faceCount)) || !indices.ResizeUnfilled(int32_t(indexCount)) ||
        !points.ResizeUnfilled(int32_t(pointCount) * 3))
        return Fail("out of memory");
    if (!object.ReadInt32Array(kAlembicFaceCountsProperty, sample, counts.GetData(), faceCount) ||
        !object.ReadInt32Array(kAlembicFaceIndicesProperty, sample, indices.GetData(), indexCount))
        return Fail("its faces cannot be read");
    // Summed in 64 bits because the face sizes come from the archive and could overflow 32.
    // Matching the total to the index count is what keeps every polygon's range inside the vertex
    // list: sizes 4 and 3 need exactly 7 indices.
    int64_t total = 0;
    for (int32_t count : counts) {
        if (count < 1)
            return Fail("a face has no vertex");
        total += count;
    }
    if (total != indexCount)
        return Fail("its face sizes do not add up to its face vertices");
    for (int32_t index : indices)
        if (index < 0 || index >= pointCount)
            return Fail("a face vertex names no point");
    // With the world matrix asked for, this also fails when a transform above the mesh gives no
    // matrix, and the mesh is then refused rather than built in local space.
    if (!schema.Read(AlembicMeshValues::kPositions, seconds, points.GetData(), int32_t(pointCount), applyWorldMatrix))
        return Fail("its points cannot be read");

    FbxDynArray<double> xyz;
    if (!xyz.ResizeUnfilled(int32_t(pointCount) * 3))
        return Fail("out of memory");
    for (int32_t i = 0; i < int32_t(pointCount) * 3; ++i)
        xyz[i] = points[i];

    FbxMesh* mesh = FbxMesh::Create(scene, object.GetName());
    if (!mesh)
        return Fail("out of memory");
    FbxMesh::PolygonRecord* records = nullptr;
    int32_t* vertices = nullptr;
    // AppendPolygonStorage hands back pointers into the mesh's own storage, which the code below
    // has to fill. On failure the mesh is disposed, so no half-built one stays in the scene.
    if (!mesh->SetControlPointTriples(xyz.GetData(), int32_t(pointCount)) ||
        !mesh->AppendPolygonStorage(int32_t(faceCount), int32_t(indexCount), records, vertices)) {
        mesh->Dispose();
        return Fail("out of memory");
    }
    // Each record holds where its face begins in the vertex list and its size: sizes 4 and 3 give
    // starts 0 and 4.
    int32_t start = 0;
    for (int32_t f = 0; f < int32_t(faceCount); ++f) {
        records[f] = FbxMesh::PolygonRecord{start, counts[f], -1};
        start += counts[f];
    }
    // Guarded because memcpy must not be given null pointers, even for zero bytes, and empty
    // arrays may have none to give.
    if (indexCount > 0)
        std::memcpy(vertices, indices.GetData(), size_t(indexCount) * sizeof(int32_t));

    // Done last, once the polygon counts are in place. These calls report nothing: a mesh without
    // usable normals or UVs is still returned.
    AddMeshValues(*mesh, schema, AlembicMeshValues::kNormals, seconds, sample, applyWorldMatrix);
    AddMeshValues(*mesh, schema, AlembicMeshValues::kUValues, seconds, sample, applyWorldMatrix);
    return mesh;
}

// ---- Materials ----

class LambertTable final : public AlembicMaterialTable {
public:
    FbxSurfaceMaterial* MakeMaterial(FbxScene* scene, const AlembicSchemaReader& material) override
    {
        if (!scene || material.GetKind() != AlembicSchemaKind::kMaterial)
            return nullptr;
        const AlembicObject& object = *material.GetObject();
        // A repeated request gets the material already made, so objects that share it also share
        // one surface. The scene is not part of the key, so a table belongs with one scene.
        if (FbxSurfaceMaterial* known = FindMaterial(object.GetFullName()))
            return known;
        FbxSurfaceLambert* made = FbxSurfaceLambert::Create(scene, object.GetName());
        if (!made)
            return nullptr;
        // A material that cannot be recorded is disposed, so whatever this method returns can be
        // found again by FindMaterial.
        if (!materials_.Insert(FbxText(object.GetFullName()), made).node) {
            made->Dispose();
            return nullptr;
        }
        return made;
    }
    FbxSurfaceMaterial* FindMaterial(const char* fullName) const override
    {
        if (!fullName)
            return nullptr;
        auto* found = materials_.Find(FbxText(fullName));
        return found ? found->pair.value : nullptr;
    }

private:
    // Keyed by full name because short names are unique only among siblings: two branches of an
    // archive may each hold a material of the same name.
    FbxOrderedMap<FbxText, FbxSurfaceMaterial*, FbxTextOrder> materials_;
};

// ---- Transforms ----

struct Trs {
    FbxDouble3 t, r, s;
};

// Fills the result axis by axis, so after false it may be partly written and must not be used.
bool Decompose(const double local[16], Trs& out)
{
    FbxAffineMatrix44 m;
    std::memcpy(m.Data(), local, 16 * sizeof(double));
    const FbxVec4 t = m.GetTranslation(), r = m.GetRotation(), s = m.GetScaling();
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(t[i]) || !std::isfinite(r[i]) || !std::isfinite(s[i]))
            return false;
        out.t[i] = t[i];
        out.r[i] = r[i];
        out.s[i] = s[i];
    }
    return true;
}

// Keys past this many samples are not made: the count comes from the file.
constexpr int32_t kMaxKeyedSamples = 1 << 20;

class TransformBuilder final : public AlembicTransformBuilder {
public:
    void SetupTransform(FbxNode* node, const AlembicSchemaReader& transform) override
    {
        if (!node || transform.GetKind() != AlembicSchemaKind::kTransform)
            return;
        double local[16];
        Trs trs;
        // Both steps must succeed before a property is touched; otherwise the node keeps the
        // transform it had.
        if (!transform.GetObject()->GetLocalMatrix(FirstSampleSeconds(*transform.GetObject()), local) ||
            !Decompose(local, trs))
            return;
        node->lclTranslation.Set(trs.t);
        node->lclRotation.Set(trs.r);
        node->lclScaling.Set(trs.s);
    }

    void AnimateTransform(FbxNode* node, const AlembicSchemaReader& transform, FbxTimeValue start, FbxTimeValue stop,
                          FbxAnimLayer* layer) override
    {
        if (!node || !layer || transform.GetKind() != AlembicSchemaKind::kTransform)
            return;
        const AlembicObject& object = *transform.GetObject();
        // A constant transform gets no curves, so the values from SetupTransform stay in force.
        if (object.IsTransformConstant())
            return;
        // Nine curves in the order of properties, then axes: index 4 is rotation Y, found again
        // below as k / 3 = 1 and k % 3 = 1. They are all fetched before the first key is set, so a
        // missing one cannot leave some channels keyed and others not.
        FbxAnimCurve* curves[9] = {};
        const FbxPropertyRef properties[3] = {node->lclTranslation.Ref(), node->lclRotation.Ref(),
                                              node->lclScaling.Ref()};
        static constexpr const char* kChannels[3] = {"X", "Y", "Z"};
        for (int p = 0; p < 3; ++p) {
            FbxAnimCurveNode* curveNode = properties[p].GetCurveNode(layer, true);
            if (!curveNode)
                return;
            for (int c = 0; c < 3; ++c)
                if (!(curves[p * 3 + c] = properties[p].GetCurve(layer, curveNode->Name(), kChannels[c], true)))
                    return;
        }
        const int32_t samples = object.GetSampleCount() < kMaxKeyedSamples ? object.GetSampleCount() : kMaxKeyedSamples;
        for (int32_t i = 0; i < samples; ++i) {
            const double seconds = object.GetSampleTime(i);
            if (!std::isfinite(seconds))
                continue;
            FbxTimeValue time;
            time.SetSecondDouble(seconds);
            double local[16];
            Trs trs;
            // Both ends of the range are included. A sample that fails is skipped alone, and
            // linear keys bridge the gap. The matrix is asked for at the archive's own seconds,
            // not at the converted time, which may be rounded.
            if (time < start || time > stop || !object.GetLocalMatrix(seconds, local) || !Decompose(local, trs))
                continue;
            const FbxDouble3* values[3] = {&trs.t, &trs.r, &trs.s};
            for (int k = 0; k < 9; ++k) {
                int32_t key = curves[k]->KeyAddDefault(time);
                if (key < 0)
                    continue;
                curves[k]->KeySetValue(key, float((*values[k / 3])[k % 3]));
                curves[k]->KeySetInterpolation(key, KFCURVE_INTERPOLATION_LINEAR);
            }
        }
    }
};

} // namespace

AlembicMeshBuilder* NewAlembicMeshBuilder() { return FbxNew<PolyMeshBuilder>(); }
AlembicMaterialTable* NewAlembicMaterialTable() { return FbxNew<LambertTable>(); }
AlembicTransformBuilder* NewAlembicTransformBuilder() { return FbxNew<TransformBuilder>(); }
