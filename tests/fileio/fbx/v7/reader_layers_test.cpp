/*
 * Builds small FBX 7 files record by record, loads them back and checks which layer elements end
 * up on the mesh. Each test passes a callback that writes its element records and "Layer" records
 * into the one-triangle mesh that MeshWithLayers wraps around it. WriteAndLoad then stores the
 * file in a given format and fills scene_ and status_, from which the expectations are read. The
 * triangle fixes the counts that fit: three polygon vertices, three control points and one
 * polygon. NewManager runs before each load, so one pass does not see the objects of the pass
 * before.
 */
#include "fileio/fbx/v7/reader_test_util.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"

#include <cstring>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// Takes the first source object that is a mesh, which is enough because these files hold a single
// geometry. The Is check is what makes the static_cast valid. Without a mesh the result is
// nullptr, so callers assert on it before going on.
FbxMesh* FindMesh(FbxScene* scene)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && o->Is<FbxMesh>())
            return static_cast<FbxMesh*>(o);
    return nullptr;
}

// The vector comes by value so that callers can pass a plain brace list. The length written is the
// vector's own, so an array that is too short or too long for the mesh is made simply by the list
// passed.
void Doubles(FbxFieldStream& s, const char* name, std::vector<double> v)
{
    s.BeginWriteField(name);
    s.WriteDoubleArray(static_cast<int64_t>(v.size()), v.data());
    s.EndWriteField();
}

void Ints(FbxFieldStream& s, const char* name, std::vector<int32_t> v)
{
    s.BeginWriteField(name);
    s.WriteIntArray(static_cast<int64_t>(v.size()), v.data());
    s.EndWriteField();
}

// Writes the fields these element records share, then lets the callback add the value and index
// arrays inside the same block. The index is the number the record gives itself and need not be
// its position in the file. The name is stored as "Set::name" and is expected back as "name",
// without the part before the colons.
void Element(FbxFieldStream& s, const char* record, int32_t index, int32_t version, const char* mapping,
             const char* reference, const Body& data)
{
    s.BeginWriteField(record);
    s.WriteIntValue(index);
    s.BeginWriteBlock();
    s.WriteIntField("Version", version);
    s.WriteStringField("Name", "Set::name");
    s.WriteStringField("MappingInformationType", mapping);
    s.WriteStringField("ReferenceInformationType", reference);
    data(s);
    s.EndWriteBlock();
    s.EndWriteField();
}

// typedIndex counts the records of that type in file order, from 0, and does not look at the
// number written in the record. With colour records numbered 0 and 3, for example, TypedIndex 1
// means the one numbered 3.
void LayerEntry(FbxFieldStream& s, const char* type, int32_t typedIndex)
{
    s.BeginWriteField("LayerElement");
    s.BeginWriteBlock();
    s.WriteStringField("Type", type);
    s.WriteIntField("TypedIndex", typedIndex);
    s.EndWriteBlock();
    s.EndWriteField();
}

// The returned callback runs after this function has ended, so it keeps its own copy of layers;
// the inner lambdas may refer to that copy because they run within the call. Callbacks passed in
// often capture locals by reference, so those locals must live until the load is done.
Body MeshWithLayers(const Body& layers)
{
    return [layers](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Geometry"});
        Section(s, "Objects", [&layers](FbxFieldStream& o) {
            Object(o, "Geometry", 2000, "Geometry::Mesh", "Mesh", [&layers](FbxFieldStream& g) {
                Doubles(g, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0});
                // A polygon ends at the index stored as its bitwise complement: ~2 is -3 and
                // stands for control point 2 as the last corner. A plain 2 would leave the polygon
                // without an end.
                Ints(g, "PolygonVertexIndex", {0, 1, ~2});
                layers(g);
            });
        });
    };
}

class ReaderLayersTest : public ReaderTest {};

