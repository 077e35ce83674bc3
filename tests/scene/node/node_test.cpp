/*
 * Runs FbxNode against a live manager and scene and compares what it answers with literal expected
 * values. The tests cover the child tree, the property table, node attributes and materials, pivot
 * sets, evaluated matrices, links to other objects, copying and cloning. Much of the transform
 * checking follows one path: values set as properties go through UpdatePivotsFromProperties into
 * pivot sets and a transform record, and evaluation is then compared with a matrix built another
 * way. The fixture gives each test its own manager and scene, so no test depends on objects left
 * by another. The last test repeats the tree operations on a chain of 100000 nodes.
 */
#include "scene/node/node.h"

#include "foundation/time.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/property_table.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/node_attribute.h"
#include "scene/node/null.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns the manager for the length of one test. Tests keep raw pointers and delete nothing
// themselves, because destroying the manager in TearDown ends the life of what was made under it.
class NodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // scene. TearDown still runs and destroys the manager.
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // The new node lives in the scene but has no parent: it is not put under the root node until a
    // test calls AddChild.
    FbxNode* Node(const char* name) { return FbxNode::Create(scene_, name); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// The tool's walk: depth first, parents first, children in index order (explicit stack).
std::vector<std::string> Walk(FbxNode* root)
{
    // The root is dereferenced without a check, so it must not be null. Names are collected when a
    // node is popped, which puts a parent ahead of its children.
    std::vector<std::string> names;
    std::vector<FbxNode*> stack{root};
    while (!stack.empty()) {
        FbxNode* node = stack.back();
        stack.pop_back();
        names.emplace_back(node->Name());
        // Children are pushed last to first because the stack reverses them. For children a, b the
        // push order is b, a, so a is popped next and its whole subtree is listed before b.
        for (int32_t i = node->GetChildCount() - 1; i >= 0; --i)
            stack.push_back(node->GetChild(i));
    }
    return names;
}

// The fourth component is checked as well, since it differs by accessor: the pivot getters answer
// 1 there, while GetRotationStiffness and GetPreferedAngle answer 0.
void ExpectVec(const FbxVec4& v, double x, double y, double z, double w)
{
    EXPECT_DOUBLE_EQ(v[0], x);
    EXPECT_DOUBLE_EQ(v[1], y);
    EXPECT_DOUBLE_EQ(v[2], z);
    EXPECT_DOUBLE_EQ(v[3], w);
}

// Builds root -> (a -> (x, a2), b -> (x)). The name "x" occurs twice, under different parents, so
// a search by name has to show which match it prefers.
TEST_F(NodeTest, ThreeLevelTreeWalksParentsFirstChildrenByIndex)
{
    FbxNode* root = scene_->RootNode();
    FbxNode* a = Node("a");
    FbxNode* b = Node("b");
    FbxNode* a1 = Node("x");
    FbxNode* a2 = Node("a2");
    FbxNode* b1 = Node("x");
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(root->AddChild(b));
    ASSERT_TRUE(a->AddChild(a1));
    ASSERT_TRUE(a->AddChild(a2));
    ASSERT_TRUE(b->AddChild(b1));

    EXPECT_EQ(Walk(root), (std::vector<std::string>{"RootNode", "a", "x", "a2", "b", "x"}));
    EXPECT_EQ(root->GetChildCount(), 2);
    // The recursive count covers descendants and leaves out the node itself: a, b, a2 and the two
    // nodes named "x" make 5.
    EXPECT_EQ(root->GetChildCount(true), 5);
    EXPECT_EQ(a2->GetParent(), a);
    EXPECT_EQ(root->GetParent(), nullptr);
    // With two children the valid indices are 0 and 1. An index off either end answers null
    // instead of failing.
    EXPECT_EQ(root->GetChild(-1), nullptr);
    EXPECT_EQ(root->GetChild(2), nullptr);

    // The grandchild under the first child wins over the later match; without recursion only
    // children are compared.
    EXPECT_EQ(root->FindChild("x"), a1);
    // Both nodes named "x" are grandchildren of the root, so a search limited to direct children
    // finds none.
    EXPECT_EQ(root->FindChild("x", false), nullptr);
    EXPECT_EQ(root->FindChild("b", false), b);
    // After the rename the plain search passes over a1 and reaches the "x" under b. With the third
    // argument true, the search still finds a1 by the name it was created with.
    a1->Rename("renamed");
    EXPECT_EQ(root->FindChild("x"), b1);
    EXPECT_EQ(root->FindChild("x", true, true), a1);

    // Moving a child: it leaves its old parent and becomes the new parent's last child.
    ASSERT_TRUE(b->AddChild(a1));
    // The old parent keeps just a2, and b now holds b1, a1 in that order.
    EXPECT_EQ(a->GetChildCount(), 1);
    EXPECT_EQ(b->GetChild(1), a1);
    ASSERT_TRUE(b->AddChild(b1)); // re-adding the first child makes it the last
    // Re-adding b1 turned the order b1, a1 into a1, b1. The child is moved, not listed twice.
    EXPECT_EQ(b->GetChild(0), a1);
    EXPECT_EQ(b->GetChild(1), b1);
    // RemoveChild detaches and hands the child back without destroying it, which is why b1 can
    // still be asked for its parent on the next line.
    EXPECT_EQ(b->RemoveChild(b1), b1);
    EXPECT_EQ(b1->GetParent(), nullptr);
    EXPECT_EQ(b->GetChildCount(), 1);
}

// A child must not be the node itself or one of its ancestors. In the chain top -> middle ->
// bottom, bottom has to refuse itself, its parent and its grandparent, and a refused call must
// leave the existing links as they were.
TEST_F(NodeTest, AddChildRefusesCycles)
{
    FbxNode* top = Node("top");
    FbxNode* middle = Node("middle");
    FbxNode* bottom = Node("bottom");
    ASSERT_TRUE(top->AddChild(middle));
    ASSERT_TRUE(middle->AddChild(bottom));

    EXPECT_FALSE(top->AddChild(nullptr));
    EXPECT_FALSE(bottom->AddChild(bottom));
    EXPECT_FALSE(bottom->AddChild(middle));
    EXPECT_FALSE(bottom->AddChild(top));
    // Nothing moved.
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(middle->GetParent(), top);
    EXPECT_EQ(bottom->GetParent(), middle);
    EXPECT_EQ(top->GetChildCount(true), 2);
    // Moving a subtree elsewhere is fine.
    FbxNode* other = Node("other");
    // The subtree moves as a whole: middle takes bottom along, so the new parent counts two
    // descendants.
    EXPECT_TRUE(other->AddChild(middle));
    EXPECT_EQ(other->GetChildCount(true), 2);
}

// --- Properties --------------------------------------------------------------------------------

struct PropertyCase {
    // One expected property. Its place in the table carries meaning too, as it is compared with
    // the property of the same creation index.
    const char* name;
    const char* type;
    double value[3]; // Bool/Integer/Enum/Number read from value[0]; Vector from all three
};

// Walks the property chain of a node and compares name, type, flags and default value with the
// table, row by row. Adding, removing or moving a property in the node needs the same change here.
TEST_F(NodeTest, PropertiesInCreationOrderWithTypesAndDefaults)
{
    // The row number is the creation index, from 0 for "QuaternionInterpolate" to 70 for
    // "Visibility Inheritance". A shorter initializer such as {10} leaves the remaining components
    // zero.
    static const PropertyCase kCases[] = {
        {"QuaternionInterpolate", "Enum", {0}},     {"RotationOffset", "Vector", {0, 0, 0}},
        {"RotationPivot", "Vector", {0, 0, 0}},     {"ScalingOffset", "Vector", {0, 0, 0}},
        {"ScalingPivot", "Vector", {0, 0, 0}},      {"TranslationActive", "Bool", {0}},
        {"TranslationMin", "Vector", {0, 0, 0}},    {"TranslationMax", "Vector", {0, 0, 0}},
        {"TranslationMinX", "Bool", {0}},           {"TranslationMinY", "Bool", {0}},
        {"TranslationMinZ", "Bool", {0}},           {"TranslationMaxX", "Bool", {0}},
        {"TranslationMaxY", "Bool", {0}},           {"TranslationMaxZ", "Bool", {0}},
        {"RotationOrder", "Enum", {0}},             {"RotationSpaceForLimitOnly", "Bool", {0}},
        {"RotationStiffnessX", "Number", {0}},      {"RotationStiffnessY", "Number", {0}},
        {"RotationStiffnessZ", "Number", {0}},      {"AxisLen", "Number", {10}},
        {"PreRotation", "Vector", {0, 0, 0}},       {"PostRotation", "Vector", {0, 0, 0}},
        {"RotationActive", "Bool", {0}},            {"RotationMin", "Vector", {0, 0, 0}},
        {"RotationMax", "Vector", {0, 0, 0}},       {"RotationMinX", "Bool", {0}},
        {"RotationMinY", "Bool", {0}},              {"RotationMinZ", "Bool", {0}},
        {"RotationMaxX", "Bool", {0}},              {"RotationMaxY", "Bool", {0}},
        {"RotationMaxZ", "Bool", {0}},              {"InheritType", "Enum", {0}},
        {"ScalingActive", "Bool", {0}},             {"ScalingMin", "Vector", {0, 0, 0}},
        {"ScalingMax", "Vector", {1, 1, 1}},        {"ScalingMinX", "Bool", {0}},
        {"ScalingMinY", "Bool", {0}},               {"ScalingMinZ", "Bool", {0}},
        {"ScalingMaxX", "Bool", {0}},               {"ScalingMaxY", "Bool", {0}},
        {"ScalingMaxZ", "Bool", {0}},               {"GeometricTranslation", "Vector", {0, 0, 0}},
        {"GeometricRotation", "Vector", {0, 0, 0}}, {"GeometricScaling", "Vector", {1, 1, 1}},
        {"MinDampRangeX", "Number", {0}},           {"MinDampRangeY", "Number", {0}},
        {"MinDampRangeZ", "Number", {0}},           {"MaxDampRangeX", "Number", {0}},
        {"MaxDampRangeY", "Number", {0}},           {"MaxDampRangeZ", "Number", {0}},
        {"MinDampStrengthX", "Number", {0}},        {"MinDampStrengthY", "Number", {0}},
        {"MinDampStrengthZ", "Number", {0}},        {"MaxDampStrengthX", "Number", {0}},
        {"MaxDampStrengthY", "Number", {0}},        {"MaxDampStrengthZ", "Number", {0}},
        {"PreferedAngleX", "Number", {0}},          {"PreferedAngleY", "Number", {0}},
        {"PreferedAngleZ", "Number", {0}},          {"LookAtProperty", "object", {0}},
        {"UpVectorProperty", "object", {0}},        {"Show", "Bool", {1}},
        {"NegativePercentShapeSupport", "Bool", {1}}, {"DefaultAttributeIndex", "Integer", {-1}},
        {"Freeze", "Bool", {0}},                    {"LODBox", "Bool", {0}},
        {"Lcl Translation", "Lcl Translation", {0, 0, 0}}, {"Lcl Rotation", "Lcl Rotation", {0, 0, 0}},
        {"Lcl Scaling", "Lcl Scaling", {1, 1, 1}},  {"Visibility", "Visibility", {1}},
        {"Visibility Inheritance", "Visibility Inheritance", {1}},
    };
    // Catches a missing or surplus row at compile time. It says nothing about the order, which the
    // loop below checks by name.
    static_assert(sizeof(kCases) / sizeof(kCases[0]) == FbxNode::kPropertyCount);

    // The second node reads its values through the class template.
    Node("first");
    FbxNode* node = Node("second");
    int32_t index = 0;
    for (FbxPropertyRef p = node->FirstProperty(); p.IsValid(); p = node->NextProperty(p), ++index) {
        // Stops the test before kCases is read past its end if the node has more properties than
        // rows. Too few properties are caught by the check of index after the loop.
        ASSERT_LT(index, FbxNode::kPropertyCount);
        const PropertyCase& c = kCases[index];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(p.GetNameCStr(), c.name);
        EXPECT_STREQ(p.GetDataType().GetName(), c.type);
        EXPECT_TRUE(p.GetFlag(FbxPropertyFlags::FlagClassDefined));
        // Indices 66 to 69 are "Lcl Translation", "Lcl Rotation", "Lcl Scaling" and "Visibility".
        // "Visibility Inheritance", at 70, must not be animatable. A property inserted ahead of
        // these rows shifts the range.
        bool animatable = index >= 66 && index <= 69;
        EXPECT_EQ(p.GetFlag(FbxPropertyFlags::FlagAnimatable), animatable);
        std::string type = c.type;
        // rfind with position 0 can match only at the start of the string, so it works as a prefix
        // test and takes in the three "Lcl ..." types, which hold vectors like "Vector" does.
        if (type == "Vector" || type.rfind("Lcl ", 0) == 0) {
            FbxDouble3 v = p.GetVector3();
            EXPECT_EQ(v[0], c.value[0]);
            EXPECT_EQ(v[1], c.value[1]);
            EXPECT_EQ(v[2], c.value[2]);
        } else if (type == "object") {
            // An "object" property has no number to compare: its default state is having no source
            // linked to it.
            EXPECT_EQ(p.SourceObjectCountUnfiltered(), 0);
        } else {
            // The remaining types are all read as a double, so Bool, Enum and Integer defaults
            // need no branch of their own. The Integer default -1, for example, compares as -1.0.
            EXPECT_EQ(p.GetDouble(), c.value[0]);
        }
    }
    EXPECT_EQ(index, FbxNode::kPropertyCount);

    // Seven entries means codes 0 to 6, with "Spheric XYZ" as the last one.
    EXPECT_EQ(node->rotationOrder.GetEnumCount(), 7);
    EXPECT_STREQ(node->rotationOrder.GetEnumValue(6), "Spheric XYZ");
    EXPECT_EQ(node->quaternionInterpolate.GetEnumCount(), 5);
    EXPECT_STREQ(node->inheritType.GetEnumValue(2), "Rrs");
    ExpectVec(node->GetRotationStiffness(), 0, 0, 0, 0);
    // The three angles are separate Number properties. The getter gathers them into one vector and
    // fills the fourth component with 0.
    node->SetPreferedAngle(1, 2, 3);
    ExpectVec(node->GetPreferedAngle(), 1, 2, 3, 0);
}

// --- Attributes and materials ------------------------------------------------------------------

TEST_F(NodeTest, NodeAttributesAndDefaultIndex)
{
    // A node without attributes answers null for the default attribute and -1 for its index, yet
    // still names a sub-type, "Null".
    FbxNode* node = Node("node");
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), -1);
    EXPECT_EQ(node->GetShadingMode(), 3);
    EXPECT_STREQ(node->GetFbxSubTypeName(), "Null");

    FbxNodeAttribute* attrs[3] = {FbxNull::Create(manager_, "n0"), FbxNull::Create(manager_, "n1"),
                                  FbxNull::Create(manager_, "n2")};
    // The first attribute added becomes the default, at index 0. The two added later do not change
    // that, and adding the same attribute a second time is refused.
    ASSERT_TRUE(node->AddNodeAttribute(attrs[0]));
    EXPECT_EQ(node->GetNodeAttribute(), attrs[0]);
    EXPECT_EQ(node->GetNull(), attrs[0]);
    ASSERT_TRUE(node->AddNodeAttribute(attrs[1]));
    ASSERT_TRUE(node->AddNodeAttribute(attrs[2]));
    EXPECT_FALSE(node->AddNodeAttribute(attrs[2]));
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    // Three attributes are attached, so the valid indices are 0 to 2 and both neighbours of that
    // range answer null.
    EXPECT_EQ(node->GetNodeAttributeByIndex(3), nullptr);
    EXPECT_EQ(node->GetNodeAttributeByIndex(-1), nullptr);

    FbxReturnStatus status;
    // The failing calls report through the optional status. Index 3 is one past the last
    // attribute.
    EXPECT_FALSE(node->SetDefaultNodeAttributeIndex(3, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    // A null attribute and one that is not attached both answer -1. The status tells them apart:
    // InvalidParameter for null, UnknownError with a message for the stranger.
    EXPECT_EQ(node->GetNodeAttributeIndex(nullptr, &status), -1);
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidParameter);
    FbxNodeAttribute* stranger = FbxNull::Create(manager_, "stranger");
    EXPECT_EQ(node->GetNodeAttributeIndex(stranger, &status), -1);
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(status.Message(), "Cannot find node attribute");

    // Setting an attribute that is already there only moves the default.
    EXPECT_EQ(node->SetNodeAttribute(attrs[2]), nullptr);
    // The call above answers null because no attribute was replaced. The default index goes from 0
    // to 2 and the list keeps its three entries.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 2);
    // Removing one before the default keeps the same attribute as default.
    EXPECT_EQ(node->RemoveNodeAttributeByIndex(0), attrs[0]);
    // With n0 gone the list is n1, n2 and the default index has to drop from 2 to 1. An index left
    // at 2 would point past the end.
    EXPECT_EQ(node->GetNodeAttribute(), attrs[2]);
    EXPECT_EQ(node->RemoveNodeAttribute(stranger), nullptr);

    // Replacing: the old default comes back (alive), the others are disposed of.
    ASSERT_TRUE(node->AddNodeAttribute(attrs[0])); // attributes: n1, n2, n0; default 1 (n2)
    FbxNodeAttribute* fresh = FbxNull::Create(manager_, "fresh");
    // The list shrinks from three attributes to the new one. After this call attrs[0] and attrs[1]
    // must not be dereferenced; attrs[2] is the returned old default and may be.
    EXPECT_EQ(node->SetNodeAttribute(fresh), attrs[2]);
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_EQ(node->GetNodeAttribute(), fresh);
    EXPECT_STREQ(attrs[2]->Name(), "n2");
}

