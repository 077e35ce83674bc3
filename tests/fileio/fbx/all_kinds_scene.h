/*
 * Builds test scenes through the object model and checks the setup steps with gtest expectations,
 * so the functions are meant to run inside a test. BuildAllKinds is the entry point for the large
 * scene: it runs the builders, shifts the properties of what they made by a running salt, adds
 * user properties and animates last, because BuildAnimation finds its objects by name.
 * BuildTexturedPanel and BuildRichCube stand apart from it, and each adds one self-contained mesh
 * with its own shading to a given scene. Numbers come mostly from Awkward with differing
 * arguments, so that a swapped, rounded or dropped value can be seen after a round trip.
 */
#pragma once
// One scene with every object kind the library holds, each property moved off its default to a
// value with many digits: the scene of the write -> read -> write tests of every format.

#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include "cache/cache.h"
#include "fileio/fbx/geometry_values.h"
#include "geometry/conversion/weighted_mapping.h"
#include "io/exporter.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection.h"
#include "scene/container.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_custom.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_rotation.h"
#include "scene/deformation/constraint_scale.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/document_info.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/generic_node.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"
#include "scene/object_meta_data.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_reference.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/shading/binding_entry.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"
#include "scene/unit.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace allkinds {


// Wraps the usual three steps of placing something in a scene: create the node, hang the attribute
// on it, attach it to a parent. Without a parent the node goes under the scene's root, and without
// an attribute it stays bare, as the bones and constraint sources below do.
FbxNode* AddNode(FbxScene* scene, const char* name, FbxNodeAttribute* attribute = nullptr, FbxNode* parent = nullptr)
{
    // The node is created in the scene first and only then joined to the hierarchy. The attribute
    // may already be filled or be filled later through the caller's own pointer.
    FbxNode* node = FbxNode::Create(scene, name);
    if (attribute)
        node->SetNodeAttribute(attribute);
    (parent ? parent : scene->RootNode())->AddChild(node);
    return node;
}

// n elements of the array's own value type, different per element and kind.
void FillArray(FbxLayerDataArray* a, int32_t n, int32_t salt)
{
    // The slots have to exist before SetAt can write to them. A failed ASSERT leaves only this
    // function, so the caller goes on with a partly filled array and the test is marked as failed.
    ASSERT_TRUE(a->Resize(n));
    for (int32_t i = 0; i < n; ++i) {
        // Index and salt are added, so neighbouring salts give shifted runs rather than unrelated
        // ones: element 1 under salt 1 and element 0 under salt 2 both use Awkward(2). Callers
        // that need disjoint values must space their salts by more than the array length.
        const double v = Awkward(i + salt);
        // The array says which type it holds, and the same type is named again in SetAt together
        // with a pointer to a matching local. The two must stay in step, since the pointer itself
        // carries no type.
        switch (a->GetValueType()) {
        // Alternates by parity: salt 1 gives false, true, false and so on, so an array of two or
        // more elements holds both values.
        case FbxValueType::Bool: { bool b = (i + salt) % 2 == 0; ASSERT_TRUE(a->SetAt(i, &b, FbxValueType::Bool)); break; }
        // Steps of three from the salt: salt 7 gives 7, 10, 13.
        case FbxValueType::Integer: { int32_t k = i * 3 + salt; ASSERT_TRUE(a->SetAt(i, &k, FbxValueType::Integer)); break; }
        case FbxValueType::Number: ASSERT_TRUE(a->SetAt(i, &v, FbxValueType::Number)); break;
        case FbxValueType::Vector2: { FbxDouble2 d{{v, -v}}; ASSERT_TRUE(a->SetAt(i, &d, FbxValueType::Vector2)); break; }
        // The last component stays 1.0 while the other three vary with the element and differ in
        // sign or size, so an exchange of components shows.
        case FbxValueType::Vector4: { FbxDouble4 d{{v, -v, 2 * v, 1.0}}; ASSERT_TRUE(a->SetAt(i, &d, FbxValueType::Vector4)); break; }
        // An element kind with a value type not handled above fails the test here instead of
        // passing with unset data.
        default: FAIL() << "value type " << int(a->GetValueType());
        }
    }
}

// Every number property of the object (doubles and floats, scalars and vectors) moved off its
// default to a value with many digits, every bool flipped and every int and enum moved between
// 0 and 1, so that a property the reader or the writer drops or rounds shows.
// Properties named in kept stay as they are.
void PerturbProperties(FbxObject* object, int32_t& salt, const std::vector<std::string>& kept = {})
{
    // States rebuilt on reading from the objects' shape (a trim region starts with an outer loop),
    // and the light type, which the scene sets one by one.
    static const char* const kDerived[] = {"OuterBoundary", "LightType"};
    // Walks the object's properties in their own order. The salt is a reference that the caller
    // carries from object to object, so properties of different objects get different arguments
    // too.
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        // The salt moves on before the two skip tests below. A property that is skipped still uses
        // up its number, so adding a name to kept leaves the values of the other properties as
        // they were.
        const double v = Awkward(++salt);
        if (std::find_if(std::begin(kDerived), std::end(kDerived), [&](const char* name) {
                return p.GetName() == FbxText(name);
            }) != std::end(kDerived))
            continue;
        // Compares the bare property name, whatever object it sits on, so one entry in kept holds
        // back that property on each object that has it.
        if (std::find(kept.begin(), kept.end(), std::string(p.GetName().CStr())) != kept.end())
            continue;
        // The results of the setters are dropped on purpose with (void): a property that refuses a
        // value is not reported here.
        switch (p.GetValueType()) {
        case FbxValueType::Bool: (void)p.SetBool(!p.GetBool()); break;
        case FbxValueType::Integer:
        // 1 becomes 0 and anything else becomes 1, so a value of 5 also ends at 1. This always
        // changes the number and stays at the two lowest values, the ones an enum is most likely
        // to have.
        case FbxValueType::Enum: (void)p.SetInteger(p.GetInteger() == 1 ? 0 : 1); break;
        // The offset is added to the present value instead of replacing it. A property a builder
        // has set to 12.5 ends at 12.5 + v, so the exact numbers in the builders are not what gets
        // written for such properties.
        case FbxValueType::Number: (void)p.SetDouble(p.GetDouble() + v); break;
        // The sum is formed first and narrowed to float once at the end, so only one rounding
        // takes place.
        case FbxValueType::Float: (void)p.SetFloat(float(p.GetDouble() + v)); break;
        case FbxValueType::Vector: {
            FbxDouble3 d = p.GetVector3();
            // The components move by v, 2v and 3v, so that even a vector with equal defaults ends
            // with three different components.
            for (int c = 0; c < 3; ++c)
                d[c] += v * (c + 1);
            (void)p.SetVector3(d);
            break;
        }
        case FbxValueType::Vector4: {
            FbxDouble4 d = p.GetVector4();
            // Same spread as for three components, with 4v on the last one.
            for (int c = 0; c < 4; ++c)
                d[c] += v * (c + 1);
            (void)p.SetVector4(d);
            break;
        }
        // Strings, times, compounds and other types without a case keep their values.
        default: break;
        }
    }
}

