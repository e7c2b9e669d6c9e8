/*
 * Manages the application surface and the mapping between GUI and window coordinates. Enabling or
 * disabling only records a wish; AppSurface_PrepareFrame acts on it by creating, resizing or
 * destroying the surface, and only then updates inUse, on which the size queries depend.
 * AppSurface_DrawToWindow copies the surface to the window with the drawing states saved around
 * it. Draw_SetupWindowView sets viewport and projection and then applies the GUI transform, whose
 * size and letterboxing follow the surface while it is in use and the back buffer otherwise.
 */
#include "layers/AppSurface.h"

#include "core/RValue.h"
#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Surface.h"
#include "gfx/VertexBatch.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <algorithm>
#include <cmath>

// enabled is what was last asked for; inUse is what the last AppSurface_PrepareFrame put into
// effect.
AppSurfaceState g_AppSurface;
GuiSettings g_Gui;

namespace {

// The largest first side: what surface_resize takes at most (a header may
// ask for any 32-bit size).
constexpr uint32_t kLargestFirstSide = 8192;

// Clamped while still unsigned, so a huge header value becomes 8192 rather than a negative side,
// and 0 becomes 1.
int32_t FirstSide(uint32_t headerSide)
{
    return static_cast<int32_t>(std::clamp<uint32_t>(headerSide, 1, kLargestFirstSide));
}

float BackWidth() { return static_cast<float>(g_Display.backBufferWidth); }
float BackHeight() { return static_cast<float>(g_Display.backBufferHeight); }

// With views off this is the room's size, at least 1 by 1. Otherwise it is the far edge of the
// visible view ports, at least 8 by 8: ports of 640x480 at x 0 and 320x480 at x 640 give 960x480.
void FitSizeToViews(const CRoom* room, int32_t* w, int32_t* h)
{
    if (!room->viewsEnabled) {
        *w = std::max(room->width, 1), *h = std::max(room->height, 1);
        return;
    }
    // Ports come from scripts and data: their far edges are summed wide.
    int64_t right = 8, bottom = 8;
    for (const CView& v : room->views) {
        if (!v.visible) continue;
        right = std::max(right, static_cast<int64_t>(v.portX) + v.portWidth);
        bottom = std::max(bottom, static_cast<int64_t>(v.portY) + v.portHeight);
    }
    *w = static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX));
    *h = static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX));
}

void DropSurface()
{
    AppSurfaceState& a = g_AppSurface;
    // While the surface is off its recorded size follows the back buffer; AppSurface_Enable has
    // saved the real one.
    a.width = g_Display.backBufferWidth, a.height = g_Display.backBufferHeight;
    SurfaceModule& m = g_Surfaces;
    if (!GR_Surface_Exists(m.appSurface)) return;
    // Batched drawing may still refer to the surface, so it goes out before the surface is
    // destroyed.
    Graphics::Flush();
    const int32_t id = m.appSurface;
    m.appSurface = kNoAppSurface;
    GR_Surface_Destroy(id);
}

void KeepSurface()
{
    AppSurfaceState& a = g_AppSurface;
    SurfaceModule& m = g_Surfaces;
    // inUse still describes the previous frame here, so this restores the saved size in the first
    // frame after the surface is switched on.
    if (!a.inUse) a.width = a.disabledWidth, a.height = a.disabledHeight;
    if (!GR_Surface_Exists(m.appSurface)) {
        const int32_t id = GR_Surface_Create(a.width, a.height, -1, 6);
        // A failed creation leaves the id at kNoAppSurface.
        m.appSurface = id < 0 ? kNoAppSurface : id;
        m.appWidth = a.width, m.appHeight = a.height;
    }
    // The request is used up whether or not it succeeds, and the recorded size changes only on
    // success.
    if (a.resizePending) {
        a.resizePending = false;
        if (GR_Surface_Resize(m.appSurface, a.requestedWidth, a.requestedHeight))
            a.width = a.requestedWidth, a.height = a.requestedHeight;
    }
}

// The rectangle the surface fills inside (x, y, w, h), keeping its shape
// when the game asks for that.
void Letterboxed(float* x, float* y, float* w, float* h)
{
    if (!g_Display.keepAspect) return;
    const float sw = static_cast<float>(g_Surfaces.appWidth), sh = static_cast<float>(g_Surfaces.appHeight);
    if (sw <= 0 || sh <= 0) return;
    const float a = sw / sh;
    // The area is too tall: a 640x480 surface in 800x800 is drawn 600 high, 100 down from the top.
    if (*h > *w / a) {
        const float drawn = sh / sw * *w;
        *y += (*h - drawn) * 0.5f;
        *h = drawn;
    } else if (*h < *w / a) {
        // The area is too wide: the same surface in 1920x1080 is drawn 1440 wide, 240 in from the
        // left.
        const float drawn = a * *h;
        *x += (*w - drawn) * 0.5f;
        *w = drawn;
    }
}

