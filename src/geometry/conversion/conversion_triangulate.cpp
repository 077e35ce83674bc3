// GeometryConversion: triangle meshes from polygon meshes, by the polygon triangulator or by the
// fixed strip pattern, with every per-polygon and per-corner layer value carried to the
// triangles made from its polygon.
//
// Values move as raw element bytes between arrays of the same kind: the copy of the source that
// becomes the new mesh holds elements of the same types. Every source position is checked
// against its array; a value that is not there reads as zero.

#include "geometry/conversion/geometry_conversion.h"

#include "geometry/conversion/polygon_triangulator.h"
#include "geometry/conversion/typed_array.h"

#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"

#include <cmath>
#include <cstring>

namespace {

// The element slots carried: kinds 1 to 8 but UV (whose slot channel 14 shares), holes and
// visibility (left as copied they would no longer line up with the triangles), then a texture
// and a UV slot per channel.
struct CarriedSlot {
    int32_t code;
    bool isUV;
};
constexpr int32_t kCarriedKinds[] = {LayerKind::Normal,       LayerKind::Binormal,    LayerKind::Tangent,
                                     LayerKind::Material,     LayerKind::PolygonGroup, LayerKind::VertexColor,
                                     LayerKind::Smoothing,    LayerKind::Hole,         LayerKind::Visibility};

template <class F>
void ForEachCarriedSlot(F f)
{
    for (int32_t kind : kCarriedKinds)
        f(CarriedSlot{kind, false});
    for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch) {
        f(CarriedSlot{ch, false});
        f(CarriedSlot{ch, true});
    }
}

bool IsIndexed(const LayerElement* e)
{
    return e->GetReferenceMode() == LayerElement::Index || e->GetReferenceMode() == LayerElement::IndexToDirect;
}

// The array that holds one entry per mapped item: the index array when indexed.
FbxLayerDataArray* MappedArray(const LayerElement* e)
{
    return IsIndexed(e) ? e->GetIndexArray() : e->GetDirectArray();
}

// A source array read as raw elements; positions outside it read as zero.
struct ValueSource {
    const FbxLayerArrayStorage* storage = nullptr;
    int32_t count = 0;
    int32_t size = 0;
    explicit ValueSource(const FbxLayerDataArray* array)
    {
        storage = array ? array->GetStorage() : nullptr;
        count = storage && storage->HasBlock() ? storage->Count() : 0;
        size = storage ? storage->ElementSize() : 0;
    }
    const uint8_t* At(int32_t i) const { return i >= 0 && i < count ? storage->At(i) : nullptr; }
};

struct ValueTarget {
    FbxLayerArrayStorage* storage = nullptr;
    int32_t count = 0;
    int32_t size = 0;
    explicit ValueTarget(FbxLayerDataArray* array)
    {
        storage = array ? array->GetStorage() : nullptr;
        count = storage && storage->HasBlock() ? storage->Count() : 0;
        size = storage ? storage->ElementSize() : 0;
    }
    void Set(int32_t i, const uint8_t* value)
    {
        if (i < 0 || i >= count)
            return;
        if (value)
            std::memcpy(storage->At(i), value, size_t(size));
        else
            std::memset(storage->At(i), 0, size_t(size));
    }
};

// Empties the array and makes it count zero entries.
void ResetArray(FbxLayerDataArray* array, int32_t count)
{
    if (array && array->Clear())
        array->Resize(count);
}

// The material element whose materials were switched from direct to indexed for the call.
struct MaterialSwitch {
    LayerElement* element = nullptr;
};

int32_t ItemCount(const FbxMesh* mesh, int32_t mapping)
{
    switch (mapping) {
    case LayerElement::ByControlPoint:
        return mesh->GetControlPointsCount();
    case LayerElement::ByPolygonVertex:
        return mesh->GetPolygonVertexCount();
    case LayerElement::ByPolygon:
        return mesh->GetPolygonCount();
    case LayerElement::ByEdge:
        return mesh->GetMeshEdgeCount();
    case LayerElement::AllSame:
        return 1;
    default:
        return 0;
    }
}

