// A game_change that cannot start the new process leaves this one as it
// was: the launch returns and the block's name is gone from the environment
// again (the launches that start are tested through the program).
#include "support/CaptureFd.h"

#include "startup/SharedBlock.h"
#include "world/GameChange.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace game_change_test {

namespace {

TEST(GameChange, AFailedLaunchReturnsAndTakesTheBlocksNameBack)
{
    CaptureFd out;
    GameChange_Launch("/no-such-folder", "-game b.win");
    const std::string log = out.Finish();
    EXPECT_NE(std::string::npos, log.find("/no-such-folder\nCreateProcess() failed with error code: 0x2\n")) << log;
    EXPECT_EQ(nullptr, getenv(kSharedBlockVariable));
}

}  // namespace

}  // namespace game_change_test
