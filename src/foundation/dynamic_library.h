#pragma once
// Dynamic libraries: load a shared library by path, look up an exported symbol, free it.
// Handles are opaque; every call reports failure through its result.

using FbxLibraryHandle = void*;

// Null for a null or empty path or when the library cannot be loaded.
FbxLibraryHandle FbxLoadLibrary(const char* path);
// Null for a null handle, a null or empty name, or a symbol the library does not export.
void* FbxGetLibrarySymbol(FbxLibraryHandle library, const char* name);
// False for a null handle or when the system refuses to free it.
bool FbxFreeLibrary(FbxLibraryHandle library);
// True when the library at the path is already loaded in the process (nothing is loaded).
bool FbxIsLibraryLoaded(const char* path);
