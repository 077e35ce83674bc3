// The tool on files of other programs: for every fixture, run the built tool on a copy and
// check that every mesh is grounded and every other value kept (value by value), that a second
// run changes nothing but the creation time, that the same scene given as binary (7400 and
// 7500, compressed arrays, written by the library's own writer) gives the same output, and, when Debian's assimp is installed, that
// assimp reads the output with the input's vertex, face, bone and animation-channel counts,
// and, when Node and the pinned three.js (tests/interop/peers/setup-three) are there, that
// three.js's FBX loader finds the input's meshes and vertex counts in the output, grounded.
// FBX_INTEROP_FOLDER names another folder of fixtures (e.g. tests/interop/pending) for a run by
// hand.
#include "interop/fbx_compare.h"

#include "foundation/scratch_folder.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string FixtureFolder()
{
    const char* other = std::getenv("FBX_INTEROP_FOLDER");
    // Absolute, since the peer check runs in a scratch folder.
    return other && *other ? fs::absolute(other).string() : FBX_INTEROP_FIXTURES;
}

std::vector<std::string> Fixtures()
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(FixtureFolder(), ignored))
        if (entry.path().extension() == ".fbx")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs a program with arguments in a folder, without a shell; stdout and stderr are kept.
RunResult RunIn(const std::string& folder, const std::vector<std::string>& args)
{
    RunResult r;
    const std::string log = folder + "/.run.log";
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (fd < 0 || in < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    r.output = ScratchFolder::ReadFile(log);
    return r;
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// The first number after a "Name:" line of `assimp info`, -1 when absent.
long long InfoCount(const std::string& info, const std::string& name)
{
    const std::string key = "\n" + name + ":";
    const size_t at = info.find(key);
    if (at == std::string::npos)
        return -1;
    return std::strtoll(info.c_str() + at + key.size(), nullptr, 10);
}

// The texture semantics of the materials' textures in `assimp info` ("Diffuse", "Shininess"
// ...), one per texture, sorted: the channels that hold a texture.
std::vector<std::string> InfoTextureSemantics(const std::string& info)
{
    std::vector<std::string> semantics;
    const std::string key = "($tex.file): [";
    for (size_t at = info.find(key); at != std::string::npos; at = info.find(key, at + key.size())) {
        const size_t bar = info.find('|', at);
        const size_t close = info.find(']', at);
        if (bar == std::string::npos || close == std::string::npos || close < bar)
            break;
        semantics.push_back(info.substr(bar + 2, close - bar - 2));
    }
    std::sort(semantics.begin(), semantics.end());
    return semantics;
}

// The built tool, or the program named by FBX_INTEROP_TOOL (to try the checks on a stand-in).
std::string Tool()
{
    const char* other = std::getenv("FBX_INTEROP_TOOL");
    return other && *other ? other : FBX_TOOL_PATH;
}

// The tool runs in its folder on a relative name, so the paths stored in the output are the
// same for every copy.
const char kScene[] = "scene.fbx";

class Interop : public ::testing::TestWithParam<std::string> {
protected:
    std::string Fixture() const { return FixtureFolder() + "/" + GetParam() + ".fbx"; }

    // Copies a file into a new folder as the scene and runs the tool on it.
    std::string ToolOn(const ScratchFolder& folder, const std::string& source)
    {
        fs::copy_file(source, folder.Path(kScene), fs::copy_options::overwrite_existing);
        const RunResult r = RunIn(folder.Path(), {Tool(), kScene});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return folder.Path(kScene);
    }
};

TEST_P(Interop, GroundsEveryMeshAndKeepsEveryOtherValue)
{
    ScratchFolder folder;
    const std::string output = ToolOn(folder, Fixture());
    FbxTree tree;
    std::string error;
    ASSERT_TRUE(LoadFbxTree(output, &tree, &error)) << error;
    EXPECT_FALSE(tree.binary);
    EXPECT_EQ(tree.version, 7500);
    const FbxCompareResult r = CompareFbxFiles(Fixture(), output, ForeignSaveCompareOptions());
    EXPECT_TRUE(r.equal) << r.Describe();

    if (!OnPath("assimp"))
        GTEST_SKIP() << "assimp is not installed: the peer check did not run";
    const RunResult in = RunIn(folder.Path(), {"assimp", "info", Fixture()});
    const RunResult out = RunIn(folder.Path(), {"assimp", "info", output});
    ASSERT_EQ(in.exitCode, 0) << in.output;
    ASSERT_EQ(out.exitCode, 0) << out.output;
    for (const char* count : {"Meshes", "Vertices", "Faces", "Bones", "Animation Channels"}) {
        EXPECT_GE(InfoCount(in.output, count), 0) << count << "\n" << in.output;
        EXPECT_EQ(InfoCount(out.output, count), InfoCount(in.output, count)) << count << "\n" << out.output;
    }
    EXPECT_EQ(InfoTextureSemantics(out.output), InfoTextureSemantics(in.output)) << out.output;
}

TEST_P(Interop, SecondRunChangesNothingButTheCreationTime)
{
    ScratchFolder first;
    ScratchFolder second;
    const std::string once = ToolOn(first, Fixture());
    const std::string twice = ToolOn(second, once);
    const FbxCompareResult r = CompareFbxFiles(once, twice, FixedPointCompareOptions());
    EXPECT_TRUE(r.equal) << r.Describe();
}

// The scene of an FBX file written again by the library's own writer, as binary of a version
// ("FBX201400", "FBX201900"); compressed arrays are the writer's default.
bool WriteBinaryTwin(const std::string& source, const std::string& twin, const char* version, std::string* error)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    if (!manager)
        return false;
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "twin");
    bool ok = false;
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (importer->Initialize(source.c_str(), -1, settings) && importer->Import(scene)) {
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX binary (*.fbx)");
        if (exporter->Initialize(twin.c_str(), id, settings)) {
            exporter->SetExportVersion(version, 0);
            ok = exporter->Export(scene);
        }
        if (!ok)
            *error = exporter->GetStatus().Message();
        exporter->Dispose();
    } else {
        *error = importer->GetStatus().Message();
    }
    importer->Dispose();
    manager->Destroy();
    return ok;
}

