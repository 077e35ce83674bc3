// End-to-end checks of what the tool tells a user when a load cannot go on: the file it looked
// for, the record a file was cut in, and the prompt's line when the password comes from a pipe.
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace tooltest;

std::string Fixture(const char* name)
{
    std::ifstream in(fs::path(FBX_TEST_FIXTURES) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ToolMessagesTest : public ToolTest {
protected:
    // Runs the program with the text on standard input through a pipe, not a file.
    RunResult RunPiped(const char* program, const std::string& args, const std::string& input)
    {
        Write(".stdin", input);
        return RunCommand("cd '" + folder_.string() + "' && cat .stdin | '" + program + "' " + args + " 2>/dev/null");
    }
};

// A project folder beside a good file is read in the file's place; when it holds no project
// file that can be read, the load fails naming the first entry standing at a project file's name
// (by its full path, as looked for from the working folder) and why it was not read, or the last
// name looked for (Project.bin) when neither name holds anything. Never waiting on a FIFO; every
// file stays as it was.
TEST_F(ToolMessagesTest, ProjectFolderWithoutAReadableProjectFileNamesTheCause)
{
    const std::string scene = Fixture("fbx7/hierarchy_ascii_7500.fbx");
    ASSERT_FALSE(scene.empty());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make; // fills the empty project folder
        const char* entry;
        const char* reason; // after the path; "" for none
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path&) {}, "Project.bin", ""},
        {"folder at Project.txt", [](const fs::path& project) { fs::create_directory(project / "Project.txt"); },
         "Project.txt", ": not a regular file"},
        {"FIFO at Project.txt",
         [](const fs::path& project) { ASSERT_EQ(::mkfifo((project / "Project.txt").c_str(), 0600), 0); },
         "Project.txt", ": not a regular file"},
        {"folder at Project.bin", [](const fs::path& project) { fs::create_directory(project / "Project.bin"); },
         "Project.bin", ": not a regular file"},
        {"FIFO at Project.txt and a folder at Project.bin",
         [](const fs::path& project) {
             ASSERT_EQ(::mkfifo((project / "Project.txt").c_str(), 0600), 0);
             fs::create_directory(project / "Project.bin");
         },
         "Project.txt", ": not a regular file"},
        {"link to a FIFO inside", [](const fs::path& project) {
             ASSERT_EQ(::mkfifo((project / "pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", project / "Project.txt");
         },
         "Project.txt", ": not a regular file"},
        {"link to no file", [](const fs::path& project) { fs::create_symlink("gone.fbx", project / "Project.txt"); },
         "Project.txt", ": a link that leads to no file"},
        {"link out of the folder",
         [](const fs::path& project) { fs::create_symlink("../scene.fbx", project / "Project.txt"); }, "Project.txt",
         ": a link that leads out of its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_ / "scene.fbd");
        Write("scene.fbx", scene);
        fs::create_directory(folder_ / "scene.fbd");
        c.make(folder_ / "scene.fbd");
        const auto before = Listing(folder_);
        const RunResult r = Run(FBX_TOOL_PATH, "scene.fbx", std::nullopt, "timeout 60");
        const std::string named = (fs::canonical(folder_) / "scene.fbd" / c.entry).string();
        EXPECT_EQ(r.out, kVersionLine + "Call to FbxImporter::Initialize() failed.\n"
                                        "Error returned: Unable to open file " + named + c.reason + "\n\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(Listing(folder_), before);
    }
}

// A top-level record of a binary file as the file's bytes give it.
struct TopRecord {
    std::string name;
    uint64_t start = 0;
    uint64_t body = 0; // just past the name
    uint64_t end = 0;
};

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The framing of a whole binary file: the top-level records from byte 27 on (8-byte offsets from
// version 7500: each record's end offset, two more offsets, the name's length and the name), the
// null record that closes them and the footer after it.
struct BinaryLayout {
    size_t field = 4;        // width of an offset
    size_t headerBytes = 13; // a record header without its name, and a null record
    std::vector<TopRecord> records;
    uint64_t nullAt = 0;
};

BinaryLayout Layout(const std::string& file)
{
    BinaryLayout layout;
    layout.field = LittleEndian(file, 23, 4) >= 7500 ? 8 : 4;
    layout.headerBytes = 3 * layout.field + 1;
    uint64_t pos = 27;
    while (pos + layout.headerBytes <= file.size()) {
        TopRecord r;
        r.start = pos;
        r.end = LittleEndian(file, pos, layout.field);
        if (r.end == 0)
            break;
        const size_t nameLength = static_cast<unsigned char>(file[pos + 3 * layout.field]);
        r.name = file.substr(pos + layout.headerBytes, nameLength);
        r.body = pos + layout.headerBytes + nameLength;
        layout.records.push_back(r);
        if (r.end <= pos)
            break;
        pos = r.end;
    }
    layout.nullAt = pos;
    return layout;
}

// A binary file cut short fails the load naming the part that holds its last byte, by the byte
// where that part starts (always inside the file): a top-level record (by name once its name is
// whole), the header record, the null record that closes the top level, or the footer after it.
// FBX 7 files of both header widths and FBX 6 files; the file stays as it was. The header record
// is read when the file is opened: a file cut inside its block, before the first field of the
// null record that closes it, is refused then (another message).
TEST_F(ToolMessagesTest, BinaryFilesCutShortNameTheRecordTheyEndIn)
{
    struct Cut {
        uint64_t size;
        std::string what;
        std::string record; // the name in the message; unused when refused
        uint64_t byte;
        bool refused = false; // at opening: "Unexpected file type"
    };
    for (const char* name :
         {"fbx7/rich_binary_7500.fbx", "fbx7/hierarchy_binary_7400.fbx", "fbx6/golden_binary_6100.fbx"}) {
        const std::string whole = Fixture(name);
        ASSERT_FALSE(whole.empty()) << name;
        const BinaryLayout layout = Layout(whole);
        const std::vector<TopRecord>& records = layout.records;
        ASSERT_GE(records.size(), 8u) << name;
        ASSERT_EQ(records[0].name, "FBXHeaderExtension") << name;
        const uint64_t footer = layout.nullAt + layout.headerBytes;
        ASSERT_LT(footer + 16, whole.size()) << name;

        std::vector<Cut> cuts;
        cuts.push_back({27, "no record at all", "", 0});
        const TopRecord& header = records[0];
        const uint64_t headerNull = header.end - layout.headerBytes;
        cuts.push_back({header.start + 1, "header record, its own header", "", header.start});
        cuts.push_back({(header.body + headerNull) / 2, "header block", "", 0, true});
        cuts.push_back({headerNull + 1, "header block's null record, its first field", "", 0, true});
        for (const uint64_t size : {headerNull + layout.field, header.end - 1, header.end})
            cuts.push_back({size, "header block's null record", header.name, header.start});
        for (size_t i = 1; i < records.size(); ++i) {
            const TopRecord& r = records[i];
            if (i == 1)
                cuts.push_back({r.start + 1, r.name + ", its own header", "", r.start});
            cuts.push_back({(r.body + r.end) / 2, r.name + ", inside", r.name, r.start});
            if (r.name == "Objects" || i + 1 == records.size())
                cuts.push_back({r.end - 1, r.name + ", its last byte missing", r.name, r.start});
            cuts.push_back({r.end, r.name + ", whole", r.name, r.start});
        }
        for (const uint64_t size : {layout.nullAt + 1, layout.nullAt + layout.field, footer - 1, footer})
            cuts.push_back({size, "null record", "", layout.nullAt});
        for (const uint64_t size : {footer + 1, footer + 16, uint64_t(whole.size() - 1)})
            cuts.push_back({size, "footer", "", footer});

        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(c.size) + ": " + c.what);
            ASSERT_LT(c.byte, c.size);
            const std::string input = whole.substr(0, c.size);
            Write("scene.fbx", input);
            const RunResult r = Run(FBX_TOOL_PATH, "scene.fbx");
            EXPECT_EQ(r.exitCode, 2);
            const std::string message = c.refused ? std::string("Error returned: Unexpected file type\n")
                                                  : "Error returned: File is corrupted scene.fbx (at \"" + c.record +
                                                        "\", byte " + std::to_string(c.byte) + ")\n";
            EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(kSuccess), std::string::npos);
            EXPECT_EQ(Read("scene.fbx"), input);
        }
    }
}

// The password read from a pipe: nothing echoes the line end there, so the prompt's line ends
// once the answer is read and what follows starts a line of its own, as on a terminal.
TEST_F(ToolMessagesTest, PasswordFromAPipeEndsThePromptLine)
{
    const std::string file = "password sesame\nnode a - -\n";
    const std::string prompt =
        kVersionLine + kSdkVersionLine + NoTakesReport("locked.fbx") + "Please enter password: \n";
    struct Case {
        const char* name;
        std::string input;
        std::string out;
        int exitCode;
    };
    const Case cases[] = {
        {"right", "sesame\n", prompt + kSaveLine + kSuccess, 0},
        {"right, no line end", "sesame", prompt + kSaveLine + kSuccess, 0},
        {"wrong", "nope\n", prompt + "\nPassword is wrong, import aborted.\n", 2},
        {"end of input", "", prompt + "\nPassword is wrong, import aborted.\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("locked.fbx", file);
        const RunResult r = RunPiped(FBX_TOOL_TEST_HOST, "locked.fbx", c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_EQ(Read("locked.fbx"), file);
        }
    }
}

} // namespace
