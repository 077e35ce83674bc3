// The FBX 6 scene preparation and its restoring: what each target version hides, the objects
// left out of the write, names given for the write, lights, constraints, characters, control-set
// plugs, materials and blend-shape weights in their older forms — checked in the prepared scene
// (through the writer's own PrepareScene and RestoreScene) and in written files — and, for a
// scene holding all of it, that no export through any entry or version changes the scene.

#include "fileio/fbx/v6/writer.h"

#include "fileio/fbx/v6/scene_state.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/global_settings.h"
#include "scene/node/cached_effect.h"
#include "scene/node/light.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/video.h"
#include "cache/cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <new>
#include <string>
#include <vector>

namespace {

using Flags = FbxPropertyFlags;

// The format descriptions pick which writer an export goes through. The last test compares such a
// description by pointer, so pass these constants along and not a copy of their text.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";
constexpr const char* kEncrypted6 = "FBX 6.0 encrypted (*.fbx)";
// One second in the ticks that FbxTimeValue counts. Animate puts its second key here, and the key
// checks expect exactly this number back.
constexpr int64_t kSecond = 46186158000LL;

// The writer of one export version, driven by hand: PrepareScene, look, RestoreScene.
struct DirectWriter {
    DirectWriter(WriterEnv& env, const char* version)
    {
        // The exporter serves only as an argument for the writer's constructor. These tests start
        // real exports through WriterEnv instead.
        exporter = FbxExporter::Create(env.manager, "");
        writer = new (std::nothrow) Fbx6FileWriter(*env.manager, *exporter, 0, status);
        // The version must be set before PrepareScene runs, because it decides which properties
        // and materials the preparation touches.
        writer->SetExportVersion(version);
    }
    ~DirectWriter()
    {
        // The writer goes first because it was built on a reference to the exporter, which
        // therefore has to outlive it. The destructor does not call RestoreScene, so each test
        // does that itself while the writer still exists.
        delete writer;
        exporter->Dispose();
    }
    // Both pointers are owned here, so a copy would delete the writer and dispose of the exporter
    // a second time.
    DirectWriter(const DirectWriter&) = delete;
    DirectWriter& operator=(const DirectWriter&) = delete;

    FbxExporter* exporter;
    FbxReturnStatus status;
    Fbx6FileWriter* writer;
};

// Without a parent the node goes under the scene's root, and without an attribute it stays bare.
// One attribute may be passed for several nodes, as the marker test does to get a marker with
// mixed node names.
FbxNode* AddNode(FbxScene* scene, const char* name, FbxNodeAttribute* attribute = nullptr, FbxNode* parent = nullptr)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    if (attribute)
        node->SetNodeAttribute(attribute);
    (parent ? parent : scene->RootNode())->AddChild(node);
    return node;
}

FbxPropertyRef UserProperty(FbxObject* object, FbxDataTypeIndex type, const char* name, uint32_t flags = 0)
{
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(object, FbxBuiltinDataType(type), name);
    // The extra flags are set together with the user-defined one. Callers pass FlagAnimatable here
    // when the property is to carry a curve.
    p.ModifyFlag(Flags::FlagUserDefined | flags, true);
    return p;
}

// A property that does not exist counts as not hidden. A true result therefore proves that the
// property exists and carries the flag, while a false one proves nothing about its existence.
bool Hidden(const FbxPropertyRef& p)
{
    return p.IsValid() && p.GetFlag(Flags::FlagNotSaved);
}

// A square of two triangles' worth of points with a UV layer named "map".
FbxMesh* Square(FbxScene* scene, const char* name)
{
    FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(scene), name);
    EXPECT_TRUE(mesh->InitControlPoints(4));
    // The integer division gives the points (0,0,0), (1,0,0.5), (0,1,1) and (1,1,1.5) for i = 0 to
    // 3. The height differs at each point, so no two points can be mistaken for each other.
    for (int32_t i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i % 2, i / 2, 0.5 * i, 0), i);
    mesh->BeginPolygon();
    // The corners follow the outline. In the order 0, 1, 2, 3 the edges 1-2 and 3-0 would be the
    // diagonals and the polygon would cross itself.
    for (int32_t k : {0, 1, 3, 2})
        mesh->AddPolygon(k);
    mesh->EndPolygon();
    mesh->CreateLayer();
    // The flag true asks for the UV element of the diffuse channel. With false the same call means
    // the texture element of that channel, which the material tests look up and create.
    auto* uv = static_cast<LayerElementUV*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse, true));
    if (uv) {
        // The material tests set a texture's UVSet to this same name, which ties the texture to
        // these coordinates.
        uv->SetName("map");
        // By control point and direct means one UV per point, in point order, so exactly four have
        // to be added.
        uv->SetMappingMode(LayerElement::ByControlPoint);
        uv->SetReferenceMode(LayerElement::Direct);
        for (int32_t i = 0; i < 4; ++i) {
            FbxVec2 at(i % 2, i / 2);
            uv->GetDirectArray()->Add(&at, FbxValueType::Vector2);
        }
    }
    return mesh;
}

// Returns the first layer found among the scene's objects, whichever stack it belongs to. The
// stack name matters only when there is no layer yet and a new stack and layer are made, so
// repeated calls on one scene give the same layer.
FbxAnimLayer* FirstLayer(FbxScene* scene, const char* stackName = "Take 001")
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<FbxAnimLayer>())
            return static_cast<FbxAnimLayer*>(o);
    }
    FbxAnimStack* stack = FbxAnimStack::Create(static_cast<FbxObject*>(scene), stackName);
    FbxAnimLayer* layer = FbxAnimLayer::Create(static_cast<FbxObject*>(scene), "Base");
    // The layer belongs to the stack only through this link; creating it in the scene does not
    // connect the two. EXPECT is used because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(stack->RootProperty().LinkSource(layer));
    return layer;
}

// Two keys on the property in the layer.
FbxAnimCurve* Animate(FbxScene* scene, const FbxPropertyRef& p, FbxAnimLayer* layer, float a, float b)
{
    // With true the curve node is created when the property has none in this layer. The checks
    // pass false, so that looking for animation does not create it.
    FbxAnimCurveNode* node = p.GetCurveNode(layer, true);
    EXPECT_NE(node, nullptr);
    FbxAnimCurve* curve = FbxAnimCurve::Create(static_cast<FbxObject*>(scene), (std::string(p.GetName().CStr()) + "Curve").c_str());
    // Adding a key returns its index, which is what setting the value needs. The two keys lie at
    // time zero and at one second.
    curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(0)), a);
    curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(kSecond)), b);
    // Only channel 0 is driven. For a property of several components, such as a translation, that
    // leaves the others without a curve.
    EXPECT_TRUE(node->ConnectToChannel(curve, 0));
    return curve;
}

// A null curve gives an empty list, so a comparison with expected keys fails with a readable
// message instead of crashing. The float values compare exactly because the tests use small whole
// numbers.
std::vector<std::pair<int64_t, float>> Keys(FbxAnimCurve* curve)
{
    std::vector<std::pair<int64_t, float>> keys;
    for (int32_t k = 0; curve && k < curve->KeyGetCount(); ++k)
        keys.emplace_back(curve->KeyGetTime(k).Get(), curve->KeyGetValue(k));
    return keys;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is never scanned.
    return text.rfind(prefix, 0) == 0;
}

// Callers choose how strict the match is by how far the prefix reaches. The trailing space in
// "Tiny " ends the name, so a property called "TinyMore" would not count, while a prefix ending in
// a value also matches longer values.
size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return StartsWith(l, prefix); }));
}

