// The particle store: the arrays and their growth, creation and marking,
// the tag index with the contact search and box query, and compaction.
#include "physics/engine/ParticleSystem.h"

#include "physics/engine/Fixture.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/Settings.h"
#include "physics/engine/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace physics {

// Approximates 1 / sqrt(x) without a division or a library call. Zero gives a large finite number
// rather than infinity, which lets callers multiply it by a zero length and get zero.
float b2ParticleInvSqrt(float x)
{
    const float half = 0.5f * x;
    // Shifting the bits right halves the exponent and the subtraction negates it, which gives a
    // first guess for the inverse root.
    float k = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
    // One Newton step refines the guess; the result is still slightly off, so lengths derived from
    // it are approximate.
    k = k * (1.5f - half * k * k);
    return k;
}

namespace {

// Truncation through int64, so far-away particles wrap instead of
// overflowing; what int64 cannot hold (and NaN) counts as 0.
uint32_t Truncate(float v)
{
    constexpr float kLimit = 9.2e18f;
    return -kLimit < v && v < kLimit ? static_cast<uint32_t>(static_cast<int64_t>(v)) : 0u;
}

}  // namespace

// Takes a position measured in diameters. The row fills the top 12 bits and x the low 20, 8 of
// them for the fraction, so tags sort by row and then by x. One diameter to the right adds 0x100
// and one row adds 0x100000; (1, 0) becomes 0x80080100.
uint32_t b2ParticleTag(float x, float y) { return (Truncate(y + 2048.0f) << 20) + Truncate(256.0f * x + 524288.0f); }

namespace {

// An array index of a pointer-free record, never past what int32 sizes hold.
template <typename T>
constexpr int32_t kMaxEntries = std::numeric_limits<int32_t>::max() / static_cast<int32_t>(sizeof(T));

// Equal tags in index order, so the contact order repeats exactly; one
// 64-bit key, and a type the sort can inline.
struct ProxyBefore {
    static uint64_t Key(const b2ParticleProxy& p)
    {
        return static_cast<uint64_t>(p.tag) << 32 | static_cast<uint32_t>(p.index);
    }
    bool operator()(const b2ParticleProxy& a, const b2ParticleProxy& b) const { return Key(a) < Key(b); }
};

// Between steps particles move little, so the proxies are nearly in order:
// an insertion sort that gives up after a few moves per proxy, for a full
// sort, keeps the common case linear and the worst case n log n.
void SortProxies(b2ParticleProxy* proxies, int32_t count)
{
    const ProxyBefore before;
    // The budget is for the whole array, not for each proxy: 1000 proxies may make 4000 moves in
    // total, so a few that travelled far are still handled cheaply.
    int64_t budget = 4 * static_cast<int64_t>(count);
    for (int32_t i = 1; i < count; ++i) {
        const b2ParticleProxy moving = proxies[i];
        int32_t j = i;
        for (; j > 0 && before(moving, proxies[j - 1]); --j) proxies[j] = proxies[j - 1];
        // The proxy is put back before the budget is checked, so the full sort starts from an
        // array that still holds each proxy once.
        proxies[j] = moving;
        budget -= i - j;
        if (budget < 0) return std::sort(proxies, proxies + count, before);
    }
}

// Moves the surviving records to the front in their old order and returns how many there are; the
// caller must store that as the new count.
template <typename T>
int32_t DropInvalid(T* records, int32_t count, bool (*invalid)(const T&))
{
    return static_cast<int32_t>(std::remove_if(records, records + count, invalid) - records);
}

}  // namespace

// Copies the whole old capacity as raw bytes and frees the old block, so a non-null result must
// replace the caller's pointer. The added tail is not initialised.
template <typename T>
T* b2ParticleSystem::Reallocate(T* old, int32_t oldCapacity, int32_t newCapacity)
{
    auto* fresh = static_cast<T*>(m_world->m_blockAllocator.Allocate(newCapacity * static_cast<int32_t>(sizeof(T))));
    // Without memory the old buffer stays as it was.
    if (!fresh) return nullptr;
    if (old) {
        std::memcpy(static_cast<void*>(fresh), old, static_cast<size_t>(oldCapacity) * sizeof(T));
        m_world->m_blockAllocator.Free(old, oldCapacity * static_cast<int32_t>(sizeof(T)));
    }
    return fresh;
}

