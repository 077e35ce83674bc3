/*
 * Tests translation tables, which keep texts by key and are read from and written to XLIFF files,
 * and the localization object, which lists the language files of a folder and loads a table when
 * it is asked for. The table tests fill tables in memory, save them to a scratch folder and read
 * them back, or load prepared files. The localization tests write small files with the Xliff and
 * Unit helpers, set folder and prefix, and then ask for languages. Tables that a test creates are
 * held by owning pointers, while those from GetTable are used as plain pointers and never
 * destroyed here.
 */
#include "manager/localization.h"
#include "manager/status.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kFixtures = std::string(FBX_TEST_FIXTURES) + "/localization";

// Inserts both arguments without escaping, so the caller must pass text that is already valid XML.
std::string Xliff(const std::string& targetLanguage, const std::string& units)
{
    return "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
           "<file source-language=\"en\" target-language=\"" +
           targetLanguage + "\"><body>" + units + "</body></file></xliff>\n";
}

// The id serves as source text too, and nothing is escaped, so a target of "&ext;" reaches the
// file as an entity reference.
std::string Unit(const std::string& id, const std::string& target)
{
    return "<trans-unit id=\"" + id + "\"><source>" + id + "</source><target>" + target + "</target></trans-unit>";
}

// Tables are given back through the class's own Destroy, so unique_ptr needs this in place of a
// plain delete.
struct TableDeleter {
    void operator()(FbxTranslationTable* t) const { FbxTranslationTable::Destroy(t); }
};
using TablePtr = std::unique_ptr<FbxTranslationTable, TableDeleter>;
struct LocalizationDeleter {
    void operator()(FbxLocalization* l) const { FbxLocalization::Destroy(l); }
};
using LocalizationPtr = std::unique_ptr<FbxLocalization, LocalizationDeleter>;

TEST(TranslationTableTest, EntriesAndTranslation)
{
    TablePtr table(FbxTranslationTable::Create("fr"));
    ASSERT_TRUE(table);
    EXPECT_STREQ(table->Language(), "fr");
    // A null target is refused, while an empty one is a valid entry, as the round trip below
    // shows.
    EXPECT_FALSE(table->AddEntry("id", "src", nullptr));
    EXPECT_TRUE(table->AddEntry("", "", "nothing")); // no key: nothing added
    EXPECT_TRUE(table->AddEntry(nullptr, "Save", "Enregistrer"));
    EXPECT_TRUE(table->AddEntry("b.id", "Open", "Ouvrir"));
    EXPECT_TRUE(table->AddEntry("b.id", "Open", "Ouvrir encore")); // later one wins
    EXPECT_TRUE(table->AddEntry("a.id", "", "Ouvrir encore"));
    // Five accepted calls leave three entries: the one without a key adds nothing, and the second
    // "b.id" replaces the first.
    EXPECT_EQ(table->EntryCount(), 3);

    EXPECT_STREQ(table->Translate("Save"), "Enregistrer");
    EXPECT_STREQ(table->Translate("b.id", "default"), "Ouvrir encore");
    EXPECT_STREQ(table->Translate("missing", "default"), "default");
    // Without a default the key itself comes back, so a caller still has a text to show. The null
    // default below gives the same result for an empty key.
    EXPECT_STREQ(table->Translate("missing"), "missing");
    EXPECT_STREQ(table->Translate("", "default"), "default");
    EXPECT_STREQ(table->Translate("", nullptr), "");
    EXPECT_TRUE(table->Has("a.id"));
    EXPECT_FALSE(table->Has(""));
    EXPECT_FALSE(table->Has("Open")); // filed under its identifier, not its source

    // Key order; equal texts share one pooled copy.
    const char* keys[] = {"Save", "a.id", "b.id"};
    // Byte order puts the capital S (0x53) before a (0x61), so "Save" comes first.
    const char* targets[3] = {};
    for (int i = 0; i < 3; ++i) {
        const char* id = nullptr;
        const char* source = nullptr;
        ASSERT_TRUE(table->EntryAt(i, &id, &source, &targets[i]));
        // An entry's key is its identifier, or its source when the identifier is empty, as for
        // "Save".
        EXPECT_STREQ(*id ? id : source, keys[i]);
    }
    // Compares the addresses, not the characters: it holds only if both "Ouvrir encore" entries
    // point to one stored copy.
    EXPECT_EQ(targets[1], targets[2]);
    EXPECT_FALSE(table->EntryAt(3, nullptr, nullptr, nullptr));
    EXPECT_FALSE(table->EntryAt(-1, nullptr, nullptr, nullptr));
}

