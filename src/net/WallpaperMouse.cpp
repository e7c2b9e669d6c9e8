/*
 * Feeds the desktop pointer to the game window by polling it once a frame and comparing with the
 * frame before. Hooking clears the remembered state, and each step replaces it after sending the
 * differences.
 */
#include "net/WallpaperMouse.h"

#include "os/Window.h"
#include "platform/Window.h"

#include <cstdint>

namespace {

constexpr uint32_t kButtonDownMessage = 0x402;
constexpr uint32_t kButtonUpMessage = 0x403;
constexpr int kButtons = 5;

struct DesktopMouse {
    bool hooked = false;
    bool seen = false;
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
};
DesktopMouse g_mouse;

// Each coordinate is cut to 16 bits, x in the low half: x = -1, y = 2 gives 0x2FFFF.
int64_t PackPoint(int32_t x, int32_t y) { return int64_t(uint16_t(x)) | int64_t(uint16_t(y)) << 16; }

}  // namespace

void WallpaperMouse_Hook(bool on)
{
    g_mouse = DesktopMouse{};
    g_mouse.hooked = on;
}

bool WallpaperMouse_Hooked() { return g_mouse.hooked; }

void WallpaperMouse_Step()
{
    if (!g_mouse.hooked) return;
    int32_t x = 0, y = 0, left = 0, top = 0;
    const uint32_t buttons = os::Mouse_GetGlobalState(&x, &y);
    os::Window_GetPosition(g_MainWindow.handle, &left, &top);
    x -= left;
    y -= top;
    const bool moved = !g_mouse.seen || x != g_mouse.x || y != g_mouse.y;
    if (moved) Window_HandleInputMessage(WM_MOUSEMOVE_MESSAGE, 0, PackPoint(x, y));
    // The first step after hooking has nothing to compare with, so a button already held is not
    // reported as pressed.
    const uint32_t changed = g_mouse.seen ? buttons ^ g_mouse.buttons : 0;
    for (int b = 0; b < kButtons; ++b) {
        if (!(changed & (1u << b))) continue;
        const uint32_t message = buttons & (1u << b) ? kButtonDownMessage : kButtonUpMessage;
        Window_HandleInputMessage(message, b + 1, PackPoint(x, y));
    }
    g_mouse = {true, true, x, y, buttons};
}
