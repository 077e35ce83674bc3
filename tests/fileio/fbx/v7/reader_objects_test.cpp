#include "fileio/fbx/posed_triangle.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "manager/manager.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace fbx7test;
using namespace posedtriangle;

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
        // "Model" is listed after "Geometry"; "Unlisted" is not listed at all, and is read all
        // the same.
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
            Object(o, "Unlisted", 6000, "Unlisted::X", "Kind", nullptr);
            // Plug-in parameters are no objects, in whatever case the record is named.
            Object(o, "pluginparameters", 7000, "Plug", "1.0", nullptr);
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
        FbxObject* x = FindByName(scene_, "X");
        ASSERT_NE(x, nullptr);
        EXPECT_STREQ(x->RuntimeClassId().GetName(), "Unlisted_Kind");
        EXPECT_EQ(FindByName(scene_, "Plug"), nullptr);
    }
}

// A triangle under the root, its material and a bind pose holding its node.
Body PosedTriangle(Listed listed)
{
    return [listed](FbxFieldStream& s) {
        Documents(s);
        if (listed == Listed::All)
            Definitions(s, {"Geometry", "Model", "Material", "Pose"});
        else if (listed == Listed::ModelAndGeometry)
            Definitions(s, {"Model", "Geometry"});
        Section(s, "Objects", [](FbxFieldStream& o) {
            // The pose comes first: its node must be read before it, listed or not.
            Object(o, "Pose", 5000, "Pose::Bind", "BindPose", [](FbxFieldStream& p) {
                p.WriteStringField("Type", "BindPose");
                p.WriteIntField("Version", 100);
                p.WriteIntField("NbPoseNodes", 1);
                p.BeginWriteField("PoseNode");
                p.BeginWriteBlock();
                p.WriteInt64Field("Node", 3000);
                const double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1};
                p.BeginWriteField("Matrix");
                p.WriteDoubleArray(16, matrix);
                p.EndWriteField();
                p.EndWriteBlock();
                p.EndWriteField();
            });
            Object(o, "Geometry", 2000, "Geometry::TriMesh", "Mesh", [](FbxFieldStream& g) {
                const double points[9] = {0, 0, -1, 1, 0, -1, 0, 1, -1};
                const int32_t polygon[3] = {0, 1, -3};
                g.BeginWriteField("Vertices");
                g.WriteDoubleArray(9, points);
                g.EndWriteField();
                g.BeginWriteField("PolygonVertexIndex");
                g.WriteIntArray(3, polygon);
                g.EndWriteField();
            });
            Object(o, "Model", 3000, "Model::Tri", "Mesh", [](FbxFieldStream& m) { m.WriteIntField("Version", 232); });
            Object(o, "Material", 4000, "Material::Paint", "", [](FbxFieldStream& m) {
                m.WriteIntField("Version", 102);
                m.WriteStringField("ShadingModel", "phong");
                Properties(m, [](FbxFieldStream& p) {
                    P(p, "DiffuseColor", "Color", "", "A", [](FbxFieldStream& v) {
                        for (double c : {0.25, 0.5, 0.75})
                            v.WriteDoubleValue(c);
                    });
                });
            });
        });
        Section(s, "Connections", [](FbxFieldStream& c) {
            Connection(c, "OO", 3000, 0);
            Connection(c, "OO", 2000, 3000);
            Connection(c, "OO", 4000, 3000);
        });
    };
}

// Definitions only hint at what a file holds: a bind pose and a material whose types they leave
// out (or a file without them) read as when they are listed.
TEST_F(ReaderObjectsTest, TypesTheDefinitionsLeaveOutAreReadAllTheSame)
{
    for (const Format& f : kFormats) {
        std::string listedText;
        for (Listed listed : {Listed::All, Listed::ModelAndGeometry, Listed::Nothing}) {
            SCOPED_TRACE(std::string(f.name) + " listing " + std::to_string(int(listed)));
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, PosedTriangle(listed))) << status_.Message();
            ExpectScene(scene_);
            const std::string text = SceneText(manager_, settings_, scene_);
            if (listed == Listed::All)
                listedText = text;
            else
                EXPECT_EQ(text, listedText);
        }
    }
}

// Two objects under one id: connections could reach only the first, leaving the second (a mesh
// never placed, never grounded) behind. The read fails at the second record, with its path and
// byte: in ASCII where its name starts, in binary where its record header starts.
TEST_F(ReaderObjectsTest, ASecondObjectUnderOneIdFailsTheReadAtItsRecord)
{
    const struct {
        const char* name;
        const char* firstType;
        int64_t firstId;
        const char* secondType; // read after the first: models come before geometries
        int64_t id;
    } cases[] = {
        {"two geometries", "Geometry", 20, "Geometry", 20},
        {"two models", "Model", 30, "Model", 30},
        {"a geometry under a model's id", "Model", 30, "Geometry", 30},
        {"a geometry under the document's id", "Geometry", 21, "Geometry", 1000},
    };
    for (const auto& c : cases) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            NewManager();
            const std::string path = Path(std::string("dup") + std::to_string(++files_) + ".fbx");
            ASSERT_TRUE(WriteFbx(path, f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Model", "Geometry"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, c.firstType, c.firstId, (std::string(c.firstType) + "::A").c_str(), "Mesh", nullptr);
                    Object(o, c.secondType, c.id, (std::string(c.secondType) + "::B").c_str(), "Mesh", nullptr);
                });
                Section(s, "Connections", [&](FbxFieldStream& k) { Connection(k, "OO", c.id, 0); });
            }));
            EXPECT_FALSE(Load(path));
            EXPECT_EQ(status_.Code(), FbxReturnStatus::InvalidFile);
            // The second record: the last one of its type in the file.
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string type = c.secondType;
            size_t at = std::string::npos;
            if (f.binary) {
                // A record name is its length byte and its text, after the header's offsets
                // and counts (8 bytes each from 7500 on, else 4) and that byte.
                at = bytes.rfind(std::string(1, char(type.size())) + type);
                ASSERT_NE(at, std::string::npos);
                at -= f.version >= 7500 ? 24 : 12;
            } else {
                at = bytes.rfind("\n\t" + type + ": ");
                ASSERT_NE(at, std::string::npos);
                at += 2;
            }
            const std::string expected = "(at \"Objects/" + type + "\", byte " + std::to_string(at) + ")";
            const std::string message = status_.Message();
            EXPECT_EQ(message.rfind("File is corrupted ", 0), 0u) << message;
            EXPECT_NE(message.find(expected), std::string::npos) << message << " / " << expected;
        }
    }
}

} // namespace

