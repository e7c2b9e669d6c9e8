// One step of a particle system: its world transform, the ageing with the
// particles spawned at death and every step, the motion, the looks, and
// the emitters' delay and interval timing.
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "core/Colour.h"
#include "core/Error.h"
#include "core/Random.h"
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "startup/GameSpeed.h"
#include "vm/ProfileMarker.h"
#include "world/GameFrame.h"
#include "world/Instance.h"

#include <climits>
#include <cmath>

namespace {


// m = T(-x, -y) x S(sx, sy) x R(theta), then (tx, ty) added to the translation.
void BuildMatrix(Matrix& m, float x, float y, float sx, float sy, float theta, float tx, float ty)
{
    const float c = std::cos(theta), s = std::sin(theta);
    m = {};
    m.m[0][0] = sx * c;
    m.m[0][1] = -sx * s;
    m.m[1][0] = sy * s;
    m.m[1][1] = sy * c;
    m.m[2][2] = m.m[3][3] = 1;
    // The pivot (x, y) is put through the scaling and rotation and subtracted, so it lands on (tx,
    // ty): with x = 10, y = 0, sx = 2 and theta = 0 this entry is tx - 20, and 10 * 2 + tx - 20 is
    // tx.
    m.m[3][0] = -x * m.m[0][0] - y * m.m[1][0] + tx;
    m.m[3][1] = -x * m.m[0][1] - y * m.m[1][1] + ty;
}

void UpdateTransform(CParticleSystem& ps)
{
    CLayer* layer = nullptr;
    const auto* e = static_cast<const CLayerParticleElement*>(Layer_FindElement(g_World.room, ps.elementId, &layer));
    // The cast above comes before the kind is known, so this test must precede any read of the
    // particle element's own fields.
    if (e && e->kind != LAYER_ELEMENT_PARTICLE) e = nullptr;
    if (e)
        BuildMatrix(ps.matrix, ps.x, ps.y, e->xScale, e->yScale, (e->angle + ps.angle) * kParticleRadiansPerDegree,
                    ps.x + e->x, ps.y + e->y);
    else
        BuildMatrix(ps.matrix, ps.x, ps.y, 1, 1, ps.angle * kParticleRadiansPerDegree, ps.x, ps.y);
}

// How many a spawn count gives (negative: one with chance 1 in |n|).
int32_t SpawnCount(int32_t n)
{
    if (n >= 0) return n;
    const double draw = Random_Next32() * kParticleTwoToMinus32;
    // With n = -4 the product runs from 0 to just under 4 and truncates to 0 for a quarter of the
    // draws; -1 always gives one particle.
    return static_cast<int32_t>(std::fabs(static_cast<double>(n)) * draw) == 0 ? 1 : 0;
}

struct AgeingPass {
    CParticleSystem& ps;
    CParticleEmitter& e;
    bool selfSpawn = false;  // a type asked to spawn its own kind

    void Spawn(int32_t index, int32_t type, int32_t number)
    {
        const int32_t count = SpawnCount(number);
        if (count <= 0 || !ParticleType_Exists(type)) return;
        const CParticle& p = e.particles[static_cast<size_t>(index)];
        // Copied out before the call, since creation adds to the array p refers into and may move
        // it.
        const float x = p.x, y = p.y;
        ParticleSystem_CreateParticles(&ps, &e, x, y, type, count, false, 0);
    }

    void Age(int32_t index, bool maySpawn)
    {
        CParticle& p = e.particles[static_cast<size_t>(index)];
        if (!p.alive) return;
        ++p.age;
        const CParticleType* t = ParticleType_Get(p.type);
        if (p.age >= p.life) {
            // Marked dead but left in place, as Run is still walking by index; it removes the dead
            // after the walk.
            p.alive = false;
            if (t && maySpawn) Spawn(index, t->death_type, t->death_number);
            return;
        }
        // step_type starts as 0, a valid index, so the number tells whether a step spawn was asked
        // for. Without this test an untouched type in slot 0 would count as spawning itself.
        if (!t || !maySpawn || t->step_number == 0) return;
        // Only the step spawn is refused for a particle's own type; a death spawn of the same type
        // goes through.
        if (t->step_type == p.type) {
            selfSpawn = true;
            return;
        }
        Spawn(index, t->step_type, t->step_number);
    }