// Looks only at the objects connected directly to the scene, and the first one with both the type
// and the exact name wins. With two objects of one type and name, the later one cannot be reached
// this way.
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

bool Import(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message)
{
    // The process id in the name keeps test processes that run side by side from sharing the file.
    // Calls within one process reuse the name, which works because each call truncates the file
    // and removes it at the end.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx6_prepare_" + std::to_string(::getpid()) + ".fbx"))
                                 .string();
    {
        // The inner block closes the stream, and so flushes it, before the importer opens the same
        // path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // Import is not attempted when Initialize fails, so the message read below then tells why the
    // file could not be opened.
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    // The text is copied into the caller's string now, because the status belongs to the importer
    // that is disposed of next.
    if (message)
        *message = importer->GetStatus().Message();
    importer->Dispose();
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // turn a good import into a failed test.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}

// The lines of two pictures that differ, both ways; empty when they are equal.
std::string PictureDiff(const std::string& before, const std::string& after)
{
    // Splits a picture into lines so that a failure shows just the lines concerned and not two
    // whole scene pictures.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    // Each side's lines are looked up anywhere in the other, so a line that only moved is not
    // listed as a difference.
    const std::vector<std::string> a = lines(before), b = lines(after);
    std::string diff;
    for (const std::string& line : a)
        if (std::find(b.begin(), b.end(), line) == b.end())
            diff += "- " + line + "\n";
    for (const std::string& line : b)
        if (std::find(a.begin(), a.end(), line) == a.end())
            diff += "+ " + line + "\n";
    // The lookups ignore position and repetition, so this catches what they let through. With x,
    // x, y before and x, y after, every line is found on both sides, yet the lists differ and the
    // result must not be empty.
    if (diff.empty() && a != b)
        diff = "same lines, other order\n";
    return diff;
}

} // namespace

// ---- Leaf roll names -----------------------------------------------------------------------

TEST(Fbx6PrepareTest, LeafRollNamesAreFoundAfterAColon)
{
    // Taken together, the cases say that the text after a colon must begin with Leaf, a limb of
    // the list, Roll and a level from 1 to 5, in that letter case. What follows the level does not
    // matter.
    const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"Hero:LeafLeftUpLegRoll1", true},      // the first name
        {"Hero:LeafRightForeArmRoll5", true},   // the last name
        {"a:b:LeafLeftArmRoll3", true},         // any namespace depth
        {"Hero:LeafRightLegRoll2Extra", true},  // contained, not whole
        {"LeafLeftUpLegRoll1", false},          // no colon before it
        {"Hero:LeafLeftUpLegRoll6", false},     // no sixth level
        {"Hero:LeafLeftUpLegRoll", false},      // no level
        {"Hero:leafleftuplegroll1", false},     // letter case counts
        {"Hero:LeafSpineRoll1", false},         // not a limb of the list
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasLeafRollName(c.name), c.expected) << c.name;
    // A null name is a valid question with the answer no, so callers need no check of their own.
    EXPECT_FALSE(HasLeafRollName(nullptr));
}

// ---- Versions ------------------------------------------------------------------------------

