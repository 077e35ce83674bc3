/*
 * Copies the shader files named by a binding table, with the files they include, into one folder
 * and points the table at the copies. ProcessObject picks or creates the folder, CopyShaderFile
 * recurses through the includes, and RewriteIncludes makes each copy refer to the other copies.
 * The map from source to copy is reset for each table, while the list of files written lasts until
 * Cleanup, so that covers several tables. Rewriting looks targets up in that map, so a file's
 * includes are copied first.
 */
#include "scene/processor_shader_dependency.h"

#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "scene/property_table_builder.h"
#include "scene/shading/binding_table.h"

#include <cstdio>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxProcessorShaderDependency);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// The values index both kRows and the references built from it, so the two orders must stay the
// same.
enum Row : int32_t { RootRow, CleanupRow, IncludesRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"RootProcessPath", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"CleanupOnDestroy", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"AdditionalIncludePaths", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
};

constexpr char kInclude[] = "#include";
// Leaves out the terminating zero, giving 8: the search runs over raw file bytes.
constexpr size_t kIncludeLength = sizeof(kInclude) - 1;
constexpr int kMaxNumberedNames = 9997;
// Include chains come from files: their nesting is bounded.
constexpr int kMaxIncludeDepth = 256;

// The number goes in front of the extension: for the extension hlsl and n = 2 the suffix passed on
// is 2.hlsl, so the copy keeps its file type.
FbxText NumberedName(const FbxText& name, int n)
{
    const FbxText extension = FbxPathTools::GetExtension(name.CStr());
    FbxText suffix;
    suffix.AppendInt(n);
    if (!extension.IsEmpty()) {
        suffix.AppendChar('.');
        suffix.Append(extension);
    }
    return FbxPathTools::ChangeExtension(name.CStr(), suffix.CStr());
}

void FreeDependencies(FbxProcessorShaderDependency::DependencyList& list)
{
    for (auto* dependency : list)
        FbxDelete(dependency);
    list.ArrayFree();
}

// Works on a byte range without a terminating zero; the bound keeps each comparison inside it.
const char* Find(const char* from, const char* end, const char* what, size_t length)
{
    for (const char* p = from; p + length <= end; ++p) {
        if (std::memcmp(p, what, length) == 0)
            return p;
    }
    return nullptr;
}

// Every occurrence of what, searched from the start and again just after each replacement.
bool ReplaceAll(FbxDynArray<char>& text, const FbxText& what, const FbxText& with)
{
    // Built apart from the input, so a failed append leaves text as it was. Inserted text is not
    // searched again: replacing X by YX in aXbX gives aYXbYX. The searched text must not be empty,
    // or the position would never advance.
    FbxDynArray<char> out;
    const char* begin = text.GetData();
    const char* end = begin + text.GetCount();
    const char* p = begin;
    while (begin) {
        const char* found = Find(p, end, what.CStr(), what.Length());
        const char* stop = found ? found : end;
        if (!out.Append(p, int(stop - p)))
            return false;
        if (!found)
            break;
        if (!out.Append(with.CStr(), int(with.Length())))
            return false;
        p = found + what.Length();
    }
    text = static_cast<FbxDynArray<char>&&>(out);
    return true;
}

} // namespace

void FbxProcessorShaderDependency::ConstructProperties(bool forTemplate)
{
    FbxProcessor::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    RootProcessPath = FbxPropertyT<FbxText>(refs[RootRow]);
    CleanupOnDestroy = FbxPropertyT<bool>(refs[CleanupRow]);
    AdditionalIncludePaths = FbxPropertyT<FbxText>(refs[IncludesRow]);
}

void FbxProcessorShaderDependency::Destruct(bool recursive)
{
    // Has to run before the list of written files is freed, since Cleanup uses it to find what to
    // delete. The property's default is on.
    if (CleanupOnDestroy.Get())
        Cleanup();
    ClearCopies();
    for (FbxText* made : madeFiles_)
        FbxDelete(made);
    madeFiles_.ArrayFree();
    FbxProcessor::Destruct(recursive);
}

// Forgets the pairs only: the files on disk and the list used to delete them are untouched.
void FbxProcessorShaderDependency::ClearCopies()
{
    copies_.Clear();
    for (FbxText* path : copyOrder_)
        FbxDelete(path);
    copyOrder_.ArrayFree();
}

const FbxText* FbxProcessorShaderDependency::CopyOf(const char* path) const
{
    const auto* node = path ? copies_.Find(FbxText(path)) : nullptr;
    // The result points into the map, so it must not be kept across ClearCopies.
    return node ? &node->pair.value : nullptr;
}

