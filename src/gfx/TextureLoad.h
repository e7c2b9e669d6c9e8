// The data file's texture chunks: TPAG (page entries, read in place and
// registered as live) and TXTR (texture pages into the texture table).
#pragma once

struct WadChunk;

bool TXTR_Load(const WadChunk& chunk);
// Makes the chunk loop hand TPAG and TXTR to the loaders here.
void Textures_Install();
