// The application surface the room's views draw into, its stretch into the
// window (letterboxed when the game keeps its aspect ratio), and the GUI
// transform of the GUI pass. Main thread only.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

// The sizes below are those before a game gives its own (AppSurface_Start).
struct AppSurfaceState {
    bool enabled = true;
    bool inUse = true;
    bool drawEnabled = true;
    int32_t width = 640, height = 480;  // the size it has (or the window's while disabled)
    int32_t disabledWidth = 640, disabledHeight = 480;  // remembered when turned off
    bool resizePending = false;
    int32_t requestedWidth = 0, requestedHeight = 0;
    int32_t createdWidth = 640, createdHeight = 480;
};
extern AppSurfaceState g_AppSurface;

struct GuiSettings {
    int32_t width = -1, height = -1;  // negative: follow the application surface
    bool maximise = false;
    float maximiseScaleX = 1, maximiseScaleY = 1;
    float offsetX = 2147483648.0f, offsetY = 2147483648.0f;  // this value: not given
    bool inGuiPass = false;
    Matrix windowToGui;  // the inverse of the GUI view
};
extern GuiSettings g_Gui;

struct GuiTransform {
    Matrix view, inverse;
    float sx = 1, sy = 1, ox = 0, oy = 0;
};
struct GuiRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A game's data is read: the state as at first, at the header's window
// size, so that a game drawn at its window's size keeps every pixel (a
// surface of another size is sampled into the window).
void AppSurface_Start();
// The application surface is drawn this frame.
bool AppSurface_InUse();
// The size mappings use: the application surface's while in use, else the
// back buffer's.
void AppSurface_Size(int32_t* width, int32_t* height);
void Room_FitApplicationSurface();
// Step 2 of the frame: creates, resizes or drops the surface.
void AppSurface_PrepareFrame();
void AppSurface_DrawToWindow(float x, float y, float w, float h);
void AppSurface_Enable(bool enable);

GuiTransform GUI_ComputeTransform();
GuiRect GUI_GetVisibleRect(const GuiTransform& t);
void GUI_ApplyTransform();
void Draw_SetupWindowView();

void AppSurface_RegisterFunctions();
// Fills the platform's display hooks: GUI size and the surface's place.
void GuiSize_InstallHooks();
