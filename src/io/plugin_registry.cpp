/*
 * Keeps two arrays of format entries, one for readers and one for writers, in which an entry's
 * index is its format id. The constructor fills them with the built-in formats, and later
 * registrations, direct or from a library, go through the same Register template, which asks the
 * format's info callback for its extensions and descriptions. Lookups turn an extension,
 * description or file name into an id, and CreateReader and CreateWriter turn an id into an object
 * through the entry's callback. The arrays own the entries, but the texts inside them are
 * borrowed.
 */
#include "io/plugin_registry.h"

#include "foundation/dynamic_library.h"
#include "io/fbx_entries.h"

#include <cstring>
#include <new>

namespace {

char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A null on either side never matches, not even another null, so the searches pass over entries
// without a description.
bool EqualsNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b))
            return false;
    }
    // The loop stops at the end of the shorter text, so the texts are equal only if both ended
    // here: "fb" against "fbx" compares a terminator with 'x' and fails.
    return *a == *b;
}

// Bounds check shared by the id-based methods: the -1 of a failed search gives null here, so
// callers may pass it on untested.
template <typename Entry>
Entry* EntryAt(const FbxDynArray<Entry*>& entries, int32_t id)
{
    return (id >= 0 && id < entries.GetCount()) ? entries[id] : nullptr;
}

// Scans upward, so when several entries share an extension the one with the lowest id wins.
template <typename Entry>
int32_t FindByExtension(const FbxDynArray<Entry*>& entries, const char* text)
{
    for (int32_t i = 0; i < entries.GetCount(); ++i) {
        if (EqualsNoCase(entries[i]->extension, text))
            return i;
    }
    return -1;
}

template <typename Entry>
int32_t FindByDescription(const FbxDynArray<Entry*>& entries, const char* text)
{
    for (int32_t i = 0; i < entries.GetCount(); ++i) {
        if (EqualsNoCase(entries[i]->description, text))
            return i;
    }
    return -1;
}

// For "scene.v2.FBX" the last dot leaves "FBX", which matches an entry "fbx". The id is written
// only on success, so a caller's default survives a false result.
template <typename Entry>
bool DetectFromFileName(const FbxDynArray<Entry*>& entries, const char* fileName, int32_t& id)
{
    if (!fileName)
        return false;
    const char* dot = std::strrchr(fileName, '.');
    if (!dot)
        return false;
    int32_t found = FindByExtension(entries, dot + 1);
    if (found < 0)
        return false;
    id = found;
    return true;
}

// Places the entry: in place of an entry with the same extension when overriding, else at the
// end. Returns its index, or -1 when the array cannot grow (the entry is then freed).
template <typename Entry>
int32_t PlaceEntry(FbxDynArray<Entry*>& entries, Entry* entry, bool overrideExisting)
{
    if (overrideExisting) {
        int32_t existing = FindByExtension(entries, entry->extension);
        if (existing >= 0) {
            // The slot keeps its id but now describes the new format. The old entry is freed here,
            // so no pointer to it may be kept across an overriding registration.
            delete entries[existing];
            entries[existing] = entry;
            return existing;
        }
    }
    int32_t index = entries.Add(entry);
    // The array did not take the pointer, so it must be freed here; the caller may not touch the
    // entry after a negative result.
    if (index < 0)
        delete entry;
    return index;
}

