/*
 * Checks layer elements, which pair a direct array of values with an index array and use a mapping
 * mode and a reference mode to say how those values apply to a mesh. The tests create elements,
 * fill the arrays, then copy, stream, convert or release them and compare the results. An element
 * created with a null owner is released by the test that made it, while one created in a container
 * or mesh is left to that owner. A second fixture links three materials to a node to show how a
 * material element's direct array follows the node's material list.
 */
#include "scene/geometry/layer_element.h"

#include "manager/manager.h"
#include "scene/geometry/layer_container.h"
#include "foundation/memory_byte_stream.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Array = FbxLayerDataArray;

// Gives each test a fresh manager. Nodes, meshes and containers are created through it and go away
// with it in TearDown, but an element without an owner has to be released in the test body.
class LayerElementTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

// Creates one element per row and compares its starting state with the row. Both crease kinds
// share one data type name, so that name alone cannot tell them apart.
TEST_F(LayerElementTest, KindsStartAtTheirDefaults)
{
    struct Row {
        int32_t kind;
        // Decides the class for a channel code: Bump gives a UV element with Vector2 values when
        // true, and a texture element with Reference values when false.
        bool isUV;
        const char* dataType;
        FbxValueType valueType;
        int32_t reference;
    };
    const Row rows[] = {
        {LayerKind::Normal, false, "LayerElementNormal", FbxValueType::Vector4, LayerElement::Direct},
        {LayerKind::Binormal, false, "LayerElementBinormal", FbxValueType::Vector4, LayerElement::Direct},
        {LayerKind::Tangent, false, "LayerElementTangent", FbxValueType::Vector4, LayerElement::Direct},
        {LayerKind::Material, false, "LayerElementMaterial", FbxValueType::Reference, LayerElement::Direct},
        {LayerKind::PolygonGroup, false, "LayerElementPolygonGroup", FbxValueType::Integer, LayerElement::Direct},
        {LayerKind::UV, false, "LayerElementUV", FbxValueType::Vector2, LayerElement::Direct},
        {LayerKind::VertexColor, false, "LayerElementVertexColor", FbxValueType::Vector4, LayerElement::Direct},
        {LayerKind::Smoothing, false, "LayerElementSmoothing", FbxValueType::Integer, LayerElement::Direct},
        {LayerKind::VertexCrease, false, "LayerElementCrease", FbxValueType::Number, LayerElement::Direct},
        {LayerKind::EdgeCrease, false, "LayerElementCrease", FbxValueType::Number, LayerElement::Direct},
        {LayerKind::Hole, false, "LayerElementHole", FbxValueType::Bool, LayerElement::Direct},
        {LayerKind::Visibility, false, "LayerElementVisibility", FbxValueType::Bool, LayerElement::Direct},
        {LayerKind::Bump, true, "LayerElementUV", FbxValueType::Vector2, LayerElement::Direct},
        {LayerKind::Bump, false, "LayerElementTexture", FbxValueType::Reference, LayerElement::IndexToDirect},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dataType);
        LayerElement* e = CreateLayerElementOfKind(row.kind, row.isUV, nullptr, "n");
        // A fatal assertion leaves the test here, before the null pointer would be used below.
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->GetDataType().GetName(), row.dataType);
        EXPECT_EQ(e->GetDirectArray()->GetValueType(), row.valueType);
        EXPECT_EQ(e->GetIndexArray()->GetValueType(), FbxValueType::Integer);
        EXPECT_EQ(e->GetMappingMode(), LayerElement::NoMappingInformation);
        EXPECT_EQ(e->GetReferenceMode(), row.reference);
        EXPECT_EQ(e->GetOwnerCount(), 0);
        EXPECT_STREQ(e->GetName(), "n");
        e->Release();
    }
    // User data cannot be built from a name alone, since its id, field types and field names are
    // fixed at creation, so the generic call returns null for it. Code 31 names no kind or channel
    // and gives null too.
    EXPECT_EQ(CreateLayerElementOfKind(LayerKind::UserData, false, nullptr, ""), nullptr);
    EXPECT_EQ(CreateLayerElementOfKind(31, false, nullptr, ""), nullptr);
    LayerElementTexture* t = LayerElementTexture::Create(nullptr, "");
    EXPECT_EQ(t->GetBlendMode(), 0);
    EXPECT_EQ(t->GetAlpha(), 1.0);
    // Both arrays are still empty, so the 12 bytes are the texture element's own fields and not
    // array values.
    EXPECT_EQ(t->MemorySize(), 12);
    t->Release();
}

