/*
 * Exercises the numbered slots of a control set, which tie FK links, effectors and aux effectors
 * to scene nodes. A set that belongs to a character also leaves a registration on each node it
 * holds, so the tests check both ends: the slot, and the node's character links. The later tests
 * write a set to a plug, whose properties hold the nodes as linked sources, and load it back,
 * which loses some of the state. Two tests use a bare set or the static name lookups and need no
 * scene; the others start from the fixture's character.
 */
#include "scene/deformation/control_set.h"

#include "scene/object_graph_cloner.h"
#include "deformation_fixture.h"
#include "scene/deformation/character.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/node.h"

#include <string>

namespace {

class ControlSetTest : public DeformationTest {
protected:
    // The base fixture runs first because the character is added to its scene. A fatal assertion
    // here makes the test body be skipped, so the tests use character_ and set_ without checking
    // them again.
    void SetUp() override
    {
        DeformationTest::SetUp();
        character_ = scene_->CharacterAt(scene_->AddCharacter("hero"));
        ASSERT_NE(character_, nullptr);
        set_ = character_->GetControlSet();
        ASSERT_NE(set_, nullptr);
    }
    FbxNode* NewNode(const char* name)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        scene_->RootNode()->AddChild(node);
        return node;
    }
    // Adding returns an index, which is then turned into the pointer. The result is not checked
    // here.
    FbxControlSetPlug* NewPlug()
    {
        return scene_->ControlSetPlugAt(scene_->AddControlSetPlug("plug"));
    }

    FbxCharacter* character_ = nullptr;
    ControlSet* set_ = nullptr;
};

// The member order matters: the tables below fill this by position, so {true, true, false, true,
// false} means shown, translation active and candidate translation active.
struct Flags {
    bool show, t, r, candidateT, candidateR;
};

// The fatal assertion on a missing slot leaves only this helper, and the calling test goes on. The
// trace adds the slot id to each failure, since the same lines serve many slots.
void ExpectFlags(const ControlSet& set, int32_t id, const Flags& flags)
{
    SCOPED_TRACE(id);
    const ControlSetEffector* effector = set.GetEffectorSlot(id);
    ASSERT_NE(effector, nullptr);
    EXPECT_EQ(effector->show, flags.show);
    EXPECT_EQ(effector->tActive, flags.t);
    EXPECT_EQ(effector->rActive, flags.r);
    EXPECT_EQ(effector->candidateTActive, flags.candidateT);
    EXPECT_EQ(effector->candidateRActive, flags.candidateR);
}

TEST(ControlSetNames, EffectorNames)
{
    EXPECT_STREQ(ControlSet::GetEffectorName(0), "HipsEffector");
    EXPECT_STREQ(ControlSet::GetEffectorName(43), "RightFootExtraFingerEffector");
    // Effector ids run from 0 to 43, so 44 and -1 are the nearest values outside on either side.
    EXPECT_EQ(ControlSet::GetEffectorName(44), nullptr);
    EXPECT_EQ(ControlSet::GetEffectorName(-1), nullptr);
    EXPECT_EQ(ControlSet::GetEffectorId("LeftAnkleEffector"), 1);
    // The lookup is case-sensitive. An unknown name and a null name both give -1, which is never a
    // valid id.
    EXPECT_EQ(ControlSet::GetEffectorId("leftankleeffector"), -1);
    EXPECT_EQ(ControlSet::GetEffectorId(nullptr), -1);
}

