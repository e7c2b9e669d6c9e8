// The debug overlay's switches: which of its windows are open and which
// are shown collapsed, its scale and its windows' background alpha. The
// overlay itself draws from these; scripts and start-up options set them.
// Main thread.
#pragma once

#include <cstdint>

enum : uint32_t {
    DEBUG_OVERLAY_OPEN = 1u << 30,
    DEBUG_OVERLAY_MAIN_WINDOW = 1u << 1,  // the window the overlay opens with
    DEBUG_OVERLAY_LOG_WINDOW = 1u << 2,
};

struct DebugOverlayFlags {
    uint32_t windows = 0;    // open windows, and DEBUG_OVERLAY_OPEN
    uint32_t collapsed = 0;  // windows shown collapsed
    float scale = 1.0f;      // 0.5 .. 4
    float alpha = 0.8f;      // 0 .. 1
};

extern DebugOverlayFlags DebugOverlay_Flags;
