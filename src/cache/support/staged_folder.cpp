/*
 * Makes a temporary folder, renames its files into the output folder and deletes what remains. The
 * order is Make, writing files under Path, then Commit; RemoveAll runs from the destructor and at
 * the start of Make. An empty path_ means that there is no folder, and Commit leaves path_ set so
 * that the emptied folder is still removed.
 */
#include "cache/support/staged_folder.h"

#include "foundation/dyn_array.h"
#include "foundation/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

StagedFolder::~StagedFolder()
{
    RemoveAll();
}

bool StagedFolder::Make(const char* outputFolder)
{
    RemoveAll();
    output_ = outputFolder && outputFolder[0] ? outputFolder : ".";
    if (output_.CharAt(int(output_.Length()) - 1) != '/')
        output_.AppendChar('/');
    FbxText pattern = output_ + ".staged-XXXXXX";
    char* buffer = static_cast<char*>(FbxMemAlloc(pattern.Length() + 1));
    if (!buffer)
        return false;
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy.
    std::memcpy(buffer, pattern.CStr(), pattern.Length() + 1);
    const bool made = mkdtemp(buffer) != nullptr;
    if (made) {
        path_ = buffer;
        path_.AppendChar('/');
    }
    FbxMemFree(buffer);
    return made;
}

bool StagedFolder::Commit()
{
    if (path_.IsEmpty())
        return false;
    // Listed first: the folder is not changed while it is read.
    FbxDynArray<FbxText> names;
    DIR* dir = opendir(path_.CStr());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(dir))
        if (!IsDotEntry(entry->d_name) && names.Add(FbxText(entry->d_name)) < 0)
            ok = false;
    closedir(dir);
    if (!ok)
        return false;
    for (const FbxText& name : names) {
        const FbxText from = path_ + name;
        const FbxText to = output_ + name;
        struct stat replaced {};
        // The mode is set before the rename, so the file never appears under its final name with
        // other bits: replacing a 0640 file gives 0640. lstat does not follow a symbolic link, so
        // a link's target lends no mode.
        if (lstat(to.CStr(), &replaced) == 0 && S_ISREG(replaced.st_mode))
            (void)chmod(from.CStr(), replaced.st_mode & 07777);
        // A failed rename does not stop the loop, and files already moved stay moved.
        if (std::rename(from.CStr(), to.CStr()) != 0)
            ok = false;
    }
    return ok;
}

void StagedFolder::RemoveAll()
{
    if (path_.IsEmpty())
        return;
    if (DIR* dir = opendir(path_.CStr())) {
        // unlink removes no subfolder; with one inside, rmdir fails and the folder stays on disk.
        while (dirent* entry = readdir(dir))
            if (!IsDotEntry(entry->d_name))
                (void)unlink((path_ + entry->d_name).CStr());
        closedir(dir);
    }
    (void)rmdir(path_.CStr());
    path_.Clear();
}
