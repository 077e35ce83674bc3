/*
 * Checks that curve nodes survive being stored as "Channel" records and read back, in ASCII and in
 * binary form. WriteNode turns a tree into the bytes of a complete file in memory, and ReadNode
 * parses the first record of such bytes into a node plus the status left by the stream. Where a
 * test needs a record that the writer would not produce, AsciiFile wraps hand-made text in a real
 * header and footer. Time warps are looked up by id in a table set through TimeWarpTableSet, so a
 * test using them must set the table before reading and drop it before its map goes away.
 */
#include "scene/animation/curve_node_fixture.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory_byte_stream.h"
#include "foundation/sorted_map.h"
#include "manager/status.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A fixed clock keeps the file header's creation time the same between two writes.
class NodeRecordsTest : public KFCurveTest {
protected:
    // The previous clock is saved before it is replaced, so TearDown can put it back for tests
    // outside this fixture.
    void SetUp() override
    {
        savedClock_ = FbxGetLocalClock();
        FbxSetLocalClock([](FbxTimeStamp& now) { now = FbxTimeStamp(); });
    }
    void TearDown() override
    {
        FbxSetLocalClock(savedClock_);
        // A test that stops at a failed ASSERT skips its own reset. Without this line the table
        // pointer would go on pointing at a map from that test's finished stack frame.
        TimeWarpTableSet(nullptr);
    }
    FbxLocalClockProc savedClock_ = nullptr;
};

// The fields are handed to CurveNode::Store one by one. Their order matters as well, because
// ReadsBackIntoAnExistingTree fills the struct by position.
struct WriteOptions {
    bool onlyDefaults = false;
    bool shortNames = true;
    bool noUserName = false;
    bool color = true;
    int32_t keyVersion = 4005;
};

// Failures are reported with EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns a string.
std::string WriteNode(const CurveNode* node, bool binary, WriteOptions o = {})
{
    FbxReturnStatus status;
    MemoryByteStream out;
    // The stream is declared last so that it is destroyed before the status and the byte stream
    // whose addresses it was given.
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    EXPECT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, binary, false));
    EXPECT_TRUE(s.WriteFileHeader());
    EXPECT_TRUE(s.BeginSectionBody());
    EXPECT_TRUE(CurveNode::Store(node, s, o.onlyDefaults, o.shortNames, o.noUserName, "Channel", o.color, o.keyVersion));
    EXPECT_TRUE(s.FileClose());
    // The status is looked at after FileClose, so an error raised while the file is being finished
    // fails the test too.
    EXPECT_EQ(status.Code(), 0) << status.Message();
    return out.data;
}

// The flag `ok` is what RetrieveChannel returned, while `code` and `message` come from the
// stream's status. The two are independent: a read can succeed and still report code 1, as
// EmptyChannelNameIsReportedAndReadOn shows.
struct ReadResult {
    // Set only when ReadNode made the target itself. It stays null when the caller passed a node
    // in, or when the stream could not be opened.
    NodePtr node;
    bool ok = false;
    int32_t code = 0;
    std::string message;
    std::string failurePath;
};

// Reads the first top-level "Channel" record into `into` (a fresh unnamed node when null).
ReadResult ReadNode(std::string bytes, CurveNode* into = nullptr, bool create = true)
{
    ReadResult r;
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    // Taking `bytes` by value gives this call a non-const buffer that lives until after `s` is
    // destroyed.
    if (!s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, true, nullptr)) {
        // The value -1 marks a failed open. The result then has no node, so callers check `ok`
        // before they follow the pointer.
        r.code = -1;
        r.message = status.Message();
        return r;
    }
    // A node passed in remains the caller's property and is not put into the result; the caller
    // inspects its own pointer afterwards.
    CurveNode* target = into;
    if (!target) {
        r.node.reset(CurveNode::Create("", nullptr, 0, 0));
        target = r.node.get();
    }
    r.ok = CurveNode::RetrieveChannel(target, s, false, create, true);
    r.code = status.Code();
    r.message = status.Message();
    r.failurePath = s.FailurePath();
    return r;
}

