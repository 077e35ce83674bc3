/*
 * Checks FbxCharacter from its static link and parameter tables up to live characters in a scene.
 * The table tests run without a scene; the others create characters and nodes through the fixture
 * and mostly act by connecting nodes to properties. They then compare the two sides of a binding:
 * the character's link records or control set, and the node's own count of character links.
 * Copying and cloning are checked for what becomes of the nodes. The last tests follow the roll
 * values, which older versions hold as 100 minus the value, through upgrade, downgrade and the
 * convert and restore pair around a legacy write.
 */
#include "scene/deformation/character.h"

#include "deformation_fixture.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/control_set.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/node.h"

#include <cstring>
#include <set>
#include <string>

namespace {

// Both helpers create their objects in scene_, which comes from the base fixture, so a test
// disposes of them itself only where the destruction is what it checks.
class CharacterTest : public DeformationTest {
protected:
    FbxCharacter* NewCharacter(const char* name = "hero")
    {
        // AddCharacter returns an index, not the object, so the character is fetched back by that
        // index.
        const int32_t index = scene_->AddCharacter(name);
        return scene_->CharacterAt(index);
    }
    FbxNode* NewNode(const char* name)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        scene_->RootNode()->AddChild(node);
        return node;
    }
};

TEST(CharacterTables, GroupCountsAndEveryIdNamedOnce)
{
    // The group sizes add up to the 240 checked after the loop. The Reference link belongs to none
    // of the groups, so it is not counted here.
    const int32_t expected[kFbxCharacterLinkGroupCount] = {15, 9, 9, 56, 1, 30, 30, 5, 12, 9, 30, 30, 4};
    std::set<int32_t> ids;
    std::set<std::string> names;
    int32_t total = 0;
    for (int32_t group = 0; group < kFbxCharacterLinkGroupCount; ++group) {
        EXPECT_EQ(FbxCharacter::GetGroupLinkCount(group), expected[group]) << group;
        for (int32_t i = 0; i < FbxCharacter::GetGroupLinkCount(group); ++i) {
            // insert().second is false for a value already in the set, so an id or name listed
            // twice, in one group or in two, fails here.
            EXPECT_TRUE(ids.insert(FbxCharacter::GetGroupLinkId(group, i)).second);
            EXPECT_TRUE(names.insert(FbxCharacter::GetGroupLinkName(group, i)).second);
            ++total;
        }
    }
    EXPECT_EQ(total, 240);
    // Reference has to be added by hand because the group walk never meets it; 240 grouped links
    // plus this one make 241.
    ids.insert(kFbxCharacterReferenceLinkId);
    names.insert("Reference");
    ASSERT_EQ(ids.size(), 241u);
    // With 241 distinct ids, a smallest of 0 and a largest of 240 leave no room for a gap. Loops
    // elsewhere that run over ids 0 to 240 depend on this.
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 240);
    EXPECT_EQ(names.size(), 241u);
    // Both probes are one past the end: groups run from 0 to 12, and group 0 holds indices 0 to
    // 14. The answers are a count of 0 and a null name.
    EXPECT_EQ(FbxCharacter::GetGroupLinkCount(13), 0);
    EXPECT_EQ(FbxCharacter::GetGroupLinkName(0, 15), nullptr);
}

