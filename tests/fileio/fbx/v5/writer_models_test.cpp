// What the FBX 5 writer puts inside a "Model" record: the node's fields, "Limits", look-at
// fields, the records of each attribute kind, channels, animated-property lists and user
// properties. Expected values are typed out by hand.

#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "object/color.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/camera.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_phong.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/limits_utility.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The node goes straight under the root, so the models come out in the file in the order the test
// creates them. Leaving the attribute out is a case of its own: such a node is written in the null
// form.
FbxNode* AddNode(FbxScene* scene, const char* name, FbxNodeAttribute* attribute = nullptr)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    scene->RootNode()->AddChild(node);
    if (attribute)
        node->SetNodeAttribute(attribute);
    return node;
}

using Names = std::vector<std::string>;

// The "name=values" records directly inside the model's block, from the dump.
Names ModelRecords(const Dump& dump, const std::string& model)
{
    // The i-th value of "Model" belongs to the i-th "Model" block, so the index of the name also
    // selects the block whose children are returned. The first match wins, so a test should give
    // each of its nodes its own name.
    const std::vector<std::string> models = ValuesAt(dump, "Model");
    for (size_t i = 0; i < models.size(); ++i) {
        if (models[i] == model)
            return ChildrenOf(dump, "Model", int(i));
    }
    // A model that is not in the dump gives an empty list, for which Has and HasName both answer
    // false.
    return {};
}

// Returns the children of one sub-block of a named model. ChildrenOf counts blocks by path over
// the whole dump, so the model's name has to be turned into a position among all "Model/<record>"
// blocks first. For "Limits" of the third of three models that each hold one, two are counted
// before it and block 2 is read.
Names Below(const Dump& dump, const std::string& model, const std::string& record)
{
    const std::vector<std::string> models = ValuesAt(dump, "Model");
    for (size_t i = 0; i < models.size(); ++i) {
        if (models[i] != model)
            continue;
        // The n-th "Model/<record>" belongs to the n-th model holding one: count earlier ones.
        int before = 0;
        for (size_t j = 0; j < i; ++j) {
            // Adds one for each matching child, so a model with several such records moves the
            // position by that many. The compared prefix includes the "=", which keeps "Type" from
            // also counting "TypeFlags".
            for (const std::string& child : ChildrenOf(dump, "Model", int(j)))
                before += child.compare(0, record.size() + 1, record + "=") == 0;
        }
        // The model must hold the record itself. The position is counted from the earlier models
        // alone, so without one it would point at the block of a later model.
        return ChildrenOf(dump, "Model/" + record, before);
    }
    return {};
}

// Matches the whole "name=values" text, so both the name and the printed value must agree. The
// position in the list does not matter.
bool Has(const Names& names, const std::string& entry)
{
    for (const std::string& n : names)
        if (n == entry)
            return true;
    return false;
}

// Matches the name alone, whatever the value is. Tests use it to show that a field was left out
// altogether, and the "=" in the prefix stops a longer name from matching.
bool HasName(const Names& names, const std::string& name)
{
    for (const std::string& n : names)
        if (n.compare(0, name.size() + 1, name + "=") == 0)
            return true;
    return false;
}