// Materials held directly are carried through an index array 0, 1, 2, ... for the length of
// the call, so that they follow their polygons like indexed ones.
MaterialSwitch PrepareMaterialIndices(FbxMesh* source)
{
    MaterialSwitch done;
    for (int32_t i = 0; i < source->GetLayerCount(); ++i) {
        Layer* layer = source->GetLayer(i);
        LayerElement* e = layer ? layer->GetMaterialElement() : nullptr;
        if (!e || e->GetReferenceMode() != LayerElement::Direct)
            continue;
        FbxLayerDataArray* indexes = e->GetIndexArray();
        if (!indexes)
            return done;
        const int32_t count = ItemCount(source, e->GetMappingMode());
        ResetArray(indexes, count);
        FbxLayerArrayStorage* storage = indexes->GetStorage();
        if (storage && storage->HasBlock() && storage->Count() == count)
            for (int32_t k = 0; k < count; ++k)
                std::memcpy(storage->At(k), &k, sizeof(int32_t));
        e->SetReferenceMode(LayerElement::IndexToDirect);
        done.element = e;
        return done;
    }
    return done;
}

void RestoreMaterialIndices(const MaterialSwitch& done)
{
    if (!done.element)
        return;
    if (FbxLayerDataArray* indexes = done.element->GetIndexArray())
        indexes->Clear();
    done.element->SetReferenceMode(LayerElement::Direct);
}

// Per-polygon material indexes of the source (layer 0, by polygon, indexed), else none.
struct PolygonMaterials {
    ValueSource indexes{nullptr};
    bool active = false;
    int32_t Of(int32_t p) const
    {
        if (!active)
            return -1;
        const uint8_t* v = indexes.At(p);
        int32_t m = -1;
        if (v && indexes.size == int32_t(sizeof(int32_t)))
            std::memcpy(&m, v, sizeof(m));
        return m;
    }
};

PolygonMaterials MaterialsByPolygon(const FbxMesh* source)
{
    PolygonMaterials out;
    const Layer* layer = source->GetLayer(0);
    const LayerElement* e = layer ? layer->GetMaterialElement() : nullptr;
    if (e && e->GetMappingMode() == LayerElement::ByPolygon && IsIndexed(e)) {
        out.indexes = ValueSource(e->GetIndexArray());
        out.active = true;
    }
    return out;
}

// Resizes every carried element of the new mesh that maps per corner or per polygon.
void ResizeTriangleElements(FbxMesh* mesh, int32_t cornerCount, int32_t polygonCount)
{
    for (int32_t i = 0; i < mesh->GetLayerCount(); ++i) {
        Layer* layer = mesh->GetLayer(i);
        ForEachCarriedSlot([&](CarriedSlot slot) {
            LayerElement* e = layer->GetLayerElementOfType(slot.code, slot.isUV);
            if (!e)
                return;
            if (e->GetMappingMode() == LayerElement::ByPolygonVertex)
                ResetArray(MappedArray(e), cornerCount);
            else if (e->GetMappingMode() == LayerElement::ByPolygon)
                ResetArray(MappedArray(e), polygonCount);
        });
    }
}

// A blend-shape target's per-corner normals and the temporary that collects their new values.
struct ShapeNormals {
    LayerElement* element;
    LayerElementNormal* temporary;
};

