// The points an interpolated track (real, colour, audio effect) builds from
// its keyframes, per channel of its value: constants held over each
// keyframe and curve samples placed on it. Rebuilt only after the track's
// store (or a keyframe, its data or a curve it uses) changed.
#pragma once

#include <cstdint>
#include <vector>

struct ChannelPoint {
    float time, value;
};

struct ChannelCache {
    // Per channel, in time order; built[c] false for a channel never built.
    std::vector<std::vector<ChannelPoint>> points;
    std::vector<bool> built;
    // The change counter's value at the last staleness test of the store.
    int32_t stamp = 0;
    int32_t builds = 0;  // channel builds, for tests and benchmarks
};
