// The main window as the desktop's own window on X11, and the window's
// native handle. Kept apart like X11Pointer: the X headers define names the
// rest of the layer uses. Main thread only.
#pragma once

#include <cstdint>

namespace os {

struct DesktopArea {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Makes the (not yet shown) window a desktop window: its type
// _NET_WM_WINDOW_TYPE_DESKTOP, its state below every other window and out
// of the task bar, no decorations, and answers the screen's work area (the root window's
// _NET_WORKAREA, else the whole screen) for the caller to cover. False when
// the window is not on X11 (Wayland, the offscreen driver) or the server
// refused the properties.
bool X11_MakeDesktopWindow(void* window, DesktopArea* area);

// The X11 window id on X11; elsewhere the SDL window's address.
uintptr_t Window_NativeHandle(void* window);

}  // namespace os