void CollectShapeNormals(FbxMesh* mesh, FbxDynArray<ShapeNormals>& list, int32_t cornerCount)
{
    const int32_t shapeCount = mesh->GetDeformerCount(FbxBlendShape::kDeformerType);
    for (int32_t b = 0; b < shapeCount; ++b) {
        auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(b, FbxBlendShape::kDeformerType, nullptr));
        if (!blendShape)
            continue;
        for (int32_t c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            for (int32_t t = 0; channel && t < channel->GetTargetShapeCount(); ++t) {
                FbxShape* shape = channel->GetTargetShape(t);
                for (int32_t l = 0; shape && l < shape->GetLayerCount(); ++l) {
                    LayerElement* e = shape->GetLayer(l)->GetNormalElement();
                    if (!e || e->GetMappingMode() != LayerElement::ByPolygonVertex)
                        continue;
                    // A shape reached twice is carried once.
                    bool seen = false;
                    for (const ShapeNormals& s : list)
                        seen = seen || s.element == e;
                    if (seen)
                        continue;
                    LayerElementNormal* temporary = LayerElementNormal::Create(mesh, "temp");
                    if (!temporary)
                        continue;
                    // Owned by the mesh but in no layer.
                    temporary->SetMappingMode(LayerElement::ByPolygonVertex);
                    temporary->SetReferenceMode(LayerElement::Direct);
                    ResetArray(temporary->GetDirectArray(), cornerCount);
                    list.Add(ShapeNormals{e, temporary});
                }
            }
        }
    }
}

// Shape normals are read as values (through their index array when indexed): the temporary
// that receives them holds normals directly.
struct ShapeNormalSource {
    ValueSource values;
    ValueSource indexes{nullptr};
    bool indexed;
    explicit ShapeNormalSource(const LayerElement* e)
        : values(e->GetDirectArray()), indexed(e->GetReferenceMode() != LayerElement::Direct)
    {
        if (indexed)
            indexes = ValueSource(e->GetIndexArray());
    }
    const uint8_t* At(int32_t corner) const
    {
        if (!indexed)
            return values.At(corner);
        const uint8_t* raw = indexes.At(corner);
        if (!raw || indexes.size != int32_t(sizeof(int32_t)))
            return nullptr;
        int32_t i = 0;
        std::memcpy(&i, raw, sizeof(i));
        return values.At(i);
    }
};

void FinishShapeNormals(FbxDynArray<ShapeNormals>& list)
{
    for (ShapeNormals& s : list) {
        FbxLayerDataArray* from = s.temporary->GetDirectArray();
        FbxLayerDataArray* to = s.element->GetDirectArray();
        FbxLayerArrayStorage* storage = from ? from->GetStorage() : nullptr;
        if (to && storage && to->GetValueType() == from->GetValueType())
            to->AssignRaw(storage->HasBlock() ? storage->Data() : nullptr, storage->HasBlock() ? storage->Count() : 0);
        if (FbxLayerDataArray* indexes = s.element->GetIndexArray())
            indexes->Clear();
        s.element->SetMappingMode(LayerElement::ByPolygonVertex);
        s.element->SetReferenceMode(LayerElement::Direct);
        s.temporary->Release();
    }
    list.Clear();
}

// Where a source polygon's values go in the new mesh.
struct PolygonTarget {
    int32_t polygon;     // source polygon
    int32_t first;       // its first source polygon vertex
    int32_t size;        // its corner count
    int32_t cornerStart; // s: first new polygon vertex
    int32_t polygonStart; // t: first new polygon
    int32_t triangles;   // T(p)
};

// Per-corner value of triangle corner k: corner matching looks the control point up in the
// source polygon; the pattern path names the source corner directly.
template <class CornerOf>
void TransferElement(const LayerElement* from, LayerElement* to, const PolygonTarget& at, CornerOf cornerOf)
{
    if (from->GetMappingMode() != to->GetMappingMode() || at.size < 3)
        return;
    const int32_t mapping = to->GetMappingMode();
    if (mapping != LayerElement::ByPolygonVertex && mapping != LayerElement::ByPolygon)
        return;
    ValueSource source(MappedArray(from));
    ValueTarget target(MappedArray(to));
    if (source.size != target.size || target.size == 0)
        return;
    if (mapping == LayerElement::ByPolygon) {
        for (int32_t i = 0; i < at.triangles; ++i)
            target.Set(at.polygonStart + i, source.At(at.polygon));
        return;
    }
    for (int32_t k = 0; k < 3 * at.triangles; ++k)
        target.Set(at.cornerStart + k, source.At(cornerOf(k)));
}

