#pragma once
// FbxProcessorShaderDependency: gathers the shader files that binding tables name (their
// "DescAbsoluteURL"), with every file they pull in through "#include", into one working folder;
// rewrites the includes of the copies to name the other copies and the binding table's URL list
// to name the copies.
//
// The working folder is a private one made with mkdtemp under the temporary folder (unless
// the caller set "RootProcessPath"); cleaning up removes that folder, or, in a folder the
// caller gave, only the copies this processor made. Shader files of any size are read whole.

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/text.h"
#include "object/property_ref.h"
#include "scene/processor.h"
#include "scene/xref_manager.h"

class FbxProcessorShaderDependency : public FbxProcessor {
    FBX_OBJECT_DECLARE(FbxProcessorShaderDependency, FbxProcessor)
public:
    // One include directive: its text (from "#" to the closing delimiter) and the file it names.
    struct Dependency {
        FbxText directive;
        FbxText resolvedPath;
        FbxText spare;
    };
    using DependencyList = FbxDynArray<Dependency*>;

    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

    // A binding table: copies its shader files and their includes and rewrites its URL list;
    // false (the list untouched) when the list is empty or any file could not be copied. Any
    // other object: true, nothing done.
    bool ProcessObject(FbxObject* object) override;
    // Copies the file (once per pass) and, recursively, the files it includes.
    bool CopyShaderFile(const char* path);
    // Appends the file's include directives with the files they resolve to (through the
    // resolver's projects); false when the file cannot be read or an include is not found.
    virtual bool ScanIncludes(const char* path, DependencyList& dependencies, const FbxXRefManager& resolver);
    // Writes the source to the copy with each dependency's directive replaced by an include of
    // its copy, relative to the working folder.
    virtual bool RewriteIncludes(const char* source, const char* copy, const DependencyList& dependencies);
    // Removes what the processor made (see above) and empties "RootProcessPath".
    void Cleanup();

    // Copy of a processed file, null when it has none.
    const FbxText* CopyOf(const char* path) const;

    FbxPropertyT<FbxText> RootProcessPath;
    FbxPropertyT<bool> CleanupOnDestroy;
    FbxPropertyT<FbxText> AdditionalIncludePaths;

protected:
    FbxProcessorShaderDependency(FbxSdkManager* manager, const char* name) : FbxProcessor(manager, name) {}
    ~FbxProcessorShaderDependency() override { ClearCopies(); }

private:
    bool CopyShaderFile(const char* path, int depth);
    void ClearCopies();
    // Reads the whole file; false when it cannot be read.
    static bool ReadWhole(const char* path, FbxDynArray<char>& bytes);

    FbxTextKeyMap<FbxText> copies_;  // source path -> copy path (this pass)
    FbxDynArray<FbxText*> copyOrder_; // source paths in the order they were copied (this pass)
    FbxDynArray<FbxText*> madeFiles_; // every copy made, for the clean-up
    FbxText madeFolder_;              // the private working folder, when this processor made it
    FbxXRefManager resolver_;
};
