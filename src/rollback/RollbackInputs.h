// Rollback inputs: the game's input definition (labels over input
// constants), the bit block each player's inputs are packed into, the
// local encoder, the decoder behind rollback_get_input, mock inputs of the
// sync test and the per-player buffers. Main thread.
#pragma once

#include "rollback/RollbackGame.h"

#include <cstdint>

struct RValue;

// The bytes a session keeps per player and frame.
constexpr int32_t kRollbackInputMaxBits = 240;

// Bits an input constant takes in a block.
int32_t Rollback_InputBitWidth(int32_t constant);

// Parses a definition struct into the game's definition; a refused one
// raises and leaves the previous definition in place.
void Rollback_ParseInputDefinition(CScriptObject* definition);
void Rollback_ParseMockInput(int32_t player, CScriptObject* definition);
void Rollback_DefaultInputDefinition();

void Rollback_AllocInputBuffers(int32_t players);
void Rollback_FreeInputBuffers();

// The local player's block, encoded from the devices.
const uint8_t* Rollback_EncodeLocalInput(int32_t* size);
// Encodes the values given per entry (what the sources read) into block.
void Rollback_EncodeValues(const std::vector<RollbackInputDef>& definition, const int64_t* values, uint8_t* block,
                           int32_t size);
// The struct of a player's inputs into out (raises for an id out of range).
void Rollback_GetInput(int32_t player, bool syncTest, RValue* out);
// The struct for explicit blocks (the decoder's body).
CScriptObject* Rollback_DecodeBlocks(const std::vector<RollbackInputDef>& definition, const uint8_t* current,
                                     const uint8_t* previous, int32_t size);
