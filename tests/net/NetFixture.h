// What the socket-level tests share: the virtual clock they drive, the
// network state reset around each test, and reliable datagrams made by hand.
#pragma once

#include "net/NetworkState.h"
#include "net/ReliableUdp.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/UdpSend.h"
#include "os/Clock.h"
#include "world/AsyncRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace net_test {

using Bytes = std::vector<uint8_t>;

// Atomic: the engine's worker threads read the clock too.
inline std::atomic<int64_t> g_virtualNanos = 0;
inline int64_t VirtualNanos() { return g_virtualNanos.load(); }
inline void AdvanceMillis(int64_t millis) { g_virtualNanos += millis * 1'000'000; }

inline Bytes Reliable(ReliableKind kind, uint32_t id, const std::string& body)
{
    Bytes out(kReliableHeaderSize);
    ReliableUdp_WriteHeader(out.data(), kind, id);
    out.insert(out.end(), body.begin(), body.end());
    ReliableUdp_Seal(out.data(), out.size());
    return out;
}

class NetFixture : public testing::Test {
protected:
    void SetUp() override
    {
        g_virtualNanos = 1'000'000'000'000;
        os::Clock_Hooks().nanos = VirtualNanos;
        g_NetworkSettings = NetworkSettings{};
    }
    void TearDown() override
    {
        Network_Shutdown();
        ReliableUdp_Reset();
        AsyncRequest_ResetList();
        os::Clock_Hooks().nanos = nullptr;
        g_NetworkSettings = NetworkSettings{};
    }
};

}  // namespace net_test