    // Particles born in this pass are aged too, but those born of them
    // spawn only from the next step, so types that spawn each other cannot
    // loop without end.
    void Run()
    {
        const int32_t before = e.count;
        int32_t spawnEnd = INT_MAX;
        for (int32_t i = 0; i < e.count; ++i) {
            // With 3 particles that add 2, spawnEnd becomes 5 at i = 3: particles 3 and 4 may
            // spawn, and what they add from 5 on is only aged. The loop reads e.count afresh each
            // turn because Age can raise it.
            if (i == before) spawnEnd = e.count;
            Age(i, i < spawnEnd);
        }
        // Moves the survivors down over the dead in their old order; kept never passes i, so no
        // entry is overwritten before it is read.
        int32_t kept = 0;
        for (int32_t i = 0; i < e.count; ++i)
            if (e.particles[static_cast<size_t>(i)].alive) {
                if (kept != i) e.particles[static_cast<size_t>(kept)] = e.particles[static_cast<size_t>(i)];
                ++kept;
            }
        ParticleSystem_SetEmitterCount(&ps, &e, kept);
    }
};

void Move(CParticle& p, const CParticleType& t)
{
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed = std::fmax(p.speed + t.speed_incr, 0.0f);
    p.direction += t.dir_incr;
    p.angle += t.ang_incr;
    if (t.grav_amount != 0) {
        const float d = p.direction * kParticleRadiansPerDegree, g = t.grav_dir * kParticleRadiansPerDegree;
        const float vx = std::cos(d) * p.speed + std::cos(g) * t.grav_amount;
        const float vy = -std::sin(d) * p.speed - std::sin(g) * t.grav_amount;
        if (vx != 0) {
            // Directions count counter-clockwise while y grows downwards, so the angle is flipped:
            // vx = 1, vy = 1 gives 45 and direction 315; vx = 1, vy = -1 gives -45 and direction
            // 45.
            const float deg = std::atan2(vy, vx) * 180.0f / static_cast<float>(M_PI);
            p.direction = deg <= 0 ? -deg : 360 - deg;
        } else if (vy != 0) {
            p.direction = vy > 0 ? 270.0f : 90.0f;
        }
        // Brings the direction back into one turn: -30 has a floor of -1 and becomes 330. Without
        // gravity the direction is left to run on past 360.
        p.direction -= 360.0f * std::floor(p.direction / 360.0f);
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    // The wiggle follows from age and seed, repeating every 24 steps for direction and every 20
    // for speed. It enters only the local dir and speed, so p.direction and p.speed do not
    // accumulate it.
    const float wd = Particle_Triangle((p.age + 3 * p.seed) % 24, 6), ws = Particle_Triangle((p.age + 4 * p.seed) % 20, 5);
    const float dir = (wd * t.dir_wiggle + p.direction) * kParticleRadiansPerDegree;
    const float speed = ws * t.speed_wiggle + p.speed;
    p.x += std::cos(dir) * speed;
    p.y -= std::sin(dir) * speed;
}

uint32_t LifeColour(const CParticle& p)
{
    if (p.age < 1 || p.life < 1) return p.colour;
    const uint32_t c0 = static_cast<uint32_t>(p.colours[0]), c1 = static_cast<uint32_t>(p.colours[1]);
    const float ratio = static_cast<float>(p.age) / static_cast<float>(p.life);
    switch (p.colourMode) {
    case PARTICLE_COLOUR_ONE: return c0;
    case PARTICLE_COLOUR_TWO: return Colour_Merge(c0, c1, std::fmin(1.0f, ratio));
    case PARTICLE_COLOUR_THREE: {
        // t covers two halves: at age 75 of 100 it is 1.5, halfway from the second colour to the
        // third.
        const float t = std::fmin(2.0f, 2 * ratio);
        return t < 1 ? Colour_Merge(c0, c1, t) : Colour_Merge(c1, static_cast<uint32_t>(p.colours[2]), t - 1);
    }
    default: return p.colour;
    }
}

float LifeAlpha(const CParticle& p, const CParticleType& t)
{
    // A life of 0 or less gives f = 1, which is alpha2, and avoids the division. At age 75 of 100
    // f is 1.5: half alpha2, half alpha3.
    const float f = p.life <= 0 ? 1.0f : 2.0f * static_cast<float>(p.age) / static_cast<float>(p.life);
    return f < 1 ? (1 - f) * t.alpha1 + f * t.alpha2 : (f - 1) * t.alpha3 + (2 - f) * t.alpha2;
}

// Sprites timed by a sequence count the frames of that sequence; their
// frame count stands in for its length here.
void StepFrame(CParticle& p, const CParticleType& t)
{
    const CSprite* s = Sprite_Get(t.sprite);
    if (!s || s->frameCount < 1) return;
    const bool sequenceTimed = s->sequenceOffset != 0;
    // Stretching spreads the frames over the life: 8 frames at age 50 of 100 add 4 to the start
    // frame. The product is taken in 64 bits so that a long life cannot overflow it.
    if (!t.animate)
        p.frame = static_cast<float>(p.startFrame);
    else if (t.stretch)
        p.frame = static_cast<float>(p.startFrame) +
                  static_cast<float>(static_cast<int64_t>(p.age) * s->frameCount) / static_cast<float>(p.life);
    else
        p.frame += sequenceTimed ? static_cast<float>(1.0 / GameSpeed_Get()) : 1.0f;
}

void Look(CParticle& p, const CParticleType& t)
{
    p.sizeX = std::fmax(p.sizeX + t.size_xincr, 0.0f);
    p.sizeY = std::fmax(p.sizeY + t.size_yincr, 0.0f);
    p.colour = LifeColour(p);
    p.alpha = LifeAlpha(p, t);
    if (t.sprite >= 0) StepFrame(p, t);
}

double StepOf(int32_t unit)
{
    // Any unit but frames counts elapsed time: a frameDelta of 20000 takes 0.02 off the countdown.
    return unit == TIME_UNIT_FRAMES ? 1.0 : static_cast<double>(static_cast<float>(g_GameFrame.frameDelta * 1e-6));
}

void Time(int32_t system, int32_t index, CParticleEmitter& e)
{
    if (e.delayCountdown > 0) {
        e.delayCountdown -= StepOf(e.delayUnit);
        if (e.delayCountdown <= 0) ParticleEmitter_Burst(system, index, e.parttype, e.number);
        // The interval does not start counting until the step after the delay has run out.
        return;
    }
    if (e.mode != EMITTER_BURST) {
        e.intervalCountdown -= StepOf(e.intervalUnit);
        if (e.intervalCountdown <= 0) {
            ParticleEmitter_Burst(system, index, e.parttype, e.number);
            ParticleEmitter_RollInterval(&e);
        }
    }
    // With its last particle gone, an emitter that no longer exists is skipped by
    // ParticleSystem_Update from the next step on.
    if (e.count == 0) e.draining = false;
}

}  // namespace

void ParticleSystem_Update(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (!ps) return;
    UpdateTransform(*ps);
    bool selfSpawn = false;
    for (int32_t i = 0; i < ps->EmitterCount(); ++i) {
        CParticleEmitter& e = *ps->emitters[static_cast<size_t>(i)];
        if (!e.enabled || !(e.exists || e.draining)) continue;
        // Ageing goes first so that the loop below meets no dead particles and includes the
        // newborn. Timing goes last, so the particles of a burst are first aged and moved in the
        // next step.
        AgeingPass ageing{*ps, e};
        ageing.Run();
        selfSpawn |= ageing.selfSpawn;
        for (int32_t k = 0; k < e.count; ++k) {
            CParticle& p = e.particles[static_cast<size_t>(k)];
            if (const CParticleType* t = ParticleType_Get(p.type)) {
                Move(p, *t);
                Look(p, *t);
            }
        }
        Time(system, i, e);
    }
    // Raised once the step is whole, so the tables stay consistent when the
    // script catches it.
    if (selfSpawn) Error_Raise("Error: a particle cannot spawn another of the same type");
}

void ParticleSystem_UpdateAll()
{
    const ProfileMarker marker(ENGINE_STEP_PARTICLE_UPDATE_ALL);
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* ps = ParticleSystem_Get(i);
        if (ps && ps->automaticUpdate) ParticleSystem_Update(i);
    }
}
