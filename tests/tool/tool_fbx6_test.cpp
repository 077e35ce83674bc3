// The tool on an FBX 6 file written by our FBX 6 writer: a skinned mesh with a blend shape, a
// textured material and animation. Its FBX 7.5 output, read back, holds what the source scene
// held, with the mesh grounded; a second run on that output changes nothing but the creation
// time. The same scene as an FBX 7 file in another order is stable after one run.
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "object/property_ref.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_phong.h"
#include "scene/document_info.h"
#include "scene/thumbnail.h"

#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tooltest;

// Key times in this file are counted in this unit and handed to FbxTimeValue as they stand, so the
// second move key, at 2 * kSecond, sits at 92372316000.
constexpr int64_t kSecond = 46186158000LL;

// The source scene's values, written out by hand so that the comparisons don't lean on the
// code under test.
constexpr double kMeshZ[8] = {2.0, 2.0, 2.0, 2.0, 3.5, 3.5, 3.5, 3.5};
// Derived from kMeshZ: the lowest Z is 2.0, so the tool moves everything by -2.0 and the upper
// face ends at 3.5 - 2.0 = 1.5. Keep it in step with kMeshZ. These values are exact in binary,
// which lets the tests compare them with EXPECT_EQ.
constexpr double kGroundShift = -2.0; // the lowest Z goes to 0
// For each point listed here or in kKneeWeights the two weights add up to 1, for example 0.75 +
// 0.25 for point 1, so normalizing them changes nothing. Points 3, 4, 6 and 7 have no weight. The
// order counts too, as the test compares whole vectors.
const std::vector<std::pair<int32_t, double>> kHipWeights = {{0, 1.0}, {1, 0.75}, {2, 0.5}};
const std::vector<std::pair<int32_t, double>> kKneeWeights = {{1, 0.25}, {2, 0.5}, {5, 1.0}};
constexpr double kSmileLift = 0.25; // point 6 of the shape sits this much above the mesh's
// Differs from both key values in kSmileKeys (0 and 100), so the check on the channel's own value
// can't pass by picking up a keyed one.
constexpr double kSmileWeight = 40.0;
const std::vector<std::pair<int64_t, float>> kSmileKeys = {{0, 0.0f}, {kSecond, 100.0f}};
const std::vector<std::pair<int64_t, float>> kMoveKeys = {{0, 1.0f}, {2 * kSecond, -3.5f}};
constexpr double kPaintRed = 0.25;

// The low two bits of i give X and Y and the table gives Z: point 6 is (0, 1, 3.5). i must be 0 to
// 7, as the table is read without a check.
FbxVec4 SourcePoint(int32_t i)
{
    return FbxVec4(i % 2, (i / 2) % 2, kMeshZ[i], 0.0);
}

// Keys one property on one layer. Only channel 0 gets the curve, which is X for a translation and
// the single value for a blend shape weight. Returns null when there is no curve node or the curve
// can't be connected; the callers use the result only as success or failure.
FbxAnimCurve* Animate(FbxScene* scene, const FbxPropertyRef& p, FbxAnimLayer* layer, const char* name,
                      const std::vector<std::pair<int64_t, float>>& keys)
{
    FbxAnimCurveNode* node = p.GetCurveNode(layer, true);
    if (!node)
        return nullptr;
    FbxAnimCurve* curve = FbxAnimCurve::Create(static_cast<FbxObject*>(scene), name);
    // KeyAddDefault returns the index of the key it added, and KeySetValue needs that index. The
    // key lists are in rising time order.
    for (const auto& [time, value] : keys)
        curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(time)), value);
    return node->ConnectToChannel(curve, 0) ? curve : nullptr;
}