TEST_F(LayerElementTest, ModeTokens)
{
    const char* mapping[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
    // The counter is both the table position and the expected code, so the numeric values of the
    // modes are fixed here as well as their spelling. ByPolygon, for example, has to stay 3.
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(LayerElement::MappingModeToken(i), mapping[i]);
        EXPECT_EQ(LayerElement::MappingModeFromToken(mapping[i]), i);
    }
    const char* reference[] = {"Direct", "Index", "IndexToDirect"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(LayerElement::ReferenceModeToken(i), reference[i]);
        EXPECT_EQ(LayerElement::ReferenceModeFromToken(reference[i]), i);
    }
    // Failed lookups give null for a code and -1 for a token. The result cannot be 0, because 0 is
    // a real mode in both tables. Matching is case-sensitive.
    EXPECT_EQ(LayerElement::MappingModeToken(6), nullptr);
    EXPECT_EQ(LayerElement::ReferenceModeToken(-1), nullptr);
    EXPECT_EQ(LayerElement::MappingModeFromToken("byvertice"), -1);
    EXPECT_EQ(LayerElement::ReferenceModeFromToken(nullptr), -1);
}

TEST_F(LayerElementTest, MemorySizeAndCopy)
{
    LayerElementNormal* normals = LayerElementNormal::Create(nullptr, "");
    normals->GetDirectArray()->SetCount(8);
    // Eight Vector4 values of four doubles take 8 * 32 = 256 bytes; the empty index array adds
    // nothing.
    EXPECT_EQ(normals->MemorySize(), 256);
    LayerElementHole* holes = LayerElementHole::Create(nullptr, "");
    holes->GetDirectArray()->SetCount(8);
    holes->GetIndexArray()->SetCount(8);
    // Both arrays count: eight one-byte bools plus eight four-byte indexes make 8 + 32 = 40.
    EXPECT_EQ(holes->MemorySize(), 40);

    // An Index source gives its index array and modes only; the direct array stays.
    LayerElementNormal* source = LayerElementNormal::Create(nullptr, "");
    source->SetMappingMode(LayerElement::ByPolygonVertex);
    source->SetReferenceMode(LayerElement::Index);
    source->GetDirectArray()->SetCount(2);
    int32_t idx = 5;
    source->GetIndexArray()->Add(&idx, FbxValueType::Integer);
    normals->CopyFrom(*source);
    // The source has two direct values, so a count that is still 8 shows they were not taken over.
    EXPECT_EQ(normals->GetDirectArray()->GetCount(), 8);
    EXPECT_EQ(normals->GetIndexArray()->ValueAt<int32_t>(0), 5);
    EXPECT_EQ(normals->GetReferenceMode(), LayerElement::Index);
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByPolygonVertex);
    // With the same source in IndexToDirect mode the direct array is copied as well, so the target
    // goes from 8 values to the source's 2.
    source->SetReferenceMode(LayerElement::IndexToDirect);
    normals->CopyFrom(*source);
    EXPECT_TRUE(normals->GetDirectArray()->IsEqual(*source->GetDirectArray()));
    for (LayerElement* e : std::vector<LayerElement*>{normals, holes, source})
        e->Release();
}

// Release takes the element out of its container and gives up one holder; the element is destroyed
// only when no holder is left. The count here goes from 2 to 1, and the second call ends the
// element's life.
TEST_F(LayerElementTest, ReleaseHonoursHolders)
{
    FbxLayerContainer* container = FbxLayerContainer::Create(manager_, "c");
    LayerElementUV* uv = LayerElementUV::Create(container, "uv");
    EXPECT_EQ(container->GetOwnedElementCount(), 1);
    uv->IncreaseOwnerCount();
    uv->IncreaseOwnerCount();
    uv->Release(); // one holder left: detached only
    EXPECT_EQ(container->GetOwnedElementCount(), 0);
    // After detaching, the container no longer frees the element, so the remaining holder has to
    // make the last Release call.
    EXPECT_EQ(uv->GetOwner(), nullptr);
    EXPECT_EQ(uv->GetOwnerCount(), 1);
    uv->Release(); // destroyed (the sanitizer checks it is not leaked)
}

