// Fbx6FileWriter: the layer part of a geometry record: layer element records
// ("LayerElementNormal" ...), the "Layer" records that list them, then the geometry's shapes.
// Arrays are written straight from the elements' storage under a read lock.

#include "fileio/fbx/blend_targets.h"
#include "fileio/fbx/layer_array_lock.h"
#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/layer_writing.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "geometry/conversion/geometry_conversion.h"
#include "io/io_settings.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/shading/texture.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

using ArrayReadLock = FbxLayerArrayReadLock;

// FBX 6 fields hold plain value lists (no array values): one value at a time, with the stride
// of the array's storage.
template <class T, class Put>
void PutValues(int32_t count, const T* data, int32_t components, int64_t stride, Put put)
{
    // The stride counts bytes, so the walk goes over a byte pointer and casts back for each entry.
    // With a stride of 32, entry 2 starts at byte 64, whatever T is. Only the first `components`
    // values of an entry are read, so a caller must not ask for more than an entry holds.
    const auto* base = reinterpret_cast<const unsigned char*>(data);
    for (int32_t i = 0; i < count; ++i) {
        const T* e = reinterpret_cast<const T*>(base + i * stride);
        for (int32_t c = 0; c < components; ++c)
            put(e[c]);
    }
}

// Target versions whose readers know only bool smoothing by edge.
bool IsOldSmoothingTarget(const char* version)
{
    static const char* const kOld[] = {"FBX60_MB60", "FBX200508_MB70", "FBX200602_MB75", "FBX200608", "FBX200611"};
    // Names must match exactly, and a null version matches none, so it counts as a newer target.
    for (const char* name : kOld)
        if (version && std::strcmp(version, name) == 0)
            return true;
    return false;
}

// Writes layer arrays as FBX 6 value lists. Each field method holds a read lock while it streams
// the values and, except for user data, leaves the whole field out when the array is empty or of
// an unsuitable type, so a record can stand without its field.
class LayerWriter : public LayerRecordWriter {
public:
    LayerWriter(FbxFieldStream& stream, FbxLayerContainer& geometry) : LayerRecordWriter(stream, geometry) {}

    void DoubleField(const char* name, FbxLayerDataArray* array, int32_t components) override
    {
        DoubleField(name, array, components, 0.0);
    }

    // Up to `components` doubles of every entry; missing components are written as `fill`.
    void DoubleField(const char* name, FbxLayerDataArray* array, int32_t components, double fill)
    {
        ArrayReadLock lock(array);
        // How many doubles one entry of this type holds; zero or less means the array cannot be
        // written as doubles.
        const int32_t available = LayerDoubleComponents(lock.Type());
        if (lock.Count() <= 0 || available <= 0)
            return;
        stream_.BeginWriteField(name);
        // Wider entries are cut down by the stride alone: four doubles written as three skip the
        // last one of each entry.
        if (available >= components) {
            PutValues(lock.Count(), lock.As<double>(), components, lock.Stride(),
                      [&](double v) { stream_.WriteDoubleValue(v); });
        } else {
            const auto* base = reinterpret_cast<const unsigned char*>(lock.As<double>());
            for (int32_t i = 0; i < lock.Count(); ++i) {
                const auto* e = reinterpret_cast<const double*>(base + i * lock.Stride());
                // Every entry still gives exactly `components` values, so a reader can split the
                // flat list evenly. A three-double colour asked for as four with fill 1.0 becomes
                // r, g, b, 1.0.
                for (int32_t c = 0; c < components; ++c)
                    stream_.WriteDoubleValue(c < available ? e[c] : fill);
            }
        }
        stream_.EndWriteField();
    }

