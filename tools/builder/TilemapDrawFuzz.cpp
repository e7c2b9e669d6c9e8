/*
 * Splits an input into a block of map words and a game image, loads the image through the normal
 * chunk loaders and draws each loaded tile set as a map and as single tiles. The same map words
 * serve for all the sets, so one input varies the set while size, frame, view and cells stay put.
 * The order is fixed: load, prepare the textures, draw into the batch, then free what was loaded
 * while the copied image still exists. The seeds are kept in one static list, so a seed number
 * means the same in the seed list and in the chunk range query.
 */
#include "builder/TilemapDrawFuzz.h"

#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "draw/Sprite.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "layers/Layer.h"
#include "layers/TilemapDraw.h"
#include "layers/ViewFrame.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"

#include <cstring>

namespace {

// The index counts words, not bytes. The input may start at any address, so the word is copied out
// instead of being read through a cast pointer.
uint32_t WordAt(const uint8_t* data, size_t index)
{
    uint32_t w;
    std::memcpy(&w, data + 4 * index, 4);
    return w;
}

void DrawSet(int32_t index, const uint8_t* words)
{
    CLayerTilemapElement map;
    map.tileSet = index;
    // Each side is one byte modulo 24, so 0 to 23. The seeds' first word 0x0506, stored low byte
    // first, gives a map 6 wide and 5 high.
    map.width = static_cast<int32_t>(words[0] % 24), map.height = static_cast<int32_t>(words[1] % 24);
    const auto frame = static_cast<int32_t>(WordAt(words, 1));
    map.frame = static_cast<float>(frame);
    // The extra cell keeps the vector from being empty when a side is 0, so the map still gets a
    // real pointer.
    std::vector<uint32_t> cells(static_cast<size_t>(map.width * map.height) + 1);
    // Only 12 words follow the four header words, so larger maps repeat them: cell 12 takes word 4
    // again.
    for (size_t k = 0; k < cells.size(); ++k) cells[k] = WordAt(words, 4 + k % (kTilemapFuzzMapWords - 4));
    map.cells = cells.data();
    // Keeping the low 16 bits as a signed number bounds the view to -32768 to 32767; the seeds'
    // 0xFFF8 becomes -8.
    const auto left = static_cast<float>(static_cast<int16_t>(WordAt(words, 2)));
    const auto top = static_cast<float>(static_cast<int16_t>(WordAt(words, 3)));
    const DrawBounds view{left, top, left + 64, top + 48};
    for (bool cull : {true, false}) {
        g_Surfaces.spriteCull = cull;
        Tilemap_Draw(view, nullptr, &map, 3, 5, 0);
    }
    const CBackground* set = Background_Get(index);
    for (size_t k = 4; k < kTilemapFuzzMapWords; ++k) Tile_Draw(set, WordAt(words, k), frame, 1, 2, 0);
    Graphics::Flush();
    // The vector is destroyed before the map, being declared after it, so the pointer is cleared
    // while both are still alive.
    map.cells = nullptr;
}

void DrawAll(const uint8_t* words)
{
    // Declared before the loop so that the page's slot outlives all the draws and is cleared only
    // after the batch has been discarded.
    const TilemapFuzzPage page;
    for (int32_t i = 0; i < Background_Count(); ++i) {
        if (const CBackground* set = Background_Get(i)) page.Retarget(*set);
        DrawSet(i, words);
    }
    g_Surfaces.spriteCull = true;
    VertexBatch_Discard();
    VertexBatch_EndFrame();
}

GameSpriteDesc TileImage(int32_t w, int32_t h)
{
    GameSpriteDesc s;
    s.name = "spr_tiles";
    s.width = w, s.height = h;
    s.bboxRight = w - 1, s.bboxBottom = h - 1;
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h), 0xFF8040C0u);
    for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(x)] = 0;  // a clear top row, trimmed away
    s.frames.push_back(std::move(pixels));
    return s;
}

GameBackgroundDesc TileSet(int32_t separator, int32_t frames)
{
    GameBackgroundDesc b;
    b.name = "ts";
    b.tileWidth = b.tileHeight = 8;
    b.separatorX = b.separatorY = separator;
    b.columns = 3, b.frameCount = frames, b.tileCount = 5;
    b.spriteImage = true;
    // 7 leaves 1 modulo 6, so the table runs 0, 1, 2, 3, 4, 5, 0 and so on. With three frames it
    // has 15 entries, and the value 5 equals the tile count.
    for (int32_t t = 0; t < b.tileCount * frames; ++t) b.frames.push_back(static_cast<uint32_t>((t * 7) % 6));
    return b;
}

