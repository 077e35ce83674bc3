/*
 * Checks the name encoding functions against tables of inputs and expected texts, then the clash
 * strategy on single names and on whole scenes. The encoders and decoders edit a text in place and
 * return whether they changed it, so a row checks both the result and the text left behind. Where
 * an encoder has a matching decoder, the encoded name is fed back and must give the first name
 * again. The scene tests get a manager from their fixture, and the last one checks which objects
 * are gathered along source connections up to a given depth.
 */
#include "manager/name_encoding.h"

#include "manager/manager.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes a std::string so that the checks compare characters, not pointers, and print readable text
// on failure.
std::string Str(const FbxText& t) { return t.CStr(); }

TEST(NameEncodingTest, EncodeTableRoundTrips)
{
    struct Case {
        const char* name;
        // When true, the first character has a stricter rule than the rest: "1abc" gets its digit
        // tagged, while with false it stays as it is.
        bool firstRule;
        const char* allowed;
        // In the rows, 1 tags single bytes as FBXASC plus three decimal digits, while 0 and 2 tag
        // UTF-16 units as FBXCHR plus five hex digits.
        int byteMode;
        const char* expect; // null: unchanged
    };
    // A space is byte 32, hence FBXASC032; the two UTF-8 bytes C3 A9 are 195 and 169, hence two
    // tags in byte mode but the single FBXCHR000E9 in UTF-16 mode. The last row lies above FFFF
    // and needs the surrogate pair D83D DE00, so two tags. With the first rule on, UTF-16 mode
    // keeps a leading non-ASCII letter and tags the later ones. One literal is split before FBXCHR
    // because F is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"my node", true, "", 1, "myFBXASC032node"},
        {"1abc", true, "", 1, "FBXASC049abc"},
        {"1abc", false, "", 1, nullptr},
        {"a_b", false, "_", 1, nullptr},
        {"_ab", true, "_", 1, nullptr},
        {"_ab", true, nullptr, 1, "FBXASC095ab"},
        {"a.b:c", false, ":", 1, "aFBXASC046b:c"},
        {"\xC3\xA9t\xC3\xA9", false, "", 1, "FBXASC195FBXASC169tFBXASC195FBXASC169"},
        // A byte of 128 or above is never allowed first.
        {"\xC3\xA9", true, "\xC3\xA9", 1, "FBXASC195\xA9"},
        {"", true, "", 1, nullptr},
        // UTF-16 mode.
        {"caf\xC3\xA9", false, "", 0, "cafFBXCHR000E9"},
        {"\xC3\xA9t\xC3\xA9", true, "", 0, "\xC3\xA9tFBXCHR000E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", true, "", 0, "\xE4\xB8\xAD" "FBXCHR06587"},
        {"1x", true, "", 2, "FBXCHR00031x"},
        {"a b", false, " ", 0, nullptr},
        {"a\xF0\x9F\x98\x80", false, "", 0, "aFBXCHR0D83DFBXCHR0DE00"},
    };
    for (const Case& c : cases) {
        FbxText name(c.name);
        const bool changed = EncodeNameChars(name, c.firstRule, c.allowed, c.byteMode);
        // The return value must agree with the text: true exactly for the rows that expect a new
        // name.
        EXPECT_EQ(changed, c.expect != nullptr) << c.name;
        EXPECT_EQ(Str(name), c.expect ? c.expect : c.name) << c.name;
        if (changed) {
            // Decoding takes no mode, because the tag's own prefix tells which form was written.
            EXPECT_TRUE(DecodeNameChars(name)) << c.name;
            EXPECT_EQ(Str(name), c.name);
        }
    }
}