// Header and footer of an empty ASCII file from our own writer, to wrap hand-made records in.
std::string AsciiFile(const std::string& records)
{
    NodePtr empty(CurveNode::Create("Empty", nullptr, 0, 0));
    // A real file is written and its single record cut out, so header and footer are in the form
    // that the reader expects.
    std::string text = WriteNode(empty.get(), false);
    const size_t at = text.find("Channel: \"Empty\"");
    // This relies on the empty node's record having no inner block: the first "}\n" after its
    // start must be its own end. Adding 2 steps past those two characters to where the footer
    // begins.
    const size_t end = text.find("}\n", at) + 2;
    EXPECT_NE(at, std::string::npos);
    return text.substr(0, at) + records + text.substr(end);
}

// A "Lcl Translation" node named "Translation" with keyed X and constant Y, Z.
NodePtr TranslationNode()
{
    // The name "Translation", the short name "T" and the user name "Move" all differ, so a test
    // can tell which of them was written.
    NodePtr t = TypedNode("Lcl Translation", "Translation");
    t->SetUserName("Move");
    Key(t.get(), 0, 0, 1.5f);
    Key(t.get(), 0, 1, -2, KFCURVE_INTERPOLATION_CONSTANT);
    // X gets a default value besides its two keys, while Y and Z have only their defaults. The
    // golden text therefore shows keyed and unkeyed channels side by side.
    Defaults(t.get(), {1.5, 4, 0.25});
    return t;
}

// A parent holding T, R (with a second layer) and S.
NodePtr TransformTree()
{
    NodePtr root(CurveNode::Create("Transform", nullptr, 0, 0));
    // Calling release() gives up the NodePtr's ownership, so the tree is the only owner of the
    // child.
    root->AddChild(TranslationNode().release());
    NodePtr r = TypedNode("Lcl Rotation", "Rotation");
    Key(r.get(), 2, 0.5, 90, KFCURVE_INTERPOLATION_CUBIC);
    r->SetLayered(true);
    r->EnsureLayer(1);
    CurveNode* layer = r->GetLayerById(1);
    layer->CreateMissingCurves();
    // The key goes on the layer's Y channel at a quarter of a second. ReadsBackIntoAnExistingTree
    // looks for this value 30 at child 1 of the layer.
    Key(layer, 1, 0.25, 30);
    root->AddChild(r.release());
    NodePtr sc = TypedNode("Lcl Scaling", "Scaling");
    Defaults(sc.get(), {1, 2, 3});
    root->AddChild(sc.release());
    return root;
}

// Name, layer type and id, user name, curve keys, children and layers, recursively.
void ExpectSameTree(const CurveNode* a, const CurveNode* b)
{
    // A failed ASSERT leaves only the current call, so the caller goes on to compare the remaining
    // siblings and layers.
    ASSERT_TRUE(a && b);
    // The traces of nested calls add up, so a failure prints the names on the way from the root to
    // the node that differs.
    SCOPED_TRACE(a->GetName());
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_STREQ(a->GetUserName(), b->GetUserName());
    EXPECT_EQ(a->GetLayerType(), b->GetLayerType());
    EXPECT_EQ(a->GetLayerId(), b->GetLayerId());
    // Both sides must agree on having a curve before either one is followed; the key counts are
    // likewise compared before the loop indexes both curves.
    ASSERT_EQ(a->GetCurve() != nullptr, b->GetCurve() != nullptr);
    if (a->GetCurve()) {
        EXPECT_EQ(a->GetCurve()->GetDefaultValue(), b->GetCurve()->GetDefaultValue());
        ASSERT_EQ(a->GetCurve()->GetKeyCount(), b->GetCurve()->GetKeyCount());
        // Only times and values are compared here. Interpolation is left to
        // WriteReadWriteGivesTheSameBytes, which compares everything that reaches the file.
        for (int32_t i = 0; i < a->GetCurve()->GetKeyCount(); ++i) {
            EXPECT_EQ(a->GetCurve()->KeyGetTime(i), b->GetCurve()->KeyGetTime(i));
            EXPECT_EQ(a->GetCurve()->KeyGetValue(i), b->GetCurve()->KeyGetValue(i));
        }
    }
    ASSERT_EQ(a->GetChildCount(), b->GetChildCount());
    for (int32_t i = 0; i < a->GetChildCount(); ++i)
        ExpectSameTree(a->GetChild(i), b->GetChild(i));
    ASSERT_EQ(a->GetNextLayer() != nullptr, b->GetNextLayer() != nullptr);
    if (a->GetNextLayer())
        ExpectSameTree(a->GetNextLayer(), b->GetNextLayer());
}

} // namespace

