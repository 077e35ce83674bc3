/*
 * Checks which nodes and animation curve nodes a collector gathers from a scene. The mode decides
 * how deep the walk goes, and a list of attribute types names the nodes to leave out. Small
 * hand-built trees are compared with the expected names in the order collected, parents before
 * their children. Further tests cover curve nodes spread over several animation stacks and a very
 * deep chain of nodes.
 */
#include "scene/deformation/conversion_node_collector.h"

#include "scene/object_graph_cloner.h" // the fixture uses the clone map

#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/deformation_fixture.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include <string>
#include <vector>

namespace {

class ConversionNodeCollectorTest : public DeformationTest {
protected:
    // A null parent hangs the node under the scene root. The inherit type matters only to the
    // tests that look at skipped nodes.
    FbxNode* Node(const char* name, FbxNode* parent, int32_t inherit = 0)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        (parent ? parent : scene_->RootNode())->AddChild(node);
        node->SetTransformInheritType(inherit);
        return node;
    }

    static std::vector<std::string> Names(const ConversionNodeCollector& collector)
    {
        std::vector<std::string> names;
        for (FbxNode* node : collector.Nodes())
            names.emplace_back(node->Name());
        return names;
    }
};

TEST_F(ConversionNodeCollectorTest, ModesAndExclusions)
{
    // root ─ a (mesh) ─ a1 (inherit 2) ─ a11
    //      └ b (camera) ─ b1 (inherit 0) ─ b11 (inherit 2)
    FbxNode* a = Node("a", nullptr);
    a->SetNodeAttribute(FbxMesh::Create(scene_, "mesh"));
    FbxNode* a1 = Node("a1", a, 2);
    Node("a11", a1, 2);
    FbxNode* b = Node("b", nullptr);
    b->SetNodeAttribute(FbxCamera::Create(scene_, "camera"));
    FbxNode* b1 = Node("b1", b, 0);
    Node("b11", b1, 2);

    // Only a and b carry attributes at first, so excluding cameras hits b and adding meshes hits a
    // as well.
    const int32_t cameraOnly[] = {FbxAttributeCamera};
    const int32_t meshAndCamera[] = {FbxAttributeMesh, FbxAttributeCamera};
    struct Case {
        int32_t mode;
        int32_t excludedCount;
        const int32_t* excluded;
        std::vector<std::string> expected;
    };
    // Excluding b in recursive mode also drops b1 and b11, though neither has an attribute. With a
    // excluded too, nothing is left. The root itself is in none of the lists.
    const Case cases[] = {
        {ConversionNodeCollector::kModeChildren, 1, cameraOnly, {"a"}},
        {ConversionNodeCollector::kModeChildren, 0, nullptr, {"a", "b"}},
        {ConversionNodeCollector::kModeRecursive, 1, cameraOnly, {"a", "a1", "a11"}},
        {ConversionNodeCollector::kModeRecursive, 2, meshAndCamera, {}},
        {ConversionNodeCollector::kModeRecursive, 0, nullptr, {"a", "a1", "a11", "b", "b1", "b11"}},
        // The root's children are neither tested nor collected; b1 is skipped (inherit type 0)
        // but its child is visited.
        {ConversionNodeCollector::kModeGrandchildren, 1, cameraOnly, {"a1", "a11", "b11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ConversionNodeCollector collector;
        collector.CollectFromScene(scene_, c.mode, c.excludedCount, c.excluded);
        EXPECT_EQ(Names(collector), c.expected);
        EXPECT_EQ(collector.Root(), scene_->RootNode());
    }

    // An excluded node in mode 2 takes its subtree with it.
    a1->SetNodeAttribute(FbxCamera::Create(scene_, "camera2"));
    ConversionNodeCollector collector;
    collector.CollectChildren(scene_->RootNode(), ConversionNodeCollector::kModeGrandchildren, 1, cameraOnly);
    EXPECT_EQ(Names(collector), (std::vector<std::string>{"b11"}));

    // A node outside any scene is never skipped.
    FbxNode* loose = FbxNode::Create(manager_, "loose");
    // Both b1 and this node kept inherit type 0 or were never given one; what sets this one apart
    // is that it belongs to the manager and not to a scene.
    EXPECT_FALSE(collector.SkipsNode(loose));
    EXPECT_TRUE(collector.SkipsNode(b1));
    EXPECT_FALSE(collector.SkipsNode(a1));
    loose->Dispose();
}

TEST_F(ConversionNodeCollectorTest, CurveNodesOfEveryStack)
{
    FbxNode* a = Node("a", nullptr);
    FbxAnimCurveNode* expected[2] = {};
    // Each stack gets its own layer and its own translation curve node on the same property. Only
    // the second also gets scaling, hence the counts of 2, 0 and 1 below.
    for (int i = 0; i < 2; ++i) {
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, i == 0 ? "first" : "second");
        ASSERT_NE(stack, nullptr);
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "layer");
        ASSERT_TRUE(stack->AddMember(layer));
        expected[i] = a->lclTranslation.Ref().GetCurveNode(layer, true);
        ASSERT_NE(expected[i], nullptr);
        if (i == 1) {
            ASSERT_NE(a->lclScaling.Ref().GetCurveNode(layer, true), nullptr);
        }
    }

    ConversionNodeCollector collector;
    collector.CollectFromScene(scene_, ConversionNodeCollector::kModeChildren, 0, nullptr);
    ASSERT_EQ(collector.TranslationCurveNodes().GetCount(), 2);
    // The curve nodes come in the order in which the stacks were created.
    EXPECT_EQ(collector.TranslationCurveNodes()[0], expected[0]);
    EXPECT_EQ(collector.TranslationCurveNodes()[1], expected[1]);
    EXPECT_EQ(collector.RotationCurveNodes().GetCount(), 0);
    EXPECT_EQ(collector.ScalingCurveNodes().GetCount(), 1);
}

TEST_F(ConversionNodeCollectorTest, DeepHierarchyIsWalkedWithoutRecursion)
{
    FbxNode* parent = Node("top", nullptr);
    // Each pass nests one level deeper, so a walk that called itself per level would need 20000
    // nested calls and could exhaust the stack. The expected count is one higher because "top" is
    // collected too.
    constexpr int kDepth = 20000;
    for (int i = 0; i < kDepth; ++i)
        parent = Node("n", parent);
    ConversionNodeCollector collector;
    collector.CollectFromScene(scene_, ConversionNodeCollector::kModeRecursive, 0, nullptr);
    EXPECT_EQ(collector.Nodes().GetCount(), kDepth + 1);
}

} // namespace
