/*
 * Tests the base class of the file writers with a subclass that does no output of its own. The
 * first test covers the stored fields and how the id decides the built-in flag. The others build
 * small node trees and run the two scene checks on them: the search for blanks in node names, and
 * the search for a marked node along an unbranched chain. Each test makes and destroys its own
 * manager.
 */
#include "io/writer_base.h"

#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The overrides return fixed answers and touch no file, so what the tests see comes from the base
// class.
class NullWriter : public FbxWriterBase {
public:
    using FbxWriterBase::FbxWriterBase;
    bool FileCreate(const char*) override { return false; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    void ReadWriteOptions() override {}
    bool Write(FbxDocument*) override { return false; }
    void PrepareScene(FbxScene*) override {}
    void RestoreScene(FbxScene*) override {}
};

TEST(WriterBaseTest, FieldsVersionAndBuiltInFlag)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxReturnStatus status;
    NullWriter writer(*manager, 5, status);
    EXPECT_STREQ(writer.GetExportVersion().CStr(), "");
    EXPECT_EQ(writer.GetSamplingRate(), 0.0);
    EXPECT_EQ(writer.GetExportVersionValue(), 0);
    EXPECT_FALSE(writer.SupportsStreams());
    EXPECT_FALSE(writer.FileCreateOnStream(nullptr, nullptr));
    EXPECT_TRUE(writer.SetExportVersion("FBX201400"));
    EXPECT_STREQ(writer.GetExportVersion().CStr(), "FBX201400");

    EXPECT_TRUE(writer.IsBuiltIn());
    // Running Init again on a live writer replaces its id, and the built-in answer follows: 5 is
    // built in, 17 is not.
    writer.Init(*manager, 17, status);
    EXPECT_EQ(writer.GetWriterId(), 17);
    EXPECT_FALSE(writer.IsBuiltIn());
    manager->Destroy();
}

TEST(WriterBaseTest, CheckNodeNamesListsNamesWithBlanks)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxReturnStatus status;
    NullWriter writer(*manager, 0, status);
    struct Case {
        const char* name;
        bool ok;
    };
    // Space, tab and newline count as blanks, but a carriage return does not. The empty name
    // passes too.
    for (const Case& c : {Case{"plain_name", true}, Case{"two words", false}, Case{"tab\there", false},
                          Case{"line\nbreak", false}, Case{"", true}, Case{"\r-is-fine", true}}) {
        FbxNode* node = FbxNode::Create(manager, c.name);
        FbxText message("M");
        EXPECT_EQ(writer.CheckNodeNames(node, message), c.ok) << c.name;
        // A passing name leaves the message as it was. A failing one is appended on a new indented
        // line, so "two words" turns "M" into "M\n    two words".
        EXPECT_EQ(std::string(message.CStr()), c.ok ? std::string("M") : std::string("M\n    ") + c.name);
        node->Dispose();
    }
    // The whole subtree is checked, depth first.
    FbxNode* root = FbxNode::Create(manager, "Root");
    FbxNode* child = FbxNode::Create(manager, "Child");
    FbxNode* grandchild = FbxNode::Create(manager, "grand\tchild");
    FbxNode* second = FbxNode::Create(manager, "second child");
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(child->AddChild(grandchild));
    ASSERT_TRUE(root->AddChild(second));
    FbxText message;
    EXPECT_FALSE(writer.CheckNodeNames(root, message));
    // The grandchild comes before the second child because the subtree of "Child" is finished
    // first. Its valid parents are walked through but not listed.
    EXPECT_STREQ(message.CStr(), "\n    grand\tchild\n    second child");
    root->Dispose(true);
    manager->Destroy();
}

TEST(WriterBaseTest, FindSingleChainRoot)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxReturnStatus status;
    NullWriter writer(*manager, 0, status);
    // Each case: a chain under the root ("*" marks flag 8), then optional extra children of the
    // named node that fork the chain.
    struct Case {
        std::vector<std::string> chain;
        // The value -2 gives the second child to the scene's root node instead.
        int forkAt; // index in chain that gets a second child, -1 for none
        // Name of the node that should be found, or null when there is none.
        const char* expected;
    };
    // The walk goes down from the root while there is exactly one child and returns the first
    // flagged node. With "B*" and "C*" both flagged the upper one, B, wins. A fork hides what lies
    // below it, and a fork at the root hides even a flagged first child.
    const Case cases[] = {
        {{"A", "B*", "C*"}, -1, "B"},
        {{"A*"}, -1, "A"},
        {{"A", "B"}, -1, nullptr},
        {{}, -1, nullptr},
        {{"A", "B*"}, 0, nullptr},     // A has two children: the chain ends there
        {{"A*", "B"}, -2, nullptr},    // the root itself has two children
    };
    for (const Case& c : cases) {
        FbxScene* scene = FbxScene::Create(manager, "Scene");
        ASSERT_NE(scene, nullptr);
        FbxNode* parent = scene->RootNode();
        std::vector<FbxNode*> chain;
        for (const std::string& entry : c.chain) {
            const bool flagged = entry.back() == '*';
            // Cuts off the marker, so "B*" becomes a node named "B" with the flag set. Entries
            // must not be empty, because back() is called on them.
            FbxNode* node = FbxNode::Create(scene, entry.substr(0, flagged ? entry.size() - 1 : entry.size()).c_str());
            node->SetFlag8(flagged);
            ASSERT_TRUE(parent->AddChild(node));
            chain.push_back(node);
            // The next entry goes under this node, which turns the flat list into a chain.
            parent = node;
        }
        // Added after the chain is complete, so the fork is the second child and the chain stays
        // the first.
        if (c.forkAt >= 0)
            chain[c.forkAt]->AddChild(FbxNode::Create(scene, "Fork"));
        if (c.forkAt == -2)
            scene->RootNode()->AddChild(FbxNode::Create(scene, "Fork"));
        FbxNode* found = writer.FindSingleChainRoot(scene);
        // The substitute text makes a missing node a readable failure instead of a call through a
        // null pointer.
        if (c.expected)
            EXPECT_STREQ(found ? found->Name() : "(null)", c.expected);
        else
            EXPECT_EQ(found, nullptr);
        scene->Dispose(true);
    }
    EXPECT_EQ(writer.FindSingleChainRoot(nullptr), nullptr);
    manager->Destroy();
}

} // namespace
