#pragma once
// FilePath: the path object of the cache support library. The path is kept normalised with
// one separator unit ('\' unless a constructor is given '/') and split on demand into drive,
// directory, file name, base name and extension. The string rules follow drive-letter and
// UNC conventions whatever the platform; the calls that reach the system (MakeCurrent,
// MakeDirectory, CurrentDirectory) use the native '/' form.

#include "cache/support/wide_string.h"

class FilePath {
public:
    static constexpr char16_t DefaultSeparator = u'\\';
    static constexpr uint32_t MaxPathLength = 260;

    FilePath() = default;
    FilePath(const FilePath& other);
    FilePath(const char* path, char16_t separator);
    FilePath(const NarrowString& path, char16_t separator);
    explicit FilePath(const WideString& path, char16_t separator = DefaultSeparator);
    FilePath(const FilePath& a, const FilePath& b);
    FilePath(const WideString& a, const WideString& b);
    FilePath& operator=(const FilePath& other);
    virtual ~FilePath() { FreeSplit(); }

    void SetPath(const WideString& text);
    const WideString& Path() const { return path_; }
    char16_t Separator() const { return separator_; }

    const WideString& Drive() { return EnsureSplit().drive; }
    const WideString& Directory() { return EnsureSplit().directory; }
    const WideString& FileName() { return EnsureSplit().fileName; }
    const WideString& BaseName() { return EnsureSplit().baseName; }
    const WideString& Extension() { return EnsureSplit().extension; }
    // A new array (FbxDelete it) of the five parts in the order above; null when memory runs out.
    TypedArray<WideString>* Parts();

    bool IsAbsolute() const;
    bool MakeCurrent() const;
    bool MakeDirectory() const;
    // The process's current folder, normalised with '\', into target; false (target unchanged)
    // when it cannot be read.
    static bool CurrentDirectory(FilePath& target);

    static WideString Join(const WideString& a, const WideString& b);
    static WideString Join(const WideString& a, const WideString& b, const WideString& c);
    static WideString Join(const WideString& a, const WideString& b, const WideString& c, const WideString& d);
    static WideString NormalizeSeparators(const WideString& path, char16_t separator);

    // The path's text for a system call: UTF-8 with '/' separators.
    NarrowString NativeText() const;

private:
    struct SplitRecord {
        const WideString* source = nullptr;
        WideString drive;
        WideString directory;
        WideString fileName;
        WideString baseName;
        WideString extension;
        char16_t separator = DefaultSeparator;
    };

    void JoinInto(const WideString& a, const WideString& b);
    SplitRecord& EnsureSplit();
    void FreeSplit();

    char16_t separator_ = DefaultSeparator;
    WideString path_;
    SplitRecord* split_ = nullptr;
    SplitRecord emptySplit_; // answered when the split record cannot be allocated
};

// 8-bit helpers (paths in the locale's encoding, normalised with '\'); the parts come back as
// strings of their own.
NarrowString DrivePart(const char* path);
NarrowString DirectoryPart(const char* path);
NarrowString FileNamePart(const char* path);
NarrowString BaseNamePart(const char* path);
NarrowString ExtensionPart(const char* path);
bool MakeDirectoryNarrow(const char* path);
NarrowString JoinNarrow(const char* a, const char* b);
