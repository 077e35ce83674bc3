#include "foundation/dynamic_library.h"

#include <dlfcn.h>

FbxLibraryHandle FbxLoadLibrary(const char* path)
{
    if (!path || !path[0])
        return nullptr;
    // Local binding keeps two plug-ins exporting the same entry points apart.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FbxGetLibrarySymbol(FbxLibraryHandle library, const char* name)
{
    if (!library || !name || !name[0])
        return nullptr;
    return dlsym(library, name);
}

bool FbxFreeLibrary(FbxLibraryHandle library)
{
    if (!library)
        return false;
    return dlclose(library) == 0;
}

bool FbxIsLibraryLoaded(const char* path)
{
    if (!path || !path[0])
        return false;
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle); // drops the reference NOLOAD took
    return true;
}
