// The sprite table grown and shrunk at run time: sprites added from files,
// "data:" URLs and downloads, replaced, duplicated and deleted. A failed
// add gives its freshly appended slot back. Main thread only.
#pragma once

#include <cstdint>

// A new empty sprite named `name` (or "__newsprite" and its index).
int32_t Sprite_AddNew(const char* name);
// Makes a filled 64 x 64 circle in the current draw colour the sprite's
// only frame (an avatar's placeholder); false for an empty slot.
bool Sprite_MakeCirclePlaceholder(int32_t index);
// The new index, or -1; a download returns at once and fills the sprite
// when it arrives (event 60).
int32_t Sprite_Add(const char* path, int32_t frames, bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin);
// True when loaded at once (a download answers false and loads later).
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool removeBack, bool smooth, int32_t xOrigin,
                    int32_t yOrigin);
bool Sprite_Delete(int32_t index);
int32_t Sprite_Duplicate(int32_t index);
// The background load of sprite_add_ext: the new index, or -1 (event 60 posted).
int32_t Sprite_AddExt(const char* path, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch);

// The built-ins that make, copy, change and save sprites.
void Draw_RegisterSpriteRuntimeFunctions();
// Lets the texture load manager finish background loads into sprites.
void Draw_InstallSpriteLoads();
// sprite_get_uvs, sprite_prefetch and the other texture built-ins over sprites and fonts.
void Draw_InstallTextureFunctions();
// texturegroup_add.
void Draw_InstallTextureGroupDefinitions();
