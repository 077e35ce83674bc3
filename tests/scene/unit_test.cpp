/*
 * Tests length units, first as plain values and then as converters of whole scenes. The value
 * tests cover the predefined table, naming, tolerant comparison and the factor between two units.
 * The scene tests build nodes, curves, lights, cameras, limits, clusters and poses, convert them
 * and compare the results with hand-derived numbers. Conversion works at the top of the tree: the
 * root's direct children, or a conversion root, take the factor, and deeper nodes inherit it while
 * their local values stay the same. Units that cannot be used must be refused with the scene
 * unchanged.
 */
#include "scene/unit.h"

#include "manager/manager.h"
#include "random_node_tree.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Expected data for one predefined unit. The scale is the number of centimetres in one unit, so an
// inch is 2.54 and a mile 160934.4.
struct UnitRow {
    FbxPredefinedUnit unit;
    double scale;
    const char* shortName;
    const char* longName;
    const char* pluralName;
};

// Table order of the predefined units.
const UnitRow kUnits[] = {
    {FbxPredefinedUnit::Millimetre, 0.1, "mm", "millimeter", "Millimeters"},
    {FbxPredefinedUnit::Centimetre, 1.0, "cm", "centimeter", "Centimeters"},
    {FbxPredefinedUnit::Decimetre, 10.0, "dm", "decimeter", "Decimeters"},
    {FbxPredefinedUnit::Metre, 100.0, "m", "meter", "Meters"},
    {FbxPredefinedUnit::Kilometre, 100000.0, "km", "kilometer", "Kilometers"},
    {FbxPredefinedUnit::Inch, 2.54, "in", "inch", "Inches"},
    {FbxPredefinedUnit::Foot, 30.48, "ft", "foot", "Feet"},
    {FbxPredefinedUnit::Yard, 91.44, "yd", "yard", "Yards"},
    {FbxPredefinedUnit::Mile, 160934.4, "mi", "mile", "Miles"},
};

TEST(UnitTest, PredefinedTableAndNames)
{
    // Stops the build if a unit is added to the library's table without a row here, which also
    // keeps the loop below inside kUnits.
    static_assert(sizeof(kUnits) / sizeof(kUnits[0]) == kPredefinedUnitCount);
    for (int i = 0; i < kPredefinedUnitCount; ++i) {
        const UnitRow& row = kUnits[i];
        SCOPED_TRACE(row.longName);
        const FbxUnit& u = kPredefinedUnits[i];
        // Compares addresses, not values: looking up by enumerator must give the very entry at
        // this index, so the enumerator order and the table order have to agree.
        EXPECT_EQ(&u, &PredefinedUnit(row.unit));
        EXPECT_EQ(u.ScaleFactor(), row.scale);
        EXPECT_EQ(u.Multiplier(), 1.0);
        EXPECT_STREQ(u.ScaleFactorName(true).CStr(), row.shortName);
        EXPECT_STREQ(u.ScaleFactorName(false).CStr(), row.longName);
        EXPECT_STREQ(u.ScaleFactorPluralName().CStr(), row.pluralName);
        EXPECT_STREQ(u.GetName(true), row.shortName);
    }
}

TEST(UnitTest, NamesMatchWithinTolerance)
{
    // A name needs both parts to match. The scale 2.54 is an inch only with multiplier 1; with
    // multiplier 2 it becomes a custom unit. 100.0000005 is off by 5e-7 and still counts as a
    // metre, while NaN matches no entry.
    EXPECT_STREQ((FbxUnit{2.54, 1.0}).ScaleFactorName(true).CStr(), "in");
    EXPECT_STREQ((FbxUnit{2.54, 2.0}).ScaleFactorName(true).CStr(), "custom unit");
    EXPECT_STREQ((FbxUnit{2.54, 2.0}).ScaleFactorName(false).CStr(), "custom unit");
    EXPECT_STREQ((FbxUnit{100.0000005, 1.0}).ScaleFactorName(false).CStr(), "meter");
    // The fallback for the plural starts with a capital, as the plural names in the table do; the
    // other two forms use lower case.
    EXPECT_STREQ((FbxUnit{3.0, 1.0}).ScaleFactorPluralName().CStr(), "Custom unit");
    EXPECT_STREQ((FbxUnit{std::nan(""), 1.0}).ScaleFactorName(true).CStr(), "custom unit");
}

