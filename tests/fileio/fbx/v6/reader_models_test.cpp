// FBX 6 model and node-attribute records in forms our writer does not produce: older layouts,
// attributes shared by name, unknown sub-types, layered textures with and without blend modes,
// and hostile values.

#include "fileio/fbx/v6/reader_snippet.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"
#include "scene/shading/layered_texture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One record of an "Objects" section, written out by Read as type: "name", "subType" { block }.
struct Rec {
    // The three pointers are borrowed, so a name built in a std::string must live until Read
    // returns.
    const char* type;
    const char* name;
    const char* subType;
    // Field lines with their own tabs and no final newline; Read adds the newline and the closing
    // brace.
    std::string block;
};

// Fixture that goes through ReadObjects, the way a whole section is read, and then looks up the
// results by qualified name. Tests describe records as Rec values and need not write the section
// around them.
class Fbx6ModelsReadTest : public Fbx6SnippetTest {
protected:
    // Reads an "Objects" section of the records into the scene.
    bool Read(const std::vector<Rec>& records)
    {
        std::string body = "Objects:  {\n";
        FbxDynArray<FbxText> types;
        for (const Rec& r : records) {
            body += std::string("\t") + r.type + ": \"" + r.name + "\", \"" + r.subType + "\" {\n" + r.block + "\n\t}\n";
            // A type is added per record, so it appears in the list as often as it is used.
            types.Add(FbxText(r.type));
        }
        if (!Open(body + "}\n"))
            return false;
        ExternalReferenceList none;
        return reader_->ReadObjects(scene_, types, none);
    }

    FbxObject* Find(const char* qualifiedName) { return reader_->FindObjectByName(qualifiedName); }

    // Null has three causes: no such object, an object that is not a node, or a node without
    // attributes. A test that expects no attribute has to check Find as well to tell them apart.
    FbxNodeAttribute* AttributeOf(const char* qualifiedName)
    {
        FbxObject* o = Find(qualifiedName);
        if (!o || !o->Is<FbxNode>())
            return nullptr;
        auto* node = static_cast<FbxNode*>(o);
        return node->GetNodeAttributeCount() > 0 ? node->GetNodeAttribute() : nullptr;
    }
};

FbxDouble3 Vector(FbxObject* o, const char* name)
{
    return o->FindProperty(name).GetVector3();
}

} // namespace

// The node's own fields: version, shading letter, culling text, target rotations.
TEST_F(Fbx6ModelsReadTest, ModelFields)
{
    // The letters W, F, Y, T and U give shading 1 to 5 and another letter gives 0. Culling names
    // must match in case, so "cullingoncw" gives 0. The node counts as legacy with version 231 and
    // also with no version at all, but not with 232.
    struct Case {
        const char* block;
        int32_t shading;
        int32_t culling;
        bool legacy;
    } cases[] = {
        {"\t\tVersion: 232\n\t\tShading: W\n\t\tCulling: \"CullingOnCCW\"", 1, 1, false},
        {"\t\tVersion: 231\n\t\tShading: F\n\t\tCulling: \"CullingOnCW\"", 2, 2, true},
        {"\t\tShading: Y", 3, 0, true},
        {"\t\tVersion: 232\n\t\tShading: T\n\t\tCulling: \"cullingoncw\"", 4, 0, false},
        {"\t\tVersion: 232\n\t\tShading: U", 5, 0, false},
        {"\t\tVersion: 232\n\t\tShading: Q", 0, 0, false},
    };
    // The reader keeps its name map across reads: every case has a name of its own.
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // Held in a variable because the record borrows its characters during the read.
        const std::string name = "Model::N" + std::to_string(n++);
        ASSERT_TRUE(Read({{"Model", name.c_str(), "Null",
                           std::string(c.block) + "\n\t\tPostTargetRotation: 1,2,3\n\t\tUpTargetRotation: 4,5,6"}}));
        FbxObject* o = Find(name.c_str());
        ASSERT_NE(o, nullptr);
        auto* node = static_cast<FbxNode*>(o);
        EXPECT_EQ(node->GetShadingMode(), c.shading);
        EXPECT_EQ(node->cullingMode, c.culling);
        EXPECT_EQ(node->legacyVersion, c.legacy);
        // The two rotations have different values, 1,2,3 and 4,5,6, so mixing them up would show
        // in either check.
        EXPECT_EQ(node->GetPostTargetRotation()[2], 3.0);
        EXPECT_EQ(node->GetUpTargetRotation()[0], 4.0);
    }
}

