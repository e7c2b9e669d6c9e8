// A slow restatement of the keyframe stores' span rules for tests: linear
// scans instead of bisection, over plain records sorted by frame.
#pragma once

#include <cstdint>
#include <vector>

namespace keyframe_oracle {

struct Key {
    float frame, length;
    bool stretch;
};

struct Runs {
    int32_t first[2] = {-1, -1};
    int32_t last[2] = {-1, -1};
    bool found = false;
};

// The last index whose frame passes the test, or 0.
template <class Test>
int32_t LastWhere(const std::vector<Key>& keys, Test test)
{
    int32_t found = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        if (test(keys[i].frame)) found = static_cast<int32_t>(i);
    return found;
}

inline bool Span(const std::vector<Key>& keys, float a, float b, float direction, bool inclusive, float length,
                 int run, Runs& out)
{
    if (keys.empty()) return false;
    const float low = a < b ? a : b, high = a < b ? b : a;
    // An end at the head's low side counts moving forwards, or at 0 when
    // inclusive; a start at its high side counts moving backwards, or at the
    // sequence length when inclusive.
    const bool lowClosed = direction > 0 || (inclusive && low == 0);
    const bool highClosed = !(direction > 0) || (inclusive && high == length);
    const auto endsBefore = [&](float end) { return lowClosed ? end < low : end <= low; };
    if (highClosed ? keys.front().frame > high : keys.front().frame >= high) return false;
    if (!keys.back().stretch && endsBefore(keys.back().frame + keys.back().length)) return false;
    int32_t from = LastWhere(keys, [low](float f) { return f <= low; });
    if (endsBefore(keys[from].frame + keys[from].length)) ++from;
    const int32_t to = LastWhere(keys, [&](float f) { return highClosed ? f <= high : f < high; });
    if (to < from) return false;
    out.first[run] = a > b ? to : from;
    out.last[run] = a > b ? from : to;
    return true;
}

// One span request of a step: from a to b with the direction's sign, or
// none when skip is set.
struct Request {
    float a, b, sign;
    bool inclusive;
    float length;
    bool skip;
};

inline Runs InRange(const std::vector<Key>& keys, int32_t mode, float inverseStep, float length, float from,
                    float to, float direction, bool inclusive, bool wrapped)
{
    Runs out;
    std::vector<Request> requests;
    const bool fwd = direction > 0;
    const bool reversed = fwd ? from > to : to > from;
    if (mode == 0 || (mode == 1 && !wrapped && !reversed)) {
        requests = {{from, to, 1, inclusive, length, false}};
    } else if (mode == 1) {
        const float out0 = fwd ? length : 0, in1 = fwd ? 0 : length;
        requests = {{from, out0, 1, inclusive, length, inclusive && from == out0},
                    {in1, to, 1, inclusive, length, false}};
    } else if (mode == 2) {
        const float step = inverseStep > 0 ? 0.99f / inverseStep : 0.0f;
        const float moved = fwd ? to - from : from - to;
        const float turn = fwd ? 0 : length;
        if (!wrapped && !reversed && step <= moved)
            requests = {{from, to, 1, false, -1, false}};
        else
            requests = {{from, turn, -1, false, -1, inclusive && (fwd ? from <= 0 : from >= length)},
                        {turn, to, 1, inclusive, length, false}};
    }
    for (size_t run = 0; run < requests.size(); ++run) {
        const Request& r = requests[run];
        if (!r.skip) out.found |= Span(keys, r.a, r.b, direction * r.sign, r.inclusive, r.length, int(run), out);
    }
    return out;
}

}  // namespace keyframe_oracle
