// The tilemap and tile built-ins: tilemap elements found, made and
// destroyed, their tile set, position, size, masks and cells read and
// written, room positions turned into cells, tilemaps and single tiles
// drawn, and the tile words built and taken apart.
#include "layers/LayerBuiltinsInternal.h"
#include "layers/TilemapCells.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "layers/LayerDraw.h"
#include "gfx/TextureTable.h"
#include "layers/TilemapDraw.h"
#include "layers/ViewFrame.h"
#include "startup/Tileset.h"
#include "vm/RefKind.h"
#include "world/Instance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace layer_builtins {
namespace {

// Gives scripts control of tilemaps: finding and creating them, reading and writing cells by
// column and row or by room position, resizing, masking and drawing. Handlers mostly start in
// FoundTilemap or FoundOnLayer, which preset the result and fetch the map; the position-based ones
// then turn a room position into a cell through CellAtPixel. Cells are touched only after
// TilemapCells_Own has been called on the map. A global mask is shared by all maps and joins each
// map's own mask when a tile index is checked. The tile word functions at the end need no map and
// work on bits alone.
struct Tilemaps {
    using T = CLayerTilemapElement;
    static T* Find(const RValue* args) { return ElementArgument<T>(args, LAYER_ELEMENT_TILEMAP); }
    static constexpr const char* kCount = "%s() - wrong number of arguments";
};

// The common frame: preset, count, tilemap of argument 0; the console line
// "<name>() - couldn't find specified tilemap" when given and missing.
CLayerTilemapElement* FoundTilemap(RValue& r, int32_t argc, const RValue* args, double preset, int32_t count,
                                   bool report, const char* countFormat = "%s() - wrong number of arguments")
{
    // The preset is stored before any check, so a caller that gets null can return at once with
    // its result already in place.
    SetReal(r, preset);
    if (!CountIs(argc, count, countFormat)) return nullptr;
    CLayerTilemapElement* map = Tilemaps::Find(args);
    // A wrong count has returned by now, so this line speaks only of a missing tilemap. Callers
    // pass false for report when they print their own message or stay silent.
    if (!map && report) g_OutputConsole.Output("%s() - couldn't find specified tilemap\n", QZG_CurrentName());
    return map;
}

void F_LayerTilemapGetId(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Failure is a tilemap reference holding -1, not a plain number, so the result has the same
    // type either way.
    SetRef(r, REFKIND_TILEMAP, -1);
    if (!CountIs(argc, 1)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Console("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The cast holds because the element was asked for by the tilemap kind.
    auto* map = static_cast<CLayerTilemapElement*>(LayerDefaultElement(layer, LAYER_ELEMENT_TILEMAP));
    if (!map) return;
    // The map goes through TilemapCells_Own before its id reaches the script, as it does before
    // the cell accesses in the other handlers.
    TilemapCells_Own(map);
    SetRef(r, REFKIND_TILEMAP, map->id);
}

void F_LayerTilemapExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Console("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    // The id is looked up on this layer alone, and an element of another kind with that id counts
    // as not existing.
    const CLayerElement* e = FirstWithId(layer, QZGI32(args, 1));
    SetReal(r, e && e->kind == LAYER_ELEMENT_TILEMAP ? 1 : 0);
}

void F_LayerTilemapCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetRef(r, REFKIND_TILEMAP, -1);
    if (!CountIs(argc, 6)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) {
        Error_Raise("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // Arguments and cells first: what raises must not strand a taken element.
    const int32_t tileSet = QZGI32(args, 3);
    const float x = QZGF(args, 1), y = QZGF(args, 2);
    const int32_t width = QZGI32(args, 4), height = QZGI32(args, 5);
    uint32_t* cells = nullptr;
    // When allocation fails, the reference -1 is already in place and no element has been taken
    // from the pool.
    if (!TilemapCells_Allocate(width, height, &cells)) return;
    CLayerTilemapElement* map = LayerPool_AllocTilemapElement();
    map->tileSet = tileSet;
    map->x = x;
    map->y = y;
    map->width = width;
    map->height = height;
    // The map takes over the cell block here. No argument is read between the allocation and this
    // line, so no conversion can raise while the block has no owner.
    map->cells = cells;
    SetRef(r, REFKIND_TILEMAP, AddNewElement(room, layer, map));
}

bool TileSetValid(int32_t index) { return Background_Get(index) != nullptr; }

// The tile index check: the index under both masks must be below the tile
// set's count; the word itself is stored unmasked.
bool IndexFits(const CLayerTilemapElement* map, uint32_t word)
{
    // The tile set must exist, because the lookup below is dereferenced untested: F_TilemapSet
    // asks TileSetValid first, and F_TilemapSetAtPixel relies on CellAtPixel having failed without
    // one. As an example, a map mask of 0x0F turns index 20 into 4, which fits a set of 16 tiles
    // if the other masks keep the low bits, and 20 is what gets stored.
    const uint32_t index = word & kTileIndexMask & map->mask & g_TilemapGlobalMask;
    return index < static_cast<uint32_t>(Background_Get(map->tileSet)->tile_count);
}

void F_TilemapSet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetBool(r, false);
    if (!CountIs(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* map = Tilemaps::Find(args);
    if (!map) {
        Console("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    // A map without cells is reported to the console and leaves false; the reading handlers raise
    // an error for the same state.
    if (!map->cells) {
        Console("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    // The cell pointer is read from the map after this call, not before, since the call receives
    // the map and is free to change it.
    TilemapCells_Own(map);
    const int32_t column = QZGI32(args, 2);
    const int32_t row = QZGI32(args, 3);
    // A cell outside the map gives false without a message. This test must stay ahead of the
    // write, which has no check of its own.
    if (column < 0 || column >= map->width || row < 0 || row >= map->height) return;
    const auto word = static_cast<uint32_t>(QZGI32(args, 1));
    // Without a valid tile set there is no count to compare with, so the word is stored unchecked.
    if (TileSetValid(map->tileSet) && !IndexFits(map, word)) {
        Console("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Cells lie row by row: in a map 10 wide, column 3 of row 2 is cell 3 + 2 * 10 = 23. The
    // 64-bit product keeps large maps from overflowing.
    map->cells[column + static_cast<int64_t>(row) * map->width] = word;
    SetBool(r, true);
}

// The cell under a room position: found on a layer, with cells and a valid
// tile set (else the messages), and inside the map (else -1, silently).
int64_t CellAtPixel(CLayerTilemapElement* map, const RValue* args, int32_t xArg, bool lineBreak, bool clamp,
                    int32_t* columnOut = nullptr, int32_t* rowOut = nullptr)
{
    const char* name = QZG_CurrentName();
    const char* end = lineBreak ? "\n" : "";
    // With no cells there is nothing to locate. This and the missing tile set below raise an
    // error, while a position outside the map is an ordinary -1.
    if (!map->cells) {
        Error_Raise("%s() - tilemap element corrupted%s", name, end);
        return -1;
    }
    const CBackground* set = Background_Get(map->tileSet);
    if (!set) {
        Error_Raise("%s() - could not find tileset for this map%s", name, end);
        return -1;
    }
    // The map must be on a layer, because its offset is read here without a test; callers get
    // their map from FoundOnLayer, which ensures that.
    const float ox = map->x + map->layer->xOffset;
    const float oy = map->y + map->layer->yOffset;
    // The extent is multiplied in 64 bits before it becomes a float, so a wide map cannot overflow
    // an int.
    const auto ex = static_cast<float>(static_cast<int64_t>(set->tile_width) * map->width);
    const auto ey = static_cast<float>(static_cast<int64_t>(set->tile_height) * map->height);
    const float dx = QZGF(args, xArg) - ox;
    const float dy = QZGF(args, xArg + 1) - oy;
    // Written as a negated test so that a NaN position also counts as outside. The far edge is
    // excluded: 10 tiles of 16 accept 0 up to but not including 160. A tile size of 0 makes the
    // extent 0, so the division below is not reached.
    if (!(dx >= 0 && dx < ex && dy >= 0 && dy < ey)) return -1;
    // For a tile width of 16 and a distance of 40, this is floor(0.0625 * 40) = floor(2.5), column
    // 2.
    int32_t column = static_cast<int32_t>(std::floor(1.0f / static_cast<float>(set->tile_width) * dx));
    int32_t row = static_cast<int32_t>(std::floor(1.0f / static_cast<float>(set->tile_height) * dy));
    // The caller receives the values before clamping. Whoever passes columnOut must pass rowOut
    // too, since only the first is tested.
    if (columnOut) *columnOut = column, *rowOut = row;
    // Without clamp the 0 only says that the position was inside; it is not a cell index.
    if (!clamp) return 0;
    // The reciprocal of the tile size is rounded, so a position just inside the far edge can come
    // out as the map's width. Clamping keeps the index within the cells.
    column = std::clamp(column, 0, map->width - 1);
    row = std::clamp(row, 0, map->height - 1);
    TilemapCells_Own(map);
    return column + static_cast<int64_t>(row) * map->width;
}

CLayerTilemapElement* FoundOnLayer(RValue& r, int32_t argc, const RValue* args, double preset, int32_t count)
{
    // Reporting is turned off here because the message below covers both a missing map and one
    // that is on no layer.
    CLayerTilemapElement* map = FoundTilemap(r, argc, args, preset, count, false);
    if (!map || !map->layer) {
        // After a wrong count an error has already been raised, so the not-found line is printed
        // only when the count was right.
        if (argc == count) g_OutputConsole.Output("%s() - couldn't find specified tilemap\n", QZG_CurrentName());
        return nullptr;
    }
    return map;
}

void F_TilemapSetAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetBool(r, false);
    CLayerTilemapElement* map = FoundOnLayer(r, argc, args, 0, 4);
    // FoundOnLayer has put the number 0 in the result, so the boolean false is stored again before
    // the early returns.
    SetBool(r, false);
    if (!map) return;
    // The position is in arguments 2 and 3, after the tile word. A result of 0 or more also means
    // that the tile set exists, which IndexFits needs.
    const int64_t cell = CellAtPixel(map, args, 2, true, true);
    if (cell < 0) return;
    const auto word = static_cast<uint32_t>(QZGI32(args, 1));
    if (!IndexFits(map, word)) {
        Console("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    map->cells[cell] = word;
    SetBool(r, true);
}

void F_TilemapGetAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerTilemapElement* map = FoundOnLayer(r, argc, args, -1, 3);
    // A missing map and a position outside it both become -1 here, which leaves the preset -1 as
    // the answer.
    const int64_t cell = map ? CellAtPixel(map, args, 1, false, true) : -1;
    if (cell >= 0) SetReal(r, map->cells[cell]);
}

template <bool Row>
void F_TilemapGetCellAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerTilemapElement* map = FoundOnLayer(r, argc, args, -1, 3);
    int32_t column = 0, row = 0;
    // Only the sign of the return value matters here; the cell comes back through the two output
    // variables, and no cell is read.
    if (map && CellAtPixel(map, args, 1, false, false, &column, &row) >= 0) SetReal(r, Row ? row : column);
}

template <bool Height>
void F_TilemapGetTileSize(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 1, false);
    if (!map) return;
    const CBackground* set = Background_Get(map->tileSet);
    if (!set) {
        Error_Raise("%s() - could not find tileset for this map", QZG_CurrentName());
        return;
    }
    SetReal(r, Height ? set->tile_height : set->tile_width);
}

template <bool Height>
void F_TilemapSetSize(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 2, false);
    if (!map) return;
    const int32_t value = QZGI32(args, 1);
    // The dimension that is not being set is passed on unchanged. The script gets -1 whether or
    // not the map was found.
    TilemapCells_Resize(map, Height ? map->width : value, Height ? value : map->height);
}

void F_TilemapGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 3, true);
    if (!map) return;
    if (!map->cells) {
        Error_Raise("tilemap_get() - tilemap element corrupted");
        return;
    }
    TilemapCells_Own(map);
    const int32_t column = QZGI32(args, 1);
    const int32_t row = QZGI32(args, 2);
    // Outside the map the preset -1 stays and nothing is printed.
    if (column < 0 || column >= map->width || row < 0 || row >= map->height) return;
    SetReal(r, map->cells[column + static_cast<int64_t>(row) * map->width]);
}

void F_TilemapClear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 2, false);
    // A map that is on no layer is left alone without a message.
    if (!map || !map->layer) return;
    if (!map->cells) {
        Error_Raise("tilemap_clear() - tilemap element corrupted");
        return;
    }
    TilemapCells_Own(map);
    const auto word = static_cast<uint32_t>(QZGI32(args, 1));
    // The word goes into every cell without the tile index check that the single-cell setters
    // make. The count is computed in 64 bits, like the cell index.
    std::fill_n(map->cells, static_cast<int64_t>(map->width) * map->height, word);
}

// The depth draw_tilemap and draw_tile draw at: the forced one, else the
// given one within the layer depth limits.
float DrawDepth(float depth)
{
    // A forced depth is used as it is, without the limits applied below.
    if (g_LayerDraw.forceDepth) return g_LayerDraw.forcedDepth;
    return std::clamp(depth, -kLayerDepthLimit, kLayerDepthLimit);
}

void F_DrawTilemap(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 3, true);
    if (!map) return;
    if (!map->cells) {
        Error_Raise("draw_tilemap() - tilemap element corrupted");
        return;
    }
    const float x = QZGF(args, 1);
    const float y = QZGF(args, 2);
    TilemapCells_Own(map);
    Tilemap_Draw(View_CurrentBounds(), nullptr, map, x, y, DrawDepth(g_DrawDepth));
}

void F_DrawTile(RValue& r, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 5)) return;
    const CBackground* set = Background_Get(QZGI32(args, 0));
    if (!set) {
        Console("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const auto word = static_cast<uint32_t>(QZGI32(args, 1));
    // Only the index bits are compared, so flags do not make a tile look out of range. The global
    // mask plays no part in this check, unlike in IndexFits.
    if ((word & kTileIndexMask) >= static_cast<uint32_t>(set->tile_count)) {
        Console("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = QZGI32(args, 2);
    const float x = QZGF(args, 3);
    const float y = QZGF(args, 4);
    // The caller may be null or something other than an instance, so its depth is read only after
    // the object kind is confirmed; otherwise the current draw depth is used.
    const bool instance = self && self->m_objectKind == OBJECT_KIND_INSTANCE;
    Tile_Draw(set, word, frame, x, y, DrawDepth(instance ? self->m_depth : g_DrawDepth));
}

void F_TilemapSetGlobalMask(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    // A wrong count leaves the mask as it was. The new value applies to all maps in later index
    // checks, and words already stored are not changed.
    if (CountIs(argc, 1)) g_TilemapGlobalMask = QZGU32(args, 0);
}

void F_TilemapGetGlobalMask(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { SetReal(r, g_TilemapGlobalMask); }

void F_TilemapSetMask(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Only the mask changes, not the cells. The result is -1 on success as well.
    if (CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 2, true)) map->mask = QZGU32(args, 1);
}

void F_TilemapGetFrame(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CLayerTilemapElement* map = FoundTilemap(r, argc, args, -1, 1, true)) SetReal(r, map->frame);
}

// Tile words: computed from the arguments alone.
bool WordCount(RValue& r, int32_t argc, int32_t wanted, const char* handler)
{
    // The preset -1 covers the failure case; a handler that gets true replaces it with the
    // computed word or field.
    SetReal(r, -1);
    if (argc == wanted) return true;
    Error_Raise("%s() - wrong number of arguments", handler);
    return false;
}

void F_TileSetEmpty(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Clears the index and keeps all other bits, so flags survive. Index 0 is what F_TileGet<0>
    // reports as empty.
    if (WordCount(r, argc, 1, "tile_set_empty")) SetReal(r, QZGI32(args, 0) & ~static_cast<int32_t>(kTileIndexMask));
}

void F_TileSetIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!WordCount(r, argc, 2, "tile_set_index")) return;
    const int32_t index = QZGI32(args, 1);
    // The index is merged in without masking, so it has to lie within kTileIndexMask; higher bits
    // would land among the flags.
    SetReal(r, (QZGI32(args, 0) & ~static_cast<int32_t>(kTileIndexMask)) | index);
}

template <uint32_t Bit>
void F_TileSetFlag(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    static constexpr const char* kNames[] = {"tile_set_mirror", "tile_set_flip", "tile_set_rotate"};
    // The bit's position picks the name: bit 28 gives entry 0, bit 29 entry 1 and bit 30 entry 2.
    // Another bit would index outside the array, so a new flag needs its own name here.
    if (!WordCount(r, argc, 2, kNames[std::countr_zero(Bit) - 28])) return;
    // The flag is on only above 0.5, so 1 sets it while 0.5 and NaN clear it.
    const bool on = QZGF(args, 1) > 0.5f;
    const auto word = static_cast<uint32_t>(QZGI32(args, 0));
    // The word is returned as a signed number, so one with bit 31 set comes out negative.
    SetReal(r, static_cast<int32_t>(on ? word | Bit : word & ~Bit));
}

template <int Which>
void F_TileGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    static constexpr const char* kNames[] = {"tilemap_tile_get_empty", "tilemap_tile_get_index",
                                             "tilemap_tile_get_mirror", "tilemap_tile_get_flip",
                                             "tilemap_tile_get_rotate"};
    if (!WordCount(r, argc, 1, kNames[Which])) return;
    const auto word = static_cast<uint32_t>(QZGI32(args, 0));
    const uint32_t index = word & kTileIndexMask;
    // The order must match kNames, as Which indexes both. The word 0x50000000 has bits 28 and 30
    // set, so its last three values are 1, 0 and 1.
    const uint32_t values[] = {index == 0, index, word >> 28 & 1, word >> 29 & 1, word >> 30 & 1};
    SetReal(r, values[Which]);
}

using L = CLayerTilemapElement;

void F_LayerTilemapDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DestroyElementBuiltin(r, argc, args);
}