// Puts many odd records into a single file to show that they do not disturb one another. The load
// succeeds although the status ends with a warning, and each element is then looked up in the
// layer it should have reached.
TEST_F(ReaderLayersTest, ElementsLandInTheirLayers)
{
    auto layers = [](FbxFieldStream& g) {
        Element(g, "LayerElementNormal", 0, 102, "ByPolygonVertex", "IndexToDirect", [](FbxFieldStream& e) {
            // Ten numbers make three whole normals and a rest of one, so the final 9 belongs to no
            // element and the count below is 3.
            Doubles(e, "Normals", {0, 0, 1, 0, 1, 0, 0.1, 0.2, 0.30000000000000004, 9});
            // Two W values for three normals: they go to the first two, the third keeps 0, and
            // this mismatch is the message the status ends with.
            Doubles(e, "NormalsW", {1, 2});
            Ints(e, "NormalsIndex", {2, 1, 0});
        });
        // The reference mode is "Index" and not "IndexToDirect", and in that mode the reader
        // leaves ColorIndex alone. The index array checked below is therefore empty although three
        // entries are in the file.
        Element(g, "LayerElementColor", 0, 101, "ByPolygonVertex", "Index", [](FbxFieldStream& e) {
            Doubles(e, "Colors", {1, 0, 0, 1, 0, 1, 0, 0.5});
            Ints(e, "ColorIndex", {0, 0, 0});
        });
        // Numbered 3 but second in the list, which tells apart a lookup by position from one by
        // the record's own number.
        Element(g, "LayerElementColor", 3, 101, "ByVertice", "Direct",
                [](FbxFieldStream& e) { Doubles(e, "Colors", {0.25, 0.25, 0.25, 1}); });
        Element(g, "LayerElementUV", 0, 101, "ByPolygonVertex", "IndexToDirect", [](FbxFieldStream& e) {
            // 1e-300 is far below what a float can hold and would turn into 0 if the values passed
            // through single precision anywhere.
            Doubles(e, "UV", {0.375, 0, 0.625, 1e-300});
            Ints(e, "UVIndex", {0, 1, 0});
        });
        Element(g, "LayerElementSmoothing", 0, 101, "ByPolygon", "Direct", [](FbxFieldStream& e) {
            // Written as booleans but stored by the element as integers, hence the
            // ValueAt<int32_t> checks for 1 and 0 further down.
            const bool flags[] = {true, false};
            e.BeginWriteField("Smoothing");
            e.WriteBoolArray(2, flags);
            e.EndWriteField();
        });
        // The polygons already made layer 0: layer 2 is two past the end.
        g.BeginWriteField("Layer");
        g.WriteIntValue(2);
        g.BeginWriteBlock();
        LayerEntry(g, "LayerElementNormal", 0);   // creates layer 1 and is ignored
        LayerEntry(g, "LayerElementColor", 1);    // the second colour record
        LayerEntry(g, "LayerElementUV", 0);
        LayerEntry(g, "LayerElementSmoothing", 0);
        LayerEntry(g, "LayerElementMaterial", 0); // no record: an "AllSame" element
        // No record of this type exists either, and the layer is still expected to get a texture
        // element for that channel.
        LayerEntry(g, "LayerElementDiffuseFactorTextures", 0);
        LayerEntry(g, "LayerElementNormal", 5);   // past the list: ignored
        // An unknown type name has to be passed over without making the load fail.
        LayerEntry(g, "LayerElementBogus", 0);
        g.EndWriteBlock();
        g.EndWriteField();
        // Layer 0 follows layer 2 in the file, so the layer must be chosen by the number in the
        // record and not by the order of the records.
        g.BeginWriteField("Layer");
        g.WriteIntValue(0);
        g.BeginWriteBlock();
        LayerEntry(g, "LayerElementNormal", 0);
        LayerEntry(g, "LayerElementColor", 0);
        g.EndWriteBlock();
        g.EndWriteField();
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, MeshWithLayers(layers))) << status_.Message();
        // WriteAndLoad has returned true, so code 3 here is a complaint beside a successful load
        // and not a failure.
        EXPECT_EQ(status_.Code(), 3);
        EXPECT_STREQ(status_.Message(), "Data array size mismatch (NormalsW)");
        FbxMesh* mesh = FindMesh(scene_);
        ASSERT_NE(mesh, nullptr);
        // Layer 0 came with the polygons, layer 1 was made by the first entry of the "Layer"
        // record numbered 2, and layer 2 by the entry after it.
        ASSERT_EQ(mesh->GetLayerCount(), 3);
        Layer* layer = mesh->GetLayer(2);
        // Neither normal entry of that record counts: the first was used up in creating layer 1
        // and the other points at a sixth record that does not exist.
        EXPECT_EQ(layer->GetNormalElement(), nullptr);

        LayerElementNormal* normals = mesh->GetLayer(0)->GetNormalElement();
        ASSERT_NE(normals, nullptr);
        EXPECT_STREQ(normals->GetName(), "name");
        EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByPolygonVertex);
        EXPECT_EQ(normals->GetReferenceMode(), LayerElement::IndexToDirect);
        ASSERT_EQ(normals->GetDirectArray()->GetCount(), 3);
        FbxVec4 n2 = normals->GetDirectArray()->GetVec4At(2);
        // This is the double next to 0.3, so the exact comparison holds only if a format that
        // writes numbers as text keeps 17 significant digits.
        EXPECT_EQ(n2[2], 0.30000000000000004);
        EXPECT_EQ(n2[3], 0.0) << "no W value for the third normal";
        EXPECT_EQ(normals->GetDirectArray()->GetVec4At(1)[3], 2.0);
        EXPECT_EQ(normals->GetIndexArray()->GetCount(), 3);

        LayerElementVertexColor* color = layer->GetVertexColorElement();
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(color->GetMappingMode(), LayerElement::ByVertice);
        EXPECT_EQ(color->GetDirectArray()->GetCount(), 1);
        ASSERT_NE(mesh->GetLayer(0)->GetVertexColorElement(), nullptr);
        EXPECT_EQ(mesh->GetLayer(0)->GetVertexColorElement()->GetIndexArray()->GetCount(), 0) << "Index mode reads no ColorIndex";

        LayerElementUV* uv = layer->GetUVElement(LayerKind::Diffuse);
        ASSERT_NE(uv, nullptr);
        ASSERT_EQ(uv->GetDirectArray()->GetCount(), 2);
        EXPECT_EQ(uv->GetDirectArray()->GetVec2At(1)[1], 1e-300);
        EXPECT_EQ(uv->GetIndexArray()->GetCount(), 3);

        LayerElementSmoothing* smoothing = layer->GetSmoothingElement();
        ASSERT_NE(smoothing, nullptr);
        ASSERT_EQ(smoothing->GetDirectArray()->GetCount(), 2);
        EXPECT_EQ(smoothing->GetDirectArray()->ValueAt<int32_t>(0), 1);
        EXPECT_EQ(smoothing->GetDirectArray()->ValueAt<int32_t>(1), 0);

        ASSERT_NE(layer->GetMaterialElement(), nullptr);
        EXPECT_EQ(layer->GetMaterialElement()->GetMappingMode(), LayerElement::AllSame);
        ASSERT_NE(layer->GetTextureElement(LayerKind::DiffuseFactor), nullptr);
    }
}