// Makes an optional per-particle array at its first request, zeroed over the full capacity, and
// returns the same one afterwards. The result is null when no particle arrays exist yet or memory
// runs out, so callers have to check it.
template <typename T>
T* b2ParticleSystem::RequestBuffer(T*& buffer)
{
    if (!buffer && m_capacity > 0) {
        buffer = Reallocate<T>(nullptr, 0, m_capacity);
        if (buffer) std::memset(static_cast<void*>(buffer), 0, static_cast<size_t>(m_capacity) * sizeof(T));
    }
    return buffer;
}

// Returns the next slot, already counted, or null with the count unchanged. Growing moves the
// array, so a pointer from an earlier call is good only until the next Append to the same buffer.
template <typename T>
T* b2ParticleSystem::Append(T*& buffer, int32_t& count, int32_t& capacity)
{
    if (count >= capacity) {
        // Doubled in 64 bits and then capped, so the byte size still fits in an int32. A full
        // array of 600 grows to 1200; at the cap nothing is gained and the append fails.
        const int32_t grown = count ? b2MinOf(2 * static_cast<int64_t>(count), int64_t{kMaxEntries<T>}) : b2_minParticleBufferCapacity;
        if (grown <= capacity) return nullptr;
        T* fresh = Reallocate(buffer, capacity, static_cast<int32_t>(grown));
        if (!fresh) return nullptr;
        buffer = fresh;
        capacity = static_cast<int32_t>(grown);
    }
    // The slot holds whatever bytes were there, so the caller has to set each field.
    return &buffer[count++];
}

// The records grown from the group and solver files.
template b2ParticlePair* b2ParticleSystem::Append(b2ParticlePair*&, int32_t&, int32_t&);
// The template's body lives in this source file, so these instantiations give the other sources
// something to link against.
template b2ParticleTriad* b2ParticleSystem::Append(b2ParticleTriad*&, int32_t&, int32_t&);

namespace {

// The allocator is told the size of a block when it is freed, so the capacity passed here must be
// the one the buffer was allocated with.
template <typename T>
void FreeBuffer(b2BlockAllocator* allocator, T* buffer, int32_t capacity)
{
    if (buffer) allocator->Free(buffer, capacity * static_cast<int32_t>(sizeof(T)));
}

}  // namespace

b2ParticleSystem::~b2ParticleSystem()
{
    // Group records are small blocks: they go with the allocator's chunks.
    if (!m_world) return;
    b2BlockAllocator* allocator = &m_world->m_blockAllocator;
    // The per-particle arrays share m_capacity, while the record arrays below each have their own.
    FreeBuffer(allocator, m_flags, m_capacity);
    FreeBuffer(allocator, m_positions, m_capacity);
    FreeBuffer(allocator, m_velocities, m_capacity);
    FreeBuffer(allocator, m_accumulation, m_capacity);
    FreeBuffer(allocator, m_accumulation2, m_capacity);
    FreeBuffer(allocator, m_depth, m_capacity);
    FreeBuffer(allocator, m_colors, m_capacity);
    FreeBuffer(allocator, m_groups, m_capacity);
    FreeBuffer(allocator, m_userData, m_capacity);
    FreeBuffer(allocator, m_proxies, m_proxyCapacity);
    FreeBuffer(allocator, m_contacts, m_contactCapacity);
    FreeBuffer(allocator, m_bodyContacts, m_bodyContactCapacity);
    FreeBuffer(allocator, m_pairs, m_pairCapacity);
    FreeBuffer(allocator, m_triads, m_triadCapacity);
}

// A particle stands for a square of fluid with the stride as its side, not for a disc of its
// diameter.
float b2ParticleSystem::GetParticleMass() const
{
    const float stride = GetParticleStride();
    return m_density * stride * stride;
}

// Works from the cached inverses and so needs no division. The factor 16/9 belongs to a stride of
// three quarters of a diameter, so it has to change together with the stride.
float b2ParticleSystem::GetParticleInvMass() const
{
    // The literal, not 16/9: results must repeat those of existing games.
    return 1.777777f * m_inverseDensity * m_inverseDiameter * m_inverseDiameter;
}

