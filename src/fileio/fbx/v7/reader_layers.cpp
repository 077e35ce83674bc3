// Layer elements of geometry ("LayerElementNormal", "LayerElementUV", ...) and the "Layer"
// records that place them into the geometry's layers.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/v7/record_names.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"

#include <cstring>
#include <iterator>

namespace {

// Texture channels 14-30: the UV record name and the texture name of "Layer" entries.
struct ChannelNames {
    // Names the record that ReadLayers looks up to read this channel's UV elements. The same
    // string is matched against the type of a "Layer" entry, so one spelling serves both steps.
    const char* uv;
    // ReadLayers compares this name with the type of a "Layer" entry and looks up no element
    // record by it.
    const char* texture;
};
// The position in this table is the channel number: row c stands for kind kFirstChannel + c. Row 0
// is channel 14 and row 16 is channel 30, so a row moved or inserted in the middle would shift the
// kind of every row after it.
constexpr ChannelNames kChannels[] = {
    {"LayerElementUV", "LayerElementTexture"},
    {"LayerElementDiffuseFactorUV", "LayerElementDiffuseFactorTextures"},
    {"LayerElementEmissiveUV", "LayerElementEmissive_Textures"},
    {"LayerElementEmissiveFactorUV", "LayerElementEmissiveFactorTextures"},
    {"LayerElementAmbientUV", "LayerElementAmbientTextures"},
    {"LayerElementAmbientFactorUV", "LayerElementAmbientFactorTextures"},
    {"LayerElementSpecularUV", "LayerElementSpecularTextures"},
    {"LayerElementSpecularFactorUV", "LayerElementSpecularFactorTextures"},
    {"LayerElementShininessUV", "LayerElementShininessTextures"},
    {"LayerElementNormalMapUV", "LayerElementNormalMapTextures"},
    {"LayerElementBumpUV", "LayerElementBumpTextures"},
    {"LayerElementTransparentUV", "LayerElementTransparentTextures"},
    {"LayerElementTransparencyFactorUV", "LayerElementTransparencyFactorTextures"},
    {"LayerElementReflectionUV", "LayerElementReflectionTextures"},
    {"LayerElementReflectionFactorUV", "LayerElementReflectionFactorTextures"},
    {"LayerElementDisplacementUV", "LayerElementDisplacementTextures"},
    {"LayerElementVectorDisplacementUV", "LayerElementVectorDisplacementTextures"},
};
// Added to a row number of kChannels to get the layer element kind. The sum holds as long as the
// kinds from Diffuse on are numbered in the order of the rows.
constexpr int32_t kFirstChannel = LayerKind::Diffuse;
constexpr int32_t kChannelCount = static_cast<int32_t>(std::size(kChannels));

// User data has no row in kKinds, because its element can be created only after the column types
// are read from the record. ReadElementBody works the other way round and fills an element that
// already exists.
constexpr char kUserDataRecord[] = "LayerElementUserData";

// The element kinds with their own records, in reading order.
enum class Data { Material, Vectors, Colors, PolygonGroup, Smoothing, Bools, Doubles, UV };

// One row drives three steps in ReadLayers: which record to look for, what kind of element to
// create, and how ReadElementBody decodes the block.
struct KindRow {
    const char* record;
    int32_t kind;
    Data data;
    const char* values; // the data record
    const char* w;      // vectors: the W record
    // Read by the vector and color branches of ReadElementBody, and only when the reference mode
    // calls for an index. The rows of the other data types leave it null, since their branches
    // don't use it.
    const char* index;  // the index record, or null
    bool nameAlways;    // creases and holes read "Name" whatever the version
    // ReadElementBody still reads the mode from the file for such rows but does not set it on the
    // element.
    bool keepReference; // the reference mode stays as created
};

// ReadLayers keeps one list per row at the same position, and finds the row of a "Layer" entry by
// comparing the entry's type with the record name. Two rows with the same record name would break
// this, as the first match ends the search.
constexpr KindRow kKinds[] = {
    {"LayerElementMaterial", LayerKind::Material, Data::Material, "Materials", nullptr, nullptr, false, false},
    {"LayerElementNormal", LayerKind::Normal, Data::Vectors, "Normals", "NormalsW", "NormalsIndex", false, false},
    {"LayerElementBinormal", LayerKind::Binormal, Data::Vectors, "Binormals", "BinormalsW", "BinormalsIndex", false,
     false},
    {"LayerElementTangent", LayerKind::Tangent, Data::Vectors, "Tangents", "TangentsW", "TangentsIndex", false,
     false},
    {"LayerElementColor", LayerKind::VertexColor, Data::Colors, "Colors", nullptr, "ColorIndex", false, false},
    {"LayerElementPolygonGroup", LayerKind::PolygonGroup, Data::PolygonGroup, "PolygonGroup", nullptr, nullptr,
     false, false},
    {"LayerElementSmoothing", LayerKind::Smoothing, Data::Smoothing, "Smoothing", nullptr, nullptr, false, true},
    {"LayerElementVisibility", LayerKind::Visibility, Data::Bools, "Visibility", nullptr, nullptr, false, false},
    {"LayerElementEdgeCrease", LayerKind::EdgeCrease, Data::Doubles, "EdgeCrease", nullptr, nullptr, true, true},
    {"LayerElementVertexCrease", LayerKind::VertexCrease, Data::Doubles, "VertexCrease", nullptr, nullptr, true,
     true},
    {"LayerElementHole", LayerKind::Hole, Data::Bools, "Hole", nullptr, nullptr, true, true},
};

// A count from the file that can become an element count.
bool FitsElementCount(int64_t n)
{
    // The arrays take their counts as int32_t, while the stream reports int64_t. Without this test
    // the cast could turn a huge count into a small one: 4294967297 would become 1.
    return n >= 0 && n <= INT32_MAX;
}

// Copies `count` elements of `components` doubles each into the array, filling the remaining
// components of each element (from the array's element size) with `fill`.
bool AssignDoubles(FbxLayerDataArray* array, const double* values, int64_t count, int32_t components,
                   const double* fill)
{
    if (!array || !FitsElementCount(count))
        return false;
    // Width of one stored element in doubles. A 32-byte element gives 4, so three file components
    // fit and one is left to fill. An element smaller than a double gives 0 and is refused by the
    // next test.
    const int32_t elementDoubles = array->GetElementSize() / static_cast<int32_t>(sizeof(double));
    if (elementDoubles < components)
        return false;
    // Straight into the array: every component of every element is written below.
    void* data = nullptr;
    if (!array->AssignForOverwrite(static_cast<int32_t>(count), &data))
        return false;
    auto* out = static_cast<double*>(data);
    for (int64_t k = 0; k < count; ++k) {
        // The two steps differ when the element is wider than the file's data. With 3 components
        // in a 4-double element, element 2 is read from values[6] and written at out[8].
        double* e = out + k * elementDoubles;
        const double* v = values + k * components;
        for (int32_t c = 0; c < components; ++c)
            e[c] = v[c];
        // The fill array is indexed by component, not from its own start, so it must have an entry
        // for each position up to the element width. Without one the rest becomes 0.0.
        for (int32_t c = components; c < elementDoubles; ++c)
            e[c] = fill ? fill[c] : 0.0;
    }
    return true;
}

// The values are copied raw with no conversion, so the array's element must be exactly as large as
// an int32_t. A null array, a count out of range or another element size returns false and leaves
// the array as it was.
bool AssignInts(FbxLayerDataArray* array, const int32_t* values, int64_t count)
{
    if (!array || !FitsElementCount(count) || array->GetElementSize() != static_cast<int32_t>(sizeof(int32_t)))
        return false;
    return array->AssignRaw(values, static_cast<int32_t>(count));
}

// Same rules as AssignInts, with bool as the element. An int array is refused here, which is why
// old smoothing data is widened before it is stored.
bool AssignBools(FbxLayerDataArray* array, const bool* values, int64_t count)
{
    if (!array || !FitsElementCount(count) || array->GetElementSize() != static_cast<int32_t>(sizeof(bool)))
        return false;
    return array->AssignRaw(values, static_cast<int32_t>(count));
}

// Big arrays are parsed straight into the element's storage: the stream asks for room once it
// knows the count; whole elements only, the rest goes through the stream's buffer and a copy.
struct Room {
    FbxLayerDataArray* array;
    int32_t components;
    // Stays null until a reserve callback gets storage from the array. The readers compare it with
    // the pointer the stream returns to learn whether the values were parsed in place.
    void* given = nullptr;
};

// Callback for ReadDoubleArrayInto, called with the number of doubles rather than elements. A null
// result declines the direct route, and the caller then copies through AssignDoubles.
void* ReserveDoubles(void* context, int64_t n)
{
    auto* room = static_cast<Room*>(context);
    FbxLayerDataArray* array = room->array;
    // A null array gives width 0, which is below any component count used here, so the test that
    // follows also covers that case.
    const int32_t elementDoubles = array ? array->GetElementSize() / static_cast<int32_t>(sizeof(double)) : 0;
    // AssignForOverwrite stands last so that the array is not touched before the count and width
    // have passed. Seven doubles for 3 components are declined, as 7 % 3 is 1. The room is sized
    // for whole elements: 6 doubles in 4-double elements get space for 8, enough for the packed
    // values.
    if (n % room->components != 0 || !FitsElementCount(n / room->components) || elementDoubles < room->components ||
        elementDoubles > 4 || !array->AssignForOverwrite(static_cast<int32_t>(n / room->components), &room->given))
        return nullptr;
    return room->given;
}

void* ReserveInts(void* context, int64_t n)
{
    auto* room = static_cast<Room*>(context);
    FbxLayerDataArray* array = room->array;
    if (!array || !FitsElementCount(n) || array->GetElementSize() != static_cast<int32_t>(sizeof(int32_t)) ||
        !array->AssignForOverwrite(static_cast<int32_t>(n), &room->given))
        return nullptr;
    return room->given;
}

// Reads the field's double array as elements of `components` into the array: straight in when
// the stream can, through AssignDoubles otherwise.
bool ReadDoublesInto(FbxFieldStream& s, FbxLayerDataArray* array, int32_t components, int64_t& n)
{
    // The callback knows the array and component count only through this context, so it must live
    // until the stream call returns.
    Room room{array, components};
    n = 0;
    const double* values = s.ReadDoubleArrayInto(&n, &ReserveDoubles, &room);
    // An empty array must not pass as parsed in place, since two null pointers would compare
    // equal. With n at 0 the call goes on to AssignDoubles, which assigns a count of 0.
    if (n > 0 && values == room.given) {
        // The stream writes the values packed at the front of the storage. With 3 components in a
        // 4-double element, element 1 arrives at double 3 but belongs at double 4, so both widths
        // are passed on to bring it into place.
        Fbx7FileReader::SpreadElements(static_cast<double*>(room.given), n / components, components,
                                       array->GetElementSize() / static_cast<int32_t>(sizeof(double)));
        return true;
    }
    // Integer division drops an incomplete last element: 7 doubles of 3 components give 2
    // elements.
    return AssignDoubles(array, values, n / components, components, nullptr);
}

bool ReadIntsInto(FbxFieldStream& s, FbxLayerDataArray* array, int64_t& n)
{
    Room room{array, 1};
    n = 0;
    const int32_t* values = s.ReadIntArrayInto(&n, &ReserveInts, &room);
    // Ints need no spreading, because ReserveInts accepts only arrays whose element is a single
    // int32_t.
    if (n > 0 && values == room.given)
        return true;
    return AssignInts(array, values, n);
}

// Values an element cannot take are lost: the record read last is where the read fails.
void KeptOrFail(FbxFieldStream& s, bool kept)
{
    // Call this before EndField, while the stream still stands on the record whose values were
    // refused.
    if (!kept)
        s.MarkFailureHere(true);
}

} // namespace