TEST(UnitTest, DefaultInitAndEquality)
{
    FbxUnit u{5.0, 3.0};
    u.InitDefault();
    EXPECT_EQ(u.ScaleFactor(), 1.0);
    EXPECT_EQ(u.Multiplier(), 1.0);
    EXPECT_TRUE(FbxUnit().Equals(PredefinedUnit(FbxPredefinedUnit::Centimetre)));
    u.Init(30.48, 2.0);
    FbxUnit copy;
    copy.Copy(u);
    EXPECT_EQ(copy.ScaleFactor(), 30.48);
    EXPECT_EQ(copy.Multiplier(), 2.0);

    // The tolerance lies between these two cases: a difference of 9e-7 is equal, one of 2e-6 is
    // not.
    EXPECT_TRUE((FbxUnit{1.0, 1.0}).Equals(FbxUnit{1.0000009, 1.0}));
    EXPECT_FALSE((FbxUnit{1.0, 1.0}).Equals(FbxUnit{1.000002, 1.0}));
    // The scales are identical here, so the difference has to be found in the multiplier.
    EXPECT_TRUE((FbxUnit{1.0, 1.0}).NotEquals(FbxUnit{1.0, 1.000002}));
    // NaN compares equal to nothing, itself included, so two such units are never taken as the
    // same.
    EXPECT_FALSE((FbxUnit{std::nan(""), 1.0}).Equals(FbxUnit{std::nan(""), 1.0}));
}

TEST(UnitTest, ConversionFactors)
{
    const FbxUnit& cm = PredefinedUnit(FbxPredefinedUnit::Centimetre);
    const FbxUnit& m = PredefinedUnit(FbxPredefinedUnit::Metre);
    const FbxUnit& inch = PredefinedUnit(FbxPredefinedUnit::Inch);
    // The factor to another unit is this scale divided by the other's: 100 / 1 for metres to
    // centimetres, 1 / 100 the other way. ConversionFactorFrom swaps the two roles.
    EXPECT_EQ(m.ConversionFactorTo(cm), 100.0);
    EXPECT_EQ(cm.ConversionFactorTo(m), 0.01);
    EXPECT_EQ(m.ConversionFactorFrom(cm), 0.01);
    EXPECT_DOUBLE_EQ(inch.ConversionFactorTo(cm), 2.54);
    // The multiplier takes no part.
    EXPECT_EQ((FbxUnit{100.0, 7.0}).ConversionFactorTo(cm), 100.0);
    // A tiny positive scale is lifted to 2^-52 before the division.
    EXPECT_EQ((FbxUnit{1e-300, 1.0}).ConversionFactorTo(cm), 2.220446049250313e-16);
}

TEST(UnitTest, ConversionRefusesInvalidScales)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const FbxUnit& cm = PredefinedUnit(FbxPredefinedUnit::Centimetre);
    // Negative zero is listed next to zero because the two compare equal and must be refused
    // alike. The multipliers are all 1, so the scale alone makes these units invalid.
    const FbxUnit invalid[] = {{0.0, 1.0}, {-0.0, 1.0}, {-2.54, 1.0}, {kNaN, 1.0}, {kInf, 1.0}, {-kInf, 1.0}};
    for (const FbxUnit& bad : invalid) {
        SCOPED_TRACE(bad.ScaleFactor());
        EXPECT_FALSE(bad.IsValid());
        // An unusable scale on either side gives the neutral factor 1.0, not an infinity, a NaN or
        // a sign change.
        EXPECT_EQ(bad.ConversionFactorTo(cm), 1.0);
        EXPECT_EQ(cm.ConversionFactorTo(bad), 1.0);
        EXPECT_EQ(cm.ConversionFactorFrom(bad), 1.0);
    }
    EXPECT_TRUE(cm.IsValid());
    // Being tiny does not make a scale invalid. It only has to be positive and finite, and the
    // lift to 2^-52 takes care of the division.
    EXPECT_TRUE((FbxUnit{1e-300, 1.0}).IsValid());
}

// --- Scene conversion ------------------------------------------------------------------------

using random_tree::Seconds;

FbxDouble3 D3(double x, double y, double z) { return FbxDouble3{{x, y, z}}; }

