#pragma once
// Which files a writer may copy into the file it writes. A file is embedded only when it lies
// inside a folder the written document owns: its own folders, the folder of the file being
// written and its ".fbm"/".fbd" folders, and the manager's registered projects. Names stored in
// a loaded file could otherwise pull any file of the machine into the written one.

#include "foundation/byte_buffer.h"
#include "foundation/dyn_array.h"
#include "foundation/text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class FbxContainer;
class FbxDocument;
class FbxFieldStream;
class FbxFileTexture;
class FbxMediaClip;
class FbxObject;
class FbxReturnStatus;

namespace fbxembed {

enum : int32_t { kFound = 0, kMissing = 1, kOutside = 2 };

// The canonical form of an existing path (links resolved), or empty when it cannot be had.
std::filesystem::path CanonicalPath(const char* path);
// True when the file lies below the folder (both canonical).
bool IsInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder);
bool IsRegularFile(const char* path);
// The absolute folders files may be embedded from (stream: the one being written, or null).
void MediaRootFolders(FbxFieldStream* stream, const FbxDocument* document, std::vector<FbxText>& roots);
// kFound with the file's full path in path; else kOutside (path: the first existing candidate)
// or kMissing (path: fileName). The absolute name is tried first, then the relative one in each
// allowed folder, never against the process's current folder.
int32_t FindEmbeddableFile(FbxFieldStream* stream, const FbxDocument* document, const FbxText& fileName,
                           const FbxText& relativeName, FbxText& path);

// After an extraction of the current "Content" field into fileName (extracted: what it
// answered): true when the clip's bytes are in a file the read wrote. Else the values left in
// the field stay with the clip, for a writer to embed again (true when there were any): no
// folder could take them.
bool KeepUnwrittenContent(FbxFieldStream& stream, FbxMediaClip& clip, bool extracted, bool written,
                          const FbxText& fileName);
// After an extraction of the current field that wrote nothing: its values, for a writer to
// embed again, when the extraction took none of them (a tail alone is no file). False, bytes
// empty, when there are none, some were taken, or memory fails; lost (when given) then says
// whether the field had bytes that are now nowhere.
bool KeepFieldBytes(FbxFieldStream& stream, FbxByteBuffer& bytes, bool* lost = nullptr);
// True when an extraction refuses the stored name outright: its last part is empty, "." or
// "..", so no file could ever take its bytes.
bool GivesNoFileName(const FbxText& fileName);
// Reads a container's template: from the bytes the container keeps (no folder could take them)
// or from the file extracted at templatePath, which a writer then embeds again; extended gets
// the names of the templates it extends.
void ParseContainerTemplate(FbxContainer& container, const FbxText& templatePath, bool inMemory,
                            FbxDynArray<FbxText*>& extended);
// Extracts the current field into name (and relative) below folder: true when a file holds its
// bytes. Else the bytes no folder could take are kept, as KeepFieldBytes keeps them.
bool ExtractOrKeepField(FbxFieldStream& stream, FbxText& name, FbxText& relative, const char* folder,
                        FbxByteBuffer& kept);

// After an extraction into name and relative (as they left it) that wrote the clip's bytes
// into the stream's private folder: the clip keeps that copy as its private one, and name and
// relative go back to the names the file gave (given, givenRelative): the folder is gone once
// the manager is, and its path says nothing of the scene.
void KeepNamesOfPrivateCopy(FbxFieldStream& stream, FbxMediaClip& clip, FbxText& name, FbxText& relative,
                            const FbxText& given, const FbxText& givenRelative);
// True when the library holds the clip's only copy: bytes kept in memory, or a private copy
// still on disk. A writer whose format carries bytes embeds them whatever the embedding option
// says; one that cannot names the clip in its status (NoteNamedOnly).
bool HoldsOnlyCopy(const FbxMediaClip& clip);
// Appends "prefix: name" (", name" after the first) to a successful status.
void NoteNamedOnly(FbxReturnStatus& status, const FbxText& name);

// Keeps the names of a clip and of its first file texture (or of a texture alone) while a
// writer stores the names it measured for its file in them; puts them back when it ends, so
// the caller's scene is as it was (the texture's without passing them on to its video).
class WrittenNamesGuard {
public:
    explicit WrittenNamesGuard(FbxMediaClip* clip);
    explicit WrittenNamesGuard(FbxFileTexture* texture);
    ~WrittenNamesGuard();
    WrittenNamesGuard(const WrittenNamesGuard&) = delete;
    WrittenNamesGuard& operator=(const WrittenNamesGuard&) = delete;

private:
    void KeepTexture(FbxFileTexture* texture);

    FbxMediaClip* clip_ = nullptr;
    FbxText path_;
    FbxText relative_;
    FbxFileTexture* texture_ = nullptr;
    FbxText textureFile_;
    FbxText textureRelative_;
};

// After a read settled a clip's names: without bytes of its own (carried false) the clip only
// names its file, which a write keeps as a name.
void SettleReadClip(FbxMediaClip& clip, bool carried);
// At the end of a read: the file names of every texture, light, binding table and camera
// background of the document (and of the documents inside it) as read, named only unless
// MarkNamesCarried said otherwise; the videos and media records a writer makes for them then
// read nothing from those names. Clips the read did not settle become named only; with
// madeByRead given, only those of them it answers true for (a program's own clips in the scene
// read into are not the file's).
void MarkNamesAsRead(FbxDocument* document, const std::function<bool(const FbxObject*)>* madeByRead = nullptr);
// The object's file names as it gives them now only name their files, whatever was found
// before (a clip's too).
void MarkNamesOnly(FbxObject* object);
// The object's file names lead to bytes the file carried (textures, lights, binding tables,
// a camera's background; nothing for other objects: a clip renamed to such a file no longer
// gives the name it was marked with).
void MarkNamesCarried(FbxObject* object);

} // namespace fbxembed
