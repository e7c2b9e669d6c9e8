// What drawing asks of the subsystems above it. An unfilled entry has the
// default given beside it.
#pragma once

#include <cstdint>

struct DrawHooks {
    // Room position to pixel of the port being drawn (views). Default: the
    // position rounded to the nearest pixel, as with no view.
    void (*roomToPort)(float x, float y, int32_t* px, int32_t* py) = nullptr;
};
DrawHooks& Draw_Hooks();

// The room-to-port mapping through the hook, or its default.
void Draw_RoomToPort(float x, float y, int32_t* px, int32_t* py);
