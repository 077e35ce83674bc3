// Record layer throughput against the bare primitives it is built on: std::from_chars /
// std::to_chars loops for ASCII arrays, memcpy for raw binary arrays, zlib's uncompress for
// compressed ones. Each pair runs over the same 10 million doubles.

#include "fileio/fbx/stream/record_parser.h"
#include "fileio/fbx/stream/record_writer.h"
#include "fileio/fbx/stream/stream_layer.h"
#include "manager/status.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds test files in memory with the record writer, then times the record layer on them beside
// plain loops doing the same job. Values makes the doubles, WriteFile turns them into a file held
// in a string through VectorLayer, and the array readers take that string, so no disk is involved.
// NullLayer stands in where only writing is timed. Readers keep one order: attach the bytes to a
// StreamLayer, Init a RecordParser on it, call ReadNext, then find the field and read its values.
constexpr int64_t kCount = 10'000'000;

// Filled on the first call and shared afterwards. Benchmarks call it before their timed loop so
// that generating the numbers is not measured.
const std::vector<double>& Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(kCount);
        // A fixed seed gives the same numbers on every run. It must not be zero, as the shifts and
        // xors below would then yield zero for ever.
        uint64_t x = 88172645463325252ull;
        for (auto& d : v) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The remainder 0 to 2000000 maps to -1000.0 to 1000.0 in steps of 0.001: 1234567
            // gives about 234.567. The subtraction keeps the rounding of the larger number, so
            // many values print with more than three decimals.
            d = static_cast<double>(x % 2000001) / 1000.0 - 1000.0; // mesh-like coordinates
        }
        return v;
    }();
    return values;
}

// Collects written bytes in memory; seeks only within what was written.
class VectorLayer : public StreamLayer {
public:
    VectorLayer() : StreamLayer(0, nullptr, kWriting, false) {}
    std::string data;
    int64_t pos = 0;
    void Seek(int64_t offset, int32_t origin) override
    {
        // Origin 0 counts from the start, 1 from the current position, anything else from the end.
        // With 100 bytes held and pos 10, an offset of -4 gives -4, 6 or 96.
        pos = origin == 0 ? offset : origin == 1 ? pos + offset : static_cast<int64_t>(data.size()) + offset;
    }
    int64_t Tell() override { return pos; }
    int64_t Write(const void* buffer, int64_t count) override
    {
        // At the end the bytes are appended; after a seek back they overwrite. An overwrite that
        // runs past the end grows the string: 4 bytes at position 8 of 10 replace two and add two.
        if (pos == static_cast<int64_t>(data.size()))
            data.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        else
            data.replace(static_cast<size_t>(pos), static_cast<size_t>(count), static_cast<const char*>(buffer),
                         static_cast<size_t>(count));
        pos += count;
        return count;
    }

protected:
    bool BottomIsOpen() const override { return true; }
};

// The stream and the modes are set before the first record is begun. The writer is destroyed
// before the data is copied out, while the layer it points to still exists.
std::string WriteFile(bool binary, bool compress)
{
    FbxReturnStatus status;
    VectorLayer layer;
    FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create64(&status);
    w->SetStream(&layer);
    w->SetBinary(binary);
    w->SetVersion7Mode(true);
    w->SetCompressArrays(compress);
    w->BeginRecord("Vertices");
    w->WriteArray(kCount, Values().data());
    w->EndRecord();
    w->WriteEndRecord();
    FbxFieldStreamImpl::Destroy(w);
    return layer.data;
}

// Both ASCII reading benchmarks use this one text, so their figures compare. The static also
// matters because the benchmark library may call a benchmark function several times while it
// settles the iteration count.
const std::string& AsciiFile()
{
    static const std::string text = WriteFile(false, false);
    return text;
}