// A sub-type kept from a file holds while the default attribute is the one it was kept with;
// another default, or none, answers "" (and the same attribute made default again answers it).
TEST_F(NodeTest, FileSubTypeHoldsWithTheAttributeItWasKeptWith)
{
    FbxNode* node = Node("node");
    // With no default attribute there is nothing to tie the name to, so the getter goes on
    // answering an empty string.
    node->KeepFileSubTypeName("LimbNode");
    EXPECT_STREQ(node->GetFileSubTypeName(), "") << "no attribute to keep it with";

    FbxNodeAttribute* first = FbxNull::Create(manager_, "first");
    FbxNodeAttribute* second = FbxNull::Create(manager_, "second");
    ASSERT_TRUE(node->AddNodeAttribute(first));
    // Kept again now that first is attached and, being the first one added, is the default. The
    // name is tied to that attribute from here on.
    node->KeepFileSubTypeName("LimbNode");
    EXPECT_STREQ(node->GetFileSubTypeName(), "LimbNode");
    EXPECT_STREQ(node->GetFbxSubTypeName(), "Null") << "the attribute's own is unchanged";

    ASSERT_TRUE(node->AddNodeAttribute(second));
    EXPECT_STREQ(node->GetFileSubTypeName(), "LimbNode") << "the default is still the first";
    // Making second the default hides the kept name but does not erase it: switching back to index
    // 0 below brings "LimbNode" out again.
    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(1));
    EXPECT_STREQ(node->GetFileSubTypeName(), "");
    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(0));
    EXPECT_STREQ(node->GetFileSubTypeName(), "LimbNode");
    // Removing first leaves second as the default, and the name was not kept with that one.
    EXPECT_EQ(node->RemoveNodeAttribute(first), first);
    EXPECT_STREQ(node->GetFileSubTypeName(), "");
    // Null is an accepted argument, and the getter then answers an empty string, not null.
    node->KeepFileSubTypeName(nullptr);
    EXPECT_STREQ(node->GetFileSubTypeName(), "");
}