TEST_P(Interop, BinaryTwinGivesTheSameOutput)
{
    ScratchFolder ascii;
    const std::string reference = ToolOn(ascii, Fixture());
    for (const char* version : {"FBX201400", "FBX201900"}) {
        SCOPED_TRACE(version);
        ScratchFolder binary;
        const std::string twin = binary.Path("twin.fbx");
        std::string error;
        ASSERT_TRUE(WriteBinaryTwin(reference, twin, version, &error)) << error;
        FbxTree tree;
        ASSERT_TRUE(LoadFbxTree(twin, &tree, &error)) << error;
        EXPECT_TRUE(tree.binary);
        const std::string output = ToolOn(binary, twin);
        const FbxCompareResult r = CompareFbxFiles(reference, output, FixedPointCompareOptions());
        EXPECT_TRUE(r.equal) << r.Describe();
    }
}

// One mesh as three_load.mjs prints it. The name keeps its JSON escapes: it is only compared
// with another name the same script printed.
struct ThreeMesh {
    std::string name;
    long long vertices = -1;
    double minZ = NAN;
    double maxZ = NAN;
    bool geometric = false;
};

// A cursor over the script's one line of JSON, which has a fixed shape.
class ThreeLine {
public:
    ThreeLine(const std::string& text, size_t at) : text_(text), at_(at) {}

