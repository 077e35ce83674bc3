#include "fileio/fbx/v7/reader_test_util.h"
#include "manager/manager.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"

#include <cstring>

using namespace fbx7test;

namespace {

FbxObject* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && std::strcmp(o->Name(), name) == 0)
            return o;
    return nullptr;
}

class ReaderObjectsTest : public ReaderTest {};

TEST_F(ReaderObjectsTest, RecordsBecomeObjectsOfTheirClass)
{
    auto body = [](FbxFieldStream& s) {
        Documents(s);
        // "Model" is listed after "Geometry"; "Ignored" is not listed at all.
        Definitions(s, {"Geometry", "Model", "NodeAttribute", "Thing"});
        Section(s, "Objects", [](FbxFieldStream& o) {
            Object(o, "Geometry", 2000, "Geometry::Shell", "Mesh", nullptr);
            Object(o, "Geometry", 2001, "Geometry::Odd", "Wobbly", nullptr);
            Object(o, "Model", 3000, "Model::Body", "Mesh", nullptr);
            Object(o, "NodeAttribute", 4000, "NodeAttribute::Empty", "Null", [](FbxFieldStream& a) {
                a.BeginWriteField("Properties");
                a.BeginWriteBlock();
                a.WriteDoubleField("Size", 7.5);
                a.EndWriteBlock();
                a.EndWriteField();
            });
            Object(o, "NodeAttribute", 4001, "NodeAttribute::Bone", "LimbNode",
                   [](FbxFieldStream& a) { a.WriteDoubleField("Size", 0.5); });
            Object(o, "NodeAttribute", 0, "NodeAttribute::Zero", "Null", nullptr);
            Object(o, "Thing", 5000, "Thing::A", "Kind", [](FbxFieldStream& t) {
                Properties(t, [](FbxFieldStream& p) {
                    P(p, "Weight", "double", "Number", "U", [](FbxFieldStream& v) { v.WriteDoubleValue(2.5); });
                });
            });
            Object(o, "Thing", 5001, "Thing::B", "Kind", nullptr);
            Object(o, "Ignored", 6000, "Ignored::X", "", nullptr);
        });
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, body)) << status_.Message();
        FbxObject* shell = FindByName(scene_, "Shell");
        ASSERT_NE(shell, nullptr);
        EXPECT_TRUE(shell->Is<FbxMesh>());
        FbxObject* odd = FindByName(scene_, "Odd");
        ASSERT_NE(odd, nullptr);
        EXPECT_TRUE(odd->Is<FbxGeometry>());
        EXPECT_STREQ(odd->RuntimeClassId().GetName(), "Geometry_Wobbly");
        ASSERT_NE(FindByName(scene_, "Body"), nullptr);
        EXPECT_TRUE(FindByName(scene_, "Body")->Is<FbxNode>());
        FbxObject* empty = FindByName(scene_, "Empty");
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->Is<FbxNull>());
        EXPECT_EQ(empty->FindProperty("Size").GetDouble(), 7.5);
        FbxObject* bone = FindByName(scene_, "Bone");
        ASSERT_NE(bone, nullptr);
        EXPECT_TRUE(bone->Is<FbxSkeleton>());
        EXPECT_EQ(bone->FindProperty("Size").GetDouble(), 50.0);
        EXPECT_EQ(FindByName(scene_, "Zero"), nullptr);
        FbxObject* a = FindByName(scene_, "A");
        FbxObject* b = FindByName(scene_, "B");
        ASSERT_TRUE(a && b);
        EXPECT_STREQ(a->RuntimeClassId().GetName(), "Thing_Kind");
        EXPECT_EQ(a->RuntimeClassId(), b->RuntimeClassId());
        EXPECT_EQ(a->FindProperty("Weight").GetDouble(), 2.5);
        EXPECT_EQ(FindByName(scene_, "X"), nullptr);
    }
}

} // namespace
