// FbxMesh: layer-element upkeep of polygon building and edge removal, the element index rule,
// per-polygon-vertex reads, and the material, texture, UV, crease and hole operations.

#include "scene/geometry/mesh.h"

#include "scene/geometry/layer_data_array.h"

#include <cstring>

namespace {

// A missing array or failed read gives 0, the same as a stored 0, so callers that must tell these
// apart check the range first.
int32_t IntAt(FbxLayerDataArray* array, int32_t index)
{
    int32_t value = 0;
    if (!array || !array->GetAt(index, &value, FbxValueType::Integer))
        return 0;
    return value;
}

// Both modes keep their per-item values in the index array, which is what the recording and query
// methods here work on.
bool IsIndexed(const LayerElement* e)
{
    return e->GetReferenceMode() == LayerElement::Index || e->GetReferenceMode() == LayerElement::IndexToDirect;
}

// Sizes the index array to count and stores value last. One short (the usual case while
// building) is an append, whose growth doubles instead of reallocating every time.
void SetLastIndex(FbxLayerDataArray* indexes, int32_t count, int32_t value)
{
    if (!indexes || count < 1)
        return;
    // With four entries and count 5 the value is appended as entry 4. With two entries the array
    // is resized to 5 and only entry 4 receives value.
    if (indexes->GetCount() == count - 1) {
        indexes->Add(&value, FbxValueType::Integer);
        return;
    }
    if (indexes->SetCount(count))
        indexes->SetAt(count - 1, &value, FbxValueType::Integer);
}

// The value of the last polygon in a by-polygon, indexed element: the index array is kept at
// one entry per polygon.
void RecordPolygonValue(LayerElement* e, int32_t polygonCount, int32_t value)
{
    // Elements with another mapping or direct values are left alone, so callers may pass any
    // element, or null.
    if (!e || e->GetMappingMode() != LayerElement::ByPolygon || !IsIndexed(e))
        return;
    SetLastIndex(e->GetIndexArray(), polygonCount, value);
}

// Empties the index array and sizes it to count zeros.
void ResetIndexes(LayerElement* e, int32_t count)
{
    // Clearing before sizing keeps old values from surviving. A count of 0 only empties the array.
    FbxLayerDataArray* indexes = e->GetIndexArray();
    if (indexes && indexes->Clear() && count > 0)
        indexes->SetCount(count);
}

} // namespace

// Unlike LayerZero, this only looks and does not create the layer.
bool FbxMesh::HasLayerZero() const
{
    return GetLayer(0) != nullptr;
}

void FbxMesh::ClearLayersOfMesh()
{
    ClearLayers();
}

// Returns the first layer, creating it when the mesh has none. Callers still test for null,
// because creation can fail.
Layer* FbxMesh::LayerZero()
{
    if (Layer* layer = GetLayer(0))
        return layer;
    return GetLayer(CreateLayer());
}

// Tells whether recording values per polygon would have any effect. The mesh gains a layer 0 as a
// side effect if it had none.
bool FbxMesh::LayerZeroTakesPolygonValues()
{
    Layer* layer = LayerZero();
    if (!layer)
        return false;
    auto takes = [](const LayerElement* e) {
        return e && e->GetMappingMode() == LayerElement::ByPolygon && IsIndexed(e);
    };
    return takes(layer->GetMaterialElement()) || takes(layer->GetTextureElement(14));
}

