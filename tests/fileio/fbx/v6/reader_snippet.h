#pragma once
// Shared by the FBX 6 reader tests of object records, connections and property blocks: a
// hand-written ASCII FBX 6.1 file (header plus the given body) opened through an
// Fbx6FileReader, with helpers to step into its records.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/reader.h"
#include "foundation/memory.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class Fbx6SnippetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "S");
        reader_ = FbxNew<Fbx6FileReader>(*manager_, nullptr, 0, status_);
        path_ = (std::filesystem::temp_directory_path() /
                 ("fbx6_snippet_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".fbx"))
                    .string();
    }
    void TearDown() override
    {
        FbxDelete(reader_);
        manager_->Destroy();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    // Writes the header and body, opens the file and its main section.
    FbxFieldStream* Open(const std::string& body)
    {
        if (reader_->IsFileOpen())
            (void)reader_->FileClose();
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out << "; FBX 6.1.0 project file\n"
                   "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                << body;
        }
        if (!reader_->FileOpenWithFlags(path_.c_str(), 0))
            return nullptr;
        FbxFieldStream* s = reader_->Stream();
        if (s && s->CurrentSectionIndex() < 0 && !s->OpenMainSection())
            return nullptr;
        return s;
    }

    // Opens a file whose "Objects" holds one record of the type with the given block, and
    // enters that block.
    FbxFieldStream* OpenRecord(const char* type, const std::string& block)
    {
        FbxFieldStream* s = Open(std::string("Objects:  {\n\t") + type + ": \"" + type + "::X\", \"\" {\n" + block +
                                 "\n\t}\n}\n");
        if (!s || !s->FindField("Objects") || !s->EnterBlock() || !s->FindField(type) || !s->EnterBlock())
            return nullptr;
        return s;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxReturnStatus status_;
    Fbx6FileReader* reader_ = nullptr;
    std::string path_;
};
