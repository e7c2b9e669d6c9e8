// A graphics device on an offscreen window of a given size, for the tests
// that draw: opened once per test program by a suite's set-up.
#pragma once

#include "gfx/Graphics.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "support/DriverLeaks.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The window, or null (with the test failed) when no device could be made.
inline void* OffscreenDevice_Open(int32_t width, int32_t height, const char* title)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    [[maybe_unused]] IgnoreDriverLeaks driverLeaks;
    const char* why = "";
    if (!os::Video_Init(true, &why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    WindowState* s = Window_State();
    s->clientWidth = width, s->clientHeight = height;
    g_GameHeader.windowWidth = static_cast<uint32_t>(width), g_GameHeader.windowHeight = static_cast<uint32_t>(height);
    void* window = os::Window_Create(title, 0, 0, width, height, 0, &why);
    if (!window) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    g_MainWindow.handle = window;
    if (!GR_D3D_Init(window, 0x2)) ADD_FAILURE() << "no graphics device";
    return window;
}

inline void OffscreenDevice_Close(void* window)
{
    GR_D3D_Shutdown();
    os::Window_Destroy(window);
    g_MainWindow.handle = nullptr;
}
