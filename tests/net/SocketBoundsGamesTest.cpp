// Games run by the real ravlin program against hostile peers
// (tests/support/sockpeer.py) on 127.0.0.x: empty datagrams, forged
// reliable acknowledgements and datagrams with bad CRCs, clients that flood
// empty packets, a server that announces a packet too large, peers that
// hold a server's places with handshakes they never finish, clients that
// leave large packets behind and clients that never read.
#include "net/NetGame.h"

#include "net/SendQueue.h"
#include "net/SocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace program_test {
namespace socket_bounds_games_test {
namespace {

// A UDP port nobody is bound to (the probe's socket is gone again).
int FreeUdpPort()
{
    const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin6_port);
}

// A game without NetGame's line per event (floods give thousands a
// second): `create`, the networking event's code, the step's code, and an
// alarm that ends it after `frames`.
std::string QuietGame(const std::string& create, const std::string& onEvent, const std::string& step, int frames)
{
    return "project Test\nspeed 60\ncode c\n" + create + Do(Call("alarm_set", {N(0), N(frames)})) + "end\ncode a\n" +
           onEvent + "end\ncode q\n" + Say("over") + Ends() + "end\ncode s\n" + step +
           "end\nobject o\nevent 0 0 c\nevent 7 68 a\nevent 2 0 q\nevent 3 0 s\nroom r0\ninstance 0 100001 x=0 "
           "y=0\nroom-order 0\n";
}

// The largest N of the lines "tag N".
long Largest(const std::string& text, const std::string& tag)
{
    long most = -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(tag + " ", 0) == 0) most = std::max(most, std::stol(line.substr(tag.size() + 1)));
    return most;
}

struct DatagramReader {
    const char* name;
    const char* create;  // the script's call that makes the reader on the port
    bool emptyDelivered; // a server delivers the empty datagram as it came
};

void PrintTo(const DatagramReader& reader, std::ostream* out) { *out << reader.name; }

class EmptyDatagrams : public NetworkGames, public testing::WithParamInterface<DatagramReader> {};

