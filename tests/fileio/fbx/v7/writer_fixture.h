/*
 * Builds a manager, settings and scene under a frozen clock, exports them to bytes, and turns
 * those bytes into a flat list of record paths and value text for tests to compare. WriterEnv owns
 * the SDK side, and its ExportText result goes to DumpFile, which opens the bytes and has
 * DumpBlock walk the records depth first. ValuesAt and FirstAt then look records up by path.
 * Numbers pass through one formatter, so ASCII and binary exports can be held against the same
 * expected strings.
 */
#pragma once
// Scenes for the FBX 7 writer tests, exported through the exporter's registry entries into
// memory with a fixed clock, and a walker that re-opens the bytes with the field stream.

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory_byte_stream.h"
#include "foundation/time.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

inline void FixedWriterClock(FbxTimeStamp& now)
{
    now = FbxTimeStamp();
    now.year = 2026;
    now.month = 1;
    now.day = 2;
    now.hour = 3;
    now.minute = 4;
    now.second = 5;
    now.millisecond = 6;
}

class WriterEnv {
public:
    WriterEnv()
    {
        // Set before anything is created, so time read from this clock while the objects are built
        // is fixed too.
        FbxSetLocalClock(FixedWriterClock);
        manager = FbxSdkManager::Create();
        settings = FbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(settings);
        scene = FbxScene::Create(manager, "Scene");
    }
    ~WriterEnv()
    {
        manager->Destroy();
        // The clock is set through a free function, not on the manager, so it is cleared here to
        // keep the fixed time from reaching later tests.
        FbxSetLocalClock(nullptr);
    }
    // A copy would destroy the same manager a second time.
    WriterEnv(const WriterEnv&) = delete;
    WriterEnv& operator=(const WriterEnv&) = delete;

    // Exports the document through the writer entry of that description; the status of the
    // export lands in status.
    bool Export(MemoryByteStream& out, const char* description, const char* version = "FBX201900",
                FbxDocument* document = nullptr)
    {
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(description);
        // A negative id means no writer has that description; initialisation is then skipped and
        // the export counts as failed.
        bool ok = id >= 0 && exporter->InitializeFromStream(&out, nullptr, id, settings);
        if (ok) {
            exporter->SetExportVersion(version, 0);
            ok = exporter->Export(document ? document : scene);
        }
        // Copied before Dispose, which ends the exporter. Failed exports pass through here as
        // well, so the exporter is released on both outcomes.
        status = exporter->GetStatus();
        exporter->Dispose();
        return ok;
    }

    std::string ExportText(const char* description, const char* version = "FBX201900", FbxDocument* document = nullptr)
    {
        MemoryByteStream out;
        EXPECT_TRUE(Export(out, description, version, document)) << status.Message();
        return out.data;
    }

    FbxSdkManager* manager = nullptr;
    FbxIOSettings* settings = nullptr;
    FbxScene* scene = nullptr;
    FbxReturnStatus status;
};

// One record of a file as text: its path of record names ("Objects/Model/Version") and its
// values, printed the same way whatever the encoding, so ASCII and binary files compare.
struct DumpLine {
    std::string path;
    std::string values;
};
using Dump = std::vector<DumpLine>;

