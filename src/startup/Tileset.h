// Backgrounds: images cut into tiles of a fixed size that tilemaps draw,
// a tile optionally animated by a row of frames; the tile-set table and
// its BGND chunk. Backgrounds from the game data locate their image
// through their texture page entry and own no texture. Main thread only.
#pragma once

#include "startup/AssetRegistry.h"

#include "vm/FunctionTable.h"

#include <cstdint>
#include <span>

struct RValue;
struct WadChunk;

// A part of a background's image drawn somewhere: the source rectangle in
// image pixels, position, scale, angle in radians, the corner colours
// (top-left, top-right, bottom-right, bottom-left) and the alpha.
struct BackgroundPart {
    float left = 0, top = 0, width = 0, height = 0;
    float x = 0, y = 0, xScale = 1, yScale = 1, radians = 0;
    uint32_t colours[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    float alpha = 1;
};

// The texture drawers a background draws through, filled by the layers
// when they start. Unfilled: nothing is drawn (false).
struct TilesetDrawHooks {
    // Through the background's page entry (a TPE in the game data).
    bool (*drawEntry)(const uint8_t* pageEntry, const BackgroundPart& part) = nullptr;
    // Through a texture id.
    bool (*drawTexture)(int32_t texture, const BackgroundPart& part) = nullptr;
};
TilesetDrawHooks& Tileset_DrawHooks();

struct CBackground {
    int32_t width = 0;
    int32_t height = 0;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t texture = -1;
    const uint8_t* pageEntry = nullptr;  // the page entry in the game data (not owned)
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    int32_t tile_horizontal_separator = 0;
    int32_t tile_vertical_separator = 0;
    int32_t tile_columns = 0;
    int32_t frame_count = 0;
    int32_t tile_count = 0;
    // The sprite whose image holds the tiles side by side and whose masks
    // and mask kind the tilemap collision tests read (-1: none); the data
    // file's word after the tile count.
    int32_t spriteIndex = -1;
    int64_t frameLength = 0;           // microseconds
    const uint8_t* tileFrames = nullptr;  // tile_count x frame_count u32, in the game data

    // The texture that draws it: the page entry's when it has one.
    int32_t TextureId() const;
    uint32_t Frame(int32_t tile, int32_t frame) const;
    // The tile the animation table shows for `tile` on `frame`: the frame
    // wrapped into the frames per tile, 0 (nothing) for a tile outside the
    // table or a set without frames.
    uint32_t ShownTile(uint32_t tile, int64_t frame) const;
    // Draws part of the image; the angle in degrees. False when nothing
    // could draw it.
    bool Draw(float left, float top, float width, float height, float x, float y, float xScale, float yScale,
              float angle, const uint32_t colours[4], float alpha) const;
    void InitTexture();
    // Backgrounds from the game data keep the page entry they came with.
    void CreateTPE();
    void Free();
};

int32_t Background_Count();
// The tile set index of a built-in's argument 0; a call without it reads
// undefined (the getter's type error), never past the arguments.
int32_t Tileset_ArgumentIndex(int32_t argc, const RValue* args);
CBackground* Background_Get(int32_t index);  // null for an invalid index
const char* Background_GetName(int32_t index);  // "<undefined>" for an invalid index
// Destroys a tile set and empties its slot; false when the slot is empty.
bool Background_Delete(int32_t index);
void Background_FreeAll();

bool BGND_Load(const WadChunk& chunk);
// The start-up step: every background gets its own texture state and page
// entry; one whose page entry is not among the loaded TPAG entries loses it
// (0 x 0, no texture), with a message.
void Tileset_InitTextures();

AssetTable Tileset_AssetTable();

// Whether fonts added from now on are anti-aliased (initially on).
bool Font_AddAntialiasing();
// The font anti-aliasing built-ins; the layers' registrar places the two
// tile-set queries among its own.
void Tileset_RegisterFunctions();
std::span<const FunctionEntry> Tileset_InfoFunctions();
