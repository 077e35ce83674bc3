// Fbx7FileWriter: layer element records ("LayerElementNormal" ...) and the "Layer" records that
// list them. Arrays are written straight from the elements' storage under a read lock.

#include "fileio/fbx/layer_array_lock.h"
#include "fileio/fbx/layer_writing.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"

namespace {

using ArrayReadLock = FbxLayerArrayReadLock;

// Turns each layer element of a geometry into stream records. WriteGeometryLayers picks the
// element kinds and their order, Elements() runs a callback for an element, and the callback uses
// the field methods here to write its arrays. Each field method takes its own read lock and tests
// count and type before it opens a record, so an empty or mismatched array leaves no record
// behind. Pointers from a lock are used only while that lock is in scope.
class LayerWriter : public LayerRecordWriter {
public:
    LayerWriter(FbxFieldStream& stream, FbxLayerContainer& geometry, bool newerVersion)
        : LayerRecordWriter(stream, geometry), newer_(newerVersion)
    {
    }

    // A double array of the first components of every element, straight from storage.
    void DoubleField(const char* name, FbxLayerDataArray* array, int32_t components) override
    {
        ArrayReadLock lock(array);
        // The number of doubles one stored element offers; zero or less means the storage can't be
        // read as doubles, and the field is left out.
        const int32_t available = LayerDoubleComponents(lock.Type());
        if (lock.Count() <= 0 || available <= 0)
            return;
        stream_.BeginWriteField(name);
        // The smaller of the two counts is written, so a request never reads past an element: 3
        // asked of a four-double element writes 3, and 4 asked of a three-double element also
        // writes 3. The stride steps over whatever is not written.
        stream_.WriteDoubleArray(lock.Count(), lock.As<double>(), components < available ? components : available,
                                 lock.Stride());
        stream_.EndWriteField();
    }

    void IntField(const char* name, FbxLayerDataArray* array, bool firstOnly = false) override
    {
        ArrayReadLock lock(array);
        if (lock.Count() <= 0 || lock.Type() != FbxValueType::Integer)
            return;
        stream_.BeginWriteField(name);
        // With firstOnly a single integer is written however many the array holds; the count test
        // above ensures that it exists.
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
        // The predicate returns true for elements to leave out, so this one keeps them all. The
        // record version and the W array both depend on newer_ and must change together.
        Elements(
            kind, newer_ ? 102 : 101, [](LayerElement&, int32_t) { return false; },
            [&](LayerElement& element) {
                // Asking for 3 components leaves the fourth of a Vector4 element to WField.
                DoubleField(values, element.GetDirectArray(), 3);
                if (newer_)
                    WField(wValues, element.GetDirectArray());
                // Direct elements have their values in order already; any other reference mode
                // needs the index array to find them.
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
        // The pointer starts at the first W and the stride carries it to the next: with elements
        // packed as four doubles, it reads doubles 3, 7, 11 and so on.
        stream_.WriteDoubleArray(lock.Count(), lock.As<double>() + 3, 1, lock.Stride());
        stream_.EndWriteField();
    }

    // Only values of a known type make a record.
    void UserDataValues(FbxLayerDataArray* values) override
    {
        ArrayReadLock lock(values);
        if (lock.Count() <= 0)
            return;
        // Each case opens its own record, because one opened before the switch would stay empty
        // for an unsupported type.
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

private:
    bool newer_;
};

} // namespace

void Fbx7FileWriter::WriteGeometryLayers(FbxLayerContainer* geometry)
{
    stream_->WriteIntField(fbx7::kGeometryVersion, 124);
    // The comparison is strict: 201399 gives false and 201400 gives true. Only the normal,
    // binormal and tangent records depend on it.
    const bool newer = FbxFileVersionFromName(GetExportVersion().CStr()) > 201399;
    LayerWriter w(*stream_, *geometry, newer);
    auto never = [](LayerElement&, int32_t) { return false; };
    auto referenceIs = [](int32_t mode) {
        return [mode](LayerElement& e, int32_t) { return e.GetReferenceMode() == mode; };
    };
    // Other geometry types skip this block and get only materials, the layer list and shapes.
    if (geometry->GetAttributeType() == FbxAttributeMesh) {
        w.VectorElements(LayerKind::Normal, fbx7::kNormals, fbx7::kNormalsW, fbx7::kNormalsIndex);
        w.VectorElements(LayerKind::Binormal, fbx7::kBinormals, fbx7::kBinormalsW, fbx7::kBinormalsIndex);
        w.VectorElements(LayerKind::Tangent, fbx7::kTangents, fbx7::kTangentsW, fbx7::kTangentsIndex);
        // Groups are written from the index array alone, so Direct elements are left out.
        w.Elements(LayerKind::PolygonGroup, 101, referenceIs(LayerElement::Direct),
                   [&](LayerElement& e) { w.IntField(fbx7::kPolygonGroup, e.GetIndexArray()); });
        // Index elements are left out. Direct ones write colors only, and IndexToDirect ones add
        // the index array.
        w.Elements(LayerKind::VertexColor, 101, referenceIs(LayerElement::Index), [&](LayerElement& e) {
            w.DoubleField(fbx7::kColors, e.GetDirectArray(), 4);
            if (e.GetReferenceMode() == LayerElement::IndexToDirect)
                w.IntField(fbx7::kColorIndex, e.GetIndexArray());
        });
        w.UVElements();
        w.Elements(
            LayerKind::Smoothing, 102,
            [](LayerElement& e, int32_t) {
                // True means left out: ByEdge with Direct gives false and is written, while ByEdge
                // with IndexToDirect, or another mapping with Direct, gives true.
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
        // AllSame needs one material index for the whole geometry, so an index array of 12 entries
        // still writes just the first.
        w.IntField(fbx7::kMaterials, e.GetIndexArray(), e.GetMappingMode() == LayerElement::AllSame);
    });
    // Comes after every Elements() call, so the layer list follows the element records it refers
    // to.
    w.Layers();
    WriteGeometryShapes(geometry);
}