// Attaches a camera and a mesh and changes which one is the default, to show which typed getters
// look at the default attribute alone and which also search the others.
TEST_F(NodeTest, TypedGettersAndMaterials)
{
    FbxNode* node = Node("node");
    FbxCamera* camera = FbxCamera::Create(manager_, "camera");
    FbxMesh* mesh = FbxMesh::Create(manager_, "mesh");
    ASSERT_TRUE(node->AddNodeAttribute(camera));
    ASSERT_TRUE(node->AddNodeAttribute(mesh));
    // The default is the camera: the mesh is still found by the fallback search.
    EXPECT_EQ(node->GetCamera(), camera);
    // GetGeometry considers the default attribute, here the camera, so it answers null although a
    // mesh is attached. GetMesh is the one that goes on to search the rest.
    EXPECT_EQ(node->GetGeometry(), nullptr);
    EXPECT_EQ(node->GetMesh(), mesh);
    EXPECT_EQ(node->GetLight(), nullptr);
    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(1));
    EXPECT_EQ(node->GetGeometry(), mesh);
    // GetCamera does not search either: the camera is still attached at index 0 but is no longer
    // the default.
    EXPECT_EQ(node->GetCamera(), nullptr);

    // A pivot reset over the subtree also clears the geometry's pivot.
    FbxAffineMatrix44 shifted;
    // Gives the mesh a pivot other than identity first, so that the identity found afterwards must
    // come from the reset.
    shifted.SetTranslationRow(FbxVec4(1, 2, 3));
    mesh->SetPivot(shifted);
    node->ResetPivotSetRecursive(0);
    FbxAffineMatrix44 pivot;
    EXPECT_TRUE(mesh->GetPivot(pivot).IsIdentity());

    FbxSurfaceMaterial* red = FbxSurfaceMaterial::Create(manager_, "red");
    FbxSurfaceMaterial* blue = FbxSurfaceMaterial::Create(manager_, "blue");
    // AddMaterial answers the index the material received.
    EXPECT_EQ(node->AddMaterial(red), 0);
    EXPECT_EQ(node->AddMaterial(blue), 1);
    EXPECT_EQ(node->GetMaterialIndex("blue"), 1);
    EXPECT_EQ(node->GetMaterialIndex("green"), -1);
    EXPECT_EQ(node->GetMaterial(2), nullptr);
    EXPECT_TRUE(node->RemoveMaterial(red));
    // Removing red closes the gap, so blue moves from index 1 to index 0. Indices kept from before
    // a removal are stale.
    EXPECT_EQ(node->GetMaterial(0), blue);
    node->RemoveAllMaterials();
    EXPECT_EQ(node->GetMaterialCount(), 0);
    // The camera and the mesh are still there: clearing the materials leaves the attributes alone.
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
}