namespace {

class ModelSubTypeTest : public ClockedReaderTest {};

// A model keeps the sub-type its record gives while it keeps the attribute it was read with,
// also where the two disagree (an armature as "LimbNode" over a "Null" attribute): other readers
// build their nodes from the model's sub-type.
TEST_F(ModelSubTypeTest, ModelKeepsItsSubTypeWhileItKeepsItsAttribute)
{
    const char* const text =
        "; FBX 7.5.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
        "Definitions:  {\n\tVersion: 100\n\tCount: 9\n"
        "\tObjectType: \"NodeAttribute\" {\n\t\tCount: 4\n\t}\n\tObjectType: \"Model\" {\n\t\tCount: 5\n\t}\n}\n"
        "Objects:  {\n"
        "\tNodeAttribute: 5001, \"NodeAttribute::Skeleton\", \"Null\" {\n\t\tTypeFlags: \"Null\"\n\t}\n"
        "\tNodeAttribute: 5002, \"NodeAttribute::Forearm\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n"
        "\tNodeAttribute: 5003, \"NodeAttribute::Swapped\", \"Null\" {\n\t\tTypeFlags: \"Null\"\n\t}\n"
        "\tNodeAttribute: 5004, \"NodeAttribute::Group\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n"
        "\tModel: 5011, \"Model::Skeleton\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
        "\tModel: 5012, \"Model::Forearm\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
        "\tModel: 5013, \"Model::Loose\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
        "\tModel: 5014, \"Model::Swapped\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
        "\tModel: 5015, \"Model::Group\", \"Null\" {\n\t\tVersion: 232\n\t}\n"
        "}\n"
        "Connections:  {\n"
        "\tC: \"OO\",5011,0\n\tC: \"OO\",5012,5011\n\tC: \"OO\",5013,0\n\tC: \"OO\",5014,0\n\tC: \"OO\",5015,0\n"
        "\tC: \"OO\",5001,5011\n\tC: \"OO\",5002,5012\n\tC: \"OO\",5003,5014\n\tC: \"OO\",5004,5015\n"
        "}\n";
    const struct {
        const char* node;
        const char* kept;    // the kept sub-type once read from the hand-written file
        const char* written; // the sub-type of its written model record
    } cases[] = {
        {"Skeleton", "LimbNode", "LimbNode"}, // a "Null" attribute under a "LimbNode" model
        {"Forearm", "", "LimbNode"},          // model and attribute agree: nothing to keep
        {"Loose", "", "Null"},                // no attribute: none to keep a sub-type with
        {"Swapped", "LimbNode", "Null"},      // its attribute replaced after the read
        {"Group", "Null", "Null"},            // a skeleton attribute under a "Null" model
    };
    for (const char* writer : {kAscii, kBinary}) {
        SCOPED_TRACE(writer);
        NewManager();
        const auto written = ReadWriteTwice(text, [&](FbxScene* scene, int pass) {
            SCOPED_TRACE(pass);
            for (const auto& c : cases) {
                SCOPED_TRACE(c.node);
                FbxNode* node = scene->RootNode()->FindChild(c.node);
                ASSERT_NE(node, nullptr);
                // The second read finds the written sub-type, kept where it disagrees.
                const bool disagrees = std::strcmp(c.written, node->GetFbxSubTypeName()) != 0;
                EXPECT_STREQ(node->GetFileSubTypeName(), pass == 0 ? c.kept : disagrees ? c.written : "");
                if (pass == 0 && std::strcmp(c.node, "Swapped") == 0) {
                    FbxNodeAttribute* old = node->SetNodeAttribute(FbxNull::Create(scene, "Replacement"));
                    ASSERT_NE(old, nullptr);
                    EXPECT_STREQ(node->GetFileSubTypeName(), "");
                }
            }
        }, writer);
        EXPECT_EQ(written[1], written[0]);
        const std::vector<std::string> models = ValuesAt(DumpFile(written[0]), "Objects/Model");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.node);
            const std::string tail = std::string(" Model::") + c.node + " " + c.written;
            EXPECT_EQ(std::count_if(models.begin(), models.end(),
                                    [&](const std::string& m) {
                                        return m.size() > tail.size() &&
                                               m.compare(m.size() - tail.size(), tail.size(), tail) == 0;
                                    }),
                      1);
        }
    }
}

} // namespace
