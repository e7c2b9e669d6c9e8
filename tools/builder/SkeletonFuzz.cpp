/*
 * Feeds arbitrary bytes to the skeleton loader and the page decoder, and supplies sound and
 * damaged inputs to start from. Seed builds the sprite inputs in the layout that
 * SkeletonFuzz_RunSprite takes apart again; page inputs reach the decoder as they are.
 */
#include "builder/SkeletonFuzz.h"

#include "builder/ByteWriter.h"
#include "builder/SkeletonWriter.h"

#include "core/MemoryManager.h"
#include "draw/PNGWriter.h"
#include "draw/Sprite.h"
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonText.h"
#include "startup/WadFile.h"

#include <string>

namespace {

const char* kAtlas = "p.png\nsize: 8,8\npma: true\nr\n  bounds: 0,0,4,4\nm\n  bounds: 4,0,4,8\n  rotate: 90\n";
// Holds a region, a mesh, a bounding box and a clipping attachment, and a bone that turns from 0
// to 45 degrees, so one seed carries them all.
const char* kJson = R"({"bones":[{"name":"root"},{"name":"b","parent":"root","x":3}],
"slots":[{"name":"r","bone":"root","attachment":"r"},{"name":"m","bone":"b","attachment":"m"},
{"name":"k","bone":"b","attachment":"k"},{"name":"c","bone":"root","attachment":"c"}],
"skins":[{"name":"default","attachments":{"r":{"r":{"width":4,"height":4}},
"m":{"m":{"type":"mesh","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],"vertices":[0,0,4,0,4,4],"hull":3}},
"k":{"k":{"type":"boundingbox","vertexCount":3,"vertices":[0,0,5,0,0,5]}},
"c":{"c":{"type":"clipping","end":"k","vertexCount":4,"vertices":[-2,-2,6,-2,6,6,-2,6]}}}}],
"animations":{"a":{"bones":{"b":{"rotate":[{"time":0,"value":0},{"time":1,"value":45}]}}}}})";

// Three words (JSON length, atlas length, page count), then the texts
// scrambled and the records.
std::vector<uint8_t> Seed(const std::string& json, const std::string& atlas, uint32_t pages)
{
    std::vector<uint8_t> out;
    Bytes_Put(&out, static_cast<uint32_t>(json.size()));
    Bytes_Put(&out, static_cast<uint32_t>(atlas.size()));
    Bytes_Put(&out, pages);
    std::vector<uint8_t> texts(json.begin(), json.end());
    // Each text is scrambled on its own, as Put in SkeletonWriter.cpp does it, not both as one
    // run.
    SkeletonText_Scramble(texts.data(), texts.size());
    out.insert(out.end(), texts.begin(), texts.end());
    texts.assign(atlas.begin(), atlas.end());
    SkeletonText_Scramble(texts.data(), texts.size());
    out.insert(out.end(), texts.begin(), texts.end());
    for (uint32_t i = 0; i < pages; ++i) {
        // 8 by 8 agrees with the size line in kAtlas.
        Bytes_Put(&out, 8u);
        Bytes_Put(&out, 8u);
        Bytes_Put(&out, 0u);
    }
    return out;
}

}  // namespace

void SkeletonFuzz_RunSprite(const uint8_t* data, size_t size)
{
    // The three words read below take 12 bytes.
    if (size < 12) return;
    CSprite sprite;  // no page entries: pages draw nothing
    auto* asset = new CSkeletonAsset;
    asset->LoadFromMemory(data + 12, size - 12, Wad_ReadU32(data), Wad_ReadU32(data + 4), Wad_ReadU32(data + 8), &sprite);
    if (asset->Complete()) {
        // Lives in this inner scope so that it is destroyed before the asset it was built on is
        // freed.
        CSkeletonAnimation s(asset);
        s.Update(7, 1, -1, 30, nullptr, nullptr);
        s.Update(3, 2, 1, 0, nullptr, nullptr);
    }
    CSkeletonAsset::Free(asset);
}

void SkeletonFuzz_RunPage(const uint8_t* data, size_t size)
{
    int32_t w = 0, h = 0;
    uint8_t* pixels = SkeletonPage_Decode(data, static_cast<int32_t>(size), 4, 4, &w, &h);
    MemoryManager::Free(pixels);
}

std::vector<std::vector<uint8_t>> SkeletonFuzz_SpriteSeeds()
{
    // The second seed has no page record although the atlas names a page; the third breaks the
    // JSON off and has two records.
    return {Seed(kJson, kAtlas, 1), Seed(kJson, kAtlas, 0), Seed("{\"bones\":[", kAtlas, 2)};
}

std::vector<std::vector<uint8_t>> SkeletonFuzz_PageSeeds()
{
    // The three seeds differ in their leading bytes; the first is a real 2 by 2 PNG.
    std::vector<uint8_t> png;
    const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    PNG_EncodeRGBA(pixels, 2, 2, &png, nullptr);
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9};
    std::vector<uint8_t> own(64, 5);
    own[0] = 0x13, own[1] = 0xAB, own[2] = 0xA1, own[3] = 0x5C;
    return {png, raw, own};
}
