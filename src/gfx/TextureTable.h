// The texture table: every texture id names one TexturePage holding the
// native texture and the sizes drawing needs; the data file's page entries
// (TPE) point into it. The GR_Texture_* / GR_TPE_* members turn a texture id
// or a page entry into textured quads in the vertex batch. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NativeTexture;

// The z of every vertex the texture drawers write.
extern float g_DrawDepth;

// A texture page entry: where a frame sits on its page. Eleven 16-bit fields.
struct TPE {
    int16_t x = 0, y = 0;                   // source rectangle on the page
    int16_t w = 0, h = 0;
    int16_t xOffset = 0, yOffset = 0;       // where the trimmed rectangle sits in the frame
    int16_t cropWidth = 0, cropHeight = 0;  // trimmed size drawn
    int16_t untrimmedWidth = 0, untrimmedHeight = 0;
    int16_t texturePage = 0;                // texture id (a file index until the loader rewrites it)
};

struct TexturePage {
    NativeTexture* native = nullptr;  // null while not loaded; not owned when borrowed
    int16_t width = 0, height = 0;    // logical size
    float texelWidth = 0, texelHeight = 0;
    int16_t actualWidth = 0, actualHeight = 0;
    int32_t mipLevels = 0;
    int32_t fileIndex = -1;
    int32_t fileNumber = 0;
    int32_t group = -1;
    int32_t loadFailed = 0;
    uint8_t inUse = 0;
    uint8_t borrowed = 0;
    uint8_t onDemand = 0;
};

// What the table needs of a data-file page without image data: the page's
// entry is made from it when something first touches the page. Plain data
// (no defaults), so that a run of them is made without clearing it first.
struct TexturePageSeed {
    int32_t fileIndex;
    int16_t width, height;  // the record's; either 0 or less gives 1 x 1
    int32_t mipLevels;
    int32_t fileNumber;
};

// --- Table management --------------------------------------------------------------------
int32_t GR_Texture_AllocSlot();
// Slots in use for pages known by their seeds: room for up to `count`
// seeds at the table's end, which the caller writes and then adds (the
// first `count` of them, none included) with GR_Texture_AddSpaceSeeds
// before anything else touches the table; their ids go to ids[], released
// slots first, lowest first, then new ones at the end in one step.
TexturePageSeed* GR_Texture_SeedSpace(size_t count);
void GR_Texture_AddSpaceSeeds(size_t count, int32_t* ids);
// Sets the group and on-demand byte of the listed pages, seeded or not
// (every id inside the table).
void GR_Texture_SetGroup(const int32_t* ids, size_t count, int32_t group, bool onDemand);
// A page's logical size, without making the entry of a seeded page; false outside the table.
bool GR_Texture_LogicalSize(int32_t id, int32_t* width, int32_t* height);
// Marks a slot free for the next allocation (its texture already went).
void GR_Texture_ReleaseSlot(int32_t id);
// Gives a texture made elsewhere an id; the table then owns it.
int32_t GR_Texture_Adopt(NativeTexture* native, int32_t width, int32_t height);
int32_t GR_Texture_Create(int32_t width, int32_t height, bool renderTarget, int32_t format);
int32_t GR_Texture_CreateFromImage(const void* data, int32_t size);
int32_t GR_Texture_CreateFromMemory(int32_t width, int32_t height, const void* data, int32_t size, int32_t format,
                                    uint32_t flags);
int32_t GR_Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* bitmap);
int32_t GR_Texture_AddFromChunk(const void* data, int32_t size, uint32_t flags);
void GR_Texture_ClearTable();
void GR_Texture_Free(int32_t id);
bool GR_Texture_FormatSupported(int32_t format);
int32_t GR_Texture_TableSize();
// The entry of an id whatever its state (null outside the table).
TexturePage* GR_Texture_Entry(int32_t id);

// --- Readiness and lookup ----------------------------------------------------------------
bool GR_Texture_CheckReady(int32_t id, bool answerAnyway, bool force, bool synchronous, bool wholeGroup);
TexturePage* GR_Texture_Get(int32_t id, bool answerAnyway, bool force, bool synchronous, bool wholeGroup);
NativeTexture* GR_Texture_GetNative(int32_t id);

// --- Page entries ------------------------------------------------------------------------
// Live page entries: the data file's and those made at run time. A script
// handle above the table size is trusted as a TPE only when registered here.
void TPE_Register(TPE* entry);
void TPE_Unregister(TPE* entry);
bool TPE_IsLive(const TPE* entry);
// A script texture handle (id, TPE pointer or -1) as a page entry or texture id;
// false for -1 and for anything neither a live id nor a live entry.
bool GR_Texture_ResolveHandle(int64_t handle, int32_t* textureId, const TPE** entry);

// --- Drawing (true when the quad was emitted) ---------------------------------------------
bool GR_Texture_DrawQuad(NativeTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float leftU, float topV, float rightU, float bottomV, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, uint32_t colour4);
bool GR_Texture_Draw(int32_t id, float x, float y);
bool GR_TPE_Draw(const TPE* entry, float x, float y);
bool GR_Texture_DrawExt(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha);
bool GR_TPE_DrawExt(const TPE* entry, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                    float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool GR_TPE_DrawPart(const TPE* entry, float left, float top, float width, float height, float x, float y,
                     float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                            uint32_t colour3, uint32_t colour4, float alpha);
bool GR_TPE_DrawGeneral(const TPE* entry, float left, float top, float width, float height, float x, float y,
                        float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                        uint32_t colour3, uint32_t colour4, float alpha);
bool GR_Texture_DrawTiled(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileHorizontally, bool tileVertically, float left, float top, float width,
                          float height, uint32_t colour, float alpha);
bool GR_TPE_DrawTiled(const TPE* entry, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                      bool tileHorizontally, bool tileVertically, uint32_t colour, float alpha);
