// Particle systems, their emitters and the particles they own. Systems live
// in one table addressed by index; each sits on a room layer through one
// particle-system layer element. An emitter's index is local to its
// system; its slot is existing, draining (destroyed while its particles
// live) or free. Main thread only.
#pragma once

#include "core/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The most particles one emitter holds: emissions past it are cut short,
// so a damaged or hostile count cannot exhaust memory.
constexpr int32_t kMaxParticlesPerEmitter = 1 << 20;
// The most one system holds over all its emitters, and all systems
// together: a system may list one emitter any number of times.
constexpr int32_t kMaxParticlesPerSystem = 1 << 20;
constexpr int32_t kMaxParticlesAlive = 1 << 21;

// Degrees to radians, and 2^-32 (a 32-bit random number to [0, 1)).
constexpr float kParticleRadiansPerDegree = 0.017453292f;
constexpr double kParticleTwoToMinus32 = 1.0 / 4294967296.0;

// A triangle wave in [-1, 1] of a phase in [0, 4).
inline float Particle_Triangle(int32_t phaseNumerator, int32_t divisor)
{
    const float p = static_cast<float>(phaseNumerator) / static_cast<float>(divisor);
    return (p > 2 ? 4 - p : p) - 1;
}

// A number truncated to an integer, saturating at the int32 range (not a
// number: 0).
inline int32_t Particle_Truncate(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

struct CParticle {
    bool alive = false;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;
    float xprevious = 0, yprevious = 0;
    float speed = 0;
    float direction = 0;  // degrees, 0 right, 90 up the screen
    float angle = 0;
    int32_t colourMode = 0;
    int32_t colours[6] = {};
    uint32_t colour = 0;
    float alpha = 1;
    float sizeX = 1, sizeY = 1;
    int32_t startFrame = 0;
    float frame = 0;
    int32_t seed = 0;  // fixes the phase of the wiggles
};

enum EmitterMode : int32_t { EMITTER_STREAM = 0, EMITTER_BURST = 1 };
enum TimeUnit : int32_t { TIME_UNIT_SECONDS = 0, TIME_UNIT_FRAMES = 1 };
enum ParticleDistribution : int32_t { DISTRIBUTION_LINEAR = 0, DISTRIBUTION_GAUSSIAN = 1, DISTRIBUTION_INVGAUSSIAN = 2 };
enum EmitterShape : int32_t { EMITTER_RECTANGLE = 0, EMITTER_ELLIPSE = 1, EMITTER_DIAMOND = 2, EMITTER_LINE = 3 };

// Also the record of the asset emitter templates.
struct CParticleEmitter {
    // The first `count` are live; records past it are kept for reuse.
    std::vector<CParticle> particles;
    int32_t count = 0;
    bool exists = false;
    bool draining = false;
    std::string name;
    bool enabled = true;
    int32_t mode = -1;
    float number = 0;
    bool relative = false;
    double delayMin = 0, delayMax = 0, delayCountdown = 0;
    int32_t delayUnit = TIME_UNIT_FRAMES;
    double intervalMin = 0, intervalMax = 0, intervalCountdown = 0;
    int32_t intervalUnit = TIME_UNIT_FRAMES;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = DISTRIBUTION_LINEAR;
    int32_t shape = EMITTER_RECTANGLE;
    int32_t parttype = 0;

    // Every setting to its default; the particles and the slot state stay.
    void Clear();
};

struct CParticleSystem {
    int32_t asset = -1;
    std::vector<std::unique_ptr<CParticleEmitter>> emitters;
    bool oldtonew = true;
    float depth = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1;
    float angle = 0;
    bool globalSpace = false;
    Matrix matrix;
    int32_t elementId = -1;
    bool destroyAtRoomEnd = false;
    // Stamped at creation, unique for the run: tells a system from a later
    // one in the same slot.
    uint32_t serial = 0;
    // The live particles of its emitters (draining ones too).
    int32_t particleCount = 0;

    int32_t EmitterCount() const { return static_cast<int32_t>(emitters.size()); }
    // The emitter in a slot whatever its state, or null outside the table.
    CParticleEmitter* Emitter(int32_t index) const;
};

struct CLayerParticleElement;

// --- Systems ---------------------------------------------------------------------------

// The first empty slot or a new one; the system is reset, takes the
// element (when one is given) and, with a layer id, that layer's depth.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CLayerParticleElement* element);
// Clears particles and emitters and restores the settings; the element id
// and the room-end flag stay. With moveElement the system's element goes
// to depth 0 unless it already lies on a layer of depth 0.
void ParticleSystem_Reset(int32_t index, bool moveElement);
void ParticleSystem_Destroy(int32_t index);
void ParticleSystem_DestroyAll();
void ParticleSystem_ClearParticles(int32_t index);
void ParticleSystem_DestroyAllEmitters(int32_t index);

CParticleSystem* ParticleSystem_Get(int32_t index);
inline bool ParticleSystem_Exists(int32_t index) { return ParticleSystem_Get(index) != nullptr; }
int32_t ParticleSystem_TableLength();
int32_t ParticleSystem_LiveCount();
// Emitters that exist across all systems.
int32_t ParticleEmitter_LiveCount();
// Live particles of every emitter slot (draining ones too).
int32_t ParticleSystem_ParticleCount(int32_t index);
// Live particles of every system.
int32_t ParticleSystem_AliveCount();
// Sets an emitter's live count, keeping its system's and the total.
void ParticleSystem_SetEmitterCount(CParticleSystem* ps, CParticleEmitter* e, int32_t count);

// --- Emitters ---------------------------------------------------------------------------

// The first free slot, or a new one; -1 for an invalid system.
int32_t ParticleEmitter_Create(int32_t system);
// The emitter when it exists (not draining), else null.
CParticleEmitter* ParticleEmitter_Get(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
// Stops it existing; its particles drain.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
// Sets the number and type streamed (console lines for a bad system or emitter).
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, float number);
// Particles of its type over its region, when it exists and is enabled.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, float number);
void ParticleEmitter_RollDelay(CParticleEmitter* e);
void ParticleEmitter_RollInterval(CParticleEmitter* e);

// --- Making particles ---------------------------------------------------------------------

// `count` particles of `type` at (x, y); with `coloured` each is one colour.
void ParticleSystem_CreateParticles(CParticleSystem* ps, CParticleEmitter* e, float x, float y, int32_t type,
                                    int32_t count, bool coloured, uint32_t colour);
// `number` particles over a region (relative scaling, negative and
// fractional numbers, region shape and distribution).
void ParticleSystem_CreateParticlesInRegion(CParticleSystem* ps, CParticleEmitter* e, float xmin, float ymin,
                                            float width, float height, int32_t shape, int32_t distribution,
                                            int32_t type, float number);
// The back end of part_particles_create(_colour): the first existing,
// enabled emitter receives them (one is made when there is none).
void ParticleSystem_CreateParticlesAt(int32_t system, float x, float y, int32_t type, int32_t number, bool coloured,
                                      uint32_t colour);
// A value in [min, max] spread by the distribution.
float Particle_RandomDistributed(float min, float max, int32_t distribution);

// --- The step --------------------------------------------------------------------------

// One step of a system: transform, ageing and spawning, motion, looks, timing.
void ParticleSystem_Update(int32_t index);
// Every system with automatic update on, in index order.
void ParticleSystem_UpdateAll();
