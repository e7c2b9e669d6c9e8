// The link in process: pings on the virtual clock, the dialog poll thread
// answering a real TCP debugger while the main thread is held, and flex
// nodes in command 22.
#include "support/CaptureFd.h"
#include "support/ObjectsOutsideAGame.h"

#include "debug/DebugCommands.h"
#include "ds/BufferTable.h"
#include "debug/DebugLink.h"
#include "flex/FlexPanelNodes.h"
#include "net/Handshake.h"
#include "net/SocketServer.h"
#include "os/Clock.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace debug_link_test {

namespace {

int64_t g_virtualNanos = 0;

// A loopback socket of the kind bound to a port the system picked.
int BoundSocket(int type, uint16_t* port)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

uint16_t FreeTcpPort()
{
    uint16_t port = 0;
    const int fd = BoundSocket(SOCK_STREAM, &port);
    if (fd >= 0) close(fd);
    return port;
}

class DebugLinkInProcess : public testing::Test {
protected:
    void SetUp() override
    {
        NetworkDebuggerHooks& net = Network_DebuggerHooks();
        net.packet = ProcessDebugPacket;
        net.connected = [](CSocket&) { Debug_Connected(); };
        net.disconnected = [](CSocket&) { Debug_Disconnected(); };
        Debug_Link().port = FreeTcpPort();
        ASSERT_TRUE(DbgServer());
    }
    void TearDown() override
    {
        Debug_ShutdownLink();
        Debug_Link() = DebugLinkState();
        Network_DebuggerHooks() = NetworkDebuggerHooks();
        os::Clock_Hooks() = os::ClockHooks();
        FreeObjectsMadeOutsideAGame();  // a flex node's reply made a struct
    }
};

TEST_F(DebugLinkInProcess, PingsGoOutHalfASecondApartUntilADebuggerConnects)
{
    os::Clock_Hooks().nanos = [] { return g_virtualNanos; };
    uint16_t port = 0;
    const int listener = BoundSocket(SOCK_DGRAM, &port);
    ASSERT_GE(listener, 0);
    Debug_StartPing("127.0.0.1", port);
    Debug_OpenPingSocket();
    // When each ping went out, by the link's own record of its last one; the
    // datagrams are read afterwards, waiting for each (no timing of their way
    // through the loopback).
    std::vector<int64_t> at;
    auto run = [&](int64_t fromMillis, int64_t toMillis) {
        for (int64_t ms = fromMillis; ms < toMillis; ms += 100) {
            g_virtualNanos = ms * 1000000;
            const int64_t before = Debug_Link().lastPingMicros;
            Debug_UpdateServer();
            if (Debug_Link().lastPingMicros != before) at.push_back(ms);
        }
    };
    run(1000, 3000);
    EXPECT_EQ((std::vector<int64_t>{1000, 1600, 2200, 2800}), at);
    Debug_Connected();
    run(3000, 5000);
    EXPECT_EQ(4u, at.size());
    // One datagram per ping sent, each the 20-byte ping, and no other.
    const timeval limit{60, 0};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (size_t i = 0; i < at.size(); ++i) {
        uint8_t datagram[64];
        ASSERT_EQ(20, recv(listener, datagram, sizeof datagram, 0)) << i;
        EXPECT_EQ(0, memcmp(datagram + 12, "VXS:Ping", 8));
    }
    uint8_t extra[64];
    EXPECT_LT(recv(listener, extra, sizeof extra, MSG_DONTWAIT), 0) << "no ping after the connection";
    close(listener);
}

// The debugger's side: connects, completes the handshake, then asks for
// the status while the game's main thread is held in a dialog.
struct Debugger {
    int fd = -1;
    bool handshaken = false;
    uint32_t echo = 0;
    std::string reply;

