// GeometryConversion: merging the meshes of several nodes into one mesh in world space, with
// their skins, materials and the layer elements on which they agree.
//
// Every index read from a source (cluster points, edges, element indexes, material indexes) is
// checked against what it indexes; an invalid one contributes nothing, or the zero value, never
// a value of another mesh.

#include "geometry/conversion/geometry_conversion.h"

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"

#include <cstring>

namespace {

// The node's global transform at infinite time applied after its geometric offset.
FbxAffineMatrix44 NodeGeometryMatrix(FbxNode* node)
{
    // The geometric offset moves the mesh but not the node's children, so the global transform
    // leaves it out and it has to be built here from its three parts.
    const FbxAffineMatrix44 geometric =
        FbxAffineMatrix44::FromTRS(node->GetGeometricTranslation(FbxNode::kSourcePivot),
                                   node->GetGeometricRotation(FbxNode::kSourcePivot),
                                   node->GetGeometricScaling(FbxNode::kSourcePivot));
    // Infinite time asks for the node's default pose instead of a moment of its animation.
    const FbxAffineMatrix44 global = node->EvaluateGlobalTransform(FbxTimeValue::Infinite());
    // The right-hand factor acts first: a point goes through the geometric offset, then into world
    // space.
    return global.Multiply(geometric);
}

// Number of items an element with this mapping must cover on the mesh. A mapping without a case,
// such as AllSame, gives 0; the mappings the merges below accept all have one.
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
    default:
        return 0;
    }
}

// A null storage, or one without a block, counts as empty, so a bounds check against this result
// also covers the missing array before At is called.
int32_t StorageCount(const FbxLayerArrayStorage* storage)
{
    return storage && storage->HasBlock() ? storage->Count() : 0;
}

// The value of item i of an element (through its index array unless direct), or null.
const uint8_t* ElementValue(const LayerElement* e, int32_t i)
{
    const FbxLayerDataArray* direct = e->GetDirectArray();
    const FbxLayerArrayStorage* values = direct ? direct->GetStorage() : nullptr;
    if (!values)
        return nullptr;
    // In direct mode the item number is itself the position of the value. Otherwise the index
    // array is consulted: with indexes {4, 4, 7}, item 2 yields value 7, provided the direct array
    // holds at least 8 values.
    int32_t at = i;
    if (e->GetReferenceMode() != LayerElement::Direct) {
        const FbxLayerDataArray* indexArray = e->GetIndexArray();
        const FbxLayerArrayStorage* indexes = indexArray ? indexArray->GetStorage() : nullptr;
        // The size check matters because four bytes are copied out of the entry below; an index
        // array of another type gives no value at all.
        if (!indexes || i < 0 || i >= StorageCount(indexes) || indexes->ElementSize() != int32_t(sizeof(int32_t)))
            return nullptr;
        std::memcpy(&at, indexes->At(i), sizeof(at));
    }
    // An index read from the array can be negative or too large, so it is checked against the
    // values before use.
    return at >= 0 && at < StorageCount(values) ? values->At(at) : nullptr;
}

// One source of the merge. The pointers are borrowed from the caller's nodes; the position in the
// entries array decides where the mesh's points, polygons and items land.
struct MeshEntry {
    FbxNode* node;
    FbxMesh* mesh;
    // Inverse transpose of the node's geometry matrix. MergeMeshes fills it in while copying
    // points, before MergeKind reads it.
    FbxAffineMatrix44 normalMatrix;
};

// One kind's merge rule.
struct KindRule {
    int32_t kind;
    // When true, a single mesh without the element drops the kind from the result; when false,
    // such a mesh is filled with the default value.
    bool required;
    int32_t mappings[3]; // accepted, 0 ends the list
    bool direct;         // the new element is "Direct"; otherwise it keeps its created mode
    bool vector;         // normal-like: through the inverse transpose
    uint8_t defaultByte; // first byte of the value a mesh without the element gives
};

