// Controller mapping strings ("GUID,name,key:value,...,platform:Linux,"):
// which raw button, axis or hat of a plain joystick plays which role of a
// standard pad. The mapping list holds the built-in database, the file
// beside the game, the environment's string and what scripts add, newest
// first; a device's GUID finds its mapping there. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum GamepadEntryKind : int32_t { MAP_NONE = 0, MAP_AXIS = 1, MAP_BUTTON = 2, MAP_HAT = 3 };
enum : int32_t { MAP_HALF_POSITIVE = 1, MAP_HALF_NEGATIVE = 2, MAP_INVERTED = 4 };

// Targets: a b x y, shoulders, triggers, guide, start, stick presses,
// d-pad, the sticks (each whole, + and - half), back, misc, paddles,
// touchpad.
enum : int32_t {
    MAP_TARGET_LEFTX = 16,
    MAP_TARGET_LEFTY = 19,
    MAP_TARGET_RIGHTX = 22,
    MAP_TARGET_RIGHTY = 25,
    MAP_TARGET_BACK = 28,
    MAP_TARGET_COUNT = 40,
};

enum GamepadPlatform : int32_t { MAP_WINDOWS = 0, MAP_MAC = 1, MAP_ANDROID = 4, MAP_LINUX = 6 };

struct GamepadMappingEntry {
    int32_t kind = MAP_NONE;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;
};

struct GamepadMapping {
    std::string guid;
    std::string name;
    int32_t platform = MAP_WINDOWS;
    bool listed = false;
    GamepadMappingEntry entries[MAP_TARGET_COUNT];

    std::string ToString() const;
    // Marks (1) the raw axes or buttons any entry reads, of `count`.
    void MarkMappedAxes(uint8_t* flags, int32_t count) const;
    void MarkMappedButtons(uint8_t* flags, int32_t count) const;
};

// The record of one string; null when it has no two commas.
std::unique_ptr<GamepadMapping> GamepadMapping_Parse(const char* text);
// Adds one string to the list; false (with the line printed) when it is rejected.
bool GamepadMapping_AddString(const char* text, bool mainChannel);
// Adds every line of a file's text (CR/LF breaks, "#" comments); the count added.
int32_t GamepadMapping_AddLines(const char* text, size_t length);
// Adds the compiled-in database; the count added.
int32_t GamepadMapping_LoadBuiltin();
// The newest listed Linux mapping of the GUID (ignoring case), or null.
const GamepadMapping* GamepadMapping_Find(const char* guid);
// Every listed mapping's text, newest first, each with a line feed.
std::string GamepadMapping_ListText();
// Forgets every listed mapping.
void GamepadMapping_Clear();

// The standard value of `target` from raw values: -1..1 for a whole
// stick, 0..1 otherwise, 0 when nothing of it is mapped.
float GamepadMapping_Value(const GamepadMapping& m, int32_t target, const float* axes, int32_t axisCount,
                           const float* buttons, int32_t buttonCount, const int32_t* hats, int32_t hatCount);

// The compiled-in database: null-terminated.
extern const char* const kGamepadMappingDatabase[];
