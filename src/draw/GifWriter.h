// Animated GIFs recorded from surfaces: gif_open, gif_add_surface,
// gif_save and gif_save_buffer. Frames get a fixed 8-8-4 palette or one
// learned per frame; giflib writes the stream into a buffer of the buffer
// table. Main thread only.
#pragma once

#include <cstdint>

// The fixed palette's entry for a colour.
int32_t Gif_FixedIndex(int32_t red, int32_t green, int32_t blue);

// A new GIF of the size; background is a colour 0xBBGGRR or -1 for none.
// The GIF's id, or -1 when giflib's structures cannot be made.
int32_t Gif_Open(int32_t width, int32_t height, int64_t background);
// Appends a frame from RGBA pixels of a width x height surface, taken from
// (x, y) on. False for an id without an open GIF.
bool Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t width, int32_t height, int32_t delay, int32_t x,
                  int32_t y, bool learned);
// Writes the GIF into its buffer and closes it: the buffer's id, or -1.
int32_t Gif_SaveBuffer(int32_t id);
// Closes every GIF without writing (game end).
void Gif_FreeAll();

// The four built-ins into the function table.
void Gif_RegisterFunctions();
// Registers the built-ins (miscellaneous category) and the game end's clean-up.
void Gif_Install();