// The order counts: MergeMeshes walks this table from top to bottom and runs MergeUVs right after
// the smoothing entry. Normals use all three mapping slots and so have no closing 0; Accepted
// stops at the array's end instead.
constexpr KindRule kRules[] = {
    {LayerKind::Normal, true, {LayerElement::ByControlPoint, LayerElement::ByPolygonVertex, LayerElement::ByPolygon}, true, true, 0},
    {LayerKind::Smoothing, true, {LayerElement::ByPolygon, LayerElement::ByEdge, 0}, false, false, 0},
    // UVs have their own merge, between smoothing and vertex colours.
    {LayerKind::VertexColor, true, {LayerElement::ByPolygonVertex, LayerElement::ByControlPoint, 0}, true, false, 0},
    {LayerKind::Tangent, true, {LayerElement::ByPolygonVertex, LayerElement::ByPolygon, 0}, true, true, 0},
    {LayerKind::Binormal, true, {LayerElement::ByPolygonVertex, LayerElement::ByPolygon, 0}, true, true, 0},
    {LayerKind::PolygonGroup, true, {LayerElement::ByPolygonVertex, LayerElement::ByPolygon, 0}, true, false, 0},
    {LayerKind::EdgeCrease, false, {LayerElement::ByEdge, 0, 0}, false, false, 0},
    {LayerKind::Hole, false, {LayerElement::ByPolygon, 0, 0}, false, false, 0},
    {LayerKind::Visibility, false, {LayerElement::ByPolygonVertex, LayerElement::ByPolygon, LayerElement::ByEdge}, true, false, 1},
};

bool Accepted(const KindRule& rule, int32_t mapping)
{
    // The test against 0 keeps a source mapping of 0 from matching an unused slot.
    for (int32_t m : rule.mappings)
        if (m != 0 && m == mapping)
            return true;
    return false;
}

// Merges the first element of one kind in two passes. The first checks that the sources agree on
// mapping and value size before anything is created; the second copies item by item in the order
// in which MergeMeshes appended the meshes. With meshes of 10 and 6 polygons mapped by polygon,
// polygon 2 of the second mesh gets slot 12.
void MergeKind(const FbxDynArray<MeshEntry>& entries, FbxMesh* merged, const KindRule& rule)
{
    // Stays -1 until an element is found; from then on each further element must have the same
    // mapping.
    int32_t mapping = -1;
    int32_t elementSize = 0;
    // Summed in 64 bits so that the comparison with INT32_MAX sees the true total and not a
    // wrapped one.
    int64_t total = 0;
    for (const MeshEntry& entry : entries) {
        const LayerElement* e = entry.mesh->GetElement(rule.kind, 0);
        if (!e) {
            if (rule.required)
                return;
            continue;
        }
        const FbxLayerDataArray* direct = e->GetDirectArray();
        const int32_t size = direct && direct->GetStorage() ? direct->GetStorage()->ElementSize() : 0;
        // A size of 0 means there is no direct storage to copy from. That, a mapping outside the
        // rule or any disagreement gives up the kind for all meshes, not just for this one.
        if ((mapping >= 0 && e->GetMappingMode() != mapping) || !Accepted(rule, e->GetMappingMode()) || size == 0 ||
            (elementSize != 0 && size != elementSize))
            return;
        mapping = e->GetMappingMode();
        elementSize = size;
    }
    // No mesh has this optional element, so none is created.
    if (mapping < 0)
        return;
    // Meshes without the element are counted too, because their items still need slots to keep
    // later meshes aligned.
    for (const MeshEntry& entry : entries)
        total += ItemCount(entry.mesh, mapping);
    if (total > INT32_MAX)
        return;
    LayerElement* made = merged->CreateElement(rule.kind);
    FbxLayerDataArray* out = made ? made->GetDirectArray() : nullptr;
    if (!out || !out->Clear() || !out->Resize(int32_t(total)))
        return;
    made->SetMappingMode(mapping);
    if (rule.direct)
        made->SetReferenceMode(LayerElement::Direct);
    if (made->GetReferenceMode() != LayerElement::Direct && made->GetIndexArray()) {
        // An indexed element made by default points each item at its own value.
        FbxLayerDataArray* indexes = made->GetIndexArray();
        if (indexes->Clear() && indexes->Resize(int32_t(total)))
            for (int32_t i = 0; i < int32_t(total); ++i)
                std::memcpy(indexes->GetStorage()->At(i), &i, sizeof(i));
    }
    FbxLayerArrayStorage* target = out->GetStorage();
    // The copy below writes elementSize bytes per slot, so the new array's own value size must
    // equal that of the sources, or neighbouring slots would be overwritten.
    if (!target || target->ElementSize() != elementSize || StorageCount(target) != total)
        return;
    // Runs on across all meshes, while i restarts at 0 for each.
    int32_t w = 0;
    for (const MeshEntry& entry : entries) {
        const LayerElement* e = entry.mesh->GetElement(rule.kind, 0);
        const int32_t n = ItemCount(entry.mesh, mapping);
        for (int32_t i = 0; i < n; ++i, ++w) {
            uint8_t* slot = target->At(w);
            const uint8_t* value = e ? ElementValue(e, i) : nullptr;
            // Three outcomes: a readable value is copied, a mesh without the element gets the
            // default byte, and an element whose item has no readable value leaves its slot as it
            // is. For visibility the default of 1 keeps meshes that say nothing about it visible.
            if (value)
                std::memcpy(slot, value, size_t(elementSize));
            else if (!e)
                slot[0] = rule.defaultByte; // the rest stays zero
            // Transforms just the values copied from a source, and just when they are full
            // FbxVec4s; the copies in and out avoid treating raw bytes as a vector in place.
            if (rule.vector && value && elementSize == int32_t(sizeof(FbxVec4))) {
                FbxVec4 v;
                std::memcpy(static_cast<void*>(&v), slot, sizeof(v));
                v = entry.normalMatrix.TransformPoint(v);
                std::memcpy(slot, static_cast<const void*>(&v), sizeof(v));
            }
        }
    }
}