// Stores the material and texture indexes of the polygon just added. It must run after that
// polygon's record is in polygons_, since the count decides which index entry is written.
void FbxMesh::RecordPolygonIndices(int32_t material, const int32_t* textures, int32_t firstChannel, int32_t lastChannel)
{
    Layer* layer = LayerZero();
    if (!layer)
        return;
    const int32_t count = polygons_.GetCount();
    // Missing elements are created only with the first polygon and only for a value other than -1.
    // Once an element exists, -1 is recorded like any other value, which keeps one entry per
    // polygon.
    const bool first = count == 1;
    LayerElementMaterial* materials = layer->GetMaterialElement();
    if (!materials && first && material != -1) {
        materials = LayerElementMaterial::Create(this, "");
        if (materials)
            layer->SetMaterialElement(materials);
    }
    RecordPolygonValue(materials, count, material);
    if (!textures)
        return;
    for (int32_t ch = firstChannel; ch <= lastChannel; ++ch) {
        // The caller's array starts at firstChannel: with firstChannel 3, channel 5 reads
        // textures[2].
        const int32_t texture = textures[ch - firstChannel];
        LayerElementTexture* element = layer->GetTextureElement(ch);
        if (!element && first && texture != -1) {
            element = LayerElementTexture::Create(this, "");
            if (element)
                layer->SetTextureElement(ch, element);
        }
        RecordPolygonValue(element, count, texture);
    }
}

// Stores the UV index of the polygon vertex just added, so the vertex must already be in
// polygonVertices_. The element is created when missing, but the index is written only if its
// mapping is by polygon vertex and its reference mode index-to-direct.
void FbxMesh::RecordVertexUVIndex(int32_t uvIndex)
{
    Layer* layer = LayerZero();
    if (!layer)
        return;
    LayerElementUV* uvs = layer->GetUVElement(LayerKind::Diffuse);
    if (!uvs) {
        uvs = LayerElementUV::Create(this, "");
        if (!uvs)
            return;
        layer->SetUVElement(uvs, LayerKind::Diffuse);
    }
    if (uvs->GetMappingMode() != LayerElement::ByPolygonVertex || uvs->GetReferenceMode() != LayerElement::IndexToDirect)
        return;
    SetLastIndex(uvs->GetIndexArray(), polygonVertices_.GetCount(), uvIndex);
}

// Applies the removals of RemoveMeshEdges to the four kinds of element that may hold values by
// edge. Elements with another mapping are skipped, as their values do not belong to edges.
void FbxMesh::RemoveEdgeValues(const FbxDynArray<int32_t>& sortedEdges)
{
    Layer* layer = GetLayer(0);
    if (!layer)
        return;
    LayerElement* elements[] = {layer->GetSmoothingElement(), layer->GetUserDataElement(),
                                layer->GetVisibilityElement(), layer->GetEdgeCreaseElement()};
    // Back to front, for the same reason as in the edge array: a removal must not shift indexes
    // still to be removed.
    for (LayerElement* e : elements)
        if (e && e->GetMappingMode() == LayerElement::ByEdge)
            for (int32_t i = sortedEdges.GetCount() - 1; i >= 0; --i)
                RemoveElementValue(e, sortedEdges[i], true);
}

// Turns a polygon corner into an index in the element's direct array, in two steps: the mapping
// mode picks an item, then an indexed element looks that item up. For a polygon starting at 4,
// corner 2 mapped by polygon vertex is item 6; if entry 6 of the index array is 9, the result is
// 9. The result is not checked against the direct array and may be -1, so callers test it.
bool FbxMesh::ResolveElementIndex(const LayerElement* element, int32_t p, int32_t v, int32_t& index) const
{
    index = -1;
    if (!element || p < 0 || p >= polygons_.GetCount() || v < 0 || v >= polygons_[p].size)
        return false;
    int32_t i = 0;
    switch (element->GetMappingMode()) {
    case LayerElement::ByControlPoint: {
        int32_t pos = polygons_[p].start + v;
        if (pos >= polygonVertices_.GetCount())
            return false;
        i = polygonVertices_[pos];
        break;
    }
    case LayerElement::ByPolygonVertex:
        i = polygons_[p].start + v;
        break;
    case LayerElement::ByPolygon:
        i = p;
        break;
    // Mappings such as AllSame and ByEdge have no case here and fail.
    default:
        return false;
    }
    if (element->GetReferenceMode() != LayerElement::Direct) {
        FbxLayerDataArray* indexes = element->GetIndexArray();
        if (!indexes || i < 0 || i >= indexes->GetCount())
            return false;
        i = IntAt(indexes, i);
    }
    index = i;
    return true;
}

