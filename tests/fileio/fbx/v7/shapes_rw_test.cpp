// Blend shapes, channels and target shapes written as offsets and read back as whole shapes;
// hand-made files with broken arrays; the post-read conversions on scenes built in memory.
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory.h"
#include "io/exporter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "object/property_table.h"
#include "object/startup_values.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// Takes the first match in source order, or null when there is none. Is<T> also accepts classes
// derived from T, which makes the cast valid. The type test is needed as well as the name, because
// a shape and its channel can share one: the "plain name" case below reads back both a channel and
// a shape called "Smile".
template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::strcmp(o->Name(), name) == 0)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Returns a copy, so a list taken before an export or a conversion still holds the old values
// afterwards. The geometry must not be null; callers that aren't sure check first.
std::vector<FbxVec4> Points(const FbxGeometryBase* g)
{
    return std::vector<FbxVec4>(g->GetControlPoints(), g->GetControlPoints() + g->GetControlPointsCount());
}

// Reads the direct array of layer 0 as it is stored, without applying the mapping mode: one entry
// per control point or one per polygon corner, depending on how the normals were made. A missing
// layer, normal element or array gives an empty list, so two geometries without normals compare as
// equal.
std::vector<FbxVec4> Normals(const FbxGeometryBase* g)
{
    std::vector<FbxVec4> out;
    const Layer* layer = g->GetLayer(0);
    const LayerElement* e = layer ? layer->GetNormalElement() : nullptr;
    FbxLayerDataArray* a = e ? e->GetDirectArray() : nullptr;
    for (int32_t i = 0, n = a ? a->GetCount() : 0; i < n; ++i)
        out.push_back(a->GetVec4At(i));
    return out;
}

// Compares all four components with ==, not within a tolerance, so callers must use numbers that
// survive the round trip exactly. The size check leaves just this helper when it fails; the
// calling test is marked failed but runs on.
void ExpectSameVectors(const std::vector<FbxVec4>& a, const std::vector<FbxVec4>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(a[i][c], b[i][c]) << "vector " << i << " component " << c;
}

// Binary mode keeps the bytes as written, which the binary format needs. A file that can't be
// opened gives an empty string rather than an error here.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The records of the "Objects" section, in file order.
Dump ObjectRecords(const Dump& dump)
{
    // The slash in the prefix drops the bare "Objects" line and keeps everything below it. Header,
    // definitions and connections fall away, so a comparison of two exports rests on the object
    // records alone.
    Dump out;
    for (const DumpLine& line : dump)
        if (line.path.rfind("Objects/", 0) == 0)
            out.push_back(line);
    return out;
}

// The first value of a field of the object record whose values hold the name ("Geometry::x").
std::string RecordField(const Dump& dump, const std::string& object, const std::string& field)
{
    // Walks the dump as a small state machine: a line directly under "Objects" sets or clears the
    // owner, and the deeper lines that follow belong to it until the next such line.
    std::string owner;
    for (const DumpLine& line : dump) {
        if (line.path.rfind("Objects/", 0) != 0)
            continue;
        // Cuts off "Objects/", eight characters. "Objects/Geometry/Indexes" becomes
        // "Geometry/Indexes"; a rest without a slash is the object's own line, otherwise the part
        // after the first slash is the field path.
        const std::string rest = line.path.substr(8);
        if (rest.find('/') == std::string::npos) {
            // The name must stand between spaces, after the id and before the class. With the
            // trailing space "Geometry::target" doesn't match "Geometry::target0", and the check
            // of the character in front keeps "Deformer::x" from matching inside "SubDeformer::x".
            const size_t at = line.values.find(object + " ");
            owner = at != std::string::npos && at > 0 && line.values[at - 1] == ' ' ? object : "";
        } else if (owner == object && rest.substr(rest.find('/') + 1) == field) {
            // Gives back the whole value text of the first matching line, so an array arrives in
            // one piece, such as "[0,0,2]".
            return line.values;
        }
    }
    return "<absent>";
}

// Builds its meshes and shapes in whatever scene_ points to at the moment, and Load fills that
// same scene. Tests that hold two scenes therefore swap scene_ and put the original back at the
// end of each pass.
class ShapesTest : public ClockedReaderTest {
protected:
    // A flat 3 x 3 grid of points in the XY plane (four quads, edges), normals by control point.
    // Reversed, its polygons wind the other way (normals along -Z).
    FbxMesh* Grid(const char* name, bool reversed = false)
    {
        // Point i lies at (i % 3, i / 3, 0), so 0 to 2 are the bottom row, 4 is the centre at (1,
        // 1) and 8 is the far corner. The tests below name points by these indices.
        FbxMesh* mesh = FbxMesh::Create(scene_, name);
        EXPECT_TRUE(mesh->InitControlPoints(9));
        for (int32_t i = 0; i < 9; ++i)
            mesh->SetControlPointAt(FbxVec4(i % 3, i / 3, 0, 0), i);
        // These are the lower left corners of the four quads; 2 and 5 are left out because they
        // end a row. For q = 4 the corners are 4, 5, 8, 7, which run counter-clockwise seen from
        // +Z and give a normal along +Z.
        for (int32_t q : {0, 1, 3, 4}) {
            mesh->BeginPolygon();
            const int32_t corners[] = {q, q + 1, q + 4, q + 3};
            for (int32_t k = 0; k < 4; ++k)
                mesh->AddPolygon(corners[reversed ? 3 - k : k]);
            mesh->EndPolygon();
        }
        EXPECT_TRUE(mesh->BuildMeshEdgeArray());
        mesh->CreateLayer();
        // The second argument chooses the mapping: true gives one normal per control point, nine
        // here, and false one per polygon corner. Tests that need the corner form call it again on
        // the finished grid.
        EXPECT_TRUE(mesh->GenerateNormals(true, true));
        FbxNode* node = FbxNode::Create(scene_, (std::string(name) + "Node").c_str());
        node->SetNodeAttribute(mesh);
        scene_->RootNode()->AddChild(node);
        return mesh;
    }

    // The normal is the final one wanted at that point, not an offset from the base. The fourth
    // component of both vectors is ignored: the points keep the W of the base, and the normals are
    // given the W of the base's normal.
    struct Move {
        int32_t index;
        FbxVec4 by;     // X, Y, Z
        FbxVec4 normal; // axis-aligned, so that offsets and sums stay exact
    };

    // A whole shape: the base's points moved, the normals the base would have with those points,
    // with the listed normals set by hand.
    FbxShape* Shape(FbxMesh* base, const char* name, std::initializer_list<Move> moves)
    {
        // Does its work on a throwaway copy of the base: move the points, generate normals for the
        // moved surface, then take both over into the shape. The copy belongs to the manager and
        // not to the scene, so neither an export nor FindByName meets it, and it is disposed
        // before the return.
        FbxShape* shape = FbxShape::Create(scene_, name);
        FbxMesh* work = FbxMesh::Create(manager_, "work");
        work->Copy(*base);
        for (const Move& m : moves)
            for (int c = 0; c < 3; ++c)
                work->GetControlPoints()[m.index][c] += m.by[c];
        // Has to follow the moves. Lifting one point also tilts the normals of its neighbours, and
        // those must be in the shape even though the neighbours are in no Move.
        EXPECT_TRUE(work->GenerateNormals(true, true));
        EXPECT_TRUE(shape->InitControlPoints(work->GetControlPointsCount()));
        // Copies whole points, W included, into storage that InitControlPoints has just sized to
        // the same count. The cast to void pointer tells the compiler that a raw copy of a class
        // type is intended.
        std::memcpy(static_cast<void*>(shape->GetControlPoints()), work->GetControlPoints(),
                    sizeof(FbxVec4) * size_t(work->GetControlPointsCount()));
        // Creates layer 0 and its normal element from the copy's normals; the next line relies on
        // both and doesn't check for null.
        EXPECT_TRUE(shape->InitNormals(work));
        FbxLayerDataArray* normals = shape->GetLayer(0)->GetNormalElement()->GetDirectArray();
        const std::vector<FbxVec4> baseNormals = Normals(base);
        for (const Move& m : moves) {
            FbxVec4 n = m.normal;
            // A shape record stores three numbers per normal, so a W of the shape's own couldn't
            // come back from a file. Taking the base's W lets the round trip compare all four
            // components.
            n[3] = baseNormals[size_t(m.index)][3];
            EXPECT_TRUE(normals->SetAt(m.index, &n, FbxValueType::Vector4));
        }
        work->Dispose();
        return shape;
    }

