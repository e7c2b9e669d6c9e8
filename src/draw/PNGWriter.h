// The engine's one PNG encoder (8-bit RGBA, no extra chunks) and the
// write_png_file back end that saves into the game's save area.
#pragma once

#include <cstdint>
#include <vector>

// Encodes height rows of width RGBA pixels (top row first) into out. False
// when libpng fails; *failure then names the stage (a console line).
bool PNG_EncodeRGBA(const void* pixels, int32_t width, int32_t height, std::vector<uint8_t>* out,
                    const char** failure);

// Writes the PNG at the name resolved for writing (the save area, or what
// was granted); a refused name writes nothing. 1 on success, 0 on failure.
int32_t write_png_file(const char* name, const void* pixels, int32_t width, int32_t height);
