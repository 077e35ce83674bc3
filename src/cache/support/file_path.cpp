/*
 * Brings path text into one normal form by string work alone, without looking at the disk, and
 * cuts that form into parts when one is asked for. Collapsing doubled separators, trimming
 * trailing ones and resolving parent steps run in that fixed order, both for a single path and for
 * a join. The parts are cached in split_, so code that changes path_ drops the record first, as
 * SetPath, JoinInto and assignment do. The functions at the end wrap a temporary FilePath for
 * callers that hold 8-bit text.
 */
#include "cache/support/file_path.h"

#include "foundation/path_tools.h"

#include <sys/stat.h>

namespace {

constexpr uint32_t npos = StringInterface::npos;

// Collapses doubled separators (a leading pair stays: it starts a UNC name).
void CollapseSeparators(WideString& text, char16_t sep)
{
    const char16_t pair[3] = {sep, sep, 0};
    // Starting at index 1 spares a leading pair. Searching again from the same index after each
    // erase shrinks longer runs too: "a\\\b" ends as "a\b".
    const uint32_t from = text.Length() <= 1 ? 0 : 1;
    for (uint32_t at = text.Find(pair, from); at != npos; at = text.Find(pair, at))
        text.Erase(at, 1);
}

void StripTrailingSeparators(WideString& text, char16_t sep)
{
    const uint32_t n = text.Length();
    // "C:\" is a root.
    if (n == 3 && text.CharAt(1) == u':' && text.CharAt(2) == sep)
        return;
    // "\\server\" keeps the separator after its server name.
    if (n > 2 && text.CharAt(0) == sep && text.CharAt(1) == sep) {
        // In "\\server\" the first separator after the name is at index 8 and is also the last, so
        // it stays. In "\\server\share\" the last is at 14 and gets stripped.
        const uint32_t first = text.Find(sep, 2);
        if (first != npos && first == text.ReverseFind(sep))
            return;
    }
    uint32_t end = n;
    // Stopping at one character keeps a path that is a lone separator.
    while (end > 1 && text.CharAt(end - 1) == sep)
        --end;
    if (end < n)
        text.Erase(end);
}

// Cancels "\..\" against the name before it, leftmost first: "a\b\..\c" becomes "a\c". Each
// rewrite shortens the text, so the loop ends. A final ".." with no separator after it does not
// match and stays.
void ResolveParentSteps(WideString& text, char16_t sep)
{
    const char16_t step[5] = {sep, u'.', u'.', sep, 0};
    for (;;) {
        const uint32_t p = text.Find(step);
        if (p == npos)
            return;
        WideString prefix = text.Substring(0, p);
        WideString rest = text.Substring(p + 4);
        const uint32_t last = prefix.ReverseFind(sep);
        if (last == npos) {
            // In "..\..\a" there is no name left to cancel, so the text stays as it is.
            if (prefix == WideString(u".."))
                return;
            if (prefix == WideString(u".")) {
                // The parent of "." is "..", so ".\..\a" turns into "..\a".
                WideString up(u"..");
                up.Append(sep).Append(rest);
                text.Swap(up);
            } else {
                text.Swap(rest);
            }
        } else {
            prefix.Erase(last + 1);
            prefix.Append(rest);
            text.Swap(prefix);
        }
    }
}

void NormalizeFromCollapse(WideString& text, char16_t sep)
{
    // Collapsing has to come first: with the doubled separator left in "a\\..\b", the parent step
    // would cancel the empty name between the pair and keep "a".
    CollapseSeparators(text, sep);
    StripTrailingSeparators(text, sep);
    ResolveParentSteps(text, sep);
}

} // namespace

WideString FilePath::NormalizeSeparators(const WideString& path, char16_t sep)
{
    WideString text(path);
    const char16_t other = sep == u'\\' ? u'/' : u'\\';
    for (uint32_t i = 0; i < text.Length(); ++i)
        if (text.CharAt(i) == other)
            text.At(i) = sep;
    NormalizeFromCollapse(text, sep);
    return text;
}

FilePath::FilePath(const FilePath& other) : path_(other.path_) {}

