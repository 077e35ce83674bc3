// FbxGeometryBase: layer elements by kind across the layers, normal, tangent and binormal set-up
// and per-control-point normals.

#include "scene/geometry/geometry_base.h"

#include "foundation/text_list.h"
#include "scene/geometry/layer_data_array.h"

#include <cstring>

namespace {

// The element slot of a kind, or a UV slot for a channel.
LayerElement* SlotOf(const Layer* layer, int32_t kind, bool isUV)
{
    // Taking a null layer here lets callers pass the result of GetLayer straight in, even for an
    // index that has no layer.
    return layer ? layer->GetLayerElementOfType(kind, isUV) : nullptr;
}

// Layer index, made (as a new layer, whatever index it gets) when missing.
Layer* LayerOrNew(FbxGeometryBase* geometry, int32_t index)
{
    if (Layer* layer = geometry->GetLayer(index))
        return layer;
    return geometry->GetLayer(geometry->CreateLayer());
}

// Direct array of count zero values, reference Direct.
bool PrepareDirect(LayerElement* element, int32_t count)
{
    // The old indices are dropped while the element still counts as indexed; after the switch to
    // Direct, values are found by position alone.
    if (element->GetReferenceMode() != LayerElement::Direct && element->GetIndexArray())
        element->GetIndexArray()->Clear();
    element->SetReferenceMode(LayerElement::Direct);
    FbxLayerDataArray* direct = element->GetDirectArray();
    // Clearing before SetCount keeps values of an earlier set-up from surviving in the first count
    // entries.
    return direct && direct->Clear() && direct->SetCount(count);
}

} // namespace

// Fills gaps in all layers at once, not just in one. With three layers of which only layer 1 holds
// the kind, layers 0 and 2 each get an element and the one in layer 2 is returned.
LayerElement* FbxGeometryBase::CreateElement(int32_t kind)
{
    if (!LayerKind::IsKind(kind))
        return nullptr;
    LayerElement* made = nullptr;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        Layer* layer = GetLayer(i);
        if (!layer->GetLayerElementOfType(kind))
            if (LayerElement* e = layer->CreateLayerElementOfType(kind))
                made = e;
    }
    if (made)
        return made;
    // Reached when there are no layers, when each one had the kind already, or when no layer could
    // make it.
    Layer* layer = GetLayer(CreateLayer());
    return layer ? layer->CreateLayerElementOfType(kind) : nullptr;
}

LayerElement* FbxGeometryBase::GetElement(int32_t kind, int32_t n) const
{
    if (n < 0)
        return nullptr;
    // n goes down only on a layer that holds the kind, so layers without it use up no number: with
    // elements in layers 0 and 2, n = 1 gives the one in layer 2.
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        if (LayerElement* e = SlotOf(GetLayer(i), kind, false))
            if (n-- == 0)
                return e;
    return nullptr;
}

int32_t FbxGeometryBase::GetElementCount(int32_t kind) const
{
    int32_t count = 0;
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        count += SlotOf(GetLayer(i), kind, false) ? 1 : 0;
    return count;
}

bool FbxGeometryBase::RemoveElement(int32_t kind, const LayerElement* element)
{
    // An empty slot also reads as null, so a null element would match the first layer without the
    // kind and be reported as removed.
    if (!element)
        return false;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        Layer* layer = GetLayer(i);
        if (layer->GetLayerElementOfType(kind) == element) {
            layer->SetLayerElementOfType(nullptr, kind);
            return true;
        }
    }
    return false;
}