// The (source, result) element pairs whose values go from each polygon to its triangles, looked
// up once per mesh rather than once per polygon. groups: per layer, the smoothing groups to read
// in place of the source's edge flags.
struct ElementPair {
    const LayerElement* from;
    LayerElement* to;
};

void CollectElementPairs(FbxMesh* mesh, const FbxMesh* source, const FbxDynArray<LayerElement*>& groups,
                         FbxDynArray<ElementPair>& pairs)
{
    pairs.Clear();
    const int32_t layers = mesh->GetLayerCount() < source->GetLayerCount() ? mesh->GetLayerCount()
                                                                            : source->GetLayerCount();
    for (int32_t i = 0; i < layers; ++i) {
        Layer* to = mesh->GetLayer(i);
        const Layer* from = source->GetLayer(i);
        ForEachCarriedSlot([&](CarriedSlot slot) {
            LayerElement* t = to->GetLayerElementOfType(slot.code, slot.isUV);
            const LayerElement* f = from->GetLayerElementOfType(slot.code, slot.isUV);
            if (slot.code == LayerKind::Smoothing && i < groups.GetCount() && groups[i])
                f = groups[i];
            if (t && f && t->GetReferenceMode() == f->GetReferenceMode())
                pairs.Add(ElementPair{f, t});
        });
    }
}

template <class CornerOf>
void TransferPolygonElements(const FbxDynArray<ElementPair>& pairs, const PolygonTarget& at, CornerOf cornerOf)
{
    for (const ElementPair& pair : pairs)
        TransferElement(pair.from, pair.to, at, cornerOf);
}

template <class CornerOf>
void TransferShapeNormals(FbxDynArray<ShapeNormals>& list, const PolygonTarget& at, CornerOf cornerOf)
{
    for (ShapeNormals& s : list) {
        ShapeNormalSource source(s.element);
        ValueTarget target(s.temporary->GetDirectArray());
        if (source.values.size != target.size || target.size == 0)
            continue;
        for (int32_t k = 0; k < 3 * at.triangles; ++k)
            target.Set(at.cornerStart + k, source.At(cornerOf(k)));
    }
}

// Corner matching: the first corner of the source polygon with that control point.
struct CornerByPoint {
    const int32_t* polygonVertices;
    const int32_t* triangleCorners; // control points of the polygon's triangles
    int32_t first;
    int32_t end; // one past the polygon's last polygon vertex
    int32_t operator()(int32_t k) const
    {
        const int32_t c = triangleCorners[k];
        for (int32_t i = first; i < end; ++i)
            if (polygonVertices[i] == c)
                return i;
        return -1;
    }
};

// Pattern corners: the source polygon vertex named by the strip pattern.
struct CornerByPattern {
    const int32_t* pattern; // null for a triangle
    int32_t first;
    int32_t operator()(int32_t k) const { return first + (pattern ? pattern[k] : k); }
};

// --- The triangulator's part ---------------------------------------------------------------------

// The triangulator and its argument arrays, kept for every polygon of one mesh.
class PolygonCutter {
public:
    PolygonCutter()
    {
        points_.type = &kTypedArrayPoint2d;
        indices_.type = &kTypedArrayInt32;
        loops_.type = &kTypedArrayInt32;
        output_.type = &kTypedArrayInt32;
    }
    PolygonCutter(const PolygonCutter&) = delete;
    PolygonCutter& operator=(const PolygonCutter&) = delete;
    ~PolygonCutter()
    {
        points_.Destroy();
        indices_.Destroy();
        loops_.Destroy();
        output_.Destroy();
    }