// User properties of each kind a file can carry, animatable ones among them.
void AddUserProperties(FbxObject* object)
{
    // One row per property to create. The position in the table also decides the animatable flag
    // and the value, so inserting a row changes both for the rows after it.
    struct Row {
        FbxDataTypeIndex type;
        const char* name;
    } rows[] = {
        {FbxDataTypeIndex::Bool, "uBool"},       {FbxDataTypeIndex::Integer, "uInt"},
        {FbxDataTypeIndex::Number, "uDouble"},   {FbxDataTypeIndex::Float, "uFloat"},
        {FbxDataTypeIndex::KString, "uString"},  {FbxDataTypeIndex::Enum, "uEnum"},
        {FbxDataTypeIndex::Vector, "uVector"},   {FbxDataTypeIndex::Vector4, "uVector4"},
        {FbxDataTypeIndex::Color, "uColor"},     {FbxDataTypeIndex::Time, "uTime"},
        {FbxDataTypeIndex::LongLong, "uLong"},   {FbxDataTypeIndex::Compound, "uCompound"},
        {FbxDataTypeIndex::Distance, "uDistance"},
    };
    // Counts rows from 0. Even rows are flagged animatable, which covers uDouble (2) and uVector
    // (6), the two that BuildAnimation puts curves on.
    int32_t k = 0;
    for (const Row& row : rows) {
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(object, FbxBuiltinDataType(row.type), row.name);
        // A property that cannot be created ends the function for this object; the row name in the
        // message tells which one it was.
        ASSERT_TRUE(p.IsValid()) << row.name;
        (void)p.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
        (void)p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, k % 2 == 0);
        // The counter is raised only here, after the flag above has used it. Row 0 takes
        // Awkward(100) and row 12 takes Awkward(112).
        const double v = Awkward(100 + k++);
        switch (row.type) {
        case FbxDataTypeIndex::Bool: (void)p.SetBool(true); break;
        case FbxDataTypeIndex::Integer: (void)p.SetInteger(-12345); break;
        // The number also gets a lower and an upper limit, with the upper one 10 above the value
        // itself.
        case FbxDataTypeIndex::Number: (void)p.SetDouble(v); (void)p.SetLimits(-1.0, v + 10); break;
        case FbxDataTypeIndex::Float: (void)p.SetFloat(float(v)); break;
        // Quotes and commas belong to the syntax of a text FBX file, so this string comes back
        // whole only if the writer and the reader agree on how to escape it.
        case FbxDataTypeIndex::KString: (void)p.SetString("text with \"quotes\", commas and ~ signs"); break;
        case FbxDataTypeIndex::Enum:
            // The names go in before the value is set, so that index 2 has an entry to point at:
            // counted from 0 it is "third".
            p.AddEnumValue("first");
            p.AddEnumValue("second");
            p.AddEnumValue("third");
            (void)p.SetInteger(2);
            break;
        case FbxDataTypeIndex::Vector: (void)p.SetVector3(FbxDouble3{{v, -v, 2 * v}}); break;
        case FbxDataTypeIndex::Vector4: (void)p.SetVector4(FbxDouble4{{v, -v, 2 * v, 0.5}}); break;
        case FbxDataTypeIndex::Color: (void)p.SetVector3(FbxDouble3{{0.25, v / 2, 0.75}}); break;
        // 46186158000 is the FBX tick count of one second, so this is seven seconds, a number far
        // beyond 32 bits.
        case FbxDataTypeIndex::Time: (void)p.SetTime(FbxTimeValue(int64_t(46186158000) * 7)); break;
        // 1099511627776, whose low 32 bits are all zero: a path that cuts the value to 32 bits
        // would turn it into 0. The cast comes before the shift because an int cannot be shifted
        // by 40.
        case FbxDataTypeIndex::LongLong: (void)p.SetLongLong(int64_t(1) << 40); break;
        case FbxDataTypeIndex::Compound: {
            // The compound has no value of its own to set, so a nested number gives it content.
            // The child is created under p rather than on the object, and it needs its own user
            // flag because the one set above applies to p alone.
            FbxPropertyRef child = FbxPropertyRef::Create(p, FbxBuiltinDataType(FbxDataTypeIndex::Number), "inner");
            (void)child.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
            (void)child.SetDouble(v);
            break;
        }
        // Reached by uDistance, which keeps the value it is created with.
        default: break;
        }
    }
}

// One key of every interpolation and tangent kind, in the curve engine's own terms.
FbxAnimCurve* RichCurve(FbxScene* scene, const char* name, float base)
{
    // Builds six keys half a second apart, from 0 to 2.5 seconds. Each block appends a key and
    // then shapes it by the index it got back.
    FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(scene, name);
    // A reference to the curve's own key store: the calls on k change the curve that is returned.
    KFCurve& k = *curve->GetKFCurve();
    const int64_t second = FbxTimeValue::kTicksPerSecond;
    // Takes seconds and a value relative to base, and returns the index of the new key. Since base
    // is part of each value, curves made with different bases differ in each key.
    auto add = [&](double t, float v) { return k.KeyAppend(int64_t(t * double(second)), base + v); };
    // One third has no exact float form, so a writer that prints too few digits changes it.
    int32_t i = add(0.0, 1.0f / 3.0f);
    // KeySetAll takes time and value once more, so both repeat what add has just stored; other
    // numbers here would move the key. The slopes and the weights all differ from each other,
    // which shows a left and right mix-up.
    k.KeySetAll(i, 0, base + 1.0f / 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.5f, -0.25f,
                KFCURVE_WEIGHTED_ALL, 0.2f, 0.4f, 0.1f, 0.3f);
    k.KeySetVelocityFlags(i, KFCURVE_VELOCITY_ALL, KFCURVE_VELOCITY_ALL);
    i = add(0.5, 2.5f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO);
    i = add(1.0, -1.0f);
    // Also restates time and value, in this case one second and base - 1. The three shape
    // parameters are distinct so that their order is tested.
    k.KeySetTCB(i, second, base - 1.0f, 0.25f, -0.5f, 0.75f);
    i = add(1.5, 3.0f);
    // Multiplying before dividing keeps the time in whole ticks and gives 1.5 seconds, the same
    // place as the append above. The two slopes differ in sign, which only a broken tangent can
    // hold, and the weights stay at their defaults with no weighting flag.
    k.KeySetAll(i, second * 3 / 2, base + 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, -2.0f, 1.5f, 0u,
                kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0.0f, 0.0f);
    i = add(2.0, 0.1f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_LINEAR);
    i = add(2.5, 4.0f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_CONSTANT);
    // Set after the interpolation, as it refines a key that is already constant.
    k.KeySetConstantMode(i, KFCURVE_CONSTANT_NEXT);
    // The two ends get different kinds, and only the front end gets a repetition count, so that
    // exchanged ends are noticed.
    curve->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    curve->SetPreExtrapolationCount(3);
    curve->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    return curve;
}

