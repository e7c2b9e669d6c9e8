// CPU decoders of 4 x 4 compressed pixel blocks (format 5, BC3, and
// format 16, BC7) into 32-bit RGBA, for devices whose driver lacks the
// compressed format. A block is always 16 bytes and every bit field inside
// it is at a fixed place, so decoding reads nothing outside the block.
#pragma once

#include <cstdint>

constexpr int32_t kBlockBytes = 16;

// One block to 16 pixels, four bytes R, G, B, A each, rows from the top.
void BlockDecode_BC3(const uint8_t block[kBlockBytes], uint8_t out[64]);
void BlockDecode_BC7(const uint8_t block[kBlockBytes], uint8_t out[64]);

// True for the formats decoded here.
bool BlockDecode_Handles(int32_t format);
// A level of width x height pixels, whose blocks (Graphics::LevelBytes of
// them) start at `blocks`, into width x height x 4 bytes at `out`.
// False for a format not decoded here.
bool BlockDecode_Level(int32_t format, const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out);