    Point2d* Points(int32_t n) { return points_.Resize(n) ? &points_.Get<Point2d>(0) : nullptr; }

    // Cuts the n projected points as one counter-clockwise loop; the triangle count with their
    // corner positions in out (room for 3 * (n - 2)), or -1 when the triangulator fails.
    int32_t Cut(int32_t n, int32_t* out)
    {
        if (!indices_.Resize(n + 1) || !loops_.Resize(1))
            return -1;
        for (int32_t k = 0; k < n; ++k)
            indices_.Get<int32_t>(k) = k;
        indices_.Get<int32_t>(n) = 0;
        loops_.Get<int32_t>(0) = n + 1;
        if (!triangulator_.Triangulate(points_, n, indices_, loops_, true, &output_))
            return -1;
        // Never more than the strip would make; anything else is refused as a failure.
        const int32_t entries = output_.count;
        if (entries % 3 != 0 || entries > 3 * (n - 2))
            return -1;
        for (int32_t k = 0; k < entries; ++k) {
            const int32_t c = output_.Get<int32_t>(k);
            if (c < 0 || c >= n)
                return -1;
            out[k] = c;
        }
        return entries / 3;
    }

private:
    PolygonTriangulator triangulator_;
    TypedArray points_;
    TypedArray indices_;
    TypedArray loops_;
    TypedArray output_;
};

// The projection of a polygon onto the plane that keeps it counter-clockwise: Newell's normal,
// its dominant axis, and the first row of the table whose direction the normal faces.
void ProjectPolygon(const FbxVec4* points, const int32_t* corners, int32_t n, Point2d* out)
{
    auto at = [&](int32_t k) {
        const int32_t c = corners[k];
        return c >= 0 ? points[c] : FbxVec4(0.0, 0.0, 0.0, 0.0);
    };
    double nx = 0.0, ny = 0.0, nz = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const FbxVec4 a = at(k);
        const FbxVec4 b = at((k + 1) % n);
        nx += (a[2] + b[2]) * (a[1] - b[1]);
        ny += (a[0] + b[0]) * (a[2] - b[2]);
        nz += (a[0] - b[0]) * (b[1] + a[1]);
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0.0) {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    constexpr double kEps = 2.220446049250313e-16;
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    auto greater = [](double a, double b) { return a - b > kEps; };
    enum Axis { X, Y, Z };
    Axis dominant;
    if (greater(az, ay) && greater(az, ax))
        dominant = Z;
    else if (greater(ay, ax) && greater(ay, az))
        dominant = Y;
    else if (greater(ax, ay) && greater(ax, az))
        dominant = X;
    else if (greater(az, ay))
        dominant = Z;
    else if (greater(ax, az))
        dominant = X;
    else
        dominant = Y;
    int32_t row = 3;
    if (dominant == Z && nz > kEps)
        row = 1;
    else if (dominant == Z && -nz > kEps)
        row = 2;
    else if (dominant == Y && ny > kEps)
        row = 3;
    else if (dominant == Y && -ny > kEps)
        row = 4;
    else if (dominant == X && nx > kEps)
        row = 5;
    else if (dominant == X && -nx > kEps)
        row = 6;
    for (int32_t k = 0; k < n; ++k) {
        const FbxVec4 p = at(k);
        switch (row) {
        case 1: out[k].Set(p[0], p[1]); break;
        case 2: out[k].Set(p[0], -p[1]); break;
        case 4: out[k].Set(p[0], p[2]); break;
        case 5: out[k].Set(p[1], p[2]); break;
        case 6: out[k].Set(-p[1], p[2]); break;
        default: out[k].Set(-p[0], p[2]); break;
        }
    }
}

} // namespace

