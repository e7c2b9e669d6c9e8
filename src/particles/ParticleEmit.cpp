// The birth of particles: from an emitter's region with its shape and
// distribution, or at a point. The random draws are made in a fixed order,
// so one seed reproduces a simulation.
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "core/Colour.h"
#include "core/DebugConsole.h"
#include "core/Random.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.295776f;
constexpr int32_t kSpareParticles = 100;
// With relative emission the number is multiplied by the region's area and this factor, so it
// counts particles per about 33333 square units.
constexpr float kRelativeScale = 0.00003f;

double RandomUnit() { return Random_Next32() * kParticleTwoToMinus32; }

// Equal or reversed bounds give min and use up no random number, so giving a type a real range
// shifts the draws that follow under the same seed.
float Uniform(float min, float max)
{
    const double range = static_cast<double>(max) - min;
    return range <= 0 ? min : static_cast<float>(min + Random_Real(1.0) * range);
}

// The accepted x of the gaussian draws, in [-3, 3).
float GaussianX()
{
    // Rejection sampling under a bell curve: x is drawn evenly, then kept with chance exp(-x * x /
    // 2). An x near 0 is almost sure to stay, one near 3 stays about once in 90, so the count of
    // random numbers used varies between calls.
    for (;;) {
        const float x = static_cast<float>((RandomUnit() - 0.5) * 6.0);
        if (std::exp(-x * x * 0.5f) > RandomUnit()) return x;
    }
}

int32_t Channel(float min, float max) { return Particle_Truncate(Particle_RandomDistributed(min, max, 0)); }

// The mode decides how the six colour numbers are read: three min and max pairs for RGB and HSV,
// two packed colours for a mix, otherwise one packed colour that needs no draw.
uint32_t BirthColour(const CParticleType& t)
{
    const int32_t* c = t.color;
    switch (t.color_mode) {
    case PARTICLE_COLOUR_RGB: {
        // The declarators are evaluated from left to right, which fixes the order of the three
        // draws; as arguments of a single call their order would be open.
        const int32_t r = Channel(c[0], c[1]), g = Channel(c[2], c[3]), b = Channel(c[4], c[5]);
        // Red sits in the low byte: 255, 128, 0 packs to 255 + 128 * 256 = 33023. The masks keep a
        // channel out of its neighbours, so 256 wraps to 0.
        return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
    }
    case PARTICLE_COLOUR_HSV: {
        const int32_t h = Channel(c[0], c[1]), s = Channel(c[2], c[3]), v = Channel(c[4], c[5]);
        const auto clamp = [](int32_t x) { return static_cast<float>(std::clamp(x, 0, 255)); };
        return Colour_FromHSV({clamp(h), clamp(s), clamp(v)});
    }
    case PARTICLE_COLOUR_MIX:
        return Colour_Merge(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                            static_cast<float>(Random_Real(1.0)));
    default: return static_cast<uint32_t>(c[0]);
    }
}

// Sets each field of CParticle, since the record may be left over from an earlier particle; a new
// field needs its line here too. Moving any of the random draws changes what a given seed
// produces.
void InitParticle(const CParticleSystem& ps, float x, float y, int32_t typeIndex, CParticle& p)
{
    const CParticleType* t = ParticleType_Get(typeIndex);
    // The record stays as it was for a missing type. Those who call Birth check the type first, so
    // such a record is not counted as live.
    if (!t) return;
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.alive = true;
    p.type = typeIndex;
    p.speed = Uniform(t->speed_min, t->speed_max);
    p.direction = Uniform(t->dir_min, t->dir_max);
    p.angle = Uniform(t->ang_min, t->ang_max);
    p.life = Particle_Truncate(Uniform(static_cast<float>(t->life_min), static_cast<float>(t->life_max)));
    p.age = 0;
    p.colourMode = t->color_mode;
    std::copy(t->color, t->color + 6, p.colours);
    p.colour = BirthColour(*t);
    p.alpha = t->alpha1;
    // One random number serves both sizes, so they vary together: at 0.5 a width of 1 to 3 becomes
    // 2 and a height of 2 to 6 becomes 4.
    const float f = static_cast<float>(RandomUnit());
    p.sizeX = t->size_xmin + (t->size_xmax - t->size_xmin) * f;
    p.sizeY = t->size_ymin + (t->size_ymax - t->size_ymin) * f;
    p.startFrame = t->random ? static_cast<int32_t>(Random_Next32() % 10000) : t->frame;
    p.frame = static_cast<float>(p.startFrame);
    // In global space the direction turns with the system, by the angle held in the matrix's first
    // column; the identity matrix adds atan2(0, 1) = 0.
    if (ps.globalSpace) p.direction += std::atan2(ps.matrix.m[1][0], ps.matrix.m[0][0]) * kDegreesPerRadian;
    p.seed = static_cast<int32_t>(Random_Next32() % 100000);
}