namespace {

// A value whose inverse and square are finite and positive too.
bool Usable(float v) { return v > 0.0f && std::isfinite(v * v) && std::isfinite(1.0f / v) && v * v > 0.0f; }

}  // namespace

void b2ParticleSystem::SetDensity(float density)
{
    // An unusable value leaves the old density in force; the density and its inverse only change
    // together.
    if (!Usable(density)) return;
    m_density = density;
    m_inverseDensity = 1.0f / density;
}

void b2ParticleSystem::SetRadius(float radius)
{
    // The negated comparison turns NaN away as well. A rejected radius leaves all three derived
    // values as they were.
    if (!(radius >= b2_minParticleRadius) || !Usable(2.0f * radius)) return;
    // A radius of 0.05 gives a diameter of 0.1, a square of 0.01 and an inverse of 10; the contact
    // search needs the three to agree.
    m_particleDiameter = 2.0f * radius;
    m_squaredDiameter = m_particleDiameter * m_particleDiameter;
    m_inverseDiameter = 1.0f / m_particleDiameter;
}

// These getters allocate on first use and may return null. Growing the particle arrays moves the
// buffers, so a pointer should not be kept across CreateParticle.
b2ParticleColor* b2ParticleSystem::GetColorBuffer() { return RequestBuffer(m_colors); }
void** b2ParticleSystem::GetUserDataBuffer() { return RequestBuffer(m_userData); }
float* b2ParticleSystem::GetDepthBuffer() { return RequestBuffer(m_depth); }
b2Vec2* b2ParticleSystem::GetAccumulation2Buffer() { return RequestBuffer(m_accumulation2); }

bool b2ParticleSystem::GrowParticleArrays()
{
    if (m_count < m_capacity) return true;
    int64_t capacity = m_count ? 2 * static_cast<int64_t>(m_count) : b2_minParticleBufferCapacity;
    // A maximum of zero means no limit. With 1000 particles and a maximum of 1500 the capacity
    // becomes 1500 instead of 2000, and once that is full growth fails.
    if (m_maxCount && m_maxCount < capacity) capacity = m_maxCount;
    // A triad is wider than any per-particle element, so this cap also keeps the byte sizes of all
    // the arrays below within an int32.
    capacity = b2MinOf(capacity, int64_t{kMaxEntries<b2ParticleTriad>});
    if (capacity <= m_capacity) return false;
    const auto grown = static_cast<int32_t>(capacity);
    // Every array grows or none does: they share one capacity.
    Regrowth steps[] = {{m_flags, sizeof *m_flags, true},
                        {m_positions, sizeof *m_positions, true},
                        {m_velocities, sizeof *m_velocities, true},
                        {m_accumulation, sizeof *m_accumulation, true},
                        {m_groups, sizeof *m_groups, true},
                        {m_accumulation2, sizeof *m_accumulation2},
                        {m_depth, sizeof *m_depth},
                        {m_colors, sizeof *m_colors},
                        {m_userData, sizeof *m_userData}};
    // The members are replaced only once each allocation has succeeded. The indices below follow
    // the order of the entries in steps, so the two must be changed together.
    if (!Regrow(steps, grown)) return false;
    m_flags = static_cast<uint32_t*>(steps[0].fresh);
    m_positions = static_cast<b2Vec2*>(steps[1].fresh);
    m_velocities = static_cast<b2Vec2*>(steps[2].fresh);
    m_accumulation = static_cast<float*>(steps[3].fresh);
    m_groups = static_cast<b2ParticleGroup**>(steps[4].fresh);
    m_accumulation2 = static_cast<b2Vec2*>(steps[5].fresh);
    m_depth = static_cast<float*>(steps[6].fresh);
    m_colors = static_cast<b2ParticleColor*>(steps[7].fresh);
    m_userData = static_cast<void**>(steps[8].fresh);
    // Set last, because Regrow still needs the old capacity to copy and free the old buffers.
    m_capacity = grown;
    return true;
}