void GeometryConversion::TriangleStripPattern(int32_t* out, int32_t n)
{
    if (!out || n < 3)
        return;
    int32_t w = 0;
    auto emit = [&](int32_t a, int32_t b, int32_t c) {
        out[w++] = a;
        out[w++] = b;
        out[w++] = c;
    };
    emit(0, 1, 2);
    int32_t made = 1;
    for (int32_t l = 3, o = 0, j = n - 1; l <= j; o = j, --j, ++l) {
        emit(l - 1, l, o);
        if (++made == n - 2)
            break;
        emit(o, l, j);
        ++made;
    }
}

namespace {


void AddTriangles(FbxMesh* mesh, const int32_t* corners, int32_t triangles, int32_t material)
{
    for (int32_t i = 0; i < triangles; ++i) {
        mesh->BeginPolygon(material, -1, -1, false);
        for (int32_t k = 0; k < 3; ++k)
            mesh->AddPolygon(corners[3 * i + k]);
        mesh->EndPolygon();
    }
}

} // namespace

// The common start of both paths: a copy of the source to rebuild, whose edge smoothing has
// become per-polygon groups (edges don't survive the cut; polygons do).
FbxMesh* GeometryConversion::StartTriangleMesh(FbxMesh* source, LayerElement*& switched,
                                               FbxDynArray<LayerElement*>& groups)
{
    switched = nullptr;
    groups.Clear();
    FbxMesh* mesh = FbxMesh::Create(manager_, "");
    if (!mesh)
        return nullptr;
    switched = PrepareMaterialIndices(source).element;
    mesh->Copy(*source);
    for (int32_t i = 0; i < mesh->GetLayerCount(); ++i)
        groups.Add(nullptr);
    const int32_t smoothingLayers = mesh->GetLayerCountByType(LayerKind::Smoothing);
    for (int32_t n = 0; n < smoothingLayers; ++n) {
        const int32_t index = mesh->GetLayerIndexByType(n, LayerKind::Smoothing);
        if (index < 0 || index >= groups.GetCount() || !EdgeSmoothingToGroups(mesh, n))
            continue;
        // The source still holds edge flags: the triangles take their groups from a copy of
        // the converted values, since the element itself is resized for the triangles next.
        const LayerElement* converted = mesh->GetLayer(index)->GetSmoothingElement();
        LayerElementSmoothing* kept = LayerElementSmoothing::Create(mesh, "");
        if (!kept)
            continue;
        kept->SetMappingMode(converted->GetMappingMode());
        kept->SetReferenceMode(LayerElement::Direct);
        const FbxLayerArrayStorage* values = converted->GetDirectArray() ? converted->GetDirectArray()->GetStorage() : nullptr;
        if (values && kept->GetDirectArray() && values->ElementSize() == kept->GetDirectArray()->GetElementSize())
            kept->GetDirectArray()->AssignRaw(values->HasBlock() ? values->Data() : nullptr, values->Count());
        groups[index] = kept;
    }
    return mesh;
}

namespace {

void ReleaseGroups(FbxDynArray<LayerElement*>& groups)
{
    for (LayerElement* e : groups)
        if (e)
            e->Release();
    groups.Clear();
}

} // namespace

