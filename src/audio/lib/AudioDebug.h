// The library's debug interface for development tools: a snapshot of every
// source, the source count, and the last mixed block while debug mode is on
// (the emitter counts are the emitter table's). Main thread.
#pragma once

#include <cstdint>

struct QZAL_DebugSourceInfo {
    int32_t source;
    int32_t buffer;      // -1 without one
    const char* name;    // "none" without a buffer or a name
    int32_t master;      // -1 without one
    int32_t queued;
    int32_t gain;        // current gain x 65535, truncated
    uint32_t offset;     // frames played into the current buffer
    float progress;      // offset / the buffer's frames; 0 without a buffer
    int32_t state;       // 0 initial, 1 waiting, 2 playing, 3 paused, 4 stopping, 5 stopped
};

struct QZAL_DebugSignal {
    const float* data;  // interleaved
    int32_t frames;
    int32_t channels;
};

int32_t QZAL_EngineGetNumSources(int32_t* out);
// One record per source in the context's order; size the array from
// QZAL_EngineGetNumSources.
int32_t QZAL_EngineGetDebugInfo(QZAL_DebugSourceInfo* out);
int32_t QZAL_EngineSetDebugMode(bool on);
// The last mixed block, kept intact until the release.
int32_t QZAL_EngineAcquireDebugSignal(QZAL_DebugSignal* out);
int32_t QZAL_EngineReleaseDebugSignal();