TEST(ControlSetDefaults, SpecialEffectorDefaultsComeBackWithReset)
{
    ControlSet set; // no owner: nodes are stored without registrations
    EXPECT_EQ(set.GetType(), 0);
    EXPECT_TRUE(set.GetUseAxis());
    EXPECT_FALSE(set.GetLockXForm());
    EXPECT_FALSE(set.GetLockPick());
    EXPECT_EQ(set.GetEffectorSlot(44), nullptr);
    struct Case {
        int32_t id;
        Flags flags;
    };
    // Slots 1 and 2 start with everything on, 3 and 4 with translation only, and 0 with both
    // active flags but no candidates. Slots 5 and 43 stand for the ordinary ones, which start with
    // "show" alone.
    const Case cases[] = {
        {0, {true, true, true, false, false}},  {1, {true, true, true, true, true}},
        {2, {true, true, true, true, true}},    {3, {true, true, false, true, false}},
        {4, {true, true, false, true, false}},  {5, {true, false, false, false, false}},
        {43, {true, false, false, false, false}},
    };
    for (const Case& c : cases)
        ExpectFlags(set, c.id, c.flags);
    EXPECT_FALSE(set.GetEffector(1, nullptr)); // no node: not set

    // A null-node store leaves only "show"; a reset brings the special defaults back.
    ASSERT_TRUE(set.SetEffector(3, ControlSetEffector()));
    ExpectFlags(set, 3, {true, false, false, false, false});
    // Each of these differs from its default, so the checks after the reset can tell a restored
    // value from an untouched one.
    set.SetType(2);
    set.SetUseAxis(false);
    set.SetLockPick(true);
    set.Reset();
    ExpectFlags(set, 3, {true, true, false, true, false});
    EXPECT_EQ(set.GetType(), 0);
    EXPECT_FALSE(set.GetLockPick());
    EXPECT_FALSE(set.GetUseAxis()); // reset leaves the axis use
}

TEST_F(ControlSetTest, SlotRanges)
{
    FbxNode* node = NewNode("n");
    ControlSetEffector probe;
    probe.node = node;
    // This flag is off by default in slot 5, so reading it back as true shows that the flags are
    // stored along with the node.
    probe.candidateRActive = true;
    ASSERT_TRUE(set_->SetEffector(5, probe));
    ControlSetEffector read;
    ASSERT_TRUE(set_->GetEffector(5, &read));
    EXPECT_EQ(read.node, node);
    EXPECT_TRUE(read.candidateRActive);
    set_->Reset();
    // Reset must also take the registration off the node, or the node would still point at a slot
    // that no longer holds it.
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);

    // Aux sets count from 1 to 14, so 0 and 15 are refused. The effector id is checked as well: 44
    // fails even with a valid set number.
    EXPECT_FALSE(set_->SetAuxEffector(0, node, 0));
    EXPECT_FALSE(set_->SetAuxEffector(0, node, 15));
    EXPECT_FALSE(set_->SetAuxEffector(44, node, 1));
    EXPECT_TRUE(set_->SetAuxEffector(0, node, 14));
    FbxNode* out = nullptr;
    EXPECT_TRUE(set_->GetAuxEffector(0, &out, 14));
    EXPECT_EQ(out, node);
    EXPECT_FALSE(set_->SetEffector(44, probe));
    EXPECT_FALSE(set_->SetEffector(-1, probe));
    EXPECT_FALSE(set_->SetFKLink(241, ControlSetLink{node, FbxText()}));
    EXPECT_FALSE(set_->SetFKLink(-1, ControlSetLink{node, FbxText()}));
    // With a null output the getter only tells whether the slot is set. A link counts as set when
    // it has a node or just a name; storing an empty link clears it again.
    EXPECT_FALSE(set_->GetFKLink(7, nullptr));
    EXPECT_TRUE(set_->SetFKLink(7, ControlSetLink{nullptr, FbxText("name only")}));
    EXPECT_TRUE(set_->GetFKLink(7, nullptr));
    EXPECT_TRUE(set_->SetFKLink(7, ControlSetLink{}));
    EXPECT_FALSE(set_->GetFKLink(7, nullptr));
}

