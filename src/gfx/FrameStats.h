// What the device did since the frame began: texture bindings made and
// vertex batches submitted. Reset at each frame's start; the debug overlay
// shows them. Main thread only.
#pragma once

#include <cstdint>

struct GfxFrameStats {
    int32_t textureSwaps = 0;
    int32_t vertexBatches = 0;
};

extern GfxFrameStats g_GfxFrameStats;