// A cube of 8 points and 6 quads, with one element of every kind on layer 0 and a second UV set
// and vertex colours on layer 1.
FbxMesh* BuildCube(FbxScene* scene)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "cubeMesh");
    // This function returns a pointer, and gtest's ASSERT macros work only in functions returning
    // void. Checks here are therefore EXPECT, and the code goes on after a failure.
    EXPECT_TRUE(mesh->InitControlPoints(8));
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Some coordinates are
    // replaced by Awkward(i), so the box is skewed: point 5 lies at (Awkward(5), -Awkward(5), 1),
    // while point 2 stays at (-1, 1, -1).
    for (int32_t i = 0; i < 8; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1 ? Awkward(i) : -1, i & 2 ? 1 : -Awkward(i), i & 4 ? 1 : -1, 1), i);
    // Each row goes round one side, and each point appears in three rows. The shared borders give
    // the 12 edges counted below.
    const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (int32_t f = 0; f < 6; ++f) {
        // The first argument runs 0 1 0 1 0 1 over the faces and the third 0 1 2 0 1 2, while the
        // second stays at -1.
        mesh->BeginPolygon(f % 2, -1, f % 3);
        for (int32_t c : faces[f])
            mesh->AddPolygon(c);
        mesh->EndPolygon();
    }
    // Edges are derived from the polygons, so this has to follow the last EndPolygon. The
    // edge-mapped elements further down supply one value for each of them.
    mesh->BuildMeshEdgeArray();
    // 24 is 6 quads of 4 corners, and 12 is half of that because two quads share an edge. A change
    // to the faces has to be carried over here by hand.
    const int32_t counts[] = {0, 8, 24, 6, 12}; // by mapping mode: none, point, polygon vertex, polygon, edge
    // Two calls make layers 0 and 1; both are fetched by index later on.
    mesh->CreateLayer();
    mesh->CreateLayer();
    Layer* layer = mesh->GetLayer(0);
    // Each row says how one element is mapped and stored. The uv flag goes to the creation call
    // and asks for the UV set of a texture channel instead of the channel's texture element.
    struct KindCase {
        int32_t kind;
        bool uv;
        int32_t mapping;   // 1 point, 2 polygon vertex, 3 polygon, 4 edge, 5 all same
        int32_t reference; // 0 direct, 2 index to direct
    } kinds[] = {
        {LayerKind::Normal, false, 2, 0},       {LayerKind::Binormal, false, 2, 0},
        {LayerKind::Tangent, false, 2, 2},      {LayerKind::PolygonGroup, false, 3, 2},
        {LayerKind::VertexColor, false, 2, 2},
        {LayerKind::Smoothing, false, 4, 0},    {LayerKind::VertexCrease, false, 1, 0},
        {LayerKind::EdgeCrease, false, 4, 0},   {LayerKind::Hole, false, 3, 0},
        {LayerKind::Visibility, false, 4, 0},   {LayerKind::Diffuse, true, 2, 2},
        {LayerKind::Emissive, true, 2, 0},
    };
    // Raised once for each element that has a direct array. The polygon group takes no number, so
    // the run goes from 1 for the normals to 11 for the emissive UVs.
    int32_t salt = 0;
    for (const KindCase& k : kinds) {
        LayerElement* e = layer->CreateLayerElementOfType(k.kind, k.uv);
        EXPECT_NE(e, nullptr) << k.kind;
        if (!e)
            continue;
        e->SetName((std::string("set") + std::to_string(k.kind)).c_str());
        e->SetMappingMode(k.mapping);
        e->SetReferenceMode(k.reference);
        // The number of items the mapping addresses: 24 for polygon vertices, 12 for edges. A
        // single value serves when all items are the same.
        const int32_t n = k.mapping == 5 ? 1 : counts[k.mapping];
        if (k.kind == LayerKind::PolygonGroup) {
            // Polygon groups keep only their index array.
            FbxLayerDataArray* index = e->GetIndexArray();
            EXPECT_TRUE(index->Resize(n));
            for (int32_t i = 0; i < n; ++i) {
                // Pairs of polygons share a group: 0 0 1 1 2 2.
                int32_t group = i / 2;
                EXPECT_TRUE(index->SetAt(i, &group, FbxValueType::Integer));
            }
        } else if (k.reference == 0) {
            // Direct reference: one value stored for each mapped item, and no index array.
            FillArray(e->GetDirectArray(), n, ++salt);
        } else {
            // Index to direct: three stored values shared by n indices, so the two arrays differ
            // in length and each has to be carried by itself.
            FillArray(e->GetDirectArray(), 3, ++salt);
            FbxLayerDataArray* index = e->GetIndexArray();
            EXPECT_TRUE(index->Resize(n));
            for (int32_t i = 0; i < n; ++i) {
                // Always 0, 1 or 2, and so inside the direct array. As 7 leaves 1 when divided by
                // 3, the indices cycle through all three values: the tangents, with salt 3, get 0
                // 1 2 0 1 2.
                int32_t at = (i * 7 + salt) % 3;
                EXPECT_TRUE(index->SetAt(i, &at, FbxValueType::Integer));
            }
        }
    }
    // Texture elements carry nothing but their place in the layer.
    LayerElement* texture = layer->CreateLayerElementOfType(LayerKind::Diffuse, false);
    EXPECT_NE(texture, nullptr);
    if (texture)
        texture->SetMappingMode(LayerElement::AllSame);
    // Layer 1 elements are mapped by point, hence 8 values. Salts 40 and 50 lie past the largest
    // Awkward argument used on layer 0, which is 23 + 11 = 34, so the two layers share no
    // arguments.
    LayerElement* second = mesh->GetLayer(1)->CreateLayerElementOfType(LayerKind::UV);
    second->SetName("second");
    second->SetMappingMode(1);
    FillArray(second->GetDirectArray(), 8, 40);
    LayerElement* colours = mesh->GetLayer(1)->CreateLayerElementOfType(LayerKind::VertexColor);
    colours->SetMappingMode(1);
    FillArray(colours->GetDirectArray(), 8, 50);

    // A user data element: one field of each number kind.
    FbxDynArray<FbxPropertyType> types;
    // Runs parallel to types: entry i of both lists describes field i. This order is what makes
    // "count" field 0 and "weight" field 1 in the calls below.
    FbxDynArray<const char*> names;
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Integer));
    names.Add("count");
    types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Number));
    names.Add("weight");
    LayerElementUserData* user = LayerElementUserData::Create(mesh, "extra", 7, types, names);
    EXPECT_NE(user, nullptr);
    if (user) {
        user->SetMappingMode(1);
        EXPECT_EQ(user->ResizeAllDirectArrays(8), 2); // the field count
        for (int32_t i = 0; i < 8; ++i) {
            int32_t count = i * 5;
            double weight = Awkward(i);
            // The value type named here has to match the one the field was created with: integer
            // for field 0, number for field 1.
            EXPECT_TRUE(user->GetFieldArray(0)->SetAt(i, &count, FbxValueType::Integer));
            EXPECT_TRUE(user->GetFieldArray(1)->SetAt(i, &weight, FbxValueType::Number));
        }
        // The element is created on the mesh but becomes part of layer 0 only through this call.
        layer->SetUserDataElement(user);
    }
    return mesh;
}

// Makes a NURBS surface that is closed in U and open in V, without a node, so that BuildGeometry
// can use it both as an attribute and as the base of a trimmed surface.
FbxNurbsSurface* BuildSurface(FbxScene* scene, const char* name)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene, name);
    surface->SetOrder(3, 2);
    EXPECT_TRUE(surface->InitControlPoints(4, FbxNurbsDirection::Closed, 3, FbxNurbsDirection::Open));
    FillPoints(surface, true);
    // The knot counts follow from orders and point counts: open V needs 3 + 2 = 5, and closed U
    // needs one more than the sum, 4 + 3 + 1 = 8. Changing an order or a point count above means
    // changing these too.
    FillKnots(surface->GetUKnotVector(), 8);
    FillKnots(surface->GetVKnotVector(), 5);
    surface->SetStep(5, 6);
    surface->SetFlipNormals(true);
    return surface;
}

// Makes a cubic-free curve of order 3 with five points in the given form. It has no node, so it
// serves both as an attribute and as a trimming edge.
FbxNurbsCurve* BuildCurve(FbxScene* scene, const char* name, int32_t form)
{
    FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene, name);
    EXPECT_TRUE(curve->SetOrder(3));
    const int32_t points = 5;
    EXPECT_TRUE(curve->InitControlPoints(points, form));
    FillPoints(curve, true);
    // The count is asked from the curve because it depends on the form: an open and a periodic
    // curve with the same points have different numbers of knots.
    FillKnots(curve->GetKnotVector(), curve->GetKnotCount());
    return curve;
}

// Adds one object of each further geometry kind, each under its own node. Settings that come in U
// and V pairs are mostly given unequal values, so that a swap of the directions is noticed.
void BuildGeometry(FbxScene* scene)
{
    // Large enough for the binary writer to compress its arrays.
    FbxMesh* grid = FbxMesh::Create(scene, "grid");
    // 40 by 40 makes 1600 points and 39 by 39 = 1521 quads, which is 6084 corner indices.
    constexpr int32_t kSide = 40;
    EXPECT_TRUE(grid->InitControlPoints(kSide * kSide));
    for (int32_t i = 0; i < kSide * kSide; ++i)
        grid->SetControlPointAt(FbxVec4(i % kSide, i / kSide, Awkward(i), 1), i);
    for (int32_t y = 0; y + 1 < kSide; ++y) {
        for (int32_t x = 0; x + 1 < kSide; ++x) {
            grid->BeginPolygon();
            // The corners go round the cell: the first quad is 0, 1, 41, 40. With the last two
            // exchanged the quad would cross itself.
            for (int32_t corner : {0, 1, kSide + 1, kSide})
                grid->AddPolygon(y * kSide + x + corner);
            grid->EndPolygon();
        }
    }
    grid->BuildMeshEdgeArray();
    AddNode(scene, "gridNode", grid);

    FbxNurbs* nurbs = FbxNurbs::Create(scene, "nurbs");
    nurbs->SetOrder(4, 3);
    EXPECT_TRUE(nurbs->InitControlPoints(5, FbxNurbsDirection::Open, 3, FbxNurbsDirection::Periodic));
    FillPoints(nurbs, true);
    // U is open with order 4 and 5 points: 5 + 4 = 9 knots. V is periodic with order 3 and 3
    // points, where the knots run on past both ends: 3 + 2 * 3 - 1 = 8.
    FillKnots(nurbs->GetUKnotVector(), 9);
    FillKnots(nurbs->GetVKnotVector(), 8);
    // Raises one entry, the middle one of the five in U, so that the multiplicities are no longer
    // uniform.
    nurbs->GetUMultiplicityVector()[2] = 3;
    nurbs->SetStep(7, 9);
    AddNode(scene, "nurbsNode", nurbs);

    AddNode(scene, "surfaceNode", BuildSurface(scene, "surface"));

    FbxPatch* patch = FbxPatch::Create(scene, "patch");
    EXPECT_TRUE(patch->InitControlPoints(2, FbxPatch::Bezier, 3, FbxPatch::BSpline));
    FillPoints(patch, false);
    patch->SetStep(3, 4);
    // Closed in U only, and capped at one end only: each pair holds two different flags.
    patch->SetClosed(true, false);
    patch->SetUCapped(false, true);
    AddNode(scene, "patchNode", patch);

    FbxNurbsCurve* curve = BuildCurve(scene, "curve", FbxNurbsCurve::Periodic);
    EXPECT_TRUE(curve->SetDimension(2));
    AddNode(scene, "curveNode", curve);

    FbxTrimNurbsSurface* trim = FbxTrimNurbsSurface::Create(scene, "trim");
    // The underlying surface gets no node of its own and is reached through the trimmed one.
    trim->SetNurbsSurface(BuildSurface(scene, "untrimmed"));
    FbxBoundary* boundary = FbxBoundary::Create(scene, "boundary");
    EXPECT_TRUE(boundary->AddCurve(BuildCurve(scene, "edge", FbxNurbsCurve::Open)));
    // Boundaries belong to the region that is open when they are added, so the call sits between
    // Begin and End. The region's only boundary is its outer loop, the state that
    // PerturbProperties leaves alone under "OuterBoundary".
    trim->BeginTrimRegion();
    EXPECT_TRUE(trim->AddBoundary(boundary));
    trim->EndTrimRegion();
    AddNode(scene, "trimNode", trim);

    FbxLine* line = FbxLine::Create(scene, "line");
    EXPECT_TRUE(line->InitControlPoints(4));
    FillPoints(line, false);
    // Five indices over four points, with point 1 used twice, so the index list cannot be mistaken
    // for the point list.
    for (int32_t index : {0, 1, 2, 3, 1})
        EXPECT_TRUE(line->AddPointIndex(index));
    // End points are positions in the index list, not point numbers: 4 is the last of the five
    // entries, while the points stop at 3. The line falls into the runs 0 1 2 and 3 1.
    EXPECT_TRUE(line->AddEndPoint(2));
    EXPECT_TRUE(line->AddEndPoint(4));
    AddNode(scene, "lineNode", line);
}

