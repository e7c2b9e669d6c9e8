// The shared start-up block: 136 bytes that a running program hands to the
// program it starts when a game switches games, so that the new window
// opens where the old one was. The window layer gives the fields their
// meaning; this file fixes their places and defaults.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SharedRavlinBlock {
    int32_t windowWidth = 640;
    int32_t windowHeight = 480;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    int32_t clientLeft = 0;
    int32_t clientTop = 0;
    int32_t windowValue24 = -1;
    int32_t windowValue28 = -1;
    uint32_t windowStyle = 0;
    uint32_t windowValue36 = 0;
    int32_t windowValue40 = 0;
    int32_t windowValue44 = 0;
    int32_t minWidth = -1;
    int32_t maxWidth = -1;
    int32_t minHeight = -1;
    int32_t maxHeight = -1;
    uint8_t displayFlag = 1;
    uint8_t fullscreen = 0;
    uint8_t windowFlag = 0;
    uint8_t borderlessFullscreen = 0;
    uint8_t padding68[4] = {};
    uint64_t windowValue72 = 0;
    uint32_t startedThreadId = 0;
    uint8_t presentFlag = 0;
    uint8_t padding85[3] = {};
    int32_t handOverCounter = 0;
    uint8_t placement[44] = {44};  // the placement record, its length first
};
#pragma pack(pop)
static_assert(sizeof(SharedRavlinBlock) == 136);

constexpr const char kSharedBlockVariable[] = "VANTORIX_RAVLIN_BLOCK_HANDLE";

// Maps the inherited block named by the environment variable (and clears
// the variable), or creates a new one with the defaults. An inherited block
// that cannot be mapped ends the process with exit code 1; a block that
// cannot be created leaves a process-local copy (game switching is then
// unavailable).
void SharedBlock_Init();
SharedRavlinBlock* SharedBlock_Get();
// The descriptor a started program inherits, or -1.
int SharedBlock_Handle();
// True when the block came from the program that started this one.
bool SharedBlock_Inherited();