TEST(Fbx5WriterModels, HeaderFieldsInOrder)
{
    Fbx5WriterEnv env;
    FbxNode* hidden = AddNode(env.scene, "Hidden");
    hidden->SetVisibility(false);
    // Mode 2 is expected as "Shading=F", while mode 0 on the other node is expected to leave no
    // "Shading" record at all.
    hidden->SetShadingMode(2);
    hidden->cullingMode = FbxNode::kCullingOnCW;
    FbxNode* shown = AddNode(env.scene, "Shown");
    shown->SetShadingMode(0);
    shown->cullingMode = FbxNode::kCullingOnCCW;

    const std::string text = env.Write();
    // Compares the names in the written text as one ordered list, so a moved, added or missing
    // field fails here. The checks on the dump below look at values and ignore order.
    EXPECT_EQ(AsciiChildren(text, "Model: \"Model::Hidden\""),
              (Names{"Version", "MultiLayer", "MultiTake", "Hidden", "Shading", "Culling", "Limits",
                     // Transform and Visibility, then a null's Color, Size and Look: a node
                     // without attribute reads back with a null.
                     "AnimatedProperty", "Animated", "Type", "TypeFlags", "Properties", "Channel", "Channel",
                     "Channel", "Channel", "Channel"}));
    const Dump dump = ReadFbx5(text).records;
    const Names h = ModelRecords(dump, "Model::Hidden");
    for (const char* entry : {"Version=194", "MultiLayer=0", "MultiTake=0", "Hidden=True", "Shading=F",
                              "Culling=CullingOnCW", "Type=Null", "TypeFlags=Null"})
        EXPECT_TRUE(Has(h, entry)) << entry;
    const Names s = ModelRecords(dump, "Model::Shown");
    // A visible node with shading mode 0 has neither field. "Hidden" is therefore not written as
    // False, and a reader has to take its absence as visible.
    EXPECT_FALSE(HasName(s, "Hidden"));
    EXPECT_FALSE(HasName(s, "Shading"));
    EXPECT_TRUE(Has(s, "Culling=CullingOnCCW"));
    // A node without attribute: the null form with size 100.
    EXPECT_EQ(Below(dump, "Model::Shown", "Properties"), (Names{"Version=100", "Size=100"}));
}

TEST(Fbx5WriterModels, Limits)
{
    Fbx5WriterEnv env;
    AddNode(env.scene, "Free");
    FbxNode* limited = AddNode(env.scene, "Limited");
    {
        LimitsUtility limits(limited);
        limits.SetAuto(LimitsUtility::kScaling, false);
        limits.SetEnable(LimitsUtility::kScaling, true);
        // Minimum and maximum are chosen so that some components are 1 and others are not. With
        // scaling, a component of 1 is left out of the expected records, so just Z of the minimum
        // (2) and X of the maximum (3) remain.
        limits.SetMin(LimitsUtility::kScaling, FbxVec4(1, 1, 2));
        limits.SetMax(LimitsUtility::kScaling, FbxVec4(3, 1, 1));
    }
    FbxNode* rotated = AddNode(env.scene, "Rotated");
    {
        LimitsUtility limits(rotated);
        limits.SetAuto(LimitsUtility::kRotation, false);
        // Pre-rotation, post-rotation and rotation order have no records under their own names
        // here. They are expected inside "Limits", which is why this node sets them together with
        // its rotation limits.
        rotated->SetPreRotation(FbxNode::kSourcePivot, FbxVec4(0, 45, 0));
        rotated->SetPostRotation(FbxNode::kSourcePivot, FbxVec4(0, 0, -5));
        rotated->SetRotationOrder(FbxNode::kSourcePivot, 6);
        limits.SetMin(LimitsUtility::kRotation, FbxVec4(-10, 0, 0));
        limits.SetMax(LimitsUtility::kRotation, FbxVec4(0, 0, 0));
    }
    const Dump dump = env.WriteAndRead().records;
    // While a group is still automatic, its Auto flag is its whole output: no enable flag,
    // default, minimum or maximum follows.
    EXPECT_EQ(Below(dump, "Model::Free", "Limits"), (Names{"TAuto=1", "RAuto=1", "SAuto=1"}));
    // SAuto is 0 because automatic scaling was turned off, and that brings in the other S fields.
    // The 2 set as the Z minimum shows up as both SZDefault and SZMin.
    EXPECT_EQ(Below(dump, "Model::Limited", "Limits"),
              (Names{"TAuto=1", "RAuto=1", "SAuto=0", "SEnable=1", "SZDefault=2", "SZMin=2", "SXMax=3"}));
    // The pre-rotation Y of 45 becomes RYDefault and the post-rotation Z of -5 becomes RZAxis.
    // Rotation order 6 is not written as a 6 but gives RType=0 with RClampType=1. For rotation the
    // omitted value is 0, so of both limits just RXMin=-10 is left. REnable is 0 since the limits
    // were set but not enabled.
    EXPECT_EQ(Below(dump, "Model::Rotated", "Limits"),
              (Names{"TAuto=1", "RAuto=0", "SAuto=1", "REnable=0", "RYDefault=45", "RXMin=-10", "RType=0",
                     "RClampType=1", "RZAxis=-5"}));
}

