// The console's share for lines remote peers cause, on a virtual clock.
#include "net/NetLog.h"
#include "os/Clock.h"
#include "support/CaptureFd.h"
#include "support/TextCount.h"

#include <gtest/gtest.h>

#include <string>

namespace net_log_test {

namespace {

int64_t g_nanos = 0;

class NetLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_nanos = 5'000'000'000;
        os::Clock_Hooks().nanos = [] { return g_nanos; };
        NetLog_Reset();
    }
    void TearDown() override
    {
        NetLog_Reset();
        os::Clock_Hooks().nanos = nullptr;
    }
    static void Connections(int n)
    {
        for (int i = 0; i < n; ++i) NetLog_Connection("Connected: %d\n", i);
    }
};

const char* const kLeftOut5 =
    "Network: 5 more lines of clients connecting, refused and going were left out (limit 20 a second)\n";

// A second's share is printed, the rest counted and said once the second is
// over, or when networking shuts down before it is.
TEST_F(NetLogTest, WhatASecondLeavesOutIsSaidAtItsEndOrAtShutDown)
{
    CaptureFd out;
    Connections(kRemoteLinesPerSecond + 5);
    g_nanos += 999'000'000;
    NetLog_Tick();
    std::string said = out.Finish();
    EXPECT_EQ(Count(said, "Connected: "), size_t(kRemoteLinesPerSecond));
    EXPECT_EQ(said.find("left out"), std::string::npos) << "the second is not over";

    CaptureFd atEnd;
    g_nanos += 2'000'000;
    NetLog_Tick();
    EXPECT_EQ(atEnd.Finish(), kLeftOut5);

    CaptureFd cut;
    Connections(kRemoteLinesPerSecond + 5);
    NetLog_Reset();
    said = cut.Finish();
    EXPECT_NE(said.find(kLeftOut5), std::string::npos) << said;

    CaptureFd fresh;
    Connections(1);
    EXPECT_EQ(fresh.Finish(), "Connected: 0\n") << "a shut-down starts the count afresh";
}

}  // namespace
}  // namespace net_log_test
