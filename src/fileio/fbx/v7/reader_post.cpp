// Passes run once the whole file is read and connected: producer cameras and the camera switcher
// into the scene's camera settings, curve-node kinds, trim regions of trimmed surfaces, shapes
// from stored offsets to whole shapes, and layered-texture alphas of older files.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "io/importer.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/document.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr char kShapeIndexOutside[] = "Shape index outside its base geometry dropped";
constexpr char kShapeNoMemory[] = "Not enough memory to convert a shape";

bool IsZero(const FbxVec4& v)
{
    for (int c = 0; c < 4; ++c)
        if (std::fabs(v[c]) > 1e-6)
            return false;
    return true;
}

bool Equal(const FbxVec4& a, const FbxVec4& b)
{
    for (int c = 0; c < 4; ++c)
        if (std::fabs(a[c] - b[c]) > 1e-6)
            return false;
    return true;
}

FbxVec4 NormalizedSum(const FbxVec4& a, const FbxVec4& b)
{
    FbxVec4 sum = a + b;
    sum.Normalize();
    return sum;
}

LayerElementNormal* NormalElement(const FbxGeometryBase* geometry)
{
    const Layer* layer = geometry ? geometry->GetLayer(0) : nullptr;
    return layer ? layer->GetNormalElement() : nullptr;
}


// The vectors of a normal element's direct array (none without one).
std::vector<FbxVec4> ReadVectors(const LayerElement* element)
{
    std::vector<FbxVec4> out;
    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
    const int32_t count = direct ? direct->GetCount() : 0;
    if (count <= 0)
        return out;
    FbxDouble4* values = direct->AcquireVec4Pointer(FbxLayerDataArray::kReadLock);
    if (!values)
        return out;
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = FbxVec4(values[i][0], values[i][1], values[i][2], values[i][3]);
    direct->Release(&values);
    return out;
}

void WriteVectors(LayerElement* element, const std::vector<FbxVec4>& vectors)
{
    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct || vectors.size() > size_t(FbxGeometryBase::kMaxControlPointCount) ||
        !direct->SetCount(static_cast<int32_t>(vectors.size())) || vectors.empty())
        return;
    FbxDouble4* values = direct->AcquireVec4Pointer(FbxLayerDataArray::kWriteLock);
    if (!values)
        return;
    for (size_t i = 0; i < vectors.size(); ++i)
        for (int c = 0; c < 4; ++c)
            values[i][c] = vectors[i][c];
    direct->Release(&values);
}

// Same points, polygons and normal layout: the regenerated normals line up with the base's.
bool SameTopology(const FbxMesh& a, const FbxMesh& b)
{
    if (a.GetControlPointsCount() != b.GetControlPointsCount() || a.GetPolygonCount() != b.GetPolygonCount() ||
        a.GetPolygonVertexCount() != b.GetPolygonVertexCount())
        return false;
    for (int32_t p = 0; p < a.GetPolygonCount(); ++p)
        if (a.GetPolygonSize(p) != b.GetPolygonSize(p) || a.GetPolygonVertexIndex(p) != b.GetPolygonVertexIndex(p))
            return false;
    const int32_t vertices = a.GetPolygonVertexCount();
    if (vertices > 0 &&
        std::memcmp(a.GetPolygonVertices(), b.GetPolygonVertices(), size_t(vertices) * sizeof(int32_t)) != 0)
        return false;
    const LayerElement* na = NormalElement(&a);
    const LayerElement* nb = NormalElement(&b);
    if (!na || !nb)
        return na == nb;
    return na->GetMappingMode() == nb->GetMappingMode() && na->GetReferenceMode() == nb->GetReferenceMode() &&
           na->GetDirectArray() && nb->GetDirectArray() &&
           na->GetDirectArray()->GetCount() == nb->GetDirectArray()->GetCount();
}

