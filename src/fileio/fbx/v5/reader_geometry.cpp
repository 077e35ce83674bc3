// FBX 5 geometry: meshes, NURBS and patches, in both layouts. In the version-5 layout layer 0
// and the texture layers are rebuilt from the older fields ("Normals", "MaterialAssignation",
// "GeometryUVInfo", "GeometryLayer" ...); the layer layout of 5.8 files has layer elements as
// in FBX 6. Texture ids are positions in the reader's texture list, which only the textures of
// the current model fill: an id outside it names nothing and never sizes an array.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/geometry_fields.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/memory.h"
#include "manager/status.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_phong.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Both message texts go to FbxReadSurfaceGrid from ReadNurbs; the wording is what ends up with
// whoever reads the status, so it is not free text to reword casually.
constexpr char kBadNurbForm[] = "Type of nurb unknown";
constexpr char kBadWeight[] = "Weight must be greater than 0 (invalid data)";

// Holds a whole field before anything is stored in the geometry, so the number of values is known
// before an array is resized or a mapping is chosen.
template <class T>
using Values = std::vector<T, FbxHandlerAllocator<T>>;

// Every value of the current field (bounded by the parsed record).
Values<int32_t> ReadInts(FbxFieldStream& s)
{
    Values<int32_t> values;
    // The count is taken once, before the loop, because it tells what is still unread and the loop
    // consumes values. The n > 0 test keeps a negative count from turning into a huge size_t in
    // reserve.
    const int32_t n = s.RemainingValueCount();
    if (n > 0)
        values.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        values.push_back(s.ReadIntValue());
    return values;
}

// Returns a flat list in file order; callers group it in twos, threes or fours by integer
// division, so an incomplete group at the end is dropped. Ten values read as points give 10 / 3 =
// 3 points and the tenth value is ignored.
Values<double> ReadDoubles(FbxFieldStream& s)
{
    Values<double> values;
    const int32_t n = s.RemainingValueCount();
    if (n > 0)
        values.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        values.push_back(s.ReadDoubleValue());
    return values;
}

// The whole index array replaced by values.
bool AssignIndexes(FbxLayerDataArray* array, const int32_t* values, size_t count)
{
    // AssignRaw takes a 32-bit count, so a longer list is refused here rather than cut short or
    // made negative by the cast below.
    if (!array || count > size_t(INT32_MAX))
        return false;
    return array->AssignRaw(values, static_cast<int32_t>(count));
}

// Gives the array exactly count entries, all equal to value; a count of 0 just empties it. False
// means that the array is missing, the count is negative or the resize failed.
bool FillIndexes(FbxLayerDataArray* array, int32_t count, int32_t value)
{
    if (!array || count < 0 || !array->Resize(count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        (void)array->SetAt(i, &value, FbxValueType::Integer);
    return true;
}

// Layer 0 is created on demand, so callers need not care whether an earlier step already made one.
// They must still expect null, which is the result when creation fails.
Layer* Layer0(FbxGeometryBase* geometry)
{
    if (geometry->GetLayerCount() == 0 && geometry->CreateLayer() < 0)
        return nullptr;
    return geometry->GetLayer(0);
}

// Finds the element or creates it, so asking twice gives the same element. A null layer is passed
// through as null, which lets callers nest this around Layer0 and test one result. The isUV flag
// matters because the texture element and its UV element share the kind Diffuse.
LayerElement* ElementOf(Layer* layer, int32_t kind, bool isUV = false)
{
    if (!layer)
        return nullptr;
    if (LayerElement* e = layer->GetLayerElementOfType(kind, isUV))
        return e;
    return layer->CreateLayerElementOfType(kind, isUV);
}

int32_t IntAt(FbxLayerDataArray* array, int32_t i)
{
    // Starts at 0 because the result of GetAt is ignored: if nothing is stored, the caller gets 0
    // and not an uninitialised value.
    int32_t v = 0;
    (void)array->GetAt(i, &v, FbxValueType::Integer);
    return v;
}

bool HasReference(FbxLayerDataArray* array, const void* object)
{
    // A Reference value is the pointer itself, so the address of the pointer is passed. The
    // comparison is by object identity, not by content.
    return array->Find(&object, FbxValueType::Reference) >= 0;
}

// Returns the position of the new entry, which callers store as an index; a negative result means
// that nothing was added.
int32_t AddReference(FbxLayerDataArray* array, const void* object)
{
    return array->Add(&object, FbxValueType::Reference);
}

bool SetVec4(FbxLayerDataArray* array, int32_t i, double x, double y, double z, double w)
{
    // Normals pass 0 as the fourth component and vertex colours pass the fourth value of each
    // colour, so both share the Vector4 form.
    FbxDouble4 v;
    v.data[0] = x;
    v.data[1] = y;
    v.data[2] = z;
    v.data[3] = w;
    return array->SetAt(i, &v, FbxValueType::Vector4);
}

// Texture index entries that name no entry of their direct array point nowhere (-1).
void DropDanglingTextureIndexes(FbxGeometryBase* geometry)
{
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        LayerElementTexture* e = geometry->GetLayer(l)->GetTextureElement(LayerKind::Diffuse);
        if (!e || !e->GetIndexArray() || !e->GetDirectArray())
            continue;
        FbxLayerDataArray* index = e->GetIndexArray();
        const int32_t direct = e->GetDirectArray()->GetCount();
        for (int32_t i = 0, n = index->GetCount(); i < n; ++i) {
            const int32_t v = IntAt(index, i);
            // -1 is already the mark for no texture and stays. With three direct entries, 0 to 2
            // are kept, while 3 and -5 both become -1.
            if (v < -1 || v >= direct) {
                const int32_t none = -1;
                (void)index->SetAt(i, &none, FbxValueType::Integer);
            }
        }
    }
}

} // namespace

