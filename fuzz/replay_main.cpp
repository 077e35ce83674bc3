// Replays inputs through a fuzz entry function without libFuzzer, under the memory rule: the CI
// smoke run (fuzz/run --smoke) uses it from the normal sanitized test build, so CI compiles the
// library once.
//
//   fuzz_replay [--mutations N] [--artifacts DIR] TARGET PATH...
//
// A folder stands for the files in it. After the inputs themselves come N cheap mutations of
// them in turn (byte flips, boundary values, cuts, repeats) from a fixed seed, so every run sees
// the same inputs.
// A failing input is written to DIR/TARGET-failure before the process dies.
#include "fuzz_entries.h"
#include "memory_rule.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FBX_REPLAY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FBX_REPLAY_SANITIZER 1
#endif
#endif
#ifdef FBX_REPLAY_SANITIZER
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace {

namespace fs = std::filesystem;

// The input being run, kept for the failure report.
const std::vector<uint8_t>* gCurrent = nullptr;
std::string gCurrentName;
std::string gArtifact;

void KeepFailure()
{
    // Between inputs (a leak report at exit) no input is to blame, and the names may be gone.
    if (!gCurrent)
        return;
    std::fprintf(stderr, "fuzz_replay: failing input: %s\n", gCurrentName.c_str());
    if (gArtifact.empty())
        return;
    if (FILE* f = std::fopen(gArtifact.c_str(), "wb")) {
        if (!gCurrent->empty())
            (void)std::fwrite(gCurrent->data(), 1, gCurrent->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz_replay: kept as %s\n", gArtifact.c_str());
    }
}

void OnDeadlySignal(int sig)
{
    KeepFailure();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Random {
    uint64_t state;
    uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
};

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& input, Random& random)
{
    std::vector<uint8_t> out = input;
    static const uint8_t kBoundary[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '{', '}', ',', ':', '"', '\n'};
    const int edits = 1 + static_cast<int>(random.Below(4));
    for (int e = 0; e < edits && !out.empty(); ++e) {
        const size_t at = random.Below(out.size());
        switch (random.Below(5)) {
        case 0: out[at] ^= static_cast<uint8_t>(1u << random.Below(8)); break;
        case 1: out[at] = kBoundary[random.Below(sizeof kBoundary)]; break;
        case 2: out.resize(at); break;
        case 3: {
            const size_t n = std::min<size_t>(1 + random.Below(64), out.size() - at);
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        default: {
            const size_t n = std::min<size_t>(1 + random.Below(64), out.size() - at);
            const std::vector<uint8_t> chunk(out.begin() + static_cast<std::ptrdiff_t>(at),
                                             out.begin() + static_cast<std::ptrdiff_t>(at + n));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.Below(out.size())), chunk.begin(), chunk.end());
            break;
        }
        }
    }
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: fuzz_replay [--mutations N] [--artifacts DIR] TARGET PATH...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int mutations = 0;
    std::string artifacts;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
            mutations = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--artifacts") == 0 && i + 1 < argc)
            artifacts = argv[++i];
        else
            return Usage();
    }
    if (argc - i < 2)
        return Usage();
    const char* target = argv[i++];
    const fbxfuzz::Entry entry = fbxfuzz::FindEntry(target);
    if (!entry) {
        std::fprintf(stderr, "fuzz_replay: no target \"%s\"\n", target);
        return 2;
    }
    if (!artifacts.empty())
        gArtifact = (fs::path(artifacts) / (std::string(target) + "-failure")).string();

    std::vector<fs::path> files;
    for (; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& item : fs::directory_iterator(argv[i], ec))
                if (item.is_regular_file())
                    files.push_back(item.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    // Directory order differs between machines; the mutations must not.
    std::sort(files.begin(), files.end());

#ifdef FBX_REPLAY_SANITIZER
    __sanitizer_set_death_callback(KeepFailure);
#endif
    std::signal(SIGABRT, OnDeadlySignal);
    fbxfuzz::InstallMemoryRule();

    const auto start = std::chrono::steady_clock::now();
    long long runs = 0;
    auto run = [&](const std::vector<uint8_t>& bytes, std::string name) {
        gCurrent = &bytes;
        gCurrentName = std::move(name);
        const long long base = fbxfuzz::BeginInput();
        (void)entry(bytes.data(), bytes.size());
        fbxfuzz::EndInput(bytes.size(), base);
        gCurrent = nullptr;
        ++runs;
    };
    std::vector<std::vector<uint8_t>> inputs;
    for (const fs::path& file : files) {
        inputs.push_back(ReadAll(file));
        run(inputs.back(), file.string());
    }
    Random random{0x9E3779B97F4A7C15ull};
    for (int m = 0; m < mutations && !inputs.empty(); ++m) {
        const size_t k = static_cast<size_t>(m) % inputs.size();
        run(Mutate(inputs[k], random), files[k].string() + " (mutation " + std::to_string(m) + ")");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_replay: %s: %lld inputs from %zu files in %.1f s\n", target, runs, files.size(), seconds);
    return 0;
}
