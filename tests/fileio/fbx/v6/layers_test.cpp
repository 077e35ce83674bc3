// Layer elements, "Layer" records and "Shape" records of FBX 6 geometry: the layer part of a mesh
// written by our writer inside a "Geometry" record and read back into a fresh mesh with the same
// points and polygons, plus hand-written records for layouts our writer does not produce.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/memory.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "reader_snippet.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "foundation/matrix.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/selection_node.h"
#include "scene/shading/file_texture.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory_byte_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

// A cube: 8 points, 6 quads (without polygons, the mesh has no layer either).
void BuildCube(FbxMesh* mesh, bool polygons = true)
{
    // Point i takes its X, Y and Z from bits 0, 1 and 2 of i, so point 5 is (1, 0, 1). Tests below
    // rely on that numbering, for instance on points 4 to 7 having Z 1. The six quads have 24
    // corners and 12 edges, the sizes that arrays by polygon vertex and by edge need.
    ASSERT_TRUE(mesh->InitControlPoints(8));
    for (int32_t i = 0; i < 8; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1, (i >> 1) & 1, (i >> 2) & 1, 1), i);
    if (!polygons)
        return;
    const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int32_t v : face)
            mesh->AddPolygon(v);
        mesh->EndPolygon();
    }
}

// Direct values that survive a text round trip only when written with full precision.
void FillDirect(FbxLayerDataArray* array, int32_t n, int32_t salt)
{
    // salt is the running number of the element, so two elements of one type hold different values
    // and a swapped pair shows in the dump. An integer array with salt 6 gets 6, 9, 12 and so on.
    // The array is resized before values go in by index, and its own value type picks the branch;
    // what is not a flag, integer, number or pair is filled as a four-part vector.
    ASSERT_TRUE(array->Resize(n));
    for (int32_t i = 0; i < n; ++i) {
        switch (array->GetValueType()) {
        case FbxValueType::Bool: {
            bool b = (i + salt) % 2 == 1;
            array->SetAt(i, &b, FbxValueType::Bool);
            break;
        }
        case FbxValueType::Integer: {
            int32_t v = i * 3 + salt;
            array->SetAt(i, &v, FbxValueType::Integer);
            break;
        }
        case FbxValueType::Number: {
            double v = 0.1 * i + salt / 7.0;
            array->SetAt(i, &v, FbxValueType::Number);
            break;
        }
        case FbxValueType::Vector2: {
            FbxVec2 v(i + salt / 3.0, -i / 7.0);
            array->SetAt(i, &v, FbxValueType::Vector2);
            break;
        }
        default: {
            // Vectors keep W 0: the records carry X, Y, Z only.
            FbxVec4 v(i + salt / 3.0, -i / 7.0, salt + 0.25 * i, 0);
            array->SetAt(i, &v, FbxValueType::Vector4);
            break;
        }
        }
    }
}

void FillIndex(FbxLayerDataArray* array, int32_t n, int32_t modulo)
{
    // The indexes stay within 0..modulo-1 and are not in plain order: modulo 3 yields 1 0 2 1 0 2,
    // modulo 2 yields 1 0 1 0. A reader or writer that put a running count in their place would
    // give another dump. modulo must not be 0.
    ASSERT_TRUE(array->Resize(n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = (i * 5 + 1) % modulo;
        array->SetAt(i, &v, FbxValueType::Integer);
    }
}

std::string DumpArray(FbxLayerDataArray* array)
{
    // Prints the count first and a space after each value, as in [3:0 1 1 ]. The expected strings
    // of the snippet tests spell this out, so a change here changes them too. A null array prints
    // like an empty one, [0:]. References print as a bare word, without saying which object is
    // meant. Types without a case of their own print as four numbers, so the UV pair 1,2 comes out
    // as 1,2,0,0.
    std::ostringstream out;
    const int32_t n = array ? array->GetCount() : 0;
    out << "[" << n << ":";
    for (int32_t i = 0; i < n; ++i) {
        switch (array->GetValueType()) {
        case FbxValueType::Bool: { bool b = false; array->GetAt(i, &b, FbxValueType::Bool); out << b; break; }
        case FbxValueType::Integer: { int32_t v = 0; array->GetAt(i, &v, FbxValueType::Integer); out << v; break; }
        case FbxValueType::Float: { float v = 0; array->GetAt(i, &v, FbxValueType::Float); out << v; break; }
        case FbxValueType::Number: { double v = 0; array->GetAt(i, &v, FbxValueType::Number); out << v; break; }
        case FbxValueType::Reference: out << "ref"; break;
        default: {
            const FbxVec4 v = array->GetVec4At(i);
            out << v[0] << "," << v[1] << "," << v[2] << "," << v[3];
            break;
        }
        }
        out << " ";
    }
    out << "]";
    return out.str();
}

std::string DumpElement(LayerElement* e, bool texture)
{
    if (!e)
        return "-";
    // m and r stand before the numbers of the mapping and reference modes: in the expected strings
    // m1 is by control point, m3 by polygon, m5 all the same, r0 direct and r2 index to direct.
    // The arrays printed follow the reference mode, direct values unless it is Index, indexes
    // unless it is Direct. A texture prints its indexes whatever the mode.
    std::ostringstream out;
    out << "'" << (e->GetName() ? e->GetName() : "") << "' m" << e->GetMappingMode() << " r" << e->GetReferenceMode();
    if (texture) {
        // Texture ids are resolved into objects after the read: only the ids compare here.
        auto* t = static_cast<LayerElementTexture*>(e);
        out << " b" << t->GetBlendMode() << " a" << t->GetAlpha();
    } else if (e->GetReferenceMode() != LayerElement::Index) {
        out << " d" << DumpArray(e->GetDirectArray());
    }
    if (e->GetReferenceMode() != LayerElement::Direct || texture)
        out << " i" << DumpArray(e->GetIndexArray());
    return out.str();
}

// Every layer, every slot, in a form that two meshes can be compared by.
std::string DumpLayers(FbxLayerContainer* g)
{
    // UV sets are looked up per texture channel, not as one kind, so the first loop leaves out
    // LayerKind::UV and the second asks each channel for its texture and its UV set. Empty slots
    // print nothing, while a layer without elements still prints its own line, so the number of
    // layers is compared as well.
    std::ostringstream out;
    for (int32_t l = 0; l < g->GetLayerCount(); ++l) {
        Layer* layer = g->GetLayer(l);
        out << "layer " << l << "\n";
        for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind) {
            if (kind == LayerKind::UV)
                continue;
            LayerElement* e = layer->GetLayerElementOfType(kind);
            if (e && kind == LayerKind::UserData) {
                auto* u = static_cast<LayerElementUserData*>(e);
                out << " userdata id" << u->GetId() << " m" << u->GetMappingMode();
                for (int32_t j = 0; j < u->GetFieldCount(); ++j)
                    out << " " << u->GetFieldName(j) << DumpArray(u->GetFieldArray(j));
                out << "\n";
            } else if (e) {
                out << " " << Layer::KindToken(kind) << " " << DumpElement(e, false) << "\n";
            }
        }
        for (int32_t c = LayerKind::FirstChannel; c <= LayerKind::LastChannel; ++c) {
            if (LayerElement* t = layer->GetTextureElement(c))
                out << " " << Layer::TextureToken(c) << " " << DumpElement(t, true) << "\n";
            if (LayerElement* uv = layer->GetUVElement(c))
                out << " " << Layer::UVToken(c) << " " << DumpElement(uv, false) << "\n";
        }
    }
    return out.str();
}