// The first UV sets, all indexed, by control point or polygon vertex alike: their values one
// after another, each mesh's indexes moved past the values before it.
void MergeUVs(const FbxDynArray<MeshEntry>& entries, FbxMesh* merged)
{
    int32_t mapping = -1;
    int64_t values = 0, items = 0;
    for (const MeshEntry& entry : entries) {
        const LayerElementUV* e = entry.mesh->GetElementUV(0);
        // Unlike an optional kind, one mesh without a matching indexed UV set leaves the merged
        // mesh without UVs.
        if (!e || e->GetReferenceMode() != LayerElement::IndexToDirect ||
            (e->GetMappingMode() != LayerElement::ByControlPoint && e->GetMappingMode() != LayerElement::ByPolygonVertex) ||
            (mapping >= 0 && e->GetMappingMode() != mapping) || !e->GetDirectArray() || !e->GetIndexArray())
            return;
        mapping = e->GetMappingMode();
        // Values and items are counted separately, since several items can share one UV value: a
        // mesh can have 24 polygon vertices but 14 values.
        values += StorageCount(e->GetDirectArray()->GetStorage());
        items += ItemCount(entry.mesh, mapping);
    }
    if (mapping < 0 || values > INT32_MAX || items > INT32_MAX)
        return;
    LayerElementUV* made = merged->CreateElementUV("MergedUVSet0", LayerKind::Diffuse);
    if (!made)
        return;
    made->SetMappingMode(mapping);
    made->SetReferenceMode(LayerElement::IndexToDirect);
    FbxLayerDataArray* direct = made->GetDirectArray();
    FbxLayerDataArray* indexes = made->GetIndexArray();
    if (!direct || !indexes || !direct->Clear() || !direct->Resize(int32_t(values)) || !indexes->Clear() ||
        !indexes->Resize(int32_t(items)))
        return;
    FbxLayerArrayStorage* toValues = direct->GetStorage();
    FbxLayerArrayStorage* toIndexes = indexes->GetStorage();
    // v is where the current mesh's values begin in the merged array, w the next index slot to
    // write.
    int32_t v = 0, w = 0;
    for (const MeshEntry& entry : entries) {
        const LayerElementUV* e = entry.mesh->GetElementUV(0);
        const FbxLayerArrayStorage* fromValues = e->GetDirectArray()->GetStorage();
        const FbxLayerArrayStorage* fromIndexes = e->GetIndexArray()->GetStorage();
        const int32_t count = StorageCount(fromValues);
        if (count > 0 && fromValues->ElementSize() == toValues->ElementSize())
            std::memcpy(toValues->At(v), fromValues->At(0), size_t(count) * size_t(fromValues->ElementSize()));
        const int32_t n = ItemCount(entry.mesh, mapping);
        const int32_t indexCount = StorageCount(fromIndexes);
        for (int32_t i = 0; i < n; ++i, ++w) {
            // Remains -1 when the index array is too short or not made of 32-bit integers, so the
            // item ends up unmapped.
            int32_t index = -1;
            if (i < indexCount && fromIndexes->ElementSize() == int32_t(sizeof(int32_t)))
                std::memcpy(&index, fromIndexes->At(i), sizeof(index));
            // An index outside this mesh's values stays unmapped rather than reach another's.
            const int32_t moved = index >= 0 && index < count ? index + v : -1;
            std::memcpy(toIndexes->At(w), &moved, sizeof(moved));
        }
        // Moves on by the same count that went into the total above. If the first mesh has 4
        // values, index 1 of the second becomes 5.
        v += count;
    }
}