// Sets the states for a plain copy and marks them to be sent again. It keeps no copy of the old
// values, so the caller must save and restore them.
void PlainStates()
{
    DeviceState& d = g_DeviceState;
    d.cullMode = 0, d.depthEnable = 0, d.blendEnable = 0, d.fogEnable = 0, d.alphaTestEnable = 0, d.stencilEnable = 0;
    g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
}

// A set size of 0 would divide by 0: it counts as 1.
float GuiSize(int32_t set, int32_t fallback)
{
    // A negative size means none was set, and the fallback applies.
    const int32_t size = set < 0 ? fallback : set;
    return static_cast<float>(size == 0 ? 1 : size);
}

// Scales are used as divisors, so 0 is replaced by 1.
float NonZero(float scale) { return scale == 0 ? 1.0f : scale; }

void F_ApplicationSurfaceEnable(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetUndefined(&result);
    // Numbers above 0.5 count as true. The surface itself changes at the next
    // AppSurface_PrepareFrame.
    AppSurface_Enable(QZGR(args, 0) > 0.5);
}

void F_ApplicationSurfaceDrawEnable(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetUndefined(&result);
    g_AppSurface.drawEnabled = QZGR(args, 0) > 0.5;
}

void F_ApplicationSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_NUMBER;
    // Reports the wish, which can differ from inUse until the next frame is prepared.
    result.real = g_AppSurface.enabled ? 1.0 : 0.0;
}

}  // namespace

// Replaces the whole state with one sized from the game header, which must be loaded by then. The
// created size stays as the reference for Room_FitApplicationSurface.
void AppSurface_Start()
{
    AppSurfaceState a;
    a.width = a.disabledWidth = a.createdWidth = FirstSide(g_GameHeader.surfaceWidth);
    a.height = a.disabledHeight = a.createdHeight = FirstSide(g_GameHeader.surfaceHeight);
    g_AppSurface = a;
}

// Both parts matter: the surface may have been destroyed since the frame was prepared.
bool AppSurface_InUse() { return g_AppSurface.inUse && GR_Surface_Exists(g_Surfaces.appSurface); }

void AppSurface_Size(int32_t* width, int32_t* height)
{
    if (g_AppSurface.inUse) {
        *width = g_AppSurface.width, *height = g_AppSurface.height;
        return;
    }
    *width = g_Display.backBufferWidth, *height = g_Display.backBufferHeight;
}

void Room_FitApplicationSurface()
{
    const CRoom* room = g_World.room;
    if (!room) return;
    int32_t w, h;
    FitSizeToViews(room, &w, &h);
    const WindowState* s = Window_State();
    // The window is never asked to grow past its present client area.
    w = std::min(w, s->clientWidth);
    h = std::min(h, s->clientHeight);
    AppSurfaceState& a = g_AppSurface;
    // A room that wants just the size the surface was created with causes no window change.
    if (w == a.createdWidth && h == a.createdHeight) return;
    GR_Window_SetSize(w, h);
}

void AppSurface_PrepareFrame()
{
    AppSurfaceState& a = g_AppSurface;
    if (a.enabled)
        KeepSurface();
    else
        DropSurface();
    // Must come last, because KeepSurface compares against the previous frame's value.
    a.inUse = a.enabled;
}

void AppSurface_Enable(bool enable)
{
    AppSurfaceState& a = g_AppSurface;
    // Saved only on the change from on to off. A repeated disable would otherwise store the back
    // buffer size that DropSurface has put in width and height.
    if (a.enabled && !enable) a.disabledWidth = a.width, a.disabledHeight = a.height;
    a.enabled = enable;
}

void AppSurface_DrawToWindow(float x, float y, float w, float h)
{
    // Drawing batched so far must go out under its own states, before PlainStates changes them.
    Graphics::Flush();
    if (!GR_Surface_GetNative(g_Surfaces.appSurface)) return;
    const DeviceState saved = g_DeviceState;
    PlainStates();
    Letterboxed(&x, &y, &w, &h);
    GR_Surface_DrawStretched(g_Surfaces.appSurface, x, y, w, h, 0xFFFFFF, 1.0f);
    // Sends the copy while the plain states still hold; after the restore it would be drawn with
    // the caller's.
    Graphics::Flush();
    g_DeviceState = saved;
    g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
    g_RenderStateManager.MarkAllDirty();
    g_RenderStateManager.Flush();
}

