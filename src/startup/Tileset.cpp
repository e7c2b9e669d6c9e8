#include "startup/Tileset.h"

#include "core/DebugConsole.h"
#include "startup/AssetChunk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct BackgroundTable {
    std::vector<CBackground*> slots;
    std::vector<char*> names;
};
BackgroundTable g_backgrounds;

constexpr uint32_t kFixedBytes = 24;    // name .. format version
constexpr uint32_t kTileBytes = 64;     // with the tile fields of version 2 and later
constexpr uint32_t kPageEntryBytes = 22;

void FreeTilesetSlot(size_t index)
{
    if (CBackground* b = g_backgrounds.slots[index]) b->Free();
    delete g_backgrounds.slots[index];
    g_backgrounds.slots[index] = nullptr;
    free(g_backgrounds.names[index]);
    g_backgrounds.names[index] = nullptr;
}

bool ReadPageEntry(AssetEntryReader& r, CBackground* b)
{
    const uint32_t offset = r.U32(16);
    if (!offset) return true;
    // Whether it is one of TPAG's entries is known only once every chunk is
    // in (TPAG comes later): Tileset_InitTextures checks it.
    b->pageEntry = Wad_At(offset, kPageEntryBytes);
    if (!b->pageEntry) return r.Fail("texture page entry", "lies outside the file");
    // The full image size before cropping.
    b->width = static_cast<int16_t>(b->pageEntry[16] | b->pageEntry[17] << 8);
    b->height = static_cast<int16_t>(b->pageEntry[18] | b->pageEntry[19] << 8);
    return true;
}

bool ReadTiles(AssetEntryReader& r, CBackground* b)
{
    if (!r.Need(0, kTileBytes, "tile fields")) return false;
    int32_t* fields[] = {&b->tile_width, &b->tile_height, &b->tile_horizontal_separator, &b->tile_vertical_separator,
                         &b->tile_columns, &b->frame_count, &b->tile_count, &b->spriteIndex};
    for (size_t i = 0; i < 8; ++i) *fields[i] = r.I32(24 + 4 * i);
    b->frameLength = static_cast<int64_t>(static_cast<uint64_t>(r.U32(56)) | static_cast<uint64_t>(r.U32(60)) << 32);
    if (b->tile_count < 0) return r.Fail("tile count", "is negative");
    if (b->frame_count < 0) return r.Fail("frame count", "is negative");
    // Both at most 2^31: the product of bytes stays inside 64 bits.
    const uint64_t bytes = 4ull * static_cast<uint64_t>(b->tile_count) * static_cast<uint64_t>(b->frame_count);
    if (!r.Need(kTileBytes, bytes, "tile frames")) return false;
    b->tileFrames = r.At(kTileBytes);
    return true;
}

bool LoadTilesetEntry(const WadChunk& chunk, uint32_t index, uint32_t offset)
{
    AssetEntryReader r(chunk, "background", index);
    const char* name = nullptr;
    if (!r.Begin(offset, kFixedBytes) || !r.Name(0, &name)) return false;
    auto* b = new CBackground();
    g_backgrounds.slots[index] = b;
    g_backgrounds.names[index] = name ? strdup(name) : nullptr;
    b->transparent = r.I32(4) != 0;
    b->smooth = r.I32(8) != 0;
    b->preload = r.I32(12) != 0;
    if (!ReadPageEntry(r, b)) return false;
    return r.I32(20) < 2 || ReadTiles(r, b);
}

// The file offsets of the loaded TPAG chunk's page entries, sorted; none without the chunk.
std::vector<uint32_t> PageEntryOffsets()
{
    std::vector<uint32_t> offsets;
    const uint8_t* list = g_WadFile.texturePages;
    if (!list || !Wad_Contains(list, 4)) return offsets;
    const uint32_t count = Wad_ReadU32(list);
    if (!Wad_Contains(list + 4, 4ull * count)) return offsets;
    offsets.resize(count);
    for (uint32_t i = 0; i < count; ++i) offsets[i] = Wad_ReadU32(list + 4 + 4ull * i);
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

// A page entry that TPAG does not hold would draw from whatever lies there:
// the tile set goes without one (and so without an image size).
void CheckPageEntry(size_t index, CBackground* b, const std::vector<uint32_t>& entries)
{
    if (!b->pageEntry) return;
    const auto offset = static_cast<uint32_t>(b->pageEntry - g_WadFile.image);
    // TPAG's loader refuses odd entries (they are read through 16-bit
    // fields); a list it has not checked may still name one.
    if (offset % 2 == 0 && std::binary_search(entries.begin(), entries.end(), offset)) return;
    const char* name = g_backgrounds.names[index];
    g_OutputConsole.Output("Tile set %zu (%s): offset %u is not a texture page entry of TPAG; it has no texture\n", index,
                           name ? name : "<undefined>", offset);
    b->pageEntry = nullptr;
    b->width = b->height = 0;
}

}  // namespace

