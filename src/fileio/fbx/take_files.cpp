/*
 * Keeps account of the files used during one pass over takes, and finds animation stacks by name.
 * Opening and claiming both register the main file first, then turn a plain name into a file
 * identity and enter it in one shared set. A file is handed on for reading only if its identity
 * was new there.
 */
#include "fileio/fbx/take_files.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/path_tools.h"
#include "object/object_filter.h"
#include "scene/animation/anim_stack.h"
#include "scene/scene.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsPlainName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

} // namespace

void FbxTakeFiles::ClaimMain(const FbxFieldStream& main)
{
    if (mainClaimed_)
        return;
    // Set before the lookup, so a main file whose identity cannot be found is not tried again.
    mainClaimed_ = true;
    FbxFileIdentity identity;
    if (FbxFileIdentityOfPath(main.FullPath(), &identity))
        had_.insert(identity);
}

bool FbxTakeFiles::Open(FbxFieldStream& side, const FbxFieldStream& main, const char* name, bool strict)
{
    ClaimMain(main);
    FbxFileIdentity identity;
    FILE* file = IsPlainName(name) ? FbxOpenFileInFolder(main.Folder(), name, &identity) : nullptr;
    // Identities are compared, not names, so two names leading to one file count as a repeat.
    if (file && !had_.insert(identity).second) {
        std::fclose(file);
        file = nullptr;
    }
    // The path is bound even without a file, because the stream is still called with null to
    // record the failure.
    const FbxText path = FbxPathTools::Bind(main.Folder(), name ? name : "", false);
    return side.OpenRuntimeFile(file, path.CStr(), strict, false, true, nullptr);
}

void FbxTakeFiles::Claim(const FbxFieldStream& main, const char* name)
{
    ClaimMain(main);
    FbxFileIdentity identity;
    if (FILE* file = IsPlainName(name) ? FbxOpenFileInFolder(main.Folder(), name, &identity) : nullptr) {
        had_.insert(identity);
        std::fclose(file);
    }
}

FbxTakeStacks::FbxTakeStacks(FbxScene* scene)
{
    if (!scene)
        return;
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxAnimStack::ClassId);
    for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i)
        Add(static_cast<FbxAnimStack*>(scene->RootProperty().SourceObjectAt(filter, i)));
}

FbxAnimStack* FbxTakeStacks::Find(const char* name) const
{
    const auto it = byName_.find(name ? name : "");
    return it == byName_.end() ? nullptr : it->second;
}

void FbxTakeStacks::Add(FbxAnimStack* stack)
{
    // emplace leaves an existing entry alone, which keeps the first stack of a name.
    if (stack)
        (void)byName_.emplace(stack->Name(), stack);
}
