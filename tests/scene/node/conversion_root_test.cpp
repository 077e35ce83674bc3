/*
 * Tests the nodes that carry an axis or unit conversion between a scene's root and its content:
 * recognising them by name, folding them away, inserting one, and converting a whole scene through
 * one. Folding moves the children up to the root and, where the node's rotation or scaling names
 * another system than the scene's, converts them so that they stay in place.
 * ConvertSceneThroughFbxRoot folds first and then adds a new node if the target differs from the
 * scene's settings. The tests compare child order and global positions before and after.
 */
#include "scene/node/conversion_root.h"

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "manager/manager.h"
#include "scene/axes.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/unit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

class ConversionRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        ASSERT_NE(scene_, nullptr);
        root_ = scene_->RootNode();
    }
    void TearDown() override { manager_->Destroy(); }

    // Appends to the parent, so the order of calls is the order of children. Names may repeat, and
    // several tests rely on nodes that share part of a name.
    FbxNode* Node(const char* name, FbxNode* parent, FbxDouble3 translation = FbxDouble3{{0, 0, 0}})
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        EXPECT_TRUE(parent->AddChild(node));
        node->lclTranslation.Set(translation);
        return node;
    }

    std::vector<std::string> ChildNames(const FbxNode* node) const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < node->GetChildCount(); ++i)
            names.emplace_back(node->GetChild(i)->Name());
        return names;
    }

    // Returns the matrix by value, so one taken before a fold remains a record of the old state.
    static FbxAffineMatrix44 Global(FbxNode* node) { return node->EvaluateGlobalTransform(FbxTimeValue::Infinite()); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxNode* root_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(ConversionRootTest, NameTest)
{
    struct Case {
        const char* name;
        bool expected;
    };
    // The name only has to contain "Fbx_Root", with upper and lower case as written; text before
    // or after it doesn't matter.
    const Case cases[] = {{"Fbx_Root", true}, {"My_Fbx_Root_2", true}, {"fbx_root", false},
                          {"Fbx_Roo", false}, {"FBX_ROOT", false},     {"", false}};
    for (const Case& c : cases) {
        FbxNode* node = FbxNode::Create(scene_, c.name);
        EXPECT_EQ(IsFbxRootNode(node), c.expected) << c.name;
    }
    EXPECT_FALSE(IsFbxRootNode(nullptr));
}

TEST_F(ConversionRootTest, FoldKeepsChildOrderAndTransforms)
{
    Node("A", root_);
    // Placed between A and B on purpose: its children don't take over its position but are
    // appended after B, in their own order.
    FbxNode* conversion = Node("Fbx_Root", root_);
    Node("B", root_);
    std::vector<FbxNode*> folded;
    for (const char* name : {"c1", "c2", "c3"})
        folded.push_back(Node(name, conversion, FbxDouble3{{1.0 * folded.size(), 2, 3}}));
    // A rotated parent makes the grandchild's global transform depend on more than added
    // translations.
    folded[1]->lclRotation.Set(FbxDouble3{{10, 20, 30}});
    FbxNode* grandChild = Node("g", folded[1], FbxDouble3{{0, 5, 0}});
    // Added last so that folded[1] still means c2 in the lines above and in the parent check
    // below.
    folded.push_back(grandChild);
    std::vector<FbxAffineMatrix44> before;
    for (FbxNode* n : folded)
        before.push_back(Global(n));

    EXPECT_TRUE(RemoveFbxRootNodes(scene_));

    EXPECT_EQ(ChildNames(root_), (Names{"A", "B", "c1", "c2", "c3"}));
    EXPECT_EQ(root_->FindChild("Fbx_Root"), nullptr);
    EXPECT_EQ(grandChild->GetParent(), folded[1]);
    for (size_t i = 0; i < folded.size(); ++i)
        EXPECT_EQ(Global(folded[i]).Compare(before[i], 1e-12), 0) << folded[i]->Name();

    // Nothing more to fold: unchanged, and still a success.
    EXPECT_TRUE(RemoveFbxRootNodes(scene_));
    EXPECT_EQ(ChildNames(root_), (Names{"A", "B", "c1", "c2", "c3"}));
    EXPECT_FALSE(RemoveFbxRootNodes(nullptr));
}

TEST_F(ConversionRootTest, FoldOfNodesInTheScenesOwnSystem)
{
    // Turned by -90 degrees about X over a scene in the system that turn stands for, and a
    // zero X scaling (read as 1): the children are already in the scene's terms.
    FbxGlobalSettings* settings = scene_->GlobalSettings();
    ASSERT_NE(settings, nullptr);
    // Has to come before the fold, which compares the node's rotation with the scene's axis system
    // to decide whether the children need converting.
    settings->SetAxisSystem(FbxAxes::Predefined(0));
    FbxNode* first = Node("Fbx_Root", root_);
    first->lclRotation.Set(FbxDouble3{{-90, 0, 0}});
    first->lclScaling.Set(FbxDouble3{{0, 1, 1}});
    Node("x1", first);
    Node("x2", first);
    FbxNode* second = Node("Other_Fbx_Root", root_);
    Node("y1", second);

    EXPECT_TRUE(RemoveFbxRootNodes(scene_));
    EXPECT_EQ(ChildNames(root_), (Names{"x1", "x2", "y1"}));
}

TEST_F(ConversionRootTest, FoldConvertsChildrenIntoTheScenesSystem)
{
    // In a scene of the default (Y-up, centimetre) system. The children of a node turned by -90
    // degrees about X are in the Z-up system, those of a scaled node in the unit its scaling
    // names: converted, they keep their place when the node's transform is what it names.
    struct Case {
        const char* name;
        FbxDouble3 rotation;
        FbxDouble3 scaling;
        bool keepsPlace;
    };
    // A place is lost where the transform differs from what it is read as. A zero X scaling
    // flattens the children in X but is read as 1, so their X returns. The turn of 90 degrees
    // names the Y-up system the scene already has, so nothing is converted and the turn disappears
    // with the node.
    const Case cases[] = {
        {"turned -90 about X", {{-90, 0, 0}}, {{1, 1, 1}}, true},
        {"turned -90 about X with zero X scaling", {{-90, 0, 0}}, {{0, 1, 1}}, false},
        {"scaled", {{0, 0, 0}}, {{2, 2, 2}}, true},
        {"turned and scaled", {{-90, 0, 0}}, {{0.5, 0.5, 0.5}}, true},
        {"zero X scaling only", {{0, 0, 0}}, {{0, 1, 1}}, false},
        {"turned 90 about X: the Y-up system", {{90, 0, 0}}, {{1, 1, 1}}, false},
    };
    // The table holds only for a Y-up scene; in a Z-up one the -90 degree rows would need no
    // conversion.
    ASSERT_EQ(scene_->GlobalSettings()->AxisSystem(), FbxAxes::Predefined(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxNode* conversion = Node("Fbx_Root", root_);
        conversion->lclRotation.Set(c.rotation);
        conversion->lclScaling.Set(c.scaling);
        FbxNode* child = Node("child", conversion, FbxDouble3{{1, 2, 3}});
        child->lclRotation.Set(FbxDouble3{{10, 20, 30}});
        FbxNode* grandChild = Node("grandChild", child, FbxDouble3{{4, 5, 6}});
        // Measured on the grandchild, whose position also depends on the child's rotation and
        // scaling, so converting the child's translation alone would not pass.
        const FbxVec4 before = Global(grandChild).GetTranslation();
        // A second node without any transform, to show that both are handled in one pass, each by
        // its own rule.
        FbxNode* plain = Node("Fbx_Root_plain", root_);
        Node("kept", plain);

        EXPECT_TRUE(RemoveFbxRootNodes(scene_));
        EXPECT_EQ(ChildNames(root_), (Names{"child", "kept"}));
        EXPECT_EQ(grandChild->GetParent(), child);
        if (c.keepsPlace) {
            EXPECT_TRUE(Global(grandChild).GetTranslation().Equals(before))
                << Global(grandChild).GetTranslation()[1] << " vs " << before[1];
        }
        // Empties the root for the next case, whose expected child list would otherwise include
        // these nodes.
        while (root_->GetChildCount() > 0)
            root_->RemoveChild(root_->GetChild(0));
    }
}

TEST_F(ConversionRootTest, NodeScaledIntoNoUnitStaysInPlace)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Neither a negative scaling nor NaN names a unit, so there is nothing to convert the children
    // into.
    for (const double sx : {-2.0, kNaN}) {
        SCOPED_TRACE(sx);
        FbxNode* conversion = Node("Fbx_Root", root_);
        conversion->lclScaling.Set(FbxDouble3{{sx, sx, sx}});
        FbxNode* child = Node("child", conversion, FbxDouble3{{1, 2, 3}});
        Node("other_Fbx_Root", root_);

        // One refused node makes the result false but doesn't stop the pass: the other node, which
        // has no children, is gone from the list below.
        EXPECT_FALSE(RemoveFbxRootNodes(scene_));
        EXPECT_EQ(ChildNames(root_), (Names{"Fbx_Root"}));
        EXPECT_EQ(child->GetParent(), conversion);
        // Refusal must come before the children are touched; a half-converted child under its old
        // parent would be displaced.
        EXPECT_EQ(child->lclTranslation.Get(), (FbxDouble3{{1, 2, 3}}));
        EXPECT_EQ(child->lclScaling.Get(), (FbxDouble3{{1, 1, 1}}));
        while (root_->GetChildCount() > 0)
            root_->RemoveChild(root_->GetChild(0));
    }
}

TEST_F(ConversionRootTest, InsertThenFoldRoundTrips)
{
    for (const char* name : {"a", "b", "c"})
        Node(name, root_);
    FbxNode* conversion = InsertFbxRootNode(scene_);
    ASSERT_NE(conversion, nullptr);
    EXPECT_TRUE(IsFbxRootNode(conversion));
    EXPECT_EQ(ChildNames(root_), (Names{"Fbx_Root"}));
    // Insertion moves all the root's children below the new node and keeps their order, which is
    // what lets the fold restore the first list.
    EXPECT_EQ(ChildNames(conversion), (Names{"a", "b", "c"}));
    EXPECT_TRUE(RemoveFbxRootNodes(scene_));
    EXPECT_EQ(ChildNames(root_), (Names{"a", "b", "c"}));
    EXPECT_EQ(InsertFbxRootNode(nullptr), nullptr);
}

TEST_F(ConversionRootTest, ConvertThroughRoot)
{
    FbxNode* conversion = Node("Fbx_Root", root_);
    FbxNode* a = Node("a", conversion, FbxDouble3{{1, 2, 3}});
    FbxNode* b = Node("b", conversion, FbxDouble3{{-4, 5, 0}});
    FbxGlobalSettings* settings = scene_->GlobalSettings();
    ASSERT_NE(settings, nullptr);
    // Held as copies, because the settings change below and the way back needs the first system.
    const FbxAxes axes = settings->AxisSystem();
    const FbxUnit unit = settings->SystemUnit();
    const FbxUnitConversionOptions options;

    // Already in the target system: the old root is folded and nothing else happens.
    EXPECT_TRUE(ConvertSceneThroughFbxRoot(scene_, axes, unit, options));
    EXPECT_EQ(ChildNames(root_), (Names{"a", "b"}));
    EXPECT_EQ(a->lclTranslation.Get(), (FbxDouble3{{1, 2, 3}}));

    // Z up in metres: a new conversion root carries both, the children keep their values.
    const FbxAxes& zUp = FbxAxes::Predefined(0);
    const FbxUnit& metre = PredefinedUnit(FbxPredefinedUnit::Metre);
    EXPECT_TRUE(ConvertSceneThroughFbxRoot(scene_, zUp, metre, options));
    // Fatal because the next line takes child 0.
    ASSERT_EQ(ChildNames(root_), (Names{"Fbx_Root"}));
    FbxNode* added = root_->GetChild(0);
    EXPECT_EQ(ChildNames(added), (Names{"a", "b"}));
    EXPECT_EQ(a->lclTranslation.Get(), (FbxDouble3{{1, 2, 3}}));
    EXPECT_EQ(settings->AxisSystem(), zUp);
    EXPECT_EQ(settings->SystemUnit(), metre);
    // Going to Z-up turns (x, y, z) into (x, -z, y), and centimetres to metres divides by 100: (1,
    // 2, 3) becomes (0.01, -0.03, 0.02).
    EXPECT_TRUE(Global(a).GetTranslation().Equals(FbxVec4(0.01, -0.03, 0.02)));
    EXPECT_TRUE(Global(b).GetTranslation().Equals(FbxVec4(-0.04, 0.0, 0.05)));

    // And back: the old conversion root folds away (its children take the conversion it
    // carried), and a new one carries the way back.
    EXPECT_TRUE(ConvertSceneThroughFbxRoot(scene_, axes, unit, options));
    ASSERT_EQ(ChildNames(root_), (Names{"Fbx_Root"}));
    EXPECT_EQ(settings->AxisSystem(), axes);
    EXPECT_EQ(settings->SystemUnit(), unit);
    // The positions are those of the start, so the conversion folded into the children and the one
    // on the new node cancel out.
    EXPECT_TRUE(Global(a).GetTranslation().Equals(FbxVec4(1, 2, 3)));
    EXPECT_TRUE(Global(b).GetTranslation().Equals(FbxVec4(-4, 5, 0)));

    // A unit no conversion accepts: the fold happens, then the conversion is refused.
    FbxUnit bad;
    // A negative scale factor, which is enough to have the unit refused.
    bad.Init(-1.0, 1.0);
    EXPECT_FALSE(ConvertSceneThroughFbxRoot(scene_, axes, bad, options));
    // A false result doesn't mean an untouched scene. The old node has been folded and the
    // children converted, but the positions and the unit setting are still valid together.
    EXPECT_EQ(ChildNames(root_), (Names{"a", "b"}));
    EXPECT_EQ(settings->SystemUnit(), unit);
    EXPECT_TRUE(Global(a).GetTranslation().Equals(FbxVec4(1, 2, 3)));
    EXPECT_FALSE(ConvertSceneThroughFbxRoot(nullptr, axes, unit, options));
}

} // namespace