// Builds the source scene under a manager of its own and exports it. ok gathers the result: once
// it is false, the steps behind "ok &&" are skipped, but control still reaches the clean-up at the
// end. Nothing of the scene outlives the call, so the tests get only the file.
bool WriteFbx6Scene(const fs::path& path)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    auto* in = static_cast<FbxObject*>(scene);
    bool ok = true;

    FbxAnimStack* stack = FbxAnimStack::Create(in, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(in, "Base");
    // The layer has to hang from the stack, since the read-back looks for it among the stack's
    // source objects.
    ok = ok && stack->RootProperty().LinkSource(layer);

    FbxMesh* mesh = FbxMesh::Create(in, "BodyMesh");
    ok = ok && mesh->InitControlPoints(8);
    for (int32_t i = 0; i < 8; ++i)
        mesh->SetControlPointAt(SourcePoint(i), i);
    // Corners run round each square, not in index order: 0, 1, 3, 2 is (0,0), (1,0), (1,1), (0,1).
    // Taking 0, 1, 2, 3 would cross the quad over itself. The upper face runs the other way round.
    const int32_t faces[2][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int32_t corner : face)
            mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    // One material for the whole mesh, and a UV set for the texture.
    mesh->CreateLayer();
    auto* materials =
        static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    // The second argument asks for the UV element that belongs to the diffuse texture; the
    // unchecked cast to LayerElementUV depends on it.
    auto* uv = static_cast<LayerElementUV*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse, true));
    ok = ok && materials && uv;
    if (ok) {
        // With AllSame a single index serves every polygon. Its value 0 means the node's first
        // material, which is the "Paint" added to the body further down.
        materials->SetMappingMode(LayerElement::AllSame);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        const int32_t zero = 0;
        materials->GetIndexArray()->Add(&zero, FbxValueType::Integer);
        uv->SetName("map");
        // ByControlPoint with Direct needs exactly one UV per control point, in point order: entry
        // 5 is (1, 0).
        uv->SetMappingMode(LayerElement::ByControlPoint);
        uv->SetReferenceMode(LayerElement::Direct);
        for (int32_t i = 0; i < 8; ++i) {
            FbxVec2 at(i % 2, (i / 2) % 2);
            uv->GetDirectArray()->Add(&at, FbxValueType::Vector2);
        }
    }
    FbxNode* body = FbxNode::Create(in, "Body");
    body->SetNodeAttribute(mesh);
    scene->RootNode()->AddChild(body);

    FbxNode* hip = FbxNode::Create(in, "Hip");
    hip->SetNodeAttribute(FbxSkeleton::Create(in, "HipBone"));
    scene->RootNode()->AddChild(hip);
    FbxNode* knee = FbxNode::Create(in, "Knee");
    knee->SetNodeAttribute(FbxSkeleton::Create(in, "KneeBone"));
    // The knee hangs under the hip, so the file carries a bone hierarchy, while the body stands
    // beside it under the root.
    hip->AddChild(knee);
    FbxSkin* skin = FbxSkin::Create(in, "BodySkin");
    ok = ok && mesh->AddDeformer(skin) >= 0;
    // The pairs hold pointers to the weight lists, so no list is copied. Each cluster is named
    // after its bone, giving "HipCluster" and "KneeCluster".
    for (auto [bone, weights] : {std::pair{hip, &kHipWeights}, std::pair{knee, &kKneeWeights}}) {
        FbxCluster* cluster = FbxCluster::Create(in, (std::string(bone->Name()) + "Cluster").c_str());
        cluster->SetLink(bone);
        cluster->SetLinkMode(FbxCluster::kLinkNormalize);
        for (const auto& [index, weight] : *weights)
            cluster->AddControlPointIndex(index, weight);
        ok = ok && skin->AddCluster(cluster);
    }

    FbxBlendShape* blend = FbxBlendShape::Create(in, "BodyBlend");
    ok = ok && mesh->AddDeformer(blend) >= 0;
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(in, "SmileChannel");
    ok = ok && blend->AddBlendShapeChannel(channel);
    FbxShape* shape = FbxShape::Create(in, "Smile");
    ok = ok && shape->InitControlPoints(8);
    // A target shape holds whole positions, not offsets from the mesh. Point 6 is at Z 3.5 + 0.25
    // = 3.75 and the others repeat the mesh, so grounding has to move the shape along with the
    // mesh or the smile would change.
    for (int32_t i = 0; i < 8; ++i)
        shape->SetControlPointAt(SourcePoint(i) + FbxVec4(0, 0, i == 6 ? kSmileLift : 0.0, 0), i);
    ok = ok && channel->AddTargetShape(shape);
    channel->deformPercent.Set(kSmileWeight);
    ok = ok && Animate(scene, FbxPropertyRef(channel->deformPercent), layer, "SmileCurve", kSmileKeys);

    FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
    paint->FindProperty("DiffuseColor").SetVector3(FbxDouble3{{kPaintRed, 0.5, 0.75}});
    body->AddMaterial(paint);
    FbxFileTexture* wood = FbxFileTexture::Create(in, "Wood");
    wood->SetFileName("/nowhere/wood.png");
    // Must equal the name given to the mesh's UV element above; that name is what ties the texture
    // to its UV set.
    wood->UVSet.Set(FbxText("map"));
    // The texture goes on the material's property, not on the material or the node as such. The
    // read-back checks exactly this connection.
    ok = ok && paint->FindProperty("DiffuseColor").LinkSource(wood);

    ok = ok && Animate(scene, body->FindProperty("Lcl Translation"), layer, "MoveCurve", kMoveKeys);

    FbxExporter* exporter = FbxExporter::Create(manager, "");
    // Looked up by its description text, because plugin numbers depend on the registry. A negative
    // id means no such writer, and then nothing is exported.
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX 6.0 binary (*.fbx)");
    ok = ok && id >= 0 && exporter->Initialize(path.string().c_str(), id, settings);
    if (ok) {
        // The version is set on the initialized exporter, before Export runs.
        exporter->SetExportVersion("FBX201000", 0);
        ok = exporter->Export(scene);
    }
    // Runs on failure as well. The exporter goes before the manager that created it, and
    // destroying the manager ends the life of the scene and its objects.
    exporter->Dispose();
    manager->Destroy();
    return ok;
}

