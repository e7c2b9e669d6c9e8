// A skeleton's texture pages and the named regions on them, read from atlas
// text. Reading never fails: malformed text yields fewer pages and regions.
#pragma once

#include "skeleton/runtime/SkeletonArray.h"

#include <cstdint>

enum AtlasFormat : int32_t {
    ATLAS_UNKNOWN_FORMAT,
    ATLAS_ALPHA,
    ATLAS_INTENSITY,
    ATLAS_LUMINANCE_ALPHA,
    ATLAS_RGB565,
    ATLAS_RGBA4444,
    ATLAS_RGB888,
    ATLAS_RGBA8888,
};

enum AtlasFilter : int32_t {
    ATLAS_UNKNOWN_FILTER,
    ATLAS_NEAREST,
    ATLAS_LINEAR,
    ATLAS_MIPMAP,
    ATLAS_MIPMAP_NEAREST_NEAREST,
    ATLAS_MIPMAP_LINEAR_NEAREST,
    ATLAS_MIPMAP_NEAREST_LINEAR,
    ATLAS_MIPMAP_LINEAR_LINEAR,
};

enum AtlasWrap : int32_t {
    ATLAS_WRAP_NONE,
    ATLAS_CLAMP_TO_EDGE,
    ATLAS_REPEAT,
};

struct Atlas;
struct AtlasPage;

// The engine's side of a page: `load` is called once per page as soon as
// the page's own lines are read (it sets `rendererObject` and may correct
// the size); `release` frees a page's `rendererObject` at disposal.
struct AtlasPageHooks {
    void (*load)(AtlasPage* page, const char* path) = nullptr;
    void (*release)(AtlasPage* page) = nullptr;
};

struct AtlasPage {
    Atlas* atlas;
    char* name;
    int32_t format;
    int32_t minFilter, magFilter;
    int32_t uWrap, vWrap;
    void* rendererObject;
    int32_t width, height;
    int32_t pma;  // -1 for premultiplied alpha, else 0
    AtlasPage* next;
};

struct AtlasRegionKeyValue {
    char* name;
    float values[4];
};

struct AtlasRegion {
    char* name;
    int32_t x, y, width, height;
    float u, v, u2, v2;
    int32_t offsetX, offsetY;
    int32_t originalWidth, originalHeight;
    int32_t index;
    int32_t degrees;
    SkeletonArray<AtlasRegionKeyValue>* keyValues;
    AtlasPage* page;
    AtlasRegion* next;
};

struct AtlasRegionIndex;

struct Atlas {
    AtlasPage* pages;
    AtlasRegion* regions;
    void* rendererObject;
    AtlasPageHooks hooks;
    // The first region of each name, made once the text is read (null for
    // an atlas made without text): every attachment looks its region up.
    AtlasRegionIndex* regionIndex;
};

// Reads `length` bytes of atlas text (no NUL needed). `dir` ("" for none) is
// put before each page name to form the path the load hook receives.
Atlas* Atlas_Create(const char* text, int32_t length, const char* dir, void* rendererObject,
                    const AtlasPageHooks& hooks);
void Atlas_Dispose(Atlas* atlas);
// The first region in text order with exactly this name, or none.
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name);

AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name);
AtlasRegion* AtlasRegion_Create();