LayerElementUV* FbxGeometryBase::CreateElementUV(const char* name, int32_t channel)
{
    // A UV name may be in use once over all layers and channels: a second element of the same name
    // is refused even for another channel. A null name is checked as the empty one.
    if (!LayerKind::IsChannel(channel) || GetElementUV(name ? name : ""))
        return nullptr;
    LayerElement* made = nullptr;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        Layer* layer = GetLayer(i);
        if (!layer->GetUVElement(channel))
            if (LayerElement* e = layer->CreateLayerElementOfType(channel, true))
                made = e;
    }
    if (!made) {
        Layer* layer = GetLayer(CreateLayer());
        made = layer ? layer->CreateLayerElementOfType(channel, true) : nullptr;
    }
    // When several layers were filled, just the last element made takes the name, and that is also
    // the one returned. The others keep the name they were created with.
    if (made)
        made->SetName(name);
    return static_cast<LayerElementUV*>(made);
}

bool FbxGeometryBase::RemoveElementUV(const LayerElementUV* element)
{
    if (!element)
        return false;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        Layer* layer = GetLayer(i);
        // The caller passes no channel, so each channel slot of each layer is compared, and the
        // first slot that holds the element is emptied.
        for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch) {
            if (layer->GetUVElement(ch) == element) {
                layer->SetUVElement(nullptr, ch);
                return true;
            }
        }
    }
    return false;
}

LayerElementUV* FbxGeometryBase::GetElementUV(int32_t n, int32_t channel) const
{
    if (n < 0)
        return nullptr;
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        const Layer* layer = GetLayer(i);
        // Elements are numbered layer by layer and, inside a layer, by rising channel. If layer 0
        // has channels 14 and 16 and layer 1 has 14, then n = 2 over every channel gives layer 1's
        // element, and so does n = 1 with channel 14.
        for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch) {
            if (channel != 0 && ch != channel)
                continue;
            if (LayerElementUV* e = layer->GetUVElement(ch))
                if (n-- == 0)
                    return e;
        }
    }
    return nullptr;
}

int32_t FbxGeometryBase::GetElementUVCount(int32_t channel) const
{
    // Walks the same slots as GetElementUV, so for the same channel argument the valid n run from
    // 0 to this count minus 1. A channel outside the range matches nothing and gives 0.
    int32_t count = 0;
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch)
            if ((channel == 0 || ch == channel) && GetLayer(i)->GetUVElement(ch))
                ++count;
    return count;
}

LayerElementUV* FbxGeometryBase::GetElementUV(const char* name) const
{
    if (!name)
        return nullptr;
    // The comparison is exact, case included. If elements share a name, the lowest layer wins,
    // then the lowest channel.
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch)
            if (LayerElementUV* e = GetLayer(i)->GetUVElement(ch))
                if (std::strcmp(e->GetName(), name) == 0)
                    return e;
    return nullptr;
}

void FbxGeometryBase::GetUVSetNames(FbxTextList& list) const
{
    // Whatever the caller had in the list is dropped first. Names then come in the order
    // GetElementUV numbers the elements, with one Add per element, even where two elements have
    // the same name.
    list.Clear();
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        for (int32_t ch = LayerKind::FirstChannel; ch <= LayerKind::LastChannel; ++ch)
            if (LayerElementUV* e = GetLayer(i)->GetUVElement(ch))
                list.Add(e->GetName(), 0);
}

bool FbxGeometryBase::InitNormals(int32_t count)
{
    Layer* layer = LayerOrNew(this, 0);
    if (!layer)
        return false;
    LayerElementNormal* normals = layer->GetNormalElement();
    if (!normals) {
        normals = LayerElementNormal::Create(this, "");
        if (!normals)
            return false;
        layer->SetNormalElement(normals);
    }
    const int32_t points = GetControlPointsCount();
    // With 8 control points, a count of 0 or 8 gives 8 normals by control point, while 24 gives 24
    // normals by polygon vertex. A negative count is treated as 0.
    normals->SetMappingMode(count > 0 && count != points ? LayerElement::ByPolygonVertex : LayerElement::ByControlPoint);
    return PrepareDirect(normals, count > 0 ? count : points);
}

