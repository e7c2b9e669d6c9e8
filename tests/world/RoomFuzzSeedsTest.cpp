// The room fuzz target's seeds in the normal build: the corpus files are
// the current seeds, each loads and starts, and every one-word damage of
// them fails cleanly or loads and starts (the sanitizer build checks the
// reads). RAVLIN_WRITE_ROOM_CORPUS=1 rewrites the corpus from the seeds.
#include "builder/FuzzPayload.h"
#include "builder/RoomFuzz.h"
#include "core/GarbageCollector.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace room_fuzz_seeds_test {

namespace {

std::string CorpusFile(size_t index)
{
    return RAVLIN_SOURCE_DIR "/fuzz/corpus/room/seed-" + std::to_string(index);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RoomFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = RoomFuzz_Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (getenv("RAVLIN_WRITE_ROOM_CORPUS"))
            std::ofstream(CorpusFile(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        EXPECT_EQ(seeds[i], ReadFile(CorpusFile(i))) << CorpusFile(i) << " is stale: rerun with RAVLIN_WRITE_ROOM_CORPUS=1";
    }
}

TEST(RoomFuzzSeeds, SeedsLoadAndSurviveEveryOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : RoomFuzz_Seeds()) {
        ASSERT_TRUE(RoomFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        const int32_t objects = GC_ObjectCount();
        FuzzPayload_EachOneWordDamage(seed, RoomFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            RoomFuzz_Run(damaged.data(), damaged.size());
        });
        EXPECT_EQ(GC_ObjectCount(), objects);  // each load's objects, its global object too, went with it
    }
}

}  // namespace

}  // namespace room_fuzz_seeds_test