TEST_F(LayerElementTest, ContentStreamRoundTrip)
{
    LayerElementUV* uv = LayerElementUV::Create(nullptr, "map1");
    uv->SetMappingMode(LayerElement::ByPolygonVertex);
    uv->SetReferenceMode(LayerElement::IndexToDirect);
    for (double u : {0.25, 0.5, 0.75}) {
        FbxDouble2 v{{u, 1.0 - u}};
        uv->GetDirectArray()->Add(&v, FbxValueType::Vector2);
    }
    for (int32_t i : {2, 1, 0, 2})
        uv->GetIndexArray()->Add(&i, FbxValueType::Integer);
    MemoryByteStream stream;
    ASSERT_TRUE(uv->WriteContent(stream));
    // The terms are the direct count, three Vector2 values of 16 bytes, the index count, four
    // int32 indexes, three int32 for the two modes and the name length, and the four bytes of the
    // name: 88 in total.
    EXPECT_EQ(stream.data.size(), size_t(4 + 3 * 16 + 4 + 4 * 4 + 12 + 4));

    LayerElementUV* back = LayerElementUV::Create(nullptr, "other");
    stream.Rewind();
    ASSERT_TRUE(back->ReadContent(stream));
    EXPECT_TRUE(back->GetDirectArray()->IsEqual(*uv->GetDirectArray()));
    EXPECT_TRUE(back->GetIndexArray()->IsEqual(*uv->GetIndexArray()));
    EXPECT_EQ(back->GetMappingMode(), LayerElement::ByPolygonVertex);
    EXPECT_EQ(back->GetReferenceMode(), LayerElement::IndexToDirect);
    EXPECT_STREQ(back->GetName(), "map1");

    // An empty name writes no bytes and keeps the reader's name.
    uv->SetName("");
    MemoryByteStream unnamed;
    ASSERT_TRUE(uv->WriteContent(unnamed));
    unnamed.Rewind();
    back->SetName("kept");
    ASSERT_TRUE(back->ReadContent(unnamed));
    EXPECT_STREQ(back->GetName(), "kept");

    // Short streams fail at every cut.
    for (size_t cut = 0; cut < stream.data.size(); cut += 7) {
        MemoryByteStream shortStream;
        shortStream.data = stream.data.substr(0, cut);
        EXPECT_FALSE(back->ReadContent(shortStream)) << cut;
    }
    uv->Release();
    back->Release();
}

TEST_F(LayerElementTest, UntrustedCountsAndReferencesInStreams)
{
    // A count of two billion normals backed by a few bytes fails without reserving for them.
    MemoryByteStream lying;
    int32_t huge = INT32_MAX;
    lying.Write(&huge, 4);
    // This is enough for one Vector4, while the count claims INT32_MAX of them, about 64 GiB.
    lying.Write("0123456789abcdef0123456789abcdef", 32);
    lying.Rewind();
    LayerElementNormal* normals = LayerElementNormal::Create(nullptr, "");
    EXPECT_FALSE(normals->ReadContent(lying));
    // Capacity is checked rather than count, because memory reserved from the claimed count would
    // show here even though the read failed.
    EXPECT_LT(normals->GetDirectArray()->GetCapacity(), 1 << 20);

    // Object addresses in a stream never become pointers.
    LayerElementTexture* textures = LayerElementTexture::Create(nullptr, "");
    MemoryByteStream refs;
    int32_t one = 1, zero = 0;
    const void* bogus = reinterpret_cast<const void*>(uintptr_t(0xdeadbeef));
    // The layout itself is complete: one pointer-sized entry, an index count of zero, then zeros
    // for both modes and the name length. The read therefore has no reason to fail on length.
    refs.Write(&one, 4);
    refs.Write(&bogus, 8);
    refs.Write(&zero, 4);
    for (int i = 0; i < 3; ++i)
        refs.Write(&zero, 4);
    refs.Rewind();
    EXPECT_TRUE(textures->ReadContent(refs));
    // The entry's bytes are consumed but the entry is dropped, so the count is 0 and not the 1
    // that the stream announced.
    EXPECT_EQ(textures->GetDirectArray()->GetCount(), 0);
    normals->Release();
    textures->Release();
}

