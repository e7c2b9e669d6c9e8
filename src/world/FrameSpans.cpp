/*
 * Times nested stretches of a frame into a fixed table and turns the length of the first one into
 * the frame rate scripts read. A push takes the next table slot and stacks a pointer to it; a pop
 * stamps the end through that pointer. Drawing the frame closes it, and the next push then begins
 * a new one.
 */
#include "world/FrameSpans.h"

#include "core/RValue.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameSpeed.h"
#include "vm/BuiltinVariables.h"

float OverlayFrameFps = 0;

namespace {

struct OverlayFrame {
    bool begun = false;
    FrameSpan spans[kFrameSpanCapacity];
    int32_t count = 0;
    FrameSpan* open[kFrameSpanDepth] = {};
    int32_t depth = 0;
    int64_t start = 0;
};
OverlayFrame g_frame;
FrameSpanHooks g_frameSpanHooks;

bool GV_FpsReal(CInstance*, int32_t, RValue* out)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = OverlayFrameFps;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

void InstallVariables() { Variable_BuiltIn_Install("fps_real", GV_FpsReal, nullptr); }

}  // namespace

void DebugOverlay_BeginFrame()
{
    OverlayFrame& f = g_frame;
    f.depth = 0;
    // Set before the push below, which would otherwise find no begun frame and call back here
    // without end.
    f.begun = true;
    f.start = Timing_Time();
    f.count = 0;
    if (g_frameSpanHooks.beginFrame) g_frameSpanHooks.beginFrame();
    DebugOverlay_PushTiming(0xFF000080u, "Total");
}

void DebugOverlay_PushTiming(uint32_t colour, const char* name)
{
    OverlayFrame& f = g_frame;
    if (!f.begun) DebugOverlay_BeginFrame();
    // Spans past the table or nested past the stack are not timed.
    if (f.count >= kFrameSpanCapacity || f.depth >= kFrameSpanDepth) return;
    FrameSpan& span = f.spans[f.count++];
    f.open[f.depth++] = &span;
    span.start = Timing_Time();
    span.colour = colour;
    span.name = name;
}

void DebugOverlay_PopTiming()
{
    OverlayFrame& f = g_frame;
    // With nothing open the pop does nothing.
    if (f.depth > 0) f.open[--f.depth]->end = Timing_Time();
}

uint32_t g_DrawnFrameCount = 0;

void DebugOverlay_DrawFrame()
{
    OverlayFrame& f = g_frame;
    if (!f.begun) DebugOverlay_BeginFrame();
    // Relies on balanced pushes and pops: "Total" is then the innermost span, so this stamps the
    // end of slot 0. A length of 16000 microseconds gives 62.5.
    DebugOverlay_PopTiming();
    const int64_t length = f.spans[0].end - f.spans[0].start;
    f.depth = 0;
    if (g_frameSpanHooks.drawFrame) g_frameSpanHooks.drawFrame();
    // A frame shorter than the clock's step keeps the last rate.
    if (length > 0) OverlayFrameFps = 1000000.0f / static_cast<float>(length);
    f.begun = false;
    ++g_DrawnFrameCount;
}

// The table is live, not a copy: the next frame overwrites it from slot 0, and a span still open
// has no end of its own yet.
const FrameSpan* FrameSpans_Table(int32_t* count)
{
    *count = g_frame.count;
    return g_frame.spans;
}

int64_t FrameSpans_FrameStart() { return g_frame.start; }

FrameSpanHooks& FrameSpans_Hooks() { return g_frameSpanHooks; }

void FrameSpans_Install() { Builtins_AddRegistrar(BUILTINS_MISC, InstallVariables); }