struct Sides {
    WriterEnv env;
    FbxMesh* mesh = nullptr;
    FbxNode* node = nullptr;
};

// The layer part of the geometry inside one "Geometry" record.
std::string WriteLayerPart(WriterEnv& env, FbxLayerContainer* geometry, int32_t fileType, const char* version,
                           FbxNode* node)
{
    // Runs the writer for the layers alone: a field named Geometry is opened, given a name and a
    // block, and WriteGeometryLayers fills that block. The Begin and End calls must pair up from
    // the inside out. The result is a small file that ReadLayerPart can open and, when ASCII, Flat
    // can turn into searchable text.
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    std::string bytes;
    {
        // The writer is built on the exporter and its status, so this block ends its life before
        // the exporter is disposed of.
        Fbx6FileWriter writer(*env.manager, *exporter, 0, exporter->GetStatus());
        writer.SetFileType(fileType);
        writer.SetExportVersion(version);
        MemoryByteStream out;
        EXPECT_TRUE(writer.FileCreateOnStream(&out, nullptr));
        FbxFieldStream* s = writer.GetFieldStream();
        s->BeginWriteField("Geometry");
        s->WriteStringValue("Geometry::g");
        s->BeginWriteBlock();
        // A null node is allowed. The writer can then still reach a node through the geometry,
        // which the test of the element numbers below relies on.
        writer.SetCurrentNode(node);
        writer.WriteGeometryLayers(geometry);
        s->EndWriteBlock();
        s->EndWriteField();
        EXPECT_TRUE(writer.FileClose());
        bytes = out.data;
    }
    exporter->Dispose();
    return bytes;
}

// Reads the layer part and the shapes of the "Geometry" record into the geometry.
bool ReadLayerPart(FbxSdkManager* manager, const std::string& bytes, FbxGeometry* geometry)
{
    // The function returns false when the file does not open or has no Geometry block. A failure
    // inside the block is recorded by the EXPECTs and the result stays true. s is null unless the
    // file opened, and the && chains test it before its use.
    FbxReturnStatus status;
    Fbx6FileReader* reader = FbxNew<Fbx6FileReader>(*manager, nullptr, 0, status);
    MemoryByteStream in;
    in.data = bytes;
    reader->SetOpenFlags(0);
    bool ok = reader->FileOpenFromStream(&in, nullptr);
    FbxFieldStream* s = ok ? reader->Stream() : nullptr;
    ok = s && (s->CurrentSectionIndex() >= 0 || s->OpenMainSection());
    ok = ok && s->FindField("Geometry") && s->EnterBlock();
    if (ok) {
        // Layers come before shapes: the normals of a shape start from the mesh's normal element,
        // so that has to be in place by then.
        EXPECT_TRUE(reader->ReadLayers(geometry));
        EXPECT_TRUE(reader->ReadShapes(geometry));
        s->LeaveBlock();
        s->EndField();
    }
    (void)reader->FileClose();
    FbxDelete(reader);
    return ok;
}

