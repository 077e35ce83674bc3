#include "fileio/fbx/v7/reader_test_util.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"

#include <cstring>
#include <string>

using namespace fbx7test;

namespace {

void C(FbxFieldStream& s, std::initializer_list<const char*> texts, std::initializer_list<int64_t> ids,
       const char* order)
{
    // order: 'S' a string from texts, 'I' an id from ids, in turn.
    auto t = texts.begin();
    auto i = ids.begin();
    s.BeginWriteField("C");
    for (const char* o = order; *o; ++o) {
        if (*o == 'S')
            s.WriteStringValue(*t++);
        else
            s.WriteInt64Value(*i++);
    }
    s.EndWriteField();
}

class ReaderConnectionsTest : public ReaderTest {};

TEST_F(ReaderConnectionsTest, EveryKindConnectsAndBadRecordsAreSkipped)
{
    auto body = [](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Model", "Geometry"});
        Section(s, "Objects", [](FbxFieldStream& o) {
            for (int64_t id : {3001, 3002, 3003}) {
                std::string name = "Model::N" + std::to_string(id);
                Object(o, "Model", id, name.c_str(), "Null", nullptr);
            }
            Object(o, "Geometry", 2000, "Geometry::M", "Mesh", nullptr);
        });
        Section(s, "Connections", [](FbxFieldStream& c) {
            C(c, {"OO"}, {3001, 0}, "SII");
            C(c, {"OO"}, {3002, 3001}, "SII");
            C(c, {"OD"}, {3003, 3002}, "SII");
            C(c, {"OO"}, {2000, 3001}, "SII");
            C(c, {"OO"}, {2000, 3001}, "SII");                          // duplicate: one link
            C(c, {"OO"}, {3001, 3003}, "SII");                          // would close a loop
            C(c, {"OO"}, {424242, 3001}, "SII");                        // unknown id
            C(c, {"oo"}, {3003, 0}, "SII");                             // lower-case kind
            C(c, {"OOX"}, {3003, 0}, "SII");                            // longer kind
            C(c, {"OP", "Lcl Translation"}, {2000, 3002}, "SIIS");      // object -> property
            C(c, {"PO", "Visibility"}, {3003, 3001}, "SISI");           // property -> object
            C(c, {"PP", "Visibility", "Visibility"}, {3002, 3003}, "SISIS");
            C(c, {"PO", "NoSuchProperty"}, {424242, 3001}, "SISI");     // unknown source
            C(c, {"EP", "Lcl Scaling"}, {3003}, "SIS");                 // document -> property
        });
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, body)) << status_.Message();
        EXPECT_EQ(status_.Code(), 1) << "skipped records leave a message";
        FbxNode* root = scene_->RootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        FbxNode* n1 = root->GetChild(0);
        EXPECT_STREQ(n1->Name(), "N3001");
        ASSERT_EQ(n1->GetChildCount(), 1);
        FbxNode* n2 = n1->GetChild(0);
        ASSERT_EQ(n2->GetChildCount(), 1);
        FbxNode* n3 = n2->GetChild(0);
        EXPECT_EQ(n3->GetChildCount(), 0);
        ASSERT_NE(n1->GetMesh(), nullptr);
        int meshes = 0;
        for (int32_t i = 0; i < n1->SourceObjectCount(); ++i)
            meshes += n1->SourceObjectAt(i)->Is<FbxMesh>() ? 1 : 0;
        EXPECT_EQ(meshes, 1);
        EXPECT_TRUE(n2->FindProperty("Lcl Translation").IsLinkedSource(n1->GetMesh()));
        EXPECT_TRUE(n1->RootProperty().IsLinkedSourceProperty(n3->FindProperty("Visibility")));
        EXPECT_TRUE(n3->FindProperty("Visibility").IsLinkedSourceProperty(n2->FindProperty("Visibility")));
        EXPECT_TRUE(n3->FindProperty("Lcl Scaling").IsLinkedSource(scene_));
    }
}

