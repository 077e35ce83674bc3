/*
 * Feeds the reader small files with hand-made connection records and checks the graph it builds:
 * which links are made, which are refused or dropped, and which properties are created to hold a
 * link. Objects records and Connections records meet through their ids, with id 0 as the root
 * node. Tests of cycles and loops put the same chain of links in several orders, because the
 * result must not depend on the order in the file. The texture test starts from ASCII text instead
 * of a field stream and also writes the scene back, to see that a created channel lasts.
 */
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace fbx7test;

namespace {

// Writes one "C" record with its strings and ids in the sequence the connection kind needs: {"PO",
// "Visibility"} and {3003, 3001} with "SISI" give "PO", 3003, "Visibility", 3001. The iterators
// aren't checked against their ends, so order must not ask for more strings or ids than the lists
// hold.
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
            // "OD" is expected to make the same parent link as "OO": N3003 ends up as the child of
            // N3002.
            C(c, {"OD"}, {3003, 3002}, "SII");
            C(c, {"OO"}, {2000, 3001}, "SII");
            C(c, {"OO"}, {2000, 3001}, "SII");                          // duplicate: one link
            // By this record N3003 hangs under N3002 and that under N3001, so the link would put
            // N3001 below its own descendant.
            C(c, {"OO"}, {3001, 3003}, "SII");                          // would close a loop
            C(c, {"OO"}, {424242, 3001}, "SII");                        // unknown id
            C(c, {"oo"}, {3003, 0}, "SII");                             // lower-case kind
            C(c, {"OOX"}, {3003, 0}, "SII");                            // longer kind
            C(c, {"OP", "Lcl Translation"}, {2000, 3002}, "SIIS");      // object -> property
            // The property name follows the id it belongs to: here the source is "Visibility" of
            // N3003 and the destination is the object N3001.
            C(c, {"PO", "Visibility"}, {3003, 3001}, "SISI");           // property -> object
            C(c, {"PP", "Visibility", "Visibility"}, {3002, 3003}, "SISIS");
            C(c, {"PO", "NoSuchProperty"}, {424242, 3001}, "SISI");     // unknown source
            // Holds one id, the destination's, because the source is the document being read.
            C(c, {"EP", "Lcl Scaling"}, {3003}, "SIS");                 // document -> property
        });
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, body)) << status_.Message();
        // A record that can't be used doesn't fail the load, which has just returned true; it
        // shows in the status only.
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
        // Counts the links, since GetMesh returns one mesh and would look the same if the repeated
        // record had linked it twice.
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
    // Writes a curve node whose properties are its channels. Their number and values decide the
    // property the reader makes: three channels give a Vector holding the three values, a single
    // one gives a Number.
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
            // Three different values, so that channels taken in the wrong order would show in the
            // vector read back.
            curveNode(o, 5001, "AnimCurveNode::S", {{"d|X", 2}, {"d|Y", 0.25}, {"d|Z", -4}});
            curveNode(o, 5002, "AnimCurveNode::W", {{"d|W", 0.5}});
            curveNode(o, 5003, "AnimCurveNode::T", {{"d|X", 1}, {"d|Y", 2}, {"d|Z", 3}});
            curveNode(o, 5004, "AnimCurveNode::N", {{"d|X", 1}});
        });
        Section(s, "Connections", [](FbxFieldStream& c) {
            C(c, {"OO"}, {3001, 0}, "SII");
            // Not the node's own "Lcl Scaling" but a name it lacks, which is why a property has to
            // be made.
            C(c, {"OP", "Lcl Scale"}, {5001, 3001}, "SIIS");
            C(c, {"OP", "Blend Weight"}, {5002, 3001}, "SIIS");
            C(c, {"OP", "Lcl Translation"}, {5003, 3001}, "SIIS"); // an own property: linked as is
            C(c, {"OP", "Not A Property"}, {2000, 3001}, "SIIS");  // not a curve node: dropped
            C(c, {"OP", "Lcl Rotation|X"}, {5004, 3001}, "SIIS");  // child of a compound: dropped
            // An empty name can't name a new property, so this link is dropped too.
            C(c, {"OP", ""}, {5004, 3001}, "SIIS");
        });
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, body)) << status_.Message();
        ASSERT_EQ(scene_->RootNode()->GetChildCount(), 1);
        FbxNode* bone = scene_->RootNode()->GetChild(0);
        // This order sets the indexes used below and isn't that of the records: nodes[0] is S,
        // nodes[1] T, nodes[2] W and nodes[3] N.
        const char* const kNames[] = {"S", "T", "W", "N"};
        FbxObject* nodes[4] = {};
        for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
            FbxObject* o = scene_->SourceObjectAt(i);
            for (int k = 0; k < 4; ++k)
                if (o->Is<FbxAnimCurveNode>() && std::strcmp(o->Name(), kNames[k]) == 0)
                    nodes[k] = o;
        }
        // N has to be found as well: dropping its links must not drop the curve node itself.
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
        // The bone already has this property, so the link must neither replace it nor mark it as a
        // user property.
        EXPECT_FALSE(translation.GetFlag(FbxPropertyFlags::FlagUserDefined));
        EXPECT_TRUE(translation.IsLinkedSource(nodes[1]));

        EXPECT_FALSE(bone->FindProperty("Not A Property").IsValid());
        EXPECT_FALSE(bone->FindPropertyHierarchical("Lcl Rotation|X").IsValid());
        EXPECT_FALSE(bone->FindProperty("").IsValid());
        // The link to the child must not end up on its compound parent either.
        EXPECT_FALSE(bone->FindProperty("Lcl Rotation").IsLinkedSource(nodes[3]));
    }
}