// A normal array held for reading or writing while in scope (null values when it cannot be).
class LockedNormals {
public:
    LockedNormals(FbxLayerDataArray* array, int32_t lock)
        : array_(array), count_(array ? array->GetCount() : 0),
          values_(array && count_ > 0 ? array->AcquireVec4Pointer(lock) : nullptr)
    {
    }
    ~LockedNormals()
    {
        if (values_)
            array_->Release(&values_);
    }
    LockedNormals(const LockedNormals&) = delete;
    LockedNormals& operator=(const LockedNormals&) = delete;
    int32_t Count() const { return values_ ? count_ : 0; }
    FbxDouble4* Values() const { return values_; }
    FbxVec4 At(int32_t i) const { return FbxVec4::FromVec4Like(values_[i].data); }

private:
    FbxLayerDataArray* array_;
    int32_t count_;
    FbxDouble4* values_;
};

void Store(FbxDouble4& out, const FbxVec4& v) { out = FbxDouble4{{v[0], v[1], v[2], v[3]}}; }

// The normal offset of a point's position among the offsets (none for -1, a point the shape
// holds without one).
const FbxVec4* NormalOffsetAt(const std::vector<FbxVec4>& normalOffsets, int32_t position)
{
    return position >= 0 && size_t(position) < normalOffsets.size() ? &normalOffsets[size_t(position)] : nullptr;
}

// The normal a corner keeps whose regenerated normal differs from the base's: the regenerated
// one, and the point joins the shape when it is not among its points; a point the shape moves
// with a normal offset of its own turns the base normal by that offset instead.
FbxVec4 ChangedCornerNormal(FbxShape* shape, std::map<int32_t, int32_t>& positions,
                            const std::vector<FbxVec4>& normalOffsets, bool hasNormalOffsets, int32_t point,
                            const FbxVec4& generated, const FbxVec4& base)
{
    auto found = positions.find(point);
    if (found == positions.end()) {
        shape->AddControlPointIndex(point);
        positions.emplace(point, -1);
    } else if (hasNormalOffsets) {
        const FbxVec4* offset = NormalOffsetAt(normalOffsets, found->second);
        if (offset && !IsZero(*offset))
            return NormalizedSum(base, *offset);
    }
    return generated;
}

// The shape's normals by control point: those of its whole points, then at each listed point
// the base's normal (the regenerated one when the base has none) turned by the normal offset.
void ShapeNormalsByControlPoint(const FbxMesh& base, const LayerElementNormal* baseElement, const FbxVec4* points,
                                const std::vector<int32_t>& indices, const std::vector<FbxVec4>& normalOffsets,
                                bool hasNormalOffsets, LayerElementNormal* shapeElement)
{
    const int32_t pointCount = base.GetControlPointsCount();
    FbxLayerDataArray* direct = shapeElement->GetDirectArray();
    if (!direct || pointCount > FbxGeometryBase::kMaxControlPointCount || !direct->SetCount(pointCount) ||
        pointCount == 0)
        return;
    LockedNormals out(direct, FbxLayerDataArray::kWriteLock);
    if (out.Count() != pointCount || !base.ControlPointNormalsFor(points, false, out.Values()) || !hasNormalOffsets)
        return;
    // The regenerated normals stand in for a base without any; read before any is turned.
    std::vector<FbxVec4> regenerated;
    if (!baseElement)
        for (int32_t index : indices)
            regenerated.push_back(out.At(index));
    LockedNormals baseNormals(baseElement ? baseElement->GetDirectArray() : nullptr, FbxLayerDataArray::kReadLock);
    for (size_t k = 0; k < indices.size(); ++k) {
        const int32_t index = indices[k];
        if (!baseElement)
            Store(out.Values()[index], NormalizedSum(regenerated[k], normalOffsets[k]));
        else if (index < baseNormals.Count())
            Store(out.Values()[index], NormalizedSum(baseNormals.At(index), normalOffsets[k]));
    }
}

