// Fbx7FileWriter: layer element records ("LayerElementNormal" ...) and the "Layer" records that
// list them. Arrays are written straight from the elements' storage under a read lock.

#include "fileio/fbx/layer_array_lock.h"
#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"

#include <unordered_map>

namespace {

using TypedIndexTable = std::unordered_map<const LayerElement*, int32_t>;

using ArrayReadLock = FbxLayerArrayReadLock;

// Components of the double-based value types.
int32_t DoubleComponents(FbxValueType type)
{
    switch (type) {
    case FbxValueType::Number: return 1;
    case FbxValueType::Vector2: return 2;
    case FbxValueType::Vector: return 3;
    case FbxValueType::Vector4: return 4;
    default: return 0;
    }
}

} // namespace

const char* Fbx7FileWriter::ReferenceModeName(int32_t mode)
{
    static const char* const kNames[] = {"Direct", "Index", "IndexToDirect"};
    return mode >= 0 && mode < 3 ? kNames[mode] : kNames[0];
}

namespace {

class LayerWriter {
public:
    LayerWriter(FbxFieldStream& stream, FbxLayerContainer& geometry, bool newerVersion)
        : stream_(stream), geometry_(geometry), newer_(newerVersion)
    {
    }

    // The elements of one kind in the order of the layers holding it; the typed index is the
    // layer's position among them, so a skipped element leaves a gap.
    template <class Skip, class Body>
    void Elements(int32_t kind, int32_t version, Skip skip, Body body)
    {
        const int32_t n = geometry_.GetLayerCountByType(kind);
        for (int32_t i = 0; i < n; ++i) {
            const Layer* layer = geometry_.GetLayerByType(i, kind);
            LayerElement* element = layer ? layer->GetLayerElementOfType(kind) : nullptr;
            if (!element || skip(*element))
                continue;
            Begin(kind == LayerKind::UV ? Layer::UVToken(LayerKind::Diffuse) : Layer::KindToken(kind), i, version,
                  *element);
            body(*element);
            End();
        }
    }

    void Begin(const char* record, int32_t typedIndex, int32_t version, LayerElement& element)
    {
        typed_[&element] = typedIndex;
        stream_.BeginWriteField(record);
        stream_.WriteIntValue(typedIndex);
        stream_.BeginWriteBlock();
        stream_.WriteIntField(fbx7::kVersion, version);
        stream_.WriteStringField(fbx7::kName, element.GetName());
        stream_.WriteStringField(fbx7::kMappingInformationType, MappingModeName(element.GetMappingMode()));
        stream_.WriteStringField(fbx7::kReferenceInformationType,
                                 Fbx7FileWriter::ReferenceModeName(element.GetReferenceMode()));
    }

    void End()
    {
        stream_.EndWriteBlock();
        stream_.EndWriteField();
    }

    // A double array of the first components of every element, straight from storage.
    void DoubleField(const char* name, FbxLayerDataArray* array, int32_t components)
    {
        ArrayReadLock lock(array);
        const int32_t available = DoubleComponents(lock.Type());
        if (lock.Count() <= 0 || available <= 0)
            return;
        stream_.BeginWriteField(name);
        stream_.WriteDoubleArray(lock.Count(), lock.As<double>(), components < available ? components : available,
                                 lock.Stride());
        stream_.EndWriteField();
    }

    void IntField(const char* name, FbxLayerDataArray* array, bool firstOnly = false)
    {
        ArrayReadLock lock(array);
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Integer)
            return;
        stream_.BeginWriteField(name);
        stream_.WriteIntArray(firstOnly ? 1 : lock.Count(), lock.As<int32_t>(), 1, lock.Stride());
        stream_.EndWriteField();
    }