// Adds one node for each light, skeleton and marker type listed, then the cameras, a null and a
// level-of-detail group. Names are formed from the enum's number, which gives the "light2" that
// BuildAnimation looks up.
void BuildNodeAttributes(FbxScene* scene)
{
    const int32_t lightTypes[] = {FbxLight::ePoint, FbxLight::eDirectional, FbxLight::eSpot, FbxLight::eArea,
                                  FbxLight::eVolume};
    for (int32_t type : lightTypes) {
        const std::string name = "light" + std::to_string(type);
        FbxLight* light = FbxLight::Create(scene, name.c_str());
        // PerturbProperties skips this property, so each light keeps the type its name carries.
        light->lightType.Set(type);
        light->intensity.Set(Awkward(type) * 100);
        AddNode(scene, (name + "Node").c_str(), light);
    }

    FbxCamera* camera = FbxCamera::Create(scene, "camera");
    camera->SetNearPlane(Awkward(1));
    camera->SetFarPlane(1000 + Awkward(2));
    AddNode(scene, "cameraNode", camera);
    // The eyes are ordinary cameras on child nodes of the rig, and the stereo attribute refers to
    // them as well. Both links are needed to describe the rig: the hierarchy places them, the
    // setters say which is left and which is right.
    FbxNode* rig = AddNode(scene, "rig", FbxCameraStereo::Create(scene, "rigStereo"));
    // The cast holds because the attribute was created as a FbxCameraStereo in the line above.
    auto* stereo = static_cast<FbxCameraStereo*>(rig->GetNodeAttribute());
    FbxCamera* left = FbxCamera::Create(scene, "leftCam");
    FbxCamera* right = FbxCamera::Create(scene, "rightCam");
    AddNode(scene, "leftEye", left, rig);
    AddNode(scene, "rightEye", right, rig);
    EXPECT_TRUE(stereo->SetLeftCamera(left));
    EXPECT_TRUE(stereo->SetRightCamera(right));
    auto* switcher = FbxCameraSwitcher::Create(scene, "switcher");
    AddNode(scene, "Camera Switcher", switcher);
    // The switcher hangs on a node like other attributes and is also registered with the scene's
    // camera settings.
    scene->CameraSettings()->SetCameraSwitcher(switcher);
    // Takes the name of the camera's node, not "camera", the name of the attribute.
    switcher->AddCameraName("cameraNode");

    const int32_t skeletonTypes[] = {FbxSkeleton::eRoot, FbxSkeleton::eLimb, FbxSkeleton::eLimbNode,
                                     FbxSkeleton::eEffector};
    // Null puts the first bone under the root. Each pass then stores its node here, so the four
    // bones form one chain instead of lying side by side.
    FbxNode* parent = nullptr;
    for (int32_t type : skeletonTypes) {
        const std::string name = "bone" + std::to_string(type);
        FbxSkeleton* skeleton = FbxSkeleton::Create(scene, name.c_str());
        skeleton->SetSkeletonType(type);
        parent = AddNode(scene, (name + "Node").c_str(), skeleton, parent);
    }
    const int32_t markerTypes[] = {FbxMarker::eStandard, FbxMarker::eOptical, FbxMarker::eEffectorFK,
                                   FbxMarker::eEffectorIK};
    for (int32_t type : markerTypes) {
        const std::string name = "marker" + std::to_string(type);
        FbxMarker* marker = FbxMarker::Create(scene, name.c_str());
        marker->SetType(type);
        marker->SetIKPull(Awkward(type));
        AddNode(scene, (name + "Node").c_str(), marker);
    }
    AddNode(scene, "nullNode", FbxNull::Create(scene, "null"));
    FbxLODGroup* lod = FbxLODGroup::Create(scene, "lod");
    FbxNode* lodNode = AddNode(scene, "lodNode", lod);
    // The threshold carries a unit with its number, so the unit is initialised before the distance
    // is built from it.
    FbxUnit centimetre;
    centimetre.InitDefault();
    EXPECT_TRUE(lod->AddThreshold(FbxDistance(float(Awkward(4)), centimetre)));
    EXPECT_TRUE(lod->AddDisplayLevel(FbxLODGroup::eShow));
    // Two children are the two levels, and the one threshold above is the distance between them.
    AddNode(scene, "lod0", nullptr, lodNode);
    AddNode(scene, "lod1", nullptr, lodNode);
}

// Two layers animating node, light, camera, blend-shape and user properties with rich curves.
void BuildAnimation(FbxScene* scene)
{
    // Runs last in BuildAllKinds: it needs the named objects of the other builders and the user
    // properties on the cube. The stack, layers and curves made here come after the perturbing
    // pass and so keep exactly these values.
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "take");
    stack->Description.Set(FbxText("a take"));
    // The local span from 0.25 to 2 seconds ends before the last key of RichCurve at 2.5, while
    // the reference span up to 3 covers it.
    stack->LocalStart.Set(FbxTimeValue(FbxTimeValue::kTicksPerSecond / 4));
    stack->LocalStop.Set(FbxTimeValue(FbxTimeValue::kTicksPerSecond * 2));
    stack->ReferenceStop.Set(FbxTimeValue(FbxTimeValue::kTicksPerSecond * 3));
    FbxAnimLayer* base = FbxAnimLayer::Create(scene, "base");
    FbxAnimLayer* over = FbxAnimLayer::Create(scene, "over");
    // Only the upper layer gets a weight, a mute flag and a blend mode, so the two layers can be
    // told apart after reading.
    over->Weight.Set(Awkward(5) * 100);
    over->Mute.Set(true);
    over->BlendMode.Set(1);
    stack->AddMember(base);
    stack->AddMember(over);
    scene->SetCurrentAnimStack(stack);
    // Linear search that returns the first object with the name, so the names in the table below
    // must be unique in the scene. A miss is recorded without ending the test and gives null; the
    // caller skips that row and still reports further missing names.
    auto find = [&](const char* name) -> FbxObject* {
        for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
            if (FbxObject* o = scene->SourceObjectAt(i); o && std::strcmp(o->Name(), name) == 0)
                return o;
        ADD_FAILURE() << "no " << name;
        return nullptr;
    };
    // Names are those of the object that owns the property: the intensity sits on the attribute
    // "light2", not on its node "light2Node".
    struct Animated {
        const char* object;
        const char* property;
    } animated[] = {
        {"cube", "Lcl Translation"}, {"cube", "Lcl Rotation"}, {"cube", "uDouble"}, {"cube", "uVector"},
        {"light2", "Intensity"},     {"camera", "FieldOfView"}, {"smile", "DeformPercent"},
        {"parentC", "Weight"},       {"phong", "DiffuseColor"},
    };
    // Counts channels over both layers, so each channel value, curve name and curve base is used
    // once.
    int32_t n = 0;
    for (FbxAnimLayer* layer : {base, over}) {
        for (const Animated& a : animated) {
            FbxObject* object = find(a.object);
            if (!object)
                continue;
            const FbxPropertyRef property = object->FindProperty(a.property);
            ASSERT_TRUE(property.IsValid()) << a.property;
            (void)property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
            // The second argument asks for the curve node to be made when the property has none on
            // this layer. Both layers are visited, so a property ends with one curve node on each.
            FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
            ASSERT_NE(curveNode, nullptr) << a.object << " " << a.property;
            // With three channels, 0 and 1 get curves and 2 keeps only its value; a node with a
            // single channel gets its curve through the c == 0 case.
            for (int32_t c = 0; c < curveNode->GetChannelCount(); ++c) {
                curveNode->SetChannelValue(c, Awkward(++n));
                // The last channel of a node of several stays without a curve.
                if (c + 1 < curveNode->GetChannelCount() || c == 0) {
                    ASSERT_TRUE(curveNode->ConnectToChannel(
                        RichCurve(scene, ("c" + std::to_string(n)).c_str(), float(n)), c));
                }
            }
        }
    }
}

