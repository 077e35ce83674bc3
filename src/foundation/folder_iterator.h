#pragma once
// FbxFolderIterator: walks the entries of one folder in the order the file system reports them
// ("." and ".." included). Open takes a folder, or a folder followed by a "*" pattern of the
// last component ("/plugins/*.so"); a plain folder lists every entry.

#include "foundation/text.h"

class FbxFolderIterator {
public:
    FbxFolderIterator() = default;
    FbxFolderIterator(const FbxFolderIterator&) = delete;
    FbxFolderIterator& operator=(const FbxFolderIterator&) = delete;
    ~FbxFolderIterator() { Close(); }

    // Starts a search and moves to its first entry; false (and not open) when the folder
    // cannot be read or has no matching entry; an empty or null folder text names no folder.
    bool Open(const char* folder);
    // Moves to the next matching entry; false at the end.
    bool Next();
    void Close();
    bool IsOpen() const { return open_; }

    bool IsFolder() const { return isFolder_; }
    const char* EntryName() const { return name_.CStr(); }
    // The text after the last "." of the entry name; "" when it has none (".dll" gives "dll").
    FbxText EntryExtension() const;

private:
    bool ReadEntry();

    void* dir_ = nullptr; // DIR*, kept opaque so the header pulls in no platform header
    FbxText folder_;
    FbxText pattern_;
    FbxText name_;
    bool isFolder_ = false;
    bool open_ = false;
};