// The tolerance is 1e-9 of the expected value, but never less than 1e-9 itself: 3.5 allows 3.5e-9
// and 0.01 still allows 1e-9. A purely relative bound would demand an exact match at an expected
// 0.
void ExpectXYZ(const FbxVec4& actual, double x, double y, double z)
{
    EXPECT_NEAR(actual[0], x, 1e-9 * std::max(1.0, std::fabs(x)));
    EXPECT_NEAR(actual[1], y, 1e-9 * std::max(1.0, std::fabs(y)));
    EXPECT_NEAR(actual[2], z, 1e-9 * std::max(1.0, std::fabs(z)));
}

// Uses the same mixed tolerance as ExpectXYZ for property values, and names the component that
// failed.
void ExpectNear3(const FbxDouble3& actual, const FbxDouble3& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i]))) << "component " << i;
}

// Holds a manager, a scene in it and that scene's global settings, with helpers that build nodes
// and animation. A new scene counts in centimetres here, which is the source unit the expected
// factors start from.
class UnitConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        ASSERT_NE(scene_, nullptr);
        settings_ = scene_->GlobalSettings();
        ASSERT_NE(settings_, nullptr);
    }
    // The scene and what was created in it go with the manager, so tests do not release them one
    // by one.
    void TearDown() override { manager_->Destroy(); }

    // Without a parent the node becomes a direct child of the root. That choice matters: direct
    // children receive the conversion factor, nodes below them keep their local values.
    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        EXPECT_TRUE((parent ? parent : scene_->RootNode())->AddChild(node));
        return node;
    }

    // The layer has to be a member of a stack for its curves to belong to a take of the scene.
    FbxAnimLayer* NewLayer()
    {
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
        EXPECT_TRUE(stack->AddMember(layer));
        return layer;
    }

    // A linear curve on channel 0 of the property's curve node in the layer.
    FbxAnimCurve* Animate(const FbxPropertyRef& property, FbxAnimLayer* layer, float v0, float v1)
    {
        // The chain runs from the layer and the property to the curve node, and from its channel 0
        // to the curve. For a vector property channel 0 is x, so y and z keep their static values.
        FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(property, scene_);
        EXPECT_TRUE(layer->AddMember(curveNode));
        EXPECT_TRUE(property.LinkSource(curveNode));
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
        EXPECT_TRUE(curveNode->ConnectToChannel(curve, 0));
        curve->KeySetAll(0, Seconds(0), v0, KFCURVE_INTERPOLATION_LINEAR);
        curve->KeySetAll(1, Seconds(1), v1, KFCURVE_INTERPOLATION_LINEAR);
        return curve;
    }

    // The manager owns the scene; scene_ and settings_ are plain pointers that are valid until
    // TearDown.
    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxGlobalSettings* settings_ = nullptr;
};

TEST_F(UnitConversionTest, CentimetresToMetres)
{
    FbxNode* child = Node("child");
    child->lclTranslation.Set(D3(100, 0, 0));
    FbxNode* grandChild = Node("grandChild", child);
    grandChild->lclTranslation.Set(D3(50, 60, 70));
    grandChild->lclScaling.Set(D3(2, 3, 4));
    // The keys 100 and 300 become 1 and 3. At five seconds, past the last key, the curve holds 3,
    // so the grandchild's x is 3 + 0.01 x 50 = 3.5. Its y and z are 0.01 x 60 and 0.01 x 70.
    FbxAnimCurve* curve = Animate(child->lclTranslation.Ref(), NewLayer(), 100.0f, 300.0f);

    ASSERT_TRUE(PredefinedUnit(FbxPredefinedUnit::Metre).ConvertScene(scene_, FbxUnitConversionOptions()));

    ExpectNear3(child->lclTranslation.Get(), D3(1, 0, 0));
    ExpectNear3(child->lclScaling.Get(), D3(0.01, 0.01, 0.01));
    // Exact comparison: the grandchild's own values are not rewritten, since the 0.01 in its
    // parent's scaling already shrinks them.
    EXPECT_EQ(grandChild->lclTranslation.Get(), D3(50, 60, 70));
    EXPECT_EQ(grandChild->lclScaling.Get(), D3(2, 3, 4));
    EXPECT_FLOAT_EQ(curve->KeyGetValue(0), 1.0f);
    EXPECT_FLOAT_EQ(curve->KeyGetValue(1), 3.0f);
    EXPECT_EQ(settings_->SystemUnit().ScaleFactor(), 100.0);
    // The settings keep the unit the scene had before the conversion, here centimetres.
    EXPECT_EQ(settings_->OriginalSystemUnit().ScaleFactor(), 1.0);
    // The grandchild stays where it was, in metres now.
    ExpectXYZ(grandChild->EvaluateGlobalTransform(Seconds(5)).GetTranslation(), 3.5, 0.6, 0.7);
}