// What each version hides, in the prepared scene and in the file; afterwards only what the
// caller had hidden is hidden.
TEST(Fbx6PrepareTest, TheTargetVersionDecidesWhatIsHidden)
{
    // The three type columns follow the version number. FBX200900 is below 201000 but not below
    // 200900, so it hides Byte and keeps Vector2 and Compound, while FBX200611 is below both
    // limits and hides all three. The last two rows are names that count as unknown, for which
    // nothing is hidden.
    const struct {
        const char* version;
        bool byType8;      // Byte: hidden below 201000
        bool byVector2;    // Vector2: below 200900
        bool byCompound;   // Compound: below 200900
        bool byName;       // "Visibility Inheritance", light and video properties: any known version
    } cases[] = {
        {"FBX201000", false, false, false, true},
        {"FBX200900", true, false, false, true},
        {"FBX200611", true, true, true, true},
        {"FBX200900v7", false, false, false, false},
        {"FBX201100", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Each version gets a scene of its own, so a flag left behind by one row cannot decide the
        // result of the next.
        WriterEnv env;
        FbxNode* node = AddNode(env.scene, "Box", FbxNull::Create(static_cast<FbxObject*>(env.scene), "BoxNull"));
        FbxNode* other = AddNode(env.scene, "Other", FbxNull::Create(static_cast<FbxObject*>(env.scene), "OtherNull"));
        const FbxPropertyRef tiny = UserProperty(node, FbxDataTypeIndex::Byte, "Tiny");
        const FbxPropertyRef pair = UserProperty(node, FbxDataTypeIndex::Vector2, "Pair");
        const FbxPropertyRef group = UserProperty(node, FbxDataTypeIndex::Compound, "Group");
        // A plain number is hidden by no version. It shows that the preparation picks by type and
        // does not hide user properties as such.
        const FbxPropertyRef number = UserProperty(node, FbxDataTypeIndex::Number, "Plain");
        // Values of their own, so that template mode writes them too.
        tiny.SetInteger(3);
        pair.SetVector2(FbxDouble2{{0.5, 2.0}});
        number.SetDouble(1.5);
        // The value is given so that template mode writes this property for the Box node. The
        // lamp's node keeps its default, and the record counts below depend on that difference.
        node->FindProperty("Visibility Inheritance").SetBool(false);
        // The caller's own hidden property stays hidden.
        other->FindProperty("Visibility Inheritance").ModifyFlag(Flags::FlagNotSaved, true);
        FbxLight* light = FbxLight::Create(static_cast<FbxObject*>(env.scene), "Lamp");
        AddNode(env.scene, "LampNode", light);
        FbxVideo* video = FbxVideo::Create(static_cast<FbxObject*>(env.scene), "Clip");
        // Taken after the caller's own flag is set, so the picture holds that flag. A restore that
        // simply cleared every hidden flag would differ from it.
        const std::string before = SceneStatePicture(env.scene);
        {
            // The block ends the hand-driven writer before the same scene is exported through the
            // normal entry.
            DirectWriter direct(env, c.version);
            direct.writer->PrepareScene(env.scene);
            EXPECT_EQ(Hidden(tiny), c.byType8);
            EXPECT_EQ(Hidden(pair), c.byVector2);
            EXPECT_EQ(Hidden(group), c.byCompound);
            EXPECT_FALSE(Hidden(number));
            EXPECT_EQ(Hidden(node->FindProperty("Visibility Inheritance")), c.byName);
            EXPECT_TRUE(Hidden(other->FindProperty("Visibility Inheritance")));
            for (const char* name : {"InnerAngle", "OuterAngle", "AreaLightShape", "LeftBarnDoor", "RightBarnDoor",
                                     "TopBarnDoor", "BottomBarnDoor", "EnableBarnDoor"})
                EXPECT_EQ(Hidden(light->FindProperty(name)), c.byName) << name;
            for (const char* name : {"ImageSequence", "ImageSequenceOffset"})
                EXPECT_EQ(Hidden(video->FindProperty(name)), c.byName) << name;
            FbxGlobalSettings* settings = env.scene->GlobalSettings();
            // The scene's settings object is covered as well as nodes, lights and videos, and
            // follows the same rule by name.
            EXPECT_EQ(Hidden(settings->FindProperty("CurrentTimeMarker")), c.byName);
            // The scene must be put back by the writer that prepared it, before the picture is
            // compared and before the next export prepares the scene again.
            direct.writer->RestoreScene(env.scene);
        }
        EXPECT_EQ(PictureDiff(before, SceneStatePicture(env.scene)), "");

        // The file agrees.
        const Dump dump = DumpFile(env.ExportText(kAscii6, c.version));
        // This version writes its properties under Properties70 and leaves out values equal to the
        // template. The other names in the table, the unknown FBX201100 among them, write
        // Properties60 with every value.
        const bool templates = std::string(c.version) == "FBX200900v7";
        // Three nodes give model records here: Box, Other and LampNode. For "Visibility
        // Inheritance" Other's is hidden by the caller, which leaves two records when every value
        // is written, one in template mode because LampNode has the default, and none where the
        // version hides the name.
        const std::vector<std::string> records =
            ValuesAt(dump, templates ? "Objects/Model/Properties70/Property" : "Objects/Model/Properties60/Property");
        EXPECT_EQ(CountStarting(records, "Tiny "), c.byType8 ? 0u : 1u);
        EXPECT_EQ(CountStarting(records, "Pair "), c.byVector2 ? 0u : 1u);
        // The plain number appears once in each version, which also shows that the path is right
        // and that the zero counts do not come from an empty list.
        EXPECT_EQ(CountStarting(records, "Plain "), 1u);
        // Never the caller's hidden one; the lamp's only when every value is written.
        EXPECT_EQ(CountStarting(records, "Visibility Inheritance "), c.byName ? 0u : (templates ? 1u : 2u));
        EXPECT_EQ(PictureDiff(before, SceneStatePicture(env.scene)), "");
    }
}

// An empty version name is the newest offered one.
TEST(Fbx6PrepareTest, AnEmptyVersionNameWritesAsFbx201000)
{
    WriterEnv env;
    FbxNode* node = AddNode(env.scene, "Box", FbxNull::Create(static_cast<FbxObject*>(env.scene), "BoxNull"));
    // The Byte property makes the comparison sharp: FBX201000 writes it and FBX200900 hides it, so
    // falling back to the older version would give another file.
    UserProperty(node, FbxDataTypeIndex::Byte, "Tiny");
    // Whole files are compared, so this also needs two exports of one unchanged scene to come out
    // with the same text.
    EXPECT_EQ(env.ExportText(kAscii6, ""), env.ExportText(kAscii6, "FBX201000"));
}

// ---- Names ---------------------------------------------------------------------------------

TEST(Fbx6PrepareTest, UnnamedObjectsAreNamedForTheWriteOnly)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    auto* in = static_cast<FbxObject*>(scene);
    // The mesh has no name and is the scene's first node attribute, number 0. It takes the name of
    // its node, so its own number is not used.
    FbxMesh* mesh = Square(scene, "");
    FbxNode* body = AddNode(scene, "Body", mesh);
    // The scene's second node attribute, without node.
    FbxNull* loose = FbxNull::Create(in, "");
    // Created after the loose attribute, so that one keeps its place as number 1, which its
    // expected name contains.
    FbxSkeleton* boneAttribute = FbxSkeleton::Create(in, "BoneAttr");
    FbxNode* bone = AddNode(scene, "Bone", boneAttribute);
    FbxSkin* skin = FbxSkin::Create(in, "");
    mesh->AddDeformer(skin);
    FbxCluster* cluster = FbxCluster::Create(in, "");
    // A cluster is named after the bone it links to, not after its skin or the mesh. The link must
    // therefore be set before the preparation.
    cluster->SetLink(bone);
    skin->AddCluster(cluster);
    // A second unnamed deformer of another kind on the same mesh. It shows that the first word of
    // the given name follows the kind, while the second comes from the node that holds the mesh.
    FbxVertexCacheDeformer* cacheDeformer = FbxVertexCacheDeformer::Create(in, "");
    mesh->AddDeformer(cacheDeformer);
    // Named objects keep their names.
    FbxSkin* named = FbxSkin::Create(in, "Mine");
    mesh->AddDeformer(named);
    (void)body;
    const std::string before = SceneStatePicture(scene);

    DirectWriter direct(env, "FBX201000");
    direct.writer->PrepareScene(scene);
    // The names may carry the suffix that keeps them apart from equal names of the same kind.
    EXPECT_TRUE(StartsWith(mesh->Name(), "Body")) << mesh->Name();
    EXPECT_TRUE(StartsWith(loose->Name(), "NodeAttribute 1")) << loose->Name();
    EXPECT_TRUE(StartsWith(skin->Name(), "Skin Body")) << skin->Name();
    EXPECT_TRUE(StartsWith(cacheDeformer->Name(), "VertexCache Body")) << cacheDeformer->Name();
    EXPECT_TRUE(StartsWith(cluster->Name(), "Cluster Bone")) << cluster->Name();
    EXPECT_TRUE(StartsWith(named->Name(), "Mine")) << named->Name();
    // Taking the names back has to leave an empty name, not the given one without its suffix. The
    // loop below checks that for each object in turn.
    direct.writer->RestoreScene(scene);
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
    for (FbxObject* o : {static_cast<FbxObject*>(mesh), static_cast<FbxObject*>(loose), static_cast<FbxObject*>(skin),
                         static_cast<FbxObject*>(cluster), static_cast<FbxObject*>(cacheDeformer)})
        EXPECT_STREQ(o->Name(), "");

    // In the file, the skin is a "Deformer" under its given name.
    const Dump dump = DumpFile(env.ExportText(kAscii6, "FBX201000"));
    // Skins and clusters share the Deformer record and differ in the prefix of the name. The match
    // is anchored at the start, so "Deformer::" does not also count the "SubDeformer::" entries.
    const std::vector<std::string> deformers = ValuesAt(dump, "Objects/Deformer");
    EXPECT_EQ(CountStarting(deformers, "Deformer::Skin Body"), 1u);
    EXPECT_EQ(CountStarting(deformers, "SubDeformer::Cluster Bone"), 1u);
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
}

// ---- Lights --------------------------------------------------------------------------------

