// Games with layer effects for the tests that run the real program: the
// filter shaders of tests/fixtures/effects, effect descriptions given as
// JSON, script effects whose methods count their calls into globals, and
// the assembly that prints, saves the screen and ends the game.
#pragma once

#include "program/RunProgram.h"

#include <string>
#include <utility>
#include <vector>

namespace effect_game {

inline std::string Fixture(const std::string& name)
{
    return program_test::ReadFile(std::string(RAVLIN_SOURCE_DIR) + "/tests/fixtures/effects/" + name);
}

// A shader block of the description: the shared vertex program and a pixel program.
inline std::string Shader(const std::string& name, const std::string& pixelFile)
{
    return "shader " + name + "\nvertex\n" + Fixture("filter.vert") + "pixel\n" + Fixture(pixelFile) + "end\n";
}

inline std::string Num(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
inline std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
inline std::string Global(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
inline std::string Store(const std::string& name) { return "pop.v.v $" + name + "$ {global}\n"; }
// A call of the built-in with the pushed arguments (given in argument order).
inline std::string CallWith(const std::string& name, std::vector<std::string> args, bool keep = false)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n" + (keep ? "" : "popz.v\n");
}
inline std::string Print(const std::string& value) { return CallWith("show_debug_message", {value}); }
inline std::string Increment(const std::string& global) { return Global(global) + Num(1) + "add.v.v\n" + Store(global); }

// A script effect "_<name>": its constructor sets a method for each of the
// engine's calls, each counting into the global "<name>_<method>".
// Scripts are numbered from `firstScript`.
inline std::string CountingEffect(const std::string& name, int32_t firstScript, std::vector<std::string>* globals)
{
    static const char* const kMethods[] = {"step", "room_start", "room_end", "layer_begin", "layer_end"};
    std::string scripts, constructor = "constructor _" + name + "\n";
    int32_t script = firstScript + 1;
    for (const char* m : kMethods) {
        const std::string counter = name + "_" + m;
        globals->push_back(counter);
        scripts += "script " + name + "_" + m + "_count\n" + Increment(counter) + "exit.i\nend\n";
        constructor += "push.i " + std::to_string(100000 + script++) + "\nconv.i.v\ncall.i @@This@@ {argc=0}\n"
                       "call.i method {argc=2}\npop.v.v $" + m + "$ {self}\n";
    }
    return constructor + "exit.i\nend\n" + scripts;
}

// The frame counter of a controller's step: at frame `last` the code given runs.
inline std::string AtFrame(int32_t last, const std::string& code)
{
    return Increment("frame") + Global("frame") + Num(last) + "set.v.v {eq}\nbf notyet\n" + code +
           "notyet: " + Num(0) + "popz.v\n";
}

inline std::string SaveAndEnd(const std::string& shot)
{
    return CallWith("screen_save", {Str(shot)}) + CallWith("game_end", {});
}

// Builds the description with these effect descriptions (name, JSON).
inline void WriteGame(const std::string& path, const std::string& description,
                      const std::vector<std::pair<std::string, std::string>>& effects = {})
{
    GameDescription game;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
    for (const auto& [name, json] : effects) game.effects.push_back({name, json});
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
}

}  // namespace effect_game