TEST(CharacterTables, SampleRowsAndLookups)
{
    struct Row {
        int32_t group, index, id;
        const char* name;
        int32_t version;
    };
    // An id cannot be worked out from its position: group 1 index 5 is id 98, while group 4 index
    // 0 is id 70. The version also belongs to the single link, since group 3 mixes 4600 and
    // 2016500.
    const Row rows[] = {
        {0, 0, 0, "Hips", 4000},
        {1, 5, 98, "LeftFingerBase", 4500},
        {3, 12, 93, "LeftForeArmRollEx", 4600}, // listed before 92
        {3, 13, 92, "LeftArmRollEx", 4600},
        {3, 55, 240, "LeafRightForeArmRoll5", 2016500},
        {4, 0, 70, "HipsTranslation", 4000},
        {6, 29, 138, "RightHandExtraFinger4", 4500},
        {10, 0, 139, "LeftInFootThumb", 4500},
        {11, 29, 198, "RightFootExtraFinger4", 4500},
        {12, 2, 96, "LeftHandFloorContact", 4000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FbxCharacter::GetGroupLinkId(row.group, row.index), row.id);
        EXPECT_STREQ(FbxCharacter::GetGroupLinkName(row.group, row.index), row.name);
        EXPECT_EQ(FbxCharacter::GetGroupLinkVersion(row.group, row.index), row.version);
        // The outputs start at values that appear in no row, so a lookup that returns true without
        // writing its result is caught.
        int32_t group = -1, index = -1, id = -1, version = 0;
        // The remaining lookups run the other way, from id to group and index, from name to id and
        // from id to version, and must land on the row they started from.
        ASSERT_TRUE(FbxCharacter::FindGroupLinkById(row.id, &group, &index));
        EXPECT_EQ(group, row.group);
        EXPECT_EQ(index, row.index);
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName(row.name, &id));
        EXPECT_EQ(id, row.id);
        ASSERT_TRUE(FbxCharacter::GetLinkVersion(row.id, &version));
        EXPECT_EQ(version, row.version);
    }
    const char* name = nullptr;
    int32_t id = -1, group = 0, index = -1, version = 0;
    // Id 67 is in no group, yet the lookups by id and by name must still know it.
    ASSERT_TRUE(FbxCharacter::GetLinkName(67, &name));
    EXPECT_STREQ(name, "Reference");
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Reference", &id));
    EXPECT_EQ(id, 67);
    ASSERT_TRUE(FbxCharacter::GetLinkVersion(67, &version));
    EXPECT_EQ(version, 4000);
    EXPECT_FALSE(FbxCharacter::GetLinkName(241, &name));
    EXPECT_FALSE(FbxCharacter::GetLinkName(-1, &name));
    EXPECT_FALSE(FbxCharacter::GetLinkIdByName(nullptr, &id));
    // The name match is case sensitive: "Hips" is id 0, "hips" is nothing.
    EXPECT_FALSE(FbxCharacter::GetLinkIdByName("hips", &id));
    // Limited search looks only up to the group given.
    EXPECT_FALSE(FbxCharacter::FindGroupLink("LeftToeBase", true, &group, &index));
    // The group argument works in both directions: going in it is the last group to search, coming
    // out it is the group found. LeftToeBase is the first entry of group 1, so the search limited
    // to group 0 failed and this one succeeds.
    group = 1;
    ASSERT_TRUE(FbxCharacter::FindGroupLink("LeftToeBase", true, &group, &index));
    EXPECT_EQ(group, 1);
    EXPECT_EQ(index, 0);
}