// A mesh with every element kind, mapping and reference mode the writer keeps, in two layers,
// a node with two textures and a blend shape with normals.
FbxMesh* BuildFullMesh(WriterEnv& env, FbxNode*& node, FbxShape*& target)
{
    FbxMesh* mesh = FbxMesh::Create(env.scene, "m");
    BuildCube(mesh);
    node = FbxNode::Create(env.scene, "n");
    node->SetNodeAttribute(mesh);
    env.scene->RootNode()->AddChild(node);
    FbxFileTexture* tex0 = FbxFileTexture::Create(env.scene, "t0");
    FbxFileTexture* tex1 = FbxFileTexture::Create(env.scene, "t1");
    EXPECT_TRUE(tex0->ConnectToDestination(node));
    EXPECT_TRUE(tex1->ConnectToDestination(node));

    // BuildCube's polygons have already brought a first layer, so the loop adds just what is
    // missing up to two.
    while (mesh->GetLayerCount() < 2)
        mesh->CreateLayer();
    Layer* l0 = mesh->GetLayer(0);
    Layer* l1 = mesh->GetLayer(1);
    // One row per element. uv says that kind is a texture channel whose UV set is meant, not an
    // element kind of its own.
    struct Case {
        Layer* layer;
        int32_t kind;
        bool uv;
        int32_t mapping;
        int32_t reference;
    };
    const Case cases[] = {
        {l0, LayerKind::Normal, false, LayerElement::ByControlPoint, LayerElement::Direct},
        {l0, LayerKind::Binormal, false, LayerElement::ByPolygonVertex, LayerElement::IndexToDirect},
        {l0, LayerKind::Tangent, false, LayerElement::ByPolygonVertex, LayerElement::Direct},
        {l0, LayerKind::PolygonGroup, false, LayerElement::ByPolygon, LayerElement::Index},
        {l0, LayerKind::VertexColor, false, LayerElement::ByPolygonVertex, LayerElement::IndexToDirect},
        {l0, LayerKind::Smoothing, false, LayerElement::ByPolygon, LayerElement::Direct},
        {l0, LayerKind::Visibility, false, LayerElement::ByEdge, LayerElement::Direct},
        {l0, LayerKind::EdgeCrease, false, LayerElement::ByEdge, LayerElement::Direct},
        {l0, LayerKind::VertexCrease, false, LayerElement::ByControlPoint, LayerElement::Direct},
        {l0, LayerKind::Hole, false, LayerElement::ByPolygon, LayerElement::Direct},
        {l0, LayerKind::Material, false, LayerElement::ByPolygon, LayerElement::IndexToDirect},
        {l0, LayerKind::Diffuse, true, LayerElement::ByPolygonVertex, LayerElement::IndexToDirect},
        {l0, LayerKind::Bump, true, LayerElement::ByControlPoint, LayerElement::Direct},
        {l1, LayerKind::Diffuse, true, LayerElement::ByControlPoint, LayerElement::Direct},
        {l1, LayerKind::Normal, false, LayerElement::ByPolygonVertex, LayerElement::Direct},
        {l1, LayerKind::Material, false, LayerElement::AllSame, LayerElement::IndexToDirect},
    };
    // Indexed by mapping mode: 8 values by control point, 24 by polygon vertex, 6 by polygon, 12
    // by edge and 1 when all the same. The rows above do not use slot 0, and a new row has to use
    // a mode that has a slot here.
    const int32_t counts[] = {0, 8, 24, 6, 12, 1};
    int32_t salt = 0;
    for (const Case& c : cases) {
        LayerElement* e = c.layer->CreateLayerElementOfType(c.kind, c.uv);
        EXPECT_NE(e, nullptr) << c.kind;
        if (!e)
            continue;
        e->SetName(("set" + std::to_string(++salt)).c_str());
        e->SetMappingMode(c.mapping);
        e->SetReferenceMode(c.reference);
        const int32_t n = counts[c.mapping];
        if (c.kind == LayerKind::Material) {
            FillIndex(e->GetIndexArray(), n, 2);
        } else if (c.kind == LayerKind::PolygonGroup) {
            FillIndex(e->GetIndexArray(), n, 3);
        } else if (c.reference == LayerElement::Direct) {
            FillDirect(e->GetDirectArray(), n, salt);
        } else {
            // A palette of three direct values with n indexes of 0, 1 and 2 into it, so an element
            // by polygon vertex has 24 indexes but still just three values.
            FillDirect(e->GetDirectArray(), 3, salt);
            FillIndex(e->GetIndexArray(), n, 3);
        }
    }
    // Textures: ids 0 and 1 name the node's first and second texture.
    LayerElementTexture* textures = LayerElementTexture::Create(mesh, "tex");
    textures->SetMappingMode(LayerElement::ByPolygon);
    textures->SetReferenceMode(LayerElement::IndexToDirect);
    textures->SetBlendMode(3);
    textures->SetAlpha(0.5);
    // The texture objects go into the direct array in the order in which they were connected to
    // the node, so index 1 means t1 both here and in the file. The six indexes are 1 0 1 0 1 0.
    FbxObject* refs[] = {tex0, tex1};
    for (FbxObject* r : refs)
        textures->GetDirectArray()->Add(&r, FbxValueType::Reference);
    FillIndex(textures->GetIndexArray(), 6, 2);
    l0->SetTextureElement(LayerKind::Diffuse, textures);
    LayerElementTexture* emissive = LayerElementTexture::Create(mesh, "emit");
    emissive->SetMappingMode(LayerElement::AllSame);
    emissive->SetReferenceMode(LayerElement::Index);
    // With a single entry FillIndex gives (0 * 5 + 1) % 2 = 1, the node's second texture. The
    // direct array gets nothing, as the mode is Index.
    FillIndex(emissive->GetIndexArray(), 1, 2);
    l1->SetTextureElement(LayerKind::Emissive, emissive);

    // Both lists have to grow together: entry j of types and entry j of names describe field j,
    // and the calls to GetFieldArray below use 0 for count, 1 for weight and 2 for flag.
    FbxDynArray<FbxPropertyType> types;
    FbxDynArray<const char*> names;
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Integer));
    names.Add("count");
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Float));
    names.Add("weight");
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Bool));
    names.Add("flag");
    LayerElementUserData* user = LayerElementUserData::Create(mesh, "extra", 7, types, names);
    EXPECT_NE(user, nullptr);
    if (user) {
        user->SetMappingMode(LayerElement::ByControlPoint);
        user->ResizeAllDirectArrays(8);
        for (int32_t i = 0; i < 8; ++i) {
            int32_t count = i * 5;
            float weight = 0.5f * float(i);
            bool flag = i % 3 == 0;
            user->GetFieldArray(0)->SetAt(i, &count, FbxValueType::Integer);
            user->GetFieldArray(1)->SetAt(i, &weight, FbxValueType::Float);
            user->GetFieldArray(2)->SetAt(i, &flag, FbxValueType::Bool);
        }
        l1->SetUserDataElement(user);
    }

    // One blend shape: points 2 and 5 raised by 1 in Z, normal 5 tilted.
    FbxBlendShape* blend = FbxBlendShape::Create(env.scene, "face");
    EXPECT_GE(mesh->AddDeformer(blend), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(env.scene, "smile");
    EXPECT_TRUE(blend->AddBlendShapeChannel(channel));
    // A target shape holds full positions, not offsets: point 2 goes from (0, 1, 0) to (0, 1, 1)
    // and point 5 from (1, 0, 1) to (1, 0, 2). The dot in the name matters on the way back, where
    // face becomes the blend shape and smile the channel.
    target = FbxShape::Create(env.scene, "face.smile");
    EXPECT_TRUE(target->InitControlPoints(8));
    for (int32_t i = 0; i < 8; ++i)
        target->SetControlPointAt(mesh->GetControlPointAt(i) + FbxVec4(0, 0, i == 2 || i == 5 ? 1 : 0, 0), i);
    target->CreateLayer();
    LayerElementNormal* shapeNormals = LayerElementNormal::Create(target, "");
    shapeNormals->SetMappingMode(LayerElement::ByControlPoint);
    // The shape starts from a copy of the mesh's eight normals by control point, and then entry 5
    // is changed. Point 5 is also one of the moved points, which counts, because the writer lists
    // points that moved and writes normal differences for those.
    shapeNormals->GetDirectArray()->AssignVec4(*l0->GetNormalElement()->GetDirectArray());
    FbxVec4 tilted = shapeNormals->GetDirectArray()->GetVec4At(5) + FbxVec4(0.25, 0, 0, 0);
    shapeNormals->GetDirectArray()->SetAt(5, &tilted, FbxValueType::Vector4);
    target->GetLayer(0)->SetLayerElementOfType(shapeNormals, LayerKind::Normal, false);
    EXPECT_TRUE(channel->AddTargetShape(target));
    return mesh;
}

