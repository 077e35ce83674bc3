/*
 * Exercises reading, searching and walking libxml2 trees through XmlUtil, and building and saving
 * them through XmlTreeWriter. Several tests send data the whole way round: writer calls build a
 * document, Save puts it on disk, ReadFile parses it again and returns the root node. That root
 * stands for its document, so each successful read is paired with FreeNodeDocument. Direct libxml2
 * calls go through the function table from FbxXml, which is loaded once and shared by the whole
 * process. The rest covers failure rules: bad attribute values fall back to defaults, a writer
 * stays failed after its first error, and expansion of entities is bounded by a budget.
 */
#include "foundation/xml_library.h"
#include "foundation/xml_util.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps libxml2 from printing its own reports for the deliberately broken inputs. Entity
// substitution is not requested, so references stay in the tree as nodes, which the entity tests
// depend on.
constexpr int kQuiet = XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The process id keeps test programs running at the same time from overwriting each other's files.
std::string TempPath(const char* name)
{
    return ::testing::TempDir() + "xml_util_test_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parses a one-element document whose attribute v holds value.
struct OneElement {
    // Stands for the whole document: the destructor frees the document through this node, so it
    // must not be used after the object is gone.
    xmlNodePtr root;
    explicit OneElement(const std::string& value)
    {
        xmlDocPtr doc = FbxXml()->NewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        root = FbxXml()->NewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("e"), nullptr);
        // NewDocNode only records which document the node belongs to. Linking it as the root is
        // what lets freeing the document release the node as well.
        FbxXml()->DocSetRootElement(doc, root);
        XmlUtil::SetAttribute(root, "v", value.c_str());
    }
    ~OneElement() { XmlUtil::FreeNodeDocument(root); }
};

TEST(XmlUtilTest, BoolAttributeTable)
{
    struct Case {
        const char* value;
        int expected; // -1: the default
    };
    const Case cases[] = {
        {"true", 1},  {"Yes", 1},       {"ON", 1},       {"enabled", 1}, {"TrUe", 1},
        {"false", 0}, {"no", 0},        {"Off", 0},      {"DISABLED", 0},
        {"1", -1},    {"0", -1},        {"", -1},        {" yes", -1},   {"yess", -1},
    };
    for (const Case& c : cases) {
        OneElement e(c.value);
        // Both defaults are tried, so a real fallback can be told from a fixed answer that happens
        // to match one of them.
        for (bool def : {false, true}) {
            bool expected = c.expected < 0 ? def : c.expected == 1;
            EXPECT_EQ(XmlUtil::GetAttributeBool(e.root, "v", def), expected) << c.value << " " << def;
        }
    }
    OneElement e("yes");
    EXPECT_TRUE(XmlUtil::GetAttributeBool(e.root, "missing", true));
    EXPECT_FALSE(XmlUtil::GetAttributeBool(nullptr, "v", false));
}

TEST(XmlUtilTest, NumberAndTextAttributes)
{
    struct IntCase {
        const char* value;
        int expected;
    };
    // Leading space and one sign are accepted and parsing stops at the first non-digit, so 12abc
    // gives 12. Without digits the default -1 is returned, and 99999999999 exceeds the int range
    // and also gives the default, not a clamped value.
    const IntCase ints[] = {{"12abc", 12}, {"abc", -1},  {" -7", -7},        {"+5", 5},
                            {"+-5", -1},   {"", -1},     {"99999999999", -1}, {"2147483647", 2147483647}};
    for (const IntCase& c : ints) {
        OneElement e(c.value);
        EXPECT_EQ(XmlUtil::GetAttributeInt(e.root, "v", -1), c.expected) << c.value;
    }

    struct FloatCase {
        const char* value;
        float expected;
    };
    // Exponents are understood and trailing text is ignored: 2.5e1x gives 25. The expected values
    // are exact in binary, so they can be compared without a tolerance.
    const FloatCase floats[] = {{"1.5", 1.5f}, {" -0.25", -0.25f}, {"2.5e1x", 25.0f}, {"+3", 3.0f},
                                {"abc", -1.0f}, {"", -1.0f},       {".5", 0.5f}};
    for (const FloatCase& c : floats) {
        OneElement e(c.value);
        EXPECT_EQ(XmlUtil::GetAttributeFloat(e.root, "v", -1.0f), c.expected) << c.value;
    }

    OneElement e("any text");
    EXPECT_TRUE(XmlUtil::HasAttribute(e.root, "v"));
    EXPECT_FALSE(XmlUtil::HasAttribute(e.root, "w"));
    EXPECT_STREQ(XmlUtil::GetAttributeText(e.root, "v", "d").CStr(), "any text");
    EXPECT_STREQ(XmlUtil::GetAttributeText(e.root, "w", "d").CStr(), "d");
    // A null default comes back as an empty text, so the caller still gets a string to read.
    EXPECT_STREQ(XmlUtil::GetAttributeText(e.root, "w", nullptr).CStr(), "");
    EXPECT_EQ(XmlUtil::GetAttributeInt(e.root, "w", 9), 9);
}