// Makes one entry per extension that the info callback lists. The fill callback sets the fields
// that differ between readers and writers, and runs before the entry is placed because PlaceEntry
// compares its extension. On return firstId is the index of the first entry placed and count the
// number placed, or -1 and 0 when there were none.
template <typename Entry, typename Fill>
void Register(FbxDynArray<Entry*>& entries, FormatInfoFunc info, int32_t& firstId, int32_t& count,
              bool overrideExisting, bool builtIn, Fill fill)
{
    firstId = -1;
    count = 0;
    if (!info)
        return;
    auto* extensions = static_cast<const char* const*>(info(InfoExtensions, 0));
    auto* descriptions = static_cast<const char* const*>(info(InfoDescriptions, 0));
    // Taken before the loop, since the array grows inside it: every entry of this call must store
    // the same base.
    const int32_t callFirstId = entries.GetCount();
    if (!extensions || !extensions[0])
        return;
    for (int32_t i = 0; extensions[i]; ++i) {
        auto* fbxFlag = static_cast<const uint8_t*>(info(InfoFbxFlag, i));
        Entry* entry = new (std::nothrow) Entry;
        if (!entry)
            continue;
        // A description list shorter than the extension list leaves the rest without one.
        const char* description = descriptions ? descriptions[i] : nullptr;
        fill(*entry, extensions[i], description, i, callFirstId);
        int32_t index = PlaceEntry(entries, entry, overrideExisting);
        if (index < 0)
            continue;
        // These two flags are set after fill because Init clears both. A null flag pointer leaves
        // isFbx false.
        if (fbxFlag)
            entry->isFbx = *fbxFlag != 0;
        entry->isBuiltIn = builtIn;
        // With overriding, the ids need not be consecutive: replacing slot 2 and then appending at
        // 5 gives firstId 2 and count 2.
        if (firstId == -1)
            firstId = index;
        ++count;
        // Reading past the list's terminator must be avoided. With three extensions and one
        // description, index 1 reads the terminating null, the list is dropped, and index 2 gets
        // null without touching it.
        if (!descriptions || !description)
            descriptions = nullptr;
    }
}

} // namespace

// Stores the pointers without copying the texts, so they must outlive the entry.
void FbxReaderEntry::Init(const char* ext, const char* desc, ReaderCreateFunc create, IOSettingsFillFunc fill,
                          int32_t first)
{
    extension = ext;
    description = desc;
    createFunc = create;
    ioSettingsFunc = fill;
    firstId = first;
    isFbx = false;
    isBuiltIn = false;
}

void FbxWriterEntry::Init(const char* ext, const char* desc, const char* const* versionList, WriterCreateFunc create,
                          IOSettingsFillFunc fill, int32_t first)
{
    extension = ext;
    description = desc;
    versions = versionList;
    createFunc = create;
    ioSettingsFunc = fill;
    firstId = first;
    isFbx = false;
    isBuiltIn = false;
}

FbxPluginRegistry::FbxPluginRegistry()
{
    RegisterBuiltInFormats();
}

FbxPluginRegistry::~FbxPluginRegistry()
{
    Destroy();
}

// Deletes the entries first, then swaps in empty arrays so that no freed pointer stays reachable
// through an id.
void FbxPluginRegistry::Destroy()
{
    for (FbxReaderEntry* entry : readers_)
        delete entry;
    for (FbxWriterEntry* entry : writers_)
        delete entry;
    readers_ = FbxDynArray<FbxReaderEntry*>();
    writers_ = FbxDynArray<FbxWriterEntry*>();
}

void FbxPluginRegistry::RegisterReader(ReaderCreateFunc create, FormatInfoFunc info, int32_t& firstId,
                                       int32_t& count, IOSettingsFillFunc fill, bool overrideExisting)
{
    // The lambda captures by reference, which holds because Register calls it before returning and
    // does not keep it.
    Register(readers_, info, firstId, count, overrideExisting, builtIn_,
             [&](FbxReaderEntry& entry, const char* ext, const char* desc, int32_t, int32_t callFirstId) {
                 entry.Init(ext, desc, create, fill, callFirstId);
             });
}

void FbxPluginRegistry::RegisterWriter(WriterCreateFunc create, FormatInfoFunc info, int32_t& firstId,
                                       int32_t& count, IOSettingsFillFunc fill, bool overrideExisting)
{
    Register(writers_, info, firstId, count, overrideExisting, builtIn_,
             [&](FbxWriterEntry& entry, const char* ext, const char* desc, int32_t i, int32_t callFirstId) {
                 // Versions are asked for per entry, with the extension's index, unlike the
                 // extension and description lists, which are fetched once per registration.
                 auto* versions = static_cast<const char* const*>(info(InfoVersions, i));
                 entry.Init(ext, desc, versions, create, fill, callFirstId);
             });
}