TEST(Fbx5WriterModels, LookAtAndUpVector)
{
    Fbx5WriterEnv env;
    FbxNode* target = AddNode(env.scene, "Target");
    FbxNode* up = AddNode(env.scene, "Up");
    FbxNode* aiming = AddNode(env.scene, "Aiming", FbxCamera::Create(static_cast<FbxObject*>(env.scene), "Cam"));
    ASSERT_TRUE(aiming->SetLookAtNode(target));
    ASSERT_TRUE(aiming->SetUpVectorNode(up));
    // The post-target rotation is set and the up-target rotation is left alone, so one node covers
    // both the written and the omitted vector.
    aiming->SetPostTargetRotation(FbxVec4(0, 90, 0));
    FbxNode* plain = AddNode(env.scene, "Plain");
    // Both rotations are non-zero here, but the node has no look-at and no up-vector node. They
    // are expected to be missing, which shows that the vectors depend on the linked nodes and not
    // just on their own values.
    plain->SetPostTargetRotation(FbxVec4(1, 2, 3));
    plain->SetUpTargetRotation(FbxVec4(4, 5, 6));

    const Dump dump = env.WriteAndRead().records;
    const Names a = ModelRecords(dump, "Model::Aiming");
    EXPECT_TRUE(Has(a, "LookAtModel=Model::Target"));
    EXPECT_TRUE(Has(a, "PostTargetRotation=0 90 0"));
    EXPECT_FALSE(HasName(a, "UpTargetRotation")); // zero vector
    EXPECT_TRUE(Has(a, "UpVectorModel=Model::Up"));
    const Names p = ModelRecords(dump, "Model::Plain");
    for (const char* name : {"LookAtModel", "PostTargetRotation", "UpTargetRotation", "UpVectorModel"})
        EXPECT_FALSE(HasName(p, name)) << name;
}