    void IntField(const char* name, FbxLayerDataArray* array, bool firstOnly = false) override
    {
        ArrayReadLock lock(array);
        // The type is tested before the typed access below, since the storage is read in place
        // with no conversion.
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Integer)
            return;
        stream_.BeginWriteField(name);
        // With `firstOnly` a single value stands for the whole array; the count test above makes
        // sure that there is one.
        PutValues(firstOnly ? 1 : lock.Count(), lock.As<int32_t>(), 1, lock.Stride(),
                  [&](int32_t v) { stream_.WriteIntValue(v); });
        stream_.EndWriteField();
    }

    void BoolField(const char* name, FbxLayerDataArray* array)
    {
        ArrayReadLock lock(array);
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Bool)
            return;
        stream_.BeginWriteField(name);
        PutValues(lock.Count(), lock.As<bool>(), 1, lock.Stride(), [&](bool v) { stream_.WriteBoolValue(v); });
        stream_.EndWriteField();
    }

    // Ints written as bools (value not 0).
    void IntsAsBoolField(const char* name, FbxLayerDataArray* array)
    {
        ArrayReadLock lock(array);
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Integer)
            return;
        stream_.BeginWriteField(name);
        // Each int is tested in its own storage, so 0 gives false while 1, 2 and -1 all give true.
        const auto* base = reinterpret_cast<const unsigned char*>(lock.As<int32_t>());
        for (int32_t i = 0; i < lock.Count(); ++i)
            stream_.WriteBoolValue(*reinterpret_cast<const int32_t*>(base + i * lock.Stride()) != 0);
        stream_.EndWriteField();
    }

    void VectorElements(int32_t kind, const char* values, const char* indices)
    {
        Elements(
            kind, 101, [](LayerElement&, int32_t) { return false; },
            [&](LayerElement& element) {
                DoubleField(values, element.GetDirectArray(), 3);
                // Direct elements pair values with their targets by position and have no index
                // list to write.
                if (element.GetReferenceMode() != LayerElement::Direct)
                    IntField(indices, element.GetIndexArray());
            });
    }

    void UserDataValues(FbxLayerDataArray* values) override
    {
        // The record stands also without values.
        ArrayReadLock lock(values);
        stream_.BeginWriteField(fbx6::kUserData);
        if (lock.Count() > 0) {
            switch (lock.Type()) {
            case FbxValueType::Bool:
                PutValues(lock.Count(), lock.As<bool>(), 1, lock.Stride(), [&](bool v) { stream_.WriteBoolValue(v); });
                break;
            case FbxValueType::Integer:
                PutValues(lock.Count(), lock.As<int32_t>(), 1, lock.Stride(),
                          [&](int32_t v) { stream_.WriteIntValue(v); });
                break;
            case FbxValueType::Float:
                PutValues(lock.Count(), lock.As<float>(), 1, lock.Stride(), [&](float v) { stream_.WriteFloatValue(v); });
                break;
            case FbxValueType::Number:
                PutValues(lock.Count(), lock.As<double>(), 1, lock.Stride(),
                          [&](double v) { stream_.WriteDoubleValue(v); });
                break;
            // Any other value type leaves the record open and empty, just as an empty array does.
            default: break;
            }
        }
        stream_.EndWriteField();
    }

    // Texture ids: an index-to-direct entry names a texture object, written as its position
    // among the node's textures (-1 when the node has no such texture); index entries as stored.
    void TextureElements(FbxNode* node)
    {
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            // Numbering starts again at 0 for each texture channel.
            int32_t position = 0;
            for (int32_t l = 0, n = geometry_.GetLayerCount(); l < n; ++l) {
                const Layer* layer = geometry_.GetLayer(l);
                LayerElementTexture* texture = layer ? layer->GetTextureElement(channel) : nullptr;
                if (!texture)
                    continue;
                // The number advances before the Direct test, so skipped elements use one up. If
                // three layers have a texture element on this channel and the second is Direct,
                // the records are numbered 0 and 2.
                const int32_t number = position++;
                if (texture->GetReferenceMode() == LayerElement::Direct)
                    continue;
                // This record stays open until End() below. TextureIds may add nothing, and the
                // record then has only its blend mode and alpha.
                Begin(Layer::TextureToken(channel), number, 101, *texture);
                stream_.WriteStringField(fbx6::kBlendMode, BlendModeName(texture->GetBlendMode()));
                stream_.WriteDoubleField(fbx6::kTextureAlpha, texture->GetAlpha());
                TextureIds(*texture, node);
                End();
            }
        }
    }

private:
    void TextureIds(LayerElementTexture& element, FbxNode* node)
    {
        ArrayReadLock index(element.GetIndexArray());
        if (index.Count() <= 0 || index.Type() != FbxValueType::Integer)
            return;
        const auto* base = reinterpret_cast<const unsigned char*>(index.As<int32_t>());
        // Reads straight from the locked storage, so it may be used only while `index` is alive.
        auto entry = [&](int32_t i) { return *reinterpret_cast<const int32_t*>(base + i * index.Stride()); };
        stream_.BeginWriteField(fbx6::kTextureId);
        // The caller has already passed over Direct elements, so this branch gets those whose
        // indexes are not looked up in a direct array.
        if (element.GetReferenceMode() != LayerElement::IndexToDirect) {
            for (int32_t i = 0; i < index.Count(); ++i)
                stream_.WriteIntValue(entry(i));
        } else {
            FbxLayerDataArray* direct = element.GetDirectArray();
            // A missing direct array counts as empty: every index then fails the range test below
            // and is written as -1.
            const int32_t directCount = direct ? direct->GetCount() : 0;
            for (int32_t i = 0; i < index.Count(); ++i) {
                const int32_t k = entry(i);
                FbxObject* texture = nullptr;
                // An index outside the direct array leaves `texture` null, which the lookup below
                // turns into -1.
                if (k >= 0 && k < directCount)
                    direct->GetAt(k, &texture, FbxValueType::Reference);
                // Translates from the element's own order to the node's. With direct textures A,
                // B, node textures B, A and indexes 0, 1, -1, the values written are 1, 0, -1.
                stream_.WriteIntValue(k == -1 ? -1 : TextureIndexOnNode(node, texture));
            }
        }
        stream_.EndWriteField();
    }
};