    void BoolField(const char* name, FbxLayerDataArray* array)
    {
        ArrayReadLock lock(array);
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Bool)
            return;
        stream_.BeginWriteField(name);
        stream_.WriteBoolArray(lock.Count(), lock.As<bool>(), 1, lock.Stride());
        stream_.EndWriteField();
    }

    // Normals, binormals and tangents: X, Y, Z, then W gathered apart for the newer versions.
    void VectorElements(int32_t kind, const char* values, const char* wValues, const char* indices)
    {
        Elements(
            kind, newer_ ? 102 : 101, [](LayerElement&) { return false; },
            [&](LayerElement& element) {
                DoubleField(values, element.GetDirectArray(), 3);
                if (newer_)
                    WField(wValues, element.GetDirectArray());
                if (element.GetReferenceMode() != LayerElement::Direct)
                    IntField(indices, element.GetIndexArray());
            });
    }

    void WField(const char* name, FbxLayerDataArray* array)
    {
        ArrayReadLock lock(array);
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Vector4)
            return;
        // W sits at offset 3 of each element: written with the element stride, no copy.
        stream_.BeginWriteField(name);
        stream_.WriteDoubleArray(lock.Count(), lock.As<double>() + 3, 1, lock.Stride());
        stream_.EndWriteField();
    }

    void UVElements()
    {
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            int32_t written = 0;
            for (int32_t l = 0, n = geometry_.GetLayerCount(); l < n; ++l) {
                const Layer* layer = geometry_.GetLayer(l);
                LayerElementUV* uv = layer ? layer->GetUVElement(channel) : nullptr;
                if (!uv || uv->GetReferenceMode() == LayerElement::Index)
                    continue;
                Begin(Layer::UVToken(channel), written++, 101, *uv);
                DoubleField(fbx7::kUV, uv->GetDirectArray(), 2);
                if (uv->GetReferenceMode() == LayerElement::IndexToDirect)
                    IntField(fbx7::kUVIndex, uv->GetIndexArray());
                End();
            }
        }
    }

    void UserDataElements()
    {
        Elements(
            LayerKind::UserData, 101, [](LayerElement&) { return false; },
            [&](LayerElement& base) {
                auto& element = static_cast<LayerElementUserData&>(base);
                stream_.WriteIntField(fbx7::kUserDataId, element.GetId());
                for (int32_t j = 0, n = element.GetFieldCount(); j < n; ++j) {
                    stream_.BeginWriteField(fbx7::kUserDataArray);
                    stream_.BeginWriteBlock();
                    const FbxPropertyType& type = element.GetDataType(j);
                    stream_.WriteStringField(fbx7::kUserDataType, type.GetName());
                    const char* fieldName = element.GetFieldName(j);
                    stream_.WriteStringField(fbx7::kUserDataName, fieldName ? fieldName : "");
                    ArrayReadLock lock(element.GetFieldArray(j));
                    if (lock.Count() > 0) {
                        switch (lock.Type()) {
                        case FbxValueType::Bool:
                            stream_.BeginWriteField(fbx7::kUserData);
                            stream_.WriteBoolArray(lock.Count(), lock.As<bool>(), 1, lock.Stride());
                            stream_.EndWriteField();
                            break;
                        case FbxValueType::Integer:
                            stream_.BeginWriteField(fbx7::kUserData);
                            stream_.WriteIntArray(lock.Count(), lock.As<int32_t>(), 1, lock.Stride());
                            stream_.EndWriteField();
                            break;
                        case FbxValueType::Float:
                            stream_.BeginWriteField(fbx7::kUserData);
                            stream_.WriteFloatArray(lock.Count(), lock.As<float>(), 1, lock.Stride());
                            stream_.EndWriteField();
                            break;
                        case FbxValueType::Number:
                            stream_.BeginWriteField(fbx7::kUserData);
                            stream_.WriteDoubleArray(lock.Count(), lock.As<double>(), 1, lock.Stride());
                            stream_.EndWriteField();
                            break;
                        default:
                            break;
                        }
                    }
                    stream_.EndWriteBlock();
                    stream_.EndWriteField();
                }
                if (element.GetReferenceMode() == LayerElement::IndexToDirect)
                    IntField(fbx7::kUserDataIndex, element.GetIndexArray());
            });
    }

    void Layers()
    {
        int32_t written = 0;
        for (int32_t l = 0, n = geometry_.GetLayerCount(); l < n; ++l) {
            const Layer* layer = geometry_.GetLayer(l);
            if (!layer)
                continue;
            bool any = false;
            for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastChannel && !any; ++kind)
                any = layer->GetLayerElementOfType(kind) != nullptr;
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel && !any; ++channel)
                any = layer->GetUVElement(channel) != nullptr;
            if (!any)
                continue;
            stream_.BeginWriteField(fbx7::kLayer);
            stream_.WriteIntValue(written++);
            stream_.BeginWriteBlock();
            stream_.WriteIntField(fbx7::kVersion, 100);
            for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind) {
                if (kind == LayerKind::UV)
                    continue;
                if (LayerElement* element = layer->GetLayerElementOfType(kind))
                    Listing(Layer::KindToken(kind), element);
            }
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
                if (LayerElement* texture = layer->GetTextureElement(channel))
                    Listing(Layer::TextureToken(channel), texture);
                if (LayerElement* uv = layer->GetUVElement(channel))
                    Listing(Layer::UVToken(channel), uv);
            }
            stream_.EndWriteBlock();
            stream_.EndWriteField();
        }
    }