TEST(Fbx6PrepareTest, LightsTakeTheirOlderFormWithTheAngleAnimation)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    FbxLight* area = FbxLight::Create(static_cast<FbxObject*>(scene), "Area");
    AddNode(scene, "AreaNode", area);
    // Type 3 has no counterpart in the older form, so the write turns it into 0. The spot light's
    // type 2 passes through unchanged and serves as the comparison.
    area->FindProperty("LightType").SetInteger(3);
    // The two angles differ from each other and have exact binary forms, so a swap would show and
    // the values can be compared without a tolerance.
    area->FindProperty("InnerAngle").SetDouble(12.5);
    area->FindProperty("OuterAngle").SetDouble(47.25);
    FbxAnimLayer* layer = FirstLayer(scene);
    // Only the inner angle is animated. That makes it possible to check that HotSpot gets a curve
    // and "Cone angle" does not.
    FbxAnimCurve* inner = Animate(scene, area->FindProperty("InnerAngle"), layer, 5.0f, 25.0f);
    FbxLight* spot = FbxLight::Create(static_cast<FbxObject*>(scene), "Spot");
    AddNode(scene, "SpotNode", spot);
    spot->FindProperty("LightType").SetInteger(2);
    const std::string before = SceneStatePicture(scene);

    {
        DirectWriter direct(env, "FBX201000");
        direct.writer->PrepareScene(scene);
        EXPECT_EQ(area->FindProperty("LightType").GetInteger(), 0);
        EXPECT_EQ(spot->FindProperty("LightType").GetInteger(), 2);
        const FbxPropertyRef hotSpot = area->FindProperty("HotSpot");
        const FbxPropertyRef cone = area->FindProperty("Cone angle");
        // These properties exist only while the scene is prepared, so their presence is settled
        // before their values are read.
        ASSERT_TRUE(hotSpot.IsValid());
        ASSERT_TRUE(cone.IsValid());
        EXPECT_EQ(hotSpot.GetDouble(), 12.5);
        EXPECT_EQ(cone.GetDouble(), 47.25);
        EXPECT_TRUE(hotSpot.GetFlag(Flags::FlagAnimatable));
        // The inner angle's curve drives the older name too; the outer angle has none to share.
        FbxAnimCurveNode* shared = hotSpot.GetCurveNode(layer, false);
        ASSERT_NE(shared, nullptr);
        // It is the same curve object, not a copy, unlike the blend-shape weights further down.
        // The restore must therefore detach it from the temporary property without deleting it or
        // changing its keys.
        EXPECT_EQ(shared->GetCurve(0), inner);
        EXPECT_EQ(cone.GetCurveNode(layer, false), nullptr);
        direct.writer->RestoreScene(scene);
    }
    // The older names must be gone altogether after the restore. Leaving them behind empty would
    // still change the scene.
    EXPECT_FALSE(area->FindProperty("HotSpot").IsValid());
    EXPECT_FALSE(area->FindProperty("Cone angle").IsValid());
    EXPECT_EQ(area->FindProperty("LightType").GetInteger(), 3);
    EXPECT_EQ(Keys(inner), (std::vector<std::pair<int64_t, float>>{{0, 5.0f}, {kSecond, 25.0f}}));
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");

    // The export uses the binary form and an older version than the hand-driven run above, so both
    // the other encoding and the other version are covered.
    const Dump dump = DumpFile(env.ExportText(kBinary6, "FBX200611"));
    const std::vector<std::string> models = ValuesAt(dump, "Objects/Model/Properties60/Property");
    EXPECT_EQ(CountStarting(models, "LightType enum N 0"), 1u);
    EXPECT_EQ(CountStarting(models, "LightType enum N 2"), 1u);
    // The area light's older angle is animated like its inner angle.
    EXPECT_EQ(CountStarting(models, "HotSpot Number A+N 12.5"), 1u);
    // This record is the spot light's: it gets the older names too, with its untouched inner angle
    // of 0. The flags AN, as against A+N for the area light, show that nothing animates it.
    EXPECT_EQ(CountStarting(models, "HotSpot Number AN 0"), 1u);
    EXPECT_EQ(CountStarting(models, "Cone angle Number AN 47.25"), 1u);
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
}

// ---- Objects left out ----------------------------------------------------------------------

TEST(Fbx6PrepareTest, ObjectsWithoutRecordsAreLeftOutAndKeepTheirFlagWords)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    auto* in = static_cast<FbxObject*>(scene);
    FbxAnimLayer* layer = FirstLayer(scene);
    // FirstLayer returns only the layer, so the stack it created is looked up by its default name.
    FbxAnimStack* stack = FindByName<FbxAnimStack>(scene, "Take 001");
    ASSERT_NE(stack, nullptr);
    // Flag words beyond the savable bit come back whole.
    stack->SetAllFlags(stack->GetAllFlags() | 0x40000000u);
    // This is the only texture in the scene, so the file must end up without any Texture record.
    FbxProceduralTexture* noise = FbxProceduralTexture::Create(in, "Noise");
    FbxLine* line = FbxLine::Create(in, "Line");
    // An FK effector marker whose only node has a leaf roll name goes with it; one whose nodes
    // are mixed stays, without the leaf roll node; any other marker type is left alone.
    FbxMarker* leafOnly = FbxMarker::Create(in, "LeafOnly");
    leafOnly->SetType(FbxMarker::eEffectorFK);
    FbxNode* leafNode = AddNode(scene, "Hero:LeafLeftArmRoll2", leafOnly);
    FbxMarker* mixed = FbxMarker::Create(in, "Mixed");
    mixed->SetType(FbxMarker::eEffectorFK);
    FbxNode* mixedLeaf = AddNode(scene, "Hero:LeafRightLegRoll4", mixed);
    // The same marker hangs under a second node with an ordinary name. One such node is enough to
    // keep the marker in the write, and then only the leaf roll node is dropped.
    FbxNode* mixedPlain = AddNode(scene, "Hero:Wrist", mixed);
    FbxMarker* ik = FbxMarker::Create(in, "Ik");
    ik->SetType(FbxMarker::eEffectorIK);
    // This name would match as a leaf roll, but the marker is of the IK type. The name alone must
    // not remove a node.
    FbxNode* ikLeaf = AddNode(scene, "Hero:LeafLeftLegRoll1", ik);
    // A cache that serves only a cached effect goes; one serving a deformer stays.
    FbxCachedEffect* effect = FbxCachedEffect::Create(in, "Effect");
    AddNode(scene, "EffectNode", effect);
    FbxCache* effectCache = FbxCache::Create(in, "EffectCache");
    ASSERT_TRUE(effect->SetCache(effectCache));
    FbxMesh* mesh = Square(scene, "Mesh");
    FbxNode* meshNode = AddNode(scene, "MeshNode", mesh);
    FbxVertexCacheDeformer* deformer = FbxVertexCacheDeformer::Create(in, "Deformer");
    mesh->AddDeformer(deformer);
    FbxCache* deformerCache = FbxCache::Create(in, "DeformerCache");
    deformer->SetCache(deformerCache);
    // The curve gives the list below an animation object besides the stack and layer. The mesh
    // node it animates still has to be written.
    FbxAnimCurve* curve = Animate(scene, meshNode->FindProperty("Visibility"), layer, 0.0f, 1.0f);
    (void)curve;
    const std::string before = SceneStatePicture(scene);

    {
        DirectWriter direct(env, "FBX201000");
        direct.writer->PrepareScene(scene);
        // Being left out shows as a cleared savable flag, and that holds for animation objects,
        // textures and lines as well as for nodes, markers, the cached effect and its cache.
        const std::vector<FbxObject*> out = {stack,    layer,   noise,   line,   leafOnly, leafNode,
                                             mixedLeaf, effect, effectCache, curve};
        for (FbxObject* o : out)
            EXPECT_FALSE(o->TestFlags(FbxObjectFlagSavable)) << o->Name();
        // Each kept object is the counterpart of one left out: the mixed marker and its plain
        // node, the IK marker and its node, and the deformer with its own cache.
        const std::vector<FbxObject*> kept = {mixed, mixedPlain, ik, ikLeaf, deformer, deformerCache, mesh};
        for (FbxObject* o : kept)
            EXPECT_TRUE(o->TestFlags(FbxObjectFlagSavable)) << o->Name();
        // The restore must return the whole flag word and not merely set the savable bit, or the
        // extra bit given to the stack above would be at risk.
        direct.writer->RestoreScene(scene);
    }
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");

    const Dump dump = DumpFile(env.ExportText(kAscii6, "FBX201000"));
    const std::vector<std::string> models = ValuesAt(dump, "Objects/Model");
    EXPECT_EQ(CountStarting(models, "Model::Hero:LeafLeftArmRoll2"), 0u);
    EXPECT_EQ(CountStarting(models, "Model::Hero:LeafRightLegRoll4"), 0u);
    EXPECT_EQ(CountStarting(models, "Model::Hero:Wrist"), 1u);
    EXPECT_EQ(CountStarting(models, "Model::Hero:LeafLeftLegRoll1"), 1u);
    // The total is checked as well as the name, so the cache of the cached effect cannot appear
    // beside the other one.
    EXPECT_EQ(ValuesAt(dump, "Objects/Cache").size(), 1u);
    EXPECT_EQ(CountStarting(ValuesAt(dump, "Objects/Cache"), "Cache::DeformerCache"), 1u);
    for (const char* kind : {"AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve", "Texture"})
        EXPECT_TRUE(ValuesAt(dump, std::string("Objects/") + kind).empty()) << kind;
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
}

