// The font fuzz targets' seeds in CI: the corpus files are the current FONT
// seeds, which load, and every one-word damage of them loads or fails
// cleanly; a real face cut short at several lengths fails cleanly (the
// sanitizer build catches any read outside). RAVLIN_WRITE_FONTS_CORPUS=1
// rewrites the corpus from the seeds.
#include "builder/FontFuzz.h"
#include "builder/FuzzPayload.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace font_fuzz_seeds_test {

namespace {

std::string CorpusFile(size_t index) { return RAVLIN_SOURCE_DIR "/fuzz/corpus/fonts/seed-" + std::to_string(index); }

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FontFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = FontFuzz_Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (getenv("RAVLIN_WRITE_FONTS_CORPUS"))
            std::ofstream(CorpusFile(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        EXPECT_EQ(seeds[i], ReadFile(CorpusFile(i))) << CorpusFile(i) << " is stale: rerun with RAVLIN_WRITE_FONTS_CORPUS=1";
    }
}

TEST(FontFuzzSeeds, SeedsLoadAndSurviveOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : FontFuzz_Seeds()) {
        ASSERT_TRUE(FontFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        FuzzPayload_EachOneWordDamage(seed, FontFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            FontFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

TEST(FontFuzzSeeds, FaceCutShortFailsCleanly)
{
    const std::vector<uint8_t> face = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    ASSERT_GT(face.size(), 1000u);
    EXPECT_TRUE(TtfFuzz_Run(face.data(), face.size()));
    for (size_t cut : {size_t{0}, size_t{12}, size_t{200}, face.size() / 2})
        TtfFuzz_Run(face.data(), cut);
}

}  // namespace

}  // namespace font_fuzz_seeds_test