TEST(TranslationTableTest, SaveLoadRoundTrip)
{
    ScratchFolder dir;
    TablePtr table(FbxTranslationTable::Create("de"));
    struct Entry {
        const char* id;
        const char* source;
        const char* target;
    };
    // Each row strains the writer in another way: markup characters, outer spaces and line breaks,
    // multi-byte UTF-8, an empty part, and quotes inside an identifier. An XML parser turns a raw
    // CR LF into a single LF, so the CR comes back only if it was written as a character
    // reference.
    const Entry entries[] = {
        {"markup", "a < b & \"c\" > 'd'", "<tag attr=\"x\">&amp;</tag>"},
        {"spaces", "  lead and trail  ", "\ttab\nnew line\r\nCR LF "},
        {"utf8", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"empty.target", "Something", ""},
        {"id.only", "", "Nur Ziel"},
        {"", "Source only", "Nur Quelle"},
        {"quote\"&<id>", "s", "t"},
    };
    for (const Entry& e : entries)
        ASSERT_TRUE(table->AddEntry(e.id, e.source, e.target));
    const std::string path = dir.Path("out.xlf");
    ASSERT_TRUE(FbxTranslationTable::SaveXliff(table.get(), path.c_str()));
    const std::string text = dir.Read("out.xlf");
    EXPECT_NE(text.find("<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<file source-language=\"en\" target-language=\"de\" datatype=\"FBX\">"), std::string::npos);

    TablePtr loaded(FbxTranslationTable::CreateFromXliff("de", path.c_str()));
    ASSERT_TRUE(loaded);
    // Fatal, because the loop reads both tables with the same index. Comparing by position also
    // checks that loading gives the same order.
    ASSERT_EQ(loaded->EntryCount(), table->EntryCount());
    for (int i = 0; i < table->EntryCount(); ++i) {
        const char* a[3];
        const char* b[3];
        ASSERT_TRUE(table->EntryAt(i, &a[0], &a[1], &a[2]));
        ASSERT_TRUE(loaded->EntryAt(i, &b[0], &b[1], &b[2]));
        for (int k = 0; k < 3; ++k)
            EXPECT_STREQ(a[k], b[k]) << i << " " << k;
    }

    // Another language reads nothing from it, but the read succeeds.
    TablePtr other(FbxTranslationTable::CreateFromXliff("fr", path.c_str()));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->EntryCount(), 0);

    EXPECT_FALSE(FbxTranslationTable::SaveXliff(nullptr, path.c_str()));
    EXPECT_FALSE(FbxTranslationTable::SaveXliff(table.get(), ""));
    // Saving does not create folders: "missing" does not exist, so the call has to report failure.
    EXPECT_FALSE(FbxTranslationTable::SaveXliff(table.get(), dir.Path("missing/out.xlf").c_str()));
}

