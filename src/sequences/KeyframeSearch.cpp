// Keyframe searches: the keyframe under the head, keyframe lengths, and the
// keyframes the head passed in one step. They run for every keyframed track
// of every playing sequence each frame: bisection over the pointer array, no
// allocation.
#include "sequences/KeyframeStore.h"

#include <bit>
#include <cfloat>

namespace {

// The open span (0: none) and the last span handed out.
uint64_t g_openSpan = 0, g_lastSpan = 0;

}  // namespace

KeyframeSearchSpan::KeyframeSearchSpan() { g_openSpan = ++g_lastSpan; }

KeyframeSearchSpan::~KeyframeSearchSpan() { g_openSpan = 0; }

uint64_t KeyframeSearchSpan_Open() { return g_openSpan; }

KeyframeSearchGap::KeyframeSearchGap() : m_wasOpen(g_openSpan != 0) { g_openSpan = 0; }

KeyframeSearchGap::~KeyframeSearchGap()
{
    if (m_wasOpen) g_openSpan = ++g_lastSpan;
}

float SequenceKeyframeStore::EndOf(int32_t index) const
{
    const SequenceKeyframe* k = m_keyframes[static_cast<size_t>(index)];
    if (!k->stretch) return k->frame + k->length;
    if (index + 1 < GetCount()) return m_keyframes[static_cast<size_t>(index) + 1]->frame;
    return k->frame + FLT_MAX;
}

int32_t SequenceKeyframeStore::FindIndexAt(float time, float sequenceLength) const
{
    if (g_openSpan == 0) return SearchIndexAt(time, sequenceLength);
    LastSearch& last = m_lastSearch;
    const uint32_t timeBits = std::bit_cast<uint32_t>(time), lengthBits = std::bit_cast<uint32_t>(sequenceLength);
    if (last.span == g_openSpan && last.timeBits == timeBits && last.lengthBits == lengthBits) return last.index;
    last = {g_openSpan, timeBits, lengthBits, SearchIndexAt(time, sequenceLength)};
    return last.index;
}

SequenceKeyframeData* SequenceKeyframeStore::FindFirstDataAt(float time, float sequenceLength, int32_t* index) const
{
    *index = FindIndexAt(time, sequenceLength);
    if (*index < 0) return nullptr;
    // Inside a span the last search is this one.
    LastSearch& last = m_lastSearch;
    if (g_openSpan == 0) return At(*index)->GetFirstChannel();
    if (!last.firstKnown) last.first = At(*index)->GetFirstChannel(), last.firstKnown = true;
    return last.first;
}

int32_t SequenceKeyframeStore::SearchIndexAt(float time, float sequenceLength) const
{
    const int32_t count = GetCount();
    if (count == 0) return -1;
    const auto covers = [this, time](int32_t i) { return time >= m_keyframes[static_cast<size_t>(i)]->frame && time < EndOf(i); };
    int32_t low = 0, high = count, probe = count / 2;
    while (probe != low) {
        if (covers(probe)) return probe;
        if (m_keyframes[static_cast<size_t>(probe)]->frame <= time)
            low = probe;
        else
            high = probe;
        probe = (low + high) / 2;
    }
    if (covers(probe)) return probe;
    if (probe == count - 1 && time == sequenceLength && EndOf(probe) == sequenceLength) return probe;
    return -1;
}

SequenceKeyframe* SequenceKeyframeStore::FindKeyframeAt(float time, float sequenceLength) const
{
    const int32_t i = FindIndexAt(time, sequenceLength);
    return i < 0 ? nullptr : At(i);
}

float SequenceKeyframeStore::GetKeyframeLength(int32_t index, float sequenceLength) const
{
    if (index < 0 || index >= GetCount()) return 0;
    const SequenceKeyframe* k = At(index);
    if (!k->stretch) return k->length;
    const float end = index + 1 < GetCount() ? At(index + 1)->frame : sequenceLength;
    return end - k->frame - 1.0f;
}