// --- Pivots and transforms ---------------------------------------------------------------------

TEST_F(NodeTest, PivotSlotStoreCreatesSetsOnlyForNonDefaults)
{
    // Pivot values live in two sets, 0 and 1, and a set is allocated when a value that differs
    // from the defaults is first stored. Until then the getters answer the defaults.
    FbxNode* node = Node("node");
    // A zero offset equals the default, so no set is made. The fourth component of 0 passed here
    // is not kept either: the getter answers 1.
    node->SetRotationOffset(0, FbxVec4(0, 0, 0, 0));
    EXPECT_EQ(node->GetPivots().sets[0], nullptr);
    ExpectVec(node->GetRotationOffset(0), 0, 0, 0, 1);
    ExpectVec(node->GetGeometricScaling(0), 1, 1, 1, 1);

    // Writing to set 1 must not show in the transform record. The same call on set 0 does reach
    // it, and the two sets keep separate values.
    node->SetRotationOffset(1, FbxVec4(4, 5, 6, 1));
    EXPECT_FALSE(node->GetTransform().HasRotationOffset());
    node->SetRotationOffset(0, FbxVec4(1, 2, 3, 1));
    ASSERT_NE(node->GetPivots().sets[0], nullptr);
    EXPECT_FALSE(node->GetPivots().defaults[0]);
    ExpectVec(node->GetTransform().GetRotationOffset(), 1, 2, 3, 1);
    ExpectVec(node->GetRotationOffset(1), 4, 5, 6, 1);

    int32_t state = -1;
    node->SetPivotState(0, FbxPivotSet::kActive);
    // Once the state is active, asking for inactive has no effect, so the two reads below both see
    // kActive.
    node->SetPivotState(0, FbxPivotSet::kInactive); // ignored
    node->GetPivotState(0, state);
    EXPECT_EQ(state, FbxPivotSet::kActive);
    EXPECT_EQ(node->GetPivotSet(0)->state, FbxPivotSet::kActive);
}

