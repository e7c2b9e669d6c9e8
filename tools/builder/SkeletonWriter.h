// Skeleton sprites (kind 2) for the builder: the skeleton block (data
// version 0 to 3, the texts scrambled as the engine unscrambles them, page
// records) and the atlas pages as texture pages of the game. Pages not
// given as files are drawn from the atlas: each region one flat colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SkeletonSpriteDesc {
    std::string json;
    std::string atlas;
    uint32_t version = 3;
    // Page records (width, height, unused); by default one per page made.
    bool recordsGiven = false;
    std::vector<std::array<uint32_t, 3>> records;
    // Encoded page files; empty: drawn from the atlas.
    std::vector<std::vector<uint8_t>> pageFiles;
    bool scramble = true;
};

// One region of atlas text as the builder reads it.
struct SkeletonAtlasRegion {
    std::string name;
    int32_t page = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // on the page (after rotation)
    bool rotated = false;
};
struct SkeletonAtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
};
void SkeletonAtlas_Read(const std::string& text, std::vector<SkeletonAtlasPage>* pages,
                        std::vector<SkeletonAtlasRegion>* regions);
// The flat colour (0xAABBGGRR) region i of an atlas is drawn in.
uint32_t SkeletonAtlas_RegionColour(size_t index);
// RGBA pixels of every page of the atlas, regions filled.
std::vector<std::vector<uint8_t>> SkeletonAtlas_DrawPages(const std::string& atlas,
                                                          std::vector<SkeletonAtlasPage>* pages);

// The block that follows a skeleton sprite's page entry list.
std::vector<uint8_t> Skeleton_WriteBlock(const SkeletonSpriteDesc& desc, size_t pageCount);

struct GameDescription;
// Adds every skeleton sprite's pages to the game's texture pages and lists
// their page entries in the sprite (vectorEntries). False (error set) when
// a page cannot be encoded.
bool Skeletons_AddPages(GameDescription* game, std::string* error);
bool Skeletons_Present(const GameDescription& game);

//   skeleton-sprite NAME json=FILE atlas=FILE [version=N] [records=N] [page=FILE]...
//                   [ox=N] [oy=N] [collision=N] [playback=N] [playback-type=N]
//                                 a skeleton sprite (kind 2); files from the folder
bool Skeletons_ParseDirective(const std::vector<std::string>& words, const std::string& folder,
                              GameDescription* game, bool* handled, std::string* error);