    bool Literal(std::string_view literal)
    {
        if (text_.compare(at_, literal.size(), literal) != 0)
            return false;
        at_ += literal.size();
        return true;
    }
    bool Integer(long long* value) { return Number(value); }
    // JSON has no NaN: the script prints null for the Z range of an empty mesh.
    bool Real(double* value)
    {
        if (Literal("null")) {
            *value = NAN;
            return true;
        }
        return Number(value);
    }
    bool Bool(bool* value)
    {
        *value = Literal("true");
        return *value || Literal("false");
    }
    // The text up to the closing quote, escapes kept.
    bool String(std::string* value)
    {
        for (size_t i = at_; i < text_.size(); ++i) {
            if (text_[i] == '\\')
                ++i;
            else if (text_[i] == '"') {
                *value = text_.substr(at_, i - at_);
                at_ = i + 1;
                return true;
            }
        }
        return false;
    }

private:
    template <typename T> bool Number(T* value)
    {
        const char* end = text_.data() + text_.size();
        const auto [next, error] = std::from_chars(text_.data() + at_, end, *value);
        if (error != std::errc())
            return false;
        at_ = static_cast<size_t>(next - text_.data());
        return true;
    }

    const std::string& text_;
    size_t at_;
};

const char kThreeHead[] = "{\"meshes\":[";

// Where the script's JSON line starts in a log that may also hold the loader's warnings.
size_t ThreeLineStart(const std::string& log)
{
    size_t at = log.find(kThreeHead);
    while (at != std::string::npos && at != 0 && log[at - 1] != '\n')
        at = log.find(kThreeHead, at + 1);
    return at;
}

// The meshes of the script's JSON line.
bool ParseThreeMeshes(const std::string& log, std::vector<ThreeMesh>* meshes)
{
    const size_t at = ThreeLineStart(log);
    if (at == std::string::npos)
        return false;
    ThreeLine line(log, at + std::strlen(kThreeHead));
    if (line.Literal("]}") || line.Literal("],"))
        return true;
    do {
        ThreeMesh m;
        if (!line.Literal("{\"vertices\":") || !line.Integer(&m.vertices) || !line.Literal(",\"minZ\":") ||
            !line.Real(&m.minZ) || !line.Literal(",\"maxZ\":") || !line.Real(&m.maxZ) ||
            !line.Literal(",\"geometric\":") || !line.Bool(&m.geometric) || !line.Literal(",\"name\":\"") ||
            !line.String(&m.name) || !line.Literal("}"))
            return false;
        meshes->push_back(m);
    } while (line.Literal(","));
    return line.Literal("]}") || line.Literal("],");
}

// One list of strings of the script's JSON line ("bones", "maps", "skipped"), escapes kept.
bool ParseThreeNames(const std::string& log, const std::string& key, std::vector<std::string>* names)
{
    const size_t lineStart = ThreeLineStart(log);
    const std::string head = "\"" + key + "\":[";
    const size_t at = lineStart == std::string::npos ? std::string::npos : log.find(head, lineStart);
    if (at == std::string::npos)
        return false;
    ThreeLine line(log, at + head.size());
    if (line.Literal("]"))
        return true;
    do {
        std::string name;
        if (!line.Literal("\"") || !line.String(&name))
            return false;
        names->push_back(name);
    } while (line.Literal(","));
    return line.Literal("]");
}

// Fixtures three.js's loader cannot read even as given, with the reason ({"name", "why"}).
// The tool's output of every other fixture must load.
const std::map<std::string, std::string> kThreeUnreadable = {};