// Moves values from properties to pivots and back, and expects no property to change. A loss in
// either direction would alter a node merely by synchronizing it.
TEST_F(NodeTest, PivotSyncRoundTripChangesNothing)
{
    FbxNode* plain = Node("plain");
    plain->UpdatePivotsFromProperties();
    // Properties that all hold defaults must not cause either pivot set to be allocated.
    EXPECT_EQ(plain->GetPivots().sets[0], nullptr);
    EXPECT_EQ(plain->GetPivots().sets[1], nullptr);

    FbxNode* node = Node("node");
    node->preRotation.Set(FbxDouble3{{0, 0, 90}});
    node->rotationPivot.Set(FbxDouble3{{1, 2, 3}});
    node->geometricScaling.Set(FbxDouble3{{2, 2, 2}});
    node->rotationOrder.Set(3);
    node->quaternionInterpolate.Set(2);
    node->rotationSpaceForLimitOnly.Set(true);
    node->rotationActive.Set(true);
    node->rotationMinY.Set(true);
    node->rotationMin.Set(FbxDouble3{{-10, -20, -30}});
    node->scalingMax.Set(FbxDouble3{{5, 5, 5}});
    FbxNode* snapshot = Node("snapshot");
    // Takes the property values before the first synchronization. This has to come ahead of
    // UpdatePivotsFromProperties, or the comparison would start from values already touched.
    snapshot->CopyPropertyValues(*node);

    node->UpdatePivotsFromProperties();
    // The property (0, 0, 90) arrives in set 0 with 1 as the fourth component, and from there in
    // the transform record, together with the order and the limits.
    ExpectVec(node->GetPreRotation(0), 0, 0, 90, 1);
    EXPECT_TRUE(node->GetTransform().HasPreRotation());
    EXPECT_EQ(node->GetTransform().GetRotationOrder().GetOrder(), 3);
    EXPECT_TRUE(node->GetTransform().GetRotationLimits().GetActive());
    EXPECT_TRUE(node->GetTransform().GetRotationLimits().GetMinYActive());
    EXPECT_EQ(node->GetQuaternionInterpolation(0), 2);

    node->UpdatePropertiesFromPivots();
    EXPECT_TRUE(node->HasEqualPropertyValues(*snapshot));
    // A second round trip must also change nothing, which would expose a value that drifts a
    // little with each pass.
    node->UpdatePivotsFromProperties();
    node->UpdatePropertiesFromPivots();
    EXPECT_TRUE(node->HasEqualPropertyValues(*snapshot));
}

// Evaluates the same three angles under every rotation order, compares the result with the matrix
// the order builds directly, and then converts that matrix back to angles.
TEST_F(NodeTest, EulerMatrixRoundTripPerRotationOrder)
{
    // None of the angles is at plus or minus 90 degrees, where a decomposition loses an axis and
    // has many solutions. That is what lets the way back be expected to give these same numbers.
    const FbxVec4 angles(30, -20, 45);
    for (int order = 0; order < FbxRotationOrder::kOrderCount; ++order) {
        SCOPED_TRACE(order);
        FbxNode* node = Node("node");
        node->rotationOrder.Set(order);
        node->rotationActive.Set(true); // the order applies while rotation is active
        node->lclRotation.Set(FbxDouble3{{angles[0], angles[1], angles[2]}});
        node->UpdatePivotsFromProperties();
        int32_t stored = -1;
        // The pivot set keeps the code as it was given, including the one for "Spheric XYZ". The
        // substitution by 0 is seen in the transform record alone.
        node->GetRotationOrder(0, stored);
        EXPECT_EQ(stored, order);
        const FbxRotationOrder& recordOrder = node->GetTransform().GetRotationOrder();
        // The record evaluates "Spheric XYZ" as Euler XYZ.
        EXPECT_EQ(recordOrder.GetOrder(), order == FbxRotationOrder::kSphericXYZ ? 0 : order);

        FbxAffineMatrix44 m = node->EvaluateLocalTransform(FbxTimeValue());
        FbxAffineMatrix44 direct;
        recordOrder.EulerToMatrix(direct, angles);
        // Compare answers 0 for matrices equal within the tolerance. The node has no translation,
        // scaling or pivots, so its local transform is the bare rotation.
        EXPECT_EQ(m.Compare(direct, 1e-12), 0);
        FbxVec4 back = recordOrder.MatrixToEuler(m);
        // The tolerance is wider than for the matrices because the angles have been through
        // trigonometric functions and their inverses.
        EXPECT_NEAR(back[0], angles[0], 1e-9);
        EXPECT_NEAR(back[1], angles[1], 1e-9);
        EXPECT_NEAR(back[2], angles[2], 1e-9);
    }
}

// Unknown codes for the inherit type and the rotation order must evaluate exactly like the
// defaults. The expected matrix is therefore taken before either code is set.
TEST_F(NodeTest, OutOfRangeCodesFromFilesEvaluateAsDefaults)
{
    FbxNode* parent = Node("parent");
    parent->lclRotation.Set(FbxDouble3{{0, 0, 30}});
    // Uneven scaling does not commute with the child's rotation, so the way the child inherits it
    // shows in the matrix. With equal factors, some inherit types would give the same result.
    parent->lclScaling.Set(FbxDouble3{{1, 2, 3}});
    FbxNode* child = Node("child");
    ASSERT_TRUE(parent->AddChild(child));
    child->lclTranslation.Set(FbxDouble3{{1, 1, 1}});
    child->lclRotation.Set(FbxDouble3{{10, 20, 0}});

    FbxAffineMatrix44 expected = child->EvaluateGlobalTransform(FbxTimeValue());
    child->SetTransformInheritType(7);
    EXPECT_EQ(child->GetTransform().GetInheritType(), FbxTransform::kRrSs);
    EXPECT_EQ(child->EvaluateGlobalTransform(FbxTimeValue()).Compare(expected, 1e-12), 0);

    child->rotationOrder.Set(42);
    // Setting the property does not by itself carry the code into the pivot set. This call does,
    // and 42 is then stored as 0.
    child->UpdatePivotsFromProperties();
    int32_t order = -1;
    child->GetRotationOrder(0, order);
    EXPECT_EQ(order, 0);
    EXPECT_EQ(child->EvaluateGlobalTransform(FbxTimeValue()).Compare(expected, 1e-12), 0);

    // Global = parent global · child local for the default inherit type without scaling.
    parent->lclScaling.Set(FbxDouble3{{1, 1, 1}});
    // The plain product holds now that the parent's scaling is 1. With (1, 2, 3) the default
    // inherit type applies the parent's scaling after the child's rotation in the product, so
    // parent global times child local would differ.
    FbxAffineMatrix44 composed = parent->EvaluateGlobalTransform(FbxTimeValue()).Multiply(
        child->EvaluateLocalTransform(FbxTimeValue()));
    EXPECT_EQ(child->EvaluateGlobalTransform(FbxTimeValue()).Compare(composed, 1e-9), 0);
}