TEST_F(UnitConversionTest, MultiplierScalesTheRootsChildren)
{
    FbxNode* child = Node("child");
    child->lclTranslation.Set(D3(100, 0, 0));
    child->lclScaling.Set(D3(1, 2, 3));
    FbxNode* grandChild = Node("grandChild", child);
    grandChild->lclTranslation.Set(D3(0, 50, 0));

    // The translation takes 1 / 100 only, while the scaling also takes the multiplier: 2 / 100
    // turns (1, 2, 3) into (0.02, 0.04, 0.06). The grandchild's offset of 50 in y then becomes 50
    // x 0.04 = 2.
    ASSERT_TRUE((FbxUnit{100.0, 2.0}).ConvertScene(scene_, FbxUnitConversionOptions()));

    ExpectNear3(child->lclTranslation.Get(), D3(1, 0, 0));
    ExpectNear3(child->lclScaling.Get(), D3(0.02, 0.04, 0.06));
    EXPECT_EQ(grandChild->lclTranslation.Get(), D3(0, 50, 0));
    ExpectXYZ(grandChild->EvaluateGlobalTransform(Seconds(0)).GetTranslation(), 1, 2, 0);
    EXPECT_EQ(settings_->SystemUnit().ScaleFactor(), 100.0);
}

TEST_F(UnitConversionTest, SameUnitTouchesNothing)
{
    random_tree::Builder builder(scene_, 7);
    random_tree::Options options;
    options.animate = true;
    const std::vector<FbxNode*> nodes = builder.Build(scene_->RootNode(), options);
    std::vector<FbxDouble3> before;
    // Values are stored node by node as translation, rotation, scaling. The loop after the
    // conversion walks in the same order, with i counting along.
    for (FbxNode* n : nodes)
        for (const auto* p : {&n->lclTranslation, &n->lclRotation, &n->lclScaling})
            before.push_back(p->Get());
    const std::vector<FbxVec4> positions = random_tree::GlobalPositions(nodes, true);
    // A mile is set first so that the last check can tell whether the conversion recorded the
    // scene's unit: the value has to change to 1.0.
    settings_->SetOriginalSystemUnit(PredefinedUnit(FbxPredefinedUnit::Mile));
    // Differs from the scene's unit by 4e-7, inside the tolerance for equal units, so the three
    // entry points must succeed without applying a factor.
    const FbxUnit nearly{1.0000004, 1.0};

    ASSERT_TRUE(nearly.ConvertScene(scene_, FbxUnitConversionOptions()));
    // The name marks this node as a conversion root. A node made by the same helper under another
    // name is refused by ConvertSceneUnderRoot in a later test.
    FbxNode* conversionRoot = Node("Fbx_Root");
    ASSERT_TRUE(nearly.ConvertSceneUnderRoot(scene_, conversionRoot, FbxUnitConversionOptions()));
    ASSERT_TRUE(nearly.ConvertChildren(scene_->RootNode(), FbxUnit(), FbxUnitConversionOptions()));

    size_t i = 0;
    for (FbxNode* n : nodes)
        for (const auto* p : {&n->lclTranslation, &n->lclRotation, &n->lclScaling})
            EXPECT_EQ(std::memcmp(&before[i++], p->Get().data, sizeof(FbxDouble3)), 0) << n->Name();
    // Compared byte by byte, because even a factor of 1.0000004 or a changed sign of zero would
    // then show, where a tolerance would hide it.
    const std::vector<FbxVec4> after = random_tree::GlobalPositions(nodes, true);
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(std::memcmp(&after[k], &positions[k], sizeof(FbxVec4)), 0);
    EXPECT_EQ(conversionRoot->lclScaling.Get(), D3(1, 1, 1));
    // The scene's unit keeps its bits; the original unit records it.
    EXPECT_EQ(settings_->SystemUnit().ScaleFactor(), 1.0);
    EXPECT_EQ(settings_->OriginalSystemUnit().ScaleFactor(), 1.0);
}