TEST_P(Interop, ThreeJsFindsTheInputsMeshesGrounded)
{
    if (!OnPath("node"))
        GTEST_SKIP() << "node is not installed: the three.js check did not run";
    const std::string three = FBX_THREE_FOLDER;
    if (!fs::exists(three + "/node_modules/three/examples/jsm/loaders/FBXLoader.js"))
        GTEST_SKIP() << "three.js is not installed in " << three
                     << " (tests/interop/peers/setup-three installs it): the three.js check did not run";

    ScratchFolder folder;
    const RunResult in = RunIn(folder.Path(), {"node", FBX_THREE_SCRIPT, three, Fixture()});
    if (const auto unreadable = kThreeUnreadable.find(GetParam()); unreadable != kThreeUnreadable.end()) {
        EXPECT_NE(in.exitCode, 0) << "three.js reads " << GetParam() << " now: take it off kThreeUnreadable";
        GTEST_SKIP() << "three.js cannot read " << GetParam() << ": " << unreadable->second;
    }
    ASSERT_EQ(in.exitCode, 0) << in.output;
    const std::string output = ToolOn(folder, Fixture());
    const RunResult out = RunIn(folder.Path(), {"node", FBX_THREE_SCRIPT, three, output});
    ASSERT_EQ(out.exitCode, 0) << "three.js reads the input but not the tool's output\n" << out.output;

    std::vector<ThreeMesh> before;
    std::vector<ThreeMesh> after;
    ASSERT_TRUE(ParseThreeMeshes(in.output, &before)) << in.output;
    ASSERT_TRUE(ParseThreeMeshes(out.output, &after)) << out.output;
    ASSERT_FALSE(before.empty()) << "three.js finds no mesh in the input, so nothing is checked\n" << in.output;
    // Paired by name, vertex count and height: the order of objects in a file is free.
    const auto byNameCountHeight = [](const ThreeMesh& a, const ThreeMesh& b) {
        return std::tuple(a.name, a.vertices, a.maxZ - a.minZ) < std::tuple(b.name, b.vertices, b.maxZ - b.minZ);
    };
    std::sort(before.begin(), before.end(), byNameCountHeight);
    std::sort(after.begin(), after.end(), byNameCountHeight);
    ASSERT_EQ(after.size(), before.size()) << in.output << "\n" << out.output;
    for (size_t i = 0; i < before.size(); ++i) {
        const ThreeMesh& b = before[i];
        const ThreeMesh& a = after[i];
        SCOPED_TRACE("mesh \"" + b.name + "\"");
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.vertices, b.vertices);
        EXPECT_EQ(a.geometric, b.geometric);
        if (b.vertices <= 0)
            continue;
        // three.js holds positions as floats: a few float steps of the input's largest Z.
        const double tolerance = 8 * FLT_EPSILON * std::max({1.0, std::fabs(b.minZ), std::fabs(b.maxZ)});
        EXPECT_NEAR(a.minZ, 0.0, tolerance);
        EXPECT_NEAR(a.maxZ - a.minZ, b.maxZ - b.minZ, tolerance);
    }
}

// The bones three.js builds (it follows a model's sub-type, not its attribute) and the texture
// channels of the materials come back: a texture on a channel the material's class lacks is
// still on it.
TEST_P(Interop, ThreeJsFindsTheInputsBonesAndTextureChannels)
{
    if (!OnPath("node"))
        GTEST_SKIP() << "node is not installed: the three.js check did not run";
    const std::string three = FBX_THREE_FOLDER;
    if (!fs::exists(three + "/node_modules/three/examples/jsm/loaders/FBXLoader.js"))
        GTEST_SKIP() << "three.js is not installed in " << three
                     << " (tests/interop/peers/setup-three installs it): the three.js check did not run";
    if (kThreeUnreadable.count(GetParam()) != 0)
        GTEST_SKIP() << "three.js cannot read " << GetParam();

    ScratchFolder folder;
    const RunResult in = RunIn(folder.Path(), {"node", FBX_THREE_SCRIPT, three, Fixture()});
    ASSERT_EQ(in.exitCode, 0) << in.output;
    const std::string output = ToolOn(folder, Fixture());
    const RunResult out = RunIn(folder.Path(), {"node", FBX_THREE_SCRIPT, three, output});
    ASSERT_EQ(out.exitCode, 0) << "three.js reads the input but not the tool's output\n" << out.output;
    for (const char* key : {"bones", "maps", "skipped"}) {
        SCOPED_TRACE(key);
        std::vector<std::string> before;
        std::vector<std::string> after;
        ASSERT_TRUE(ParseThreeNames(in.output, key, &before)) << in.output;
        ASSERT_TRUE(ParseThreeNames(out.output, key, &after)) << out.output;
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Interop, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