// The shape's normals per polygon vertex (or another mode) without smoothing: the base's, with
// the corners around the moved points (one ring of neighbours along the edges) regenerated.
// Every list here follows the shape's points and their neighbourhood, not the mesh.
void ShapeNormalsByPolygonVertex(const FbxMesh& base, const LayerElementNormal* baseElement, FbxShape* shape,
                                 const FbxVec4* points, const std::vector<int32_t>& indices,
                                 const std::vector<FbxVec4>& normalOffsets, std::map<int32_t, int32_t>& positions,
                                 bool hasNormalOffsets, LayerElementNormal* shapeElement)
{
    const int32_t pointCount = base.GetControlPointsCount();
    const int32_t* vertexPoints = base.GetPolygonVertices();
    const int32_t vertexCount = base.GetPolygonVertexCount();

    // Neighbours of the listed points, in edge order.
    std::unordered_map<int32_t, std::vector<int32_t>> around;
    for (int32_t index : indices)
        around.try_emplace(index);
    for (int32_t e = 0, n = base.GetMeshEdgeCount(); e < n; ++e) {
        int32_t a = -1, b = -1;
        base.GetMeshEdgeVertices(e, a, b);
        if (a < 0 || b < 0 || a >= pointCount || b >= pointCount)
            continue;
        if (const auto found = around.find(a); found != around.end())
            found->second.push_back(b);
        if (const auto found = around.find(b); found != around.end())
            found->second.push_back(a);
    }
    std::vector<int32_t> extended = indices;
    std::unordered_set<int32_t> listed(indices.begin(), indices.end());
    for (int32_t index : indices)
        for (int32_t neighbour : around[index])
            if (listed.insert(neighbour).second)
                extended.push_back(neighbour);
    // Every polygon vertex of those points, in order.
    std::unordered_map<int32_t, std::vector<int32_t>> corners;
    for (int32_t point : extended)
        corners.try_emplace(point);
    for (int32_t v = 0; v < vertexCount; ++v)
        if (const auto found = corners.find(vertexPoints[v]); found != corners.end())
            found->second.push_back(v);
    std::vector<int32_t> affected;
    for (int32_t point : extended)
        affected.insert(affected.end(), corners[point].begin(), corners[point].end());

    // The base's normals, as they are; the shape's start as their copy.
    LockedNormals baseNormals(baseElement ? baseElement->GetDirectArray() : nullptr, FbxLayerDataArray::kReadLock);
    const int32_t count = baseNormals.Count();
    FbxLayerDataArray* direct = shapeElement->GetDirectArray();
    if (!direct || count > FbxGeometryBase::kMaxControlPointCount || !direct->SetCount(count) || count == 0)
        return;
    LockedNormals out(direct, FbxLayerDataArray::kWriteLock);
    if (out.Count() != count)
        return;
    std::memcpy(static_cast<void*>(out.Values()), baseNormals.Values(), size_t(count) * sizeof(FbxDouble4));

    // Regenerated normals line up with the base's only when the base keeps one direct normal
    // per polygon vertex, as regeneration makes them.
    const bool sameLayout = baseElement->GetMappingMode() == LayerElement::ByPolygonVertex &&
                            baseElement->GetReferenceMode() == LayerElement::Direct && count == vertexCount;
    if (sameLayout) {
        std::vector<FbxVec4> generated(affected.size());
        if (!base.CornerNormalsFor(points, affected.data(), int32_t(affected.size()), false, generated.data()))
            return;
        for (size_t i = 0; i < affected.size(); ++i) {
            const int32_t at = affected[i];
            if (at >= count || at >= vertexCount)
                continue;
            if (Equal(generated[i], baseNormals.At(at)))
                continue;
            Store(out.Values()[at], ChangedCornerNormal(shape, positions, normalOffsets, hasNormalOffsets,
                                                        vertexPoints[at], generated[i], baseNormals.At(at)));
        }
    } else if (hasNormalOffsets) {
        for (int32_t at : affected) {
            if (at >= count || at >= vertexCount)
                continue;
            auto found = positions.find(vertexPoints[at]);
            const FbxVec4* offset = found != positions.end() ? NormalOffsetAt(normalOffsets, found->second) : nullptr;
            if (offset)
                Store(out.Values()[at], NormalizedSum(baseNormals.At(at), *offset));
        }
    }
}

} // namespace

