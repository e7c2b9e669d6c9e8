// Games run by the real ravlin program against tests/support/netpeer.py on
// 127.0.0.1: a framed client with its handshake and packets, a game server
// that python clients join, raw and framed datagrams, and hostile peers.
#include "net/NetGame.h"
#include "support/WallpaperPortLock.h"

#include <sched.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace program_test {
namespace network_games_test {
namespace {

// Takes Play and the program runner from NetworkGames; the bool parameter picks the route. It is a
// class of its own because the TEST_F cases further down use the plain fixture and have no
// parameter.
class NetworkClientGames : public NetworkGames, public testing::WithParamInterface<bool> {};

// Straight to the peer, or through a relay that cuts every write into single bytes.
TEST_P(NetworkClientGames, ClientHandshakesAndGetsEveryPacketOnceInOrder)
{
    // The peer has to be up first: its port is written as a literal number into the relay's
    // arguments or into the game's script.
    PythonPeer peer("serve");
    ASSERT_GT(peer.port, 0);
    // Stays null on the direct route. Declared after the peer, so the relay is destroyed before
    // the peer it forwards to.
    std::unique_ptr<PythonPeer> shim;
    if (GetParam()) shim = std::make_unique<PythonPeer>("tcp --seconds 120 --to " + std::to_string(peer.port), "netshim.py");
    const int port = shim ? shim->port : peer.port;
    // The send reports 32: the 20 bytes asked for plus the 12-byte packet header. Of the 20, the
    // text and its terminating zero fill five, and the rest are zeros from the 64-byte buffer.
    const std::string create = SetVar("s", Call("network_create_socket", {N(0)})) +
                               Say("connect", {Call("network_connect", {Var("s"), S("127.0.0.1"), N(port)})}) +
                               Buffer("ping") + Say("sent", {Call("network_send_packet", {Var("s"), Var("b"), N(20)})});
    // The echo is the last packet expected, so ending on it gives the earlier ones time to arrive.
    // If it stays away, the alarm ends the game after 900 frames, 15 seconds at speed 60, and
    // prints "timeout".
    const std::string onData = If(Var("t"), S("echo:ping"), Ends());
    const ProgramRun run = Play(NetGame(create, onData), {"-networkdebug"});
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("connect 0\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("sent 32\n")) << run.out;
    // The third word is hexadecimal for 16, the length in bytes of the whole four-word answer.
    EXPECT_NE(std::string::npos, said.find("answer CAFEBABE DEADB00B 00000010")) << said;
    EXPECT_NE(std::string::npos, said.find("game sent ping")) << said;
    // Three packets of one read in order, the split one once, then the echo.
    const size_t one = run.out.find("data one\n"), two = run.out.find("data two\n");
    const size_t three = run.out.find("data three\n"), split = run.out.find("data split\n");
    // A missing line gives npos, the largest size_t. If "two" or "three" is missing, the
    // comparison with it on the left fails; a missing "split" would pass its comparison and is
    // caught by the count of 1 instead.
    ASSERT_NE(std::string::npos, one) << run.out;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(three, split);
    EXPECT_EQ(1u, Count(run.out, "data split\n"));
    // The fields come in NetGame's order: type, id, socket, size, ip. Size 6 fits five letters and
    // a terminating zero, as in "three" or "split".
    EXPECT_NE(std::string::npos, run.out.find("event 3 0 undefined 6 127.0.0.1")) << run.out;
    // The 20 bytes sent are dumped in two lines, each packet received too.
    EXPECT_NE(std::string::npos, run.out.find("WRI : 00000000 ::  70 69 6e 67 00")) << run.out;
    // The offset is hexadecimal: 16 bytes fill the first dump line, and the remaining 4 of the 20
    // start the second at 10.
    EXPECT_NE(std::string::npos, run.out.find("\n00000010 ::  00 00 00 00\t")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("RCV : 00000000 ::  6f 6e 65 00\t o n e .\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("timeout")) << run.out;
}

// Two suites instead of one with both values: the prefix becomes part of the test's name, so a
// failure tells which route broke.
INSTANTIATE_TEST_SUITE_P(Direct, NetworkClientGames, testing::Values(false));
INSTANTIATE_TEST_SUITE_P(BytePieces, NetworkClientGames, testing::Values(true));

TEST_F(NetworkGames, ConnectFailuresAreReportedSyncAndAsync)
{
    // FreePort has closed its listener by the time it returns, so both connects below go to a port
    // where nothing answers.
    const int closedPort = FreePort();
    // The variable t is also where NetGame keeps the text of a data event. It can hold the second
    // socket here because data events, type 3, are what overwrites it, and no connection is made
    // that could bring one.
    const std::string create =
        SetVar("s", Call("network_create_socket", {N(0)})) +
        Say("sync", {Call("network_connect", {Var("s"), S("127.0.0.1"), N(closedPort)})}) +
        SetVar("t", Call("network_create_socket", {N(0)})) +
        Say("async", {Call("network_connect_async", {Var("t"), S("127.0.0.1"), N(closedPort)})});
    // The synchronous failure is known from the return value at once, but the asynchronous one
    // comes later as an event of type 4, so the game has to live until then.
    const ProgramRun run = Play(NetGame(create, If(Key("type"), N(4), Ends())));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("sync -1\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Socket(0): Connection to 127.0.0.1 failed (10061)")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("async 1\n")) << run.out;
    // Type 4, id 1 and socket 1 name the second socket made; there is no size, and the 0 after the
    // ip is "succeeded". The port that follows is left unchecked. The earlier "async 1" therefore
    // meant only that the attempt had begun.
    EXPECT_NE(std::string::npos, run.out.find("event 4 1 1 undefined 127.0.0.1 0 ")) << run.out;
}

TEST_F(NetworkGames, GameServerGreetsChecksAnswersAndRefusesPastItsLimit)
{
    // The port is chosen before either side starts, since the script and the clients' command line
    // both need it.
    const int port = FreePort();
    const std::string create = Say("server", {Call("network_create_server", {N(0), N(port), N(2)})});
    // Each client's packet is answered on its own socket.
    const std::string onEvent =
        If(Key("type"), N(3),
           Buffer("reply") + Do(Call("network_send_packet", {Key("id"), Var("b"), N(6)}))) +
        If(Key("type"), N(2), SetVar("gone", Add(Var("gone"), N(1))));
    // The end check stands after the handler that counts type 2 events, so the same event that
    // raises gone to 2 also ends the game. Two is enough because the refused third client raises
    // neither a connect nor a disconnect event.
    Write("net.win", NetGame(create + SetVar("gone", N(0)), onEvent + If(Var("gone"), N(2), Ends())));
    // Write and Run are called apart here, instead of through Play, so that the clients can be
    // started between them.
    PythonPeer clients("connect --clients 3 --port " + std::to_string(port) + " --send hi");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = clients.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("server 0\n")) << run.out;
    // With a limit of 2 and three clients, two are confirmed. The peer counts clients from 0, so
    // "client 2" is the third, the one sent away.
    EXPECT_EQ(2u, Count(said, "confirmed")) << said;
    EXPECT_NE(std::string::npos, said.find("client 2 bye")) << said;
    EXPECT_NE(std::string::npos, run.out.find("Client Refused: 127.0.0.1\n")) << run.out;
    EXPECT_EQ(2u, Count(said, "got reply")) << said;
    EXPECT_EQ(2u, Count(run.out, "event 1 0 ")) << run.out;
    EXPECT_EQ(2u, Count(run.out, "data hi\n")) << run.out;
    EXPECT_EQ(2u, Count(run.out, "event 2 0 ")) << run.out;
}

TEST_F(NetworkGames, WrongAnswerAndRawSenderAreTurnedAway)
{
    const int port = FreePort();
    const std::string create = Say("server", {Call("network_create_server", {N(0), N(port), N(4)})});
    // There is no handler that ends the game, so here the alarm is the normal end: 240 frames, or
    // 4 seconds at speed 60, in which both peers must have been turned away.
    Write("net.win", NetGame(create, "", 240));
    PythonPeer wrong("connect --clients 1 --answer-size 12 --port " + std::to_string(port));
    // The text is 26 bytes long, more than the 16 that an answer takes, so the login check gets a
    // full answer to reject instead of waiting for the rest.
    PythonPeer raw("raw --send rawbytes-rawbytes-rawbytes --port " + std::to_string(port));
    const ProgramRun run = Run({"-game", "net.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The raw sender's first bytes are taken as its answer too.
    EXPECT_EQ(2u, Count(run.out, "ERROR: login failed\n")) << run.out;
    // A connect event is expected only after a correct answer, so the script must not hear of
    // either peer.
    EXPECT_EQ(std::string::npos, run.out.find("event 1 ")) << run.out;
    EXPECT_NE(std::string::npos, wrong.Finish().find("client 0 refused")) << wrong.Finish();
}

TEST_F(NetworkGames, DatagramsCarryTheHeaderOnlyWhenFramed)
{
    PythonPeer listener("udp --seconds 120");
    // The whole game happens in the create event, which ends it as its last step, so the printed
    // lines stand in the order of the calls. The 1000 bytes asked of a 64-byte buffer are cut to
    // 64.
    const std::string create =
        SetVar("s", Call("network_create_socket", {N(1)})) + Buffer("abc") +
        Say("framed", {Call("network_send_udp", {Var("s"), S("127.0.0.1"), N(listener.port), Var("b"), N(4)})}) +
        Say("raw", {Call("network_send_udp_raw", {Var("s"), S("127.0.0.1"), N(listener.port), Var("b"), N(4)})}) +
        Say("resolved", {Call("network_resolve", {S("localhost")})}) +
        Say("clipped", {Call("network_send_udp_raw", {Var("s"), S("127.0.0.1"), N(listener.port), Var("b"), N(1000)})}) +
        Say("unresolved", {Call("network_send_udp", {Var("s"), S("no.such.host.invalid"), N(1), Var("b"), N(4)})}) + Ends();
    const ProgramRun run = Play(NetGame(create, ""));
    const std::string& said = listener.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Framed gives 16, the 12-byte header plus 4 bytes of payload; raw gives the 4 bytes alone. A
    // name that does not resolve answers -2, unlike the -1 used for a buffer that is gone.
    EXPECT_NE(std::string::npos, run.out.find("framed 16\nraw 4\nresolved 127.0.0.1\nclipped 64\nunresolved -2\n")) << run.out;
    // The first datagram reads as four little-endian words: the magic, header size 0c (12),
    // payload size 4, then "abc" with its zero. The second is that last word alone. The clipped
    // datagram is not checked here.
    EXPECT_NE(std::string::npos, said.find("datagram dec0adde0c0000000400000061626300 from ::ffff:127.0.0.1\n"
                                            "datagram 61626300 from ::ffff:127.0.0.1\n")) << said;
}

TEST_F(NetworkGames, RefusalsAndMessages)
{
    // The call is script text, not something run here; the message is what the game must print
    // once that text is executed.
    struct Case {
        std::string call;
        const char* message;
    };
    // The rows may use s, b, u, gone and srv because create sets these variables before the rows
    // are appended to it. For network_send_raw, option 1 is binary and 2 is text, so 3 asks for
    // both at once and 4 for neither.
    const Case cases[] = {
        {Call("network_create_socket", {N(2)}), "Error: Bluetooth not yet implemented"},
        {Call("network_create_server", {N(0), N(0), N(1015)}),
         "Maximum number of clients for server must be less than 1014 on this platform"},
        {Call("network_create_server", {N(0), N(0), N(0)}), "Maximum number of clients for server cannot be less than 1"},
        {Call("network_set_config", {N(8)}), "network_set_config : unknown parameter"},
        {Call("network_send_raw", {N(0), N(0), N(1), N(3)}),
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {Call("network_send_raw", {N(0), N(0), N(1), N(4)}), "network_send_raw() - Invalid 'options' parameter"},
        {Call("network_send_raw", {Var("s"), Var("b"), N(1), N(1)}),
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {Call("network_send_raw", {Var("s"), Var("b"), N(1), N(2)}),
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket"},
        {Call("network_create_server", {N(7), N(0), N(1)}), "Error: WSS not yet implemented"},
        {Call("network_connect", {N(-1), S("127.0.0.1"), N(1)}), "Illegal socket index"},
        {Call("network_send_broadcast", {Var("u"), N(1), Var("gone"), N(1)}), "Illegal Buffer ID"},
        {Call("network_set_config", {N(2), Var("srv")}), "unable to enable reliable UDP on a server it must be a socket"},
        {Call("network_set_config", {N(3), Var("srv")}), "unable to disable reliable UDP on a server it must be a socket"},
        {Call("network_set_config", {N(5), Var("srv"), S("p")}), "unable to set WS Protocol on a server it must be a socket"},
    };
    // A server of 1014 clients is the largest; kind 3 makes a socket but no server.
    std::string create = SetVar("s", Call("network_create_socket", {N(0)})) + Buffer("x") +
                         SetVar("u", Call("network_create_socket", {N(1)})) +
                         SetVar("gone", Call("buffer_create", {N(8), N(0), N(1)})) +
                         Do(Call("buffer_delete", {Var("gone")})) +
                         SetVar("srv", Call("network_create_server", {N(0), N(0), N(1014)})) +
                         Say("largest", {Call("real", {Call("bool", {Add(Var("srv"), N(1))})})}) +
                         Say("kind3", {Call("real", {Call("bool", {Add(Call("network_create_socket", {N(3)}), N(1))})}),
                                       Call("network_create_server", {N(3), N(0), N(1)})});
    // Each call gets a Try of its own, so that an error raised by one row does not keep the
    // following rows from running.
    for (const Case& c : cases) create += Try(Do(c.call), "caught");
    // Logged, not raised: the send goes on.
    const int closed = FreePort();
    // The connect fails, as nobody listens, but r must still count as a raw socket for the mixing
    // warning to appear. The reverse warning comes from s, which was not connected raw. The id
    // 5000 lies beyond the 1024 sockets a table holds, and s is refused for broadcast because it
    // is not a UDP socket.
    create += SetVar("r", Call("network_create_socket", {N(0)})) +
              Do(Call("network_connect_raw", {Var("r"), S("127.0.0.1"), N(closed)})) +
              Do(Call("network_send_packet", {Var("r"), Var("b"), N(1)})) +
              Do(Call("network_send_raw", {Var("s"), Var("b"), N(1)})) +
              Do(Call("network_send_broadcast", {N(5000), N(1), Var("b"), N(1)})) +
              Do(Call("network_send_broadcast", {Var("s"), N(1), Var("b"), N(1)})) +
              // A buffer that is gone: the sends answer -1.
              Say("gone", {Call("network_send_packet", {Var("s"), Var("gone"), N(1)}),
                           Call("network_send_raw", {Var("s"), Var("gone"), N(1)}),
                           Call("network_send_udp", {Var("u"), S("127.0.0.1"), N(closed), Var("gone"), N(1)}),
                           Call("network_send_udp_raw", {Var("u"), S("127.0.0.1"), N(closed), Var("gone"), N(1)})});
    create += Do(Call("network_destroy", {N(5000)})) + Ends();
    const ProgramRun run = Play(NetGame(create, ""));
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const Case& c : cases) EXPECT_NE(std::string::npos, run.out.find(c.message)) << c.message << "\n" << run.out;
    // The script passes id + 1 to bool, so that a valid id of 0 still counts as true and a failed
    // -1 becomes 0. "largest 1" therefore means that the server was made, whatever its id.
    for (const char* line :
         {"largest 1\n", "kind3 1 -1\n", "gone -1 -1 -1 -1\n", "FreeSocket: Specified socket 5000 invalid\n",
          "WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n",
          "WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n",
          "network_send_broadcast - invalid socket ID specified (5000)\n",
          "network_send_broadcast - can only send broadcast on UDP sockets\n"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
}

TEST_F(NetworkGames, FullTableRefusesAndHandsOutTheFreedIdNext)
{
    // The loop is written out as instructions with labels of its own: while i is below 1024 it
    // makes a socket, so ids 0 to 1023 are taken when it leaves. The assignment to z gives the end
    // label an instruction to stand on.
    const std::string top = Label(), done = Label();
    const std::string fill = SetVar("i", N(0)) + top + ": " + Var("i") + N(1024) + "set.v.v {lt}\nbf " + done + "\n" +
                             Do(Call("network_create_socket", {N(3)})) + SetVar("i", Add(Var("i"), N(1))) + "b " + top +
                             "\n" + done + ": " + SetVar("z", N(0));
    const std::string create = fill + Try(Do(Call("network_create_socket", {N(3)})), "caught") +
                               Try(Do(Call("network_create_server", {N(0), N(0), N(1)})), "caught") +
                               Do(Call("network_destroy", {N(7)})) +
                               Say("reused", {Call("network_create_socket", {N(3)})}) + Ends();
    const ProgramRun run = Play(NetGame(create, ""));
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The socket and server calls word their refusal differently ("any more" and "anymore"), so
    // finding both texts shows that both were refused.
    EXPECT_NE(std::string::npos, run.out.find("Cannot allocate any more sockets")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Cannot allocate anymore sockets")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("reused 7\n")) << run.out;
}

TEST_F(NetworkGames, SynchronousConnectToTheGamesOwnServerSucceeds)
{
    const int port = FreePort();
    // The connect blocks the script while the game itself is the server, so the server's half of
    // the handshake has to be served during the call. Otherwise the two would wait for each other.
    const std::string create = Say("server", {Call("network_create_server", {N(0), N(port), N(2)})}) +
                               SetVar("s", Call("network_create_socket", {N(0)})) +
                               Say("connect", {Call("network_connect", {Var("s"), S("127.0.0.1"), N(port)})});
    const ProgramRun run = Play(NetGame(create, If(Key("type"), N(1), Ends())));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("connect 0\n")) << run.out;
    // Event type 1 from server 0 about socket 2: the server took id 0, s took 1, and the accepted
    // connection got the next one.
    EXPECT_NE(std::string::npos, run.out.find("event 1 0 2 ")) << run.out;
}

TEST_F(NetworkGames, EveryBuiltinIsRefusedInALiveWallpaper)
{
    // Held to the end of the test, so it outlasts the wallpaper run.
    const WallpaperPortLock portLock;
    // Each name goes with its argument count. The arguments are plain ones, not real sockets,
    // buffers or hosts, since the call is to be refused whatever they are.
    const std::pair<const char*, int> builtins[] = {
        {"network_create_socket", 1}, {"network_create_socket_ext", 2}, {"network_create_server", 3},
        {"network_create_server_raw", 3}, {"network_connect", 3}, {"network_connect_raw", 3},
        {"network_connect_async", 3}, {"network_connect_raw_async", 3}, {"network_send_packet", 3},
        {"network_send_raw", 3}, {"network_send_broadcast", 4}, {"network_send_udp", 5},
        {"network_send_udp_raw", 5}, {"network_resolve", 1}, {"network_destroy", 1},
        {"network_set_timeout", 3}, {"network_set_config", 2}};
    std::string create;
    for (const auto& [name, argc] : builtins) create += Try(Do(Call(name, std::vector<std::string>(argc, N(1)))), "caught");
    const ProgramRun run = Play(NetGame(create + Ends(), ""), {"-wallpaper"});
    // The space after the name matters: without it, the line for network_connect_raw would also
    // satisfy the check for network_connect.
    for (const auto& [name, argc] : builtins)
        EXPECT_NE(std::string::npos, run.out.find(std::string(name) + " invalid in a Live Wallpaper")) << name;
}

TEST_F(NetworkGames, UdpServerEventsNameEachSender)
{
    const int port = FreePort();
    // The sender repeats until the game listens; the game ends at the first
    // unframed datagram after a framed one.
    Write("net.win", NetGame(Say("server", {Call("network_create_server", {N(1), N(port), N(4)})}) + SetVar("f", N(0)),
                             If(Var("t"), S("framed"), SetVar("f", N(1))) +
                                 If(Var("t"), S("raw"), If(Var("f"), N(1), Ends()))));
    PythonPeer sender("udpsend --seconds 120 --send framed --port " + std::to_string(port));
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = sender.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    int senderPort = 0;
    // The peer reports the port it sends from. That number, and not the server's port, must turn
    // up in the events.
    ASSERT_EQ(1, sscanf(said.c_str(), "from %d", &senderPort)) << said;
    // The framed datagram loses its header; the unframed one comes whole.
    const std::string from = " 127.0.0.1 undefined " + std::to_string(senderPort) + "\n";
    // Sizes 7 and 4 count the terminating zero. The event line and its text are matched as one
    // string, so the size is tied to the right datagram.
    EXPECT_NE(std::string::npos, run.out.find("event 3 0 undefined 7" + from + "data framed\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("event 3 0 undefined 4" + from + "data raw\n")) << run.out;
}

TEST_F(NetworkGames, ReliableDatagramsThroughALossyRelayArriveExactlyOnce)
{
    const int receiverPort = FreePort();
    PythonPeer shim("udp --seconds 90 --loss 0.2 --dup 0.1 --to " + std::to_string(receiverPort), "netshim.py");
    // Config 2 turns on reliable delivery and is set on the receiver r as well as on the sender s.
    // The map m holds the numbers that have arrived.
    const std::string create =
        SetVar("r", Call("network_create_socket_ext", {N(1), N(receiverPort)})) +
        SetVar("s", Call("network_create_socket", {N(1)})) + Do(Call("network_set_config", {N(2), Var("r")})) +
        Do(Call("network_set_config", {N(2), Var("s")})) + SetVar("m", Call("ds_map_create")) +
        SetVar("got", N(0)) + SetVar("sent", N(0)) + SetVar("b", Call("buffer_create", {N(4), N(0), N(1)}));
    std::string sendTen;
    for (int i = 0; i < 10; ++i)
        sendTen += Do(Call("buffer_poke", {Var("b"), N(0), N(5), Var("sent")})) +
                   Do(Call("network_send_udp", {Var("s"), S("127.0.0.1"), N(shim.port), Var("b"), N(4)})) +
                   SetVar("sent", Add(Var("sent"), N(1)));
    // Ten numbered datagrams a step until 200 are out, which takes 20 steps. The number in the
    // payload is what identifies a datagram on arrival.
    const std::string step = If(Var("sent"), N(200), sendTen, "lt");
    const std::string key = Call("buffer_peek", {Key("buffer"), N(0), N(5)});
    // The lookup must come before the insert, or each arrival would look like a duplicate. The
    // count is the size of the map, so a repeated number cannot make up for a lost one. Peeking at
    // offset 0 is unaffected by NetGame's earlier read from the same buffer.
    const std::string onData =
        If(Key("id"), Var("r"),
           If(Call("ds_map_exists", {Var("m"), key}), N(1), Say("duplicate")) +
               Do(Call("ds_map_set", {Var("m"), key, N(1)})) + SetVar("got", Call("ds_map_size", {Var("m")}))) +
        If(Var("got"), N(200), Say("all", {Var("got")}) + Ends());
    // 4800 frames are 80 seconds at speed 60, less than the relay's 90, so the relay outlives the
    // game.
    const ProgramRun run = Play(NetGame(create, onData, 60 * 80, step));
    shim.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("all 200\n")) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);
    EXPECT_EQ(std::string::npos, run.out.find("duplicate\n"));
    // Shows that repeats did reach the engine and were dropped there; without them, the absence of
    // "duplicate" would prove nothing.
    EXPECT_NE(std::string::npos, run.out.find("Already received packet")) << "the relay made no duplicates";
}

TEST_F(NetworkGames, HostilePeersNeitherCrashNorStallTheGame)
{
    const int port = FreePort();
    const std::string reply = Buffer("reply") + Do(Call("network_send_packet", {Key("id"), Var("b"), N(6)}));
    // The server takes the largest client limit, so the 200 idle connections do not use up the
    // places. The alarm is set to 2400 frames, 40 seconds, twice the peer's 20, so "timeout" means
    // the game was held up or "done" was lost.
    Write("net.win", NetGame(Say("server", {Call("network_create_server", {N(0), N(port), N(1014)})}),
                             If(Key("type"), N(3), reply) + If(Var("t"), S("done"), Ends()), 60 * 40));
    PythonPeer hostile("hostile --idle 200 --seconds 20 --port " + std::to_string(port));
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = hostile.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("idle 200")) << said;
    EXPECT_NE(std::string::npos, said.find("normal confirmed")) << said;
    EXPECT_NE(std::string::npos, said.find("normal got reply")) << said;
    EXPECT_EQ(2u, Count(run.out, "WARNING: Discarding malformed data on socket")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("timeout")) << run.out;
}

// A private network: a veth pair whose ends have link-local addresses.
constexpr const char* kPrivateNetwork =
    "ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 brd + dev v0 && "
    "ip -6 addr add fe80::a/64 dev v0 nodad && ip -6 addr add fe80::b/64 dev v1 nodad && "
    "ip link set v0 up && ip link set v1 up && ip route add default dev v0";

TEST_F(NetworkGames, BroadcastReachesIPv4AndTheAllNodesGroupInAPrivateNetwork)
{
    // unshare changes the network of the calling process for good, so it is done in a child; the
    // tests that follow keep the normal network.
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        if (system(kPrivateNetwork) != 0) _exit(78);
        // Started after unshare, so that the listener and the game, as children of this process,
        // share the private network.
        PythonPeer listener("udp --seconds 120");
        // Interfaces are read by the first frame; the broadcast goes in the third.
        const std::string step =
            SetVar("f", Add(Var("f"), N(1))) +
            If(Var("f"), N(3), Say("broadcast", {Call("network_send_broadcast", {Var("s"), N(listener.port), Var("b"), N(3)})})) +
            If(Var("f"), N(10), Ends());
        const std::string create = SetVar("f", N(0)) + SetVar("s", Call("network_create_socket", {N(1)})) +
                                   Do(Call("network_set_config", {N(6), Var("s")})) + Buffer("hi");
        const ProgramRun run = Play(NetGame(create, "", 600, step));
        const std::string& said = listener.Finish(true);
        // The 3 bytes are "hi" and its zero, seen as 686900 below. One broadcast call must reach
        // the listener twice, once from the IPv4 address of v0 and once from a link-local IPv6
        // address.
        EXPECT_NE(std::string::npos, run.out.find("broadcast 3\n")) << run.out;
        EXPECT_NE(std::string::npos, said.find("datagram 686900 from ::ffff:10.9.0.1\n")) << said;
        EXPECT_NE(std::string::npos, said.find("datagram 686900 from fe80::")) << said;
        // The failures recorded in the child exist only in its own memory, so the exit code
        // carries them to the parent. _exit also keeps the child from running on into the
        // remaining tests.
        _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status; 128 makes that a failure and keeps it apart
    // from the two codes that mean skip.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (code == 77 || code == 78) GTEST_SKIP() << "no private network namespace with a veth pair here";
    EXPECT_EQ(0, code);
}

}  // namespace
}  // namespace network_games_test
}  // namespace program_test
