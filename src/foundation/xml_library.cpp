/*
 * Resolves the libxml2 functions at run time, on the first FbxXml() call, and hands out one shared
 * table of them. Load runs under call_once, fills a local table and publishes it through gLoaded
 * only when every symbol is found; otherwise gLoaded stays null and gError keeps the reason. The
 * library name can be changed only until gStarted is set.
 */
#include "foundation/xml_library.h"

#include "foundation/dynamic_library.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

constexpr char kDefaultName[] = "libxml2.so.2";

const char* gLibraryName = kDefaultName;
std::once_flag gOnce;
std::atomic<bool> gStarted{false};
FbxXmlLibrary gTable;
const FbxXmlLibrary* gLoaded = nullptr;
char gError[256] = "";

void Load()
{
    // The versioned name: the unversioned one exists only where the development package is.
    FbxLibraryHandle handle = FbxLoadLibrary(gLibraryName);
    if (!handle) {
        std::snprintf(gError, sizeof gError, "Cannot load %s", gLibraryName);
        return;
    }
    // Filled locally, so that a return halfway, after the handle is freed, leaves no pointer into
    // an unloaded library in gTable.
    FbxXmlLibrary table{};
#define FBX_XML_RESOLVE(member, symbol)                                                          \
    table.member = reinterpret_cast<decltype(table.member)>(FbxGetLibrarySymbol(handle, #symbol)); \
    if (!table.member) {                                                                         \
        std::snprintf(gError, sizeof gError, "Cannot find %s in %s", #symbol, gLibraryName);    \
        FbxFreeLibrary(handle);                                                                  \
        return;                                                                                  \
    }
    FBX_XML_FUNCTIONS(FBX_XML_RESOLVE)
#undef FBX_XML_RESOLVE
    if (!*table.FreeSlot) {
        std::snprintf(gError, sizeof gError, "Cannot find xmlFree in %s", gLibraryName);
        FbxFreeLibrary(handle);
        return;
    }
    // Kept loaded for the life of the process: documents and strings may outlive any user.
    gTable = table;
    gLoaded = &gTable;
}

} // namespace

const FbxXmlLibrary* FbxXml()
{
    // Set before the load, so a rename is refused from the first call on, even when that load
    // fails; a failed load is not tried again.
    gStarted.store(true, std::memory_order_relaxed);
    std::call_once(gOnce, Load);
    return gLoaded;
}

const char* FbxXmlLoadError() { return gError; }

bool FbxXmlSetLibraryNameForTesting(const char* name)
{
    if (!name || gStarted.load(std::memory_order_relaxed))
        return false;
    gLibraryName = name;
    return true;
}