void FbxPluginRegistry::RegisterReadersFromLibrary(const char* path, int32_t& firstId, int32_t& count,
                                                   bool overrideExisting)
{
    // Set before loading, so that a failed load or a missing export also reports -1 and 0.
    firstId = -1;
    count = 0;
    FbxLibraryHandle library = FbxLoadLibrary(path);
    if (!library)
        return;
    auto create = reinterpret_cast<ReaderCreateFunc>(FbxGetLibrarySymbol(library, "CreateReader"));
    auto info = reinterpret_cast<FormatInfoFunc>(FbxGetLibrarySymbol(library, "GetInfoReader"));
    if (!create || !info)
        return;
    // The entries keep the library's create function and the texts its info function returns, so
    // the library has to stay loaded as long as they exist. The null fill callback means such
    // readers add no IO options.
    RegisterReader(create, info, firstId, count, nullptr, overrideExisting);
}

void FbxPluginRegistry::RegisterWritersFromLibrary(const char* path, int32_t& firstId, int32_t& count,
                                                   bool overrideExisting)
{
    firstId = -1;
    count = 0;
    FbxLibraryHandle library = FbxLoadLibrary(path);
    if (!library)
        return;
    // The symbols are cast without a type check: the exports must have exactly the signatures of
    // WriterCreateFunc and FormatInfoFunc.
    auto create = reinterpret_cast<WriterCreateFunc>(FbxGetLibrarySymbol(library, "CreateWriter"));
    auto info = reinterpret_cast<FormatInfoFunc>(FbxGetLibrarySymbol(library, "GetInfoWriter"));
    if (!create || !info)
        return;
    RegisterWriter(create, info, firstId, count, nullptr, overrideExisting);
}

FbxReaderBase* FbxPluginRegistry::CreateReader(FbxSdkManager& manager, FbxImporter& importer, int32_t id) const
{
    const FbxReaderEntry* entry = EntryAt(readers_, id);
    if (!entry || !entry->createFunc)
        return nullptr;
    // The callback gets its index within its own registration as well as the global id. If 3
    // readers existed and a call appended two, they have ids 3 and 4 and firstId 3, so id 4 is
    // passed as local index 1.
    return entry->createFunc(manager, importer, id - entry->firstId, id);
}

FbxWriterBase* FbxPluginRegistry::CreateWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t id) const
{
    const FbxWriterEntry* entry = EntryAt(writers_, id);
    if (!entry || !entry->createFunc)
        return nullptr;
    return entry->createFunc(manager, exporter, id - entry->firstId, id);
}

// The extension is compared whole and without a dot: "fbx" can match where ".fbx" does not, unless
// an entry's own text begins with a dot.
int32_t FbxPluginRegistry::FindReaderByExtension(const char* extension) const
{
    return FindByExtension(readers_, extension);
}

int32_t FbxPluginRegistry::FindWriterByExtension(const char* extension) const
{
    return FindByExtension(writers_, extension);
}

int32_t FbxPluginRegistry::FindReaderByDescription(const char* description) const
{
    return FindByDescription(readers_, description);
}

int32_t FbxPluginRegistry::FindWriterByDescription(const char* description) const
{
    return FindByDescription(writers_, description);
}

bool FbxPluginRegistry::DetectReaderFromFileName(const char* fileName, int32_t& id) const
{
    return DetectFromFileName(readers_, fileName, id);
}

bool FbxPluginRegistry::DetectWriterFromFileName(const char* fileName, int32_t& id) const
{
    return DetectFromFileName(writers_, fileName, id);
}

// Falls back to the native reader for a null name, a name without a dot or an unknown extension.
// The result can still be -1 if the native format failed to register.
int32_t FbxPluginRegistry::ReaderIdForFileName(const char* fileName) const
{
    int32_t id = -1;
    return DetectReaderFromFileName(fileName, id) ? id : nativeReaderId_;
}

int32_t FbxPluginRegistry::WriterIdForFileName(const char* fileName) const
{
    int32_t id = -1;
    return DetectWriterFromFileName(fileName, id) ? id : nativeWriterId_;
}