FbxMesh* GeometryConversion::TriangulateMesh(FbxMesh* source)
{
    if (!source)
        return nullptr;
    MaterialSwitch materialSwitch;
    FbxDynArray<LayerElement*> groups;
    FbxMesh* mesh = StartTriangleMesh(source, materialSwitch.element, groups);
    if (!mesh)
        return nullptr;
    const PolygonMaterials materials = MaterialsByPolygon(source);
    const int32_t polygonCount = source->GetPolygonCount();
    const FbxMesh::PolygonRecord* polygons = source->GetPolygons();
    const int32_t* vertices = source->GetPolygonVertices();
    const int32_t pointCount = source->GetControlPointsCount();
    const FbxVec4* points = source->GetControlPoints();

    // Triangle corners of every polygon, as control points, and each polygon's count.
    int64_t reserve = 0;
    for (int32_t p = 0; p < polygonCount; ++p)
        reserve += polygons[p].size >= 3 ? 3 * int64_t(polygons[p].size) - 6 : 0;
    FbxDynArray<int32_t> corners, counts, local, positions;
    PolygonCutter cutter;
    if (reserve > INT32_MAX || !corners.Reserve(int32_t(reserve)) || !counts.Resize(polygonCount)) {
        ReleaseGroups(groups);
        RestoreMaterialIndices(materialSwitch);
        mesh->Dispose();
        return nullptr;
    }
    int32_t total = 0;
    for (int32_t p = 0; p < polygonCount; ++p) {
        const int32_t n = polygons[p].size;
        counts[p] = 0;
        if (n < 3)
            continue;
        local.Clear();
        for (int32_t k = 0; k < n; ++k) {
            const int32_t c = vertices[polygons[p].start + k];
            local.Add(c >= 0 && c < pointCount ? c : -1);
        }
        if (n == 3) {
            corners.Append(local.GetData(), 3);
            counts[p] = 1;
            ++total;
            continue;
        }
        if (!positions.Resize(3 * (n - 2)))
            continue;
        int32_t made = -1;
        if (Point2d* projected = cutter.Points(n)) {
            ProjectPolygon(points, local.GetData(), n, projected);
            made = cutter.Cut(n, positions.GetData());
        }
        if (made < 0) {
            TriangleStripPattern(positions.GetData(), n);
            made = n - 2;
        }
        for (int32_t k = 0; k < 3 * made; ++k)
            corners.Add(local[positions[k]]);
        counts[p] = made;
        total += made;
    }

    mesh->ClearPolygons();
    ResizeTriangleElements(mesh, 3 * total, total);
    FbxDynArray<ShapeNormals> shapeNormals;
    CollectShapeNormals(mesh, shapeNormals, 3 * total);
    FbxDynArray<ElementPair> pairs;
    CollectElementPairs(mesh, source, groups, pairs);
    int32_t s = 0, t = 0, c = 0;
    for (int32_t p = 0; p < polygonCount; ++p) {
        const int32_t made = counts[p];
        const int32_t* triangleCorners = corners.GetData() + c;
        AddTriangles(mesh, triangleCorners, made, materials.Of(p));
        const PolygonTarget at{p, polygons[p].start, polygons[p].size, s, t, made};
        const CornerByPoint byPoint{vertices, triangleCorners, polygons[p].start, polygons[p].start + polygons[p].size};
        TransferPolygonElements(pairs, at, byPoint);
        TransferShapeNormals(shapeNormals, at, byPoint);
        s += 3 * made;
        t += made;
        c += 3 * made;
    }
    FinishShapeNormals(shapeNormals);
    if (source->GetMeshEdgeCount() > 0) {
        mesh->SetMeshEdgeCount(0);
        mesh->BuildMeshEdgeArray();
    }
    ReleaseGroups(groups);
    RestoreMaterialIndices(materialSwitch);
    return mesh;
}