// Out is written only on success; a missing element, an unsupported mapping or an index outside
// the direct array returns false.
bool FbxMesh::GetPolygonVertexNormal(int32_t p, int32_t v, FbxVec4& out) const
{
    LayerElementNormal* normals = GetElementNormal(0);
    int32_t index = -1;
    if (!normals || !ResolveElementIndex(normals, p, v, index))
        return false;
    FbxLayerDataArray* direct = normals->GetDirectArray();
    if (!direct || index < 0 || index >= direct->GetCount())
        return false;
    out = direct->GetVec4At(index);
    return true;
}

// Fills out with one normal per polygon vertex, j running in step with polygonVertices_. It is all
// or nothing: one corner without a valid normal empties out and fails. A mesh with no polygons
// succeeds even without a normal element.
bool FbxMesh::GetPolygonVertexNormals(FbxDynArray<FbxVec4>& out) const
{
    out.ArrayFree();
    if (!out.Resize(polygonVertices_.GetCount()))
        return false;
    if (polygons_.IsEmpty())
        return true;
    LayerElementNormal* normals = GetElementNormal(0);
    FbxLayerDataArray* direct = normals ? normals->GetDirectArray() : nullptr;
    int32_t j = 0;
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        for (int32_t v = 0; v < polygons_[p].size; ++v, ++j) {
            int32_t index = -1;
            if (!direct || !ResolveElementIndex(normals, p, v, index) || index < 0 || index >= direct->GetCount()) {
                out.ArrayFree();
                return false;
            }
            out[j] = direct->GetVec4At(index);
        }
    }
    return true;
}

// An index of -1 is a valid answer meaning that the corner has no UV: the method returns true,
// sets unmapped and leaves out unchanged. Any other index outside the direct array is a failure.
// Unmapped is not written when the element is missing or the corner cannot be resolved.
bool FbxMesh::GetPolygonVertexUV(int32_t p, int32_t v, const char* uvSetName, FbxVec2& out, bool& unmapped) const
{
    LayerElementUV* uvs = GetElementUV(uvSetName);
    int32_t index = -1;
    if (!uvs || !ResolveElementIndex(uvs, p, v, index))
        return false;
    unmapped = index == -1;
    FbxLayerDataArray* direct = uvs->GetDirectArray();
    if (direct && index >= 0 && index < direct->GetCount()) {
        out = direct->GetVec2At(index);
        return true;
    }
    return index == -1;
}

// Reads the UVs of all corners in polygon-vertex order, with the positions of corners that have
// none gathered in unmapped when the caller passes it. On failure out is emptied, but unmapped may
// still hold the positions found so far.
bool FbxMesh::GetPolygonVertexUVs(const char* uvSetName, FbxDynArray<FbxVec2>& out, FbxDynArray<int32_t>* unmapped) const
{
    out.ArrayFree();
    if (unmapped)
        unmapped->ArrayFree();
    if (!out.Resize(polygonVertices_.GetCount()))
        return false;
    LayerElementUV* uvs = GetElementUV(uvSetName);
    FbxLayerDataArray* direct = uvs ? uvs->GetDirectArray() : nullptr;
    int32_t j = 0;
    for (int32_t p = 0; p < polygons_.GetCount(); ++p) {
        for (int32_t v = 0; v < polygons_[p].size; ++v, ++j) {
            int32_t index = -1;
            if (!direct || !ResolveElementIndex(uvs, p, v, index)) {
                out.ArrayFree();
                return false;
            }
            if (index >= 0 && index < direct->GetCount()) {
                out[j] = direct->GetVec2At(index);
            } else if (index == -1) {
                // The corner keeps its place in out, so later entries still line up with
                // polygonVertices_.
                if (unmapped && unmapped->Add(j) < 0) {
                    out.ArrayFree();
                    return false;
                }
            } else {
                // Neither a valid index nor the -1 marker: the whole read fails.
                out.ArrayFree();
                return false;
            }
        }
    }
    return true;
}