using Links = std::vector<std::pair<int64_t, int64_t>>; // (child, parent) ids

// The links in three orders: as given (parents first), reversed (children first), and
// interleaved from both ends.
std::vector<std::pair<const char*, Links>> Orders(const Links& links)
{
    Links reversed(links.rbegin(), links.rend());
    Links mixed;
    // Takes one link from the front and one from the back per round. Five links come out as 0, 4,
    // 1, 3, 2 and six as 0, 5, 1, 4, 2, 3; the test after --j keeps the middle link of an odd
    // count from being added twice.
    for (size_t i = 0, j = links.size(); i < j; ++i) {
        mixed.push_back(links[i]);
        if (i < --j)
            mixed.push_back(links[j]);
    }
    return {{"parents first", links}, {"children first", reversed}, {"mixed", mixed}};
}

// Models 1..6 (ids 3001..3006) in a chain under the root, whatever order the chain's links come
// in; links after the chain's that would close a cycle through it, or give a node a second
// parent, are refused, others kept.
TEST_F(ReaderConnectionsTest, LinksClosingACycleThroughAChainAreRefusedInAnyOrder)
{
    const Links chain = {{3001, 0}, {3002, 3001}, {3003, 3002}, {3004, 3003}, {3005, 3004}, {3006, 3005}};
    // The links of the first three cases would also give their child a second parent, since each
    // model already has one. Expecting this message there fixes which of the two reasons is
    // reported when both apply.
    const char* const kCycle = "Connection that would make a cycle in the node tree refused";
    const char* const kSecondParent = "Connection that would give a node a second parent refused";
    const struct {
        const char* name;
        Links extra;         // after the chain's links
        // Because refused links are counted from the end, a case has to list the extra links that
        // are kept before those that are refused.
        int refused;         // how many of the extra links are refused (the last ones)
        const char* message; // the first refusal's
    } cases[] = {
        {"top under the bottom", {{3001, 3006}}, 1, kCycle},
        {"middle under the bottom", {{3003, 3006}}, 1, kCycle},
        {"bottom under itself", {{3006, 3006}}, 1, kCycle},
        {"a second parent higher up", {{3005, 3002}}, 1, kSecondParent},
        {"a second parent, then a cycle", {{3004, 3001}, {3002, 3005}}, 2, kSecondParent},
        {"the same parent again", {{3004, 3003}}, 0, nullptr},
    };
    // Expected first parent of models 1..6 (0: the root), independent of the extra links.
    const int64_t kParent[] = {0, 3001, 3002, 3003, 3004, 3005};
    for (const auto& c : cases) {
        for (const auto& [orderName, links] : Orders(chain)) {
            SCOPED_TRACE(std::string(c.name) + ", " + orderName);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(kFormats[0], [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Model"});
                Section(s, "Objects", [](FbxFieldStream& o) {
                    for (int64_t id = 3001; id <= 3006; ++id) {
                        const std::string name = "Model::N" + std::to_string(id);
                        Object(o, "Model", id, name.c_str(), "Null", nullptr);
                    }
                });
                Section(s, "Connections", [&](FbxFieldStream& k) {
                    for (const auto& link : links)
                        Connection(k, "OO", link.first, link.second);
                    for (const auto& link : c.extra)
                        Connection(k, "OO", link.first, link.second);
                });
            })) << status_.Message();
            // Slot 0 is the root and slot i the model with id 3000 + i, so ids turn into indexes
            // by subtracting 3000; the root's id 0 needs its own branch below.
            FbxNode* nodes[7] = {scene_->RootNode()};
            for (int i = 1; i <= 6; ++i) {
                // Searches the whole tree, because all models but the first sit deeper than the
                // root's children.
                nodes[i] = scene_->RootNode()->FindChild(("N" + std::to_string(3000 + i)).c_str(), true);
                ASSERT_NE(nodes[i], nullptr) << i;
            }
            for (int i = 1; i <= 6; ++i)
                EXPECT_EQ(nodes[i]->GetParent(), nodes[kParent[i - 1] == 0 ? 0 : kParent[i - 1] - 3000]) << i;
            // One extra link with none refused gives 1, so link 0 must exist; two with both
            // refused give 0, so neither may.
            const int32_t kept = int32_t(c.extra.size()) - c.refused;
            for (int32_t i = 0; i < int32_t(c.extra.size()); ++i) {
                const auto [child, parent] = c.extra[i];
                // Asks for the link itself, as GetParent returns a single node and would hide a
                // second link that had been kept. Repeating a link that exists counts as kept: it
                // is still there and leaves no message.
                EXPECT_EQ(nodes[parent - 3000]->RootProperty().IsLinkedSource(nodes[child - 3000]), i < kept)
                    << child << " under " << parent;
            }
            if (c.refused > 0) {
                EXPECT_STREQ(status_.Message(), c.message);
            } else {
                EXPECT_EQ(status_.Code(), 0) << status_.Message();
            }
        }
    }
}

