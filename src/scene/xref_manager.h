#pragma once
// FbxXRefManager: turns the file references held in string properties (texture files, media,
// shader files) into paths that exist on disk. A value may hold several URLs separated by "|".
// Relative URLs are looked for beside the owning document, in its media folder (".fbm"), beside
// and in the media folder of its source file, in its embedded-media folder and in a list of
// named projects (folders registered under a name). One lives in every manager; processors
// make private ones. Not an object of the object model; used from one thread.

#include "foundation/dyn_array.h"
#include "foundation/made_folder.h"
#include "foundation/text.h"

class FbxDocument;
class FbxPropertyRef;

class FbxXRefManager {
public:
    static constexpr const char* TemporaryFileProject = "TemporaryFileProject";
    static constexpr const char* ConfigurationProject = "ConfigurationProject";
    static constexpr const char* LocalizationProject = "LocalizationProject";
    static constexpr const char* EmbeddedFileProject = "EmbeddedFileProject";

    FbxXRefManager() = default;
    FbxXRefManager(const FbxXRefManager&) = delete;
    FbxXRefManager& operator=(const FbxXRefManager&) = delete;
    virtual ~FbxXRefManager();

    // --- URL lists (no resolver state) ---------------------------------------------------
    static int UrlCount(const FbxPropertyRef& property);
    static int UrlCount(const FbxText& urls);
    // Token index of the value, cleaned; "" out of range.
    static FbxText UrlAt(const FbxPropertyRef& property, int index);
    static bool IsRelativeUrlAt(const FbxPropertyRef& property, int index);

    // --- Resolution ------------------------------------------------------------------------
    // URL index of the property, resolved against the document of the property's owner.
    bool ResolveUrl(const FbxPropertyRef& property, int index, FbxText& out) const;
    bool ResolveUrl(const char* url, const FbxDocument* document, FbxText& out) const;
    bool ResolveInProjects(const char* url, FbxText& out) const;
    // An existing file or folder.
    static bool UrlExists(const char* url);
    // The first file whose name starts with the prefix's file-name part (case ignored) and,
    // when an extension is given (with or without a leading "."), has that extension (case
    // ignored; "" means none). Null extension: any.
    bool FindFirstMatchingFile(const char* prefix, const char* extension, const FbxDocument* document,
                               FbxText& out) const;

    // --- Projects ----------------------------------------------------------------------------
    bool AddProject(const char* name, const char* url);
    // An existing project of that name is overwritten in place; else appended. False only
    // when memory fails (the list is then unchanged).
    bool AddProject(const char* name, const char* extension, const char* url);
    // Registers the document's embedded-media folder (or its source file's media folder)
    // under the document's name.
    bool AddProject(const FbxDocument* document);
    bool RemoveProject(const char* name);
    bool RemoveAllProjects();
    int ProjectCount() const { return projects_.GetCount(); }
    const FbxText* ProjectName(int index) const;
    const FbxText* ProjectUrl(const char* name) const;
    const FbxText* ProjectUrl(int index) const;

    // The five candidate folders of a document, in search order: embedded, document folder,
    // document media folder, source folder, source media folder. Empty texts where a URL is
    // missing.
    static void DocumentFolders(const FbxDocument* document, FbxText folders[5]);

    // --- Private folders ------------------------------------------------------------------
    // A folder the library made for its own use (media of a file read where no media folder
    // could be used), registered as a project named by its URL so that a writer embeds what it
    // holds again. False only when memory fails.
    // The folder at url as it stands now is the one held (see FbxMadeFolder).
    bool AddPrivateFolder(const char* url);
    // The same for a folder the library made, held from its making on.
    bool AddPrivateFolder(FbxMadeFolder&& folder);
    // Removes from disk every private folder still registered, with everything in it (links
    // inside are removed, never followed), and its project: for a program done with the copies
    // extracted there (the manager does it when it is destroyed). A project registered again
    // under the same name by AddProject is no longer private and stays. Only the folder held is
    // removed: whatever its path names by now (a link re-pointed, another folder put at its
    // name after it moved) stays.
    void RemovePrivateFolders();

private:
    struct XRefProject {
        FBX_HANDLER_ALLOCATED
        FbxText Name;
        FbxText Extension;
        FbxText Url;
        bool PrivateFolder = false;
        FbxMadeFolder Made; // a private folder as it was made or registered
    };

    int FindProject(const char* name) const;
    bool AddPrivateFolder(const char* url, FbxMadeFolder&& folder);
    bool SearchFolder(const char* folder, const char* prefix, const FbxText* extension, FbxText& out) const;

    FbxDynArray<XRefProject*> projects_;
};
