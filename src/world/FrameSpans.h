// The frame timing: the spans the frame opens and closes, "Total" first, and
// the frame rate measured from it (what fps_real reads and the debug overlay
// shows). Begun by the graphics layer's begin-scene, published after its
// end-scene; the frame loop opens spans around its phases. Main thread only.
#pragma once

#include <cstdint>

struct FrameSpan {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* name = nullptr;
};

constexpr int32_t kFrameSpanCapacity = 1024;
constexpr int32_t kFrameSpanDepth = 20;

// Resets the span table and opens "Total".
void DebugOverlay_BeginFrame();
// Opens a span (a frame is begun first when none is).
void DebugOverlay_PushTiming(uint32_t colour, const char* name);
// Closes the innermost open span.
void DebugOverlay_PopTiming();
// Closes the innermost span, publishes the frame rate from span 0 and
// counts the frame.
void DebugOverlay_DrawFrame();
// The current frame's span table ("Total" first) with its count, and the
// time the frame began.
const FrameSpan* FrameSpans_Table(int32_t* count);
int64_t FrameSpans_FrameStart();

// Frames drawn so far (the glyph caches stamp their slots with it).
extern uint32_t g_DrawnFrameCount;

// 1,000,000 / the length of the last frame's "Total" span in microseconds;
// 0 before the first frame.
extern float OverlayFrameFps;

// The fps_real variable.
void FrameSpans_Install();