// Each sub-type makes its class and reads its own records; sub-types written as records of
// their own make no attribute inside a model.
TEST_F(Fbx6ModelsReadTest, AttributesBySubType)
{
    // The records are read in one pass, so one sub-type must not disturb the next. Old and new
    // layouts of the same kind stand side by side.
    ASSERT_TRUE(Read({
        {"Model", "Model::Limb", "Limb", "\t\tLimbLength: 0.5\n\t\tProperties:  {\n\t\t\tSize: 12\n\t\t\tColor: 0.25,0.5,0.75\n\t\t}"},
        // Older limb nodes: a bare "Size" in hundredths.
        {"Model", "Model::OldLimbNode", "LimbNode", "\t\tSize: 0.25"},
        {"Model", "Model::Dot", "IKEffector", "\t\tIKReachTranslation: 40\n\t\tIKReachRotation: 60"},
        // Older markers: the colour in channel defaults.
        {"Model", "Model::OldDot", "Marker",
         "\t\tChannel: \"Color\" {\n\t\t\tChannel: \"X\" {\n\t\t\t\tDefault: 0.5\n\t\t\t}\n"
         "\t\t\tChannel: \"Z\" {\n\t\t\t\tDefault: 0.25\n\t\t\t}\n\t\t}"},
        {"Model", "Model::NewLamp", "Light",
         "\t\tLightTypeVersion: 202\n\t\tColor: 1,0.5,0\n\t\tIntensity: 80\n\t\tConeAngle: 35\n\t\tLightType: 2\n"
         "\t\tCastLight: 0"},
        // Before version 202 the light's values are its properties, not these records.
        {"Model", "Model::OldLamp", "Light", "\t\tLightTypeVersion: 201\n\t\tIntensity: 80\n\t\tConeAngle: 35"},
        {"Model", "Model::Lens", "Camera", "\t\tPosition: 1,2,3\n\t\tLookAt: 4,5,6\n\t\tCameraOrthoZoom: 3"},
        {"Model", "Model::Curve", "NurbsCurve", ""},
    }));
    struct Case {
        const char* model;
        const FbxClassId* classId; // null: no attribute
    } cases[] = {
        {"Model::Limb", &FbxSkeleton::ClassId},   {"Model::OldLimbNode", &FbxSkeleton::ClassId},
        {"Model::Dot", &FbxMarker::ClassId},      {"Model::OldDot", &FbxMarker::ClassId},
        {"Model::NewLamp", &FbxLight::ClassId},   {"Model::OldLamp", &FbxLight::ClassId},
        {"Model::Lens", &FbxCamera::ClassId},     {"Model::Curve", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Checked first because AttributeOf also gives null for a missing node, which would make
        // the "Curve" row pass for the wrong reason.
        ASSERT_NE(Find(c.model), nullptr);
        FbxNodeAttribute* a = AttributeOf(c.model);
        if (!c.classId) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        // Class identity is compared through the class records, so an attribute of a derived class
        // would not pass.
        EXPECT_EQ(a->RuntimeClassId().GetRecord(), c.classId->GetRecord());
    }
    // The casts from here on rely on the loop above, which ends the test if an expected attribute
    // is missing.
    auto* limb = static_cast<FbxSkeleton*>(AttributeOf("Model::Limb"));
    // Both limb sub-types make a skeleton and differ in its type: 1 for "Limb", 2 for "LimbNode".
    EXPECT_EQ(limb->GetSkeletonType(), 1);
    EXPECT_EQ(limb->FindProperty("LimbLength").GetDouble(), 0.5);
    EXPECT_EQ(limb->FindProperty("Size").GetDouble(), 12.0);
    EXPECT_EQ(Vector(limb, "Color")[1], 0.5);
    auto* oldLimb = static_cast<FbxSkeleton*>(AttributeOf("Model::OldLimbNode"));
    EXPECT_EQ(oldLimb->GetSkeletonType(), 2);
    // The bare value is scaled by 100: 0.25 * 100 = 25. The "Size" of 12 inside the property block
    // above is taken as it is.
    EXPECT_EQ(oldLimb->FindProperty("Size").GetDouble(), 25.0);

    auto* dot = static_cast<FbxMarker*>(AttributeOf("Model::Dot"));
    EXPECT_EQ(dot->GetType(), 3);
    // The record "IKReachTranslation" ends up in a property whose name has spaces. The check is
    // that the property exists, not what it holds.
    EXPECT_TRUE(dot->FindProperty("IK Reach Translation").IsValid());
    EXPECT_TRUE(dot->FindProperty("IK Reach Rotation").IsValid());
    FbxNodeAttribute* oldDot = AttributeOf("Model::OldDot");
    // The record has channels X and Z but no Y, so Y must keep the class default, read here from
    // an untouched marker.
    const FbxDouble3 defaultColor = FbxMarker::Create(manager_, "Fresh")->FindProperty("Color").GetVector3();
    const FbxDouble3 color = Vector(oldDot, "Color");
    EXPECT_EQ(color[0], 0.5);
    EXPECT_EQ(color[1], defaultColor[1]);
    EXPECT_EQ(color[2], 0.25);

    FbxNodeAttribute* newLamp = AttributeOf("Model::NewLamp");
    EXPECT_EQ(newLamp->FindProperty("Intensity").GetDouble(), 80.0);
    // Some fields change name on the way: "ConeAngle" fills "OuterAngle" and "CastLight" fills
    // "CastLightOnObject".
    EXPECT_EQ(newLamp->FindProperty("OuterAngle").GetDouble(), 35.0);
    EXPECT_EQ(Vector(newLamp, "Color")[1], 0.5);
    EXPECT_EQ(newLamp->FindProperty("LightType").GetInteger(), 2);
    EXPECT_FALSE(newLamp->FindProperty("CastLightOnObject").GetBool());
    FbxNodeAttribute* oldLamp = AttributeOf("Model::OldLamp");
    FbxLight* fresh = FbxLight::Create(manager_, "FreshLamp");
    // Compared with a new light: the 80 and 35 written in the version 201 record must not arrive.
    EXPECT_EQ(oldLamp->FindProperty("Intensity").GetDouble(), fresh->FindProperty("Intensity").GetDouble());
    EXPECT_EQ(oldLamp->FindProperty("OuterAngle").GetDouble(), fresh->FindProperty("OuterAngle").GetDouble());

    FbxNodeAttribute* lens = AttributeOf("Model::Lens");
    EXPECT_EQ(Vector(lens, "Position")[2], 3.0);
    // "LookAt" fills "InterestPosition", and "CameraOrthoZoom" fills "OrthoZoom".
    EXPECT_EQ(Vector(lens, "InterestPosition")[0], 4.0);
    EXPECT_EQ(lens->FindProperty("OrthoZoom").GetDouble(), 3.0);
    // Absent records take their fixed defaults.
    EXPECT_EQ(Vector(lens, "AudioColor")[1], 1.0);
    EXPECT_TRUE(lens->FindProperty("ShowInfoOnMoving").GetBool());
}

// A model naming an attribute that is already read shares it; a name that is taken by another
// kind of object attaches nothing; a referenced name with no reference entry makes its own.
TEST_F(Fbx6ModelsReadTest, AttributesFoundByName)
{
    // Order matters here: the first model creates the attribute, and the second can share it
    // because it is already known by name when its own record is read.
    ASSERT_TRUE(Read({
        {"Model", "Model::First", "Null", "\t\tNodeAttributeName: \"NodeAttribute::Shared\""},
        {"Model", "Model::Second", "Null", "\t\tNodeAttributeName: \"NodeAttribute::Shared\""},
        {"Model", "Model::Third", "Null", "\t\tNodeAttributeName: \"Model::First\""},
        {"Model", "Model::Fourth", "Null",
         "\t\tNodeAttributeName: \"NodeAttribute::Far\"\n\t\tNodeAttributeRefTo: \"Reference_9\""},
    }));
    FbxNodeAttribute* shared = AttributeOf("Model::First");
    ASSERT_NE(shared, nullptr);
    // The object has the short name, while the lookup below still needs the "NodeAttribute::"
    // prefix.
    EXPECT_STREQ(shared->Name(), "Shared");
    EXPECT_EQ(Find("NodeAttribute::Shared"), shared);
    // The same pointer, not an equal copy, so a change made through one node is seen by the other.
    EXPECT_EQ(AttributeOf("Model::Second"), shared);
    // "Model::First" is a node and not an attribute, so there is nothing to attach and no new
    // attribute is made.
    EXPECT_EQ(AttributeOf("Model::Third"), nullptr);
    FbxNodeAttribute* far = AttributeOf("Model::Fourth");
    ASSERT_NE(far, nullptr);
    // The reference leads nowhere, so the model gets an attribute of its own under the name it
    // asked for.
    EXPECT_NE(far, shared);
    EXPECT_STREQ(far->Name(), "Far");
}

// The layer count is the number of "BlendModes" values; without the record there are no layers,
// whatever record was read before. Unknown modes become normal blending.
TEST_F(Fbx6ModelsReadTest, LayeredTextureBlendModes)
{
    struct Case {
        const char* block;
        // Serves as both the expected modes and, by its length, the expected layer count. In the
        // first row 3 and 30 are kept, while 31 and -2 lie outside the known range and become 5.
        // The five values of "Other" must not turn into five layers.
        std::vector<int32_t> modes;
    } cases[] = {
        {"\t\tVersion: 100\n\t\tBlendModes: 3,30,31,-2", {3, 30, 5, 5}},
        {"\t\tVersion: 100\n\t\tOther: 1,2,3,4,5", {}},
        {"\t\tBlendModes: ", {}},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const std::string name = "LayeredTexture::T" + std::to_string(n++);
        // A record without a property block makes no texture.
        ASSERT_TRUE(Read({{"LayeredTexture", name.c_str(), "", std::string(c.block) + "\n\t\tProperties60:  {\n\t\t}"}}));
        FbxObject* o = Find(name.c_str());
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->Is<FbxLayeredTexture>());
        auto* texture = static_cast<FbxLayeredTexture*>(o);
        // Stops the test on a mismatch, before the loop asks for layers that may not exist.
        ASSERT_EQ(texture->GetLayerCount(), static_cast<int32_t>(c.modes.size()));
        for (size_t i = 0; i < c.modes.size(); ++i) {
            // Both start at values no row expects, so a getter that answers true without writing
            // its output is caught.
            int32_t mode = -1;
            double alpha = 0;
            ASSERT_TRUE(texture->GetTextureBlendMode(static_cast<int32_t>(i), mode));
            ASSERT_TRUE(texture->GetTextureAlpha(static_cast<int32_t>(i), alpha));
            EXPECT_EQ(mode, c.modes[i]) << i;
            // The record gives no alpha, so a layer must start fully opaque.
            EXPECT_EQ(alpha, 1.0);
        }
    }
}

