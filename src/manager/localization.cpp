/*
 * Loads translated texts from XLIFF files and serves them by identifier, with one table per
 * language. FbxLocalization lists the languages of a folder on first use, loads a table when
 * GetTable asks for it and keeps one table as the current one. Loading walks the XML tree with
 * VisitXliffNode, which gathers a unit's identifier and source and files them with the target
 * through AddEntry; SaveXliff writes the same structure back. A table owns pooled copies of its
 * texts and FbxLocalization owns its tables, so pointers handed out last no longer than their
 * owner, and Reset ends them too.
 */
#include "manager/localization.h"

#include "foundation/dyn_array.h"
#include "foundation/file_system.h"
#include "foundation/folder_iterator.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "foundation/xml_library.h"
#include "foundation/xml_util.h"
#include "manager/status.h"

#include <cstring>
#include <algorithm>
#include <new>

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

constexpr char kSourceLanguage[] = "en";

// No DTD is loaded, no entity is substituted (external ones are never fetched) and nothing is
// asked of the network; parse messages stay off the console.
constexpr int kXliffParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The lock has to be reentrant: SetLanguage holds it while it calls GetTable, which enters it
// again and then calls FileNameFor, which enters it a third time.
class ScopedLock {
public:
    explicit ScopedLock(FbxCritSectionLock& lock) : lock_(lock) { lock_.Enter(); }
    ~ScopedLock() { lock_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    FbxCritSectionLock& lock_;
};

// Folds A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* s, const char* prefix)
{
    for (; *prefix; ++s, ++prefix) {
        if (FoldAscii(*s) != FoldAscii(*prefix))
            return false; // also at the end of s
    }
    return true;
}

bool HasSeparator(const char* s) { return std::strpbrk(s, "/\\") != nullptr; }

// An attribute's value released with libxml2's free; null when absent.
class Attribute {
public:
    // Without a namespace just a plain attribute matches, so xml:lang has to be asked for with the
    // XML namespace and is not confused with an unqualified lang.
    Attribute(xmlNodePtr node, const char* name, const xmlChar* ns = nullptr)
        : value_(ns ? FbxXml()->GetNsProp(node, X(name), ns) : FbxXml()->GetNoNsProp(node, X(name)))
    {
    }
    ~Attribute()
    {
        if (value_)
            FbxXml()->Free(value_);
    }
    // A copy would hold the same pointer and free the value twice.
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    bool IsMissingOrEmpty() const { return !value_ || !value_[0]; }
    bool Equals(const char* s) const { return value_ && std::strcmp(C(value_), s) == 0; }
    const char* Text() const { return value_ ? C(value_) : ""; }

private:
    xmlChar* value_;
};

// The text of an element's first child when that is a text node; "" for an element without
// children; null otherwise.
const char* FirstText(xmlNodePtr element)
{
    xmlNodePtr child = element->children;
    if (!child)
        return "";
    if (child->type != XML_TEXT_NODE)
        return nullptr;
    return child->content ? C(child->content) : "";
}

// State carried from node to node during one walk. The identifier and source wait here until the
// unit's target is met, so both must come before the target in the document. One entry that cannot
// be stored turns stored false, and LoadXliff then reports failure.
struct XliffReader {
    FbxTranslationTable* table;
    FbxText identifier;
    FbxText source;
    bool stored = true;
};

bool VisitXliffNode(xmlNodePtr node, void* userData)
{
    auto& reader = *static_cast<XliffReader*>(userData);
    if (node->type != XML_ELEMENT_NODE)
        return true;
    if (XmlUtil::IsNamed(node, "file")) {
        // Only files translating from English into this table's language are read.
        Attribute sourceLanguage(node, "source-language");
        Attribute targetLanguage(node, "target-language");
        // The comparison is exact: a table for "fr" takes a file marked "fr" or one with no target
        // language, but not one marked "fr-FR" or "FR".
        return sourceLanguage.Equals(kSourceLanguage) &&
               (targetLanguage.IsMissingOrEmpty() || targetLanguage.Equals(reader.table->Language()));
    }
    if (XmlUtil::IsNamed(node, "trans-unit")) {
        // Each unit stands alone: a unit without a source is never filed under the previous
        // unit's source text.
        Attribute id(node, "id");
        reader.identifier = id.Text();
        reader.source.Clear();
        return true;
    }
    if (XmlUtil::IsNamed(node, "source")) {
        // A source marked as another language must not become the key, so it clears what was
        // gathered. An element without children leaves the source as it was, and so does one that
        // begins with something other than text.
        Attribute lang(node, "lang", XML_XML_NAMESPACE);
        if (!lang.IsMissingOrEmpty() && !lang.Equals(kSourceLanguage)) {
            reader.source.Clear();
        } else if (const char* text = FirstText(node); text && node->children) {
            reader.source = text;
        }
        return true;
    }
    if (XmlUtil::IsNamed(node, "target")) {
        // With neither identifier nor source there is no key to file the target under.
        if (reader.identifier.IsEmpty() && reader.source.IsEmpty())
            return true;
        Attribute lang(node, "lang", XML_XML_NAMESPACE);
        if (!lang.IsMissingOrEmpty() && !lang.Equals(reader.table->Language()))
            return true;
        // An empty target is stored as an empty translation. One whose first child is not text is
        // passed over without failing the load.
        if (const char* text = FirstText(node)) {
            if (!reader.table->AddEntry(reader.identifier.CStr(), reader.source.CStr(), text))
                reader.stored = false;
        }
        return true;
    }
    return true;
}

} // namespace