// Nodes linked under a second parent: each keeps its first, the further link is refused, so a
// walk of the tree meets every node once. Kept, the links made a node under the root and the
// node before it met once per path (quadratic), and one under the two nodes before it doubled
// the paths with each node.
TEST_F(ReaderConnectionsTest, ANodeLinkedUnderASecondParentKeepsItsFirst)
{
    // With this many nodes, the 23 further links of the first shape and the 22 of the second all
    // have to be refused for the counts below to hold.
    constexpr int64_t kCount = 24;
    constexpr int64_t kFirst = 3000; // ids kFirst .. kFirst + kCount - 1
    enum class Shape { RootThenPrevious, BothPrevious };
    for (const Shape shape : {Shape::RootThenPrevious, Shape::BothPrevious}) {
        Links links;
        if (shape == Shape::RootThenPrevious) {
            // All links to the root come before any link between the nodes, so the root is the
            // first parent of every node and the later links are the ones refused.
            for (int64_t i = 0; i < kCount; ++i)
                links.emplace_back(kFirst + i, 0);
            for (int64_t i = 1; i < kCount; ++i)
                links.emplace_back(kFirst + i, kFirst + i - 1);
        } else {
            links.emplace_back(kFirst, 0);
            links.emplace_back(kFirst + 1, kFirst);
            for (int64_t i = 2; i < kCount; ++i) {
                // The link to the node just before has to come first, as the first one wins: N5
                // goes under N4, and its link to N3 is refused.
                links.emplace_back(kFirst + i, kFirst + i - 1);
                links.emplace_back(kFirst + i, kFirst + i - 2);
            }
        }
        for (const Format& f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(std::string(shape == Shape::RootThenPrevious ? "root, then previous" : "both previous") +
                         ", " + f.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Model"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    for (int64_t i = 0; i < kCount; ++i)
                        Object(o, "Model", kFirst + i, ("Model::N" + std::to_string(i)).c_str(), "Null", nullptr);
                });
                Section(s, "Connections", [&](FbxFieldStream& k) {
                    for (const auto& [child, parent] : links)
                        Connection(k, "OO", child, parent);
                });
            })) << status_.Message();
            EXPECT_STREQ(status_.Message(), "Connection that would give a node a second parent refused");
            FbxNode* root = scene_->RootNode();
            std::vector<FbxNode*> nodes;
            for (int64_t i = 0; i < kCount; ++i) {
                nodes.push_back(root->FindChild(("N" + std::to_string(i)).c_str(), true));
                ASSERT_NE(nodes.back(), nullptr) << i;
            }
            for (int64_t i = 0; i < kCount; ++i) {
                // Expected parent by shape: N5 is under the root in the first and under N4 in the
                // second, where only N0 is under the root.
                FbxNode* first = shape == Shape::RootThenPrevious || i == 0 ? root : nodes[size_t(i - 1)];
                EXPECT_EQ(nodes[size_t(i)]->GetParent(), first) << i;
                // A node's parents are among the destinations of its root property. Destinations
                // that aren't nodes are passed over, so exactly one must remain even if GetParent
                // already gives the right node.
                int32_t parents = 0;
                const FbxPropertyRef& own = nodes[size_t(i)]->RootProperty();
                for (int32_t d = 0; d < own.DestinationObjectCountUnfiltered(); ++d)
                    parents += own.DestinationObjectAtUnfiltered(d)->Is<FbxNode>() ? 1 : 0;
                EXPECT_EQ(parents, 1) << i;
            }
            // The count over the whole tree would exceed 24 if a node could be reached by two
            // paths. The direct count then tells the shapes apart: 24 children in a flat tree, one
            // in a chain.
            EXPECT_EQ(root->GetChildCount(true), kCount);
            EXPECT_EQ(root->GetChildCount(false), shape == Shape::RootThenPrevious ? kCount : 1);
        }
    }
}

