/*
 * Runs the folder iterator over real files in a scratch folder and checks which entries a search
 * text gives, their folder bit and their extension. A successful Open already stands on the first
 * entry, so the loops read an entry before they call Next. Results go into maps keyed by name, so
 * the order of the entries is not checked.
 */
#include "foundation/folder_iterator.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

// Every entry the iterator reports, with its folder bit.
std::map<std::string, bool> ListAll(const std::string& search)
{
    std::map<std::string, bool> seen;
    FbxFolderIterator it;
    // A failed Open gives an empty map, so the caller's comparison fails with the two maps
    // printed.
    if (!it.Open(search.c_str()))
        return seen;
    do
        seen[it.EntryName()] = it.IsFolder();
    while (it.Next());
    return seen;
}

TEST(FolderIterator, ListsEveryEntryWithDotEntriesAndFolders)
{
    ScratchFolder folder;
    folder.Write("a.dll", "x");
    folder.Write("noext", "x");
    // A folder named like a file shows that the folder bit does not come from the name.
    std::filesystem::create_directory(folder.Path("sub.dll"));

    std::map<std::string, bool> expected = {
        {".", true}, {"..", true}, {"a.dll", false}, {"noext", false}, {"sub.dll", true}};
    EXPECT_EQ(ListAll(folder.Path()), expected);
    // A trailing separator and "." parts are cleaned away.
    EXPECT_EQ(ListAll(folder.Path() + "/./"), expected);
}

TEST(FolderIterator, PatternNarrowsTheEntries)
{
    ScratchFolder folder;
    folder.Write("a.dll", "x");
    // Must not match *.dll: the pattern is case-sensitive. The dot entries drop out too, as they
    // do not fit the pattern.
    folder.Write("b.DLL", "x");
    folder.Write("c.txt", "x");
    std::map<std::string, bool> expected = {{"a.dll", false}};
    EXPECT_EQ(ListAll(folder.Path() + "/*.dll"), expected);
}

TEST(FolderIterator, MissingOrEmptyMatchesGiveAClosedIterator)
{
    ScratchFolder folder;
    FbxFolderIterator it;
    EXPECT_FALSE(it.Open((folder.Path() + "/missing").c_str()));
    EXPECT_FALSE(it.IsOpen());
    // The folder exists here but nothing in it matches, and Open fails just as for a missing
    // folder.
    EXPECT_FALSE(it.Open((folder.Path() + "/*.dll").c_str()));
    EXPECT_FALSE(it.Open(nullptr));
    // An empty text names no folder (not the root).
    EXPECT_FALSE(it.Open(""));
    EXPECT_FALSE(it.IsOpen());
    EXPECT_FALSE(it.Next());
}

TEST(FolderIterator, ExtensionIsTheTextAfterTheLastDot)
{
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {{"p.dll", "dll"}, {".dll", "dll"}, {"a.b.so", "so"}, {"plain", ""}, {"trail.", ""}, {"..", ""}};
    ScratchFolder folder;
    // ".." cannot be written as a file; the iterator reports it by itself.
    for (const auto& c : cases)
        if (c.name[0] != '.' || c.name[1] != '.')
            folder.Write(c.name, "x");
    std::map<std::string, std::string> extensions;
    FbxFolderIterator it;
    ASSERT_TRUE(it.Open(folder.Path().c_str()));
    do
        extensions[it.EntryName()] = it.EntryExtension().CStr();
    while (it.Next());
    for (const auto& c : cases)
        EXPECT_EQ(extensions[c.name], c.extension) << c.name;
}

} // namespace