// --- CBackground -------------------------------------------------------------------------------

int32_t CBackground::TextureId() const
{
    if (!pageEntry) return texture;
    return static_cast<int16_t>(pageEntry[20] | pageEntry[21] << 8);
}

uint32_t CBackground::Frame(int32_t tile, int32_t frame) const
{
    return Wad_ReadU32(tileFrames + 4 * (static_cast<uint64_t>(tile) * static_cast<uint64_t>(frame_count) +
                                         static_cast<uint64_t>(frame)));
}

uint32_t CBackground::ShownTile(uint32_t tile, int64_t frame) const
{
    if (!tileFrames || frame_count <= 0 || tile >= static_cast<uint32_t>(std::max(tile_count, 0))) return 0;
    const int64_t wrapped = (frame % frame_count + frame_count) % frame_count;
    return Frame(static_cast<int32_t>(tile), static_cast<int32_t>(wrapped));
}

bool CBackground::Draw(float left, float top, float w, float h, float x, float y, float xScale, float yScale,
                       float angle, const uint32_t colours[4], float alpha) const
{
    BackgroundPart part;
    part.left = left, part.top = top, part.width = w, part.height = h;
    part.x = x, part.y = y, part.xScale = xScale, part.yScale = yScale;
    part.radians = angle * 3.1415927f / 180.0f;
    std::copy(colours, colours + 4, part.colours);
    part.alpha = alpha;
    const TilesetDrawHooks& hooks = Tileset_DrawHooks();
    if (pageEntry) return hooks.drawEntry && hooks.drawEntry(pageEntry, part);
    return hooks.drawTexture && hooks.drawTexture(texture, part);
}

// Backgrounds from the game data carry no pixels of their own: they draw
// through their page entry, so there is no texture to make.
void CBackground::InitTexture() { texture = -1; }

// Only a background with an image of its own would need a page entry made
// for it; those from the game data either have theirs or have no image.
void CBackground::CreateTPE() {}

void CBackground::Free()
{
    width = height = 0;
    transparent = smooth = preload = false;
    spriteIndex = -1;
    pageEntry = nullptr;
    texture = -1;
    tile_width = tile_height = tile_horizontal_separator = tile_vertical_separator = tile_columns = 0;
}

TilesetDrawHooks& Tileset_DrawHooks()
{
    static TilesetDrawHooks hooks;
    return hooks;
}

// --- The table ---------------------------------------------------------------------------------

int32_t Background_Count() { return static_cast<int32_t>(g_backgrounds.slots.size()); }

CBackground* Background_Get(int32_t index)
{
    return index >= 0 && index < Background_Count() ? g_backgrounds.slots[static_cast<size_t>(index)] : nullptr;
}

const char* Background_GetName(int32_t index)
{
    if (!Background_Get(index)) return "<undefined>";
    const char* name = g_backgrounds.names[static_cast<size_t>(index)];
    return name ? name : "<undefined>";
}

bool Background_Delete(int32_t index)
{
    if (!Background_Get(index)) return false;
    FreeTilesetSlot(static_cast<size_t>(index));
    Asset_NamesChanged(ASSET_TILESET);
    return true;
}

void Background_FreeAll()
{
    for (size_t i = 0; i < g_backgrounds.slots.size(); ++i) FreeTilesetSlot(i);
    g_backgrounds = BackgroundTable();
    Asset_NamesChanged(ASSET_TILESET);
}

bool BGND_Load(const WadChunk& chunk)
{
    Background_FreeAll();
    uint32_t count;
    if (!AssetChunk_Slots(chunk, 0, &count)) return false;
    g_backgrounds.slots.assign(count, nullptr);
    g_backgrounds.names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4ull * i);
        if (offset && !LoadTilesetEntry(chunk, i, offset)) return false;
    }
    return true;
}

void Tileset_InitTextures()
{
    const std::vector<uint32_t> entries = PageEntryOffsets();
    for (size_t i = 0; i < g_backgrounds.slots.size(); ++i) {
        if (CBackground* b = g_backgrounds.slots[i]) {
            CheckPageEntry(i, b, entries);
            b->InitTexture();
            b->CreateTPE();
        }
    }
}

AssetTable Tileset_AssetTable()
{
    AssetTable t;
    t.count = Background_Count;
    t.name = [](int32_t index) -> const char* {
        return Background_Get(index) ? g_backgrounds.names[static_cast<size_t>(index)] : nullptr;
    };
    t.exists = [](int32_t index) { return Background_Get(index) != nullptr; };
    return t;
}
