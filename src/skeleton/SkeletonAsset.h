// The skeleton of a skeleton sprite: the JSON reader, the skeleton data it
// read, the atlas whose pages are engine textures, and the clipper drawing
// makes on first need. Loaded from the data file's skeleton block or from
// a ".json" and ".atlas" pair of files. Main thread only, except the
// background page recording of an asynchronous load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Atlas;
struct AtlasPage;
struct SkeletonData;
struct SkeletonJson;
struct SkeletonClipping;
struct TPE;
class CSprite;

// The renderer object of one atlas page.
struct SkeletonPageTexture {
    const TPE* entry = nullptr;  // a page of the data file
    int32_t textureId = -1;      // else an own texture
    bool borrowed = false;       // someone else's texture: never freed with the page

    int32_t TextureId() const;
};

// What the game data hands the atlas pages while an atlas is read.
struct SkeletonPageTable {
    int32_t count = 0;  // 0: file mode
    int32_t next = 0;
    std::vector<int32_t> widths, heights;
    std::vector<const TPE*> entries;
};
extern SkeletonPageTable g_SkeletonPageTable;
// Set only while an asset frees its atlas: pages then free their textures.
extern bool SkeletonAsset_FreeingTextures;

class CSkeletonAsset {
public:
    // The block of the data file: the JSON text, the atlas text (both
    // scrambled; unscrambled here in a copy), then `pageCount` 12-byte page
    // records, page i on the sprite's i-th page entry.
    CSkeletonAsset* LoadFromMemory(const uint8_t* block, size_t size, uint32_t jsonLength, uint32_t atlasLength,
                                   uint32_t pageCount, const CSprite* sprite);
    // Splits the path into folder and base name and loads the pair (a job
    // id of 0 or more loads it in the background).
    CSkeletonAsset* LoadFromFile(const char* path, int32_t loadJobId);
    bool LoadFiles(const char* baseName, const char* directory);
    // The page-texture hook every atlas read calls.
    static void LoadAtlasPage(AtlasPage* page, const char* path);
    static void Free(CSkeletonAsset* asset);

    int32_t GetAtlasPageCount() const;
    int32_t GetAtlasPageTexture(int32_t n) const;
    std::vector<std::string> GetSlotAttachmentNames(const char* slotName) const;
    bool Complete() const { return json && skeletonData && atlas; }

    SkeletonJson* json = nullptr;
    SkeletonData* skeletonData = nullptr;
    Atlas* atlas = nullptr;
    SkeletonClipping* clipper = nullptr;
};

// The page hooks every atlas of a skeleton asset is read with.
struct AtlasPageHooks;
AtlasPageHooks SkeletonAsset_PageHooks();

// Splits a path: the folder up to and including the last separator ("" for
// none) and the base name without its extension.
void SkeletonAsset_SplitPath(const char* path, std::string* directory, std::string* baseName);
// A page image by its first bytes into new RGBA pixels (free with
// Mem_Free); null when it is not one the pages take. `declaredWidth` and
// `declaredHeight` size the raw-pixel kind.
uint8_t* SkeletonPage_Decode(const uint8_t* data, int32_t size, int32_t declaredWidth, int32_t declaredHeight,
                             int32_t* width, int32_t* height);

// Errors met while loading skeletons: their count and the last text.
struct SkeletonLoadErrors {
    int32_t count = 0;
    std::string last;
};
extern SkeletonLoadErrors g_SkeletonLoadErrors;
// Prints the "!" block for a sprite whose skeleton failed and counts it.
void SkeletonAsset_ReportFailure(const char* spriteName, const char* error);