// Names come from files: only well-formed tags are decoded.
TEST(NameEncodingTest, DecodeLeavesMalformedTagsAlone)
{
    struct Case {
        const char* name;
        const char* expect; // null: unchanged
    };
    // A tag counts only when complete and in range: three decimal digits from 001 to 255, or five
    // hex digits of either case from 00001 to 0FFFF. In the first row the FBXASC tag is decoded
    // and the FBXCHR one stays. In "FBXASCFBXASC046" the first prefix has no digits, so it is kept
    // as text and the search still finds the real tag after it. A surrogate without its partner in
    // the right order becomes U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"aFBXASC046bFBXCHR00041", "a.bFBXCHR00041"},
        {"FBXCHR00041", "A"},
        {"xFBXASC255", "x\xFF"},
        {"FBXASCFBXASC046", "FBXASC."},
        {"FBXASC070BXASC049", "FBXASC049"}, // decoded characters never form new tags
        {"FBXCHR000e9x", "\xC3\xA9x"},
        {"FBXCHR0D83D", "\xEF\xBF\xBD"}, // lone surrogate
        {"FBXCHR0DE00FBXCHR0D83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"FBXASC", nullptr},
        {"FBXASC04", nullptr},
        {"FBXASC04x", nullptr},
        {"FBXASC-12", nullptr},
        {"FBXASC000", nullptr},
        {"FBXASC256", nullptr},
        {"FBXASC999", nullptr},
        {"FBXCHR", nullptr},
        {"FBXCHR0004", nullptr},
        {"FBXCHR00000", nullptr},
        {"FBXCHR10000", nullptr},
        {"FBXCHR0G000", nullptr},
        {"FBXCHR 0041", nullptr},
        {"plain", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        FbxText name(c.name);
        // A name without a valid tag must return false and keep its text, even if it holds a tag
        // prefix.
        EXPECT_EQ(DecodeNameChars(name), c.expect != nullptr) << c.name;
        EXPECT_EQ(Str(name), c.expect ? c.expect : c.name) << c.name;
    }
}

TEST(NameEncodingTest, ClashSuffixes)
{
    struct Case {
        const char* name;
        const char* expect; // null: unchanged
    };
    // Both suffix forms need digits alone after the marker, and some name in front: "(1)" stays
    // because nothing would be left. In "Cube_ncl1_2_ncl2_ul1" only the number goes; the _ncl2_
    // part must survive, since the letter case is still to be restored from it.
    const Case cases[] = {
        {"Cube_ncl1_3", "Cube"},
        {"Cube(12)", "Cube"},
        {"Cube_ncl1_2_ncl2_ul1", "Cube_ncl2_ul1"},
        {"Cube(1a)", nullptr},
        {"Cube()", nullptr},
        {"Wheel(2)_L", nullptr}, // a bracketed number inside a name belongs to it
        {"(1)", nullptr},
        {"Cube)", nullptr},
        {"Cube", nullptr},
    };
    for (const Case& c : cases) {
        FbxText name(c.name);
        EXPECT_EQ(StripClashSuffix(name), c.expect != nullptr) << c.name;
        EXPECT_EQ(Str(name), c.expect ? c.expect : c.name) << c.name;
    }

    FbxText name("Cube");
    // The number is written in decimal after _ncl1_, and stripping must take off exactly what was
    // appended.
    EXPECT_TRUE(AppendClashSuffix(name, 42));
    EXPECT_EQ(Str(name), "Cube_ncl1_42");
    EXPECT_TRUE(StripClashSuffix(name));
    EXPECT_EQ(Str(name), "Cube");
}

TEST(NameEncodingTest, CaseClashRoundTrips)
{
    // The encoded name takes the spelling of the other name and records where the two differ. Here
    // position 0 must go from upper to lower, so bit 0 of the "ul" mask is set and the mask is 1.
    FbxText name("cube");
    EXPECT_TRUE(EncodeCaseClash(name, "Cube"));
    EXPECT_EQ(Str(name), "Cube_ncl2_ul1");
    EXPECT_TRUE(DecodeCaseClash(name));
    EXPECT_EQ(Str(name), "cube");

    // Position 32 needs bit 32: the mask must not wrap to bit 0.
    const std::string lower32(32, 'a');
    name = (lower32 + "a").c_str();
    // The names differ only at position 32, so the mask is 2 to the power 32, which is 4294967296.
    EXPECT_TRUE(EncodeCaseClash(name, (lower32 + "A").c_str()));
    EXPECT_EQ(Str(name), lower32 + "A_ncl2_ul4294967296");
    EXPECT_TRUE(DecodeCaseClash(name));
    EXPECT_EQ(Str(name), lower32 + "a");

    // Long names with both masks, differences spread past every word boundary.
    for (size_t length : {31u, 32u, 33u, 64u, 65u, 200u}) {
        std::string original(length, 'x');
        std::string other(length, 'x');
        for (size_t i = 0; i < length; ++i) {
            // Every third position differs, and the last one too, so that the highest bit of the
            // mask is in use at each length.
            const bool differs = i % 3 == 0 || i == length - 1;
            // Alternating case puts differences of both directions into one name: position 0 is
            // upper in the original and goes to the "lu" mask, position 3 is lower and goes to
            // "ul".
            const bool upperInOriginal = i % 2 == 0;
            original[i] = static_cast<char>(upperInOriginal ? 'A' + i % 26 : 'a' + i % 26);
            other[i] = differs ? static_cast<char>(upperInOriginal ? 'a' + i % 26 : 'A' + i % 26) : original[i];
        }
        FbxText encoded(original.c_str());
        ASSERT_TRUE(EncodeCaseClash(encoded, other.c_str())) << length;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(Str(encoded).rfind(other + "_ncl2_ul", 0), 0u) << Str(encoded);
        // Neighbouring letters follow the alphabet, so "lu" cannot come from the name itself and
        // must be the second mask.
        EXPECT_NE(Str(encoded).find("lu"), std::string::npos) << Str(encoded);
        // A strategy that has encoded nothing can still decode: all it needs is in the name.
        FbxNameClashStrategy strategy;
        EXPECT_TRUE(strategy.DecodeName(encoded));
        EXPECT_EQ(Str(encoded), original) << length;
    }

    struct Refused {
        const char* name;
        const char* other;
    };
    // Refused are equal names, names of different length, names that differ in more than letter
    // case, and empty names. "a1" and "A2" fail on the digit although the letters match.
    const Refused refused[] = {{"cube", "cube"}, {"cube", "Cubes"}, {"cube", "Cuba"}, {"", ""}, {"a1", "A2"}};
    for (const Refused& r : refused) {
        FbxText n(r.name);
        EXPECT_FALSE(EncodeCaseClash(n, r.other)) << r.name << " " << r.other;
        EXPECT_EQ(Str(n), r.name);
    }
}

TEST(NameEncodingTest, DecodeCaseClashOfFileNames)
{
    struct Case {
        const char* name;
        const char* expect; // null: refused, unchanged
    };
    // Bit n stands for position n: "ul6" lowers positions 1 and 2 of CUBE, and "lu9" raises
    // positions 0 and 3 of cube. A mask may also ask for a case the letter already has, as "lu1"
    // does in the third row, which changes nothing. A marker with no readable mask is still cut
    // off.
    const Case cases[] = {
        {"CUBE_ncl2_ul6", "CubE"},
        {"cube_ncl2_lu9", "CubE"},
        {"CuBe_ncl2_ul4lu1", "Cube"},
        {"ab_ncl2_", "ab"},
        {"ab_ncl2_ulx", "ab"},
        {"AB_ncl2_ul4", "AB"}, // bit 2 lies past the name
        {"abc_ncl2_ul99999999999999999999", nullptr}, // more digits than 3 positions need
        {"abc_ncl2_lu12345678901234567890123", nullptr},
        {"abc", nullptr},
    };
    for (const Case& c : cases) {
        FbxText name(c.name);
        EXPECT_EQ(DecodeCaseClash(name), c.expect != nullptr) << c.name;
        EXPECT_EQ(Str(name), c.expect ? c.expect : c.name) << c.name;
    }
}

TEST(NameEncodingTest, StripNamespace)
{
    FbxText out;
    // Only the part up to the first "::" is removed, so inner namespaces stay.
    EXPECT_EQ(Str(StripNamespace(out, "a::b::c")), "b::c");
    EXPECT_EQ(Str(StripNamespace(out, "abc")), "abc");
    // A null name gives an empty text, and what the previous call left in the output must be gone.
    EXPECT_EQ(Str(StripNamespace(out, nullptr)), "");
    FbxText same("ns::name");
    // Source and output are the same object here, so the result must not depend on the source
    // staying intact while the output is written.
    EXPECT_EQ(Str(StripNamespaceText(same, same)), "name");
}

TEST(NameEncodingTest, StrategyMakesNamesUniqueAndRestoresThem)
{
    FbxNameClashStrategy strategy;
    EXPECT_EQ(strategy.GetSeparator(), ':');
    struct Case {
        const char* name;
        const char* expect;
        // Everything before the last separator: "a:b:c" gives "a:b", and a name without a
        // separator gives an empty text.
        const char* nameSpace;
    };
    // A name that already looks suffixed takes its number: the next clash moves on to _ncl1_3.
    const Case cases[] = {
        {"Cube", "Cube", ""},
        {"Cube", "Cube_ncl1_1", ""},
        {"Cube", "Cube_ncl1_2", ""},
        {"Cube_ncl1_3", "Cube_ncl1_3", ""},
        {"Cube", "Cube_ncl1_4", ""},
        {"cube", "cube", ""},
        {"ns:Cube", "ns:Cube", "ns"},
        {"a:b:c", "a:b:c", "a:b"},
        {"a:b:c", "a:b:c_ncl1_1", "a:b"},
    };
    // The rows share one strategy, so their order matters: each expected number depends on the
    // names encoded before it. "cube" keeps its name after "Cube" because names that differ in
    // case do not clash here.
    for (const Case& c : cases) {
        FbxText name(c.name);
        FbxText space;
        EXPECT_EQ(strategy.EncodeName(name, space), std::string(c.name) != c.expect) << c.expect;
        EXPECT_EQ(Str(name), c.expect);
        EXPECT_EQ(Str(space), c.nameSpace) << c.expect;
    }
    // The repeated names count too, since they were stored under their new, distinct forms.
    EXPECT_EQ(strategy.GetNameCount(), static_cast<int>(std::size(cases)));

    for (const char* encoded : {"Cube_ncl1_1", "Cube_ncl1_2"}) {
        FbxText name(encoded);
        EXPECT_TRUE(strategy.DecodeName(name));
        EXPECT_EQ(Str(name), "Cube");
    }
    FbxText plain("Cube");
    EXPECT_FALSE(strategy.DecodeName(plain));

    // Clearing forgets the names handed out, so "Cube" is free again and needs no suffix.
    strategy.Clear();
    EXPECT_EQ(strategy.GetNameCount(), 0);
    FbxText again("Cube");
    FbxText space;
    EXPECT_FALSE(strategy.EncodeName(again, space));
    EXPECT_EQ(Str(again), "Cube");
}

// Gives each test its own manager, so that objects and names from one test cannot reach the next.
class NameEncodingSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(NameEncodingSceneTest, ScenePassesMakeNamesUniqueAndGiveThemBack)
{
    FbxScene* scene = FbxScene::Create(manager_, "scene");
    ASSERT_NE(scene, nullptr);
    const std::string longName(40, 'x');
    // The material is created first but encoded after the nodes: the three "Cube" nodes take the
    // plain name, _1 and _2, the material gets _3 and the texture _4.
    struct Member {
        FbxObject* object;
        const char* encoded; // null: the pass leaves the name alone
        const char* nameSpace;
    };
    // Classes are visited in a fixed order (nodes before materials before textures), whatever
    // the member order; the name map spans all of them.
    std::vector<Member> members = {
        {FbxSurfaceMaterial::Create(scene, "Cube"), "Cube_ncl1_3", ""},
        {FbxNode::Create(scene, "Cube"), "Cube", ""},
        {FbxNode::Create(scene, "Cube"), "Cube_ncl1_1", ""},
        {FbxTexture::Create(scene, "Cube"), "Cube_ncl1_4", ""},
        {FbxNode::Create(scene, "Cube"), "Cube_ncl1_2", ""},
        {FbxNode::Create(scene, "ns:Sphere"), "ns:Sphere", "ns"},
        {FbxNode::Create(scene, longName.c_str()), nullptr, ""},
        {FbxNode::Create(scene, longName.c_str()), "_ncl1_1", ""},
        {FbxNode::Create(scene, (longName + "_ncl1_1").c_str()), "_ncl1_1_ncl1_1", ""},
        {FbxThumbnail::Create(scene, "Cube"), nullptr, ""}, // not a renamed class
    };
    std::vector<std::string> original;
    // The names are copied before the pass, because encoding overwrites them in the objects.
    for (Member& m : members) {
        ASSERT_NE(m.object, nullptr);
        original.push_back(m.object->Name());
    }

    FbxNameClashStrategy strategy;
    EXPECT_TRUE(strategy.EncodeScene(scene));
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        std::string expect = m.encoded ? m.encoded : original[i];
        // An entry starting with an underscore is short for the 40-letter name plus that suffix.
        // The node that really was named with _ncl1_1 gets a second suffix, because the node
        // before it has just taken that name.
        if (m.encoded && m.encoded[0] == '_')
            expect = longName + m.encoded;
        EXPECT_EQ(std::string(m.object->Name()), expect) << i;
        EXPECT_STREQ(m.object->NameSpace(), m.nameSpace) << i;
    }
    // The scene's own members (root node, global settings) keep their unique names.
    EXPECT_EQ(std::string(scene->RootNode()->Name()), "RootNode");

    // A new strategy shows that decoding a scene relies on the names alone, not on the map built
    // while encoding.
    FbxNameClashStrategy decoder;
    EXPECT_TRUE(decoder.DecodeScene(scene));
    for (size_t i = 0; i < members.size(); ++i) {
        // "x..x_ncl1_1" was a real name: its suffix cannot be told from an added one.
        const std::string expect = i == 8 ? longName : original[i];
        EXPECT_EQ(std::string(members[i].object->Name()), expect) << i;
        // Decoding also clears the namespace that encoding stored in the object, here "ns" for the
        // sphere.
        EXPECT_STREQ(members[i].object->NameSpace(), "") << i;
    }
    // The first pass removed the suffixes, so a second one finds nothing to change and returns
    // false.
    EXPECT_FALSE(decoder.DecodeScene(scene));
    EXPECT_FALSE(strategy.EncodeScene(nullptr));
}