private:
    void Listing(const char* type, const LayerElement* element)
    {
        auto found = typed_.find(element);
        stream_.BeginWriteField(fbx7::kLayerElement);
        stream_.BeginWriteBlock();
        stream_.WriteStringField(fbx7::kType, type);
        stream_.WriteIntField(fbx7::kTypedIndex, found == typed_.end() ? 0 : found->second);
        stream_.EndWriteBlock();
        stream_.EndWriteField();
    }

    FbxFieldStream& stream_;
    FbxLayerContainer& geometry_;
    bool newer_;
    TypedIndexTable typed_;
};

} // namespace

void Fbx7FileWriter::WriteGeometryLayers(FbxLayerContainer* geometry)
{
    stream_->WriteIntField(fbx7::kGeometryVersion, 124);
    const bool newer = FbxFileVersionFromName(GetExportVersion().CStr()) > 201399;
    LayerWriter w(*stream_, *geometry, newer);
    auto never = [](LayerElement&) { return false; };
    auto referenceIs = [](int32_t mode) { return [mode](LayerElement& e) { return e.GetReferenceMode() == mode; }; };
    if (geometry->GetAttributeType() == FbxAttributeMesh) {
        w.VectorElements(LayerKind::Normal, fbx7::kNormals, fbx7::kNormalsW, fbx7::kNormalsIndex);
        w.VectorElements(LayerKind::Binormal, fbx7::kBinormals, fbx7::kBinormalsW, fbx7::kBinormalsIndex);
        w.VectorElements(LayerKind::Tangent, fbx7::kTangents, fbx7::kTangentsW, fbx7::kTangentsIndex);
        w.Elements(LayerKind::PolygonGroup, 101, referenceIs(LayerElement::Direct),
                   [&](LayerElement& e) { w.IntField(fbx7::kPolygonGroup, e.GetIndexArray()); });
        w.Elements(LayerKind::VertexColor, 101, referenceIs(LayerElement::Index), [&](LayerElement& e) {
            w.DoubleField(fbx7::kColors, e.GetDirectArray(), 4);
            if (e.GetReferenceMode() == LayerElement::IndexToDirect)
                w.IntField(fbx7::kColorIndex, e.GetIndexArray());
        });
        w.UVElements();
        w.Elements(
            LayerKind::Smoothing, 102,
            [](LayerElement& e) {
                return (e.GetMappingMode() != LayerElement::ByPolygon && e.GetMappingMode() != LayerElement::ByEdge) ||
                       e.GetReferenceMode() != LayerElement::Direct;
            },
            [&](LayerElement& e) { w.IntField(fbx7::kSmoothing, e.GetDirectArray()); });
        w.UserDataElements();
        w.Elements(LayerKind::Visibility, 101, never,
                   [&](LayerElement& e) { w.BoolField(fbx7::kVisibility, e.GetDirectArray()); });
        w.Elements(LayerKind::EdgeCrease, 101, never,
                   [&](LayerElement& e) { w.DoubleField(fbx7::kEdgeCrease, e.GetDirectArray(), 1); });
        w.Elements(LayerKind::VertexCrease, 101, never,
                   [&](LayerElement& e) { w.DoubleField(fbx7::kVertexCrease, e.GetDirectArray(), 1); });
        w.Elements(LayerKind::Hole, 101, never, [&](LayerElement& e) { w.BoolField(fbx7::kHole, e.GetDirectArray()); });
    }
    w.Elements(LayerKind::Material, 101, referenceIs(LayerElement::Direct), [&](LayerElement& e) {
        w.IntField(fbx7::kMaterials, e.GetIndexArray(), e.GetMappingMode() == LayerElement::AllSame);
    });
    w.Layers();
    WriteGeometryShapes(geometry);
}