// What one shape conversion run shares between shapes: the temporary mesh and its per-point
// lists serve consecutive shapes of one base.
struct Fbx7ShapeWork {
    FbxMesh* mesh = nullptr;
    const FbxGeometry* base = nullptr; // the geometry the mesh was last copied from
    bool listsValid = false;
    std::vector<std::vector<int32_t>> polygonVertices; // per control point
    std::vector<std::vector<int32_t>> neighbours;      // per control point, along the edges

    void RebuildLists()
    {
        const int32_t points = mesh->GetControlPointsCount();
        polygonVertices.assign(size_t(points), {});
        neighbours.assign(size_t(points), {});
        const int32_t* vertices = mesh->GetPolygonVertices();
        for (int32_t v = 0, n = mesh->GetPolygonVertexCount(); v < n; ++v)
            if (vertices[v] >= 0 && vertices[v] < points)
                polygonVertices[size_t(vertices[v])].push_back(v);
        mesh->BeginGetMeshEdgeVertices();
        for (int32_t e = 0, n = mesh->GetMeshEdgeCount(); e < n; ++e) {
            int32_t a = -1, b = -1;
            mesh->GetMeshEdgeVertices(e, a, b);
            if (a < 0 || b < 0 || a >= points || b >= points)
                continue;
            neighbours[size_t(a)].push_back(b);
            neighbours[size_t(b)].push_back(a);
        }
        mesh->EndGetMeshEdgeVertices();
        listsValid = true;
    }
};

// ---- Producer cameras, camera switcher, curve-node kinds, texture media --------------------------

void Fbx7FileReader::FoldProducerCameras(FbxScene* scene)
{
    FbxSceneCameraSettings* settings = scene ? scene->CameraSettings() : nullptr;
    if (!settings)
        return;
    FbxSortedNameMap& map = impl_->nodeMap;
    // A model record may enter a referenced node as it is rather than a copy: the map can then
    // name a node twice, or a node of another document, and only this scene's are taken, once.
    PointerSet inMap;
    for (int32_t m = 0; m < map.GetCount(); ++m)
        if (!inMap.Insert(map.GetAt(m)).node)
            return; // out of memory: the scene stays as read
    // The model reader keeps only the nodes named like producer cameras (or "Camera Switcher")
    // in the map; a switcher may sit on a node of any name, so root-level ones join it here.
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxCameraSwitcher>())
            continue;
        auto* switcher = static_cast<FbxCameraSwitcher*>(object);
        for (int32_t k = 0, nodes = switcher->GetNodeCount(); k < nodes; ++k) {
            FbxNode* node = switcher->GetNode(k);
            if (!node || node->GetParent() || node->GetCameraSwitcher() != switcher)
                continue;
            auto entry = inMap.Insert(node);
            if (!entry.node || (entry.inserted && !map.Insert(node->Name(), node)))
                return;
        }
    }

    enum : uint8_t { kKeep, kFold, kGone };
    FbxDynArray<uint8_t> marks;
    PointerSet seen;
    int32_t switcherEntry = -1; // the entry of the switcher stored by this pass
    for (int32_t i = 0; i < map.GetCount(); ++i) {
        const char* name = nullptr;
        auto* node = static_cast<FbxNode*>(map.GetAt(i, &name));
        if (marks.Add(kKeep) < 0)
            return;
        if (!node || node->GetParent() || node->GetScene() != scene)
            continue;
        auto first = seen.Insert(node);
        if (!first.node || !first.inserted)
            continue;
        if (FbxCamera* camera = node->GetCamera()) {
            if (settings->CopyProducerCamera(name, camera))
                marks[i] = kFold;
        } else if (FbxCameraSwitcher* switcher = node->GetCameraSwitcher()) {
            FbxCameraSwitcher* held = settings->CameraSwitcher();
            if (held == switcher)
                continue;
            if (FbxNode* heldNode = held ? held->GetNode(0) : nullptr) {
                UnregisterObject(heldNode);
                UnregisterObject(held);
                if (switcherEntry >= 0 && map.GetAt(switcherEntry) == heldNode)
                    marks[switcherEntry] = kGone; // disposed of just below
            }
            settings->SetCameraSwitcher(switcher);
            switcherEntry = i;
        }
    }
    for (int32_t i = marks.GetCount() - 1; i >= 0; --i) {
        if (marks[i] == kKeep)
            continue;
        auto* node = static_cast<FbxNode*>(map.GetAt(i));
        (void)map.RemoveAt(i);
        if (marks[i] == kGone)
            continue;
        // The attributes only this node uses go with it: none may stay reachable by id.
        for (int32_t a = 0, n = node->GetNodeAttributeCount(); a < n; ++a) {
            FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(a);
            if (attribute && attribute->GetNodeCount() <= 1)
                UnregisterObject(attribute);
        }
        UnregisterObject(node);
        node->Dispose();
    }
}