    // The counter gives every export of a test its own file, so a second export never overwrites
    // the first while both are being compared. A null version keeps the exporter's default. A
    // failed export marks the test as failed, yet the path is still returned.
    std::string Export(FbxScene* scene, const char* description, const char* version = nullptr)
    {
        const std::string path = Path(std::string("out") + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        EXPECT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        if (version)
            exporter->SetExportVersion(version, 0);
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Dispose();
        return path;
    }
};

// ---- Round trips --------------------------------------------------------------------------------

TEST_F(ShapesTest, BlendShapesRoundTripAsWholeShapes)
{
    FbxMesh* mesh = Grid("grid");
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* smile = FbxBlendShapeChannel::Create(scene_, "smile");
    FbxBlendShapeChannel* frown = FbxBlendShapeChannel::Create(scene_, "frown");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(smile));
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(frown));
    const FbxVec4 x(1, 0, 0, 0), y(0, 1, 0, 0), z(0, 0, -1, 0);
    // The offsets are halves and quarters, which doubles hold exactly, so subtracting the base on
    // writing and adding it on reading gives the same bits. The frown channel has two targets,
    // reached in full at 50 and 100, and both move point 8.
    ASSERT_TRUE(smile->AddTargetShape(Shape(mesh, "smileShape", {{4, FbxVec4(0, 0, 0.5), x}, {1, FbxVec4(0.25, 0, 0), y}})));
    ASSERT_TRUE(frown->AddTargetShape(Shape(mesh, "frownHalf", {{8, FbxVec4(0, -0.5, 0.25), z}}), 50.0));
    ASSERT_TRUE(frown->AddTargetShape(Shape(mesh, "frownFull", {{8, FbxVec4(0, -1, 0.5), y}, {0, FbxVec4(0, 0, 2), x}}), 100.0));
    smile->deformPercent.Set(30.0);
    frown->deformPercent.Set(75.0);

    const char* shapeNames[] = {"smileShape", "frownHalf", "frownFull"};
    // Taken before the first export, these values serve twice: to show that writing left the
    // caller's shapes unchanged, and as the expected result of reading each file.
    std::vector<std::vector<FbxVec4>> points, normals;
    std::vector<int32_t> indexCounts;
    for (const char* name : shapeNames) {
        FbxShape* shape = FindByName<FbxShape>(scene_, name);
        points.push_back(Points(shape));
        normals.push_back(Normals(shape));
        indexCounts.push_back(shape->GetControlPointIndicesCount());
    }

    // Export takes its scene as an argument, but Load fills scene_. The copy becomes scene_ for
    // the reading half of the pass and is disposed at the end, so both formats start from the same
    // original.
    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string first = Export(original, description);
        // The write leaves the caller's shapes as they were.
        for (size_t s = 0; s < 3; ++s) {
            FbxShape* shape = FindByName<FbxShape>(original, shapeNames[s]);
            ExpectSameVectors(Points(shape), points[s]);
            ExpectSameVectors(Normals(shape), normals[s]);
            EXPECT_EQ(shape->GetControlPointIndicesCount(), indexCounts[s]);
        }

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(first)) << status_.Message();
        // Load can return true and still leave a warning behind, as the hand-made cases below
        // show. A code of 0 is what proves that the file was read without complaint.
        EXPECT_EQ(status_.Code(), 0) << status_.Message();
        FbxMesh* readMesh = FindByName<FbxMesh>(scene_, "grid");
        ASSERT_NE(readMesh, nullptr);
        ASSERT_EQ(readMesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
        auto* readBlend = static_cast<FbxBlendShape*>(readMesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr));
        ASSERT_EQ(readBlend->GetBlendShapeChannelCount(), 2);
        FbxBlendShapeChannel* readSmile = readBlend->GetBlendShapeChannel(0);
        FbxBlendShapeChannel* readFrown = readBlend->GetBlendShapeChannel(1);
        EXPECT_STREQ(readSmile->Name(), "smile");
        EXPECT_STREQ(readFrown->Name(), "frown");
        EXPECT_EQ(readSmile->deformPercent.Get(), 30.0);
        EXPECT_EQ(readFrown->deformPercent.Get(), 75.0);
        ASSERT_EQ(readFrown->GetTargetShapeCount(), 2);
        EXPECT_STREQ(readFrown->GetTargetShape(0)->Name(), "frownHalf");
        EXPECT_EQ(readFrown->GetTargetShapeFullWeight(0), 50.0);
        EXPECT_EQ(readFrown->GetTargetShapeFullWeight(1), 100.0);
        for (size_t s = 0; s < 3; ++s) {
            SCOPED_TRACE(shapeNames[s]);
            FbxShape* shape = FindByName<FbxShape>(scene_, shapeNames[s]);
            ASSERT_NE(shape, nullptr);
            EXPECT_EQ(shape->GetBaseGeometry(), readMesh);
            ExpectSameVectors(Points(shape), points[s]);
            ExpectSameVectors(Normals(shape), normals[s]);
        }

        // Nothing is lost or changed on the way: the read scene writes the same objects.
        if (description == kAscii) {
            // The dump lines are compared in file order, so an object written at another place
            // fails just as a changed value does. The size check comes first because the loop
            // indexes both lists with the same i.
            const Dump before = ObjectRecords(DumpFile(ReadFile(first)));
            const Dump after = ObjectRecords(DumpFile(ReadFile(Export(scene_, description))));
            ASSERT_EQ(before.size(), after.size());
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(before[i].path, after[i].path);
                EXPECT_EQ(before[i].values, after[i].values) << before[i].path;
            }
        }
        scene_->Dispose();
        scene_ = original;
    }
}

// FBX 2011 keeps one target of every channel, the one of the greatest full weight, as a "Shape"
// record inside the geometry, and the channel's weight (with its animation) as a property of the
// geometry named like the shape.
TEST_F(ShapesTest, Fbx2011KeepsShapesInsideTheirGeometry)
{
    // The dotted names matter for the way back: the part before the dot becomes the name of the
    // blend shape and the part after it that of the channel. "frownFull" has no dot, which tests
    // the plain form beside it.
    FbxMesh* mesh = Grid("grid");
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* smile = FbxBlendShapeChannel::Create(scene_, "smile");
    FbxBlendShapeChannel* frown = FbxBlendShapeChannel::Create(scene_, "frown");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(smile));
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(frown));
    const FbxVec4 y(0, 1, 0, 0), z(0, 0, -1, 0);
    ASSERT_TRUE(smile->AddTargetShape(Shape(mesh, "Head.Smile", {{4, FbxVec4(0, 0, 0.5), y}})));
    // One target of a channel fits the form: the one reached at the greatest full weight.
    ASSERT_TRUE(frown->AddTargetShape(Shape(mesh, "Head.Frown", {{8, FbxVec4(0, -0.5, 0.25), z}}), 50.0));
    // Full weight 100 beats the 50 of "Head.Frown", so this target represents the channel in the
    // file and "Head.Frown" is left out.
    ASSERT_TRUE(frown->AddTargetShape(Shape(mesh, "frownFull", {{0, FbxVec4(0, 0, 2), y}}), 100.0));
    smile->deformPercent.Set(30.0);
    frown->deformPercent.Set(75.0);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    // With true the curve node is created when the property has none on that layer. With false, as
    // in the checks further down, the call just looks it up, so a check can't produce the node it
    // is looking for.
    FbxAnimCurveNode* smileNode = FbxPropertyRef(smile->deformPercent).GetCurveNode(layer, true);
    ASSERT_NE(smileNode, nullptr);
    FbxAnimCurve* smileCurve = FbxAnimCurve::Create(scene_, "smileCurve");
    // Two keys, 10 at time 0 and 90 at the later time. The second one is looked up again after
    // reading, to show that the curve followed the weight through the geometry's property and back
    // to the channel.
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t at = smileCurve->KeyAddDefault(FbxTimeValue(int64_t(k) * 46186158000));
        ASSERT_GE(at, 0);
        smileCurve->KeySetValue(at, k == 0 ? 10.0f : 90.0f);
    }
    ASSERT_TRUE(smileNode->ConnectToChannel(smileCurve, 0));
    const std::vector<FbxVec4> smilePoints = Points(FindByName<FbxShape>(scene_, "Head.Smile"));
    const std::vector<FbxVec4> frownPoints = Points(FindByName<FbxShape>(scene_, "frownFull"));

    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string first = Export(original, description, "FBX201100");
        const Dump dump = DumpFile(ReadFile(first));
        // Both records sit inside the one geometry, in channel order. The points are offsets from
        // the base: the smile lifts point 4 by 0.5 and the kept frown target lifts point 0 by 2.
        EXPECT_EQ(ValuesAt(dump, "Objects/Geometry/Shape"), (std::vector<std::string>{"Head.Smile", "frownFull"}));
        EXPECT_EQ(ValuesAt(dump, "Objects/Geometry/Shape/Indexes"), (std::vector<std::string>{"[4]", "[0]"}));
        EXPECT_EQ(ValuesAt(dump, "Objects/Geometry/Shape/Vertices"), (std::vector<std::string>{"[0,0,0.5]", "[0,0,2]"}));
        EXPECT_TRUE(ValuesAt(dump, "Objects/Deformer").empty());
        const std::vector<std::string> properties = ValuesAt(dump, "Objects/Geometry/Properties70/P");
        // The space after the name makes sure that the whole property name matched. The value 30
        // is the channel's deformPercent, which this form keeps on the geometry because no
        // deformer record exists to hold it.
        EXPECT_NE(std::find_if(properties.begin(), properties.end(),
                               [](const std::string& p) { return p.rfind("Head.Smile ", 0) == 0 && p.find(" 30") != std::string::npos; }),
                  properties.end());

        // The scene is as it was before the export.
        EXPECT_FALSE(mesh->FindProperty("Head.Smile").IsValid());
        EXPECT_FALSE(mesh->FindProperty("Head.Frown").IsValid());
        EXPECT_FALSE(mesh->FindProperty("frownFull").IsValid());
        EXPECT_EQ(smile->deformPercent.Get(), 30.0);
        // The very same node and curve must be back in their places, not equal copies, because the
        // caller may still hold pointers to them.
        EXPECT_EQ(FbxPropertyRef(smile->deformPercent).GetCurveNode(layer, false), smileNode);
        EXPECT_EQ(smileNode->GetCurve(0), smileCurve);
        for (FbxObject* o : {static_cast<FbxObject*>(blendShape), static_cast<FbxObject*>(smile),
                             static_cast<FbxObject*>(smileNode), static_cast<FbxObject*>(smileCurve)})
            EXPECT_TRUE(o->TestFlags(FbxObjectFlagSavable)) << o->Name();

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(first)) << status_.Message();
        EXPECT_EQ(status_.Code(), 0) << status_.Message();
        FbxMesh* readMesh = FindByName<FbxMesh>(scene_, "grid");
        ASSERT_NE(readMesh, nullptr);
        ASSERT_EQ(readMesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
        auto* readBlend = static_cast<FbxBlendShape*>(readMesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr));
        // "Head.Smile" is split at the dot, and "frownFull" joins the same blend shape under its
        // full name. Both records therefore end up as two channels of one deformer, with weights
        // 30 and 75 taken from the properties of the mesh.
        EXPECT_STREQ(readBlend->Name(), "Head");
        ASSERT_EQ(readBlend->GetBlendShapeChannelCount(), 2);
        FbxBlendShapeChannel* readSmile = readBlend->GetBlendShapeChannel(0);
        EXPECT_STREQ(readSmile->Name(), "Smile");
        EXPECT_STREQ(readBlend->GetBlendShapeChannel(1)->Name(), "frownFull");
        EXPECT_EQ(readSmile->deformPercent.Get(), 30.0);
        EXPECT_EQ(readBlend->GetBlendShapeChannel(1)->deformPercent.Get(), 75.0);
        ASSERT_EQ(readSmile->GetTargetShapeCount(), 1);
        EXPECT_EQ(readSmile->GetTargetShapeFullWeight(0), 100.0);
        // The property has done its work once the weight is on the channel, so it must be gone
        // from the mesh that was read.
        EXPECT_FALSE(readMesh->FindProperty("Head.Smile").IsValid());
        ExpectSameVectors(Points(readSmile->GetTargetShape(0)), smilePoints);
        ExpectSameVectors(Points(readBlend->GetBlendShapeChannel(1)->GetTargetShape(0)), frownPoints);
        FbxAnimLayer* readLayer = nullptr;
        // Searches by type rather than by name; the test on readLayer in the loop condition stops
        // it at the first layer found.
        for (int32_t i = 0; i < scene_->SourceObjectCount() && !readLayer; ++i)
            if (FbxObject* o = scene_->SourceObjectAt(i); o && o->Is<FbxAnimLayer>())
                readLayer = static_cast<FbxAnimLayer*>(o);
        ASSERT_NE(readLayer, nullptr);
        FbxAnimCurveNode* readNode = FbxPropertyRef(readSmile->deformPercent).GetCurveNode(readLayer, false);
        ASSERT_NE(readNode, nullptr);
        FbxAnimCurve* readCurve = readNode->GetCurve(0);
        ASSERT_NE(readCurve, nullptr);
        ASSERT_EQ(readCurve->KeyGetCount(), 2);
        EXPECT_EQ(readCurve->KeyGetValue(1), 90.0f);

        // The read scene writes the same records again.
        const Dump before = ObjectRecords(dump);
        // The copy holds one target per channel where the original held three in all, and the
        // blend shape has another name. The records must still be the same, so the reduced form
        // loses nothing more when it is written again.
        const Dump after = ObjectRecords(DumpFile(ReadFile(Export(scene_, description, "FBX201100"))));
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i].path, after[i].path);
            EXPECT_EQ(before[i].values, after[i].values) << before[i].path;
        }
        scene_->Dispose();
        scene_ = original;
    }
}