// A curve node connected to a property its destination lacks keeps its link through a user
// property made for it, shaped like the node's channels; other such links are still dropped.
TEST_F(ReaderConnectionsTest, CurveNodeOnAMissingPropertyGetsAUserProperty)
{
    auto curveNode = [](FbxFieldStream& o, int64_t id, const char* name,
                        std::initializer_list<std::pair<const char*, double>> channels) {
        Object(o, "AnimationCurveNode", id, name, "", [&](FbxFieldStream& b) {
            Properties(b, [&](FbxFieldStream& p) {
                for (const auto& c : channels)
                    P(p, c.first, "Number", "", "A", [&](FbxFieldStream& v) { v.WriteDoubleValue(c.second); });
            });
        });
    };
    auto body = [&](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Model", "Geometry", "AnimationCurveNode"});
        Section(s, "Objects", [&](FbxFieldStream& o) {
            Object(o, "Model", 3001, "Model::Bone", "LimbNode", nullptr);
            Object(o, "Geometry", 2000, "Geometry::M", "Mesh", nullptr);
            curveNode(o, 5001, "AnimCurveNode::S", {{"d|X", 2}, {"d|Y", 0.25}, {"d|Z", -4}});
            curveNode(o, 5002, "AnimCurveNode::W", {{"d|W", 0.5}});
            curveNode(o, 5003, "AnimCurveNode::T", {{"d|X", 1}, {"d|Y", 2}, {"d|Z", 3}});
            curveNode(o, 5004, "AnimCurveNode::N", {{"d|X", 1}});
        });
        Section(s, "Connections", [](FbxFieldStream& c) {
            C(c, {"OO"}, {3001, 0}, "SII");
            C(c, {"OP", "Lcl Scale"}, {5001, 3001}, "SIIS");
            C(c, {"OP", "Blend Weight"}, {5002, 3001}, "SIIS");
            C(c, {"OP", "Lcl Translation"}, {5003, 3001}, "SIIS"); // an own property: linked as is
            C(c, {"OP", "Not A Property"}, {2000, 3001}, "SIIS");  // not a curve node: dropped
            C(c, {"OP", "Lcl Rotation|X"}, {5004, 3001}, "SIIS");  // child of a compound: dropped
            C(c, {"OP", ""}, {5004, 3001}, "SIIS");
        });
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, body)) << status_.Message();
        ASSERT_EQ(scene_->RootNode()->GetChildCount(), 1);
        FbxNode* bone = scene_->RootNode()->GetChild(0);
        const char* const kNames[] = {"S", "T", "W", "N"};
        FbxObject* nodes[4] = {};
        for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
            FbxObject* o = scene_->SourceObjectAt(i);
            for (int k = 0; k < 4; ++k)
                if (o->Is<FbxAnimCurveNode>() && std::strcmp(o->Name(), kNames[k]) == 0)
                    nodes[k] = o;
        }
        for (FbxObject* n : nodes)
            ASSERT_NE(n, nullptr);

        const FbxPropertyRef scale = bone->FindProperty("Lcl Scale");
        ASSERT_TRUE(scale.IsValid());
        EXPECT_TRUE(scale.GetDataType() == FbxBuiltinDataType(FbxDataTypeIndex::Vector));
        EXPECT_TRUE(scale.GetFlag(FbxPropertyFlags::FlagUserDefined));
        EXPECT_TRUE(scale.GetFlag(FbxPropertyFlags::FlagAnimatable));
        const FbxDouble3 v = scale.GetVector3();
        EXPECT_EQ(v[0], 2);
        EXPECT_EQ(v[1], 0.25);
        EXPECT_EQ(v[2], -4);
        EXPECT_TRUE(scale.IsLinkedSource(nodes[0]));

        const FbxPropertyRef weight = bone->FindProperty("Blend Weight");
        ASSERT_TRUE(weight.IsValid());
        EXPECT_TRUE(weight.GetDataType() == FbxBuiltinDataType(FbxDataTypeIndex::Number));
        EXPECT_EQ(weight.GetDouble(), 0.5);
        EXPECT_TRUE(weight.IsLinkedSource(nodes[2]));

        const FbxPropertyRef translation = bone->FindProperty("Lcl Translation");
        EXPECT_FALSE(translation.GetFlag(FbxPropertyFlags::FlagUserDefined));
        EXPECT_TRUE(translation.IsLinkedSource(nodes[1]));

        EXPECT_FALSE(bone->FindProperty("Not A Property").IsValid());
        EXPECT_FALSE(bone->FindPropertyHierarchical("Lcl Rotation|X").IsValid());
        EXPECT_FALSE(bone->FindProperty("").IsValid());
        EXPECT_FALSE(bone->FindProperty("Lcl Rotation").IsLinkedSource(nodes[3]));
    }
}

} // namespace
