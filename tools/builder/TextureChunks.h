// The builder's texture chunks: TPAG (page entries) and TXTR (pages with
// their image data after the records).
#pragma once

#include "builder/GameBuilder.h"

// Appends TPAG and TXTR (when the game has entries or pages) and records
// their offsets in the result.
void TextureChunks_Write(const GameDescription& game, std::vector<uint8_t>* out, BuiltGame* result);

// A "RAW " image: kind 1 holds 16-bit pixels, any other kind 32-bit.
std::vector<uint8_t> TextureChunks_Raw(int32_t width, int32_t height, uint32_t kind, const std::vector<uint8_t>& pixels);
