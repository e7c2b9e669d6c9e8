// Tilemap cells: allocation, unpacking and resizing.
#include "layers/TilemapCells.h"

#include "core/Error.h"
#include "layers/Layer.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int64_t CellCount(const CLayerTilemapElement* map)
{
    return static_cast<int64_t>(map->width) * static_cast<int64_t>(map->height);
}

}  // namespace

bool TilemapCells_Allocate(int32_t width, int32_t height, uint32_t** cells)
{
    *cells = nullptr;
    // Both factors are widened first: 65536 x 65536 does not fit 32 bits and could slip under the
    // limit below.
    const int64_t count = static_cast<int64_t>(width) * static_cast<int64_t>(height);
    // A zero side succeeds with null cells, so callers go by the return value, not the pointer.
    if (count == 0) return true;
    // Each side is tested by itself, since -4 x -4 gives a count of 16.
    if (width < 0 || height < 0) {
        Error_Raise("Invalid tilemap size %d x %d\n", width, height);
        return false;
    }
    if (count > kTilemapMaxCells) {
        Error_Raise("Tilemap of %d x %d cells is larger than the limit of %lld cells\n", width, height,
                    static_cast<long long>(kTilemapMaxCells));
        return false;
    }
    *cells = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (*cells) return true;
    Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                static_cast<unsigned long long>(count) * sizeof(uint32_t));
    return false;
}

void TilemapCells_Own(CLayerTilemapElement* map)
{
    if (!map->cells || !Layer_InImage(map->cells)) return;
    uint32_t* own = nullptr;
    if (!TilemapCells_Allocate(map->width, map->height, &own)) return;
    if (own)
        Tilemap_UnpackCells(reinterpret_cast<const uint8_t*>(map->cells), g_WadFile.end, own,
                            static_cast<int32_t>(CellCount(map)));
    // Null for a map with a zero side. The packed bytes stay in the image and are not freed.
    map->cells = own;
}

void TilemapCells_Resize(CLayerTilemapElement* map, int32_t width, int32_t height)
{
    if (width == map->width && height == map->height) return;
    width = std::max(width, 1);
    height = std::max(height, 1);
    uint32_t* cells = nullptr;
    // Allocated before the map is touched, so a refused size leaves it as it was.
    if (!TilemapCells_Allocate(width, height, &cells)) return;
    TilemapCells_Own(map);
    // Still in the image means Own could not allocate; such cells must be neither copied as words
    // nor freed.
    if (Layer_InImage(map->cells)) {
        std::free(cells);
        return;
    }
    if (map->cells) {
        const int32_t rows = std::min(height, map->height);
        const int32_t columns = std::min(width, map->width);
        // The strides differ: 4 x 3 made 2 x 5 copies 2 words for each of 3 rows, from offsets 0,
        // 4, 8 to 0, 2, 4.
        for (int64_t row = 0; row < rows; ++row)
            std::memcpy(cells + row * width, map->cells + row * map->width, columns * sizeof(uint32_t));
    }
    std::free(map->cells);
    map->cells = cells;
    map->width = width;
    map->height = height;
}