// --- Set-up operations ---------------------------------------------------------------------------

void FbxMesh::InitMaterialIndices(int32_t mode)
{
    Layer* layer = LayerZero();
    if (!layer)
        return;
    LayerElementMaterial* materials = layer->GetMaterialElement();
    if (!materials) {
        materials = LayerElementMaterial::Create(this, "");
        if (!materials)
            return;
        layer->SetMaterialElement(materials);
    }
    materials->SetReferenceMode(LayerElement::IndexToDirect);
    // Old indexes go first, whatever mode follows, because they were counted for the previous
    // mapping.
    ResetIndexes(materials, 0);
    if (mode == LayerElement::ByControlPoint) {
        // With no control points the method stops here: the index array is empty and the mapping
        // mode stays as it was.
        if (GetControlPointsCount() == 0)
            return;
        materials->SetMappingMode(LayerElement::ByControlPoint);
        ResetIndexes(materials, GetControlPointsCount());
    } else if (mode == LayerElement::ByPolygon) {
        materials->SetMappingMode(LayerElement::ByPolygon);
        ResetIndexes(materials, polygons_.GetCount());
    } else {
        // Any other mode is treated as AllSame, with a single index entry shared by the whole
        // mesh.
        materials->SetMappingMode(LayerElement::AllSame);
        ResetIndexes(materials, 1);
    }
}

void FbxMesh::InitTextureIndices(int32_t mode, int32_t channel)
{
    // The channel is tested before LayerZero is called, so a bad channel does not create a layer.
    Layer* layer = LayerKind::IsChannel(channel) ? LayerZero() : nullptr;
    if (!layer)
        return;
    LayerElementTexture* textures = layer->GetTextureElement(channel);
    if (!textures) {
        textures = LayerElementTexture::Create(this, "");
        if (!textures)
            return;
        layer->SetTextureElement(channel, textures);
    }
    InitElementIndices(textures, mode);
}

// Unlike InitMaterialIndices, this has no case for control points: anything other than ByPolygon
// becomes AllSame with one entry.
void FbxMesh::InitElementIndices(LayerElement* element, int32_t mode)
{
    if (!element)
        return;
    element->SetReferenceMode(LayerElement::IndexToDirect);
    ResetIndexes(element, 0);
    if (mode == LayerElement::ByPolygon) {
        element->SetMappingMode(LayerElement::ByPolygon);
        ResetIndexes(element, polygons_.GetCount());
    } else {
        element->SetMappingMode(LayerElement::AllSame);
        ResetIndexes(element, 1);
    }
}

// Returns the channel's UV element, creating both layer and element as needed, for the two UV
// set-up methods. Null means an invalid channel or a failed creation.
LayerElementUV* FbxMesh::LayerZeroUV(int32_t channel)
{
    Layer* layer = LayerKind::IsChannel(channel) ? LayerZero() : nullptr;
    if (!layer)
        return nullptr;
    LayerElementUV* uvs = layer->GetUVElement(channel);
    if (!uvs) {
        uvs = LayerElementUV::Create(this, "");
        if (uvs)
            layer->SetUVElement(uvs, channel);
    }
    return uvs;
}

// Replaces the UV values with count fresh entries; zero or less only empties the array.
void FbxMesh::InitTextureUV(int32_t count, int32_t channel)
{
    LayerElementUV* uvs = LayerZeroUV(channel);
    FbxLayerDataArray* direct = uvs ? uvs->GetDirectArray() : nullptr;
    if (direct && direct->Clear() && count > 0)
        direct->SetCount(count);
}