// A user data element keeps a separate value array per field, reached through GetFieldArray, while
// its direct array has one entry per field.
TEST_F(LayerElementTest, UserDataFields)
{
    FbxDynArray<FbxPropertyType> types;
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Bool));
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Float));
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Vector));
    FbxDynArray<const char*> names;
    // Names and types are matched by position, so "weight" is the Float field and "dir" the Vector
    // field.
    for (const char* n : {"hard", "weight", "dir"})
        names.Add(n);
    LayerElementUserData* data = LayerElementUserData::Create(nullptr, "ud", 7, types, names);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetDirectArray()->GetCount(), 3);
    ASSERT_NE(data->GetFieldArray(1), nullptr);
    EXPECT_EQ(data->GetFieldArray(1)->GetValueType(), FbxValueType::Float);
    // A Vector field gets no value array but keeps its place, so the direct count stays 3 and its
    // name can still be read. Callers have to check the field array for null.
    EXPECT_EQ(data->GetFieldArray(2), nullptr);
    EXPECT_FALSE(data->GetDataType(-1).IsValid());
    EXPECT_STREQ(data->GetFieldName(2), "dir");
    EXPECT_EQ(data->ResizeAllDirectArrays(4), 3);
    float w = 0.5f;
    // Index 3 exists only because the resize above gave the field arrays four entries.
    data->GetFieldArray(1)->SetAt(3, &w, FbxValueType::Float);

    LayerElementUserData* copy = LayerElementUserData::CreateCopy(nullptr, *data);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetId(), 7);
    // A different array address with an equal value at index 3 shows that the copy has its own
    // field storage.
    EXPECT_NE(copy->GetFieldArray(1), data->GetFieldArray(1));
    EXPECT_EQ(copy->GetFieldArray(1)->ValueAt<float>(3), 0.5f);
    EXPECT_EQ(copy->MemorySize(), 3 * 8 + 4 + 16 * 3 + 8 * 3);

    // The field pointers in a stream never replace the element's own arrays.
    MemoryByteStream stream;
    ASSERT_TRUE(data->WriteContent(stream));
    stream.Rewind();
    // The stream was written from the other element, so its field pointers belong there. Comparing
    // addresses after the read shows that the two elements have not come to share an array.
    FbxLayerDataArray* before = copy->GetFieldArray(1);
    EXPECT_TRUE(copy->ReadContent(stream));
    EXPECT_EQ(copy->GetFieldArray(1), before);
    EXPECT_TRUE(copy->Clear());
    EXPECT_EQ(copy->GetFieldCount(), 0);
    data->Release();
    copy->Release();
}

// Adds a node that holds the materials red, green and blue, in that order, and a container linked
// to the same node.
class MaterialElementTest : public LayerElementTest {
protected:
    void SetUp() override
    {
        // Has to run first, because it creates the manager used by the lines below.
        LayerElementTest::SetUp();
        node_ = FbxNode::Create(manager_, "node");
        container_ = FbxLayerContainer::Create(manager_, "mesh");
        for (const char* name : {"red", "green", "blue"}) {
            FbxSurfaceMaterial* m = FbxSurfaceMaterial::Create(manager_, name);
            node_->RootProperty().LinkSource(m);
            materials_.push_back(m);
        }
        // The container finds the node's materials through this link; without it there would be no
        // node to mirror.
        node_->RootProperty().LinkSource(container_);
    }
    // Reads the materials through the container in index order, so a test can compare the whole
    // order at once.
    std::vector<std::string> NodeMaterials() const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < container_->GetNodeMaterialCount(); ++i)
            names.emplace_back(container_->GetNodeMaterial(i)->Name());
        return names;
    }
    FbxNode* node_ = nullptr;
    FbxLayerContainer* container_ = nullptr;
    std::vector<FbxSurfaceMaterial*> materials_;
};