// A skinned mesh with two clusters, a bind pose, and a blend shape with a whole and a sparse
// target; a vertex-cache deformer on the same mesh.
void BuildDeformers(FbxScene* scene, FbxNode* meshNode, FbxMesh* mesh)
{
    // Two bare nodes act as bones, with the knee under the hip.
    FbxNode* hip = AddNode(scene, "hip");
    FbxNode* knee = AddNode(scene, "knee", nullptr, hip);
    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    skin->SetDeformAccuracy(25.5);
    mesh->AddDeformer(skin);
    int32_t i = 0;
    // The two clusters do not overlap: the hip holds points 0 and 3, the knee points 1 and 4. The
    // first weight of each comes from Awkward and the second is 0.5.
    for (FbxNode* bone : {hip, knee}) {
        FbxCluster* cluster = FbxCluster::Create(scene, (std::string(bone->Name()) + "Cluster").c_str());
        cluster->SetLink(bone);
        cluster->SetLinkMode(FbxCluster::kLinkNormalize);
        cluster->AddControlPointIndex(i, Awkward(i));
        cluster->AddControlPointIndex(i + 3, 0.5);
        FbxAffineMatrix44 m;
        // Element 12 starts the fourth row, which holds the translation in FBX's matrix layout, so
        // this is a shift in x: 1 for the hip and 2 for the knee.
        m.Data()[12] = 1.0 + i;
        cluster->SetTransformMatrix(m);
        cluster->SetTransformLinkMatrix(m);
        // Only the hip's cluster has an associate model, so a cluster with one and a cluster
        // without one are both written.
        if (bone == hip) {
            cluster->SetAssociateModel(meshNode);
            cluster->SetAssociateModelMatrix(m);
        }
        skin->AddCluster(cluster);
        ++i;
    }
    // The mesh node and the hip go into the bind pose, the knee only into the rest pose and with
    // the third argument set, so the two poses differ in kind, members and entry flag.
    FbxPose* bind = FbxPose::Create(scene, "bindPose");
    bind->SetIsBindPose(true);
    FbxMatrix44 identity;
    bind->Add(meshNode, identity);
    bind->Add(hip, identity);
    FbxPose* rest = FbxPose::Create(scene, "restPose");
    rest->SetIsBindPose(false);
    rest->Add(knee, identity, true);

    FbxBlendShape* blend = FbxBlendShape::Create(scene, "blend");
    mesh->AddDeformer(blend);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "smile");
    EXPECT_TRUE(blend->AddBlendShapeChannel(channel));
    channel->deformPercent.Set(30.0);
    FbxShape* whole = FbxShape::Create(scene, "wholeShape");
    EXPECT_TRUE(whole->InitControlPoints(8));
    // Copies the mesh's points and lifts only point 5 by 0.5 in z. The mesh must therefore have
    // its points already, and the shape must have as many as the mesh.
    for (int32_t p = 0; p < 8; ++p)
        whole->SetControlPointAt(mesh->GetControlPointAt(p) + FbxVec4(0, 0, p == 5 ? 0.5 : 0, 0), p);
    // The second argument is the percentage at which a target is fully reached. At 50 this shape
    // lies halfway to the sparse one at 100, and the targets are added in rising order.
    EXPECT_TRUE(channel->AddTargetShape(whole, 50.0));
    FbxShape* sparse = FbxShape::Create(scene, "sparseShape");
    // Holds a single point, and the index added below ties it to point 4 of the mesh. Without that
    // index nothing would say which point it moves.
    EXPECT_TRUE(sparse->InitControlPoints(1));
    sparse->SetControlPointAt(FbxVec4(1, 1, 3, 1), 0);
    sparse->AddControlPointIndex(4);
    EXPECT_TRUE(channel->AddTargetShape(sparse, 100.0));

    FbxVertexCacheDeformer* cacheDeformer = FbxVertexCacheDeformer::Create(scene, "vcd");
    mesh->AddDeformer(cacheDeformer);
    FbxCache* cache = FbxCache::Create(scene, "cache");
    // The cache is linked as a source of the deformer's root property, that is, to the object as a
    // whole.
    cacheDeformer->RootProperty().LinkSource(cache);
}

// Puts one constraint of each kind on a shared target with two source nodes, then builds a
// character with a control set plug and a character pose.
void BuildConstraintsAndCharacters(FbxScene* scene)
{
    FbxNode* target = AddNode(scene, "constrained");
    FbxNode* a = AddNode(scene, "sourceA");
    FbxNode* b = AddNode(scene, "sourceB");
    // BuildAnimation finds this constraint by the name "parentC" and animates its weight.
    auto* parent = FbxConstraintParent::Create(static_cast<FbxObject*>(scene), "parentC");
    EXPECT_TRUE(parent->SetConstrainedObject(target));
    parent->AddConstraintSource(a, 30.0);
    // The offset belongs to a source, so that source has to be added first.
    parent->SetTranslationOffset(a, FbxVec4(1, 2, Awkward(1)));
    auto* aim = FbxConstraintAim::Create(static_cast<FbxObject*>(scene), "aimC");
    EXPECT_TRUE(aim->SetConstrainedObject(target));
    aim->AddConstraintSource(a, 40.0);
    EXPECT_TRUE(aim->SetWorldUpObject(b));
    auto* position = FbxConstraintPosition::Create(static_cast<FbxObject*>(scene), "positionC");
    EXPECT_TRUE(position->SetConstrainedObject(target));
    position->AddConstraintSource(b, 60.0);
    auto* rotation = FbxConstraintRotation::Create(static_cast<FbxObject*>(scene), "rotationC");
    EXPECT_TRUE(rotation->SetConstrainedObject(target));
    // The one source added without a weight, which leaves it to the default argument.
    rotation->AddConstraintSource(a);
    auto* scale = FbxConstraintScale::Create(static_cast<FbxObject*>(scene), "scaleC");
    EXPECT_TRUE(scale->SetConstrainedObject(target));
    scale->AddConstraintSource(b, Awkward(2));
    FbxConstraintCustom::Create(static_cast<FbxObject*>(scene), "customC");
    auto* ik = FbxConstraintSingleChainIK::Create(static_cast<FbxObject*>(scene), "ikC");
    // The two sources serve as start and end of the chain and the shared target as its effector.
    // The first joint is also the pole vector object.
    EXPECT_TRUE(ik->SetFirstJoint(a));
    EXPECT_TRUE(ik->SetEndJoint(b));
    EXPECT_TRUE(ik->SetEffector(target));
    ik->AddPoleVectorObject(a, 25.0);

    FbxNode* hips = AddNode(scene, "heroHips");
    FbxNode* ctrl = AddNode(scene, "heroCtrl");
    auto* plug = FbxControlSetPlug::CreateInContainer(scene, "heroPlug");
    auto* character = FbxCharacter::CreateInContainer(scene, "hero");
    int32_t id = -1;
    // Looks the index up by name instead of fixing a number, so the record below lands on the link
    // called "Hips".
    EXPECT_TRUE(FbxCharacter::GetLinkIdByName("Hips", &id));
    // Only some fields are filled, among them a flag and a length, and the rest keep their initial
    // values.
    CharacterLinkRecord r;
    r.node = hips;
    r.tOffset = FbxVec4(1, 2, 3, 1);
    r.hasRotationSpace = true;
    r.axisLength = Awkward(6);
    EXPECT_TRUE(character->SetLink(id, r));
    // The plug has a property for each body part, and the control node is attached as the source
    // of the one named "Hips".
    EXPECT_TRUE(plug->FindProperty("Hips").LinkSource(ctrl));
    character->SetInput(FbxCharacter::kInputControlSetPlug, plug);

    const int32_t index = scene->AddCharacterPose("stance");
    FbxCharacterPose* pose = scene->CharacterPoseAt(index);
    // Ends the function if the pose is missing, as the steps after it work inside the pose's own
    // scene.
    ASSERT_NE(pose, nullptr);
    // The pose carries a scene of its own, so AddNode places this node under that scene's root and
    // not among the nodes of the main scene.
    FbxNode* poseHips = AddNode(pose->GetPoseScene(), "Hips");
    // A posed bone: before 7300 the pose scene is an FBX 5 record set, where a node without
    // attribute reads back as a null.
    FbxSkeleton* poseBone = FbxSkeleton::Create(static_cast<FbxObject*>(pose->GetPoseScene()), "");
    poseBone->SetSkeletonType(FbxSkeleton::eLimbNode);
    poseHips->SetNodeAttribute(poseBone);
    EXPECT_TRUE(poseHips->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 2, Awkward(7)}}));
    CharacterLinkRecord poseLink;
    poseLink.node = poseHips;
    poseLink.name = "HipsTemplate";
    // The character set here is the pose's own, not "hero", and its link points to the node inside
    // the pose scene.
    EXPECT_TRUE(pose->GetCharacter()->SetLink(0, poseLink));
}