// Holds the layer-level functions and the simple setters; the other functions are in the second
// table, and each table is handed out separately.
constexpr FunctionEntry kElement[] = {
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
    {"tilemap_tileset", F_Set<Tilemaps, &L::tileSet>, 2},
    {"tilemap_x", F_Set<Tilemaps, &L::x>, 2},
    {"tilemap_y", F_Set<Tilemaps, &L::y>, 2},
    {"tilemap_set", F_TilemapSet, 4},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
};

// The number given to F_TileGet is a position in its value list, where mirror is 2 and flip is 3,
// so these rows must change together with that list.
constexpr FunctionEntry kTilemap[] = {
    {"tilemap_get_tileset", F_Get<Tilemaps, &L::tileSet>, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileSize<false>, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileSize<true>, 1},
    {"tilemap_get_width", F_Get<Tilemaps, &L::width>, 1},
    {"tilemap_get_height", F_Get<Tilemaps, &L::height>, 1},
    {"tilemap_set_width", F_TilemapSetSize<false>, 2},
    {"tilemap_set_height", F_TilemapSetSize<true>, 2},
    {"tilemap_get_x", F_Get<Tilemaps, &L::x>, 1},
    {"tilemap_get_y", F_Get<Tilemaps, &L::y>, 1},
    {"tilemap_get", F_TilemapGet, 3},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellAtPixel<false>, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellAtPixel<true>, 3},
    {"tilemap_clear", F_TilemapClear, 2},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_mask", F_Get<Tilemaps, &L::mask>, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_flip", F_TileSetFlag<kTileFlip>, 2},
    {"tile_set_mirror", F_TileSetFlag<kTileMirror>, 2},
    {"tile_set_rotate", F_TileSetFlag<kTileRotate>, 2},
    {"tile_get_empty", F_TileGet<0>, 1},
    {"tile_get_index", F_TileGet<1>, 1},
    {"tile_get_flip", F_TileGet<3>, 1},
    {"tile_get_mirror", F_TileGet<2>, 1},
    {"tile_get_rotate", F_TileGet<4>, 1},
};

}  // namespace

// Both spans point at static tables and stay valid for the whole run.
std::span<const FunctionEntry> TilemapElementFunctions() { return kElement; }
std::span<const FunctionEntry> TilemapFunctions() { return kTilemap; }

}  // namespace layer_builtins