TEST_F(ControlSetTest, SlotsRegisterWithNodesAndDestroyedNodesLeaveThem)
{
    FbxNode* fk = NewNode("fk");
    FbxNode* effector = NewNode("effector");
    FbxNode* aux = NewNode("aux");
    ASSERT_TRUE(set_->SetFKLink(12, ControlSetLink{fk, FbxText()}));
    ControlSetEffector value;
    value.node = effector;
    ASSERT_TRUE(set_->SetEffector(7, value));
    ASSERT_TRUE(set_->SetAuxEffector(7, aux, 2));
    // The second argument is the kind of slot: 1 for an FK link, 2 for an effector, 3 for an aux
    // effector. The last one is the aux set counted from zero, so set 2 is found under 1.
    EXPECT_GE(fk->FindCharacterLink(character_, 1, 12, 0), 0);
    EXPECT_GE(effector->FindCharacterLink(character_, 2, 7, 0), 0);
    EXPECT_GE(aux->FindCharacterLink(character_, 3, 7, 1), 0);
    // Replacing a node moves the registration.
    ASSERT_TRUE(set_->SetFKLink(12, ControlSetLink{aux, FbxText()}));
    EXPECT_EQ(fk->GetCharacterLinkCount(), 0);

    // By now this node sits in two slots, FK link 12 and aux set 2 of effector 7. Destroying it
    // must empty both.
    aux->Dispose();
    effector->Dispose();
    EXPECT_FALSE(set_->GetFKLink(12, nullptr));
    EXPECT_FALSE(set_->GetEffector(7, nullptr));
    EXPECT_FALSE(set_->GetAuxEffector(7, nullptr, 2));
}

TEST_F(ControlSetTest, PlugHasOnePropertyPerSlot)
{
    FbxControlSetPlug* plug = NewPlug();
    ASSERT_NE(plug, nullptr);
    // Fewer than the FK ids a set accepts: some slots, such as 70 in the round trip below, have no
    // property and cannot be saved.
    EXPECT_EQ(plug->GetFKPropertyCount(), 221);
    EXPECT_EQ(plug->GetIKPropertyCount(), 44);
    EXPECT_EQ(plug->ControlSetType.GetInteger(), 0);
    EXPECT_EQ(plug->ControlSetType.GetEnumCount(), 3);
    EXPECT_TRUE(plug->UseAxis.GetBool());
    EXPECT_TRUE(plug->Character.IsValid());
    for (const char* absent : {"HipsTranslation", "Props0", "Props4", "GameModeParentLeftHipRoll",
                               "LeftHandFloorContact", "RightHandFloorContact"})
        EXPECT_FALSE(plug->FindProperty(absent).IsValid()) << absent;
    EXPECT_EQ(plug->FindProperty("Reference").GetUserTag(), 1067);
    EXPECT_EQ(plug->FindProperty("LeftFloorContact").GetUserTag(), 1068);
    EXPECT_EQ(plug->FindProperty("RightFootExtraFingerEffector").GetUserTag(), 1043);
    // Valid indices end at 220; one past the end gives an invalid reference.
    EXPECT_EQ(plug->GetFKProperty(221).IsValid(), false);
}

