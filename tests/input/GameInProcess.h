// A builder game run by the real program inside the test process, frame by
// frame: after each frame the test's `between` runs (pushing SDL events,
// moving joysticks, changing instances), and the next frame's input step
// latches what it did. Events call t_seen, which notes "ID/KIND/NUMBER" of
// the event; each frame ends its notes with "@FRAME".
#pragma once

#include "support/CaptureFd.h"

#include "app/Subsystems.h"
#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "builder/GameBuilder.h"
#include "draw/DrawBuiltins.h"
#include "ds/DSCore.h"
#include "gfx/Graphics.h"
#include "gfx/VideoPlayer.h"
#include "input/InputBuiltins.h"
#include "layers/Layer.h"
#include "layers/View.h"
#include "platform/Window.h"
#include "particles/Particles.h"
#include "sequences/Sequence.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/Stdlib.h"
#include "vm/FunctionTable.h"
#include "world/AsyncDispatch.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

namespace input_test {

inline std::string g_seen;
inline std::string g_output;  // what the program printed, for failure messages
inline int g_frame = 0;
inline int g_lastFrame = 0;
inline std::function<void(int frame)> g_between;
// Runs once the program's hooks are installed, before the game starts: a
// test's own hook in the place of the program's.
inline std::function<void()> g_adjust;
inline void (*g_iterate)() = nullptr;

inline void Seen(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    g_seen += std::to_string(self ? self->m_id : -1) + "/" + std::to_string(g_EventState.kind) + "/" +
              std::to_string(g_EventState.number) + "|";
}
inline void RegisterSeen() { Function_Add("t_seen", Seen, 0); }

inline void Iterate()
{
    g_iterate();
    ++g_frame;
    g_seen += "@" + std::to_string(g_frame) + "|";
    if (g_between) g_between(g_frame);
    if (g_frame >= g_lastFrame) g_Program.running = false;
}

// Every subsystem, as the program installs them: again before each game,
// since the tests between games replace or empty hook records of their own.
inline void Install()
{
    Subsystems_InstallAll();
    Builtins_AddRegistrar(BUILTINS_MISC, RegisterSeen);
}

// The event code every listed event runs.
inline const char* kNoteEvent = "code note\ncall.i t_seen {argc=0}\npopz.v\nend\n";

// Events KIND NUMBER of the last object, each noting itself.
inline std::string Events(int kind, std::initializer_list<int> numbers)
{
    std::string text;
    for (int n : numbers) text += "event " + std::to_string(kind) + " " + std::to_string(n) + " note\n";
    return text;
}

// Builds the game (with the files it writes beside it) and runs it for
// `frames` frames with the extra arguments; gives the notes.
inline std::string RunGame(const GameDescription& game, int frames, std::function<void(int)> between,
                           const std::string& arguments = "")
{
    Install();
    if (g_adjust) g_adjust();
    BuiltGame built;
    std::string error;
    if (!Game_Build(game, &built, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    char folder[] = "/tmp/ravlin-input-XXXXXX";
    const std::filesystem::path dir = mkdtemp(folder);
    built.files["t.win"] = built.bytes;
    for (const auto& [name, bytes] : built.files) {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    g_seen.clear();
    g_frame = 0;
    g_lastFrame = frames;
    g_between = std::move(between);
    Program_ResetStaticState();
    // The game's save area (and the overlay's layout file in it) stays in
    // the folder: tests running side by side share no files.
    setenv("XDG_DATA_HOME", (dir / "save").c_str(), 1);
    g_iterate = std::exchange(Program_Steps().mainLoopIterate, Iterate);
    {
        CaptureFd out;  // the program's start-up talk
        Program_Main("ravlin -game " + (dir / "t.win").string() + (arguments.empty() ? "" : " " + arguments));
        g_output = out.Finish();
    }
    Program_Steps().mainLoopIterate = g_iterate;
    Program_ResetStaticState();
    g_between = nullptr;
    std::filesystem::remove_all(dir);
    return g_seen;
}

// The same for a description's text (holding kNoteEvent where events note).
inline std::string RunGame(const std::string& description, int frames, std::function<void(int)> between,
                           const std::string& arguments = "")
{
    GameDescription game;
    std::string error;
    if (!Game_ParseDescription(description, &game, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    return RunGame(game, frames, std::move(between), arguments);
}

}  // namespace input_test
