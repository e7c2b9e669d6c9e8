// Tile sets, their animation tables and random cells through the tilemap
// and single-tile drawers: neither may read outside the cells, the table or
// the game image, whatever the tile size, columns, borders, frames per tile,
// page entry, map size, frame and view. Seeds: fuzz/corpus/tilemap
// (TilemapDrawFuzz_Seeds in tools/builder/TilemapDrawFuzz.cpp); the layer
// tests run them with every one-word damage of their map words and BGND
// chunk in CI.
#include "builder/TilemapDrawFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TilemapDrawFuzz_Run(data, size);
    return 0;
}
