// Layer elements of a geometry ("LayerElementNormal", "LayerElementUV", ...) and the "Layer"
// records that place them into the geometry's layers. Elements are read first, kind by kind, into
// one list per kind (per channel for textures and UVs); a "TypedIndex" is a position in a list.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "object/object.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Decides which reader ReadElementBody uses and which array of the element is filled. Kinds that
// share a value share the whole path: normals, binormals and tangents all go through Vectors,
// three doubles per entry.
enum class Data { Material, Vectors, Colors, PolygonGroup, Smoothing, Bools, Doubles };

// One row drives the reading of one element kind. ReadLayers finds the records by kind, and
// ReadElementBody picks the branch by data. Only the Vectors and Colors branches use the index
// name, so a row with either of these needs one; the other rows can leave it null.
struct KindRow {
    int32_t kind;
    Data data;
    const char* values; // the data record
    const char* index;  // the index record, or null
    bool nameAlways;    // creases and holes read "Name" whatever the version
    bool keepReference; // the reference mode stays direct
};

// In reading order; user data is read between smoothing and visibility.
constexpr KindRow kKinds[] = {
    {LayerKind::Material, Data::Material, fbx6::kMaterials, nullptr, false, false},
    {LayerKind::Normal, Data::Vectors, fbx6::kNormals, fbx6::kNormalsIndex, false, false},
    {LayerKind::Binormal, Data::Vectors, fbx6::kBinormals, fbx6::kBinormalsIndex, false, false},
    {LayerKind::Tangent, Data::Vectors, fbx6::kTangents, fbx6::kTangentsIndex, false, false},
    {LayerKind::VertexColor, Data::Colors, fbx6::kColors, fbx6::kColorIndex, false, false},
    {LayerKind::PolygonGroup, Data::PolygonGroup, fbx6::kPolygonGroup, nullptr, false, false},
    {LayerKind::Smoothing, Data::Smoothing, fbx6::kSmoothing, nullptr, false, true},
    {LayerKind::Visibility, Data::Bools, fbx6::kVisibility, nullptr, false, false},
    {LayerKind::EdgeCrease, Data::Doubles, fbx6::kEdgeCrease, nullptr, true, true},
    {LayerKind::VertexCrease, Data::Doubles, fbx6::kVertexCrease, nullptr, true, true},
    {LayerKind::Hole, Data::Bools, fbx6::kHole, nullptr, true, true},
};
// Zero-based, so 7 is the Visibility row. A row added or removed above it must move this number
// too, or user data is read at another point of the sequence. A value past the last row would
// leave user data unread, as the test sits inside the loop over the rows.
constexpr size_t kUserDataSlot = 7; // user data is read before the row at this position
// Both ends of the range belong to it, hence the + 1. The texture and UV lists are indexed by
// channel minus FirstChannel.
constexpr int32_t kChannelCount = LayerKind::LastChannel - LayerKind::FirstChannel + 1;

template <class T>
using Values = std::vector<T, FbxHandlerAllocator<T>>;

// FBX 6 fields hold plain value lists: every value of the current field, read one at a time (the
// count is bounded by the parsed record).
template <class T, class Read>
Values<T> ReadValues(FbxFieldStream& s, Read read)
{
    Values<T> values;
    // Taken once before the loop, because each read uses up a value and would change the remaining
    // count.
    const int32_t n = s.RemainingValueCount();
    // A negative count cast to size_t would ask for an enormous reservation. With zero or less the
    // loop does not run either, and the result is empty.
    if (n > 0)
        values.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        values.push_back(read());
    return values;
}
Values<int32_t> ReadInts(FbxFieldStream& s) { return ReadValues<int32_t>(s, [&] { return s.ReadIntValue(); }); }
Values<double> ReadDoubles(FbxFieldStream& s) { return ReadValues<double>(s, [&] { return s.ReadDoubleValue(); }); }
Values<float> ReadFloats(FbxFieldStream& s) { return ReadValues<float>(s, [&] { return s.ReadFloatValue(); }); }
// Bools as 0 / 1 bytes (a vector of bool has no data()).
Values<unsigned char> ReadBools(FbxFieldStream& s)
{
    return ReadValues<unsigned char>(s, [&] { return static_cast<unsigned char>(s.ReadBoolValue() ? 1 : 0); });
}

// Counts are held as 64-bit here while the arrays take int32_t. Each assign helper asks this
// before it narrows the count.
bool FitsElementCount(int64_t n)
{
    return n >= 0 && n <= INT32_MAX;
}