// Allocates a larger copy of every buffer there is; on a failure frees
// those made and leaves the old ones in place.
bool b2ParticleSystem::Regrow(std::span<Regrowth> steps, int32_t grown)
{
    b2BlockAllocator& allocator = m_world->m_blockAllocator;
    for (size_t i = 0; i < steps.size(); ++i) {
        Regrowth& r = steps[i];
        // An optional buffer that nobody has asked for yet is not allocated here either;
        // RequestBuffer makes it later at the full capacity.
        if (!r.old && !r.always) continue;
        r.fresh = allocator.Allocate(grown * r.size);
        if (r.fresh) continue;
        // Only the entries before the failed one can hold new blocks. No old buffer has been
        // touched yet, so the system goes on with its previous capacity.
        for (size_t j = 0; j < i; ++j)
            if (steps[j].fresh) allocator.Free(steps[j].fresh, grown * steps[j].size);
        return false;
    }
    // Copying waits until all the allocations have succeeded, since freeing an old buffer cannot
    // be undone.
    for (Regrowth& r : steps) {
        if (!r.old) continue;  // a first allocation: nothing to copy
        std::memcpy(r.fresh, r.old, static_cast<size_t>(m_capacity) * static_cast<size_t>(r.size));
        allocator.Free(r.old, m_capacity * r.size);
    }
    return true;
}

int32_t b2ParticleSystem::CreateParticle(const b2ParticleDef& def)
{
    if (!GrowParticleArrays() || m_count >= m_capacity) return -1;
    const int32_t index = m_count++;
    m_flags[index] = def.flags;
    m_positions[index] = def.position;
    m_velocities[index] = def.velocity;
    m_groups[index] = nullptr;
    if (m_depth) m_depth[index] = 0.0f;
    // Entries above the old count are garbage once the arrays exist.
    if (m_colors || !def.color.IsZero())
        if (b2ParticleColor* colors = GetColorBuffer()) colors[index] = def.color;
    if (m_userData || def.userData)
        if (void** userData = GetUserDataBuffer()) userData[index] = def.userData;
    b2ParticleProxy* proxy = Append(m_proxies, m_proxyCount, m_proxyCapacity);
    if (!proxy) {
        // Without a proxy no search would find the particle, so the creation is taken back by
        // lowering the count; the values written are overwritten by the next particle.
        --m_count;
        return -1;
    }
    proxy->index = index;
    // A placeholder until UpdateContacts computes the real tag and sorts the proxy into place.
    proxy->tag = 0;
    return index;
}

b2ParticleBodyContact* b2ParticleSystem::AppendBodyContact()
{
    return Append(m_bodyContacts, m_bodyContactCount, m_bodyContactCapacity);
}

// Only marks the particle. It keeps its index and data until SolveZombie removes it at the start
// of a step, so indices held by a running loop stay good.
void b2ParticleSystem::DestroyParticle(int32_t index, bool notify)
{
    const bool valid = index < m_count && index >= 0;
    b2Assert(valid, "index<m_count && index>=0");
    if (!valid) return;
    m_flags[index] |= b2_zombieParticle | (notify ? b2_destructionListenerParticle : 0u);
}

void b2ParticleSystem::AddContact(int32_t a, int32_t b)
{
    const b2Vec2 d = m_positions[b] - m_positions[a];
    const float d2 = b2Dot(d, d);
    // Comparing squares avoids a root for the many candidates that are too far apart, and the
    // negated form also drops NaN.
    if (!(d2 < m_squaredDiameter)) return;
    const float invD = b2ParticleInvSqrt(d2);
    // Without memory for more, the pair goes without a contact this step.
    b2ParticleContact* contact = Append(m_contacts, m_contactCount, m_contactCapacity);
    if (!contact) return;
    contact->indexA = a;
    contact->indexB = b;
    // Joined with an or, so a pass can tell from the contact alone that at least one of the two
    // particles has a flag.
    contact->flags = m_flags[a] | m_flags[b];
    // d2 * invD is the distance. With a diameter of 1 and d2 0.25, invD is about 2 and the weight
    // about 0.5. Coincident particles get weight 1 and a zero normal, so they have no direction to
    // push along.
    contact->weight = 1.0f - d2 * invD * m_inverseDiameter;
    contact->normal = invD * d;
}