TEST(CharacterTables, ParameterTable)
{
    EXPECT_EQ(FbxCharacter::GetParameterCount(), 243);
    const char *name = nullptr, *mode = nullptr, *value = nullptr;
    int32_t component = -1;
    // ShoulderCorrection is in the table more than once. Entry 176 pairs it with
    // RealisticShoulder, but the search by name further down stops at an earlier entry and gives
    // ShoulderCorrection.
    FbxCharacter::GetParameter(176, &name, &mode, &value, &component);
    EXPECT_STREQ(name, "ShoulderCorrection");
    EXPECT_EQ(mode, nullptr);
    EXPECT_STREQ(value, "RealisticShoulder");

    struct Row {
        const char* name;
        const char* mode;
        const char* value;
        int32_t component;
    };
    // A parameter name maps to a mode property, a value property or both, and null marks the one
    // it lacks. The component picks one axis of a vector property: HipsTOffsetY is component 1 of
    // HipsTOffset, ChestTOffsetZ is component 2 of ChestTOffset.
    const Row rows[] = {
        {"ShoulderCorrection", nullptr, "ShoulderCorrection", 0}, // the first entry wins
        {"HipsTOffsetY", nullptr, "HipsTOffset", 1},
        {"ChestTOffsetZ", nullptr, "ChestTOffset", 2},
        {"ForceActorSpace", "ForceActorSpace", nullptr, 0},
        {"FloorContact", "FootFloorContact", "FootFloorContact", 0},
        {"Mirror", "MirrorMode", nullptr, 0},
        {"ScaleCompensation", "ScaleCompensationMode", "ScaleCompensation", 0},
        {"Orientation", "OrientationDampingMode", "OrientationDamping", 0},
        {"ParamCtrlNeckStiffness", nullptr, "CtrlNeckStiffness", 0},
        {"ReachActorLeftAnkleRotationRotation", nullptr, "ReachActorLeftAnkleRotation", 0},
        {"LeafRightForeArmRoll5", "LeafRightForeArmRoll5Mode", "LeafRightForeArmRoll5", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both pointers start non-null, so a null afterwards shows that the lookup wrote it and
        // did not just leave the output alone.
        mode = value = "untouched";
        ASSERT_TRUE(FbxCharacter::FindParameter(row.name, &mode, &value, &component));
        if (row.mode)
            EXPECT_STREQ(mode, row.mode);
        else
            EXPECT_EQ(mode, nullptr);
        if (row.value)
            EXPECT_STREQ(value, row.value);
        else
            EXPECT_EQ(value, nullptr);
        EXPECT_EQ(component, row.component);
    }
    // A failed lookup must leave the outputs as they were, so a caller may not count on them being
    // cleared.
    mode = "untouched";
    EXPECT_FALSE(FbxCharacter::FindParameter("NoSuchParameter", &mode, &value, &component));
    EXPECT_STREQ(mode, "untouched");
    // Reach entries 27..34 put right before left.
    FbxCharacter::GetParameter(27, &name, nullptr, nullptr, nullptr);
    // The other three outputs were passed as null, which GetParameter accepts when only the name
    // is wanted.
    EXPECT_STREQ(name, "ReachActorRightFingerBase");
}

TEST_F(CharacterTest, NewCharacterHasItsPropertiesAndLinkProperties)
{
    FbxCharacter* character = NewCharacter();
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->GetVersion(), 201650);
    EXPECT_EQ(character->GetConstraintType(), FbxConstraint::eCharacter);
    ASSERT_NE(character->GetControlSet(), nullptr);
    // The control set exists as soon as the character does and points back to it; later tests use
    // GetControlSet() without creating one.
    EXPECT_EQ(character->GetControlSet()->GetOwner(), character);

    struct Value {
        const char* name;
        double value;
    };
    const Value values[] = {
        {"ScaleCompensation", 100}, {"ScaleCompensationMode", 1}, {"LeftLegRollEx", 80},
        {"CtrlPullLeftHand", 100}, {"FootBackToAnkle", 4.5},      {"LeftHandThumbTip", 0.5},
        {"HikVersion", 1},         {"LeftLegRoll", 60},           {"PullIterationCount", 10},
        {"AnkleStabilizationDampingMode", 0}, {"AnkleStabilizationRecoveryTimeMode", 1},
        {"SnSNeckFreedom", 10},    {"LeafLeftUpLegRoll1", 50},    {"FootFingerContactMode", 1},
    };
    for (const Value& v : values) {
        const FbxPropertyRef property = character->FindProperty(v.name);
        ASSERT_TRUE(property.IsValid()) << v.name;
        double read = 0.0;
        // Enum and integer properties are read as integers and widened to double, so one table of
        // expected values serves all the numeric types.
        if (property.GetValueType() == FbxValueType::Enum || property.GetValueType() == FbxValueType::Integer)
            read = property.GetInteger();
        else
            read = property.GetDouble();
        EXPECT_EQ(read, v.value) << v.name;
    }
    for (const char* name : {"Characterize", "FingerSolving", "LeftLegRollMode"})
        EXPECT_TRUE(character->FindProperty(name).GetBool()) << name;
    EXPECT_EQ(character->FindProperty("DisplacementMemoryMode").GetEnumCount(), 2);
    EXPECT_TRUE(character->FindProperty("LockXForm").GetFlag(FbxPropertyFlags::FlagNotSaved));
    EXPECT_TRUE(character->FindProperty("SyncMode").GetFlag(FbxPropertyFlags::FlagHidden));
    EXPECT_TRUE(character->FindProperty("LeftLegRoll").GetFlag(FbxPropertyFlags::FlagAnimatable));
    for (int32_t i = 0; i < kFbxCharacterPropertyCount; ++i)
        EXPECT_TRUE(character->GetCharacterProperty(i).IsValid()) << i;

    // Each link id has an object property called the link name plus "Link", and its user tag is
    // 1000 plus the id: HipsLink carries 1000, ReferenceLink 1067. The tag leads from a connected
    // property back to its link id, so it must stay in step with the ids.
    for (int32_t id = 0; id <= 240; ++id) {
        const char* name = nullptr;
        ASSERT_TRUE(FbxCharacter::GetLinkName(id, &name));
        const FbxPropertyRef property = character->FindProperty((std::string(name) + "Link").c_str());
        ASSERT_TRUE(property.IsValid()) << name;
        EXPECT_EQ(property.GetUserTag(), 1000 + id);
        // The link record holds the same property that the search by name finds, not a second one.
        EXPECT_TRUE(property.IsValid() && character->GetLinkRecord(id)->linkProperty.Equals(property));
    }
    EXPECT_TRUE(character->FindProperty("ReferenceLink").IsValid());
    // 240 is the last id; one past it and a negative id both give null, so a caller with an
    // unchecked id has to test the result.
    EXPECT_EQ(character->GetLinkRecord(241), nullptr);
    EXPECT_EQ(character->GetLinkRecord(-1), nullptr);
    EXPECT_EQ(character->GetInputType(), FbxCharacter::kInputNone);
}