// The first user-data elements: optional, one mapping for all, the same fields. Values are
// copied as they are, zero for a mesh without the element or an item without a value.
void MergeUserData(const FbxDynArray<MeshEntry>& entries, FbxMesh* merged)
{
    // The first element found; it sets the field layout that the others must match and is the
    // template for the merged one.
    LayerElementUserData* model = nullptr;
    int32_t mapping = -1;
    for (const MeshEntry& entry : entries) {
        auto* e = static_cast<LayerElementUserData*>(entry.mesh->GetElement(LayerKind::UserData, 0));
        if (!e)
            continue;
        const int32_t m = e->GetMappingMode();
        if ((m != LayerElement::ByPolygonVertex && m != LayerElement::ByPolygon && m != LayerElement::ByEdge) ||
            (mapping >= 0 && m != mapping))
            return;
        if (model) {
            if (e->GetFieldCount() != model->GetFieldCount())
                return;
            for (int32_t f = 0; f < e->GetFieldCount(); ++f) {
                const FbxLayerDataArray* a = e->GetFieldArray(f);
                const FbxLayerDataArray* b = model->GetFieldArray(f);
                // Fields are compared position by position: both absent, or both present with the
                // same value type.
                if ((a == nullptr) != (b == nullptr) || (a && a->GetValueType() != b->GetValueType()))
                    return;
            }
        }
        mapping = m;
        model = model ? model : e;
    }
    if (!model)
        return;
    // The copy is wanted for its fields, not its contents: index array and field values are
    // emptied below, then refilled with one value per item, which is why the mode becomes Direct.
    LayerElementUserData* made = LayerElementUserData::CreateCopy(merged, *model);
    if (!made)
        return;
    made->SetMappingMode(mapping);
    made->SetReferenceMode(LayerElement::Direct);
    if (made->GetIndexArray())
        made->GetIndexArray()->Clear();
    for (int32_t f = 0; f < made->GetFieldCount(); ++f)
        if (FbxLayerDataArray* field = made->GetFieldArray(f))
            field->Clear();
    Layer* layer = merged->GetLayer(0) ? merged->GetLayer(0) : merged->GetLayer(merged->CreateLayer());
    if (!layer) {
        // Not yet attached to a layer, so it has to be released here.
        made->Release();
        return;
    }
    layer->SetUserDataElement(made);
    for (const MeshEntry& entry : entries) {
        auto* e = static_cast<LayerElementUserData*>(entry.mesh->GetElement(LayerKind::UserData, 0));
        const int32_t n = ItemCount(entry.mesh, mapping);
        for (int32_t i = 0; i < n; ++i) {
            // Position of the item's value in the source fields, with -1 for none. An indexed
            // element goes through its index array, and an unreadable entry leaves -1.
            int32_t at = e ? i : -1;
            if (e && e->GetReferenceMode() != LayerElement::Direct) {
                at = -1;
                const FbxLayerDataArray* indexArray = e->GetIndexArray();
                const FbxLayerArrayStorage* indexes = indexArray ? indexArray->GetStorage() : nullptr;
                if (indexes && i < StorageCount(indexes) && indexes->ElementSize() == int32_t(sizeof(int32_t)))
                    std::memcpy(&at, indexes->At(i), sizeof(at));
            }
            for (int32_t f = 0; f < made->GetFieldCount(); ++f) {
                FbxLayerDataArray* target = made->GetFieldArray(f);
                const FbxLayerDataArray* source = e ? e->GetFieldArray(f) : nullptr;
                // The zero buffer below holds 8 bytes, and Add reads a whole value from it, so
                // fields with wider values are skipped.
                if (!target || !target->GetStorage() || target->GetStorage()->ElementSize() > 8)
                    continue;
                const FbxLayerArrayStorage* values = source ? source->GetStorage() : nullptr;
                uint8_t zero[8] = {};
                const bool has = values && at >= 0 && at < StorageCount(values) &&
                                 values->ElementSize() == target->GetStorage()->ElementSize();
                // Adds a value even when the source has none; skipping one would shift the values
                // of all later items in this field.
                target->Add(has ? values->At(at) : zero, FbxValueType::None);
            }
        }
    }
}

