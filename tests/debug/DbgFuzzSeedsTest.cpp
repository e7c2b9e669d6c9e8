// The debug views' fuzz runs on fixed seeds: random dbg built-in calls with
// the views drawn between them, and texts pasted into a section.
#include "builder/DbgFuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dbg_fuzz_seeds_test {

namespace {

class DbgFuzzSeeds : public testing::Test {
protected:
    // The games that later tests start in this process find no built-ins,
    // objects or names of these runs.
    static void TearDownTestSuite() { DbgFuzz_Release(); }
};

TEST_F(DbgFuzzSeeds, RandomBuiltinCallsNeverBreakTheViews)
{
    std::mt19937 random(87);
    int32_t calls = 0;
    for (int run = 0; run < 60; ++run) {
        std::vector<uint8_t> bytes(64 + random() % 700);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        calls += DbgBuiltinsFuzz_Run(bytes.data(), bytes.size());
    }
    EXPECT_GT(calls, 1000);
}

TEST_F(DbgFuzzSeeds, PastedTextsWriteOnlyWhatMatches)
{
    for (const std::string& text : std::vector<std::string>{"{\"hp\": 4, \"items@1\": \"x\", \"items\": [1, [2, {\"a\": null}]]}", "{\"hp\": {\"deep\": [[[[]]]]}}",
          "{\"hp\": \"not a number\", \"hp\": 1e400}", "[1, 2]", "{", "\"hp\"", std::string("{\"hp\":\0 3}", 10),
          std::string(5000, '['), "{\"items@1\": 18446744073709551616}"}) {
        const auto* data = reinterpret_cast<const uint8_t*>(text.data());
        EXPECT_EQ(4, DbgPasteFuzz_Run(data, text.size())) << text;
    }
}

}  // namespace

}  // namespace dbg_fuzz_seeds_test