// The result is the name's position plus one, so the order of the table is the numbering of the
// modes: "ByPolygon" at position 2 gives 3. A null or unknown name gives 0, and ElementFitsMesh
// skips modes it does not list.
int32_t Fbx7FileReader::ParseMappingMode(const char* name)
{
    static const char* const kNames[] = {"ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i)
        if (name && std::strcmp(name, kNames[i]) == 0)
            return i + 1;
    return 0;
}

// "Direct" has no test of its own: it gives 0, as do null, empty and unknown names.
// ReadElementBody and ReadUVBody compare the results 1 and 2 as plain numbers to decide whether to
// read an index record.
int32_t Fbx7FileReader::ParseReferenceMode(const char* name)
{
    if (name && std::strcmp(name, "Index") == 0)
        return 1;
    if (name && std::strcmp(name, "IndexToDirect") == 0)
        return 2;
    return 0;
}

namespace {

// Reads one element record's common fields and data; the stream is inside its block.
void ReadElementBody(Fbx7FileReader& reader, FbxFieldStream& s, const KindRow& row, LayerElement* e)
{
    // A missing version reads as 0, which takes the oldest path: no name unless the row asks for
    // it, no W record, and smoothing stored as bools.
    const int32_t version = s.ReadIntField(fbx7::kVersion, 0);
    if (version > 100 || row.nameAlways)
        e->SetName(FbxObject::StripNamePrefixCStr(FbxText(s.ReadStringField(fbx7::kName, "")).CStr()));
    e->SetMappingMode(Fbx7FileReader::ParseMappingMode(FbxText(s.ReadStringField(fbx7::kMappingInformationType, "")).CStr()));
    // Kept in a local because the branches below test it to decide on the index record, apart from
    // whether it is set on the element.
    const int32_t reference =
        Fbx7FileReader::ParseReferenceMode(FbxText(s.ReadStringField(fbx7::kReferenceInformationType, "")).CStr());
    if (!row.keepReference)
        e->SetReferenceMode(reference);

    int64_t n = 0;
    switch (row.data) {
    case Data::Material:
    case Data::PolygonGroup:
        // For these two kinds the values themselves go into the index array and the direct array
        // is not filled. ReadLayers passes indexOnly for the same two kinds when it checks sizes.
        if (s.FindField(row.values)) {
            KeptOrFail(s, ReadIntsInto(s, e->GetIndexArray(), n));
            s.EndField();
        }
        break;
    case Data::Vectors: {
        if (!s.FindField(row.values))
            break;
        KeptOrFail(s, ReadDoublesInto(s, e->GetDirectArray(), 3, n));
        // Taken now because n is used again for the index array. Nine doubles make 3 vectors.
        const int64_t count = n / 3;
        s.EndField();
        // The fourth component comes in a record of its own, so the vectors must be in the direct
        // array before it can be merged in.
        if (version > 101 && s.FindField(row.w)) {
            int64_t m = 0;
            const double* w = s.ReadDoubleArray(&m);
            // A mismatch sets the status but does not stop the merge. With 4 vectors and 3 W
            // values, the first three get theirs and the fourth vector stays as it was.
            if (m != count) {
                FbxText message("Data array size mismatch (");
                message += row.w;
                message += ")";
                reader.GetStatus().SetFormatted(FbxReturnStatus::InvalidParameter, "%s", message.CStr());
            }
            FbxLayerDataArray* direct = e->GetDirectArray();
            for (int64_t k = 0; k < count && k < m; ++k) {
                FbxVec4 v = direct->GetVec4At(static_cast<int32_t>(k));
                v[3] = w[k];
                direct->SetAt(static_cast<int32_t>(k), &v, FbxValueType::Vector4);
            }
            s.EndField();
        }
        // Vectors accept both "Index" and "IndexToDirect" here, while colors, UVs and user data
        // read their index for "IndexToDirect" alone.
        if ((reference == 1 || reference == 2) && s.FindField(row.index)) {
            KeptOrFail(s, ReadIntsInto(s, e->GetIndexArray(), n));
            s.EndField();
        }
        break;
    }
    case Data::Colors:
        if (s.FindField(row.values)) {
            KeptOrFail(s, ReadDoublesInto(s, e->GetDirectArray(), 4, n));
            s.EndField();
        }
        if (reference == 2 && s.FindField(row.index)) {
            KeptOrFail(s, ReadIntsInto(s, e->GetIndexArray(), n));
            s.EndField();
        }
        break;
    case Data::UV:
        break;
    case Data::Smoothing:
        if (s.FindField(row.values)) {
            // The version decides how the file stores smoothing: ints above 101, bools up to it.
            // Both end as ints in the direct array.
            if (version > 101) {
                const int32_t* values = s.ReadIntArray(&n);
                KeptOrFail(s, AssignInts(e->GetDirectArray(), values, n));
            } else {
                const bool* values = s.ReadBoolArray(&n);
                if (FitsElementCount(n)) {
                    FbxDynArray<int32_t> ints;
                    if (ints.Resize(static_cast<int>(n))) {
                        // Widens each bool to 0 or 1, since AssignInts copies raw and needs 4-byte
                        // elements.
                        for (int64_t i = 0; i < n; ++i)
                            ints[static_cast<int>(i)] = values[i] ? 1 : 0;
                        KeptOrFail(s, AssignInts(e->GetDirectArray(), ints.GetData(), n));
                    } else {
                        s.MarkFailureHere(true);
                    }
                }
            }
            s.EndField();
        }
        break;
    case Data::Bools:
        if (s.FindField(row.values)) {
            const bool* values = s.ReadBoolArray(&n);
            KeptOrFail(s, AssignBools(e->GetDirectArray(), values, n));
            s.EndField();
        }
        break;
    case Data::Doubles:
        if (s.FindField(row.values)) {
            const double* values = s.ReadDoubleArray(&n);
            KeptOrFail(s, AssignDoubles(e->GetDirectArray(), values, n, 1, nullptr));
            s.EndField();
        }
        break;
    }
}

// Follows the steps of ReadElementBody for UV elements, with two doubles per element. The index is
// read after the coordinates, and only in "IndexToDirect" mode.
void ReadUVBody(FbxFieldStream& s, LayerElement* e)
{
    const int32_t version = s.ReadIntField(fbx7::kVersion, 0);
    if (version > 100)
        e->SetName(FbxObject::StripNamePrefixCStr(FbxText(s.ReadStringField(fbx7::kName, "")).CStr()));
    e->SetMappingMode(Fbx7FileReader::ParseMappingMode(FbxText(s.ReadStringField(fbx7::kMappingInformationType, "")).CStr()));
    const int32_t reference =
        Fbx7FileReader::ParseReferenceMode(FbxText(s.ReadStringField(fbx7::kReferenceInformationType, "")).CStr());
    e->SetReferenceMode(reference);
    int64_t n = 0;
    if (s.FindField(fbx7::kUV)) {
        KeptOrFail(s, ReadDoublesInto(s, e->GetDirectArray(), 2, n));
        s.EndField();
    }
    if (reference == 2 && s.FindField(fbx7::kUVIndex)) {
        KeptOrFail(s, ReadIntsInto(s, e->GetIndexArray(), n));
        s.EndField();
    }
}

// One "LayerElementUserData" record (the stream inside its block): the columns are listed first,
// so that the element is made with its column types; then their values are read. Null when a
// column's type holds no numbers.
LayerElement* ReadUserDataBody(FbxFieldStream& s, FbxGeometryBase* geometry)
{
    const int32_t id = s.ReadIntField(fbx7::kUserDataId, 0);
    FbxDynArray<FbxPropertyType> types;
    FbxDynArray<FbxText> names;
    // First pass: collects names and types and leaves the values alone. Types and names grow
    // together, so the same position in both describes one column.
    while (s.FindField(fbx7::kUserDataArray)) {
        if (s.EnterBlock()) {
            names.Add(FbxText(s.ReadStringField(fbx7::kUserDataName, "")));
            const FbxPropertyType& type = FbxSdkManager::FindDataType(FbxText(s.ReadStringField(fbx7::kUserDataType, "")).CStr());
            const FbxValueType code = type.GetTypeCode();
            // An unusable type is still added, as an invalid entry, to keep the two lists in step
            // until the check below.
            if (code != FbxValueType::Bool && code != FbxValueType::Integer && code != FbxValueType::Float &&
                code != FbxValueType::Number)
                types.Add(FbxPropertyType()); // unusable
            else
                types.Add(type);
            s.LeaveBlock();
        }
        s.EndField();
    }
    FbxDynArray<const char*> columnNames;
    for (int32_t j = 0; j < types.GetCount(); ++j) {
        // A single unusable column gives up the whole element, before anything is created.
        if (!types[j].IsValid())
            return nullptr;
        // These pointers refer to the texts held in names, so names must not change until Create
        // has returned. It stopped growing when the first pass ended.
        columnNames.Add(names[j].CStr());
    }
    auto* e = LayerElementUserData::Create(geometry, "", id, types, columnNames);
    if (!e)
        return nullptr;
    if (s.ReadIntField(fbx7::kVersion, 0) > 100)
        e->SetName(FbxObject::StripNamePrefixCStr(FbxText(s.ReadStringField(fbx7::kName, "")).CStr()));
    e->SetMappingMode(Fbx7FileReader::ParseMappingMode(FbxText(s.ReadStringField(fbx7::kMappingInformationType, "")).CStr()));
    const int32_t reference =
        Fbx7FileReader::ParseReferenceMode(FbxText(s.ReadStringField(fbx7::kReferenceInformationType, "")).CStr());
    e->SetReferenceMode(reference);

    // The first pass searched past the last column. Without going back, the second pass would not
    // meet the columns again from the first one.
    s.RewindBlock();
    for (int32_t j = 0; j < types.GetCount() && s.FindField(fbx7::kUserDataArray); ++j) {
        if (s.EnterBlock()) {
            FbxLayerDataArray* column = e->GetFieldArray(j);
            int64_t n = 0;
            if (s.FindField(fbx7::kUserData)) {
                bool kept = false;
                // Each branch must read with the type the column was created with. The first pass
                // let four types through, so the default branch handles Number.
                switch (types[j].GetTypeCode()) {
                case FbxValueType::Bool: { const bool* v = s.ReadBoolArray(&n); kept = AssignBools(column, v, n); break; }
                case FbxValueType::Integer: { const int32_t* v = s.ReadIntArray(&n); kept = AssignInts(column, v, n); break; }
                case FbxValueType::Float: {
                    const float* v = s.ReadFloatArray(&n);
                    kept = column && FitsElementCount(n) && column->GetElementSize() == int32_t(sizeof(float)) &&
                           column->AssignRaw(v, static_cast<int32_t>(n));
                    break;
                }
                default: { const double* v = s.ReadDoubleArray(&n); kept = AssignDoubles(column, v, n, 1, nullptr); break; }
                }
                KeptOrFail(s, kept);
                s.EndField();
            }
            // Every column takes the length of the last one read.
            e->ResizeAllDirectArrays(FitsElementCount(n) ? static_cast<int32_t>(n) : 0);
            s.LeaveBlock();
        }
        s.EndField();
    }
    if (reference == 2 && s.FindField(fbx7::kUserDataIndex)) {
        int64_t n = 0;
        KeptOrFail(s, ReadIntsInto(s, e->GetIndexArray(), n));
        s.EndField();
    }
    return e;
}

// Whether an element's arrays fit the mesh they describe. Elements that don't are kept as read
// (the file is written back the same); the caller only warns.
// Index-only kinds (materials, polygon groups) carry their values in the index array alone.
bool ElementFitsMesh(FbxMesh& mesh, LayerElement& e, bool indexOnly)
{
    // Picks the count that the mapping mode calls for, then holds the index array against it for
    // indexed elements, or the direct array for the others. An indexed element's direct array may
    // have any length, as long as the indices stay inside it.
    int64_t expected;
    switch (e.GetMappingMode()) {
    case LayerElement::ByControlPoint: expected = mesh.GetControlPointsCount(); break;
    case LayerElement::ByPolygonVertex: expected = mesh.GetPolygonVertexCount(); break;
    case LayerElement::ByPolygon: expected = mesh.GetPolygonCount(); break;
    case LayerElement::ByEdge: expected = mesh.GetMeshEdgeCount(); break;
    case LayerElement::AllSame: expected = -1; break; // at least one value
    // No count is known for other modes, so such an element passes.
    default: return true;
    }
    auto fits = [expected](int64_t count) { return expected < 0 ? count >= 1 : count == expected; };
    FbxLayerDataArray* direct = e.GetDirectArray();
    FbxLayerDataArray* index = e.GetIndexArray();
    if (indexOnly || e.GetReferenceMode() != LayerElement::Direct) {
        if (!index || !fits(index->GetCount()))
            return false;
        if (indexOnly || !direct)
            return true;
        const int32_t count = index->GetCount();
        const int32_t directCount = direct->GetCount();
        const auto* values = reinterpret_cast<const int32_t*>(index->GetStorage() ? index->GetStorage()->Data() : nullptr);
        // An index of -1 is accepted. With 4 direct values the allowed range is therefore -1 to 3.
        // The loop is skipped when the index array has no storage.
        for (int32_t i = 0; values && i < count; ++i)
            if (values[i] < -1 || values[i] >= directCount)
                return false;
        return true;
    }
    return direct && fits(direct->GetCount());
}

} // namespace

// Works in three steps that must keep their order: read all elements into lists, compare them with
// the mesh, then let the "Layer" records pick elements from the lists by position. Both exits
// return true, so trouble shows in warnings, the status or the stream's failure mark instead.
bool Fbx7FileReader::ReadLayers(FbxGeometryBase* geometry)
{
    FbxFieldStream* s = Stream();
    if (!geometry)
        return true;
    // An element's position in its list is the number that "Layer" entries use to refer to it.
    FbxDynArray<LayerElement*> lists[std::size(kKinds)];
    FbxDynArray<LayerElement*> uvLists[kChannelCount];

    for (size_t r = 0; r < std::size(kKinds); ++r) {
        const KindRow& row = kKinds[r];
        // The number stored in the record is read and dropped; the order of reading counts. A null
        // element is added too: if the second of three normals could not be created, the third
        // must still be found at position 2.
        while (s->FindField(row.record)) {
            (void)s->ReadIntValue();
            LayerElement* e = CreateLayerElementOfKind(row.kind, false, geometry, "");
            if (e && s->EnterBlock()) {
                ReadElementBody(*this, *s, row, e);
                s->LeaveBlock();
            }
            s->EndField();
            lists[r].Add(e);
        }
    }
    FbxDynArray<LayerElement*> userData;
    while (s->FindField(kUserDataRecord)) {
        (void)s->ReadIntValue();
        // Stays null when the block cannot be entered or the columns are unusable, and is added
        // all the same to keep later positions right.
        LayerElement* e = nullptr;
        if (s->EnterBlock()) {
            e = ReadUserDataBody(*s, geometry);
            s->LeaveBlock();
        }
        s->EndField();
        userData.Add(e);
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        while (s->FindField(kChannels[c].uv)) {
            (void)s->ReadIntValue();
            // The same channel number serves two elements. The flag is true here for the UV set
            // and false further down for the channel's texture element.
            LayerElement* e = CreateLayerElementOfKind(kFirstChannel + c, true, geometry, "");
            if (e && s->EnterBlock()) {
                ReadUVBody(*s, e);
                s->LeaveBlock();
            }
            s->EndField();
            uvLists[c].Add(e);
        }
    }

    // The expected sizes are polygon, vertex and edge counts of a mesh, so other geometry is not
    // checked. The search stops at the first misfit, which gives at most one warning per geometry.
    if (geometry->Is<FbxMesh>()) {
        auto* mesh = static_cast<FbxMesh*>(geometry);
        bool fits = true;
        for (size_t r = 0; r < std::size(kKinds) && fits; ++r)
            for (LayerElement* e : lists[r])
                fits = fits && (!e || ElementFitsMesh(*mesh, *e, kKinds[r].data == Data::Material ||
                                                                     kKinds[r].data == Data::PolygonGroup));
        for (int32_t c = 0; c < kChannelCount && fits; ++c)
            for (LayerElement* e : uvLists[c])
                fits = fits && (!e || ElementFitsMesh(*mesh, *e, false));
        if (!fits)
            Warn("Layer element size does not match the mesh (the mesh is kept as read)");
    }

    while (s->FindField(fbx7::kLayer)) {
        const int32_t layerIndex = s->ReadIntValue();
        if (!s->EnterBlock()) {
            // Each FindField that succeeds is paired with an EndField, also when the record has no
            // block to enter.
            s->EndField();
            continue;
        }
        while (s->FindField(fbx7::kLayerElement)) {
            if (!s->EnterBlock()) {
                s->EndField();
                continue;
            }
            // Layers are made on demand by an entry inside the record, so a "Layer" record without
            // entries makes none. A negative index makes none either.
            if (layerIndex >= 0 && !geometry->GetLayer(layerIndex))
                geometry->CreateLayer();
            Layer* layer = geometry->GetLayer(layerIndex);
            FbxText type(s->ReadStringField(fbx7::kType, ""));
            const int32_t k = s->ReadIntField(fbx7::kTypedIndex, 0);
            if (layer && k >= 0) {
                // Means that the type was recognised, not that an element was attached. An entry
                // whose position is out of range still ends the search through the other tables.
                bool placed = false;
                for (size_t r = 0; r < std::size(kKinds) && !placed; ++r) {
                    if (!(type == kKinds[r].record))
                        continue;
                    placed = true;
                    if (k < lists[r].GetCount() && lists[r][k]) {
                        // The file may refer to material 0 without having any material record. An
                        // element mapped as AllSame then takes the place. If at least one record
                        // was read, a bad position is left without an element.
                        layer->SetLayerElementOfType(lists[r][k], kKinds[r].kind, false);
                    } else if (kKinds[r].kind == LayerKind::Material && lists[r].GetCount() == 0 && k == 0) {
                        LayerElement* e = CreateLayerElementOfKind(LayerKind::Material, false, geometry, "");
                        if (e) {
                            e->SetMappingMode(LayerElement::AllSame);
                            layer->SetLayerElementOfType(e, LayerKind::Material, false);
                        }
                    }
                }
                if (!placed && type == kUserDataRecord) {
                    placed = true;
                    if (k < userData.GetCount() && userData[k])
                        layer->SetLayerElementOfType(userData[k], LayerKind::UserData, false);
                }
                for (int32_t c = 0; c < kChannelCount && !placed; ++c) {
                    if (type == kChannels[c].texture) {
                        placed = true;
                        // Texture entries have no list to pick from, so position 0 gets a new
                        // element mapped as AllSame and higher positions get nothing.
                        if (k == 0) {
                            LayerElement* e = CreateLayerElementOfKind(kFirstChannel + c, false, geometry, "");
                            if (e) {
                                e->SetMappingMode(LayerElement::AllSame);
                                layer->SetLayerElementOfType(e, kFirstChannel + c, false);
                            }
                        }
                    } else if (type == kChannels[c].uv) {
                        // The cast below also covers null list entries, as dynamic_cast of a null
                        // pointer gives null.
                        placed = true;
                        // As SetUVElement places it: a diffuse set also fills the UV kind's slot.
                        if (k < uvLists[c].GetCount())
                            if (auto* uv = dynamic_cast<LayerElementUV*>(uvLists[c][k]))
                                layer->SetUVElement(uv, kFirstChannel + c);
                    }
                }
            }
            s->LeaveBlock();
            s->EndField();
        }
        s->LeaveBlock();
        s->EndField();
    }
    return true;
}
