// Nine-slice settings of a sprite: four insets cut each frame into corners,
// edges and a centre; drawn at another size the corners keep their pixels
// and the edges and centre stretch, repeat, mirror, appear once or hide by
// their tile mode. Scripts see a "NineSlice" struct with left, top, right,
// bottom, enabled and tilemode. The geometry of the tiling modes is built
// once per size, frame and sprite. Main thread only.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

class CSprite;

enum NineSliceMode : int32_t {
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,
    NINESLICE_ONCE = 3,  // also any value outside 0-4
    NINESLICE_HIDE = 4,
};

// Tile mode slots: the left, top, right and bottom edges, then the centre.
constexpr int32_t kNineSliceModes = 5;

class CNineSlice : public CScriptObject {
public:
    CNineSlice();
    CNineSlice(const CNineSlice&) = delete;
    CNineSlice& operator=(const CNineSlice&) = delete;

    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    // Width and height are the drawn size (negative mirrors); stretched: the
    // sprite's origin is not applied.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite* sprite, bool stretched);
    void BuildGeometry(float width, float height, int32_t frame, const CSprite* sprite);
    void Submit(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite, bool stretched);
    void MarkDirty() { m_cache.dirty = true; }
    // The insets, enabled flag and tile modes of another; the geometry is
    // built again before the next draw.
    void CopySettings(const CNineSlice& other);
    // Times the tiling geometry was built (tests).
    int64_t BuildCount() const { return m_builds; }

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t modes[kNineSliceModes] = {0, 0, 0, 0, 0};

private:
    struct Cache {
        bool dirty = true;
        float width = 0, height = 0;
        int32_t sprite = -1, frame = -1;
        float originX = 0, originY = 0;
        std::vector<float> xy, uv;  // two floats a vertex each
    };
    Cache m_cache;
    int64_t m_builds = 0;
};

