// Writes the seed corpora of the fuzz targets: scenes like the ones the tests build (hierarchy,
// meshes with layers, materials and textures, cameras and lights, animation, skins), exported
// by our own writer in ASCII and binary, plus small inputs for the other targets. Seeds named
// "hostile_..." carry what hostile files do (many takes, long names, deep chains, cut-short
// files, take files): the corpus budget keeps them whatever their coverage.
//
//   fuzz_make_corpus OUTDIR        (fuzz/run writes into fuzz/corpus)
#include "fuzz_entries.h"

#include "cache/cache.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/byte_stream.h"
#include "foundation/memory_byte_stream.h"
#include "foundation/time.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/name_encoding.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/document_info.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/global_settings.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/generic_node.h"
#include "scene/node/marker.h"
#include "scene/node/null.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using MemoryStream = MemoryByteStream;

// Fills now with one fixed date. main installs this as the library's local clock before the first
// seed is written, so a time stamp taken from that clock is the same in each run, and writing the
// corpus again gives no differences from the date alone.
void FixedClock(FbxTimeStamp& now)
{
    // The whole stamp is reset first, so the fields not set below hold their defaults and not what
    // the caller left in them.
    now = FbxTimeStamp();
    now.year = 2026;
    now.month = 1;
    now.day = 2;
}

// Writes bytes as they are to path, replacing an older file. Binary mode matters: a text-mode
// stream on Windows would turn each LF into CR LF and spoil binary seeds and the offsets inside
// them. The folder must exist, since ofstream creates none (main does). False when the file can't
// be opened or the write fails; empty input gives an empty file and true.
bool Save(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Creates a node in the scene and hangs it under parent, which must not be null. The node is
// returned so that callers can attach something to it in the same expression.
FbxNode* Child(FbxScene* scene, FbxNode* parent, const char* name)
{
    FbxNode* node = FbxNode::Create(scene, name);
    parent->AddChild(node);
    return node;
}

// Root, then A, then B below it. The odd numbers test how doubles are written: 1e-300 lies far
// below the range of a float, and 0.1 + 0.2 is not the double 0.3, so it needs 17 significant
// digits to come back unchanged.
void BuildHierarchy(FbxScene* scene)
{
    FbxNode* a = Child(scene, scene->RootNode(), "A");
    Child(scene, a, "B")->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0.0, 90.0, 1e-300}});
    a->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1.5, -2.0, 0.1 + 0.2}});
}

// One four-sided polygon on four control points, attached to node. Point i lies at (i & 1, i >> 1,
// 0.5), which gives (0,0), (1,0), (0,1) and (1,1). Other builders rely on there being exactly four
// points and one polygon.
FbxMesh* Quad(FbxScene* scene, FbxNode* node)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "QuadMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1, i >> 1, 0.5, 1.0), i);
    mesh->BeginPolygon();
    // The order 0, 1, 3, 2 walks round the outline. Taking the points as 0, 1, 2, 3 would cross
    // the square's diagonal twice and give a bow tie.
    for (int i : {0, 1, 3, 2})
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    return mesh;
}

// The quad with two layer elements that differ in mapping: normals stored directly by control
// point, and UVs stored once and reached through an index by polygon vertex. Both ways of storing
// layer data therefore end up in one file.
void BuildMesh(FbxScene* scene)
{
    FbxMesh* mesh = Quad(scene, Child(scene, scene->RootNode(), "Quad"));
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByControlPoint);
    // Mapping by control point asks for one normal for each of the quad's four points, so the
    // count here follows Quad's.
    for (int i = 0; i < 4; ++i) {
        FbxDouble4 n{{0.0, 0.0, 1.0, 0.0}};
        // Add gets an untyped address, so the value type passed with it must match the variable:
        // Vector4 for the four doubles here, Vector2 and Integer below.
        normals->GetDirectArray()->Add(&n, FbxValueType::Vector4);
    }
    LayerElementUV* uv = mesh->CreateElementUV("map1");
    uv->SetMappingMode(LayerElement::ByPolygonVertex);
    uv->SetReferenceMode(LayerElement::IndexToDirect);
    // Two distinct UVs, (0, 0.25) and (0.5, 0.25), are shared by the four polygon vertices.
    for (int i = 0; i < 2; ++i) {
        FbxDouble2 t{{0.5 * i, 0.25}};
        uv->GetDirectArray()->Add(&t, FbxValueType::Vector2);
    }
    // One index for each polygon vertex: 0, 1, 0, 1. Each must stay below the two entries of the
    // direct array.
    for (int i = 0; i < 4; ++i) {
        int32_t index = i % 2;
        uv->GetIndexArray()->Add(&index, FbxValueType::Integer);
    }
}

// One node with two materials whose channels reach textures in three ways: a file texture on the
// lambert's diffuse, a layered texture on the phong's emissive and a procedural one on its bump. A
// shader implementation and a binding table are added beside them, not linked to a material here.
void BuildShading(FbxScene* scene)
{
    FbxNode* node = Child(scene, scene->RootNode(), "Shaded");
    Quad(scene, node);
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, "shiny");
    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(scene, "wood");
    node->AddMaterial(phong);
    node->AddMaterial(lambert);
    FbxFileTexture* texture = FbxFileTexture::Create(scene, "woodTex");
    texture->SetFileName("/scenes/img/wood.png");
    texture->SetRelativeFileName("img/wood.png");
    lambert->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(texture);
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(scene, "stack");
    FbxFileTexture* top = FbxFileTexture::Create(scene, "top");
    top->SetFileName("/scenes/img/top.png");
    // The texture already linked to the lambert becomes the first layer as well, so one object has
    // two connections going out of it.
    layered->RootProperty().LinkSource(texture);
    layered->RootProperty().LinkSource(top);
    // Index 1 means the layer linked second, top, so these two calls come after both links. The
    // first layer keeps its default blend mode and alpha.
    layered->SetTextureBlendMode(1, 3);
    layered->SetTextureAlpha(1, 0.5);
    phong->FindProperty(FbxSurfaceMaterial::kEmissive).LinkSource(layered);
    phong->FindProperty(FbxSurfaceMaterial::kBump).LinkSource(FbxProceduralTexture::Create(scene, "noise"));
    FbxImplementation* implementation = FbxImplementation::Create(scene, "impl");
    implementation->ShaderLanguage.Set(FbxText("GLSL"));
    FbxBindingTable* table = FbxBindingTable::Create(scene, "table");
    BindingEntry* entry = table->AddNewEntry();
    entry->SetSourceName("DiffuseColor");
    // The flag tells which side of the entry is typed: true for the source, here a property, and
    // false for the destination, here a shader semantic.
    entry->SetEntryType(kFbxPropertyEntry, true);
    entry->SetDestinationName("diffuse");
    entry->SetEntryType(kFbxSemanticEntry, false);
}

// Neither attribute is changed after it is created, so these files hold a camera and a light with
// default settings.
void BuildCameraLight(FbxScene* scene)
{
    Child(scene, scene->RootNode(), "Cam")->SetNodeAttribute(FbxCamera::Create(scene, "CamAttr"));
    Child(scene, scene->RootNode(), "Lamp")->SetNodeAttribute(FbxLight::Create(scene, "LampAttr"));
}

// One take that moves a node, with a different interpolation on each axis: cubic on x, linear on
// y, constant on z. WriteCutShort, WriteTakeFiles and WriteLongLines read the files of this scene
// back by name, and WriteTakeFiles depends on the stack being called "Take".
void BuildAnimation(FbxScene* scene)
{
    FbxNode* node = Child(scene, scene->RootNode(), "Mover");
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Base");
    stack->AddMember(layer);
    // The second argument asks for the curve node to be created when the property has none on this
    // layer. If there is still none, the scene stays without curves.
    FbxAnimCurveNode* curveNode = node->FindProperty("Lcl Translation").GetCurveNode(layer, true);
    if (!curveNode)
        return;
    const uint32_t kinds[3] = {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_INTERPOLATION_LINEAR,
                               KFCURVE_INTERPOLATION_CONSTANT};
    for (int32_t c = 0; c < 3; ++c) {
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "");
        for (int k = 0; k < 3; ++k) {
            // Keys lie at 0, 1 and 2 seconds, counted in 64-bit ticks. Their value is k * (c + 1),
            // so the z curve (c = 2) runs 0, 3, 6. The time goes both to KeyAdd and into the key
            // data, and the two must agree.
            const int64_t t = FbxTimeValue::kTicksPerSecond * k;
            curve->GetKFCurve()->KeyAdd(t, KFCurve::MakeKeyData(t, static_cast<float>(k * (c + 1)), kinds[c],
                                                                KFCURVE_TANGENT_AUTO, 0, 0, 0, kKFCurveDefaultWeight,
                                                                kKFCurveDefaultWeight, 0, 0));
        }
        curveNode->ConnectToChannel(curve, c);
    }
}

