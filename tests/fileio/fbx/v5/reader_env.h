#pragma once
// Shared by the FBX 5 reader tests: a manager with IO settings and a scene, and imports of
// fixtures or hand-written record sets through the importer (format -1: the version probes
// pick the reader).

#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class Fbx5ReaderEnv {
public:
    Fbx5ReaderEnv()
    {
        manager = FbxSdkManager::Create();
        settings = FbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(settings);
        scene = FbxScene::Create(manager, "Scene");
    }
    ~Fbx5ReaderEnv()
    {
        manager->Destroy();
        std::error_code ec;
        if (!temp.empty())
            std::filesystem::remove(temp, ec);
    }
    Fbx5ReaderEnv(const Fbx5ReaderEnv&) = delete;
    Fbx5ReaderEnv& operator=(const Fbx5ReaderEnv&) = delete;

    // The test passes FBX_TEST_FIXTURES: the build gives it to the sources that name it.
    static std::string Fixture(const char* fixtures, const char* name)
    {
        return std::string(fixtures) + "/fbx5/" + name;
    }

    // Imports the file; the importer's status and file version land in the members.
    bool Import(const std::string& path)
    {
        FbxImporter* importer = FbxImporter::Create(manager, "");
        bool ok = importer->Initialize(path.c_str(), -1, settings);
        importer->FileVersion(major, minor, revision);
        if (ok)
            ok = importer->Import(scene);
        status = importer->GetStatus();
        importer->Dispose();
        return ok;
    }

    // An ASCII file of the given version ("5000", "5800") with the body after its header.
    bool ImportText(const char* version, const std::string& body)
    {
        temp = (std::filesystem::temp_directory_path() /
                ("fbx5_reader_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".fbx"))
                   .string();
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            const std::string v(version);
            out << "; FBX " << v.substr(0, 1) << "." << v.substr(1, 1) << "." << std::stoi(v.substr(2))
                << " project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: " << version
                << "\n}\n"
                << body;
        }
        return Import(temp);
    }

    FbxNode* Node(const char* name) const { return scene->RootNode()->FindChild(name); }

    FbxSdkManager* manager = nullptr;
    FbxIOSettings* settings = nullptr;
    FbxScene* scene = nullptr;
    FbxReturnStatus status;
    int32_t major = 0, minor = 0, revision = 0;
    std::string temp;
};