// Gathers the distinct materials of all nodes and rewrites each polygon's index to match. Nodes
// with {A, B} and {B, C} give {A, B, C}, so index 1 of the second mesh, C, becomes 2. One node
// without materials leaves the merged mesh with none.
void MergeMaterials(const FbxDynArray<MeshEntry>& entries, FbxNode* mergedNode, FbxMesh* merged)
{
    FbxDynArray<FbxSurfaceMaterial*> gathered;
    for (const MeshEntry& entry : entries) {
        const int32_t count = entry.node->GetMaterialCount();
        if (count == 0)
            return;
        for (int32_t k = 0; k < count; ++k) {
            FbxSurfaceMaterial* material = entry.node->GetMaterial(k);
            if (material && gathered.Find(material) < 0)
                gathered.Add(material);
        }
    }
    FbxDynArray<int32_t> polygonMaterials;
    for (const MeshEntry& entry : entries) {
        // Turns a slot of this node into a position in the gathered list. An out-of-range slot
        // gives -1, and so does an empty one, because null materials are not gathered.
        auto mapped = [&](int32_t k) {
            if (k < 0 || k >= entry.node->GetMaterialCount())
                return -1;
            return gathered.Find(entry.node->GetMaterial(k));
        };
        const LayerElement* e = entry.mesh->GetElementMaterial(0);
        const FbxLayerDataArray* indexArray = e ? e->GetIndexArray() : nullptr;
        const FbxLayerArrayStorage* indexes = indexArray ? indexArray->GetStorage() : nullptr;
        // Counting an array of another element size as empty makes indexAt answer -1 for it
        // without reading.
        const int32_t indexCount = indexes && indexes->ElementSize() == int32_t(sizeof(int32_t)) ? StorageCount(indexes) : 0;
        auto indexAt = [&](int32_t i) {
            int32_t k = -1;
            if (i >= 0 && i < indexCount)
                std::memcpy(&k, indexes->At(i), sizeof(k));
            return k;
        };
        // With by-polygon mapping, a missing or invalid index gives that polygon -1; falling back
        // to slot 0 is for meshes with neither this mapping nor AllSame.
        const bool byPolygon = e && e->GetMappingMode() == LayerElement::ByPolygon;
        const bool allSame = e && e->GetMappingMode() == LayerElement::AllSame;
        // One entry per polygon whatever the source holds: a mesh without usable material
        // indexes takes its node's first material, so later meshes keep their alignment.
        for (int32_t p = 0; p < entry.mesh->GetPolygonCount(); ++p)
            polygonMaterials.Add(mapped(byPolygon ? indexAt(p) : allSame ? indexAt(0) : 0));
    }
    LayerElementMaterial* element = merged->CreateElementMaterial();
    if (!element)
        return;
    element->SetMappingMode(LayerElement::ByPolygon);
    element->SetReferenceMode(LayerElement::IndexToDirect);
    if (FbxLayerDataArray* indexes = element->GetIndexArray())
        indexes->AssignRaw(polygonMaterials.GetData(), polygonMaterials.GetCount());
    // Added in gathered order, since the polygon indexes written above are positions in that list.
    for (FbxSurfaceMaterial* material : gathered)
        mergedNode->AddMaterial(material);
}

