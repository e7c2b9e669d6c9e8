/*
 * Answers questions about the screens through SDL, each time checking first that video is running.
 * Without it the results are fallbacks: a count or rate of 0, false for bounds, 96 for density,
 * and no cursor move.
 */
#include "os/Display.h"

#include <SDL.h>

#include <algorithm>

namespace os {

namespace {

constexpr float kDefaultDpi = 96;

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

float Dpi(bool horizontal)
{
    float h = 0, v = 0;
    if (!VideoUp() || SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return kDefaultDpi;
    const float dpi = horizontal ? h : v;
    // A successful query can still leave a density of 0, which would break callers that divide by
    // it.
    return dpi > 0 ? dpi : kDefaultDpi;
}

}  // namespace

// SDL reports failure as a negative number, which becomes 0 screens.
int32_t Display_Count() { return VideoUp() ? std::max(SDL_GetNumVideoDisplays(), 0) : 0; }

bool Display_Bounds(int32_t index, Rect* out)
{
    SDL_Rect r;
    if (!VideoUp() || SDL_GetDisplayBounds(index, &r) != 0) return false;
    *out = {r.x, r.y, r.w, r.h};
    return true;
}

int32_t Display_RefreshRate()
{
    SDL_DisplayMode mode;
    if (!VideoUp() || SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0;
    return mode.refresh_rate;
}

float Display_DpiX() { return Dpi(true); }
float Display_DpiY() { return Dpi(false); }

void Mouse_WarpGlobal(int32_t x, int32_t y)
{
    if (VideoUp()) SDL_WarpMouseGlobal(x, y);
}

}  // namespace os
