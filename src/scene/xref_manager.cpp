/*
 * Resolves file references by binding them to candidate folders and testing the disk, the
 * document's own folders first and the registered projects after them. Both ResolveUrl and
 * FindFirstMatchingFile get the document's candidates from DocumentFolders, then fall back on
 * projects_, whose order is the search order. That list holds raw pointers owned by the manager,
 * so code that drops an entry must also delete it. Private folders are ordinary projects that also
 * carry a flag and a hold on the folder, and registering the same name again clears both.
 */
#include "scene/xref_manager.h"

#include "foundation/file_system.h"
#include "foundation/folder_guard.h"
#include "foundation/folder_iterator.h"
#include "foundation/path_tools.h"
#include "object/object.h"
#include "object/property_ref.h"
#include "scene/document.h"
#include "scene/document_info.h"

#include <cctype>
#include <new>
#include <utility>

namespace {

constexpr const char* kUrlSeparator = "|";
// Must agree with the folders[5] parameter in the header: DocumentFolders receives a bare pointer
// and writes this many entries through it.
constexpr int kCandidateCount = 5;

// Folder of a file path, cleaned. A path without a folder part gives "" (the current folder)
// rather than the root.
FbxText FolderOf(const FbxText& path)
{
    if (path.IsEmpty())
        return FbxText();
    FbxText folder = FbxPathTools::GetFolderName(path.CStr());
    if (folder.IsEmpty())
        return FbxText();
    folder.AppendChar('/');
    return FbxPathTools::Clean(folder.CStr());
}

// The media folder sits beside the file and shares its base name: "shots/a.fbx" gives
// "shots/a.fbm/".
FbxText MediaFolderOf(const FbxText& path)
{
    if (path.IsEmpty())
        return FbxText();
    FbxText media = FbxPathTools::Clean(FbxPathTools::ChangeExtension(path.CStr(), ".fbm").CStr());
    media.AppendChar('/');
    return media;
}

// An empty prefix matches any text, and a text shorter than the prefix does not match. The casts
// to unsigned char are needed because tolower is undefined for negative char values other than
// EOF.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        if (!*text || std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // The loop stops at the end of the shorter text, so this is true only if both ended together:
    // "pn" against "png" compares the terminator with 'g' and fails.
    return *a == *b;
}

} // namespace

FbxXRefManager::~FbxXRefManager() { RemoveAllProjects(); }

int FbxXRefManager::UrlCount(const FbxText& urls) { return urls.TokenCount(kUrlSeparator); }

int FbxXRefManager::UrlCount(const FbxPropertyRef& property) { return UrlCount(property.GetString()); }

// An index out of range gives an empty text, which ResolveUrl then refuses, so callers need no
// range check of their own.
FbxText FbxXRefManager::UrlAt(const FbxPropertyRef& property, int index)
{
    const FbxText value = property.GetString();
    if (index < 0 || index >= value.TokenCount(kUrlSeparator))
        return FbxText();
    return FbxPathTools::Clean(value.Token(index, kUrlSeparator).CStr());
}

bool FbxXRefManager::IsRelativeUrlAt(const FbxPropertyRef& property, int index)
{
    return FbxPathTools::IsRelative(UrlAt(property, index).CStr());
}

// Folders count as existing too, so a reference to a folder can resolve. Null gives false.
bool FbxXRefManager::UrlExists(const char* url)
{
    return url && (FbxFileSystem::Exists(url) || FbxPathTools::FolderExists(url));
}

void FbxXRefManager::DocumentFolders(const FbxDocument* document, FbxText folders[kCandidateCount])
{
    // Cleared before the early return, so a document without info leaves five empty texts and
    // nothing from an earlier call.
    for (int i = 0; i < kCandidateCount; ++i)
        folders[i] = FbxText();
    const FbxDocumentInfo* info = document ? document->DocumentInfo() : nullptr;
    if (!info)
        return;
    const FbxText embedded = info->embeddedUrl.GetString();
    const FbxText documentUrl = info->documentUrl.GetString();
    const FbxText sourceUrl = info->srcDocumentUrl.GetString();
    // The slash is added only to a non-empty URL; on an empty one it would turn "no embedded
    // folder" into the root folder.
    if (!embedded.IsEmpty()) {
        folders[0] = FbxPathTools::Clean(embedded.CStr());
        folders[0].AppendChar('/');
    }
    folders[1] = FolderOf(documentUrl);
    folders[2] = MediaFolderOf(documentUrl);
    folders[3] = FolderOf(sourceUrl);
    folders[4] = MediaFolderOf(sourceUrl);
}