TEST(XmlUtilTest, WriterEscapesText)
{
    std::string path = TempPath("escape.xml");
    XmlTreeWriter* w = XmlTreeWriter::Create();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsOk());
    EXPECT_TRUE(w->BeginElement("a"));
    EXPECT_TRUE(w->AddTextElement("b", "x < y & z"));
    EXPECT_TRUE(w->EndElement());
    EXPECT_TRUE(w->Save(path.c_str()));
    XmlTreeWriter::Destroy(w);

    // The raw bytes are checked before parsing, because reading the file back would not show how
    // the characters were escaped.
    std::string file = ReadAll(path);
    EXPECT_NE(file.find("<a>"), std::string::npos) << file;
    EXPECT_NE(file.find("<b>x &lt; y &amp; z</b>"), std::string::npos) << file;

    xmlNodePtr root = XmlUtil::ReadFile(path.c_str(), kQuiet);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(XmlUtil::IsNamed(root, "a"));
    xmlNodePtr b = XmlUtil::FindChildElement(root, "b");
    ASSERT_NE(b, nullptr);
    xmlChar* content = FbxXml()->NodeGetContent(b);
    EXPECT_STREQ(reinterpret_cast<const char*>(content), "x < y & z");
    FbxXml()->Free(content);
    XmlUtil::FreeNodeDocument(root);
    unlink(path.c_str());
}

// Visitor for WalkNodes: the return value decides whether the node's children are visited. The
// node is recorded first, so a declined one still appears in the list. Nodes that are not elements
// are recorded as #.
bool CollectNames(xmlNodePtr node, void* data)
{
    auto* names = static_cast<std::vector<std::string>*>(data);
    names->push_back(node->type == XML_ELEMENT_NODE ? reinterpret_cast<const char*>(node->name) : "#");
    // Never descend into 'skip'.
    return !XmlUtil::IsNamed(node, "skip");
}

TEST(XmlUtilTest, WriteReadRoundTrip)
{
    std::string path = TempPath("roundtrip.xml");
    XmlTreeWriter* w = XmlTreeWriter::Create();
    ASSERT_NE(w, nullptr);
    w->BeginElement("xliff");
    w->SetAttribute("version", "1.2");
    // Holds both kinds of quotes, an ampersand and angle brackets, so the value survives only if
    // it is escaped for use inside an attribute.
    w->SetAttribute("quote", "\"a\" & <b> 'c'");
    w->BeginElement("file");
    w->SetAttribute("count", "42");
    w->SetAttribute("scale", "0.5");
    w->SetAttribute("on", "Yes");
    // The bytes above 0x7F are two-byte UTF-8 sequences and must come back unchanged.
    w->AddTextElement("unit", "gr\xC3\xBC\xC3\x9F dich");
    w->BeginElement("skip");
    w->AddTextElement("hidden", "h");
    w->EndElement();
    // skip is closed by now, so this text lands in file, after skip.
    w->AddText("tail");
    w->EndElement();
    // With the stack empty again, new elements go under the root.
    w->AddTextElement("note", nullptr);
    ASSERT_TRUE(w->EndElement());
    ASSERT_TRUE(w->Save(path.c_str()));
    XmlTreeWriter::Destroy(w);

    // Dropping blank text nodes keeps indentation from adding # entries to the walk below.
    xmlNodePtr root = XmlUtil::ReadFile(path.c_str(), kQuiet | XML_PARSE_NOBLANKS);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(XmlUtil::GetAttributeText(root, "quote", nullptr).CStr(), "\"a\" & <b> 'c'");
    // The search includes the node it starts from.
    EXPECT_EQ(XmlUtil::FindElement(root, "xliff"), root);
    xmlNodePtr file = XmlUtil::FindElement(root, "file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(XmlUtil::GetAttributeInt(file, "count", 0), 42);
    EXPECT_EQ(XmlUtil::GetAttributeFloat(file, "scale", 0.0f), 0.5f);
    EXPECT_TRUE(XmlUtil::GetAttributeBool(file, "on", false));
    EXPECT_EQ(XmlUtil::FindChildElement(root, "unit"), nullptr); // children only
    xmlNodePtr unit = XmlUtil::FindChildElement(file, "unit");
    ASSERT_NE(unit, nullptr);
    xmlChar* content = FbxXml()->NodeGetContent(unit);
    EXPECT_STREQ(reinterpret_cast<const char*>(content), "gr\xC3\xBC\xC3\x9F dich");
    FbxXml()->Free(content);

    std::vector<std::string> names;
    XmlUtil::WalkNodes(root, &CollectNames, &names);
    // Document order: the first # is the text of unit, and the second is tail. hidden is absent
    // because skip was declined, and note has no child because its text was null.
    const std::vector<std::string> expected = {"xliff", "file", "unit", "#", "skip", "#", "note"};
    EXPECT_EQ(names, expected);

    // A visitor that declines the root sees the root only.
    names.clear();
    XmlUtil::WalkNodes(root, [](xmlNodePtr n, void* d) {
        static_cast<std::vector<std::string>*>(d)->push_back(reinterpret_cast<const char*>(n->name));
        return false;
    }, &names);
    EXPECT_EQ(names, std::vector<std::string>{"xliff"});

    // A walk started inside the tree stays within that subtree.
    names.clear();
    XmlUtil::WalkNodes(unit, &CollectNames, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"unit", "#"}));
    XmlUtil::FreeNodeDocument(root);
    unlink(path.c_str());
}