TEST(Fbx5WriterModels, AttributeRecords)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxNull* null = FbxNull::Create(in, "NullShape");
    null->FindProperty("Size").SetDouble(33.0);
    AddNode(env.scene, "Null", null);

    FbxMarker* ik = FbxMarker::Create(in, "IkShape");
    ik->SetType(FbxMarker::eEffectorIK);
    ik->look.Set(2);
    ik->size.Set(7.5);
    ik->showLabel.Set(true);
    ik->FindProperty("Color").SetVector3(FbxDouble3{{0.25, 0.5, 1}});
    AddNode(env.scene, "Ik", ik);

    FbxSkeleton* effector = FbxSkeleton::Create(in, "EffShape");
    // An effector does not keep its kind in the file: the checks below expect it as "Root" with
    // the flags "Null Skeleton Root".
    effector->SetSkeletonType(FbxSkeleton::eEffector);
    effector->size.Set(12.0);
    AddNode(env.scene, "Eff", effector);
    FbxSkeleton* limb = FbxSkeleton::Create(in, "LimbShape");
    limb->SetSkeletonType(FbxSkeleton::eLimb);
    limb->limbLength.Set(4.0);
    limb->size.Set(2.0);
    ASSERT_TRUE(limb->SetLimbNodeColor(FbxColor::FromComponents(0.5, 0.25, 0.125)));
    AddNode(env.scene, "Limb", limb);
    FbxSkeleton* limbNode = FbxSkeleton::Create(in, "LimbNodeShape");
    limbNode->SetSkeletonType(FbxSkeleton::eLimbNode);
    AddNode(env.scene, "LimbNode", limbNode);

    FbxLight* light = FbxLight::Create(in, "LightShape");
    light->FindProperty("LightType").SetInteger(2);
    light->FindProperty("Intensity").SetDouble(80.0);
    // The outer angle is written under another name, so the 30 set here is looked for as
    // "ConeAngle=30" below.
    light->FindProperty("OuterAngle").SetDouble(30.0);
    light->FindProperty("Fog").SetDouble(5.0);
    light->FindProperty("Color").SetVector3(FbxDouble3{{1, 0.5, 0}});
    AddNode(env.scene, "Lamp", light);

    FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(in, "SwitcherShape");
    switcher->cameraIndex.Set(3);
    AddNode(env.scene, "Switch", switcher);
    AddNode(env.scene, "Optical", FbxOpticalReference::Create(in, "OpticalShape"));
    AddNode(env.scene, "Stereo", FbxCameraStereo::Create(in, "StereoShape"));

    const Dump dump = env.WriteAndRead().records;
    EXPECT_EQ(Below(dump, "Model::Null", "Properties"), (Names{"Version=100", "Size=33"}));

    const Names m = ModelRecords(dump, "Model::Ik");
    for (const char* entry : {"Type=IKEffector", "TypeFlags=Marker", "IKReachTranslation=0", "IKReachRotation=0"})
        EXPECT_TRUE(Has(m, entry)) << entry;
    EXPECT_EQ(Below(dump, "Model::Ik", "Properties"),
              (Names{"Version=100", "Look=2", "Size=7.5", "Color=0.25 0.5 1", "ShowLabel=1"}));
    // The colour channel group comes first among the marker's channels.
    const std::vector<std::string> channels = ValuesAt(dump, "Model/Channel");
    EXPECT_NE(std::find(channels.begin(), channels.end(), "Color"), channels.end());

    const Names eff = ModelRecords(dump, "Model::Eff");
    EXPECT_TRUE(Has(eff, "Type=Root"));
    EXPECT_TRUE(Has(eff, "TypeFlags=Null Skeleton Root"));
    // The effector's block holds a size and no colour, while the limb below, whose colour was set,
    // also gets a "Color" in its "Properties".
    EXPECT_EQ(Below(dump, "Model::Eff", "Properties"), (Names{"Version=100", "Size=12"}));
    const Names l = ModelRecords(dump, "Model::Limb");
    EXPECT_TRUE(Has(l, "Type=Limb"));
    EXPECT_TRUE(Has(l, "TypeFlags=Skeleton"));
    EXPECT_TRUE(Has(l, "LimbLength=4"));
    EXPECT_EQ(Below(dump, "Model::Limb", "Properties"), (Names{"Version=100", "Size=2", "Color=0.5 0.25 0.125"}));
    EXPECT_TRUE(Has(ModelRecords(dump, "Model::LimbNode"), "Type=LimbNode"));

    const Names lamp = ModelRecords(dump, "Model::Lamp");
    for (const char* entry : {"Type=Light", "TypeFlags=Light", "GeometryVersion=123", "LightTypeVersion=202",
                              "LightType=2", "CastLight=1", "Color=1 0.5 0", "Intensity=80", "ConeAngle=30", "Fog=5"})
        EXPECT_TRUE(Has(lamp, entry)) << entry;

    const Names sw = ModelRecords(dump, "Model::Switch");
    for (const char* entry : {"AnimationMode=Global", "Name=Camera Switcher", "CameraId=3", "CameraName=100"})
        EXPECT_TRUE(Has(sw, entry)) << entry;

    const Names opt = ModelRecords(dump, "Model::Optical");
    EXPECT_TRUE(Has(opt, "Type=Optical"));
    EXPECT_TRUE(Has(opt, "TypeFlags=Marker"));

    // A stereo camera has no record of its own: the null form with the model option on (a
    // model without "Type" would read back as an empty mesh) ...
    const Names stereo = ModelRecords(dump, "Model::Stereo");
    EXPECT_TRUE(Has(stereo, "Type=Null"));
    EXPECT_TRUE(Has(stereo, "TypeFlags=Null"));
    // ... and with it off.
    env.settings->SetBool("Export|AdvOptGrp|Fbx|Model", false);
    const Dump off = env.WriteAndRead().records;
    EXPECT_TRUE(Has(ModelRecords(off, "Model::Stereo"), "Type=Null"));
    // The block is the same as for a node without attribute, with the size of 100 that
    // HeaderFieldsInOrder expects too.
    EXPECT_EQ(Below(off, "Model::Stereo", "Properties"), (Names{"Version=100", "Size=100"}));
}

