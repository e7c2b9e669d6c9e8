/*
 * Turns each visible key's rectangle into two triangles and puts them in the vertex batch.
 * VirtualKeysDraw_Install hangs VirtualKeys_Draw on the frame loop's beforePresent hook. Each call
 * counts the visible keys, works out one Placement for the frame and maps every key through it
 * from GUI units to back-buffer pixels. The batch is reserved in one piece, so the count and the
 * drawing loop must apply the same visibility test.
 */
#include "debug/VirtualKeysDraw.h"

#include "debug/DebugOverlay.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/VertexBatch.h"
#include "input/VirtualKeys.h"
#include "layers/AppSurface.h"
#include "world/FrameLoop.h"

#include <cmath>

namespace {

struct Placement {
    float guiWidth, guiHeight;  // what key rectangles are measured in
    float width, height;        // the back buffer
    float offsetX = 0, offsetY = 0;  // the letterbox bars
};

Placement PlacementNow()
{
    Placement p;
    p.width = static_cast<float>(g_Display.backBufferWidth);
    p.height = static_cast<float>(g_Display.backBufferHeight);
    // Keys are measured in the GUI that touches are mapped into: without a
    // size of its own it follows the application surface (or the back
    // buffer), so a drawn key covers exactly where it responds.
    int32_t followW = 0, followH = 0;
    AppSurface_Size(&followW, &followH);
    p.guiWidth = static_cast<float>(g_Gui.width >= 0 ? g_Gui.width : followW);
    p.guiHeight = static_cast<float>(g_Gui.height >= 0 ? g_Gui.height : followH);
    const float w = static_cast<float>(g_Surfaces.appWidth), h = static_cast<float>(g_Surfaces.appHeight);
    // Without aspect keeping, or without an application surface to take a ratio from, the offsets
    // stay 0 and keys stretch over the whole back buffer.
    if (!g_Display.keepAspect || w <= 0 || h <= 0) return p;
    // Bars go above and below when the back buffer is taller than the surface's shape, otherwise
    // at the sides. A 1920x1200 buffer with a 1920x1080 surface gives offsetY = 60.
    if (p.height > p.width * h / w) p.offsetY = std::round((p.height - p.width * h / w) * 0.5f);
    else p.offsetX = std::round((p.width - p.height * w / h) * 0.5f);
    return p;
}

void Corner(Vertex24* v, float x, float y)
{
    *v = Vertex24{0.0f, 0.0f, 0xFFFFFFFFu, x, y, 0.5f};
}

// Scales into the area between the bars, then shifts past the first one. With a GUI width of 1000,
// a 1920 buffer and offsetX 60, a left edge of 100 lands at 100 / 1000 * 1800 + 60 = 240.
void DrawKey(const VirtualKey& k, const Placement& p, Vertex24* v)
{
    const float spanX = p.width - 2 * p.offsetX, spanY = p.height - 2 * p.offsetY;
    const float l = k.left / p.guiWidth * spanX + p.offsetX, r = k.right / p.guiWidth * spanX + p.offsetX;
    const float t = k.top / p.guiHeight * spanY + p.offsetY, b = k.bottom / p.guiHeight * spanY + p.offsetY;
    Corner(v + 0, l, t);
    Corner(v + 1, r, t);
    Corner(v + 2, r, b);
    Corner(v + 3, r, b);
    Corner(v + 4, l, b);
    Corner(v + 5, l, t);
}

int32_t VisibleCount(const VirtualKeyTable& table)
{
    int32_t n = 0;
    for (int32_t i = 0; i < table.count; ++i)
        if (table.keys[i].flags & VIRTUAL_KEY_VISIBLE) ++n;
    return n;
}

}  // namespace

void VirtualKeys_Draw()
{
    const VirtualKeyTable& table = VirtualKeys_Table();
    const int32_t visible = VisibleCount(table);
    if (visible == 0 || !GR_HasDevice()) return;
    const Placement p = PlacementNow();
    DebugOverlay_BeginRender();
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 24, visible * 6));
    // A null reservation skips the loop, yet DebugOverlay_EndRender still runs to pair with the
    // begin call.
    for (int32_t i = 0; v && i < table.count; ++i) {
        if (!(table.keys[i].flags & VIRTUAL_KEY_VISIBLE)) continue;
        DrawKey(table.keys[i], p, v);
        v += 6;
    }
    DebugOverlay_EndRender();
}

void VirtualKeysDraw_Install() { FrameLoop_Hooks().beforePresent = VirtualKeys_Draw; }