// Births past the system's or the total bound are left out, told once a run.
int32_t CutToBounds(const CParticleSystem* ps, int32_t count)
{
    static bool s_told = false;
    // The tighter of the two bounds counts: a system holding 1048570 of its 1048576 has room for
    // 6, so a count of 10 becomes 6 even when the total has more to spare.
    const int32_t room =
        std::min(kMaxParticlesPerSystem - ps->particleCount, kMaxParticlesAlive - ParticleSystem_AliveCount());
    if (count <= room) return count;
    if (!s_told)
        g_DebugConsole.Output("Particles: a system holds %d of at most %d, all systems %d of at most %d; "
                              "further particles are left out\n",
                              ps->particleCount, kMaxParticlesPerSystem, ParticleSystem_AliveCount(),
                              kMaxParticlesAlive);
    s_told = true;
    return std::max(room, 0);
}

// Room for `count` more (cut to the emitter's, the system's and the total
// limit); returns how many fit.
int32_t Reserve(const CParticleSystem* ps, CParticleEmitter* e, int32_t count)
{
    // The result can be zero or negative when the emitter is full; the callers then make nothing.
    count = CutToBounds(ps, std::min(count, kMaxParticlesPerEmitter - e->count));
    // Resizing may move the records, so references into the vector must be taken after this. The
    // spare records let small emissions pass without a resize each time: 10 births into an empty
    // emitter make 110 records.
    if (count > 0 && count + e->count >= static_cast<int32_t>(e->particles.size()))
        e->particles.resize(static_cast<size_t>(count + e->count + kSpareParticles));
    return count;
}

// One particle in the room Reserve made.
void Birth(CParticleSystem* ps, CParticleEmitter* e, float x, float y, int32_t type, bool coloured, uint32_t colour)
{
    CParticle& p = e->particles[static_cast<size_t>(e->count)];
    InitParticle(*ps, x, y, type, p);
    // The given colour replaces the type's own only after InitParticle has made its draws, so
    // coloured and plain births use up the same random numbers.
    if (coloured) {
        p.colourMode = PARTICLE_COLOUR_ONE;
        p.colours[0] = static_cast<int32_t>(colour);
        p.colour = colour;
    }
    // Raising the count makes the record live and updates the totals that CutToBounds reads.
    ParticleSystem_SetEmitterCount(ps, e, e->count + 1);
}

// How many particles an emission of `n` makes (negative: one with chance
// 1 in |n|; a fraction: one more with that chance).
int32_t EmissionCount(float n)
{
    // Not a number has to leave here: the clamp would let it through to the integer conversions
    // below.
    if (!(n == n)) return 0;
    n = std::clamp(n, static_cast<float>(-kMaxParticlesPerEmitter), static_cast<float>(kMaxParticlesPerEmitter));
    if (n < 0) {
        // The fraction of a negative number is dropped: -4.7 gives k = 4, so one particle in about
        // a quarter of the calls.
        const uint32_t k = static_cast<uint32_t>(std::fabs(std::trunc(n)));
        // A magnitude below 1 has no chance to draw from: nothing is made.
        if (k == 0 || Random_Next32() % k != 0) return 0;
        n = 1;
    }
    const int32_t count = static_cast<int32_t>(n);
    // For example 2.25 makes 2 particles and, with chance 0.25, a third. A successful negative
    // number arrives here as exactly 1, without a fraction.
    const float fraction = n - static_cast<float>(count);
    if (fraction > 0 && fraction >= RandomUnit()) return count + 1;
    return count;
}

bool InsideShape(int32_t shape, float a, float b)
{
    // Measured from the centre of the unit square: the pair (0.9, 0.9) becomes (0.4, 0.4), outside
    // the ellipse (0.32 > 0.25) and the diamond (0.8 > 0.5).
    a -= 0.5f;
    b -= 0.5f;
    switch (shape) {
    case EMITTER_ELLIPSE: return a * a + b * b <= 0.25f;
    case EMITTER_DIAMOND: return std::fabs(a) + std::fabs(b) <= 0.5f;
    default: return true;
    }
}

struct RegionAxes {
    float ox, oy;  // origin
    float wx, wy;  // width axis
    float hx, hy;  // height axis
};

RegionAxes AxesOf(const CParticleSystem& ps, float xmin, float ymin, float width, float height)
{
    // Outside global space positions stay in the system's own coordinates, so the axes are just
    // the box's sides.
    if (!ps.globalSpace) return {xmin, ymin, width, 0, 0, height};
    const auto& m = ps.matrix.m;
    // The system's position is added before the matrix is applied. Only the origin takes the
    // translation in row 3; the two axes are directions and are just turned and scaled.
    const float px = xmin + ps.x, py = ymin + ps.y;
    return {px * m[0][0] + py * m[1][0] + m[3][0], px * m[0][1] + py * m[1][1] + m[3][1],
            width * m[0][0],                       width * m[0][1],
            height * m[1][0],                      height * m[1][1]};
}

