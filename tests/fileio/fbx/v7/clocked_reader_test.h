#pragma once
// A reader test whose writes all carry the fixed clock, so that two writes of the same scene
// give the same bytes.

#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "manager/status.h"

#include <array>
#include <fstream>
#include <functional>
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
    // A small hand-written file read, written as FBX 7.5 by the writer of that description,
    // read and written again (both writes to one path, so that the file names they record agree).
    // visit sees, and may change, the scene of each read before it is written: pass 0 the text's,
    // pass 1 the first write's. The two writes come back.
    std::array<std::string, 2> ReadWriteTwice(const std::string& text, const std::function<void(FbxScene*, int)>& visit,
                                              const char* description = kAscii)
    {
        std::array<std::string, 2> written;
        const std::string source = Path("hand.fbx");
        const std::string output = Path("written.fbx");
        std::ofstream(source, std::ios::binary) << text;
        for (int pass = 0; pass < 2; ++pass) {
            scene_ = FbxScene::Create(manager_, "read");
            if (!Load(pass == 0 ? source : output)) {
                ADD_FAILURE() << "pass " << pass << ": " << status_.Message();
                return written;
            }
            visit(scene_, pass);
            if (!Save(scene_, output, description, "FBX201900")) {
                ADD_FAILURE() << "pass " << pass << ": " << exportStatus_.Message();
                return written;
            }
            written[pass] = ReadBytes(output);
        }
        return written;
    }

    FbxReturnStatus exportStatus_;
};

} // namespace fbx7test