// `count` entries of `components` doubles; the entry's remaining components become 0.
bool AssignDoubles(FbxLayerDataArray* array, const double* values, int64_t count, int32_t components)
{
    if (!array || !FitsElementCount(count))
        return false;
    // The element's width in doubles, taken from its byte size: 32 bytes give 4. It may be wider
    // than what the file stores per entry, so reading and writing advance by different strides.
    const int32_t elementDoubles = array->GetElementSize() / static_cast<int32_t>(sizeof(double));
    // An element narrower than the file's entry would lose components, so the whole assignment is
    // refused and the caller marks the failure.
    if (elementDoubles < components)
        return false;
    void* data = nullptr;
    // The array is sized here and handed back as raw storage. The loop below therefore writes
    // every double of each entry, including those the file has no value for.
    if (!array->AssignForOverwrite(static_cast<int32_t>(count), &data))
        return false;
    auto* out = static_cast<double*>(data);
    for (int64_t k = 0; k < count; ++k) {
        // k is 64-bit, so the offset is computed in 64 bits even when the product of count and
        // width passes the int32_t range.
        double* e = out + k * elementDoubles;
        // With components 3 and an element of 4 doubles, the values 1 2 3 4 5 6 become (1, 2, 3,
        // 0) and (4, 5, 6, 0).
        for (int32_t c = 0; c < elementDoubles; ++c)
            e[c] = c < components ? values[k * components + c] : 0.0;
    }
    return true;
}

bool AssignInts(FbxLayerDataArray* array, const int32_t* values, int64_t count)
{
    // The values go over as raw memory, so the element size must be exactly that of int32_t; no
    // conversion takes place.
    if (!array || !FitsElementCount(count) || array->GetElementSize() != static_cast<int32_t>(sizeof(int32_t)))
        return false;
    return array->AssignRaw(values, static_cast<int32_t>(count));
}

bool AssignBools(FbxLayerDataArray* array, const Values<unsigned char>& values)
{
    const int64_t count = int64_t(values.size());
    if (!array || !FitsElementCount(count) || array->GetElementSize() != static_cast<int32_t>(sizeof(bool)))
        return false;
    void* data = nullptr;
    if (!array->AssignForOverwrite(static_cast<int32_t>(count), &data))
        return false;
    // Each byte is turned into a real bool on its own, so the copy does not depend on how the
    // platform represents one.
    for (size_t i = 0; i < values.size(); ++i)
        static_cast<bool*>(data)[i] = values[i] != 0;
    return true;
}

// Values an element cannot take are lost: the record read last is where the read fails.
void KeptOrFail(FbxFieldStream& s, bool kept)
{
    if (!kept)
        s.MarkFailureHere(true);
}

// A missing field leaves the array as it was, and a field without values is no failure. Once
// FindField succeeds, EndField must follow on every path, or later lookups would start from inside
// this field.
void ReadIntsField(FbxFieldStream& s, const char* name, FbxLayerDataArray* array)
{
    if (!s.FindField(name))
        return;
    const Values<int32_t> values = ReadInts(s);
    KeptOrFail(s, values.empty() || AssignInts(array, values.data(), int64_t(values.size())));
    s.EndField();
}

void ReadDoublesField(FbxFieldStream& s, const char* name, FbxLayerDataArray* array, int32_t components)
{
    if (!s.FindField(name))
        return;
    const Values<double> values = ReadDoubles(s);
    // Only whole entries count: 7 values at 3 components give 2 entries and the seventh is dropped
    // without a failure. Fewer values than one entry give 0, which is treated like an empty field.
    const int64_t n = int64_t(values.size()) / components;
    KeptOrFail(s, n == 0 || AssignDoubles(array, values.data(), n, components));
    s.EndField();
}

// The comparison is exact, case included. An absent field arrives as an empty string and, like any
// unknown name, means Direct.
int32_t ReferenceMode(const char* name)
{
    if (std::strcmp(name, "Index") == 0)
        return LayerElement::Index;
    if (std::strcmp(name, "IndexToDirect") == 0)
        return LayerElement::IndexToDirect;
    return LayerElement::Direct;
}

