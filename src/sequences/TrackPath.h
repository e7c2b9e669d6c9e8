// Track paths: one occurrence of a track, named by the objects the
// sequence walkers passed to reach it (sequence instances, tracks,
// keyframes, sequences), outermost first. Walkers push and pop around each
// step into a sub-tree; a copy of the stack keys the per-occurrence state
// (sounds, instances, particle systems). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class TrackPath {
public:
    TrackPath() = default;
    TrackPath(const void* const* entries, int32_t count) : m_entries(entries, entries + count) {}

    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }
    const void* const* Entries() const { return m_entries.data(); }

    // Each entry's low word folded in at its own shift; the two shift
    // amounts add up to 31, so it is not a rotation.
    static uint32_t Hash(const TrackPath& path) { return Hash(path.Entries(), path.Count()); }
    static uint32_t Hash(const void* const* entries, int32_t count);
    // The hash the per-occurrence maps key by: every bit of every entry
    // mixed in. The word hash above drops and overlaps low pointer bits, so
    // the keyframes and data of one track, a few bytes apart, collide.
    static uint32_t TableHash(const void* const* entries, int32_t count);
    // Same count and the same pointers in the same order.
    static bool Equals(const TrackPath& a, const TrackPath& b);

private:
    std::vector<const void*> m_entries;
};

bool TrackPath_SameEntries(const void* const* a, int32_t aCount, const void* const* b, int32_t bCount);

// Tests replace the maps' hash (null restores it) to make distinct paths
// collide.
using TrackPathHashFunction = uint32_t (*)(const void* const* entries, int32_t count);
void TrackPath_SetHashForTesting(TrackPathHashFunction hash);

// A stamp never handed out before (never 0), for the layouts of the
// per-occurrence maps.
uint64_t TrackPath_NextLayoutStamp();

// The evaluation path stack. Its storage doubles when full (0 becomes 1)
// and never shrinks, so steady frames push without allocating.
void Sequence_PushTrackPath(const void* object);
// Does nothing on an empty stack.
void Sequence_PopTrackPath();
TrackPath Sequence_GetTrackPath();
// The stack's entries, outermost first (Sequence_TrackPathDepth of them),
// for lookups that borrow the path instead of copying it; valid until the
// next push.
const void* const* Sequence_TrackPathEntries();
int32_t Sequence_TrackPathDepth();
// Whether the object is on the stack: the walks into nested sequences skip
// a sequence already entered, which would nest itself without end.
bool Sequence_TrackPathHas(const void* object);
int32_t Sequence_TrackPathCapacity();
