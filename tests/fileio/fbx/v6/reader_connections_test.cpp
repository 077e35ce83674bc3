// FBX 6 connections: "OO", "OD", "PO", "OP", "PP" and "EP" records resolved by qualified name,
// the moves from a node to its first attribute, duplicates, unknown kinds and names, and the
// node loops refused.

#include "reader_snippet.h"

#include "object/property_table.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"

#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Connections(const std::vector<std::string>& records)
{
    std::string out = "Connections:  {\n";
    for (const std::string& r : records)
        out += "\tConnect: " + r + "\n";
    return out + "}\n";
}

class Fbx6ConnectionsTest : public Fbx6SnippetTest {
protected:
    void SetUp() override
    {
        Fbx6SnippetTest::SetUp();
        root_ = scene_->RootNode();
        reader_->RegisterObjectName("Model::Scene", root_);
        box_ = Node("Box");
        boxMesh_ = FbxMesh::Create(scene_, "BoxMesh");
        box_->SetNodeAttribute(boxMesh_);
        reader_->RegisterObjectName("Geometry::BoxMesh", boxMesh_);
        cam_ = Node("Cam");
        camera_ = FbxCamera::Create(scene_, "CamAttr");
        cam_->SetNodeAttribute(camera_);
        bare_ = Node("Bare");
        skin_ = FbxSkin::Create(scene_, "Skin");
        reader_->RegisterObjectName("Deformer::Skin", skin_);
        wood_ = FbxFileTexture::Create(scene_, "Wood");
        reader_->RegisterObjectName("Texture::Wood", wood_);
    }

    FbxNode* Node(const char* name)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        reader_->RegisterObjectName((std::string("Model::") + name).c_str(), node);
        return node;
    }

    void Read(const std::vector<std::string>& records)
    {
        ASSERT_NE(Open(Connections(records)), nullptr);
        EXPECT_TRUE(reader_->ReadConnections(scene_));
    }

    static int32_t SourcesOf(const FbxObject* destination, const FbxObject* source)
    {
        int32_t n = 0;
        const FbxPropertyRef& root = destination->RootProperty();
        for (int32_t i = 0; i < root.SourceObjectCountUnfiltered(); ++i)
            n += root.SourceObjectAtUnfiltered(i) == source ? 1 : 0;
        return n;
    }

    FbxNode* root_ = nullptr;
    FbxNode* box_ = nullptr;
    FbxMesh* boxMesh_ = nullptr;
    FbxNode* cam_ = nullptr;
    FbxCamera* camera_ = nullptr;
    FbxNode* bare_ = nullptr;
    FbxSkin* skin_ = nullptr;
    FbxFileTexture* wood_ = nullptr;
};

TEST_F(Fbx6ConnectionsTest, ObjectToObjectAndRedirection)
{
    Read({
        "\"OO\", \"Model::Box\", \"Model::Scene\"",
        "\"OO\", \"Model::Box\", \"Model::Scene\"", // twice: one connection
        "\"OD\", \"Model::Cam\", \"Model::Box\"",
        "\"OO\", \"Deformer::Skin\", \"Model::Box\"",  // to the mesh
        "\"OO\", \"Texture::Wood\", \"Model::Cam\"",   // to the camera
        "\"OO\", \"Texture::Wood\", \"Model::Box\"",   // a mesh node keeps it
        "\"OO\", \"Deformer::Skin\", \"Model::Bare\"", // no attribute: skipped
    });
    EXPECT_EQ(box_->GetParent(), root_);
    EXPECT_EQ(SourcesOf(root_, box_), 1);
    EXPECT_EQ(cam_->GetParent(), box_);
    EXPECT_EQ(SourcesOf(boxMesh_, skin_), 1);
    EXPECT_EQ(SourcesOf(box_, skin_), 0);
    EXPECT_EQ(SourcesOf(camera_, wood_), 1);
    EXPECT_EQ(SourcesOf(cam_, wood_), 0);
    EXPECT_EQ(SourcesOf(box_, wood_), 1);
    EXPECT_EQ(SourcesOf(bare_, skin_), 0);
    EXPECT_EQ(status_.Code(), 0);
}