void BM_AsciiArrayParse(benchmark::State& state)
{
    // The reader gets a copy of its own, made outside the timed loop, so nothing it does to the
    // buffer can reach the cached text.
    std::string text = AsciiFile();
    for (auto _ : state) {
        // Layer and parser are made anew in each pass so that reading starts at the first byte;
        // their setup and teardown are part of the time.
        StreamLayer layer;
        if (!layer.AttachMemory(text.data(), static_cast<int64_t>(text.size())))
            state.SkipWithError("attach failed");
        RecordParser parser;
        // The third argument must match the binary flag the file was written with, and the wide
        // header goes with the writer from Create64.
        parser.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
        parser.ReadNext();
        int64_t n = 0;
        const double* v = parser.FindField("Vertices")->CurrentInstance()->ReadNextArray<double>(&n);
        if (n != kCount)
            state.SkipWithError("array not read");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AsciiArrayParse)->Unit(benchmark::kMillisecond);

void BM_AsciiFromCharsLoop(benchmark::State& state)
{
    const std::string& text = AsciiFile();
    // Skips the record's opening up to the first digit or sign: "a: " is three characters long.
    const char* begin = text.data() + text.find("a: ") + 3;
    const char* end = text.data() + text.size();
    for (auto _ : state) {
        // A fresh array each time, as a reader must produce one.
        std::unique_ptr<double[]> out(new double[kCount]);
        const char* p = begin;
        for (int64_t i = 0; i < kCount; ++i) {
            // The returned pointer stops at the first character that is not part of the number.
            // For "1.5,2" that is the comma, and one step further is the 2, so exactly one byte
            // may stand between values.
            auto r = std::from_chars(p, end, out[i]);
            p = r.ptr + 1; // ',' or a line end
        }
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AsciiFromCharsLoop)->Unit(benchmark::kMillisecond);

// Discards written bytes: the writer's own cost only.
class NullLayer : public StreamLayer {
public:
    NullLayer() : StreamLayer(0, nullptr, kWriting, false) {}
    int64_t written = 0;
    // Reports the discarded bytes as the position, so the offsets the writer sees advance as if
    // the bytes had been stored.
    int64_t Tell() override { return written; }
    int64_t Write(const void*, int64_t count) override
    {
        written += count;
        return count;
    }

protected:
    bool BottomIsOpen() const override { return true; }
};

// Creating and destroying the writer is timed along with the array. No byte rate is set, so
// compare this with the to_chars loop by time.
void BM_AsciiArrayWrite(benchmark::State& state)
{
    const std::vector<double>& values = Values();
    for (auto _ : state) {
        FbxReturnStatus status;
        NullLayer layer;
        FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create64(&status);
        w->SetStream(&layer);
        w->SetVersion7Mode(true);
        w->BeginRecord("Vertices");
        w->WriteArray(kCount, values.data());
        w->EndRecord();
        // Destroyed before the count is used, so bytes handed over during destruction are
        // included.
        FbxFieldStreamImpl::Destroy(w);
        benchmark::DoNotOptimize(layer.written);
    }
}
BENCHMARK(BM_AsciiArrayWrite)->Unit(benchmark::kMillisecond);

void BM_AsciiToCharsLoop(benchmark::State& state)
{
    const std::vector<double>& values = Values();
    // The shortest text of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 26 leaves room for the comma. The buffer is allocated once, outside the timing.
    std::vector<char> out(static_cast<size_t>(kCount) * 26);
    for (auto _ : state) {
        char* p = out.data();
        char* end = out.data() + out.size();
        for (double v : values) {
            // Without a format argument to_chars prints the shortest text that reads back as the
            // same double.
            p = std::to_chars(p, end, v).ptr;
            *p++ = ',';
        }
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_AsciiToCharsLoop)->Unit(benchmark::kMillisecond);

// Serves raw and compressed files alike; nothing here depends on how the array is stored.
void ReadBinary(benchmark::State& state, const std::string& file)
{
    std::string bytes = file;
    for (auto _ : state) {
        StreamLayer layer;
        if (!layer.AttachMemory(bytes.data(), static_cast<int64_t>(bytes.size())))
            state.SkipWithError("attach failed");
        RecordParser parser;
        parser.Init(&layer, 0, true, false, FbxRecord::kWideHeader);
        parser.ReadNext();
        int64_t n = 0;
        const double* v = parser.FindField("Vertices")->CurrentInstance()->ReadNextArray<double>(&n);
        if (n != kCount)
            state.SkipWithError("array not read");
        benchmark::DoNotOptimize(v);
    }
    // Counts the 80,000,000 bytes of decoded doubles, not the file size, so raw, compressed,
    // memcpy and uncompress rates share one scale.
    state.SetBytesProcessed(state.iterations() * kCount * 8);
}

void BM_BinaryArrayRead(benchmark::State& state)
{
    static const std::string file = WriteFile(true, false);
    ReadBinary(state, file);
}
BENCHMARK(BM_BinaryArrayRead)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<double>& values = Values();
    for (auto _ : state) {
        // The vector fills itself with zeros before the copy, and that is timed too.
        std::vector<double> out(kCount);
        std::memcpy(out.data(), values.data(), kCount * 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kCount * 8);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

const std::string& CompressedFile()
{
    static const std::string file = WriteFile(true, true);
    return file;
}

void BM_CompressedArrayRead(benchmark::State& state)
{
    ReadBinary(state, CompressedFile());
}
BENCHMARK(BM_CompressedArrayRead)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state)
{
    // The zlib stream inside the file: after the 25-byte header, the name, the type byte and
    // the 12-byte array header.
    const std::string& file = CompressedFile();
    // The record is the first thing in the file, so offsets count from 0. "Vertices" has 8
    // letters, which puts the stream at byte 46.
    const size_t start = 25 + 8 + 1 + 12;
    uint32_t length;
    // The compressed length is the last 4 bytes of the array header, at byte 42. That is not a
    // multiple of 4, hence memcpy instead of a cast; the bytes are taken in the machine's own
    // order.
    std::memcpy(&length, file.data() + 25 + 8 + 1 + 8, 4);
    for (auto _ : state) {
        std::vector<double> out(kCount);
        // uncompress reads this as the room available and overwrites it with the size produced, so
        // it is set again in each pass.
        uLongf size = kCount * 8;
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(file.data() + start), length) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kCount * 8);
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

// Property-like records: a block of 200,000 records of four strings and three doubles each,
// every string read and held until the block is left, as a reader of property lists does.
std::string WritePropertyBlock(bool binary)
{
    FbxReturnStatus status;
    VectorLayer layer;
    FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create64(&status);
    w->SetStream(&layer);
    w->SetBinary(binary);
    w->SetVersion7Mode(true);
    // All records share one name, so the reader finds them as instances of a single field.
    for (int i = 0; i < 200000; ++i) {
        w->BeginRecord("P");
        w->WriteString("Lcl Translation");
        w->WriteString("Lcl Translation");
        w->WriteString("");
        w->WriteString("A+");
        // Record 3 gets 1.5, 2.5 and 3.5.
        for (int k = 0; k < 3; ++k)
            w->WriteDouble(i * 0.5 + k);
        w->EndRecord();
    }
    w->WriteEndRecord();
    FbxFieldStreamImpl::Destroy(w);
    return layer.data;
}

void ReadProperties(benchmark::State& state, bool binary)
{
    std::string bytes = WritePropertyBlock(binary);
    for (auto _ : state) {
        StreamLayer layer;
        if (!layer.AttachMemory(bytes.data(), static_cast<int64_t>(bytes.size())))
            state.SkipWithError("attach failed");
        RecordParser parser;
        parser.Init(&layer, 0, binary, false, FbxRecord::kWideHeader);
        if (!parser.ReadNext())
            state.SkipWithError("block not read");
        Field* field = parser.FindField("P");
        size_t total = 0;
        double sum = 0;
        for (int32_t i = 0; field && i < field->InstanceCount(); ++i) {
            FieldInstance* p = field->InstanceAt(i);
            // Indexes follow the writing order: strings at 0 to 3, doubles at 4 to 6. Taking
            // lengths and sums makes the loop use every value it reads.
            for (int32_t v = 0; v < 4; ++v)
                total += std::strlen(p->ReadString(v));
            for (int32_t v = 4; v < 7; ++v)
                sum += p->ReadDouble(v);
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(sum);
    }
    // The rate uses the file's own size, which differs between binary and ASCII; compare the two
    // formats by time.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_BinaryPropertyRecords(benchmark::State& state)
{
    ReadProperties(state, true);
}
BENCHMARK(BM_BinaryPropertyRecords)->Unit(benchmark::kMillisecond);

void BM_AsciiPropertyRecords(benchmark::State& state)
{
    ReadProperties(state, false);
}
BENCHMARK(BM_AsciiPropertyRecords)->Unit(benchmark::kMillisecond);

// An ASCII array of N doubles inside an object block, on one line or wrapped every 500 values,
// read as the readers do: the section, the objects block, the object's block, then the array.
// Arguments: N and the values per line (0: one line). The one-line read should cost what the
// wrapped one does, and both grow linearly with N.
std::string LongLineFile(int64_t count, int64_t perLine)
{
    std::string text = "Objects:  {\n\tGeometry: 1, \"Geometry::G\", \"Mesh\" {\n\t\tVertices: *" +
                       std::to_string(count) + " {\n\t\t\ta: ";
    char number[32];
    for (int64_t i = 0; i < count; ++i) {
        // No separator precedes the first value. With 500 per line, value 499 follows a plain
        // comma and value 500 starts a new line. Testing perLine first avoids a division by zero
        // when it is 0.
        if (i > 0)
            text += perLine > 0 && i % perLine == 0 ? ",\n\t\t\t" : ",";
        // The index wraps, so a count above kCount would reuse values. to_chars adds no
        // terminator, so the length comes from r.ptr.
        const auto r = std::to_chars(number, number + sizeof number, Values()[size_t(i % kCount)]);
        text.append(number, r.ptr);
    }
    text += "\n\t\t}\n\t}\n}\nConnections:  {\n}\n";
    return text;
}

void BM_AsciiLongLineArray(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::string text = LongLineFile(count, state.range(1));
    for (auto _ : state) {
        StreamLayer layer;
        if (!layer.AttachMemory(text.data(), static_cast<int64_t>(text.size())))
            state.SkipWithError("attach failed");
        RecordParser root;
        root.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
        int64_t n = 0;
        const double* v = nullptr;
        // Each step down runs only if the one before it succeeded. A failure anywhere leaves n at
        // 0, which the check against count reports.
        Field* objects = root.ReadNext() ? root.FindField("Objects") : nullptr;
        RecordParser* o = objects ? root.OpenChild(objects, objects->CurrentInstance()) : nullptr;
        Field* geometry = o && o->ReadNext() ? o->FindField("Geometry") : nullptr;
        RecordParser* g = geometry ? o->OpenChild(geometry, geometry->CurrentInstance()) : nullptr;
        Field* vertices = g && g->ReadNext() ? g->FindField("Vertices") : nullptr;
        if (vertices)
            v = vertices->CurrentInstance()->ReadNextArray<double>(&n);
        if (n != count)
            state.SkipWithError("array not read");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
// Gives six runs, three sizes by two layouts; rates are based on elapsed time instead of CPU time.
BENCHMARK(BM_AsciiLongLineArray)
    ->ArgsProduct({{2'500'000, 5'000'000, 10'000'000}, {0, 500}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