struct RoundTripCase {
    const char* label;
    int32_t fileType;
    const char* version;
};

// In each format the expected dump is taken from the mesh in memory, the layer part is written and
// read into a second cube, and the two dumps must be the same text. The shape needs checks of its
// own, as DumpLayers does not look at deformers.
TEST(Fbx6LayersTest, MeshWithEveryElementKindAndABlendShapeReadsBackTheSame)
{
    const RoundTripCase cases[] = {
        {"ascii", Fbx6FileWriter::kAscii, "FBX201000"},
        {"binary", Fbx6FileWriter::kBinary, "FBX201000"},
        {"templates", Fbx6FileWriter::kAscii, "FBX200900v7"},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriterEnv env;
        FbxNode* node = nullptr;
        FbxShape* target = nullptr;
        FbxMesh* mesh = BuildFullMesh(env, node, target);
        const std::string expected = DumpLayers(mesh);
        const std::string bytes = WriteLayerPart(env, mesh, c.fileType, c.version, node);
        // Writing changes nothing.
        EXPECT_EQ(DumpLayers(mesh), expected);

        // The fresh cube gets its points and polygons from BuildCube, since the part of the file
        // written here carries layers and shapes but not the mesh itself.
        FbxMesh* back = FbxMesh::Create(env.scene, "back");
        BuildCube(back);
        ASSERT_TRUE(ReadLayerPart(env.manager, bytes, back));
        EXPECT_EQ(DumpLayers(back), expected);

        ASSERT_EQ(back->GetDeformerCount(FbxDeformer::kTypeBlendShape), 1);
        auto* blend = static_cast<FbxBlendShape*>(back->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
        EXPECT_STREQ(blend->Name(), "face");
        ASSERT_EQ(blend->GetBlendShapeChannelCount(), 1);
        FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(0);
        EXPECT_STREQ(channel->Name(), "smile");
        ASSERT_EQ(channel->GetTargetShapeCount(), 1);
        FbxShape* shape = channel->GetTargetShape(0);
        EXPECT_STREQ(shape->Name(), "face.smile");
        ASSERT_EQ(shape->GetControlPointsCount(), 8);
        for (int32_t i = 0; i < 8; ++i) {
            const FbxVec4 want = target->GetControlPointAt(i);
            const FbxVec4 got = shape->GetControlPointAt(i);
            for (int k = 0; k < 3; ++k)
                EXPECT_DOUBLE_EQ(got[k], want[k]) << "point " << i;
        }
        LayerElementNormal* normals = shape->GetLayer(0) ? shape->GetLayer(0)->GetNormalElement() : nullptr;
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(DumpArray(normals->GetDirectArray()),
                  DumpArray(target->GetLayer(0)->GetNormalElement()->GetDirectArray()));
    }
}

// Hand-written layer parts read into a cube.
class Fbx6LayerSnippetTest : public Fbx6SnippetTest {
protected:
    // Reads the block as the layer part (and shapes) of a cube; null when the file does not open.
    FbxMesh* ReadCube(const std::string& block, bool shapes = false)
    {
        // Wraps the block in a Geometry record and opens the text as a file. The caller supplies
        // what stands between the braces, layer records and shape records one after another.
        FbxFieldStream* s = Open("Geometry: \"Geometry::g\", \"Mesh\" {\n" + block + "\n}\n");
        if (!s || !s->FindField("Geometry") || !s->EnterBlock())
            return nullptr;
        FbxMesh* mesh = FbxMesh::Create(scene_, "cube");
        // Without polygons the cube starts with no layer, so the layers in a dump are those the
        // records made. A layer left by BuildCube would hide a Layer record that had made none.
        BuildCube(mesh, false);
        EXPECT_EQ(mesh->GetLayerCount(), 0);
        EXPECT_TRUE(reader_->ReadLayers(mesh));
        if (shapes) {
            EXPECT_TRUE(reader_->ReadShapes(mesh));
        }
        s->LeaveBlock();
        return mesh;
    }
};

TEST_F(Fbx6LayerSnippetTest, LayerRecordsBindElementsByPositionInTheirKindsList)
{
    struct Case {
        const char* label;
        const char* block;
        const char* dump;
    };
    // TypedIndex counts the records of its kind in file order from 0. In the first row index 1
    // picks the second normal record, named b, though its own number is 3. In the colour row the
    // lower-case index is no known reference name, so the mode is r0 and the four values are still
    // read. Smoothing values 0,2,1 become the flags 0 1 1 under version 101 and stay 0 2 1 under
    // 102. Seven UV values make three pairs.
    const Case cases[] = {
        {"numbers after the record name are not positions",
         "LayerElementNormal: 5 { Version: 101\n Name: \"a\"\n MappingInformationType: \"ByVertice\"\n }\n"
         "LayerElementNormal: 3 { Version: 101\n Name: \"b\"\n MappingInformationType: \"AllSame\"\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementNormal\"\n TypedIndex: 1\n } }",
         "layer 0\n LayerElementNormal 'b' m5 r0 d[0:]\n"},
        {"a layer numbered past the end appends one layer and binds nothing",
         "LayerElementNormal: 0 { Version: 101\n }\n"
         "Layer: 2 { LayerElement: { Type: \"LayerElementNormal\"\n TypedIndex: 0\n } }",
         "layer 0\n"},
        {"a missing material record gives an all-same direct element at position 0 only",
         "Layer: 0 { LayerElement: { Type: \"LayerElementMaterial\"\n TypedIndex: 0\n } }\n"
         "Layer: 1 { LayerElement: { Type: \"LayerElementMaterial\"\n TypedIndex: 1\n } }",
         "layer 0\n LayerElementMaterial '' m5 r0 d[0:]\nlayer 1\n"},
        {"reference names compare exactly; old elements keep no name",
         "LayerElementColor: 0 { Version: 100\n Name: \"skipped\"\n MappingInformationType: \"ByVertice\"\n"
         " ReferenceInformationType: \"index\"\n Colors: 0.5,0.25,0,1\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementColor\"\n TypedIndex: 0\n } }",
         "layer 0\n LayerElementColor '' m1 r0 d[1:0.5,0.25,0,1 ]\n"},
        {"texture alpha is clamped; a texture without ids is not listed",
         "LayerElementTexture: 0 { Version: 101\n MappingInformationType: \"AllSame\"\n"
         " ReferenceInformationType: \"IndexToDirect\"\n BlendMode: \"Add\"\n TextureAlpha: 1.7\n }\n"
         "LayerElementBumpTextures: 0 { Version: 101\n MappingInformationType: \"AllSame\"\n"
         " ReferenceInformationType: \"IndexToDirect\"\n BlendMode: \"Add\"\n TextureAlpha: 1.7\n TextureId: 4\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementTexture\"\n TypedIndex: 0\n }\n"
         " LayerElement: { Type: \"LayerElementBumpTextures\"\n TypedIndex: 0\n } }",
         "layer 0\n LayerElementTexture '' m5 r0 b0 a1 i[0:]\n LayerElementBumpTextures '' m5 r2 b1 a1 i[1:4 ]\n"},
        {"smoothing before version 102 holds flags",
         "LayerElementSmoothing: 0 { Version: 101\n MappingInformationType: \"ByPolygon\"\n Smoothing: 0,2,1\n }\n"
         "LayerElementSmoothing: 1 { Version: 102\n MappingInformationType: \"ByPolygon\"\n Smoothing: 0,2,1\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementSmoothing\"\n TypedIndex: 0\n } }\n"
         "Layer: 1 { LayerElement: { Type: \"LayerElementSmoothing\"\n TypedIndex: 1\n } }",
         "layer 0\n LayerElementSmoothing '' m3 r0 d[3:0 1 1 ]\nlayer 1\n LayerElementSmoothing '' m3 r0 d[3:0 2 1 ]\n"},
        {"a user-data record of strings is dropped and the records after it still read",
         "LayerElementUserData: 0 { Version: 101\n UserDataId: 3\n"
         " UserDataArray: { UserDataType: \"KString\"\n UserDataName: \"s\"\n UserData: 1\n } }\n"
         "LayerElementHole: 0 { Version: 100\n Name: \"h\"\n MappingInformationType: \"ByPolygon\"\n Hole: 1,0\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementUserData\"\n TypedIndex: 0\n }\n"
         " LayerElement: { Type: \"LayerElementHole\"\n TypedIndex: 0\n } }",
         "layer 0\n LayerElementHole 'h' m3 r0 d[2:1 0 ]\n"},
        {"an odd UV value is dropped",
         "LayerElementUV: 0 { Version: 101\n MappingInformationType: \"ByVertice\"\n UV: 1,2,3,4,5,6,7\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementUV\"\n TypedIndex: 0\n } }",
         "layer 0\n LayerElementUV '' m1 r0 d[3:1,2,0,0 3,4,0,0 5,6,0,0 ]\n"},
        {"a typed index past the list or negative binds nothing",
         "LayerElementVisibility: 0 { Version: 101\n Visibility: 1\n }\n"
         "Layer: 0 { LayerElement: { Type: \"LayerElementVisibility\"\n TypedIndex: 1\n }\n"
         " LayerElement: { Type: \"LayerElementVisibility\"\n TypedIndex: -1\n }\n"
         " LayerElement: { Type: \"SomethingElse\"\n TypedIndex: 0\n } }",
         "layer 0\n"},
    };
    // In the texture row alpha 1.7 becomes 1 in both elements, but the reference and blend modes
    // are taken over just where a TextureId is present: r2 b1 with id 4, r0 b0 without one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FbxMesh* mesh = ReadCube(c.block);
        ASSERT_NE(mesh, nullptr) << status_.Message();
        EXPECT_EQ(DumpLayers(mesh), c.dump);
    }
}