TEST_F(NodeRecordsTest, GoldenAsciiChannelRecord)
{
    NodePtr t = TranslationNode();
    WriteOptions o;
    // The golden text has no colour entry between the last channel and "LayerType", so colour is
    // switched off.
    o.color = false;
    const std::string text = WriteNode(t.get(), false, o);
    // Short name "T" for the translation type, the user name because it differs, then the
    // channels with the per-key form of key version 4005; "LayerType" 1 after the channels.
    const char* golden = "Channel: \"T\" {\n"
                         "\tUserName: \"Move\"\n"
                         "\tChannel: \"X\" {\n"
                         "\t\tDefault: 1.5\n"
                         "\t\tKeyVer: 4005\n"
                         "\t\tKeyCount: 2\n";
    // The expected text stops at "KeyCount", so the layout of the key lines themselves is not
    // fixed by this test.
    EXPECT_NE(text.find(golden), std::string::npos) << text;
    // A channel without keys writes its default and nothing else: the closing brace follows
    // directly, with no "KeyVer" or "KeyCount".
    EXPECT_NE(text.find("\tChannel: \"Y\" {\n\t\tDefault: 4\n\t}\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tChannel: \"Z\" {\n\t\tDefault: 0.25\n\t}\n\tLayerType: 1\n}\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("LayerID"), std::string::npos) << "layer id 0 is not written";

    // Without short names the node's own name; without user names no "UserName".
    o.shortNames = false;
    o.noUserName = true;
    const std::string plain = WriteNode(t.get(), false, o);
    // Having "Channel: \"X\"" on the very next line proves both options at once: the long name is
    // used and no "UserName" stands in between.
    EXPECT_NE(plain.find("Channel: \"Translation\" {\n\tChannel: \"X\""), std::string::npos) << plain;
}

TEST_F(NodeRecordsTest, GoldenBinaryChannelRecord)
{
    NodePtr t = TranslationNode();
    WriteOptions o;
    o.color = false;
    const std::string bytes = WriteNode(t.get(), true, o);
    // String values: 'S', a 32-bit length, the bytes. Integers: 'I' and 32 bits little-endian.
    const std::string name = std::string("ChannelS\x01\x00\x00\x00T", 13);
    // The explicit length is needed because the literal holds zero bytes, at which a plain
    // conversion from a C string would stop. Here it is 8 letters, the 'S', 4 length bytes and 4
    // characters, 17 in all.
    const std::string user = std::string("UserNameS\x04\x00\x00\x00Move", 17);
    // The bytes a5 0f read little-endian are 0x0fa5, which is 4005, the default key version of
    // WriteOptions.
    const std::string keyVer = std::string("KeyVerI\xa5\x0f\x00\x00", 11);
    const std::string layerType = std::string("LayerTypeI\x01\x00\x00\x00", 14);
    for (const std::string* part : {&name, &user, &keyVer, &layerType})
        EXPECT_NE(bytes.find(*part), std::string::npos);
    // Comparing the offsets of the first matches checks the order: the user name follows the
    // node's name, and "LayerType" comes after the keyed X channel.
    EXPECT_LT(bytes.find(name), bytes.find(user));
    EXPECT_LT(bytes.find(keyVer), bytes.find(layerType));
}

TEST_F(NodeRecordsTest, WriteReadWriteGivesTheSameBytes)
{
    FbxSortedPtrMap warps;
    // The holder keeps the warp node alive (a warp is deleted with its last user).
    NodePtr holder(CurveNode::Create("Holder", nullptr, 0, 0));
    // No NodePtr holds the warp, since it belongs to the nodes that refer to it. Holder must
    // therefore take its reference before the nodes read below come and go.
    CurveNode* warp = CurveNode::Create("Warp", nullptr, 0, 0);
    warp->SetCurve(KFCurve::Create(), true);
    ASSERT_TRUE(holder->SetTimeWarp(warp));
    // The table maps ids to warp nodes, with the id stored as a pointer-sized key. The warp is
    // thus known to the records as number 3.
    ASSERT_TRUE(warps.Insert(reinterpret_cast<const void*>(intptr_t{3}), warp));
    TimeWarpTableSet(&warps);

    NodePtr tree = TransformTree();
    NodePtr warped = TranslationNode();
    ASSERT_TRUE(warped->SetTimeWarp(warp));
    NodePtr quat = TypedNode("Lcl Rotation", "Q");
    quat->SetLayerType(kCurveNodeLayerQuaternion);
    struct Case {
        const char* name;
        const CurveNode* node;
    };
    for (const Case& c : {Case{"transform tree", tree.get()}, Case{"time warp", warped.get()}, Case{"quaternion", quat.get()}}) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " ascii"));
            const std::string first = WriteNode(c.node, binary);
            ReadResult r = ReadNode(first);
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.code, 0) << r.message;
            // The second write starts from the node that was read, so whatever the reader drops or
            // alters among the written values shows up as a difference. Short names do no harm
            // here: a node read back as "T" is written as "T" again.
            EXPECT_EQ(WriteNode(r.node.get(), binary), first);
        }
    }
    ReadResult r = ReadNode(WriteNode(warped.get(), true));
    // Pointers are compared, not contents: the id in the record must lead back to the very node in
    // the table, not to a copy of it.
    EXPECT_EQ(r.node->GetTimeWarp(), warp);
    r = ReadNode(WriteNode(quat.get(), false));
    EXPECT_EQ(r.node->GetLayerType(), kCurveNodeLayerQuaternion);
    // The quaternion type added a fourth channel to the three of the rotation, and that channel
    // must come back too.
    EXPECT_EQ(r.node->GetChildCount(), 4);
    TimeWarpTableSet(nullptr);
}

