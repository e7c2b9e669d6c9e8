// The data file's texture chunks: TPAG (page entries, read in place and
// registered as live) and TXTR (texture pages into the texture table).
#pragma once

#include <cstdint>
#include <vector>

struct WadChunk;

bool TXTR_Load(const WadChunk& chunk);
// The texture id of each data-file page of the last TXTR chunk.
const std::vector<int32_t>& TXTR_PageIds();
// Makes the chunk loop hand TPAG and TXTR to the loaders here.
void Textures_Install();