// Prepares the channel for a mapping mode. Only ByPolygonVertex becomes index-to-direct, the one
// combination IndexedUVOfLayerZero accepts, so SetTextureUVIndex has no effect after the other
// modes.
void FbxMesh::InitTextureUVIndices(int32_t mode, int32_t channel)
{
    LayerElementUV* uvs = LayerZeroUV(channel);
    if (!uvs)
        return;
    uvs->Clear();
    switch (mode) {
    case LayerElement::ByControlPoint:
        uvs->SetMappingMode(LayerElement::ByControlPoint);
        uvs->SetReferenceMode(LayerElement::Direct);
        break;
    case LayerElement::ByPolygonVertex:
        uvs->SetMappingMode(LayerElement::ByPolygonVertex);
        uvs->SetReferenceMode(LayerElement::IndexToDirect);
        break;
    case LayerElement::AllSame:
        uvs->SetMappingMode(LayerElement::AllSame);
        uvs->SetReferenceMode(LayerElement::Direct);
        break;
    // Modes without a case, ByPolygon among them, leave the element with no mapping information.
    default:
        uvs->SetMappingMode(LayerElement::NoMappingInformation);
        uvs->SetReferenceMode(LayerElement::Direct);
        break;
    }
}

// Appends to an existing element only; without one, the value is dropped silently. InitTextureUV
// or InitTextureUVIndices creates the element.
void FbxMesh::AddTextureUV(const FbxVec2& uv, int32_t channel)
{
    Layer* layer = GetLayer(0);
    LayerElementUV* uvs = layer && LayerKind::IsChannel(channel) ? layer->GetUVElement(channel) : nullptr;
    if (uvs && uvs->GetDirectArray())
        uvs->GetDirectArray()->Add(uv.Data(), FbxValueType::Vector2);
}

// Common gate for reading and writing UV indexes per corner. A result other than null guarantees
// an index array, so its callers use GetIndexArray without testing it.
LayerElementUV* FbxMesh::IndexedUVOfLayerZero(int32_t channel) const
{
    const Layer* layer = GetLayer(0);
    LayerElementUV* uvs = layer && LayerKind::IsChannel(channel) ? layer->GetUVElement(channel) : nullptr;
    if (!uvs || uvs->GetMappingMode() != LayerElement::ByPolygonVertex ||
        uvs->GetReferenceMode() != LayerElement::IndexToDirect || !uvs->GetIndexArray())
        return nullptr;
    return uvs;
}

void FbxMesh::SetTextureUVIndex(int32_t p, int32_t v, int32_t uvIndex, int32_t channel)
{
    LayerElementUV* uvs = IndexedUVOfLayerZero(channel);
    if (!uvs || p < 0 || p >= polygons_.GetCount() || v < 0 || v >= polygons_[p].size)
        return;
    FbxLayerDataArray* indexes = uvs->GetIndexArray();
    // A short array is grown to cover all polygon vertices at once, so corners may be set in any
    // order. A longer one is kept.
    if (indexes->GetCount() < polygonVertices_.GetCount() && !indexes->SetCount(polygonVertices_.GetCount()))
        return;
    indexes->SetAt(polygons_[p].start + v, &uvIndex, FbxValueType::Integer);
}

int32_t FbxMesh::GetTextureUVIndex(int32_t p, int32_t v, int32_t channel) const
{
    LayerElementUV* uvs = IndexedUVOfLayerZero(channel);
    if (!uvs || p < 0 || p >= polygons_.GetCount() || v < 0 || v >= polygons_[p].size)
        return -1;
    FbxLayerDataArray* indexes = uvs->GetIndexArray();
    const int32_t pos = polygons_[p].start + v;
    // The range is tested first because IntAt would report a missing entry as 0, which is a valid
    // UV index.
    return pos < indexes->GetCount() ? IntAt(indexes, pos) : -1;
}

int32_t FbxMesh::GetTextureUVCount(int32_t channel) const
{
    const Layer* layer = GetLayer(0);
    LayerElementUV* uvs = layer && LayerKind::IsChannel(channel) ? layer->GetUVElement(channel) : nullptr;
    return uvs && uvs->GetDirectArray() ? uvs->GetDirectArray()->GetCount() : 0;
}