// ---- Constraints ---------------------------------------------------------------------------

// FBX 6 connects the driven objects from the constraint's property to the object; the scene
// gets its own direction back.
TEST(Fbx6PrepareTest, ConstraintLinksPointToTheObjectOnlyDuringTheWrite)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* target = AddNode(scene, "Target", FbxNull::Create(in, "TargetNull"));
    FbxNode* driver = AddNode(scene, "Driver", FbxNull::Create(in, "DriverNull"));
    FbxNode* first = AddNode(scene, "First", FbxNull::Create(in, "FirstNull"));
    // The end joint is a child of the first joint, so the two form the chain that the constraint
    // below works on.
    FbxNode* end = AddNode(scene, "End", FbxNull::Create(in, "EndNull"), first);
    auto* follow = FbxConstraintPosition::Create(in, "Follow");
    // In the scene the driven object is a source of the constraint's property. The checks below
    // look for exactly the opposite direction.
    ASSERT_TRUE(follow->SetConstrainedObject(target));
    follow->AddConstraintSource(driver, 40.0);
    auto* chain = FbxConstraintSingleChainIK::Create(in, "Chain");
    ASSERT_TRUE(chain->SetFirstJoint(first));
    ASSERT_TRUE(chain->SetEndJoint(end));
    const std::string before = SceneStatePicture(scene);

    {
        DirectWriter direct(env, "FBX201000");
        direct.writer->PrepareScene(scene);
        // The first entry spells out the tuple type, which fixes the element type of the list and
        // lets the other entries be plain braces. A further link needs only the constraint, the
        // property name and the object.
        for (auto [constraint, name, node] :
             {std::tuple<FbxObject*, const char*, FbxObject*>{follow, "Constrained Object", target},
              {chain, "First Joint", first},
              {chain, "End Joint", end}}) {
            const FbxPropertyRef p = constraint->FindProperty(name);
            // The old link has to be gone and not merely joined by the new one, so no source may
            // remain while exactly one destination exists.
            EXPECT_EQ(p.SourceObjectCountUnfiltered(), 0) << name;
            // This stops the test when the link was not turned, because the next line reads the
            // first destination.
            ASSERT_EQ(p.DestinationObjectCountUnfiltered(), 1) << name;
            EXPECT_EQ(p.DestinationObjectAtUnfiltered(0), node) << name;
        }
        direct.writer->RestoreScene(scene);
    }
    EXPECT_EQ(follow->FindProperty("Constrained Object").SourceObjectAtUnfiltered(0), target);
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");

    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        const std::vector<std::string> connects = ValuesAt(dump, "Connections/Connect");
        // The record names the constraint and its property first and the object last, which is the
        // turned direction. For the first constraint that reads Follow, "Constrained Object",
        // Target.
        EXPECT_EQ(CountStarting(connects, "PO Constraint::Follow Constrained Object Model::Target"), 1u);
        EXPECT_EQ(CountStarting(connects, "PO Constraint::Chain First Joint Model::First"), 1u);
        EXPECT_EQ(CountStarting(connects, "PO Constraint::Chain End Joint Model::End"), 1u);
        EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
    }
}

// ---- Characters and control-set plugs ------------------------------------------------------

TEST(Fbx6PrepareTest, CharactersAndPlugsHideWhatFbx6DoesNotKnow)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    auto* character = FbxCharacter::CreateInContainer(scene, "Hero");
    auto* plug = FbxControlSetPlug::CreateInContainer(scene, "HeroPlug");
    ASSERT_NE(character, nullptr);
    ASSERT_NE(plug, nullptr);
    const FbxPropertyRef roll = character->FindProperty("LeftLegRoll");
    ASSERT_TRUE(roll.IsValid());
    // The value must not be 50, because the file's form is 100 - v and 50 would look the same
    // turned or not. With 30 the prepared scene shows 70.
    roll.SetDouble(30.0);
    // A property the caller hid stays hidden.
    character->FindProperty("SnSReachHead").ModifyFlag(Flags::FlagNotSaved, true);
    // The version is read before the first write, since it is 0 while the scene is prepared and
    // must then return to this value.
    const int32_t version = character->GetVersion();
    const std::string before = SceneStatePicture(scene);

    // For every version, known by name or not.
    for (const char* v : {"FBX201000", "FBX200611", "FBX200900v7"}) {
        // One scene serves all versions in turn, so anything that one restore leaves behind also
        // reaches the next round.
        SCOPED_TRACE(v);
        {
            DirectWriter direct(env, v);
            direct.writer->PrepareScene(scene);
            for (const char* name :
                 {"LeftUpLegRollEx", "LeftUpLegRollExLink", "LeftUpLegRollExMode", "RightForeArmRollExMode",
                  "RealisticShoulder", "SnSReachHead", "LeafLeftUpLegRoll1", "LeafRightForeArmRoll5Mode",
                  "LeafLeftArmRoll3Link", "RightArmFullRollExtraction"}) {
                // Hidden is false for a property that does not exist, so each name in the list
                // must be present on the character as well as flagged.
                EXPECT_TRUE(Hidden(character->FindProperty(name))) << name;
            }
            EXPECT_TRUE(Hidden(character->FindProperty("RealisticShoulder")));
            // The plain roll stays visible because it is written, in contrast to the extended and
            // leaf rolls above.
            EXPECT_FALSE(Hidden(roll));
            EXPECT_EQ(character->GetVersion(), 0);
            // The file's form of a roll: 100 - v.
            EXPECT_EQ(roll.GetDouble(), 70.0);
            for (const char* name : {"LeafLeftUpLegRoll1", "LeafRightForeArmRoll5"}) {
                // The properties are checked for existence first, so a failure tells a plug
                // without the property from one whose property was not hidden.
                ASSERT_TRUE(plug->FindProperty(name).IsValid()) << name;
                EXPECT_TRUE(Hidden(plug->FindProperty(name))) << name;
            }
            EXPECT_FALSE(Hidden(plug->FindProperty("Hips")));
            direct.writer->RestoreScene(scene);
        }
        EXPECT_EQ(character->GetVersion(), version);
        // Turning the roll must be undone exactly once: 30 becomes 70 and then 30 again. A second
        // turn would leave 70 in the scene.
        EXPECT_EQ(roll.GetDouble(), 30.0);
        EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
    }
}

// ---- Materials -----------------------------------------------------------------------------