// Hand-made records: names give the blend shape and its channels.
TEST_F(ShapesTest, ShapeRecordsInsideAGeometryNameTheirChannels)
{
    // The shapes are the names as they stand in the records, the channels those expected after
    // reading. A "Shape::" prefix is removed before the split, so "Shape::Head.Smile" gives "Head"
    // and "Smile"; without a dot the blend shape's name is empty and the channel takes the whole
    // name.
    struct Case {
        const char* name;
        std::vector<const char*> shapes;
        const char* blendName;
        std::vector<const char*> channels;
    } cases[] = {
        {"dotted names", {"Shape::Head.Smile", "Head.Frown"}, "Head", {"Smile", "Frown"}},
        {"plain name", {"Smile"}, "", {"Smile"}},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            const bool loaded = WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Geometry"});
                Section(s, "Objects", [&](FbxFieldStream& s) {
                    Object(s, "Geometry", 10, "Geometry::tri", "Mesh", [&](FbxFieldStream& s) {
                        const double points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
                        s.BeginWriteField("Vertices");
                        s.WriteDoubleArray(9, points);
                        s.EndWriteField();
                        // The last corner of a polygon is stored as minus index minus one, which
                        // marks its end: -3 stands for point 2, so this is the triangle 0, 1, 2.
                        const int32_t polygon[] = {0, 1, -3};
                        s.BeginWriteField("PolygonVertexIndex");
                        s.WriteIntArray(3, polygon);
                        s.EndWriteField();
                        for (const char* shape : c.shapes) {
                            s.BeginWriteField("Shape");
                            s.WriteStringValue(shape);
                            s.BeginWriteBlock();
                            const int32_t index[] = {2};
                            // The sum 0.1 + 0.2 isn't the double written as 0.3, so it comes back
                            // equal only if the text formats keep every digit. The base point has
                            // Z 0, and adding the offset to it changes nothing.
                            const double offset[] = {0, 0, 0.1 + 0.2};
                            s.BeginWriteField("Indexes");
                            s.WriteIntArray(1, index);
                            s.EndWriteField();
                            s.BeginWriteField("Vertices");
                            s.WriteDoubleArray(3, offset);
                            s.EndWriteField();
                            s.EndWriteBlock();
                            s.EndWriteField();
                        }
                    });
                });
            });
            ASSERT_TRUE(loaded) << status_.Message();
            EXPECT_EQ(status_.Code(), 0) << status_.Message();
            FbxMesh* mesh = FindByName<FbxMesh>(scene_, "tri");
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
            auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr));
            EXPECT_STREQ(blend->Name(), c.blendName);
            ASSERT_EQ(blend->GetBlendShapeChannelCount(), int32_t(c.channels.size()));
            for (size_t i = 0; i < c.channels.size(); ++i) {
                FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(int32_t(i));
                EXPECT_STREQ(channel->Name(), c.channels[i]);
                ASSERT_EQ(channel->GetTargetShapeCount(), 1);
                EXPECT_EQ(channel->GetTargetShapeFullWeight(0), 100.0);
                FbxShape* shape = channel->GetTargetShape(0);
                // The shape loses the prefix but keeps its dotted name; the short name goes to the
                // channel alone.
                EXPECT_STREQ(shape->Name(), FbxObject::StripNamePrefixCStr(c.shapes[i]));
                ASSERT_EQ(shape->GetControlPointsCount(), 3);
                EXPECT_EQ(shape->GetControlPoints()[2][2], 0.1 + 0.2);
            }
        }
    }
}

TEST_F(ShapesTest, ShapeRecordsHoldOffsetsOfMovedPointsOnly)
{
    // The shape holds all nine points, but its record lists point 3 alone. The normals of the
    // neighbours changed too when that point was lifted, and they aren't listed, because the
    // reader generates them again from the moved points.
    FbxMesh* mesh = Grid("grid");
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    FbxBlendShapeChannel* empty = FbxBlendShapeChannel::Create(scene_, "empty");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(empty));
    ASSERT_TRUE(channel->AddTargetShape(Shape(mesh, "moved", {{3, FbxVec4(0, 0, 2), FbxVec4(0, 1, 0, 0)}})));
    // A sparse shape (one point per listed index) keeps its listed points too.
    FbxShape* sparse = FbxShape::Create(scene_, "sparse");
    // The count of points equals the count of listed indices here, one each. The point is still a
    // position and not an offset: base point 4 is (1, 1, 0), so (1, 1, 3) is written as the offset
    // (0, 0, 3).
    ASSERT_TRUE(sparse->InitControlPoints(1));
    sparse->SetControlPointAt(FbxVec4(1, 1, 3, 1), 0);
    sparse->AddControlPointIndex(4);
    ASSERT_TRUE(channel->AddTargetShape(sparse, 100.0));

    const Dump dump = DumpFile(ReadFile(Export(scene_, kAscii)));
    auto field = [&](const char* object, const char* name) { return RecordField(dump, object, name); };
    EXPECT_EQ(field("Geometry::moved", "Indexes"), "[3]");
    EXPECT_EQ(field("Geometry::moved", "Vertices"), "[0,0,2]");
    // The wanted normal (0, 1, 0) minus the base's (0, 0, 1).
    EXPECT_EQ(field("Geometry::moved", "Normals"), "[0,1,-1]");
    EXPECT_EQ(field("Geometry::moved", "Version"), "100");
    EXPECT_EQ(field("Geometry::sparse", "Indexes"), "[4]");
    EXPECT_EQ(field("Geometry::sparse", "Vertices"), "[0,0,3]");
    EXPECT_EQ(field("SubDeformer::channel", "DeformPercent"), "0");
    // One weight for each of the two targets. "moved" was added without a weight and got 100 by
    // default, the same as the one given for "sparse".
    EXPECT_EQ(field("SubDeformer::channel", "FullWeights"), "[100,100]");
    EXPECT_EQ(field("SubDeformer::empty", "DeformPercent"), "0");
    // A channel without targets has no weights to list, so the field is missing altogether rather
    // than written as an empty array.
    EXPECT_EQ(field("SubDeformer::empty", "FullWeights"), "<absent>");
    EXPECT_EQ(field("Deformer::blend", "Version"), "100");
}