TEST_F(NodeRecordsTest, ReadsBackIntoAnExistingTree)
{
    NodePtr tree = TransformTree();
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        // The second value turns short names off. With them the translation would come back as "T"
        // instead of "Translation", and ExpectSameTree would fail on the name.
        const std::string bytes = WriteNode(tree.get(), binary, {false, false, false, true, 4005});
        // The target is a fresh unnamed node, so each child and layer compared below was made from
        // the record.
        ReadResult r = ReadNode(bytes);
        ASSERT_TRUE(r.ok) << r.message;
        ExpectSameTree(tree.get(), r.node.get());
        // The layered rotation: a chain of two whose second node shares the first one's name.
        CurveNode* rotation = r.node->GetChild(1);
        ASSERT_TRUE(rotation->GetNextLayer());
        EXPECT_EQ(rotation->GetNextLayer()->GetLayerId(), 1);
        // The record pointers are compared, because equal text alone would not show that the layer
        // shares its node's name instead of holding a copy.
        EXPECT_EQ(rotation->GetNextLayer()->GetNameRecord(), rotation->GetNameRecord());
        EXPECT_EQ(rotation->GetNextLayer()->GetTopNode(), rotation);
        EXPECT_EQ(rotation->GetNextLayer()->GetChild(1)->GetCurve()->KeyGetValue(0), 30.0f);
    }
}

TEST_F(NodeRecordsTest, OnlyDefaultsWritesNoLayersOrKeys)
{
    NodePtr tree = TransformTree();
    WriteOptions o;
    o.onlyDefaults = true;
    const std::string text = WriteNode(tree.get(), false, o);
    // The tree does have a second rotation layer and keyed channels, so their absence here comes
    // from the option.
    EXPECT_EQ(text.find("LayerChannel"), std::string::npos);
    EXPECT_EQ(text.find("KeyVer"), std::string::npos);
    EXPECT_NE(text.find("Channel: \"R\""), std::string::npos);
    // The same tree written with default options must contain the word, which shows that the
    // search above looks for the right text.
    EXPECT_NE(WriteNode(tree.get(), false).find("LayerChannel"), std::string::npos);
}