TEST_F(ControlSetTest, PlugRoundTripKeepsNodesAndTypeButOnlyShowFlags)
{
    FbxNode* hips = NewNode("hips");
    FbxNode* hand = NewNode("hand");
    FbxNode* aux1 = NewNode("aux1");
    FbxNode* aux14 = NewNode("aux14");
    set_->SetType(ControlSet::kTypeFkIk);
    set_->SetUseAxis(false);
    ASSERT_TRUE(set_->SetFKLink(0, ControlSetLink{hips, FbxText("ignored name")}));
    ASSERT_TRUE(set_->SetFKLink(70, ControlSetLink{hand, FbxText()})); // no plug property
    ControlSetEffector effector;
    effector.node = hand;
    // Both flags are off by default in slot 18, so their absence after loading shows that the plug
    // does not carry them.
    effector.tActive = effector.rActive = true;
    ASSERT_TRUE(set_->SetEffector(18, effector));
    ASSERT_TRUE(set_->SetAuxEffector(18, aux1, 1));
    // Sets 2 to 13 stay empty on purpose, to show what a gap becomes in the plug.
    ASSERT_TRUE(set_->SetAuxEffector(18, aux14, 14));

    FbxControlSetPlug* plug = NewPlug();
    set_->ToPlug(*plug);
    EXPECT_EQ(plug->ControlSetType.GetInteger(), 1);
    EXPECT_FALSE(plug->UseAxis.GetBool());
    EXPECT_TRUE(plug->FindProperty("Hips").IsLinkedSource(hips));
    const FbxPropertyRef ik = plug->FindProperty("LeftHandEffector");
    // The effector's own node comes first, then the aux nodes in rising set order. Empty sets
    // leave no placeholder, so three nodes give three sources.
    ASSERT_EQ(ik.SourceObjectCountUnfiltered(), 3);
    EXPECT_EQ(ik.SourceObjectAtUnfiltered(0), hand);
    EXPECT_EQ(ik.SourceObjectAtUnfiltered(1), aux1);
    EXPECT_EQ(ik.SourceObjectAtUnfiltered(2), aux14);

    // Load into another character's set.
    FbxCharacter* other = scene_->CharacterAt(scene_->AddCharacter("other"));
    ControlSet& loaded = *other->GetControlSet();
    loaded.FromPlug(*plug);
    EXPECT_EQ(loaded.GetType(), 1);
    EXPECT_FALSE(loaded.GetUseAxis());
    ControlSetLink link;
    ASSERT_TRUE(loaded.GetFKLink(0, &link));
    EXPECT_EQ(link.node, hips);
    // The property holds only the link to the node, so the name given in slot 0 is lost.
    EXPECT_TRUE(link.name.IsEmpty());
    EXPECT_FALSE(loaded.GetFKLink(70, nullptr));
    ExpectFlags(loaded, 18, {true, false, false, false, false});
    FbxNode* out = nullptr;
    ASSERT_TRUE(loaded.GetAuxEffector(18, &out, 1));
    EXPECT_EQ(out, aux1);
    // Sources are packed: the 14th set comes back as set 2.
    ASSERT_TRUE(loaded.GetAuxEffector(18, &out, 2));
    EXPECT_EQ(out, aux14);

    // Writing again replaces the sources.
    set_->Reset();
    set_->ToPlug(*plug);
    EXPECT_EQ(plug->FindProperty("Hips").SourceObjectCountUnfiltered(), 0);
    EXPECT_EQ(ik.SourceObjectCountUnfiltered(), 0);
}

TEST_F(ControlSetTest, LoadingFromPlugWithSeveralEffectorSources)
{
    FbxControlSetPlug* plug = NewPlug();
    FbxNode* nodes[3] = {NewNode("a"), NewNode("b"), NewNode("c")};
    const FbxPropertyRef hips = plug->FindProperty("HipsEffector");
    // The link order decides the roles: the first source becomes the effector, the second aux set
    // 1, the third aux set 2.
    for (FbxNode* node : nodes)
        ASSERT_TRUE(hips.LinkSource(node));
    set_->FromPlug(*plug);
    ControlSetEffector effector;
    ASSERT_TRUE(set_->GetEffector(0, &effector));
    EXPECT_EQ(effector.node, nodes[0]);
    FbxNode* out = nullptr;
    ASSERT_TRUE(set_->GetAuxEffector(0, &out, 1));
    EXPECT_EQ(out, nodes[1]);
    ASSERT_TRUE(set_->GetAuxEffector(0, &out, 2));
    EXPECT_EQ(out, nodes[2]);
    EXPECT_FALSE(set_->GetAuxEffector(0, &out, 3));
    // Loading registers nodes just as the setters do; aux set 2 again appears as index 1.
    EXPECT_GE(nodes[2]->FindCharacterLink(character_, 3, 0, 1), 0);
}

} // namespace
