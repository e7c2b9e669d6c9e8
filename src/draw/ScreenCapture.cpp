/*
 * Reads a rectangle of the back buffer into memory and writes it out as a PNG for two script
 * functions. One derives the rectangle from the letterboxed picture, the other clips its arguments
 * to the window's client area. Both then go through the same save routine, which flushes, reads,
 * checks the format, makes the pixels opaque and writes.
 */
#include "draw/ScreenCapture.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "platform/Window.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <cmath>

namespace {

// The picture in the back buffer: the centred rectangle of the application
// surface's shape when that surface is drawn letterboxed, else all of it.
void PictureArea(int32_t* x, int32_t* y, int32_t* w, int32_t* h)
{
    const int32_t bw = g_Display.backBufferWidth, bh = g_Display.backBufferHeight;
    *x = 0, *y = 0, *w = bw, *h = bh;
    const SurfaceModule& m = g_Surfaces;
    // The size tests also keep the divisions below from dividing by zero.
    if (!g_Display.keepAspect || !GR_Surface_Exists(m.appSurface) || m.appWidth <= 0 || m.appHeight <= 0) return;
    const double W = bw, H = bh, sw = m.appWidth, sh = m.appHeight, a = sw / sh;
    double left = 0, top = 0, right = std::rint(W), bottom = std::rint(H);
    // Bars above and below: a 1920x1200 buffer with a 1920x1080 surface gives top 60 and bottom
    // 1140, so the height is 1080.
    if (H > W / a) {
        top = std::rint((H - sh / sw * W) * 0.5);
        bottom = std::rint(sh / sw * W + top);
    } else {
        // Bars at the sides: a 1000x500 buffer with a square surface gives left 250 and right 750.
        left = std::rint((W - a * H) * 0.5);
        right = std::rint(a * H + left);
    }
    *x = static_cast<int32_t>(left), *y = static_cast<int32_t>(top);
    *w = static_cast<int32_t>(right - left), *h = static_cast<int32_t>(bottom - top);
}

void F_ScreenSave(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const char* name = QZGS(args, 0);
    int32_t x, y, w, h;
    PictureArea(&x, &y, &w, &h);
    ScreenCapture_Save(name, x, y, w, h, "screen_save");
}

void F_ScreenSavePart(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const char* name = QZGS(args, 0);
    // Clipped to the client area in 64 bits: the arguments may be any int32.
    int64_t x = QZGI32(args, 1), y = QZGI32(args, 2), w = QZGI32(args, 3), h = QZGI32(args, 4);
    // The size shrinks before the origin is zeroed: x -10 with width 50 leaves x 0 and width 40.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    const WindowState* s = Window_State();
    w = std::min<int64_t>(w, s->clientWidth - x);
    h = std::min<int64_t>(h, s->clientHeight - y);
    if (w <= 0 || h <= 0) return;
    ScreenCapture_Save(name, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                       static_cast<int32_t>(h), "screen_save_part");
}

void RegisterFunctions()
{
    Function_Add("screen_save", F_ScreenSave, 1);
    Function_Add("screen_save_part", F_ScreenSavePart, 5);
}

}  // namespace

void ScreenCapture_Save(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, const char* caller)
{
    NativeTexture* target = g_BackBufferTarget;
    // Flushed before the read, or drawing still queued would be absent from the picture.
    Graphics::Flush();
    uint8_t* pixels = Graphics::ReadTexturePixels(target, x, y, width, height);
    if (!pixels) return;
    // Without a target the pixels are taken to be RGBA8.
    const int32_t format = target ? target->format : TEXFORMAT_RGBA8;
    if (format != TEXFORMAT_RGBA8) {
        // Freed ahead of the raise, so the buffer is released whatever the raise does.
        MemoryManager::Free(pixels);
        Error_Raise("%s() trying to save screen from surface with unsupported format %s", caller,
                    GR_Surface_FormatName(format));
        return;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Blending can leave any alpha in the buffer; 0xFF keeps the saved picture from having
    // see-through areas.
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
    write_png_file(name, pixels, width, height);
    MemoryManager::Free(pixels);
}

void ScreenCapture_Install()
{
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, RegisterFunctions);
    Image_InstallDecoders();
}