void b2ParticleSystem::UpdateContacts(bool exceptZombie)
{
    // Tags come from positions, which have moved since the last call, so they are recomputed
    // before the sort.
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        b2ParticleProxy& proxy = m_proxies[i];
        const b2Vec2 p = m_positions[proxy.index];
        proxy.tag = b2ParticleTag(m_inverseDiameter * p.x, m_inverseDiameter * p.y);
    }
    SortProxies(m_proxies, m_proxyCount);
    m_contactCount = 0;
    const b2ParticleProxy* end = m_proxies + m_proxyCount;
    // Kept from one particle to the next, because the start of the window in the following row
    // rises with the sorted tags.
    const b2ParticleProxy* cursor = m_proxies;
    for (const b2ParticleProxy* a = m_proxies; a < end; ++a) {
        // One diameter to the right in the same row. The tags are sorted, so the scan ends at the
        // first one beyond it.
        const uint32_t right = a->tag + 256u;
        for (const b2ParticleProxy* b = a + 1; b < end && b->tag <= right; ++b) AddContact(a->index, b->index);
        // The next row, from one diameter left to one diameter right. For tag 0x80080100 the
        // window runs from 0x80180000 to 0x80180200. Looking only forwards finds each pair once,
        // and particles two rows apart are too distant to touch.
        const uint32_t bottomLeft = a->tag + 0x000FFF00u;
        while (cursor < end && cursor->tag < bottomLeft) ++cursor;
        const uint32_t bottomRight = a->tag + 0x00100100u;
        for (const b2ParticleProxy* b = cursor; b < end && b->tag <= bottomRight; ++b)
            AddContact(a->index, b->index);
    }
    if (exceptZombie)
        m_contactCount = DropInvalid<b2ParticleContact>(m_contacts, m_contactCount, [](const b2ParticleContact& c) {
            // The flags cover both particles, so a zombie on either side is enough to drop the
            // contact.
            return (c.flags & b2_zombieParticle) != 0;
        });
}

namespace {

// The first proxy from which on every tag passes the test; proxies made
// since the last sort sit unsorted at the end, so this is a plain bisection
// rather than a library search that presumes order.
template <typename Before>
int32_t Bisect(const b2ParticleProxy* proxies, int32_t count, Before before)
{
    // Everything below low has passed the test and everything from high on counts as failing. For
    // tags 3, 5, 5, 9, the test "below 5" gives 1 and "at most 5" gives 3, so the range [1, 3)
    // holds both fives. If all pass, the result is count.
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (before(proxies[mid].tag)) low = mid + 1;
        else high = mid;
    }
    return low;
}

}  // namespace

// Gives the half-open range of proxies whose tags lie between the box's two corners. In rows
// between the corners this includes any x, so callers must still test the position itself.
void b2ParticleSystem::ProxyRange(const b2AABB& aabb, int32_t* first, int32_t* last) const
{
    const uint32_t lower = b2ParticleTag(m_inverseDiameter * aabb.lowerBound.x, m_inverseDiameter * aabb.lowerBound.y);
    const uint32_t upper = b2ParticleTag(m_inverseDiameter * aabb.upperBound.x, m_inverseDiameter * aabb.upperBound.y);
    *first = Bisect(m_proxies, m_proxyCount, [lower](uint32_t tag) { return tag < lower; });
    *last = b2MaxOf(*first, Bisect(m_proxies, m_proxyCount, [upper](uint32_t tag) { return tag <= upper; }));
}

void b2ParticleSystem::QueryAABB(b2QueryCallback* callback, const b2AABB& aabb) const
{
    if (m_proxyCount == 0) return;
    int32_t first = 0, last = 0;
    ProxyRange(aabb, &first, &last);
    for (int32_t i = first; i < last; ++i) {
        const int32_t index = m_proxies[i].index;
        const b2Vec2 p = m_positions[index];
        // The comparison is strict, so a particle exactly on the edge of the box is not reported.
        const bool inside = aabb.lowerBound.x < p.x && p.x < aabb.upperBound.x && aabb.lowerBound.y < p.y &&
                            p.y < aabb.upperBound.y;
        if (inside && !callback->ReportParticle(index)) break;
    }
}

