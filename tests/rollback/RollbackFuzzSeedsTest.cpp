// The rollback fuzz targets' seeds in the normal build: the corpus files are
// the current seeds, the seeds load whole, and every one-byte damage of
// them is refused with a message or loads (the sanitizer build checks the
// reads). RAVLIN_WRITE_ROLLBACK_CORPUS=1 rewrites the corpus.
#include "rollback/RollbackFuzz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rollback_fuzz_seeds_test {

namespace {

// With the variable set to any value, even an empty one, the file is rewritten first and then
// compared like the others. A missing file reads as empty and so differs from a seed with content.
void CheckCorpus(const std::string& file, const std::vector<uint8_t>& seed)
{
    if (getenv("RAVLIN_WRITE_ROLLBACK_CORPUS")) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before they are read back.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()),
                                                    static_cast<std::streamsize>(seed.size()));
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(seed, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()))
        << file << " is stale: rerun with RAVLIN_WRITE_ROLLBACK_CORPUS=1";
}

// Runs three variants per position, so a 100-byte seed gives 300 runs. Adding one wraps 0xFF to 0,
// and a byte that is already 0 or 0xFF gets one run with the seed unchanged.
template <class Run>
void EachOneByteDamage(const std::vector<uint8_t>& seed, Run run)
{
    for (size_t at = 0; at < seed.size(); ++at) {
        for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(seed[at] + 1)}) {
            // A fresh copy per run keeps the damage to one byte.
            std::vector<uint8_t> damaged = seed;
            damaged[at] = value;
            run(damaged);
        }
    }
}

TEST(RollbackFuzzSeeds, TheStateSeedLoadsAndSurvivesEveryOneByteDamage)
{
    const std::vector<uint8_t> seed = RollbackFuzz_Seed();
    CheckCorpus(RAVLIN_SOURCE_DIR "/fuzz/corpus/rollback_state/seed-0", seed);
    // The whole seed must load first, otherwise the damaged runs might all stop at the same early
    // refusal.
    ASSERT_TRUE(RollbackFuzz_Run(seed.data(), seed.size()));
    // The result is dropped because refusal and success are both fine; the run only has to return.
    EachOneByteDamage(seed, [](const std::vector<uint8_t>& d) { RollbackFuzz_Run(d.data(), d.size()); });
}

TEST(RollbackFuzzSeeds, TheValueSeedLoadsAndSurvivesEveryOneByteDamage)
{
    const std::vector<uint8_t> seed = RollbackFuzz_ValueSeed();
    CheckCorpus(RAVLIN_SOURCE_DIR "/fuzz/corpus/rollback_value/seed-0", seed);
    ASSERT_TRUE(RollbackFuzz_RunValue(seed.data(), seed.size()));
    EachOneByteDamage(seed, [](const std::vector<uint8_t>& d) { RollbackFuzz_RunValue(d.data(), d.size()); });
}

TEST(RollbackFuzzSeeds, TheInputSeedParsesAndSurvivesEveryOneByteDamage)
{
    const std::vector<uint8_t> seed = RollbackFuzz_InputSeed();
    CheckCorpus(RAVLIN_SOURCE_DIR "/fuzz/corpus/rollback_input/seed-0", seed);
    ASSERT_TRUE(RollbackFuzz_RunInput(seed.data(), seed.size()));
    // As with the other two seeds, a crash or a hang is what fails here, not a refused input.
    EachOneByteDamage(seed, [](const std::vector<uint8_t>& d) { RollbackFuzz_RunInput(d.data(), d.size()); });
}

}  // namespace

}  // namespace rollback_fuzz_seeds_test