// Every record type runs twice, once with a length that divides evenly and once with a few numbers
// left over, and both runs must give the same 3000 elements.
TEST_F(ReaderLayersTest, WholeAndCutElementArraysReadAlike)
{
    // Whole elements are parsed into the element's storage and spread there; a cut last element
    // takes the copy. Either way every value lands in its component and the rest are zero.
    struct Case {
        const char* record;
        const char* values;
        const char* index;
        // How many numbers the file holds for one element. It also tells the test which getter to
        // use further down, since it differs between the three record types.
        int32_t components;
        // Numbers added after the last whole element. It stays below components, so it can never
        // complete another element.
        int32_t extra;
    };
    const Case cases[] = {
        {"LayerElementNormal", "Normals", "NormalsIndex", 3, 0},
        {"LayerElementNormal", "Normals", "NormalsIndex", 3, 2},
        {"LayerElementColor", "Colors", "ColorIndex", 4, 0},
        {"LayerElementColor", "Colors", "ColorIndex", 4, 3},
        {"LayerElementUV", "UV", "UVIndex", 2, 0},
        {"LayerElementUV", "UV", "UVIndex", 2, 1},
    };
    constexpr int32_t kElements = 3000;
    for (const Case& c : cases) {
        // Every fifth value is -0.0, which equals 0.0 but has other bits; the rest grow with i (i
        // = 1 gives 1/8 + 1 = 1.125), so a value in the wrong place shows. Normals with two extra
        // numbers make 3000 * 3 + 2 = 9002 values.
        std::vector<double> values;
        for (int32_t i = 0; i < kElements * c.components + c.extra; ++i)
            values.push_back(i % 5 == 0 ? -0.0 : 1.0 / (i + 7) + i);
        // The three entries are 0, 1237 and 2474, one for each corner of the triangle and all
        // below the element count, so the index array fits the mesh.
        std::vector<int32_t> index;
        for (int32_t i = 0; i < 3; ++i)
            index.push_back((i * 1237) % kElements);
        auto layers = [&](FbxFieldStream& g) {
            Element(g, c.record, 0, 101, "ByPolygonVertex", "IndexToDirect", [&](FbxFieldStream& e) {
                Doubles(e, c.values, values);
                Ints(e, c.index, index);
            });
            g.BeginWriteField("Layer");
            g.WriteIntValue(0);
            g.BeginWriteBlock();
            LayerEntry(g, c.record, 0);
            g.EndWriteBlock();
            g.EndWriteField();
        };
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.values + (c.extra ? ", cut" : ", whole"));
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, MeshWithLayers(layers))) << status_.Message();
            FbxMesh* mesh = FindMesh(scene_);
            ASSERT_NE(mesh, nullptr);
            Layer* layer = mesh->GetLayer(0);
            ASSERT_NE(layer, nullptr);
            // The casts to the base class give the three branches one common type, which the
            // conditional operator needs.
            LayerElement* e = c.components == 3   ? static_cast<LayerElement*>(layer->GetNormalElement())
                              : c.components == 4 ? static_cast<LayerElement*>(layer->GetVertexColorElement())
                                                  : static_cast<LayerElement*>(layer->GetUVElement(LayerKind::Diffuse));
            ASSERT_NE(e, nullptr);
            FbxLayerDataArray* direct = e->GetDirectArray();
            ASSERT_EQ(direct->GetCount(), kElements);
            int wrong = 0;
            for (int32_t k = 0; k < kElements; ++k) {
                // Starts at zero because a UV fills just the first two places.
                double got[4] = {};
                if (c.components == 2) {
                    const FbxVec2 v = direct->GetVec2At(k);
                    got[0] = v[0];
                    got[1] = v[1];
                } else {
                    const FbxVec4 v = direct->GetVec4At(k);
                    for (int j = 0; j < 4; ++j)
                        got[j] = v[j];
                }
                // Normals are read as four components though the file holds three. The fourth must
                // be +0.0, which shows that spreading the values left no old number behind.
                for (int j = 0; j < (c.components == 2 ? 2 : 4); ++j) {
                    // The file order is element by element: for normals, k = 2 and j = 1 expect
                    // values[7].
                    const double want = j < c.components ? values[size_t(k) * c.components + j] : 0.0;
                    // Comparing the bytes tells -0.0 from 0.0, which == does not. Mismatches are
                    // counted so that a broken read gives one failure per case instead of
                    // thousands.
                    wrong += std::memcmp(&got[j], &want, sizeof(double)) != 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            FbxLayerDataArray* indexArray = e->GetIndexArray();
            ASSERT_EQ(indexArray->GetCount(), 3);
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(indexArray->ValueAt<int32_t>(i), index[size_t(i)]) << i;
        }
    }
}