// Returns the first of the scene's source objects that has both the type and the exact name, or
// null. The type test comes before the cast, so an object of another type with the same name is
// passed over.
template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::string(o->Name()) == name)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// A null curve gives an empty list, so a missing curve shows up as a failed comparison with the
// expected keys and not as a crash.
std::vector<std::pair<int64_t, float>> Keys(const FbxAnimCurve* curve)
{
    std::vector<std::pair<int64_t, float>> keys;
    auto* c = const_cast<FbxAnimCurve*>(curve);
    for (int32_t k = 0; c && k < c->KeyGetCount(); ++k)
        keys.emplace_back(c->KeyGetTime(k).Get(), c->KeyGetValue(k));
    return keys;
}

// Adds reading back to the base fixture. manager_ owns the scene that Load returns, so the scene
// and every pointer taken from it are valid until TearDown. There is room for one manager only:
// call Load at most once in a test.
class ToolFbx6Test : public ToolTest {
protected:
    // Reads a file of the folder into a scene of its own manager.
    FbxScene* Load(const std::string& name)
    {
        manager_ = FbxSdkManager::Create();
        FbxIOSettings* settings = FbxIOSettings::Create(manager_, "IOSRoot");
        manager_->SetIOSettings(settings);
        FbxScene* scene = FbxScene::Create(manager_, "Read");
        FbxImporter* importer = FbxImporter::Create(manager_, "");
        // Reader -1 leaves it to the importer to recognize the format from the file.
        const bool ok = importer->Initialize((folder_ / name).string().c_str(), -1, settings) && importer->Import(scene);
        // The message has to be read before the importer is disposed. EXPECT doesn't stop the
        // test, so on failure the caller gets null and must assert on it.
        EXPECT_TRUE(ok) << importer->GetStatus().Message();
        importer->Dispose();
        return ok ? scene : nullptr;
    }
    void TearDown() override
    {
        // Still null when a test ends before it calls Load.
        if (manager_)
            manager_->Destroy();
        ToolTest::TearDown();
    }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(ToolFbx6Test, Fbx6SceneComesOutAsFbx75WithEverythingAndGrounded)
{
    ASSERT_TRUE(WriteFbx6Scene(folder_ / "body.fbx"));
    RunResult r = Run(FBX_TOOL_PATH, "body.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The tool rewrites its input in place, so the first output is kept here; the second run at
    // the end overwrites the file.
    const std::string first = Read("body.fbx");
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // text header also shows that the binary input came out as ASCII.
    ASSERT_EQ(first.rfind("; FBX 7.5.0 project file", 0), 0u) << first.substr(0, 80);

    FbxScene* scene = Load("body.fbx");
    ASSERT_NE(scene, nullptr);
    FbxNode* body = FindByName<FbxNode>(scene, "Body");
    ASSERT_NE(body, nullptr);
    FbxMesh* mesh = body->GetMesh();
    ASSERT_NE(mesh, nullptr);

    // Grounded: every point moved by the same Z, the lowest now at 0.
    ASSERT_EQ(mesh->GetControlPointsCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        const FbxVec4 p = mesh->GetControlPointAt(i);
        const FbxVec4 s = SourcePoint(i);
        EXPECT_EQ(p[0], s[0]) << i;
        EXPECT_EQ(p[1], s[1]) << i;
        EXPECT_EQ(p[2], kMeshZ[i] + kGroundShift) << i;
    }

    // Skin: both clusters with their links and weights.
    ASSERT_EQ(mesh->GetDeformerCount(1 /* skin */), 1);
    // Type 1 narrows the list to skins. Without it the blend shape, which is a deformer of the
    // same mesh, would be counted too, and the cast needs a skin.
    auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, 1 /* skin */, nullptr));
    ASSERT_EQ(skin->GetClusterCount(), 2);
    for (int32_t c = 0; c < 2; ++c) {
        const FbxCluster* cluster = skin->GetCluster(c);
        ASSERT_NE(cluster->GetLink(), nullptr);
        // The expected weights are picked by the bone's name, so the test doesn't depend on which
        // cluster comes first.
        const bool hip = std::string(cluster->GetLink()->Name()) == "Hip";
        const auto& expected = hip ? kHipWeights : kKneeWeights;
        std::vector<std::pair<int32_t, double>> weights;
        for (int32_t k = 0; k < cluster->GetControlPointIndexCount(); ++k)
            weights.emplace_back(cluster->GetControlPointIndices()[k], cluster->GetControlPointWeights()[k]);
        EXPECT_EQ(weights, expected) << cluster->GetLink()->Name();
    }