// Counts layers that hold at least one UV set, not the sets themselves: a layer with three sets
// adds one.
int32_t FbxMesh::GetUVLayerCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        count += GetLayer(i)->GetUVSetCount() > 0 ? 1 : 0;
    return count;
}

// A layer index that finds no layer gives an empty array.
FbxDynArray<int32_t> FbxMesh::GetUVChannelsOfLayer(int32_t layerIndex) const
{
    const Layer* layer = GetLayer(layerIndex);
    return layer ? layer->GetUVSetChannels() : FbxDynArray<int32_t>();
}

// The pointer handed out is the element's own array, not a copy. It is set to null when the
// channel has no UV element.
bool FbxMesh::GetTextureUV(FbxLayerDataArray** out, int32_t channel) const
{
    if (!out)
        return false;
    const Layer* layer = GetLayer(0);
    LayerElementUV* uvs = layer && LayerKind::IsChannel(channel) ? layer->GetUVElement(channel) : nullptr;
    *out = uvs ? uvs->GetDirectArray() : nullptr;
    return *out != nullptr;
}

// Direct elements are refused, since their values do not go through an index array. The output is
// set to null before the checks, so a false return leaves no stale pointer with the caller.
bool FbxMesh::GetMaterialIndices(FbxLayerDataArray** out) const
{
    if (!out)
        return false;
    *out = nullptr;
    const Layer* layer = GetLayer(0);
    LayerElement* e = layer ? layer->GetMaterialElement() : nullptr;
    if (!e || !IsIndexed(e))
        return false;
    *out = e->GetIndexArray();
    return *out != nullptr;
}

// Follows the same rules as GetMaterialIndices, with an invalid channel treated like a missing
// element.
bool FbxMesh::GetTextureIndices(FbxLayerDataArray** out, int32_t channel) const
{
    if (!out)
        return false;
    *out = nullptr;
    const Layer* layer = GetLayer(0);
    LayerElement* e = layer && LayerKind::IsChannel(channel) ? layer->GetTextureElement(channel) : nullptr;
    if (!e || !IsIndexed(e))
        return false;
    *out = e->GetIndexArray();
    return *out != nullptr;
}

int32_t FbxMesh::GetSmoothingIndexCount() const
{
    const Layer* layer = GetLayer(0);
    LayerElement* e = layer ? layer->GetSmoothingElement() : nullptr;
    return e && e->GetIndexArray() ? e->GetIndexArray()->GetCount() : 0;
}

// --- Creases and holes ---------------------------------------------------------------------------

FbxLayerDataArray* FbxMesh::DirectValuesOf(int32_t kind, int32_t mapping) const
{
    // Single source of the crease and hole arrays. The mapping must be the one asked for and the
    // reference mode Direct, because the helpers below index the array straight by edge, control
    // point or polygon. Null covers all other cases, and the helpers turn it into false or a
    // default value.
    const Layer* layer = GetLayerByType(0, kind);
    LayerElement* e = layer ? layer->GetLayerElementOfType(kind) : nullptr;
    if (!e || e->GetMappingMode() != mapping || e->GetReferenceMode() != LayerElement::Direct)
        return nullptr;
    return e->GetDirectArray();
}

namespace {

// Writes one value in place. The index must lie within both the mesh's own count, passed as limit,
// and the array, as the two can differ in size. T has to match the array's element type, because
// the raw pointer is cast to it.
template <class T>
bool SetOne(FbxLayerDataArray* direct, int32_t index, int32_t limit, T value)
{
    if (!direct || index < 0 || index >= limit || index >= direct->GetCount())
        return false;
    T* values = static_cast<T*>(direct->AcquirePointer(FbxLayerDataArray::kReadWriteLock, direct->GetValueType()));
    if (!values)
        return false;
    values[index] = value;
    void* p = values;
    // Each successful acquire is paired with this release, which takes the address of a void
    // pointer; hence the copy in p.
    direct->ReleasePointer(&p, direct->GetValueType());
    return true;
}

// No length is passed, so values must hold at least as many entries as the array has now. An empty
// array is refused and is not sized from the input.
template <class T>
bool SetAll(FbxLayerDataArray* direct, const T* values)
{
    if (!direct || !values || direct->GetCount() == 0)
        return false;
    return direct->AssignRaw(values, direct->GetCount());
}

// Starts from T's zero value, so a missing array or an index outside limit reads as 0.0 or false.
template <class T>
T GetOne(FbxLayerDataArray* direct, int32_t index, int32_t limit)
{
    T value{};
    if (direct && index >= 0 && index < limit)
        direct->GetAt(index, &value, direct->GetValueType());
    return value;
}

} // namespace