// Compares the size of an element with what its mapping asks of the triangle: 3 by polygon vertex
// or control point, 1 by polygon or all same. With indices, the index array must have that size
// and each entry must name an existing value. A misfit gives a warning, but the element stays as
// it was read.
TEST_F(ReaderLayersTest, ElementsThatDisagreeWithTheMeshAreKeptWithAWarning)
{
    struct Case {
        const char* name;
        const char* mapping;
        const char* reference;
        // Counted in normals, each written as three numbers, so 2 puts six doubles in the file.
        int normals;
        std::vector<int32_t> index;
        // For example, {0, 1, 2} over two normals warns because the highest valid index is 1, and
        // {0, 1} warns because the triangle has three corners.
        bool warned;
    } cases[] = {
        {"one per polygon vertex", "ByPolygonVertex", "Direct", 3, {}, false},
        {"one per control point", "ByVertice", "Direct", 3, {}, false},
        {"one per polygon", "ByPolygon", "Direct", 1, {}, false},
        {"all same", "AllSame", "Direct", 1, {}, false},
        {"too few", "ByPolygonVertex", "Direct", 2, {}, true},
        {"too many", "ByPolygon", "Direct", 2, {}, true},
        {"index in range", "ByPolygonVertex", "IndexToDirect", 2, {0, 1, 1}, false},
        {"index past the values", "ByPolygonVertex", "IndexToDirect", 2, {0, 1, 2}, true},
        {"index array too short", "ByPolygonVertex", "IndexToDirect", 2, {0, 1}, true},
    };
    for (const Case& c : cases) {
        for (const Format& f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, MeshWithLayers([&c](FbxFieldStream& g) {
                Element(g, "LayerElementNormal", 0, 101, c.mapping, c.reference, [&c](FbxFieldStream& e) {
                    std::vector<double> values(static_cast<size_t>(c.normals) * 3, 0.5);
                    Doubles(e, "Normals", values);
                    // An empty list writes no NormalsIndex record at all, not a record of length
                    // 0.
                    if (!c.index.empty())
                        Ints(e, "NormalsIndex", c.index);
                });
                g.BeginWriteField("Layer");
                g.WriteIntValue(0);
                g.BeginWriteBlock();
                LayerEntry(g, "LayerElementNormal", 0);
                g.EndWriteBlock();
                g.EndWriteField();
            })));
            // Code 1 is the misfit warning. The comparison works in both directions, so a fitting
            // element that warns fails the test just as a silent misfit does.
            EXPECT_EQ(status_.Code() == 1, c.warned) << status_.Message();
            FbxMesh* mesh = FindMesh(scene_);
            ASSERT_NE(mesh, nullptr);
            LayerElement* e = mesh->GetLayer(0)->GetNormalElement();
            ASSERT_NE(e, nullptr);
            // Neither array is trimmed or filled up to the size the mesh would need.
            EXPECT_EQ(e->GetDirectArray()->GetCount(), c.normals) << "kept as read";
            EXPECT_EQ(e->GetIndexArray()->GetCount(), static_cast<int32_t>(c.index.size()));
        }
    }
}