    // Blend shape: the channel with its weight and its animation; the target moved with the
    // grounded mesh, so it still lifts point 6 by the same amount.
    FbxShape* smile = FindByName<FbxShape>(scene, "Smile");
    ASSERT_NE(smile, nullptr);
    FbxBlendShapeChannel* channel = smile->GetBlendShapeChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->deformPercent.Get(), kSmileWeight);
    ASSERT_EQ(smile->GetControlPointsCount(), 8);
    // Point 6 comes to 3.5 + 0.25 - 2.0 = 1.75, against 1.5 for the mesh's own point, so the lift
    // of 0.25 survives.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(smile->GetControlPointAt(i)[2], kMeshZ[i] + (i == 6 ? kSmileLift : 0.0) + kGroundShift) << i;

    // Material and texture.
    ASSERT_EQ(body->GetMaterialCount(), 1);
    FbxSurfaceMaterial* paint = body->GetMaterial(0);
    EXPECT_STREQ(paint->Name(), "Paint");
    EXPECT_EQ(paint->FindProperty("DiffuseColor").GetVector3()[0], kPaintRed);
    // The texture with its file, on the material's diffuse channel and not on the node.
    FbxFileTexture* texture = FindByName<FbxFileTexture>(scene, "Wood");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetFileName(), "/nowhere/wood.png");
    FbxPropertyRef diffuse = paint->FindProperty("DiffuseColor");
    ASSERT_EQ(diffuse.SourceObjectCountUnfiltered(), 1);
    EXPECT_EQ(diffuse.SourceObjectAtUnfiltered(0), static_cast<FbxObject*>(texture));
    for (int32_t i = 0; i < body->SourceObjectCount(); ++i)
        EXPECT_FALSE(body->SourceObjectAt(i)->Is<FbxTexture>()) << body->SourceObjectAt(i)->Name();

    // Animation: the take, the node's move and the weight's keys.
    FbxAnimStack* stack = FindByName<FbxAnimStack>(scene, "Take 001");
    ASSERT_NE(stack, nullptr);
    FbxAnimLayer* layer = nullptr;
    for (int32_t i = 0; i < stack->SourceObjectCount() && !layer; ++i)
        if (stack->SourceObjectAt(i)->Is<FbxAnimLayer>())
            layer = static_cast<FbxAnimLayer*>(stack->SourceObjectAt(i));
    ASSERT_NE(layer, nullptr);
    // false means look up only: a lost curve node comes back as null instead of being created
    // anew, which would hide the loss.
    FbxAnimCurveNode* move = body->FindProperty("Lcl Translation").GetCurveNode(layer, false);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(Keys(move->GetCurve(0)), kMoveKeys);
    FbxAnimCurveNode* weight = FbxPropertyRef(channel->deformPercent).GetCurveNode(layer, false);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(Keys(weight->GetCurve(0)), kSmileKeys);

    // Once grounded, a second run leaves the content as it was but for its creation time.
    r = Run(FBX_TOOL_PATH, "body.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The lowest Z is already 0 after the first run, so grounding has nothing left to move and the
    // two texts can be compared whole.
    EXPECT_EQ(WithoutCreationTime(Read("body.fbx")), WithoutCreationTime(first));
}

