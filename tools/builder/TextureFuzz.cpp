/*
 * Runs arbitrary bytes through texture loading and decoding, and builds the seed inputs for it.
 * TextureFuzz_Run does the one-time setup, then picks the path by the first four bytes: "FORM"
 * loads a whole game file and decodes its pages, and other input is taken as a single image.
 * Loading works on global state (the file image, the texture table, the sprites), so LoadFile
 * clears up after each input. The seeds come mostly from the builder and packer themselves.
 */
#include "builder/TextureFuzz.h"

#include "builder/GameBuilder.h"
#include "builder/TextureChunks.h"
#include "builder/TexturePacker.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "draw/Sprite.h"
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/Texture.h"
#include "gfx/TextureData.h"
#include "gfx/TextureLoad.h"
#include "gfx/TextureTable.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <cstring>

namespace {

// 4194304 pixels, such as 2048 x 2048. A few header bytes can claim a huge size, so larger images
// are skipped before decoding.
constexpr int64_t kMostFuzzPixels = 1 << 22;

// Runs its body once per process, as TextureFuzz_Run calls it for each input. The thread of the
// first call becomes the main thread.
void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    Thread_MarkMainThread();
    Image_InstallDecoders();
    Textures_Install();
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
}

bool DecodeImage(const uint8_t* data, size_t size)
{
    ImageHeader header;
    // The size is compared before it is narrowed to 32 bits, where a larger one would turn
    // negative.
    if (size > 0x7FFFFFFF || !Image_SniffHeader(data, static_cast<int32_t>(size), &header)) return false;
    // The product is taken in 64 bits: 65536 x 65536 would overflow 32.
    if (static_cast<int64_t>(header.width) * header.height > kMostFuzzPixels) return false;
    NativeTexture* texture = Graphics::CreateTextureFromImage(data, static_cast<int32_t>(size), nullptr, true);
    DecodedImage decoded;
    // The outcome is kept in a variable so that both frees run whether or not decoding worked.
    const bool ok = texture && Image_DecodeForTexture(texture, &decoded);
    Image_FreeDecoded(&decoded);
    Graphics::FreeTexture(texture);
    return ok;
}

bool LoadFile(const uint8_t* data, size_t size)
{
    GR_Texture_ClearTable();
    WadFile_SetImage(data, size);
    const bool loaded = Code_Load() && LoadGameData();
    // After a failed load the loop is skipped but the clean-up below still runs. A page that fails
    // to decode does not change the result, which tells only whether the file loaded.
    for (int32_t id = 0; loaded && id < GR_Texture_TableSize(); ++id) {
        const NativeTexture* n = GR_Texture_Entry(id)->native;
        if (!n || static_cast<int64_t>(n->width) * n->height > kMostFuzzPixels) continue;
        DecodedImage decoded;
        Image_DecodeForTexture(n, &decoded);
        Image_FreeDecoded(&decoded);
    }
    Sprite_FreeAll();
    GR_Texture_ClearTable();
    LoadCheck_Unload();
    return loaded;
}

std::vector<uint8_t> Image(int32_t w, int32_t h, uint8_t seed)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(seed + i * 7);
    return rgba;
}

// The header takes 128 bytes, or 148 with the DX10 extension. The image is 8 x 8 in 4 x 4 blocks
// of 16 bytes: 64 bytes for the first level, then 16 each for the next two.
std::vector<uint8_t> Dds(const char* fourCC, uint32_t dxgi, uint32_t mips)
{
    std::vector<uint8_t> d(dxgi ? 148 : 128, 0);
    memcpy(d.data(), "DDS ", 4);
    const uint32_t words[][2] = {{4, 124}, {12, 8}, {16, 8}, {28, mips}, {76, 32}, {80, 4}};
    for (const auto& [at, v] : words)
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    memcpy(&d[84], fourCC, 4);
    if (dxgi) d[128] = static_cast<uint8_t>(dxgi);
    d.resize(d.size() + 16 * 4 + 16 + 16, 0x5A);
    return d;
}

std::vector<uint8_t> Game(bool raw, bool trim)
{
    std::vector<PackFrame> frames;
    for (int k = 0; k < 3; ++k) frames.push_back({4 + k, 3, Image(4 + k, 3, static_cast<uint8_t>(k))});
    PackResult packed;
    TexturePacker_Pack(frames, 16, trim, &packed);
    GameDescription game;
    TexturePacker_AddToGame(packed, raw, &game);
    // The packed frames fill one page, so this one is page 1, which the entry added below names.
    game.texturePages.push_back({Dds("DXT5", 0, 2), 0, 0, 0, 8, 8});
    // This page has no data, so its TXTR record gets data offset 0.
    game.texturePages.push_back({{}, 0, 1, 2, 32, 16});
    game.pageEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 1});
    BuiltGame built;
    std::string error;
    Game_Build(game, &built, &error);
    return built.bytes;
}

// Sprites on packed pages: the old form, a version block with a mask per
// frame, and an empty slot.
std::vector<uint8_t> SpriteGame()
{
    GameDescription game;
    for (int32_t version : {0, 3}) {
        GameSpriteDesc s;
        s.name = "spr" + std::to_string(version);
        s.width = 9;
        s.height = 3;
        s.bboxRight = 8;
        s.bboxBottom = 2;
        s.version = version;
        // 27 is 9 x 3 pixels. A mask row of 9 bits takes 2 bytes, so three rows make the 6 bytes
        // below.
        s.frames.assign(2, std::vector<uint32_t>(27, 0xFF00FF00u));
        s.masks.assign(version ? 2 : 1, std::vector<uint8_t>(6, 0xFF));
        game.sprites.push_back(s);
    }
    game.sprites.emplace_back().unused = true;
    BuiltGame built;
    std::string error;
    Game_Build(game, &built, &error);
    return built.bytes;
}

}  // namespace

bool TextureFuzz_Run(const uint8_t* data, size_t size)
{
    Setup();
    // The length is tested first, since a shorter input has no four bytes to compare.
    if (size >= 4 && memcmp(data, "FORM", 4) == 0) return LoadFile(data, size);
    return DecodeImage(data, size);
}

std::vector<std::vector<uint8_t>> TextureFuzz_Seeds()
{
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(Image(5, 4, 3).data(), 5, 4, &png, nullptr);
    return {Game(false, true), Game(true, false), png, TextureChunks_Raw(3, 2, 0, Image(3, 2, 1)),
            TextureChunks_Raw(2, 2, 1, std::vector<uint8_t>(8, 0x33)), Dds("DXT5", 0, 2), Dds("DX10", 98, 1),
            SpriteGame()};
}