TEST_F(NodeRecordsTest, ChannelMatchingAndCorrections)
{
    struct Case {
        const char* name;
        const char* records;
        bool create;
        // Expected children of the "R" node read into (X, Y, Z exist with curves), and its type.
        int32_t children;
        int32_t layerType;
        float xDefault;
    };
    // Each record goes into a rotation that already has X, Y and Z. The first two reach X and
    // change its default to 7 or 8. "W" matches nothing: without `create` it is passed over and
    // the node stays type 2 with three children, and with it the fourth child turns the type to 0.
    const Case cases[] = {
        {"case-blind match", "Channel: \"x\" {\n Default: 7\n}\n", false, 3, 2, 7},
        {"note after the name", "Channel: \"X  (deg)\" {\n Default: 8\n}\n", false, 3, 2, 8},
        {"unknown channel skipped", "Channel: \"W\" {\n Default: 9\n}\n", false, 3, 2, 0},
        {"unknown channel created", "Channel: \"W\" {\n Default: 9\n}\n", true, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr r = TypedNode("Lcl Rotation", "Rotation");
        ReadResult res = ReadNode(AsciiFile(std::string("Channel: \"R\" {\n") + c.records + "}\n"), r.get(), c.create);
        ASSERT_TRUE(res.ok) << res.message;
        EXPECT_EQ(res.code, 0);
        EXPECT_EQ(r->GetChildCount(), c.children);
        EXPECT_EQ(r->GetLayerType(), c.layerType) << "three children make an Euler rotation, four do not";
        EXPECT_EQ(r->GetChild(0)->GetCurve()->GetDefaultValue(), c.xDefault);
        // The node was created as "Rotation" and takes the name of the record it was read from.
        EXPECT_STREQ(r->GetName(), "R");
    }

    // Names decide the layer type of untyped nodes.
    const struct {
        const char* name;
        int32_t layerType;
    } named[] = {{"Lcl Translation", 1}, {"T", 1}, {"Scaling UV", 3}, {"Visibility", 0}};
    for (const auto& n : named) {
        SCOPED_TRACE(n.name);
        // ReadNode creates these nodes without a type, so the expected layer type can only have
        // come from the name in the record.
        ReadResult res = ReadNode(AsciiFile(std::string("Channel: \"") + n.name + "\" {\n Default: 1\n}\n"));
        ASSERT_TRUE(res.ok);
        EXPECT_EQ(res.node->GetLayerType(), n.layerType);
    }
}

TEST_F(NodeRecordsTest, UserNameIsKeptWhenAbsent)
{
    // The body read keeps the node's user name unless the record has a non-empty one.
    struct Case {
        const char* records;
        const char* userName;
    };
    const Case cases[] = {
        {"Channel: \"N\" {\n Default: 1\n}\n", "Kept"},
        {"Channel: \"N\" {\n UserName: \"\"\n}\n", "Kept"},
        {"Channel: \"N\" {\n UserName: \"Shown\"\n}\n", "Shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        NodePtr node(CurveNode::Create("N", nullptr, 0, 0));
        node->SetUserName("Kept");
        std::string bytes = AsciiFile(c.records);
        FbxReturnStatus status;
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, true, nullptr));
        // Retrieve reads just the body of a record, so the stream has to be placed on the
        // "Channel" field first. ReadNode cannot be used here because RetrieveChannel also changes
        // the names.
        ASSERT_TRUE(s.FindField("Channel"));
        EXPECT_TRUE(CurveNode::Retrieve(node.get(), s, false, true, false));
        EXPECT_STREQ(node->GetUserName(), c.userName);
    }
    // Reading a whole "Channel" names the node after it.
    NodePtr node(CurveNode::Create("Old", nullptr, 0, 0));
    node->SetUserName("Kept");
    ASSERT_TRUE(ReadNode(AsciiFile(cases[0].records), node.get()).ok);
    EXPECT_STREQ(node->GetName(), "N");
    // The first record has no "UserName", yet "Kept" is gone: reading the whole channel sets both
    // names to "N", unlike the body read in the loop above.
    EXPECT_STREQ(node->GetUserName(), "N");
}