// One template per object type: after a skin, the "Deformer" template is the skin's (which
// has no properties to write), so a channel's default "DeformPercent" is in no template and its
// record is written.
TEST_F(ShapesTest, ChannelDefaultsAfterASkinKeepTheirRecords)
{
    // The order counts: the skin is created ahead of the blend shape and its channel, so that it
    // is the skin's class that supplies the one "Deformer" template.
    FbxMesh* mesh = Grid("grid");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    ASSERT_GE(mesh->AddDeformer(skin), 0);
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    ASSERT_TRUE(channel->AddTargetShape(Shape(mesh, "moved", {{3, FbxVec4(0, 0, 2), FbxVec4(0, 1, 0, 0)}})));
    // The case means something only while the weight is at its default, since a changed value
    // would be written whatever the template says.
    ASSERT_TRUE(FbxPropertyRef(channel->deformPercent).IsDefaultValue());

    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string path = Export(original, description);
        const Dump dump = DumpFile(ReadFile(path));
        const std::vector<std::string> templates = ValuesAt(dump, "Definitions/ObjectType/PropertyTemplate");
        EXPECT_EQ(std::find(templates.begin(), templates.end(), "FbxBlendShapeChannel"), templates.end());
        // The channel's own block holds the record; the skin (the template's class) writes none.
        std::vector<std::string> channelRecords, skinRecords;
        // Points to the list that collects the current deformer's properties. Each
        // "Objects/Deformer" line sets it anew, and for any other deformer, such as the blend
        // shape, it becomes null so that its properties aren't credited to the one before.
        std::vector<std::string>* owner = nullptr;
        for (const DumpLine& line : dump) {
            if (line.path == "Objects/Deformer")
                owner = line.values.find("SubDeformer::channel") != std::string::npos ? &channelRecords
                        : line.values.find("Deformer::skin") != std::string::npos     ? &skinRecords
                                                                                      : nullptr;
            else if (line.path == "Objects/Deformer/Properties70/P" && owner)
                owner->push_back(line.values);
        }
        // Exactly one record, so the list may be indexed on the next line; rfind with position 0
        // then tests that the record starts with the name.
        ASSERT_EQ(channelRecords.size(), 1u);
        EXPECT_EQ(channelRecords[0].rfind("DeformPercent ", 0), 0u) << channelRecords[0];
        EXPECT_TRUE(skinRecords.empty());

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxBlendShapeChannel* read = FindByName<FbxBlendShapeChannel>(scene_, "channel");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->deformPercent.Get(), 0.0);
        scene_->Dispose();
        scene_ = original;
    }
}

// ---- Hand-made files ----------------------------------------------------------------------------

struct CubeCase {
    const char* name;
    std::vector<int32_t> indexes;
    // Three numbers per index, in the order of the index list. Some cases break that ratio on
    // purpose, so the length has to be written as it is and not derived from the indices.
    std::vector<double> vertices;
    std::vector<double> normals; // no record when empty
    std::vector<FbxVec4> moved;  // expected shape point minus base point, per point
    std::vector<int32_t> kept;   // expected index list
    // Tells whether reading should leave a non-zero status code. Loading itself must succeed in
    // every case, even with broken arrays.
    bool warns;
};

// Whatever the record holds, the shape must come out with all eight points, each the base point
// plus its offset. Indices and triples are paired until one list ends: indexes 1, 5 with the
// single triple 0, 0, 1 move point 1 and drop 5. An index outside the base is dropped together
// with its triple, and the pairs after it still count. Short normals cause a warning but leave the
// points as they are.
TEST_F(ShapesTest, HandMadeShapeRecordsBecomeWholeShapes)
{
    const FbxVec4 none, upZ(0, 0, 1, 0), upY(0, 1, 0, 0);
    const CubeCase cases[] = {
        {"cube", {1, 5}, {0, 0, 1, 0, 1, 0}, {}, {none, upZ, none, none, none, upY, none, none}, {1, 5}, false},
        {"more vertices than indexes", {1}, {0, 0, 1, 0, 1, 0}, {}, {none, upZ, none, none, none, none, none, none}, {1}, true},
        {"fewer vertices than indexes", {1, 5}, {0, 0, 1}, {}, {none, upZ, none, none, none, none, none, none}, {1}, true},
        {"indexes outside the base", {1, 99, -3}, {0, 0, 1, 5, 5, 5, 6, 6, 6}, {},
         {none, upZ, none, none, none, none, none, none}, {1}, true},
        {"short normals", {1, 5}, {0, 0, 1, 0, 1, 0}, {0, 1, 0}, {none, upZ, none, none, none, upY, none, none}, {1, 5}, true},
        {"noise below 1e-6", {1}, {5e-7, -5e-7, 1}, {}, {none, upZ, none, none, none, none, none, none}, {1}, false},
    };
    for (const Format& f : kFormats) {
        for (const CubeCase& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            const bool loaded = WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Geometry", "Deformer"});
                Section(s, "Objects", [&](FbxFieldStream& s) {
                    Object(s, "Geometry", 10, "Geometry::cube", "Mesh", [](FbxFieldStream& s) {
                        const double cube[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
                        s.BeginWriteField("Vertices");
                        s.WriteDoubleArray(24, cube);
                        s.EndWriteField();
                        const int32_t polygons[] = {0, 1, 2, -4, 4, 7, 6, -6, 0, 4, 5, -2,
                                                    1, 5, 6, -3, 2, 6, 7, -4, 3, 7, 4, -1};
                        s.BeginWriteField("PolygonVertexIndex");
                        s.WriteIntArray(24, polygons);
                        s.EndWriteField();
                    });
                    Object(s, "Deformer", 20, "Deformer::blend", "BlendShape", nullptr);
                    Object(s, "Deformer", 21, "SubDeformer::channel", "BlendShapeChannel", [](FbxFieldStream& s) {
                        const double weights[] = {100};
                        s.BeginWriteField("FullWeights");
                        s.WriteDoubleArray(1, weights);
                        s.EndWriteField();
                    });
                    Object(s, "Geometry", 22, "Geometry::target", "Shape", [&](FbxFieldStream& s) {
                        s.WriteIntField("Version", 100);
                        s.BeginWriteField("Indexes");
                        s.WriteIntArray(int64_t(c.indexes.size()), c.indexes.data());
                        s.EndWriteField();
                        s.BeginWriteField("Vertices");
                        s.WriteDoubleArray(int64_t(c.vertices.size()), c.vertices.data());
                        s.EndWriteField();
                        if (!c.normals.empty()) {
                            s.BeginWriteField("Normals");
                            s.WriteDoubleArray(int64_t(c.normals.size()), c.normals.data());
                            s.EndWriteField();
                        }
                    });
                });
                Section(s, "Connections", [](FbxFieldStream& s) {
                    // Each pair names the source first and its owner second, with 0 for the scene.
                    // Together they form the chain from shape 22 to channel 21, blend shape 20 and
                    // mesh 10; the shape finds its base through it.
                    Connection(s, "OO", 10, 0);
                    Connection(s, "OO", 20, 10);
                    Connection(s, "OO", 21, 20);
                    Connection(s, "OO", 22, 21);
                });
            });
            ASSERT_TRUE(loaded) << status_.Message();
            // Checks both directions: a broken record must warn, and a sound one, including the
            // one with noise, must not.
            EXPECT_EQ(status_.Code() != 0, c.warns) << status_.Message();
            FbxMesh* mesh = FindByName<FbxMesh>(scene_, "cube");
            FbxShape* shape = FindByName<FbxShape>(scene_, "target");
            ASSERT_NE(mesh, nullptr);
            ASSERT_NE(shape, nullptr);
            ASSERT_EQ(shape->GetControlPointsCount(), 8);
            for (int32_t i = 0; i < 8; ++i)
                for (int ci = 0; ci < 4; ++ci)
                    EXPECT_EQ(shape->GetControlPoints()[i][ci], mesh->GetControlPoints()[i][ci] + c.moved[size_t(i)][ci])
                        << "point " << i;
            const std::vector<int32_t> kept(shape->GetControlPointIndices(),
                                            shape->GetControlPointIndices() + shape->GetControlPointIndicesCount());
            // The normal pass may list more points (the neighbours whose normals changed).
            ASSERT_GE(kept.size(), c.kept.size());
            // The kept indices must come first and in file order, so just the front of the list is
            // compared. The size check before it keeps the range inside the list.
            EXPECT_EQ(std::vector<int32_t>(kept.begin(), kept.begin() + long(c.kept.size())), c.kept);
            // The mesh in the file has no normals, yet the shape gets one for each of its eight
            // points.
            EXPECT_EQ(Normals(shape).size(), 8u);
        }
    }
}

