// The tilemap fuzz target's seeds in the normal build: the corpus files are
// the current seeds; tile-set fields damaged one at a time give load errors
// naming chunk, entry and field, or draw without reading outside anything
// (the sanitizer build checks the reads); and every one-word damage of the
// map words and of the BGND chunk fails cleanly or draws.
// RAVLIN_WRITE_TILEMAP_CORPUS=1 rewrites the corpus from the seeds.
#include "builder/FuzzPayload.h"
#include "builder/TilemapDrawFuzz.h"
#include "support/FuzzFindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tilemap_draw_fuzz_seeds_test {

namespace {

std::string CorpusFile(size_t index) { return RAVLIN_SOURCE_DIR "/fuzz/corpus/tilemap/seed-" + std::to_string(index); }

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TilemapDrawFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = TilemapDrawFuzz_Seeds();
    ASSERT_EQ(2u, seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (getenv("RAVLIN_WRITE_TILEMAP_CORPUS"))
            std::ofstream(CorpusFile(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        EXPECT_EQ(seeds[i], ReadFile(CorpusFile(i))) << CorpusFile(i) << " is stale: rerun with RAVLIN_WRITE_TILEMAP_CORPUS=1";
    }
}

// The first tile set's entry: the first offset of the BGND list.
uint32_t FirstEntry(const std::vector<uint8_t>& seed, uint32_t chunk)
{
    uint32_t at;
    std::memcpy(&at, seed.data() + chunk + 4, 4);
    return static_cast<uint32_t>(4 * kTilemapFuzzMapWords) + at;
}

TEST(TilemapDrawFuzzSeeds, DamagedTileSetFieldsFailByNameOrDraw)
{
    struct Row {
        const char* what;
        uint32_t field;  // byte offset in the entry
        uint32_t value;
        const char* error;  // "" when the game loads and draws
    };
    const Row rows[] = {
        {"tile width 0", 24, 0, ""},
        {"column count 0", 40, 0, ""},
        {"column count negative", 40, 0x80000000u, ""},
        {"border huge", 32, 0x7FFFFFFF, ""},
        {"frames per tile 0", 44, 0, ""},
        {"frames per tile negative", 44, 0xFFFFFFFFu, "frame count"},
        {"tile count negative", 48, 0xFFFFFFFFu, "tile count"},
        {"a table past the file", 48, 0x10000000u, "tile frames"},
        {"a table entry huge", 64, 0xFFFFFFFFu, ""},
        {"a page entry past the file", 16, 0x7FFFFFF0u, "texture page entry"},
        {"a page entry that is no entry", 16, 8, ""},
    };
    for (size_t i = 0; i < TilemapDrawFuzz_Seeds().size(); ++i) {
        const std::vector<uint8_t> seed = TilemapDrawFuzz_Seeds()[i];
        const uint32_t entry = FirstEntry(seed, TilemapDrawFuzz_TileSetRange(i).first);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            std::vector<uint8_t> file = seed;
            FuzzPayload_Put32(&file, entry + row.field, row.value);
            std::string error;
            const bool loaded = TilemapDrawFuzz_Run(file.data(), file.size(), &error);
            EXPECT_EQ(*row.error == 0, loaded) << error;
            if (!*row.error) continue;
            for (const char* part : {"BGND", "background 0", row.error})
                EXPECT_NE(std::string::npos, error.find(part)) << error;
        }
    }
}

TEST(TilemapDrawFuzzSeeds, SeedsDrawAndSurviveEveryOneWordDamageOfTheirMapAndTileSets)
{
    const std::vector<std::vector<uint8_t>> seeds = TilemapDrawFuzz_Seeds();
    constexpr auto kMapBytes = static_cast<uint32_t>(4 * kTilemapFuzzMapWords);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::string error;
        ASSERT_TRUE(TilemapDrawFuzz_Run(seeds[i].data(), seeds[i].size(), &error)) << error;
        const auto [from, to] = TilemapDrawFuzz_TileSetRange(i);
        for (const auto& [begin, end] : {std::pair<uint32_t, uint32_t>{0, kMapBytes}, {from, to}}) {
            const std::vector<uint8_t> part(seeds[i].begin() + begin, seeds[i].begin() + end);
            FuzzPayload_EachOneWordDamage(part, begin - std::min(begin, kMapBytes), [&](const std::vector<uint8_t>& damaged) {
                std::vector<uint8_t> file = seeds[i];
                std::copy(damaged.begin(), damaged.end(), file.begin() + begin);
                TilemapDrawFuzz_Run(file.data(), file.size());
            });
        }
    }
}

TEST(TilemapDrawFuzzSeeds, FoundInputsFailOrDrawWithoutMisreading)
{
    const auto found = FuzzFindings("tilemap");
    EXPECT_EQ(2u, found.size());
    for (const auto& input : found) TilemapDrawFuzz_Run(input.data(), input.size());
}

}  // namespace

}  // namespace tilemap_draw_fuzz_seeds_test