// Known versions move the materials' textures into layer elements for the write; the scene gets
// the very same materials, textures and layer elements back. "FBX200900v7" keeps them connected.
TEST(Fbx6PrepareTest, MaterialsMoveIntoLayerElementsForKnownVersionsAndBackExactly)
{
    for (const char* version : {"FBX201000", "FBX200611", "FBX200900v7"}) {
        SCOPED_TRACE(version);
        WriterEnv env;
        FbxScene* scene = env.scene;
        auto* in = static_cast<FbxObject*>(scene);
        FbxMesh* mesh = Square(scene, "Plane");
        LayerElementMaterial* materials =
            static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
        ASSERT_NE(materials, nullptr);
        // One material covers the whole mesh, and its index 0 means the node's first material. The
        // direct array stays empty because the node holds the material itself.
        materials->SetMappingMode(LayerElement::AllSame);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        // The array takes the address of the value along with its type, so the index needs a
        // variable of its own.
        const int32_t zero = 0;
        materials->GetIndexArray()->Add(&zero, FbxValueType::Integer);
        FbxNode* node = AddNode(scene, "PlaneNode", mesh);
        FbxSurfacePhong* phong = FbxSurfacePhong::Create(in, "Paint");
        node->AddMaterial(phong);
        FbxFileTexture* texture = FbxFileTexture::Create(in, "Wood");
        texture->SetFileName("/nowhere/wood.png");
        // Names the UV element made by Square, so the texture has coordinates to go with once it
        // sits in a layer element.
        texture->UVSet.Set(FbxText("map"));
        ASSERT_TRUE(phong->FindProperty("DiffuseColor").LinkSource(texture));
        // Textures stacked on one channel take a layer each, more than the mesh has.
        FbxMesh* stacked = Square(scene, "Stacked");
        LayerElementMaterial* stackedMaterials =
            static_cast<LayerElementMaterial*>(stacked->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
        stackedMaterials->SetMappingMode(LayerElement::AllSame);
        stackedMaterials->SetReferenceMode(LayerElement::IndexToDirect);
        stackedMaterials->GetIndexArray()->Add(&zero, FbxValueType::Integer);
        FbxNode* stackedNode = AddNode(scene, "StackedNode", stacked);
        FbxSurfacePhong* layeredPaint = FbxSurfacePhong::Create(in, "LayeredPaint");
        stackedNode->AddMaterial(layeredPaint);
        // Square gives the mesh one layer, and three textures are stacked on one channel here. The
        // layers added for them must also be removed by the restore.
        FbxLayeredTexture* layered = FbxLayeredTexture::Create(in, "Layers");
        for (const char* name : {"Under", "Middle", "Over"}) {
            FbxFileTexture* part = FbxFileTexture::Create(in, name);
            part->SetFileName((std::string("/nowhere/") + name + ".png").c_str());
            ASSERT_TRUE(layered->RootProperty().LinkSource(part));
        }
        ASSERT_TRUE(layeredPaint->FindProperty("DiffuseColor").LinkSource(layered));
        const int32_t stackedLayers = stacked->GetLayerCount();
        const std::string before = SceneStatePicture(scene);
        // The name decides what is expected below: for a known version the texture leaves the
        // material and sits in an element, for the other it stays linked and no element appears.
        const bool known = std::string(version) != "FBX200900v7";
        {
            DirectWriter direct(env, version);
            direct.writer->PrepareScene(scene);
            // The argument false asks for the diffuse texture element. With true the call would
            // find the UV element, which exists before the write as well and would prove nothing.
            LayerElement* element = mesh->GetLayer(0)->GetLayerElementOfType(LayerKind::Diffuse, false);
            EXPECT_EQ(element != nullptr, known);
            EXPECT_EQ(phong->FindProperty("DiffuseColor").IsLinkedSource(texture), !known);
            if (element) {
                FbxObject* held = nullptr;
                ASSERT_EQ(element->GetDirectArray()->GetCount(), 1);
                // The element must hold the very texture object from the material, so the pointer
                // is compared and not the name.
                element->GetDirectArray()->GetAt(0, &held, FbxValueType::Reference);
                EXPECT_EQ(held, texture);
            }
            EXPECT_EQ(stacked->GetLayerCount() > stackedLayers, known);
            direct.writer->RestoreScene(scene);
        }
        EXPECT_EQ(node->GetMaterialCount(), 1);
        // The same object is expected back, not an equal one made anew, since callers may still
        // hold pointers to it.
        EXPECT_EQ(node->GetMaterial(0), phong);
        EXPECT_TRUE(phong->FindProperty("DiffuseColor").IsLinkedSource(texture));
        EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
        for (const char* description : {kAscii6, kBinary6}) {
            // The text is not looked at here; what counts is that a full export in either encoding
            // leaves the scene as the picture shows it.
            env.ExportText(description, version);
            EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "") << description;
        }
    }
}

// The write connects the materials of material elements to nodes: it frees the material and
// texture elements of a geometry without a node and makes Direct elements IndexToDirect. The
// scene comes back with the same elements, modes and indexes, whatever the version.
TEST(Fbx6PrepareTest, MaterialElementsOfAnyGeometryComeBackAsTheyWere)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    auto* in = static_cast<FbxObject*>(scene);
    FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
    FbxFileTexture* wood = FbxFileTexture::Create(in, "Wood");
    wood->SetFileName("/nowhere/wood.png");
    const int32_t zero = 0;
    // Left without a node: a material element naming the paint and a texture element.
    FbxMesh* loose = Square(scene, "Loose");
    auto* looseMaterials =
        static_cast<LayerElementMaterial*>(loose->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    ASSERT_NE(looseMaterials, nullptr);
    looseMaterials->SetMappingMode(LayerElement::AllSame);
    looseMaterials->SetReferenceMode(LayerElement::IndexToDirect);
    looseMaterials->GetIndexArray()->Add(&zero, FbxValueType::Integer);
    // The array takes the address of a pointer to the base class, so the material is first put
    // into a variable of that type. The same variable is set again for the texture and for the
    // placed mesh.
    FbxObject* held = paint;
    looseMaterials->GetDirectArray()->Add(&held, FbxValueType::Reference);
    // With false this creates the diffuse texture element beside the UV element that Square made
    // in the same layer.
    LayerElement* looseTexture = loose->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse, false);
    ASSERT_NE(looseTexture, nullptr);
    looseTexture->SetMappingMode(LayerElement::AllSame);
    looseTexture->SetReferenceMode(LayerElement::Direct);
    held = wood;
    looseTexture->GetDirectArray()->Add(&held, FbxValueType::Reference);
    // On a node: a Direct material element holding the node's material.
    FbxMesh* placed = Square(scene, "Placed");
    // This variable is a material element, not a DirectWriter as in the other tests. Its name
    // refers to the reference mode it starts with.
    auto* direct = static_cast<LayerElementMaterial*>(placed->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    ASSERT_NE(direct, nullptr);
    direct->SetMappingMode(LayerElement::AllSame);
    direct->SetReferenceMode(LayerElement::Direct);
    held = paint;
    direct->GetDirectArray()->Add(&held, FbxValueType::Reference);
    // The paint is now on a node and also in the loose mesh's element. Freeing the loose mesh's
    // elements for the write must not disturb the material that the node uses.
    AddNode(scene, "PlacedNode", placed)->AddMaterial(paint);
    const std::string before = SceneStatePicture(scene);
    for (const char* description : {kAscii6, kBinary6}) {
        for (const char* version : {"FBX201000", "FBX200611", "FBX200900v7"}) {
            SCOPED_TRACE(std::string(description) + " " + version);
            MemoryByteStream out;
            // EXPECT lets the remaining combinations run after a failed export. Six exports go
            // over the same scene, so changes would add up and stay visible.
            EXPECT_TRUE(env.Export(out, description, version)) << env.status.Message();
            // Pointers are compared because the write takes this element off the geometry. Putting
            // an equal new element in its place would break anyone who holds the old one.
            EXPECT_EQ(loose->GetLayer(0)->GetMaterialElement(), looseMaterials);
            EXPECT_EQ(loose->GetLayer(0)->GetLayerElementOfType(LayerKind::Diffuse, false), looseTexture);
            EXPECT_EQ(direct->GetReferenceMode(), LayerElement::Direct);
            // Turning a Direct element into IndexToDirect gives it indexes, so setting the mode
            // back is not enough and the index array must be empty again as well.
            EXPECT_EQ(direct->GetIndexArray()->GetCount(), 0);
            EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
        }
    }
}

// ---- Blend-shape weights -------------------------------------------------------------------