int32_t b2ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf, bool notify)
{
    // A locked world is in the middle of a step, so nothing is marked and the count is 0.
    if (m_world->IsLocked()) return 0;
    class Marker : public b2QueryCallback {
    public:
        Marker(b2ParticleSystem* system, const b2Shape& shape, const b2Transform& xf, bool notify)
            : m_system(system), m_shape(shape), m_xf(xf), m_notify(notify)
        {
        }
        // Only particles matter here, so the fixture half of the query stops at its first hit.
        bool ReportFixture(b2Fixture*) override { return false; }
        bool ReportParticle(int32_t index) override
        {
            // The query box only preselects; the shape itself decides which particles are marked.
            if (m_shape.TestPoint(m_xf, m_system->m_positions[index])) {
                m_system->DestroyParticle(index, m_notify);
                ++m_marked;
            }
            return true;
        }
        int32_t m_marked = 0;

    private:
        b2ParticleSystem* m_system;
        const b2Shape& m_shape;
        // The transform is copied while the shape is only referenced, so the shape has to live as
        // long as the marker.
        b2Transform m_xf;
        bool m_notify;
    };
    b2AABB box;
    shape.ComputeAABB(&box, xf, 0);
    Marker marker(this, shape, xf, notify);
    m_world->QueryAABB(&marker, box);
    return marker.m_marked;
}

// Copies one particle over another slot. The accumulation arrays are left out, because the passes
// that use them clear them first; a new array that lasts between steps has to be added here.
void b2ParticleSystem::MoveParticle(int32_t from, int32_t to)
{
    m_flags[to] = m_flags[from];
    m_positions[to] = m_positions[from];
    m_velocities[to] = m_velocities[from];
    m_groups[to] = m_groups[from];
    if (m_depth) m_depth[to] = m_depth[from];
    if (m_colors) m_colors[to] = m_colors[from];
    if (m_userData) m_userData[to] = m_userData[from];
}

namespace {

// Rewrites the index fields of each record through the map and drops a record if any of its
// particles is gone. It compacts in place, which works because kept never overtakes r, and the
// remaining records stay in order.
template <typename T, typename Map>
int32_t RemapRecords(T* records, int32_t count, const Map& map, int32_t T::*const* fields, int32_t fieldCount)
{
    int32_t kept = 0;
    for (int32_t r = 0; r < count; ++r) {
        T record = records[r];
        bool valid = true;
        for (int32_t f = 0; f < fieldCount; ++f) {
            record.*fields[f] = map(record.*fields[f]);
            valid = valid && record.*fields[f] >= 0;
        }
        if (valid) records[kept++] = record;
    }
    return kept;
}

// These tables name the index fields of each record type. The counts passed in RemapIndices must
// match their lengths.
constexpr int32_t b2ParticleProxy::*kProxyFields[] = {&b2ParticleProxy::index};
constexpr int32_t b2ParticleContact::*kContactFields[] = {&b2ParticleContact::indexA, &b2ParticleContact::indexB};
constexpr int32_t b2ParticleBodyContact::*kBodyContactFields[] = {&b2ParticleBodyContact::index};
constexpr int32_t b2ParticlePair::*kPairFields[] = {&b2ParticlePair::indexA, &b2ParticlePair::indexB};
constexpr int32_t b2ParticleTriad::*kTriadFields[] = {&b2ParticleTriad::indexA, &b2ParticleTriad::indexB,
                                                      &b2ParticleTriad::indexC};

}  // namespace

int32_t b2ParticleSystem::IndexMap::operator()(int32_t i) const
{
    // With a table, as in a compaction, the new index is looked up and -1 stands for a removed
    // particle. Without one, the map describes a rotation that swaps [start, mid) with [mid, end).
    if (table) return table[i];
    if (i < start || i >= end) return i;
    // For start 2, mid 5 and end 9, index 3 moves up by 4 to 7 and index 6 moves down by 3 to 3.
    return i < mid ? i + (end - mid) : i + (start - mid);
}