// User-data elements: columns of number types with their values; a column of any other type
// makes the whole record unusable (no element, its place in the list stays empty); every column
// takes the length of the last one read.
TEST_F(ReaderLayersTest, UserDataElementsReadTheirColumns)
{
    // Writes one column: its type and name first, then its values. A null callback leaves the
    // column without a "UserData" record, as the text column below uses.
    auto column = [](FbxFieldStream& e, const char* type, const char* name, const Body& data) {
        e.BeginWriteField("UserDataArray");
        e.BeginWriteBlock();
        e.WriteStringField("UserDataType", type);
        e.WriteStringField("UserDataName", name);
        if (data)
            data(e);
        e.EndWriteBlock();
        e.EndWriteField();
    };
    auto layers = [&](FbxFieldStream& g) {
        Element(g, "LayerElementUserData", 0, 101, "ByVertice", "IndexToDirect", [&](FbxFieldStream& e) {
            e.WriteIntField("UserDataId", 42);
            // Three values go in, but the shorter column after this one cuts them to 7 and -8.
            column(e, "Integer", "count", [](FbxFieldStream& c) { Ints(c, "UserData", {7, -8, 9}); });
            column(e, "Float", "scale", [](FbxFieldStream& c) {
                const float values[] = {0.5f, 1e-30f};
                c.BeginWriteField("UserData");
                c.WriteFloatArray(2, values);
                c.EndWriteField();
            });
            Ints(e, "UserDataIndex", {1, 0, 1});
        });
        // The Number column alone would be readable; the KString column next to it is what costs
        // the whole record its element.
        Element(g, "LayerElementUserData", 1, 101, "ByVertice", "Direct", [&](FbxFieldStream& e) {
            column(e, "Number", "fine", [](FbxFieldStream& c) { Doubles(c, "UserData", {1, 2, 3}); });
            column(e, "KString", "text", nullptr);
        });
        // Layer 1 asks for record 1, the unusable one. If that record were removed from the list
        // instead of leaving a gap, the positions of later records would shift.
        for (int32_t layer : {0, 1}) {
            g.BeginWriteField("Layer");
            g.WriteIntValue(layer);
            g.BeginWriteBlock();
            LayerEntry(g, "LayerElementUserData", layer);
            g.EndWriteBlock();
            g.EndWriteField();
        }
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, MeshWithLayers(layers))) << status_.Message();
        // Neither the dropped record nor the shortened column leaves a message in the status.
        EXPECT_EQ(status_.Code(), 0) << status_.Message();
        FbxMesh* mesh = FindMesh(scene_);
        ASSERT_NE(mesh, nullptr);
        // Layer 1 exists although its only entry gave it nothing.
        ASSERT_EQ(mesh->GetLayerCount(), 2);
        EXPECT_EQ(mesh->GetLayer(1)->GetUserDataElement(), nullptr) << "a text column";
        LayerElementUserData* e = mesh->GetLayer(0)->GetUserDataElement();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetId(), 42);
        EXPECT_STREQ(e->GetName(), "name");
        // The file's word for this mapping is "ByVertice".
        EXPECT_EQ(e->GetMappingMode(), LayerElement::ByControlPoint);
        EXPECT_EQ(e->GetReferenceMode(), LayerElement::IndexToDirect);
        ASSERT_EQ(e->GetFieldCount(), 2);
        EXPECT_STREQ(e->GetFieldName(0), "count");
        EXPECT_STREQ(e->GetFieldName(1), "scale");
        // The float column, read last, gives both columns its length of 2.
        FbxLayerDataArray* counts = e->GetFieldArray(0);
        FbxLayerDataArray* scales = e->GetFieldArray(1);
        ASSERT_TRUE(counts && scales);
        ASSERT_EQ(counts->GetCount(), 2);
        EXPECT_EQ(counts->ValueAt<int32_t>(0), 7);
        EXPECT_EQ(counts->ValueAt<int32_t>(1), -8);
        ASSERT_EQ(scales->GetCount(), 2);
        EXPECT_EQ(scales->ValueAt<float>(1), 1e-30f);
        ASSERT_EQ(e->GetIndexArray()->GetCount(), 3);
        EXPECT_EQ(e->GetIndexArray()->ValueAt<int32_t>(2), 1);
    }
}

