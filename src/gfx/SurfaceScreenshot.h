// Areas of surfaces read back to the CPU for the sprites made from them.
#pragma once

#include <cstdint>

// width x height RGBA pixels of the surface from (x, y) on, parts outside
// the surface transparent black; a block from the engine allocator, or null
// for a surface that does not exist, is not rgba8, a size that is not
// positive or a failed read.
uint8_t* GR_Surface_Screenshot_Part(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height);