bool FbxGeometryBase::InitTangents(int32_t count, int32_t layerIndex, const char* name)
{
    return InitVectors(LayerKind::Tangent, count, layerIndex, name);
}

bool FbxGeometryBase::InitBinormals(int32_t count, int32_t layerIndex, const char* name)
{
    return InitVectors(LayerKind::Binormal, count, layerIndex, name);
}

// Works as InitNormals(count) does, for a chosen kind and layer. The name is used just when the
// element has to be made; an element already in the slot keeps its own name but loses its values.
bool FbxGeometryBase::InitVectors(int32_t kind, int32_t count, int32_t layerIndex, const char* name)
{
    Layer* layer = LayerOrNew(this, layerIndex);
    if (!layer)
        return false;
    LayerElement* element = layer->GetLayerElementOfType(kind);
    if (!element) {
        element = CreateLayerElementOfKind(kind, false, this, name ? name : "");
        if (!element)
            return false;
        layer->SetLayerElementOfType(element, kind);
    }
    const int32_t points = GetControlPointsCount();
    element->SetMappingMode(count > 0 && count != points ? LayerElement::ByPolygonVertex : LayerElement::ByControlPoint);
    return PrepareDirect(element, count > 0 ? count : points);
}

bool FbxGeometryBase::CopyVectorsFrom(int32_t kind, const FbxGeometryBase* source, int32_t layerIndex)
{
    if (!source)
        return false;
    // The source is looked up before this geometry is touched, so a source without the element
    // does not leave an empty layer or element behind here.
    LayerElement* from = SlotOf(source->GetLayer(layerIndex), kind, false);
    if (!from)
        return false;
    Layer* layer = LayerOrNew(this, layerIndex);
    if (!layer)
        return false;
    LayerElement* element = layer->GetLayerElementOfType(kind);
    if (!element) {
        // A new normal element stays nameless, as in InitNormals(count), while tangents and
        // binormals take the source's name.
        element = CreateLayerElementOfKind(kind, false, this, kind == LayerKind::Normal ? "" : from->GetName());
        if (!element)
            return false;
        layer->SetLayerElementOfType(element, kind);
    }
    // The cast is unchecked, so kind must stand for an element built on LayerElementTyped; the
    // Init methods here pass Normal, Tangent or Binormal.
    return static_cast<LayerElementTyped*>(element)->CopyFrom(*from);
}

bool FbxGeometryBase::InitNormals(const FbxGeometryBase* source)
{
    return CopyVectorsFrom(LayerKind::Normal, source, 0);
}

bool FbxGeometryBase::InitTangents(const FbxGeometryBase* source, int32_t layerIndex)
{
    return CopyVectorsFrom(LayerKind::Tangent, source, layerIndex);
}

bool FbxGeometryBase::InitBinormals(const FbxGeometryBase* source, int32_t layerIndex)
{
    return CopyVectorsFrom(LayerKind::Binormal, source, layerIndex);
}

bool FbxGeometryBase::GetNormals(FbxLayerDataArray** out) const
{
    if (!out)
        return false;
    // The output is written even when nothing is found, so a false return leaves null there and
    // not the caller's earlier pointer. The other getters below keep to this too.
    LayerElement* e = SlotOf(GetLayer(0), LayerKind::Normal, false);
    *out = e ? e->GetDirectArray() : nullptr;
    return *out != nullptr;
}

bool FbxGeometryBase::GetNormalsIndices(FbxLayerDataArray** out) const
{
    if (!out)
        return false;
    LayerElement* e = SlotOf(GetLayer(0), LayerKind::Normal, false);
    *out = e && e->GetReferenceMode() != LayerElement::Direct ? e->GetIndexArray() : nullptr;
    return *out != nullptr;
}

bool FbxGeometryBase::GetTangents(FbxLayerDataArray** out, int32_t layerIndex) const
{
    if (!out)
        return false;
    LayerElement* e = SlotOf(GetLayer(layerIndex), LayerKind::Tangent, false);
    *out = e ? e->GetDirectArray() : nullptr;
    return *out != nullptr;
}

