// The hostile-peer storm (tests/support/peerstorm.py) against servers of
// the real ravlin program: a seeded mix of misbehaving peers from many
// loopback addresses beside one client that plays by the rules, with the
// rules checked after every frame. CI runs a short seeded pass; a long one
// is the same test with RAVLIN_STORM_SECONDS (and RAVLIN_STORM_SEED, or
// RAVLIN_STORM_PROGRAM for another build of the program) set.
#include "net/NetGame.h"

#include <cstdlib>
#include <string>

namespace program_test {
namespace peer_storm_test {
namespace {

std::string Setting(const char* name) { return Call("real", {Call("environment_get_variable", {S(name)})}); }

// What the program's heap holds (the memory report's total).
std::string Held()
{
    return Call("variable_struct_get", {Call("debug_event", {S("DumpMemory"), N(1)}), S("totalUsed")});
}

// A send of `count` bytes of `buffer` to the event's socket, framed or raw
// as the server is.
std::string Answer(const std::string& buffer, const std::string& count)
{
    return If(Var("raw"), N(1), Do(Call("network_send_raw", {Key("id"), buffer, count}))) +
           If(Var("raw"), N(0), Do(Call("network_send_packet", {Key("id"), buffer, count})));
}

// The storm's server game, set up by the environment (STORM_KIND, STORM_RAW,
// STORM_PORT, STORM_PLACES). Its lines: "@S SERVER" once; "@F FRAME
// MICROSECONDS HELD" each frame; "@J FRAME SOCKET" and "@X FRAME SOCKET" as
// a client from 127.0.0.1 comes and goes, "@L FRAME BASE64" for its data
// (the first 4 KB).
// Every packet is answered: a packet starting with "B" with 1 MB, any other
// with its first 64 bytes at most.
std::string StormGame()
{
    const std::string create =
        SetVar("f", N(0)) + SetVar("kind", Setting("STORM_KIND")) + SetVar("raw", Setting("STORM_RAW")) +
        SetVar("big", Call("buffer_create", {N(1 << 20), N(0), N(1)})) +
        If(Var("raw"), N(1),
           SetVar("srv", Call("network_create_server_raw", {Var("kind"), Setting("STORM_PORT"), Setting("STORM_PLACES")}))) +
        If(Var("raw"), N(0),
           SetVar("srv", Call("network_create_server", {Var("kind"), Setting("STORM_PORT"), Setting("STORM_PLACES")}))) +
        Say("@S", {Var("srv")});
    const std::string local = If(Key("ip"), S("127.0.0.1"), SetVar("local", N(1)));
    const std::string data =
        If(Var("local"), N(1),
           Say("@L", {Var("f"), Call("buffer_base64_encode", {Key("buffer"), N(0), Call("min", {Key("size"), N(4096)})})})) +
        SetVar("first", N(0)) +
        If(Key("size"), N(0), SetVar("first", Call("buffer_peek", {Key("buffer"), N(0), N(1)})), "gt") +
        If(Var("first"), N(66), Answer(Var("big"), N(1 << 20))) +
        If(Var("first"), N(66), Answer(Key("buffer"), Call("min", {Key("size"), N(64)})), "ne");
    const std::string onEvent =
        SetVar("local", N(0)) + local + SetVar("ty", Key("type")) +
        If(Var("ty"), N(1), If(Var("local"), N(1), Say("@J", {Var("f"), Key("socket")}))) +
        If(Var("ty"), N(2), If(Var("local"), N(1), Say("@X", {Var("f"), Key("socket")}))) + If(Var("ty"), N(3), data);
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + Say("@F", {Var("f"), Call("get_timer"), Held()});
    return "project Storm\nspeed 60\ncode c\n" + create + "end\ncode a\n" + onEvent + "end\ncode s\n" + step +
           "end\nobject o\nevent 0 0 c\nevent 7 68 a\nevent 3 0 s\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

std::string Environment(const char* name, const std::string& otherwise)
{
    const char* value = getenv(name);
    return value && *value ? value : otherwise;
}

class PeerStorm : public NetworkGames {};

TEST_F(PeerStorm, KeepsEveryRuleAgainstASeededMixOfHostilePeers)
{
    Write("storm.win", StormGame());
    const std::string args = "--ravlin " + Environment("RAVLIN_STORM_PROGRAM", RAVLIN_EXE) + " --game " +
                             Path("storm.win") + " --seed " + Environment("RAVLIN_STORM_SEED", "1") + " --seconds " +
                             Environment("RAVLIN_STORM_SECONDS", "45");
    PythonPeer storm(args, "peerstorm.py");
    const std::string& said = storm.Finish();
    EXPECT_NE(std::string::npos, said.find("\nclean ")) << said;
}

}  // namespace
}  // namespace peer_storm_test
}  // namespace program_test