TEST(TranslationTableTest, SaveRefusesTextsXmlCannotCarry)
{
    ScratchFolder dir;
    const std::string path = dir.Path("out.xlf");
    // The first literal is split because a \x escape takes every hex digit that follows, and
    // "\x01b" would be the single character 0x1B.
    struct Case {
        const char* text;
        bool carried;
    } cases[] = {
        {"a\x01" "b", false},         // a control byte
        {"caf\xE9", false},           // Latin-1, no UTF-8
        {"\xC0\xAF", false},          // an overlong form
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xEF\xBF\xBE", false},      // U+FFFE
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE6\x97", false},          // cut short
        {"\x7F\xEE\x80\x80\xF4\x8F\xBF\xBF\t", true}, // DEL, U+E000, U+10FFFF, tab
    };
    for (const Case& c : cases) {
        // Puts the text in turn into the identifier (0), the source (1), the target (2) and the
        // table's language (3), because a save has to check all four.
        for (int where = 0; where < 4; ++where) {
            SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(where));
            TablePtr table(FbxTranslationTable::Create(where == 3 ? c.text : "de"));
            // A valid entry beside the tested one: a single bad text must be enough to refuse the
            // whole table.
            ASSERT_TRUE(table->AddEntry("plain", "s", "t"));
            ASSERT_TRUE(table->AddEntry(where == 0 ? c.text : "id", where == 1 ? c.text : "s", where == 2 ? c.text : "t"));
            FbxReturnStatus status;
            // One path serves all rounds. Removing an earlier file keeps the check for a refused
            // save meaningful whatever the order of the cases.
            std::filesystem::remove(path);
            EXPECT_EQ(FbxTranslationTable::SaveXliff(table.get(), path.c_str(), &status), c.carried);
            if (!c.carried) {
                // A refusal must come before the file is made, or clean up after itself, so that
                // no partial file is left.
                EXPECT_FALSE(std::filesystem::exists(path));
                EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidParameter);
                EXPECT_STREQ(status.Message(),
                             "XLIFF cannot hold a text of the table: not UTF-8, or a character XML 1.0 does not allow");
                continue;
            }
            // What is saved comes back as it was.
            TablePtr loaded(FbxTranslationTable::CreateFromXliff(table->Language(), path.c_str()));
            // Loading asks for the table's own language, which in round 3 is the test text and not
            // "de"; with another name the units would be left out. That text ends in a tab, which
            // XML reads as a space when it stands raw in an attribute, so it must be written as a
            // character reference.
            ASSERT_TRUE(loaded);
            ASSERT_EQ(loaded->EntryCount(), 2);
            for (int i = 0; i < 2; ++i) {
                const char* a[3];
                const char* b[3];
                ASSERT_TRUE(table->EntryAt(i, &a[0], &a[1], &a[2]));
                ASSERT_TRUE(loaded->EntryAt(i, &b[0], &b[1], &b[2]));
                for (int k = 0; k < 3; ++k)
                    EXPECT_STREQ(a[k], b[k]) << i << " " << k;
            }
        }
    }
}

TEST(TranslationTableTest, HandMadeFixture)
{
    TablePtr table(FbxTranslationTable::CreateFromXliff("fr", (kFixtures + "/FBXLOG-fr.xlf").c_str()));
    ASSERT_TRUE(table);
    struct Case {
        const char* key;
        const char* expect; // null: no entry
    };
    // The last key is split after \x9F because the e that follows is a hex digit and would join
    // the escape.
    const Case cases[] = {
        {"file.open", "Ouvrir le fichier"},
        {"Save", "Enregistrer"}, // not replaced by the unit without id and source
        {"no.source", "Sans source"},
        {"marked", nullptr},
        {"marked.fr", "Marqu\xC3\xA9"},
        {"dup", "Second"},
        {"escaped", "a < b & c \xC2\xAB ok \xC2\xBB"},
        {"skipped.de", nullptr},
        {"skipped.it", nullptr},
        {"Schlie\xC3\x9F" "en", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table->Has(c.key), c.expect != nullptr) << c.key;
        // Translate returns the key when there is no entry, so the text is compared only for rows
        // that expect one.
        if (c.expect) {
            EXPECT_STREQ(table->Translate(c.key), c.expect) << c.key;
        }
    }
    // Equals the number of rows above that have a text, so the file brought in nothing else.
    EXPECT_EQ(table->EntryCount(), 6);
    const char* source = nullptr;
    for (int i = 0; i < table->EntryCount(); ++i) {
        const char* id = nullptr;
        const char* target = nullptr;
        ASSERT_TRUE(table->EntryAt(i, &id, &source, &target));
        if (std::string(id) == "no.source") {
            // An absent source is reported as an empty string, not as null.
            EXPECT_STREQ(source, "");
        }
    }
}