// Many takes, each a stack with one layer that moves the same node: every take block, take
// list entry and time span is read once per take.
void BuildManyTakes(FbxScene* scene)
{
    FbxNode* node = Child(scene, scene->RootNode(), "Mover");
    for (int32_t n = 0; n < 24; ++n) {
        // WriteTakeFiles searches the written text for the take called "Take 3" to cut its records
        // out, so a change to this naming must be made there too.
        const std::string name = "Take " + std::to_string(n);
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, name.c_str());
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, ("Layer " + std::to_string(n)).c_str());
        stack->AddMember(layer);
        FbxAnimCurveNode* curveNode = node->FindProperty("Lcl Translation").GetCurveNode(layer, true);
        if (!curveNode)
            return;
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "");
        for (int k = 0; k < 2; ++k) {
            // Take n has its two keys at n and n + 1 seconds with the values n and n + 1. Take 3
            // therefore spans 3 to 4 seconds, and no two takes share a span.
            const int64_t t = FbxTimeValue::kTicksPerSecond * (k + n);
            curve->GetKFCurve()->KeyAdd(t, KFCurve::MakeKeyData(t, static_cast<float>(k + n), KFCURVE_INTERPOLATION_LINEAR,
                                                                KFCURVE_TANGENT_AUTO, 0, 0, 0, kKFCurveDefaultWeight,
                                                                kKFCurveDefaultWeight, 0, 0));
        }
        curveNode->ConnectToChannel(curve, 0);
    }
}

// Names of a thousand characters on nodes, a material and a take: every name is copied,
// prefixed, looked up and written again.
void BuildLongNames(FbxScene* scene)
{
    // Each seventh character is replaced by a letter that depends on its place (a at 0, h at 7, o
    // at 14, v at 21, c at 28), so the name is not one long run of a single character.
    std::string name(1000, 'n');
    for (size_t i = 0; i < name.size(); i += 7)
        name[i] = static_cast<char>('a' + i % 26);
    FbxNode* a = Child(scene, scene->RootNode(), name.c_str());
    // The "::" puts a namespace separator inside a name that is already a thousand characters
    // long.
    FbxNode* b = Child(scene, a, (name + "::child").c_str());
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, (name + " material").c_str());
    b->AddMaterial(phong);
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, (name + " take").c_str());
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Base");
    stack->AddMember(layer);
    // Only the y channel gets a curve, with a single key at time 0. The curve itself carries the
    // long name as well.
    if (FbxAnimCurveNode* curveNode = a->FindProperty("Lcl Rotation").GetCurveNode(layer, true)) {
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene, name.c_str());
        curve->GetKFCurve()->KeyAdd(0, KFCurve::MakeKeyData(0, 1.0f, KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_TANGENT_AUTO,
                                                            0, 0, 0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
        curveNode->ConnectToChannel(curve, 1);
    }
}

// A quad bound to one bone through a skin with one cluster, together with a bind pose and a rest
// pose. The mesh goes onto its node first, because the bind pose asks the mesh for that node.
void BuildSkin(FbxScene* scene)
{
    FbxNode* bone = Child(scene, scene->RootNode(), "Bone");
    bone->SetNodeAttribute(FbxSkeleton::Create(scene, "BoneAttr"));
    FbxMesh* mesh = Quad(scene, Child(scene, scene->RootNode(), "Skinned"));
    FbxSkin* skin = FbxSkin::Create(scene, "Skin");
    FbxCluster* cluster = FbxCluster::Create(scene, "Cluster");
    cluster->SetLink(bone);
    // The four points of the quad get the weights 0.25, 0.5, 0.75 and 1.0.
    for (int i = 0; i < 4; ++i)
        cluster->AddControlPointIndex(i, 0.25 * (i + 1));
    skin->AddCluster(cluster);
    mesh->AddDeformer(skin);
    FbxPose* bind = FbxPose::Create(scene, "BindPose");
    bind->SetIsBindPose(true);
    FbxMatrix44 at;
    // Row 3 of an FBX matrix holds the translation, so this shifts the pose by 2 along y.
    at[3][1] = 2.0;
    bind->Add(bone, at);
    // Node 0 of the mesh is "Skinned", which Quad attached it to. The bind pose thus holds both
    // the bone and the deformed mesh.
    bind->Add(mesh->GetNode(0), at);
    FbxPose* rest = FbxPose::Create(scene, "RestPose");
    rest->SetIsBindPose(false);
    rest->Add(bone, at, true);
}

// A quad with a blend shape: one channel with one target, one with an in-between. Returns the
// first channel.
FbxBlendShapeChannel* AddShapes(FbxScene* scene)
{
    FbxMesh* mesh = Quad(scene, Child(scene, scene->RootNode(), "Face"));
    FbxBlendShape* blend = FbxBlendShape::Create(scene, "Blend");
    mesh->AddDeformer(blend);
    const char* channels[] = {"smile", "frown"};
    for (int c = 0; c < 2; ++c) {
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, channels[c]);
        blend->AddBlendShapeChannel(channel);
        // Channel c gets c + 1 targets: "smile" has smile0 alone, while "frown" has frown0 as the
        // in-between and frown1 as its full target.
        for (int t = 0; t <= c; ++t) {
            FbxShape* shape = FbxShape::Create(scene, (std::string(channels[c]) + std::to_string(t)).c_str());
            // A target shape needs as many control points as the mesh it deforms, here the four of
            // Quad.
            shape->InitControlPoints(4);
            // Each target repeats Quad's points and lifts only point c, by 0.25 * (t + 1). In
            // smile0 point 0 rises from 0.5 to 0.75; in frown1 point 1 rises to 1.0.
            for (int i = 0; i < 4; ++i)
                shape->SetControlPointAt(FbxVec4(i & 1, i >> 1, 0.5 + (i == c ? 0.25 * (t + 1) : 0.0), 1.0), i);
            // The full weights are spread evenly up to 100: 100 for smile0, then 50 for frown0 and
            // 100 for frown1. They rise with t, as in-betweens need.
            channel->AddTargetShape(shape, 100.0 * (t + 1) / (c + 1));
        }
    }
    blend->GetBlendShapeChannel(0)->deformPercent.Set(25.0);
    return blend->GetBlendShapeChannel(0);
}

// Drops the channel that AddShapes returns, so that the function fits the signature of
// SceneCase::build.
void BuildShapes(FbxScene* scene)
{
    AddShapes(scene);
}

// A character with links and a control-set plug, a parent constraint and a selection set.
void BuildCharacter(FbxScene* scene)
{
    // The character's link "Hips" names the node hips, while the control-set plug's property
    // "Hips" is linked to ctrl. The same body part therefore appears once as a joint and once as a
    // control.
    FbxNode* hips = Child(scene, scene->RootNode(), "Hips");
    FbxNode* spine = Child(scene, hips, "Spine");
    FbxNode* ctrl = Child(scene, scene->RootNode(), "Ctrl");
    FbxControlSetPlug* plug = FbxControlSetPlug::CreateInContainer(scene, "HeroCtrl");
    FbxCharacter* character = FbxCharacter::CreateInContainer(scene, "Hero");
    const char* names[] = {"Hips", "Spine"};
    FbxNode* nodes[] = {hips, spine};
    for (int i = 0; i < 2; ++i) {
        // A name the character doesn't know is skipped, and the scene is then written with fewer
        // links rather than failing.
        int32_t id = -1;
        if (!FbxCharacter::GetLinkIdByName(names[i], &id))
            continue;
        CharacterLinkRecord r;
        r.node = nodes[i];
        r.tOffset = FbxVec4(i, 1, 2, 1);
        // Only the first link has a rotation space. The second carries the same pre-rotation and
        // limits without it, so both states of the flag are written.
        r.hasRotationSpace = i == 0;
        r.preRotation = FbxVec4(5, 6, 7, 1);
        // The lower limits are active on x and z only. The -20 for y below is stored all the same,
        // with its limit switched off.
        r.rotationLimits.SetMinActive(true, false, true);
        r.rotationLimits.SetMin(FbxVec4(-10, -20, -30));
        character->SetLink(id, r);
    }
    character->FindProperty("LeftLegRoll").SetDouble(30.0);
    plug->FindProperty("Hips").LinkSource(ctrl);
    character->SetInput(FbxCharacter::kInputControlSetPlug, plug);

    auto* constraint = FbxConstraintParent::Create(static_cast<FbxObject*>(scene), "Follow");
    constraint->SetConstrainedObject(spine);
    // ctrl has to be a source of the constraint before an offset can be set for it, so this call
    // comes first.
    constraint->AddConstraintSource(ctrl, 30.0);
    constraint->SetTranslationOffset(ctrl, FbxVec4(1, 2, 3));

    auto* selection = FbxSelectionNode::Create(static_cast<FbxObject*>(scene), "Picked");
    selection->SetSelectionObject(hips);
    selection->vertexIndexArray.Add(1);
    auto* set = FbxSelectionSet::Create(static_cast<FbxObject*>(scene), "Set");
    // The set holds a plain node and a selection node, the two kinds of member a reader has to
    // tell apart.
    set->AddMember(ctrl);
    set->AddMember(selection);
}