void FbxProcessorShaderDependency::Cleanup()
{
    const FbxText root = RootProcessPath.Get();
    if (root.IsEmpty())
        return;
    // The whole tree is removed only if the root is still the temporary folder made here; both
    // sides are cleaned, as the property carries a trailing slash.
    if (!madeFolder_.IsEmpty() && FbxPathTools::Clean(root.CStr()) == madeFolder_) {
        FbxPathTools::RemoveFolderTree(madeFolder_.CStr());
    } else {
        // A folder the caller chose: only our copies go.
        for (FbxText* made : madeFiles_)
            FbxFileSystem::Remove(made->CStr());
    }
    for (FbxText* made : madeFiles_)
        FbxDelete(made);
    madeFiles_.ArrayFree();
    madeFolder_ = FbxText();
    // With the root empty again, the next binding table gets a fresh temporary folder.
    RootProcessPath.Set(FbxText());
}

bool FbxProcessorShaderDependency::ProcessObject(FbxObject* object)
{
    // Other kinds of object are no error, so a mixed collection can be processed.
    if (!object || !object->Is<FbxBindingTable>())
        return true;
    if (RootProcessPath.Get().IsEmpty()) {
        // Object 12 in process 345 gives fbx.shader.temp.12.345. as prefix, which keeps processors
        // and processes apart.
        FbxText prefix("fbx.shader.temp.");
        prefix.AppendInt(static_cast<int32_t>(GetUniqueId() & 0xFFFFFFFF));
        prefix.AppendChar('.');
        prefix.AppendInt64(FbxPathTools::GetProcessId());
        prefix.AppendChar('.');
        const FbxText folder = FbxPathTools::CreateTempFolder(prefix.CStr());
        if (folder.IsEmpty())
            return false;
        madeFolder_ = FbxPathTools::Clean(folder.CStr());
        FbxText root = folder;
        root.AppendChar('/');
        RootProcessPath.Set(root);
    }
    const FbxText root = RootProcessPath.Get();
    if (root.IsEmpty())
        return false;
    const FbxText folder = FbxPathTools::GetFolderName(root.CStr());
    if (!folder.IsEmpty() && !FbxPathTools::CreateFolder(folder.CStr()))
        return false;

    ClearCopies();
    resolver_.RemoveAllProjects();

    const FbxPropertyRef urls = static_cast<FbxBindingTable*>(object)->DescAbsoluteURL;
    if (urls.GetString().IsEmpty())
        return false;
    const int count = FbxXRefManager::UrlCount(urls);
    bool ok = true;
    // Goes on after a failure, so the remaining files are still copied, but the table's URLs then
    // stay unchanged.
    for (int i = 0; i < count; ++i) {
        if (!CopyShaderFile(FbxXRefManager::UrlAt(urls, i).CStr()))
            ok = false;
    }
    if (!ok)
        return false;

    FbxText value;
    // The table's own URLs come first, in their order and without repeats, then the files reached
    // only by includes. If a and b are listed and a includes c, copying runs a, c, b, yet the
    // result is the copies of a, b, c.
    FbxTextKeyMap<bool> listed;
    for (int i = 0; i < count; ++i) {
        const FbxText url = FbxXRefManager::UrlAt(urls, i);
        const FbxText* copy = CopyOf(url.CStr());
        if (!copy || !listed.Insert(url, true).inserted)
            continue;
        if (!value.IsEmpty())
            value.AppendChar('|');
        value.Append(*copy);
    }
    for (const FbxText* source : copyOrder_) {
        if (listed.Contains(*source))
            continue;
        value.AppendChar('|');
        value.Append(*CopyOf(source->CStr()));
    }
    urls.SetString(value);
    return true;
}

bool FbxProcessorShaderDependency::CopyShaderFile(const char* path) { return CopyShaderFile(path, 0); }

bool FbxProcessorShaderDependency::CopyShaderFile(const char* path, int depth)
{
    if (!path || !*path)
        return false;
    const FbxText source(path);
    // A file is entered in the map before its includes are scanned, so a cycle ends here: when a
    // includes b and b includes a, the second request for a returns at once.
    if (copies_.Contains(source))
        return true;
    if (depth > kMaxIncludeDepth || !FbxFileSystem::Exists(path))
        return false;
    const FbxText root = RootProcessPath.Get();
    const FbxText name = FbxPathTools::GetFileName(path, true);
    // Root and name are joined as they are, so a root set by the caller has to end in a separator.
    FbxText copy = root;
    copy.Append(name);
    // Files of the same name from different folders land in one folder, so a taken name is
    // numbered, up to 9997, instead of overwriting the earlier copy.
    for (int n = 1; FbxFileSystem::Exists(copy.CStr()); ++n) {
        if (n > kMaxNumberedNames)
            return false;
        copy = root;
        copy.Append(NumberedName(name, n));
    }
    if (!FbxFileSystem::CopyFile(copy.CStr(), path))
        return false;
    FbxText* made = FbxNew<FbxText>(copy);
    if (made && madeFiles_.Add(made) < 0)
        FbxDelete(made);
    FbxText* ordered = FbxNew<FbxText>(source);
    if (!ordered || copyOrder_.Add(ordered) < 0 || !copies_.Insert(source, copy).node) {
        FbxDelete(ordered);
        return false;
    }
    // The folder stays registered while the includes are followed, so a nested file's names can
    // also be resolved from the folders of the files that include it.
    resolver_.AddProject(path, FbxPathTools::GetFolderName(path).CStr());

    DependencyList dependencies;
    bool ok = true;
    if (ScanIncludes(path, dependencies, resolver_) && dependencies.GetCount() > 0) {
        for (const Dependency* dependency : dependencies) {
            if (!CopyShaderFile(dependency->resolvedPath.CStr(), depth + 1))
                ok = false;
        }
        // Needs the copies of all includes in the map, hence after the loop. Its result is
        // ignored: the copy already exists, and a failed rewrite does not fail the call.
        if (ok)
            (void)RewriteIncludes(path, copy.CStr(), dependencies);
    } else {
        (void)RewriteIncludes(path, copy.CStr(), dependencies);
    }
    FreeDependencies(dependencies);
    resolver_.RemoveProject(path);
    return ok;
}

