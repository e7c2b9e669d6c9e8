// game_change: runs this program again on another game in another folder.
// The new process gets the window's state through the shared start-up
// block; this process shuts its engine down and ends once the new one has
// shown its first frame. Main thread, during a script call.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// What game_change needs of the subsystems above the world. Every entry
// may be unfilled: then that piece has nothing to do.
struct GameChangeHooks {
    // Writes the window's client size and position, its style and its
    // placement into the shared block.
    void (*saveWindow)() = nullptr;
    // Leaves exclusive full screen for a borderless window that covers its
    // monitor.
    void (*leaveFullscreen)() = nullptr;
    // The shutdown, in this order after the audio: the graphics device, the
    // buffers, then (after the collector's globals) the data structures.
    void (*releaseGraphics)() = nullptr;
    void (*freeBuffers)() = nullptr;
    void (*freeDataStructures)() = nullptr;
};
GameChangeHooks& World_GameChangeHooks();

// Starts the program in the current folder with `directory` appended (as it
// is: "/sub" names a subfolder) with `parameters` as its command line after
// the program's own name. Returns only when the launch failed, which is
// logged; otherwise the process ends with exit code 0 once the new one
// acknowledged, or 1 when the new one ended before that.
void GameChange_Launch(const char* directory, const char* parameters);

// game_change(working directory, launch parameters).
void F_GameChange(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