int32_t SequenceKeyframeStore::LastStartingBefore(float time, bool atOrBefore) const
{
    int32_t low = 0, high = GetCount(), probe = high / 2;
    while (probe != low) {
        const float frame = At(probe)->frame;
        if (frame < time || (atOrBefore && frame == time))
            low = probe;
        else
            high = probe;
        probe = (low + high) / 2;
    }
    return low;
}

bool SequenceKeyframeStore::GetKeyframeSpan(float fromHead, float toHead, int32_t& first, int32_t& last,
                                            float travelDirection, bool endInclusive, float sequenceLength) const
{
    const int32_t count = GetCount();
    if (count == 0) return false;
    const float low = fromHead > toHead ? toHead : fromHead;
    const float high = fromHead > toHead ? fromHead : toHead;
    // Moving forwards, a keyframe ending where the step starts still counts;
    // backwards, one starting where it starts does. The far end is closed
    // only at the sequence's own edge, and only when asked.
    const bool forwards = travelDirection > 0;
    const bool lowClosed = forwards || (endInclusive && low == 0);
    const bool highClosed = !forwards || (endInclusive && high == sequenceLength);
    const auto endsBefore = [low, lowClosed](float end) { return end < low || (end == low && !lowClosed); };

    const float firstFrame = At(0)->frame;
    if (firstFrame > high || (firstFrame == high && !highClosed)) return false;
    const SequenceKeyframe* lastKeyframe = At(count - 1);
    if (!lastKeyframe->stretch && endsBefore(lastKeyframe->frame + lastKeyframe->length)) return false;

    int32_t from = LastStartingBefore(low, true);
    if (endsBefore(At(from)->frame + At(from)->length)) ++from;
    const int32_t to = LastStartingBefore(high, highClosed);
    if (to < from) return false;
    first = fromHead > toHead ? to : from;
    last = fromHead > toHead ? from : to;
    return true;
}

bool SequenceKeyframeStore::GetKeyframesInRange(int32_t playbackMode, float inverseStep, float sequenceLength,
                                                float fromHead, float toHead, float travelDirection, int32_t first[2],
                                                int32_t last[2], bool endInclusive, bool headWrapped) const
{
    first[0] = first[1] = last[0] = last[1] = -1;
    const auto span = [&](float a, float b, int run, float direction, bool inclusive, float length) {
        return GetKeyframeSpan(a, b, first[run], last[run], direction, inclusive, length);
    };
    const bool forwards = travelDirection > 0;
    // The edge ahead of the travel and the one behind it. Looping, the head
    // leaves at the one ahead and comes back at the one behind; ping-pong,
    // it ran back to the one behind and turned there.
    const float ahead = forwards ? sequenceLength : 0.0f;
    const float behind = forwards ? 0.0f : sequenceLength;
    const bool backwardsInStep = forwards ? fromHead > toHead : toHead > fromHead;
    switch (playbackMode) {
    case 0:
        return span(fromHead, toHead, 0, travelDirection, endInclusive, sequenceLength);
    case 1: {
        if (!headWrapped && !backwardsInStep)
            return span(fromHead, toHead, 0, travelDirection, endInclusive, sequenceLength);
        const bool before = !(endInclusive && fromHead == ahead) &&
                            span(fromHead, ahead, 0, travelDirection, endInclusive, sequenceLength);
        const bool after = span(behind, toHead, 1, travelDirection, endInclusive, sequenceLength);
        return before || after;
    }
    case 2: {
        const float step = inverseStep > 0 ? 0.99f / inverseStep : 0.0f;
        const float moved = forwards ? toHead - fromHead : fromHead - toHead;
        // Ping-pong spans pass length -1 so the closed end at the sequence's
        // end never applies to them.
        if (!headWrapped && !backwardsInStep && !(step > moved))
            return span(fromHead, toHead, 0, travelDirection, false, -1.0f);
        const bool atEdge = forwards ? fromHead <= 0 : fromHead >= sequenceLength;
        const bool before = !(endInclusive && atEdge) && span(fromHead, behind, 0, -travelDirection, false, -1.0f);
        const bool after = span(behind, toHead, 1, travelDirection, endInclusive, sequenceLength);
        return before || after;
    }
    default:
        return false;
    }
}