// One position's pair (A, B) in the unit square, drawn again until the
// region's shape keeps it.
void DrawPair(int32_t shape, int32_t distribution, float& a, float& b)
{
    do {
        a = Particle_RandomDistributed(0, 1, distribution);
        b = Particle_RandomDistributed(0, 1, distribution);
        // Two inverse gaussian values would gather the particles in the corners. Replacing one of
        // them, picked by an even chance, with a uniform value spreads them along the edges.
        if (distribution == DISTRIBUTION_INVGAUSSIAN && shape != EMITTER_LINE) {
            const uint32_t g = Random_Next32();
            const float u = static_cast<float>(RandomUnit());
            (g * kParticleTwoToMinus32 < 0.5 ? a : b) = u;
        }
    } while (!InsideShape(shape, a, b));
    // With both values equal, the positions run along the diagonal from the region's origin to its
    // opposite corner.
    if (shape == EMITTER_LINE) b = a;
}

}  // namespace

float Particle_RandomDistributed(float min, float max, int32_t distribution)
{
    const float range = max - min;
    if (range <= 0) return min;
    switch (distribution) {
    case DISTRIBUTION_GAUSSIAN: return (GaussianX() + 3) * 0.16666667f * range + min;
    case DISTRIBUTION_INVGAUSSIAN: {
        // Swapping the halves of the bell moves its peak to both ends: over 0 to 12, x = 1.5 gives
        // 3, while x = -1.5 becomes 4.5 and gives 9.
        float x = GaussianX();
        if (x < 0) x += 6;
        return x * 0.16666667f * range + min;
    }
    default: return static_cast<float>(min + Random_Real(1.0) * range);
    }
}

void ParticleSystem_CreateParticles(CParticleSystem* ps, CParticleEmitter* e, float x, float y, int32_t type,
                                    int32_t count, bool coloured, uint32_t colour)
{
    // No particle of a type that does not exist.
    if (count <= 0 || !ParticleType_Exists(type)) return;
    count = Reserve(ps, e, count);
    for (int32_t i = 0; i < count; ++i) Birth(ps, e, x, y, type, coloured, colour);
}

void ParticleSystem_CreateParticlesInRegion(CParticleSystem* ps, CParticleEmitter* e, float xmin, float ymin,
                                            float width, float height, int32_t shape, int32_t distribution,
                                            int32_t type, float number)
{
    // A region of 200 by 100 with number 5 gives 20000 * 5 * 0.00003 = 3 particles.
    const float n = e->relative ? width * height * number * kRelativeScale : number;
    const int32_t count = Reserve(ps, e, EmissionCount(n));
    if (count <= 0) return;
    const RegionAxes ax = AxesOf(*ps, xmin, ymin, width, height);
    // No particle of a type that does not exist; the positions are drawn all the same.
    const bool exists = ParticleType_Exists(type);
    for (int32_t i = 0; i < count; ++i) {
        float a, b;
        DrawPair(shape, distribution, a, b);
        if (exists) Birth(ps, e, ax.ox + a * ax.wx + b * ax.hx, ax.oy + a * ax.wy + b * ax.hy, type, false, 0);
    }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, float number)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    CParticleEmitter* e = ParticleEmitter_Get(system, emitter);
    // A missing system also gives a null emitter, so ps is valid past this line.
    if (!e || !e->enabled) return;
    ParticleSystem_CreateParticlesInRegion(ps, e, e->xmin, e->ymin, e->xmax - e->xmin, e->ymax - e->ymin, e->shape,
                                           e->distribution, type, number);
}

namespace {

double RolledCountdown(double min, double max, int32_t unit)
{
    // The bounds may come in either order.
    const double lo = std::min(min, max), range = std::max(min, max) - lo;
    if (!(range > 0)) return lo;
    if (unit != TIME_UNIT_FRAMES) return lo + Random_Real(range);
    // In frames the countdown moves from the lower bound in whole steps: 10 to 15 gives 10 to 14.
    // The cap keeps the conversion to 32 bits in range.
    const uint32_t whole = range >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::trunc(range));
    // A range below one frame has nothing to draw from: the minimum.
    return whole == 0 ? lo : lo + Random_Next32() % whole;
}

}  // namespace

void ParticleEmitter_RollDelay(CParticleEmitter* e)
{
    e->delayCountdown = RolledCountdown(e->delayMin, e->delayMax, e->delayUnit);
}

void ParticleEmitter_RollInterval(CParticleEmitter* e)
{
    e->intervalCountdown = RolledCountdown(e->intervalMin, e->intervalMax, e->intervalUnit);
}

void ParticleSystem_CreateParticlesAt(int32_t system, float x, float y, int32_t type, int32_t number, bool coloured,
                                      uint32_t colour)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (!ps) {
        g_DebugConsole.Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        g_DebugConsole.Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    int32_t target = 0;
    while (target < ps->EmitterCount() && !(ps->emitters[target]->exists && ps->emitters[target]->enabled)) ++target;
    // The new emitter may take a free slot below the end of the table, so the returned index is
    // used. It starts enabled, and later calls find it again.
    if (target == ps->EmitterCount()) target = ParticleEmitter_Create(system);
    ParticleSystem_CreateParticles(ps, ps->Emitter(target), x, y, type, number, coloured, colour);
}