// Adds the first skin of one mesh to the single skin of the merged mesh, which the first skinned
// mesh creates. The offset is the number of points of the meshes before this one. If a bone moves
// point 3 of two meshes and the first has 100 points, its one merged cluster lists points 3 and
// 103.
void MergeSkin(FbxMesh* mesh, FbxMesh* merged, int32_t offset, FbxObject* container)
{
    FbxDeformer* first = mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr);
    if (!first || !first->Is<FbxSkin>())
        return;
    auto* skin = static_cast<FbxSkin*>(first);
    FbxDeformer* existing = merged->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr);
    FbxSkin* target = existing && existing->Is<FbxSkin>() ? static_cast<FbxSkin*>(existing) : nullptr;
    if (!target) {
        target = FbxSkin::Create(container, "");
        if (!target || merged->AddDeformer(target) < 0)
            return;
    }
    const int32_t points = mesh->GetControlPointsCount();
    for (int32_t c = 0; c < skin->GetClusterCount(); ++c) {
        FbxCluster* cluster = skin->GetCluster(c);
        if (!cluster)
            continue;
        // Clusters are joined when they share a link. One without a link matches nothing and gets
        // a cluster of its own.
        FbxCluster* same = nullptr;
        for (int32_t k = 0; k < target->GetClusterCount() && !same; ++k) {
            FbxCluster* candidate = target->GetCluster(k);
            if (candidate && cluster->GetLink() && candidate->GetLink() == cluster->GetLink())
                same = candidate;
        }
        FbxCluster* into = same;
        if (!into) {
            into = FbxCluster::Create(container, "");
            if (!into)
                continue;
            // The copy brings the source's own influences along, numbered for the source mesh, so
            // they are emptied and added again with the offset below. The transform becomes
            // identity because the merged points are already in world space.
            into->Copy(*cluster);
            into->SetTransformMatrix(FbxAffineMatrix44::Identity());
            into->SetControlPointCount(0);
            if (!target->AddCluster(into)) {
                into->Dispose();
                continue;
            }
        }
        const int32_t* indexes = cluster->GetControlPointIndices();
        const double* weights = cluster->GetControlPointWeights();
        // Indexes and weights run in parallel, so a rejected point drops its weight with it. The
        // range check comes before the offset is added; afterwards a bad index could fall on
        // another mesh's point.
        for (int32_t i = 0; i < cluster->GetControlPointIndexCount(); ++i)
            if (indexes[i] >= 0 && indexes[i] < points)
                into->AddControlPointIndex(indexes[i] + offset, weights[i]);
    }
}

} // namespace