TEST_F(UnitConversionTest, RefusesUnusableUnits)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    FbxNode* child = Node("child");
    child->lclTranslation.Set(D3(1, 2, 3));
    FbxNode* conversionRoot = Node("Fbx_Root");
    // The first row spoils the scale and the second the multiplier, each with zero, a negative
    // number, NaN and infinity. Either part alone is enough for a refusal.
    const FbxUnit bad[] = {{0.0, 1.0},  {-100.0, 1.0}, {kNaN, 1.0}, {kInf, 1.0},
                           {100.0, 0.0}, {100.0, -2.0}, {100.0, kNaN}, {100.0, kInf}};
    const FbxUnitConversionOptions options;
    for (const FbxUnit& unit : bad) {
        SCOPED_TRACE(testing::Message() << unit.ScaleFactor() << " x " << unit.Multiplier());
        EXPECT_FALSE(unit.ConvertScene(scene_, options));
        EXPECT_FALSE(unit.ConvertSceneUnderRoot(scene_, conversionRoot, options));
        EXPECT_FALSE(unit.ConvertChildren(scene_->RootNode(), FbxUnit(), options));
        // A scene whose own unit is unusable is refused as a source too.
        if (unit.Multiplier() == 1.0) {
            // Reached only by the units with a bad scale. The target is a good unit this time, so
            // the refusal must come from checking the source.
            EXPECT_FALSE(FbxUnit().ConvertChildren(scene_->RootNode(), unit, options));
        }
        // Checked after each unit and without tolerance, so a refusal that had already changed
        // something fails under the trace of the unit that caused it.
        EXPECT_EQ(child->lclTranslation.Get(), D3(1, 2, 3));
        EXPECT_EQ(child->lclScaling.Get(), D3(1, 1, 1));
        EXPECT_EQ(conversionRoot->lclScaling.Get(), D3(1, 1, 1));
        EXPECT_EQ(settings_->SystemUnit().ScaleFactor(), 1.0);
    }
    EXPECT_FALSE(FbxUnit().ConvertScene(nullptr, options));
    // Only a conversion root node carries a conversion.
    EXPECT_FALSE(PredefinedUnit(FbxPredefinedUnit::Metre).ConvertSceneUnderRoot(scene_, child, options));
    EXPECT_EQ(child->lclScaling.Get(), D3(1, 1, 1));
}

