#include "fileio/fbx/v7/reader_test_util.h"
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

} // namespace