TEST(XmlUtilTest, FirstWriterFailureSticks)
{
    std::string path = TempPath("sticky.xml");
    XmlTreeWriter* w = XmlTreeWriter::Create();
    ASSERT_NE(w, nullptr);
    // This first failure marks the writer. The BeginElement below would succeed on a fresh writer
    // but is now refused.
    EXPECT_FALSE(w->Save(path.c_str())); // no root yet
    EXPECT_FALSE(w->EndElement());
    EXPECT_FALSE(w->IsOk());
    EXPECT_FALSE(w->BeginElement("a"));
    EXPECT_FALSE(w->AddTextElement("b", "t"));
    EXPECT_FALSE(w->SetAttribute("k", "v"));
    EXPECT_FALSE(w->Save(path.c_str()));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    XmlTreeWriter::Destroy(w);

    // Text and attributes need a current element.
    w = XmlTreeWriter::Create();
    EXPECT_FALSE(w->AddText("t"));
    EXPECT_FALSE(w->IsOk());
    XmlTreeWriter::Destroy(w);
    w = XmlTreeWriter::Create();
    EXPECT_FALSE(w->SetAttribute("k", "v"));
    XmlTreeWriter::Destroy(w);

    // A write error is a failure, not a success over a truncated file.
    w = XmlTreeWriter::Create();
    w->AddTextElement("a", "text");
    // On Linux this device opens normally and fails each write for lack of space, so the error
    // shows only if the result of writing is checked.
    EXPECT_FALSE(w->Save("/dev/full"));
    EXPECT_FALSE(w->Save("/nonexistent-dir/x.xml"));
    XmlTreeWriter::Destroy(w);
    XmlTreeWriter::Destroy(nullptr);
}

TEST(XmlUtilTest, SetRootTakesOnlyTheFirstRoot)
{
    XmlTreeWriter* w = XmlTreeWriter::Create();
    // Created for the writer's document but not yet part of its tree; SetRoot links it.
    xmlNodePtr mine = FbxXml()->NewDocNode(w->GetDocument(), nullptr, reinterpret_cast<const xmlChar*>("mine"), nullptr);
    EXPECT_TRUE(w->SetRoot(mine));
    EXPECT_EQ(FbxXml()->DocGetRootElement(w->GetDocument()), mine);
    // Later elements go under it.
    xmlNodePtr child = nullptr;
    EXPECT_TRUE(w->AddElement("child", "c", &child));
    EXPECT_EQ(child->parent, mine);
    xmlNodePtr other = FbxXml()->NewDocNode(w->GetDocument(), nullptr, reinterpret_cast<const xmlChar*>("other"), nullptr);
    // Reports success yet changes nothing, so other stays unlinked. It still belongs to the
    // caller, who has to free it, while mine must not be freed separately.
    EXPECT_TRUE(w->SetRoot(other));
    EXPECT_EQ(FbxXml()->DocGetRootElement(w->GetDocument()), mine);
    FbxXml()->FreeNode(other);
    XmlTreeWriter::Destroy(w);

    w = XmlTreeWriter::Create();
    EXPECT_FALSE(w->SetRoot(nullptr));
    XmlTreeWriter::Destroy(w);
}

