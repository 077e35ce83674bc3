// Plug-ins around an FBX 7 write and read: their hooks run in order, their parameters travel
// in a "PluginParameters" record with an id of its own, and the read hands them back.
#include "fileio/fbx/v7/reader_test_util.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "io/test_plugins.h"
#include "scene/node/node.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

class PluginsTest : public ReaderTest {};

TEST_F(PluginsTest, HooksAndParametersTravelThroughAFile)
{
    // The plug-in outlives every manager of the test.
    static std::vector<std::string> log;
    static RecordingPlugin plugin("Probe", "1.5", log);
    log.clear();
    ASSERT_TRUE(AddInProcessPlugins(*manager_, {&plugin}));
    FbxNode* child = FbxNode::Create(scene_, "child");
    scene_->RootNode()->AddChild(child);

    const std::string path = Path("plugins.fbx");
    FbxExporter* exporter = FbxExporter::Create(manager_, "");
    const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
    ASSERT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
    ASSERT_TRUE(exporter->Export(scene_)) << exporter->GetStatus().Message();
    exporter->Dispose();

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // The parameters record takes an id the file's objects don't use.
    const size_t at = file.find("PluginParameters: ");
    ASSERT_NE(at, std::string::npos);
    const std::string recordId = file.substr(at + 18, file.find(',', at) - at - 18);
    EXPECT_EQ(file.find(": " + recordId + ", \"Model::"), std::string::npos) << recordId;
    EXPECT_NE(file.find("\"Probe\", \"1.5\""), std::string::npos);

    scene_ = FbxScene::Create(manager_, "copy");
    ASSERT_TRUE(Load(path)) << status_.Message();
    const std::vector<std::string> expected = {
        "writeStart:Probe", "writeParameters:Probe:Probe Parameters", "writeEnd:Probe",
        "readStart:Probe",  "readParameters:Probe:Probe Parameters",  "readEnd:Probe",
    };
    // The scene hooks name the scene after the plug-in: keep "<hook>:<plug-in>" of those.
    std::vector<std::string> hooks;
    for (const std::string& line : log) {
        const bool sceneHook = line.find("Start:") != std::string::npos || line.find("End:") != std::string::npos;
        hooks.push_back(sceneHook ? line.substr(0, line.find(':', line.find(':') + 1)) : line);
    }
    EXPECT_EQ(hooks, expected);
}

} // namespace
