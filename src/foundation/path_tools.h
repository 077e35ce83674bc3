#pragma once
// Path functions: splitting, joining and normalising paths, the application, current and
// temporary folders, and folder trees.
//
// Paths are POSIX: a path is absolute when it starts with a separator. Paths read from files
// may use "\" as well as "/": both are read as separators everywhere, and every path this
// unit produces uses "/". Drives do not exist (GetDrive gives ""), and ':' is an ordinary
// character. Every path is UTF-8 and may have any length. Results are new texts; null inputs
// read as empty unless a function says otherwise. Nothing here raises.

#include "foundation/dyn_array.h"
#include "foundation/memory.h"
#include "foundation/text.h"

#include <cstddef>
#include <cstdint>

class FbxPathTools {
public:
    // True when the path does not start with a separator; false for null.
    static bool IsRelative(const char* path);

    // The part before the last separator; "/" for an entry of the root folder, "" when the
    // path has no separator.
    static FbxText GetFolderName(const char* path);
    // The part after the last separator (the whole path when there is none); without
    // keepExtension the text from its last '.' on is removed.
    static FbxText GetFileName(const char* path, bool keepExtension);
    // The text after the last '.' of the file name, without the dot; "" when there is none.
    static FbxText GetExtension(const char* path);
    // The path with the extension of its file name (from its last '.') replaced by
    // `extension` (given with its dot, such as ".fbm"), or with `extension` appended when the
    // file name has no '.'.
    static FbxText ChangeExtension(const char* path, const char* extension);

    // An absolute name is returned as it is. Otherwise the folder, a "/" unless it is empty
    // or already ends with a separator, and the name; an empty folder gives the name alone
    // (the result stays relative). With clean, the result goes through Clean.
    static FbxText Bind(const char* folder, const char* name, bool clean);
    // Separators unified to "/", empty and "." pieces dropped, ".." resolved against earlier
    // pieces (kept in front of a relative path that has nothing left to climb). An absolute
    // path keeps its root "/" and gives "" when it climbs above it; a relative path that
    // keeps nothing gives "".
    static FbxText Clean(const char* path);
    // A relative path is appended to the current folder (the temporary folder when the
    // current one cannot be read); the result is cleaned.
    static FbxText GetFullPath(const char* path);
    // The relative path from the folder of `base` to `target`, both made absolute first. The
    // base is read as a file path: a base folder ends with a separator to count itself.
    // Components compare byte for byte (POSIX names are case-sensitive).
    static FbxText GetRelativePath(const char* base, const char* target);
    // The file path relative to the base (read as above), cleaned.
    static FbxText GetRelativeFilePath(const char* base, const char* file);

    // Always "": POSIX paths have no drive or share prefix.
    static FbxText GetDrive(const char* path);
    // The folder name followed by "/" ("/" alone for the root); the current folder when the
    // path has no folder part.
    static FbxText GetFolderWithoutDrive(const char* path);
    // Cuts the path in place at every separator and appends to `out` a pointer to the piece
    // after each one. Returns the number of pieces minus 1 (-1 when there is no separator or
    // the array cannot grow).
    static int SplitComponents(char* path, FbxDynArray<char*>& out);

    // name + suffix when that fits in maxBytes; else the start of name (never half a UTF-8
    // character), "~", sixteen hexadecimal digits of a hash of the whole name, and suffix, in
    // maxBytes. Long names that share their start still give different results.
    static FbxText FitFileName(const char* name, const char* suffix, size_t maxBytes);

    // The running executable's folder, ending with "/".
    static FbxText GetApplicationDirectory();
    // The current folder, absolute, without a trailing separator ("/" for the root); "" when
    // it cannot be read.
    static FbxText GetCurrentDirectory();
    // Changes the process's current folder; true on success.
    static bool SetCurrentDirectory(const char* path);

