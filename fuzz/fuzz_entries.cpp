#include "fuzz_entries.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/stream/file_framing.h"
#include "foundation/byte_stream.h"
#include "foundation/dyn_array.h"
#include "foundation/memory.h"
#include "foundation/memory_byte_stream.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/localization.h"
#include "manager/manager.h"
#include "manager/name_encoding.h"
#include "manager/status.h"
#include "scene/animation/kfcurve.h"
#include "scene/container_template.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fbxfuzz {
namespace {

using MemoryStream = MemoryByteStream;

// One private folder per process for the files a reader needs on disk (XML inputs, extracted
// media): made on first use, emptied after every input and removed at exit. (A crash or a
// timeout ends the process without exit handlers; its folder then stays beside the finding.)
class WorkFolderHolder {
public:
    WorkFolderHolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fbxfuzzXXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~WorkFolderHolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& WorkFolder()
{
    static const WorkFolderHolder folder;
    return folder.Path();
}

void EmptyWorkFolder()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(WorkFolder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

std::string WriteInput(const uint8_t* data, size_t size, const char* name)
{
    const std::string path = (WorkFolder() / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

// One manager and one settings tree per process: making them cost more than reading most
// inputs. They are destroyed at exit, before the class registry they filled. Each input gets
// its own scene and must leave nothing behind but the manager's system objects: an object that
// outlives the scene it was read into is reported.
struct FileWorld {
    FbxSdkManager* manager = nullptr;
    FbxIOSettings* settings = nullptr;
    FileWorld()
    {
        manager = FbxSdkManager::Create();
        if (!manager)
            return;
        settings = FbxIOSettings::Create(manager, "IOSRoot");
        const std::string extract = (WorkFolder() / "media").string();
        settings->SetString("Import|IncludeGrp|EmbedTexture|ExtractFolder", FbxText(extract.c_str()));
    }
    ~FileWorld()
    {
        if (manager)
            manager->Destroy();
    }
};

FileWorld& Files()
{
    static FileWorld world;
    return world;
}

// The reader records what it found in the settings (the rest it only reads, and what it
// changes for a nested read it puts back): these go back to their defaults before every input,
// so each input reads with the settings a fresh tree has.
void ResetRecordedOptions(FbxIOSettings* settings)
{
    settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", false);
    settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Template", false);
    settings->SetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", 0);
    settings->SetInt("Import|AdvOptGrp|FileFormat|Fbx|Device_Count", 0);
    settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText());
}

// Aborts when objects other than the manager's own and the kept settings outlived the input.
void ReportObjectsLeftBehind(FbxSdkManager* manager, const FbxObject* kept)
{
    int32_t left = 0;
    for (int32_t i = 0; i < manager->ObjectCount(); ++i) {
        const FbxObject* object = manager->ObjectAt(i);
        if (object == kept || object->TestFlags(FbxSystemObjectFlag))
            continue;
        ++left;
        std::fprintf(stderr, "==object leak== %s \"%s\" outlived the scene; used by", object->GetClassId().GetName(),
                     object->Name());
        for (int32_t k = 0; k < object->RootProperty().DestinationObjectCountUnfiltered(); ++k) {
            const FbxObject* user = object->RootProperty().DestinationObjectAtUnfiltered(k);
            std::fprintf(stderr, " %s \"%s\"", user->GetClassId().GetName(), user->Name());
        }
        std::fprintf(stderr, "\n");
    }
    if (left > 0)
        std::abort();
}

// Import of the bytes, then export of the scene with the writer of that description.
void ImportExport(std::string bytes, const char* writerDescription)
{
    FileWorld& world = Files();
    FbxSdkManager* manager = world.manager;
    FbxIOSettings* settings = world.settings;
    if (!manager || !settings)
        return;
    ResetRecordedOptions(settings);
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "scene");

    MemoryStream in;
    in.data = std::move(bytes);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    const int32_t readerId = manager->GetPluginRegistry()->FindReaderByDescription("FBX (*.fbx)");
    bool ok = importer->InitializeFromStream(&in, nullptr, readerId, settings) && importer->Import(scene);
    importer->Dispose();

    if (ok) {
        MemoryStream out;
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t writerId = manager->GetPluginRegistry()->FindWriterByDescription(writerDescription);
        if (writerId >= 0 && exporter->InitializeFromStream(&out, nullptr, writerId, settings))
            (void)exporter->Export(scene);
        exporter->Dispose();
    }
    scene->DestroyWithContents();
    manager->SetIOSettings(nullptr);
    EmptyWorkFolder();
    ReportObjectsLeftBehind(manager, settings);
}

bool HasBinaryMagic(const uint8_t* data, size_t size)
{
    const size_t n = std::strlen(FbxFraming::kBinaryMagic);
    return size >= n && std::memcmp(data, FbxFraming::kBinaryMagic, n) == 0;
}

// Reads every value of every record below the current block.
void WalkBlock(FbxFieldStream& s, int depth)
{
    for (int32_t f = 0; f < s.FieldCount(); ++f) {
        const char* fieldName = s.FieldNameAt(f);
        if (!fieldName)
            continue;
        const FbxText name(fieldName);
        if (f > 0 && s.FieldNameAt(f - 1) && std::strcmp(name.CStr(), s.FieldNameAt(f - 1)) == 0)
            continue;
        const int32_t instances = s.FieldInstanceCount(name.CStr());
        for (int32_t i = 0; i < instances; ++i) {
            if (!s.FindFieldInstance(name.CStr(), i))
                continue;
            bool asciiArray = false;
            for (int32_t v = 0, n = s.ValueCount(); v < n; ++v) {
                int64_t count = 0;
                switch (s.NextValueType()) {
                case 'i': (void)s.ReadIntArray(&count); break;
                case 'l': (void)s.ReadInt64Array(&count); break;
                case 'f': (void)s.ReadFloatArray(&count); break;
                case 'b': (void)s.ReadBoolArray(&count); break;
                case 'c': (void)s.ReadUByteArray(&count); break;
                case 'a':
                    asciiArray = true;
                    (void)s.ReadDoubleArray(&count);
                    break;
                case 'd': (void)s.ReadDoubleArray(&count); break;
                case 'I': (void)s.ReadIntValue(); break;
                case 'L': (void)s.ReadInt64Value(); break;
                case 'D': (void)s.ReadDoubleValue(); break;
                case 'F': (void)s.ReadFloatValue(); break;
                case 'Y': (void)s.ReadShortValue(); break;
                case 'Z': (void)s.ReadByteValue(); break;
                case 'B': (void)s.ReadBoolValue(); break;
                case 'C': (void)s.ReadCharValue(); break;
                case 'R': (void)s.ReadBytesValue(&count); break;
                default: (void)s.ReadStringText(); break;
                }
            }
            if (!asciiArray && depth < 64 && s.EnterBlock()) {
                WalkBlock(s, depth + 1);
                s.LeaveBlock();
            }
            s.EndField();
        }
    }
}

// Opens the bytes as a field stream (both record-header widths) and runs the visitor on the
// main section.
template <class Visit>
void WithStream(const uint8_t* data, size_t size, Visit visit)
{
    for (bool wide : {true, false}) {
        MemoryStream in;
        in.data.assign(reinterpret_cast<const char*>(data), size);
        FbxReturnStatus status;
        FbxFieldStream s(wide, &status);
        FbxFileHeader header;
        s.SetVersion7Mode(true);
        if (!s.OpenStream(&in, nullptr, nullptr, false, true, &header))
            continue;
        visit(s);
        (void)s.FileClose();
    }
}

void ReadCurveHere(FbxFieldStream& s, bool color)
{
    KFCurve* curve = KFCurve::CreateFromStream(s, false, color);
    if (!curve)
        return;
    const int32_t keys = curve->GetKeyCount();
    int32_t hint = 0;
    for (int64_t t : {int64_t{0}, int64_t{46186158000}, int64_t{-7697693000}, int64_t{1} << 40})
        (void)curve->Evaluate(t, &hint);
    if (keys > 0) {
        (void)curve->EvaluateIndex(keys / 2.0);
        (void)curve->EvaluateLeftDerivative(int64_t{46186158000});
        (void)curve->EvaluateRightDerivative(int64_t{46186158000});
    }
    MemoryStream out;
    FbxReturnStatus status;
    FbxFieldStream w(true, &status);
    w.SetVersion7Mode(true);
    if (w.OpenStreamForWriting(&out, nullptr, nullptr, 7500, true, false) && w.WriteFileHeader() && w.BeginSectionBody()) {
        w.BeginWriteField("Curve");
        w.BeginWriteBlock();
        (void)curve->Store(w, false, color, 4009);
        w.EndWriteBlock();
        w.EndWriteField();
    }
    (void)w.FileClose();
    KFCurve::Destroy(curve);
}

} // namespace

int BinaryFile(const uint8_t* data, size_t size)
{
    std::string bytes;
    if (!HasBinaryMagic(data, size))
        bytes.assign(FbxFraming::kBinaryMagic, FbxFraming::kBinaryMagicBytes);
    bytes.append(reinterpret_cast<const char*>(data), size);
    ImportExport(std::move(bytes), "FBX binary (*.fbx)");
    return 0;
}

int AsciiFile(const uint8_t* data, size_t size)
{
    if (HasBinaryMagic(data, size))
        return 0;
    ImportExport(std::string(reinterpret_cast<const char*>(data), size), "FBX ascii (*.fbx)");
    return 0;
}

int Records(const uint8_t* data, size_t size)
{
    WithStream(data, size, [](FbxFieldStream& s) { WalkBlock(s, 0); });
    return 0;
}

int KeyCurve(const uint8_t* data, size_t size)
{
    WithStream(data, size, [](FbxFieldStream& s) {
        ReadCurveHere(s, true);
        for (int32_t f = 0; f < s.FieldCount(); ++f) {
            if (!s.FindFieldByIndex(f, 0))
                continue;
            if (s.EnterBlock()) {
                ReadCurveHere(s, (f & 1) == 0);
                s.LeaveBlock();
            }
            s.EndField();
        }
    });
    return 0;
}

int Xml(const uint8_t* data, size_t size)
{
    const std::string path = WriteInput(data, size, "input.xml");

    if (FbxTranslationTable* table = FbxTranslationTable::CreateFromXliff("fr", path.c_str())) {
        (void)table->Translate("a");
        FbxTranslationTable::Destroy(table);
    }

    // One manager and one settings tree per process: building the option tree costs far more
    // than reading a small file, and a preset only sets values of options that always exist.
    // The manager is destroyed at exit, before the class registry it filled.
    struct World {
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxIOSettings* settings = manager ? FbxIOSettings::Create(manager, "IOSRoot") : nullptr;
        ~World()
        {
            if (manager)
                manager->Destroy();
        }
    };
    static World world;
    FbxSdkManager* const manager = world.manager;
    FbxIOSettings* const settings = world.settings;
    if (settings) {
        (void)settings->ReadPresetFile(FbxText(path.c_str()));
        FbxContainerTemplate* containerTemplate = FbxContainerTemplate::Create(manager, "template");
        FbxDynArray<FbxText*> extends;
        containerTemplate->ParseTemplateFile(path.c_str(), extends);
        for (int32_t i = 0; i < extends.GetCount(); ++i)
            FbxDelete(extends[i]);
        containerTemplate->Dispose();
    }
    EmptyWorkFolder();
    return 0;
}

int Names(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string input = text.substr(0, text.find('\0'));
    {
        FbxText name(input.c_str());
        (void)DecodeNameChars(name);
    }
    {
        FbxText name(input.c_str());
        (void)DecodeCaseClash(name);
    }
    {
        FbxText name(input.c_str());
        (void)StripClashSuffix(name);
        FbxText out;
        (void)StripNamespace(out, input.c_str());
    }
    {
        FbxNameClashStrategy strategy;
        FbxText name(input.c_str());
        (void)strategy.DecodeName(name);
        FbxText first(input.c_str()), space1, second(input.c_str()), space2;
        (void)strategy.EncodeName(first, space1);
        (void)strategy.EncodeName(second, space2);
    }
    // Encoding a name keeps it decodable to what it was.
    for (int byteMode : {1, 2}) {
        FbxText name(input.c_str());
        (void)EncodeNameChars(name, true, " _", byteMode);
        (void)DecodeNameChars(name);
    }
    // A second name after the first NUL meets the first in a case clash.
    const size_t split = text.find('\0');
    if (split != std::string::npos) {
        const std::string other = text.substr(split + 1);
        FbxText name(input.c_str());
        if (EncodeCaseClash(name, other.substr(0, other.find('\0')).c_str()))
            (void)DecodeCaseClash(name);
    }
    return 0;
}

int TimeStrings(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte: time mode and form; the rest is the text.
    const int mode = data[0] % 18;
    const int form = (data[0] >> 5) % 3;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string input = text.substr(0, text.find('\0'));
    FbxTimeValue time;
    if (time.SetTimeString(input.c_str(), mode, form)) {
        char buffer[64];
        for (int detail = 1; detail <= 6; ++detail)
            (void)time.GetTimeString(buffer, sizeof buffer, detail, mode, form);
        FbxText out;
        time.GetTimeText(out, 0, 5, mode, form);
    }
    (void)FbxTimeModeTable::GetModeFromName(input.c_str());
    return 0;
}

Entry FindEntry(const char* name)
{
    struct Row {
        const char* name;
        Entry entry;
    };
    static const Row rows[] = {
        {"binary", BinaryFile}, {"ascii", AsciiFile},    {"records", Records},          {"kfcurve", KeyCurve},
        {"xml", Xml},           {"names", Names},        {"time_strings", TimeStrings},
    };
    for (const Row& row : rows) {
        if (std::strcmp(row.name, name) == 0)
            return row.entry;
    }
    return nullptr;
}

} // namespace fbxfuzz