// Another program's shape: two listed points, an offset of exactly 0 beside one below the
// noise bound, normal offsets, on a cube with normals by polygon vertex. Read in every format
// and written as ASCII, the record comes back exactly while the shape is unedited, also after
// the base moved along Z as grounding moves it; an edited shape is written from its points.
TEST_F(ShapesTest, ForeignShapeRecordsWriteBackAsRead)
{
    // The edit is applied to the scene between reading and writing; the two strings are the arrays
    // expected in the file that is then written.
    struct EditCase {
        const char* what;
        std::function<void(FbxMesh*, FbxShape*)> edit;
        const char* indexes;
        const char* vertices;
    };
    // What the record held when it was read. In the edited case the noise of 5e-07 is gone, since
    // it never reached the shape's points, and point 2 joins the list in ascending order with its
    // offset of 1.
    const char* kIndexes = "[1,5]";
    const char* kVertices = "[0,0,0.5,5e-07,0.25,0]";
    const EditCase cases[] = {
        {"as read", [](FbxMesh*, FbxShape*) {}, kIndexes, kVertices},
        {"base grounded",
         [](FbxMesh* mesh, FbxShape*) {
             // Moves every base point but leaves the shape alone. Offsets taken afresh from the
             // points would then be off by 0.125 in Z at all eight points, so the stored record
             // has to be used instead.
             for (int32_t i = 0; i < mesh->GetControlPointsCount(); ++i)
                 mesh->GetControlPoints()[i][2] += 0.125;
         },
         kIndexes, kVertices},
        {"shape point edited", [](FbxMesh*, FbxShape* shape) { shape->GetControlPoints()[2][2] += 1.0; }, "[1,2,5]",
         "[0,0,0.5,0,0,1,0,0.25,0]"},
    };
    for (const Format& f : kFormats) {
        for (const EditCase& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            NewManager();
            const bool loaded = WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Geometry", "Deformer"});
                Section(s, "Objects", [&](FbxFieldStream& s) {
                    Object(s, "Geometry", 10, "Geometry::cube", "Mesh", [](FbxFieldStream& s) {
                        const double cube[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
                        s.BeginWriteField("Vertices");
                        s.WriteDoubleArray(24, cube);
                        s.EndWriteField();
                        const int32_t polygons[] = {0, 3, 2, -2, 4, 5, 6, -8, 0, 1, 5, -5,
                                                    1, 2, 6, -6, 2, 3, 7, -7, 3, 0, 4, -8};
                        s.BeginWriteField("PolygonVertexIndex");
                        s.WriteIntArray(24, polygons);
                        s.EndWriteField();
                        // One normal per face, on each of its corners.
                        const double faces[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
                        // Repeats each face normal for the four corners of its quad, in the order
                        // of the polygons above: 6 x 4 = 24 normals, 72 numbers. The first quad 0,
                        // 3, 2, 1 is the bottom and gets (0, 0, -1).
                        std::vector<double> normals;
                        for (const auto& face : faces)
                            for (int corner = 0; corner < 4; ++corner)
                                normals.insert(normals.end(), face, face + 3);
                        s.BeginWriteField("LayerElementNormal");
                        s.WriteIntValue(0);
                        s.BeginWriteBlock();
                        s.WriteIntField("Version", 101);
                        s.WriteStringField("Name", "");
                        s.WriteStringField("MappingInformationType", "ByPolygonVertex");
                        s.WriteStringField("ReferenceInformationType", "Direct");
                        s.BeginWriteField("Normals");
                        s.WriteDoubleArray(int64_t(normals.size()), normals.data());
                        s.EndWriteField();
                        s.EndWriteBlock();
                        s.EndWriteField();
                        // The layer is what puts the normal element into use: it names the element
                        // by its type and by index 0, the number given to the element above.
                        s.BeginWriteField("Layer");
                        s.WriteIntValue(0);
                        s.BeginWriteBlock();
                        s.WriteIntField("Version", 100);
                        s.BeginWriteField("LayerElement");
                        s.BeginWriteBlock();
                        s.WriteStringField("Type", "LayerElementNormal");
                        s.WriteIntField("TypedIndex", 0);
                        s.EndWriteBlock();
                        s.EndWriteField();
                        s.EndWriteBlock();
                        s.EndWriteField();
                    });
                    Object(s, "Deformer", 20, "Deformer::blend", "BlendShape", nullptr);
                    Object(s, "Deformer", 21, "SubDeformer::channel", "BlendShapeChannel", [](FbxFieldStream& s) {
                        const double weights[] = {100};
                        s.BeginWriteField("FullWeights");
                        s.WriteDoubleArray(1, weights);
                        s.EndWriteField();
                    });
                    Object(s, "Geometry", 22, "Geometry::target", "Shape", [&](FbxFieldStream& s) {
                        const int32_t indexes[] = {1, 5};
                        const double vertices[] = {0, 0, 0.5, 5e-7, 0.25, 0};
                        // These must come back unchanged as well. They are fractions that doubles
                        // hold exactly and that have short decimal forms, so the expected text is
                        // plain.
                        const double normals[] = {0, 0.125, 0, -0.25, 0, 0};
                        s.WriteIntField("Version", 100);
                        s.BeginWriteField("Indexes");
                        s.WriteIntArray(2, indexes);
                        s.EndWriteField();
                        s.BeginWriteField("Vertices");
                        s.WriteDoubleArray(6, vertices);
                        s.EndWriteField();
                        s.BeginWriteField("Normals");
                        s.WriteDoubleArray(6, normals);
                        s.EndWriteField();
                    });
                });
                Section(s, "Connections", [](FbxFieldStream& s) {
                    Connection(s, "OO", 10, 0);
                    Connection(s, "OO", 20, 10);
                    Connection(s, "OO", 21, 20);
                    Connection(s, "OO", 22, 21);
                });
            });
            ASSERT_TRUE(loaded) << status_.Message();
            FbxMesh* mesh = FindByName<FbxMesh>(scene_, "cube");
            FbxShape* shape = FindByName<FbxShape>(scene_, "target");
            ASSERT_NE(mesh, nullptr);
            ASSERT_NE(shape, nullptr);
            // In memory the shape is whole, and its point list may have grown by the ring.
            ASSERT_EQ(shape->GetControlPointsCount(), 8);
            c.edit(mesh, shape);

            const Dump dump = DumpFile(ReadFile(Export(scene_, kAscii)));
            auto field = [&](const char* name) { return RecordField(dump, "Geometry::target", name); };
            EXPECT_EQ(field("Indexes"), c.indexes);
            EXPECT_EQ(field("Vertices"), c.vertices);
            // With the same indices as on reading, the stored normal offsets must be repeated
            // number for number. After an edit they are computed anew, and the check asks merely
            // that the field is there.
            if (std::string(c.indexes) == kIndexes)
                EXPECT_EQ(field("Normals"), "[0,0.125,0,-0.25,0,0]");
            else
                EXPECT_NE(field("Normals"), "<absent>");
        }
    }
}

