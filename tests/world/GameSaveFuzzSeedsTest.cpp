// The game save fuzz target's seed in the normal build: the corpus file is
// the current seed, it loads and saves again to the same bytes, and every
// one-word damage of it is refused or loads (the sanitizer build checks
// the reads). RAVLIN_WRITE_GAME_SAVE_CORPUS=1 rewrites the corpus.
#include "builder/FuzzPayload.h"
#include "builder/GameSaveFuzz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace game_save_fuzz_seeds_test {

namespace {

const char* const kCorpusFile = RAVLIN_SOURCE_DIR "/fuzz/corpus/game_save/seed-0";

TEST(GameSaveFuzzSeeds, TheCorpusHoldsTheSeedWhichLoadsAndSavesAgainAlike)
{
    const std::vector<uint8_t> seed = GameSaveFuzz_Seed();
    if (getenv("RAVLIN_WRITE_GAME_SAVE_CORPUS"))
        std::ofstream(kCorpusFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    std::ifstream in(kCorpusFile, std::ios::binary);
    EXPECT_EQ(seed, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()))
        << kCorpusFile << " is stale: rerun with RAVLIN_WRITE_GAME_SAVE_CORPUS=1";
    ASSERT_TRUE(GameSaveFuzz_Run(seed.data(), seed.size()));
    EXPECT_EQ(seed, GameSaveFuzz_SavedAgain());
}

TEST(GameSaveFuzzSeeds, EveryOneWordDamageIsRefusedOrLoads)
{
    const std::vector<uint8_t> seed = GameSaveFuzz_Seed();
    FuzzPayload_EachOneWordDamage(seed, 0, [](const std::vector<uint8_t>& damaged) {
        GameSaveFuzz_Run(damaged.data(), damaged.size());
    });
}

}  // namespace

}  // namespace game_save_fuzz_seeds_test