FilePath::FilePath(const char* path, char16_t separator)
    : separator_(separator), path_(NormalizeSeparators(WideString(path, kEncodingLocale), separator))
{
}

FilePath::FilePath(const NarrowString& path, char16_t separator)
    : separator_(separator), path_(NormalizeSeparators(WideString(path, kEncodingLocale), separator))
{
}

// separator_ is set before the body runs because SetPath normalises with it.
FilePath::FilePath(const WideString& path, char16_t separator) : separator_(separator) { SetPath(path); }

FilePath::FilePath(const FilePath& a, const FilePath& b) { JoinInto(a.path_, b.path_); }

FilePath::FilePath(const WideString& a, const WideString& b) { JoinInto(a, b); }

FilePath& FilePath::operator=(const FilePath& other)
{
    if (&other != this) {
        FreeSplit();
        separator_ = other.separator_;
        path_ = other.path_;
    }
    return *this;
}

void FilePath::SetPath(const WideString& text)
{
    FreeSplit();
    path_ = NormalizeSeparators(text, separator_);
}

void FilePath::JoinInto(const WideString& a, const WideString& b)
{
    FreeSplit();
    WideString text;
    if (a.IsEmpty() && b.IsEmpty()) {
        path_ = text;
        return;
    }
    text = a;
    if (!b.IsEmpty()) {
        // A separator after a bare drive would change the meaning: "C:" and "a" join to "C:a",
        // relative to that drive's current folder, not to "C:\a".
        const bool bareDrive = a.Length() == 2 && a.CharAt(1) == u':';
        if (!a.IsEmpty() && !bareDrive)
            text.Append(u'\\');
        text.Append(b);
    }
    // A second part that starts with a separator needs no special case: "x" and "\y" give "x\\y",
    // which collapses to "x\y".
    NormalizeFromCollapse(text, u'\\');
    path_ = text;
}

void FilePath::FreeSplit()
{
    FbxDelete(split_);
    split_ = nullptr;
}

FilePath::SplitRecord& FilePath::EnsureSplit()
{
    if (split_)
        return *split_;
    split_ = FbxNew<SplitRecord>();
    // The fallback is emptied on each use, so a failed allocation yields empty parts and the next
    // call tries again.
    if (!split_)
        return emptySplit_ = SplitRecord();
    SplitRecord& s = *split_;
    s.source = &path_;
    s.separator = separator_;
    const WideString& p = path_;
    const uint32_t n = p.Length();
    if (n == 0)
        return s;

    WideString rest;
    bool uncRest = false;
    if (n == 1) {
        rest = p;
    } else if (p.CharAt(1) == u':') {
        s.drive = p.Substring(0, 2);
        rest = p.Substring(2);
    } else if (p.CharAt(0) == u'\\' && p.CharAt(1) == u'\\') {
        // The drive of a UNC path is server plus share. For "\\srv\share\dir\f.txt", d is 5 and e
        // is 11, so the drive is "\\srv\share" and the rest "dir\f.txt". Without a separator after
        // the share, the whole path is the drive.
        const uint32_t d = p.Find(u'\\', 2);
        const uint32_t e = d != npos && d != n - 1 ? p.Find(u'\\', d + 1) : npos;
        if (e != npos) {
            s.drive = p.Substring(0, e);
            if (e != n - 1) {
                rest = p.Substring(e + 1);
                uncRest = true;
            }
        } else {
            s.drive = p;
        }
    } else {
        rest = p;
    }

    const char16_t sep = separator_;
    WideString directory;
    if (rest.Length() == 1 && rest.CharAt(0) == sep) {
        directory = rest;
    } else {
        const uint32_t last = rest.ReverseFind(sep);
        // A file directly under the root keeps the separator as its directory: "C:\a.txt" gives
        // directory "C:\" and file name "a.txt".
        if (last == 0) {
            directory = WideString(sep);
            s.fileName = rest.Substring(1);
        } else if (last == npos) {
            s.fileName = rest;
        } else {
            directory = rest.Substring(0, last);
            s.fileName = rest.Substring(last + 1);
        }
    }
    s.directory = s.drive;
    // The cut after the share dropped its separator, so it is put back here, but only when a
    // directory follows.
    if (uncRest && !directory.IsEmpty())
        s.directory.Append(u'\\');
    s.directory.Append(directory);

    if (!s.fileName.IsEmpty() && s.fileName != WideString(u".")) {
        // The last dot decides: "a.tar.gz" gives "a.tar" and "gz", while ".cfg" has an empty base
        // name and extension "cfg".
        const uint32_t dot = s.fileName.ReverseFind(u'.');
        if (dot == npos) {
            s.baseName = s.fileName;
        } else if (dot == 0) {
            s.extension = s.fileName.Substring(1);
        } else {
            s.baseName = s.fileName.Substring(0, dot);
            s.extension = s.fileName.Substring(dot + 1);
        }
    }
    return s;
}

