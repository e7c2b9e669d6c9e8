// A tilemap element's cells as the built-ins change them: allocated with
// the size checked in 64 bits, unpacked out of the data file image on
// first touch, resized keeping the top-left block. For src/layers only.
#pragma once

#include <cstdint>

struct CLayerTilemapElement;

// The most cells one tilemap may have (64 MiB of cell words): a 4096 x 4096
// map. Larger ones are refused with an error the script can catch.
constexpr int64_t kTilemapMaxCells = int64_t(1) << 24;

// Zero-filled width × height words; none for a product of 0. A negative
// size or more than kTilemapMaxCells cells raises, and so does a failed
// allocation (the memory message); both give false.
bool TilemapCells_Allocate(int32_t width, int32_t height, uint32_t** cells);
// Cells still packed in the data file image become the tilemap's own.
void TilemapCells_Own(CLayerTilemapElement* map);
// Sizes below 2 become 1; the shared top-left block is kept.
void TilemapCells_Resize(CLayerTilemapElement* map, int32_t width, int32_t height);

