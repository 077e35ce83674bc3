#pragma once
// A reader test whose writes all carry the fixed clock, so that two writes of the same scene
// give the same bytes.

#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "manager/status.h"

#include <fstream>
#include <sstream>
#include <string>

namespace fbx7test {

// The whole file ("" when it cannot be read).
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ClockedReaderTest : public ReaderTest {
protected:
    void SetUp() override
    {
        FbxSetLocalClock(FixedWriterClock);
        ReaderTest::SetUp();
    }
    void TearDown() override
    {
        ReaderTest::TearDown();
        FbxSetLocalClock(nullptr);
    }
    // Exports the document through the writer of that description in that version; the
    // exporter's status lands in exportStatus_.
    bool Save(FbxDocument* document, const std::string& path, const char* description, const char* version)
    {
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        bool ok = id >= 0 && exporter->Initialize(path.c_str(), id, settings_);
        if (ok) {
            exporter->SetExportVersion(version, 0);
            ok = exporter->Export(document);
        }
        exportStatus_ = exporter->GetStatus();
        exporter->Dispose();
        return ok;
    }
    FbxReturnStatus exportStatus_;
};

} // namespace fbx7test
