#pragma once
// A folder this process made for its own use, held by what was made rather than by its path: the
// folder it was made in stays open from the making on, with the new folder's name, device and
// inode. Removal goes through that open folder and only takes the folder made: a link on the
// path pointed elsewhere since, the folder moved away, or another put at its name, changes
// nothing of anyone else's.

#include "foundation/text.h"

#include <cstdint>

class FbxMadeFolder {
public:
    FbxMadeFolder() = default;
    ~FbxMadeFolder() { Close(); }
    FbxMadeFolder(const FbxMadeFolder&) = delete;
    FbxMadeFolder& operator=(const FbxMadeFolder&) = delete;
    FbxMadeFolder(FbxMadeFolder&& other) noexcept;
    FbxMadeFolder& operator=(FbxMadeFolder&& other) noexcept;

    // Makes a new folder (owner-only access) with an unpredictable name starting with prefix in
    // the temporary folder, and holds it; false when none could be made.
    bool MakeTemporary(const char* prefix);
    // Holds the folder that stands at path now (an existing folder, not a link); false when
    // there is none.
    bool Hold(const char* path);
    // Removes the folder with everything in it, when the entry at its name in the folder it was
    // made in is still the folder made. True when it was removed.
    bool Remove();
    // Lets go of the folder without removing it.
    void Close();

    bool IsHeld() const { return parent_ >= 0; }
    // The path it was made under, without a trailing separator.
    const FbxText& Path() const { return path_; }
    // The open folder it was made in, its name there, its device and inode.
    int Parent() const { return parent_; }
    const FbxText& Name() const { return name_; }
    uint64_t Device() const { return device_; }
    uint64_t Inode() const { return inode_; }

private:
    int parent_ = -1;
    FbxText path_;
    FbxText name_;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};