TEST_F(NodeRecordsTest, EmptyChannelNameIsReportedAndReadOn)
{
    ReadResult r = ReadNode(AsciiFile("Channel: \"P\" {\n Channel: \"\" {\n  Default: 2\n }\n}\n"));
    ASSERT_TRUE(r.ok);
    // The missing name is only reported. The read itself returns true, and the nameless child is
    // still created with its default of 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.message, "Incomplete Animation data.");
    ASSERT_EQ(r.node->GetChildCount(), 1);
    EXPECT_EQ(r.node->GetChild(0)->GetCurve()->GetDefaultValue(), 2.0f);
}

TEST_F(NodeRecordsTest, HostileNestingIsRefused)
{
    struct Case {
        const char* name;
        int depth;
        bool ok;
        bool layers;
    };
    const Case cases[] = {
        {"at the limit", kCurveNodeMaxDepth, true, false},
        {"one past the limit", kCurveNodeMaxDepth + 1, false, false},
        {"a hundred thousand deep", 100000, false, false},
        {"layer chain past the limit", kCurveNodeMaxDepth + 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string records;
        // The longest level, a layer with its id, takes 32 characters to open and 2 to close, so
        // 40 per level lets the text grow without reallocation.
        records.reserve(static_cast<size_t>(c.depth) * 40);
        // The outermost level is a "Channel" in every case, since that is what ReadNode looks for;
        // only deeper levels switch to "LayerChannel". The deepest case must be refused on the way
        // down, as recursing through all its levels first could exhaust the stack.
        for (int i = 0; i < c.depth; ++i)
            records += i == 0 ? "Channel: \"a\" {\n" : c.layers ? "LayerChannel: \"a\" {\n LayerID: 1\n" : "Channel: \"a\" {\n";
        for (int i = 0; i < c.depth; ++i)
            records += "}\n";
        ReadResult r = ReadNode(AsciiFile(records));
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.code, 0) << r.message;
            // Counting starts at 1 for the top node itself. Reaching the full depth shows that no
            // level was dropped at the limit.
            int depth = 1;
            for (const CurveNode* n = r.node.get(); n->GetChildCount(); n = n->GetChild(0))
                ++depth;
            EXPECT_EQ(depth, c.depth);
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.message, "Corrupted animation data.");
            EXPECT_FALSE(r.failurePath.empty());
        }
    }
}

TEST_F(NodeRecordsTest, HostileBinaryNestingIsRefused)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, true, false));
    ASSERT_TRUE(s.WriteFileHeader());
    ASSERT_TRUE(s.BeginSectionBody());
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        // Written straight to the stream, so that no node tree of this depth has to be built. Each
        // level opens a field, gives its value and opens a block; the second loop closes block and
        // field in the reverse order.
        s.BeginWriteField("Channel");
        s.WriteStringValue("a");
        s.BeginWriteBlock();
    }
    for (int i = 0; i < depth; ++i) {
        s.EndWriteBlock();
        s.EndWriteField();
    }
    ASSERT_TRUE(s.FileClose());
    ReadResult r = ReadNode(out.data);
    EXPECT_FALSE(r.ok);
    // Only some error with some message is required here, whereas the ASCII test also fixes the
    // code and the text.
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.message.empty());
}