// Shape records whose indexes do not fit the points, the normals or the value lists: the fitting
// entries apply, the others are skipped, nothing is read or written out of bounds.
TEST_F(Fbx6LayerSnippetTest, ShapeIndexesOutsideThePointsOrNormalsAreSkipped)
{
    // Three normals for a cube of eight points: an index such as 5 fits the points and not the
    // normals, so the two limits are tested apart from each other.
    const std::string normals =
        "LayerElementNormal: 0 { Version: 101\n MappingInformationType: \"ByVertice\"\n"
        " ReferenceInformationType: \"Direct\"\n Normals: 0,0,1,0,0,1,0,0,1\n }\n"
        "Layer: 0 { LayerElement: { Type: \"LayerElementNormal\"\n TypedIndex: 0\n } }\n";
    struct Case {
        const char* label;
        const char* shape;
        // Z offsets expected at points 0..7 and normals 0..2.
        double pointDz[8];
        double normalDx[3];
    };
    // Entry k of Indexes belongs to triple k of Vertices and of Normals, and a skipped index still
    // uses up its triple. In the second row, 1 is the one index of -1, 8, 1, 100000 that fits; it
    // takes the third triple, 0,0,1, so point 1 rises by 1, not by 5. In the third row four
    // indexes meet two vertex triples and one normal triple, so points 0 and 1 and normal 0
    // change. A cut triple at the end is left out.
    const Case cases[] = {
        {"indexes in range of the points, one past the normals", "Indexes: 2,5\n Vertices: 0,0,1,0,0,1\n Normals: 1,0,0,1,0,0\n",
         {0, 0, 1, 0, 0, 1, 0, 0}, {0, 0, 1}},
        {"negative and past-the-end indexes", "Indexes: -1,8,1,100000\n Vertices: 0,0,5,0,0,6,0,0,1,0,0,7\n"
                                              " Normals: 1,0,0,1,0,0,1,0,0,1,0,0\n",
         {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0}},
        {"more indexes than triples", "Indexes: 0,1,2,3\n Vertices: 0,0,1,0,0,2\n Normals: 2,0,0\n",
         {1, 2, 0, 0, 0, 0, 0, 0}, {2, 0, 0}},
        {"more triples than indexes, and a cut triple", "Indexes: 3\n Vertices: 0,0,1,0,0,2,0,0\n Normals: 1,0,0,9\n",
         {0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0}},
        {"an index past the normals only", "Indexes: 4\n Vertices: 0,0,1\n Normals: 3,0,0\n",
         {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FbxMesh* mesh = ReadCube(normals + "Shape: \"Shape::key.one\" {\n" + c.shape + "}\n", true);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeBlendShape), 1);
        auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
        EXPECT_STREQ(blend->Name(), "key");
        FbxShape* shape = blend->GetBlendShapeChannel(0)->GetTargetShape(0);
        ASSERT_EQ(shape->GetControlPointsCount(), 8);
        for (int32_t i = 0; i < 8; ++i) {
            const double baseZ = (i >> 2) & 1;
            EXPECT_DOUBLE_EQ(shape->GetControlPointAt(i)[2], baseZ + c.pointDz[i]) << "point " << i;
        }
        // The shape takes over the mesh's three normals and adds the differences to them, so the
        // count stays 3 and Z stays 1 in each row while X moves.
        FbxLayerDataArray* n = shape->GetLayer(0)->GetNormalElement()->GetDirectArray();
        ASSERT_EQ(n->GetCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(n->GetVec4At(i)[0], c.normalDx[i]) << "normal " << i;
            EXPECT_DOUBLE_EQ(n->GetVec4At(i)[2], 1.0) << "normal " << i;
        }
    }
}