// Two stacks; the first has two layers, animating a light's intensity and a blend weight too.
void BuildLayers(FbxScene* scene)
{
    // Five channels are animated on each layer: three of rotation, one of intensity and one of
    // blend weight. With two layers in "Take" and one in "Walk" that makes 15 curves when each
    // curve node can be made.
    FbxBlendShapeChannel* channel = AddShapes(scene);
    FbxNode* lamp = Child(scene, scene->RootNode(), "Lamp");
    FbxLight* light = FbxLight::Create(scene, "LampAttr");
    lamp->SetNodeAttribute(light);
    // A property and how many channels its curve node has, so that one loop can fill vectors and
    // single numbers alike.
    struct Animated {
        FbxPropertyRef property;
        int32_t channels;
    };
    for (int st = 0; st < 2; ++st) {
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, st ? "Walk" : "Take");
        // Stack 0 gets the layers "Base" and "Over", stack 1 only "Base", so two layers of the
        // scene share a name.
        for (int l = 0; l < 2 - st; ++l) {
            FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, l ? "Over" : "Base");
            stack->AddMember(layer);
            Animated animated[] = {{lamp->FindProperty("Lcl Rotation"), 3},
                                   {light->FindProperty("Intensity"), 1},
                                   {channel ? FbxPropertyRef(channel->deformPercent) : FbxPropertyRef(), 1}};
            for (Animated& a : animated) {
                // An invalid property, which the table holds when there is no blend channel, must
                // not be asked for a curve node. It is passed over like a property that gets none.
                FbxAnimCurveNode* curveNode = a.property.IsValid() ? a.property.GetCurveNode(layer, true) : nullptr;
                if (!curveNode)
                    continue;
                for (int32_t c = 0; c < a.channels; ++c) {
                    FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "");
                    for (int k = 0; k < 2; ++k) {
                        // "Take" has its keys at 0 and 1 seconds, "Walk" at 1 and 2, so the second
                        // stack doesn't start at zero.
                        const int64_t t = FbxTimeValue::kTicksPerSecond * (k + st);
                        // The value 10 * k + l + c tells curves of one stack apart by layer and
                        // channel: z rotation on "Over" goes from 3 to 13. The tangents are set by
                        // hand, with the slopes 0.5 and -0.5.
                        curve->GetKFCurve()->KeyAdd(
                            t, KFCurve::MakeKeyData(t, static_cast<float>(10 * k + l + c), KFCURVE_INTERPOLATION_CUBIC,
                                                    KFCURVE_TANGENT_USER, 0.5f, -0.5f, 0, kKFCurveDefaultWeight,
                                                    kKFCurveDefaultWeight, 0, 0));
                    }
                    curveNode->ConnectToChannel(curve, c);
                }
            }
        }
    }
}

// Fills the control points that InitControlPoints has already made room for; with a count of 0
// nothing is touched. The fourth component is the weight and cycles through 1, 1.25 and 1.5, so
// the shapes are rational. With seed 2, point 4 becomes (6, -2, 0.016, 1.25).
void SetPoints(FbxGeometryBase* g, double seed)
{
    FbxVec4* p = g->GetControlPoints();
    for (int32_t i = 0; i < g->GetControlPointsCount(); ++i)
        p[i] = FbxVec4(seed + i, -0.5 * i, 1e-3 * i * i, 1.0 + 0.25 * (i % 3));
}

// An evenly rising knot vector: 0, 0.5, 1, 1.5 and so on. Knots must not decrease. n is the length
// the geometry itself reports, since knots must hold that many values.
void SetKnots(double* knots, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        knots[i] = 0.5 * i;
}

// NURBS, a NURBS surface trimmed by a curve, a patch, a curve of its own and a subdivision
// surface, each under a node.
void BuildNurbs(FbxScene* scene)
{
    FbxNurbs* nurbs = FbxNurbs::Create(scene, "N");
    nurbs->SetOrder(3, 2);
    // The length of the knot vectors follows from order, point count and type, so the order is set
    // before this call and the knots are filled after it. If the call fails, the object still goes
    // under its node, only without points.
    if (nurbs->InitControlPoints(3, FbxNurbsDirection::Open, 4, FbxNurbsDirection::Closed)) {
        SetPoints(nurbs, 2.0);
        SetKnots(nurbs->GetUKnotVector(), nurbs->GetUKnotCount());
        SetKnots(nurbs->GetVKnotVector(), nurbs->GetVKnotCount());
        // Gives the second control point in u a multiplicity of 2, so that the list isn't the same
        // value throughout.
        nurbs->GetUMultiplicityVector()[1] = 2;
        nurbs->SetStep(5, 6);
    }
    Child(scene, scene->RootNode(), "Nurbs")->SetNodeAttribute(nurbs);

    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene, "S");
    surface->SetOrder(2, 3);
    if (surface->InitControlPoints(2, FbxNurbsDirection::Periodic, 3, FbxNurbsDirection::Open)) {
        SetPoints(surface, 3.0);
        SetKnots(surface->GetUKnotVector(), surface->GetUKnotCount());
        SetKnots(surface->GetVKnotVector(), surface->GetVKnotCount());
    }
    FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene, "C");
    // Each step runs only if the one before it worked: order, then dimension, then points.
    // Dimension 2 puts the curve in the parameter plane of the surface it trims, and a closed
    // curve can bound an area there.
    if (curve->SetOrder(3) && curve->SetDimension(2) && curve->InitControlPoints(5, FbxNurbsCurve::Closed)) {
        SetPoints(curve, 5.0);
        SetKnots(curve->GetKnotVector(), curve->GetKnotCount());
    }
    FbxBoundary* boundary = FbxBoundary::Create(scene, "B");
    (void)boundary->AddCurve(curve);
    // Surface, curve and boundary get no node of their own. They are reached from the trimmed
    // surface alone, which is what the node "Trimmed" carries.
    FbxTrimNurbsSurface* trim = FbxTrimNurbsSurface::Create(scene, "T");
    trim->SetNurbsSurface(surface);
    (void)trim->AddBoundary(boundary);
    Child(scene, scene->RootNode(), "Trimmed")->SetNodeAttribute(trim);

    FbxPatch* patch = FbxPatch::Create(scene, "P");
    if (patch->InitControlPoints(2, FbxPatch::Bezier, 3, FbxPatch::BSpline))
        SetPoints(patch, 4.0);
    // Closed in u and open in v, so the two flags differ in the file.
    patch->SetClosed(true, false);
    Child(scene, scene->RootNode(), "Patch")->SetNodeAttribute(patch);

    // The same class as the trim curve above, but used as a node's own attribute, open, of order 2
    // and with the dimension left at its default.
    FbxNurbsCurve* loose = FbxNurbsCurve::Create(scene, "Loose");
    if (loose->SetOrder(2) && loose->InitControlPoints(3, FbxNurbsCurve::Open)) {
        SetPoints(loose, 6.0);
        SetKnots(loose->GetKnotVector(), loose->GetKnotCount());
    }
    Child(scene, scene->RootNode(), "Curve")->SetNodeAttribute(loose);

    FbxSubDiv* subdiv = FbxSubDiv::Create(scene, "D");
    // Level 1 is the second of the two levels asked for, so it becomes current only when they were
    // made.
    if (subdiv->InitSubdivLevel(2))
        subdiv->SetCurrentLevel(1);
    Child(scene, scene->RootNode(), "SubDiv")->SetNodeAttribute(subdiv);
}

