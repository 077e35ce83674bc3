#pragma once
// What the load benchmarks share: test files written once in the temporary folder and removed at
// exit, a fresh manager with its settings and scene for each run, an import timed alone, and the
// depth of a chain.

#include "foundation/path_tools.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// Text files by key, each written on first use; a path is "" when the file cannot be written.
template <typename Key>
class BenchTextFiles {
public:
    explicit BenchTextFiles(const char* prefix) : prefix_(prefix) {}
    ~BenchTextFiles()
    {
        for (const auto& entry : paths_)
            if (!entry.second.empty())
                std::remove(entry.second.c_str());
    }
    BenchTextFiles(const BenchTextFiles&) = delete;
    BenchTextFiles& operator=(const BenchTextFiles&) = delete;

    // make() gives the text of a file not written yet.
    template <typename Make>
    const std::string& Path(const Key& key, Make make)
    {
        auto it = paths_.find(key);
        if (it == paths_.end())
            it = paths_.emplace(key, Write(make())).first;
        return it->second;
    }

private:
    std::string Write(const std::string& text)
    {
        const FbxText folder = FbxPathTools::GetTempFolder();
        std::string path = FbxPathTools::GetTempFileName(folder.CStr(), prefix_).CStr();
        FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!out)
            return std::string();
        const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (std::fclose(out) != 0 || !ok) {
            std::remove(path.c_str());
            return std::string();
        }
        return path;
    }
    const char* prefix_;
    std::map<Key, std::string> paths_;
};

struct BenchManager {
    FbxSdkManager* manager;
    FbxIOSettings* settings;
    FbxScene* scene;
};

// A manager with I/O settings and an empty scene; the caller destroys the manager.
inline BenchManager NewBenchManager()
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    return {manager, settings, scene};
}

// Imports the file into the scene with only the import itself timed: called with the timer
// paused, it runs the timer for Initialize and Import and pauses it again before returning.
// message, when given, receives the importer's reason for a failure.
inline bool TimedImport(benchmark::State& state, const BenchManager& bench, const std::string& path,
                        std::string* message = nullptr)
{
    FbxImporter* importer = FbxImporter::Create(bench.manager, "");
    state.ResumeTiming();
    const bool ok = importer->Initialize(path.c_str(), -1, bench.settings) && importer->Import(bench.scene);
    state.PauseTiming();
    if (!ok && message)
        *message = importer->GetStatus().Message();
    importer->Dispose();
    return ok;
}

// Depth of the deepest model below node along first children (0: node has no child).
inline int32_t ChainDepth(FbxNode* node)
{
    int32_t depth = 0;
    while (node && node->GetChildCount() > 0) {
        node = node->GetChild(0);
        ++depth;
    }
    return depth;
}
