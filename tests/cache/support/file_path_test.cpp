/*
 * Pins down how FilePath cleans, joins and splits wide-character paths, and how the narrow-string
 * helpers and the folder calls behave beside it. The larger tests run a table of inputs and
 * expected texts through one operation, mostly with '\' as the separator. The tests share no state
 * except the process's current folder, which the last one changes and has to put back. That test
 * also shows that a path held with '\' still reaches the right folder on a system that uses '/'.
 */
#include "cache/support/file_path.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tables are written with '/' for readability where the separator is '\'; B turns it back.
std::u16string B(std::u16string text)
{
    for (char16_t& c : text)
        if (c == u'/')
            c = u'\\';
    return text;
}

std::u16string U(const WideString& s) { return std::u16string(s.WideChars(), s.Length()); }

TEST(FilePathTest, NormalizeWithBackslash)
{
    struct Case {
        const char16_t* in;
        std::u16string out; // literal, backslashes written out
    };
    // A ".." takes back the component before it, so a\b\..\c becomes a\c; with nothing left to
    // take back it stays, and a\..\..\x becomes ..\x. A "." between names and a final ".." are
    // left alone. Runs of separators shrink to one, except that a run before a server name keeps
    // two.
    const Case cases[] = {
        {u"a/b//c/", u"a\\b\\c"},
        {u"\\\\\\server", u"\\\\server"},
        {u"C:\\", u"C:\\"},
        {u"\\\\", u"\\"},
        {u"\\\\srv\\", u"\\\\srv\\"},
        {u"\\\\srv\\share\\", u"\\\\srv\\share"},
        {u"a\\b\\..\\c", u"a\\c"},
        {u".\\..\\x", u"..\\x"},
        {u"..\\..\\x", u"..\\..\\x"},
        {u"a\\..\\..\\x", u"..\\x"},
        {u"a\\.\\b", u"a\\.\\b"},
        {u"a\\..", u"a\\.."},
        {u"\\a\\b\\..\\c", u"\\a\\c"},
        {u"x\\\\\\", u"x"},
        {u"\\", u"\\"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(FilePath::NormalizeSeparators(WideString(c.in), u'\\')), c.out) << std::string(WideString(c.in).Utf8Chars());
    // With '/' as the separator, '\' is replaced instead.
    EXPECT_EQ(U(FilePath::NormalizeSeparators(WideString(u"a\\b//c"), u'/')), u"a/b/c");
    EXPECT_EQ(U(FilePath(WideString(u"C:/x"), u'/').Path()), u"C:/x");
}

TEST(FilePathTest, Join)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        std::u16string out;
    };
    // Join cleans its result, which is why "a" with "..\b" gives "b". No separator goes in after a
    // bare drive, so "C:" and "x" give "C:x". A '/' is not treated as a separator here: "a/"
    // joined with nothing stays "a/".
    const Case cases[] = {
        {u"C:", u"x", u"C:x"},       {u"C:\\d", u"x", u"C:\\d\\x"}, {u"", u"", u""},
        {u"a\\\\", u"", u"a"},      {u"a/", u"", u"a/"},           {u"", u"x", u"x"},
        {u"a", u"..\\b", u"b"}, {u"a\\b", u"..\\c", u"a\\c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(FilePath::Join(WideString(c.a), WideString(c.b))), c.out);
    EXPECT_EQ(U(FilePath::Join(WideString(u"a"), WideString(u"b"), WideString(u"c"))), B(u"a/b/c"));
    EXPECT_EQ(U(FilePath::Join(WideString(u"a"), WideString(u"b"), WideString(u"c"), WideString(u"d"))), B(u"a/b/c/d"));
    EXPECT_EQ(U(FilePath(FilePath(WideString(u"x")), FilePath(WideString(u"y"))).Path()), B(u"x/y"));
}

TEST(FilePathTest, Split)
{
    struct Case {
        const char16_t* path;
        std::u16string drive, directory, fileName, baseName, extension;
    };
    const Case cases[] = {
        {u"C:\\dir\\file.tar.gz", u"C:", B(u"C:/dir"), u"file.tar.gz", u"file.tar", u"gz"},
        {u"C:\\file", u"C:", B(u"C:/"), u"file", u"file", u""},
        {u"C:file", u"C:", u"C:", u"file", u"file", u""},
        {u"C:", u"C:", u"C:", u"", u"", u""},
        {u"\\\\srv\\share\\d\\f.txt", B(u"//srv/share"), B(u"//srv/share/d"), u"f.txt", u"f", u"txt"},
        {u"\\\\srv\\share", B(u"//srv/share"), B(u"//srv/share"), u"", u"", u""},
        {u"\\\\srv\\", B(u"//srv/"), B(u"//srv/"), u"", u"", u""},
        {u".profile", u"", u"", u".profile", u"", u"profile"},
        {u"name.", u"", u"", u"name.", u"name", u""},
        {u".", u"", u"", u".", u"", u""},
        {u"\\", u"", B(u"/"), u"", u"", u""},
        {u"\\top", u"", B(u"/"), u"top", u"top", u""},
        {u"a\\b\\c.d", u"", B(u"a/b"), u"c.d", u"c", u"d"},
        {u"", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        FilePath p{WideString(c.path)};
        const std::string name = WideString(c.path).Utf8Chars();
        EXPECT_EQ(U(p.Drive()), c.drive) << name;
        EXPECT_EQ(U(p.Directory()), c.directory) << name;
        EXPECT_EQ(U(p.FileName()), c.fileName) << name;
        EXPECT_EQ(U(p.BaseName()), c.baseName) << name;
        EXPECT_EQ(U(p.Extension()), c.extension) << name;
    }
    FilePath p{WideString(u"C:\\d\\f.x")};
    TypedArray<WideString>* parts = p.Parts();
    ASSERT_NE(parts, nullptr);
    // Index 1 is the directory and index 4 the extension, so a wrong count has to stop the test
    // before those reads. The caller deletes the array.
    ASSERT_EQ(parts->GetCount(), 5);
    EXPECT_EQ(U((*parts)[1]), B(u"C:/d"));
    EXPECT_EQ(U((*parts)[4]), u"x");
    FbxDelete(parts);
    // A new path drops the old split.
    p.SetPath(WideString(u"y.z"));
    EXPECT_EQ(U(p.Extension()), u"z");
}

TEST(FilePathTest, IsAbsolute)
{
    struct Case {
        const char16_t* path;
        char16_t separator;
        bool absolute;
    };
    // A drive letter needs the separator after it, so "C:" alone fails, and a single leading
    // separator is not enough either. With '/' as the separator, even C:/x is not absolute.
    const Case cases[] = {
        {u"\\\\srv\\x", u'\\', true}, {u"C:\\x", u'\\', true}, {u"C:", u'\\', false},
        {u"x", u'\\', false},         {u"\\x", u'\\', false},  {u"C:/x", u'/', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilePath(WideString(c.path), c.separator).IsAbsolute(), c.absolute);
}

TEST(FilePathTest, NarrowHelpersReturnStrings)
{
    const char* path = "C:/dir/file.tar.gz";
    EXPECT_STREQ(DrivePart(path).Text(), "C:");
    EXPECT_STREQ(DirectoryPart(path).Text(), "C:\\dir");
    EXPECT_STREQ(FileNamePart(path).Text(), "file.tar.gz");
    EXPECT_STREQ(BaseNamePart(path).Text(), "file.tar");
    EXPECT_STREQ(ExtensionPart(path).Text(), "gz");
    // A part longer than any fixed buffer comes back whole.
    const std::string longName(3000, 'n');
    // 3000 letters plus ".e" make 3002; the folder "d/" is not counted.
    EXPECT_EQ(FileNamePart(("d/" + longName + ".e").c_str()).Length(), 3002u);
    // Joining replaces no '/'.
    EXPECT_STREQ(JoinNarrow("a/b", "c").Text(), "a/b\\c");
    // The copy keeps the text, not the separator.
    FilePath slash(WideString(u"a/b"), u'/');
    const FilePath copy(slash);
    EXPECT_EQ(copy.Separator(), u'\\');
    EXPECT_EQ(U(copy.Path()), u"a/b");
}

TEST(FilePathTest, SystemCallsUseSlashes)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // The current folder belongs to the whole process. Without the saved copy, later tests would
    // run inside the scratch folder.
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    const std::string made = scratch.Path("one");
    EXPECT_TRUE(MakeDirectoryNarrow(made.c_str()));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(MakeDirectoryNarrow(made.c_str())); // exists

    EXPECT_TRUE(FilePath(made.c_str(), u'\\').MakeCurrent());
    FilePath current;
    ASSERT_TRUE(FilePath::CurrentDirectory(current));
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    // The yardstick is getcwd rather than the path that was made, because getcwd returns a path
    // with symbolic links resolved.
    EXPECT_STREQ(current.NativeText().Text(), now);
    EXPECT_EQ(current.Path().CharAt(0), u'\\');
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_FALSE(FilePath((scratch.Path() + "/missing/x").c_str(), u'\\').MakeCurrent());
}

} // namespace
