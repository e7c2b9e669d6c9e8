// The data file's texture chunks: TPAG (page entries, read in place and
// registered as live) and TXTR (texture pages into the texture table).
#pragma once

#include <cstdint>
#include <vector>

struct WadChunk;

bool TXTR_Load(const WadChunk& chunk);
// The texture id of each data-file page of the last TXTR chunk.
const std::vector<int32_t>& TXTR_PageIds();
// Says that page `index`'s image (width x height) is refused for its record's
// size, with the loader's error line.
void TXTR_ReportUnlikeRecord(int32_t index, int32_t width, int32_t height, int32_t recordWidth, int32_t recordHeight);
// Makes the chunk loop hand TPAG and TXTR to the loaders here.
void Textures_Install();
