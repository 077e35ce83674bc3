#pragma once
// StagedFolder: a private folder made inside an output folder, where a conversion writes its
// files under their final names. Commit moves them over the output folder's files only once
// the whole conversion succeeded, so a refused conversion leaves every output file as it was.
// Whatever is left (a failure, no commit) is removed with the folder when the object goes.

#include "foundation/text.h"

class StagedFolder {
public:
    StagedFolder() = default;
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;
    ~StagedFolder();

    // Makes the folder (owner-only, unpredictable name) inside `outputFolder`, so that a move
    // into it is a rename on one file system. False when it cannot be made.
    [[nodiscard]] bool Make(const char* outputFolder);
    // The staged folder with a trailing "/"; "" before Make.
    const FbxText& Path() const { return path_; }
    // Renames every staged file into the output folder, replacing a file of the same name there
    // (the replaced file's permission bits carry over). False when any rename fails.
    [[nodiscard]] bool Commit();

private:
    void RemoveAll();

    FbxText output_;
    FbxText path_;
};
