// Track path hashing and the global evaluation path stack.
#include "sequences/TrackPath.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by every walker. TrackPathMap::FindCurrent and TrackPathSlots read it in place, so each
// push needs its matching pop before the caller goes on.
std::vector<const void*> g_stack;
TrackPathHashFunction g_hashForTesting = nullptr;
uint64_t g_layoutStamps = 0;

}  // namespace

uint32_t TrackPath::Hash(const void* const* entries, int32_t count)
{
    uint32_t h = 0;
    for (int32_t k = 0; k < count; ++k) {
        const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entries[k]));
        // d starts at 7 and wraps to 0 at k = 25, so both shifts stay within 0..31, where a 32-bit
        // shift is defined. Entry 0 gives word << 24 | word >> 7.
        const uint32_t d = static_cast<uint32_t>(k + 7) % 32u;
        h ^= (word << (31u - d)) | (word >> d);
    }
    return h;
}

uint32_t TrackPath::TableHash(const void* const* entries, int32_t count)
{
    if (g_hashForTesting) return g_hashForTesting(entries, count);
    // Seeding with the count separates paths by length as well as by content.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(count);
    for (int32_t k = 0; k < count; ++k) {
        h = (h ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entries[k]))) * 0xBF58476D1CE4E5B9ull;
        // A multiplication carries changes only towards higher bits; this brings them back down
        // before the next entry.
        h ^= h >> 29;
    }
    h *= 0x94D049BB133111EBull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

void TrackPath_SetHashForTesting(TrackPathHashFunction hash) { g_hashForTesting = hash; }

// The increment comes first, so the first stamp is 1 and 0 stays free for TrackPathSlots to mean
// "no layout known".
uint64_t TrackPath_NextLayoutStamp() { return ++g_layoutStamps; }

// From the innermost entry out: paths of one sequence instance share their
// outer entries, so a difference shows first at the end.
bool TrackPath_SameEntries(const void* const* a, int32_t aCount, const void* const* b, int32_t bCount)
{
    if (aCount != bCount) return false;
    for (int32_t k = aCount - 1; k >= 0; --k)
        if (a[k] != b[k]) return false;
    return true;
}

bool TrackPath::Equals(const TrackPath& a, const TrackPath& b)
{
    return TrackPath_SameEntries(a.Entries(), a.Count(), b.Entries(), b.Count());
}

void Sequence_PushTrackPath(const void* object)
{
    // Growth is done by hand because push_back's own factor is up to the library: capacity goes 0,
    // 1, 2, 4, 8. This reallocation is what invalidates pointers from Sequence_TrackPathEntries.
    if (g_stack.size() == g_stack.capacity()) g_stack.reserve(g_stack.empty() ? 1 : g_stack.capacity() * 2);
    g_stack.push_back(object);
}

void Sequence_PopTrackPath()
{
    if (!g_stack.empty()) g_stack.pop_back();
}

TrackPath Sequence_GetTrackPath()
{
    return TrackPath(g_stack.data(), static_cast<int32_t>(g_stack.size()));
}

const void* const* Sequence_TrackPathEntries() { return g_stack.data(); }

int32_t Sequence_TrackPathDepth() { return static_cast<int32_t>(g_stack.size()); }

bool Sequence_TrackPathHas(const void* object) { return std::find(g_stack.begin(), g_stack.end(), object) != g_stack.end(); }

int32_t Sequence_TrackPathCapacity() { return static_cast<int32_t>(g_stack.capacity()); }
