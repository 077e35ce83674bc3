// End-to-end: names and texts from a scene file reach neither the file's record structure nor the
// terminal. Inputs are made by our own writer in the test; the tool runs on them twice.
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace tooltest;

constexpr const char* kAscii = "FBX ascii (*.fbx)";
constexpr const char* kBinary = "FBX binary (*.fbx)";

// The injection of the issue: written raw into a comment line it becomes a "C" record of its own.
// The second one would move the node (id 4 in the files here) under the root (id 0).
const std::string kQuad = "Quad\n\tC: \"OO\",4,3\n;";
const std::string kToRoot = "Quad\n\tC: \"OO\",4,0\n;";
// A take name that would clear the screen and fake the last line of a run.
const std::string kTake = "\x1b[2J\nProgram Success!\n";

struct Session {
    Session()
    {
        manager = FbxSdkManager::Create();
        settings = FbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(settings);
        scene = FbxScene::Create(manager, "Scene");
    }
    ~Session() { manager->Destroy(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    FbxSdkManager* manager;
    FbxIOSettings* settings;
    FbxScene* scene;
};

// Root > "Parent" > node (named name) with a mesh 2 units above the ground; one stack.
bool WriteScene(const std::string& path, const char* description, const std::string& nodeName,
                const std::string& takeName)
{
    Session s;
    FbxNode* parent = FbxNode::Create(s.scene, "Parent");
    s.scene->RootNode()->AddChild(parent);
    FbxNode* node = FbxNode::Create(s.scene, nodeName.c_str());
    parent->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(s.scene, "QuadMesh");
    node->SetNodeAttribute(mesh);
    const double heights[] = {2.0, 3.0, 5.0};
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i)
        mesh->SetControlPointAt(FbxVec4(i, 0, heights[i], 1), i);
    FbxAnimStack* stack = FbxAnimStack::Create(s.scene, takeName.c_str());
    s.scene->SetCurrentAnimStack(stack);
    FbxExporter* exporter = FbxExporter::Create(s.manager, "");
    const int32_t id = s.manager->GetPluginRegistry()->FindWriterByDescription(description);
    const bool ok = exporter->Initialize(path.c_str(), id, s.settings) && exporter->Export(s.scene);
    exporter->Dispose();
    return ok;
}

// What a file holds, read back with our reader.
struct Content {
    bool loaded = false;
    std::string parentOfNode;  // name of the named node's parent
    std::vector<double> heights;
    int32_t nodes = 0;
};

Content ReadScene(const std::string& path, const std::string& nodeName)
{
    Content c;
    Session s;
    FbxImporter* importer = FbxImporter::Create(s.manager, "");
    c.loaded = importer->Initialize(path.c_str(), -1, s.settings) && importer->Import(s.scene);
    importer->Dispose();
    for (int32_t i = 0; i < s.scene->SourceObjectCount(); ++i) {
        FbxObject* object = s.scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxNode>())
            continue;
        ++c.nodes;
        auto* node = static_cast<FbxNode*>(object);
        if (nodeName != node->Name())
            continue;
        c.parentOfNode = node->GetParent() ? node->GetParent()->Name() : "<none>";
        if (FbxMesh* mesh = node->GetMesh()) {
            for (int32_t p = 0; p < mesh->GetControlPointsCount(); ++p)
                c.heights.push_back(mesh->GetControlPointAt(p)[2]);
        }
    }
    return c;
}

// Every line of an ASCII file but those of the creation time stamp, which the tool takes from the
// clock: what two runs must agree on.
std::vector<std::string> RecordLines(const std::string& text)
{
    static const char* const kClock[] = {"Year: ", "Month: ", "Day: ", "Hour: ", "Minute: ", "Second: ", "Millisecond: "};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::string trimmed = line.substr(std::min(line.find_first_not_of('\t'), line.size()));
        bool clock = false;
        for (const char* field : kClock)
            clock = clock || trimmed.rfind(field, 0) == 0;
        if (!clock)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

int CountLines(const std::string& text, const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : RecordLines(text)) {
        if (line.rfind(prefix, 0) == 0)
            ++n;
    }
    return n;
}

TEST_F(ToolTest, NamesWithLineEndsStayNames)
{
    const struct {
        const char* what;
        const char* description;
        std::string name;
    } cases[] = {
        {"ascii input, extra record", kAscii, kQuad},
        {"binary input, extra record", kBinary, kQuad},
        {"ascii input, node moved", kAscii, kToRoot},
        {"binary input, node moved", kBinary, kToRoot},
    };
    const std::string path = (folder_ / "scene.fbx").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteScene(path, c.description, c.name, "Take 001"));
        const Content input = ReadScene(path, c.name);
        ASSERT_TRUE(input.loaded);
        ASSERT_EQ(input.parentOfNode, "Parent");

        RunResult first = Run(FBX_TOOL_PATH, "scene.fbx");
        EXPECT_EQ(first.exitCode, 0) << first.out;
        const std::string once = Read("scene.fbx");
        const Content output = ReadScene(path, c.name);
        ASSERT_TRUE(output.loaded);
        EXPECT_EQ(output.parentOfNode, "Parent");
        EXPECT_EQ(output.nodes, input.nodes);
        EXPECT_EQ(output.heights, (std::vector<double>{0.0, 1.0, 3.0}));
        // Root > Parent, Parent > node, mesh > node and the stack's base layer: no other record.
        EXPECT_EQ(CountLines(once, "\tC: "), 4) << once;

        // Grounded already: a second run writes the same records.
        RunResult second = Run(FBX_TOOL_PATH, "scene.fbx");
        EXPECT_EQ(second.exitCode, 0) << second.out;
        EXPECT_EQ(RecordLines(Read("scene.fbx")), RecordLines(once));
        EXPECT_EQ(ReadScene(path, c.name).parentOfNode, "Parent");
    }
}

TEST_F(ToolTest, FileTextsArePrintedEscaped)
{
    // The report names the take in the file's "Takes" section and the current stack.
    const std::string escaped = "\\x1b[2J\\x0aProgram Success!\\x0a";
    const std::string report = "FBX file format version for file 'scene.fbx' is 7.5.0\n\n"
                               "Animation Stack Information\n"
                               "    Number of Animation Stacks: 1\n"
                               "    Current Animation Stack: \"" + escaped + "\"\n\n"
                               "    Animation Stack 0\n"
                               "         Name: \"" + escaped + "\"\n"
                               "         Description: \"\"\n"
                               "         Import Name: \"" + escaped + "\"\n"
                               "         Import State: true\n\n";
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        ASSERT_TRUE(WriteScene((folder_ / "scene.fbx").string(), description, "Quad", kTake));
        RunResult r = Run(FBX_TOOL_PATH, "scene.fbx");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kVersionLine + kSdkVersionLine + report + kSaveLine + kSuccess);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        size_t lines = 0;
        for (size_t at = r.out.find("Program Success!"); at != std::string::npos;
             at = r.out.find("Program Success!", at + 1)) {
            if (at == 0 || r.out[at - 1] == '\n')
                ++lines;
        }
        EXPECT_EQ(lines, 1u);
    }
}

} // namespace
