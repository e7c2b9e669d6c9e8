/*
 * Prepares input blocks and a player's queue of them, giving the queue's blocks and its prediction
 * the same size.
 */
#include "rollback/GameInput.h"

#include "rollback/RollbackLog.h"

#include <cstring>

void GameInput::Init(const uint8_t* given, int32_t new_size)
{
    GGPO_Assert(new_size);
    GGPO_Assert(new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    frame = -1;
    secondFrame = -1;
    size = new_size;
    // Clears the whole array first, so bytes beyond new_size stay zero when a block is reused.
    Erase();
    if (given) std::memcpy(bits, given, static_cast<size_t>(new_size));
}

void GameInput::Erase() { std::memset(bits, 0, sizeof bits); }

void InputQueue::Init(int32_t id, int32_t inputSize)
{
    playerId = id;
    firstFrame = true;
    for (int32_t& m : markers) m = -1;
    counter = 0;
    for (GameInput& input : inputs) input.Init(nullptr, inputSize);
    prediction.Init(nullptr, inputSize);
}