// Document records: scene information, changed global settings, a nested document with a
// material, a camera switcher, a marker, a null, a loose generic object and user properties.
void BuildDocument(FbxScene* scene)
{
    // The information object is created in the manager and not in the scene; SetDocumentInfo then
    // ties it to the scene.
    FbxDocumentInfo* info = FbxDocumentInfo::Create(scene->OwningManager(), "");
    info->title = "Bridge";
    info->author = "Ana";
    scene->SetDocumentInfo(info);
    FbxGlobalSettings* settings = scene->GlobalSettings();
    settings->SetAmbientColor(FbxColor::FromComponents(0.25, 0.5, 0.75));
    settings->SetCustomFrameRate(12.5);
    // The material is created with this nested document as its container, so it belongs to "Lib"
    // and not directly to the scene.
    FbxDocument* lib = FbxDocument::Create(static_cast<FbxObject*>(scene), "Lib");
    FbxSurfaceLambert::Create(static_cast<FbxObject*>(lib), "Blue");
    FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(scene, "Cuts");
    // The switcher refers to cameras by name, and "Shot" is the name of the camera attribute
    // created a few lines below.
    switcher->AddCameraName("Shot");
    switcher->SetDefaultCameraIndex(1);
    Child(scene, scene->RootNode(), "Switch")->SetNodeAttribute(switcher);
    Child(scene, scene->RootNode(), "Cam")->SetNodeAttribute(FbxCamera::Create(scene, "Shot"));
    FbxMarker* marker = FbxMarker::Create(scene, "Dot");
    marker->SetType(2);
    Child(scene, scene->RootNode(), "Mark")->SetNodeAttribute(marker);
    FbxNode* empty = Child(scene, scene->RootNode(), "Empty");
    empty->SetNodeAttribute(FbxNull::Create(scene, "NullAttr"));
    FbxGenericNode::Create(scene, "Loose");
    // Adds a property of the named type to the "Empty" node and marks it as user-defined and
    // animatable. ModifyFlag takes both flags in one mask.
    auto user = [empty](const char* type, const char* name) {
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(empty, FbxSdkManager::FindDataType(type), name, "", false);
        p.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
        return p;
    };
    user("int", "Steps").SetInteger(7);
    // The enum's texts are added before a value is chosen, since 1 is an index into them and
    // stands for "y".
    FbxPropertyRef mode = user("enum", "Mode");
    for (const char* text : {"x", "y"})
        mode.AddEnumValue(text);
    mode.SetInteger(1);
}

// Selection nodes of a mesh's points, edges and polygons and a set that holds them.
void BuildSelection(FbxScene* scene)
{
    FbxNode* node = Child(scene, scene->RootNode(), "Hull");
    Quad(scene, node);
    auto* picked = FbxSelectionNode::Create(static_cast<FbxObject*>(scene), "Picked");
    picked->SetSelectionObject(node);
    // Points 1 and 3 are the two at x = 1, and polygon 0 is the only one Quad makes. Indices here
    // have to stay within that quad.
    picked->vertexIndexArray.Add(1);
    picked->vertexIndexArray.Add(3);
    picked->edgeIndexArray.Add(0);
    picked->polygonIndexArray.Add(0);
    auto* set = FbxSelectionSet::Create(static_cast<FbxObject*>(scene), "Set");
    set->AddMember(picked);
    set->AddMember(node);
}

// One scene to export. The name starts the names of its seed files, and build fills a new scene.
struct SceneCase {
    const char* name;
    void (*build)(FbxScene*);
};

// Names here are more than labels. The prefix "hostile_" keeps a scene out of the binary FBX 5
// seeds, "character" is left out of FBX 5 altogether, and the files of "animation", "mesh", "skin"
// and "hostile_many_takes" are read back by name in later steps. Renaming one means changing those
// steps as well.
const SceneCase kScenes[] = {
    {"empty", [](FbxScene*) {}}, {"hierarchy", BuildHierarchy}, {"mesh", BuildMesh},
    {"shading", BuildShading},   {"camera_light", BuildCameraLight}, {"animation", BuildAnimation},
    {"skin", BuildSkin},        {"shapes", BuildShapes},            {"character", BuildCharacter},
    {"layers", BuildLayers},     {"nurbs", BuildNurbs},           {"document", BuildDocument},
    {"selection", BuildSelection}, {"hostile_many_takes", BuildManyTakes}, {"hostile_long_names", BuildLongNames},
};

// One writer to export each scene with. description is looked up in the plug-in registry and has
// to match it, version is the export version handed to the exporter, and target is the folder the
// seed goes into.
struct WriterCase {
    const char* suffix;
    const char* description;
    const char* version;
    const char* target;
    bool records; // also a seed of the record-stream target
};

// The two rows marked for the record target are also the seeds of the "downgrade" folder. Later
// steps build file names from the suffixes "ascii_7500", "ascii_6100" and "binary_6100", so these
// must stay in step with them.
const WriterCase kWriters[] = {
    {"ascii_7500", "FBX ascii (*.fbx)", "FBX201900", "ascii", true},
    {"binary_7500", "FBX binary (*.fbx)", "FBX201900", "binary", true},
    {"binary_7400", "FBX binary (*.fbx)", "FBX201400", "binary", false},
    {"ascii_6100", "FBX 6.0 ascii (*.fbx)", "FBX201000", "fbx6_ascii", false},
    {"binary_6100", "FBX 6.0 binary (*.fbx)", "FBX201000", "fbx6_binary", false},
};

// Exports each scene with each writer: 15 scenes by 5 writers give 75 exports, and 135 files,
// since the two record rows are saved in three folders. A failure is printed and remembered, and
// the loop goes on to the next pair.
bool WriteScenes(const fs::path& out)
{
    bool ok = true;
    for (const SceneCase& sc : kScenes) {
        for (const WriterCase& wc : kWriters) {
            // A new manager and a freshly built scene for each pair, so nothing that one export
            // leaves behind in the scene or the settings can reach the next file.
            FbxSdkManager* manager = FbxSdkManager::Create();
            FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
            manager->SetIOSettings(settings);
            FbxScene* scene = FbxScene::Create(manager, "Scene");
            sc.build(scene);
            // The stream is a local and not an object of the manager, so its bytes can still be
            // saved after the manager is gone.
            MemoryStream stream;
            FbxExporter* exporter = FbxExporter::Create(manager, "");
            const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(wc.description);
            // A negative id means that no writer has this description. It is then not passed on,
            // and the pair counts as failed.
            bool written = id >= 0 && exporter->InitializeFromStream(&stream, nullptr, id, settings);
            if (written) {
                exporter->SetExportVersion(wc.version, 0);
                written = exporter->Export(scene);
            }
            // The message is read here because the exporter, which holds the status, is disposed
            // of next.
            if (!written)
                std::fprintf(stderr, "make_corpus: %s %s: %s\n", sc.name, wc.suffix, exporter->GetStatus().Message());
            exporter->Dispose();
            manager->Destroy();
            const std::string file = std::string(sc.name) + "_" + wc.suffix + ".fbx";
            // Nothing is saved from a failed export. ok stands last in the chain: put first, one
            // earlier failure would keep all later seeds from being saved.
            ok = written && Save(out / wc.target / file, stream.data) &&
                 (!wc.records || Save(out / "records" / file, stream.data)) &&
                 (!wc.records || Save(out / "downgrade" / file, stream.data)) && ok;
        }
    }
    return ok;
}

// The same scenes in FBX 5, ASCII and binary: the FBX 5 writer has no registry entry. The
// character scene is left out: its files (66 and 125 KiB) are longer than the target's inputs.
bool WriteFbx5Scenes(const fs::path& out)
{
    // Drives Fbx5FileWriter directly, without an exporter. 14 scenes are written in ASCII and 12
    // of them in binary too, which makes 26 files. WriteCutShort and WriteTakeFiles read some of
    // them back.
    bool ok = true;
    for (const SceneCase& sc : kScenes) {
        if (std::strcmp(sc.name, "character") == 0)
            continue;
        for (const bool binary : {false, true}) {
            // The hostile scenes in ASCII only: in binary they take a fifth of the corpus budget.
            if (binary && std::strncmp(sc.name, "hostile_", 8) == 0)
                continue;
            FbxSdkManager* manager = FbxSdkManager::Create();
            FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
            manager->SetIOSettings(settings);
            FbxScene* scene = FbxScene::Create(manager, "Scene");
            sc.build(scene);
            MemoryStream stream;
            // Declared outside the inner block because the writer reports into it, and the message
            // is printed after the writer has gone.
            FbxReturnStatus status;
            bool written = false;
            {
                // The block ends the writer's life before the manager it refers to is destroyed.
                Fbx5FileWriter writer(*manager, nullptr, 0, status);
                writer.SetIOSettings(settings);
                writer.SetFileType(binary ? Fbx5FileWriter::kBinary : Fbx5FileWriter::kAscii);
                written = writer.FileCreateOnStream(&stream, nullptr) && writer.Write(scene);
                // FileClose comes first in the expression so that it runs even when opening or
                // writing failed. Its own failure makes the seed fail too.
                written = writer.FileClose() && written;
            }
            if (!written)
                std::fprintf(stderr, "make_corpus: %s fbx5 %s: %s\n", sc.name, binary ? "binary" : "ascii",
                             status.Message());
            manager->Destroy();
            const std::string file = std::string(sc.name) + (binary ? "_binary_5800.fbx" : "_ascii_5800.fbx");
            ok = written && Save(out / "fbx5" / file, stream.data) && ok;
        }
    }
    return ok;
}