// "Version", "Name", mapping and reference; answers the version and the reference read.
int32_t ReadElementHeader(FbxFieldStream& s, LayerElement* e, bool nameAlways, bool keepReference, int32_t& reference)
{
    const int32_t version = s.ReadIntField(fbx6::kVersion, 0);
    if (version > 100 || nameAlways)
        e->SetName(FbxObject::StripNamePrefixCStr(FbxText(s.ReadStringField(fbx6::kName, "")).CStr()));
    e->SetMappingMode(
        Fbx6FileReader::ParseMappingMode(FbxText(s.ReadStringField(fbx6::kMappingInformationType, "")).CStr()));
    // Handed back even when the element's own mode is left alone, so that the caller can decide
    // from the file's wording whether an index record is to be read.
    reference = ReferenceMode(FbxText(s.ReadStringField(fbx6::kReferenceInformationType, "")).CStr());
    if (!keepReference)
        e->SetReferenceMode(reference);
    return version;
}

void ReadElementBody(FbxFieldStream& s, const KindRow& row, LayerElement* e)
{
    int32_t reference = 0;
    const int32_t version = ReadElementHeader(s, e, row.nameAlways, row.keepReference, reference);
    const bool indexed = reference == LayerElement::Index || reference == LayerElement::IndexToDirect;
    switch (row.data) {
    case Data::Material:
    // The values of these kinds are themselves indices, so they go into the index array and the
    // direct array is not touched.
    case Data::PolygonGroup: ReadIntsField(s, row.values, e->GetIndexArray()); break;
    case Data::Vectors:
        ReadDoublesField(s, row.values, e->GetDirectArray(), 3);
        // Vectors take the index record under both "Index" and "IndexToDirect"; colours, below,
        // take it only under "IndexToDirect".
        if (indexed)
            ReadIntsField(s, row.index, e->GetIndexArray());
        break;
    case Data::Colors:
        ReadDoublesField(s, row.values, e->GetDirectArray(), 4);
        if (reference == LayerElement::IndexToDirect)
            ReadIntsField(s, row.index, e->GetIndexArray());
        break;
    case Data::Smoothing:
        // From version 102 on the values are read as full integers. The version comes from the
        // element's own header, so records of both sorts can occur in one geometry.
        if (version >= 102) {
            ReadIntsField(s, row.values, e->GetDirectArray());
        } else if (s.FindField(row.values)) {
            // Older files store flags: kept as 0 or 1.
            const Values<unsigned char> flags = ReadBools(s);
            // The bytes are widened first, because AssignInts takes int32_t values and accepts
            // only arrays with elements of that size.
            const Values<int32_t> ints(flags.begin(), flags.end());
            KeptOrFail(s, ints.empty() || AssignInts(e->GetDirectArray(), ints.data(), int64_t(ints.size())));
            s.EndField();
        }
        break;
    case Data::Bools:
        if (s.FindField(row.values)) {
            const Values<unsigned char> flags = ReadBools(s);
            KeptOrFail(s, flags.empty() || AssignBools(e->GetDirectArray(), flags));
            s.EndField();
        }
        break;
    case Data::Doubles: ReadDoublesField(s, row.values, e->GetDirectArray(), 1); break;
    }
}

void ReadUVBody(FbxFieldStream& s, LayerElement* e)
{
    int32_t reference = 0;
    ReadElementHeader(s, e, false, false, reference);
    // Two doubles per entry. A count that is odd loses its last value, as ReadDoublesField keeps
    // whole entries only.
    ReadDoublesField(s, fbx6::kUV, e->GetDirectArray(), 2);
    if (reference == LayerElement::IndexToDirect)
        ReadIntsField(s, fbx6::kUVIndex, e->GetIndexArray());
}

// True when "TextureId" gave at least one value.
bool ReadTextureBody(FbxFieldStream& s, LayerElementTexture* e)
{
    int32_t reference = 0;
    ReadElementHeader(s, e, false, false, reference);
    e->SetBlendMode(Fbx6FileReader::ParseBlendMode(FbxText(s.ReadStringField(fbx6::kBlendMode, "")).CStr()));
    // A missing alpha reads as 0, not 1. Values outside the range are pulled to its ends, so 1.5
    // becomes 1.
    e->SetAlpha(std::clamp(s.ReadDoubleField(fbx6::kTextureAlpha, 0.0), 0.0, 1.0));
    // The header, blend mode and alpha are already set at this point, but false makes ReadLayers
    // leave the element out of the channel's list.
    if (!s.FindField(fbx6::kTextureId))
        return false;
    const Values<int32_t> ids = ReadInts(s);
    // Under a direct reference the ids are not stored, yet their presence still makes the result
    // true and the element is listed.
    if (!ids.empty() && (reference == LayerElement::Index || reference == LayerElement::IndexToDirect))
        KeptOrFail(s, AssignInts(e->GetIndexArray(), ids.data(), int64_t(ids.size())));
    s.EndField();
    return !ids.empty();
}

