// Trees the UILR reader must refuse: chains deeper than a flex tree may be
// (they overflowed the stack while reading) and containers listing the same
// entry twice (each level doubled the tree). Counted in nodes made, not time.
#include "builder/UILRFuzz.h"
#include "flex/FlexPanelNodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace uilrlimits_test {

namespace {

struct Outcome {
    int32_t layers = 0;
    int32_t nodesMade = 0;
    std::string console;
};

Outcome LoadPayload(const std::vector<uint8_t>& payload)
{
    Outcome o;
    const int32_t before = FlexPanel_IdsIssued();
    testing::internal::CaptureStdout();
    o.layers = UILRFuzz_Run(payload.data(), payload.size());
    o.console = testing::internal::GetCapturedStdout();
    o.nodesMade = FlexPanel_IdsIssued() - before;
    return o;
}

TEST(UILRLimits, DeepAndSharedTreesAreRefusedWithAConsoleLine)
{
    struct Case {
        int32_t depth, fanout;  // containers below the layer's root
        int32_t layers, mostNodes;
        const char* line;
    };
    const Case cases[] = {
        {kFlexMaxTreeDepth - 1, 1, 1, kFlexMaxTreeDepth, nullptr},
        {kFlexMaxTreeDepth, 1, 0, kFlexMaxTreeDepth, "UILR: layer \"ui\" refused: its tree is too deep\n"},
        {20000, 1, 0, kFlexMaxTreeDepth, "UILR: layer \"ui\" refused: its tree is too deep\n"},
        {20, 2, 0, 21, "UILR: layer \"ui\" refused: it lists an entry read before\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " x " << c.fanout);
        const Outcome o = LoadPayload(UILRFuzz_Lattice(c.depth, c.fanout));
        EXPECT_EQ(c.layers, o.layers);
        EXPECT_LE(o.nodesMade, c.mostNodes);
        if (c.line) {
            EXPECT_NE(o.console.find(c.line), std::string::npos) << o.console;
        }
    }
}

TEST(UILRLimits, TheFuzzCorpusLoadsWithinTheLimits)
{
    int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(RAVLIN_SOURCE_DIR "/fuzz/corpus/uilr")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_LE(LoadPayload(bytes).nodesMade, kFlexMaxTreeDepth);
        ++files;
    }
    EXPECT_GE(files, 3);
}

}  // namespace

}  // namespace uilrlimits_test
