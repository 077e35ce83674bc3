/*
 * Creates the directory in the constructor and deletes it recursively in the destructor, so a
 * test's files live no longer than the object; the named helpers resolve their names against that
 * directory.
 */
#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed with its content afterwards.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* env = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X characters in place,
        // so the pattern must be writable.
        std::string pattern = std::string(env && env[0] ? env : "/tmp") + "/fbxtest.XXXXXX";
        if (char* made = mkdtemp(pattern.data()))
            path_ = made;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        // An empty path means mkdtemp failed and there is nothing to remove; the error_code
        // overload reports failures here instead of throwing filesystem_error.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }

    const std::string& Path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }
    std::string Read(const std::string& name) const { return ReadFile(Path(name)); }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};
