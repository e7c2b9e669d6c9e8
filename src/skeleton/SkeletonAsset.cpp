/*
 * Loads a Spine skeleton from its atlas and JSON texts, answers queries on its pages and slots,
 * and frees it. The texts come either from one memory block, with page records at its end, or from
 * two files next to each other. Both ways build the atlas first, through the page hooks, then the
 * JSON reader on that atlas, then the skeleton data. The global page table carries page sizes and
 * texture entries during a memory load, and its count is 0 for file loads. A failed load leaves
 * the skeleton data null, which users of the asset have to test.
 */
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonAsync.h"
#include "skeleton/SkeletonText.h"

#include "core/DebugConsole.h"
#include "draw/Sprite.h"
#include "platform/Files.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonClipping.h"
#include "skeleton/runtime/SkeletonJson.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <set>

SkeletonLoadErrors g_SkeletonLoadErrors;

void SkeletonPage_Release(AtlasPage* page);

namespace {

// Reads little-endian at any alignment: bytes 0, 2, 0, 0 give 512. The top byte is cast first so
// that its shift stays unsigned.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Records are 12 bytes, with the width at offset 0 and the height at 4; the last four bytes are
// not read. The vectors grow but do not shrink, so count, not their size, says how many rows are
// valid.
void FillPageTable(const uint8_t* records, uint32_t pageCount, const CSprite* sprite)
{
    SkeletonPageTable& t = g_SkeletonPageTable;
    if (t.widths.size() < pageCount) {
        t.widths.resize(pageCount);
        t.heights.resize(pageCount);
        t.entries.resize(pageCount);
    }
    t.count = static_cast<int32_t>(pageCount);
    t.next = 0;
    for (uint32_t i = 0; i < pageCount; ++i) {
        t.widths[i] = static_cast<int32_t>(U32(records + 12 * i));
        t.heights[i] = static_cast<int32_t>(U32(records + 12 * i + 4));
        // Pages beyond the sprite's own entries, or without a sprite, get null.
        t.entries[i] = sprite && i < sprite->tpes.size() ? sprite->tpes[i] : nullptr;
    }
}

// A whole file from the save area, else from the bundle; null when in neither.
uint8_t* ReadText(const std::string& name, int32_t* size)
{
    std::string path;
    // The save area is tried first, so a file there replaces the bundled one. The caller frees the
    // result with Mem_Free.
    if (File_ResolveSavePath(path, name.c_str()) == 0 && File_ExistsAtPath(path)) return File_LoadWhole(path, size);
    if (File_ResolveBundlePath(path, name.c_str()) == 0 && File_ExistsAtPath(path)) return File_LoadWhole(path, size);
    return nullptr;
}

void PrintFirstRegionAndPage(const Atlas* atlas)
{
    if (const AtlasRegion* r = atlas->regions)
        g_OutputConsole.Output("First region name: %s, x: %d, y: %d\n", r->name, r->x, r->y);
    if (const AtlasPage* p = atlas->pages)
        g_OutputConsole.Output("First page name: %s, size: %d, %d\n", p->name, p->width, p->height);
}

}  // namespace

AtlasPageHooks SkeletonAsset_PageHooks() { return AtlasPageHooks{CSkeletonAsset::LoadAtlasPage, SkeletonPage_Release}; }

void SkeletonAsset_ReportFailure(const char* spriteName, const char* error)
{
    static const std::string bangs(77, '!');
    char text[1024];
    // Messages longer than the buffer are cut off at 1023 characters.
    snprintf(text, sizeof text, "Spine Error Detected: %s - %s\n", spriteName ? spriteName : "", error ? error : "");
    g_OutputConsole.Output("%s\n%s\n%s%s\n%s\n", bangs.c_str(), bangs.c_str(), text, bangs.c_str(), bangs.c_str());
    g_SkeletonLoadErrors.last = text;
    ++g_SkeletonLoadErrors.count;
}

// The block holds the JSON text, the atlas text and the page records, in that order and without
// gaps.
CSkeletonAsset* CSkeletonAsset::LoadFromMemory(const uint8_t* block, size_t size, uint32_t jsonLength,
                                               uint32_t atlasLength, uint32_t pageCount, const CSprite* sprite)
{
    json = nullptr, skeletonData = nullptr, atlas = nullptr, clipper = nullptr;
    // Summed in 64 bits so that large lengths cannot wrap round and pass the check. Lengths of 100
    // and 50 with 2 pages need 174 bytes; a shorter block leaves all four pointers null.
    const uint64_t need = uint64_t{jsonLength} + atlasLength + uint64_t{pageCount} * 12;
    if (need > size) return this;
    // The table has to be filled before Atlas_Create starts loading pages, and is emptied again
    // right after it.
    FillPageTable(block + jsonLength + atlasLength, pageCount, sprite);
    // The texts are unscrambled in copies: the file image stays as read.
    std::string jsonText(reinterpret_cast<const char*>(block), jsonLength);
    std::string atlasText(reinterpret_cast<const char*>(block + jsonLength), atlasLength);
    SkeletonText_Descramble(reinterpret_cast<uint8_t*>(jsonText.data()), jsonText.size());
    SkeletonText_Descramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
    atlas = Atlas_Create(atlasText.data(), static_cast<int32_t>(atlasText.size()), "", nullptr, SkeletonAsset_PageHooks());
    g_SkeletonPageTable.count = 0;
    // The reader takes the atlas so that attachments can be matched to its regions, which is why
    // the atlas must already exist.
    json = SkeletonJson_Create(atlas);
    skeletonData = SkeletonJson_ReadSkeletonData(json, jsonText.c_str());
    return this;
}

