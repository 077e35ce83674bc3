#pragma once
// A folder held open by descriptor, so that files written below it stay below it: neither the
// folder's own name nor any name under it is followed when it is a symbolic link. Names below
// the folder are relative, "/"-separated, made of plain parts (no "..", ".", or empty part).

#include "foundation/text.h"

#include <cstdint>
#include <cstdio>

// Which file an open descriptor reads: two names of one file give the same identity.
struct FbxFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator<(const FbxFileIdentity& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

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
    // True when the relative name is a folder (not a link to one).
    bool IsFolder(const char* relative) const;
    // True when something (of any kind, a link included) stands at the relative name.
    bool Exists(const char* relative) const;
    // Opens a regular file below the folder for reading ("rb"), through no link at any part.
    // The open does not block, so a FIFO or a device is refused before anything waits on it.
    // Null otherwise; *isLink (when given) tells whether the last part is a symbolic link.
    FILE* OpenForReading(const char* relative, FbxFileIdentity* identity, bool* isLink) const;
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
    // The file-type bits of the entry (a link is not followed); 0 when nothing can be seen there.
    unsigned KindOf(const char* relative) const;

    int fd_ = -1;
};

// Opens a file that sits beside another in folder ("" is the current folder): name is one plain
// name, opened as FbxConfinedFolder::OpenForReading opens it. A name that is a symbolic link is
// followed only to a regular file below the folder. Null otherwise.
FILE* FbxOpenFileInFolder(const char* folder, const char* name, FbxFileIdentity* identity);

// The identity of the file a path reaches (links followed); false when nothing is there.
bool FbxFileIdentityOfPath(const char* path, FbxFileIdentity* identity);