void BuildShading(FbxScene* scene, FbxNode* meshNode)
{
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, "phong");
    phong->DiffuseColor.Set(FbxDouble3{{0.2, Awkward(1), 0.6}});
    phong->ShininessExponent.Set(12.5);
    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(scene, "lambert");
    lambert->DiffuseFactor.Set(Awkward(2));
    // A material of the base class with a shading model that is neither Lambert nor Phong.
    FbxSurfaceMaterial* other = FbxSurfaceMaterial::Create(scene, "other");
    other->ShadingModel.Set(FbxText("unknown"));
    // The order of these calls fixes the index of each material on the node: phong 0, lambert 1,
    // other 2.
    meshNode->AddMaterial(phong);
    meshNode->AddMaterial(lambert);
    meshNode->AddMaterial(other);

    FbxFileTexture* wood = FbxFileTexture::Create(scene, "wood");
    wood->SetFileName("/nowhere/img/wood.png");
    wood->SetRelativeFileName("img/wood.png");
    wood->SetUVTranslation(FbxVec2(0.25, Awkward(3)));
    // A texture acts on a channel by being a source of that material property. The three kinds are
    // spread over three channels: file on diffuse, layered on emissive, procedural on bump.
    phong->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(wood);
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(scene, "layered");
    FbxFileTexture* base = FbxFileTexture::Create(scene, "base");
    base->SetFileName("/nowhere/img/base.png");
    // Linking makes the texture layer 0 of the layered one. The blend mode and alpha below address
    // it by that index and so come after the link.
    layered->RootProperty().LinkSource(base);
    layered->SetTextureBlendMode(0, 3);
    layered->SetTextureAlpha(0, 0.75);
    phong->FindProperty(FbxSurfaceMaterial::kEmissive).LinkSource(layered);
    FbxProceduralTexture* noise = FbxProceduralTexture::Create(scene, "noise");
    noise->Alpha.Set(0.25);
    phong->FindProperty(FbxSurfaceMaterial::kBump).LinkSource(noise);

    FbxImplementation* implementation = FbxImplementation::Create(scene, "impl");
    implementation->ShaderLanguage.Set(FbxText("GLSL"));
    FbxBindingTable* table = implementation->AddNewTable("root", "shader");
    // Leaving here also skips the video and audio objects further down.
    ASSERT_NE(table, nullptr);
    FbxBindingOperator* op = FbxBindingOperator::Create(scene, "op");
    // Fills both ends of one entry; the flag of SetEntryType says whether the type belongs to the
    // source (true) or the destination (false). The lambda returns void, so ASSERT is allowed, but
    // a failure leaves only the lambda.
    auto entry = [](FbxBindingTableBase* t, const char* from, const char* fromType, const char* to, const char* toType) {
        BindingEntry* e = t->AddNewEntry();
        ASSERT_NE(e, nullptr);
        e->SetSourceName(from);
        e->SetEntryType(fromType, true);
        e->SetDestinationName(to);
        e->SetEntryType(toType, false);
    };
    entry(table, "DiffuseColor", kFbxPropertyEntry, "diffuse", kFbxSemanticEntry);
    // The source is the operator's name as a string, so it must match the name given at its
    // creation. Together the entries lead from a constant into the operator and from the operator
    // to the shader.
    entry(table, "op", kFbxOperatorEntry, "uvScale", kFbxSemanticEntry);
    entry(op, "X", kFbxConstantEntry, "x", kFbxUnknownEntry);

    FbxVideo* video = FbxVideo::Create(scene, "clip");
    video->SetFileName("/nowhere/media/clip.avi");
    // A second stack that holds only audio. It is made before the perturbing pass, unlike the
    // stack "take", which BuildAnimation makes the current one.
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "audioTake");
    FbxAudioLayer* audioLayer = FbxAudioLayer::Create(scene, "voices");
    audioLayer->Volume.Set(0.625);
    stack->AddMember(audioLayer);
    // Shares the name "line" with the line geometry, so the scene holds two objects of different
    // classes under one name.
    FbxAudio* audio = FbxAudio::Create(scene, "line");
    audio->SetFileName("/nowhere/media/line.wav");
    audioLayer->AddMember(audio);
}

void BuildGroupsAndMisc(FbxScene* scene, FbxSdkManager* manager)
{
    // Plain nodes that serve as members for the collections below.
    FbxNode* box = AddNode(scene, "box");
    FbxNode* ball = AddNode(scene, "ball");
    // The selection set before the plain collection: "Definitions" takes the template of a type
    // from its first object, and a read creates selection sets first (the writer lists them first).
    auto* set = FbxSelectionSet::Create(static_cast<FbxObject*>(scene), "picked");
    FbxCollection* group = FbxCollection::Create(static_cast<FbxObject*>(scene), "group");
    EXPECT_TRUE(group->AddMember(box));
    auto* selected = FbxSelectionNode::Create(static_cast<FbxObject*>(scene), "selected");
    EXPECT_TRUE(selected->SetSelectionObject(box));
    // Vertices 1 and 5 of the box are the selected parts, next to the object itself.
    selected->vertexIndexArray.Add(1);
    selected->vertexIndexArray.Add(5);
    // The set holds a node directly and another one through a selection node, the two ways a
    // member can be stored.
    EXPECT_TRUE(set->AddMember(ball));
    EXPECT_TRUE(set->AddMember(selected));
    FbxContainer* container = FbxContainer::Create(scene, "container");
    container->ViewName.Set(FbxText("front"));
    FbxGenericNode::Create(scene, "generic");
    FbxObjectMetaData* meta = FbxObjectMetaData::Create(scene, "meta");
    FbxPropertyRef::CreateOnObject(meta, FbxBuiltinDataType(FbxDataTypeIndex::KString), "note").SetString("kept");

    // Made as a read makes it: the scene information's thumbnail is no member of the scene.
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager, "");
    EXPECT_TRUE(thumbnail->SetSize(FbxThumbnail::eSize64x64));
    scene->DocumentInfo()->SetSceneThumbnail(thumbnail);

    FbxSceneReference* reference = FbxSceneReference::Create(scene, "sceneRef");
    reference->ReferenceFilePath.Set(FbxText("/assets/prop.fbx"));
    reference->ReferenceNameSpace.Set(FbxText("prop"));

    FbxMesh* from = FbxMesh::Create(scene, "mapFrom");
    FbxMesh* to = FbxMesh::Create(scene, "mapTo");
    EXPECT_TRUE(from->InitControlPoints(3));
    EXPECT_TRUE(to->InitControlPoints(4));
    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(scene, "map");
    // The direction of the links carries the meaning: the source mesh feeds the map and the map
    // feeds the target mesh.
    EXPECT_TRUE(from->ConnectToDestination(map));
    EXPECT_TRUE(map->ConnectToDestination(to));
    FbxWeightedMapping mapping;
    // The sizes must equal the control point counts of the two meshes, 3 and 4. The pairs 0 to 1
    // and 2 to 3 reach the last index on both sides, and source point 1 stays without a partner.
    EXPECT_TRUE(mapping.Init(3, 4));
    mapping.Add(0, 1, 0.5);
    mapping.Add(2, 3, Awkward(1));
    EXPECT_TRUE(map->SetValues(&mapping));

    // Instances: one of a material of this scene, one of a material of another document.
    FbxSurfaceLambert* source = FbxSurfaceLambert::Create(scene, "instanced");
    source->DiffuseColor.Set(FbxDouble3{{0.5, 0.25, Awkward(2)}});
    // An instance clone stays tied to its source, so it tests values that are inherited instead of
    // stored. The new name keeps the two apart.
    auto* copy = static_cast<FbxSurfaceLambert*>(source->Clone(FbxCloneInstance, scene));
    copy->SetNameAndInitialName("instance");
    // Made on the manager as a document of its own, so the clone below refers to a source outside
    // the scene.
    FbxDocument* library = FbxDocument::Create(manager, "library");
    FbxSurfaceLambert* foreign = FbxSurfaceLambert::Create(library, "foreign");
    foreign->AmbientFactor.Set(Awkward(3));
    auto* foreignCopy = static_cast<FbxSurfaceLambert*>(foreign->Clone(FbxCloneInstance, scene));
    foreignCopy->SetNameAndInitialName("foreignInstance");

    // BuildAllKinds leaves this object out of the perturbing pass, so the settings below are
    // written just as they are set here.
    FbxGlobalSettings* settings = scene->GlobalSettings();
    settings->SetAmbientColor(FbxColor::FromComponents(0.25, 0.5, Awkward(1)));
    settings->SetAxisSystem(FbxAxes(3, -1, 1));
    settings->SetOriginalUpAxis(FbxAxes(-2, 1, 0));
    FbxUnit unit;
    // 2.54 centimetres, one inch. The original unit gets a different scale and multiplier, so a
    // mix-up of current and original shows.
    unit.Init(2.54, 1.0);
    settings->SetSystemUnit(unit);
    unit.Init(Awkward(3), 2.0);
    settings->SetOriginalSystemUnit(unit);
    // Names the camera's node, as the switcher's list does.
    EXPECT_TRUE(settings->SetDefaultCamera("cameraNode"));
    settings->SetTimeMode(14);
    settings->SetCustomFrameRate(Awkward(240));
    settings->SetTimeProtocol(0);
    settings->SetSnapOnFrameMode(2);
    // From one second before zero to 90 seconds after, which tests a negative time and one beyond
    // 32 bits.
    settings->SetTimelineDefaultTimeSpan(FbxTimeValue(-46186158000), FbxTimeValue(46186158000 * 90));
    for (int32_t m = 0; m < 2; ++m) {
        FbxTimeMarker marker;
        // Init comes before the fields, so that it cannot wipe them.
        marker.Init();
        marker.name = m ? "second marker" : "first";
        // Puts the markers at three and four seconds; only the second one loops.
        marker.time = FbxTimeValue(46186158000 * (m + 3));
        marker.loop = m == 1;
        settings->AddTimeMarker(marker);
    }
    // Index 1 is the second marker, so this must follow the loop that adds both.
    EXPECT_TRUE(settings->SetCurrentTimeMarker(1));

    FbxDocumentInfo* info = scene->DocumentInfo();
    info->title = "all kinds";
    info->subject = "a subject";
    info->author = "an author";
    info->keywords = "one, two";
    info->revision = "rev 3";
    // The line break inside the text has to survive in formats that work line by line.
    info->comment = "a comment\nover two lines";
}