void Fbx7FileReader::BindProducerCameraTranslations(FbxScene* scene)
{
    FbxSceneCameraSettings* settings = scene ? scene->CameraSettings() : nullptr;
    if (!settings)
        return;
    // Producer nodes have no handle that could point at the camera's position, so the value is
    // taken once: the node reads the same translation as long as neither changes.
    const FbxCamera* cameras[] = {settings->PerspectiveCamera(), settings->BackCamera(), settings->BottomCamera(),
                                  settings->FrontCamera(),       settings->LeftCamera(), settings->RightCamera(),
                                  settings->TopCamera()};
    for (const FbxCamera* camera : cameras) {
        FbxNode* node = camera ? camera->GetNode(0) : nullptr;
        if (!node || node->lclTranslation.GetCurveNodeOfCurrentLayer(false))
            continue;
        node->lclTranslation.Set(camera->position.GetVector3());
    }
}

void Fbx7FileReader::SetCurveNodeKinds(FbxScene* scene)
{
    for (int32_t i = 0, n = scene ? scene->SourceObjectCount() : 0; i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxAnimCurveNode>())
            continue;
        const FbxPropertyRef& root = object->RootProperty();
        if (root.DestinationPropertyCount() == 1)
            static_cast<FbxAnimCurveNode*>(object)->SetTRSKindFromProperty(root.DestinationPropertyAt(0));
    }
}

bool Fbx7FileReader::ScanTextureMedia(FbxDocument* document)
{
    if (!document)
        return true;
    // Only looks: a media name that names nothing is left for the consumer to report.
    const bool inScene = document->Is<FbxScene>();
    int64_t named = 0;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        const FbxObject* object = document->SourceObjectAt(i);
        if (!object)
            continue;
        if (object->Is<FbxFileTexture>()) {
            named += *static_cast<const FbxFileTexture*>(object)->GetMediaName() != 0;
        } else if (inScene && object->Is<FbxCamera>()) {
            const auto* camera = static_cast<const FbxCamera*>(object);
            const char* background = camera->GetBackgroundMediaName();
            const char* foreground = camera->GetForegroundMediaName();
            named += (background && *background) + (foreground && *foreground);
        }
    }
    (void)named;
    return true;
}

// ---- Post-read conversions ---------------------------------------------------------------------

void Fbx7FileReader::RunPostReadConversions(FbxDocument* document)
{
    if (!document)
        return;
    RebuildTrimSurfaceRegions(document);
    if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Shape", true))
        ConvertShapes(document);
    FixLayeredTextureAlphas(document);
}

void Fbx7FileReader::RebuildTrimSurfaceRegions(FbxDocument* document)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && object->Is<FbxTrimNurbsSurface>())
            static_cast<FbxTrimNurbsSurface*>(object)->RebuildRegions();
    }
}