// --- Targets, display state, links, copy -------------------------------------------------------

TEST_F(NodeTest, TargetsVisibilityAndCharacterLinks)
{
    FbxNode* node = Node("node");
    FbxNode* first = Node("first");
    FbxNode* second = Node("second");
    // A second target replaces the first, so the property ends with one linked source, not two.
    EXPECT_TRUE(node->SetLookAtNode(first));
    EXPECT_TRUE(node->SetLookAtNode(second));
    EXPECT_EQ(node->lookAtProperty.SourceObjectCountUnfiltered(), 1);
    EXPECT_EQ(node->GetLookAtNode(), second);
    // The property itself accepts an object of another class. The getter checks the type and
    // answers null for a source that is not a node.
    node->upVectorProperty.LinkSource(FbxSurfaceMaterial::Create(manager_, "not a node"));
    EXPECT_EQ(node->GetUpVectorNode(), nullptr);

    EXPECT_TRUE(node->GetVisibility());
    EXPECT_TRUE(node->SetVisibility(false));
    EXPECT_FALSE(node->GetVisibility());
    // Visibility is stored as a number, so the boolean false is kept as 0.0.
    EXPECT_EQ(node->visibility.Get(), 0.0);

    FbxObject* character = first;
    // A link is the character plus three numbers, and the call answers its index. Duplicates are
    // kept: the third call repeats the first and gets index 2.
    EXPECT_EQ(node->AddCharacterLink(character, 1, 7, 0), 0);
    EXPECT_EQ(node->AddCharacterLink(character, 2, 8, 1), 1);
    EXPECT_EQ(node->AddCharacterLink(character, 1, 7, 0), 2);
    // Removal takes the first match and answers the index it had. The list is then (2, 8, 1), (1,
    // 7, 0), so the duplicate is found at index 1.
    EXPECT_EQ(node->RemoveCharacterLink(character, 1, 7, 0), 0);
    EXPECT_EQ(node->GetCharacterLinkCount(), 2);
    EXPECT_EQ(node->FindCharacterLink(character, 1, 7, 0), 1);
    EXPECT_EQ(node->RemoveCharacterLink(nullptr, 1, 7, 0), -1);
    FbxObject* outCharacter = nullptr;
    int32_t kind = -1, id = -1, sub = -1;
    // A missing output pointer makes the call fail without writing the outputs that were given:
    // outCharacter is still null. An index equal to the count, 2, fails too.
    EXPECT_FALSE(node->GetCharacterLink(0, &outCharacter, nullptr, &id, &sub));
    EXPECT_EQ(outCharacter, nullptr);
    EXPECT_FALSE(node->GetCharacterLink(2, &outCharacter, &kind, &id, &sub));
    ASSERT_TRUE(node->GetCharacterLink(0, &outCharacter, &kind, &id, &sub));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(sub, 1);
    // Owners remove their registrations before they go, as characters do: a destroyed node
    // tells every registered character to forget it.
    EXPECT_EQ(node->RemoveCharacterLink(character, 1, 7, 0), 1);
    EXPECT_EQ(node->RemoveCharacterLink(character, 2, 8, 1), 0);
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);

    // Child names form a list of their own: this node has no children, yet the name gets index 0.
    // An index past the end answers an empty string, not null.
    EXPECT_EQ(node->AddChildName("pending"), 0);
    EXPECT_STREQ(node->GetChildName(0), "pending");
    EXPECT_STREQ(node->GetChildName(1), "");
}

// Fills the source with one value of each kind, in properties, both pivot sets and plain fields,
// and checks that Copy carries them over while the child stays with the source.
TEST_F(NodeTest, CopyTakesValuesAndPivotsButNoConnections)
{
    FbxNode* source = Node("source");
    source->AddChild(Node("child"));
    source->SetPreRotation(0, FbxVec4(0, 90, 0));
    source->SetScalingPivot(1, FbxVec4(1, 1, 1));
    source->SetVisibility(false);
    source->SetShadingMode(1);
    source->cullingMode = FbxNode::kCullingOnCW;
    source->lclTranslation.Set(FbxDouble3{{4, 5, 6}});

    FbxNode* copy = Node("copy");
    copy->Copy(*source);
    // The name is copied as well and replaces the one given at creation.
    EXPECT_STREQ(copy->Name(), "source");
    EXPECT_EQ(copy->GetChildCount(), 0);
    ExpectVec(copy->GetPreRotation(0), 0, 90, 0, 1);
    // The transform record has to follow the pivots, or the copy would report a pre-rotation and
    // evaluate without it.
    EXPECT_TRUE(copy->GetTransform().HasPreRotation());
    ExpectVec(copy->GetScalingPivot(1), 1, 1, 1, 1);
    EXPECT_FALSE(copy->GetVisibility());
    EXPECT_EQ(copy->GetShadingMode(), 1);
    EXPECT_EQ(copy->cullingMode, FbxNode::kCullingOnCW);
    EXPECT_EQ(copy->lclTranslation.Get()[1], 5.0);
}

// --- Property members and the transform record -----------------------------------------------