// Returns all bytes of a file. One that can't be opened gives an empty string, the same as an
// empty file, so callers test for empty.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line and header block of hand-made FBX 6 and FBX 5 ASCII files.
std::string AsciiHeader(int32_t version)
{
    // Takes the digits apart: 6100 gives "6.1.0", since 6100 / 1000 is 6 and 61 % 10 is 1; 5800
    // gives "5.8.0". The header block is closed here, so callers add whole top-level blocks after
    // it.
    return "; FBX " + std::to_string(version / 1000) + "." + std::to_string(version / 100 % 10) +
           ".0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: " +
           std::to_string(version) + "\n}\n";
}

// Hand-made ASCII files that a writer would never make but a hostile file may be: chains of
// hundreds of objects linked child to parent ("Connect" in FBX 6, "Children" in FBX 5), listed
// deepest first and last, and hundreds of takes with no content.
bool WriteChains(const fs::path& out)
{
    // Builds four chain files, two orders for each of two generations, and two files of empty
    // takes. The text is put together by hand, so the tabs and braces below have to balance by
    // themselves.
    constexpr int kDepth = 240;
    bool ok = true;
    for (bool deepestFirst : {false, true}) {
        std::string objects = "Objects:  {\n", connections = "Connections:  {\n";
        for (int k = 0; k < kDepth; ++k) {
            // Deepest first, k = 0 gives object 239; otherwise it gives object 0. The links stay
            // the same, only the order of the records changes, so a reader meets children before
            // their parents in one file and after them in the other.
            const int i = deepestFirst ? kDepth - 1 - k : k;
            objects += "\tModel: \"Model::N" + std::to_string(i) + "\", \"Null\" {\n\t\tVersion: 232\n\t}\n";
            // Links child to parent: N0 to the scene, N5 to N4 and so on, which makes one chain
            // 240 levels deep.
            connections += "\tConnect: \"OO\", \"Model::N" + std::to_string(i) + "\", \"Model::" +
                           (i == 0 ? std::string("Scene") : "N" + std::to_string(i - 1)) + "\"\n";
        }
        const std::string tag = deepestFirst ? "_deepest_first" : "";
        ok = Save(out / "fbx6_ascii" / ("hostile_connect_chain" + tag + ".fbx"),
                  AsciiHeader(6100) + objects + "}\n" + connections + "}\n") &&
             ok;
        std::string models;
        for (int k = 0; k < kDepth; ++k) {
            const int i = deepestFirst ? kDepth - 1 - k : k;
            models += "Model: \"Model::N" + std::to_string(i) + "\" {\n\tVersion: 194\n";
            // Here the parent names its child, the other way round from FBX 6. The last object
            // names none, since there is no object 240.
            if (i + 1 < kDepth)
                models += "\tChildren: \"Model::N" + std::to_string(i + 1) + "\"\n";
            models += "}\n";
        }
        ok = Save(out / "fbx5" / ("hostile_children_chain" + tag + ".fbx"), AsciiHeader(5000) + models) && ok;
    }
    // Take i has the span from 0 to i times the tick step, so take 0 is empty. The LL constant
    // keeps the product in 64 bits: the last one, for i = 299, is 13809661242000. Each take also
    // names a file "T<i>.tak", and no such file is given with the seed.
    std::string takes = "Takes:  {\n\tCurrent: \"T0\"\n";
    for (int i = 0; i < 300; ++i)
        takes += "\tTake: \"T" + std::to_string(i) + "\" {\n\t\tFileName: \"T" + std::to_string(i) +
                 ".tak\"\n\t\tLocalTime: 0," + std::to_string(i * 46186158000LL) + "\n\t}\n";
    takes += "}\n";
    // The same block of takes goes under both headers, once for each reader generation.
    ok = Save(out / "fbx6_ascii" / "hostile_takes_300.fbx", AsciiHeader(6100) + takes) && ok;
    ok = Save(out / "fbx5" / "hostile_takes_300.fbx", AsciiHeader(5000) + takes) && ok;
    return ok;
}

// Cut-short copies of written FBX 6 and FBX 5 files: inside a record name, a value, an array,
// a block. Every reader must stop cleanly wherever the bytes end.
bool WriteCutShort(const fs::path& out)
{
    // Reads back what WriteScenes and WriteFbx5Scenes have saved, so both must have run. 16 files
    // come out: six for each FBX 6 target and four for FBX 5.
    bool ok = true;
    for (const char* target : {"fbx6_ascii", "fbx6_binary", "fbx5"}) {
        for (const char* scene : {"animation", "mesh", "skin"}) {
            // FBX 5 files are bulky (every one holds the producer cameras): one scene there.
            if (std::strcmp(target, "fbx5") == 0 && std::strcmp(scene, "animation") != 0)
                continue;
            for (const char* form : {"ascii", "binary"}) {
                const std::string version = std::strcmp(target, "fbx5") == 0 ? "5800" : "6100";
                // target + 5 skips "fbx6_" and leaves "ascii" or "binary", so an FBX 6 folder is
                // only searched for files of its own form. The fbx5 folder holds both forms and
                // passes with either.
                if (std::strcmp(target, "fbx5") != 0 && std::strcmp(target + 5, form) != 0)
                    continue;
                const std::string name = std::string(scene) + "_" + form + "_" + version + ".fbx";
                const std::string bytes = ReadFile(out / target / name);
                // A source that can't be read is passed over without counting as a failure here;
                // the step that writes it reports its own failures.
                if (bytes.empty())
                    continue;
                for (int part : {1, 2}) {
                    // Multiplies before dividing: a file of 1000 bytes is cut at 333 and at 666.
                    // Dividing first would lose more to rounding.
                    const std::string cut = bytes.substr(0, bytes.size() * part / 3);
                    ok = Save(out / target / ("hostile_cut" + std::to_string(part) + "of3_" + name), cut) && ok;
                }
            }
        }
    }
    return ok;
}

// Main files whose takes are read from take files beside them (fbxfuzz::kTakeFileSeparator): the
// take file holds a file header and the records that follow "FileName" in the written take,
// from a scene whose keys differ. One more input names a take file that holds garbage.
bool WriteTakeFiles(const fs::path& out)
{
    // Needs the files of "animation" and "hostile_many_takes" from the two scene steps. Each of
    // the four cases yields two seeds: one with a good take file, and one with a take file cut in
    // half followed by a garbage one.
    bool ok = true;
    // The take source is ASCII even when the main file is binary, because its records are found by
    // searching text.
    struct Case {
        const char* target;
        const char* mainFile;
        const char* takeSource; // an ASCII file of the same generation
        int32_t version;
    };
    const Case cases[] = {
        {"fbx6_ascii", "animation_ascii_6100.fbx", "hostile_many_takes_ascii_6100.fbx", 6100},
        {"fbx6_binary", "animation_binary_6100.fbx", "hostile_many_takes_ascii_6100.fbx", 6100},
        {"fbx5", "animation_ascii_5800.fbx", "hostile_many_takes_ascii_5800.fbx", 5800},
        {"fbx5", "animation_binary_5800.fbx", "hostile_many_takes_ascii_5800.fbx", 5800},
    };
    for (const Case& c : cases) {
        const std::string source = ReadFile(out / (c.version == 5800 ? "fbx5" : "fbx6_ascii") / c.takeSource);
        const std::string main = ReadFile(out / c.target / c.mainFile);
        // The written scene's take is "Take"; its take file takes the records of another take.
        const size_t take = source.find("Take: \"Take 3\"");
        // Finds the line end after the take's "FileName", where the records to copy begin. The
        // searches hand npos on from one to the next, so a failure at any point shows up in the
        // single test below.
        const size_t from = take == std::string::npos ? take : source.find('\n', source.find("FileName:", take));
        // A brace behind exactly one tab closes the take itself. Blocks inside the take are
        // indented further and don't match.
        const size_t to = from == std::string::npos ? from : source.find("\n\t}\n", from);
        if (main.empty() || to == std::string::npos) {
            std::fprintf(stderr, "make_corpus: no take to cut from %s for %s\n", c.takeSource, c.mainFile);
            ok = false;
            continue;
        }
        // Copying starts after the line end at from and takes in the one at to: with from = 100
        // and to = 250 these are the 150 bytes from 101 to 250. The closing brace of the take
        // stays out, since these records stand at the top level of the take file.
        const std::string takeFile = AsciiHeader(c.version) + source.substr(from + 1, to - from) + "\n";
        const std::string stem = std::string("take_file_") + c.mainFile;
        // The line after the separator must be the name under which the main file's take refers to
        // its take file, or the two don't meet. The scene's stack is called "Take", hence
        // "Take.tak".
        ok = Save(out / c.target / ("hostile_" + stem), main + fbxfuzz::kTakeFileSeparator + "Take.tak\n" + takeFile) && ok;
        ok = Save(out / c.target / ("hostile_garbage_" + stem),
                  main + fbxfuzz::kTakeFileSeparator + "Take.tak\n" + takeFile.substr(0, takeFile.size() / 2) +
                      fbxfuzz::kTakeFileSeparator + "Other.tak\n{{{") &&
             ok;
    }
    return ok;
}

