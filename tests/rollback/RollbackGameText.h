// Rollback test games run by the real ravlin program: a controller object
// (unmanaged, persistent) whose Create sets the game up and whose events 77
// and 78 print the event id and parameter, a managed player object that
// prints its player variables in Create, and a room with an "Instances"
// layer.
#pragma once

#include "program/ScriptText.h"
#include "support/TextCount.h"

#include <string>
#include <vector>

namespace program_test {

inline std::string Builtin(const std::string& name) { return "push.v $" + name + "$ {builtin}\n"; }
inline std::string Json(const std::string& value) { return Call("json_stringify", {value}); }
inline std::string EndGame() { return Do(Call("game_end")); }

struct RollbackGameText {
    std::string create;          // the controller's Create
    std::string step;            // the controller's Step (after its frame count "f")
    std::string playerCreate;    // after the player's own line
    std::string playerStep;      // the player's Step
    std::string code;            // further code entries
    std::string objects;         // further objects (index 2 on)
    std::string roomExtra;       // further instances of room 0
    std::string layerExtra;      // their ids on the layer, each after a comma
    std::string rooms;           // further rooms
    int frames = 20;             // controller steps before the game ends
    bool playerManaged = true;
    bool instancesLayer = true;
};

inline std::string RollbackGameDescription(const RollbackGameText& g)
{
    const std::string onEvent = Say("event", {Builtin("rollback_event_id"), Json(Builtin("rollback_event_param"))});
    const std::string playerLine =
        Say("player", {Var("player_id"), Var("player_local"), Var("player_name"), Var("player_type")});
    std::string text = "project Rollback\nspeed 1000\n";
    text += "code cc\n" + SetVar("f", N(0)) + g.create + "end\n";
    text += "code cs\n" + SetVar("f", Add(Var("f"), N(1))) + g.step + If(Var("f"), N(g.frames), EndGame(), "ge") +
            "end\n";
    text += "code c77\n" + onEvent + "end\n";
    text += "code c78\n" + onEvent + "end\n";
    text += "code pc\n" + playerLine + g.playerCreate + "end\n";
    text += "code ps\n" + g.playerStep + "end\n";
    text += g.code;
    text += "object ctl persistent=1\nevent 0 0 cc\nevent 3 0 cs\nevent 7 77 c77\nevent 7 78 c78\n";
    text += std::string("object player") + (g.playerManaged ? " managed=1" : "") + "\nevent 0 0 pc\nevent 3 0 ps\n";
    text += g.objects;
    text += "room r0 width=320 height=240\ninstance 0 100001\n" + g.roomExtra;
    text += std::string("layer ") + (g.instancesLayer ? "Instances" : "Other") + " 1 type=2 instances=100001" +
            g.layerExtra + "\n";
    text += g.rooms;
    text += g.rooms.empty() ? "room-order 0\n" : "room-order 0 1\n";
    return text;
}

class RollbackGames : public ProgramTest {
protected:
    ProgramRun Play(const RollbackGameText& game, const std::vector<std::string>& extra = {})
    {
        Write("rollback.win", RollbackGameDescription(game));
        std::vector<std::string> args = {"-game", "rollback.win"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
};

}  // namespace program_test