TEST_F(CharacterTest, LinksBindThroughConnectionsAndNodeDestructionClearsThem)
{
    FbxCharacter* character = NewCharacter();
    FbxNode* hand = NewNode("hand");
    // Connecting a node to "LeftHandLink" binds link 14.
    ASSERT_TRUE(character->FindProperty("LeftHandLink").LinkSource(hand));
    CharacterLinkRecord record;
    ASSERT_TRUE(character->GetLink(14, &record));
    EXPECT_EQ(record.node, hand);
    // A binding has two sides. The node keeps its own entry for the character and link 14, and the
    // search returns that entry's index, so 0 or more means found.
    EXPECT_GE(hand->FindCharacterLink(character, 0, 14, 0), 0);
    // Disconnecting unbinds it.
    ASSERT_TRUE(character->FindProperty("LeftHandLink").UnlinkSource(hand));
    // With a null record GetLink only answers whether the link is set.
    EXPECT_FALSE(character->GetLink(14, nullptr));
    EXPECT_EQ(hand->GetCharacterLinkCount(), 0);

    // SetLink moves the property's source with the node.
    FbxNode* hips = NewNode("hips");
    CharacterLinkRecord value;
    value.node = hips;
    value.tOffset = FbxVec4(1.0, 2.0, 3.0, 1.0);
    // Setting a link that has a node also connects the node to HipsLink, so the record and the
    // property connection cannot disagree.
    ASSERT_TRUE(character->SetLink(0, value));
    EXPECT_TRUE(character->FindProperty("HipsLink").IsLinkedSource(hips));
    ASSERT_TRUE(character->GetLink(0, &record));
    EXPECT_EQ(record.node, hips);
    EXPECT_EQ(record.tOffset[1], 2.0);
    // The count is 1, not 2: SetLink and the connection it makes must not each register the node.
    EXPECT_EQ(hips->GetCharacterLinkCount(), 1);
    EXPECT_FALSE(character->SetLink(241, value));

    // A property tagged past the table binds nothing.
    FbxPropertyRef extra = FbxPropertyRef::CreateOnObject(character, FbxBuiltinDataType(FbxDataTypeIndex::Object),
                                                          "Extra", "", true);
    // Tag 1241 would mean link 241, one past the last id. The connection itself still succeeds
    // below, but no link is bound and the node gets no entry.
    extra.SetUserTag(1000 + 241);
    ASSERT_TRUE(extra.LinkSource(hand));
    EXPECT_EQ(hand->GetCharacterLinkCount(), 0);

    // A name alone sets a link.
    CharacterLinkRecord named;
    // GetLink counts a link as set when it has a node or a name, so this one is set with no node
    // at all.
    named.name = "template";
    ASSERT_TRUE(character->SetLink(5, named, false));
    EXPECT_TRUE(character->GetLink(5, nullptr));

    // Destroying the node clears the slot; the name-only link stays.
    hips->Dispose();
    // The record outlives the node and only its pointer is cleared; a pointer left behind would
    // dangle. Link 0 had no name, so without its node it no longer counts as set, while link 5
    // still has its name.
    EXPECT_EQ(character->GetLinkRecord(0)->node, nullptr);
    EXPECT_FALSE(character->GetLink(0, nullptr));
    EXPECT_TRUE(character->GetLink(5, nullptr));
}