// Seeds of the long-line target (fbxfuzz::SpreadOverLongLines): two bytes that give the run
// length, then an ASCII file with run markers.
std::string RunPrefix(size_t run)
{
    // run must lie between kLongRunBase and kLongRunBase + 0xFFFF, because only the part above the
    // base is stored, in two bytes with the low one first. A run of 65536 + 0x8000 gives the bytes
    // 00 80.
    const size_t extra = run - fbxfuzz::kLongRunBase;
    return {static_cast<char>(extra & 0xFF), static_cast<char>(extra >> 8)};
}

// Swaps each LF for a CR, byte for byte, so the length and all offsets stay the same. Works on its
// own copy of the text.
std::string WithLoneCr(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// A comment run put at the line start at of a lone-CR file, in a block whose text before at
// holds no nested block: the run's length puts the comment's CR on the last byte of the sixth
// read of that block's scan (which reads from the '{' in reads of 4, 4, 8, 16, 32 and 64 KiB),
// the first read end at which a comment begun inside the block is taken in pieces. Empty when
// no run length reaches there.
std::string CommentAtReadEnd(const std::string& text, size_t at)
{
    // The nearest '{' at or before the place is taken as the start of the enclosing block. A '}'
    // between the two would mean that a nested block was opened and closed there, and then this is
    // not the enclosing one.
    const size_t open = text.rfind('{', at);
    if (at == std::string::npos || open == std::string::npos || text.find('}', open) < at)
        return {};
    // The six reads add up to 4 + 4 + 8 + 16 + 32 + 64 = 128 KiB from the '{', so their last byte
    // is at open + 131071.
    const size_t cr = open + (size_t(128) << 10) - 1;
    // The ';' stands at at and the run begins at at + 1, so the run has cr - at - 1 characters,
    // which must fit what RunPrefix can store. In effect the place may lie at most 65534 bytes
    // after the '{'.
    if (cr < at + 1 + fbxfuzz::kLongRunBase || cr > at + 1 + fbxfuzz::kLongRunBase + 0xFFFF)
        return {};
    // For open = 1000 and at = 1100 the CR belongs at 132071, so the run is 130970 long and its
    // prefix holds 65434. The marker and the "x" become the run itself, and neither adds a
    // character of its own.
    return RunPrefix(cr - at - 1) + text.substr(0, at) + ";" + fbxfuzz::kLongRunMarker + "x\r" + text.substr(at);
}

// In a lone-CR file, the start of the line after the first line from `from` on that holds what.
size_t LineAfter(const std::string& text, const char* what, size_t from = 0)
{
    // Gives npos when what isn't found or no CR follows it. A from of npos also ends in npos, so a
    // failed search can be handed straight to the next one.
    const size_t at = text.find(what, from);
    const size_t end = at == std::string::npos ? at : text.find('\r', at);
    return end == std::string::npos ? end : end + 1;
}

// Written ASCII scenes of both generations with runs where long lines matter: a comment line,
// blanks before the points, blanks inside their values and a string of commas, with LF and
// with lone-CR line ends; and copies of the mesh scene with lone-CR line ends whose comment's CR
// ends a read of the block around it, before an object, a property, the points and the end of
// the connections.
bool WriteLongLines(const fs::path& out)
{
    // Reads the scenes of WriteScenes back. With all sources there it saves 19 seeds: three scenes
    // in two generations with two kinds of line end, then four comment places for FBX 7 and three
    // for FBX 6.
    const std::string marker(1, fbxfuzz::kLongRunMarker);
    bool ok = true;
    for (const auto& [folder, form] : {std::pair{"ascii", "ascii_7500"}, std::pair{"fbx6_ascii", "ascii_6100"}}) {
        for (const char* scene : {"mesh", "animation", "skin"}) {
            const std::string name = std::string(scene) + "_" + form;
            std::string text = ReadFile(out / folder / (name + ".fbx"));
            if (text.empty()) {
                std::fprintf(stderr, "make_corpus: no %s to put runs in\n", name.c_str());
                ok = false;
                continue;
            }
            // The points, or else the keys, of the scene.
            size_t values = text.find("Vertices:");
            // The first text found wins: "Vertices:" for meshes, then the key records under their
            // FBX 7 or FBX 6 name. Once a place is found it is no longer replaced.
            for (const char* other : {"KeyValueFloat:", "Key: "})
                values = values == std::string::npos ? text.find(other) : values;
            // Pairs of an offset and the text to insert there. There are at most four, which stays
            // below the kMaxLongRuns markers that are expanded. The first one is a comment line
            // right after the file's first line.
            std::vector<std::pair<size_t, std::string>> runs = {{text.find('\n') + 1, ";" + marker + "x\n"}};
            if (values != std::string::npos) {
                runs.emplace_back(values, marker + "\t");
                // Behind the first comma, so that the blanks stand between two values of the list
                // and not in front of it.
                if (const size_t comma = text.find(',', values); comma != std::string::npos)
                    runs.emplace_back(comma + 1, marker + " ");
            }
            // Puts the commas between the quotes of the first empty string, where they are text
            // and must not be read as separators.
            if (const size_t empty = text.find("\"\""); empty != std::string::npos)
                runs.emplace_back(empty + 1, marker + ",");
            // From the back, so that the places found stay where they are.
            std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            // Inserting from the highest offset down leaves the lower ones valid. Going the other
            // way, each insertion would shift the places still to come.
            for (const auto& [at, run] : runs)
                text.insert(at, run);
            // The two copies differ in run length as well as in line ends: 98304 characters here
            // and 131071, the longest the prefix can express, in the lone-CR copy.
            ok = Save(out / "ascii_long" / (name + "_lf.fbx"), RunPrefix(fbxfuzz::kLongRunBase + 0x8000) + text) && ok;
            ok = Save(out / "ascii_long" / (name + "_cr.fbx"), RunPrefix(fbxfuzz::kLongRunBase + 0xFFFF) + WithLoneCr(text)) &&
                 ok;
        }
        const bool fbx7 = std::strcmp(folder, "ascii") == 0;
        // The mesh scene is read again because the text above already has runs in it, and the
        // offsets below need the unchanged file.
        const std::string mesh = WithLoneCr(ReadFile(out / folder / (std::string("mesh_") + form + ".fbx")));
        const size_t objects = LineAfter(mesh, "Objects:  {");
        // The first '}' that stands at the start of a line after "Connections" closes that block.
        // Adding 1 to the offset steps over the CR, so the comment goes directly before the brace.
        const size_t connections = mesh.find("\r}", mesh.find("Connections:  {"));
        const std::pair<const char*, size_t> places[] = {
            {"object", objects},
            {"property", LineAfter(mesh, fbx7 ? "Properties70:  {" : "Properties60:  {", objects)},
            {"points", fbx7 ? LineAfter(mesh, "\tGeometry: ", objects) : std::string::npos},
            {"end", connections == std::string::npos ? connections : connections + 1},
        };
        for (const auto& [place, at] : places) {
            if (at == std::string::npos && std::strcmp(place, "points") == 0)
                continue; // FBX 6 points follow the model's property block
            // An empty seed means that the place wasn't found or no run length reaches the read
            // end. That counts as a failure, so a change in the writers' output which breaks the
            // construction is noticed.
            const std::string seed = CommentAtReadEnd(mesh, at);
            if (seed.empty()) {
                std::fprintf(stderr, "make_corpus: no comment at a read end before the %s of mesh_%s\n", place, form);
                ok = false;
                continue;
            }
            const std::string file = std::string("hostile_comment_at_read_end_") + place + "_" + form + ".fbx";
            ok = Save(out / "ascii_long" / file, seed) && ok;
        }
    }
    return ok;
}

// One curve with a key of each listed kind, stored in three record versions and two forms. The six
// files go to both the curve target and the record target.
bool WriteCurves(const fs::path& out)
{
    bool ok = true;
    struct Keys {
        uint32_t interpolation;
        uint32_t tangent;
    };
    const Keys kinds[] = {{KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO},
                          {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_TCB},
                          {KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER},
                          {KFCURVE_INTERPOLATION_LINEAR, 0},
                          {KFCURVE_INTERPOLATION_CONSTANT, 0}};
    for (bool binary : {false, true}) {
        for (int32_t version : {4005, 4008, 4009}) {
            KFCurve* curve = KFCurve::Create();
            curve->SetDefaultValue(-1.25f);
            int k = 0;
            for (const Keys& kind : kinds) {
                // Keys lie half a second apart, from 0 to 2 seconds, with the values k * k - 2:
                // -2, -1, 2, 7 and 14. KeyAdd gets them in rising time order.
                const int64_t t = FbxTimeValue::kTicksPerSecond / 2 * k;
                curve->KeyAdd(t, KFCurve::MakeKeyData(t, static_cast<float>(k * k) - 2.0f, kind.interpolation,
                                                      kind.tangent, 0.5f, -0.5f, 0, kKFCurveDefaultWeight,
                                                      kKFCurveDefaultWeight, 0, 0));
                ++k;
            }
            // Stream and status are declared before the field stream that uses them, so they are
            // destroyed after it.
            MemoryStream stream;
            FbxReturnStatus status;
            FbxFieldStream s(true, &status);
            s.SetVersion7Mode(true);
            bool written = s.OpenStreamForWriting(&stream, nullptr, nullptr, 7500, binary, false) &&
                           s.WriteFileHeader() && s.BeginSectionBody();
            if (written) {
                s.BeginWriteField("Curve");
                s.BeginWriteBlock();
                // The curve's records go inside the block of a "Curve" field, so the field and the
                // block are closed again below even when Store fails.
                written = curve->Store(s, false, true, version);
                s.EndWriteBlock();
                s.EndWriteField();
            }
            // Closes the stream whether or not the writing worked, and before its data is read.
            written = s.FileClose() && written;
            KFCurve::Destroy(curve);
            const std::string file =
                std::string("curve_") + std::to_string(version) + (binary ? "_binary.fbx" : "_ascii.fbx");
            ok = written && Save(out / "kfcurve" / file, stream.data) && Save(out / "records" / file, stream.data) &&
                 ok;
        }
    }
    return ok;
}

// Legacy curve nodes as "Channel" records: a translation with keyed and constant channels, a
// layered rotation, and the same inside a block.
bool WriteChannels(const fs::path& out)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    // Adds one key to a channel's curve. The channel and its curve must exist, so
    // CreateMissingCurves has to run on the node first. Auto tangents are given to cubic keys
    // only.
    auto key = [](CurveNode* node, int32_t channel, int64_t t, float v, uint32_t interpolation) {
        KFCurve* c = node->GetChild(channel)->GetCurve();
        c->KeyAdd(t, KFCurve::MakeKeyData(t, v, interpolation,
                                          interpolation == KFCURVE_INTERPOLATION_CUBIC ? KFCURVE_TANGENT_AUTO : 0, 0,
                                          0, 0, kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));
    };
    const int64_t second = FbxTimeValue::kTicksPerSecond;
    CurveNode* root = CurveNode::Create("Transform", nullptr, 0, 0);
    CurveNode* t = CurveNode::CreateTyped(CurveNodeTypeRegistry::Find("Lcl Translation"), "Translation");
    CurveNode* r = CurveNode::CreateTyped(CurveNodeTypeRegistry::Find("Lcl Rotation"), "Rotation");
    bool ok = root && t && r;
    if (ok) {
        t->CreateMissingCurves();
        t->SetUserName("Move");
        key(t, 0, 0, 1.5f, KFCURVE_INTERPOLATION_LINEAR);
        key(t, 0, second, -2.0f, KFCURVE_INTERPOLATION_CONSTANT);
        // Channel 1 gets no key at all, only a value, which makes it the constant channel beside
        // the keyed channel 0.
        t->GetChild(1)->GetCurve()->SetDefaultValue(4.0f);
        r->CreateMissingCurves();
        key(r, 2, second / 2, 90.0f, KFCURVE_INTERPOLATION_CUBIC);
        key(r, 2, second * 2, -45.0f, KFCURVE_INTERPOLATION_CUBIC);
        // The node is made layered and given layer 1 before that layer is looked up. The layer is
        // a curve node too and needs curves of its own before a key can go in.
        r->SetLayered(true);
        r->EnsureLayer(1);
        if (CurveNode* layer = r->GetLayerById(1)) {
            layer->CreateMissingCurves();
            key(layer, 1, second / 4, 30.0f, KFCURVE_INTERPOLATION_LINEAR);
        }
        // From here on t and r hang under root, which decides how they are deleted at the end.
        ok = root->AddChild(t) >= 0 && root->AddChild(r) >= 0;
    }
    for (bool binary : {false, true}) {
        for (bool nested : {false, true}) {
            MemoryStream stream;
            FbxReturnStatus status;
            FbxFieldStream s(true, &status);
            s.SetVersion7Mode(true);
            // If building the nodes failed, nothing is opened or written, and all four files count
            // as failed.
            bool written = ok && s.OpenStreamForWriting(&stream, nullptr, nullptr, 7500, binary, false) &&
                           s.WriteFileHeader() && s.BeginSectionBody();
            if (written) {
                if (nested) {
                    s.BeginWriteField("Model");
                    s.BeginWriteBlock();
                }
                // The nested variant is stored as version 4005 inside a "Model" block, the other
                // as 4009 at the top level, so the two differ in record version as well as in
                // place.
                written = CurveNode::Store(root, s, false, !nested, false, "Channel", true, nested ? 4005 : 4009);
                if (nested) {
                    s.EndWriteBlock();
                    s.EndWriteField();
                }
            }
            written = s.FileClose() && written;
            const std::string file = std::string("channel_") + (nested ? "nested" : "top") +
                                     (binary ? "_binary.fbx" : "_ascii.fbx");
            ok = written && Save(out / "kfcurve" / file, stream.data) && ok;
        }
    }
    // Deleting the root takes the nodes added under it along. t and r are deleted one by one only
    // when there was no root to take them.
    if (root)
        CurveNode::Delete(root);
    else {
        if (t)
            CurveNode::Delete(t);
        if (r)
            CurveNode::Delete(r);
    }
    manager->Destroy();
    return ok;
}

