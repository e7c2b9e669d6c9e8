// The points an interpolated track (real, colour, audio effect) builds from
// its keyframes, per channel of its value: constants held over each
// keyframe and curve samples placed on it. Rebuilt only after the track's
// store (or a keyframe, its data or a curve it uses) changed.
#pragma once

#include <cstdint>
#include <vector>

// A point with the slope from it to the next (0 where the two share a
// time, and at the last point), in double: a read multiplies instead of
// dividing, and steep curve segments would magnify float rounding. Kept
// beside the point so that a read touches one place.
struct ChannelPoint {
    float time, value;
    double slope = 0;
};

// One channel: its points in time order and where the last read found its
// point.
struct ChannelRecord {
    std::vector<ChannelPoint> points;
    // The point the last read found: a head that moves on finds its point
    // there or at the next, without a search. kNoHint for a channel whose
    // points are out of time order (a curve running past the next
    // keyframe), where only the full search gives the right point.
    static constexpr uint32_t kNoHint = UINT32_MAX;
    uint32_t hint = 0;
    bool built = false;  // false for a channel never built
};

struct ChannelCache {
    std::vector<ChannelRecord> channels;
    // The change counter's value at the last staleness test of the store.
    int32_t stamp = 0;
    int32_t builds = 0;  // channel builds, for tests and benchmarks
};
