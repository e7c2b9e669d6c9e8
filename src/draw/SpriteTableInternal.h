// The sprite table's storage, for the loader beside it.
#pragma once

#include <cstdint>

class CSprite;

// Empties the table and makes `count` empty slots.
void SpriteTable_Resize(int32_t count);
// Puts a sprite into its slot with a copy of its name (the name map follows).
void SpriteTable_Store(int32_t index, CSprite* sprite, const char* name);
// A new empty slot at the end named `name`, or "__newsprite" and its index.
int32_t SpriteTable_Append(const char* name);
// Puts the sprite into a slot made by SpriteTable_Append (index, name and
// the name map follow).
void SpriteTable_Place(int32_t index, CSprite* sprite);
// Gives back the last slot (deleting its sprite); the count shrinks again.
void SpriteTable_GiveBack(int32_t index);
// Deletes the sprite, empties the slot and forgets its name.
void SpriteTable_Delete(int32_t index);
// Instances whose mask (or sprite) is this sprite get their boxes recomputed.
void Sprite_RefreshInstanceBBoxes(int32_t index);