TEST_F(NameEncodingSceneTest, GatherSourceObjectsFollowsConnectionsToTheDepth)
{
    FbxObject* a = FbxObject::CreateInManager(manager_, "a");
    FbxNode* b = FbxNode::Create(manager_, "b");
    FbxObject* c = FbxObject::CreateInManager(manager_, "c");
    FbxNode* d = FbxNode::Create(manager_, "d");
    FbxObject* e = FbxObject::CreateInManager(manager_, "e");
    ASSERT_TRUE(a && b && c && d && e);
    // Sources point at their destination, so gathering from a walks these links backwards: b at
    // depth 1, c at depth 2, and a itself at depth 3 through the cycle.
    ASSERT_TRUE(b->ConnectToDestination(a)); // b -> a's root
    ASSERT_TRUE(c->ConnectToDestination(b)); // c -> b's root
    ASSERT_TRUE(a->ConnectToDestination(c)); // a cycle back to a
    const FbxPropertyType& number = FbxBuiltinDataType(FbxDataTypeIndex::Number);
    FbxPropertyRef in = FbxPropertyRef::CreateOnObject(a, number, "In");
    ASSERT_TRUE(in.LinkSource(d)); // d -> a's property
    FbxPropertyRef out = FbxPropertyRef::CreateOnObject(e, number, "Out");
    // Links to a property of a count like links to a itself, and a linked source property brings
    // in the object that owns it, so d and e both lie at depth 1.
    ASSERT_TRUE(in.LinkSourceProperty(out)); // e's property -> a's property

    struct Case {
        int32_t depth;
        bool nodesOnly;
        std::vector<const FbxObject*> expect;
    };
    // Depths outside 1 to 255 gather nothing. At 255 the walk has to end in spite of the cycle,
    // and a is then in its own result.
    const Case cases[] = {
        {0, false, {}},
        {-1, false, {}},
        {256, false, {}},
        {1, false, {b, d, e}},
        {2, false, {b, c, d, e}},
        {255, false, {a, b, c, d, e}},
        {255, true, {b, d}},
    };
    for (const Case& k : cases) {
        PointerSet set;
        const FbxObjectFilter filter = k.nodesOnly ? FbxObjectFilter::ByClass(FbxNode::ClassId) : FbxObjectFilter();
        EXPECT_EQ(GatherSourceObjects(set, a, filter, k.depth), static_cast<int32_t>(k.expect.size())) << k.depth;
        EXPECT_EQ(set.GetCount(), static_cast<int>(k.expect.size())) << k.depth;
        for (const FbxObject* o : k.expect)
            EXPECT_TRUE(set.Contains(o)) << k.depth << " " << o->Name();
    }
    // Objects already in the set are not counted again.
    PointerSet set;
    set.Insert(b);
    // Depth 1 finds b, d and e; b was inserted beforehand, so only two are new.
    EXPECT_EQ(GatherSourceObjects(set, a, FbxObjectFilter(), 1), 2);
    EXPECT_EQ(GatherSourceObjects(set, nullptr, FbxObjectFilter(), 1), 0);
}

} // namespace