// A polygon group keeps its values in the index array alone: it fits the mesh without values.
// The polygons take their groups from layer 0's element, by polygon or all same; an element of
// another mapping or size leaves them without.
TEST_F(ReaderLayersTest, PolygonGroupsFitByTheirIndexArray)
{
    const struct {
        const char* name;
        const char* mapping;
        std::vector<int32_t> values;
        // The group expected for the triangle, where -1 means that it has none.
        int32_t group;
    } cases[] = {
        {"by polygon", "ByPolygon", {3}, 3},
        {"all same", "AllSame", {7}, 7},
        {"one too many", "ByPolygon", {3, 4}, -1},
        {"by polygon vertex", "ByPolygonVertex", {1, 2, 3}, -1},
    };
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, MeshWithLayers([&c](FbxFieldStream& g) {
                // Declared "IndexToDirect" although no direct values are written, since the group
                // numbers themselves stand in the index array.
                Element(g, "LayerElementPolygonGroup", 0, 101, c.mapping, "IndexToDirect",
                        [&c](FbxFieldStream& e) { Ints(e, "PolygonGroup", c.values); });
                g.BeginWriteField("Layer");
                g.WriteIntValue(0);
                g.BeginWriteBlock();
                LayerEntry(g, "LayerElementPolygonGroup", 0);
                g.EndWriteBlock();
                g.EndWriteField();
            })));
            FbxMesh* mesh = FindMesh(scene_);
            ASSERT_NE(mesh, nullptr);
            LayerElement* e = mesh->GetLayer(0)->GetPolygonGroupElement();
            ASSERT_NE(e, nullptr);
            // The element keeps its values even where the polygon cannot use them, as with {3, 4}
            // for one triangle.
            ASSERT_EQ(e->GetIndexArray()->GetCount(), int32_t(c.values.size()));
            EXPECT_EQ(e->GetIndexArray()->ValueAt<int32_t>(0), c.values[0]);
            ASSERT_EQ(mesh->GetPolygonCount(), 1);
            EXPECT_EQ(mesh->GetPolygonGroup(0), c.group);
            // The status is checked just for the elements that fit; for the other two cases the
            // test leaves it open.
            if (c.group >= 0) {
                EXPECT_EQ(status_.Code(), 0) << status_.Message();
            }
        }
    }
}

} // namespace
