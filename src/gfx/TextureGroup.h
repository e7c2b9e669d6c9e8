// Texture groups: named sets of texture pages with the sprites, fonts and
// tile sets drawn from them, loaded, made resident and released together.
// The data file declares its groups in the TGIN chunk; texturegroup_add
// declares more at run time. The group index is the record's position and
// the value scripts hold. Main thread only, but deleting takes the load
// manager's lock so that worker completions never see a half-deleted group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    TEXGROUP_IN_FILE = 0,   // pages inside the data file
    TEXGROUP_DYNAMIC = 1,   // loaded from files as a whole group
    TEXGROUP_RUNTIME = 3,   // declared by texturegroup_add, loaded page by page
};

struct TextureGroup {
    std::string name;
    std::string directory;
    std::string extension;  // with its dot
    std::vector<std::string> fileNames;  // load type 3: one per texture, in list order
    int32_t loadType = 0;
    uint8_t inUse = 0;
    uint8_t loaded = 0;    // every page has its own native texture
    uint8_t resident = 0;  // ... and its device texture
    uint8_t failed = 0;    // a page failed to load
    std::vector<int32_t> textures;  // texture ids (data-file indices until the pages are read)
    std::vector<int32_t> sprites, fonts, tilesets;
    bool pagesAssigned = false;
};

// What deleting a run-time group asks of the drawing code above. Unfilled:
// the group's sprites, fonts and tile sets are left as they are.
struct TextureGroupAssetHooks {
    void (*deleteSprite)(int32_t index) = nullptr;
    void (*deleteFont)(int32_t index) = nullptr;
    void (*deleteTileset)(int32_t index) = nullptr;
};
TextureGroupAssetHooks& TextureGroup_AssetHooks();

// The TGIN chunk body (version first). False, leaving the table as it is,
// for a version above 1 or a record outside `fileSize` bytes of `file`
// (with the reason in *why).
bool TGIN_Load(const uint8_t* file, uint64_t fileSize, const uint8_t* body, uint64_t bodySize, std::string* why);
// Turns the groups' data-file page indices into texture ids (`ids` by
// data-file index), sets each page's group and on-demand byte. Indices
// outside the table are dropped with a line.
void TextureGroups_AssignPages(const std::vector<int32_t>& ids);

TextureGroup* GR_TextureGroup_Add(int32_t* index);
bool GR_TextureGroup_Delete(int32_t index);
TextureGroup* GR_TextureGroup_Get(int32_t index);
TextureGroup* GR_TextureGroup_FindByTexture(int32_t textureId);
// The first group in use with that name (case-insensitive), or -1.
int32_t GR_TextureGroup_Find(const char* name);
void GR_TextureGroup_UpdateStatus(int32_t index);
// -1 unknown, 0 not loaded, 1 loading, 2 loaded, 3 resident.
int32_t GR_TextureGroup_GetStatus(int32_t index);
int32_t GR_TextureGroup_Count();
// Game end: no groups.
void GR_TextureGroup_Clear();
// Makes the chunk loop hand TGIN to the loader here.
void TextureGroups_Install();