// The function is static, so no reader or file is needed.
TEST(Fbx6ModelsNames, ProducerCameraShortName)
{
    // The prefix goes only when the whole name is a known one, compared with regard to case:
    // "Producer Topper" and "producer top" come back unchanged. So do a name without the prefix
    // and the bare prefix.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Model::Producer Perspective", "Producer Perspective"},
        {"Model::Producer Bottom", "Producer Bottom"},
        {"Model::Camera Switcher", "Camera Switcher"},
        {"Model::producer top", "Model::producer top"},
        {"Model::Producer Topper", "Model::Producer Topper"},
        {"Producer Top", "Producer Top"},
        {"Model::", "Model::"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Fbx6FileReader::ProducerCameraShortName(c.in), c.out) << c.in;
}

// Records of the wrong shape: values missing or of another kind, blocks where values belong.
TEST_F(Fbx6ModelsReadTest, HostileRecordsEndCleanly)
{
    // Each block spoils the fields of one kind of model, such as limbs, markers, lights or
    // cameras, but the loops below feed it to the other sub-types too.
    const char* blocks[] = {
        "\t\tShading: \n\t\tCulling: 5\n\t\tPostTargetRotation: 1",
        "\t\tLimbLength: \n\t\tProperties: 3",
        "\t\tProperties:  {\n\t\t\tColor: 1\n\t\t\tSize: \"x\"\n\t\t}",
        "\t\tChannel: \"Color\" {\n\t\t\tChannel: \"X\"\n\t\t}\n\t\tChannel: 7",
        "\t\tNodeAttributeName: 5\n\t\tNodeAttributeRefTo: ",
        "\t\tLightTypeVersion: 900\n\t\tColor: \n\t\tConeAngle: \"wide\"",
        "\t\tPosition: 1,2\n\t\tUp: \n\t\tAudioColor: \"green\"",
    };
    int32_t n = 0;
    // Seven sub-types by seven blocks make 49 reads, named H0 to H48. The counter runs on across
    // both loops because a name used twice would find the earlier node.
    for (const char* subType : {"Null", "Limb", "LimbNode", "Marker", "Light", "Camera", "CameraSwitcher"}) {
        for (const char* block : blocks) {
            SCOPED_TRACE(std::string(subType) + ": " + block);
            const std::string name = "Model::H" + std::to_string(n++);
            // Bad values must not fail the read or lose the node. What the spoiled fields end up
            // holding is left open.
            ASSERT_TRUE(Read({{"Model", name.c_str(), subType, block}}));
            EXPECT_NE(Find(name.c_str()), nullptr);
        }
    }
}