TEST_F(CharacterTest, DestroyingTheCharacterUnregistersItsNodes)
{
    FbxCharacter* character = NewCharacter();
    FbxNode* node = NewNode("spine");
    ASSERT_TRUE(character->FindProperty("SpineLink").LinkSource(node));
    // The same node is now used by a character link and by an FK link of the control set, and each
    // registers it separately, which makes 2.
    ASSERT_TRUE(character->GetControlSet()->SetFKLink(9, ControlSetLink{node, FbxText()}));
    EXPECT_EQ(node->GetCharacterLinkCount(), 2);
    // Destruction has to remove both entries, the control set's as well as the character's own, or
    // the node would keep pointing at a character that is gone.
    character->Dispose();
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

TEST_F(CharacterTest, InputFollowsConnections)
{
    FbxCharacter* character = NewCharacter("a");
    FbxCharacter* source = NewCharacter("b");
    // The type asks for a plug but the object is a character, so the call is ignored and the input
    // stays at none.
    character->SetInput(FbxCharacter::kInputControlSetPlug, source); // wrong class: nothing
    EXPECT_EQ(character->GetInputType(), FbxCharacter::kInputNone);
    character->SetInput(FbxCharacter::kInputCharacter, source);
    EXPECT_EQ(character->GetInputType(), FbxCharacter::kInputCharacter);
    EXPECT_EQ(character->GetInputObject(), source);
    // The input is held as a connection on the property for its kind, "Character" here and
    // "ControlSet" for a plug.
    EXPECT_EQ(character->FindProperty("Character").SourceObjectAtUnfiltered(0), source);

    // Connecting a plug to the character loads the control set and makes the plug the input.
    FbxNode* node = NewNode("hips");
    FbxControlSetPlug* plug = scene_->ControlSetPlugAt(scene_->AddControlSetPlug("plug"));
    ASSERT_NE(plug, nullptr);
    // The plug is filled before it is connected, because the connection is what triggers the load.
    // Its "Hips" source becomes FK link 0 and its type 2 becomes the type of the control set.
    ASSERT_TRUE(plug->FindProperty("Hips").LinkSource(node));
    plug->ControlSetType.Set(2);
    ASSERT_TRUE(character->RootProperty().LinkSource(plug));
    // The plug takes over from the character input set above without a call to SetInput.
    EXPECT_EQ(character->GetInputType(), FbxCharacter::kInputControlSetPlug);
    EXPECT_EQ(character->FindProperty("ControlSet").SourceObjectAtUnfiltered(0), plug);
    ControlSetLink link;
    ASSERT_TRUE(character->GetControlSet()->GetFKLink(0, &link));
    EXPECT_EQ(link.node, node);
    EXPECT_EQ(character->GetControlSet()->GetType(), 2);
}

TEST_F(CharacterTest, CopyKeepsLinkValuesButNoNodes)
{
    FbxCharacter* original = NewCharacter("a");
    FbxCharacter* copy = NewCharacter("b");
    FbxNode* node = NewNode("head");
    CharacterLinkRecord value;
    value.node = node;
    value.name = "head link";
    value.rOffset = FbxVec4(10.0, 20.0, 30.0, 1.0);
    ASSERT_TRUE(original->SetLink(20, value));
    ASSERT_TRUE(original->GetControlSet()->SetFKLink(20, ControlSetLink{node, FbxText("fk head")}));
    ControlSetEffector effector;
    effector.node = node;
    // Link 20, FK link 20 and effector 15 each register the node, so its count is 3. That number
    // at the end shows that the copy added no entry of its own.
    ASSERT_TRUE(original->GetControlSet()->SetEffector(15, effector));
    original->FindProperty("MassCenterCompensation").SetDouble(55.0);
    original->GetControlSet()->SetType(1);

    copy->Copy(*original);
    CharacterLinkRecord record;
    ASSERT_TRUE(copy->GetLink(20, &record));
    // The link still counts as set in the copy because its name came across; only the node pointer
    // is dropped.
    EXPECT_EQ(record.node, nullptr);
    EXPECT_STREQ(record.name.CStr(), "head link");
    EXPECT_EQ(record.rOffset[2], 30.0);
    EXPECT_EQ(copy->FindProperty("HeadLink").SourceObjectCountUnfiltered(), 0);
    EXPECT_EQ(copy->FindProperty("MassCenterCompensation").GetDouble(), 55.0);
    ControlSetLink link;
    ASSERT_TRUE(copy->GetControlSet()->GetFKLink(20, &link));
    EXPECT_EQ(link.node, nullptr);
    EXPECT_STREQ(link.name.CStr(), "fk head");
    // This effector had a node and no name, so once the node is left out nothing remains that
    // would make it count as set.
    EXPECT_FALSE(copy->GetControlSet()->GetEffector(15, nullptr));
    EXPECT_EQ(copy->GetControlSet()->GetType(), 1);
    // The node is still bound to the original only.
    EXPECT_EQ(node->GetCharacterLinkCount(), 3);
}

TEST_F(CharacterTest, CloneMapsControlSetNodes)
{
    FbxCharacter* original = NewCharacter("a");
    FbxNode* node = NewNode("hips");
    FbxNode* other = NewNode("other");
    ASSERT_TRUE(original->GetControlSet()->SetFKLink(0, ControlSetLink{node, FbxText()}));
    // This node is deliberately left out of the clone map below, unlike the one used for FK link
    // 0.
    ASSERT_TRUE(original->GetControlSet()->SetAuxEffector(0, other, 3));

    FbxNode* nodeClone = FbxNode::Create(manager_, "hips clone");
    FbxCloneMap map;
    // The map tells the clone which object stands in for which: the record filed under node names
    // nodeClone as its replacement. It must be complete before Clone is called, since that is when
    // the control set looks its nodes up.
    FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources, 0, FbxCloneReference);
    record.clone = nodeClone;
    map.Insert(node, record);
    FbxObject* made = original->Clone(FbxCloneReference, nullptr, &map);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<FbxCharacter>());
    auto* clone = static_cast<FbxCharacter*>(made);
    ControlSetLink link;
    ASSERT_TRUE(clone->GetControlSet()->GetFKLink(0, &link));
    // Here a clone differs from Copy: Copy drops the nodes, while a clone swaps them for the ones
    // in the map.
    EXPECT_EQ(link.node, nodeClone);
    // A node the map does not hold maps to null.
    EXPECT_FALSE(clone->GetControlSet()->GetAuxEffector(0, nullptr, 3));
    // Neither object was created in scene_, so the test has to dispose of both itself.
    made->Dispose();
    nodeClone->Dispose();
}