// --- FbxTranslationTable -----------------------------------------------------------------------

FbxTranslationTable* FbxTranslationTable::Create(const char* language)
{
    void* mem = FbxMemAlloc(sizeof(FbxTranslationTable));
    if (!mem)
        return nullptr;
    auto* table = new (mem) FbxTranslationTable();
    table->language_ = language ? language : "";
    // A non-empty language that ends up empty means the text could not be copied; a table with the
    // wrong language would accept the wrong files.
    if (language && *language && table->language_.IsEmpty()) {
        Destroy(table);
        return nullptr;
    }
    return table;
}

void FbxTranslationTable::Destroy(FbxTranslationTable* table)
{
    if (!table)
        return;
    table->~FbxTranslationTable();
    FbxMemFree(table);
}

FbxTranslationTable::~FbxTranslationTable()
{
    // The entries go first because their keys and texts point into the pool, whose strings are
    // freed next.
    entries_.Clear();
    for (auto& pair : pool_)
        FbxMemFree(const_cast<char*>(pair.key));
    pool_.Clear();
}

// Returns the table's own copy of a text, shared by all entries that use the same text and kept
// until the table is destroyed. Null and empty texts give a literal that never enters the pool and
// so is never freed. A null result means the copy could not be made or stored.
const char* FbxTranslationTable::Pool(const char* text)
{
    if (!text || !*text)
        return "";
    if (auto* node = pool_.Find(text))
        return node->pair.key;
    char* copy = FbxStrDup(text);
    if (!copy)
        return nullptr;
    auto inserted = pool_.Insert(copy);
    if (!inserted.node) {
        FbxMemFree(copy);
        return nullptr;
    }
    return copy;
}

bool FbxTranslationTable::AddEntry(const char* identifier, const char* source, const char* target)
{
    if (!target)
        return false;
    Entry entry{};
    entry.target = Pool(target);
    entry.identifier = Pool(identifier);
    entry.source = Pool(source);
    if (!entry.target || !entry.identifier || !entry.source)
        return false;
    // A unit without an identifier is filed under its source text. With no identifier and source
    // "Open", Translate("Open", nullptr) finds the target. When both are empty nothing is entered,
    // and that still counts as success.
    const char* key = *entry.identifier ? entry.identifier : entry.source;
    if (!*key)
        return true;
    auto inserted = entries_.Insert(key, entry);
    if (!inserted.node)
        return false;
    // For a key already present the last entry wins. The replaced texts stay in the pool, so
    // pointers given out earlier remain valid.
    if (!inserted.inserted)
        inserted.node->pair.value = entry;
    return true;
}

bool FbxTranslationTable::Has(const char* identifier) const
{
    return identifier && *identifier && entries_.Find(identifier);
}

const char* FbxTranslationTable::Translate(const char* identifier, const char* defaultText) const
{
    // The order is the table's target, then the default text, then the identifier itself, then "".
    // A stored empty target is returned as it is and does not fall through to the default. The
    // result may be the caller's own pointer, so it can live no longer than that argument.
    if (identifier && *identifier) {
        if (auto* node = entries_.Find(identifier))
            return node->pair.value.target;
    }
    if (defaultText)
        return defaultText;
    return identifier ? identifier : "";
}

