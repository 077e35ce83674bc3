// Every input kept from fuzzing (tests/fuzz_regressions/<target>/) and every seed of the checked-in
// corpora (fuzz/corpus/<target>/) runs through the same entry function as its fuzz target. A
// regression shows as a crash or a sanitizer report, so the test itself only checks that the
// inputs are there and that each entry returns.
#include "fuzz_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kTargets[] = {"binary", "ascii", "records", "kfcurve", "xml", "names", "time_strings",
                                "mc_xml", "mc_data", "pc2", "fbx6_binary", "fbx6_ascii", "fbx5", "downgrade",
                                "ascii_long"};

std::vector<fs::path> InputsOf(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void RunFolder(const char* target, const fs::path& root, bool mustHaveInputs)
{
    const fbxfuzz::Entry entry = fbxfuzz::FindEntry(target);
    ASSERT_NE(entry, nullptr);
    const std::vector<fs::path> inputs = InputsOf(root / target);
    if (mustHaveInputs) {
        EXPECT_FALSE(inputs.empty()) << (root / target);
    }
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const std::vector<uint8_t> bytes = ReadAll(input);
        EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
    }
}

// One case per target, so that ctest runs the corpora side by side.
class FuzzCorpus : public testing::TestWithParam<const char*> {};

TEST_P(FuzzCorpus, KeptFindingsRunClean)
{
    RunFolder(GetParam(), FBX_FUZZ_REGRESSIONS, false);
}

TEST_P(FuzzCorpus, SeedCorporaRunClean)
{
    RunFolder(GetParam(), FBX_FUZZ_CORPUS, true);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(FuzzRegressions, EmptyAndTinyInputsRunClean)
{
    const uint8_t bytes[] = {0, '{', '}', ':', '\n', 0xFF};
    for (const char* target : kTargets) {
        SCOPED_TRACE(target);
        const fbxfuzz::Entry entry = fbxfuzz::FindEntry(target);
        ASSERT_NE(entry, nullptr);
        for (size_t n = 0; n <= sizeof bytes; ++n)
            EXPECT_EQ(entry(bytes, n), 0);
    }
    EXPECT_EQ(fbxfuzz::FindEntry("nothing"), nullptr);
}

// The long-line target spreads its input: a marker and the byte after it become a run of 64 KiB
// plus the little-endian value of the first two bytes, eight times at most. Every seed of its
// corpus, spread, holds a line of 64 KiB or more, the length from which a line is read in pieces.
TEST(FuzzRegressions, LongLineTargetSpreadsItsInputOverLongLines)
{
    auto spread = [](const std::string& input) {
        return fbxfuzz::SpreadOverLongLines(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    };
    const size_t run = 65536 + 3 + 2 * 256;
    EXPECT_EQ(spread(std::string("\x03\x02;\x01x\rA: 1,\x01 2\n")),
              ";" + std::string(run, 'x') + "\rA: 1," + std::string(run, ' ') + "2\n");
    std::string many(2, '\0');
    for (int k = 0; k < 9; ++k)
        many += std::string("\x01") + char('a' + k);
    EXPECT_EQ(spread(many + "\x01"), [] {
        std::string out;
        for (int k = 0; k < 8; ++k)
            out += std::string(65536, char('a' + k));
        return out + "\x01i\x01";
    }());
    EXPECT_EQ(spread("\x05"), "");

    const std::vector<fs::path> seeds = InputsOf(fs::path(FBX_FUZZ_CORPUS) / "ascii_long");
    EXPECT_FALSE(seeds.empty());
    for (const fs::path& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = ReadAll(seed);
        const std::string text = fbxfuzz::SpreadOverLongLines(bytes.data(), bytes.size());
        size_t longest = 0;
        for (size_t from = 0; from < text.size();) {
            const size_t end = std::min(text.find_first_of("\r\n", from), text.size());
            longest = std::max(longest, end - from);
            from = end + 1;
        }
        EXPECT_GE(longest, size_t(65536));
    }
}

} // namespace