TEST_F(CharacterTest, RollConventionInvertsValuesAndKeysOnlyForOldVersions)
{
    FbxCharacter* character = NewCharacter();
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    const FbxPropertyRef roll = character->FindProperty("LeftLegRoll");
    // The second argument asks for the curve node to be created when the property has none on this
    // layer yet.
    FbxAnimCurveNode* curveNode = roll.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "curve");
    ASSERT_NE(curve, nullptr);
    const int32_t key = curve->KeyAddDefault(FbxTimeValue(0));
    ASSERT_GE(key, 0);
    curve->KeySetValue(key, 30.0f);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    const FbxPropertyRef mode = character->FindProperty("LeftLegRollMode");

    // A file without version: the read values are inverted once after the read.
    roll.SetDouble(40.0);
    character->SetVersion(0);
    // Version 0 marks the rolls as inverted, so the upgrade has work to do: 100 - 40 gives 60 for
    // the value and 100 - 30 gives 70 for the key. It then sets the current version, which keeps a
    // second upgrade from turning them back.
    ASSERT_TRUE(character->HasInvertedRolls());
    character->UpgradeRollProperties();
    EXPECT_EQ(roll.GetDouble(), 60.0);
    EXPECT_EQ(curve->KeyGetValue(key), 70.0f);
    EXPECT_EQ(character->GetVersion(), 201650);
    EXPECT_TRUE(mode.GetBool()); // the mode is not a roll property

    // A current version: nothing inverted.
    character->SetVersion(460);
    // Version 460 is lower than 201650 but already has the upright form, so the upgrade leaves
    // both the value and the key alone.
    character->UpgradeRollProperties();
    EXPECT_EQ(roll.GetDouble(), 60.0);
    EXPECT_EQ(curve->KeyGetValue(key), 70.0f);

    // Downgrading twice gives the values back, the version is the last argument.
    character->DowngradeRollProperties(3);
    // A downgrade inverts on every call, whatever the version says: 60 becomes 40, and the next
    // call makes it 60 again. Callers must therefore not repeat it by accident.
    EXPECT_EQ(roll.GetDouble(), 40.0);
    character->DowngradeRollProperties(7);
    EXPECT_EQ(roll.GetDouble(), 60.0);
    EXPECT_EQ(curve->KeyGetValue(key), 70.0f);
    EXPECT_EQ(character->GetVersion(), 7);
}

