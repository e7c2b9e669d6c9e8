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
    // Per channel, the slope from each point to the next (0 where the two
    // share a time), in double: a read multiplies instead of dividing, and
    // steep curve segments would magnify float rounding.
    std::vector<std::vector<double>> slopes;
    // Per channel, the point the last read found: a head that moves on
    // finds its point there or at the next, without a search. kNoHint for a
    // channel whose points are out of time order (a curve running past the
    // next keyframe), where only the full search gives the right point.
    static constexpr uint32_t kNoHint = UINT32_MAX;
    std::vector<uint32_t> hints;
    std::vector<bool> built;
    // The change counter's value at the last staleness test of the store.
    int32_t stamp = 0;
    int32_t builds = 0;  // channel builds, for tests and benchmarks
};