// A channel's full weights as another writer gives them: one per point of a shape limited to a
// vertex group, one per target, or fewer than the targets. The list comes back as stored,
// with at least one weight per target (100 for the targets it lacks).
TEST_F(ShapesTest, ChannelFullWeightsComeBackAsStored)
{
    // The weights are comma-separated text that goes straight into the file, and the expected
    // string is the form the dump shows. Five weights for one target all stay, while 25 for two
    // targets becomes [25,100].
    struct Case {
        const char* what;
        std::string weights;
        int targets;
        std::string expected;
    };
    // Long lists: the targets past the weights take 100 each at their place.
    std::string manyWeights, manyExpected, fewExpected = "[12.5,25,37.5";
    // Builds the weights 0.5, 1.5 and so on up to 39.5. The short list starts with three weights
    // of its own, so 100 is added from t = 3 onward, 37 times, to reach 40 entries.
    for (int t = 0; t < 40; ++t) {
        const std::string weight = std::to_string(t).append(".5");
        manyWeights.append(t ? "," : "").append(weight);
        manyExpected.append(t ? "," : "[").append(weight);
        if (t >= 3)
            fewExpected += ",100";
    }
    const Case cases[] = {
        {"one per shape point", "0.0,100.0,100.0,0.0,37.5", 1, "[0,100,100,0,37.5]"},
        {"one per target", "62.5", 1, "[62.5]"},
        {"fewer than the targets", "25.0", 2, "[25,100]"},
        {"one per target of many", manyWeights, 40, manyExpected + "]"},
        {"fewer than many targets", "12.5,25.0,37.5", 40, fewExpected + "]"},
    };
    // An ASCII array states its length ahead of its values, and the lambda gets it by counting
    // commas and adding one: "0,1,2,-4" has three and becomes "*4". The values must not be empty,
    // or the length would be given as 1.
    auto array = [](const std::string& name, const std::string& values) {
        const auto count = std::count(values.begin(), values.end(), ',') + 1;
        return "\t\t" + name + ": *" + std::to_string(count) + " {\n\t\t\ta: " + values + "\n\t\t}\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewManager();
        std::string text = "; FBX 7.4.0 project file\n"
                           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                           "Objects:  {\n"
                           "\tGeometry: 10, \"Geometry::quad\", \"Mesh\" {\n" +
                           array("Vertices", "0.0,0.0,0.0,1.0,0.0,0.0,1.0,1.0,0.0,0.0,1.0,0.0") +
                           array("PolygonVertexIndex", "0,1,2,-4") +
                           "\t}\n"
                           "\tModel: 11, \"Model::quad\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
                           "\tDeformer: 20, \"Deformer::blend\", \"BlendShape\" {\n\t\tVersion: 100\n\t}\n"
                           "\tDeformer: 21, \"SubDeformer::key\", \"BlendShapeChannel\" {\n\t\tVersion: 100\n"
                           "\t\tDeformPercent: 0.0\n" +
                           array("FullWeights", c.weights) + "\t}\n";
        // The target ids run from 30 to at most 69 and so stay clear of 10, 11, 20 and 21 used
        // above. The connections below must count in the same way.
        for (int t = 0; t < c.targets; ++t)
            text += "\tGeometry: " + std::to_string(30 + t) + ", \"Geometry::target" + std::to_string(t) +
                    "\", \"Shape\" {\n\t\tVersion: 100\n" + array("Indexes", "1,2") +
                    array("Vertices", "0.0,0.0,0.5,0.0,0.0,0.25") + "\t}\n";
        text += "}\nConnections:  {\n\tC: \"OO\",11,0\n\tC: \"OO\",10,11\n\tC: \"OO\",20,10\n\tC: \"OO\",21,20\n";
        for (int t = 0; t < c.targets; ++t)
            text += "\tC: \"OO\"," + std::to_string(30 + t) + ",21\n";
        text += "}\n";
        const std::string input = Path("weights.fbx");
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before Load opens the file.
        std::ofstream(input, std::ios::binary) << text;
        ASSERT_TRUE(Load(input)) << status_.Message();
        for (const char* description : {kAscii, kBinary}) {
            SCOPED_TRACE(description);
            // Two generations are written: the first in the format under test, the second as ASCII
            // from a scene that read the first. Both must hold the expected list, which shows that
            // the filling up with 100 happens once and doesn't add to the list again.
            const std::string first = Path(std::string("first") + std::to_string(++files_) + ".fbx");
            ASSERT_TRUE(Save(scene_, first, description, "FBX201900")) << exportStatus_.Message();
            FbxScene* read = scene_;
            scene_ = FbxScene::Create(manager_, "again");
            ASSERT_TRUE(Load(first)) << status_.Message();
            const std::string second = Path(std::string("second") + std::to_string(files_) + ".fbx");
            ASSERT_TRUE(Save(scene_, second, kAscii, "FBX201900")) << exportStatus_.Message();
            for (const std::string& path : {first, second})
                EXPECT_EQ(RecordField(DumpFile(ReadBytes(path)), "SubDeformer::key", "FullWeights"), c.expected) << path;
            scene_->Dispose();
            scene_ = read;
        }
    }
}

// ---- The post-read conversions on scenes in memory -------------------------------------------

TEST_F(ShapesTest, LegacyWeightPropertyMovesToTheChannelWithItsCurve)
{
    // Builds in memory what an older file leaves after reading: the weight and its curve sit on
    // the mesh, in a property named like the shape, while the channel is still at its default.
    FbxMesh* mesh = Grid("grid");
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    FbxShape* shape = FbxShape::Create(scene_, "smile");
    ASSERT_TRUE(channel->AddTargetShape(shape));
    // A shape named like a class property: that property is no weight and stays.
    FbxShape* named = FbxShape::Create(scene_, "Primary Visibility");
    ASSERT_TRUE(channel->AddTargetShape(named));

    FbxPropertyRef legacy = FbxPropertyRef::CreateOnObject(mesh, FbxBuiltinDataType(FbxDataTypeIndex::Number), "smile");
    ASSERT_TRUE(legacy.IsValid());
    legacy.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    legacy.SetDouble(40.0);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    // The node is made on the mesh's property; the conversion must carry its value and its curve
    // over to a node of the channel's deformPercent.
    FbxAnimCurveNode* oldNode = legacy.GetCurveNode(layer, true);
    ASSERT_NE(oldNode, nullptr);
    oldNode->SetChannelValue(0, 40.0);
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "curve");
    ASSERT_GE(curve->KeyAddDefault(FbxTimeValue(0)), 0);
    ASSERT_TRUE(oldNode->ConnectToChannel(curve, 0));

    FbxReturnStatus status;
    // No input is given because nothing is parsed: the conversion step is called directly on the
    // scene built above.
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.ConvertShapes(scene_);

    EXPECT_FALSE(mesh->FindProperty("smile").IsValid());
    EXPECT_EQ(channel->deformPercent.Get(), 40.0);
    FbxAnimCurveNode* node = FbxPropertyRef(channel->deformPercent).GetCurveNode(layer, false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetChannelValue(0, 0.0f), 40.0f);
    // The same curve object must hang on the new node, so its keys are moved and not copied.
    EXPECT_EQ(node->GetCurve(0), curve);
    EXPECT_TRUE(mesh->FindProperty("Primary Visibility").IsValid());
    // Shapes without stored points become copies of the base.
    ExpectSameVectors(Points(shape), Points(mesh));
}

TEST_F(ShapesTest, LegacyWeightCurveNodeValueStaysADouble)
{
    // The same move as in the test before, but with a value that a float can't hold, to show that
    // no step on the way narrows it.
    FbxMesh* mesh = Grid("grid");
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    ASSERT_TRUE(channel->AddTargetShape(FbxShape::Create(scene_, "smile")));
    FbxPropertyRef legacy = FbxPropertyRef::CreateOnObject(mesh, FbxBuiltinDataType(FbxDataTypeIndex::Number), "smile");
    legacy.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    FbxAnimCurveNode* oldNode = legacy.GetCurveNode(layer, true);
    ASSERT_NE(oldNode, nullptr);
    // 0.1 has no exact float: a float on the way gives 303.5333251953125.
    const double value = 303.5 + 1.0 / 30.0;
    // Guards the test itself: if the value survived a float, the check at the end would pass even
    // when precision is lost.
    ASSERT_NE(double(float(value)), value);
    ASSERT_TRUE(oldNode->SetChannelValue(0, value));

    FbxReturnStatus status;
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.ConvertShapes(scene_);

    FbxAnimCurveNode* node = FbxPropertyRef(channel->deformPercent).GetCurveNode(layer, false);
    ASSERT_NE(node, nullptr);
    // Reads the channel as a double property. GetChannelValue, used in the test before, works with
    // floats here and would hide the difference.
    EXPECT_EQ(node->GetChannel(0).GetDouble(), value);
}

// FBX 2011 files carry the weights' animation of the first stack that has any: a stack ahead of
// it whose only layer is empty (as a stack of audio alone reads back) does not take it, and a
// property of the geometry named like the shape but without animation of its own gets it for
// the write only.
TEST_F(ShapesTest, Fbx2011WeightAnimationSkipsEmptyLayersAndFillsAnUnanimatedProperty)
{
    FbxMesh* mesh = Grid("grid");
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* smile = FbxBlendShapeChannel::Create(scene_, "smile");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(smile));
    ASSERT_TRUE(smile->AddTargetShape(Shape(mesh, "Head.Smile", {{4, FbxVec4(0, 0, 0.5), FbxVec4(0, 1, 0, 0)}})));
    smile->deformPercent.Set(30.0);
    FbxAnimStack* quiet = FbxAnimStack::Create(scene_, "quiet");
    // This stack is created first and its layer has no curves, so it comes ahead of the animated
    // one in the scene. Taking simply the first stack would lose the animation of the weight.
    ASSERT_TRUE(quiet->RootProperty().LinkSource(FbxAnimLayer::Create(scene_, "empty")));
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    FbxAnimCurveNode* smileNode = FbxPropertyRef(smile->deformPercent).GetCurveNode(layer, true);
    ASSERT_NE(smileNode, nullptr);
    FbxAnimCurve* smileCurve = FbxAnimCurve::Create(scene_, "smileCurve");
    for (int32_t k = 0; k < 2; ++k)
        smileCurve->KeySetValue(smileCurve->KeyAddDefault(FbxTimeValue(int64_t(k) * 46186158000)), k == 0 ? 10.0f : 90.0f);
    ASSERT_TRUE(smileNode->ConnectToChannel(smileCurve, 0));

    // The pass without a property has to come first, because the one created in the second pass
    // stays on the mesh.
    for (bool ownProperty : {false, true}) {
        SCOPED_TRACE(ownProperty ? "own property" : "no property");
        FbxPropertyRef own;
        if (ownProperty) {
            own = FbxPropertyRef::CreateOnObject(mesh, FbxBuiltinDataType(FbxDataTypeIndex::Number), "Head.Smile");
            own.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
            ASSERT_TRUE(own.SetDouble(5.0));
        }
        const std::string path = Export(scene_, kAscii, "FBX201100");
        const std::vector<std::string> properties = ValuesAt(DumpFile(ReadFile(path)), "Objects/Geometry/Properties70/P");
        // The fields are name, type, data type, flags and value; the double space is the empty
        // data type. The value is the channel's 30 in both passes, so in the second it stands in
        // for the property's own 5 in the file.
        EXPECT_NE(std::find(properties.begin(), properties.end(), "Head.Smile Number  A+ 30"), properties.end()) << ::testing::PrintToString(properties);
        if (ownProperty) {
            // Value and animation were the write's only.
            EXPECT_EQ(own.GetDouble(), 5.0);
            // Looks up without creating, so a node left behind by the export would be found here.
            EXPECT_EQ(own.GetCurveNode(layer, false), nullptr);
        }

        FbxScene* original = scene_;
        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxBlendShapeChannel* readSmile = FindByName<FbxBlendShapeChannel>(scene_, "Smile");
        FbxAnimLayer* readLayer = FindByName<FbxAnimLayer>(scene_, "layer");
        ASSERT_NE(readSmile, nullptr);
        ASSERT_NE(readLayer, nullptr);
        FbxAnimCurveNode* readNode = FbxPropertyRef(readSmile->deformPercent).GetCurveNode(readLayer, false);
        ASSERT_NE(readNode, nullptr);
        ASSERT_NE(readNode->GetCurve(0), nullptr);
        EXPECT_EQ(readNode->GetCurve(0)->KeyGetValue(1), 90.0f);
        scene_->Dispose();
        scene_ = original;
    }
}

