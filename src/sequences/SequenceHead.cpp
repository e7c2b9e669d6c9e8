// The head's wrap at the ends of a sequence's timeline.
#include "sequences/Sequence.h"

#include "draw/Sprite.h"

#include <algorithm>
#include <cmath>

namespace {

// Into [0, length); a head already inside, or any head when the length is 0
// or less, stays.
double Wrapped(double head, double length)
{
    if (length <= 0 || (head >= 0 && head < length)) return head;
    return std::fmod(std::fmod(head, length) + length, length);
}

void OneShot(float length, float* head, float direction, bool* finished, bool* wrapped)
{
    bool ended = false;
    if (*head <= 0) {
        *head = 0;
        ended = direction < 0;
    } else if (*head >= length) {
        *head = length;
        ended = direction > 0;
    }
    if (ended) *finished = *wrapped = true;
}

void PingPong(float length, float* head, float* direction)
{
    // Dividing by a length of 0 or less gives no turn count.
    if (length <= 0) {
        *head = 0;
        return;
    }
    const double h = std::fabs(static_cast<double>(*head));
    const double w = Wrapped(h, length);
    // The parity of the turn count without a cast to an integer, which a
    // huge or non-finite head would overflow.
    const bool odd = std::fmod(std::floor(h / length), 2.0) != 0;
    *head = static_cast<float>(odd ? length - w : w);
    *direction = odd ? -1.0f : 1.0f;
}

}  // namespace

void Sequence_WrapHeadPosition(const Sequence& sequence, float* head, float* direction, bool* finished, bool* wrapped)
{
    *finished = false;
    const float length = sequence.length;
    const bool outside = *head < 0 || *head >= length;
    switch (sequence.playbackType) {
    case SEQUENCE_ONE_SHOT: return OneShot(length, head, *direction, finished, wrapped);
    case SEQUENCE_LOOP:
        if (!outside) return;
        *wrapped = true;
        *head = static_cast<float>(Wrapped(*head, length));
        return;
    case SEQUENCE_PING_PONG:
        if (!outside) return;
        *wrapped = true;
        return PingPong(length, head, direction);
    default: return;
    }
}

float Sequence_ApplyLoopMode(int32_t mode, float t, float length, float* direction)
{
    if (mode == SEQUENCE_ONE_SHOT) return t <= 0 ? 0 : std::min(length, t);
    if (!(t < 0 || t >= length)) return t;
    if (mode == SEQUENCE_LOOP) return Sprite_WrapFrameIndex(t, length);
    if (mode != SEQUENCE_PING_PONG || length <= 0) return t;
    t = std::fabs(t);
    const bool odd = static_cast<int64_t>(t / length) % 2 != 0;
    t = Sprite_WrapFrameIndex(t, length);
    if (direction) *direction = odd ? -1.0f : 1.0f;
    return odd ? length - t : t;
}