// Converting for an older file turns the rolls into the file's form; restoring gives back the
// exact bits (100 - (100 - 0.1) is not 0.1), the inheritance and the version.
TEST_F(CharacterTest, LegacyWriteConversionIsUndoneExactly)
{
    FbxCharacter* character = NewCharacter();
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    const FbxPropertyRef roll = character->FindProperty("LeftLegRoll");
    // This roll is never set, so it still inherits its default. It shows whether the restore
    // brings back the inheritance as well as the number.
    const FbxPropertyRef untouched = character->FindProperty("RightForeArmRoll");
    ASSERT_TRUE(roll.SetDouble(0.1));
    FbxAnimCurveNode* curveNode = roll.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    ASSERT_TRUE(curveNode->SetChannelValue(0, 0.1));
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "curve");
    const float keys[] = {0.1f, 30.0f, 99.9f};
    for (int32_t k = 0; k < 3; ++k)
        curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(k * 1000)), keys[k]);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    const double untouchedValue = untouched.GetDouble();
    ASSERT_TRUE(untouched.IsDefaultValue());
    // The -1.0f is what the getter falls back on; no roll value in this test equals it, so a
    // missing channel would show.
    const float channelBefore = curveNode->GetChannelValue(0, -1.0f);

    ASSERT_TRUE(character->ConvertForLegacyWrite(0));
    EXPECT_EQ(character->GetVersion(), 0);
    EXPECT_TRUE(character->HasInvertedRolls());
    // The conversion touches everything a file would carry: the property values, the curve node's
    // channel and each key. Writing to the untouched roll gives it a value of its own, which the
    // restore has to take away again.
    EXPECT_EQ(roll.GetDouble(), 100.0 - 0.1);
    EXPECT_EQ(untouched.GetDouble(), 100.0 - untouchedValue);
    EXPECT_EQ(curveNode->GetChannelValue(0, -1.0f), static_cast<float>(100.0 - channelBefore));
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(curve->KeyGetValue(k), 100.0f - keys[k]) << k;
    // A refused second call matters: inverting again would undo the file's form, and saving again
    // would replace the remembered originals with converted values.
    EXPECT_FALSE(character->ConvertForLegacyWrite(0)); // converted already: nothing more

    character->RestoreAfterLegacyWrite();
    EXPECT_FALSE(character->IsConvertedForLegacyWrite());
    EXPECT_EQ(character->GetVersion(), 201650);
    // Compared exactly, with no tolerance: the restore must put saved values back, since inverting
    // a second time would lose the last bits.
    EXPECT_EQ(roll.GetDouble(), 0.1);
    EXPECT_EQ(untouched.GetDouble(), untouchedValue);
    EXPECT_TRUE(untouched.IsDefaultValue());
    EXPECT_EQ(curveNode->GetChannelValue(0, -1.0f), channelBefore);
    // The channel is also read as a double, because the float getter above would hide a small loss
    // of precision.
    EXPECT_EQ(curveNode->GetChannel(0).GetDouble(), 0.1);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(curve->KeyGetValue(k), keys[k]) << k;
    character->RestoreAfterLegacyWrite(); // not converted: nothing
    EXPECT_EQ(roll.GetDouble(), 0.1);

    // A character holding its rolls inverted already is in the file's form: only the version moves.
    character->SetVersion(100);
    // Version 100 already counts as inverted, so no value changes, yet the call returns true. The
    // restore is still needed, because the version was moved to 0 and has to go back to 100.
    ASSERT_TRUE(character->ConvertForLegacyWrite(0));
    EXPECT_EQ(roll.GetDouble(), 0.1);
    EXPECT_EQ(curve->KeyGetValue(1), 30.0f);
    EXPECT_EQ(character->GetVersion(), 0);
    character->RestoreAfterLegacyWrite();
    EXPECT_EQ(character->GetVersion(), 100);
}