// Both bases have nine points and four quads, so sizes alone can't tell them apart. Anything kept
// from the first base and reused for the second would carry the wrong winding, and the normals of
// the second shape would point the opposite way.
TEST_F(ShapesTest, TemporaryMeshFollowsEachBaseOfTheSameSize)
{
    // Two bases of the same size whose polygons wind in opposite ways: each shape gets the
    // normals of its own base.
    FbxMesh* flat = Grid("flat");
    FbxMesh* folded = Grid("folded", true);
    // These points form the column x = 2. Raising it folds the grid along the middle column, so
    // the two bases differ in their points as well as in their winding, and the normals have to be
    // generated again.
    for (int32_t i : {2, 5, 8})
        folded->GetControlPoints()[i][2] = 1.0;
    ASSERT_TRUE(folded->GenerateNormals(true, true));
    std::vector<FbxShape*> shapes;
    for (FbxMesh* base : {flat, folded}) {
        FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "");
        ASSERT_GE(base->AddDeformer(blendShape), 0);
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "");
        ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
        // The shapes are left without points, which makes them copies of their base in the
        // conversion. The normals expected are therefore simply those of the base.
        FbxShape* shape = FbxShape::Create(scene_, (std::string(base->Name()) + "Shape").c_str());
        ASSERT_TRUE(channel->AddTargetShape(shape));
        shapes.push_back(shape);
    }
    FbxReturnStatus status;
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.ConvertShapes(scene_);
    for (size_t s = 0; s < 2; ++s) {
        FbxMesh* base = s == 0 ? flat : folded;
        SCOPED_TRACE(base->Name());
        const std::vector<FbxVec4> expected = Normals(base);
        const std::vector<FbxVec4> got = Normals(shapes[s]);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[i][c], expected[i][c], 1e-12) << "normal " << i;
    }
}

// With one normal per polygon corner, a moved point changes the normals at its own corners and at
// those of its direct neighbours. Both the normals and the index list must show this, and a copy
// of the mesh that is moved and regenerated in full gives the expected values.
TEST_F(ShapesTest, NormalsByPolygonVertexFollowTheMovedPointsAndTheirRing)
{
    FbxMesh* mesh = Grid("grid");
    // Replaces the grid's normals per control point by one per corner, 16 for the four quads.
    ASSERT_TRUE(mesh->GenerateNormals(true, false));
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
    // As read: the centre point raised by one, no normal offsets.
    FbxShape* shape = FbxShape::Create(scene_, "raised");
    // Unlike the shapes made by the fixture, this one is in the state before the conversion: its
    // single point is the offset of point 4 and not a position, and the one normal holds no
    // offset.
    ASSERT_TRUE(shape->SetControlPointIndicesCount(1));
    shape->GetControlPointIndices()[0] = 4;
    ASSERT_TRUE(shape->InitControlPoints(1));
    shape->SetControlPointAt(FbxVec4(0, 0, 1, 0), 0);
    ASSERT_TRUE(shape->InitNormals(1));
    ASSERT_TRUE(channel->AddTargetShape(shape));

    // Belongs to the manager, so the conversion that runs over the scene doesn't meet it. It has
    // to be disposed by hand at the end.
    FbxMesh* expected = FbxMesh::Create(manager_, "expected");
    expected->Copy(*mesh);
    expected->GetControlPoints()[4][2] += 1.0;
    ASSERT_TRUE(expected->GenerateNormals(true, false));

    FbxReturnStatus status;
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.ConvertShapes(scene_);
    ExpectSameVectors(Points(shape), Points(expected));
    EXPECT_EQ(shape->GetLayer(0)->GetNormalElement()->GetMappingMode(), LayerElement::ByPolygonVertex);
    const std::vector<FbxVec4> want = Normals(expected);
    const std::vector<FbxVec4> got = Normals(shape);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[i][c], want[i][c], 1e-12) << "normal " << i;
    // The centre first, then the ring points whose corner normals changed; the outer corners
    // keep theirs.
    std::vector<int32_t> indices(shape->GetControlPointIndices(),
                                 shape->GetControlPointIndices() + shape->GetControlPointIndicesCount());
    ASSERT_FALSE(indices.empty());
    EXPECT_EQ(indices[0], 4);
    std::sort(indices.begin(), indices.end());
    // In the quad 0, 1, 4, 3 the corner at 0 lies between 1 and 3, which didn't move, so its
    // normal stays. The corners at 1 and 3 border on 4 and tilt. By symmetry 5 and 7 join the
    // list, while 2, 6 and 8 stay out.
    EXPECT_EQ(indices, (std::vector<int32_t>{1, 3, 4, 5, 7}));
    expected->Dispose();
}

// Normals by control point (the base's own, or none) are regenerated from the shape's points over
// the base's polygons, bit for bit what a copy of the base with those points would generate;
// each listed point then turns the base's normal (the regenerated one without any) by its
// normal offset, a point listed twice by its second offset from the unturned normal.
TEST_F(ShapesTest, NormalsByControlPointMatchTheMovedBaseBitForBit)
{
    // One entry of a shape record before the conversion: which base point it concerns, how far
    // that point moves and how far its normal turns.
    struct Listed {
        int32_t index;
        FbxVec4 offset;
        FbxVec4 normalOffset;
    };
    // Point 4 appears twice: its point offsets add up, while of its normal offsets the second one
    // counts. Point 2 moves without a normal offset, and 17 lies beyond the nine points of the
    // base.
    const std::vector<Listed> listed = {
        {4, FbxVec4(0.25, -0.5, 1.5, 0), FbxVec4(0.5, 0, 0, 0)},
        {2, FbxVec4(0, 0.75, -0.25, 0), FbxVec4(0, 0, 0, 0)},
        {4, FbxVec4(0, 0, 0, 0), FbxVec4(0, -0.25, 0, 0)},
        {17, FbxVec4(9, 9, 9, 0), FbxVec4(1, 1, 1, 0)}, // outside the base: dropped
    };
    for (const bool baseHasNormals : {true, false}) {
        for (const bool withNormalOffsets : {true, false}) {
            SCOPED_TRACE(std::string(baseHasNormals ? "base normals" : "no base normals") +
                         (withNormalOffsets ? ", normal offsets" : ""));
            // A scene of its own per case: the conversion takes every shape of the scene.
            FbxScene* original = scene_;
            scene_ = FbxScene::Create(manager_, "case");
            FbxMesh* mesh = Grid("cp");
            // The base's own normals differ from generated ones, so the two sources tell apart.
            for (int32_t i = 0; i < 9; ++i)
                mesh->GetControlPoints()[i][2] = 0.125 * double(i * i % 5);
            if (!baseHasNormals) {
                ASSERT_TRUE(mesh->RemoveElementNormal(mesh->GetLayer(0)->GetNormalElement()));
            }
            const std::vector<FbxVec4> baseNormals = Normals(mesh);
            FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
            ASSERT_GE(mesh->AddDeformer(blendShape), 0);
            FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
            ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
            FbxShape* shape = FbxShape::Create(scene_, "moved");
            const int32_t n = int32_t(listed.size());
            // All three arrays get the length of the index list, because entry k of the offsets
            // and normals belongs to index k.
            ASSERT_TRUE(shape->SetControlPointIndicesCount(n) && shape->InitControlPoints(n) && shape->InitNormals(n));
            FbxLayerDataArray* offsets = shape->GetLayer(0)->GetNormalElement()->GetDirectArray();
            for (int32_t k = 0; k < n; ++k) {
                shape->GetControlPointIndices()[k] = listed[size_t(k)].index;
                shape->SetControlPointAt(listed[size_t(k)].offset, k);
                // In the cases without offsets the array is still there but holds zeros
                // throughout, and the generated normals are then expected to stay untouched.
                const FbxVec4 normal = withNormalOffsets ? listed[size_t(k)].normalOffset : FbxVec4(0, 0, 0, 0);
                ASSERT_TRUE(offsets->SetAt(k, &normal, FbxValueType::Vector4));
            }
            ASSERT_TRUE(channel->AddTargetShape(shape));

            // The expected shape: a copy of the base with the points moved, its generated
            // normals, then the turned ones.
            FbxMesh* expected = FbxMesh::Create(manager_, "expected");
            expected->Copy(*mesh);
            for (const Listed& l : listed)
                if (l.index < 9)
                    for (int c = 0; c < 3; ++c)
                        expected->GetControlPoints()[l.index][c] += l.offset[c];
            ASSERT_TRUE(expected->GenerateNormals(true, true));
            const std::vector<FbxVec4> generated = Normals(expected);
            std::vector<FbxVec4> want = generated;
            for (const Listed& l : listed) {
                if (!withNormalOffsets || l.index >= 9)
                    continue;
                // Starts from the unturned normal each time and overwrites the result, so for
                // point 4 the base's normal plus (0, -0.25, 0) remains and the first offset has no
                // effect. A zero offset beside others still counts: point 2 gets the normal of the
                // base back instead of the generated one.
                FbxVec4 turned = (baseHasNormals ? baseNormals : generated)[size_t(l.index)] + l.normalOffset;
                turned.Normalize();
                want[size_t(l.index)] = turned;
            }

            FbxReturnStatus status;
            Fbx7FileReader reader(*manager_, nullptr, 0, status);
            reader.ConvertShapes(scene_);
            ExpectSameVectors(Points(shape), Points(expected));
            EXPECT_EQ(shape->GetLayer(0)->GetNormalElement()->GetMappingMode(), LayerElement::ByControlPoint);
            ExpectSameVectors(Normals(shape), want);
            // Of the four entries 4, 2, 4, 17 the one outside the base goes and the repeated one
            // stays.
            EXPECT_EQ(shape->GetControlPointIndicesCount(), 3);
            expected->Dispose();
            scene_->Dispose();
            scene_ = original;
        }
    }
}

