// The window's part in game_change: what the new process needs to open its
// window where this one is, and the way out of exclusive full screen.
#include "os/Window.h"
#include "platform/Window.h"
#include "world/GameChange.h"

#include <cstring>

namespace {

constexpr uint32_t kVisibleStyleBit = 0x10000000;

// The placement record: its length, flags, show state, the minimised and
// maximised positions (none) and the normal client rectangle.
struct PlacementRecord {
    uint32_t length = 44;
    uint32_t flags = 0;
    uint32_t show = 1;
    int32_t minimised[2] = {-1, -1};
    int32_t maximised[2] = {-1, -1};
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
static_assert(sizeof(PlacementRecord) == sizeof(WindowState::placement));

// The client size goes in both size pairs: on this system the window's
// frame lies outside the size the window is made with.
void SaveWindow()
{
    WindowState* s = Window_State();
    const int32_t width = Window_GetClientWidth();
    const int32_t height = Window_GetClientHeight();
    s->clientWidth = s->windowWidth = width;
    s->clientHeight = s->windowHeight = height;
    if (g_MainWindow.handle) os::Window_GetPosition(g_MainWindow.handle, &s->x, &s->y);
    s->style &= ~kVisibleStyleBit;
    PlacementRecord record;
    record.left = s->x;
    record.top = s->y;
    record.right = s->x + width;
    record.bottom = s->y + height;
    memcpy(s->placement, &record, sizeof record);
}

void LeaveFullscreen()
{
    void* window = g_MainWindow.handle;
    if (!window) return;
    int32_t width = 0, height = 0;
    os::Display_Size(&width, &height);
    os::Window_SetFullscreen(window, 0);
    os::Window_SetBordered(window, false);
    g_DisplayReset.reset = 1;
    os::Window_SetPosition(window, 0, 0);
    os::Window_SetClientSize(window, width, height);
}

}  // namespace

void Window_InstallHandOver()
{
    GameChangeHooks& hooks = World_GameChangeHooks();
    hooks.saveWindow = SaveWindow;
    hooks.leaveFullscreen = LeaveFullscreen;
}
