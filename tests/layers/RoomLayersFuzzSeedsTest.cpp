// The roomlayers fuzz target's seeds in the normal build: the corpus files
// are the current seeds, each loads and starts, and every one-word damage
// of their ROOM chunk fails cleanly or loads and starts (the sanitizer
// build checks the reads and writes). RAVLIN_WRITE_ROOMLAYERS_CORPUS=1
// rewrites the corpus from the seeds.
#include "builder/FuzzPayload.h"
#include "builder/RoomLayersFuzz.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace room_layers_fuzz_seeds_test {

namespace {

std::string CorpusFile(size_t index)
{
    return RAVLIN_SOURCE_DIR "/fuzz/corpus/roomlayers/seed-" + std::to_string(index);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RoomLayersFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = RoomLayersFuzz_Seeds();
    ASSERT_EQ(3u, seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (getenv("RAVLIN_WRITE_ROOMLAYERS_CORPUS"))
            std::ofstream(CorpusFile(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        EXPECT_EQ(seeds[i], ReadFile(CorpusFile(i))) << CorpusFile(i) << " is stale: rerun with RAVLIN_WRITE_ROOMLAYERS_CORPUS=1";
    }
}

TEST(RoomLayersFuzzSeeds, SeedsLoadAndSurviveEveryOneWordDamageOfTheirRooms)
{
    const std::vector<std::vector<uint8_t>> seeds = RoomLayersFuzz_Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_TRUE(RoomLayersFuzz_Run(seeds[i].data(), seeds[i].size())) << g_WadFile.error;
        const auto [from, to] = RoomLayersFuzz_RoomRange(i);
        const std::vector<uint8_t> room(seeds[i].begin() + from, seeds[i].begin() + to);
        FuzzPayload_EachOneWordDamage(room, from, [&](const std::vector<uint8_t>& damaged) {
            std::vector<uint8_t> file = seeds[i];
            std::copy(damaged.begin(), damaged.end(), file.begin() + from);
            RoomLayersFuzz_Run(file.data(), file.size());
        });
    }
}

}  // namespace

}  // namespace room_layers_fuzz_seeds_test
