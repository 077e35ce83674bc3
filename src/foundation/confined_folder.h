#pragma once
// A folder held open by descriptor, so that files written below it stay below it: neither the
// folder's own name nor any name under it is followed when it is a symbolic link. Names below
// the folder are relative, "/"-separated, made of plain parts (no "..", ".", or empty part).

#include "foundation/text.h"

#include <cstdio>

class FbxConfinedFolder {
public:
    enum class OpenResult { Opened, Link, NotFolder, Failed };

    FbxConfinedFolder() = default;
    FbxConfinedFolder(const FbxConfinedFolder&) = delete;
    FbxConfinedFolder& operator=(const FbxConfinedFolder&) = delete;
    ~FbxConfinedFolder() { Close(); }

    // Opens the folder at path (a trailing "/" is ignored). With create, a missing folder is
    // made, with the folders above it. The folders above are taken as the caller names them; the
    // last part must be a folder itself: a link (even to a folder) gives Link, a file NotFolder.
    OpenResult Open(const char* path, bool create);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Makes the missing folders of a relative folder name; false when a part is a link, a
    // file or not a plain name.
    bool MakeFolders(const char* relative);
    // True when the relative name is a regular file (not a link to one).
    bool IsFile(const char* relative) const;
    // Creates a new file, owner-only, with an unpredictable name starting with prefix, in the
    // relative folder (made when missing; "" is the folder itself), opened "w+b". relativeName
    // receives its name below the folder. Null on failure.
    FILE* CreateTempFile(const char* relativeFolder, const char* prefix, FbxText& relativeName);
    // Renames one relative name to another; an entry at the target (a file or a link, never
    // followed) is replaced.
    bool Rename(const char* fromRelative, const char* toRelative);
    bool Remove(const char* relative);

private:
    // A new descriptor of the folder holding the last part of relative (leaf receives that
    // part), or of the relative folder itself when wholeName is set; -1 when a part is no
    // plain folder.
    int OpenPath(const char* relative, bool create, bool wholeName, FbxText* leaf) const;

    int fd_ = -1;
};