// Random trees: after the conversion every node sits at x times its old global position, at
// every sampled time. Both ways in: through the root's children and through a conversion root.
TEST_F(UnitConversionTest, GlobalPositionsScaleByTheFactor)
{
    // Three plain units and one with multiplier 1.5, chosen below by seed % 4.
    const FbxUnit targets[] = {PredefinedUnit(FbxPredefinedUnit::Metre), PredefinedUnit(FbxPredefinedUnit::Inch),
                               PredefinedUnit(FbxPredefinedUnit::Millimetre), {100.0, 1.5}};
    // The seed picks the variant: % 4 the target, % 3 the route, % 2 the animation. Since % 4 also
    // fixes the parity, metres and millimetres run animated, inches and the multiplied unit
    // without animation. The pattern repeats every 12 seeds, with a different random tree each
    // time.
    for (uint32_t seed = 1; seed <= 240; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        FbxScene* scene = FbxScene::Create(manager_, "Random");
        random_tree::Builder builder(scene, seed);
        const FbxUnit& target = targets[seed % 4];
        // A multiplier scales each direct child about its own frame: only a conversion root
        // turns it into one factor for everything below.
        const bool underRoot = seed % 3 == 0 || target.Multiplier() != 1.0;
        FbxNode* parent = scene->RootNode();
        FbxNode* conversionRoot = nullptr;
        if (underRoot) {
            // The conversion root is in place before the tree is built, so the random nodes hang
            // below it and not directly below the scene's root.
            conversionRoot = FbxNode::Create(scene, "Fbx_Root");
            scene->RootNode()->AddChild(conversionRoot);
            parent = conversionRoot;
        }
        random_tree::Options options;
        options.animate = seed % 2 == 0;
        const std::vector<FbxNode*> nodes = builder.Build(parent, options);
        // The same nodes and the same animate flag are used for both samplings, so position i
        // before and after belongs to the same node and time.
        const std::vector<FbxVec4> before = random_tree::GlobalPositions(nodes, options.animate);
        FbxUnitConversionOptions conversion;
        conversion.RescaleRrsNodes = true;

        ASSERT_TRUE(underRoot ? target.ConvertSceneUnderRoot(scene, conversionRoot, conversion)
                              : target.ConvertScene(scene, conversion));

        // The scene starts in centimetres, so the factor is 1 over the target's scale: 0.01 for
        // metres, 10 for millimetres. For {100.0, 1.5} the multiplier raises it to 0.015.
        const double x = 1.0 / target.ScaleFactor();
        // The multiplier scales the content once more.
        const double factor = x * target.Multiplier();
        const std::vector<FbxVec4> after = random_tree::GlobalPositions(nodes, options.animate);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            const FbxVec4 expected(before[i][0] * factor, before[i][1] * factor, before[i][2] * factor);
            // The bound is relative, as the random positions differ in size. The modulo turns a
            // position's index back into its node, because the samples go through the node list
            // once or several times.
            EXPECT_LT(random_tree::RelativeError(after[i], expected), 1e-5)
                << "position " << i << " of " << random_tree::Describe(nodes[i % nodes.size()]);
        }
        // Each seed has its own scene, released here so that they do not pile up until TearDown.
        scene->Dispose();
    }
}

