// A tiny line-based scene format for the tool's end-to-end tests, read and written by a test
// reader and writer registered in place of the FBX entries (so the tool takes them for FBX):
//
//   version 7 4 0                  file version (default 7 4 0)
//   password WORD                  the import needs this password
//   take NAME DESCRIPTION IMPORT-NAME 1|0
//   current NAME                   the current take
//   mesh ID X Y Z X Y Z ...        control points
//   node NAME PARENT ATTRIBUTES    PARENT "-" is the root; ATTRIBUTES "-" or a comma list of
//                                  "null" and "mesh:ID", the first being the default one
//   chain DEPTH ATTRIBUTES         DEPTH nodes, each the child of the one before, below the
//                                  root; the deepest carries the attributes
//
// The writer writes "version 7 5 0", one node line per node in pre-order and one mesh line
// per mesh in the order the nodes first use them (numbers in their shortest exact form).
// The environment variable TOOLTEST_WRITER makes it fail: "create", "write", "close", or
// "vanish" (the written file is removed when it is closed); "swap" puts another file at the
// written file's name once it is written. TOOLTEST_RIVAL is a shell command the writer runs
// (without that variable) when half of the file is written: a second run on the same file.
// TOOLTEST_READING is a shell command the reader runs (without that variable) once it has read
// the file: another program moving files while the run reads.

#include "toy_format.h"

#include "io/exporter.h"
#include "io/fbx_entries.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/reader_base.h"
#include "io/take_record.h"
#include "io/writer_base.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/scene.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses a small text format into an FBX scene and writes a scene back as the same kind of text.
// Opening a file already splits it into words and picks out the version, password and takes, so
// those can be asked for before any scene object exists; reading then builds meshes and nodes from
// the stored words without touching the file again. The writer goes the other way: it composes the
// whole text in memory, then sends it to the file opened beforehand, and closing that file is part
// of the save's result. Factories give both sides the status and settings of the importer or
// exporter they serve, and one registration function hooks them into the manager's plug-in
// registry.
const char* const kPasswordPath = "Import|AdvOptGrp|FileFormat|Fbx|Password";
const char* const kPasswordEnablePath = "Import|AdvOptGrp|FileFormat|Fbx|Password_Enable";
const char* const kCurrentTakePath = "Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name";

