// The layer built-ins' fuzz routine over fixed pseudo-random inputs: under
// the sanitizers no call may read past its arguments or fault.
#include "builder/LayerBuiltinsFuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace layer_builtins_fuzz_test {

TEST(LayerBuiltinsFuzz, RandomCallsOfEveryBuiltinStayClean)
{
    std::mt19937 random(54);
    for (int run = 0; run < 300; ++run) {
        std::vector<uint8_t> input(512);
        for (uint8_t& b : input) b = static_cast<uint8_t>(random());
        LayerBuiltinsFuzz_Run(input.data(), input.size());
    }
    SUCCEED();
}

}  // namespace layer_builtins_fuzz_test
