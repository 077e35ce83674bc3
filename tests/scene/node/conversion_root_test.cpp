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
    FbxNode* conversion = Node("Fbx_Root", root_);
    Node("B", root_);
    std::vector<FbxNode*> folded;
    for (const char* name : {"c1", "c2", "c3"})
        folded.push_back(Node(name, conversion, FbxDouble3{{1.0 * folded.size(), 2, 3}}));
    folded[1]->lclRotation.Set(FbxDouble3{{10, 20, 30}});
    FbxNode* grandChild = Node("g", folded[1], FbxDouble3{{0, 5, 0}});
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

TEST_F(ConversionRootTest, NodeNeedingAConversionStaysInPlace)
{
    // In a scene of the default (Y-up) system. A node whose children would have to be
    // converted keeps them, so nothing moves; the others fold.
    struct Case {
        const char* name;
        FbxDouble3 rotation;
        FbxDouble3 scaling;
        bool folds;
    };
    const Case cases[] = {
        {"turned -90 about X", {{-90, 0, 0}}, {{1, 1, 1}}, false},
        {"turned -90 about X with zero X scaling", {{-90, 0, 0}}, {{0, 1, 1}}, false},
        {"scaled", {{0, 0, 0}}, {{2, 2, 2}}, false},
        {"zero X scaling only", {{0, 0, 0}}, {{0, 1, 1}}, true},
        {"turned 90 about X: the Y-up system", {{90, 0, 0}}, {{1, 1, 1}}, true},
    };
    ASSERT_EQ(scene_->GlobalSettings()->AxisSystem(), FbxAxes::Predefined(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxNode* conversion = Node("Fbx_Root", root_);
        conversion->lclRotation.Set(c.rotation);
        conversion->lclScaling.Set(c.scaling);
        FbxNode* child = Node("child", conversion, FbxDouble3{{1, 2, 3}});
        const FbxAffineMatrix44 before = Global(child);
        FbxNode* plain = Node("Fbx_Root_plain", root_);
        Node("kept", plain);

        EXPECT_EQ(RemoveFbxRootNodes(scene_), c.folds);
        EXPECT_EQ(ChildNames(root_), c.folds ? (Names{"child", "kept"}) : (Names{"Fbx_Root", "kept"}));
        if (!c.folds) {
            EXPECT_EQ(Global(child).Compare(before, 1e-9), 0);
        }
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
    EXPECT_EQ(ChildNames(conversion), (Names{"a", "b", "c"}));
    EXPECT_TRUE(RemoveFbxRootNodes(scene_));
    EXPECT_EQ(ChildNames(root_), (Names{"a", "b", "c"}));
    EXPECT_EQ(InsertFbxRootNode(nullptr), nullptr);
}

TEST_F(ConversionRootTest, ConvertThroughRoot)
{
    FbxNode* conversion = Node("Fbx_Root", root_);
    Node("a", conversion);
    const FbxGlobalSettings* settings = scene_->GlobalSettings();
    ASSERT_NE(settings, nullptr);
    const FbxAxes axes = scene_->GlobalSettings()->AxisSystem();
    const FbxUnit unit = settings->SystemUnit();
    const FbxUnitConversionOptions options;

    // Already in the target system: the old root is folded and nothing else happens.
    EXPECT_TRUE(ConvertSceneThroughFbxRoot(scene_, axes, unit, options));
    EXPECT_EQ(ChildNames(root_), (Names{"a"}));

    // Another unit would need the scene-wide conversion: refused, the scene left as it was.
    FbxUnit other;
    other.Init(unit.ScaleFactor() * 100.0, 1.0);
    EXPECT_FALSE(ConvertSceneThroughFbxRoot(scene_, axes, other, options));
    EXPECT_EQ(ChildNames(root_), (Names{"a"}));
    EXPECT_EQ(scene_->GlobalSettings()->SystemUnit(), unit);
    EXPECT_FALSE(ConvertSceneThroughFbxRoot(nullptr, axes, unit, options));
}

} // namespace