// One "LayerElementUserData" record (inside its block): the arrays are listed first, so that
// the element is made with their data types; then their values are read. Null when an array's
// type holds no numbers.
LayerElement* ReadUserDataBody(FbxFieldStream& s, FbxGeometryBase* geometry)
{
    const int32_t id = s.ReadIntField(fbx6::kUserDataId, 0);
    FbxDynArray<FbxPropertyType> types;
    FbxDynArray<FbxText> names;
    bool usable = true;
    // First pass: only names and types are gathered. The loop runs through all the arrays even
    // after an unusable type, so the stream ends up past the last one either way.
    while (s.FindField(fbx6::kUserDataArray)) {
        if (s.EnterBlock()) {
            names.Add(FbxText(s.ReadStringField(fbx6::kUserDataName, "")));
            const FbxPropertyType& type =
                FbxSdkManager::FindDataType(FbxText(s.ReadStringField(fbx6::kUserDataType, "")).CStr());
            const FbxValueType code = type.GetTypeCode();
            usable = usable && (code == FbxValueType::Bool || code == FbxValueType::Integer ||
                                code == FbxValueType::Float || code == FbxValueType::Number);
            types.Add(type);
            s.LeaveBlock();
        }
        s.EndField();
    }
    // Decided before Create, so a refused record makes no element for the geometry.
    if (!usable)
        return nullptr;
    // These pointers lead into the texts held by names, so names must stay unchanged and alive
    // until Create has returned.
    FbxDynArray<const char*> arrayNames;
    for (int32_t j = 0; j < names.GetCount(); ++j)
        arrayNames.Add(names[j].CStr());
    auto* e = LayerElementUserData::Create(geometry, "", id, types, arrayNames);
    if (!e)
        return nullptr;
    int32_t reference = 0;
    ReadElementHeader(s, e, false, false, reference);

    // The first pass has moved beyond the arrays. Without going back to the start of the block,
    // the second pass would find none of them.
    s.RewindBlock();
    // The same arrays again in the same order, so that j picks the type noted in the first pass
    // and the matching column. The type count also bounds j.
    for (int32_t j = 0; j < types.GetCount() && s.FindField(fbx6::kUserDataArray); ++j) {
        if (s.EnterBlock()) {
            FbxLayerDataArray* column = e->GetFieldArray(j);
            int64_t n = 0;
            if (s.FindField(fbx6::kUserData)) {
                // Stays false until a branch shows that the values were taken or that there were
                // none. It is passed on before EndField, while the data field is still the current
                // one.
                bool kept = false;
                switch (types[j].GetTypeCode()) {
                case FbxValueType::Bool: {
                    const Values<unsigned char> v = ReadBools(s);
                    n = int64_t(v.size());
                    kept = n == 0 || AssignBools(column, v);
                    break;
                }
                case FbxValueType::Integer: {
                    const Values<int32_t> v = ReadInts(s);
                    n = int64_t(v.size());
                    kept = n == 0 || AssignInts(column, v.data(), n);
                    break;
                }
                case FbxValueType::Float: {
                    const Values<float> v = ReadFloats(s);
                    n = int64_t(v.size());
                    kept = n == 0 || (column && FitsElementCount(n) &&
                                      column->GetElementSize() == int32_t(sizeof(float)) &&
                                      column->AssignRaw(v.data(), static_cast<int32_t>(n)));
                    break;
                }
                // Only Number can arrive here: the first pass let just four types through, and the
                // other three have cases of their own.
                default: {
                    const Values<double> v = ReadDoubles(s);
                    n = int64_t(v.size());
                    kept = n == 0 || AssignDoubles(column, v.data(), n, 1);
                    break;
                }
                }
                KeptOrFail(s, kept);
                s.EndField();
            }
            // Every array takes the length of the last one read.
            e->ResizeAllDirectArrays(FitsElementCount(n) ? static_cast<int32_t>(n) : 0);
            s.LeaveBlock();
        }
        s.EndField();
    }
    if (reference == LayerElement::IndexToDirect)
        ReadIntsField(s, fbx6::kUserDataIndex, e->GetIndexArray());
    return e;
}