    bool Exact(void* out, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(fd, static_cast<char*>(out) + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    void Connect(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        const timeval limit{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        uint8_t greeting[kGreetingSize], answer[kAnswerSize], confirmation[kConfirmationSize];
        if (!Exact(greeting, sizeof greeting)) return;
        Handshake_WriteAnswer(answer);
        send(fd, answer, sizeof answer, 0);
        handshaken = memcmp(greeting, kGreeting, kGreetingSize) == 0 && Exact(confirmation, sizeof confirmation);
    }
    void AskStatus()
    {
        const uint32_t request[6] = {0xBE11C0DEu, 44, 24, 1, 4321, 0};
        send(fd, request, sizeof request, 0);
        uint32_t head[2] = {};
        if (!Exact(head, sizeof head) || head[1] < 8) return;
        reply.resize(head[1] - 8);
        if (!Exact(reply.data(), reply.size())) reply.clear();
        if (reply.size() >= 12) memcpy(&echo, reply.data() + 8, 4);
    }
};

TEST_F(DebugLinkInProcess, AModalDialogLeavesThePollThreadAnswering)
{
    Debugger debugger;
    std::atomic<bool> tried{false};
    std::thread connecting([&] {
        debugger.Connect(uint16_t(Debug_Link().port));
        tried = true;
    });
    // The server is stepped until the debugger is in, or its attempt ended.
    WaitFor([&] {
        Debug_ProcessServer();
        return Debug_IsConnected() || tried;
    }, std::chrono::milliseconds(1));
    connecting.join();
    ASSERT_TRUE(debugger.handshaken);
    ASSERT_TRUE(Debug_IsConnected());
    // The main thread is held from here on, as in a modal dialog: only the
    // poll thread can answer.
    Debug_ModalDialogOpening();
    debugger.AskStatus();
    Debug_ModalDialogClosed();
    EXPECT_EQ(4321u, debugger.echo);
    EXPECT_NE(std::string::npos, debugger.reply.find("Show modal dialog")) << debugger.reply.size();
    close(debugger.fd);
}

// Command 22 answers a live node with its struct and a freed or forged
// index as invalid.
TEST_F(DebugLinkInProcess, FlexNodesAreDumpedOnlyWhileTheyLive)
{
    FlexNode* node = FlexPanel_CreateNode(nullptr);
    FlexPanel_Record(node)->SetName("panel_seven");
    const uint32_t id = uint32_t(FlexPanel_Record(node)->id);
    auto ask = [&](uint32_t index) {
        const uint32_t request[] = {0xBE11C0DEu, 44, 44, 19, 1, 22, 2, index, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
        DebugReply reply;
        EXPECT_TRUE(Debug_HandleRequest(reinterpret_cast<const uint8_t*>(request), sizeof request, reply));
        return std::string(reply.Bytes().begin(), reply.Bytes().end());
    };
    auto word = [](const std::string& r, size_t at) {
        uint32_t w = 0;
        if (at + 4 <= r.size()) memcpy(&w, r.data() + at, 4);
        return w;
    };
    std::string reply = ask(id);
    EXPECT_EQ(2u, word(reply, 20));
    EXPECT_EQ(1u, word(reply, 32));  // valid, then the struct
    EXPECT_NE(std::string::npos, reply.find(std::string("panel_seven\0", 12)));
    EXPECT_EQ(0u, word(reply, reply.size() - 4));  // the forged index
    FlexPanel_FreeNode(node, true);
    reply = ask(id);
    EXPECT_EQ(0u, word(reply, 32));
    EXPECT_EQ(48u, reply.size());
}

// A debugger's connection driven step by step from the test's thread, with
// the link processed in between.
struct RawDebugger {
    int fd = -1;
    explicit RawDebugger(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~RawDebugger() { close(fd); }
    RawDebugger(const RawDebugger&) = delete;
    RawDebugger& operator=(const RawDebugger&) = delete;

    // Sends everything; while the kernel's buffers are full the link takes
    // a pass, as the game's frames would.
    void Send(const void* bytes, size_t n) const
    {
        for (size_t at = 0; at < n;) {
            const ssize_t sent = send(fd, static_cast<const char*>(bytes) + at, n - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                at += size_t(sent);
                continue;
            }
            if (errno != EAGAIN) return;
            Debug_ProcessServer();
            pollfd entry{fd, POLLOUT, 0};
            poll(&entry, 1, 1);
        }
    }
    // What has arrived, waiting for the first byte.
    std::string Take() const
    {
        std::string out;
        pollfd entry{fd, POLLIN, 0};
        while (poll(&entry, 1, out.empty() ? 60000 : 0) == 1) {
            char chunk[4096];
            const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(chunk, size_t(n));
        }
        return out;
    }
    // Reads until the game closes the connection.
    bool Closed() const
    {
        pollfd entry{fd, POLLIN, 0};
        while (poll(&entry, 1, 60000) == 1) {
            char chunk[65536];
            if (recv(fd, chunk, sizeof chunk, 0) <= 0) return true;
        }
        return false;
    }
};

const std::string kGreetingText(reinterpret_cast<const char*>(kGreeting), kGreetingSize);

// The debugger's one place: a wrong answer or no answer in time frees it.
TEST_F(DebugLinkInProcess, AWrongOrMissingAnswerFreesTheDebuggersPlace)
{
    os::Clock_Hooks().nanos = [] { return g_virtualNanos; };
    g_virtualNanos = 1'000'000'000;
    const uint16_t port = uint16_t(Debug_Link().port);
    {
        RawDebugger wrong(port);
        Debug_ProcessServer();
        ASSERT_EQ(kGreetingText, wrong.Take());
        const uint8_t zeros[kAnswerSize] = {};
        wrong.Send(zeros, sizeof zeros);
        Debug_ProcessServer();
        EXPECT_TRUE(wrong.Closed());
    }
    RawDebugger silent(port);
    Debug_ProcessServer();
    ASSERT_EQ(kGreetingText, silent.Take()) << "greeted, not refused: the place was free";
    g_virtualNanos += int64_t(kServerHandshakeLimitMillis) * 1'000'000;
    Debug_ProcessServer();
    RawDebugger early(port);
    Debug_ProcessServer();
    EXPECT_EQ("VX:BYE", early.Take()) << "the silent one still holds the place";
    g_virtualNanos += 1'000'000;
    Debug_ProcessServer();
    EXPECT_TRUE(silent.Closed());
    RawDebugger next(port);
    Debug_ProcessServer();
    EXPECT_EQ(kGreetingText, next.Take());
    EXPECT_FALSE(Debug_IsConnected());
}

// Listening beyond loopback for a debugger on another host admits only that host.
TEST_F(DebugLinkInProcess, ALinkForAnotherHostAdmitsOnlyThatHost)
{
    Debug_ShutdownLink();
    Debug_Link().pingHost = "192.0.2.7";
    Debug_Link().port = FreeTcpPort();
    ASSERT_TRUE(DbgServer());
    RawDebugger stranger(uint16_t(Debug_Link().port));
    Debug_ProcessServer();
    EXPECT_EQ("VX:BYE", stranger.Take());
    EXPECT_TRUE(stranger.Closed());
}

// A debugger that asks and never reads: the game goes on at once each time,
// the replies wait in a bounded queue, and past it the debugger is dropped.
TEST_F(DebugLinkInProcess, RepliesADebuggerDoesNotReadAreQueuedUpToALimit)
{
    const int32_t buffer = Buffer_Create(1024, 0, 1);
    RawDebugger deaf(uint16_t(Debug_Link().port));
    Debug_ProcessServer();
    ASSERT_EQ(kGreetingText, deaf.Take());
    uint8_t answer[kAnswerSize];
    Handshake_WriteAnswer(answer);
    deaf.Send(answer, sizeof answer);
    Debug_ProcessServer();
    ASSERT_EQ(size_t(kConfirmationSize), deaf.Take().size());
    ASSERT_TRUE(Debug_IsConnected());
    // Each request asks for the one block many times over: a reply of about
    // kDebugReplyLimit bytes.
    const uint32_t blocks = uint32_t(kDebugReplyLimit / 1024) + 16;
    std::vector<uint32_t> request(5 + 2 * size_t(blocks));
    request[0] = 0xBE11C0DEu;
    request[1] = 44;
    request[2] = uint32_t(request.size() * 4);
    request[3] = 16;
    request[4] = blocks;
    for (uint32_t i = 0; i < blocks; ++i) request[5 + 2 * i] = uint32_t(buffer);
    CaptureFd out;
    for (int sent = 0; sent < 4 && Debug_IsConnected(); ++sent) {
        deaf.Send(request.data(), request.size() * 4);
        for (int pass = 0; pass < 16 && Debug_IsConnected(); ++pass) Debug_ProcessServer();
    }
    const std::string log = out.Finish();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_NE(std::string::npos, log.find("(limit " + std::to_string(kDebugReplyQueueLimit) + "), connection dropped"))
        << log;
    EXPECT_TRUE(deaf.Closed());
    Buffer_FreeSlot(buffer);
}

}  // namespace

}  // namespace debug_link_test