TEST_F(Fbx6ConnectionsTest, PropertyEnds)
{
    FbxPropertyRef boxTag =
        FbxPropertyRef::CreateOnObject(box_, FbxSdkManager::FindDataType("double"), "Tag", "", false);
    FbxPropertyRef bareTag =
        FbxPropertyRef::CreateOnObject(bare_, FbxSdkManager::FindDataType("double"), "Tag", "", false);
    Read({
        "\"OP\", \"Texture::Wood\", \"Model::Cam\", \"Background Texture\"", // on the camera attribute
        "\"OP\", \"Texture::Wood\", \"Model::Box\", \"Tag\"",
        "\"OP\", \"Texture::Wood\", \"Model::Bare\", \"NoSuchProperty\"",
        "\"PO\", \"Model::Box\", \"Tag\", \"Model::Bare\"",
        "\"PP\", \"Model::Box\", \"Lcl Translation\", \"Model::Bare\", \"Tag\"",
        "\"PP\", \"Model::Box\", \"Nope\", \"Model::Bare\", \"Tag\"",
        "\"EP\", \"ignored\", \"Model::Bare\", \"Lcl Rotation\"",
    });
    const FbxPropertyRef background = camera_->FindProperty("Background Texture");
    ASSERT_TRUE(background.IsValid());
    EXPECT_TRUE(background.IsLinkedSource(wood_));
    EXPECT_FALSE(cam_->FindProperty("Background Texture").IsValid());
    EXPECT_TRUE(boxTag.IsLinkedSource(wood_));
    EXPECT_EQ(SourcesOf(bare_, wood_), 0);
    EXPECT_TRUE(bare_->RootProperty().IsLinkedSourceProperty(boxTag));
    EXPECT_TRUE(bareTag.IsLinkedSourceProperty(box_->FindProperty("Lcl Translation")));
    EXPECT_EQ(bareTag.SourcePropertyCount(), 1);
    EXPECT_TRUE(bare_->FindProperty("Lcl Rotation").IsLinkedSource(scene_));
}

TEST_F(Fbx6ConnectionsTest, UnusableRecordsAreSkipped)
{
    Read({
        "\"O\", \"Model::Box\", \"Model::Scene\"",
        "\"OOO\", \"Model::Box\", \"Model::Scene\"",
        "\"OO\", \"Model::Nobody\", \"Model::Scene\"",
        "\"OO\", \"Model::Box\", \"Model::Nobody\"",
        "\"OO\"",
        "\"PP\", \"Model::Box\"",
        "\"ZZ\", \"Model::Box\", \"Model::Scene\"",
        "",
    });
    EXPECT_EQ(box_->GetParent(), nullptr);
    EXPECT_EQ(root_->GetChildCount(), 0);
}

// A node placed under its own descendant would leave the loop unreachable from the root.
TEST_F(Fbx6ConnectionsTest, NodeLoopsAreRefused)
{
    Read({
        "\"OO\", \"Model::Box\", \"Model::Scene\"",
        "\"OO\", \"Model::Cam\", \"Model::Box\"",
        "\"OO\", \"Model::Box\", \"Model::Cam\"",
        "\"OO\", \"Model::Bare\", \"Model::Bare\"",
    });
    EXPECT_EQ(cam_->GetParent(), box_);
    EXPECT_EQ(box_->GetParent(), root_);
    EXPECT_EQ(SourcesOf(cam_, box_), 0);
    EXPECT_EQ(SourcesOf(bare_, bare_), 0);
    EXPECT_EQ(status_.Code(), 1);
    EXPECT_NE(std::strstr(status_.Message(), "cycle"), nullptr) << status_.Message();
}

