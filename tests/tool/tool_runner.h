// The end-to-end harness of the console tool's tests: a fixture that runs a built program in a
// temporary folder of its own and reads back its console text, exit code and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1000;
    std::string out;
};

inline const std::string kVersionLine = "Ridereru FBX SDK version 2019.0 Release (b92b15b23)\n";
inline const std::string kSdkVersionLine = "FBX file format version for this FBX SDK is 7.5.0\n";
inline const std::string kSaveLine = "FBX file format version 7.5.0\n\n";
inline const std::string kSuccess = "Program Success!\n";

inline std::string NoTakesReport(const std::string& file)
{
    return "FBX file format version for file '" + file + "' is 7.4.0\n\n" +
           "Animation Stack Information\n"
           "    Number of Animation Stacks: 0\n"
           "    Current Animation Stack: \"\"\n\n";
}

// An ASCII FBX file without its creation time: the header's time stamp block and the
// creation-time property. Two runs of the tool on one scene differ in nothing else.
inline std::string WithoutCreationTime(const std::string& text)
{
    std::string out;
    bool inStamp = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find("CreationTimeStamp:") != std::string::npos) {
            inStamp = true;
            continue;
        }
        if (inStamp) {
            if (line.find('}') != std::string::npos)
                inStamp = false;
            continue;
        }
        if (line.find("CreationTime") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

// Every entry under a folder but the runner's .stdin (links not followed) with what it holds:
// its permission bits, then a file's bytes, a link's target, "<folder>" or "<special>".
inline std::map<std::string, std::string> Listing(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st;
        if (p.filename() == ".stdin" || ::lstat(p.c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode & 07777) + " ";
        if (S_ISLNK(st.st_mode))
            what += "-> " + fs::read_symlink(p).string();
        else if (S_ISDIR(st.st_mode))
            what += "<folder>";
        else if (!S_ISREG(st.st_mode))
            what += "<special>"; // never opened: a FIFO would wait for a writer
        else {
            std::ifstream in(p, std::ios::binary);
            what += std::string(std::istreambuf_iterator<char>(in), {});
        }
        entries[p.lexically_relative(folder).string()] = what;
    }
    return entries;
}

// Runs a shell command and gives its standard output and exit code.
inline RunResult RunCommand(const std::string& command)
{
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.out.append(buffer, n);
    const int status = pclose(p);
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("tool_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& name, const std::string& content)
    {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return fs::exists(folder_ / name); }

    // Runs the program in the folder; stdin is the given text, or empty when none is given.
    RunResult Run(const char* program, const std::string& args, std::optional<std::string> input = std::nullopt,
                  const std::string& environment = "")
    {
        Write(".stdin", input.value_or(""));
        return RunCommand("cd '" + folder_.string() + "' && " + environment + " '" + program + "' " + args +
                          " <.stdin 2>/dev/null");
    }
    RunResult RunHost(const std::string& args, std::optional<std::string> input = std::nullopt,
                      const std::string& environment = "")
    {
        return Run(FBX_TOOL_TEST_HOST, args, input, environment);
    }

    fs::path folder_;
};

} // namespace tooltest
