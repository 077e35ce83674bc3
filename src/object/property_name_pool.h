#pragma once
// The property-name pool: every property name and label text is stored once per process, and
// a property definition keeps a handle to the pooled copy. Two handles of equal texts are the
// same pointer, so "has exactly this name" is a pointer comparison everywhere in the property
// layer.
//
// The pool is a hash table of entries packed with their characters into large blocks (entries
// never move, so handles stay valid until the pool is destroyed). Each entry also links to the pooled ASCII-lower-case form
// of its text, which the property tables use for look-ups that ignore case. The pool only
// grows; the first manager creates it and it then stays for the life of the process, so later
// managers find their names already pooled (a pool made under other allocation handlers is
// made anew). Not thread-safe: used from one thread, like the rest of the object model.

#include <cstddef>
#include <cstdint>

struct FbxPooledNameEntry {
    const char* text = nullptr;                  // the characters, stored right after the entry
    const FbxPooledNameEntry* folded = nullptr; // entry of the lower-case form (itself when equal)
    FbxPooledNameEntry* next = nullptr;         // hash chain
    uint32_t hash = 0;
    uint32_t length = 0; // of text, kept here for the look-up's compare
};

// A name handle: a pointer to a pool entry, or null (no text). Copying copies the pointer;
// releasing sets it to null and frees nothing.
class FbxPooledName {
public:
    FbxPooledName() = default;
    explicit FbxPooledName(const FbxPooledNameEntry* entry) : entry_(entry) {}

    bool IsNull() const { return entry_ == nullptr; }
    // Null for the null handle.
    const char* CStr() const { return entry_ ? entry_->text : nullptr; }
    // The empty text for the null handle.
    const char* CStrOrEmpty() const { return entry_ ? entry_->text : ""; }
    // The handle of the lower-case form; null for the null handle.
    FbxPooledName Folded() const { return FbxPooledName(entry_ ? entry_->folded : nullptr); }
    const FbxPooledNameEntry* Entry() const { return entry_; }
    void Release() { entry_ = nullptr; }

    bool operator==(const FbxPooledName& other) const { return entry_ == other.entry_; }
    bool operator!=(const FbxPooledName& other) const { return entry_ != other.entry_; }

private:
    const FbxPooledNameEntry* entry_ = nullptr;
};

class FbxPropertyNamePool {
public:
    // Makes the process-wide pool when none exists.
    static void Create();
    // As Create, but first drops a kept pool whose blocks came from allocation handlers other
    // than the ones installed now. Only while no handle is held (no manager alive).
    static void Renew();
    // Frees every entry and the pool; nothing without a pool.
    static void Destroy();
    static bool Exists();

    // The handle of the pooled text, adding it when new; a null text is the empty text. Null
    // without a pool or when the entry cannot be allocated.
    static FbxPooledName Intern(const char* text);
    // As Intern, but null for a null text.
    static FbxPooledName InternOrNull(const char* text);
    // The handle of an already pooled text; null when the text was never pooled. Look-ups use
    // it so that names asked for and never defined do not grow the pool.
    static FbxPooledName Find(const char* text);
    // The handle of the pooled lower-case form of text when that form is pooled; null otherwise.
    static FbxPooledName FindFolded(const char* text);
    // Number of distinct texts pooled (lower-case forms included).
    static int32_t Count();
};