TEST(TranslationTableTest, LoadFailures)
{
    ScratchFolder dir;
    // The elements are never closed, so the parser must reject the file as not well-formed.
    dir.Write("broken.xlf", "<xliff><file source-language=\"en\">");
    TablePtr table(FbxTranslationTable::Create("fr"));
    EXPECT_FALSE(FbxTranslationTable::LoadXliff(nullptr, (kFixtures + "/FBXLOG-fr.xlf").c_str()));
    EXPECT_FALSE(FbxTranslationTable::LoadXliff(table.get(), dir.Path("absent.xlf").c_str()));
    EXPECT_FALSE(FbxTranslationTable::LoadXliff(table.get(), dir.Path("broken.xlf").c_str()));
    EXPECT_FALSE(FbxTranslationTable::LoadXliff(table.get(), ""));
    // A file that cannot be parsed gives null, unlike a readable file without units for the
    // language, which gives an empty table.
    EXPECT_EQ(FbxTranslationTable::CreateFromXliff("fr", dir.Path("broken.xlf").c_str()), nullptr);
}

// Files are untrusted: no external entity is expanded and no external DTD is read.
TEST(TranslationTableTest, NeverExpandsExternalEntities)
{
    ScratchFolder dir;
    // Marker text: it can appear in a target only if the parser opened the file. "LEAKED-DTD"
    // contains it too, so one search covers both sources.
    dir.Write("secret.txt", "LEAKED");
    dir.Write("entities.dtd", "<!ENTITY inner \"LEAKED-DTD\">\n");
    dir.Write("defaults.dtd", "<!ATTLIST target xml:lang CDATA \"xx\">\n");
    // Has no XML declaration, because the DOCTYPE must stand between the declaration and the root
    // element.
    const std::string open = "<xliff version=\"1.2\"><file source-language=\"en\" target-language=\"";
    dir.Write("FBXLOG-fr.xlf", "<?xml version=\"1.0\"?>\n<!DOCTYPE xliff [\n  <!ENTITY ext SYSTEM \"" +
                                   dir.Path("secret.txt") + "\">\n]>\n" + open + "fr\"><body>" +
                                   Unit("external", "&ext;") + Unit("plain", "plain") + "</body></file></xliff>\n");
    // An external parameter entity is never read; the parser may then refuse the undeclared
    // entity, which is as safe.
    dir.Write("FBXLOG-es.xlf", "<?xml version=\"1.0\"?>\n<!DOCTYPE xliff [\n  <!ENTITY % pe SYSTEM \"" +
                                   dir.Path("entities.dtd") + "\">\n  %pe;\n]>\n" + open + "es\"><body>" +
                                   Unit("fromdtd", "x&inner;") + Unit("plain", "plain") + "</body></file></xliff>\n");
    // Were the external DTD read, its default would mark every target "xx" and drop them all.
    dir.Write("FBXLOG-de.xlf", "<?xml version=\"1.0\"?>\n<!DOCTYPE xliff SYSTEM \"" + dir.Path("defaults.dtd") +
                                   "\">\n" + Xliff("de", Unit("plain", "plain")).substr(22));
    for (const char* language : {"fr", "es", "de"}) {
        const std::string path = dir.Path(std::string("FBXLOG-") + language + ".xlf");
        TablePtr table(FbxTranslationTable::CreateFromXliff(language, path.c_str()));
        if (std::string(language) == "es" && !table)
            continue;
        ASSERT_TRUE(table) << language;
        // Shows that the file was really read; an empty table would pass the search below without
        // testing anything.
        EXPECT_TRUE(table->Has("plain")) << language;
        for (int i = 0; i < table->EntryCount(); ++i) {
            const char* target = nullptr;
            // Outputs that are not needed may be passed as null.
            ASSERT_TRUE(table->EntryAt(i, nullptr, nullptr, &target));
            EXPECT_EQ(std::string(target).find("LEAKED"), std::string::npos) << language << ": " << target;
        }
    }
}

// Starts with five files, of which only "en" and "FR" may be listed. The prefix is matched in any
// case, so "fbxlog-FR.xlf" counts, while the extension must match exactly.
class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.Write("FBXLOG-en.xlf", Xliff("en", Unit("hello", "Hello")));
        dir_.Write("fbxlog-FR.xlf", Xliff("FR", Unit("hello", "Bonjour")));
        dir_.Write("FBXLOG-de.XLF", Xliff("de", Unit("hello", "Hallo")));  // extension compared exactly
        dir_.Write("FBXLOG.xlf", Xliff("", Unit("hello", "?")));            // no room for a language
        dir_.Write("OTHER-it.xlf", Xliff("it", Unit("hello", "Ciao")));     // another prefix
        localization_.reset(FbxLocalization::Create());
        localization_->SetFolder(dir_.Path().c_str());
        localization_->SetPrefix("FBXLOG");
    }

    // Declared before the localization object and so destroyed after it: the folder exists for as
    // long as the object may read from it.
    ScratchFolder dir_;
    LocalizationPtr localization_;
};