bool FbxTranslationTable::EntryAt(int index, const char** identifier, const char** source,
                                  const char** target) const
{
    if (index < 0 || index >= entries_.GetCount())
        return false;
    // The map has no access by index here, so each call walks from the first entry; reading a
    // whole table this way takes quadratic time.
    auto* node = entries_.First();
    for (int i = 0; i < index; ++i)
        node = EntryMap::Next(node);
    const Entry& e = node->pair.value;
    if (identifier)
        *identifier = e.identifier;
    if (source)
        *source = e.source;
    if (target)
        *target = e.target;
    return true;
}

FbxTranslationTable* FbxTranslationTable::CreateFromXliff(const char* language, const char* path)
{
    FbxTranslationTable* table = Create(language);
    // A load that fails midway may already have added entries, so the whole table is dropped
    // rather than returned half filled.
    if (table && !LoadXliff(table, path)) {
        Destroy(table);
        return nullptr;
    }
    return table;
}

bool FbxTranslationTable::LoadXliff(FbxTranslationTable* table, const char* path)
{
    if (!table || !path || !*path || !FbxFileSystem::Exists(path))
        return false;
    const FbxSystemPath systemPath(path);
    xmlDocPtr document = XmlUtil::ReadDocumentFile(systemPath.CStr(), kXliffParseOptions);
    if (!document)
        return false;
    XliffReader reader{table, FbxText(), FbxText()};
    XmlUtil::WalkNodes(FbxXml()->DocGetRootElement(document), VisitXliffNode, &reader);
    // The document can go now because AddEntry pooled its own copies of the texts.
    FbxXml()->FreeDoc(document);
    // A document with no file element for this language still succeeds and leaves the table empty.
    return reader.stored;
}

