// The frame's draw phase: the application surface, the cameras of the
// visible views, each view's viewport and camera around the layer walk,
// the stretch into the window and the GUI pass. Main thread only.
#pragma once

#include <cstdint>

struct DrawBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Layer kinds a pass takes part in (bits of the layer kind).
constexpr int32_t kMaskViewLayers = 3;
constexpr int32_t kMaskGuiLayers = 4;

// The layer walk and the draw-event passes, called at their places in the
// frame. Unfilled: the room's layers draw nothing and no draw event runs.
struct RoomDrawPasses {
    void (*drawAll)(const DrawBounds& bounds, int32_t kindMask) = nullptr;
    void (*eventPass)(const DrawBounds& bounds, int32_t eventNumber, int32_t kindMask) = nullptr;
    // True when it cleared the target before a pre-draw event.
    bool (*preDrawPass)(const DrawBounds& bounds, bool clear) = nullptr;
};
extern RoomDrawPasses g_RoomDrawPasses;

void Room_DrawFrame();
void Room_DrawView(const DrawBounds& bounds, float w, float h);
// The view bounds the device layer keeps for culling.
DrawBounds View_CurrentBounds();
extern int32_t g_CursorSprite;  // the sprite drawn as the mouse cursor; -1 none