// The part before the dot names the blend shape and the part after it the channel, while the
// target shape keeps the whole name. A name without a dot serves as the channel name as it is.
// Here tail joins the blend shape that head.left has opened, so there is one deformer with two
// channels.
TEST_F(Fbx6LayerSnippetTest, ShapeNamesGiveTheBlendShapeAndChannelNames)
{
    FbxMesh* mesh = ReadCube("Shape: \"head.left\" {\n Indexes: 0\n Vertices: 0,0,0\n}\n"
                             "Shape: \"tail\" {\n Indexes: 0\n Vertices: 0,0,0\n}\n",
                             true);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeBlendShape), 1);
    auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
    EXPECT_STREQ(blend->Name(), "head");
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
    EXPECT_STREQ(blend->GetBlendShapeChannel(0)->Name(), "left");
    EXPECT_STREQ(blend->GetBlendShapeChannel(1)->Name(), "tail");
    EXPECT_STREQ(blend->GetBlendShapeChannel(0)->GetTargetShape(0)->Name(), "head.left");
    EXPECT_STREQ(blend->GetBlendShapeChannel(1)->GetTargetShape(0)->Name(), "tail");
    // A mesh without normals gives its shapes an empty normal element by control point.
    LayerElementNormal* normals = blend->GetBlendShapeChannel(0)->GetTargetShape(0)->GetLayer(0)->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), LayerElement::ByControlPoint);
    EXPECT_EQ(normals->GetDirectArray()->GetCount(), 0);

    // Asks for shapes where there are none: ReadShapes still succeeds and must not leave an empty
    // blend shape behind.
    FbxMesh* plain = ReadCube("LayerElementNormal: 0 { Version: 101\n }\n", true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetDeformerCount(FbxDeformer::kTypeBlendShape), 0);
}

TEST_F(Fbx6LayerSnippetTest, ShapeOptionOffSkipsTheShapes)
{
    // The settings reach the reader before ReadCube opens the text. With the option off ReadShapes
    // still returns true, which ReadCube checks, so skipping is not an error.
    FbxIOSettings* settings = FbxIOSettings::Create(manager_, "IOSRoot");
    settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Shape", false);
    reader_->SetIOSettings(settings);
    FbxMesh* mesh = ReadCube("Shape: \"a.b\" {\n Indexes: 0\n Vertices: 0,0,1\n}\n", true);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeBlendShape), 0);
    // Point 0 keeps its Z of 0, so the offset of 1 in the record has not been put on the mesh
    // itself.
    EXPECT_EQ(mesh->GetControlPointAt(0)[2], 0.0);
}

TEST_F(Fbx6LayerSnippetTest, SelectionNodeReadsItsFlagAndIndexes)
{
    // The node named in the record is not in the scene, and the read is still expected to succeed
    // and deliver the flag and the index list. The stream has to stand inside the SelectionNode
    // block, two levels down, before ReadSelectionNode runs.
    FbxFieldStream* s = Open("Objects:  {\n\tSelectionNode: \"SelectionNode::sel\", \"\" {\n"
                             "\t\tSelectionNode: 100\n\t\tProperties60:  {\n\t\t}\n\t\tNode: \"Model::nowhere\"\n"
                             "\t\tIsTheNodeInSet: 1\n\t\tVertexIndexArray: 4,7,9\n\t}\n}\n");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->FindField("Objects") && s->EnterBlock() && s->FindField("SelectionNode") && s->EnterBlock());
    FbxSelectionNode* node = FbxSelectionNode::Create(scene_, "sel");
    EXPECT_TRUE(reader_->ReadSelectionNode(node, Fbx6FileReader::ObjectRecord{}));
    EXPECT_TRUE(node->isTheNodeInSet);
    ASSERT_EQ(node->vertexIndexArray.GetCount(), 3);
    EXPECT_EQ(node->vertexIndexArray[0], 4);
    EXPECT_EQ(node->vertexIndexArray[1], 7);
    EXPECT_EQ(node->vertexIndexArray[2], 9);
    EXPECT_EQ(node->edgeIndexArray.GetCount(), 0);
    EXPECT_EQ(node->polygonIndexArray.GetCount(), 0);
}

// The ASCII layer part with one line per field ("Materials: 3") and tabs dropped, so that a test
// can look for whole fields.
std::string Flat(const std::string& text)
{
    // A line break followed by spaces and a comma joins the comma to the line before.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            size_t j = i + 1;
            while (j < text.size() && text[j] == ' ')
                ++j;
            if (j < text.size() && text[j] == ',') {
                // The loop's ++i then lands on the comma, so the break and its spaces are dropped
                // and a wrapped list reads as one: 3, a line break, two spaces and ,4 become 3,4.
                i = j - 1;
                continue;
            }
        }
        out += text[i];
    }
    // Tabs are removed and the remaining line ends become bars after the wrapped lists have been
    // joined, so a whole record reads as Layer: 0 {|Version: 100| and so on, and can be searched
    // for as one string.
    out.erase(std::remove(out.begin(), out.end(), '\t'), out.end());
    std::replace(out.begin(), out.end(), '\n', '|');
    return out;
}

