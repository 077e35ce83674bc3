#pragma once
// What one pass over a "Takes" section keeps between its takes: the take files opened so far
// and the scene's animation stacks by name.
//
// A take file is a plain name beside the read file, opened only when it is a regular file there
// (FbxOpenFileInFolder: never blocking on a FIFO or a device, a link followed only to a file in
// that folder). It serves the first take of the pass that names it: a later take naming the
// same file, under any name, reads its own block. Each file is thus read once per pass, and a
// few bytes of take list cannot make one large file count many times over. The file being read
// counts as had from the start: a take naming it reads its own block.

#include "foundation/confined_folder.h"

#include <set>
#include <string>
#include <unordered_map>

class FbxAnimStack;
class FbxFieldStream;
class FbxScene;

class FbxTakeFiles {
public:
    // Opens the take file name beside the file main reads, on side (strict: the format test of
    // FbxFieldStream::OpenFile). False when it is no plain name, no regular file there, or a file
    // an earlier take of the pass had; side's status then says it cannot be opened.
    [[nodiscard]] bool Open(FbxFieldStream& side, const FbxFieldStream& main, const char* name, bool strict);
    // Counts the file as had without reading it (a take of the pass that is not read).
    void Claim(const FbxFieldStream& main, const char* name);

private:
    // Counts main's own file as had, once.
    void ClaimMain(const FbxFieldStream& main);

    std::set<FbxFileIdentity> had_;
    bool mainClaimed_ = false;
};

// The first animation stack of each name among the scene's sources, as a walk of the sources
// finds it; a stack made during the pass joins when its name has none yet.
class FbxTakeStacks {
public:
    explicit FbxTakeStacks(FbxScene* scene);
    FbxAnimStack* Find(const char* name) const;
    void Add(FbxAnimStack* stack);

private:
    std::unordered_map<std::string, FbxAnimStack*> byName_;
};