void Fbx7FileReader::FixLayeredTextureAlphas(FbxDocument* document)
{
    int32_t major = 0, minor = 0, revision = 0;
    if (impl_->importer) {
        impl_->importer->FileVersion(major, minor, revision);
    } else if (FbxFieldStream* s = Stream()) {
        major = s->FileVersion() / 1000;
        minor = s->FileVersion() % 1000 / 100;
    }
    if (major >= 7 && minor >= 2)
        return;
    CopyLayeredTextureAlphas(document);
}

void Fbx7FileReader::CopyLayeredTextureAlphas(FbxDocument* document)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->Is<FbxLayeredTexture>())
            continue;
        auto* layered = static_cast<FbxLayeredTexture*>(object);
        for (int32_t t = 0, count = layered->GetSourceTextureCount(); t < count; ++t) {
            FbxTexture* texture = layered->GetSourceTexture(t);
            FbxPropertyRef alpha = texture ? texture->FindProperty("Texture alpha") : FbxPropertyRef();
            if (alpha.IsValid())
                (void)layered->SetTextureAlpha(t, alpha.GetDouble());
        }
    }
}

void Fbx7FileReader::ConvertShapes(FbxDocument* document)
{
    std::vector<FbxShape*> shapes;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && object->Is<FbxShape>())
            shapes.push_back(static_cast<FbxShape*>(object));
    }
    if (shapes.empty())
        return;
    Fbx7ShapeWork work;
    work.mesh = FbxMesh::Create(impl_->manager, "tempWork");
    if (!work.mesh)
        return;
    for (FbxShape* shape : shapes) {
        FbxBlendShapeChannel* channel = shape->GetBlendShapeChannel();
        FbxBlendShape* blendShape = channel ? channel->GetBlendShapeDeformer() : nullptr;
        FbxGeometry* base = blendShape ? blendShape->GetGeometry() : nullptr;
        if (!base)
            continue;
        try {
            ConvertShape(shape, base, work);
        } catch (const std::bad_alloc&) {
            Warn(kShapeNoMemory);
            work.base = nullptr;
            work.listsValid = false;
        }
        // The whole form stands for the record as read until someone edits the shape.
        shape->MarkStoredFormCurrent(base);
        MoveLegacyShapeWeight(document, shape, channel, base);
    }
    work.mesh->Dispose();
}