// Scans from the end to the last separator of either kind. "a/b.c/hero.v2.json" gives "a/b.c/" and
// "hero.v2": the directory keeps its separator, and just the last dot of the file name cuts. A
// path without a separator gives an empty directory.
void SkeletonAsset_SplitPath(const char* path, std::string* directory, std::string* baseName)
{
    const std::string p = path ? path : "";
    size_t end = p.size(), i = p.size();
    bool dotSeen = false;
    while (i > 0) {
        const char c = p[i - 1];
        if (c == '/' || c == '\\') break;
        if (c == '.' && !dotSeen) {
            dotSeen = true;
            end = i - 1;
        }
        --i;
    }
    *directory = p.substr(0, i);
    *baseName = p.substr(i, end - i);
}

// A negative job id loads before returning; other ids hand the work to the async loader. The asset
// is returned either way, so the return value does not tell success.
CSkeletonAsset* CSkeletonAsset::LoadFromFile(const char* path, int32_t loadJobId)
{
    std::string directory, baseName;
    SkeletonAsset_SplitPath(path, &directory, &baseName);
    g_SkeletonPageTable.count = 0;
    if (loadJobId < 0)
        LoadFiles(baseName.c_str(), directory.c_str());
    else
        SkeletonAsync_LoadFiles(this, baseName.c_str(), directory.c_str(), loadJobId);
    return this;
}

// Needs both texts; if either is missing, nothing is built. If parsing fails, the atlas and the
// reader stay in the asset until Free disposes them.
bool CSkeletonAsset::LoadFiles(const char* baseName, const char* directory)
{
    int32_t atlasSize = 0, jsonSize = 0;
    uint8_t* atlasText = ReadText(std::string(directory) + baseName + ".atlas", &atlasSize);
    uint8_t* jsonText = ReadText(std::string(directory) + baseName + ".json", &jsonSize);
    bool ok = false;
    if (atlasText && jsonText) {
        atlas = Atlas_Create(reinterpret_cast<const char*>(atlasText), atlasSize, directory, nullptr, SkeletonAsset_PageHooks());
        PrintFirstRegionAndPage(atlas);
        json = SkeletonJson_Create(atlas);
        skeletonData = SkeletonJson_ReadSkeletonData(json, reinterpret_cast<const char*>(jsonText));
        if (!skeletonData) {
            g_OutputConsole.Output("Error: %s\n", json->error ? json->error : "");
        } else {
            if (skeletonData->defaultSkin && skeletonData->defaultSkin->name)
                g_OutputConsole.Output("Default skin name: %s\n", skeletonData->defaultSkin->name);
            ok = true;
        }
    }
    // Each buffer is tested by itself, since one file may be found without the other.
    if (atlasText) Mem_Free(atlasText);
    if (jsonText) Mem_Free(jsonText);
    return ok;
}

void CSkeletonAsset::Free(CSkeletonAsset* asset)
{
    if (!asset) return;
    // Skeleton data goes before the atlas, because its attachments refer to atlas regions.
    SkeletonData_Dispose(asset->skeletonData);
    SkeletonJson_Dispose(asset->json);
    SkeletonClipping_Dispose(asset->clipper);
    // The flag is up just while the atlas releases its pages.
    SkeletonAsset_FreeingTextures = true;
    Atlas_Dispose(asset->atlas);
    SkeletonAsset_FreeingTextures = false;
    delete asset;
}

int32_t CSkeletonAsset::GetAtlasPageCount() const
{
    int32_t n = 0;
    for (const AtlasPage* p = atlas ? atlas->pages : nullptr; p; p = p->next) ++n;
    return n;
}

int32_t CSkeletonAsset::GetAtlasPageTexture(int32_t n) const
{
    const AtlasPage* first = atlas ? atlas->pages : nullptr;
    if (!first) return -1;
    const AtlasPage* page = first;
    for (int32_t i = 0; i < n && page; ++i) page = page->next;
    // A number past the last page falls back to the first: page 5 of 2 gives page 0's texture. The
    // result is -1 when there are no pages or the page has no texture.
    if (!page) page = first;
    const auto* texture = static_cast<const SkeletonPageTexture*>(page->rendererObject);
    return texture ? texture->TextureId() : -1;
}

std::vector<std::string> CSkeletonAsset::GetSlotAttachmentNames(const char* slotName) const
{
    // The set drops names repeated in several skins and returns the rest sorted. An unknown slot
    // gives an empty list.
    std::set<std::string> names;
    const SlotData* slot = skeletonData && slotName ? SkeletonData_FindSlot(skeletonData, slotName) : nullptr;
    if (slot) {
        for (int32_t s = 0; s < skeletonData->skinsCount; ++s)
            for (const SkinEntry* e = skeletonData->skins[s]->entries; e; e = e->next)
                if (e->slotIndex == slot->index && e->name) names.insert(e->name);
    }
    return {names.begin(), names.end()};
}