TEST_F(MaterialElementTest, DirectArrayMirrorsTheNode)
{
    LayerElementMaterial* element = LayerElementMaterial::Create(container_, "");
    Array* direct = element->GetDirectArray();
    // Nothing was added to the array: creating the element on the linked container is enough to
    // show the three materials.
    ASSERT_EQ(direct->GetCount(), 3);
    EXPECT_EQ(direct->ValueAt<FbxObject*>(0), materials_[0]);
    EXPECT_EQ(direct->ValueAt<FbxObject*>(2), materials_[2]);
    // Writing the array gives the node its order; materials not in the array follow.
    FbxObject* first = materials_[2];
    // Shrinking the array to one entry does not unlink the other materials. Blue moves to the
    // front, and red and green follow in their old order.
    direct->SetCount(1);
    direct->SetAt(0, &first, FbxValueType::Reference);
    EXPECT_EQ(NodeMaterials(), (std::vector<std::string>{"blue", "red", "green"}));
}

} // namespace

namespace {

// ConvertIndexMapping returns 1 when the indexes have the wanted mapping, -1 when the modes do not
// allow the conversion, and 0 for an element without an owner.
TEST_F(LayerElementTest, ConvertIndexMappingSpreadsPolygonIndexes)
{
    FbxMesh* mesh = FbxMesh::Create(manager_, "mesh");
    mesh->InitControlPoints(4);
    // Polygons of different sizes give 3 + 4 = 7 polygon vertices, so spreading by a fixed polygon
    // size could not pass.
    for (int32_t size : {3, 4}) {
        mesh->BeginPolygon();
        for (int32_t v = 0; v < size; ++v)
            mesh->AddPolygon(v);
        mesh->EndPolygon();
    }
    LayerElementMaterial* element = LayerElementMaterial::Create(mesh, "");
    Array* indexes = element->GetIndexArray();
    for (int32_t i : {5, 7})
        indexes->Add(&i, FbxValueType::Integer);
    EXPECT_EQ(element->ConvertIndexMapping(LayerElement::ByPolygonVertex, indexes), -1); // Direct
    element->SetReferenceMode(LayerElement::IndexToDirect);
    EXPECT_EQ(element->ConvertIndexMapping(LayerElement::ByPolygonVertex, indexes), -1); // no mapping yet
    element->SetMappingMode(LayerElement::ByPolygon);
    // The element already has this mapping, so the call succeeds without needing an array.
    EXPECT_EQ(element->ConvertIndexMapping(LayerElement::ByPolygon, nullptr), 1);
    EXPECT_EQ(element->ConvertIndexMapping(LayerElement::ByEdge, indexes), -1);
    // Each polygon's index is repeated once per vertex: 5, 7 becomes 5, 5, 5, 7, 7, 7, 7.
    // Positions 2 and 3 check the border between the two polygons.
    ASSERT_EQ(element->ConvertIndexMapping(LayerElement::ByPolygonVertex, indexes), 1);
    EXPECT_EQ(element->GetMappingMode(), LayerElement::ByPolygonVertex);
    ASSERT_EQ(indexes->GetCount(), 7);
    EXPECT_EQ(indexes->ValueAt<int32_t>(2), 5);
    EXPECT_EQ(indexes->ValueAt<int32_t>(3), 7);
    EXPECT_EQ(indexes->ValueAt<int32_t>(6), 7);

    LayerElementSmoothing* loose = LayerElementSmoothing::Create(nullptr, "");
    loose->SetReferenceMode(LayerElement::IndexToDirect);
    loose->SetMappingMode(LayerElement::ByPolygon);
    // Without an owner there is no mesh to take polygon sizes from, so the indexes cannot be
    // spread.
    EXPECT_EQ(loose->ConvertIndexMapping(LayerElement::ByPolygonVertex, loose->GetIndexArray()), 0);
    loose->Release();
}

} // namespace