void Fbx7FileReader::ConvertShape(FbxShape* shape, FbxGeometry* base, Fbx7ShapeWork& work)
{
    // The stored offsets; an index outside the base is dropped.
    const int32_t pointCount = base->GetControlPointsCount();
    const int32_t stored = shape->GetControlPointIndicesCount();
    const int32_t* storedIndices = shape->GetControlPointIndices();
    const FbxVec4* storedPoints = shape->GetControlPoints();
    const int32_t storedPointCount = shape->GetControlPointsCount();
    const std::vector<FbxVec4> storedNormals = ReadVectors(NormalElement(shape));
    std::vector<int32_t> indices;
    std::vector<FbxVec4> offsets, normalOffsets;
    std::map<int32_t, int32_t> positions; // base point -> position among the offsets
    bool dropped = false;
    for (int32_t k = 0; k < stored; ++k) {
        const int32_t index = storedIndices[k];
        if (index < 0 || index >= pointCount) {
            dropped = true;
            continue;
        }
        positions.emplace(index, static_cast<int32_t>(indices.size()));
        indices.push_back(index);
        offsets.push_back(k < storedPointCount ? storedPoints[k] : FbxVec4());
        normalOffsets.push_back(size_t(k) < storedNormals.size() ? storedNormals[size_t(k)] : FbxVec4());
    }
    if (dropped) {
        Warn(kShapeIndexOutside);
        (void)shape->SetControlPointIndicesCount(static_cast<int32_t>(indices.size()));
        if (!indices.empty())
            std::memcpy(shape->GetControlPointIndices(), indices.data(), indices.size() * sizeof(int32_t));
    }

    // A temporary mesh copied from another geometry (even one of the same size) would give
    // the normals of the wrong mesh.
    const bool refresh = work.base != base;

    // Whole points: the base's, moved by the offsets.
    if (!shape->InitControlPoints(pointCount))
        return;
    FbxVec4* points = shape->GetControlPoints();
    if (pointCount > 0)
        std::memcpy(static_cast<void*>(points), base->GetControlPoints(), size_t(pointCount) * sizeof(FbxVec4));
    for (size_t k = 0; k < indices.size(); ++k)
        for (int c = 0; c < 3; ++c)
            points[indices[k]][c] += offsets[k][c];

    // Normals that match the moved points, for a mesh base.
    if (!base->Is<FbxMesh>())
        return;
    auto* baseMesh = static_cast<FbxMesh*>(base);
    LayerElementNormal* shapeElement = Fbx7FileReader::Layer0NormalElement(shape);
    if (!shapeElement)
        return;
    const LayerElementNormal* baseElement = NormalElement(baseMesh);
    const int32_t mode = baseElement ? baseElement->GetMappingMode() : LayerElement::ByControlPoint;
    shapeElement->SetMappingMode(mode);
    shapeElement->SetReferenceMode(LayerElement::Direct);
    bool hasNormalOffsets = false;
    for (const FbxVec4& offset : normalOffsets)
        hasNormalOffsets = hasNormalOffsets || !IsZero(offset);

    // The regenerated normals come from the base's polygons and the shape's points directly:
    // a copy of the mesh, a second and third array of its normals and a list per point would
    // make a one-point shape of a large mesh cost many times the mesh. Only smoothing elements
    // (whose corners follow their edges) still go through the temporary mesh.
    const bool byControlPoint = mode == LayerElement::ByControlPoint;
    if (byControlPoint) {
        ShapeNormalsByControlPoint(*baseMesh, baseElement, points, indices, normalOffsets, hasNormalOffsets,
                                   shapeElement);
        return;
    }
    if (baseMesh->GetElementSmoothingCount() == 0) {
        ShapeNormalsByPolygonVertex(*baseMesh, baseElement, shape, points, indices, normalOffsets, positions,
                                    hasNormalOffsets, shapeElement);
        return;
    }

    FbxMesh* temp = work.mesh;
    if (refresh) {
        // The geometry only: clones of the base's deformers would outlive the work mesh.
        temp->SetFlags(FbxObjectFlagCloning, true);
        temp->Copy(*baseMesh);
        temp->SetFlags(FbxObjectFlagCloning, false);
        if (temp->GetLayerCount() == 0)
            (void)temp->CreateLayer();
        work.base = base;
        work.listsValid = false;
    }
    if (temp->GetControlPointsCount() != pointCount)
        return;
    if (pointCount > 0)
        std::memcpy(static_cast<void*>(temp->GetControlPoints()), points, size_t(pointCount) * sizeof(FbxVec4));
    (void)temp->GenerateNormals(true, byControlPoint, false);
    const std::vector<FbxVec4> generated = ReadVectors(NormalElement(temp));
    const std::vector<FbxVec4> baseNormals = baseElement ? ReadVectors(baseElement) : generated;
    if (!work.listsValid || work.polygonVertices.size() != size_t(pointCount))
        work.RebuildLists();

    if (byControlPoint) {
        std::vector<FbxVec4> normals = generated;
        if (hasNormalOffsets) {
            for (size_t k = 0; k < indices.size(); ++k) {
                const size_t index = size_t(indices[k]);
                if (index < normals.size() && index < baseNormals.size())
                    normals[index] = NormalizedSum(baseNormals[index], normalOffsets[k]);
            }
        }
        WriteVectors(shapeElement, normals);
        return;
    }

    // One ring of neighbours around the moved points, then every polygon vertex they touch.
    std::vector<int32_t> extended = indices;
    std::vector<char> listed(size_t(pointCount), 0);
    for (int32_t index : indices)
        listed[size_t(index)] = 1;
    for (int32_t index : indices)
        for (int32_t neighbour : work.neighbours[size_t(index)])
            if (!listed[size_t(neighbour)]) {
                listed[size_t(neighbour)] = 1;
                extended.push_back(neighbour);
            }
    std::vector<int32_t> affected;
    for (int32_t index : extended)
        affected.insert(affected.end(), work.polygonVertices[size_t(index)].begin(),
                        work.polygonVertices[size_t(index)].end());

    std::vector<FbxVec4> normals = baseNormals;
    const int32_t* vertexPoints = temp->GetPolygonVertices();
    const size_t vertexCount = size_t(temp->GetPolygonVertexCount());
    if (SameTopology(*temp, *baseMesh)) {
        for (int32_t v : affected) {
            const size_t at = size_t(v);
            if (at >= generated.size() || at >= normals.size() || at >= vertexCount)
                continue;
            if (Equal(generated[at], baseNormals[at]))
                continue;
            normals[at] = ChangedCornerNormal(shape, positions, normalOffsets, hasNormalOffsets, vertexPoints[at],
                                              generated[at], baseNormals[at]);
        }
    } else if (hasNormalOffsets) {
        for (int32_t v : affected) {
            const size_t at = size_t(v);
            if (at >= normals.size() || at >= vertexCount)
                continue;
            auto found = positions.find(vertexPoints[at]);
            const FbxVec4* offset = found != positions.end() ? NormalOffsetAt(normalOffsets, found->second) : nullptr;
            if (offset)
                normals[at] = NormalizedSum(baseNormals[at], *offset);
        }
    }
    WriteVectors(shapeElement, normals);
}