// A channel's weight and its animation travel as a property of the geometry named like the
// shape; reading gives both back to the channel.
TEST(Fbx6PrepareTest, BlendShapeWeightsTravelAsGeometryProperties)
{
    WriterEnv env;
    FbxScene* scene = env.scene;
    auto* in = static_cast<FbxObject*>(scene);
    FbxMesh* mesh = Square(scene, "Face");
    AddNode(scene, "FaceNode", mesh);
    FbxBlendShape* blend = FbxBlendShape::Create(in, "Blend");
    ASSERT_GE(mesh->AddDeformer(blend), 0);
    // The channel has another name than its shape, so the checks show that the property is named
    // after the shape.
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(in, "SmileChannel");
    ASSERT_TRUE(blend->AddBlendShapeChannel(channel));
    FbxShape* shape = FbxShape::Create(in, "Smile");
    ASSERT_TRUE(shape->InitControlPoints(4));
    // A shape stores whole positions and not offsets. Each point is therefore the mesh's point
    // plus a change, which is 0.75 in height for point 2 and zero for the others.
    for (int32_t i = 0; i < 4; ++i)
        shape->SetControlPointAt(mesh->GetControlPointAt(i) + FbxVec4(0, 0, i == 2 ? 0.75 : 0, 0), i);
    ASSERT_TRUE(channel->AddTargetShape(shape));
    // The resting weight of 30 is neither of the key values 10 and 90, so the value and the
    // animation can be checked apart from each other.
    channel->deformPercent.Set(30.0);
    // This stack is made before the one named Later, so its layer is the first, and the weights
    // are expected there after reading.
    FbxAnimLayer* layer = FirstLayer(scene);
    FbxAnimCurve* weightCurve = Animate(scene, FbxPropertyRef(channel->deformPercent), layer, 10.0f, 90.0f);
    // A second stack's layer is not the one the weights go to.
    FbxAnimStack* later = FbxAnimStack::Create(in, "Later");
    FbxAnimLayer* laterLayer = FbxAnimLayer::Create(in, "LaterBase");
    ASSERT_TRUE(later->RootProperty().LinkSource(laterLayer));
    const std::string before = SceneStatePicture(scene);

    {
        DirectWriter direct(env, "FBX201000");
        direct.writer->PrepareScene(scene);
        const FbxPropertyRef weight = mesh->FindProperty("Smile");
        ASSERT_TRUE(weight.IsValid());
        EXPECT_EQ(weight.GetDouble(), 30.0);
        EXPECT_TRUE(weight.GetFlag(Flags::FlagAnimatable));
        FbxAnimCurveNode* node = weight.GetCurveNode(layer, false);
        ASSERT_NE(node, nullptr);
        FbxAnimCurve* copy = node->GetCurve(0);
        ASSERT_NE(copy, nullptr);
        // The geometry's property gets a curve of its own with the same keys, so the channel's
        // curve keeps its place in the scene during the write.
        EXPECT_NE(copy, weightCurve);
        EXPECT_EQ(Keys(copy), (std::vector<std::pair<int64_t, float>>{{0, 10.0f}, {kSecond, 90.0f}}));
        EXPECT_EQ(weight.GetCurveNode(laterLayer, false), nullptr);
        // The deformer, the channel and the shape all lose the savable flag during the write,
        // while the geometry's property carries the weight.
        EXPECT_FALSE(blend->TestFlags(FbxObjectFlagSavable));
        EXPECT_FALSE(channel->TestFlags(FbxObjectFlagSavable));
        EXPECT_FALSE(shape->TestFlags(FbxObjectFlagSavable));
        direct.writer->RestoreScene(scene);
    }
    EXPECT_FALSE(mesh->FindProperty("Smile").IsValid());
    EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");

    for (const char* description : {kAscii6, kBinary6}) {
        for (const char* version : {"FBX201000", "FBX200900v7"}) {
            SCOPED_TRACE(std::string(description) + " " + version);
            const std::string bytes = env.ExportText(description, version);
            EXPECT_EQ(PictureDiff(before, SceneStatePicture(scene)), "");
            // The file is read into a fresh scene, so nothing found there can come from the scene
            // that was written.
            FbxScene* read = FbxScene::Create(env.manager, "Read");
            std::string message;
            ASSERT_TRUE(Import(env, bytes, read, &message)) << message;
            FbxShape* readShape = FindByName<FbxShape>(read, "Smile");
            ASSERT_NE(readShape, nullptr);
            // The channel is reached through the shape and not by its own name, so the test makes
            // no claim that the channel's name survives.
            FbxBlendShapeChannel* readChannel = readShape->GetBlendShapeChannel();
            ASSERT_NE(readChannel, nullptr);
            EXPECT_EQ(readChannel->deformPercent.Get(), 30.0);
            // So did its animation, in the first stack's layer.
            FbxAnimStack* readStack = FindByName<FbxAnimStack>(read, "Take 001");
            ASSERT_NE(readStack, nullptr);
            FbxAnimLayer* readLayer = nullptr;
            // The loop stops at the first layer of the stack, which is the one the weights are
            // written for.
            for (int32_t i = 0; i < readStack->SourceObjectCount() && !readLayer; ++i)
                if (readStack->SourceObjectAt(i)->Is<FbxAnimLayer>())
                    readLayer = static_cast<FbxAnimLayer*>(readStack->SourceObjectAt(i));
            ASSERT_NE(readLayer, nullptr);
            FbxAnimCurveNode* readWeight = FbxPropertyRef(readChannel->deformPercent).GetCurveNode(readLayer, false);
            ASSERT_NE(readWeight, nullptr);
            EXPECT_EQ(Keys(readWeight->GetCurve(0)), (std::vector<std::pair<int64_t, float>>{{0, 10.0f}, {kSecond, 90.0f}}));
            // The weight property itself went back into the channel.
            FbxGeometry* readBase = readChannel->GetBlendShapeDeformer()->GetGeometry();
            ASSERT_NE(readBase, nullptr);
            EXPECT_FALSE(readBase->FindProperty("Smile").IsValid());
            read->Dispose();
        }
    }
}

// ---- The scene after an export -------------------------------------------------------------