// The bytes the library's allocator is asked for while alive (malloc and realloc sizes summed).
class RequestedBytes {
public:
    // The handlers apply to the whole program and the total is shared, so two objects must not be
    // alive at once: the second would reset the count of the first. Only what the library asks for
    // through its allocator is seen, not the containers of the test.
    RequestedBytes()
    {
        total_ = 0;
        FbxSetMallocHandler(&Malloc);
        FbxSetReallocHandler(&Realloc);
    }
    // Clears both handlers when the scope ends, also when the scope is left early, so later
    // allocations are no longer counted.
    ~RequestedBytes()
    {
        FbxSetMallocHandler(nullptr);
        FbxSetReallocHandler(nullptr);
    }
    // A copy would clear the handlers in its own destructor while the original is still meant to
    // count.
    RequestedBytes(const RequestedBytes&) = delete;
    RequestedBytes& operator=(const RequestedBytes&) = delete;
    size_t Total() const { return total_; }

private:
    static void* Malloc(size_t n)
    {
        total_ += n;
        return std::malloc(n);
    }
    static void* Realloc(void* p, size_t n)
    {
        // Adds the whole new size and not just the growth, so an array that is enlarged step by
        // step is charged for every step. Nothing is subtracted on a free, which makes the total
        // an upper measure and not a peak.
        total_ += n;
        return std::realloc(p, n);
    }
    // Static because the handlers are plain functions that get no object to count for.
    static inline size_t total_ = 0;
};

// A one-point shape of a large mesh costs its own whole points and normals (one point and one
// normal of four doubles per base point) and little beyond: no copy of the mesh, no further
// arrays of the mesh's normals, no list per point. Before, a 15M-value mesh took 1.3 GB with
// such a shape against 167 MB without.
TEST_F(ShapesTest, AOnePointShapeCostsItsWholeFormNotCopiesOfTheMesh)
{
    constexpr int32_t kPoints = 30000;
    for (const bool byPolygonVertex : {false, true}) {
        SCOPED_TRACE(byPolygonVertex ? "normals by polygon vertex" : "no normals");
        FbxScene* original = scene_;
        scene_ = FbxScene::Create(manager_, "case");
        FbxMesh* mesh = FbxMesh::Create(scene_, "large");
        ASSERT_TRUE(mesh->InitControlPoints(kPoints));
        for (int32_t i = 0; i < kPoints; ++i)
            mesh->SetControlPointAt(FbxVec4(i % 100, i / 100, (i % 3) * 0.5, 0), i);
        // Each triangle takes the next three points, so 30000 points give 10000 triangles that
        // share none. One normal per corner is then as many as one per point, and a single limit
        // fits both cases.
        for (int32_t i = 0; i + 2 < kPoints; i += 3) {
            mesh->BeginPolygon();
            for (int32_t k = 0; k < 3; ++k)
                mesh->AddPolygon(i + k);
            mesh->EndPolygon();
        }
        ASSERT_TRUE(mesh->BuildMeshEdgeArray());
        mesh->CreateLayer();
        if (byPolygonVertex) {
            ASSERT_TRUE(mesh->GenerateNormals(true, false));
        }
        FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "blend");
        ASSERT_GE(mesh->AddDeformer(blendShape), 0);
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
        ASSERT_TRUE(blendShape->AddBlendShapeChannel(channel));
        FbxShape* shape = FbxShape::Create(scene_, "one");
        // The shape lists one point with its offset and has no normals at all, so everything else
        // in the finished shape must come from the conversion.
        ASSERT_TRUE(shape->SetControlPointIndicesCount(1) && shape->InitControlPoints(1));
        shape->GetControlPointIndices()[0] = 4;
        shape->SetControlPointAt(FbxVec4(0, 0, 1, 0), 0);
        ASSERT_TRUE(channel->AddTargetShape(shape));

        FbxReturnStatus status;
        Fbx7FileReader reader(*manager_, nullptr, 0, status);
        size_t requested = 0;
        {
            // Lives in a block of its own around the conversion. The reader is built before it and
            // the checks run after it, so neither is part of the sum.
            RequestedBytes watch;
            reader.ConvertShapes(scene_);
            requested = watch.Total();
        }
        ASSERT_EQ(shape->GetControlPointsCount(), kPoints);
        EXPECT_EQ(shape->GetControlPoints()[4][2], 1.5); // 0.5 moved by 1
        // One normal per point, or per polygon vertex (as many: every point is one corner).
        ASSERT_EQ(Normals(shape).size(), size_t(kPoints));
        // Whole points and whole normals, four doubles each, and 64 KiB for the rest.
        const size_t wholeForm = 2 * size_t(kPoints) * 4 * sizeof(double);
        EXPECT_LE(requested, wholeForm + (64u << 10)) << "bytes asked for: " << requested;
        scene_->Dispose();
        scene_ = original;
    }
}

// Older files keep the opacity of a layer on the texture, in "Texture alpha". For versions below
// 7200 it must arrive at the layered texture, one value per layer; from 7200 on the property isn't
// carried over and both layers stay at 1.
TEST_F(ShapesTest, LayeredTextureAlphasOfOlderFilesMoveToTheirLayers)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        const bool loaded = WriteAndLoad(f, [](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Texture", "LayeredTexture"});
            Section(s, "Objects", [](FbxFieldStream& s) {
                Object(s, "LayeredTexture", 30, "LayeredTexture::stack", "", nullptr);
                // Counts up with the loop, so the textures with alpha 0.5 and 1.5 get the ids 31
                // and 32 that the connections use. The order of the connections makes them layers
                // 0 and 1.
                int64_t id = 31;
                for (double alpha : {0.5, 1.5}) {
                    Object(s, "Texture", id++, "Texture::layer", "", [alpha](FbxFieldStream& s) {
                        Properties(s, [alpha](FbxFieldStream& s) {
                            P(s, "Texture alpha", "Number", "", "A", [alpha](FbxFieldStream& s) { s.WriteDoubleValue(alpha); });
                        });
                    });
                }
            });
            Section(s, "Connections", [](FbxFieldStream& s) {
                Connection(s, "OO", 31, 30);
                Connection(s, "OO", 32, 30);
            });
        });
        ASSERT_TRUE(loaded) << status_.Message();
        FbxLayeredTexture* layered = FindByName<FbxLayeredTexture>(scene_, "stack");
        ASSERT_NE(layered, nullptr);
        ASSERT_EQ(layered->GetLayerCount(), 2);
        // Start at 0, a value that no version expects, so a call that succeeds without setting its
        // result is noticed.
        double first = 0, second = 0;
        ASSERT_TRUE(layered->GetTextureAlpha(0, first));
        ASSERT_TRUE(layered->GetTextureAlpha(1, second));
        // The first layer shows which versions move the value: 0.5 below 7200, the default 1
        // otherwise. The second is 1 in each version, because an alpha of 1.5 in an older file is
        // limited to 1.
        EXPECT_EQ(first, f.version < 7200 ? 0.5 : 1.0);
        EXPECT_EQ(second, 1.0);
    }
}

} // namespace
