// Tilemaps and single tiles on screen: how a tile set's tiles map onto its
// texture, the tilemap drawer (straight into the vertex batch, culled to the
// view's cells, or part by part for trimmed or loading pages) and the single
// tile drawer. Main thread only.
#pragma once

#include <cstdint>

struct CBackground;
struct CLayer;
struct CLayerTilemapElement;
struct DrawBounds;
struct TexturePage;

// How a tile set draws: with texture coordinates written straight into
// quads (uv), or part by part through the texture drawers, the source
// scaled by (sx, sy). No page: nothing draws.
struct TileMapping {
    TexturePage* page = nullptr;
    bool uv = false;
    float x0 = 0, y0 = 0;            // the first tile's top-left texture coordinate
    float tileU = 0, tileV = 0;      // a tile's size in texture coordinates
    float columnStride = 0, rowStride = 0;
    float sx = 1, sy = 1;
};
TileMapping Tileset_GetTexMapping(const CBackground& set);

// A room's tilemap (layer given: at the layer offset plus the element's
// position, at the current draw depth) or draw_tilemap's (at x, y, z).
void Tilemap_Draw(const DrawBounds& view, const CLayer* layer, const CLayerTilemapElement* element, float x, float y,
                  float z);
// One tile word of a set at (x, y, z) in the draw colour and alpha.
void Tile_Draw(const CBackground* set, uint32_t word, int32_t frame, float x, float y, float z);

// Fills the background drawers' hooks.
void TilemapDraw_Install();