TEST_F(LocalizationTest, ScansTheFolderAndLoadsOnDemand)
{
    FbxLocalization& loc = *localization_;
    ASSERT_EQ(loc.LanguageCount(), 2);
    // Plain byte order would put "FR" before "en", so callers must not expect the list to be
    // sorted that way.
    EXPECT_STREQ(loc.LanguageAt(0), "en");
    EXPECT_STREQ(loc.LanguageAt(1), "FR");
    // An index outside the list gives an empty string, never null.
    EXPECT_STREQ(loc.LanguageAt(2), "");
    EXPECT_STREQ(loc.LanguageAt(-1), "");

    // No language has been set yet, so the current table is the English one.
    FbxTranslationTable* en = loc.GetCurrentTable();
    ASSERT_NE(en, nullptr);
    EXPECT_STREQ(en->Translate("hello"), "Hello");
    // The same pointer comes back, so a table is loaded once and then found again in any case.
    EXPECT_EQ(loc.GetTable("EN"), en);

    // Listed as "FR" from "fbxlog-FR.xlf": asking in any case finds that file.
    FbxTranslationTable* fr = loc.GetTable("fr");
    ASSERT_NE(fr, nullptr);
    // The table keeps the spelling from the listing, not the one it was asked for.
    EXPECT_STREQ(fr->Language(), "FR");
    EXPECT_STREQ(fr->Translate("hello"), "Bonjour");
    EXPECT_EQ(loc.GetTable("Fr"), fr);

    EXPECT_TRUE(loc.SetLanguage("fr"));
    EXPECT_EQ(loc.GetCurrentTable(), fr);
    EXPECT_FALSE(loc.SetLanguage("it"));
    EXPECT_FALSE(loc.SetLanguage(""));
    EXPECT_FALSE(loc.SetLanguage(nullptr));
    // The three refused calls above must leave the language that was set before.
    EXPECT_EQ(loc.GetCurrentTable(), fr);
    EXPECT_EQ(loc.GetTable("de"), nullptr);

    // A language found later, outside the scan, is entered once it loads.
    dir_.Write("FBXLOG-es.xlf", Xliff("es", Unit("hello", "Hola")));
    // The folder is not scanned again at each call, so a new file does not show up by itself.
    EXPECT_EQ(loc.LanguageCount(), 2);
    FbxTranslationTable* es = loc.GetTable("es");
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(loc.LanguageCount(), 3);

    // Drops the scan and the chosen language: the next count reads the folder again and finds en,
    // es, FR and pt, and the current table is English once more.
    loc.Reset();
    dir_.Write("FBXLOG-pt.xlf", Xliff("pt", Unit("hello", "Ola")));
    EXPECT_EQ(loc.LanguageCount(), 4);
    ASSERT_NE(loc.GetCurrentTable(), nullptr);
    EXPECT_STREQ(loc.GetCurrentTable()->Language(), "en");
}

TEST_F(LocalizationTest, LanguageNamesNeverLeaveTheFolder)
{
    FbxLocalization& loc = *localization_;
    // A valid table for "x/../../outside" sits one folder above the localisation folder.
    dir_.Write("outside.xlf", Xliff("x/../../outside", Unit("hello", "escaped")));
    // Joined without a check, the first name below would give "sub/FBXLOG-x/../../outside.xlf",
    // which leads back to the file written above.
    loc.SetFolder(dir_.Path("sub").c_str());
    const char* unsafe[] = {"x/../../outside", "x\\..\\..\\outside", "..", "../en", "a/b", "/etc/passwd"};
    for (const char* language : unsafe) {
        // An empty file name is the sign of refusal, and both loading and choosing the language
        // must then fail as well.
        EXPECT_STREQ(loc.FileNameFor(language).CStr(), "") << language;
        EXPECT_EQ(loc.GetTable(language), nullptr) << language;
        EXPECT_FALSE(loc.SetLanguage(language)) << language;
    }
    // FileNameFor only builds the path; this test never writes a file of that name into "sub".
    EXPECT_EQ(loc.FileNameFor("fr").CStr(), dir_.Path("sub/FBXLOG-fr.xlf"));

    EXPECT_FALSE(loc.SetPrefix("../FBXLOG"));
    EXPECT_FALSE(loc.SetPrefix(""));
    // A refused prefix leaves the earlier one in place; the null folder below is treated alike.
    EXPECT_STREQ(loc.GetPrefix().CStr(), "FBXLOG");
    EXPECT_FALSE(loc.SetFolder(nullptr));
    EXPECT_EQ(loc.GetFolder().CStr(), dir_.Path("sub"));
}

