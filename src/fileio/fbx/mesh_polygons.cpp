/*
 * Turns a flat list of polygon-vertex entries into the polygon records of a mesh, and moves
 * polygon groups between those records and a layer element. On a read, the polygons are appended
 * first, each with group -1, and the groups are then filled in from layer 0. Around a write, Add
 * makes group elements for the meshes that need one and notes each in made_, and Remove works
 * through that list to undo them. The mesh pointers in made_ are not owned, so the meshes have to
 * live until Remove.
 */
#include "fileio/fbx/mesh_polygons.h"

#include "fileio/fbx/layer_array_lock.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/scene.h"

#include <climits>

FbxPolygonIndexResult FbxAppendPolygonVertexIndex(FbxMesh* mesh, const int32_t* values, int64_t n)
{
    // An empty, null or oversized list returns the defaults: stored is true and nothing is
    // appended.
    FbxPolygonIndexResult result;
    // Polygon-vertex positions are int32 in the mesh.
    if (n <= 0 || n > INT32_MAX || !values)
        return result;
    const int64_t controlPoints = mesh->GetControlPointsCount();
    // First pass: the polygon count and the range check, so that the mesh is sized once.
    // ~v is defined for every int32 value, where -v - 1 overflows at INT_MIN.
    int64_t polygons = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t v = values[i];
        // An entry of -4 closes its polygon and stands for index 3, since ~(-4) is 3.
        const int32_t index = v < 0 ? ~v : v;
        result.outOfRange = result.outOfRange || index >= controlPoints;
        polygons += v < 0 ? 1 : 0;
    }
    result.lastOpen = values[n - 1] >= 0;
    // The entries 0, 1, -3, 3, 4 hold one closed and one open polygon, so the count is 2. The loop
    // that fills the records closes the open one at the last entry and has to arrive at the same
    // number.
    if (result.lastOpen)
        ++polygons;
    const int32_t base = mesh->GetPolygonVertexCount();
    FbxMesh::PolygonRecord* records = nullptr;
    int32_t* vertices = nullptr;
    if (mesh->AppendPolygonStorage(static_cast<int32_t>(polygons), static_cast<int32_t>(n), records, vertices)) {
        // Starts are positions in the whole mesh, not in values, hence base. With 10 polygon
        // vertices already there, the entries 0, 1, -3, 3, 4 give the records {10, 3, -1} and {13,
        // 2, -1}.
        int32_t start = base;
        int32_t p = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t v = values[i];
            vertices[i] = v < 0 ? ~v : v;
            if (v < 0 || i == n - 1) {
                const int32_t end = base + static_cast<int32_t>(i) + 1;
                records[p++] = FbxMesh::PolygonRecord{start, end - start, -1};
                start = end;
            }
        }
    } else {
        // Polygons that record per-polygon layer values go one by one.
        (void)mesh->BeginPolygon(-1, -1, -1);
        for (int64_t i = 0; i < n; ++i) {
            const int32_t v = values[i];
            (void)mesh->AddPolygon(v < 0 ? ~v : v);
            if (v < 0) {
                mesh->EndPolygon();
                // No polygon is begun after the last entry, or an empty one would be left at the
                // end.
                if (i < n - 1)
                    (void)mesh->BeginPolygon(-1, -1, -1);
            }
        }
    }
    // Neither path is trusted to have stored everything: the vertex count must have grown by
    // exactly n. The sum is 64-bit because n is.
    result.stored = mesh->GetPolygonVertexCount() == base + n;
    return result;
}

void FbxSetPolygonGroupsFromLayer(FbxMesh* mesh)
{
    Layer* layer = mesh ? mesh->GetLayer(0) : nullptr;
    LayerElement* element = layer ? layer->GetLayerElementOfType(LayerKind::PolygonGroup) : nullptr;
    FbxLayerDataArray* index = element ? element->GetIndexArray() : nullptr;
    const int32_t polygons = mesh ? mesh->GetPolygonCount() : 0;
    if (!index || polygons == 0)
        return;
    const int32_t count = index->GetCount();
    const bool byPolygon = element->GetMappingMode() == LayerElement::ByPolygon && count == polygons;
    const bool allSame = element->GetMappingMode() == LayerElement::AllSame && count > 0;
    if (!byPolygon && !allSame)
        return;
    // The groups are written straight into the mesh's own records, past the const accessor.
    auto* records = const_cast<FbxMesh::PolygonRecord*>(mesh->GetPolygons());
    const FbxLayerArrayReadLock lock(index);
    const int32_t* groups = lock.Type() == FbxValueType::Integer ? lock.As<int32_t>() : nullptr;
    // The type and count are checked again under the lock, since the loop below reads up to index
    // polygons - 1 without a check of its own.
    if (!groups || lock.Count() != count)
        return;
    // AllSame reads entry 0 for each polygon: with the single entry 5, three polygons all get
    // group 5.
    for (int32_t p = 0; p < polygons; ++p)
        records[p].group = groups[byPolygon ? p : 0];
}

