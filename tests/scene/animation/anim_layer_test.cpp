/*
 * Pins down the data an animation layer carries: its properties with their order, types and
 * defaults, the mode numbers, and the bit set that marks value types as bypassed. One table of
 * expected rows serves a new layer, a second layer and a layer after Reset(), so the three can't
 * drift apart. The bypass bits are checked both through the layer's methods and through the stored
 * property, since reading follows stricter rules than storing. The last test checks which
 * container a new layer joins.
 */
#include "scene/animation/anim_layer.h"

#include "manager/manager.h"
#include "object/property_table.h"
#include "object/value_type.h"
#include "scene/animation/anim_stack.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class AnimLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        layer_ = FbxAnimLayer::CreateInContainer(scene_, "Layer");
        ASSERT_NE(layer_, nullptr);
    }
    // Destroying the manager is the only clean-up here; the scene and the layer are not disposed
    // of one by one.
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxAnimLayer* layer_ = nullptr;
};

// What one property of a new layer must look like. Its position in the table counts as well,
// because the order is compared.
struct PropertyRow {
    const char* name;
    const char* type;
    bool animatable;
    double value; // numeric value (Color: each component)
};

// The layer's properties in order with their defaults.
const PropertyRow kLayerRows[] = {
    {"Weight", "Number", true, 100.0},
    {"Mute", "Bool", false, 0},
    {"Solo", "Bool", false, 0},
    {"Lock", "Bool", false, 0},
    {"Color", "Color", false, 0.8},
    {"BlendMode", "Enum", false, 0},
    {"RotationAccumulationMode", "Enum", false, 0},
    {"ScaleAccumulationMode", "Enum", false, 0},
    {"BlendModeBypass", "ULongLong", false, 0},
};

// Compares the values only, so it also fits layers that have been changed and reset. A failed
// ASSERT leaves this function but not the calling test, which goes on with its next statement.
void ExpectDefaults(const FbxAnimLayer* layer)
{
    for (const PropertyRow& row : kLayerRows) {
        SCOPED_TRACE(row.name);
        FbxPropertyRef property = layer->FindProperty(row.name);
        ASSERT_TRUE(property.IsValid());
        // A colour holds three numbers, so it is read as a vector and its components are compared
        // with the single value of the row.
        if (std::string(row.type) == "Color") {
            const FbxDouble3 color = property.GetVector3();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(color[i], row.value);
        } else {
            EXPECT_EQ(property.GetDouble(), row.value);
        }
    }
    // Read once more as an unsigned 64-bit number, the form in which the bypass bits are stored.
    EXPECT_EQ(layer->BlendModeBypass.GetULongLong(), 0u);
}

TEST_F(AnimLayerTest, NewLayerHasItsPropertiesInOrderWithTheDefaults)
{
    EXPECT_STREQ(layer_->NamePrefix(), "AnimLayer::");
    std::vector<std::string> names;
    for (FbxPropertyRef p = layer_->RootProperty().FirstChild(); p.IsValid(); p = p.NextSibling())
        names.emplace_back(p.GetNameCStr());
    ASSERT_GE(names.size(), std::size(kLayerRows));
    // The rows are matched against the end of the list, which leaves room for properties that come
    // before the layer's own. With 12 names and 9 rows, for example, the comparison would start at
    // index 3.
    const size_t first = names.size() - std::size(kLayerRows);
    for (size_t i = 0; i < std::size(kLayerRows); ++i) {
        const PropertyRow& row = kLayerRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names[first + i], row.name);
        FbxPropertyRef property = layer_->FindProperty(row.name);
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetDataType().GetName(), row.type);
        EXPECT_EQ(property.GetFlag(FbxPropertyFlags::FlagAnimatable), row.animatable);
        EXPECT_FALSE(property.GetFlag(FbxPropertyFlags::FlagAnimated));
    }
    // The property has an enum type but no named entries; the modes are known only by their
    // numbers.
    EXPECT_EQ(layer_->BlendMode.GetEnumCount(), 0);
    ExpectDefaults(layer_);

    // A second layer gets the same values through the class template.
    FbxAnimLayer* other = FbxAnimLayer::Create(manager_, "other");
    ASSERT_NE(other, nullptr);
    ExpectDefaults(other);
    EXPECT_EQ(other->GetAnimLayer(), other);
    other->Dispose();
}

TEST_F(AnimLayerTest, ResetBringsBackEveryDefault)
{
    // Every value set here differs from its default, so a property that Reset() missed would be
    // caught.
    layer_->Weight.SetDouble(35.0);
    layer_->Mute.SetBool(true);
    layer_->Solo.SetBool(true);
    layer_->Lock.SetBool(true);
    layer_->Color.SetVector3(FbxDouble3{{0.1, 0.2, 0.3}});
    layer_->BlendMode.SetInteger(FbxAnimLayer::BlendOverridePassthrough);
    layer_->RotationAccumulationMode.SetInteger(FbxAnimLayer::RotationByChannel);
    layer_->ScaleAccumulationMode.SetInteger(FbxAnimLayer::ScaleAdditive);
    layer_->SetBlendModeBypass(24, true);
    layer_->Reset();
    ExpectDefaults(layer_);
}