bool FbxXRefManager::ResolveUrl(const FbxPropertyRef& property, int index, FbxText& out) const
{
    const FbxText url = UrlAt(property, index);
    FbxObject* owner = property.GetOwner();
    const FbxDocument* document = owner ? owner->GetDocument() : nullptr;
    return ResolveUrl(url.CStr(), document, out);
}

// Tries the document's folders, then the projects. The return value tells whether an existing path
// was found; out is written either way, so it must not be read as proof of success.
bool FbxXRefManager::ResolveUrl(const char* url, const FbxDocument* document, FbxText& out) const
{
    if (!url || !*url) {
        out = "";
        return false;
    }
    FbxText folders[kCandidateCount];
    if (document)
        DocumentFolders(document, folders);
    if (FbxPathTools::IsRelative(url)) {
        if (document) {
            for (int i = 0; i < kCandidateCount; ++i) {
                // An empty entry 0 means there is no embedded folder and is skipped. The other
                // entries are tried even when empty, since "" stands for the current folder there.
                if (i == 0 && folders[0].IsEmpty())
                    continue;
                FbxText path = FbxPathTools::Bind(folders[i].CStr(), url, false);
                if (UrlExists(path.CStr())) {
                    out = path;
                    return true;
                }
            }
        }
        // Reached when no document folder has the file, or at once when there is no document.
        return ResolveInProjects(url, out);
    }
    if (UrlExists(url)) {
        out = url;
        return true;
    }
    if (document) {
        // A reference that moved: its path below one of the document's folders is looked for
        // under each project folder.
        const FbxText target = FbxPathTools::Clean(url);
        for (int i = 0; i < kCandidateCount; ++i) {
            if (i == 0 && folders[0].IsEmpty())
                continue;
            FbxText base = FbxPathTools::Clean(folders[i].CStr());
            if (!base.IsEmpty())
                base.AppendChar('/'); // the folder counts itself
            // With base "/old/show/" and target "/old/show/tex/wood.png" this gives
            // "tex/wood.png", which is then tried under each project folder.
            const FbxText relative = FbxPathTools::GetRelativePath(base.CStr(), target.CStr());
            if (ResolveInProjects(relative.CStr(), out))
                return true;
        }
    }
    // Puts the caller's URL back, because the failed ResolveInProjects calls above have
    // overwritten out.
    out = url;
    return false;
}

// Runs at most two rounds for a relative URL: "tex/wood.png" is tried in each project, then
// "wood.png" is. If both fail, out is left with the cleaned bare name.
bool FbxXRefManager::ResolveInProjects(const char* url, FbxText& out) const
{
    if (!url)
        return false;
    FbxText current = url;
    for (;;) {
        // A relative path could not be formed, or the caller passed an absolute one: projects do
        // not apply, so only the path itself is tested.
        if (!FbxPathTools::IsRelative(current.CStr())) {
            out = FbxPathTools::Clean(current.CStr());
            return UrlExists(current.CStr());
        }
        for (const XRefProject* project : projects_) {
            FbxText path = FbxPathTools::Bind(project->Url.CStr(), current.CStr(), false);
            if (UrlExists(path.CStr())) {
                out = FbxPathTools::Clean(path.CStr());
                return true;
            }
        }
        // Last chance: the bare file name in each project folder.
        FbxText name = FbxPathTools::GetFileName(current.CStr(), true);
        // Ends the loop: once current is already a bare name, another round would repeat the same
        // tests.
        if (name.IsEmpty() || name == current) {
            out = FbxPathTools::Clean(current.CStr());
            return false;
        }
        current = name;
    }
}