// MC caches from our own writer in both layouts and both IFF widths: the descriptions seed the
// description target, the data files (after the McData flags byte) the data target.
bool WriteMcCaches(const fs::path& out)
{
    // Goes through the four combinations of layout and width. Each gives one description and two
    // data seeds, and the single-file ones a third, so with the hand-made description there are 5
    // XML and 10 data files.
    FbxSdkManager* manager = FbxSdkManager::Create();
    bool ok = true;
    for (bool perFrame : {false, true}) {
        for (bool wide : {false, true}) {
            const fs::path folder = out / "mc_scratch";
            // The folder is emptied for each combination, so the files read back below can only
            // come from the cache just written.
            fs::remove_all(folder);
            fs::create_directories(folder);
            if (!fbxfuzz::WriteMcCache(manager, folder.string(), perFrame, wide)) {
                ok = false;
                continue;
            }
            const std::string tag = std::string(perFrame ? "per_frame" : "one_file") + (wide ? "_mcx" : "_mcc");
            ok = Save(out / "mc_xml" / (tag + ".xml"), ReadFile(folder / "c.xml")) && ok;
            const char* extension = wide ? ".mcx" : ".mc";
            std::string data;
            if (!perFrame) {
                data = ReadFile(folder / (std::string("c") + extension));
            } else {
                // Puts the frame files together in frame order with the separator between them
                // only, so three frames have two separators. McData splits the input at the same
                // text.
                for (int frame = 0; frame < fbxfuzz::kMcFrames; ++frame) {
                    if (frame > 0)
                        data += fbxfuzz::kMcFrameSeparator;
                    data += ReadFile(folder / ("cFrame" + std::to_string(frame) + extension));
                }
            }
            // The byte that McData reads first: one file per frame in 64-bit form gives 1 | 2 = 3,
            // a single 32-bit file gives 0.
            const uint8_t flags = (perFrame ? fbxfuzz::kMcPerFrame : 0) | (wide ? fbxfuzz::kMcWide : 0);
            ok = Save(out / "mc_data" / tag, std::string(1, char(flags)) + data) && ok;
            // The same files read with irregular sampling and with a format found from the bytes.
            ok = Save(out / "mc_data" / (tag + "_irregular"), std::string(1, char(flags | fbxfuzz::kMcIrregular)) + data) &&
                 ok;
            // Only the single-file caches get a seed with the format left open; their flag bytes
            // are 4 and 6.
            if (!perFrame)
                ok = Save(out / "mc_data" / (tag + "_sniffed"), std::string(1, char(flags | fbxfuzz::kMcSniffed)) + data) &&
                     ok;
        }
    }
    // The scratch folder lies among the corpus folders and holds no seeds, so it is removed.
    fs::remove_all(out / "mc_scratch");
    manager->Destroy();
    // A hand-made description: the other root name, notes, an irregular channel, a channel of
    // an unknown type, time per frame and range that differ from the written ones.
    ok = Save(out / "mc_xml" / "hand.xml",
              "<?xml version=\"1.0\"?>\n<Zuvoror_Cache_File>\n"
              "  <cacheType Type=\"OneFilePerFrame\" Format=\"mcx\"/>\n"
              "  <time Range=\"-250-500\"/>\n  <cacheTimePerFrame TimePerFrame=\"125\"/>\n"
              "  <cacheVersion Version=\"2.0\"/>\n  <extra>note one</extra>\n  <extra/>\n"
              "  <Channels>\n"
              "    <c0 ChannelName=\"fv\" ChannelType=\"FloatVectorArray\" ChannelInterpretation=\"positions\" "
              "SamplingType=\"Irregular\" SamplingRate=\"250\" StartTime=\"0\" EndTime=\"500\"/>\n"
              "    <c1 ChannelName=\"x\" ChannelType=\"Other\" ChannelInterpretation=\"\" "
              "SamplingType=\"Regular\" SamplingRate=\"1\" StartTime=\"7\" EndTime=\"7\"/>\n"
              "    <c2 ChannelName=\"fv\" ChannelType=\"DoubleArray\" ChannelInterpretation=\"again\" "
              "SamplingType=\"Regular\" SamplingRate=\"125\" StartTime=\"0\" EndTime=\"500\"/>\n"
              "  </Channels>\n</Zuvoror_Cache_File>\n") &&
         ok;
    return ok;
}

