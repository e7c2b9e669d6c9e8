#include "draw/Splash.h"

#include "draw/PNGReader.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "os/Clock.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "startup/GameFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct SplashImage {
    bool read = false;  // the file was looked for (once per process)
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGBA rows from the top; empty: nothing to show
    int32_t shown = 0;
};
SplashImage g_splash;

// Decodes the file's bytes into the kept image; the reason when they are no
// PNG this program shows, else null.
const char* Decode(const uint8_t* bytes, int32_t size)
{
    int32_t w = 0, h = 0;
    if (size > kSplashMostBytes) return "file too large";
    if (!Image_GetPNGSize(bytes, size, &w, &h)) return "not a PNG image";
    if (w <= 0 || h <= 0 || w > kSplashMostSide || h > kSplashMostSide) return "image size out of range";
    const uint8_t* pixels = Image_ReadPNG(bytes, size, &w, &h, false);
    if (!pixels) return "damaged PNG data";
    g_splash.width = w;
    g_splash.height = h;
    g_splash.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    Image_FreePNGReader();
    return nullptr;
}

void ReadOnce()
{
    if (g_splash.read) return;
    g_splash.read = true;
    const std::string path = Game_GetBundleDirectory() + "splash.png";
    if (!File_ExistsAtPath(path)) return;
    int32_t size = 0;
    uint8_t* bytes = File_LoadWhole(path, &size);
    const char* reason = bytes ? Decode(bytes, size) : "cannot be read";
    MemoryManager::Free(bytes);
    if (reason) g_OutputConsole.Output("Splash: %s not shown: %s\n", path.c_str(), reason);
}

// Scaled to fit the back buffer with its aspect ratio kept, centred.
void DrawFitted(int32_t texture)
{
    const float W = static_cast<float>(g_Display.backBufferWidth), H = static_cast<float>(g_Display.backBufferHeight);
    const float scale = std::min(W / g_splash.width, H / g_splash.height);
    const float x = (W - g_splash.width * scale) * 0.5f, y = (H - g_splash.height * scale) * 0.5f;
    GR_Texture_DrawExt(texture, 0, 0, x, y, scale, scale, 0, 0xFFFFFF, 1.0f);
}

}  // namespace

void Splash_Show()
{
    ReadOnce();
    if (g_splash.pixels.empty() || !GR_HasDevice()) return;
    if (g_splash.shown++ > 0) os::Sleep_Millis(kSplashRepeatWaitMillis);
    const int32_t bytes = static_cast<int32_t>(g_splash.pixels.size());
    const int32_t texture = GR_Texture_CreateFromMemory(g_splash.width, g_splash.height, g_splash.pixels.data(), bytes,
                                                        TEXFORMAT_RGBA8, TEXCREATE_RAW_COPY);
    if (texture < 0) return;
    // Drawn smooth whatever the game's filtering; the game's own comes back after.
    const bool linear = g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER) != 0;
    g_RenderStateManager.SetAllFilters(true);
    GR_D3D_BeginScene();
    DrawFitted(texture);
    GR_D3D_EndScene();
    GR_D3D_Present();
    g_RenderStateManager.SetAllFilters(linear);
    // Its slot goes back before the game's pages take theirs.
    GR_Texture_Free(texture);
}