TEST(XmlUtilTest, ReadingFailuresAndErrorLine)
{
    std::string missing = TempPath("missing.xml");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(XmlUtil::ReadFile(missing.c_str(), kQuiet), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: Cannot read file " + missing + "\n");

    ::testing::internal::CaptureStdout();
    // Both the mismatched tags and the null text give null without a line on stdout, whereas
    // ReadFile prints one for a missing file.
    EXPECT_EQ(XmlUtil::ReadMemory("<a><b></a>", kQuiet), nullptr);
    EXPECT_EQ(XmlUtil::ReadMemory(nullptr, kQuiet), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    XmlUtil::PrintError("%s=%d", "n", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: n=3\n");

    // With a caller's parser context.
    xmlParserCtxtPtr ctxt = FbxXml()->NewParserCtxt();
    // The context stays with the caller: ReadMemory does not free it, and the document is released
    // separately.
    xmlNodePtr root = XmlUtil::ReadMemory("<r a='1'/>", kQuiet, ctxt);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(XmlUtil::GetAttributeInt(root, "a", 0), 1);
    XmlUtil::FreeNodeDocument(root);
    FbxXml()->FreeParserCtxt(ctxt);

    // Cleanup and lookups accept null, so callers can pass on the result of a failed read.
    XmlUtil::FreeDocument(nullptr);
    XmlUtil::FreeNodeDocument(nullptr);
    EXPECT_EQ(XmlUtil::FindElement(nullptr, "a"), nullptr);
    EXPECT_FALSE(XmlUtil::IsNamed(nullptr, "a"));
}

// A compressed file is read as the bytes it holds, never inflated: a few bytes could otherwise
// make the parser allocate without bound.
TEST(XmlUtilTest, CompressedFilesAreNotInflated)
{
    const std::string plain = TempPath("plain.xml");
    const std::string packed = TempPath("packed.xml");
    const char text[] = "<r a='1'/>";
    std::ofstream(plain, std::ios::binary) << text;
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // The size leaves out the terminating zero, so both files hold the same XML text.
    ASSERT_EQ(gzwrite(gz, text, sizeof text - 1), int(sizeof text - 1));
    // Buffered data reaches the disk only on close, so a failure here would leave a truncated file
    // and a misleading result below.
    ASSERT_EQ(gzclose(gz), Z_OK);

    // Serves as the control: the same text is readable when plain, so the refusal below comes from
    // the compression.
    xmlNodePtr root = XmlUtil::ReadFile(plain.c_str(), kQuiet);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(XmlUtil::GetAttributeInt(root, "a", 0), 1);
    XmlUtil::FreeNodeDocument(root);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(XmlUtil::ReadFile(packed.c_str(), kQuiet), nullptr);
    EXPECT_EQ(XmlUtil::ReadDocumentFile(packed.c_str(), kQuiet), nullptr);
    (void)::testing::internal::GetCapturedStdout();
    std::remove(plain.c_str());
    std::remove(packed.c_str());
}

TEST(XmlUtilTest, EntityReferencesAreLeaves)
{
    // Nested references would multiply the walk if their shared content were followed.
    const char* text = "<!DOCTYPE r [<!ENTITY e \"<x/><x/>\"><!ENTITY f \"&e;&e;&e;\">]>"
                       "<r>&f;&f;</r>";
    xmlNodePtr root = XmlUtil::ReadMemory(text, kQuiet);
    ASSERT_NE(root, nullptr);
    int visits = 0;
    // Always returns true, so the visitor never stops the descent and the count shows where the
    // walk itself stops. Following the references would give at least 1 + 2 * (1 + 3 * (1 + 2)) =
    // 21 visits.
    XmlUtil::WalkNodes(root, [](xmlNodePtr, void* d) { return ++*static_cast<int*>(d) > 0; }, &visits);
    EXPECT_EQ(visits, 3); // r and its two references
    XmlUtil::FreeNodeDocument(root);
}

// Content and attribute texts with their references replaced, charged one unit per node visited
// and one per byte: the exact budget passes, one less is refused with nothing kept, and many
// references to an empty entity (visits, no bytes) are stopped by the visits alone.
TEST(XmlUtilTest, ContentWithinABudget)
{
    const char* text = "<!DOCTYPE r [<!ENTITY e \"ab\"><!ENTITY f \"&e;-&e;\"><!ATTLIST r d CDATA \"dflt\">]>"
                       "<r v=\"[&f;]\">x&f;<i>y</i><!-- no --><![CDATA[<z>]]></r>";
    xmlNodePtr root = XmlUtil::ReadMemory(text, kQuiet);
    ASSERT_NE(root, nullptr);
    // Takes the budget by value, so the count left over is discarded. The direct calls pass a
    // variable that is reduced in place.
    auto content = [&](size_t budget, FbxText& out) { return XmlUtil::GetContentWithin(root, out, budget); };
    // Element: nodes r, "x", &f;, &e;, "ab", "-", &e;, "ab", i, "y", comment, CDATA = 12; bytes 1+2+1+2+1+3 = 10.
    const size_t contentCost = 12 + 10;
    FbxText out;
    size_t budget = contentCost;
    ASSERT_TRUE(XmlUtil::GetContentWithin(root, out, budget));
    EXPECT_STREQ(out.CStr(), "xab-aby<z>");
    // The cost is deducted from the caller's variable, so one budget can be shared by several
    // calls.
    EXPECT_EQ(budget, 0u);
    EXPECT_FALSE(content(contentCost - 1, out));
    // out still held the earlier result, so a refusal must clear it and not just leave it
    // untouched.
    EXPECT_STREQ(out.CStr(), "");
    // Attribute v: the attribute, "[", &f;, &e;, "ab", "-", &e;, "ab", "]" = 9 nodes, 7 bytes.
    bool present = false;
    // Exactly 9 nodes plus 7 bytes.
    budget = 16;
    ASSERT_TRUE(XmlUtil::GetAttributeWithin(root, "v", out, present, budget));
    EXPECT_TRUE(present);
    EXPECT_STREQ(out.CStr(), "[ab-ab]");
    budget = 15;
    EXPECT_FALSE(XmlUtil::GetAttributeWithin(root, "v", out, present, budget));
    EXPECT_STREQ(out.CStr(), "");
    // A default from the declarations: its bytes and one unit; an absent one costs nothing.
    budget = 5;
    ASSERT_TRUE(XmlUtil::GetAttributeWithin(root, "d", out, present, budget));
    EXPECT_TRUE(present);
    EXPECT_STREQ(out.CStr(), "dflt");
    budget = 0;
    // An absent attribute is not a failure: the return value tells whether the budget sufficed,
    // and present tells whether there was a value.
    ASSERT_TRUE(XmlUtil::GetAttributeWithin(root, "none", out, present, budget));
    EXPECT_FALSE(present);
    XmlUtil::FreeNodeDocument(root);

    std::string empty = "<!DOCTYPE r [<!ENTITY a \"\">]><r>";
    for (int k = 0; k < 1000; ++k)
        empty += "&a;";
    empty += "</r>";
    root = XmlUtil::ReadMemory(empty.c_str(), kQuiet);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(content(1001, out)); // r and the references
    EXPECT_FALSE(content(1000, out));
    XmlUtil::FreeNodeDocument(root);
}

} // namespace

TEST(XmlLibraryTest, LoadedOnceAndNameFixedAfterFirstUse)
{
    // This call fixes the library name, so the test holds whether it runs first or after the
    // others. Had the later rename been accepted, a reload would look for a library that does not
    // exist.
    const FbxXmlLibrary* xml = FbxXml();
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(FbxXml(), xml);
    EXPECT_STREQ(FbxXmlLoadError(), "");
    EXPECT_FALSE(FbxXmlSetLibraryNameForTesting("libfbxtest-no-such-library.so.0"));
    EXPECT_EQ(FbxXml(), xml);
    // Strings libxml2 hands out go back through its own free.
    xmlNodePtr root = XmlUtil::ReadMemory("<a>x&amp;y</a>", 0);
    ASSERT_NE(root, nullptr);
    xmlChar* content = xml->NodeGetContent(root);
    ASSERT_NE(content, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(content), "x&y");
    xml->Free(content);
    XmlUtil::FreeNodeDocument(root);
}
