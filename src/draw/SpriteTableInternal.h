// The sprite table's storage, for the loader beside it.
#pragma once

#include <cstdint>

class CSprite;

// Empties the table and makes `count` empty slots.
void SpriteTable_Resize(int32_t count);
// Puts a sprite into its slot with a copy of its name (the name map follows).
void SpriteTable_Store(int32_t index, CSprite* sprite, const char* name);