// kept: properties that stay at their values, for formats that cannot carry others.
void BuildAllKinds(FbxScene* scene, FbxSdkManager* manager, const std::vector<std::string>& kept = {})
{
    // The cube comes first because the deformers need the mesh and its node, and the shading needs
    // the node.
    FbxMesh* cube = BuildCube(scene);
    FbxNode* cubeNode = AddNode(scene, "cube", cube);
    BuildGeometry(scene);
    BuildNodeAttributes(scene);
    BuildDeformers(scene, cubeNode, cube);
    BuildConstraintsAndCharacters(scene);
    BuildShading(scene, cubeNode);
    BuildGroupsAndMisc(scene, manager);
    // Starts at 0 on each call and runs on over all objects, so the same build gives the same
    // values each time.
    int32_t salt = 0;
    // Visits whatever the scene holds at this point, so an object added by a new builder above is
    // perturbed without further code.
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o != scene->GlobalSettings())
            PerturbProperties(o, salt, kept);
    }
    // Done after the perturbing pass, which would otherwise change these values too: uInt would go
    // from -12345 to 1, and uEnum from 2 to 1.
    for (FbxObject* o : std::initializer_list<FbxObject*>{cubeNode, cube, scene->GlobalSettings()})
        AddUserProperties(o);
    BuildAnimation(scene);
}

// Two textured meshes whose UV sets lie on several layers and channels, with a layered texture
// of two file textures and a texture on another channel: the shading the FBX 6 and FBX 5 layer
// conversions turn into layers and back. The panel's sets are named and made as the UV kind, the
// plate's unnamed and made on the diffuse channel.
inline void BuildTexturedPanel(FbxScene* scene, const char* name, bool named)
{
    // The prefix goes into the names of the mesh, material and textures, so that several panels
    // can share one scene.
    const std::string base(name);
    FbxMesh* mesh = FbxMesh::Create(scene, (base + "Mesh").c_str());
    EXPECT_TRUE(mesh->InitControlPoints(6));
    // Two rows of three points: x is i % 3 and y is i / 3, so point 4 lies at x 1, y 1.
    for (int32_t i = 0; i < 6; ++i)
        mesh->SetControlPointAt(FbxVec4(i % 3, i / 3, Awkward(i), 1), i);
    // Two quads that share the edge between points 1 and 4, which makes 8 polygon vertices.
    for (const auto& quad : {std::array<int32_t, 4>{0, 1, 4, 3}, std::array<int32_t, 4>{1, 2, 5, 4}}) {
        mesh->BeginPolygon();
        for (int32_t c : quad)
            mesh->AddPolygon(c);
        mesh->EndPolygon();
    }
    mesh->CreateLayer();
    mesh->CreateLayer();
    LayerElement* uv = named ? mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::UV)
                             : mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse, true);
    uv->SetName(named ? "UVSet1" : "");
    uv->SetMappingMode(LayerElement::ByPolygonVertex);
    uv->SetReferenceMode(LayerElement::IndexToDirect);
    FillArray(uv->GetDirectArray(), 5, 60);
    // One index per polygon vertex: 2 quads of 4 corners.
    EXPECT_TRUE(uv->GetIndexArray()->Resize(8));
    for (int32_t i = 0; i < 8; ++i) {
        // Gives 0 3 1 4 2 0 3 1, which stays below 5 and uses each of the five stored UVs.
        int32_t at = (i * 3) % 5;
        EXPECT_TRUE(uv->GetIndexArray()->SetAt(i, &at, FbxValueType::Integer));
    }
    // Made on the emissive channel in both variants, and mapped by point, hence 6 values.
    LayerElement* second = mesh->GetLayer(1)->CreateLayerElementOfType(LayerKind::Emissive, true);
    second->SetName(named ? "UVSet2" : "");
    second->SetMappingMode(LayerElement::ByControlPoint);
    FillArray(second->GetDirectArray(), 6, 70);

    FbxNode* node = AddNode(scene, name, mesh);
    FbxSurfacePhong* material = FbxSurfacePhong::Create(scene, (base + "Phong").c_str());
    node->AddMaterial(material);
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(scene, (base + "Layers").c_str());
    // The order of linking makes A layer 0 and B layer 1, so the blend mode set after the loop
    // applies to B.
    for (const char* part : {"A", "B"}) {
        FbxFileTexture* texture = FbxFileTexture::Create(scene, (base + part).c_str());
        // Where the sets are named, a texture finds its UVs by name: the string given to UVSet
        // must equal the one given to the layer element. The unnamed variant leaves only the
        // channel to tell them apart.
        texture->SetFileName(("/nowhere/img/" + base + part + ".png").c_str());
        if (named)
            texture->UVSet.Set(FbxText("UVSet1"));
        layered->RootProperty().LinkSource(texture);
    }
    layered->SetTextureBlendMode(1, 3);
    material->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(layered);
    FbxFileTexture* glow = FbxFileTexture::Create(scene, (base + "Glow").c_str());
    glow->SetFileName(("/nowhere/img/" + base + "Glow.png").c_str());
    if (named)
        glow->UVSet.Set(FbxText("UVSet2"));
    material->FindProperty(FbxSurfaceMaterial::kEmissive).LinkSource(glow);
}

// Twelve keys, one of every interpolation and tangent kind and an off-frame time.
inline FbxAnimCurve* TwelveKeyCurve(FbxScene* scene, const char* name, float base)
{
    // Keys are appended in rising time, half a second apart up to 5 seconds, with one more just
    // after. Unlike RichCurve it sets no extrapolation.
    FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(scene, name);
    KFCurve& k = *curve->GetKFCurve();
    const int64_t second = FbxTimeValue::kTicksPerSecond;
    // Seconds to ticks. It is used both to append a key and to restate its time in KeySetAll and
    // KeySetTCB, so both give the same tick.
    auto at = [&](double t) { return int64_t(t * double(second)); };
    int32_t i = k.KeyAppend(at(0.0), base);
    k.KeySetAll(i, at(0.0), base, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.5f, -0.25f, KFCURVE_WEIGHTED_ALL,
                0.2f, 0.4f, 0.1f, 0.3f);
    k.KeySetVelocityFlags(i, KFCURVE_VELOCITY_ALL, KFCURVE_VELOCITY_ALL);
    i = k.KeyAppend(at(0.5), base + 2.0f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO);
    i = k.KeyAppend(at(1.0), base - 1.0f);
    k.KeySetTCB(i, at(1.0), base - 1.0f, 0.25f, -0.5f, 0.75f);
    i = k.KeyAppend(at(1.5), base + 3.0f);
    k.KeySetAll(i, at(1.5), base + 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, -2.0f, 1.5f, 0u,
                kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0.0f, 0.0f);
    i = k.KeyAppend(at(2.0), base + 1.5f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO_BREAK);
    i = k.KeyAppend(at(2.5), base + 0.5f);
    // The generic flags share one word with the tangent kind and are combined by OR; the flag
    // alone would drop the automatic tangent.
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP);
    i = k.KeyAppend(at(3.0), base + 2.5f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT);
    i = k.KeyAppend(at(3.5), base - 0.5f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP_PROGRESSIVE);
    i = k.KeyAppend(at(4.0), base + 0.25f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_LINEAR);
    i = k.KeyAppend(at(4.5), base + 4.0f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_CONSTANT);
    i = k.KeyAppend(at(5.0), base + 1.0f);
    k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_CONSTANT);
    k.KeySetConstantMode(i, KFCURVE_CONSTANT_NEXT);
    // Only 12345 ticks after the key at 5 seconds, less than a microsecond. If times were rounded
    // to frames, the two keys would fall on the same one.
    i = k.KeyAppend(at(5.0) + 12345, base + 2.0f);
    k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO);
    return curve;
}