// Callers pass an element name followed by a colon and a space, which is how its record begins. In
// a Layer record the same name stands in quotes, so a listing is not counted as a record.
int32_t Count(const std::string& text, const std::string& what)
{
    int32_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

LayerElement* AddElement(Layer* layer, int32_t kind, int32_t mapping, int32_t reference, bool uv = false)
{
    LayerElement* e = layer->CreateLayerElementOfType(kind, uv);
    EXPECT_NE(e, nullptr);
    e->SetMappingMode(mapping);
    e->SetReferenceMode(reference);
    return e;
}

// Shows how numbers are given when an element is left out. A direct material has no record but
// still takes number 0, so the next one is 1. A UV by index has no record and takes no number, so
// the next UV is 0 and both layers list 0. Layers are counted without the empty one: mesh layers
// 0, 2 and 3 become the records Layer 0, 1 and 2.
TEST(Fbx6LayersTest, ElementRecordsAreNumberedAndListedByTheirLayers)
{
    WriterEnv env;
    FbxMesh* mesh = FbxMesh::Create(env.scene, "m");
    BuildCube(mesh);
    while (mesh->GetLayerCount() < 4)
        mesh->CreateLayer();
    // Layer 0: a direct material (not written, still listed) and a UV by index (not written).
    AddElement(mesh->GetLayer(0), LayerKind::Material, LayerElement::ByPolygon, LayerElement::Direct);
    AddElement(mesh->GetLayer(0), LayerKind::Diffuse, LayerElement::ByControlPoint, LayerElement::Index, true);
    // Layer 1 stays empty and takes no number. Layer 2: an all-same material [3, 4] and a UV.
    LayerElement* material = AddElement(mesh->GetLayer(2), LayerKind::Material, LayerElement::AllSame,
                                        LayerElement::IndexToDirect);
    // Sizes the array to two entries; the values 1 and 6 that it gets are replaced below by 3 and
    // 4. With AllSame the record carries just the first, 3.
    FillIndex(material->GetIndexArray(), 2, 100);
    int32_t three = 3, four = 4;
    material->GetIndexArray()->SetAt(0, &three, FbxValueType::Integer);
    material->GetIndexArray()->SetAt(1, &four, FbxValueType::Integer);
    AddElement(mesh->GetLayer(2), LayerKind::Diffuse, LayerElement::ByControlPoint, LayerElement::Direct, true);
    // Layer 3: a texture whose only entry names a texture the node does not have.
    LayerElementTexture* texture = LayerElementTexture::Create(mesh, "");
    texture->SetMappingMode(LayerElement::AllSame);
    // This texture is not connected to the node, so it has no id there, and the record is written
    // with TextureId: -1 instead of being dropped.
    FbxObject* stranger = FbxFileTexture::Create(env.scene, "stranger");
    texture->GetDirectArray()->Add(&stranger, FbxValueType::Reference);
    FillIndex(texture->GetIndexArray(), 1, 1);
    mesh->GetLayer(3)->SetTextureElement(LayerKind::Diffuse, texture);

    // Without a node, no material or texture record; the layers still list them.
    const std::string orphan = Flat(WriteLayerPart(env, mesh, Fbx6FileWriter::kAscii, "FBX201000", nullptr));
    EXPECT_EQ(Count(orphan, "LayerElementMaterial: "), 0) << orphan;
    EXPECT_EQ(Count(orphan, "LayerElementTexture: "), 0) << orphan;

    FbxNode* node = FbxNode::Create(env.scene, "n");
    node->SetNodeAttribute(mesh);
    // The call is the same as before, null node included; what has changed is that the mesh is now
    // a node's attribute. That is enough for the material and texture records to appear, so the
    // node does not have to be passed in.
    const std::string text = Flat(WriteLayerPart(env, mesh, Fbx6FileWriter::kAscii, "FBX201000", nullptr));
    const std::string expectedParts[] = {
        "GeometryVersion: 124|",
        // The UV of layer 2 is the first one written: number 0.
        "LayerElementUV: 0 {|Version: 101|Name: \"\"|MappingInformationType: \"ByVertice\"|"
        "ReferenceInformationType: \"Direct\"|}",
        // The material of layer 2 is the second of its kind: number 1, one value when all same.
        "LayerElementMaterial: 1 {|Version: 101|Name: \"\"|MappingInformationType: \"AllSame\"|"
        "ReferenceInformationType: \"IndexToDirect\"|Materials: 3|}",
        "LayerElementTexture: 0 {|Version: 101|Name: \"\"|MappingInformationType: \"AllSame\"|"
        "ReferenceInformationType: \"IndexToDirect\"|BlendMode: \"Translucent\"|TextureAlpha: 1|TextureId: -1|}",
        "Layer: 0 {|Version: 100|LayerElement:  {|Type: \"LayerElementMaterial\"|TypedIndex: 0|}|"
        "LayerElement:  {|Type: \"LayerElementUV\"|TypedIndex: 0|}|}",
        "Layer: 1 {|Version: 100|LayerElement:  {|Type: \"LayerElementMaterial\"|TypedIndex: 1|}|"
        "LayerElement:  {|Type: \"LayerElementUV\"|TypedIndex: 0|}|}",
        "Layer: 2 {|Version: 100|LayerElement:  {|Type: \"LayerElementTexture\"|TypedIndex: 0|}|}",
    };
    for (const std::string& part : expectedParts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin " << text;
    EXPECT_EQ(Count(text, "LayerElementMaterial: "), 1);
    EXPECT_EQ(Count(text, "LayerElementUV: "), 1);
    EXPECT_EQ(Count(text, "Layer: "), 3);
    EXPECT_EQ(Count(text, "Shape: "), 0);
}

TEST(Fbx6LayersTest, OnlyMeshesWriteNormalRecordsYetEveryGeometryListsThem)
{
    WriterEnv env;
    FbxNurbs* nurbs = FbxNurbs::Create(env.scene, "s");
    nurbs->CreateLayer();
    AddElement(nurbs->GetLayer(0), LayerKind::Normal, LayerElement::ByControlPoint, LayerElement::Direct);
    const std::string text = Flat(WriteLayerPart(env, nurbs, Fbx6FileWriter::kAscii, "FBX201000", nullptr));
    // The listing below still names the kind with index 0 although no record of it exists. On
    // reading, an index past the end of its list binds nothing, as the snippet tests show for
    // visibility.
    EXPECT_EQ(Count(text, "LayerElementNormal: "), 0) << text;
    EXPECT_NE(text.find("Layer: 0 {|Version: 100|LayerElement:  {|Type: \"LayerElementNormal\"|TypedIndex: 0|}|}"),
              std::string::npos)
        << text;
}

// The conversion is the file's: the caller's mesh keeps its groups by polygon after the write.
TEST(Fbx6LayersTest, OldTargetsGetEdgeSmoothingFlags)
{
    struct Case {
        const char* version;
        const char* record;
    };
    // A cube with one smoothing group for all faces: every edge is soft.
    const char* const edges = "LayerElementSmoothing: 0 {|Version: 101|Name: \"\"|MappingInformationType: \"ByEdge\"|"
                              "ReferenceInformationType: \"Direct\"|Smoothing: 1,1,1,1,1,1,1,1,1,1,1,1|}";
    // For the three older names, one group on all faces becomes twelve edge flags of 1 under
    // record version 101, while FBX201000 keeps the six groups by polygon under 102. This matches
    // the reading side, where smoothing before version 102 holds flags.
    const Case cases[] = {
        {"FBX200611", edges},
        {"FBX200608", edges},
        {"FBX60_MB60", edges},
        {"FBX201000", "LayerElementSmoothing: 0 {|Version: 102|Name: \"\"|MappingInformationType: \"ByPolygon\"|"
                      "ReferenceInformationType: \"Direct\"|Smoothing: 1,1,1,1,1,1|}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        WriterEnv env;
        FbxMesh* mesh = FbxMesh::Create(env.scene, "m");
        BuildCube(mesh);
        // Gives the mesh its edge list: 24 corners with two faces to an edge make 12 edges, the
        // number of values in the expected record by edge.
        ASSERT_TRUE(mesh->BuildMeshEdgeArray());
        LayerElement* smoothing =
            AddElement(mesh->GetLayer(0), LayerKind::Smoothing, LayerElement::ByPolygon, LayerElement::Direct);
        for (int32_t i = 0; i < 6; ++i) {
            int32_t group = 1;
            smoothing->GetDirectArray()->Add(&group, FbxValueType::Integer);
        }
        const std::string text = Flat(WriteLayerPart(env, mesh, Fbx6FileWriter::kAscii, c.version, nullptr));
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
        // A conversion made on the mesh itself would show here as the mode by edge and a count of
        // 12 instead of 6.
        EXPECT_EQ(smoothing->GetMappingMode(), LayerElement::ByPolygon);
        ASSERT_EQ(smoothing->GetDirectArray()->GetCount(), 6);
        for (int32_t i = 0; i < 6; ++i) {
            int32_t group = 0;
            ASSERT_TRUE(smoothing->GetDirectArray()->GetAt(i, &group, FbxValueType::Integer));
            EXPECT_EQ(group, 1) << i;
        }
    }
}

// Shape records from the writer, read as text: which points are listed and what they carry.
TEST(Fbx6LayersTest, ShapeRecordsListChangedPointsAsDifferences)
{
    struct Case {
        const char* label;
        int32_t shapePoints;   // control points of the shape
        bool moveTwoAndFive;   // points 2 and 5 raised by 1 in Z
        bool scaleZPivot;      // base pivot scales Z by 2
        bool baseNormals;      // the base mesh has normals by control point
        bool shapeNormals;     // the shape has the same normals, normal 5 tilted by 0.25 in X
        const char* record;
    };
    // A point is listed when its position differs from the base, and the numbers are differences:
    // Z 1 in the second row, 2 when the pivot doubles Z. A changed normal alone does not list a
    // point: the first row has normal 5 tilted, yet its record holds the single entry 0 with
    // zeros. A shape of 5 points against 8 gets that same entry. Normals on the base alone give
    // zeros for each listed point.
    const Case cases[] = {
        {"equal to its base", 8, false, false, true, true,
         "Shape: \"k\" {|Indexes: 0|Vertices: 0,0,0|Normals: 0,0,0|}"},
        {"two points moved", 8, true, false, false, false, "Shape: \"k\" {|Indexes: 2,5|Vertices: 0,0,1,0,0,1|}"},
        {"two points moved, pivot scales Z", 8, true, true, false, false,
         "Shape: \"k\" {|Indexes: 2,5|Vertices: 0,0,2,0,0,2|}"},
        {"other point count", 5, true, false, true, true, "Shape: \"k\" {|Indexes: 0|Vertices: 0,0,0|Normals: 0,0,0|}"},
        {"normals on the base only", 8, true, false, true, false,
         "Shape: \"k\" {|Indexes: 2,5|Vertices: 0,0,1,0,0,1|Normals: 0,0,0,0,0,0|}"},
        {"normal differences", 8, true, false, true, true,
         "Shape: \"k\" {|Indexes: 2,5|Vertices: 0,0,1,0,0,1|Normals: 0,0,0,0.25,0,0|}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriterEnv env;
        FbxMesh* mesh = FbxMesh::Create(env.scene, "m");
        BuildCube(mesh);
        if (c.scaleZPivot) {
            FbxAffineMatrix44 pivot;
            pivot[2][2] = 2.0;
            mesh->SetPivot(pivot);
        }
        FbxShape* shape = FbxShape::Create(env.scene, "k");
        ASSERT_TRUE(shape->InitControlPoints(c.shapePoints));
        // The Z offset is a bool that turns into 1 or 0. With five shape points the loop ends at
        // point 4, so just point 2 is raised there, and the expected record still lists no move
        // because the point counts differ.
        for (int32_t i = 0; i < c.shapePoints; ++i)
            shape->SetControlPointAt(mesh->GetControlPointAt(i) + FbxVec4(0, 0, c.moveTwoAndFive && (i == 2 || i == 5), 0),
                                     i);
        // The cube has a layer from its polygons and a new shape has none, so a layer is added
        // just where it is missing. Eight normals are made on each call, also for the shape of
        // five points.
        auto addNormals = [](FbxGeometryBase* g, double tilt5) {
            if (g->GetLayerCount() == 0)
                g->CreateLayer();
            LayerElement* e = AddElement(g->GetLayer(0), LayerKind::Normal, LayerElement::ByControlPoint,
                                         LayerElement::Direct);
            for (int32_t i = 0; i < 8; ++i) {
                FbxVec4 n(i == 5 ? tilt5 : 0, 0, 1, 0);
                e->GetDirectArray()->Add(&n, FbxValueType::Vector4);
            }
        };
        if (c.baseNormals)
            addNormals(mesh, 0);
        if (c.shapeNormals)
            addNormals(shape, 0.25);
        FbxBlendShape* blend = FbxBlendShape::Create(env.scene, "");
        ASSERT_GE(mesh->AddDeformer(blend), 0);
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(env.scene, "k");
        ASSERT_TRUE(blend->AddBlendShapeChannel(channel));
        ASSERT_TRUE(channel->AddTargetShape(shape));
        const std::string before = DumpLayers(shape);

        const std::string text = Flat(WriteLayerPart(env, mesh, Fbx6FileWriter::kAscii, "FBX201000", nullptr));
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
        // The shape itself is not changed by writing.
        EXPECT_EQ(DumpLayers(shape), before);
    }
}

}  // namespace
