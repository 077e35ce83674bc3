#pragma once
// A helper process that removes the folders a program made for its own use once the program has
// ended, however it ended (stopped by a signal, crashed, killed), unless the program removed them
// itself first. Only a program that enables it gets one (the tool does); a library host removes
// its folders itself (the manager does when it is destroyed).
//
// The helper is started with the first folder watched, so a run that watches none pays nothing.
// It is the program's own executable started afresh (spawned, not forked; it serves from before
// the program's own start-up, so no main function runs), so it holds none of the program's
// memory however large that grows, and nothing of the program's but one socket:
// when that socket ends (the program is gone), it removes every folder still watched, with
// everything in it, and exits. It runs in a process group of its own and ignores the stop
// signals, so that it outlives the program it serves. Each folder is handed over as it was made
// (the folder it was made in, open, and its device and inode): the helper removes that folder,
// never what a path names by then.

class FbxMadeFolder;

namespace FbxFolderGuard {

// From now on, watched folders are handed to the helper. Once per process, before any folder is
// watched; single-threaded like the rest of the library.
void Enable();
// The folder is removed by the helper once the program has ended, until it is released.
// Nothing happens when the guard is not enabled or no helper can be started.
void Watch(const FbxMadeFolder& folder);
// The folder is the program's business again (it removed it, or keeps it).
void Release(const FbxMadeFolder& folder);

} // namespace FbxFolderGuard
