// The font fuzz targets' seeds in CI: FONT payloads with every one-word
// damage, and a real face cut short at several lengths, load or fail
// cleanly (the sanitizer build catches any read outside).
#include "builder/FontFuzz.h"
#include "builder/FuzzPayload.h"
#include "gfx/TextureTable.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// The texture table goes before the tests end, as with the device.
class FontFuzzSeeds : public testing::Test {
protected:
    void TearDown() override { GR_Texture_ClearTable(); }
};

TEST_F(FontFuzzSeeds, SeedsLoadAndSurviveOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : FontFuzz_Seeds()) {
        ASSERT_TRUE(FontFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        FuzzPayload_EachOneWordDamage(seed, FontFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            FontFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

TEST_F(FontFuzzSeeds, FaceCutShortFailsCleanly)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    const std::vector<uint8_t> face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(face.size(), 1000u);
    EXPECT_TRUE(TtfFuzz_Run(face.data(), face.size()));
    for (size_t cut : {size_t{0}, size_t{12}, size_t{200}, face.size() / 2})
        TtfFuzz_Run(face.data(), cut);
}

}  // namespace
