/*
 * Checks how a read settles the inherit type of a skeleton node from the version of its model
 * record and the type of its parent. A body function writes a two-node file, the file is loaded
 * under a new manager, and the node is looked up by name to compare its property.
 */
#include "fileio/fbx/v7/reader_test_util.h"
#include "scene/node/node.h"

#include <cstring>

using namespace fbx7test;

namespace {

FbxNode* FindNode(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->NodeCount(); ++i)
        if (FbxNode* node = scene->NodeAt(i); node && std::strcmp(node->Name(), name) == 0)
            return node;
    return nullptr;
}

// A "Joint" skeleton model with "InheritType" Rrs under a "Parent" model of the given type.
Body SkeletonUnder(const char* parentType, int32_t jointVersion)
{
    // Captured by value, because the returned function runs after these parameters are gone.
    return [parentType, jointVersion](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Model", "NodeAttribute"});
        Section(s, "Objects", [&](FbxFieldStream& o) {
            // The same string types the parent's attribute and its model, so the two can't
            // disagree.
            Object(o, "NodeAttribute", 4000, "NodeAttribute::ParentAttr", parentType, nullptr);
            Object(o, "NodeAttribute", 4001, "NodeAttribute::JointAttr", "LimbNode", nullptr);
            Object(o, "Model", 3000, "Model::Parent", parentType,
                   [](FbxFieldStream& m) { m.WriteIntField("Version", 232); });
            Object(o, "Model", 3001, "Model::Joint", "LimbNode", [&](FbxFieldStream& m) {
                m.WriteIntField("Version", jointVersion);
                Properties(m, [](FbxFieldStream& p) {
                    // Written as 2 in all four cases, so a 1 after the read can only come from the
                    // reader.
                    P(p, "InheritType", "enum", "", "", [](FbxFieldStream& v) { v.WriteIntValue(2); });
                });
            });
        });
        Section(s, "Connections", [](FbxFieldStream& c) {
            Connection(c, "OO", 3000, 0);
            Connection(c, "OO", 3001, 3000);
            Connection(c, "OO", 4000, 3000);
            Connection(c, "OO", 4001, 3001);
        });
    };
}

class PostReadPassesTest : public ReaderTest {};

TEST_F(PostReadPassesTest, OldSkeletonRootsUnderNonSkeletonsInheritRSrs)
{
    struct Case {
        const char* parentType;
        int32_t jointVersion;
        int32_t inheritType;
    };
    // Both conditions are needed for the change: version 231 under "Null" gives 1, while version
    // 232 or a "LimbNode" parent leaves the 2.
    const Case cases[] = {
        {"Null", 231, 1},
        {"Null", 232, 2},
        {"LimbNode", 231, 2},
        {"LimbNode", 232, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parentType) + " " + std::to_string(c.jointVersion));
        NewManager();
        ASSERT_TRUE(WriteAndLoad(kFormats[0], SkeletonUnder(c.parentType, c.jointVersion))) << status_.Message();
        FbxNode* joint = FindNode(scene_, "Joint");
        ASSERT_NE(joint, nullptr);
        ASSERT_NE(joint->GetSkeleton(), nullptr);
        EXPECT_EQ(joint->inheritType.Get(), c.inheritType);
    }
}

} // namespace
