/*
 * Checks that the global generator gives a fixed sequence for each seed and that copying its state
 * is enough to replay that sequence. Each test seeds g_Random itself, and the fixture saves and
 * restores the whole state, so the order of tests does not matter.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace random_test {

namespace {

constexpr uint32_t kStartState[16] = {38,    162,   567,   1890,  6210, 20317, 849, 2811,
                                      9218,  30140, 32927, 42028, 6212, 20324, 872, 2886};

// Restores the generator a test changed.
class Random : public testing::Test {
protected:
    void SetUp() override { m_saved = g_Random; }
    void TearDown() override { g_Random = m_saved; }

private:
    RandomState m_saved;
};

TEST_F(Random, SeedZeroGivesTheStartingState)
{
    // A nonzero index beforehand, so that the check for 0 shows that seeding resets it.
    g_Random.index = 7;
    EXPECT_EQ(Random_SetSeed(0), 0u);
    EXPECT_EQ(memcmp(g_Random.state, kStartState, sizeof kStartState), 0);
    EXPECT_EQ(g_Random.index, 0u);
    EXPECT_EQ(g_Random.seed, 0u);
}

TEST_F(Random, FirstDrawsMatchTheReference)
{
    // From tools/random/reference.py.
    const struct {
        // The seeds include both ends of the 32-bit range, 0 and 4294967295.
        uint32_t seed;
        uint32_t draws[6];
    } cases[] = {
        {0u, {3473694700u, 3873705934u, 1301109006u, 3997463045u, 2359719656u, 1407885186u}},
        {1u, {2919988226u, 2546849733u, 2232964317u, 3524868171u, 3653090644u, 2168842126u}},
        {123456789u, {975881569u, 778836695u, 4073115931u, 2729470814u, 2386918875u, 3215336840u}},
        {4294967295u, {19489714u, 3579840736u, 2750223300u, 3331136406u, 234409894u, 2175217896u}},
    };
    for (const auto& c : cases) {
        Random_SetSeed(c.seed);
        for (uint32_t expected : c.draws) EXPECT_EQ(Random_Next32(), expected) << "seed " << c.seed;
        // Seeding again starts the same sequence from the top.
        Random_SetSeed(c.seed);
        EXPECT_EQ(Random_Next32(), c.draws[0]);
    }
}

TEST_F(Random, SavedStateRepeatsAndRealDrawScalesTheWord)
{
    Random_SetSeed(42);
    // 37 is 2 * 16 + 5, no multiple of the 16 state words, so a restore that lost the index would
    // not repeat the draws.
    for (int i = 0; i < 37; ++i) Random_Next32();  // index somewhere inside
    const RandomState saved = g_Random;
    uint32_t first[20];
    for (uint32_t& v : first) v = Random_Next32();
    g_Random = saved;
    for (uint32_t v : first) EXPECT_EQ(Random_Next32(), v);

    g_Random = saved;
    // Dividing by 2^32 maps the largest word, 4294967295, to just under 1, so a draw never reaches
    // its upper bound.
    const double expected = first[0] / 4294967296.0;
    EXPECT_EQ(Random_Real(1), expected);
    // Matching first[1] shows that each real draw uses up exactly one word.
    EXPECT_EQ(Random_Real(10), first[1] / 4294967296.0 * 10);
    EXPECT_LT(Random_Real(1), 1.0);
}

}  // namespace

}  // namespace random_test