TEST_F(UnitConversionTest, OptionsRescaleTheirTargets)
{
    struct Case {
        const char* name;
        bool on;
    };
    // The same scene is built and converted twice, with the six optional rescalings all on or all
    // off. What differs between the runs is due to the options alone.
    for (const Case& c : {Case{"all on", true}, Case{"all off", false}}) {
        SCOPED_TRACE(c.name);
        FbxScene* scene = FbxScene::Create(manager_, "Options");
        FbxNode* root = scene->RootNode();
        FbxNode* top = FbxNode::Create(scene, "top");
        root->AddChild(top);
        FbxNode* lightNode = FbxNode::Create(scene, "light");
        top->AddChild(lightNode);
        auto* light = FbxLight::Create(scene, "l");
        lightNode->SetNodeAttribute(light);
        light->decayType.Set(2);
        light->intensity.Set(100.0);
        // These two are not members of the light class here, so they are created by name, and the
        // conversion has to find them by name too.
        FbxPropertyRef::CreateOnObject(light, FbxBuiltinDataType(FbxDataTypeIndex::Number), "disc_radius").SetDouble(3.0);
        FbxPropertyRef::CreateOnObject(light, FbxBuiltinDataType(FbxDataTypeIndex::Vector), "cylinder_axis")
            .SetVector3(D3(1, 2, 3));
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Base");
        stack->AddMember(layer);
        FbxAnimCurveNode* intensityNode = FbxAnimCurveNode::CreateTypedCurveNode(light->intensity, scene);
        layer->AddMember(intensityNode);
        light->intensity.LinkSource(intensityNode);
        FbxAnimCurve* intensityCurve = FbxAnimCurve::Create(scene, "");
        intensityNode->ConnectToChannel(intensityCurve, 0);
        // The key holds 50 while the static intensity is 100, so the checks can tell whether the
        // curve, the channel value or the property was scaled.
        intensityCurve->KeySetAll(0, Seconds(0), 50.0f, KFCURVE_INTERPOLATION_LINEAR);

        FbxNode* cameraNode = FbxNode::Create(scene, "camera");
        top->AddChild(cameraNode);
        auto* camera = FbxCamera::Create(scene, "c");
        cameraNode->SetNodeAttribute(camera);
        camera->nearPlane.SetDouble(10.0);
        camera->farPlane.SetDouble(4000.0);

        // Limits bound local values: those of the direct child take the factor with its
        // values, those further down keep clamping the unchanged values where they did.
        top->GetTranslationLimits().SetMin(FbxVec4(-10, -20, -30));
        top->GetTranslationLimits().SetMax(FbxVec4(10, 20, 30));
        top->GetScalingLimits().SetMax(FbxVec4(2, 3, 4));
        // An angle has no length in it, so this limit must stay at 45 in both runs.
        top->GetRotationLimits().SetMax(FbxVec4(45, 45, 45));
        FbxNode* limited = FbxNode::Create(scene, "limited");
        top->AddChild(limited);
        limited->lclTranslation.Set(D3(50, 5, 0));
        FbxLimitsRecord& clamp = limited->GetTranslationLimits();
        clamp.SetActive(true);
        clamp.SetMaxActive(true, true, true);
        clamp.SetMax(FbxVec4(40, 40, 40));
        limited->translationActive.Set(true);
        // Evaluated with limits applied: the local x of 50 is cut to 40. The assertion below makes
        // sure the clamp really works before the conversion, or the later comparison would prove
        // nothing.
        const FbxVec4 limitedBefore = limited->EvaluateGlobalTransform(Seconds(0), 0, false, true).GetTranslation();
        ASSERT_EQ(limitedBefore[0], 40.0);

        FbxNode* skinned = FbxNode::Create(scene, "skinned");
        top->AddChild(skinned);
        FbxMesh* mesh = FbxMesh::Create(scene, "mesh");
        skinned->SetNodeAttribute(mesh);
        FbxSkin* skin = FbxSkin::Create(scene, "skin");
        mesh->AddDeformer(skin);
        FbxCluster* cluster = FbxCluster::Create(scene, "cluster");
        skin->AddCluster(cluster);
        FbxAffineMatrix44 link;
        // The link matrix only holds a translation, so the expected result is simply that offset
        // times the factor.
        link.SetTRS(FbxVec4(10, 20, 30), FbxVec4(0, 0, 0), FbxVec4(1, 1, 1));
        cluster->SetTransformLinkMatrix(link);

        FbxUnitConversionOptions options;
        // One chained assignment gives all six switches the value of the case.
        options.RescaleRrsNodes = options.RescaleLimits = options.RescaleClusters = options.RescaleLightIntensity =
            options.RescaleLightAreas = options.RescaleCameraClipPlanes = c.on;
        ASSERT_TRUE(PredefinedUnit(FbxPredefinedUnit::Metre).ConvertScene(scene, options));

        // Expected factor for the optional targets only. With the options off they keep their
        // numbers, although the nodes are converted in both runs.
        const double x = c.on ? 0.01 : 1.0;
        // Quadratic decay: the intensity animation takes x squared, the static value stays.
        EXPECT_DOUBLE_EQ(light->intensity.Get(), 100.0);
        EXPECT_FLOAT_EQ(intensityCurve->KeyGetValue(0), float(50.0 * x * x));
        // The channel's own value started at the static 100 and is scaled with the curve: 100 x
        // 0.01 x 0.01 = 0.01 when the option is on.
        EXPECT_FLOAT_EQ(intensityNode->GetChannelValue(0, 0.0f), float(100.0 * x * x));
        EXPECT_DOUBLE_EQ(light->FindProperty("disc_radius").GetDouble(), 3.0 * x);
        ExpectNear3(light->FindProperty("cylinder_axis").Get<FbxDouble3>(), D3(x, 2 * x, 3 * x));
        EXPECT_DOUBLE_EQ(camera->nearPlane.GetDouble(), 10.0 * x);
        EXPECT_DOUBLE_EQ(camera->farPlane.GetDouble(), 4000.0 * x);
        ExpectXYZ(top->GetTranslationLimits().GetMin(), -10 * x, -20 * x, -30 * x);
        ExpectXYZ(top->GetTranslationLimits().GetMax(), 10 * x, 20 * x, 30 * x);
        // The scaling limits of the direct child shrink too, since its scaling values take the
        // factor: a maximum of 2 becomes 0.02.
        ExpectXYZ(top->GetScalingLimits().GetMax(), 2 * x, 3 * x, 4 * x);
        ExpectXYZ(top->GetRotationLimits().GetMax(), 45, 45, 45);
        ExpectXYZ(limited->GetTranslationLimits().GetMax(), 40, 40, 40);
        const FbxVec4 limitedAfter = limited->EvaluateGlobalTransform(Seconds(0), 0, false, true).GetTranslation();
        // Uses 0.01 and not x, because the position is converted whatever the options say. The
        // limit still cuts the local 50 to 40, and the parent's scaling makes that 0.4.
        ExpectXYZ(limitedAfter, 40 * 0.01, 5 * 0.01, 0);
        FbxAffineMatrix44 converted;
        ExpectXYZ(cluster->GetTransformLinkMatrix(converted).GetTranslation(), 10 * x, 20 * x, 30 * x);
        scene->Dispose();
    }
}