// Splits at any run of whitespace, so a blank line gives an empty list and a name, take
// description or password in this format is a single word.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Does not depend on the locale and accepts "nan" and "-0", which the grounding tests feed in.
// Text that is no number leaves the 0.0 set beforehand.
double ParseDouble(const std::string& text)
{
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

int ParseInt(const std::string& text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

class ToyReader : public FbxReaderBase {
public:
    using FbxReaderBase::FbxReaderBase;
    // The take records are held as raw pointers and belong to the reader, so the list handed out
    // by GetTakeInfo is usable only while the reader lives.
    ~ToyReader() override
    {
        for (FbxTakeRecord* take : takes_)
            delete take;
    }

    // Reports 7.4.0 until FileOpen has met a version line.
    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override
    {
        major = version_[0];
        minor = version_[1];
        revision = version_[2];
        return true;
    }
    // Keeps every non-blank line for Read and, on the way, takes out what the caller may want
    // before the import. A keyword with the wrong number of words sets nothing here: "version 7 4"
    // has three words instead of four and leaves the default version.
    bool FileOpen(const char* fileName) override
    {
        std::ifstream in(fileName, std::ios::binary);
        if (!in) {
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Toy file not found");
            return false;
        }
        lines_.clear();
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> w = Words(line);
            // Skipping blank lines guarantees that each stored line has a first word, which Read
            // looks at without checking.
            if (w.empty())
                continue;
            if (w[0] == "version" && w.size() == 4) {
                for (int i = 0; i < 3; ++i)
                    version_[i] = ParseInt(w[i + 1]);
            } else if (w[0] == "password" && w.size() == 2) {
                password_ = w[1];
            } else if (w[0] == "take" && w.size() == 5) {
                auto* take = new (std::nothrow) FbxTakeRecord;
                take->name = w[1].c_str();
                take->description = w[2].c_str();
                take->importName = w[3].c_str();
                take->selected = w[4] == "1";
                takes_.Add(take);
            } else if (w[0] == "current" && w.size() == 2) {
                current_ = w[1];
            }
            lines_.push_back(w);
        }
        // By now all lines are in memory, so whatever the command does to the file on disk cannot
        // change the scene that is built.
        if (const char* reading = std::getenv("TOOLTEST_READING")) {
            // The text is copied first because the pointer from getenv need not outlive the
            // unsetenv below. The variable is removed so that a tool started by the command does
            // not inherit it and run the command again.
            const std::string command = reading;
            ::unsetenv("TOOLTEST_READING");
            if (std::system(command.c_str()) != 0) {
                GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Toy reader's command failed");
                return false;
            }
        }
        open_ = true;
        return true;
    }
    bool FileClose() override
    {
        open_ = false;
        return true;
    }
    bool IsFileOpen() override { return open_; }
    // Publishes the current take's name through the settings; without a "current" line, the
    // setting is left as it was.
    bool ReadOptions(bool) override
    {
        if (GetIOSettings() && !current_.empty())
            GetIOSettings()->SetString(kCurrentTakePath, FbxText(current_.c_str()));
        return true;
    }
    FbxDynArray<FbxTakeRecord*>* GetTakeInfo() override { return &takes_; }

    bool Read(FbxDocument* document) override
    {
        // A file without a password line skips this check. Otherwise the settings must both enable
        // a password and hold the same word. A refusal comes before any mesh or node is created,
        // so the scene is not touched.
        if (!password_.empty()) {
            FbxIOSettings* settings = GetIOSettings();
            bool enabled = settings && settings->GetBool(kPasswordEnablePath, false);
            FbxText given = settings ? settings->GetString(kPasswordPath, FbxText()) : FbxText();
            if (!enabled || !(given == password_.c_str())) {
                GetStatus().SetFormatted(FbxReturnStatus::InvalidPassword, "Wrong password");
                return false;
            }
        }
        auto* scene = static_cast<FbxScene*>(document);
        if (!scene || !scene->Is<FbxScene>() || !scene->RootNode())
            return false;
        FbxSdkManager* manager = &GetManager();
        std::map<std::string, FbxMesh*> meshes;
        std::map<std::string, FbxNode*> nodes;
        // Meshes are built in a pass of their own, so a node line may name a mesh that comes later
        // in the file, which is also how the writer lays files out.
        for (const auto& w : lines_) {
            if (w[0] != "mesh" || w.size() < 2)
                continue;
            FbxMesh* mesh = FbxMesh::Create(manager, w[1].c_str());
            // Whole points only. "mesh 1 1 2 5 3 4 7.5" has 8 words, so (8 - 2) / 3 gives 2
            // points, the second taken from words 5 to 7; a bare "mesh 5" gives none.
            const int count = static_cast<int>((w.size() - 2) / 3);
            mesh->InitControlPoints(count);
            FbxVec4* points = mesh->GetControlPoints();
            for (int i = 0; i < count; ++i)
                points[i] = FbxVec4(ParseDouble(w[2 + 3 * i]), ParseDouble(w[3 + 3 * i]), ParseDouble(w[4 + 3 * i]));
            meshes[w[1]] = mesh;
        }
        // Adds the listed attributes in order, so the first one listed goes in first. A mesh named
        // by several nodes is the same object on each of them, not a copy. Items that are neither
        // "null" nor a known mesh are passed over; the count test keeps the lookup from adding an
        // empty entry to the map.
        auto attach = [&](FbxNode* node, const std::string& list) {
            if (list == "-")
                return;
            std::istringstream in(list);
            for (std::string item; std::getline(in, item, ',');) {
                if (item == "null")
                    node->AddNodeAttribute(FbxNull::Create(manager, ""));
                else if (item.rfind("mesh:", 0) == 0 && meshes.count(item.substr(5)))
                    node->AddNodeAttribute(meshes[item.substr(5)]);
            }
        };
        for (const auto& w : lines_) {
            if (w[0] == "node" && w.size() == 4) {
                // A parent must stand on an earlier line than its children. For an unknown name
                // the map yields a null pointer, and the read fails.
                FbxNode* parent = w[2] == "-" ? scene->RootNode() : nodes[w[2]];
                if (!parent)
                    return false;
                FbxNode* node = FbxNode::Create(manager, w[1].c_str());
                parent->AddChild(node);
                attach(node, w[3]);
                nodes[w[1]] = node;
            } else if (w[0] == "chain" && w.size() == 3) {
                // Built from the bottom up: each link is made the parent of the chain so far.
                FbxNode* deepest = FbxNode::Create(manager, "link");
                attach(deepest, w[2]);
                FbxNode* top = deepest;
                // The deepest node already counts as one, so DEPTH 3 adds two more above it, and a
                // DEPTH of 1 or less still gives a single node. The links are not entered in the
                // name map, so node lines cannot hang below them.
                for (int depth = ParseInt(w[1]); depth > 1; --depth) {
                    FbxNode* node = FbxNode::Create(manager, "link");
                    node->AddChild(top);
                    top = node;
                }
                scene->RootNode()->AddChild(top);
            }
        }
        return true;
    }

private:
    std::vector<std::vector<std::string>> lines_;
    int32_t version_[3] = {7, 4, 0};
    std::string password_;
    std::string current_;
    FbxDynArray<FbxTakeRecord*> takes_;
    bool open_ = false;
};

// to_chars without a precision gives the shortest text that reads back as the same double, so the
// tests can compare files exactly. It writes no terminating zero, hence the string is built from
// the end pointer.
std::string Number(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

class ToyWriter : public FbxWriterBase {
public:
    using FbxWriterBase::FbxWriterBase;
    // Closes the stream when the writer is destroyed without a FileClose; after FileClose the
    // pointer is null and nothing is closed twice.
    ~ToyWriter() override
    {
        if (file_)
            std::fclose(file_);
    }

    bool FileCreate(const char* fileName) override
    {
        if (Failure("create")) {
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Toy writer cannot create the file");
            return false;
        }
        file_ = std::fopen(fileName, "wb");
        // Kept because "vanish" and "swap" act on the file by its name after it has been opened.
        name_ = fileName;
        return file_ != nullptr;
    }
    // The result of fclose counts, since buffered bytes may reach the disk only here and fail
    // then. With "vanish" the file is gone but success is still returned, so the caller meets the
    // loss only when it uses the file. With "close" the file is really closed and only the answer
    // is a failure.
    bool FileClose() override
    {
        bool ok = file_ && std::fclose(file_) == 0;
        file_ = nullptr;
        if (Failure("vanish"))
            std::remove(name_.c_str());
        return ok && !Failure("close");
    }
    bool IsFileOpen() override { return file_ != nullptr; }
    void ReadWriteOptions() override {}
    void PrepareScene(FbxScene*) override {}
    void RestoreScene(FbxScene*) override {}

    bool Write(FbxDocument* document) override
    {
        // Refuses before any byte is written, so the file made by FileCreate stays empty.
        if (Failure("write")) {
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Toy writer refused to write");
            return false;
        }
        auto* scene = static_cast<FbxScene*>(document);
        if (!scene || !scene->Is<FbxScene>() || !scene->RootNode())
            return false;
        std::string out = "version 7 5 0\n";
        // The map gives a mesh its number and the vector keeps the order, with number n at
        // position n - 1.
        std::map<FbxNodeAttribute*, int> meshIds;
        std::vector<FbxGeometryBase*> meshes;
        // Pre-order with an explicit stack: the chains of the tests are deep.
        std::vector<std::pair<FbxNode*, std::string>> pending;
        FbxNode* root = scene->RootNode();
        // Children are pushed last to first so that the first child is on top of the stack and
        // comes out first.
        for (int i = root->GetChildCount(false) - 1; i >= 0; --i)
            pending.emplace_back(root->GetChild(i), "-");
        while (!pending.empty()) {
            // The entry is copied, as pop_back destroys the one on the stack.
            auto [node, parent] = pending.back();
            pending.pop_back();
            std::string attributes;
            for (int i = 0; i < node->GetNodeAttributeCount(); ++i) {
                FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(i);
                if (!attributes.empty())
                    attributes += ",";
                if (attribute->Is<FbxMesh>()) {
                    // emplace changes nothing when the mesh is already known. The first mesh gets
                    // 0 + 1 = 1, the next 1 + 1 = 2; meeting the first again finds its 1 and adds
                    // no second mesh line.
                    auto [it, added] = meshIds.emplace(attribute, static_cast<int>(meshes.size()) + 1);
                    if (added)
                        meshes.push_back(static_cast<FbxGeometryBase*>(attribute));
                    attributes += "mesh:" + std::to_string(it->second);
                } else {
                    // Any attribute that is not a mesh is written this way, whatever its type.
                    attributes += "null";
                }
            }
            out += "node " + std::string(node->Name()) + " " + parent + " " + (attributes.empty() ? "-" : attributes) +
                   "\n";
            for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
                pending.emplace_back(node->GetChild(i), node->Name());
        }
        for (size_t m = 0; m < meshes.size(); ++m) {
            out += "mesh " + std::to_string(m + 1);
            const FbxVec4* points = meshes[m]->GetControlPoints();
            for (int i = 0; i < meshes[m]->GetControlPointsCount(); ++i)
                out += " " + Number(points[i][0]) + " " + Number(points[i][1]) + " " + Number(points[i][2]);
            out += "\n";
        }
        // Counts the bytes handed over so far, so the final write resumes where the first half
        // stopped: of 101 bytes, 50 go out before the rival runs and 51 after.
        size_t written = 0;
        if (const char* rival = std::getenv("TOOLTEST_RIVAL")) {
            const std::string command = rival;
            ::unsetenv("TOOLTEST_RIVAL");
            written = std::fwrite(out.data(), 1, out.size() / 2, file_);
            // The flush puts the half-written file on disk for the rival to see. Only a command
            // that could not be started fails the write; the rival's own exit code is not looked
            // at.
            if (std::fflush(file_) != 0 || std::system(command.c_str()) == -1)
                return false;
        }
        written += std::fwrite(out.data() + written, 1, out.size() - written, file_);
        if (Failure("swap")) {
            const std::string other = name_ + ".other";
            // The temporary stream closes at the end of this statement, so the text is complete
            // before the rename. On POSIX the rename replaces the name only: the stream still open
            // goes on belonging to the file it had written.
            std::ofstream(other, std::ios::binary) << "someone else's file\n";
            if (std::rename(other.c_str(), name_.c_str()) != 0)
                return false;
        }
        // True means that stdio took every byte; an error in flushing the rest shows up in
        // FileClose.
        return written == out.size();
    }

private:
    // Reads the variable at each call and compares the whole word, so one run has at most one
    // failure mode, and none when the variable is unset.
    static bool Failure(const char* what)
    {
        const char* mode = std::getenv("TOOLTEST_WRITER");
        return mode && std::strcmp(mode, what) == 0;
    }

    FILE* file_ = nullptr;
    std::string name_;
};

// The importer's own status is passed in, so that messages set by the reader can reach whoever
// asks the importer. The settings are needed by Read for the password and by ReadOptions for the
// current take.
FbxReaderBase* CreateToyReader(FbxSdkManager& manager, FbxImporter& importer, int32_t, int32_t id)
{
    auto* reader = new (std::nothrow) ToyReader(manager, id, importer.GetStatus());
    reader->SetIOSettings(importer.IOSettings());
    return reader;
}

FbxWriterBase* CreateToyWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t, int32_t id)
{
    auto* writer = new (std::nothrow) ToyWriter(manager, id, exporter.GetStatus());
    writer->SetIOSettings(exporter.IOSettings());
    return writer;
}

// Info hands out this address, so the flag needs static storage.
const uint8_t kFbxFlag = 1;
// Each list ends with a null pointer, and a description belongs to the extension at the same
// position.
const char* const kToyReaderExtensions[] = {"fbx", "tscn", nullptr};
const char* const kToyReaderDescriptions[] = {"Toy scene (*.fbx)", "Toy scene (*.tscn)", nullptr};
// Registered without the FBX flag, so a .tobj file loads through the same reader class but gets no
// FBX version or take report.
const char* const kPlainReaderExtensions[] = {"tobj", nullptr};
const char* const kPlainReaderDescriptions[] = {"Toy plain (*.tobj)", nullptr};
const char* const kToyWriterExtensions[] = {"fbx", nullptr};
const char* const kToyWriterDescriptions[] = {"Toy ascii (*.fbx)", nullptr};

// The callback receives only a kind and an id, so the lists are bound as template arguments and
// every combination becomes a function of its own. The casts remove const merely to fit the void*
// result; the data stays constant and must not be written to.
template <const char* const* Extensions, const char* const* Descriptions, bool Fbx>
void* Info(int32_t kind, int32_t)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(Extensions);
    case InfoDescriptions:
        return const_cast<char**>(Descriptions);
    case InfoFbxFlag:
        // A null answer marks the format as not FBX.
        return Fbx ? const_cast<uint8_t*>(&kFbxFlag) : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

void RegisterToyFormats(FbxSdkManager& manager)
{
    FbxPluginRegistry* registry = manager.GetPluginRegistry();
    if (!registry)
        return;
    // The FBX option groups (password, current take) in the tool's settings.
    if (FbxIOSettings* settings = manager.GetIOSettings()) {
        registry->AddReaderOptions(*settings);
        registry->AddWriterOptions(*settings);
    }
    // Filled by the register calls and not used afterwards.
    int32_t first = 0, count = 0;
    registry->RegisterReader(CreateToyReader, Info<kToyReaderExtensions, kToyReaderDescriptions, true>, first, count,
                             nullptr, true);
    registry->RegisterReader(CreateToyReader, Info<kPlainReaderExtensions, kPlainReaderDescriptions, false>, first,
                             count);
    // The only writer registered here, under "fbx"; scenes loaded from .tscn and .tobj files are
    // expected by the tests to be saved in its text as well.
    registry->RegisterWriter(CreateToyWriter, Info<kToyWriterExtensions, kToyWriterDescriptions, true>, first, count,
                             nullptr, true);
}