// A new element of the kind standing for "the same value everywhere", for layers that name a
// material or texture the file has no record for.
LayerElement* AllSameElement(int32_t kind, FbxGeometryBase* geometry)
{
    // The second argument chooses between texture and UV elements for a channel kind; false gives
    // the texture one. The element has no values read into it, and null is passed on if none could
    // be made.
    LayerElement* e = CreateLayerElementOfKind(kind, false, geometry, "");
    if (e) {
        e->SetMappingMode(LayerElement::AllSame);
        e->SetReferenceMode(LayerElement::Direct);
    }
    return e;
}

} // namespace

// The result is the name's position plus one, so "ByPolygon" gives 3, and 0 stands for null or an
// unknown name. It goes straight into SetMappingMode, so the order of the names must follow the
// mapping mode values.
int32_t Fbx6FileReader::ParseMappingMode(const char* name)
{
    static const char* const kNames[] = {"ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i)
        if (name && std::strcmp(name, kNames[i]) == 0)
            return i + 1;
    return 0;
}

int32_t Fbx6FileReader::ParseBlendMode(const char* name)
{
    // The answer for null and for a name that matches none of the 32 modes.
    constexpr int32_t kNormal = 5;
    if (!name)
        return kNormal;
    // The writer's names, some with a trailing tab; the name without it is accepted too.
    for (int32_t mode = 0; mode < 32; ++mode) {
        const char* known = BlendModeName(mode);
        const size_t length = std::strlen(known);
        // The length without a trailing tab. For a known name of "X" plus a tab, length is 2 and
        // core is 1, so the name matches with or without the tab. Comparing the full length of the
        // name with core keeps a longer one such as "Xy" from matching on its beginning.
        const size_t core = length > 0 && known[length - 1] == '\t' ? length - 1 : length;
        if (std::strcmp(name, known) == 0 || (std::strlen(name) == core && std::strncmp(name, known, core) == 0))
            return mode;
    }
    return kNormal;
}

// Values that could not be kept are marked on the stream; the return value is true in every case,
// also when there is no geometry or stream and nothing is read.
bool Fbx6FileReader::ReadLayers(FbxGeometryBase* geometry)
{
    FbxFieldStream* s = Stream();
    if (!geometry || !s)
        return true;
    // Indexed by the row's position in kKinds, not by the kind's number. The placing loop further
    // down walks the same table, so both sides agree.
    FbxDynArray<LayerElement*> lists[std::size(kKinds)];
    FbxDynArray<LayerElement*> userData;
    FbxDynArray<LayerElement*> textures[kChannelCount];
    FbxDynArray<LayerElement*> uvs[kChannelCount];

    // Called once, when the loop over the kinds reaches kUserDataSlot. A record whose body gives
    // null is not listed, so later user data elements move up one position.
    auto readUserData = [&] {
        while (s->FindField(Layer::KindToken(LayerKind::UserData))) {
            (void)s->ReadIntValue();
            if (s->EnterBlock()) {
                if (LayerElement* e = ReadUserDataBody(*s, geometry))
                    userData.Add(e);
                s->LeaveBlock();
            }
            s->EndField();
        }
    };
    for (size_t r = 0; r < std::size(kKinds); ++r) {
        if (r == kUserDataSlot)
            readUserData();
        const KindRow& row = kKinds[r];
        // The number ahead of the block is read and dropped. Positions follow the order of the
        // records: two normal records numbered 5 and 9 are found by typed index 0 and 1.
        while (s->FindField(Layer::KindToken(row.kind))) {
            (void)s->ReadIntValue();
            LayerElement* e = CreateLayerElementOfKind(row.kind, false, geometry, "");
            if (e && s->EnterBlock()) {
                ReadElementBody(*s, row, e);
                s->LeaveBlock();
            }
            s->EndField();
            // Listed even when the record has no block, so an empty element still holds its
            // position and the typed indices after it keep their meaning.
            if (e)
                lists[r].Add(e);
        }
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const int32_t channel = LayerKind::FirstChannel + c;
        while (s->FindField(Layer::TextureToken(channel))) {
            (void)s->ReadIntValue();
            // The cast relies on the false argument: for a channel kind it asks for the texture
            // element, and true, as used for the UVs below, for the UV element.
            auto* e = static_cast<LayerElementTexture*>(CreateLayerElementOfKind(channel, false, geometry, ""));
            bool listed = false;
            if (e && s->EnterBlock()) {
                listed = ReadTextureBody(*s, e);
                s->LeaveBlock();
            }
            s->EndField();
            // Textures without ids take no position. If the second of three records has none, the
            // third is found by typed index 1.
            if (listed)
                textures[c].Add(e);
        }
        while (s->FindField(Layer::UVToken(channel))) {
            (void)s->ReadIntValue();
            LayerElement* e = CreateLayerElementOfKind(channel, true, geometry, "");
            if (e && s->EnterBlock()) {
                ReadUVBody(*s, e);
                s->LeaveBlock();
            }
            s->EndField();
            if (e)
                uvs[c].Add(e);
        }
    }

    // Past the end of the list the answer is null. A negative position is not handled here; the
    // caller tests k >= 0 first.
    auto entry = [](FbxDynArray<LayerElement*>& list, int32_t k) {
        return k < list.GetCount() ? list[k] : nullptr;
    };
    while (s->FindField(fbx6::kLayer)) {
        const int32_t layerIndex = s->ReadIntValue();
        // A record without a block has nothing to place, but its field still has to be ended
        // before the next search.
        if (!s->EnterBlock()) {
            s->EndField();
            continue;
        }
        while (s->FindField(fbx6::kLayerElement)) {
            if (!s->EnterBlock()) {
                s->EndField();
                continue;
            }
            // One new layer per listing at most, whatever the number says.
            if (!geometry->GetLayer(layerIndex))
                geometry->CreateLayer();
            // Looked up again because the layer may just have been made. One new layer need not
            // reach the number asked for, so this can still be null and the listing is then passed
            // over.
            Layer* layer = geometry->GetLayer(layerIndex);
            const FbxText type(s->ReadStringField(fbx6::kType, ""));
            // A listing without a typed index means the first element of its kind.
            const int32_t k = s->ReadIntField(fbx6::kTypedIndex, 0);
            if (layer && k >= 0) {
                // Set as soon as a type name matches, even if no element is found at the position,
                // so the later searches are skipped for this listing.
                bool placed = false;
                for (size_t r = 0; r < std::size(kKinds) && !placed; ++r) {
                    const int32_t kind = kKinds[r].kind;
                    if (!(type == Layer::KindToken(kind)))
                        continue;
                    placed = true;
                    LayerElement* e = entry(lists[r], k);
                    // Only when the file had no material record at all and position 0 is asked
                    // for. With one record and position 1, nothing is placed. The new element is
                    // not added to the list, so a further layer with the same listing gets one of
                    // its own.
                    if (!e && kind == LayerKind::Material && lists[r].GetCount() == 0 && k == 0)
                        e = AllSameElement(kind, geometry);
                    if (e)
                        layer->SetLayerElementOfType(e, kind, false);
                }
                // User data has no row in kKinds and a list of its own, hence the separate test.
                if (!placed && type == Layer::KindToken(LayerKind::UserData)) {
                    placed = true;
                    if (LayerElement* e = entry(userData, k))
                        layer->SetLayerElementOfType(e, LayerKind::UserData, false);
                }
                for (int32_t c = 0; c < kChannelCount && !placed; ++c) {
                    const int32_t channel = LayerKind::FirstChannel + c;
                    if (type == Layer::TextureToken(channel)) {
                        placed = true;
                        LayerElement* e = entry(textures[c], k);
                        // The same rule as for materials, held per channel: a texture record in
                        // another channel does not count.
                        if (!e && textures[c].GetCount() == 0 && k == 0)
                            e = AllSameElement(channel, geometry);
                        if (e)
                            layer->SetLayerElementOfType(e, channel, false);
                    } else if (type == Layer::UVToken(channel)) {
                        // Unlike textures, a missing UV set is not replaced: the cast of a null
                        // entry gives null and the layer stays as it is.
                        placed = true;
                        // As SetUVElement places it: a diffuse set also fills the UV kind's slot.
                        if (auto* uv = dynamic_cast<LayerElementUV*>(entry(uvs[c], k)))
                            layer->SetUVElement(uv, channel);
                    }
                }
            }
            // The block is left before its field is ended, the reverse of how they were opened.
            // The search for the next listing then goes on in the layer's block.
            s->LeaveBlock();
            s->EndField();
        }
        s->LeaveBlock();
        s->EndField();
    }
    return true;
}