bool FbxGeometryBase::GetBinormals(FbxLayerDataArray** out, int32_t layerIndex) const
{
    if (!out)
        return false;
    LayerElement* e = SlotOf(GetLayer(layerIndex), LayerKind::Binormal, false);
    *out = e ? e->GetDirectArray() : nullptr;
    return *out != nullptr;
}

bool FbxGeometryBase::GetTangentsIndices(FbxLayerDataArray** out, int32_t layerIndex) const
{
    if (!out)
        return false;
    LayerElement* e = SlotOf(GetLayer(layerIndex), LayerKind::Tangent, false);
    *out = e && e->GetReferenceMode() != LayerElement::Direct ? e->GetIndexArray() : nullptr;
    return *out != nullptr;
}

bool FbxGeometryBase::GetBinormalsIndices(FbxLayerDataArray** out, int32_t layerIndex) const
{
    if (!out)
        return false;
    LayerElement* e = SlotOf(GetLayer(layerIndex), LayerKind::Binormal, false);
    *out = e && e->GetReferenceMode() != LayerElement::Direct ? e->GetIndexArray() : nullptr;
    return *out != nullptr;
}

bool FbxGeometryBase::SetControlPointAndNormalAt(const FbxVec4& point, const FbxVec4& normal, int32_t index,
                                                 bool searchNormal)
{
    Layer* layer = GetLayer(0);
    // Layer 0 is checked first, so without it the point is not stored either. Once the point is
    // in, a refused normal gives false but does not take the point back.
    if (!layer || !SetControlPointAt(point, index))
        return false;
    if (layer->GetNormalElement())
        return SetControlPointNormalAt(normal, index, searchNormal);
    // Without a normal element the point alone is stored and the normal is dropped, which still
    // counts as success.
    return true;
}

bool FbxGeometryBase::SetControlPointNormalAt(const FbxVec4& normal, int32_t index, bool searchNormal)
{
    Layer* layer = GetLayer(0);
    LayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
    // The upper bound also keeps index + 1 below from overflowing.
    if (!normals || index < 0 || index >= kMaxControlPointCount)
        return false;
    FbxLayerDataArray* direct = normals->GetDirectArray();
    if (!direct)
        return false;
    // An index from a file grows the normals at most to the point count, or a chunk past what
    // they hold already: one index never sizes a huge array.
    FbxLayerDataArray* sized = normals->GetReferenceMode() == LayerElement::Direct ? direct : normals->GetIndexArray();
    // With 1000 points and 1000 normals, index 66535 passes (65535 past the count) and 66536 is
    // refused. An index below the point count passes however few normals there are, since the
    // points already set that size.
    if (sized && index >= GetControlPointsCount() && index - sized->GetCount() >= kGrowthChunk)
        return false;
    if (normals->GetReferenceMode() == LayerElement::Direct) {
        if (index >= direct->GetCount() && !direct->SetCount(index + 1))
            return false;
        return direct->SetAt(index, normal.Data(), FbxValueType::Vector4);
    }
    FbxLayerDataArray* indexes = normals->GetIndexArray();
    if (!indexes)
        return false;
    // With the search, points that have an equal normal share one entry. Without it each call
    // appends, even for a point set before, whose former value stays in the direct array.
    int32_t at = searchNormal ? direct->Find(normal.Data(), FbxValueType::Vector4) : -1;
    if (at < 0)
        at = direct->Add(normal.Data(), FbxValueType::Vector4);
    if (at < 0)
        return false;
    if (index >= indexes->GetCount() && !indexes->SetCount(index + 1))
        return false;
    // The index array stores the position in the direct array: if that held 3 normals and a new
    // one was appended, the control point's entry becomes 3.
    return indexes->SetAt(index, &at, FbxValueType::Integer);
}