// Smoothing elements converted for an old target, put back as the caller had them when the
// geometry is written: the conversion is the file's, not the scene's.
class SmoothingRestorer {
public:
    SmoothingRestorer() = default;
    // A copy would hold the same element pointers and put the values back a second time.
    SmoothingRestorer(const SmoothingRestorer&) = delete;
    SmoothingRestorer& operator=(const SmoothingRestorer&) = delete;
    // Putting back in the destructor covers every way out of the geometry write, early returns
    // included.
    ~SmoothingRestorer()
    {
        for (Kept& kept : kept_) {
            FbxLayerDataArray* array = kept.element->GetDirectArray();
            // The kept length goes back with the values, because per-edge and per-polygon arrays
            // differ in size: a cube has 6 polygons but 12 edges.
            if (array)
                (void)array->AssignRaw(kept.values.data(), int32_t(kept.values.size()));
            kept.element->SetMappingMode(kept.mapping);
        }
    }
    // False when the values cannot be kept (the element is then left unconverted).
    bool Keep(LayerElement& element)
    {
        // Must run before the element is converted, since it copies the values and mapping mode as
        // they are now.
        FbxLayerDataArray* array = element.GetDirectArray();
        if (!array)
            return false;
        try {
            Kept kept{&element, element.GetMappingMode(), {}};
            // An empty array is still a success: the entry is kept with no values, and its mapping
            // mode can be put back.
            const int32_t count = array->GetCount();
            if (count > 0) {
                void* p = array->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Integer);
                if (!p)
                    return false;
                kept.values.assign(static_cast<const int32_t*>(p), static_cast<const int32_t*>(p) + count);
                array->ReleasePointer(&p, FbxValueType::Integer);
            }
            // Added only once the copy is complete, so the destructor never meets a half-filled
            // entry.
            kept_.push_back(std::move(kept));
        } catch (...) {
            return false;
        }
        return true;
    }

private:
    struct Kept {
        // Borrowed from the geometry, which must outlive the restorer.
        LayerElement* element;
        int32_t mapping;
        std::vector<int32_t> values;
    };
    std::vector<Kept> kept_;
};

} // namespace

// Counts only the textures among the node's sources, in connection order. For sources material, A,
// B, where A and B are textures, B gives 1. A null node, a null texture or one not connected to
// the node gives -1.
int32_t TextureIndexOnNode(const FbxNode* node, const FbxObject* texture)
{
    if (!node || !texture)
        return -1;
    int32_t position = 0;
    for (int32_t i = 0, n = node->SourceObjectCount(); i < n; ++i) {
        const FbxObject* source = node->SourceObjectAt(i);
        // Other sources are passed over without advancing the position.
        if (!source || !source->Is<FbxTexture>())
            continue;
        if (source == texture)
            return position;
        ++position;
    }
    return -1;
}

