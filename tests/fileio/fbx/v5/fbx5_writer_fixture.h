#pragma once
// Scenes written by Fbx5FileWriter into memory with a fixed clock, and a walker that re-opens
// the bytes with the field stream and lists every record in file order with its values.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory_byte_stream.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Every record of the block and below: names in the order the file first holds them, all
// instances of a name together in file order. (The field stream gives no finer order; the
// ASCII text does: AsciiChildren.)
inline void DumpBlockInOrder(FbxFieldStream& s, const std::string& prefix, int depth, Dump& dump)
{
    std::vector<std::string> names;
    for (int32_t f = 0, count = s.FieldCount(); f < count; ++f)
        names.push_back(s.FieldNameInFileOrder(f));
    for (const std::string& name : names) {
        for (int32_t instance = 0, n = s.FieldInstanceCount(name.c_str()); instance < n; ++instance) {
            if (!s.FindFieldInstance(name.c_str(), instance))
                continue;
            DumpLine line{prefix + name, ""};
            bool asciiArray = false;
            for (int32_t v = 0, values = s.ValueCount(); v < values; ++v) {
                if (v)
                    line.values += " ";
                int64_t items = 0;
                switch (s.NextValueType()) {
                case 'a':
                    asciiArray = true;
                    [[fallthrough]];
                case 'd': { auto* a = s.ReadDoubleArray(&items); AppendArray(line.values, a, items); break; }
                case 'i': { auto* a = s.ReadIntArray(&items); AppendArray(line.values, a, items); break; }
                case 'I': AppendNumber(line.values, s.ReadIntValue()); break;
                case 'L': AppendNumber(line.values, s.ReadInt64Value()); break;
                case 'D': AppendNumber(line.values, s.ReadDoubleValue()); break;
                case 'F': AppendNumber(line.values, s.ReadFloatValue()); break;
                case 'C': line.values += s.ReadCharValue(); break;
                case 'R': { s.ReadBytesValue(&items); line.values += "<" + std::to_string(items) + " bytes>"; break; }
                default: line.values += s.ReadStringValue(); break;
                }
            }
            dump.push_back(line);
            if (!asciiArray && depth < 16 && s.EnterBlock()) {
                DumpBlockInOrder(s, prefix + name + "/", depth + 1, dump);
                s.LeaveBlock();
            }
            s.EndField();
        }
    }
}

// The names of the records directly inside the block that opens on the line starting with
// header (tabs before it included), in file order, from an ASCII file.
inline std::vector<std::string> AsciiChildren(const std::string& text, const std::string& header, int n = 0)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = text.find("\n" + header, at);
        if (at == std::string::npos)
            return out;
        ++at;
    }
    const size_t tabs = header.find_first_not_of('\t');
    const std::string inner(tabs + 1, '\t');
    size_t line = text.find('\n', at);
    while (line != std::string::npos) {
        const size_t start = line + 1;
        const size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (row.compare(0, tabs, std::string(tabs, '\t')) == 0 && row.size() > tabs && row[tabs] == '}')
            break;
        if (row.compare(0, inner.size(), inner) == 0 && row.size() > inner.size() && row[inner.size()] != '\t' &&
            row[inner.size()] != '}') {
            const size_t colon = row.find(':', inner.size());
            out.push_back(row.substr(inner.size(), colon - inner.size()));
        }
        line = end;
    }
    return out;
}

struct Fbx5File {
    Dump records;                 // main section, file order
    int32_t version = 0;
    int32_t extraSections = 0;    // appended sections ("Summary")
    bool opened = false;
};

inline Fbx5File ReadFbx5(const std::string& bytes)
{
    Fbx5File file;
    MemoryByteStream in;
    in.data = bytes;
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    FbxFileHeader header;
    if (!s.OpenStream(&in, nullptr, nullptr, false, true, &header)) {
        ADD_FAILURE() << "does not open: " << status.Message();
        return file;
    }
    file.opened = true;
    file.version = s.FileVersion();
    file.extraSections = s.ExtraSectionCount();
    DumpBlockInOrder(s, "", 0, file.records);
    return file;
}

// Records of the dump whose path starts with the prefix, with the prefix removed.
inline Dump Below(const Dump& dump, const std::string& prefix)
{
    Dump out;
    for (const DumpLine& line : dump) {
        if (line.path.compare(0, prefix.size(), prefix) == 0)
            out.push_back({line.path.substr(prefix.size()), line.values});
    }
    return out;
}

// The top-level record names in dump order, without the header extension (a binary file holds
// its fields at the top level).
inline std::vector<std::string> TopLevel(const Dump& dump)
{
    std::vector<std::string> out;
    for (const DumpLine& line : dump) {
        if (line.path.find('/') != std::string::npos)
            continue;
        if (line.path == "FBXHeaderExtension" || line.path == "FileId" || line.path == "CreationTime" ||
            line.path == "Creator")
            continue;
        out.push_back(line.path);
    }
    return out;
}

// The records directly inside the n-th record of that path (0-based among the records with
// exactly that path), in file order, as "name=values".
inline std::vector<std::string> ChildrenOf(const Dump& dump, const std::string& path, int n = 0)
{
    std::vector<std::string> out;
    const std::string prefix = path + "/";
    int seen = -1;
    for (size_t i = 0; i < dump.size(); ++i) {
        if (dump[i].path != path || ++seen != n)
            continue;
        // Pre-order: the record's contents follow it directly.
        for (size_t j = i + 1; j < dump.size() && dump[j].path.compare(0, prefix.size(), prefix) == 0; ++j) {
            const std::string rest = dump[j].path.substr(prefix.size());
            if (rest.find('/') == std::string::npos)
                out.push_back(rest + "=" + dump[j].values);
        }
        break;
    }
    return out;
}

class Fbx5WriterEnv {
public:
    Fbx5WriterEnv()
    {
        FbxSetLocalClock(FixedWriterClock);
        manager = FbxSdkManager::Create();
        settings = FbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(settings);
        scene = FbxScene::Create(manager, "Scene");
    }
    ~Fbx5WriterEnv()
    {
        manager->Destroy();
        FbxSetLocalClock(nullptr);
    }
    Fbx5WriterEnv(const Fbx5WriterEnv&) = delete;
    Fbx5WriterEnv& operator=(const Fbx5WriterEnv&) = delete;

    // The scene written by a writer of that file type through its own stream.
    std::string Write(int32_t fileType = Fbx5FileWriter::kAscii, bool* ok = nullptr)
    {
        MemoryByteStream out;
        status.Clear();
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(fileType);
        bool result = writer.FileCreateOnStream(&out, nullptr);
        EXPECT_TRUE(result) << status.Message();
        result = result && writer.Write(scene);
        EXPECT_TRUE(writer.FileClose()) << status.Message();
        if (ok)
            *ok = result;
        else
            EXPECT_TRUE(result) << status.Message();
        return out.data;
    }

    Fbx5File WriteAndRead(int32_t fileType = Fbx5FileWriter::kAscii) { return ReadFbx5(Write(fileType)); }

    FbxSdkManager* manager = nullptr;
    FbxIOSettings* settings = nullptr;
    FbxScene* scene = nullptr;
    FbxReturnStatus status;
};