void Fbx7FileReader::MoveLegacyShapeWeight(FbxDocument* document, FbxShape* shape, FbxBlendShapeChannel* channel,
                                           FbxGeometry* base)
{
    // Older files keep the shape's weight in a property named like the shape on the geometry or
    // its node. A property of the class itself never is one.
    if (!*shape->Name())
        return;
    auto legacy = [shape](FbxObject* owner) {
        FbxPropertyRef p = owner ? owner->FindProperty(shape->Name(), true) : FbxPropertyRef();
        return p.IsValid() && !p.GetFlag(FbxPropertyFlags::FlagClassDefined) ? p : FbxPropertyRef();
    };
    FbxPropertyRef found = legacy(base);
    if (!found.IsValid())
        found = legacy(base->GetNode(0));
    if (!found.IsValid())
        return;
    const FbxPropertyRef percent(channel->deformPercent);
    (void)percent.SetDouble(found.GetDouble());
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* stack = document->SourceObjectAt(i);
        if (!stack || !stack->Is<FbxAnimStack>())
            continue;
        for (int32_t j = 0, m = stack->SourceObjectCount(); j < m; ++j) {
            FbxObject* object = stack->SourceObjectAt(j);
            if (!object || !object->Is<FbxAnimLayer>())
                continue;
            auto* layer = static_cast<FbxAnimLayer*>(object);
            FbxAnimCurveNode* old = found.GetCurveNode(layer, false);
            if (!old)
                continue;
            FbxAnimCurveNode* node = percent.GetCurveNode(layer, true);
            if (node && node != old) {
                const int32_t channels = std::min(old->GetChannelCount(), node->GetChannelCount());
                for (int32_t c = 0; c < channels; ++c) {
                    // Taken as a double: the channel value's own accessor goes through a float.
                    (void)node->SetChannelValue(c, old->GetChannel(c).GetDouble());
                    while (FbxAnimCurve* curve = old->GetCurve(c, 0)) {
                        if (!old->DisconnectFromChannel(curve, c))
                            break;
                        (void)node->ConnectToChannel(curve, c);
                    }
                }
            }
            old->Dispose();
        }
    }
    (void)found.Destroy();
}