TEST(Fbx5WriterModels, ChannelsCarryValues)
{
    Fbx5WriterEnv env;
    FbxNode* node = AddNode(env.scene, "Moved", FbxLight::Create(static_cast<FbxObject*>(env.scene), "L"));
    node->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1.5, -2, 0.25}});
    node->FindProperty("Lcl Scaling").SetVector3(FbxDouble3{{2, 2, 2}});
    const std::string text = env.Write();
    const Dump dump = ReadFbx5(text).records;
    // "Transform" first, then "Visibility", then the light's properties.
    const std::vector<std::string> channels = ValuesAt(dump, "Model/Channel");
    // Stops the test before the fixed indexes below could run past the end of the list.
    ASSERT_GE(channels.size(), 3u);
    EXPECT_EQ(channels[0], "Transform");
    EXPECT_EQ(channels[1], "Visibility");
    EXPECT_NE(std::find(channels.begin(), channels.end(), "Intensity"), channels.end());
    EXPECT_EQ(ChildrenOf(dump, "Model/Channel", 0), (Names{"Channel=T", "Channel=R", "Channel=S"}));
    // The light's colour channel holds X, Y, Z below "Model/Channel/Channel" too: the
    // transform's nine come first.
    std::vector<std::string> defaults = ValuesAt(dump, "Model/Channel/Channel/Channel/Default");
    ASSERT_GE(defaults.size(), 9u);
    // Three groups (T, R, S) of three axes make nine defaults. Cutting the list there leaves out
    // those of the light's colour.
    defaults.resize(9);
    // Translation comes first with 1.5, -2, 0.25. The rotation was not touched and gives three
    // zeros, and the scaling gives three twos.
    EXPECT_EQ(defaults, (std::vector<std::string>{"1.5", "-2", "0.25", "0", "0", "0", "2", "2", "2"}));
}

TEST(Fbx5WriterModels, AnimatedListsAndUserProperties)
{
    Fbx5WriterEnv env;
    FbxNode* node = AddNode(env.scene, "User");
    // Makes a property on the node and marks it both user-defined and animatable, as the test
    // looks for it in the "UserProperty" records as well as in the animated lists.
    auto user = [&](const char* type, const char* name) {
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(node, FbxSdkManager::FindDataType(type), name, "", false);
        p.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
        return p;
    };
    FbxPropertyRef reach = user("double", "Reach (Number)");
    reach.SetLimits(-1.0, 2.5);
    reach.SetLabel("reach label");
    reach.SetDouble(1.75);
    user("double", "Weight");
    // Two type endings in a row: one is removed for the file, so the name is expected as "Odd
    // (Number)".
    user("bool", "Odd (Number) (Bool)").SetBool(true);

    const Dump dump = env.WriteAndRead().records;
    const Names lists = ModelRecords(dump, "Model::User");
    // Nothing in this scene has a key, yet the three user properties are listed after the
    // transform ones. Built-in properties go by their "m...Property" names here and by their "Lcl"
    // names in "Animated", while user names are the same in both.
    EXPECT_TRUE(Has(lists, "AnimatedProperty=mTranslationProperty mRotationProperty mScalingProperty Reach Weight "
                           "Odd (Number)"));
    EXPECT_TRUE(Has(lists, "Animated=Lcl Translation Lcl Rotation Lcl Scaling Reach Weight Odd (Number)"));
    ASSERT_EQ(ValuesAt(dump, "Model/UserProperty").size(), 3u);
    EXPECT_EQ(ChildrenOf(dump, "Model/UserProperty", 0),
              (Names{"Name=Reach", "Type=Number", "Label=reach label", "Value=1.75", "Min=-1", "Max=2.5"}));
    const Names weight = ChildrenOf(dump, "Model/UserProperty", 1);
    EXPECT_TRUE(Has(weight, "Name=Weight"));
    EXPECT_TRUE(Has(weight, "Value=0"));
    EXPECT_TRUE(Has(ChildrenOf(dump, "Model/UserProperty", 2), "Value=1"));
    // SetLimits was called for Reach alone, so a property without limits must have no "Min" or
    // "Max" instead of zeros.
    EXPECT_FALSE(HasName(weight, "Min"));
    EXPECT_FALSE(HasName(weight, "Max"));
}

// One key on channel 0 of the property's curve node in the layer.
void KeyProperty(FbxAnimLayer* layer, const FbxPropertyRef& property)
{
    // A failed ASSERT leaves this helper and not the calling test, which goes on with the failure
    // recorded.
    FbxAnimCurveNode* node = layer->CreateCurveNode(property);
    ASSERT_NE(node, nullptr);
    FbxAnimCurve* curve = node->CreateCurve(node->Name(), 0);
    ASSERT_NE(curve, nullptr);
    // A curve alone is not what the test is after. The key at time 0 is what sets the keyed
    // properties apart from the merely animatable ones.
    curve->GetKFCurve()->KeyAddEvaluated(0);
}