template <class T>
void AppendNumber(std::string& out, T value)
{
    // Without a precision, to_chars gives the shortest text that reads back to the same value: 1.0
    // prints as "1" and 0.1 as "0.1". A double needs at most 24 characters in this form.
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

template <class T>
void AppendArray(std::string& out, const T* data, int64_t n)
{
    out += "[";
    for (int64_t i = 0; i < n; ++i) {
        if (i)
            out += ",";
        AppendNumber(out, data[i]);
    }
    out += "]";
}

inline void DumpBlock(FbxFieldStream& s, const std::string& prefix, int depth, Dump& dump)
{
    for (int32_t f = 0; f < s.FieldCount(); ++f) {
        const std::string name = s.FieldNameAt(f);
        // The instance loop below has already dumped the records of a repeated name. The test
        // looks one index back, so it counts on equal names being neighbours.
        if (f > 0 && name == s.FieldNameAt(f - 1))
            continue;
        const int32_t instances = s.FieldInstanceCount(name.c_str());
        for (int32_t i = 0; i < instances; ++i) {
            if (!s.FindFieldInstance(name.c_str(), i))
                continue;
            DumpLine line{prefix + name, ""};
            bool asciiArray = false;
            for (int32_t v = 0, n = s.ValueCount(); v < n; ++v) {
                if (v)
                    line.values += " ";
                int64_t count = 0;
                // Lower-case codes are arrays, printed in brackets; upper-case codes are single
                // values, joined by spaces as in "1 2 3.25".
                switch (s.NextValueType()) {
                case 'i': { auto* a = s.ReadIntArray(&count); AppendArray(line.values, a, count); break; }
                case 'l': { auto* a = s.ReadInt64Array(&count); AppendArray(line.values, a, count); break; }
                case 'f': { auto* a = s.ReadFloatArray(&count); AppendArray(line.values, a, count); break; }
                case 'a': // an ASCII array: its block holds the values, not records
                    // ASCII integer arrays are read as doubles too, yet small whole numbers such
                    // as -8 print the same as in binary.
                    asciiArray = true;
                    [[fallthrough]];
                case 'd': { auto* a = s.ReadDoubleArray(&count); AppendArray(line.values, a, count); break; }
                case 'b': {
                    auto* a = s.ReadBoolArray(&count);
                    // Widened to int because to_chars refuses bool; flags print as 0 and 1.
                    std::vector<int> ints(a, a + count);
                    AppendArray(line.values, ints.data(), count);
                    break;
                }
                case 'I': AppendNumber(line.values, s.ReadIntValue()); break;
                case 'L': AppendNumber(line.values, s.ReadInt64Value()); break;
                case 'D': AppendNumber(line.values, s.ReadDoubleValue()); break;
                case 'F': AppendNumber(line.values, s.ReadFloatValue()); break;
                case 'Y': AppendNumber(line.values, s.ReadShortValue()); break;
                case 'Z': AppendNumber(line.values, int(s.ReadByteValue())); break;
                case 'C': line.values += s.ReadCharValue(); break;
                // Just the length is printed, so large contents do not flood a dump.
                case 'R': { s.ReadBytesValue(&count); line.values += "<" + std::to_string(count) + " bytes>"; break; }
                default: line.values += s.ReadStringValue(); break;
                }
            }
            // Pushed before descending, so a record comes ahead of its children.
            dump.push_back(line);
            if (!asciiArray && depth < 16 && s.EnterBlock()) {
                DumpBlock(s, prefix + name + "/", depth + 1, dump);
                s.LeaveBlock();
            }
            s.EndField();
        }
    }
}

// The whole main section of a written file, with its header extension; empty when the bytes do
// not open.
inline Dump DumpFile(const std::string& bytes, int32_t* version = nullptr)
{
    Dump dump;
    // Record headers are 64-bit from 7500 on, 32-bit before: try both.
    for (bool wide : {true, false}) {
        MemoryByteStream in;
        in.data = bytes;
        // Declared before the stream that is given its address, so it is destroyed after it.
        FbxReturnStatus status;
        FbxFieldStream s(wide, &status);
        FbxFileHeader header;
        s.SetVersion7Mode(true);
        if (!s.OpenStream(&in, nullptr, nullptr, false, true, &header)) {
            // Failing with wide headers is normal for older files; a failure of the second try is
            // the one reported.
            if (!wide)
                ADD_FAILURE() << "does not open: " << status.Message();
            continue;
        }
        if (version)
            *version = s.FileVersion();
        DumpBlock(s, "", 0, dump);
        break;
    }
    return dump;
}

// The values of every record at that path, in file order.
inline std::vector<std::string> ValuesAt(const Dump& dump, const std::string& path)
{
    std::vector<std::string> out;
    for (const DumpLine& line : dump) {
        if (line.path == path)
            out.push_back(line.values);
    }
    return out;
}

inline std::string FirstAt(const Dump& dump, const std::string& path)
{
    std::vector<std::string> all = ValuesAt(dump, path);
    // "<absent>" tells a missing record from one that is there with an empty value, which gives
    // "".
    return all.empty() ? std::string("<absent>") : all.front();
}

inline constexpr const char* kAscii = "FBX ascii (*.fbx)";
inline constexpr const char* kBinary = "FBX binary (*.fbx)";