// Members hold only an id and find their table through their own node, so every member of every
// node (the one that built the class template, later ones, clones, a second manager's) must name
// that node's property of the same creation index.
TEST_F(NodeTest, PropertyMembersNameTheirOwnNodesProperties)
{
// Wraps a member access in a lambda without captures, which converts to a plain function pointer,
// so members of different types fit in one array.
#define MEMBER(name) [](const FbxNode& n) { return FbxPropertyRef(n.name); }
    using Member = FbxPropertyRef (*)(const FbxNode&);
    // Listed in creation order, so entry i must name the property the node created as number i.
    // The names and order match the table in the property test above.
    static const Member kMembers[] = {
        MEMBER(quaternionInterpolate), MEMBER(rotationOffset), MEMBER(rotationPivot), MEMBER(scalingOffset),
        MEMBER(scalingPivot), MEMBER(translationActive), MEMBER(translationMin), MEMBER(translationMax),
        MEMBER(translationMinX), MEMBER(translationMinY), MEMBER(translationMinZ), MEMBER(translationMaxX),
        MEMBER(translationMaxY), MEMBER(translationMaxZ), MEMBER(rotationOrder), MEMBER(rotationSpaceForLimitOnly),
        MEMBER(rotationStiffnessX), MEMBER(rotationStiffnessY), MEMBER(rotationStiffnessZ), MEMBER(axisLen),
        MEMBER(preRotation), MEMBER(postRotation), MEMBER(rotationActive), MEMBER(rotationMin),
        MEMBER(rotationMax), MEMBER(rotationMinX), MEMBER(rotationMinY), MEMBER(rotationMinZ),
        MEMBER(rotationMaxX), MEMBER(rotationMaxY), MEMBER(rotationMaxZ), MEMBER(inheritType),
        MEMBER(scalingActive), MEMBER(scalingMin), MEMBER(scalingMax), MEMBER(scalingMinX),
        MEMBER(scalingMinY), MEMBER(scalingMinZ), MEMBER(scalingMaxX), MEMBER(scalingMaxY),
        MEMBER(scalingMaxZ), MEMBER(geometricTranslation), MEMBER(geometricRotation), MEMBER(geometricScaling),
        MEMBER(minDampRangeX), MEMBER(minDampRangeY), MEMBER(minDampRangeZ), MEMBER(maxDampRangeX),
        MEMBER(maxDampRangeY), MEMBER(maxDampRangeZ), MEMBER(minDampStrengthX), MEMBER(minDampStrengthY),
        MEMBER(minDampStrengthZ), MEMBER(maxDampStrengthX), MEMBER(maxDampStrengthY), MEMBER(maxDampStrengthZ),
        MEMBER(preferedAngleX), MEMBER(preferedAngleY), MEMBER(preferedAngleZ), MEMBER(lookAtProperty),
        MEMBER(upVectorProperty), MEMBER(show), MEMBER(negativePercentShapeSupport),
        MEMBER(defaultAttributeIndex), MEMBER(freeze), MEMBER(lodBox), MEMBER(lclTranslation),
        MEMBER(lclRotation), MEMBER(lclScaling), MEMBER(visibility), MEMBER(visibilityInheritance),
    };
#undef MEMBER
    static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == FbxNode::kPropertyCount);

    // Walks one node's property chain and the member table side by side. The bound on index keeps
    // kMembers from being read past its end, and the check after the loop catches a chain that is
    // too short.
    auto expectBound = [](const FbxNode* node) {
        int32_t index = 0;
        for (FbxPropertyRef p = node->FirstProperty(); p.IsValid() && index < FbxNode::kPropertyCount;
             p = node->NextProperty(p), ++index) {
            FbxPropertyRef member = kMembers[index](*node);
            EXPECT_TRUE(member == p) << node->Name() << ": member " << index << " is not " << p.GetNameCStr();
            // Checks the owner separately: a member that resolved through another node's table
            // could have the right index and still read the wrong values.
            EXPECT_EQ(member.GetOwner(), node);
        }
        EXPECT_EQ(index, FbxNode::kPropertyCount);
    };

    FbxNode* first = Node("first");
    FbxNode* second = Node("second");
    second->lclTranslation.Set(FbxDouble3{{1, 2, 3}});
    // Makes both kinds of clone after the value was set. The reference clone takes over the value,
    // while the instance looks it up in its source.
    FbxNode* copy = static_cast<FbxNode*>(second->Clone(FbxCloneReference));
    FbxNode* instance = static_cast<FbxNode*>(second->Clone(FbxCloneInstance));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(instance, nullptr);
    for (const FbxNode* node : {first, second, copy, instance})
        expectBound(node);

    // Values stay per node; the instance reads through its source until it writes.
    EXPECT_EQ(first->lclTranslation.Get()[0], 0.0);
    EXPECT_EQ(copy->lclTranslation.Get()[2], 3.0);
    EXPECT_EQ(instance->lclTranslation.Get()[1], 2.0);
    // The first write gives the instance a value of its own. The source must keep 1, or a change
    // to an instance would spread to the original.
    instance->lclTranslation.Set(FbxDouble3{{7, 8, 9}});
    EXPECT_EQ(second->lclTranslation.Get()[0], 1.0);
    EXPECT_EQ(instance->lclTranslation.Get()[0], 7.0);

    // A second manager builds its own class template.
    FbxSdkManager* other = FbxSdkManager::Create();
    FbxScene* otherScene = FbxScene::Create(other, "Other");
    FbxNode* a = FbxNode::Create(otherScene, "a");
    FbxNode* b = FbxNode::Create(otherScene, "b");
    expectBound(a);
    expectBound(b);
    // Takes the second manager's nodes with it. The node created on the next line shows that the
    // first manager's class template still works afterwards.
    other->Destroy();
    expectBound(Node("after"));
}