// An empty datagram first in the queue reads as "nothing pending"; what
// follows it must still arrive.
TEST_P(EmptyDatagrams, DoNotStopTheReadingOfWhatFollows)
{
    const int port = FreeUdpPort();
    const DatagramReader& reader = GetParam();
    const std::string make = std::string(reader.create) == "server"
                                 ? Call("network_create_server", {N(1), N(port), N(4)})
                                 : Call("network_create_socket_ext", {N(1), N(port)});
    // An empty buffer has no text to read.
    const std::string text = SetVar("t", Call("buffer_read", {Key("buffer"), N(11)})) + Say("data", {Var("t")});
    const std::string onEvent =
        If(Key("type"), N(3), Say("got", {Key("size")}) + If(Key("size"), N(0), text + If(Var("t"), S("d5"), Ends()), "gt"));
    Write("net.win", QuietGame(SetVar("u", make), onEvent, "", 1200));
    PythonPeer peer("udp-empty --port " + std::to_string(port), "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(1u, Count(run.out, "data d" + std::to_string(i) + "\n")) << i << run.out;
    EXPECT_EQ(reader.emptyDelivered ? 1u : 0u, Count(run.out, "\ngot 0\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("over\n")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Readers, EmptyDatagrams,
                         testing::Values(DatagramReader{"socket", "socket", false},
                                         DatagramReader{"server", "server", true}),
                         [](const testing::TestParamInfo<DatagramReader>& info) { return info.param.name; });

std::string ReliableSocket(int port)
{
    return SetVar("u", Call("network_create_socket_ext", {N(1), N(port)})) + Do(Call("network_set_config", {N(2), Var("u")}));
}

// An acknowledgement is taken up to the most ids a flush sends: "a", named
// first, is settled; "b", named 255th, is not and goes again.
TEST_F(NetworkGames, AnAcknowledgementIsTakenOnlyUpToItsBound)
{
    PythonPeer peer("rudp-acks --seconds 8", "sockpeer.py");
    ASSERT_GT(peer.port, 0);
    const auto send = [&](const char* text) {
        return Buffer(text) + Do(Call("network_send_udp", {Var("u"), S("127.0.0.1"), N(peer.port), Var("b"), N(2)}));
    };
    Write("net.win", NetGame(ReliableSocket(FreeUdpPort()) + send("a") + send("b"), "", 720));
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("acknowledged")) << said;
    EXPECT_NE(std::string::npos, said.find("resent b")) << said;
    EXPECT_EQ(std::string::npos, said.find("resent a")) << said;
    EXPECT_EQ(1u, Count(run.out, "names 255 ids, only the first 254 are taken")) << run.out;
}

// Each bad datagram would log a line: the console takes a bounded number a
// second and says how many it left out.
TEST_F(NetworkGames, BadReliableDatagramsCannotFloodTheConsole)
{
    const int port = FreeUdpPort();
    constexpr int kSent = 3000;
    Write("net.win", NetGame(ReliableSocket(port), "", 240));
    PythonPeer peer("rudp-badcrc --count " + std::to_string(kSent) + " --port " + std::to_string(port), "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, peer.Finish().find("sent")) << peer.Finish();
    const size_t lines = Count(run.out, "does not match, discarding!");
    EXPECT_GT(lines, 0u) << run.out;
    EXPECT_LT(lines, size_t(kSent) / 10) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("caused by remote peers were left out")) << run.out;
}

struct Flood {
    const char* name;
    int clients;
    long mostPerFrame;     // data events one frame may hold
    long leastPerFrame;    // what the busiest frame holds at least (the budget is shared out)
    const char* line;      // the bound's line
    size_t linesAtMost;    // once per connection
};

void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }

class Floods : public NetworkGames, public testing::WithParamInterface<Flood> {};

// Clients that flood empty packets get the server's frames only up to the
// per-connection and the per-frame budgets, and the bound says so once per
// connection.
TEST_P(Floods, AreReadWithinTheBudgetsAndTheBoundLogsOncePerConnection)
{
    const Flood& flood = GetParam();
    const int port = FreePort();
    const std::string create = SetVar("mx", N(0)) + SetVar("cur", N(0)) +
                               Say("server", {Call("network_create_server", {N(0), N(port), N(16)})});
    const std::string onEvent = If(Key("type"), N(3), SetVar("cur", Add(Var("cur"), N(1))));
    const std::string step =
        If(Var("cur"), Var("mx"), SetVar("mx", Var("cur")) + Say("most", {Var("mx")}), "gt") + SetVar("cur", N(0));
    Write("net.win", QuietGame(create, onEvent, step, 420));
    PythonPeer peer("flood --seconds 4 --clients " + std::to_string(flood.clients) + " --port " + std::to_string(port),
                    "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("flooding " + std::to_string(flood.clients))) << said;
    const long most = Largest(run.out, "most");
    EXPECT_LE(most, flood.mostPerFrame) << run.out;
    EXPECT_GE(most, flood.leastPerFrame) << run.out;
    const size_t lines = Count(run.out, flood.line);
    EXPECT_GE(lines, 1u) << run.out;
    EXPECT_LE(lines, flood.linesAtMost) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Clients, Floods,
    testing::Values(Flood{"one", 1, 256, 256, "read budget of 256 packets a frame reached", 1},
                    Flood{"eight", 8, 1024, 512, "the frame's read budget (1024 packets, 1048576 bytes", 8}),
    [](const testing::TestParamInfo<Flood>& info) { return info.param.name; });

// The framed client drops a server that announces a packet past the bound;
// the script hears of it as a lost connection.
TEST_F(NetworkGames, AClientDroppedForAnOversizedPacketGetsItsDisconnectEvent)
{
    PythonPeer peer("liar", "sockpeer.py");
    ASSERT_GT(peer.port, 0);
    const std::string create = SetVar("s", Call("network_create_socket", {N(0)})) +
                               Say("connect", {Call("network_connect", {Var("s"), S("127.0.0.1"), N(peer.port)})});
    const ProgramRun run = Play(NetGame(create, If(Key("type"), N(2), Ends()), 1200));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("connect 0\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("passes the limit of 1048576 bytes, connection dropped")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("event 2 0 0 undefined 127.0.0.1")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("timeout")) << run.out;
}

struct PlaceHolders {
    const char* name;
    const char* server;  // the script's call
    int kind;
    int places;
    const char* peerArgs;
    const char* line;    // what the server says as it makes room
};

void PrintTo(const PlaceHolders& holders, std::ostream* out) { *out << holders.name; }

class IdleHandshakes : public NetworkGames, public testing::WithParamInterface<PlaceHolders> {};

// Idle handshakes that hold every place, from one address or from as many
// addresses as there are places, each made again as soon as it is dropped,
// cannot keep a client of another address out for good; the connections
// carry keep-alive.
TEST_P(IdleHandshakes, CannotHoldEveryPlace)
{
    const PlaceHolders& holders = GetParam();
    const int port = FreePort();
    const std::string create =
        Say("server", {Call(holders.server, {N(holders.kind), N(port), N(holders.places)})});
    Write("net.win", NetGame(create, "", 660));
    // The peer goes on for the game's whole run, however slow its start.
    PythonPeer peer(std::string("holdslots --seconds 60 --port ") + std::to_string(port) + " " + holders.peerArgs,
                    "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("legit in\n")) << said << run.out;
    EXPECT_NE(std::string::npos, said.find("keepalive yes")) << said;
    EXPECT_NE(std::string::npos, run.out.find(holders.line)) << run.out;
}

constexpr const char* kEveryPlace = "every place is taken, the oldest unfinished handshake (from 127.0.0.";

INSTANTIATE_TEST_SUITE_P(
    Servers, IdleHandshakes,
    testing::Values(PlaceHolders{"oneaddress", "network_create_server", 0, 4, "--hold 4",
                                 "handshakes from 127.0.0.2 unfinished (limit 3), the oldest dropped"},
                    PlaceHolders{"fouraddresses", "network_create_server", 0, 4, "--addresses 4", kEveryPlace},
                    PlaceHolders{"twoaddresses", "network_create_server", 0, 2, "--addresses 2", kEveryPlace},
                    PlaceHolders{"websocket", "network_create_server_raw", 6, 4, "--addresses 4 --ws", kEveryPlace}),
    [](const testing::TestParamInfo<PlaceHolders>& info) { return info.param.name; });

// What the program's heap holds (the memory report's total), printed as
// "TAG N".
std::string SayHeld(const char* tag)
{
    return Say(tag, {Call("variable_struct_get", {Call("debug_event", {S("DumpMemory"), N(1)}), S("totalUsed")})});
}

// A game's count of data events, and its end a second after the
// `count`th, with what the heap holds then ("after N").
struct EndAfterData {
    std::string create, onEvent, step;
    explicit EndAfterData(int count)
        : create(SetVar("k", N(0)) + SetVar("after", N(-1))),
          onEvent(If(Key("type"), N(3),
                     SetVar("k", Add(Var("k"), N(1))) + If(Var("k"), N(count), SetVar("after", N(60))))),
          step(If(Var("after"), N(0), SayHeld("after") + Ends()) +
               If(Var("after"), N(0), SetVar("after", Add(Var("after"), N(-1))), "gt"))
    {
    }
};

struct LargeOnce {
    const char* name;
    const char* server;
    int kind;
    const char* peerArgs;
};

void PrintTo(const LargeOnce& c, std::ostream* out) { *out << c.name; }

class LargePackets : public NetworkGames, public testing::WithParamInterface<LargeOnce> {};

// Clients that each send one packet of the largest size a stream may
// announce and then idle: once the packets are delivered, what the server
// holds for them is back near its size before, whatever their number
// (within the total of incomplete packets, here less than a third of it).
TEST_P(LargePackets, LeaveNothingBehindOnceDelivered)
{
    const LargeOnce& c = GetParam();
    constexpr int kClients = 32;
    const int port = FreePort();
    const EndAfterData end(kClients);
    const std::string create =
        Say("server", {Call(c.server, {N(c.kind), N(port), N(kClients + 4)})}) + end.create + SayHeld("before");
    Write("net.win", QuietGame(create, end.onEvent, end.step, 1800));
    PythonPeer peer(std::string("bigonce --seconds 40 --clients ") + std::to_string(kClients) + " --port " +
                        std::to_string(port) + " " + c.peerArgs,
                    "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    peer.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    const long before = Largest(run.out, "before"), after = Largest(run.out, "after");
    ASSERT_GT(before, 0) << run.out;
    ASSERT_GT(after, 0) << run.out << "every packet delivered";
    EXPECT_LT(after - before, long(kServerPendingLimit / 3)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, LargePackets,
                         testing::Values(LargeOnce{"framed", "network_create_server", 0, ""},
                                         LargeOnce{"websocket", "network_create_server_raw", 6, "--ws"},
                                         LargeOnce{"fragmented", "network_create_server_raw", 6, "--ws --fragments 16"}),
                         [](const testing::TestParamInfo<LargeOnce>& info) { return info.param.name; });

// Sixteen clients that each hold all but a byte of a packet of 1 MB fill
// the server's total of incomplete packets: a client whose packets come cut
// across two writes gets every one through, one of the sixteen dropped to
// keep the total.
TEST_F(NetworkGames, AClientHoldingLittleIsNotDroppedForTheOnesHoldingMuch)
{
    const int port = FreePort();
    const std::string create = Say("server", {Call("network_create_server", {N(0), N(port), N(32)})});
    Write("net.win", NetGame(create, If(Var("t"), S("end"), Ends()), 3600));
    PythonPeer peer("partial --clients 16 --port " + std::to_string(port), "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("sent 20")) << said;
    EXPECT_EQ(20u, Count(run.out, "data legit-")) << run.out.substr(0, 4000);
    EXPECT_NE(std::string::npos, run.out.find("bytes of incomplete packets (limit 16777216), 1048576 of them its own"))
        << run.out.substr(0, 4000);
}

// Clients that never read make the game answer each with 8 MB: what waits
// for them together stays within the total of all send queues, and a
// client that reads its answers still gets every one, the ones that hold
// the most ended to make room for it.
TEST_F(NetworkGames, ReadersThatKeepUpGetTheirAnswersBesideClientsThatNeverRead)
{
    constexpr int kAnswer = 8 << 20;
    constexpr int kDeaf = 24, kAsks = 3;
    const int port = FreePort();
    const EndAfterData end(kDeaf + kAsks);
    const std::string create = Say("server", {Call("network_create_server", {N(0), N(port), N(32)})}) +
                               SetVar("big", Call("buffer_create", {N(kAnswer), N(0), N(1)})) + end.create +
                               SayHeld("before");
    const std::string onEvent =
        If(Key("type"), N(3), Do(Call("network_send_packet", {Key("id"), Var("big"), N(kAnswer)}))) + end.onEvent;
    Write("net.win", QuietGame(create, onEvent, SayHeld("held") + end.step, 1800));
    PythonPeer peer("noread --clients " + std::to_string(kDeaf) + " --count " + std::to_string(kAsks) + " --port " +
                        std::to_string(port),
                    "sockpeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("reader got 3")) << said;
    EXPECT_NE(std::string::npos, run.out.find("connection ended to make room")) << run.out.substr(0, 4000);
    const long before = Largest(run.out, "before"), most = Largest(run.out, "held");
    ASSERT_GT(before, 0) << run.out.substr(0, 4000);
    EXPECT_LT(most - before, long(kMaxSendQueueTotal + (16u << 20))) << "the answers being written besides";
}

// A door through which a peer can make the game print: the peer, the
// game's part, and the line the peer causes over and over.
struct LineDoor {
    const char* name;
    const char* peer;     // the script and its mode; " --port P" is added for a server game
    const char* script;
    bool gameServes;      // the game runs a framed server that the peer connects to
    const char* connect;  // else the game connects: "tcp" raw, "ws" framed, "wsraw" raw WebSocket
    bool sends;           // the game sends 1 MB forty times a frame
    const char* line;
    const char* leftOut = "more lines caused by remote peers were left out";
};

void PrintTo(const LineDoor& door, std::ostream* out) { *out << door.name; }

class LineDoors : public NetworkGames, public testing::WithParamInterface<LineDoor> {};

std::string SendsEachFrame()
{
    const std::string send = Do(Call("network_send_raw", {Var("s"), Var("big"), N(1 << 20)}));
    std::string step;
    for (int i = 0; i < 40; ++i) step += send;
    return step;
}

// Whatever the door, the lines a peer causes are cut to the console's
// share a second, and what was left out is said. The peer goes on until
// the game has ended, however long the game takes to start.
TEST_P(LineDoors, PrintOnlyTheLinesPeersMayCause)
{
    const LineDoor& door = GetParam();
    const int port = FreePort();
    std::string create, step;
    std::string args = door.peer;
    if (door.gameServes) {
        create = Say("server", {Call("network_create_server", {N(0), N(port), N(64)})});
        args += " --port " + std::to_string(port);
    }
    PythonPeer peer(args, door.script);
    if (!door.gameServes) {
        ASSERT_GT(peer.port, 0);
        const std::string kind = door.connect;
        const std::string target =
            kind == "tcp" ? "127.0.0.1" : "ws://127.0.0.1:" + std::to_string(peer.port) + "/";
        create = SetVar("s", Call("network_create_socket", {N(kind == "tcp" ? 0 : 6)})) +
                 SetVar("big", Call("buffer_create", {N(1 << 20), N(0), N(1)})) +
                 Say("connect", {Call(kind == "ws" ? "network_connect" : "network_connect_raw",
                                      {Var("s"), S(target), N(kind == "tcp" ? peer.port : 0)})});
    }
    if (door.sends) step = SendsEachFrame();
    Write("net.win", QuietGame(create, "", step, 300));
    const ProgramRun run = Run({"-game", "net.win"});
    peer.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    const size_t lines = Count(run.out, door.line);
    EXPECT_GE(lines, 1u) << run.out.substr(0, 4000);
    EXPECT_NE(std::string::npos, run.out.find(door.leftOut)) << run.out.substr(0, 4000);
    EXPECT_NE(std::string::npos, run.out.find("over\n")) << "the game plays on to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Doors, LineDoors,
    testing::Values(LineDoor{"junk", "junk --clients 16 --seconds 60", "sockpeer.py", true, "", false,
                             "Discarding malformed data"},
                    LineDoor{"connflood", "connflood --clients 4 --seconds 60", "sockpeer.py", true, "", false, "Connected: ",
                             "more lines of clients connecting, refused and going were left out"},
                    LineDoor{"deafserver", "deaf --seconds 60", "sockpeer.py", false, "tcp", true, "send of 1048576 bytes refused"},
                    LineDoor{"wsjunk", "srv-junk --seconds 60", "wsbounds.py", false, "ws", false, "didn't like it"},
                    LineDoor{"wsdeaf", "srv-noread --seconds 60", "wsbounds.py", false, "wsraw", true,
                             "send of 1048576 bytes refused"}),
    [](const testing::TestParamInfo<LineDoor>& info) { return info.param.name; });

// A datagram socket connected to its peer, with the receive time-out set to
// none (0: a blocking read would wait for ever): the frame still reads it
// without waiting, gets the answer and goes on to the game's end.
TEST_F(NetworkGames, AConnectedDatagramSocketNeverHoldsTheFrame)
{
    PythonPeer peer("udp-echo --seconds 30", "sockpeer.py");
    ASSERT_GT(peer.port, 0);
    const std::string create = SetVar("s", Call("network_create_socket", {N(1)})) +
                               Say("connect", {Call("network_connect_raw", {Var("s"), S("127.0.0.1"), N(peer.port)})}) +
                               Do(Call("network_set_timeout", {Var("s"), N(0), N(0)})) + Buffer("hi") +
                               Say("sent", {Call("network_send_raw", {Var("s"), Var("b"), N(3)})});
    const ProgramRun run = Play(NetGame(create, "", 120));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("connect 0\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("sent 3\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("data echo\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("timeout\n")) << run.out;
}

}  // namespace
}  // namespace socket_bounds_games_test
}  // namespace program_test