// PC2 point caches from our own writer, plus a header whose counts promise more than the file.
bool WritePc2(const fs::path& out)
{
    // Writes three caches through FbxCache straight to disk, then makes the short one from the
    // second of them.
    FbxSdkManager* manager = FbxSdkManager::Create();
    bool ok = true;
    struct Shape {
        uint32_t samples, points;
        double start;
    };
    int n = 0;
    for (const Shape& shape : {Shape{1, 1, 0.0}, Shape{3, 4, -2.5}, Shape{5, 2, 10.0}}) {
        const fs::path path = out / "pc2" / ("cache" + std::to_string(n++) + ".pc2");
        FbxCache* cache = FbxCache::Create(manager, "pc2");
        bool written = cache->SetFileType(FbxCache::ePointCachePc2) &&
                       cache->SetFileNames(path.c_str(), path.c_str()) &&
                       cache->OpenPointCacheForWrite(shape.start, 24.0, shape.samples, shape.points);
        // Three doubles for each point, used again for each sample.
        std::vector<double> values(size_t(shape.points) * 3);
        // Stops at the first sample that can't be written. Value k of sample s is s - 0.25 * k, so
        // samples differ from each other and negative numbers occur: value 11 of sample 2 is
        // -0.75.
        for (uint32_t s = 0; written && s < shape.samples; ++s) {
            for (size_t k = 0; k < values.size(); ++k)
                values[k] = double(s) - 0.25 * double(k);
            written = cache->WritePointCache(s, values.data());
        }
        // Close stands first so that it runs after a failed write too, and its own result counts.
        written = cache->Close() && written;
        cache->Dispose();
        ok = written && ok;
    }
    manager->Destroy();
    // cache1.pc2 is the cache of 3 samples with 4 points, closed above and so complete on disk.
    // Without its last 12 bytes the counts in its header promise more than follows.
    std::string truncated = ReadFile(out / "pc2" / "cache1.pc2");
    truncated.resize(truncated.size() - 12);
    ok = Save(out / "pc2" / "truncated.pc2", truncated) && ok;
    return ok;
}

// The preset is written by the library itself from default settings, cut down to one group of
// import options. The template file is made by hand and extends two others.
bool WriteXml(const fs::path& out)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    bool ok = settings->WriteOptionPresetFile(FbxText((out / "xml" / "preset_import.xml").c_str()),
                                              "Import|AdvOptGrp|FileFormat|Fbx");
    manager->Destroy();
    ok = Save(out / "xml" / "templates.xml",
              "<?xml version=\"1.0\"?>\n<templates>\n <template name=\"a\">\n  <extends template=\"base.xml\"/>\n"
              "  <extends template=\"other.xml\"/>\n </template>\n</templates>\n") &&
         ok;
    return ok;
}

// Collects encoded names and saves them as name0, name1 and so on. The raw texts cover a blank and
// a colon, a leading digit and bytes above 0x7F; each is encoded in both byte modes, which gives
// the first eight seeds.
bool WriteNames(const fs::path& out)
{
    std::vector<std::string> names;
    for (const char* raw : {"a b:c", "9lives", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80x"}) {
        for (int byteMode : {1, 2}) {
            FbxText name(raw);
            (void)EncodeNameChars(name, true, "_", byteMode);
            names.emplace_back(name.CStr());
        }
    }
    FbxText clash("CamelCase");
    // Two names that differ only in case. The result is kept only when the call reports a change,
    // so without it the later seeds move up by one number.
    if (EncodeCaseClash(clash, "camelcase"))
        names.emplace_back(clash.CStr());
    FbxText suffix("node");
    (void)AppendClashSuffix(suffix, 12);
    names.emplace_back(suffix.CStr());
    // Built from pieces because a literal with a zero byte in it would end there when turned into
    // a string. The seed is 9 bytes long and holds two names that differ only in case, with the
    // zero between them.
    names.emplace_back(std::string("Node") + '\0' + "nODE");
    names.emplace_back("ns::inner::leaf(3)");
    bool ok = true;
    for (size_t i = 0; i < names.size(); ++i)
        ok = Save(out / "names" / ("name" + std::to_string(i)), names[i]) && ok;
    return ok;
}

// Prints one time in seven modes and three levels of detail, 21 seeds in all, each with a leading
// byte that records how it was printed.
bool WriteTimes(const fs::path& out)
{
    bool ok = true;
    int n = 0;
    for (int mode : {1, 3, 6, 8, 11, 14, 15}) {
        for (int detail : {1, 4, 6}) {
            // 3725 seconds are 1 h 2 min 5 s, so hours, minutes and seconds are all non-zero. The
            // added seventh of a second leaves a fraction to be rounded or cut.
            FbxTimeValue time(FbxTimeValue::kTicksPerSecond * 3725 + FbxTimeValue::kTicksPerSecond / 7);
            char buffer[64];
            time.GetTimeString(buffer, sizeof buffer, detail, mode, detail % 3);
            // The mode takes the low five bits and detail % 3 the bits above. The modes go up to
            // 15, so the two don't overlap: mode 15 with detail 4 gives 15 | (1 << 5) = 47.
            const std::string input = std::string(1, static_cast<char>(mode | ((detail % 3) << 5))) + buffer;
            ok = Save(out / "time_strings" / ("time" + std::to_string(n++)), input) && ok;
        }
    }
    return ok;
}

} // namespace

// Returns 2 for a wrong call, 1 when any seed could not be made and 0 otherwise. A failed step
// doesn't stop the others, so one run reports all problems and still writes what it can.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // Must come before the first writer runs; it is taken back at the end.
    FbxSetLocalClock(FixedClock);
    const fs::path out(argv[1]);
    // Save creates no folders, so each one a step writes into has to be listed here.
    for (const char* target :
         {"binary", "ascii", "records", "kfcurve", "xml", "names", "time_strings", "mc_xml", "mc_data", "pc2",
                               "fbx6_binary", "fbx6_ascii", "fbx5", "downgrade", "ascii_long"})
        fs::create_directories(out / target);
    // The order counts: WriteCutShort, WriteTakeFiles and WriteLongLines read files that the two
    // scene steps have saved. In the lines that follow, the call stands before "&& ok" so that it
    // runs even after a failure.
    bool ok = WriteScenes(out);
    ok = WriteFbx5Scenes(out) && ok;
    ok = WriteChains(out) && ok;
    ok = WriteCutShort(out) && ok;
    ok = WriteTakeFiles(out) && ok;
    ok = WriteLongLines(out) && ok;
    ok = WriteCurves(out) && ok;
    ok = WriteChannels(out) && ok;
    ok = WriteMcCaches(out) && ok;
    ok = WritePc2(out) && ok;
    ok = WriteXml(out) && ok;
    ok = WriteNames(out) && ok;
    ok = WriteTimes(out) && ok;
    FbxSetLocalClock(nullptr);
    return ok ? 0 : 1;
}
