// The tool on scenes with vertex-cache deformers: the reader asks each deformer's cache what
// its channel holds and sets the channel type from that; everything else of the deformers and
// their caches is written back as read.
#include "cache/cache.h"
#include "cache/vertex/mc_cache_file.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tooltest;

// One vertex-cache deformer of the written scene.
struct DeformerCase {
    const char* name;
    const char* channel;
    int32_t fileType;         // "CacheFileType" of its cache
    const char* cacheFile;    // relative to the scene's folder
    int32_t channelType;      // as written
    int32_t expectedType;     // after the tool has run
};

// The MC cache holds one channel "skin" interpreted as "normals".
const DeformerCase kCases[] = {
    {"mcNormals", "skin", FbxCache::eMcCache, "caches/anim.xml", 0, 1},
    // Already normals: nothing to change.
    {"mcSame", "skin", FbxCache::eMcCache, "caches/anim.xml", 1, 1},
    // A channel the cache does not have leaves the type alone.
    {"mcUnknownChannel", "other", FbxCache::eMcCache, "caches/anim.xml", 3, 3},
    // Alembic archives are not read here: the value written stays.
    {"abc", "skin", FbxCache::eAlembic, "caches/anim.abc", 2, 2},
    // A cache file that is missing leaves it alone too.
    {"missing", "skin", FbxCache::eMcCache, "caches/gone.xml", 4, 4},
};

bool WriteMcCache(const fs::path& folder)
{
    fs::create_directories(folder);
    McCacheFile mc;
    int channel = 0;
    if (!mc.Create((folder.string() + "/").c_str(), "anim", 0, "mcc", 250) ||
        !mc.AddChannel("skin", "normals", 3, channel))
        return false;
    const double values[3] = {0.0, 0.0, 1.0};
    return mc.BeginFrame(0) && mc.WriteChannelData(channel, 0, values, 1) && mc.EndFrame() && mc.WriteDescription();
}

bool WriteScene(const fs::path& path)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* node = FbxNode::Create(scene, "Block");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "BlockMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(1);
    mesh->SetControlPointAt(FbxVec4(0.0, 0.0, 2.0, 1.0), 0);
    const fs::path folder = path.parent_path();
    for (const DeformerCase& c : kCases) {
        FbxVertexCacheDeformer* deformer = FbxVertexCacheDeformer::Create(scene, c.name);
        deformer->ChannelName.Set(FbxText(c.channel));
        deformer->ChannelType.Set(c.channelType);
        deformer->Active.Set(false);
        deformer->CacheSet.Set(FbxText((std::string("set_") + c.name).c_str()));
        FbxCache* cache = FbxCache::Create(scene, (std::string("cache_") + c.name).c_str());
        (void)cache->SetFileType(c.fileType);
        (void)cache->SetFileNames(c.cacheFile, (folder / c.cacheFile).string().c_str());
        deformer->SetCache(cache);
        mesh->AddDeformer(deformer);
    }
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
    const bool ok = id >= 0 && exporter->Initialize(path.string().c_str(), id, settings) && exporter->Export(scene);
    exporter->Dispose();
    manager->Destroy();
    return ok;
}

// The lines of the deformer and cache records and of the connections, in file order.
std::vector<std::string> CacheLines(const std::string& text)
{
    std::vector<std::string> lines;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("\tDeformer: ", 0) == 0 || line.rfind("\tCache: ", 0) == 0)
            inside = true;
        else if (line.rfind("\t}", 0) == 0)
            inside = false;
        if (inside || line.rfind("\tC: ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// The "ChannelType" value of the deformer record named name; a value equal to the class
// default (0) is left to the property template.
std::string ChannelTypeOf(const std::string& text, const std::string& name)
{
    const size_t record = text.find("Deformer::" + name + "\"");
    if (record == std::string::npos)
        return "no record";
    const size_t close = text.find("\n\t}", record);
    const size_t at = text.find("P: \"ChannelType\"", record);
    if (at == std::string::npos || at > close)
        return "0";
    const size_t comma = text.rfind(',', text.find('\n', at));
    return text.substr(comma + 1, text.find('\n', at) - comma - 1);
}

std::vector<std::string> WithoutChannelTypes(std::vector<std::string> lines)
{
    std::erase_if(lines, [](const std::string& line) { return line.find("P: \"ChannelType\"") != std::string::npos; });
    return lines;
}

class ToolCacheTest : public ToolTest {};

TEST_F(ToolCacheTest, ChannelTypesFollowTheCacheAndTheRestIsKept)
{
    const fs::path work = folder_ / "work";
    ASSERT_TRUE(WriteMcCache(work / "caches"));
    // Bytes of no archive format: an Alembic cache is never opened for its channel type.
    Write("work/caches/anim.abc", std::string("neutral bytes\0\x01\x02", 16));
    ASSERT_TRUE(WriteScene(work / "scene.fbx"));
    const std::string before = Read("work/scene.fbx");
    for (const DeformerCase& c : kCases)
        ASSERT_EQ(ChannelTypeOf(before, c.name), std::to_string(c.channelType)) << c.name;

    RunResult r = Run(FBX_TOOL_PATH, "work/scene.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string after = Read("work/scene.fbx");
    for (const DeformerCase& c : kCases)
        EXPECT_EQ(ChannelTypeOf(after, c.name), std::to_string(c.expectedType)) << c.name;

    // Apart from the channel types, the records and connections are those written.
    EXPECT_EQ(WithoutChannelTypes(CacheLines(after)), WithoutChannelTypes(CacheLines(before)));

    // A second run reads what the first wrote and writes it again unchanged.
    r = Run(FBX_TOOL_PATH, "work/scene.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(CacheLines(Read("work/scene.fbx")), CacheLines(after));
}

} // namespace