namespace {

// Groups worth an element: not every polygon without one, nor every polygon in group 0 (what
// a file without groups reads back as in the formats that have group records).
bool HasPolygonGroups(const FbxMesh& mesh)
{
    const int32_t polygons = mesh.GetPolygonCount();
    const FbxMesh::PolygonRecord* records = mesh.GetPolygons();
    if (polygons == 0 || !records)
        return false;
    const int32_t first = records[0].group;
    for (int32_t p = 1; p < polygons; ++p)
        if (records[p].group != first)
            return true;
    // Reached only when all polygons share one group. So {2, 2} is worth an element, {0, 0} and
    // {-1, -1} are not, and a mix such as {0, -1} has returned true above.
    return first != -1 && first != 0;
}

bool HasPolygonGroupElement(FbxMesh& mesh)
{
    // Looks through all layers, not just layer 0, so a group element on a higher layer also keeps
    // Add from making one.
    for (int32_t l = 0, n = mesh.GetLayerCount(); l < n; ++l)
        if (mesh.GetLayer(l)->GetLayerElementOfType(LayerKind::PolygonGroup))
            return true;
    return false;
}

// The element out of layer 0 and released, and the layers made for it gone.
void RemoveMadeElement(FbxMesh* mesh, LayerElement* element, int32_t layerCount)
{
    // The slot is cleared only while it still holds this element; one put there since stays.
    // Clearing comes before the release so that the layer does not keep a pointer to a released
    // element.
    if (Layer* layer = mesh->GetLayer(0); layer && layer->GetLayerElementOfType(LayerKind::PolygonGroup) == element)
        layer->SetLayerElementOfType(nullptr, LayerKind::PolygonGroup, false);
    if (element)
        element->Release();
    // Stops at the old layer count or at the first last layer that cannot be removed, so a layer
    // that gained other content stays.
    while (mesh->GetLayerCount() > layerCount && mesh->RemoveLastEmptyLayer()) {
    }
}

} // namespace

void FbxPolygonGroupElements::Add(FbxScene* scene)
{
    for (int32_t i = 0, n = scene ? scene->SourceObjectCount() : 0; i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxMesh>())
            continue;
        auto* mesh = static_cast<FbxMesh*>(object);
        // The second test also makes a repeated Add harmless: a mesh that got its element the
        // first time is skipped.
        if (!HasPolygonGroups(*mesh) || HasPolygonGroupElement(*mesh))
            continue;
        // Taken before CreateLayer, so that RemoveMadeElement can tell a layer made here from one
        // the mesh had.
        const int32_t layerCount = mesh->GetLayerCount();
        if (layerCount == 0 && mesh->CreateLayer() < 0)
            continue;
        LayerElement* element = mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::PolygonGroup);
        FbxLayerDataArray* index = element ? element->GetIndexArray() : nullptr;
        const int32_t polygons = mesh->GetPolygonCount();
        void* data = nullptr;
        if (!index || !index->AssignForOverwrite(polygons, &data) || !data) {
            // Element and index array may be missing at this point; whatever was made is undone at
            // once, and the mesh is not entered in made_.
            RemoveMadeElement(mesh, element, layerCount);
            continue;
        }
        element->SetMappingMode(LayerElement::ByPolygon);
        element->SetReferenceMode(LayerElement::Index);
        auto* groups = static_cast<int32_t*>(data);
        const FbxMesh::PolygonRecord* records = mesh->GetPolygons();
        for (int32_t p = 0; p < polygons; ++p)
            groups[p] = records[p].group;
        made_.push_back({mesh, element, layerCount});
    }
}

void FbxPolygonGroupElements::Remove()
{
    // Newest first, so that the changes are undone in the reverse of the order they were made.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        RemoveMadeElement(it->mesh, it->element, it->layerCount);
    made_.clear();
}
