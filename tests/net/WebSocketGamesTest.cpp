// WebSocket servers and clients in games run by the real ravlin program,
// against python-websockets and node-ws peers and a raw-byte speaker
// (tests/support/wspeer.py, wsnode.js) on 127.0.0.1.
#include "net/NetGame.h"
#include "support/Browser.h"

#include <fstream>

namespace program_test {
namespace web_socket_games_test {
namespace {

std::string Port(int port) { return std::to_string(port); }

// Prints each data event's message type beside its text.
std::string SayType() { return If(Key("type"), N(3), Say("msg", {Var("t"), Key("message_type")})); }

// Adds nothing to NetworkGames but a name, so that these tests form a suite of their own.
class WebSocketGames : public NetworkGames {};

TEST_F(WebSocketGames, RawServerUpgradesAnswersPingsAndReassembles)
{
    const int port = FreePort();
    // 70000 bytes are more than a two-byte length can hold (65535), so sending `big` makes the
    // server use the eight-byte length form.
    const std::string create = Say("server", {Call("network_create_server_raw", {N(6), N(port), N(4)})}) +
                               SetVar("big", Call("buffer_create", {N(70000), N(0), N(1)})) + Buffer("big?");
    // After the split frame: a 70000-byte binary message, then "big?" as text
    // (reserved opcodes close the connection: WebSocketBounds tries them).
    const std::string onEvent =
        SayType() + If(Var("t"), S("after-unknown"),
                       Do(Call("network_send_raw", {Key("id"), Var("big"), N(70000), N(1)})) +
                           Do(Call("network_send_raw", {Key("id"), Var("b"), N(4), N(2)}))) +
        If(Key("type"), N(2), Ends());
    Write("net.win", NetGame(create, onEvent));
    // The peer starts before the game that opens the port, so it has to cope with a port where
    // nobody listens yet. Its output is collected only after the game has ended.
    PythonPeer peer("frames --port " + Port(port), "wspeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("accept s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\n")) << said;
    EXPECT_NE(std::string::npos, said.find("pong 8a015a\n")) << said;
    EXPECT_NE(std::string::npos, run.out.find("WebSocket handshake completed, switching to WS protocol.")) << run.out;
    // The number after the text is the message type: 2 for text and 1 for binary, the same values
    // that network_send_raw takes as its last argument above.
    EXPECT_EQ(1u, Count(run.out, "msg hello 2\n")) << run.out;
    EXPECT_EQ(1u, Count(run.out, "msg one-two 1\n")) << run.out;
    EXPECT_EQ(1u, Count(run.out, "msg split-frame 2\n")) << run.out;
    EXPECT_EQ(1u, Count(run.out, "msg after-unknown 2\n")) << run.out;
    EXPECT_NE(std::string::npos, said.find("frame 827f0000000000011170 70000")) << said;
    EXPECT_NE(std::string::npos, said.find("frame 8104 4 6269673f")) << said;
    // The announced size is 2 to the power 63, refused without such a payload ever arriving. The
    // client is dropped, and the event of type 2 expected below is also what ends the game.
    EXPECT_NE(std::string::npos, run.out.find("WebSocket frame too large (9223372036854775808 bytes)")) << run.out;
    EXPECT_NE(std::string::npos, said.find("dropped")) << said;
    EXPECT_NE(std::string::npos, run.out.find("event 2 ")) << run.out;
}

TEST_F(WebSocketGames, FramedServerGreetsLibraryClientsInsideBinaryFrames)
{
    const int port = FreePort();
    const std::string create = Say("server", {Call("network_create_server", {N(6), N(port), N(4)})}) +
                               SetVar("done", N(0));
    // Each data event is answered with 6 bytes, "reply" and its closing zero. The game ends only
    // once two events of type 2 were counted, one for each client, so the first client to leave
    // does not cut off the other.
    const std::string onEvent = SayType() +
                                If(Key("type"), N(3),
                                   Buffer("reply") + Do(Call("network_send_packet", {Key("id"), Var("b"), N(6)}))) +
                                If(Key("type"), N(2), SetVar("done", Add(Var("done"), N(1)))) + When("done", 2, Ends());
    Write("net.win", NetGame(create, onEvent));
    PythonPeer python("client --handshake --send hi --seconds 3 --port " + Port(port), "wspeer.py");
    PythonPeer node("client " + Port(port), "wsnode.js");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& fromPython = python.Finish();
    const std::string& fromNode = node.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const std::string* said : {&fromPython, &fromNode}) {
        EXPECT_NE(std::string::npos, said->find("greeting ok\n")) << *said;
        EXPECT_NE(std::string::npos, said->find("confirmation 12\n")) << *said;
    }
    // The packet in hex, low byte first: the marker 0xDEADC0DE, the header size 12, the payload
    // size 6, then "reply" with its zero byte.
    EXPECT_NE(std::string::npos, fromPython.find("reply binary:dec0adde0c000000060000007265706c7900")) << fromPython;
    EXPECT_NE(std::string::npos, fromNode.find("reply reply\n")) << fromNode;
    EXPECT_EQ(2u, Count(run.out, "event 1 ")) << run.out;
    // Both messages show type 1 because packets travel in binary frames. The node client's
    // fragments arrive as one message.
    EXPECT_EQ(1u, Count(run.out, "msg hi 1\n")) << run.out;
    EXPECT_EQ(1u, Count(run.out, "msg node-fragments 1\n")) << run.out;
}

TEST_F(WebSocketGames, HostileUpgradesAreRefusedAndTheServerKeepsServing)
{
    const int port = FreePort();
    // Room for 400 clients leaves places free beside the 200 idle connections that the peer is
    // told to hold, so the good client at the end can still get in.
    const std::string create = Say("server", {Call("network_create_server_raw", {N(6), N(port), N(400)})}) +
                               Buffer("still-here");
    // 10 is the length of "still-here" without a closing zero, as a raw server sends just the
    // bytes it is given. Nothing here calls Ends(), so the game runs on to the frame limit given
    // below.
    const std::string onEvent = SayType() + If(Var("t"), S("still-here"),
                                               Do(Call("network_send_raw", {Key("id"), Var("b"), N(10), N(2)})));
    Write("net.win", NetGame(create, onEvent, 900));
    PythonPeer peer("hostile --idle 200 --port " + Port(port), "wspeer.py");
    const ProgramRun run = Run({"-game", "net.win"});
    const std::string& said = peer.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("WS handshake failed (request headers too large).")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("WS handshake failed ('Connection' was not sent).")) << run.out;
    EXPECT_NE(std::string::npos, said.find("lower refused")) << said;
    // The accepted upgrade and the echo show that the refusals closed only the connections they
    // concerned and left the server working.
    EXPECT_NE(std::string::npos, said.find("good HTTP/1.1 101 Switching Protocols")) << said;
    EXPECT_NE(std::string::npos, said.find("echo still-here")) << said;
}

// A page that joins the game's framed server (retrying until it listens):
// it checks the greeting came as binary, answers it, sends "browser-hello"
// once confirmed, and sends back each packet it gets as "browser-got:TEXT".
std::string BrowserPage(int port)
{
    // `step` 0 waits for the greeting, 1 for the 12-byte confirmation, 2 for packets, and 3 marks
    // a wrong greeting. A close is retried only in step 0, so the page waits for a game that does
    // not listen yet but does not rejoin one that has ended. Decoding as latin1 gives one
    // character for each byte, so substring(12) removes exactly the packet header, and the pattern
    // after it removes the closing zero.
    return "<!DOCTYPE html><html><body><script>\n"
           "function framed(text) {\n"
           "  const body = new TextEncoder().encode(text + '\\0');\n"
           "  const packet = new Uint8Array(12 + body.length), view = new DataView(packet.buffer);\n"
           "  view.setUint32(0, 0xDEADC0DE, true); view.setUint32(4, 12, true); view.setUint32(8, body.length, true);\n"
           "  packet.set(body, 12);\n"
           "  return packet;\n"
           "}\n"
           "function join() {\n"
           "  const ws = new WebSocket('ws://127.0.0.1:" + Port(port) + "/');\n"
           "  ws.binaryType = 'arraybuffer';\n"
           "  let step = 0;\n"
           "  ws.onclose = () => { if (step === 0) setTimeout(join, 200); };\n"
           "  ws.onmessage = (e) => {\n"
           "    const binary = e.data instanceof ArrayBuffer;\n"
           "    const bytes = binary ? new Uint8Array(e.data) : new Uint8Array();\n"
           "    const text = new TextDecoder('latin1').decode(bytes);\n"
           "    if (step === 0) {\n"
           "      const answer = new DataView(new ArrayBuffer(16));\n"
           "      answer.setUint32(0, 0xCAFEBABE, true); answer.setUint32(4, 0xDEADB00B, true);\n"
           "      answer.setUint32(8, 16, true);\n"
           "      ws.send(answer.buffer);\n"
           "      step = binary && text === 'VX:Studio-Connect\\0' ? 1 : 3;\n"
           "    } else if (step === 1) {\n"
           "      ws.send(framed(binary && bytes.length === 12 ? 'browser-hello' : 'browser-bad-confirmation'));\n"
           "      step = 2;\n"
           "    } else if (step === 2) {\n"
           "      ws.send(framed('browser-got:' + text.substring(12).replace(/\\0+$/, '')));\n"
           "    } else {\n"
           "      ws.send(framed('browser-bad-greeting'));\n"
           "    }\n"
           "  };\n"
           "}\n"
           "join();\n"
           "</script></body></html>\n";
}

TEST_F(WebSocketGames, BrowserUpgradesTakesTheGreetingAndExchangesPackets)
{
    const int port = FreePort();
    const std::string page = Path("page.html");
    // The stream is a temporary and closes at the end of this statement, so the whole page is on
    // disk before the browser opens it.
    std::ofstream(page) << BrowserPage(port);
    Browser browser("file://" + page, Path("profile"));
    // Without a browser that starts there is nothing to test, so the test counts as skipped, not
    // failed.
    if (!browser.Started()) GTEST_SKIP() << browser.Why();
    // The game answers the browser's hello and ends once its reply came back;
    // a browser that never joins ends it after a minute.
    const std::string create = Say("server", {Call("network_create_server", {N(6), N(port), N(4)})});
    // The page sends back what it receives, so the text "browser-got:reply" proves that the game's
    // answer reached the script, and only that ends the game early.
    const std::string onEvent =
        SayType() +
        If(Var("t"), S("browser-hello"), Buffer("reply") + Do(Call("network_send_packet", {Key("id"), Var("b"), N(6)}))) +
        If(Var("t"), S("browser-got:reply"), Ends());
    const ProgramRun run = Play(NetGame(create, onEvent, 3600));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("WebSocket handshake completed, switching to WS protocol.")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("event 1 ")) << run.out;
    EXPECT_EQ(1u, Count(run.out, "msg browser-hello 1\n")) << run.out;
    EXPECT_EQ(1u, Count(run.out, "msg browser-got:reply 1\n")) << run.out;
    // No timeout in the output means that the game ended through the browser's reply and not by
    // running out of its 3600 frames.
    EXPECT_EQ(std::string::npos, run.out.find("timeout")) << run.out;
}

// A raw WebSocket client of the python echo server at `path`.
std::string ClientGame(int port, const char* path, const std::string& then, const std::string& step = "")
{
    const std::string url = "ws://127.0.0.1:" + Port(port) + path;
    // `then` runs straight after the connect call with no event in between, so messages sent there
    // need a connection that is usable as soon as network_connect_raw returns. `n` starts at 0 for
    // a `step` that counts frames.
    const std::string create =
        SetVar("s", Call("network_create_socket", {N(6)})) + SetVar("n", N(0)) +
        Say("connect", {Call("network_connect_raw", {Var("s"), S(url), N(0)})}) + then;
    return NetGame(create, SayType(), 240, step);
}

std::string SendText(const char* text)
{
    // The length comes from strlen, so no closing zero is sent, and the 2 asks for a text frame.
    // The socket variable `s` must exist already, as it does in the `then` and `step` code of
    // ClientGame.
    return Buffer(text) + Do(Call("network_send_raw", {Var("s"), Var("b"), N(double(strlen(text))), N(2)}));
}

TEST_F(WebSocketGames, ClientSendsTextInOrderAndGetsFragmentedMessagesWhole)
{
    PythonPeer server("serve --seconds 120", "wspeer.py");
    ASSERT_GT(server.port, 0);
    Write("echo.win", ClientGame(server.port, "/", SendText("one") + SendText("two") + SendText("three")));
    const ProgramRun echo = Run({"-game", "echo.win"});
    Write("frag.win", ClientGame(server.port, "/fragments", ""));
    const ProgramRun fragments = Run({"-game", "frag.win"});
    const std::string& said = server.Finish(true);
    EXPECT_EQ(0, echo.exitCode) << echo.err;
    EXPECT_NE(std::string::npos, echo.out.find("WebSocket connection established")) << echo.out;
    EXPECT_NE(std::string::npos, echo.out.find("connect 0\n")) << echo.out;
    // The next event of type 3 follows the first message's line directly, so the echoes come as
    // separate data events and are not joined into one.
    EXPECT_NE(std::string::npos, echo.out.find("msg one 2\nevent 3")) << echo.out;
    const size_t one = said.find("got text:one"), two = said.find("got text:two"), three = said.find("got text:three");
    // A text that was not found gives npos, the largest size_t, which would satisfy the comparison
    // with `three` below. Requiring `three` first means that a missing "one" or "two" then fails
    // by its order.
    ASSERT_NE(std::string::npos, three) << said;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(echo.out.find("msg one 2"), echo.out.find("msg two 2"));
    EXPECT_LT(echo.out.find("msg two 2"), echo.out.find("msg three 2"));
    EXPECT_EQ(1u, Count(fragments.out, "msg abcdef 2\n")) << fragments.out;
}

TEST_F(WebSocketGames, ClientReportsRefusedUpgradesAndClosedLinks)
{
    PythonPeer server("serve --seconds 120", "wspeer.py");
    ASSERT_GT(server.port, 0);
    Write("missing.win", ClientGame(server.port, "/missing", ""));
    const ProgramRun missing = Run({"-game", "missing.win"});
    // The server closes after the first message; a send two seconds later is refused.
    const std::string later = SetVar("n", Add(Var("n"), N(1))) + When("n", 120, SendText("again"));
    Write("close.win", ClientGame(server.port, "/close", SendText("first"), later));
    const ProgramRun closed = Run({"-game", "close.win"});
    server.Finish(true);
    EXPECT_NE(std::string::npos, missing.out.find("Bad HTTP response code from server (404)")) << missing.out;
    // The body of the refusing answer is printed line by line, each with its own prefix, and the
    // connect call itself gives -1.
    EXPECT_NE(std::string::npos, missing.out.find("): first line\n")) << missing.out;
    EXPECT_NE(std::string::npos, missing.out.find("): second line\n")) << missing.out;
    EXPECT_NE(std::string::npos, missing.out.find("connect -1\n")) << missing.out;
    EXPECT_NE(std::string::npos, closed.out.find("Lost connection to 127.0.0.1")) << closed.out;
    EXPECT_NE(std::string::npos, closed.out.find("Attempted to send packet on closed WebSocket\n")) << closed.out;
}

TEST_F(WebSocketGames, AsyncClientHandshakesInsideBinaryFramesWithNode)
{
    PythonPeer server("serve", "wsnode.js");
    ASSERT_GT(server.port, 0);
    const std::string url = "ws://127.0.0.1:" + Port(server.port) + "/greet";
    // An async connect returns before the handshake is done, so nothing is sent here. The game
    // waits for the event of type 4 and sends its packet from there.
    const std::string create = SetVar("s", Call("network_create_socket", {N(6)})) +
                               Say("connect", {Call("network_connect_async", {Var("s"), S(url), N(0)})});
    // The event of type 4 triggers "hello", 6 bytes with its closing zero, and the first data
    // event, which should be the echo of it, ends the game.
    const std::string onEvent =
        SayType() + If(Key("type"), N(4),
                       Buffer("hello") + Do(Call("network_send_packet", {Var("s"), Var("b"), N(6)}))) +
        If(Key("type"), N(3), Ends());
    const ProgramRun run = Play(NetGame(create, onEvent, 300));
    const std::string& said = server.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The node side confirms the two steps in turn: the client answered its greeting correctly,
    // and the packet then arrived with its header removed as "hello".
    EXPECT_NE(std::string::npos, said.find("answer ok\n")) << said;
    EXPECT_NE(std::string::npos, said.find("packet hello\n")) << said;
    EXPECT_NE(std::string::npos, run.out.find("event 4 ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("msg echo:hello 1\n")) << run.out;
}

}  // namespace
}  // namespace web_socket_games_test
}  // namespace program_test