TypedArray<WideString>* FilePath::Parts()
{
    SplitRecord& s = EnsureSplit();
    auto* parts = FbxNew<TypedArray<WideString>>();
    if (!parts)
        return nullptr;
    for (const WideString* part : {&s.drive, &s.directory, &s.fileName, &s.baseName, &s.extension}) {
        if (parts->Add(*part) < 0) {
            FbxDelete(parts);
            return nullptr;
        }
    }
    return parts;
}

bool FilePath::IsAbsolute() const
{
    const uint32_t n = path_.Length();
    if (n > 1 && path_.CharAt(0) == u'\\' && path_.CharAt(1) == u'\\')
        return true;
    // A drive alone is not enough: "C:a" still depends on the drive's current folder.
    return n > 2 && path_.CharAt(1) == u':' && path_.CharAt(2) == u'\\';
}

NarrowString FilePath::NativeText() const
{
    WideString native(path_);
    for (uint32_t i = 0; i < native.Length(); ++i)
        if (native.CharAt(i) == u'\\')
            native.At(i) = u'/';
    return NarrowString(native.Utf8Chars());
}

bool FilePath::MakeCurrent() const
{
    const NarrowString native = NativeText();
    return !native.IsEmpty() && FbxPathTools::SetCurrentDirectory(native.Text());
}

bool FilePath::MakeDirectory() const
{
    const NarrowString native = NativeText();
    // Creates one level only. A folder that already exists gives false as well, since mkdir fails
    // on it.
    return !native.IsEmpty() && mkdir(native.Text(), 0777) == 0;
}

bool FilePath::CurrentDirectory(FilePath& target)
{
    const FbxText current = FbxPathTools::GetCurrentDirectory();
    if (current.Length() == 0)
        return false;
    // Set before SetPath, which would otherwise normalise with the target's former separator.
    target.separator_ = DefaultSeparator;
    target.SetPath(WideString(current.CStr(), kEncodingUtf8));
    return true;
}

WideString FilePath::Join(const WideString& a, const WideString& b) { return FilePath(a, b).path_; }

WideString FilePath::Join(const WideString& a, const WideString& b, const WideString& c)
{
    return FilePath(Join(a, b), c).path_;
}

WideString FilePath::Join(const WideString& a, const WideString& b, const WideString& c, const WideString& d)
{
    // Each half is joined first, then the halves: "a\b" and "c\d" give "a\b\c\d".
    return FilePath(Join(a, b), Join(c, d)).path_;
}

namespace {

NarrowString LocaleText(WideString text) { return NarrowString(text.NarrowChars(kEncodingLocale)); }

} // namespace

NarrowString DrivePart(const char* path) { return LocaleText(FilePath(path, u'\\').Drive()); }
NarrowString DirectoryPart(const char* path) { return LocaleText(FilePath(path, u'\\').Directory()); }
NarrowString FileNamePart(const char* path) { return LocaleText(FilePath(path, u'\\').FileName()); }
NarrowString BaseNamePart(const char* path) { return LocaleText(FilePath(path, u'\\').BaseName()); }
NarrowString ExtensionPart(const char* path) { return LocaleText(FilePath(path, u'\\').Extension()); }
bool MakeDirectoryNarrow(const char* path) { return FilePath(path, u'\\').MakeDirectory(); }

NarrowString JoinNarrow(const char* a, const char* b)
{
    return LocaleText(FilePath::Join(WideString(a, kEncodingLocale), WideString(b, kEncodingLocale)));
}