TEST_F(NodeRecordsTest, LayersWiderThanTheirNodeAreRefused)
{
    // Layer evaluations size their buffers by the node whose chain they walk: a layer whose
    // channels would write more values than that must not be read.
    struct Case {
        const char* name;
        const char* records;
        bool ok;
    };
    const Case cases[] = {
        {"layer shaped like its node",
         "Channel: \"T\" {\n Channel: \"X\" {\n  Default: 1\n }\n"
         " LayerChannel: \"T\" {\n  Channel: \"X\" {\n   Default: 2\n   LayerID: 1\n  }\n  LayerID: 1\n }\n}\n",
         true},
        // Buffers hold the node's curve and children with four to spare: five values here.
        {"layer with five channels over a node with one", nullptr, true},
        {"layer with six channels over a node with one", nullptr, false},
    };
    // A node "T" with one channel and a layer with `n` channels.
    auto wide = [](int n) {
        // The layer id is given for each channel as well as for the layer, so the whole branch
        // belongs to layer 1.
        std::string records = "Channel: \"T\" {\n Channel: \"X\" {\n  Default: 1\n }\n LayerChannel: \"T\" {\n";
        for (int i = 0; i < n; ++i)
            records += "  Channel: \"C" + std::to_string(i) + "\" {\n   Default: 2\n   LayerID: 1\n  }\n";
        return records + "  LayerID: 1\n }\n}\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases without text are built here, and the expected outcome picks the size: five
        // channels are accepted and six are refused.
        const std::string records = c.records ? std::string(c.records) : wide(c.ok ? 5 : 6);
        ReadResult r = ReadNode(AsciiFile(records));
        EXPECT_EQ(r.ok, c.ok) << r.message;
        if (!c.ok) {
            EXPECT_EQ(r.message, "Corrupted animation data.");
            EXPECT_FALSE(r.failurePath.empty());
            continue;
        }
        // Layer 1 of a read node never writes past the curve, children and four.
        std::vector<double> values(1 + 1 + 4, -1.0);
        const double* end = r.node->EvaluateLayer(values.data(), 0, 1);
        EXPECT_LE(end - values.data(), 6);
        EXPECT_EQ(end - values.data(), c.records ? 1 : 5);
        // The buffer was filled with -1 and the node's own channel defaults to 1, so a 2 proves
        // that the value was written and that it came from the layer.
        EXPECT_EQ(values[0], 2.0);
    }
}

TEST_F(NodeRecordsTest, TimeWarpCyclesAreRefused)
{
    NodePtr root(CurveNode::Create("", nullptr, 0, 0));
    FbxSortedPtrMap warps;
    ASSERT_TRUE(warps.Insert(reinterpret_cast<const void*>(intptr_t{7}), root.get()));
    TimeWarpTableSet(&warps);
    const char* cases[] = {
        "Channel: \"P\" {\n TimeWarpID: 7\n}\n",                                // itself
        "Channel: \"P\" {\n Channel: \"A\" {\n  TimeWarpID: 7\n }\n}\n",        // its parent
        "Channel: \"P\" {\n Channel: \"X\" {\n  Default: 1\n  TimeWarpID: 7\n }\n}\n", // X warps the parent: itself
    };
    for (const char* records : cases) {
        SCOPED_TRACE(records);
        // The node being read is the one that the table lists under id 7, so each record asks for
        // a warp that leads back into the tree under construction.
        ReadResult r = ReadNode(AsciiFile(records), root.get());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Corrupted animation data.");
        // A refused warp must leave no link behind, neither on the root nor on its direct
        // children.
        EXPECT_EQ(root->GetTimeWarp(), nullptr);
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            EXPECT_EQ(root->GetChild(i)->GetTimeWarp(), nullptr);
        // The root is reused, so children left by one case are removed before the next record is
        // read into it.
        root->Clear();
    }
    // An id the table does not know is ignored.
    ReadResult r = ReadNode(AsciiFile("Channel: \"P\" {\n TimeWarpID: 8\n}\n"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.code, 0);
    // The map is declared after the root and so destroyed before it; the table pointer is dropped
    // while the map still exists.
    TimeWarpTableSet(nullptr);
}

TEST_F(NodeRecordsTest, CountsAboveTheValuesPresent)
{
    // The first record announces two billion keys and holds one, the second gives a key too few
    // values, and the third has fields with no value at all.
    const char* cases[] = {
        "Channel: \"P\" {\n Default: 1\n KeyVer: 4005\n KeyCount: 2000000000\n Key: 0,1,L\n}\n",
        "Channel: \"P\" {\n Default: 1\n KeyVer: 4005\n KeyCount: 3\n Key: 0,1\n}\n",
        "Channel: \"P\" {\n LayerType: \n LayerID: \n Default: \n}\n",
    };
    for (const char* records : cases) {
        SCOPED_TRACE(records);
        ReadResult r = ReadNode(AsciiFile(records));
        ASSERT_TRUE(r.node);
        // The number of keys must follow from the values present, not from the announced count.
        EXPECT_LE(r.node->GetKeyCount(false), 1);
    }
    // The exact message is checked for the first record only; for the others the loop asks no more
    // than a node with at most one key.
    ReadResult r = ReadNode(AsciiFile(cases[0]));
    EXPECT_EQ(r.message, "Corrupted animation data.");
}