// A result of 0 can mean a stored zero, no crease data or an invalid edge; GetEdgeCreaseArray
// tells whether the data exists.
double FbxMesh::GetEdgeCrease(int32_t edge) const
{
    return GetOne<double>(DirectValuesOf(LayerKind::EdgeCrease, LayerElement::ByEdge), edge, edges_.GetCount());
}

// Does not create the crease element: without one mapped by edge, nothing is stored and the result
// is false.
bool FbxMesh::SetEdgeCrease(int32_t edge, double value)
{
    return SetOne(DirectValuesOf(LayerKind::EdgeCrease, LayerElement::ByEdge), edge, edges_.GetCount(), value);
}

bool FbxMesh::GetEdgeCreaseArray(FbxLayerDataArray** out) const
{
    if (!out)
        return false;
    *out = DirectValuesOf(LayerKind::EdgeCrease, LayerElement::ByEdge);
    return *out != nullptr;
}

// Expects one double for each entry of the crease array, which is not necessarily the edge count.
bool FbxMesh::SetEdgeCreaseArray(const double* values)
{
    return SetAll(DirectValuesOf(LayerKind::EdgeCrease, LayerElement::ByEdge), values);
}

double FbxMesh::GetVertexCrease(int32_t controlPoint) const
{
    return GetOne<double>(DirectValuesOf(LayerKind::VertexCrease, LayerElement::ByControlPoint), controlPoint,
                          GetControlPointsCount());
}

// Bounded by the control-point count, as vertex creases are mapped by control point; the element
// must already exist.
bool FbxMesh::SetVertexCrease(int32_t controlPoint, double value)
{
    return SetOne(DirectValuesOf(LayerKind::VertexCrease, LayerElement::ByControlPoint), controlPoint,
                  GetControlPointsCount(), value);
}

bool FbxMesh::GetVertexCreaseArray(FbxLayerDataArray** out) const
{
    if (!out)
        return false;
    *out = DirectValuesOf(LayerKind::VertexCrease, LayerElement::ByControlPoint);
    return *out != nullptr;
}

bool FbxMesh::SetVertexCreaseArray(const double* values)
{
    return SetAll(DirectValuesOf(LayerKind::VertexCrease, LayerElement::ByControlPoint), values);
}

// A polygon counts as solid when there is no hole data or the index is out of range.
bool FbxMesh::GetPolygonHole(int32_t p) const
{
    return GetOne<bool>(DirectValuesOf(LayerKind::Hole, LayerElement::ByPolygon), p, polygons_.GetCount());
}

// Marks one polygon only if the by-polygon hole element is there and already has an entry for it.
bool FbxMesh::SetPolygonHole(int32_t p, bool hole)
{
    return SetOne(DirectValuesOf(LayerKind::Hole, LayerElement::ByPolygon), p, polygons_.GetCount(), hole);
}

bool FbxMesh::GetPolygonHoleArray(FbxLayerDataArray** out) const
{
    if (!out)
        return false;
    *out = DirectValuesOf(LayerKind::Hole, LayerElement::ByPolygon);
    return *out != nullptr;
}

// The source is read as one bool per entry of the hole array, so it must be a plain bool array and
// not packed bits.
bool FbxMesh::SetPolygonHoleArray(const bool* values)
{
    return SetAll(DirectValuesOf(LayerKind::Hole, LayerElement::ByPolygon), values);
}