// Each record list that stores particle indices has to pass through here whenever particles move;
// a list left out would point at the wrong particles.
void b2ParticleSystem::RemapIndices(const IndexMap& map)
{
    m_proxyCount = RemapRecords(m_proxies, m_proxyCount, map, kProxyFields, 1);
    m_contactCount = RemapRecords(m_contacts, m_contactCount, map, kContactFields, 2);
    m_bodyContactCount = RemapRecords(m_bodyContacts, m_bodyContactCount, map, kBodyContactFields, 1);
    m_pairCount = RemapRecords(m_pairs, m_pairCount, map, kPairFields, 2);
    m_triadCount = RemapRecords(m_triads, m_triadCount, map, kTriadFields, 3);
}

void b2ParticleSystem::CompactGroups(const int32_t* newIndices)
{
    for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) {
        // The old count is above any new index and -1 is below, so a group that lost all its
        // particles ends with first > last.
        int32_t first = m_count, last = -1;
        for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) {
            const int32_t j = newIndices[i];
            if (j < 0) continue;
            first = b2MinOf(first, j);
            last = b2MaxOf(last, j);
        }
        if (first <= last) {
            // Compaction keeps the order, so the group stays one unbroken run. If [3, 7) loses
            // particle 4 and nothing before it, the survivors become 3, 4 and 5 and the range [3,
            // 6).
            group->m_firstIndex = first;
            group->m_lastIndex = last + 1;
        } else {
            group->m_firstIndex = group->m_lastIndex = 0;
            // Only flagged here; SolveZombie destroys the group after the particle count has been
            // updated.
            if (group->m_destroyAutomatically) group->m_toBeDestroyed = true;
        }
    }
}

namespace {

// The new-index table of a compaction, on the world's stack.
class IndexTable {
public:
    IndexTable(b2StackAllocator* allocator, int32_t count)
        : m_allocator(allocator),
          m_data(static_cast<int32_t*>(allocator->Allocate(count * static_cast<int32_t>(sizeof(int32_t)))))
    {
    }
    // A stack allocator takes blocks back in reverse order, so the table must be released after
    // anything allocated later, which leaving the scope takes care of.
    ~IndexTable() { m_allocator->Free(m_data); }
    // A copy would free the same block a second time.
    IndexTable(const IndexTable&) = delete;
    IndexTable& operator=(const IndexTable&) = delete;
    int32_t* data() { return m_data; }

private:
    b2StackAllocator* m_allocator;
    int32_t* m_data;
};

}  // namespace

void b2ParticleSystem::SolveZombie()
{
    IndexTable table(&m_world->m_stackAllocator, m_count);
    int32_t* newIndices = table.data();
    int32_t n = 0;
    // Survivors slide down over the gaps. Live, zombie, live, live gives the table 0, -1, 1, 2.
    // The target never lies above the source, so no unread particle is overwritten.
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_flags[i] & b2_zombieParticle) {
            newIndices[i] = -1;
            continue;
        }
        newIndices[i] = n;
        if (i != n) MoveParticle(i, n);
        ++n;
    }
    // The records are remapped while the table is at hand, so pairs, triads and last step's
    // contacts follow their particles.
    RemapIndices(IndexMap{newIndices});
    // Compacting the groups reads the old count.
    CompactGroups(newIndices);
    m_count = n;
    for (b2ParticleGroup* group = m_groupList; group;) {
        // Read before the group may be destroyed, since its memory is then given back.
        b2ParticleGroup* next = group->m_next;
        if (group->m_toBeDestroyed) DestroyParticleGroup(group);
        group = next;
    }
}

void b2ParticleSystem::DestroyParticleGroup(b2ParticleGroup* group)
{
    // The engine side empties its table slot here.
    if (m_world->m_destructionListener) m_world->m_destructionListener->SayGoodbye(group);
    // The particles outlive the group and simply lose their link to it. A group emptied by
    // compaction has the range [0, 0) and touches none.
    for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) m_groups[i] = nullptr;
    // Takes the group out of the doubly linked list; the head moves on if it was the first.
    if (group->m_prev) group->m_prev->m_next = group->m_next;
    if (group->m_next) group->m_next->m_prev = group->m_prev;
    if (group == m_groupList) m_groupList = group->m_next;
    --m_groupCount;
    // The group lives in a block from the allocator, so its destructor is called by hand and the
    // memory is returned with its size.
    group->~b2ParticleGroup();
    m_world->m_blockAllocator.Free(group, sizeof(b2ParticleGroup));
}

}  // namespace physics
