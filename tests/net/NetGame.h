// Test games for the networking tests, run by the real ravlin program: a
// logger object whose Async Networking event prints each event's keys.
#pragma once

#include "program/ScriptText.h"
#include "support/PythonPeer.h"
#include "support/TextCount.h"

#include <string>
#include <vector>

namespace program_test {

// A TCP port nobody listens on (the probe's listener is gone again).
inline int FreePort()
{
    PythonPeer probe("free");
    return probe.port;
}

inline std::string Key(const char* key) { return Loaded(key); }
inline std::string Ends() { return Do(Call("game_end")); }

// A game: create code, an Async Networking event that prints each event's
// keys (and a data event's text), and an alarm that ends it after `frames`.
inline std::string NetGame(const std::string& create, const std::string& onEvent, int frames = 900,
                    const std::string& step = "")
{
    const std::string printEvent =
        Say("event", {Key("type"), Key("id"), Key("socket"), Key("size"), Key("ip"), Key("succeeded"), Key("port")}) +
        If(Key("type"), N(3), SetVar("t", Call("buffer_read", {Key("buffer"), N(11)})) + Say("data", {Var("t")}));
    return "project Test\nspeed 60\ncode c\n" + SetVar("t", S("")) + create + Do(Call("alarm_set", {N(0), N(frames)})) +
           "end\ncode a\n" + printEvent + onEvent + "end\ncode q\n" + Say("timeout") + Ends() + "end\ncode s\n" + step +
           "end\nobject o\nevent 0 0 c\nevent 7 68 a\nevent 2 0 q\nevent 3 0 s\nroom r0\ninstance 0 100001 x=0 "
           "y=0\nroom-order 0\n";
}

inline std::string Buffer(const std::string& text)
{
    return SetVar("b", Call("buffer_create", {N(64), N(0), N(1)})) + Do(Call("buffer_write", {Var("b"), N(11), S(text)}));
}

class NetworkGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& game, const std::vector<std::string>& extra = {})
    {
        Write("net.win", game);
        std::vector<std::string> args = {"-game", "net.win"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
};

}  // namespace program_test