// The prefix may carry a folder part: folder "P" with prefix "tex/wood" looks in "P/tex" for names
// starting with "wood". Subfolders are not entered, and the order of the folder's entries decides
// which match is first.
bool FbxXRefManager::SearchFolder(const char* folder, const char* prefix, const FbxText* extension,
                                  FbxText& out) const
{
    const FbxText prefixFolder = FbxPathTools::GetFolderName(prefix);
    FbxText search = prefixFolder == prefix ? FbxText(folder) : FbxPathTools::Bind(folder, prefixFolder.CStr(), true);
    search = FbxPathTools::GetFullPath(search.CStr());
    const FbxText namePrefix = FbxPathTools::GetFileName(prefix, true);
    FbxFolderIterator entries;
    if (!entries.Open(search.CStr()))
        return false;
    // Open already stands on the first entry, so it is tested before Next is called.
    do {
        if (entries.IsFolder())
            continue;
        const char* name = entries.EntryName();
        if (!StartsWithNoCase(name, namePrefix.CStr()))
            continue;
        if (extension && !EqualsNoCase(entries.EntryExtension().CStr(), extension->CStr()))
            continue;
        out = FbxPathTools::Bind(search.CStr(), name, true);
        return true;
    } while (entries.Next());
    return false;
}

bool FbxXRefManager::FindFirstMatchingFile(const char* prefix, const char* extension, const FbxDocument* document,
                                           FbxText& out) const
{
    if (!prefix)
        return false;
    FbxText wanted;
    if (extension)
        wanted = extension[0] == '.' ? extension + 1 : extension;
    // Null and empty differ from here on: null skips the extension test in SearchFolder, while an
    // empty text accepts only files without an extension.
    const FbxText* ext = extension ? &wanted : nullptr;
    // An absolute prefix names its own folder, so neither the document nor the projects are
    // consulted.
    if (!FbxPathTools::IsRelative(prefix)) {
        const FbxText folder = FbxPathTools::GetFolderName(prefix);
        const FbxText name = FbxPathTools::GetFileName(prefix, true);
        return SearchFolder(folder.CStr(), name.CStr(), ext, out);
    }
    if (document && document->DocumentInfo()) {
        FbxText folders[kCandidateCount];
        DocumentFolders(document, folders);
        for (int i = 0; i < kCandidateCount; ++i) {
            if (i == 0 && folders[0].IsEmpty())
                continue;
            if (SearchFolder(folders[i].CStr(), prefix, ext, out))
                return true;
        }
    }
    for (const XRefProject* project : projects_) {
        if (SearchFolder(project->Url.CStr(), prefix, ext, out))
            return true;
    }
    return false;
}

// Names are compared with case. They stay unique because AddProject overwrites an existing name,
// so the first hit is the only one.
int FbxXRefManager::FindProject(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < projects_.GetCount(); ++i) {
        if (projects_[i]->Name == name)
            return i;
    }
    return -1;
}

bool FbxXRefManager::AddProject(const char* name, const char* url) { return AddProject(name, "", url); }

bool FbxXRefManager::AddProject(const char* name, const char* extension, const char* url)
{
    const FbxText cleaned = FbxPathTools::Clean(url ? url : "");
    int index = FindProject(name ? name : "");
    // Overwriting in place keeps the project's index, and with it its rank in the search order.
    if (index >= 0) {
        XRefProject* project = projects_[index];
        project->Name = name ? name : "";
        project->Extension = extension ? extension : "";
        // No longer private: the program keeps it.
        if (project->PrivateFolder)
            FbxFolderGuard::Release(project->Made);
        // Closing gives up the hold without removing the folder, which stays on disk.
        project->Made.Close();
        project->Url = cleaned;
        project->PrivateFolder = false;
        return true;
    }
    auto* project = new (std::nothrow) XRefProject{name ? name : "", extension ? extension : "", cleaned};
    if (!project)
        return false;
    // Until Add succeeds the list does not own the project, so it is deleted here on failure.
    if (projects_.Add(project) < 0) {
        delete project;
        return false;
    }
    return true;
}