// A cube with two UV sets ("uvA" by polygon vertex, index to direct, on layer 0; "uvB" by control
// point, direct, on layer 1), three materials by polygon (0 1 2 0 1 2: two Lamberts and a Phong),
// file textures on the first Lambert's diffuse, bump and transparent channels and on the Phong's
// specular and emissive ones, a layered texture of two layers on the Phong's diffuse channel, a
// skin of three clusters and twelve-key curves on the node's transform and a material colour: the
// richer shading and animation the FBX 5 conversions carry over generations.
inline void BuildRichCube(FbxScene* scene, const char* name)
{
    // Prefix for most object names, so that cubes with different names can share a scene.
    const std::string base(name);
    FbxMesh* mesh = FbxMesh::Create(scene, (base + "Mesh").c_str());
    EXPECT_TRUE(mesh->InitControlPoints(8));
    // The bits of i choose the corner as in BuildCube, but here only the lower z values carry many
    // digits, so the bottom is not flat.
    for (int32_t i = 0; i < 8; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -Awkward(i), 1), i);
    const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int32_t c : face)
            mesh->AddPolygon(c);
        mesh->EndPolygon();
    }
    mesh->CreateLayer();
    mesh->CreateLayer();
    LayerElement* uvA = mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::UV);
    uvA->SetName("uvA");
    uvA->SetMappingMode(LayerElement::ByPolygonVertex);
    uvA->SetReferenceMode(LayerElement::IndexToDirect);
    FillArray(uvA->GetDirectArray(), 4, 80);
    EXPECT_TRUE(uvA->GetIndexArray()->Resize(24));
    for (int32_t i = 0; i < 24; ++i) {
        // Gives 1 0 3 2 for each quad, so each face uses all four stored UVs.
        int32_t at = (i * 3 + 1) % 4;
        EXPECT_TRUE(uvA->GetIndexArray()->SetAt(i, &at, FbxValueType::Integer));
    }
    LayerElement* uvB = mesh->GetLayer(1)->CreateLayerElementOfType(LayerKind::UV);
    uvB->SetName("uvB");
    uvB->SetMappingMode(LayerElement::ByControlPoint);
    uvB->SetReferenceMode(LayerElement::Direct);
    FillArray(uvB->GetDirectArray(), 8, 90);
    auto* materials =
        static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    materials->SetMappingMode(LayerElement::ByPolygon);
    materials->SetReferenceMode(LayerElement::IndexToDirect);
    for (int32_t p = 0; p < 6; ++p) {
        // Polygon p takes material p % 3. The numbers refer to the order of the three AddMaterial
        // calls below, so the two must be changed together.
        const int32_t m = p % 3;
        materials->GetIndexArray()->Add(&m, FbxValueType::Integer);
    }
    FbxNode* node = AddNode(scene, name, mesh);
    FbxSurfaceLambert* first = FbxSurfaceLambert::Create(scene, (base + "Clay").c_str());
    FbxSurfaceLambert* second = FbxSurfaceLambert::Create(scene, (base + "Chalk").c_str());
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, (base + "Gloss").c_str());
    first->DiffuseColor.Set(FbxDouble3{{0.5, Awkward(4), 0.25}});
    second->DiffuseColor.Set(FbxDouble3{{0.125, 0.75, Awkward(5)}});
    phong->ShininessExponent.Set(Awkward(6));
    node->AddMaterial(first);
    node->AddMaterial(second);
    node->AddMaterial(phong);
    // Makes a texture named by its part alone, while the file name also carries the cube's prefix.
    // A null UV set leaves the texture's own default in place.
    auto texture = [&](const char* part, const char* uvSet) {
        FbxFileTexture* t = FbxFileTexture::Create(scene, part);
        t->SetFileName(("/nowhere/img/" + base + part + ".png").c_str());
        if (uvSet)
            t->UVSet.Set(FbxText(uvSet));
        return t;
    };
    first->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(texture("texDiffuse", "uvA"));
    first->FindProperty(FbxSurfaceMaterial::kBump).LinkSource(texture("texBump", "uvB"));
    first->FindProperty(FbxSurfaceMaterial::kTransparentColor).LinkSource(texture("texTransparent", nullptr));
    phong->FindProperty(FbxSurfaceMaterial::kSpecular).LinkSource(texture("texSpecular", "uvB"));
    phong->FindProperty(FbxSurfaceMaterial::kEmissive).LinkSource(texture("texEmissive", nullptr));
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(scene, (base + "Layers").c_str());
    // Linked first and therefore layer 0; the top texture is layer 1. The blend modes and alphas
    // below rely on this order.
    layered->RootProperty().LinkSource(texture("layerBase", "uvA"));
    layered->RootProperty().LinkSource(texture("layerTop", "uvA"));
    layered->SetTextureBlendMode(0, 0);
    layered->SetTextureBlendMode(1, 3);
    layered->SetTextureAlpha(0, 1.0);
    layered->SetTextureAlpha(1, 0.625);
    phong->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(layered);

    FbxSkin* skin = FbxSkin::Create(scene, (base + "Skin").c_str());
    mesh->AddDeformer(skin);
    // Each bone becomes the parent of the next, so the three form a chain with the first under the
    // root.
    FbxNode* parent = nullptr;
    for (int32_t b = 0; b < 3; ++b) {
        FbxNode* bone = AddNode(scene, (base + "Bone" + std::to_string(b)).c_str(), nullptr, parent);
        bone->lclTranslation.Set(FbxDouble3{{0.0, 1.0 + b, 0.0}});
        FbxCluster* cluster = FbxCluster::Create(scene, (base + "Cluster" + std::to_string(b)).c_str());
        cluster->SetLink(bone);
        cluster->SetLinkMode(FbxCluster::kLinkNormalize);
        // Every third point from b: bone 0 gets 0 3 6, bone 1 gets 1 4 7, bone 2 gets 2 5. Each of
        // the eight points thus lies in exactly one cluster, with weights of 0.25, 0.5 and 0.75 by
        // bone.
        for (int32_t p = b; p < 8; p += 3)
            cluster->AddControlPointIndex(p, 0.25 + 0.25 * b);
        FbxAffineMatrix44 m;
        // Element 13 is the y translation in FBX's matrix layout.
        m.Data()[13] = 1.0 + b;
        cluster->SetTransformMatrix(FbxAffineMatrix44());
        cluster->SetTransformLinkMatrix(m);
        skin->AddCluster(cluster);
        parent = bone;
    }

    FbxAnimStack* stack = FbxAnimStack::Create(scene, (base + "Take").c_str());
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, (base + "Base").c_str());
    stack->AddMember(layer);
    // Raised before each use, so the four properties with three channels each get curve bases from
    // 1 to 12.
    float salt = 0.0f;
    for (FbxPropertyRef property : {node->lclTranslation.Ref(), node->lclRotation.Ref(), node->lclScaling.Ref(),
                                    first->FindProperty(FbxSurfaceMaterial::kDiffuse)}) {
        (void)property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        // A property without a curve node is passed over, since the loop condition tests the
        // pointer first.
        for (int32_t c = 0; curveNode && c < 3; ++c) {
            // The suffix is X, Y or Z. The cast is needed because 'X' + c is an int, which cannot
            // be appended to a string with +.
            const std::string curveName = base + property.GetNameCStr() + char('X' + c);
            curveNode->ConnectToChannel(TwelveKeyCurve(scene, curveName.c_str(), salt += 1.0f), c);
        }
    }
}

} // namespace allkinds