// The file with the records of one top-level block of an ASCII FBX 7 file in reverse order,
// the first `keep` records left where they are: the same content in another writer's order.
std::string ReverseRecords(const std::string& text, const std::string& section, size_t keep)
{
    // The leading newline ties the match to the start of a line, so a nested field of the same
    // name isn't taken for the block. Without such a block the text comes back unchanged.
    size_t begin = text.find("\n" + section + ":  {\n");
    if (begin == std::string::npos)
        return text;
    // begin + 1 steps over that leading newline; the next one ends the header line, and the
    // position after it is the block's first record.
    begin = text.find('\n', begin + 1) + 1;
    // Only a brace in the first column closes a top-level block; nested closing braces are
    // indented. end points at that brace, so it stays in the tail and isn't moved.
    const size_t end = text.find("\n}\n", begin) + 1;
    std::vector<std::string> records;
    for (size_t at = begin; at < end;) {
        const size_t next = text.find('\n', at) + 1;
        const std::string line = text.substr(at, next - at);
        at = next;
        // A record starts at a line with exactly one tab and no closing brace after it. Deeper
        // lines, the record's own "\t}" and blank lines are added to the record before. The first
        // line always opens a record, so back() is never called on an empty list.
        if (records.empty() || (line.size() > 1 && line[0] == '\t' && line[1] != '\t' && line[1] != '}'))
            records.push_back(line);
        else
            records.back() += line;
    }
    // With keep 2, records A B C D E become A B E D C. The min keeps the iterator in range when
    // there are fewer records than keep.
    std::reverse(records.begin() + static_cast<std::ptrdiff_t>(std::min(keep, records.size())), records.end());
    std::string out = text.substr(0, begin);
    for (const std::string& record : records)
        out += record;
    return out + text.substr(end);
}