    // The override when one is set, else $TMPDIR or "/tmp", ending with "/".
    static FbxText GetTempFolder();
    // Stores the override: null or "" clears it (true); a path of 260 bytes or more is
    // refused (false, the previous override stays).
    static bool SetTempFolder(const char* path);
    // Creates a new empty file with an unpredictable name (mkstemp, owner-only access) in
    // `folder` whose name starts with `prefix`, and returns its path; "" on failure. The
    // file exists when this returns, so no other process can take the name; the caller
    // removes it.
    static FbxText GetTempFileName(const char* folder, const char* prefix);
    // The variable's value; "" when it is not set or the name is null.
    static FbxText GetEnvironment(const char* name);
    // Creates a new folder with an unpredictable name (mkdtemp, owner-only access) in the
    // temporary folder whose name starts with `prefix`, and returns its path without a
    // trailing separator; "" on failure. The caller removes it.
    static FbxText CreateTempFolder(const char* prefix);
    // The running process's id.
    static int64_t GetProcessId();

    // True when the path made absolute (GetFullPath), with `extra` more bytes, is short enough
    // for the system's file calls (PATH_MAX, its NUL included).
    static bool FitsPathLimit(const char* path, size_t extra);
    // True when the cleaned path exists and is a folder.
    static bool FolderExists(const char* path);
    // False as soon as the folder holds an entry other than "." and ".."; true otherwise,
    // also when it cannot be listed.
    static bool IsFolderEmpty(const char* path);
    // Creates the folder and every missing folder above it; true when a folder of that name
    // exists afterwards. An existing file of that name gives false (it is no folder). Null or
    // "" give false. Only "/" separates the folders of the path.
    static bool CreateFolder(const char* path);
    // Removes a folder with everything in it. Symbolic links are removed, never followed.
    // Paths shorter than 2 bytes or too long for the system's calls (PATH_MAX) are refused, and
    // so is a path that names no folder (a regular file is left alone). True when the folder
    // itself was removed.
    static bool RemoveFolderTree(const char* path);
    // Removes the entry `name` of the open folder `parent` with everything in it, only when it
    // is the folder of that device and inode (no link followed): whatever else stands at the
    // name now (another folder put there, a link) stays. True when the folder was removed.
    static bool RemoveMadeFolderAt(int parent, const char* name, uint64_t device, uint64_t inode);

    // Longest temporary-folder override, in bytes, without its terminating NUL.
    static constexpr size_t kMaxTempFolderLength = 259;
};

// A caller's path as the system reads it: exactly as given ("\\" is an ordinary file-name byte
// on POSIX; only paths found inside scene files read it as a separator, through Clean). The
// pointer is null exactly when the path given was null.
class FbxSystemPath {
public:
    explicit FbxSystemPath(const char* path);
    FbxSystemPath(const FbxSystemPath&) = delete;
    FbxSystemPath& operator=(const FbxSystemPath&) = delete;
    const char* CStr() const { return path_; }

private:
    FbxText copy_;
    const char* path_;
};

// Wide-character path helpers over NUL-terminated UTF-16 texts. They work on texts of any
// length; no fixed-size buffer is involved.
struct WidePath {
    // True when c occurs in the NUL-terminated set; false for a null set.
    static bool IsCharInSet(FbxWChar c, const FbxWChar* set);
    // Number of maximal runs of characters that are not delimiters.
    static int TokenCount(const FbxWChar* text, const FbxWChar* delimiters);
    // Token `index` (0-based) in a new NUL-terminated block from FbxMemAlloc that the caller
    // frees with FbxMemFree; an empty text for an index outside 0 .. count - 1; null only
    // when memory runs out.
    static FbxWChar* Token(int index, const FbxWChar* text, const FbxWChar* delimiters);
    // The wide twin of FbxPathTools::Clean, written to out (size in characters, NUL
    // included). `out` may be the path itself. False, with out[0] = 0, when the cleaned path
    // does not fit or memory runs out; a truncated path is never produced.
    static bool Clean(FbxWChar* out, size_t size, const FbxWChar* path);
};