// Prefers the embedded URL and falls back on entry 4, the source file's media folder. With neither
// there is nothing to register and the result is false. Documents sharing a name replace each
// other's project.
bool FbxXRefManager::AddProject(const FbxDocument* document)
{
    if (!document)
        return false;
    const FbxDocumentInfo* info = document->DocumentInfo();
    FbxText url = info ? info->embeddedUrl.GetString() : FbxText();
    if (url.IsEmpty()) {
        FbxText folders[kCandidateCount];
        DocumentFolders(document, folders);
        url = folders[4];
    }
    if (url.IsEmpty())
        return false;
    return AddProject(document->Name(), "", url.CStr());
}

bool FbxXRefManager::RemoveProject(const char* name)
{
    int index = FindProject(name);
    if (index < 0)
        return false;
    XRefProject* project = projects_[index];
    // The array stores only the pointer, so removing the slot and deleting the project are
    // separate steps.
    projects_.RemoveAt(index);
    delete project;
    return true;
}

bool FbxXRefManager::AddPrivateFolder(const char* url)
{
    FbxMadeFolder folder;
    if (!url || !*url)
        return false;
    (void)folder.Hold(FbxPathTools::Clean(url).CStr());
    return AddPrivateFolder(url, std::move(folder));
}

bool FbxXRefManager::AddPrivateFolder(FbxMadeFolder&& folder)
{
    // The path is copied into a local text first, since the folder object is given up by the call
    // below.
    const FbxText url = folder.Path();
    return AddPrivateFolder(url.CStr(), std::move(folder));
}

// AddProject must run first: it drops the hold of an earlier private folder of this name and
// clears the flag, so setting flag and hold before it would be undone.
bool FbxXRefManager::AddPrivateFolder(const char* url, FbxMadeFolder&& folder)
{
    if (!url || !*url || !AddProject(url, "", url))
        return false;
    // The lookup uses the same uncleaned text that was just registered as the name, so it finds
    // the project; the cleaned form is kept in Url and might differ.
    XRefProject* project = projects_[FindProject(url)];
    project->PrivateFolder = true;
    project->Made = std::move(folder);
    // Removed for a program that ends before it can do so itself, where the program asked for it.
    FbxFolderGuard::Watch(project->Made);
    return true;
}

// Compacts the list while walking it. For A, private P, B: A stays in slot 0, P is deleted, B
// moves to slot 1 and kept ends at 2. The project goes whatever Remove returned.
void FbxXRefManager::RemovePrivateFolders()
{
    int kept = 0;
    for (int i = 0; i < projects_.GetCount(); ++i) {
        XRefProject* project = projects_[i];
        if (!project->PrivateFolder) {
            projects_[kept++] = project;
            continue;
        }
        (void)project->Made.Remove();
        FbxFolderGuard::Release(project->Made);
        delete project;
    }
    // Slots from kept on hold pointers already moved forward or deleted, so they are dropped
    // without another delete.
    while (projects_.GetCount() > kept)
        projects_.RemoveAt(projects_.GetCount() - 1);
}

bool FbxXRefManager::RemoveAllProjects()
{
    // The projects are deleted before the array is freed, as its storage is the only place that
    // knows them.
    for (XRefProject* project : projects_)
        delete project;
    projects_.ArrayFree();
    return true;
}

// The pointer refers into the project itself: it dangles once that project is removed, and its
// text changes when AddProject overwrites the project.
const FbxText* FbxXRefManager::ProjectName(int index) const
{
    return index >= 0 && index < projects_.GetCount() ? &projects_[index]->Name : nullptr;
}

const FbxText* FbxXRefManager::ProjectUrl(const char* name) const
{
    int index = FindProject(name);
    return index >= 0 ? &projects_[index]->Url : nullptr;
}

const FbxText* FbxXRefManager::ProjectUrl(int index) const
{
    return index >= 0 && index < projects_.GetCount() ? &projects_[index]->Url : nullptr;
}