// Writes mesh-only elements first, then the material and texture elements that need a node, then
// the layer records, and last the blend shape targets. The geometry may be changed for a while
// during the call, when smoothing is converted for an old target.
void Fbx6FileWriter::WriteGeometryLayers(FbxLayerContainer* geometry)
{
    if (!geometry || !stream_)
        return;
    stream_->WriteIntField(fbx6::kGeometryVersion, 124);
    LayerWriter w(*stream_, *geometry);
    // Declared at function level so that converted smoothing stays in place until all layers and
    // shapes are written.
    SmoothingRestorer restorer;
    auto never = [](LayerElement&, int32_t) { return false; };
    // The inner lambda captures the mode by value, as the outer parameter is gone by the time the
    // test runs.
    auto referenceIs = [](int32_t mode) { return [mode](LayerElement& e, int32_t) { return e.GetReferenceMode() == mode; }; };
    const bool mesh = geometry->GetAttributeType() == FbxAttributeMesh;
    if (mesh) {
        w.VectorElements(LayerKind::Normal, fbx6::kNormals, fbx6::kNormalsIndex);
        w.VectorElements(LayerKind::Binormal, fbx6::kBinormals, fbx6::kBinormalsIndex);
        w.VectorElements(LayerKind::Tangent, fbx6::kTangents, fbx6::kTangentsIndex);
        // The groups are taken from the index array, so Direct elements are turned away.
        w.Elements(LayerKind::PolygonGroup, 101, referenceIs(LayerElement::Direct),
                   [&](LayerElement& e) { w.IntField(fbx6::kPolygonGroup, e.GetIndexArray()); });
        w.Elements(LayerKind::VertexColor, 101, referenceIs(LayerElement::Index), [&](LayerElement& e) {
            // Colours stored without a fourth component get 1.0 for it, not the 0.0 that other
            // double fields use.
            w.DoubleField(fbx6::kColors, e.GetDirectArray(), 4, 1.0);
            if (e.GetReferenceMode() == LayerElement::IndexToDirect)
                w.IntField(fbx6::kColorIndex, e.GetIndexArray());
        });
        w.UVElements();
        const bool oldTarget = IsOldSmoothingTarget(GetExportVersion().CStr());
        // The cast rests on the attribute type test that guards this whole block.
        auto mesh6 = static_cast<FbxMesh*>(geometry);
        // This number and the value form below hang on the same flag: 101 goes with bools, 102
        // with ints. Change them together.
        w.Elements(
            LayerKind::Smoothing, oldTarget ? 101 : 102,
            [&](LayerElement& e, int32_t n) {
                // Only the direct array is written for smoothing, so elements that need an index
                // are turned away before any conversion.
                if (e.GetReferenceMode() != LayerElement::Direct)
                    return true;
                // Older readers know only edge smoothing: by-polygon groups become edge flags.
                if (oldTarget && e.GetMappingMode() == LayerElement::ByPolygon && restorer.Keep(e)) {
                    GeometryConversion converter(&GetManager());
                    // This test has a side effect: it converts the element in place, so the write
                    // callback below finds the edge flags in the direct array. Keep() must have
                    // succeeded first, or the scene's groups could not be put back.
                    converter.GroupsToEdgeSmoothing(mesh6, n);
                }
                // The mapping mode is read afresh here, so a converted element is judged by its
                // new mode. Mappings other than by polygon or by edge, such as by vertex, are
                // turned away.
                return e.GetMappingMode() != LayerElement::ByPolygon && e.GetMappingMode() != LayerElement::ByEdge;
            },
            [&](LayerElement& e) {
                if (oldTarget)
                    w.IntsAsBoolField(fbx6::kSmoothing, e.GetDirectArray());
                else
                    w.IntField(fbx6::kSmoothing, e.GetDirectArray());
            });
        w.UserDataElements();
        w.Elements(LayerKind::Visibility, 101, never,
                   [&](LayerElement& e) { w.BoolField(fbx6::kVisibility, e.GetDirectArray()); });
        w.Elements(LayerKind::EdgeCrease, 100, never,
                   [&](LayerElement& e) { w.DoubleField(fbx6::kEdgeCrease, e.GetDirectArray(), 1); });
        w.Elements(LayerKind::VertexCrease, 100, never,
                   [&](LayerElement& e) { w.DoubleField(fbx6::kVertexCrease, e.GetDirectArray(), 1); });
        w.Elements(LayerKind::Hole, 100, never, [&](LayerElement& e) { w.BoolField(fbx6::kHole, e.GetDirectArray()); });
    }
    // Material and texture indexes refer to a node's materials and textures.
    FbxNode* node = currentNode_ ? currentNode_ : geometry->GetNode(0);
    // Without a node the indexes would have nothing to refer to, so both kinds are left out. This
    // part is not limited to meshes.
    if (node) {
        w.Elements(LayerKind::Material, 101, referenceIs(LayerElement::Direct), [&](LayerElement& e) {
            w.IntField(fbx6::kMaterials, e.GetIndexArray(), e.GetMappingMode() == LayerElement::AllSame);
        });
        w.TextureElements(node);
    }
    w.Layers();

    // The class test makes the cast below valid. Trimmed NURBS surfaces end here too, with their
    // layers written but no shapes.
    if (!geometry->Is<FbxGeometry>() || geometry->GetAttributeType() == FbxAttributeTrimNurbsSurface)
        return;
    auto* base = static_cast<FbxGeometry*>(geometry);
    for (int32_t d = 0, n = base->GetDeformerCount(FbxDeformer::kTypeBlendShape); d < n; ++d) {
        auto* blendShape = static_cast<FbxBlendShape*>(base->GetDeformer(d, FbxDeformer::kTypeBlendShape, nullptr));
        // A null blend shape gives a channel count of 0, so the loop body never touches it.
        for (int32_t c = 0, m = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < m; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            // A channel that yields no shape here is passed over without stopping the rest.
            FbxShape* shape = FbxSingleTargetShape(channel);
            if (shape)
                WriteShape(shape, shape->Name(), base);
        }
    }
}
