// The data file fuzz target's seed corpus through the same loading routine,
// in the normal build: every seed loads, and every seed with any one word
// set to 0xFFFFFFFF or 0x7FFFFFF0 fails or loads but never misreads (the
// sanitizer build checks the reads).
#include "support/MainThread.h"

#include "builder/LoadCheck.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace corpus_test {

namespace {

std::vector<std::filesystem::path> Seeds()
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(RAVLIN_SOURCE_DIR "/fuzz/corpus/datafile"))
        seeds.push_back(entry.path());
    return seeds;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DataFileCorpus, SeedsLoadAndSurviveEveryOneWordDamage)
{
    const std::vector<std::filesystem::path> seeds = Seeds();
    ASSERT_GE(seeds.size(), 4u);
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(seed);
        EXPECT_TRUE(LoadCheck_Run(bytes.data(), bytes.size())) << g_WadFile.error;
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            for (const uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u}) {
                std::vector<uint8_t> damaged = bytes;
                for (int i = 0; i < 4; ++i) damaged[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
                LoadCheck_Run(damaged.data(), damaged.size());
            }
        }
    }
}

}  // namespace

}  // namespace corpus_test