// ---- Meshes -------------------------------------------------------------------------------------

bool Fbx5FileReader::ReadMesh(FbxMesh* mesh)
{
    // Points and polygons are read first because the later steps size and check their arrays by
    // those counts. The layer layout then takes its own short path; the version-5 layout fills
    // layer 0 step by step, where later fields replace defaults set by earlier ones, so the order
    // of the steps matters.
    FbxFieldStream* s = stream_;
    // A file without this field counts as version 0 and therefore gets the completion of the
    // direct arrays near the end of this method.
    const int32_t geometryVersion = s->ReadIntField(fbx6::kGeometryVersion, 0);
    FbxReadMeshPoints(*s, mesh, 1.0, GetStatus());
    // Results of the individual steps are mostly ignored; what stops the mesh is the status
    // InvalidFile, tested after each step. Any other status lets reading go on with what could be
    // used.
    auto corrupted = [this] { return GetStatus().Code() == FbxReturnStatus::InvalidFile; };

    if (!s->IsVersion5Layout()) {
        (void)ReadLayers(mesh);
        if (corrupted())
            return false;
        (void)ReadSkinLinks(mesh);
        if (corrupted())
            return false;
        (void)ReadShapes(mesh);
        return !corrupted();
    }

    Layer* layer0 = Layer0(mesh);
    if (!layer0)
        return false;
    // Both counts are the reference for everything below: they decide mapping modes, sizes of
    // index arrays and whether a field fits the mesh.
    const int32_t pointCount = mesh->GetControlPointsCount();
    const int32_t polygonCount = mesh->GetPolygonCount();

    // Normals: by control point when there is one per point, else by polygon vertex.
    if (s->FindField(fbx6::kNormals)) {
        const Values<double> values = ReadDoubles(*s);
        s->EndField();
        // Three values make one normal. For a cube with 8 points and 24 polygon corners, 24 values
        // give 8 normals, mapped by control point, while 72 values give 24, mapped by polygon
        // vertex.
        const int32_t n = static_cast<int32_t>(values.size() / 3);
        auto* normals = static_cast<LayerElementNormal*>(ElementOf(layer0, LayerKind::Normal));
        if (normals && normals->GetDirectArray() && normals->GetDirectArray()->Resize(n)) {
            normals->SetReferenceMode(LayerElement::Direct);
            normals->SetMappingMode(n == pointCount ? LayerElement::ByControlPoint : LayerElement::ByPolygonVertex);
            // Direct mode uses no indexes, so entries left in an element that already existed are
            // removed.
            if (normals->GetIndexArray())
                (void)normals->GetIndexArray()->Clear();
            for (int32_t i = 0; i < n; ++i)
                (void)SetVec4(normals->GetDirectArray(), i, values[3 * size_t(i)], values[3 * size_t(i) + 1],
                              values[3 * size_t(i) + 2], 0.0);
        }
    }
    if (corrupted())
        return false;

    // Polygon groups: one value per polygon, else every polygon in group 0.
    {
        Values<int32_t> groups;
        if (s->FindField(fbx6::kPolygonGroup)) {
            groups = ReadInts(*s);
            s->EndField();
        }
        // The group is kept in two places, the layer element and the polygon records, and both
        // must agree. GetPolygons hands out read-only records, hence the cast.
        auto* records = const_cast<FbxMesh::PolygonRecord*>(mesh->GetPolygons());
        // A field with too few or too many values is dropped as a whole: no element is made for it
        // and each polygon falls back to group 0.
        if (groups.size() == size_t(polygonCount) && polygonCount > 0) {
            LayerElement* e = ElementOf(layer0, LayerKind::PolygonGroup);
            if (e) {
                e->SetMappingMode(LayerElement::ByPolygon);
                // In Index mode the entry is the group number itself, not a position in a direct
                // array, so the values are copied unchanged.
                e->SetReferenceMode(LayerElement::Index);
                (void)AssignIndexes(e->GetIndexArray(), groups.data(), groups.size());
            }
            for (int32_t p = 0; p < polygonCount; ++p)
                records[p].group = groups[size_t(p)];
        } else {
            for (int32_t p = 0; p < polygonCount; ++p)
                records[p].group = 0;
        }
    }

    // Vertex colours, kept only when they fit the mesh.
    if (s->FindField(fbx5::kVertexColorInfo)) {
        if (s->EnterBlock()) {
            LayerElement* colors = ElementOf(layer0, LayerKind::VertexColor);
            const FbxText mapping(s->ReadStringFieldText(fbx6::kMappingInformationType, ""));
            Values<double> values;
            Values<int32_t> indexes;
            bool hasIndexes = false;
            if (s->FindField(fbx6::kColors)) {
                values = ReadDoubles(*s);
                s->EndField();
            }
            if (s->FindField(fbx6::kColorIndex)) {
                indexes = ReadInts(*s);
                hasIndexes = true;
                s->EndField();
            }
            const size_t colorCount = values.size() / 4;
            // What must match the mesh is the number of mapped entries: the indexes if the field
            // is present, else the colours. On a mesh of 4 points mapped by vertex, 8 values (2
            // colours) with indexes 0, 1, 1, 0 give counted = 4 and fit; without the indexes,
            // counted is 2 and they do not.
            const size_t counted = hasIndexes ? indexes.size() : colorCount;
            bool fits = colorCount > 0;
            int32_t mappingMode = LayerElement::NoMappingInformation;
            if (mapping == fbx5::kByVertice) {
                // An unknown or absent mapping text ends in the last branch and rejects the
                // colours, since there is then no count to check them against.
                mappingMode = LayerElement::ByControlPoint;
                fits = fits && counted == size_t(pointCount);
            } else if (mapping == fbx5::kByPolygonVertex) {
                mappingMode = LayerElement::ByPolygonVertex;
                fits = fits && counted == size_t(mesh->GetPolygonVertexCount());
            } else {
                fits = false;
            }
            // One index outside the colours rejects the whole set. The fits test in the loop
            // condition stops at the first bad entry and skips the loop if the counts already
            // failed.
            for (size_t i = 0; fits && i < indexes.size(); ++i)
                fits = indexes[i] >= 0 && size_t(indexes[i]) < colorCount;
            // Both arrays are emptied before the result of the checks is used, so rejected colours
            // never leave a partly filled element behind.
            if (colors && colors->GetDirectArray() && colors->GetIndexArray()) {
                (void)colors->GetDirectArray()->Clear();
                (void)colors->GetIndexArray()->Clear();
                if (fits && colors->GetDirectArray()->Resize(static_cast<int32_t>(colorCount))) {
                    colors->SetMappingMode(mappingMode);
                    colors->SetReferenceMode(hasIndexes ? LayerElement::IndexToDirect : LayerElement::Direct);
                    for (size_t i = 0; i < colorCount; ++i)
                        (void)SetVec4(colors->GetDirectArray(), int32_t(i), values[4 * i], values[4 * i + 1],
                                      values[4 * i + 2], values[4 * i + 3]);
                    if (hasIndexes)
                        (void)AssignIndexes(colors->GetIndexArray(), indexes.data(), indexes.size());
                }
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (corrupted())
        return false;

    (void)ReadGeometryContents(mesh);
    if (corrupted())
        return false;
    layer0 = mesh->GetLayer(0);

    // Layer 0's material and texture mappings.
    {
        // This only sets up the mapping and fills the indexes with 0, the first material; a
        // "Materials" field below replaces them. A text that matches none of the three leaves
        // mapping at -1, and then no material element is made here.
        const FbxText assignation(s->ReadStringFieldText(fbx5::kMaterialAssignation, ""));
        int32_t mapping = -1, count = 0;
        if (assignation == fbx5::kByVertice)
            mapping = LayerElement::ByControlPoint, count = pointCount;
        else if (assignation == fbx5::kByPolygon)
            mapping = LayerElement::ByPolygon, count = polygonCount;
        else if (assignation == fbx5::kAllSame)
            mapping = LayerElement::AllSame, count = 1;
        if (mapping >= 0 && !(mapping == LayerElement::ByControlPoint && pointCount == 0)) {
            if (LayerElement* e = ElementOf(layer0, LayerKind::Material)) {
                e->SetMappingMode(mapping);
                e->SetReferenceMode(LayerElement::IndexToDirect);
                (void)FillIndexes(e->GetIndexArray(), count, 0);
            }
        }
        const FbxText textureMode(s->ReadStringFieldText(fbx5::kTextureMode, ""));
        // The texture list is filled while the contents are read, so this has to come after them.
        // Anything but "by polygon" becomes all-same with a single index.
        if (textures_.GetCount() > 0) {
            if (LayerElement* e = ElementOf(layer0, LayerKind::Diffuse)) {
                e->SetReferenceMode(LayerElement::IndexToDirect);
                const bool byPolygon = textureMode == fbx5::kByPolygon;
                e->SetMappingMode(byPolygon ? LayerElement::ByPolygon : LayerElement::AllSame);
                (void)FillIndexes(e->GetIndexArray(), byPolygon ? polygonCount : 1, 0);
            }
        }
    }
    if (corrupted())
        return false;

    if (s->FindField(fbx6::kMaterials)) {
        const Values<int32_t> values = ReadInts(*s);
        s->EndField();
        // Must be asked before ElementOf, which creates the element when it is missing. An element
        // made only now had no assignation to give it a mapping, so it is set to Direct and the
        // values below are not stored in it.
        const bool existed = layer0->GetMaterialElement() != nullptr;
        LayerElement* e = ElementOf(layer0, LayerKind::Material);
        if (e && !existed)
            e->SetReferenceMode(LayerElement::Direct);
        if (e && e->GetReferenceMode() != LayerElement::Direct)
            (void)AssignIndexes(e->GetIndexArray(), values.data(), values.size());
        // An indexed element without a single material has nothing its indexes could point to, so
        // it is removed. It is detached first and released second, so that the layer never holds a
        // released element.
        if (e && e->GetReferenceMode() == LayerElement::IndexToDirect && e->GetDirectArray() &&
            e->GetDirectArray()->GetCount() == 0) {
            layer0->SetMaterialElement(nullptr);
            e->Release();
        }
    }
    if (corrupted())
        return false;

    // The ids are stored as they stand, without a range check; DropDanglingTextureIndexes at the
    // end of the method turns those that name no direct entry into -1.
    if (s->FindField(fbx6::kTextureId)) {
        const Values<int32_t> values = ReadInts(*s);
        s->EndField();
        if (LayerElement* e = ElementOf(layer0, LayerKind::Diffuse))
            (void)AssignIndexes(e->GetIndexArray(), values.data(), values.size());
    } else if (LayerElementTexture* e = layer0->GetTextureElement(LayerKind::Diffuse)) {
        const int32_t n = e->GetDirectArray() ? e->GetDirectArray()->GetCount() : 0;
        if (n > 0) {
            const int32_t last = n - 1;
            (void)e->GetIndexArray()->Add(&last, FbxValueType::Integer);
        }
    }
    if (corrupted())
        return false;

    // UVs come with textures; a "GeometryUVInfo" that names a mapping brings its UVs even when
    // the file holds no texture records (they would be lost otherwise).
    bool uvMapping = false;
    // This is only a look ahead at the mapping. The block is rewound instead of the field being
    // ended, so that the search for the same field below finds it again.
    if (s->FindFieldInstance(fbx5::kGeometryUVInfo, 0)) {
        if (s->EnterBlock()) {
            const FbxText mapping(s->ReadStringFieldText(fbx6::kMappingInformationType, ""));
            uvMapping = mapping == fbx5::kByVertice || mapping == fbx5::kByPolygon;
            s->LeaveBlock();
        }
        s->RewindBlock();
    }
    if (textures_.GetCount() > 0 || uvMapping) {
        // Without a "GeometryUVInfo" block the three readers search for their fields where the
        // stream stands now, in the block of the mesh itself.
        const bool block = s->FindField(fbx5::kGeometryUVInfo) && s->EnterBlock();
        // The order is fixed: the mapping mode set here decides how many pairs ReadTextureUV keeps
        // and whether ReadTextureUVIndex does anything, and the latter may number the pairs that
        // ReadTextureUV stored.
        ReadUVMapping(mesh);
        ReadTextureUV(mesh);
        ReadTextureUVIndex(mesh);
        if (block) {
            s->LeaveBlock();
            s->EndField();
        }
    }
    if (corrupted())
        return false;
    // Completion must come before the dangling indexes are dropped: an index that is past the
    // direct array now may name a texture once the array has grown, and would be lost if it became
    // -1 first.
    if (geometryVersion <= 123)
        CompleteTextureDirectArrays(mesh);
    DropDanglingTextureIndexes(mesh);
    return !corrupted();
}

// Sets the modes only; the pairs and indexes follow in the next two methods. "By polygon" in the
// file becomes one UV per polygon corner with indexes, not one UV per polygon. Any other text, the
// empty default included, becomes all-same without indexes.
void Fbx5FileReader::ReadUVMapping(FbxGeometry* geometry)
{
    const FbxText mapping(stream_->ReadStringFieldText(fbx6::kMappingInformationType, ""));
    LayerElement* uv = ElementOf(Layer0(geometry), LayerKind::Diffuse, true);
    if (!uv)
        return;
    if (mapping == fbx5::kByVertice) {
        uv->SetMappingMode(LayerElement::ByControlPoint);
        uv->SetReferenceMode(LayerElement::Direct);
    } else if (mapping == fbx5::kByPolygon) {
        uv->SetMappingMode(LayerElement::ByPolygonVertex);
        uv->SetReferenceMode(LayerElement::IndexToDirect);
    } else {
        uv->SetMappingMode(LayerElement::AllSame);
        uv->SetReferenceMode(LayerElement::Direct);
    }
}

void Fbx5FileReader::ReadTextureUV(FbxGeometry* geometry)
{
    FbxFieldStream* s = stream_;
    // The same pairs may stand under either of two field names; the second is searched for only
    // when the first is absent.
    const bool found = s->FindField(fbx5::kTextureUV) || s->FindField(fbx5::kTexturePUV);
    if (!found)
        return;
    const Values<double> values = ReadDoubles(*s);
    s->EndField();
    LayerElement* uv = ElementOf(Layer0(geometry), LayerKind::Diffuse, true);
    if (!uv || !uv->GetDirectArray())
        return;
    // Never more pairs than the field holds.
    size_t n = uv->GetMappingMode() == LayerElement::ByPolygonVertex ? values.size() / 2
                                                                       : size_t(geometry->GetControlPointsCount());
    n = std::min(n, values.size() / 2);
    FbxLayerDataArray* direct = uv->GetDirectArray();
    if (!direct->Resize(static_cast<int32_t>(n)))
        return;
    for (size_t i = 0; i < n; ++i) {
        FbxDouble2 v;
        v.data[0] = values[2 * i];
        v.data[1] = values[2 * i + 1];
        (void)direct->SetAt(static_cast<int32_t>(i), &v, FbxValueType::Vector2);
    }
}

void Fbx5FileReader::ReadTextureUVIndex(FbxGeometry* geometry)
{
    FbxFieldStream* s = stream_;
    LayerElement* uv = ElementOf(Layer0(geometry), LayerKind::Diffuse, true);
    // The other mappings set by ReadUVMapping are direct and have no use for indexes, so the field
    // is left alone.
    if (!uv || uv->GetMappingMode() != LayerElement::ByPolygonVertex || !uv->GetIndexArray())
        return;
    if (s->FindField(fbx5::kTextureVertexIndex) || s->FindField(fbx5::kTextureUVVerticeIndex)) {
        const Values<int32_t> values = ReadInts(*s);
        s->EndField();
        (void)AssignIndexes(uv->GetIndexArray(), values.data(), values.size());
        return;
    }
    // Without an index field the pairs are taken in order: entry i points to pair i. Three pairs
    // give the indexes 0, 1, 2, which keeps the index-to-direct mode valid.
    const int32_t n = uv->GetDirectArray() ? uv->GetDirectArray()->GetCount() : 0;
    if (n > 0 && uv->GetIndexArray()->Resize(n))
        for (int32_t i = 0; i < n; ++i)
            (void)uv->GetIndexArray()->SetAt(i, &i, FbxValueType::Integer);
}

// The direct arrays grow only with textures of the reader's list: an index at or past the list
// names nothing.
void Fbx5FileReader::CompleteTextureDirectArrays(FbxGeometry* geometry)
{
    // With an empty list there is nothing to add, and with at most one texture layer the direct
    // array is left as it was read.
    if (textures_.GetCount() == 0 || geometry->GetLayerCountByType(LayerKind::Diffuse) <= 1)
        return;
    const int32_t listCount = textures_.GetCount();
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        LayerElementTexture* e = geometry->GetLayer(l)->GetTextureElement(LayerKind::Diffuse);
        if (!e || e->GetReferenceMode() != LayerElement::IndexToDirect || !e->GetDirectArray() || !e->GetIndexArray())
            continue;
        FbxLayerDataArray* direct = e->GetDirectArray();
        FbxLayerDataArray* index = e->GetIndexArray();
        // Starting at -1 means that an array without a usable index adds nothing. With a list of 3
        // textures, one direct entry and the indexes 0, 2, 7, the 7 is skipped, highest becomes 2,
        // and textures 1 and 2 are appended to reach 3 entries.
        int32_t highest = -1;
        for (int32_t i = 0, n = index->GetCount(); i < n; ++i) {
            const int32_t v = IntAt(index, i);
            if (v < listCount)
                highest = std::max(highest, v);
        }
        while (direct->GetCount() <= highest) {
            const int32_t d = direct->GetCount();
            // A failed add leaves the count unchanged, so without the break the loop would never
            // end.
            if (AddReference(direct, textures_[d < listCount ? d : 0]) < 0)
                break;
        }
    }
}

// ---- Contents shared by every geometry ----------------------------------------------------------

bool Fbx5FileReader::ReadGeometryMaterials(FbxGeometry* geometry)
{
    FbxFieldStream* s = stream_;
    // With the option switched off the records are left unread and the result is still true:
    // skipping them is not an error.
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Material", true))
        return true;
    FbxScene* scene = geometry->GetScene();
    while (s->FindField(fbx6::kMaterial)) {
        FbxSurfaceMaterial* material = ReadMaterial(scene, "");
        // The field is ended before the null test, because the continue below must not leave the
        // record open for the next search.
        s->EndField();
        if (!material)
            continue;
        LayerElement* e = ElementOf(Layer0(geometry), LayerKind::Material);
        // A material that found no place in layer 0 would belong to no geometry, so it is disposed
        // of at once.
        if (!e || !e->GetDirectArray() || AddReference(e->GetDirectArray(), material) < 0)
            material->Dispose();
    }
    return true;
}

// Textures are not attached to the geometry here but collected in textures_, whose positions serve
// as texture ids. ReadGeometryLayers and ReadLayerTextureInfo look ids up in that list, so this
// has to run before them.
bool Fbx5FileReader::ReadGeometryTextures(FbxGeometry* geometry)
{
    FbxFieldStream* s = stream_;
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Texture", true))
        return true;
    FbxScene* scene = geometry->GetScene();
    while (s->FindField(fbx6::kTexture)) {
        FbxFileTexture* texture = scene ? FbxFileTexture::Create(scene, "") : FbxFileTexture::Create(&GetManager(), "");
        const bool read = texture && ReadTexture(texture);
        s->EndField();
        // Only a texture that was read and entered in the list is kept. Any other is disposed of,
        // after its field has been ended.
        if (texture && (!read || textures_.Add(texture) < 0))
            texture->Dispose();
    }
    return true;
}

// Builds one blend shape for the geometry, with one channel per "Shape" record and one target
// shape in each channel. The control points must already be read, since ReadShape starts from
// them.
bool Fbx5FileReader::ReadShapes(FbxGeometry* geometry)
{
    FbxFieldStream* s = stream_;
    // A geometry without "Shape" records gets no blend shape: an empty one would come back
    // on every mesh of every write.
    if (!OptionBool(fbx6::kShapeImportOption, true) || s->FieldInstanceCount(fbx6::kShape) == 0)
        return true;
    FbxObject* container = geometry->GetScene();
    // The argument is a null pointer that is never followed; it only carries the type to create.
    // Objects go into the scene of the geometry or, when it has none, straight under the manager.
    auto create = [&](auto* tag, const char* name) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return container ? T::Create(container, name) : T::Create(&GetManager(), name);
    };
    FbxBlendShape* blendShape = create(static_cast<FbxBlendShape*>(nullptr), "");
    if (!blendShape)
        return false;
    // A blend shape the geometry does not accept is dropped and its records are skipped, without
    // making the import fail.
    if (geometry->AddDeformer(blendShape) < 0) {
        blendShape->Dispose();
        return true;
    }
    // Names as FBX 6 gives them: "blend shape.channel", the first record naming the blend shape.
    bool first = true;
    while (s->FindField(fbx6::kShape)) {
        const FbxText shapeName(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        // The last dot splits the name: "Face.Smile" renames the blend shape to "Face" and names
        // the channel "Smile", and "a.b.c" gives "a.b" and "c". Without a dot the whole name goes
        // to the channel and the blend shape stays unnamed. The shape itself keeps the full name.
        const char* dot = std::strrchr(shapeName.CStr(), '.');
        const FbxText channelName(dot ? dot + 1 : shapeName.CStr());
        if (first && dot)
            blendShape->Rename(FbxText(shapeName.CStr(), size_t(dot - shapeName.CStr())).CStr());
        first = false;
        FbxShape* shape = create(static_cast<FbxShape*>(nullptr), shapeName.CStr());
        if (!shape) {
            s->EndField();
            return false;
        }
        (void)ReadShape(shape, geometry);
        FbxBlendShapeChannel* channel = create(static_cast<FbxBlendShapeChannel*>(nullptr), channelName.CStr());
        if (!channel) {
            shape->Dispose();
            s->EndField();
            return false;
        }
        // The target gets the full weight of 100. If either link fails, shape and channel are both
        // disposed of and the loop goes on with the next record.
        if (!blendShape->AddBlendShapeChannel(channel) || !channel->AddTargetShape(shape, 100.0)) {
            shape->Dispose();
            channel->Dispose();
        }
        s->EndField();
    }
    return true;
}

// Differences at the listed control points; indexes outside the points are skipped. A shape
// made here holds no normal element, so its normals are not read.
bool Fbx5FileReader::ReadShape(FbxShape* shape, FbxGeometry* geometry)
{
    // A record without a block is not an error; its shape simply stays without points.
    FbxFieldStream* s = stream_;
    if (!shape || !geometry || !s->EnterBlock())
        return true;
    Values<int32_t> indexes;
    if (s->FindField(fbx6::kIndexes)) {
        indexes = ReadInts(*s);
        s->EndField();
    }
    const int32_t pointCount = geometry->GetControlPointsCount();
    if (s->FindField(fbx6::kVertices)) {
        const Values<double> values = ReadDoubles(*s);
        s->EndField();
        const FbxVec4* base = geometry->GetControlPoints();
        // The file stores differences but the shape holds positions, so the points of the geometry
        // are copied first and the differences added on top. Point 5 at (1, 2, 3) with the
        // difference (0, 1, 0) becomes (1, 3, 3), and points that are not listed keep the position
        // of the geometry.
        if (shape->InitControlPoints(pointCount) && base && pointCount > 0)
            std::copy(base, base + pointCount, shape->GetControlPoints());
        FbxVec4* points = shape->GetControlPoints();
        // Indexes and differences are paired by position, so the shorter list sets the limit. An
        // index that occurs twice adds both of its differences.
        const size_t limit = std::min(indexes.size(), values.size() / 3);
        for (size_t i = 0; points && i < limit; ++i) {
            const int32_t v = indexes[i];
            if (v < 0 || v >= shape->GetControlPointsCount())
                continue;
            // Only x, y and z change; the fourth component stays as copied from the geometry.
            for (int c = 0; c < 3; ++c)
                points[v][c] += values[3 * i + size_t(c)];
        }
    }
    if (geometry->Is<FbxMesh>() && shape->GetLayerCount() == 0)
        (void)shape->CreateLayer();
    s->LeaveBlock();
    return true;
}

// Each "GeometryLayer" that holds texture information gets a new layer of its own, so layer 0 is
// not reused for it. Meshes without such records instead get the whole texture list in layer 0.
bool Fbx5FileReader::ReadGeometryLayers(FbxGeometry* geometry)
{
    FbxFieldStream* s = stream_;
    bool any = false;
    bool ok = true;
    while (s->FindField(fbx5::kGeometryLayer)) {
        any = true;
        if (s->EnterBlock()) {
            if (s->FindField(fbx5::kLayerTextureInfo)) {
                const int32_t index = geometry->CreateLayer();
                Layer* layer = index >= 0 ? geometry->GetLayer(index) : nullptr;
                if (layer && s->EnterBlock()) {
                    // The call stands before "&& ok" so that it runs even after an earlier layer
                    // failed; one bad layer lowers the result but does not stop the others.
                    ok = ReadLayerTextureInfo(geometry, layer) && ok;
                    s->LeaveBlock();
                }
                s->EndField();
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (!any && geometry->Is<FbxMesh>() && textures_.GetCount() > 0) {
        LayerElement* e = ElementOf(Layer0(geometry), LayerKind::Diffuse);
        FbxLayerDataArray* direct = e ? e->GetDirectArray() : nullptr;
        for (int32_t i = 0; direct && i < textures_.GetCount(); ++i)
            if (!HasReference(direct, textures_[i]))
                (void)AddReference(direct, textures_[i]);
    }
    return ok;
}

// Fills the texture element of the layer and, if the record asks for one, a UV element. False
// means that something could not be used; whatever was stored up to then stays in the layer.
bool Fbx5FileReader::ReadLayerTextureInfo(FbxGeometry* geometry, Layer* layer)
{
    FbxFieldStream* s = stream_;
    bool ok = true;
    auto* texture = static_cast<LayerElementTexture*>(ElementOf(layer, LayerKind::Diffuse));
    if (!texture || !texture->GetDirectArray() || !texture->GetIndexArray())
        return false;
    FbxMesh* mesh = geometry->Is<FbxMesh>() ? static_cast<FbxMesh*>(geometry) : nullptr;
    texture->SetReferenceMode(LayerElement::IndexToDirect);
    const int32_t mode = s->ReadIntField(fbx5::kTextureMode, 0);
    int32_t mapping = LayerElement::NoMappingInformation;
    // Mode 0 means no mapping and is valid. Mode 6 needs polygons, so on a surface it is treated
    // like an unknown number: no mapping, and the result turns false.
    if (mode == 2)
        mapping = LayerElement::AllSame;
    else if (mode == 6 && mesh)
        mapping = LayerElement::ByPolygon;
    else if (mode != 0)
        ok = false;
    texture->SetMappingMode(mapping);
    texture->SetBlendMode(s->ReadIntField(fbx5::kTextureBlendMode, 2));
    FbxLayerDataArray* direct = texture->GetDirectArray();
    FbxLayerDataArray* index = texture->GetIndexArray();
    const int32_t listCount = textures_.GetCount();

    if (mapping == LayerElement::ByPolygon) {
        const int32_t polygons = mesh->GetPolygonCount();
        if (polygons > 0 && s->FindField(fbx6::kTextureId)) {
            const Values<int32_t> ids = ReadInts(*s);
            s->EndField();
            // One entry per polygon; an id outside the texture list names no texture.
            if (index->Resize(polygons)) {
                for (int32_t p = 0; p < polygons; ++p) {
                    int32_t entry = -1;
                    const int32_t id = size_t(p) < ids.size() ? ids[size_t(p)] : -1;
                    if (id >= 0 && id < listCount) {
                        // The direct array takes each texture once, in order of first use, and the
                        // indexes refer to that array, not to the reader's list. The ids 4, 4, 1
                        // give the direct entries texture 4 and texture 1 and the indexes 0, 0, 1.
                        entry = direct->Find(&textures_[id], FbxValueType::Reference);
                        if (entry < 0)
                            entry = AddReference(direct, textures_[id]);
                    } else {
                        ok = false;
                    }
                    (void)index->SetAt(p, &entry, FbxValueType::Integer);
                }
            }
        }
    } else {
        // A missing field means id 0, the first texture. If the list is empty as well, nothing is
        // added and nothing is reported; only an id that is really in the file and out of range
        // counts as a failure.
        const int32_t id = s->ReadIntField(fbx6::kTextureId, 0);
        if (id >= 0 && id < listCount) {
            const int32_t position = AddReference(direct, textures_[id]);
            if (position >= 0)
                (void)index->Add(&position, FbxValueType::Integer);
        } else if (s->FieldInstanceCount(fbx6::kTextureId) > 0) {
            ok = false;
        }
    }

    const int32_t uvMode = s->ReadIntField(fbx5::kUVMode, 0);
    if (uvMode == 0)
        return ok;
    int32_t uvMapping = -1, uvReference = LayerElement::Direct;
    // Modes 3 and 4 map by control point, 7 and 8 by polygon vertex; 4 and 8 use indexes as well.
    // Polygon vertices exist only on meshes, so 7 and 8 on a surface leave uvMapping at -1, as an
    // unknown mode does.
    switch (uvMode) {
    case 3: uvMapping = LayerElement::ByControlPoint; break;
    case 4: uvMapping = LayerElement::ByControlPoint, uvReference = LayerElement::IndexToDirect; break;
    case 7: uvMapping = mesh ? LayerElement::ByPolygonVertex : -1; break;
    case 8:
        uvMapping = mesh ? LayerElement::ByPolygonVertex : -1;
        uvReference = LayerElement::IndexToDirect;
        break;
    default: break;
    }
    LayerElementUV* uv = LayerElementUV::Create(geometry, "");
    if (!uv)
        return false;
    // The element joins the layer before the mode is judged, so an unusable mode still leaves a UV
    // element there, marked as having no mapping.
    layer->SetUVElement(uv, LayerKind::Diffuse);
    if (uvMapping < 0) {
        uv->SetMappingMode(LayerElement::NoMappingInformation);
        return false;
    }
    uv->SetMappingMode(uvMapping);
    uv->SetReferenceMode(uvReference);
    const int32_t uvCount = s->ReadIntField(fbx5::kUVCount, 0);
    if (uvCount != 0 && s->FindField(fbx6::kUV)) {
        const Values<double> values = ReadDoubles(*s);
        s->EndField();
        // Never more pairs than the field holds.
        const size_t n = std::min(size_t(std::max(uvCount, 0)), values.size() / 2);
        for (size_t i = 0; i < n; ++i) {
            FbxDouble2 v;
            v.data[0] = values[2 * i];
            v.data[1] = values[2 * i + 1];
            (void)uv->GetDirectArray()->Add(&v, FbxValueType::Vector2);
        }
    }
    if (uvReference == LayerElement::IndexToDirect) {
        // Using mesh without a test is sound here: polygon-vertex mapping was chosen above only
        // when mesh is not null.
        const int32_t n = uvMapping == LayerElement::ByControlPoint ? geometry->GetControlPointsCount()
                                                                      : mesh->GetPolygonVertexCount();
        if (n > 0 && s->FindField(fbx5::kUVId)) {
            const Values<int32_t> ids = ReadInts(*s);
            s->EndField();
            const int32_t uvs = uv->GetDirectArray()->GetCount();
            for (int32_t i = 0; i < n; ++i) {
                // One index is written per point or corner, whatever the length of the field.
                // Missing ids count as 0 without complaint, while an id outside the pairs is
                // replaced by 0 and makes the result false.
                int32_t id = size_t(i) < ids.size() ? ids[size_t(i)] : 0;
                if (id < 0 || id >= uvs) {
                    id = 0;
                    ok = false;
                }
                (void)uv->GetIndexArray()->Add(&id, FbxValueType::Integer);
            }
        }
    }
    return ok;
}

// The layer-element records of 5.8 files are those of FBX 6.
bool Fbx5FileReader::ReadLayers(FbxGeometryBase* geometry)
{
    // The work is passed to the FBX 6 reader. Having no such reader counts as success, with no
    // layers read.
    Fbx6FileReader* records = Fbx6Records();
    return records ? records->ReadLayers(geometry) : true;
}

// ---- NURBS and patches --------------------------------------------------------------------------

namespace {

// The fields after the knot vectors: the geometry contents and one more empty layer in the
// version-5 layout (layer 0's material and texture elements all-same), the layer part otherwise.
template <class Reader>
void ReadSurfaceEnding(Reader& reader, FbxGeometry* geometry)
{
    FbxFieldStream* s = reader.Stream();
    if (s->IsVersion5Layout()) {
        (void)reader.ReadGeometryContents(geometry);
        (void)geometry->CreateLayer();
        if (Layer* layer0 = geometry->GetLayer(0)) {
            // The casts to the common base let two different element types share one list; either
            // may be null and is then skipped.
            for (LayerElement* e : {static_cast<LayerElement*>(layer0->GetMaterialElement()),
                                    static_cast<LayerElement*>(layer0->GetTextureElement(LayerKind::Diffuse))}) {
                if (!e)
                    continue;
                e->SetMappingMode(LayerElement::AllSame);
                e->SetReferenceMode(LayerElement::Direct);
            }
        }
    } else {
        (void)reader.ReadLayers(geometry);
        (void)reader.ReadSkinLinks(geometry);
        (void)reader.ReadShapes(geometry);
    }
}

} // namespace

// The result tells only whether the surface grid was read. The ending is read even after a failed
// grid, so materials, textures and layers are not lost with it.
bool Fbx5FileReader::ReadNurbs(FbxNurbs* nurbs)
{
    FbxFieldStream* s = stream_;
    const bool result = FbxReadSurfaceGrid(*s, nurbs,
                                           FbxSurfaceGridFields{fbx6::kNurbVersion, fbx6::kNurbOrder, kBadNurbForm,
                                                                FbxReturnStatus::InvalidParameter, kBadWeight, true,
                                                                false},
                                           GetStatus());
    ReadSurfaceEnding(*this, nurbs);
    return result;
}

// The grid comes first, because the points are stored in the array that the patch has after it.
bool Fbx5FileReader::ReadPatch(FbxPatch* patch)
{
    FbxFieldStream* s = stream_;
    FbxReadPatchGrid(*s, patch, GetStatus());
    if (s->FindField(fbx6::kPoints)) {
        const Values<double> values = ReadDoubles(*s);
        s->EndField();
        FbxVec4* points = patch->GetControlPoints();
        // Surplus values are ignored, and points the field does not reach keep what they had. For
        // 16 control points and 30 values, the first 10 points are set, each with a fourth
        // component of 1.
        const size_t n = std::min(size_t(patch->GetControlPointsCount()), values.size() / 3);
        for (size_t i = 0; points && i < n; ++i)
            points[i] = FbxVec4(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0);
    }
    ReadSurfaceEnding(*this, patch);
    return true;
}
