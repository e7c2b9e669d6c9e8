// The chunks that describe the game as a whole: the header (GEN8, read by
// the pre-pass and again by the chunk loop), the options (OPTN) and the
// language tables (LANG), with the settings they give the run.
// Main thread only.
#pragma once

#include "startup/WadFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Window flags of the header.
enum : uint32_t {
    WINDOW_FLAG_FULLSCREEN = 0x1,
    WINDOW_FLAG_KEEP_ASPECT = 0x10,
    WINDOW_FLAG_ARROW_CURSOR = 0x20,
    WINDOW_FLAG_RESIZABLE = 0x40,
    WINDOW_FLAG_RESTRICTED = 0x1000,
    WINDOW_FLAG_ROAMING_SAVES = 0x2000,
    WINDOW_FLAG_BORDERLESS = 0x4000,
    WINDOW_FLAG_EXTENSION_QUERY = 0x10000,
};

// What the header gives the run.
struct GameHeader {
    bool debuggerDisabled = false;
    uint8_t version = 0;
    bool newerLayout = false;  // version 15 or more: newer code, VARI and FUNC layouts
    std::string configName = "Default";
    std::string projectName;
    std::string displayName = "Made with Vantorix";
    uint32_t gameId = 0;
    uint32_t lastInstanceId = 0;
    uint32_t secondIdCounter = 0;
    uint32_t reserved[4] = {};
    uint32_t windowWidth = 800;
    uint32_t windowHeight = 480;
    uint32_t windowFlags = 0x2;
    uint32_t surfaceWidth = 800;   // initial application-surface size
    uint32_t surfaceHeight = 480;
    uint64_t optionFlags = ~0ull;  // game option flags (all set below version 12)
    uint32_t debuggerPort = 6502;
    bool restricted = false;       // window flag 0x1000
    bool extensionQueryFlag = false;
    uint8_t copied76[16] = {};
    uint8_t copied92[8] = {};
    std::vector<int32_t> roomOrder;
    double gameSpeed = 30.0;
};

// Option flag bits of OPTN.
enum : int {
    OPTION_SHOW_CURSOR = 4,
    OPTION_ALT_ENTER_FULLSCREEN = 9,
    OPTION_SKIP_INACTIVE = 15,
    OPTION_ALL_ERRORS_FATAL = 21,
    OPTION_ROUND_BBOXES = 27,
    OPTION_NO_SANDBOX = 28,
    OPTION_ARRAY_COPY_ON_WRITE = 29,
    OPTION_JSON_ALLOW_TRAILING = 30,
    OPTION_NUMBER_ALLOW_TRAILING = 31,
    OPTION_CALL_FLAG = 32,
    OPTION_AUDIO_ERRORS_LOGGED = 33,
    OPTION_INSTANCE_CHANGE_ALLOWED = 34,
};

// Settings of OPTN that belong to parts above the loader; the ones of the
// core and the VM (fatal errors, copy on write, number parsing, the other
// of method calls) are set where they live.
struct GameOptions {
    bool showCursor = true;
    bool altEnterFullscreen = true;
    bool skipInactive = false;
    bool roundBoundingBoxes = false;
    bool noSandbox = false;
    bool jsonAllowTrailing = false;
    // Audio errors are only logged unless the game's options ask for them
    // to raise: a game without options keeps the audio layer's own default.
    bool audioErrorsLogged = true;
    bool instanceChangeAllowed = true;
    uint32_t windowColour = 0;
    int32_t sleepMargin = 10;
    bool hasDrawColour = false;
    uint32_t drawColour = 0;
    int32_t version[4] = {};  // major, minor, build, revision
    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
};

struct GameLanguage {
    const char* name;
    const char* region;
    std::vector<const char*> strings;
};
struct GameLanguages {
    std::vector<const char*> keys;
    std::vector<GameLanguage> languages;
};

extern GameHeader g_GameHeader;
extern GameOptions g_GameOptions;
extern GameLanguages g_GameLanguages;

// Switches from the command line that the header reading obeys.
struct HeaderSwitches {
    bool inAWindow = false;  // -inawindow: never start full screen
};
extern HeaderSwitches g_HeaderSwitches;

// The pre-pass reading of a header chunk (GEN8, GENL or GEN7). False (with a
// failure) when the chunk is too short for its version or a name is damaged.
bool Header_ReadPrePass(const WadChunk& chunk);
// The chunk loop's reading. False on damage.
bool GEN8_Load(const WadChunk& chunk);
// False for a layout version other than 2 (nothing set) and on damage
// (Wad_Fail says which).
bool OPTN_Load(const WadChunk& chunk);
bool LANG_Load(const WadChunk& chunk);

// Puts back every value that OPTN may set (before a chunk loop).
void Options_Reset();
// Forgets the header and the language tables (a new image).
void Header_Reset();