bool FbxPluginRegistry::IsFbxReader(int32_t id) const
{
    const FbxReaderEntry* entry = EntryAt(readers_, id);
    return entry && entry->isFbx;
}

bool FbxPluginRegistry::IsFbxWriter(int32_t id) const
{
    const FbxWriterEntry* entry = EntryAt(writers_, id);
    return entry && entry->isFbx;
}

// True for entries made while builtIn_ was set, which is during RegisterBuiltInFormats. An invalid
// id answers false, the same as a format added later.
bool FbxPluginRegistry::IsBuiltInReader(int32_t id) const
{
    const FbxReaderEntry* entry = EntryAt(readers_, id);
    return entry && entry->isBuiltIn;
}

bool FbxPluginRegistry::IsBuiltInWriter(int32_t id) const
{
    const FbxWriterEntry* entry = EntryAt(writers_, id);
    return entry && entry->isBuiltIn;
}

// Returns the borrowed text itself, not a copy. An invalid id gives null.
const char* FbxPluginRegistry::ReaderExtension(int32_t id) const
{
    const FbxReaderEntry* entry = EntryAt(readers_, id);
    return entry ? entry->extension : nullptr;
}

const char* FbxPluginRegistry::WriterExtension(int32_t id) const
{
    const FbxWriterEntry* entry = EntryAt(writers_, id);
    return entry ? entry->extension : nullptr;
}

const char* FbxPluginRegistry::ReaderDescription(int32_t id) const
{
    const FbxReaderEntry* entry = EntryAt(readers_, id);
    return entry ? entry->description : nullptr;
}

const char* FbxPluginRegistry::WriterDescription(int32_t id) const
{
    const FbxWriterEntry* entry = EntryAt(writers_, id);
    return entry ? entry->description : nullptr;
}

// Null can mean an invalid id or a format that supplied no version list, so callers must test it
// before walking the list.
const char* const* FbxPluginRegistry::WriterVersions(int32_t id) const
{
    const FbxWriterEntry* entry = EntryAt(writers_, id);
    return entry ? entry->versions : nullptr;
}

// Runs once per entry, not per format: a format with two extensions has its callback called twice,
// with a different entry each time.
void FbxPluginRegistry::AddReaderOptions(FbxIOSettings& settings) const
{
    for (FbxReaderEntry* entry : readers_) {
        if (entry->ioSettingsFunc)
            entry->ioSettingsFunc(settings, entry);
    }
}

void FbxPluginRegistry::AddWriterOptions(FbxIOSettings& settings) const
{
    for (FbxWriterEntry* entry : writers_) {
        if (entry->ioSettingsFunc)
            entry->ioSettingsFunc(settings, entry);
    }
}

// The order of the calls fixes the built-in ids. Here first and count are reused, so first must be
// read straight after the registration it belongs to.
void FbxPluginRegistry::RegisterBuiltInFormats()
{
    nativeReaderId_ = -1;
    nativeWriterId_ = -1;
    // Register copies this flag into each entry it places, so it must be set before the first call
    // and cleared after the last, or later plug-in formats would count as built in.
    builtIn_ = true;
    int32_t first = -1;
    int32_t count = 0;

    RegisterReader(CreateFbxReader, FbxReaderInfo, first, count, AddFbxImportOptions);
    if (first >= 0)
        nativeReaderId_ = first;
    // Platform formats have no create callback: they can be found and listed by id, but
    // CreateReader returns null for them.
    for (const FbxPlatformFormat& format : FbxPlatformReaderFormats())
        RegisterReader(nullptr, format.info, first, count);

    // Registered before the FBX 6 writer, so it gets the lower id. That makes it the native writer
    // and the one found first for any extension both share.
    RegisterWriter(CreateFbx7Writer, Fbx7WriterInfo, first, count, AddFbxExportOptions);
    if (first >= 0)
        nativeWriterId_ = first;
    RegisterWriter(CreateFbx6Writer, Fbx6WriterInfo, first, count, AddFbxExportOptions);
    for (const FbxPlatformFormat& format : FbxPlatformWriterFormats())
        RegisterWriter(nullptr, format.info, first, count);
    builtIn_ = false;
}