// Code n owns bit n, and valid single codes run from 1 to 23. Code 24 stands for all of them when
// setting, and codes outside 1 to 24 change nothing.
TEST_F(AnimLayerTest, BlendModeBypassBitsFollowTheTypeCodes)
{
    struct Step {
        const char* what;
        int32_t code;
        bool on;
        uint64_t bits; // "BlendModeBypass" afterwards
    };
    // Applied in order on one layer.
    const Step steps[] = {
        {"code 0 is not a type", 0, true, 0},
        {"negative code", -3, true, 0},
        {"past every code", 25, true, 0},
        {"one code", 9, true, uint64_t{1} << 9},
        {"another code keeps the first", 23, true, (uint64_t{1} << 9) | (uint64_t{1} << 23)},
        {"setting twice changes nothing", 9, true, (uint64_t{1} << 9) | (uint64_t{1} << 23)},
        {"clearing one code", 9, false, uint64_t{1} << 23},
        {"all codes", 24, true, 0xFFFFFF},
        {"clearing one of all", 1, false, 0xFFFFFD},
        {"none", 24, false, 0},
    };
    // The steps share one layer, so each expects the bits left by those before it. Code 24 fills
    // 0xFFFFFF, which is bits 0 to 23; clearing code 1 then takes away the value 2 and leaves
    // 0xFFFFFD.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        layer_->SetBlendModeBypass(step.code, step.on);
        EXPECT_EQ(layer_->BlendModeBypass.GetULongLong(), step.bits);
    }

    // Reading: only codes 1..23 answer, whatever the stored bits say.
    layer_->SetBlendModeBypass(24, true);
    for (int32_t code = 1; code <= 23; ++code)
        EXPECT_TRUE(layer_->GetBlendModeBypass(code)) << code;
    // Bit 0 is set at this point, since setting all codes fills it too, yet code 0 still answers
    // false.
    EXPECT_FALSE(layer_->GetBlendModeBypass(0));
    EXPECT_FALSE(layer_->GetBlendModeBypass(24));
    EXPECT_FALSE(layer_->GetBlendModeBypass(-1));
    EXPECT_FALSE(layer_->GetBlendModeBypass(64));
    // Writes the property directly and so sets bits the setter never would. Bit 24 is now on, but
    // 24 only has a meaning for setting and must not read as true.
    layer_->BlendModeBypass.SetULongLong(~uint64_t{0});
    EXPECT_FALSE(layer_->GetBlendModeBypass(24));
    EXPECT_FALSE(layer_->GetBlendModeBypass(0));

    // The bit of a property's own type code.
    layer_->SetBlendModeBypass(24, false);
    layer_->SetBlendModeBypass(static_cast<int32_t>(FbxValueType::Vector), true);
    EXPECT_TRUE(layer_->GetBlendModeBypass(static_cast<int32_t>(FbxValueType::Vector)));
    EXPECT_FALSE(layer_->GetBlendModeBypass(static_cast<int32_t>(FbxValueType::Number)));
}

TEST_F(AnimLayerTest, ModesKeepTheirNumbersThroughTheProperties)
{
    struct Case {
        // A pointer to member lets one loop run over three different properties of the layer.
        FbxPropertyT<int32_t> FbxAnimLayer::*property;
        int32_t value;
        int32_t number;
    };
    // The numbers are what files and the evaluator exchange.
    const Case cases[] = {
        {&FbxAnimLayer::BlendMode, FbxAnimLayer::BlendAdditive, 0},
        {&FbxAnimLayer::BlendMode, FbxAnimLayer::BlendOverride, 1},
        {&FbxAnimLayer::BlendMode, FbxAnimLayer::BlendOverridePassthrough, 2},
        {&FbxAnimLayer::RotationAccumulationMode, FbxAnimLayer::RotationByLayer, 0},
        {&FbxAnimLayer::RotationAccumulationMode, FbxAnimLayer::RotationByChannel, 1},
        {&FbxAnimLayer::ScaleAccumulationMode, FbxAnimLayer::ScaleMultiply, 0},
        {&FbxAnimLayer::ScaleAccumulationMode, FbxAnimLayer::ScaleAdditive, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Compares the enumerator with a literal number, so renumbering the enum fails here even
        // if storing and reading still agree with each other.
        EXPECT_EQ(c.value, c.number);
        (layer_->*c.property).SetInteger(c.value);
        EXPECT_EQ((layer_->*c.property).GetInteger(), c.number);
    }
}

TEST_F(AnimLayerTest, LayerJoinsTheContainerItWasMadeIn)
{
    // Without a container nothing is created.
    EXPECT_EQ(FbxAnimLayer::CreateInContainer(nullptr, "none"), nullptr);
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    ASSERT_NE(stack, nullptr);
    FbxAnimLayer* inStack = FbxAnimLayer::CreateInContainer(stack, "Inner");
    ASSERT_NE(inStack, nullptr);
    EXPECT_TRUE(stack->IsMember(inStack));
    EXPECT_FALSE(stack->IsMember(layer_));
    // Still 1, the layer from SetUp(): a layer made in a stack becomes a member of that stack and
    // not of the scene around it.
    EXPECT_EQ(scene_->MemberCountOf<FbxAnimLayer>(), 1);
    EXPECT_EQ(scene_->MemberAtOf<FbxAnimLayer>(0), layer_);
}

} // namespace