bool FbxProcessorShaderDependency::ReadWhole(const char* path, FbxDynArray<char>& bytes)
{
    // Regular files only: a FIFO at the name would hold the read up for ever.
    FILE* file = FbxFileSystem::OpenRegularFile(path);
    if (!file)
        return false;
    bytes.Clear();
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        if (got > 0 && !bytes.Append(chunk, static_cast<int>(got))) {
            ok = false;
            break;
        }
        // A short read means end of file or an error, and ferror tells which. A file of 70000
        // bytes gives 65536, then 4464, and stops.
        if (got < sizeof(chunk)) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return ok;
}

bool FbxProcessorShaderDependency::ScanIncludes(const char* path, DependencyList& dependencies,
                                               const FbxXRefManager& resolver)
{
    FbxDynArray<char> bytes;
    if (!path || !ReadWhole(path, bytes))
        return false;
    const char* begin = bytes.GetData();
    const char* end = begin + bytes.GetCount();
    const char* p = begin;
    while (begin && (p = Find(p, end, kInclude, kIncludeLength)) != nullptr) {
        const char* open = p + kIncludeLength;
        while (open < end && *open != '<' && *open != '"')
            ++open;
        if (open >= end) {
            p += kIncludeLength;
            continue;
        }
        // The closing mark must match the opening one, so a quote inside angle brackets does not
        // end the name.
        const char closing = *open == '<' ? '>' : '"';
        const char* close = static_cast<const char*>(std::memchr(open + 1, closing, size_t(end - open - 1)));
        if (!close) {
            p += kIncludeLength;
            continue;
        }
        const FbxText name(open + 1, size_t(close - open - 1));
        FbxText resolved;
        // One unresolved name ends the scan with false. Entries found so far stay in the list, and
        // the caller frees them either way.
        if (!resolver.ResolveInProjects(name.CStr(), resolved))
            return false;
        auto* dependency = FbxNew<Dependency>();
        if (!dependency)
            return false;
        // Kept exactly as written, from the hash sign to the closing mark, because RewriteIncludes
        // searches for this very text.
        dependency->directive = FbxText(p, size_t(close + 1 - p));
        dependency->resolvedPath = resolved;
        if (dependencies.Add(dependency) < 0) {
            FbxDelete(dependency);
            return false;
        }
        p = close + 1;
    }
    return true;
}

bool FbxProcessorShaderDependency::RewriteIncludes(const char* source, const char* copy,
                                                  const DependencyList& dependencies)
{
    if (!source || !copy)
        return false;
    const FbxText root = RootProcessPath.Get();
    // Runs parallel to the dependencies, index by index, and is complete before any file is read,
    // so a missing copy stops the rewrite with the copy untouched.
    FbxDynArray<FbxText> replacements;
    for (const Dependency* dependency : dependencies) {
        const FbxText* target = CopyOf(dependency->resolvedPath.CStr());
        if (!target)
            return false;
        FbxText replacement("#include \"");
        replacement.Append(FbxPathTools::GetRelativeFilePath(root.CStr(), target->CStr()));
        replacement.AppendChar('"');
        replacements.Add(replacement);
    }
    FbxDynArray<char> bytes;
    // The text comes from the source and the result goes over the copy, so the source file is
    // never written.
    if (!ReadWhole(source, bytes))
        return false;
    for (int i = 0; i < dependencies.GetCount(); ++i) {
        const FbxText& directive = dependencies[i]->directive;
        // Skipping an empty directive is required, as ReplaceAll would not end on one.
        if (directive.IsEmpty() || directive == replacements[i])
            continue;
        if (!ReplaceAll(bytes, directive, replacements[i]))
            return false;
    }
    FILE* out = FbxFileSystem::OpenFile(copy, "wb");
    if (!out)
        return false;
    const size_t size = size_t(bytes.GetCount());
    const bool written = size == 0 || std::fwrite(bytes.GetData(), 1, size, out) == size;
    // Closed whether or not the write succeeded; buffered data may fail only at this point, so the
    // result counts as well.
    const bool closed = std::fclose(out) == 0;
    return written && closed;
}