// Documents D1..D5 (ids 1001..1005) each inside the one before, D1 inside the document read
// into, in any order. A document placed again leaves the one it was in; a link that would close
// a loop of documents, as they stand when it comes, is refused. D6 is placed by the extra links
// only (else it ends up in the document read into).
TEST_F(ReaderConnectionsTest, LinksClosingALoopOfDocumentsAreRefusedInAnyOrder)
{
    // Id 1000 is the document read into. Unlike a node, which keeps its first parent, a document
    // goes to its latest place, so the extra links must follow the chain's in the file.
    const Links chain = {{1001, 1000}, {1002, 1001}, {1003, 1002}, {1004, 1003}, {1005, 1004}};
    const struct {
        const char* name;
        Links extra;
        bool refused;      // the last extra link is refused
        // Entry k - 1 is the container of Dk. In the last case D6 goes into D5, then into D1, and
        // D2 then goes into D6. D3 is inside D2 and so inside D6 by now, so putting D6 into D3 is
        // refused and D6 stays in D1, id 1001.
        int64_t holder[6]; // expected container of D1..D6 at the end
    } cases[] = {
        {"top inside the bottom", {{1001, 1005}}, true, {1000, 1001, 1002, 1003, 1004, 1000}},
        {"inside itself", {{1003, 1003}}, true, {1000, 1001, 1002, 1003, 1004, 1000}},
        {"moved higher up", {{1004, 1001}}, false, {1000, 1001, 1002, 1001, 1004, 1000}},
        // D2 inside D5 is no loop once D4 left D3; D4 inside D3 then is one.
        {"moved, then a loop", {{1004, 1001}, {1002, 1005}, {1004, 1003}}, true, {1000, 1005, 1002, 1001, 1004, 1000}},
        {"moved twice, then a loop", {{1006, 1005}, {1006, 1001}, {1002, 1006}, {1006, 1003}}, true,
         {1000, 1006, 1002, 1003, 1004, 1001}},
    };
    for (const auto& c : cases) {
        for (const auto& [orderName, links] : Orders(chain)) {
            SCOPED_TRACE(std::string(c.name) + ", " + orderName);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(kFormats[0], [&](FbxFieldStream& s) {
                s.BeginWriteField("Documents");
                s.BeginWriteBlock();
                // Seven documents: the one read into, 1000, and D1 to D6. They are written by hand
                // here because the test needs the nested ones with ids and names of its own.
                s.WriteIntField("Count", 7);
                for (int64_t id = 1000; id <= 1006; ++id) {
                    s.BeginWriteField("Document");
                    s.WriteInt64Value(id);
                    s.WriteStringValue(("D" + std::to_string(id - 1000)).c_str());
                    s.WriteStringValue("Scene");
                    s.BeginWriteBlock();
                    s.WriteInt64Field("RootNode", 0);
                    s.EndWriteBlock();
                    s.EndWriteField();
                }
                s.EndWriteBlock();
                s.EndWriteField();
                Definitions(s, {"Model"});
                // The documents are linked by the ids of their own records, so no object is
                // needed.
                Section(s, "Objects", [](FbxFieldStream&) {});
                Section(s, "Connections", [&](FbxFieldStream& k) {
                    for (const auto& link : links)
                        Connection(k, "OO", link.first, link.second);
                    for (const auto& link : c.extra)
                        Connection(k, "OO", link.first, link.second);
                });
            })) << status_.Message();
            // Slot 0 is the scene read into, and D1 to D6 are found by name among the manager's
            // documents. The names repeat from case to case, so each case needs a new manager or
            // an older D1 could be picked up.
            FbxDocument* documents[7] = {scene_};
            for (int32_t i = 0; i < manager_->DocumentCount(); ++i) {
                FbxDocument* d = manager_->DocumentAt(i);
                for (int k = 1; k <= 6; ++k)
                    if (std::strcmp(d->Name(), ("D" + std::to_string(k)).c_str()) == 0)
                        documents[k] = d;
            }
            for (int k = 1; k <= 6; ++k) {
                ASSERT_NE(documents[k], nullptr) << k;
                // The container's id less 1000 is its slot: 1006 stands for D6, 1000 for the scene
                // itself.
                EXPECT_EQ(documents[k]->GetDocument(), documents[c.holder[k - 1] - 1000]) << k;
            }
            if (c.refused) {
                EXPECT_STREQ(status_.Message(), "Connection that would make a loop of documents refused");
            } else {
                // Moving a document is no error and leaves no message, unlike a second parent for
                // a node.
                EXPECT_EQ(status_.Code(), 0) << status_.Message();
            }
        }
    }
}

} // namespace

