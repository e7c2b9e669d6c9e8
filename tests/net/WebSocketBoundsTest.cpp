// WebSocket servers and clients in games run by the real ravlin program
// against hostile peers on 127.0.0.1 (tests/support/wsbounds.py): what a
// peer can make a game deliver, answer, hold or print in one frame is
// bounded, and a connection that breaks the protocol ends.
#include "net/NetGame.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace program_test {
namespace web_socket_bounds_test {
namespace {

// The per-connection read budget of a frame, in packets.
constexpr int kBudgetUnits = 256;
constexpr int kPacked = 2000;  // empty packets in each of two messages
constexpr int kPings = 3000;

std::string Sub(const std::string& a, const std::string& b) { return a + b + "sub.v.v\n"; }
std::string Div(const std::string& a, const std::string& b) { return a + b + "div.v.v\n"; }

// Counts data events in `e`; each frame that delivered more than any frame
// before says "newmax N" (the "end" packet included). Ends at "end".
std::string CountingGame(const std::string& create, int frames, const std::string& step = "")
{
    const std::string counters = SetVar("e", N(0)) + SetVar("last", N(0)) + SetVar("mx", N(0));
    const std::string perFrame = SetVar("d", Sub(Var("e"), Var("last"))) +
                                 If(Var("d"), Var("mx"), SetVar("mx", Var("d")) + Say("newmax", {Var("d")}), "gt") +
                                 SetVar("last", Var("e"));
    // The last frame counts too: it may be the only one.
    const std::string onEvent =
        If(Key("type"), N(3), SetVar("e", Add(Var("e"), N(1)))) + If(Var("t"), S("end"), perFrame + Ends());
    return NetGame(counters + create, onEvent, frames, perFrame + step);
}

// The most data events one frame delivered.
int MostInAFrame(const std::string& out)
{
    int most = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("newmax ", 0) == 0) most = std::max(most, std::stoi(line.substr(7)));
    return most;
}

struct Case {
    const char* name;
    const char* peerArgs;
    std::function<void(const ProgramRun& run, const std::string& said)> check;
};

class WebSocketBounds : public NetworkGames {};

TEST_F(WebSocketBounds, ServerBoundsWhatOneClientMakesItDeliverAndAnswer)
{
    const Case cases[] = {
        {"packed", "packed --count 2000",
         [](const ProgramRun& run, const std::string&) {
             EXPECT_EQ(size_t(2 * kPacked), Count(run.out, "data \n")) << run.out.substr(0, 4000);
             EXPECT_GT(MostInAFrame(run.out), 0);
             EXPECT_LE(MostInAFrame(run.out), kBudgetUnits);
             EXPECT_NE(std::string::npos, run.out.find("read budget of 256 packets a frame reached")) << run.err;
         }},
        {"pings", "pings --count 3000",
         [](const ProgramRun& run, const std::string& said) {
             int pongs = -1;
             sscanf(said.c_str() + std::min(said.size(), said.find("pongs ")), "pongs %d", &pongs);
             EXPECT_GE(pongs, 1) << said;
             EXPECT_LE(pongs, 30) << said;
             EXPECT_NE(std::string::npos, said.find(" last p2999\n")) << said;
             EXPECT_EQ(1u, Count(run.out, "data after-pings\n")) << run.out;
         }},
        {"close", "close",
         [](const ProgramRun& run, const std::string& said) {
             EXPECT_NE(std::string::npos, said.find("reply 8 03e8\neof\n")) << said;
             EXPECT_EQ(0u, Count(run.out, "after-close")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("Connection closed, error code 1000.")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("event 2 ")) << run.out;
         }},
        {"lax", "lax",
         [](const ProgramRun& run, const std::string& said) {
             for (const char* sub : {"rsv1 close 1002", "badreason close 1007", "op3 close 1002", "close1 close 1002"})
                 EXPECT_NE(std::string::npos, said.find(std::string(sub) + " eof\n")) << sub << "\n" << said;
             for (const char* sub : {"rsv1", "badreason", "op3", "close1"}) {
                 EXPECT_EQ(1u, Count(run.out, std::string("data before-") + sub + "\n")) << sub << run.out;
                 EXPECT_EQ(0u, Count(run.out, std::string("after-") + sub)) << sub << run.out;
             }
             EXPECT_NE(std::string::npos, run.out.find("WebSocket protocol error (reserved opcode), closing with 1002"))
                 << run.out;
         }},
        // A framed packet sent as text is delivered: its header is no UTF-8.
        {"text", "text",
         [](const ProgramRun& run, const std::string&) {
             EXPECT_EQ(1u, Count(run.out, "data as-text\n")) << run.out;
             EXPECT_EQ(std::string::npos, run.out.find("protocol error")) << run.out;
         }},
        {"bighead", "bighead",
         [](const ProgramRun& run, const std::string& said) {
             EXPECT_NE(std::string::npos, said.find("answer ''\neof\n")) << said;
             EXPECT_NE(std::string::npos, run.out.find("WS handshake failed (request headers too large).")) << run.out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = FreePort();
        const std::string create = Say("server", {Call("network_create_server", {N(6), N(port), N(8)})});
        PythonPeer peer(std::string(c.peerArgs) + " --port " + std::to_string(port), "wsbounds.py");
        const ProgramRun run = Play(CountingGame(create, 3600));
        const std::string& said = peer.Finish();
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("timeout")) << run.out.substr(0, 4000);
        c.check(run, said);
    }
}

// Sixteen clients that each delivered one fragmented message of 1 MB and
// stay hold nothing of it: a later client whose messages come in two
// fragments each gets every one through, as it would alone.
TEST_F(WebSocketBounds, ADeliveredFragmentedMessageNoLongerCountsAsIncomplete)
{
    const int port = FreePort();
    const std::string create = Say("server", {Call("network_create_server_raw", {N(6), N(port), N(32)})});
    PythonPeer peer("stale --count 16 --port " + std::to_string(port), "wsbounds.py");
    const ProgramRun run = Play(CountingGame(create, 3600));
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("sent 20")) << said;
    EXPECT_EQ(20u, Count(run.out, "data legit-")) << run.out.substr(0, 4000);
    EXPECT_EQ(std::string::npos, run.out.find("incomplete packets")) << run.out.substr(0, 4000);
}

// Sends a 64 KB binary message each frame; a refused send divides the size
// by 16, down to single bytes, so the send queue ends full to the byte.
std::string FillSendQueue()
{
    return If(Var("size"), N(1),
              SetVar("r", Call("network_send_raw", {Var("s"), Var("big"), Var("size"), N(1)})) +
                  If(Var("r"), N(0), Say("refused", {Var("size")}) + SetVar("size", Call("floor", {Div(Var("size"), N(16))})),
                     "lt"),
              "ge");
}

TEST_F(WebSocketBounds, ClientBoundsWhatOneServerMakesItDeliverAnswerHoldAndPrint)
{
    const Case cases[] = {
        {"packed", "srv-packed --count 2000",
         [](const ProgramRun& run, const std::string&) {
             EXPECT_EQ(size_t(2 * kPacked), Count(run.out, "data \n")) << run.out.substr(0, 4000);
             EXPECT_LE(MostInAFrame(run.out), kBudgetUnits);
             EXPECT_NE(std::string::npos, run.out.find("read budget of 256 packets a frame reached")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("WebSocket frame too large (1572864 bytes)")) << run.out;
         }},
        {"pings", "srv-pings --count 3000",
         [](const ProgramRun& run, const std::string& said) {
             int pongs = -1;
             sscanf(said.c_str() + std::min(said.size(), said.find("pongs ")), "pongs %d", &pongs);
             EXPECT_GE(pongs, 1) << said;
             EXPECT_LE(pongs, 30) << said;
             EXPECT_NE(std::string::npos, said.find(" last p2999\n")) << said;
             EXPECT_EQ(1u, Count(run.out, "data after-pings\n")) << run.out;
         }},
        {"noread", "srv-noread --seconds 60",
         [](const ProgramRun& run, const std::string&) {
             EXPECT_NE(std::string::npos, run.out.find("refused 65536\n")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("send of 65536 bytes refused, ")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("still wait to go (limit 16777216)\n")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("refused 1\n")) << run.out;
             EXPECT_NE(std::string::npos, run.out.find("the server does not read: connection closed")) << run.out;
         }},
        // A frame a server must not send fails the connection at once: a
        // close with 1002, one line, and nothing behind it delivered.
        {"opcode3", "srv-opcode3",
         [](const ProgramRun& run, const std::string& said) {
             EXPECT_NE(std::string::npos, said.find("close 1002 eof")) << said;
             EXPECT_EQ(0u, Count(run.out, "data after")) << run.out;
             EXPECT_EQ(1u, Count(run.out, "WebSocket protocol error (reserved opcode), closing with 1002")) << run.out;
         }},
        {"masked", "srv-masked",
         [](const ProgramRun& run, const std::string& said) {
             EXPECT_NE(std::string::npos, said.find("close 1002 eof")) << said;
             EXPECT_EQ(0u, Count(run.out, "data after")) << run.out;
             EXPECT_EQ(1u, Count(run.out, "WebSocket protocol error (masked frame), closing with 1002")) << run.out;
         }},
        {"errbody", "srv-errbody",
         [](const ProgramRun& run, const std::string&) {
             EXPECT_NE(std::string::npos, run.out.find("Bad HTTP response code from server (500)")) << run.out;
             EXPECT_LE(Count(run.out, "Socket(0): \n"), 8u) << run.out.substr(0, 4000);
             EXPECT_NE(std::string::npos, run.out.find("more bytes of the answer not shown")) << run.out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PythonPeer peer(c.peerArgs, "wsbounds.py");
        ASSERT_GT(peer.port, 0);
        const bool framed = std::string(c.name) == "packed";
        const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port) + "/";
        const std::string create =
            SetVar("s", Call("network_create_socket", {N(6)})) + SetVar("size", N(65536)) +
            SetVar("big", Call("buffer_create", {N(65536), N(0), N(1)})) +
            Say("connect", {Call(framed ? "network_connect" : "network_connect_raw", {Var("s"), S(url), N(0)})});
        const bool fill = std::string(c.name) == "noread";
        // Frames enough for the peer's work on a loaded machine; the games end at the alarm.
        const ProgramRun run = Play(CountingGame(create, fill ? 900 : 300, fill ? FillSendQueue() : ""));
        const std::string& said = peer.Finish();
        EXPECT_EQ(0, run.exitCode) << run.err;
        c.check(run, said);
    }
}

// A close frame a server must not send (one byte, an undefined status, a
// reason that is not UTF-8) fails the connection as on the server side:
// a close with 1002 (1007 for the reason), one line, nothing after it.
TEST_F(WebSocketBounds, ClientRefusesCloseFramesAServerMustNotSend)
{
    PythonPeer peer("srv-badcloses", "wsbounds.py");
    ASSERT_GT(peer.port, 0);
    const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port) + "/";
    std::string create;
    for (const char* name : {"s0", "s1", "s2"})
        create += SetVar(name, Call("network_create_socket", {N(6)})) +
                  Say("connect", {Call("network_connect_raw", {Var(name), S(url), N(0)})});
    const ProgramRun run = Play(NetGame(create, "", 120));
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const char* line : {"close1 close 1002 eof", "badstatus close 1002 eof", "badreason close 1007 eof"})
        EXPECT_NE(std::string::npos, said.find(line)) << line << "\n" << said;
    for (const char* reason : {"close frame of one byte), closing with 1002", "undefined close status), closing with 1002",
                               "close reason that is not UTF-8), closing with 1007"})
        EXPECT_EQ(1u, Count(run.out, reason)) << reason << "\n" << run.out;
    EXPECT_EQ(0u, Count(run.out, "data after")) << run.out;
}

}  // namespace
}  // namespace web_socket_bounds_test
}  // namespace program_test