// A long chain of models linked parents first, children first or shuffled comes out whole, and
// the links that would close a loop at its ends or in its middle are refused in every order
// (the ancestor question is answered by a forest kept across the links, not a walk per link).
TEST_F(Fbx6ConnectionsTest, LongChainsInAnyOrderRefuseTheirLoops)
{
    constexpr int kCount = 300;
    enum Order { kParentsFirst, kChildrenFirst, kShuffled };
    for (const Order order : {kParentsFirst, kChildrenFirst, kShuffled}) {
        SCOPED_TRACE(order);
        TearDown();
        SetUp();
        std::vector<FbxNode*> chain;
        std::vector<std::string> links;
        for (int i = 0; i < kCount; ++i) {
            chain.push_back(Node(("n" + std::to_string(i)).c_str()));
            links.push_back("\"OO\", \"Model::n" + std::to_string(i) + "\", \"Model::" +
                            (i == 0 ? std::string("Scene") : "n" + std::to_string(i - 1)) + "\"");
        }
        if (order == kChildrenFirst)
            std::reverse(links.begin(), links.end());
        else if (order == kShuffled)
            std::shuffle(links.begin(), links.end(), std::mt19937(11));
        for (const char* loop : {"\"OO\", \"Model::n0\", \"Model::n299\"", "\"OO\", \"Model::n50\", \"Model::n120\"",
                                 "\"OO\", \"Model::n299\", \"Model::n299\"", "\"OO\", \"Model::n7\", \"Model::n8\""})
            links.push_back(loop);
        Read(links);
        EXPECT_EQ(chain[0]->GetParent(), root_);
        for (int i = 1; i < kCount; ++i)
            ASSERT_EQ(chain[size_t(i)]->GetParent(), chain[size_t(i - 1)]) << i;
        EXPECT_EQ(SourcesOf(chain[299], chain[0]), 0);
        EXPECT_EQ(SourcesOf(chain[120], chain[50]), 0);
        EXPECT_EQ(SourcesOf(chain[299], chain[299]), 0);
        EXPECT_EQ(SourcesOf(chain[8], chain[7]), 0);
        EXPECT_NE(std::strstr(status_.Message(), "cycle"), nullptr) << status_.Message();
    }
}

// Models linked under a second parent: each keeps its first, the further link is refused, so a
// walk of the tree meets every node once. Kept, the links made a node under the root and the
// node before it met once per path (quadratic), and one under the two nodes before it doubled
// the paths with each node.
TEST_F(Fbx6ConnectionsTest, AModelLinkedUnderASecondParentKeepsItsFirst)
{
    constexpr int kCount = 24;
    enum class Shape { SceneThenPrevious, BothPrevious };
    auto name = [](int i) { return i < 0 ? std::string("Model::Scene") : "Model::n" + std::to_string(i); };
    auto link = [&](int child, int parent) { return "\"OO\", \"" + name(child) + "\", \"" + name(parent) + "\""; };
    for (const Shape shape : {Shape::SceneThenPrevious, Shape::BothPrevious}) {
        SCOPED_TRACE(shape == Shape::SceneThenPrevious ? "scene, then previous" : "both previous");
        TearDown();
        SetUp();
        std::vector<FbxNode*> nodes;
        std::vector<std::string> links;
        for (int i = 0; i < kCount; ++i)
            nodes.push_back(Node(("n" + std::to_string(i)).c_str()));
        if (shape == Shape::SceneThenPrevious) {
            for (int i = 0; i < kCount; ++i)
                links.push_back(link(i, -1));
            for (int i = 1; i < kCount; ++i)
                links.push_back(link(i, i - 1));
        } else {
            links.push_back(link(0, -1));
            links.push_back(link(1, 0));
            for (int i = 2; i < kCount; ++i) {
                links.push_back(link(i, i - 1));
                links.push_back(link(i, i - 2));
            }
        }
        Read(links);
        EXPECT_STREQ(status_.Message(), "Connection that would give a node a second parent refused");
        for (int i = 0; i < kCount; ++i) {
            FbxNode* first = shape == Shape::SceneThenPrevious || i == 0 ? root_ : nodes[size_t(i - 1)];
            EXPECT_EQ(nodes[size_t(i)]->GetParent(), first) << i;
            // The refused parent holds no link to the node.
            FbxNode* refused = shape == Shape::SceneThenPrevious ? (i >= 1 ? nodes[size_t(i - 1)] : nullptr)
                                                                 : (i >= 2 ? nodes[size_t(i - 2)] : nullptr);
            if (refused) {
                EXPECT_EQ(SourcesOf(refused, nodes[size_t(i)]), 0) << i;
            }
        }
        EXPECT_EQ(root_->GetChildCount(true), kCount);
    }
}

} // namespace