struct TilemapSeed {
    BuiltGame built;
    std::vector<uint8_t> bytes;
};

std::vector<TilemapSeed>& BuiltSeeds()
{
    static std::vector<TilemapSeed> seeds;
    if (!seeds.empty()) return seeds;
    const uint32_t words[kTilemapFuzzMapWords] = {0x0506, 7, 0xFFF8, 4, 1, 2 | 0x70000000u, 0x70000000u, 3 | 0x10000000u,
                                                  4 | 0x40000000u, 5 | 0x20000000u, 6, 0x7FFFF, 0xFFFFFFFFu, 1 | 0x80000u, 2, 0};
    for (bool trimmed : {false, true}) {
        GameDescription game;
        game.trimSpriteFrames = trimmed;
        game.sprites = {TileImage(30, 20)};
        game.backgrounds = {TileSet(1, 3), TileSet(0, 1)};
        TilemapSeed s;
        std::string error;
        // A description that does not build is dropped, which moves the later seeds down one
        // index.
        if (!Game_Build(game, &s.built, &error)) continue;
        s.bytes.resize(sizeof words);
        std::memcpy(s.bytes.data(), words, sizeof words);
        s.bytes.insert(s.bytes.end(), s.built.bytes.begin(), s.built.bytes.end());
        seeds.push_back(std::move(s));
    }
    return seeds;
}

}  // namespace

TilemapFuzzPage::TilemapFuzzPage()
{
    // The slot's native handle is the address of this object's own member: non-null and distinct,
    // which is enough for comparing pages.
    id = GR_Texture_AllocSlot();
    TexturePage* p = GR_Texture_Entry(id);
    p->native = reinterpret_cast<NativeTexture*>(&m_native);
    p->inUse = 1;
    p->width = p->height = 64;
    p->texelWidth = p->texelHeight = 1.0f / 64;
}

// Without a device the table holds nothing else.
TilemapFuzzPage::~TilemapFuzzPage()
{
    *GR_Texture_Entry(id) = TexturePage();
    GR_Texture_ClearTable();
}

// Overwrites the two bytes at offset 20 of the set's page entry with the slot number. The entry
// lies in the loaded image, so that image must be writable memory; a set without an entry is left
// alone.
void TilemapFuzzPage::Retarget(const CBackground& set) const
{
    const auto page = static_cast<int16_t>(id);
    if (set.pageEntry) std::memcpy(const_cast<uint8_t*>(set.pageEntry) + 20, &page, 2);
}

bool TilemapDrawFuzz_Run(const uint8_t* data, size_t size, std::string* error)
{
    constexpr size_t kMapBytes = 4 * kTilemapFuzzMapWords;
    // An input shorter than the 64 bytes of map words is refused before any global state changes,
    // and error stays untouched.
    if (size < kMapBytes) return false;
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
    // The loader reads the image in place and the drawers retarget page entries: a copy of our own.
    std::vector<uint8_t> image(data + kMapBytes, data + size);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData();
    if (loaded) {
        Tileset_InitTextures();
        DrawAll(data);
    } else if (error) {
        *error = g_WadFile.error;
    }
    // The release runs after a failed load too, since a load can stop with part of the data
    // already in place.
    Sprite_FreeAll();
    Background_FreeAll();
    LoadCheck_Unload();
    Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
    return loaded;
}

std::vector<std::vector<uint8_t>> TilemapDrawFuzz_Seeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const TilemapSeed& s : BuiltSeeds()) seeds.push_back(s.bytes);
    return seeds;
}

std::pair<uint32_t, uint32_t> TilemapDrawFuzz_TileSetRange(size_t seed)
{
    // Game offsets shift by the 64 bytes of map words: a chunk at 1000 in the game is at 1064 in
    // the input. An index past the last seed makes at() throw.
    const auto [begin, end] = Game_ChunkRange(BuiltSeeds().at(seed).built, "BGND");
    const auto offset = static_cast<uint32_t>(4 * kTilemapFuzzMapWords);
    return {offset + begin, offset + end};
}
