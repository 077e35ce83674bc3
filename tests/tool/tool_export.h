// Scenes for the tool's tests, built through the library and written by one of its writers.
#pragma once

#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/scene.h"

#include <filesystem>
#include <functional>

namespace tooltest {

// A scene built by build on a fresh manager, written to path by the named writer with media
// embedded (and the password, when one is given); true when the export succeeded.
inline bool ExportEmbedded(const std::filesystem::path& path, const char* writer,
                           const std::function<void(FbxScene*)>& build, const char* password = nullptr)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    build(scene);
    settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    if (password) {
        settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
        settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText(password));
    }
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(writer);
    const bool ok = id >= 0 && exporter->Initialize(path.string().c_str(), id, settings) && exporter->Export(scene);
    exporter->Dispose();
    manager->Destroy();
    return ok;
}

} // namespace tooltest
