/*
 * Walks a folder with opendir and readdir and lets through the names that fit a pattern. Open
 * splits its text at the last "/" and reads up to the first match, so an iterator that opened
 * already has a current entry. Next continues through the same ReadEntry, which fills in the name
 * and folder flag. Open closes any earlier search first, so one object can serve several.
 */
#include "foundation/folder_iterator.h"

#include "foundation/path_tools.h"

#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

constexpr size_t kMaxExtensionBytes = 1024;

// "*.*" stands for every entry, with or without a dot, as in the search convention callers
// bring from other platforms.
bool Matches(const FbxText& pattern, const char* name)
{
    const char* p = pattern.CStr();
    if (!p[0] || std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0)
        return true;
    // FNM_PERIOD keeps a wildcard from matching a leading dot: "*.so" passes "a.so" but not
    // ".a.so".
    return fnmatch(p, name, FNM_PERIOD) == 0;
}

} // namespace

bool FbxFolderIterator::Open(const char* folder)
{
    Close();
    // An empty text names no folder (it would otherwise become the root's "/*.*").
    if (!folder || !folder[0])
        return false;
    // The caller's folder as given: only "/" separates (see FbxSystemPath).
    FbxText search(folder);
    if (!std::strchr(folder, '*')) {
        if (search.IsEmpty() || search.CharAt(int(search.Length()) - 1) != '/')
            search.AppendChar('/');
        search.AppendCString("*.*");
    }
    if (search.IsEmpty())
        return false;
    const char* text = search.CStr();
    const char* slash = std::strrchr(text, '/');
    if (slash) {
        folder_ = slash == text ? FbxText("/") : FbxText(text, static_cast<size_t>(slash - text));
        pattern_ = slash + 1;
    } else {
        folder_ = ".";
        pattern_ = text;
    }
    DIR* dir = opendir(folder_.CStr());
    if (!dir)
        return false;
    dir_ = dir;
    open_ = true;
    if (!ReadEntry()) {
        Close();
        return false;
    }
    return true;
}

bool FbxFolderIterator::Next()
{
    return open_ && ReadEntry();
}

bool FbxFolderIterator::ReadEntry()
{
    DIR* dir = static_cast<DIR*>(dir_);
    while (dirent* entry = readdir(dir)) {
        if (!Matches(pattern_, entry->d_name))
            continue;
        name_ = entry->d_name;
        if (entry->d_type == DT_DIR) {
            isFolder_ = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // The entry type does not settle it here. stat follows links, so a link to a folder
            // counts as a folder and a dangling link does not.
            struct stat info {};
            FbxText full = FbxPathTools::Bind(folder_.CStr(), entry->d_name, false);
            isFolder_ = stat(full.CStr(), &info) == 0 && S_ISDIR(info.st_mode);
        } else {
            isFolder_ = false;
        }
        return true;
    }
    return false;
}

void FbxFolderIterator::Close()
{
    if (dir_)
        closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
    open_ = false;
    isFolder_ = false;
    name_.Clear();
}

FbxText FbxFolderIterator::EntryExtension() const
{
    const char* name = name_.CStr();
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return FbxText();
    size_t length = std::strlen(dot + 1);
    return FbxText(dot + 1, length < kMaxExtensionBytes ? length : kMaxExtensionBytes);
}
