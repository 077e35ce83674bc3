#include "fuzz_entries.h"
#include "memory_rule.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/stream/file_framing.h"
#include "fileio/fbx/stream/record_encoding.h"
#include "fileio/fbx/v5/writer.h"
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
#include "cache/cache.h"
#include "cache/support/wide_string.h"
#include "cache/vertex/vertex_cache_description.h"
#include "scene/animation/curve_node.h"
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
#include <vector>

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

// The cache McDescription reads beside its inputs: written once per process, so it stays when
// the other targets empty the folder after their inputs.
constexpr char kMcDataFolderName[] = "mcdata";

void EmptyWorkFolder()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(WorkFolder(), ec)) {
        if (entry.path().filename() != kMcDataFolderName)
            std::filesystem::remove_all(entry.path(), ec);
    }
}

// The names the file targets give the main file and the folder of extracted media.
constexpr char kMainFileName[] = "scene.fbx";
constexpr char kMediaFolderName[] = "media";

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

std::string WriteInput(const std::string& bytes, const char* name)
{
    return WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name);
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
        const std::string extract = (WorkFolder() / kMediaFolderName).string();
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
// Scene references a file brought belong to the manager, not to the scene: they go with the
// input, as a process reading one file would let them go with its manager.
void ReportObjectsLeftBehind(FbxSdkManager* manager, const FbxObject* kept)
{
    while (manager->SceneReferenceCount() > 0) {
        FbxObject* reference = manager->SceneReferenceAt(manager->SceneReferenceCount() - 1);
        const int32_t before = manager->SceneReferenceCount();
        reference->Dispose();
        if (manager->SceneReferenceCount() >= before)
            break; // not unregistered: reported below
    }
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

// A file input: the main file and the take files beside it.
struct FileInput {
    std::string main;
    std::vector<std::pair<std::string, std::string>> takeFiles; // name, bytes
};

// A take file's name as the input spells it, when it may stand beside the main file in the
// work folder; another name becomes the one our writer gives the first take.
std::string TakeFileNameOf(std::string_view spelt)
{
    const std::string name(spelt.substr(0, 128));
    const bool plain = !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
                       name != "." && name != ".." && name != kMainFileName && name != kMediaFolderName &&
                       name != kMcDataFolderName;
    return plain ? name : std::string("Take_001.tak");
}

// Splits an FBX 6 or FBX 5 input at kTakeFileSeparator: the main file, then per part a name
// line and the bytes of that take file.
FileInput SplitTakeFiles(const uint8_t* data, size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string_view separator(kTakeFileSeparator);
    FileInput input;
    size_t at = all.find(separator);
    input.main.assign(all.substr(0, at));
    while (at != std::string_view::npos && input.takeFiles.size() < kMaxTakeFiles) {
        const size_t from = at + separator.size();
        at = all.find(separator, from);
        const std::string_view part = all.substr(from, at == std::string_view::npos ? at : at - from);
        const size_t eol = part.find('\n');
        const std::string_view name = part.substr(0, eol);
        const std::string_view bytes = eol == std::string_view::npos ? std::string_view() : part.substr(eol + 1);
        input.takeFiles.emplace_back(TakeFileNameOf(name), std::string(bytes));
    }
    return input;
}

// Import of the input, then export of the scene by write(manager, settings, scene). Without
// take files the main file is read from memory; with them, all are files in the work folder.
template <class Write>
void ImportThen(FileInput input, Write write)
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
    FbxImporter* importer = FbxImporter::Create(manager, "");
    const int32_t readerId = manager->GetPluginRegistry()->FindReaderByDescription("FBX (*.fbx)");
    bool ok = false;
    if (input.takeFiles.empty()) {
        in.data = std::move(input.main);
        ok = importer->InitializeFromStream(&in, nullptr, readerId, settings);
    } else {
        const std::string path = WriteInput(input.main, kMainFileName);
        for (const auto& [name, bytes] : input.takeFiles)
            (void)WriteInput(bytes, name.c_str());
        ok = importer->Initialize(path.c_str(), readerId, settings);
    }
    ok = ok && importer->Import(scene);
    importer->Dispose();

    if (ok)
        write(manager, settings, scene);
    scene->DestroyWithContents();
    manager->SetIOSettings(nullptr);
    EmptyWorkFolder();
    ReportObjectsLeftBehind(manager, settings);
}

