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

// What the frame timing asks of the debug overlay above it. Unfilled: no
// overlay, the frame rate is still measured.
struct FrameSpanHooks {
    // After the table is reset, before "Total" opens: the overlay's frame.
    void (*beginFrame)() = nullptr;
    // After "Total" closed, before the frame rate is published: the overlay
    // drawn into the finished frame.
    void (*drawFrame)() = nullptr;
};
FrameSpanHooks& FrameSpans_Hooks();

// The frame loop's phases and their colours.
enum : uint32_t {
    FRAME_SPAN_WAIT = 0xFF804040u,     // "TimingWait"
    FRAME_SPAN_GC = 0xFFFF0000u,       // "Garbage Collector"
    FRAME_SPAN_IO = 0xFF00FF00u,       // "IO&Quza"
    FRAME_SPAN_UPDATE = 0xFF0000FFu,   // "Update"
    FRAME_SPAN_DRAW = 0xFF00FFFFu,     // "Draw"
};

// A span open for a scope: closed on every way out, so a phase that stops
// early never leaves its span to be closed by the next one's pop.
class FrameSpanScope {
public:
    FrameSpanScope(uint32_t colour, const char* name) { DebugOverlay_PushTiming(colour, name); }
    ~FrameSpanScope() { DebugOverlay_PopTiming(); }
    FrameSpanScope(const FrameSpanScope&) = delete;
    FrameSpanScope& operator=(const FrameSpanScope&) = delete;
};

// Frames drawn so far (the glyph caches stamp their slots with it).
extern uint32_t g_DrawnFrameCount;

// 1,000,000 / the length of the last frame's "Total" span in microseconds;
// 0 before the first frame.
extern float OverlayFrameFps;

// The fps_real variable.
void FrameSpans_Install();
