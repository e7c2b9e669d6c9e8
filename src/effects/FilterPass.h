// A filter's drawing around its layer. Without single-layer mode the filter
// runs everything drawn so far into the current target through its shader
// and writes the result back; in single-layer mode the layer is drawn alone
// into a cleared temporary surface, which is then composited through the
// shader with premultiplied alpha. Only the room's main draw pass (draw
// event 0) is filtered, and only while drawing into a surface. Main thread.
#pragma once

#include <cstdint>

class CFilterHost;

void FilterPass_LayerBegin(CFilterHost* host);
void FilterPass_LayerEnd(CFilterHost* host);

// A time-modulated float: with a period P above 0, v becomes a ramp from 0
// towards sign(v) that restarts every P / |v| seconds.
float FilterPass_Modulate(double value, float period, double seconds);

// Where a filter's values go: the applied shader by default, a recorder in tests.
struct FilterUniformSink {
    void (*floats)(int32_t handle, int32_t count, const float* values);
    void (*ints)(int32_t handle, int32_t count, const int32_t* values);
    // A bitmap sprite's first frame on a sampler stage with its address and
    // filter modes.
    void (*sampler)(int32_t stage, int32_t sprite, bool repeat, bool linear);
};
FilterUniformSink& FilterPass_Sink();

// Raises the invalid-reference error for the first sampler parameter whose
// value names no live sprite.
void FilterPass_CheckSamplers(CFilterHost* host);
// Uploads the host's parameter values (elapsed time from its last step).
void FilterPass_UploadParameters(CFilterHost* host);