namespace {

// Members of nested documents lose their document's name prefix, at every depth.
TEST_F(ReaderConnectionsTest, MembersOfNestedDocumentsLoseTheirDocumentPrefix)
{
    ASSERT_TRUE(WriteAndLoad(kFormats[0], [](FbxFieldStream& s) {
        s.BeginWriteField("Documents");
        s.BeginWriteBlock();
        s.WriteIntField("Count", 4);
        // With the three document links below, these make a nest three deep: D1 in the scene, D2
        // in D1, D3 in D2.
        for (int64_t id = 1000; id <= 1003; ++id) {
            s.BeginWriteField("Document");
            s.WriteInt64Value(id);
            s.WriteStringValue(("D" + std::to_string(id - 1000)).c_str());
            s.WriteStringValue("Scene");
            s.BeginWriteBlock();
            s.WriteInt64Field("RootNode", 0);
            s.EndWriteBlock();
            s.EndWriteField();
        }
        s.EndWriteBlock();
        s.EndWriteField();
        Definitions(s, {"Model"});
        Section(s, "Objects", [](FbxFieldStream& o) {
            // What follows "Model::" is the object's name, "D1::A". The connections put this model
            // in D1, so the prefix matches its document and is taken off.
            Object(o, "Model", 3001, "Model::D1::A", "Null", nullptr);
            Object(o, "Model", 3003, "Model::D3::C", "Null", nullptr);
            Object(o, "Model", 3004, "Model::D2::D", "Null", nullptr); // not in D2: kept
        });
        Section(s, "Connections", [](FbxFieldStream& k) {
            Connection(k, "OO", 1001, 1000);
            Connection(k, "OO", 1002, 1001);
            Connection(k, "OO", 1003, 1002);
            Connection(k, "OO", 3001, 1001);
            Connection(k, "OO", 3003, 1003);
            // Puts the model named "D2::D" in D3. A prefix is removed only if it names the
            // document that holds the object, not one further out, so this name stays whole.
            Connection(k, "OO", 3004, 1003);
        });
    })) << status_.Message();
    std::vector<std::string> names;
    // The models are looked for among the scene's own sources, although their records connect them
    // to D1 and D3.
    for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i)
        if (scene_->SourceObjectAt(i)->Is<FbxNode>())
            names.push_back(scene_->SourceObjectAt(i)->Name());
    // Searched by name, as the order of the scene's objects isn't part of what is tested.
    for (const char* expected : {"A", "C", "D2::D"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

} // namespace

namespace {

class TextureChannelTest : public ClockedReaderTest {};

// A Lambert material with one texture connected to a channel, in the record form other writers
// use; templates is the material type's "PropertyTemplate" records.
std::string LambertWithTexture(const std::string& templates, const std::string& channel)
{
    // Both arguments go into the text as they are: templates inside the block of the "Material"
    // type, so it must be empty or whole lines with balanced braces, and channel between the
    // quotes of the single connection, so it can't hold a quote itself.
    return "; FBX 7.5.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
           "Definitions:  {\n\tVersion: 100\n\tCount: 2\n"
           "\tObjectType: \"Material\" {\n\t\tCount: 1\n" +
           templates +
           "\t}\n"
           "\tObjectType: \"Texture\" {\n\t\tCount: 1\n\t}\n"
           "}\n"
           "Objects:  {\n"
           "\tMaterial: 4001, \"Material::Grain\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"lambert\"\n"
           "\t\tMultiLayer: 0\n\t}\n"
           "\tTexture: 4002, \"Texture::Gloss\", \"\" {\n\t\tType: \"TextureVideoClip\"\n\t\tVersion: 202\n"
           "\t\tFileName: \"gloss.png\"\n\t\tRelativeFilename: \"gloss.png\"\n\t}\n"
           "}\n"
           "Connections:  {\n\tC: \"OP\",4002,4001, \"" +
           channel + "\"\n}\n";
}

// A texture connected to a channel the material's class lacks stays on it: the reader makes the
// channel, typed as a template of the file gives it, else as an object link with no value.
TEST_F(TextureChannelTest, TextureOnAChannelTheMaterialLacksStaysOnIt)
{
    // Describes the material's own class but lists only "DiffuseFactor", so it can't give a type
    // for "SpecularColor" and the channel becomes an object link.
    const std::string lambert = "\t\tPropertyTemplate: \"FbxSurfaceLambert\" {\n\t\t\tProperties70:  {\n"
                                "\t\t\t\tP: \"DiffuseFactor\", \"Number\", \"\", \"A\",0.75\n\t\t\t}\n\t\t}\n";
    // Belongs to a class the material isn't, yet its entry for "ShininessExponent" supplies the
    // type, the flags and the value 12.5.
    const std::string phong = "\t\tPropertyTemplate: \"FbxSurfacePhong\" {\n\t\t\tProperties70:  {\n"
                              "\t\t\t\tP: \"ShininessExponent\", \"Number\", \"\", \"A\",12.5\n\t\t\t}\n\t\t}\n";
    const struct {
        const char* name;
        std::string templates;
        const char* channel;
        const char* type;       // data type of the channel made
        // False when a template gave the channel its type: the flags then come from the template's
        // entry, "A" here, without the user mark.
        bool user;              // flagged as a user property
        // Two blanks in a row stand around the empty third value of the record. An object link
        // ends after its flags, "U", because it has no value.
        const char* written;    // its "P" record as dumped (values joined by blanks)
    } cases[] = {
        {"no template", "", "ShininessExponent", "object", true, "ShininessExponent object  U"},
        {"a template of the class, without the channel", lambert, "SpecularColor", "object", true,
         "SpecularColor object  U"},
        {"a template of a class that has the channel", phong, "ShininessExponent", "Number", false,
         "ShininessExponent Number  A 12.5"},
    };
    for (const char* writer : {kAscii, kBinary}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer);
            NewManager();
            const std::string text = LambertWithTexture(c.templates, c.channel);
            // The function checks the scene of a pass, so the same expectations hold for the scene
            // read from the text and for the one read from a written file. A failed ASSERT inside
            // leaves only this function; the comparisons after the call still run.
            const auto written = ReadWriteTwice(text, [&](FbxScene* scene, int pass) {
                SCOPED_TRACE(pass);
                FbxObject* material = nullptr;
                FbxObject* texture = nullptr;
                for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
                    FbxObject* o = scene->SourceObjectAt(i);
                    if (o->Is<FbxSurfaceMaterial>())
                        material = o;
                    if (o->Is<FbxTexture>())
                        texture = o;
                }
                ASSERT_NE(material, nullptr);
                ASSERT_NE(texture, nullptr);
                // The material must stay a Lambert even where the file has a Phong template, which
                // lends the channel its type and nothing more.
                EXPECT_STREQ(material->RuntimeClassId().GetName(), "FbxSurfaceLambert");
                const FbxPropertyRef channel = material->FindProperty(c.channel);
                ASSERT_TRUE(channel.IsValid());
                EXPECT_STREQ(channel.GetDataType().GetName(), c.type);
                EXPECT_EQ(channel.GetFlag(FbxPropertyFlags::FlagUserDefined), c.user);
                // Exactly one source, so the link is neither lost nor doubled when the scene goes
                // through a second pass.
                ASSERT_EQ(channel.SourceObjectCountUnfiltered(), 1);
                EXPECT_EQ(channel.SourceObjectAtUnfiltered(0), texture);
                // Channels of type "object" carry no number, so the value is compared just for the
                // one typed by the template.
                if (std::strcmp(c.type, "Number") == 0) {
                    EXPECT_EQ(channel.GetDouble(), 12.5);
                }
            }, writer);
            // Equal output from both writes shows that a channel made on reading is written in a
            // form that reads back as the same channel.
            EXPECT_EQ(written[1], written[0]);
            const Dump dump = DumpFile(written[0]);
            const std::vector<std::string> records = ValuesAt(dump, "Objects/Material/Properties70/P");
            EXPECT_NE(std::find(records.begin(), records.end(), c.written), records.end()) << c.written;
            const std::vector<std::string> links = ValuesAt(dump, "Connections/C");
            // The leading blank makes the channel match as a whole last value, not as the end of a
            // longer name.
            const std::string tail = std::string(" ") + c.channel;
            EXPECT_EQ(std::count_if(links.begin(), links.end(),
                                    [&](const std::string& l) {
                                        // Looks for a link that starts with "OP " and ends with
                                        // the channel, leaving the ids between them unchecked. The
                                        // size test must come before compare, since the
                                        // subtraction would wrap around for a line shorter than
                                        // the tail.
                                        return l.rfind("OP ", 0) == 0 && l.size() > tail.size() &&
                                               l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
                                    }),
                      1);
        }
    }
}

} // namespace