namespace {

// Everything the preparation touches, in one scene: nodes and attributes (one unnamed, one
// without node), an area light with an animated cone, constraints, a character with its plug,
// an FK effector with a leaf roll node, a skinned mesh with a textured material and a blend
// shape whose weight is animated, caches, user properties of every hidden type, a video, and
// two animation stacks.
void BuildRichScene(FbxScene* scene)
{
    auto* in = static_cast<FbxObject*>(scene);
    // The layer is fetched first and passed to each Animate call below, so all the animation lies
    // in the first stack and the second one stays empty.
    FbxAnimLayer* layer = FirstLayer(scene);

    FbxMesh* mesh = Square(scene, "BodyMesh");
    LayerElementMaterial* materials =
        static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    materials->SetMappingMode(LayerElement::AllSame);
    materials->SetReferenceMode(LayerElement::IndexToDirect);
    const int32_t zero = 0;
    materials->GetIndexArray()->Add(&zero, FbxValueType::Integer);
    FbxNode* body = AddNode(scene, "Body", mesh);
    FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
    paint->FindProperty("DiffuseColor").SetVector3(FbxDouble3{{0.25, 0.5, 0.75}});
    body->AddMaterial(paint);
    FbxFileTexture* wood = FbxFileTexture::Create(in, "Wood");
    wood->SetFileName("/nowhere/wood.png");
    wood->UVSet.Set(FbxText("map"));
    paint->FindProperty("DiffuseColor").LinkSource(wood);
    FbxProceduralTexture::Create(in, "Noise");

    // The skeleton attribute has no name although its node has one. The preparation has to name it
    // for the write and then take the name away again.
    FbxNode* hip = AddNode(scene, "Hip", FbxSkeleton::Create(in, ""));
    FbxNode* knee = AddNode(scene, "Knee", FbxSkeleton::Create(in, "KneeBone"), hip);
    FbxSkin* skin = FbxSkin::Create(in, "");
    mesh->AddDeformer(skin);
    for (FbxNode* bone : {hip, knee}) {
        FbxCluster* cluster = FbxCluster::Create(in, "");
        cluster->SetLink(bone);
        // The hip gets point 0 and the knee point 3, which sets the two unnamed clusters apart by
        // content as well as by link.
        cluster->AddControlPointIndex(bone == hip ? 0 : 3, 0.75);
        skin->AddCluster(cluster);
    }
    FbxBlendShape* blend = FbxBlendShape::Create(in, "");
    mesh->AddDeformer(blend);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(in, "SmileChannel");
    blend->AddBlendShapeChannel(channel);
    FbxShape* shape = FbxShape::Create(in, "Smile");
    shape->InitControlPoints(4);
    for (int32_t i = 0; i < 4; ++i)
        shape->SetControlPointAt(mesh->GetControlPointAt(i) + FbxVec4(0, 0, i == 1 ? 0.5 : 0, 0), i);
    channel->AddTargetShape(shape);
    channel->deformPercent.Set(40.0);
    Animate(scene, FbxPropertyRef(channel->deformPercent), layer, 0.0f, 100.0f);
    FbxVertexCacheDeformer* cacheDeformer = FbxVertexCacheDeformer::Create(in, "");
    mesh->AddDeformer(cacheDeformer);
    // Together with the cached effect below this gives one cache that is written and one that is
    // left out, so both outcomes occur in the same export.
    cacheDeformer->SetCache(FbxCache::Create(in, "DeformerCache"));
    FbxCachedEffect* effect = FbxCachedEffect::Create(in, "Effect");
    AddNode(scene, "EffectNode", effect);
    effect->SetCache(FbxCache::Create(in, "EffectCache"));
    FbxLine::Create(in, "Line");

    FbxLight* area = FbxLight::Create(in, "Area");
    AddNode(scene, "AreaNode", area);
    area->FindProperty("LightType").SetInteger(3);
    area->FindProperty("InnerAngle").SetDouble(12.5);
    area->FindProperty("OuterAngle").SetDouble(47.25);
    // Here the outer angle is animated, whereas the light test above animates the inner one, so
    // between them both angles are covered with a curve.
    Animate(scene, area->FindProperty("OuterAngle"), layer, 30.0f, 60.0f);
    FbxLight* spot = FbxLight::Create(in, "Spot");
    AddNode(scene, "SpotNode", spot);
    spot->FindProperty("LightType").SetInteger(2);
    // A "HotSpot" of the caller's own, animated.
    FbxPropertyRef hotSpot = UserProperty(spot, FbxDataTypeIndex::Number, "HotSpot", Flags::FlagAnimatable);
    // The preparation gives lights a property of this very name. The caller's value of 3, its
    // flags and its curve must all still be there afterwards, so the restore may not simply delete
    // whatever is called HotSpot.
    hotSpot.SetDouble(3.0);
    Animate(scene, hotSpot, layer, 1.0f, 2.0f);

    FbxNode* target = AddNode(scene, "Target", FbxNull::Create(in, "TargetNull"));
    auto* follow = FbxConstraintPosition::Create(in, "Follow");
    follow->SetConstrainedObject(target);
    follow->AddConstraintSource(body, 40.0);
    auto* chain = FbxConstraintSingleChainIK::Create(in, "Chain");
    chain->SetFirstJoint(hip);
    chain->SetEndJoint(knee);

    auto* character = FbxCharacter::CreateInContainer(scene, "Hero");
    character->FindProperty("LeftLegRoll").SetDouble(30.0);
    // The roll is changed for the write, so its value of 30 and its keys of 10 and 20 must all be
    // the same again in the picture afterwards.
    Animate(scene, character->FindProperty("LeftLegRoll"), layer, 10.0f, 20.0f);
    auto* plug = FbxControlSetPlug::CreateInContainer(scene, "HeroPlug");
    plug->FindProperty("Hips").LinkSource(hip);
    character->SetInput(FbxCharacter::kInputControlSetPlug, plug);
    FbxMarker* effector = FbxMarker::Create(in, "Effector");
    effector->SetType(FbxMarker::eEffectorFK);
    // The effector's only node has a leaf roll name, so marker and node are both left out of the
    // write and must come back.
    AddNode(scene, "Hero:LeafLeftArmRoll1", effector);

    FbxNull::Create(in, "");  // an attribute without node
    UserProperty(body, FbxDataTypeIndex::Byte, "Tiny").SetInteger(4);
    UserProperty(body, FbxDataTypeIndex::Vector2, "Pair").SetVector2(FbxDouble2{{1.0, 2.0}});
    UserProperty(body, FbxDataTypeIndex::Compound, "Group");
    UserProperty(body, FbxDataTypeIndex::DateTime, "When");
    // An animatable user property without limits: writing it names limits in the file only.
    UserProperty(body, FbxDataTypeIndex::Number, "Free", Flags::FlagAnimatable).SetDouble(0.5);
    Animate(scene, body->FindProperty("Lcl Translation"), layer, 1.0f, -1.0f);
    // Two nodes of one name: told apart in the file only.
    AddNode(scene, "Twin", FbxNull::Create(in, "TwinA"));
    AddNode(scene, "Twin", FbxNull::Create(in, "TwinB"));
    FbxVideo::Create(in, "Clip")->FindProperty("ImageSequence").SetBool(true);

    FbxAnimStack* later = FbxAnimStack::Create(in, "Later");
    // An extra flag bit on a stack that is left out of the write. The comparison fails if the
    // restore rebuilds the flag word instead of bringing it back.
    later->SetAllFlags(later->GetAllFlags() | 0x40000000u);
    FbxAnimLayer* laterLayer = FbxAnimLayer::Create(in, "LaterBase");
    later->RootProperty().LinkSource(laterLayer);
}

} // namespace

// Through every entry and version name, the scene comes back as it was: same objects in the
// same order, names, flag words, connections, property values, flags and limits, layer
// elements, keys and character versions. Nothing is on a list of allowed differences.
TEST(Fbx6PrepareTest, NoExportChangesTheScene)
{
    WriterEnv env;
    BuildRichScene(env.scene);
    // The password is set once for all exports and takes part only while the switch below is on,
    // so the other two formats run with it present but disabled.
    env.settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText("secret"));
    // One picture serves all fifteen exports, three formats by five version names. A change made
    // by one export is therefore reported in each later round too, and the first failing trace
    // names the export to look at.
    const std::string before = SceneStatePicture(env.scene);
    for (const char* description : {kAscii6, kBinary6, kEncrypted6}) {
        // This compares pointers, not text. It works because the loop runs over the same constants
        // that it is compared with.
        env.settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", description == kEncrypted6);
        for (const char* version : {"FBX201000", "FBX200900", "FBX200611", "FBX200900v7", ""}) {
            SCOPED_TRACE(std::string(description) + " '" + version + "'");
            MemoryByteStream out;
            EXPECT_TRUE(env.Export(out, description, version)) << env.status.Message();
            // An export that reported success but wrote nothing would leave the scene unchanged as
            // well, so the output is checked before the picture.
            EXPECT_FALSE(out.data.empty());
            EXPECT_EQ(PictureDiff(before, SceneStatePicture(env.scene)), "");
        }
    }
}
