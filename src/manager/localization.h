#pragma once
// Translation of user-facing texts through XLIFF 1.2 files.
//
// FbxTranslationTable: one language's entries {identifier, source, target}, keyed by the
// identifier (or the source when there is no identifier), read from and written to XLIFF.
// Every text of a table lives once in its string pool. Tables have no lock.
//
// FbxLocalization: one set of files "<prefix>-<language>.xlf" in one folder. The folder is
// listed once, on the first query; a language's table is loaded on first use and kept until
// Reset or Destroy; "en" becomes the current table when it exists. Each object guards its
// fields with its own recursive lock. Language names compare without regard to ASCII case.
//
// Files are untrusted: the XML parser never loads a DTD, expands an external entity or touches
// the network, and a language or prefix from a caller never leads out of the folder.

#include "foundation/ordered_map.h"
#include "foundation/text.h"
#include "foundation/thread.h"

#include <atomic>

class FbxReturnStatus;

class FbxTranslationTable {
public:
    // Null when memory runs out.
    static FbxTranslationTable* Create(const char* language);
    static void Destroy(FbxTranslationTable* table);
    // A table for the language filled from the file; null (nothing kept) when it cannot be
    // read or parsed.
    static FbxTranslationTable* CreateFromXliff(const char* language, const char* path);
    // Adds the file's entries for this table's language. False for a null table, a missing
    // file or a file that cannot be parsed (or an entry that could not be stored).
    static bool LoadXliff(FbxTranslationTable* table, const char* path);
    // Writes every entry in key order. False for a null table, an empty path or a failed write,
    // and (nothing written, the reason in status) for a text that is no UTF-8 or holds a
    // character XML 1.0 cannot carry (a control byte): it could not come back as it was.
    static bool SaveXliff(const FbxTranslationTable* table, const char* path, FbxReturnStatus* status = nullptr);

    // The entry's target when the identifier is non-empty and has an entry; else the default
    // when given; else the identifier itself ("" for null).
    const char* Translate(const char* identifier, const char* defaultText = nullptr) const;
    bool Has(const char* identifier) const;
    const char* Language() const { return language_.CStr(); }

    // False when the target is null or a text cannot be pooled. Null identifier and source read
    // as "". The key is the identifier, else the source; with both empty nothing is added (true).
    // A later entry replaces an earlier one of the same key.
    bool AddEntry(const char* identifier, const char* source, const char* target);
    int EntryCount() const { return entries_.GetCount(); }
    // The entry at the index in key order; false outside 0 .. count - 1. Out pointers may be
    // null; the texts stay valid as long as the table.
    bool EntryAt(int index, const char** identifier, const char** source, const char** target) const;

private:
    struct Entry {
        const char* identifier;
        const char* source;
        const char* target;
    };
    using EntryMap = FbxOrderedMap<const char*, Entry, FbxTextOrder>;
    using StringPool = FbxOrderedSet<const char*, FbxTextOrder>;

    FbxTranslationTable() = default;
    ~FbxTranslationTable();
    FbxTranslationTable(const FbxTranslationTable&) = delete;
    FbxTranslationTable& operator=(const FbxTranslationTable&) = delete;

    // The pooled copy of text ("" for an empty or null text); null when memory runs out.
    const char* Pool(const char* text);

    FbxText language_;
    EntryMap entries_;
    StringPool pool_;
};

class FbxLocalization {
public:
    // Null when memory runs out.
    static FbxLocalization* Create();
    // Destroys every loaded table and the object.
    static void Destroy(FbxLocalization* localization);

    FbxText GetFolder() const;
    // Ignored (false) for a null or empty folder.
    bool SetFolder(const char* folder);
    FbxText GetPrefix() const;
    // Ignored (false) for a null or empty prefix, or one holding a path separator.
    bool SetPrefix(const char* prefix);
    const char* GetExtension() const { return extension_.CStr(); }

    // The folder bound (and cleaned) with "<prefix>-<language>.<extension>"; "" when the
    // language is empty or holds "/", "\" or "..", or the prefix holds a separator.
    FbxText FileNameFor(const char* language) const;

    // Lists the folder once (see the .cpp) and makes "en" current when it loads.
    void Scan();
    // Destroys the loaded tables, forgets the languages and the current table; the next query
    // scans again.
    void Reset();

    int LanguageCount();
    // The language name at the index in map order; "" outside 0 .. count - 1.
    const char* LanguageAt(int index);

    // The language's table, loaded on first use; null for an unsafe name or a file that cannot
    // be read (tried again next time).
    FbxTranslationTable* GetTable(const char* language);
    FbxTranslationTable* GetCurrentTable();
    // Makes the language's table current. False (the current table stays) when it cannot be
    // loaded.
    bool SetLanguage(const char* language);

private:
    // ASCII letters folded, whatever the locale.
    struct NoCaseOrder {
        static const char* Str(const char* s) { return s ? s : ""; }
        static const char* Str(const FbxText& t) { return t.CStr(); }
        template <class A, class B>
        int operator()(const A& a, const B& b) const
        {
            return Compare(Str(a), Str(b));
        }
        static int Compare(const char* a, const char* b);
    };
    // The file a scan found for the language is kept, so that a name listed in another case
    // than asked for still opens on a case-sensitive file system.
    struct Language {
        FbxTranslationTable* table;
        FbxText file;
    };
    using LanguageMap = FbxOrderedMap<FbxText, Language, NoCaseOrder>;

    FbxLocalization() = default;
    ~FbxLocalization();
    FbxLocalization(const FbxLocalization&) = delete;
    FbxLocalization& operator=(const FbxLocalization&) = delete;

    void ScanFolder();
    void DestroyTables();

    mutable FbxCritSectionLock lock_;
    FbxText folder_;
    FbxText prefix_;
    FbxText extension_{"xlf"};
    std::atomic<bool> scanned_{false};
    LanguageMap languages_;
    FbxTranslationTable* current_ = nullptr;
};