// An FBX 7 file with the same content in another order: the tool's first output is already the
// file that every later run writes again.
TEST_F(ToolFbx6Test, Fbx7FileInAnotherOrderComesOutStableAfterOneRun)
{
    ASSERT_TRUE(WriteFbx6Scene(folder_ / "body.fbx"));
    RunResult r = Run(FBX_TOOL_PATH, "body.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string ours = Read("body.fbx");
    // Types listed last first (the Version and Count fields stay in front), objects last first.
    const std::string theirs = ReverseRecords(ReverseRecords(ours, "Definitions", 2), "Objects", 0);
    // Fails if neither block was found or reversed, in which case the rest would only repeat the
    // plain run. Equal size then shows that records were moved and none was dropped or doubled.
    ASSERT_NE(theirs, ours);
    ASSERT_EQ(theirs.size(), ours.size());
    Write("other.fbx", theirs);

    r = Run(FBX_TOOL_PATH, "other.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string first = Read("other.fbx");
    FbxScene* scene = Load("other.fbx");
    ASSERT_NE(scene, nullptr);
    FbxNode* body = FindByName<FbxNode>(scene, "Body");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetMesh(), nullptr);
    // Counted without a type filter: the skin and the blend shape, both still attached although
    // the objects were listed in reverse.
    EXPECT_EQ(body->GetMesh()->GetDeformerCount(), 2);
    r = Run(FBX_TOOL_PATH, "other.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(WithoutCreationTime(Read("other.fbx")), WithoutCreationTime(first));
}

// Writes the scene the builder makes as an FBX 6 ASCII file.
template <class Build>
bool WriteFbx6Ascii(const fs::path& path, Build build)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    // A builder that returns false stops the export before the exporter is initialized, and the
    // caller sees false.
    bool ok = build(scene);
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX 6.0 ascii (*.fbx)");
    ok = ok && id >= 0 && exporter->Initialize(path.string().c_str(), id, settings);
    if (ok) {
        exporter->SetExportVersion("FBX201000", 0);
        ok = exporter->Export(scene);
    }
    exporter->Dispose();
    manager->Destroy();
    return ok;
}

// A mesh skinned by "Link" records inside its model record, naming its bones with and without
// the "Model::" prefix: the rewritten file keeps every cluster with its bone.
TEST_F(ToolFbx6Test, LinkRecordsKeepTheirBones)
{
    // Written by hand as text, since the records have to take a given form. In PolygonVertexIndex
    // the last corner of a polygon is stored as -index - 1, so -4 is point 3 and closes the quad.
    std::string text = "; FBX 6.1.0 project file\n"
                       "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                       "Objects:  {\n"
                       "\tModel: \"Model::Body\", \"Mesh\" {\n\t\tVersion: 232\n"
                       "\t\tVertices: 0,0,0,1,0,0,1,1,0,0,1,0\n\t\tPolygonVertexIndex: 0,1,2,-4\n";
    const char* links[] = {"Model::Hip", "Knee", "Model::Toe"};
    // Link i holds point i alone with weight 1, so the read-back can tell by the index which link
    // a cluster came from.
    for (int i = 0; i < 3; ++i)
        text += std::string("\t\tLink: \"") + links[i] + "\" {\n\t\t\tMode: \"Total1\"\n\t\t\tIndexes: " +
                std::to_string(i) + "\n\t\t\tWeights: 1\n\t\t}\n";
    // Ends the body's record. The bones follow as records of their own in the still open Objects
    // block, which the "}\n" in the Write call closes.
    text += "\t}\n";
    // Gathered in a separate string because the Connections block comes after Objects, while both
    // are filled in the same loop over the bones.
    std::string connections = "Connections:  {\n\tConnect: \"OO\", \"Model::Body\", \"Model::Scene\"\n";
    for (const char* bone : {"Hip", "Knee", "Toe"}) {
        text += std::string("\tModel: \"Model::") + bone + "\", \"Limb\" {\n\t\tVersion: 232\n\t}\n";
        connections += std::string("\tConnect: \"OO\", \"Model::") + bone + "\", \"Model::Scene\"\n";
    }
    Write("rig.fbx", text + "}\n" + connections + "}\n");
    const RunResult r = Run(FBX_TOOL_PATH, "rig.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    FbxScene* scene = Load("rig.fbx");
    ASSERT_NE(scene, nullptr);
    FbxNode* body = FindByName<FbxNode>(scene, "Body");
    ASSERT_TRUE(body && body->GetMesh());
    ASSERT_EQ(body->GetMesh()->GetDeformerCount(1 /* skin */), 1);
    auto* skin = static_cast<FbxSkin*>(body->GetMesh()->GetDeformer(0, 1 /* skin */, nullptr));
    ASSERT_EQ(skin->GetClusterCount(), 3);
    const char* bones[] = {"Hip", "Knee", "Toe"};
    for (int32_t c = 0; c < 3; ++c) {
        FbxCluster* cluster = skin->GetCluster(c);
        ASSERT_NE(cluster->GetLink(), nullptr) << c;
        // The name comes back without the "Model::" prefix, whichever way the link spelled it, and
        // the clusters keep the order of the links.
        EXPECT_STREQ(cluster->GetLink()->Name(), bones[c]);
        ASSERT_EQ(cluster->GetControlPointIndexCount(), 1);
        EXPECT_EQ(cluster->GetControlPointIndices()[0], c);
    }
}

// The scene's thumbnail of custom size 20 x 10 RGB comes out with its 600 bytes.
TEST_F(ToolFbx6Test, CustomSizeThumbnailKeepsItsBytes)
{
    ASSERT_TRUE(WriteFbx6Ascii(folder_ / "thumb.fbx", [](FbxScene* scene) {
        FbxSdkManager* manager = scene->OwningManager();
        FbxDocumentInfo* info = FbxDocumentInfo::Create(manager, "");
        FbxThumbnail* thumb = FbxThumbnail::Create(manager, "");
        // The width and height are in place before the size is switched to custom, and the pixels
        // come last: 20 * 10 * 3 = 600 bytes.
        thumb->customWidth.Set(20);
        thumb->customHeight.Set(10);
        if (!thumb->SetSize(FbxThumbnail::eCustomSize))
            return false;
        std::vector<uint8_t> pixels(600);
        // The pattern repeats every 251 bytes, which fits neither a 60-byte row nor a 256-byte
        // block, so lost or shifted data shows. Byte 250 is 250, byte 251 is 0 again and byte 599
        // is 97.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i % 251);
        if (!thumb->SetImageData(pixels.data(), pixels.size()))
            return false;
        info->SetSceneThumbnail(thumb);
        scene->SetDocumentInfo(info);
        return true;
    }));
    // Makes sure the input really carries the custom size before the tool is run on it.
    ASSERT_NE(Read("thumb.fbx").find("Size: -1"), std::string::npos);
    const RunResult r = Run(FBX_TOOL_PATH, "thumb.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string out = Read("thumb.fbx");
    EXPECT_NE(out.find("ImageData: *600 "), std::string::npos);
    EXPECT_EQ(out.find("ImageData: *30000"), std::string::npos);
    FbxScene* scene = Load("thumb.fbx");
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(scene->DocumentInfo() && scene->DocumentInfo()->SceneThumbnail());
    FbxThumbnail* thumb = scene->DocumentInfo()->SceneThumbnail();
    ASSERT_EQ(thumb->SizeInBytes(), 600);
    int wrong = 0;
    // Adds up the mismatches so that a damaged image gives one failure with a count, not hundreds
    // of messages.
    for (int i = 0; i < 600; ++i)
        wrong += thumb->ImageData()[i] != i % 251;
    EXPECT_EQ(wrong, 0);
}

// A curve of four points and order 5 is reported on reading and comes out as it was read.
TEST_F(ToolFbx6Test, CurveOfAnOrderBeyondItsPointsComesOut)
{
    ASSERT_TRUE(WriteFbx6Ascii(folder_ / "curve.fbx", [](FbxScene* scene) {
        FbxNurbsCurve* curve = FbxNurbsCurve::Create(static_cast<FbxObject*>(scene), "Arc");
        // An open curve has points + order knots, here 4 + 5 = 9. The count is checked before the
        // loops below write that many entries through the raw pointer.
        if (!curve->SetOrder(5) || !curve->InitControlPoints(4, FbxNurbsCurve::Open) || curve->GetKnotCount() != 9)
            return false;
        for (int32_t i = 0; i < 4; ++i)
            curve->GetControlPoints()[i] = FbxVec4(i, i % 2, 0, 1);
        for (int32_t i = 0; i < 9; ++i)
            curve->GetKnotVector()[i] = i;
        FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), "ArcNode");
        node->SetNodeAttribute(curve);
        return scene->RootNode()->AddChild(node);
    }));
    const RunResult r = Run(FBX_TOOL_PATH, "curve.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    FbxScene* scene = Load("curve.fbx");
    ASSERT_NE(scene, nullptr);
    FbxNode* node = FindByName<FbxNode>(scene, "ArcNode");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    // Checked before the cast below, which doesn't test the type itself.
    ASSERT_TRUE(node->GetNodeAttribute()->Is<FbxNurbsCurve>());
    auto* curve = static_cast<FbxNurbsCurve*>(node->GetNodeAttribute());
    EXPECT_EQ(curve->GetOrder(), 5);
    EXPECT_EQ(curve->GetControlPointsCount(), 4);
    EXPECT_EQ(curve->GetKnotCount(), 9);
}

} // namespace
