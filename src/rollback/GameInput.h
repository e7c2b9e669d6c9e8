// One frame's input block and a player's queue of them. The sessions keep
// one block per player and use only its bits.
#pragma once

#include <cstdint>

constexpr int32_t GAMEINPUT_MAX_BYTES = 30;
constexpr int32_t GAMEINPUT_MAX_PLAYERS = 1;

struct GameInput {
    int32_t frame = -1;
    int32_t secondFrame = -1;  // reset with frame, read by nothing
    int32_t size = 0;          // bytes in use
    uint8_t bits[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};

    // Frames unset, the bits zeroed, then new_size bytes copied when given.
    // A size of 0 or above the block is an assertion.
    void Init(const uint8_t* given, int32_t new_size);
    // Zeroes the bits.
    void Erase();
};

struct InputQueue {
    static constexpr int32_t kLength = 128;

    int32_t playerId = 0;
    bool firstFrame = true;
    int32_t markers[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t counter = 0;
    GameInput inputs[kLength];
    GameInput prediction;

    void Init(int32_t id, int32_t inputSize);
};