TEST_F(UnitConversionTest, LightDecayDecidesTheIntensityFactor)
{
    struct Case {
        int32_t decay;
        double factor;
    };
    // The factor is 0.01 raised to the decay type for 0 to 3: 1, 0.01, 1e-4, 1e-6. The unknown
    // type 7 leaves the intensity as it is.
    const Case cases[] = {{0, 1.0}, {1, 0.01}, {2, 1e-4}, {3, 1e-6}, {7, 1.0}};
    FbxAnimLayer* layer = NewLayer();
    std::vector<std::pair<FbxAnimCurve*, double>> curves;
    for (const Case& c : cases) {
        FbxNode* node = Node("light");
        auto* light = FbxLight::Create(scene_, "l");
        node->SetNodeAttribute(light);
        light->decayType.Set(c.decay);
        // Curve and factor are kept together, so the loop after the conversion needs neither the
        // light nor its decay type.
        curves.emplace_back(Animate(light->intensity, layer, 80.0f, 160.0f), c.factor);
    }
    // Default options are enough here, so the intensity rescaling must be on unless a caller turns
    // it off.
    ASSERT_TRUE(PredefinedUnit(FbxPredefinedUnit::Metre).ConvertScene(scene_, FbxUnitConversionOptions()));
    for (const auto& [curve, factor] : curves) {
        EXPECT_FLOAT_EQ(curve->KeyGetValue(0), float(80.0 * factor)) << factor;
        EXPECT_FLOAT_EQ(curve->KeyGetValue(1), float(160.0 * factor)) << factor;
    }
}

TEST_F(UnitConversionTest, PosesScaleGlobalEntriesAndChildLocals)
{
    FbxNode* top = Node("top");
    FbxNode* below = Node("below", top);
    FbxNode* second = Node("second", top);
    FbxPose* pose = FbxPose::Create(scene_, "pose");
    ASSERT_EQ(scene_->PoseAt(0), pose); // made in the scene, it is one of its poses
    // Starts as the identity with a translation of 10 in x, which sits in row 3. The diagonal of 1
    // lets the checks see the factor on the scaling part as well.
    FbxMatrix44 m;
    m[3][0] = 10.0;
    ASSERT_GE(pose->Add(top, m, true), 0);    // local, but of a direct child: scaled
    ASSERT_GE(pose->Add(below, m, true), 0);  // local deeper down: left alone
    ASSERT_GE(pose->Add(second, m, false), 0); // global: scaled

    ASSERT_TRUE(PredefinedUnit(FbxPredefinedUnit::Metre).ConvertScene(scene_, FbxUnitConversionOptions()));

    ASSERT_EQ(pose->GetCount(), 3);
    // Scaled entries move to the end, visited from the last one.
    EXPECT_EQ(pose->GetNode(0), below);
    // Going from the last entry to the first, second is moved to the end, below is skipped and top
    // is moved behind second. The list (top, below, second) becomes (below, second, top), so
    // indices taken before a conversion may be stale after it.
    EXPECT_EQ(pose->GetNode(1), second);
    EXPECT_EQ(pose->GetNode(2), top);
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    EXPECT_EQ(pose->GetMatrix(0)[3][0], 10.0);
    for (int32_t i : {1, 2}) {
        // Scaled entries come back as global ones, even top's, which was added as local.
        EXPECT_FALSE(pose->IsLocalMatrix(i));
        // The factor reaches the whole matrix: the offset of 10 becomes 0.1 and the diagonal 1
        // becomes 0.01.
        EXPECT_DOUBLE_EQ(pose->GetMatrix(i)[3][0], 0.1);
        EXPECT_DOUBLE_EQ(pose->GetMatrix(i)[0][0], 0.01);
    }
}

} // namespace