TEST_F(LocalizationTest, ConcurrentFirstUseLoadsOnce)
{
    FbxLocalization& loc = *localization_;
    // Sized before the threads start, so each one writes to its own element and the vector needs
    // no lock.
    std::vector<FbxTranslationTable*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&loc, &seen, i] {
            // Odd threads ask for "fr" and even ones for "FR", so both spellings must meet in one
            // load.
            seen[i] = loc.GetTable(i % 2 ? "fr" : "FR");
            // Changes the current language while other threads may still be loading, so that both
            // paths run against each other.
            loc.SetLanguage("en");
        });
    // Joining first makes the threads' writes to seen visible to the checks below.
    for (std::thread& t : threads)
        t.join();
    // Without this, eight null pointers would pass as equal.
    ASSERT_NE(seen[0], nullptr);
    for (FbxTranslationTable* t : seen)
        EXPECT_EQ(t, seen[0]);
    EXPECT_EQ(loc.LanguageCount(), 2);
}

TEST(LocalizationStateTest, LanguagesInTwoCasesKeepTheFirstListedForm)
{
    ScratchFolder dir;
    dir.Write("fbxlog-fR.xlf", Xliff("fR", Unit("hello", "Salut")));
    dir.Write("FBXLOG-Fr.xlf", Xliff("Fr", Unit("hello", "Bonjour")));
    LocalizationPtr loc(FbxLocalization::Create());
    loc->SetFolder(dir.Path().c_str());
    loc->SetPrefix("FBXLOG");
    ASSERT_EQ(loc->LanguageCount(), 1);
    // The file written second is the one listed, so writing order does not decide. In byte order
    // "FBXLOG-Fr.xlf" stands before "fbxlog-fR.xlf".
    EXPECT_STREQ(loc->LanguageAt(0), "Fr");
    ASSERT_NE(loc->GetTable("fr"), nullptr);
    // The text must come from the listed file too: "Bonjour", not the "Salut" of the other
    // spelling.
    EXPECT_STREQ(loc->GetTable("fr")->Translate("hello"), "Bonjour");
}

TEST(LocalizationStateTest, NoPrefixOrNoFolder)
{
    LocalizationPtr loc(FbxLocalization::Create());
    ASSERT_TRUE(loc);
    EXPECT_STREQ(loc->GetExtension(), "xlf");
    EXPECT_EQ(loc->LanguageCount(), 0); // no prefix: nothing listed
    EXPECT_EQ(loc->GetCurrentTable(), nullptr);

    LocalizationPtr missing(FbxLocalization::Create());
    missing->SetFolder("/nonexistent/folder/for/fbx/tests");
    missing->SetPrefix("FBXLOG");
    // A folder that does not exist counts as an empty one: nothing is listed and nothing is
    // thrown.
    EXPECT_EQ(missing->LanguageCount(), 0);
    EXPECT_EQ(missing->GetCurrentTable(), nullptr);

    LocalizationPtr fixture(FbxLocalization::Create());
    fixture->SetFolder(kFixtures.c_str());
    fixture->SetPrefix("FBXLOG");
    ASSERT_EQ(fixture->LanguageCount(), 1);
    EXPECT_EQ(fixture->GetCurrentTable(), nullptr); // no "en" file
    // Choosing a language ignores case here as well, since the fixture file is named with "fr".
    ASSERT_TRUE(fixture->SetLanguage("FR"));
    EXPECT_STREQ(fixture->GetCurrentTable()->Translate("file.open"), "Ouvrir le fichier");
}

} // namespace