// Sets the animatable flag without the user-defined one, unlike the helper in the test above, and
// adds no key.
FbxPropertyRef AddAnimatable(FbxObject* object, const char* name)
{
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(object, FbxSdkManager::FindDataType("double"), name, "", false);
    p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    return p;
}

// A camera node whose own "FieldOfView" has a key lists it; the texture alpha and material
// opacity flags look at the property's own channel.
TEST(Fbx5WriterModels, AnimatedChannelsAreDetected)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(in, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(in, "Base");
    // The layer is created in the scene, not in the stack, so it has to be made a member of the
    // stack before the curve nodes in it belong to a take.
    ASSERT_TRUE(stack->AddMember(layer));

    FbxNode* keyed = AddNode(env.scene, "Keyed", FbxCamera::Create(in, "KeyedShape"));
    // The property is made on the node itself and not on its camera attribute, since the node's
    // own "FieldOfView" is the one that counts.
    KeyProperty(layer, AddAnimatable(keyed, "FieldOfView"));
    KeyProperty(layer, keyed->FindProperty("Visibility"));
    // The counterpart with the same kind of attribute but no keys: its list must stop after the
    // three transform properties.
    AddNode(env.scene, "Still", FbxCamera::Create(in, "StillShape"));

    FbxFileTexture* texture = FbxFileTexture::Create(in, "Tex");
    KeyProperty(layer, texture->FindProperty("Texture alpha"));
    FbxSurfacePhong* material = FbxSurfacePhong::Create(in, "Mat");
    KeyProperty(layer, AddAnimatable(material, "Opacity"));
    // Animatable but without a key, so its flag must stay false below while that of the keyed
    // opacity is true.
    AddAnimatable(material, "Shininess");

    const Dump dump = env.WriteAndRead().records;
    EXPECT_TRUE(Has(ModelRecords(dump, "Model::Keyed"),
                    "AnimatedProperty=mTranslationProperty mRotationProperty mScalingProperty mVisibilityProperty "
                    "mApertureProperty"));
    EXPECT_TRUE(Has(ModelRecords(dump, "Model::Keyed"),
                    "Animated=Lcl Translation Lcl Rotation Lcl Scaling Visibility FieldOfView"));
    EXPECT_TRUE(Has(ModelRecords(dump, "Model::Still"), "Animated=Lcl Translation Lcl Rotation Lcl Scaling"));

    // This writer gets no stream. The flags are built from the scene by a direct call and can be
    // asked for without writing a file.
    Fbx5FileWriter writer(*env.manager, nullptr, 0, env.status);
    writer.BuildAnimatedChannelFlags(env.scene);
    const Fbx5TextureChannelFlags* t = writer.TextureChannelFlags(texture);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->alpha);
    EXPECT_FALSE(t->translation || t->rotation || t->scaling);
    const Fbx5MaterialChannelFlags* m = writer.MaterialChannelFlags(material);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->opacity);
    EXPECT_FALSE(m->shininess || m->reflectivity || m->ambient || m->diffuse);
    // Releasing drops the flags, and the lookup then gives null. The pointers t and m were fetched
    // earlier and must not be used from here on.
    writer.ReleaseAnimationHandles();
    EXPECT_EQ(writer.TextureChannelFlags(texture), nullptr);
}

// One type ending is removed, and just at the end of the name. The ending includes its leading
// blank, so "Near(Number)" stays whole while " (Number)", which is nothing but the ending, becomes
// empty.
TEST(Fbx5FileWriterHelpers, StripTypeSuffix)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Reach (Number)", "Reach"},
        {"Flag (Bool)", "Flag"},
        {"Tint (Color)", "Tint"},
        {"Count (Integer)", "Count"},
        {"Dir (Vector)", "Dir"},
        {"Odd (Number) (Bool)", "Odd (Number)"},
        {"Plain", "Plain"},
        {"(Number)", "(Number)"},        // the ending starts with a blank
        {"Near(Number)", "Near(Number)"},
        {" (Number)", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_STREQ(Fbx5FileWriter::StripTypeSuffix(in).CStr(), out) << in;
}

} // namespace