// A node keeps no transform record while it holds only defaults: every edit must leave the same
// record (and the same evaluation) whether or not the node had made its record before.
TEST_F(NodeTest, TransformRecordIsTheSameWhetherMadeBeforeOrOnFirstChange)
{
    using Edit = void (*)(FbxNode*);
    // One edit and the label shown when it fails. The edit runs on two nodes, so it may depend on
    // nothing but the node passed in.
    struct EditCase {
        const char* what;
        Edit edit;
    };
    // The cases mix edits that should leave the default record with edits that change it. Negative
    // zero is a case of its own because it equals zero in a comparison but has different bits, and
    // the records are compared by bits.
    static const EditCase kCases[] = {
        {"nothing", [](FbxNode*) {}},
        {"default pivot", [](FbxNode* n) { n->SetRotationPivot(0, FbxVec4(0, 0, 0)); }},
        {"negative zero offset", [](FbxNode* n) { n->SetRotationOffset(0, FbxVec4(-0.0, 0, 0)); }},
        {"rotation offset", [](FbxNode* n) { n->SetRotationOffset(0, FbxVec4(1, 2, 3)); }},
        {"scaling pivot", [](FbxNode* n) { n->SetScalingPivot(0, FbxVec4(0, 0, 4)); }},
        {"pre-rotation", [](FbxNode* n) { n->SetPreRotation(0, FbxVec4(0, 90, 0)); }},
        {"post-rotation", [](FbxNode* n) { n->SetPostRotation(0, FbxVec4(30, 0, 0)); }},
        {"destination set only", [](FbxNode* n) { n->SetPreRotation(1, FbxVec4(0, 90, 0)); }},
        {"rotation order", [](FbxNode* n) { n->SetRotationOrder(0, 3); }},
        {"inherit type", [](FbxNode* n) { n->SetTransformInheritType(FbxTransform::kRrs); }},
        {"unknown inherit type", [](FbxNode* n) { n->SetTransformInheritType(99); }},
        {"rotation active", [](FbxNode* n) { n->SetRotationActive(true); }},
        {"space for limits", [](FbxNode* n) { n->SetUseRotationSpaceForLimitOnly(0, true); }},
        {"limits from properties",
         [](FbxNode* n) {
             // The requested angle of -90 about y lies beyond the minimum of -45, so the limit
             // takes part in the evaluation. The properties are set first because
             // UpdatePivotsFromProperties reads them.
             n->rotationActive.Set(true);
             n->rotationMinY.Set(true);
             n->rotationMin.Set(FbxDouble3{{0, -45, 0}});
             n->lclRotation.Set(FbxDouble3{{0, -90, 0}});
             n->UpdatePivotsFromProperties();
         }},
        {"pivots from properties",
         [](FbxNode* n) {
             // A quarter turn about z takes (1, 1, 1) to (-1, 1, 1), so turning about that pivot
             // instead of the origin adds a translation of (2, 0, 0). A lost pivot would show in
             // the matrix.
             n->rotationPivot.Set(FbxDouble3{{1, 1, 1}});
             n->lclRotation.Set(FbxDouble3{{0, 0, 90}});
             n->UpdatePivotsFromProperties();
         }},
        {"from the destination set",
         [](FbxNode* n) {
             // Writing to set 1 does not reach the transform record by itself; the second call
             // loads the record from that set.
             n->SetScalingOffset(1, FbxVec4(2, 0, 0));
             n->UpdateTransformFromPivotSet(1);
         }},
    };
    for (const EditCase& c : kCases) {
        SCOPED_TRACE(c.what);
        FbxNode* lazy = Node("lazy");
        FbxNode* made = Node("made");
        // The cast picks the const GetTransform, which reads without making a record. The other
        // overload would create it and remove the difference between the two nodes.
        EXPECT_TRUE(static_cast<const FbxNode*>(lazy)->GetTransform().SameBits(FbxTransform()));
        made->GetTransform(); // makes the record now
        c.edit(lazy);
        c.edit(made);
        // Read through a const pointer again, so that the check itself does not make the record
        // for lazy.
        const FbxNode* lazyView = lazy;
        EXPECT_TRUE(lazyView->GetTransform().SameBits(made->GetTransform()));
        const FbxAffineMatrix44 expected = made->EvaluateGlobalTransform(FbxTimeValue());
        EXPECT_EQ(lazy->EvaluateGlobalTransform(FbxTimeValue()).Compare(expected, 1e-12), 0);
        // And a copy takes the record, or takes the default one back.
        FbxNode* target = Node("target");
        // Starts the target with a pre-rotation of its own. When lazy still has no record, Copy
        // must clear this one and not leave it in place.
        target->SetPreRotation(0, FbxVec4(5, 5, 5));
        target->Copy(*lazy);
        EXPECT_TRUE(static_cast<const FbxNode*>(target)->GetTransform().SameBits(made->GetTransform()));
    }
}

// --- Depth -------------------------------------------------------------------------------------

// A chain as deep as a file may make: every walk runs on an explicit stack (under the
// sanitizers a recursion this deep would overflow the call stack).
TEST_F(NodeTest, DeepChainIsWalkedAndDestroyedWithoutRecursion)
{
    // Counts the nodes in the chain including top, so the loop adds 99999 more and the last of
    // them is named "deepest".
    constexpr int32_t kDepth = 100000;
    FbxNode* top = Node("top");
    FbxNode* last = top;
    for (int32_t i = 1; i < kDepth; ++i) {
        FbxNode* next = FbxNode::Create(manager_, i == kDepth - 1 ? "deepest" : "link");
        ASSERT_TRUE(last->AddChild(next));
        last = next;
    }
    EXPECT_EQ(top->GetChildCount(true), kDepth - 1);
    // The match is the last node of the chain, so the search has to go through all of it.
    EXPECT_EQ(top->FindChild("deepest"), last);
    // The refused child is 99999 levels above the node, so the cycle check cannot stop at near
    // ancestors.
    EXPECT_FALSE(last->AddChild(top));
    top->SetPivotStateRecursive(0, FbxPivotSet::kActive);
    // Resets set 1, which must leave set 0 alone: the state read below is the one just spread over
    // set 0.
    top->ResetPivotSetRecursive(1);
    int32_t state = -1;
    last->GetPivotState(0, state);
    EXPECT_EQ(state, FbxPivotSet::kActive);
    top->lclTranslation.Set(FbxDouble3{{1, 0, 0}});
    // The translation on top is the sole one in the chain, so it must arrive unchanged at the far
    // end after 100000 local transforms are combined.
    EXPECT_DOUBLE_EQ(last->EvaluateGlobalTransform(FbxTimeValue()).GetTranslation()[0], 1.0);

    // A bulk disposal: the manager drops the objects from its list in one pass at the end.
    int32_t before = manager_->ObjectCount();
    // Begin and End must be paired around the disposal. The count is read after End, because the
    // manager's list is not updated until then.
    manager_->BeginDeferredRemoval();
    // Disposes of top together with its descendants, so top and last are dangling pointers from
    // here on.
    top->Dispose(true);
    manager_->EndDeferredRemoval();
    // The count falls by the full 100000, top included, which shows that no link of the chain was
    // left behind.
    EXPECT_EQ(manager_->ObjectCount(), before - kDepth);
}

} // namespace