namespace {

// True when the text is well-formed UTF-8 (shortest forms, no surrogates) of characters an XML
// 1.0 document can hold: tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD and
// U+10000..U+10FFFF.
bool IsXmlText(const char* text)
{
    for (const char* p = text ? text : ""; *p;) {
        char32_t code = 0;
        bool wellFormed = true;
        p += FbxDecodeUtf8(p, code, &wellFormed);
        // Surrogates and codes above U+10FFFF are not tested here and have to be caught through
        // wellFormed. A vertical tab (0xB), for example, is below 0x20 and not among the three
        // allowed controls, so the text is refused.
        if (!wellFormed || (code < 0x20 && code != 0x9 && code != 0xA && code != 0xD) || code == 0xFFFE ||
            code == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

bool FbxTranslationTable::SaveXliff(const FbxTranslationTable* table, const char* path, FbxReturnStatus* status)
{
    if (!table || !path || !*path)
        return false;
    // Refused before anything is written: XML would drop or re-encode such a text.
    bool carried = IsXmlText(table->Language());
    for (auto& pair : table->entries_) {
        const Entry& e = pair.value;
        carried = carried && IsXmlText(e.identifier) && IsXmlText(e.source) && IsXmlText(e.target);
    }
    if (!carried) {
        if (status)
            status->SetFormatted(FbxReturnStatus::InvalidParameter, "%s",
                                 "XLIFF cannot hold a text of the table: not UTF-8, or a character XML 1.0 does not "
                                 "allow");
        return false;
    }
    XmlTreeWriter* writer = XmlTreeWriter::Create();
    if (!writer)
        return false;
    writer->BeginElement("xliff");
    writer->SetAttribute("version", "1.2");
    writer->SetAttribute("xmlns", "urn:oasis:names:tc:xliff:document:1.2");
    writer->BeginElement("file");
    writer->SetAttribute("source-language", kSourceLanguage);
    // An empty language is written as an empty attribute, which VisitXliffNode accepts for a table
    // of any language.
    writer->SetAttribute("target-language", table->Language());
    writer->SetAttribute("datatype", "FBX");
    writer->BeginElement("body");
    for (auto& pair : table->entries_) {
        const Entry& e = pair.value;
        writer->BeginElement("trans-unit");
        // Empty identifiers and sources are left out. AddEntry keeps no entry without a key, so at
        // least one of the two is written and a reload files the unit under the same key.
        if (*e.identifier)
            writer->SetAttribute("id", e.identifier);
        if (*e.source)
            writer->AddTextElement("source", e.source);
        writer->AddTextElement("target", e.target);
        writer->EndElement();
    }
    // Closes body, file and xliff, in that order.
    writer->EndElement();
    writer->EndElement();
    writer->EndElement();
    const FbxSystemPath systemPath(path);
    // The results of the single writer calls are not checked; IsOk is asked once here, before
    // anything is saved. The result is kept in a variable because the writer is destroyed next,
    // whether or not saving worked.
    const bool saved = writer->IsOk() && writer->Save(systemPath.CStr());
    XmlTreeWriter::Destroy(writer);
    return saved;
}

// --- FbxLocalization ---------------------------------------------------------------------------

int FbxLocalization::NoCaseOrder::Compare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so non-ASCII bytes sort after ASCII ones on every platform.
        // "en-US" and "EN-us" compare equal, and "fr" comes before "fr-CA" because its terminating
        // zero is the smaller byte.
        const auto x = static_cast<unsigned char>(FoldAscii(*a));
        const auto y = static_cast<unsigned char>(FoldAscii(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

FbxLocalization* FbxLocalization::Create()
{
    void* mem = FbxMemAlloc(sizeof(FbxLocalization));
    if (!mem)
        return nullptr;
    return new (mem) FbxLocalization();
}

void FbxLocalization::Destroy(FbxLocalization* localization)
{
    if (!localization)
        return;
    localization->~FbxLocalization();
    FbxMemFree(localization);
}

FbxLocalization::~FbxLocalization() { DestroyTables(); }

void FbxLocalization::DestroyTables()
{
    // Takes no lock itself: Reset already holds it, and the destructor runs when nobody else may
    // use the object. The current table is one of those destroyed here, so its pointer must be
    // cleared as well.
    for (auto& pair : languages_)
        FbxTranslationTable::Destroy(pair.value.table);
    languages_.Clear();
    current_ = nullptr;
}

FbxText FbxLocalization::GetFolder() const
{
    ScopedLock hold(lock_);
    // The copy is made while the lock is held, so a SetFolder on another thread cannot change the
    // text halfway.
    return folder_;
}

bool FbxLocalization::SetFolder(const char* folder)
{
    if (!folder || !*folder)
        return false;
    ScopedLock hold(lock_);
    // Languages already listed and tables already loaded stay as they are; the new folder is
    // listed only after Reset. Tables loaded from now on are looked for in the new folder.
    folder_ = folder;
    return true;
}

FbxText FbxLocalization::GetPrefix() const
{
    ScopedLock hold(lock_);
    return prefix_;
}

bool FbxLocalization::SetPrefix(const char* prefix)
{
    if (!prefix || !*prefix || HasSeparator(prefix))
        return false;
    ScopedLock hold(lock_);
    prefix_ = prefix;
    return true;
}

FbxText FbxLocalization::FileNameFor(const char* language) const
{
    // A language comes from callers: it must name a file in the folder, never a path.
    if (!language || !*language || HasSeparator(language) || std::strstr(language, ".."))
        return FbxText();
    ScopedLock hold(lock_);
    if (HasSeparator(prefix_.CStr()))
        return FbxText();
    // With prefix "App", language "fr" and extension "xlf" the name is "App-fr.xlf".
    FbxText name(prefix_);
    name.AppendChar('-');
    name.AppendCString(language);
    name.AppendChar('.');
    name.Append(extension_);
    return FbxPathTools::Bind(folder_.CStr(), name.CStr(), true);
}

void FbxLocalization::Scan()
{
    // Quick way out without the lock. The acquire pairs with the release store below, and the test
    // is repeated under the lock because another thread may have finished the scan meanwhile.
    if (scanned_.load(std::memory_order_acquire))
        return;
    ScopedLock hold(lock_);
    if (scanned_.load(std::memory_order_relaxed))
        return;
    if (languages_.GetCount() <= 1 && !prefix_.IsEmpty())
        ScanFolder();
    // Must be set before GetTable is called, since GetTable calls Scan again and would otherwise
    // recurse without end. A thread that sees the flag early still waits at the lock until the
    // current table is chosen.
    scanned_.store(true, std::memory_order_release);
    // English is the starting language. If its file cannot be loaded the current table stays null
    // until SetLanguage succeeds, because Scan does not try again before a Reset.
    if (!current_)
        current_ = GetTable(kSourceLanguage);
}

// Enters "<prefix>-<language>.<extension>" files of the folder (prefix without regard to case,
// extension exactly; the character after the prefix is not checked) as languages without a
// table. A language already entered, in any case, keeps its first form.
void FbxLocalization::ScanFolder()
{
    const size_t prefixLength = prefix_.Length();
    const size_t extensionLength = extension_.Length();
    // Listed in byte order, so the form a language keeps does not depend on the file system.
    FbxDynArray<FbxText> names;
    FbxFolderIterator it;
    if (it.Open(folder_.IsEmpty() ? "." : folder_.CStr())) {
        do {
            if (!it.IsFolder())
                names.Add(FbxText(it.EntryName()));
        } while (it.Next());
    }
    std::sort(names.begin(), names.end(),
              [](const FbxText& a, const FbxText& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; });
    for (const FbxText& entry : names) {
        const char* name = entry.CStr();
        const size_t size = entry.Length();
        const char* dot = std::strrchr(name, '.');
        if (!dot || std::strcmp(dot + 1, extension_.CStr()) != 0)
            continue;
        if (!StartsWithNoCase(name, prefix_.CStr()))
            continue;
        // Too short to hold a language between "<prefix>?" and ".<extension>".
        if (size <= prefixLength + 1 + extensionLength + 1)
            continue;
        // With prefix "App" and extension "xlf", "App-fr.xlf" has 10 characters: the language
        // starts at 4 and has 10 - 3 - 1 - 3 - 1 = 2 of them, "fr". "App-.xlf" has 8, exactly the
        // fixed part, and was skipped above.
        const FbxText language(name + prefixLength + 1, size - prefixLength - 1 - extensionLength - 1);
        // Just the file name is recorded; the null table makes GetTable load it on first request.
        if (!language.IsEmpty() && !entry.IsEmpty())
            languages_.Insert(language, Language{nullptr, entry});
    }
}

void FbxLocalization::Reset()
{
    ScopedLock hold(lock_);
    // Every table pointer and language name handed out earlier is dangling after this. Clearing
    // the flag makes the next call that needs the languages list the folder again.
    DestroyTables();
    scanned_.store(false, std::memory_order_release);
}

int FbxLocalization::LanguageCount()
{
    Scan();
    ScopedLock hold(lock_);
    return languages_.GetCount();
}

const char* FbxLocalization::LanguageAt(int index)
{
    Scan();
    ScopedLock hold(lock_);
    if (index < 0 || index >= languages_.GetCount())
        return "";
    // A GetTable call that enters a new language can shift the indices, so an index holds only
    // while no language is added. The returned name belongs to the map.
    auto* node = languages_.First();
    for (int i = 0; i < index; ++i)
        node = LanguageMap::Next(node);
    return node->pair.key.CStr();
}

FbxTranslationTable* FbxLocalization::GetTable(const char* language)
{
    if (!language || !*language)
        return nullptr;
    Scan();
    ScopedLock hold(lock_);
    // An empty path means the language was refused as a file name, so this check comes before any
    // lookup or load.
    const FbxText path = FileNameFor(language);
    if (path.IsEmpty())
        return nullptr;
    if (auto* node = languages_.Find(language)) {
        Language& entry = node->pair.value;
        if (!entry.table) {
            const FbxText listed =
                entry.file.IsEmpty() ? FbxText() : FbxPathTools::Bind(folder_.CStr(), entry.file.CStr(), true);
            // The name built from the request is preferred. The listed one serves where the file
            // system tells case apart: for prefix "App" and a file "app-fr.xlf", "App-fr.xlf" does
            // not exist and the listed name is loaded.
            const bool useListed = !listed.IsEmpty() && !FbxFileSystem::Exists(path.CStr());
            // The table gets the language as listed, not as requested, and that spelling is what a
            // file's target-language must match. A failed load leaves the entry without a table,
            // so the next request tries again.
            entry.table = FbxTranslationTable::CreateFromXliff(node->pair.key.CStr(),
                                                               useListed ? listed.CStr() : path.CStr());
        }
        return entry.table;
    }
    FbxTranslationTable* table = FbxTranslationTable::CreateFromXliff(language, path.CStr());
    if (!table)
        return nullptr;
    auto inserted = languages_.Insert(FbxText(language), Language{table, FbxText()});
    // The table is not yet owned by the map if insertion failed. An empty key means the language
    // could not be copied, so that node is taken out again before the table is destroyed.
    if (!inserted.node || inserted.node->pair.key.IsEmpty()) {
        if (inserted.node)
            languages_.RemoveNode(inserted.node);
        FbxTranslationTable::Destroy(table);
        return nullptr;
    }
    return table;
}

FbxTranslationTable* FbxLocalization::GetCurrentTable()
{
    Scan();
    ScopedLock hold(lock_);
    return current_;
}

bool FbxLocalization::SetLanguage(const char* language)
{
    Scan();
    ScopedLock hold(lock_);
    // Asking for the current language in another case keeps its table and does not touch the disk.
    if (current_ && language && NoCaseOrder::Compare(current_->Language(), language) == 0)
        return true;
    FbxTranslationTable* table = GetTable(language);
    // On failure the previous language stays current.
    if (!table)
        return false;
    current_ = table;
    return true;
}