FbxMesh* GeometryConversion::TriangulateMeshByIndex(FbxMesh* source)
{
    if (!source)
        return nullptr;
    MaterialSwitch materialSwitch;
    FbxDynArray<LayerElement*> groups;
    FbxMesh* mesh = StartTriangleMesh(source, materialSwitch.element, groups);
    if (!mesh)
        return nullptr;
    const PolygonMaterials materials = MaterialsByPolygon(source);
    const int32_t polygonCount = source->GetPolygonCount();
    const FbxMesh::PolygonRecord* polygons = source->GetPolygons();
    const int32_t* vertices = source->GetPolygonVertices();
    const int32_t sourceVertexCount = source->GetPolygonVertexCount();
    const int32_t sourceEdgeCount = source->GetMeshEdgeCount();

    int64_t cornerTotal = 0;
    for (int32_t p = 0; p < polygonCount; ++p)
        cornerTotal += polygons[p].size >= 3 ? 3 * int64_t(polygons[p].size - 2) : 0;
    FbxDynArray<int32_t> remap;
    if (cornerTotal > INT32_MAX || (sourceEdgeCount > 0 && !remap.Resize(sourceVertexCount))) {
        ReleaseGroups(groups);
        RestoreMaterialIndices(materialSwitch);
        mesh->Dispose();
        return nullptr;
    }
    for (int32_t& r : remap)
        r = 0;
    const int32_t total = int32_t(cornerTotal / 3);
    mesh->ClearPolygons();
    ResizeTriangleElements(mesh, int32_t(cornerTotal), total);
    FbxDynArray<ShapeNormals> shapeNormals;
    CollectShapeNormals(mesh, shapeNormals, int32_t(cornerTotal));
    FbxDynArray<ElementPair> pairs;
    CollectElementPairs(mesh, source, groups, pairs);

    // Corner lists of up to 170 corners live here; larger polygons use the heap.
    int32_t fixed[512];
    FbxDynArray<int32_t> heap;
    int32_t triangle[3];
    int32_t s = 0, t = 0;
    for (int32_t p = 0; p < polygonCount; ++p) {
        const int32_t n = polygons[p].size;
        const int32_t a = polygons[p].start;
        if (n < 3)
            continue;
        const int32_t v = mesh->GetPolygonVertexCount();
        const int32_t made = n - 2;
        const int32_t* pattern = nullptr;
        if (n > 3) {
            int32_t* buffer = fixed;
            if (3 * made > 512) {
                if (!heap.Resize(3 * made))
                    continue;
                buffer = heap.GetData();
            }
            TriangleStripPattern(buffer, n);
            pattern = buffer;
        }
        for (int32_t i = 0; i < made; ++i) {
            for (int32_t k = 0; k < 3; ++k)
                triangle[k] = vertices[a + (pattern ? pattern[3 * i + k] : k)];
            AddTriangles(mesh, triangle, 1, materials.Of(p));
        }
        if (sourceEdgeCount > 0) {
            if (!pattern) {
                for (int32_t k = 0; k < 3; ++k)
                    remap[a + k] = v + k;
            } else {
                // Inner diagonals first, then each polygon side to the triangle side along it.
                const int32_t edgeStart = mesh->GetMeshEdgeCount();
                if (mesh->SetMeshEdgeCount(edgeStart + n - 3)) {
                    int32_t* edges = mesh->GetMeshEdges();
                    edges[edgeStart] = v + 2;
                    for (int32_t m = 1; m <= n - 4; ++m)
                        edges[edgeStart + m] = v + 3 * m + 1;
                }
                for (int32_t i = 0; i < made; ++i)
                    for (int32_t k = 0; k < 3; ++k) {
                        const int32_t from = pattern[3 * i + k];
                        const int32_t to = pattern[3 * i + (k + 1) % 3];
                        if (to == (from + 1) % n)
                            remap[a + from] = v + 3 * i + k;
                    }
            }
        }
        const PolygonTarget at{p, a, n, s, t, made};
        const CornerByPattern byPattern{pattern, a};
        TransferPolygonElements(pairs, at, byPattern);
        TransferShapeNormals(shapeNormals, at, byPattern);
        s += 3 * made;
        t += made;
    }
    FinishShapeNormals(shapeNormals);
    if (sourceEdgeCount > 0) {
        int32_t* edges = mesh->GetMeshEdges();
        const int32_t count = sourceEdgeCount < mesh->GetMeshEdgeCount() ? sourceEdgeCount : mesh->GetMeshEdgeCount();
        for (int32_t e = 0; e < count; ++e)
            if (edges[e] >= 0 && edges[e] < remap.GetCount())
                edges[e] = remap[edges[e]];
    }
    ReleaseGroups(groups);
    RestoreMaterialIndices(materialSwitch);
    return mesh;
}