TEST_F(CharacterTest, RollValuesForFilesLeaveTheSceneAlone)
{
    FbxCharacter* character = NewCharacter();
    const FbxPropertyRef roll = character->FindProperty("RightForeArmRoll");
    EXPECT_TRUE(FbxCharacter::IsRollProperty(roll));
    // Not every property with Roll in its name is inverted: the forearm roll is, while the upper
    // arm roll and the mode properties are not.
    EXPECT_FALSE(FbxCharacter::IsRollProperty(character->FindProperty("LeftArmRoll")));
    EXPECT_FALSE(FbxCharacter::IsRollProperty(character->FindProperty("RightForeArmRollMode")));
    roll.SetDouble(12.5);
    // The result is computed from the argument alone, 100 - 12.5 = 87.5, so a writer can use it
    // without the convert and restore pair.
    EXPECT_EQ(FbxCharacter::RollValueForFile(roll.GetDouble()), 87.5);
    EXPECT_EQ(roll.GetDouble(), 12.5);
    EXPECT_EQ(FbxCharacter::RollValueForFile(true), false);
    EXPECT_EQ(FbxCharacter::RollKeyForFile(30.0f), 70.0f);
    EXPECT_EQ(FbxCharacter::RollBoolKeyForFile(0.0f), 1.0f);
    // A key on a boolean curve is negated, not subtracted from 100: 0 becomes 1, and 0.5 counts as
    // true and becomes 0.
    EXPECT_EQ(FbxCharacter::RollBoolKeyForFile(0.5f), 0.0f);
}

} // namespace