// Import of the input, then export of the scene with the writer of that description.
void ImportExport(FileInput input, const char* writerDescription)
{
    ImportThen(std::move(input), [writerDescription](FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene) {
        MemoryStream out;
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t writerId = manager->GetPluginRegistry()->FindWriterByDescription(writerDescription);
        if (writerId >= 0 && exporter->InitializeFromStream(&out, nullptr, writerId, settings))
            (void)exporter->Export(scene);
        exporter->Dispose();
    });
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

// EvaluateCurves writes one value per curve of the subtree (a quaternion node counts fewer
// values than curves).
size_t SubtreeCurves(const CurveNode* node)
{
    size_t n = node->GetCurve() ? 1 : 0;
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        n += SubtreeCurves(node->GetChild(i));
    return n;
}

// A legacy curve node from the "Channel" record here: its children, layers and curves, evaluated
// and stored again.
void ReadCurveNodeHere(FbxFieldStream& s, bool optionA)
{
    CurveNode* node = CurveNode::ReadNewChannel(s, optionA, !optionA);
    if (!node)
        return;
    const int32_t n = node->GetValueCount();
    if (n > 0) {
        std::vector<double> values(static_cast<size_t>(n));
        int32_t hint = 0;
        for (int64_t t : {int64_t{0}, int64_t{46186158000}, int64_t{-7697693000}})
            (void)node->Evaluate(values.data(), t, &hint, false);
        (void)node->EvaluateCached(values.data(), int64_t{23093079000});
    }
    // A layer evaluation writes at most what the library's own callers hold for the node: its
    // value count, or its curve and children with four to spare.
    const size_t layerWidth = std::max<size_t>(size_t(std::max(n, 0)),
                                               (node->GetCurve() ? 1 : 0) + size_t(node->GetChildCount()) + 4);
    std::vector<double> layer(layerWidth);
    (void)node->EvaluateLayer(layer.data(), int64_t{46186158000}, 1);
    std::vector<double> curves(SubtreeCurves(node) + 1);
    (void)node->EvaluateCurves(curves.data(), int64_t{46186158000});
    MemoryStream out;
    FbxReturnStatus status;
    FbxFieldStream w(true, &status);
    w.SetVersion7Mode(true);
    if (w.OpenStreamForWriting(&out, nullptr, nullptr, 7500, true, false) && w.WriteFileHeader() && w.BeginSectionBody())
        (void)CurveNode::Store(node, w, false, optionA, false, "Channel", true, 4009);
    (void)w.FileClose();
    CurveNode::Delete(node);
}

// ---- Vertex caches ----

constexpr int kMaxReadChannels = 16;
constexpr uint32_t kMaxReadSamples = 4;

uint32_t ComponentsOf(int32_t type)
{
    return type == 3 || type == 6 ? 3 : 1;
}

// Touches every value, so that a short buffer shows under the sanitizers.
float Sum(const float* values, uint32_t count)
{
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

// One channel at one time: its element count, then the sample as floats and, when typed, in
// the channel's own type and the other width (each read opens the data file again: the typed
// reads are kept to a few times per channel).
void ReadMcSample(FbxCache* cache, int32_t channel, int32_t type, FbxTimeValue time, bool typed)
{
    uint32_t points = 0;
    (void)cache->GetChannelPointCount(channel, time, points);
    float* values = nullptr;
    uint32_t count = 0;
    if (cache->GetSampleData(time, &values, &count, channel) && values)
        (void)Sum(values, count);
    // The buffers of the typed reads hold what the point count says (a file that claims more
    // than its data chunk holds is refused there); type 1 holds one value.
    const uint32_t elements = type == 1 ? 1 : points;
    const size_t n = size_t(elements) * ComponentsOf(type);
    if (n == 0 || !typed)
        return;
    if (type == 4) {
        std::vector<int32_t> ints(n);
        (void)cache->Read(channel, time, ints.data(), elements);
    } else if (type == 5 || type == 6) {
        std::vector<float> floats(n);
        (void)cache->Read(channel, time, floats.data(), elements);
        std::vector<double> doubles(n);
        (void)cache->Read(channel, time, doubles.data(), elements);
    } else {
        std::vector<double> doubles(n);
        (void)cache->Read(channel, time, doubles.data(), elements);
        std::vector<float> floats(n);
        (void)cache->Read(channel, time, floats.data(), elements);
    }
}

// Everything a user reads from an opened MC cache: its files, every channel's description,
// sample times and samples (stored ones, and between two stored ones).
void ReadMcCache(FbxCache* cache)
{
    FbxReturnStatus status;
    if (!cache->OpenForRead(&status))
        return;
    (void)cache->GetFrameRate();
    FbxTimeValue perFrame;
    (void)cache->GetTimePerFrame(perFrame);
    int32_t layout = 0;
    (void)cache->GetFileLayout(layout);
    const int32_t files = cache->GetDataFileCount();
    for (int32_t i = 0; i < files && i < 4; ++i) {
        FbxText name, absolute;
        (void)cache->GetDataFileName(i, name, absolute);
    }
    FbxTimeValue next;
    (void)cache->GetNextTimeWithData(FbxTimeValue(0), next);
    const int32_t channels = std::min(cache->GetChannelCount(), kMaxReadChannels);
    for (int32_t c = 0; c < channels; ++c) {
        FbxText name, interpretation;
        if (cache->GetChannelName(c, name))
            (void)cache->GetChannelIndex(name.CStr());
        (void)cache->GetChannelInterpretation(c, interpretation);
        int32_t type = 0, sampling = 0;
        (void)cache->GetChannelDataType(c, type);
        (void)cache->GetChannelSamplingType(c, sampling);
        FbxTimeValue rate, start, end;
        (void)cache->GetChannelSamplingRate(c, rate);
        if (cache->GetChannelTimeRange(c, start, end)) {
            ReadMcSample(cache, c, type, start, true);
            if (cache->GetNextTimeWithData(start, next, c))
                ReadMcSample(cache, c, type, next, false);
        }
        uint32_t samples = 0;
        (void)cache->GetSampleCount(c);
        if (!cache->GetChannelSampleCount(c, samples))
            continue;
        FbxTimeValue previous;
        for (uint32_t k = 0; k < samples && k < kMaxReadSamples; ++k) {
            FbxTimeValue time;
            if (!cache->GetSampleTime(c, k, time))
                break;
            ReadMcSample(cache, c, type, time, false);
            if (k > 0)
                ReadMcSample(cache, c, type, FbxTimeValue((previous.Get() + time.Get()) / 2), k == 1);
            previous = time;
        }
        FbxTimeValue last;
        if (samples > kMaxReadSamples && cache->GetSampleTime(c, samples - 1, last))
            ReadMcSample(cache, c, type, last, false);
    }
    (void)cache->Close();
}

// A cache object of the process's manager for the file; destroyed after the read.
template <class Read>
void WithCache(int32_t type, const std::string& path, Read read)
{
    FileWorld& world = Files();
    if (!world.manager)
        return;
    FbxCache* cache = FbxCache::Create(world.manager, "cache");
    if (cache->SetFileType(type) && cache->SetFileNames(path.c_str(), path.c_str()))
        read(cache);
    cache->Dispose();
    ReportObjectsLeftBehind(world.manager, world.settings);
}

// A folder of its own for the files of one cache, emptied before each input.
std::string CacheFolder(const char* name)
{
    const std::filesystem::path folder = WorkFolder() / name;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    return folder.string();
}

void SaveFile(const std::string& path, const char* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

// The folder that holds the data files McDescription's descriptions open: every layout and
// format of the same cache, written once per process.
const std::string& McDataFolder()
{
    static const std::string folder = [] {
        const std::string path = (WorkFolder() / kMcDataFolderName).string();
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        for (bool perFrame : {false, true})
            for (bool wide : {false, true})
                (void)WriteMcCache(Files().manager, path, perFrame, wide);
        std::filesystem::remove(path + "/c.xml", ec);
        return path;
    }();
    return folder;
}

// The FBX 5 writer has no registry entry: it writes into memory directly.
void WriteFbx5(FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene, bool binary)
{
    MemoryStream out;
    FbxReturnStatus status;
    Fbx5FileWriter writer(*manager, nullptr, 0, status);
    writer.SetIOSettings(settings);
    writer.SetFileType(binary ? Fbx5FileWriter::kBinary : Fbx5FileWriter::kAscii);
    if (writer.FileCreateOnStream(&out, nullptr))
        (void)writer.Write(scene);
    (void)writer.FileClose();
}

} // namespace

bool WriteMcCache(FbxSdkManager* manager, const std::string& folder, bool perFrame, bool wide)
{
    if (!manager)
        return false;
    FbxCache* cache = FbxCache::Create(manager, "written");
    const std::string path = folder + "/c.xml";
    FbxReturnStatus status;
    bool ok = cache->SetFileType(FbxCache::eMcCache) && cache->SetFileNames(path.c_str(), path.c_str()) &&
              cache->OpenForWrite(perFrame ? 1 : 0, 6000.0 / kMcTicksPerFrame, kMcChannels[0].name, wide ? 1 : 0,
                                  kMcChannels[0].dataType, "positions", &status);
    for (size_t c = 1; ok && c < std::size(kMcChannels); ++c) {
        int32_t index = -1;
        ok = cache->AddChannel(kMcChannels[c].name, "values", kMcChannels[c].dataType, index, &status);
    }
    for (int32_t frame = 0; ok && frame < kMcFrames; ++frame) {
        const FbxTimeValue t(FbxCache::CacheToSceneTicks(frame * kMcTicksPerFrame));
        ok = cache->BeginWriteAt(t, &status);
        for (size_t c = 0; ok && c < std::size(kMcChannels); ++c) {
            // Two elements, of 1 or 3 components; values that differ per frame, so that an
            // interpolated read has something to do.
            double d[6];
            float f[6];
            int32_t n[6];
            for (int k = 0; k < 6; ++k) {
                d[k] = 0.5 * k - frame * 1.25;
                f[k] = static_cast<float>(d[k]);
                n[k] = frame * 10 + k;
            }
            const int32_t type = kMcChannels[c].dataType;
            const int32_t index = static_cast<int32_t>(c);
            ok = type == 4 ? cache->Write(index, t, n, 2, &status)
                 : type == 5 || type == 6 ? cache->Write(index, t, f, 2, &status)
                                          : cache->Write(index, t, d, 2, &status);
        }
        ok = ok && cache->EndWriteAt(&status);
    }
    ok = cache->Close() && ok;
    cache->Dispose();
    return ok;
}

int BinaryFile(const uint8_t* data, size_t size)
{
    std::string bytes;
    if (!HasBinaryMagic(data, size))
        bytes.assign(FbxFraming::kBinaryMagic, FbxFraming::kBinaryMagicBytes);
    bytes.append(reinterpret_cast<const char*>(data), size);
    ImportExport(FileInput{std::move(bytes), {}}, "FBX binary (*.fbx)");
    return 0;
}

int AsciiFile(const uint8_t* data, size_t size)
{
    if (HasBinaryMagic(data, size))
        return 0;
    ImportExport(FileInput{std::string(reinterpret_cast<const char*>(data), size), {}}, "FBX ascii (*.fbx)");
    return 0;
}

int Fbx6BinaryFile(const uint8_t* data, size_t size)
{
    constexpr int32_t kVersion = 6100;
    FileInput input = SplitTakeFiles(data, size);
    data = reinterpret_cast<const uint8_t*>(input.main.data());
    size = input.main.size();
    std::string bytes;
    if (!HasBinaryMagic(data, size)) {
        bytes.assign(FbxFraming::kBinaryMagic, FbxFraming::kBinaryMagicBytes);
        bytes.resize(FbxFraming::kBinaryHeaderBytes, '\0');
        bytes[21] = static_cast<char>(FbxFraming::kHeaderEofByte);
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    // The probe would hand any other major version to another reader: the header's byte order and
    // version become those of an FBX 6 file.
    if (bytes.size() >= FbxFraming::kBinaryHeaderBytes) {
        auto* header = reinterpret_cast<unsigned char*>(bytes.data());
        const bool swapped = header[22] != 0;
        const int32_t version = FbxRecord::Load<int32_t>(header + 23, swapped);
        if (version / 1000 != 6) {
            header[22] = 0;
            FbxRecord::Store<int32_t>(header + 23, kVersion, false);
        }
    }
    input.main = std::move(bytes);
    ImportExport(std::move(input), "FBX 6.0 binary (*.fbx)");
    return 0;
}

int Fbx6AsciiFile(const uint8_t* data, size_t size)
{
    if (HasBinaryMagic(data, size))
        return 0;
    FileInput input = SplitTakeFiles(data, size);
    data = reinterpret_cast<const uint8_t*>(input.main.data());
    size = input.main.size();
    // The reader takes the version from the first line (at most 63 characters); an input that
    // names no FBX 6 version there gets a first line that does.
    const std::string first(reinterpret_cast<const char*>(data), std::min<size_t>(size, 63));
    int32_t version = 0;
    std::string bytes;
    if (!FbxFraming::VersionFromFirstLine(first.c_str(), &version) || version / 1000 != 6)
        bytes = "; FBX 6.1.0 project file\n";
    bytes.append(reinterpret_cast<const char*>(data), size);
    input.main = std::move(bytes);
    ImportExport(std::move(input), "FBX 6.0 ascii (*.fbx)");
    return 0;
}

std::string SpreadOverLongLines(const uint8_t* data, size_t size)
{
    if (size < 2)
        return std::string();
    const size_t run = kLongRunBase + data[0] + (size_t(data[1]) << 8);
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string out;
    const auto markers = static_cast<size_t>(std::count(text.begin(), text.end(), kLongRunMarker));
    out.reserve(text.size() + run * std::min(kMaxLongRuns, markers));
    size_t from = 0;
    for (size_t runs = 0; runs < kMaxLongRuns; ++runs) {
        const size_t at = text.find(kLongRunMarker, from);
        if (at == std::string_view::npos || at + 1 == text.size())
            break;
        out.append(text, from, at - from);
        out.append(run, text[at + 1]);
        from = at + 2;
    }
    out.append(text, from);
    return out;
}

int AsciiLongLines(const uint8_t* data, size_t size)
{
    const std::string file = SpreadOverLongLines(data, size);
    NoteFileSize(file.size());
    const std::string first = file.substr(0, std::min<size_t>(file.size(), 63));
    int32_t version = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    if (FbxFraming::VersionFromFirstLine(first.c_str(), &version) && version / 1000 == 6)
        return Fbx6AsciiFile(bytes, file.size());
    return AsciiFile(bytes, file.size());
}

int Fbx5File(const uint8_t* data, size_t size)
{
    constexpr int32_t kVersion = Fbx5FileWriter::kFileVersion;
    FileInput input = SplitTakeFiles(data, size);
    data = reinterpret_cast<const uint8_t*>(input.main.data());
    size = input.main.size();
    const bool binary = HasBinaryMagic(data, size);
    std::string bytes;
    if (!binary) {
        // The version comes from the first line (at most 63 characters); every major version
        // below 6 is the FBX 5 reader's.
        const std::string first(reinterpret_cast<const char*>(data), std::min<size_t>(size, 63));
        int32_t version = 0;
        if (!FbxFraming::VersionFromFirstLine(first.c_str(), &version) || version >= 6000)
            bytes = "; FBX 5.8.0 project file\n";
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    // A binary header of a later version would go to another reader.
    if (binary && bytes.size() >= FbxFraming::kBinaryHeaderBytes) {
        auto* header = reinterpret_cast<unsigned char*>(bytes.data());
        const bool swapped = header[22] != 0;
        if (FbxRecord::Load<int32_t>(header + 23, swapped) >= 6000) {
            header[22] = 0;
            FbxRecord::Store<int32_t>(header + 23, kVersion, false);
        }
    }
    // The FBX 5 writer has no registry entry: it writes into memory directly, in the input's form.
    input.main = std::move(bytes);
    ImportThen(std::move(input), [binary](FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene) {
        WriteFbx5(manager, settings, scene, binary);
    });
    return 0;
}

int Fbx7ToOlderFile(const uint8_t* data, size_t size)
{
    constexpr int32_t kVersion = 7500;
    const bool binary = HasBinaryMagic(data, size);
    std::string bytes;
    if (!binary) {
        const std::string first(reinterpret_cast<const char*>(data), std::min<size_t>(size, 63));
        int32_t version = 0;
        if (FbxFraming::VersionFromFirstLine(first.c_str(), &version) && version < 7000)
            bytes = "; FBX 7.5.0 project file\n";
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    // A binary header of an earlier version would go to another reader.
    if (binary && bytes.size() >= FbxFraming::kBinaryHeaderBytes) {
        auto* header = reinterpret_cast<unsigned char*>(bytes.data());
        const bool swapped = header[22] != 0;
        if (FbxRecord::Load<int32_t>(header + 23, swapped) < 7000) {
            header[22] = 0;
            FbxRecord::Store<int32_t>(header + 23, kVersion, false);
        }
    }
    // Both writers meet the same scene, one after the other: what the first changes in the scene
    // for its export it must put back for the second.
    ImportThen(FileInput{std::move(bytes), {}}, [binary](FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene) {
        {
            MemoryStream out;
            FbxExporter* exporter = FbxExporter::Create(manager, "");
            const int32_t writerId = manager->GetPluginRegistry()->FindWriterByDescription(
                binary ? "FBX 6.0 binary (*.fbx)" : "FBX 6.0 ascii (*.fbx)");
            if (writerId >= 0 && exporter->InitializeFromStream(&out, nullptr, writerId, settings))
                (void)exporter->Export(scene);
            exporter->Dispose();
        }
        WriteFbx5(manager, settings, scene, binary);
    });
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
        ReadCurveNodeHere(s, true);
        for (int32_t f = 0; f < s.FieldCount(); ++f) {
            if (!s.FindFieldByIndex(f, 0))
                continue;
            if (s.EnterBlock()) {
                ReadCurveHere(s, (f & 1) == 0);
                ReadCurveNodeHere(s, (f & 1) != 0);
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

int McDescription(const uint8_t* data, size_t size)
{
    const std::string folder = McDataFolder();
    const std::string path = folder + "/c.xml";
    SaveFile(path, reinterpret_cast<const char*>(data), size);
    WithCache(FbxCache::eMcCache, path, ReadMcCache);
    return 0;
}

int McData(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const bool perFrame = (flags & kMcPerFrame) != 0;
    const bool irregular = (flags & kMcIrregular) != 0;
    const char* format = (flags & kMcSniffed) ? "any" : (flags & kMcWide) ? "mcx" : "mcc";
    // One folder per description, written by our own writer when it is not there (once per
    // process, unless another target emptied the work folder); an input's data files replace the
    // previous input's there. Writing the description and making the folder again for every
    // input cost a fifth of the target's time.
    const int kind = flags & (kMcPerFrame | kMcWide | kMcSniffed | kMcIrregular);
    const std::string folder = (WorkFolder() / ("mc" + std::to_string(kind))).string();
    const std::string path = folder + "/c.xml";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().filename() != "c.xml")
                std::filesystem::remove(entry.path(), ec);
    } else {
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder, ec);

        VertexCacheDescription description{WideString(path.c_str(), kEncodingUtf8)};
        description.SetCacheType(perFrame ? VertexCacheDescription::kOneFilePerFrame : VertexCacheDescription::kOneFile);
        description.SetDataFormat(WideString(format, kEncodingUtf8));
        description.SetTimePerFrame(kMcTicksPerFrame);
        const int32_t end = (kMcFrames - 1) * kMcTicksPerFrame;
        description.SetTimeRange(0, end);
        description.SetVersion(WideString(u"2.0"));
        for (const McChannel& c : kMcChannels)
            (void)description.AddChannel(WideString(c.name, kEncodingUtf8), c.dataType, WideString(u"values"),
                                         irregular ? 1 : 0, kMcTicksPerFrame, 0, end);
        if (!description.Write())
            std::abort();
    }

    // The data: one file, or the parts between separators as consecutive frames' files. An
    // unnamed format reads files named for either.
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    const std::string_view bytes(rest, size - 1);
    const char* extensions[] = {(flags & kMcSniffed) ? ".mc" : (flags & kMcWide) ? ".mcx" : ".mc",
                                (flags & kMcSniffed) ? ".mcx" : nullptr};
    auto save = [&](const std::string& stem, std::string_view part) {
        for (const char* extension : extensions)
            if (extension)
                SaveFile(folder + "/" + stem + extension, part.data(), part.size());
    };
    if (!perFrame) {
        save("c", bytes);
    } else {
        const std::string_view separator(kMcFrameSeparator);
        size_t at = 0;
        for (int frame = 0; frame < 8; ++frame) {
            const size_t found = bytes.find(separator, at);
            save("cFrame" + std::to_string(frame), bytes.substr(at, found == std::string_view::npos ? found : found - at));
            if (found == std::string_view::npos)
                break;
            at = found + separator.size();
        }
    }
    WithCache(FbxCache::eMcCache, path, ReadMcCache);
    return 0;
}

int Pc2File(const uint8_t* data, size_t size)
{
    const std::string folder = CacheFolder("pc2");
    const std::string path = folder + "/c.pc2";
    SaveFile(path, reinterpret_cast<const char*>(data), size);
    WithCache(FbxCache::ePointCachePc2, path, [](FbxCache* cache) {
        FbxReturnStatus status;
        if (!cache->OpenForRead(&status))
            return;
        const uint32_t samples = cache->GetPointCacheSampleCount();
        const uint32_t values = cache->GetPointCacheValueCount();
        (void)cache->GetPointCacheStartFrame();
        (void)cache->GetFrameRate();
        (void)cache->GetChannelCount();
        // The header was checked against the file's size: a sample fits in what was read.
        std::vector<double> buffer(values);
        const uint32_t points = values / 3;
        for (uint32_t k : {0u, 1u, samples / 2, samples - 1, samples}) {
            if (!buffer.empty())
                (void)cache->ReadPointCache(k, buffer.data(), points);
            // A wrong point count is refused, not read past.
            double one[3];
            (void)cache->ReadPointCache(k, one, 1);
            float* floats = nullptr;
            uint32_t count = 0;
            FbxTimeValue time;
            time.SetFrame(k);
            if (cache->GetSampleData(time, &floats, &count, 0) && floats)
                (void)Sum(floats, count);
        }
        (void)cache->Close();
    });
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
        {"mc_xml", McDescription}, {"mc_data", McData},  {"pc2", Pc2File},
        {"fbx6_binary", Fbx6BinaryFile}, {"fbx6_ascii", Fbx6AsciiFile}, {"fbx5", Fbx5File},
        {"downgrade", Fbx7ToOlderFile}, {"ascii_long", AsciiLongLines},
    };
    for (const Row& row : rows) {
        if (std::strcmp(row.name, name) == 0)
            return row.entry;
    }
    return nullptr;
}

} // namespace fbxfuzz