// Builds a new node in the container, carrying one mesh that holds all the sources in list order.
// Geometry and skins are appended mesh by mesh; materials and layer elements follow once all
// polygons exist, as their item counts depend on them. An empty list, a null container or a node
// without a mesh gives null. A node listed twice is merged twice.
FbxNode* GeometryConversion::MergeMeshes(const FbxDynArray<FbxNode*>& nodes, const char* name, FbxObject* container)
{
    if (nodes.IsEmpty() || !container)
        return nullptr;
    FbxNode* mergedNode = FbxNode::Create(container, name ? name : "");
    FbxMesh* merged = FbxMesh::Create(container, "");
    if (!mergedNode || !merged || !mergedNode->AddNodeAttribute(merged))
        return nullptr;
    FbxDynArray<MeshEntry> entries;
    int64_t pointTotal = 0;
    for (FbxNode* node : nodes) {
        FbxMesh* mesh = node ? node->GetMesh() : nullptr;
        if (!mesh)
            return nullptr;
        // The matrix is a placeholder until the loop below computes it.
        entries.Add(MeshEntry{node, mesh, FbxAffineMatrix44()});
        pointTotal += mesh->GetControlPointsCount();
    }
    // All points are allocated once, up front, so that the pointer taken next serves for the whole
    // loop.
    if (pointTotal > FbxGeometryBase::kMaxControlPointCount || !merged->InitControlPoints(int32_t(pointTotal)))
        return nullptr;
    FbxVec4* out = merged->GetControlPoints();
    int32_t offset = 0;
    for (MeshEntry& entry : entries) {
        FbxMesh* mesh = entry.mesh;
        const FbxAffineMatrix44 matrix = NodeGeometryMatrix(entry.node);
        // Normals need the inverse transpose to stay perpendicular under uneven scaling. With
        // scale (2, 1, 1), the surface direction (1, -1, 0) becomes (2, -1, 0) and the normal (1,
        // 1, 0) becomes (0.5, 1, 0); their dot product is still 0.
        entry.normalMatrix = matrix.Inverse().Transpose();
        const int32_t count = mesh->GetControlPointsCount();
        const FbxVec4* points = mesh->GetControlPoints();
        for (int32_t i = 0; i < count; ++i)
            out[offset + i] = matrix.TransformPoint(points[i]);
        // Must be read before this mesh's polygons are added, because it is the shift for its
        // edges.
        const int32_t vertexStart = merged->GetPolygonVertexCount();
        for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) {
            // No material is given here; MergeMaterials assigns them once all polygons exist.
            merged->BeginPolygon(-1, -1, -1, true);
            for (int32_t k = 0; k < mesh->GetPolygonSize(p); ++k) {
                const int32_t c = mesh->GetPolygonVertex(p, k);
                // A corner that names no point of its own mesh must not name one of another.
                merged->AddPolygon(c >= 0 && c < count ? c + offset : -1);
            }
            merged->EndPolygon();
        }
        // An edge is the polygon vertex where it starts: the same corner in the merged list.
        const int32_t edgeCount = mesh->GetMeshEdgeCount();
        const int32_t* edges = mesh->GetMeshEdges();
        const int32_t vertexCount = mesh->GetPolygonVertexCount();
        const int32_t edgeStart = merged->GetMeshEdgeCount();
        if (edgeCount > 0 && merged->SetMeshEdgeCount(edgeStart + edgeCount)) {
            int32_t kept = edgeStart;
            // Fetched after the resize, which may move the array.
            int32_t* to = merged->GetMeshEdges();
            // With 12 polygon vertices already merged, an edge starting at corner 5 is stored as
            // 17. Invalid edges are skipped, and the count is then cut back to those kept.
            for (int32_t e = 0; e < edgeCount; ++e)
                if (edges[e] >= 0 && edges[e] < vertexCount)
                    to[kept++] = edges[e] + vertexStart;
            merged->SetMeshEdgeCount(kept);
        }
        MergeSkin(mesh, merged, offset, container);
        // Advanced last, since the points, polygons and skin of this mesh all use the old value.
        offset += count;
    }
    MergeMaterials(entries, mergedNode, merged);
    for (const KindRule& rule : kRules) {
        MergeKind(entries, merged, rule);
        if (rule.kind == LayerKind::Smoothing)
            MergeUVs(entries, merged);
    }
    MergeUserData(entries, merged);
    return mergedNode;
}