// Works out how GUI coordinates map to the window: window x = GUI x * sx + ox + half the back
// buffer width, and y likewise. The inverse matrix undoes exactly this.
GuiTransform GUI_ComputeTransform()
{
    GuiTransform t;
    const bool haveSurface = AppSurface_InUse();
    const float bw = BackWidth(), bh = BackHeight();
    const float gw = GuiSize(g_Gui.width, haveSurface ? g_Surfaces.appWidth : g_Display.backBufferWidth);
    const float gh = GuiSize(g_Gui.height, haveSurface ? g_Surfaces.appHeight : g_Display.backBufferHeight);
    float l = 0, top = 0, r = bw, b = bh;
    // Finds the letterboxed area in whole pixels. A 640x480 surface on a 1920x1080 back buffer
    // gives l = 240 and r = 1680.
    if (g_Display.keepAspect && haveSurface && g_Surfaces.appHeight > 0) {
        const float a = static_cast<float>(g_Surfaces.appWidth) / static_cast<float>(g_Surfaces.appHeight);
        if (bh > bw / a) {
            const float dh = static_cast<float>(g_Surfaces.appHeight) / static_cast<float>(g_Surfaces.appWidth) * bw;
            top = std::rint((bh - dh) * 0.5f), r = std::rint(bw), b = std::rint(dh + top);
        } else {
            l = std::rint((bw - a * bh) * 0.5f), r = std::rint(a * bh + l), b = std::rint(bh);
        }
    }
    if (g_Gui.maximise) {
        // The origin starts at the window's corner. An offset of exactly 2147483648 is treated as
        // no offset.
        t.ox = -std::floor(bw * 0.5f) + (g_Gui.offsetX != 2147483648.0f ? g_Gui.offsetX : 0.0f);
        t.oy = -std::floor(bh * 0.5f) + (g_Gui.offsetY != 2147483648.0f ? g_Gui.offsetY : 0.0f);
        t.sx = NonZero(g_Gui.maximiseScaleX), t.sy = NonZero(g_Gui.maximiseScaleY);
    } else {
        // Stretches the GUI over the area found above. In the 1920x1080 example with no GUI size
        // set, sx = 1440 / 640 = 2.25 and ox = -720, so GUI x 0 lands on window x 960 - 720 = 240.
        t.sx = (r - l) / gw, t.sy = (b - top) / gh;
        t.ox = -(r - l) * 0.5f, t.oy = -(b - top) * 0.5f;
    }
    // An empty area gives a scale of 0, which the inverse below would divide by.
    t.sx = NonZero(t.sx), t.sy = NonZero(t.sy);
    // The translation is in the last row. A depth of 16000 puts the GUI about midway between the
    // planes 1 and 32000 that Draw_SetupWindowView sets.
    t.view = {{{t.sx, 0, 0, 0}, {0, t.sy, 0, 0}, {0, 0, 1, 0}, {t.ox, t.oy, 16000, 1}}};
    t.inverse = {{{1 / t.sx, 0, 0, 0},
                  {0, 1 / t.sy, 0, 0},
                  {0, 0, 1, 0},
                  {-(bw / 2 + t.ox) / t.sx, -(bh / 2 + t.oy) / t.sy, -1, 1}}};
    return t;
}

// The part of GUI space the back buffer shows, rounded outward so that partly visible units are
// included. In the example above left is floor(-240 / 2.25) = -107 and right is ceil(1680 / 2.25)
// = 747, which takes in the side bars.
GuiRect GUI_GetVisibleRect(const GuiTransform& t)
{
    const float bw = BackWidth(), bh = BackHeight();
    GuiRect r;
    r.left = static_cast<int32_t>(std::floor((-bw * 0.5f - t.ox) / t.sx));
    r.right = static_cast<int32_t>(std::ceil((bw * 0.5f - t.ox) / t.sx));
    r.top = static_cast<int32_t>(std::floor((-bh * 0.5f - t.oy) / t.sy));
    r.bottom = static_cast<int32_t>(std::ceil((bh * 0.5f - t.oy) / t.sy));
    return r;
}

void GUI_ApplyTransform()
{
    const GuiTransform t = GUI_ComputeTransform();
    g_Gui.windowToGui = t.inverse;
    const GuiRect r = GUI_GetVisibleRect(t);
    // Only the view matrix needs a device; the inverse and the visible rectangle are kept up to
    // date without one.
    if (GR_HasDevice()) Graphics::SetMatrix(MATRIX_VIEW, t.view);
    ViewRect& v = g_ViewRect;
    v.left = static_cast<float>(r.left), v.top = static_cast<float>(r.top);
    v.right = static_cast<float>(r.right), v.bottom = static_cast<float>(r.bottom);
}

void Draw_SetupWindowView()
{
    if (GR_HasDevice()) {
        const int32_t bw = g_Display.backBufferWidth, bh = g_Display.backBufferHeight;
        Graphics::SetViewport(0, 0, bw, bh);
        Matrix projection;
        // The negative height flips the vertical axis.
        Matrix_BuildOrtho(&projection, static_cast<float>(bw), static_cast<float>(-bh), 1.0f, 32000.0f);
        Graphics::SetMatrix(MATRIX_PROJECTION, projection);
    }
    // Runs without a device too, so coordinate conversion still follows the current sizes.
    GUI_ApplyTransform();
}

void AppSurface_RegisterFunctions()
{
    Function_Add("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
    Function_Add("application_surface_enable", F_ApplicationSurfaceEnable, 1);
    Function_Add("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
}
