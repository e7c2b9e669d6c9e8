/*
 * Turns an effect kind, place, size and colour into particle bursts. Each request goes through
 * Effect_Create, which ensures the systems and types, works out the rate scale and hands a Call to
 * the function of that kind; that function rewrites the settings of its type slot and then bursts
 * from it. Systems and types are held as index and serial in g_below, g_above, g_types and on the
 * layer, and are made again when the serial no longer fits. The script functions only choose the
 * target system.
 */
#include "particles/BuiltinEffects.h"

#include "particles/ParticleRooms.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "core/Error.h"
#include "core/Random.h"
#include "layers/Layer.h"
#include "startup/GameSpeed.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/FrameLoop.h"
#include "world/Instance.h"

#include <cmath>

namespace {

// A system or type the effects made, known by its index and the serial it
// was stamped with, so that a later occupant of the slot is not taken for it.
struct Owned {
    int32_t index = -1;
    uint32_t serial = 0;
};

Owned g_below, g_above;
// Slots 0 to 5 are the explosion's, two per size; 6 to 32 hold kinds 1 to 9, three sizes each; 33
// is rain and 34 snow.
Owned g_types[kEffectTypeCount];

constexpr int32_t kBelowDepth = 50;
constexpr int32_t kAboveDepth = -15000;

// Positions in the list of fourteen stock shapes, in the same order as kShapeKeys in
// ParticleAssets.cpp.
enum ShapeIndex : int32_t { SHAPE_LINE = 3, SHAPE_STAR = 4, SHAPE_RING = 6, SHAPE_FLARE = 8, SHAPE_SPARK = 9,
                            SHAPE_EXPLOSION = 10, SHAPE_SNOW = 13 };

bool SystemMissing(const Owned& o)
{
    const CParticleSystem* ps = ParticleSystem_Get(o.index);
    return !ps || ps->serial != o.serial;
}

// A failed creation gives the empty Owned, index -1, so the next Effect_EnsureSystems tries again.
Owned OwnSystem(int32_t index)
{
    const CParticleSystem* ps = ParticleSystem_Get(index);
    return ps ? Owned{index, ps->serial} : Owned{};
}

void MakeBelow()
{
    // The element is ours until Layer_AddElementAtDepth takes it; on failure it goes back to the
    // pool and the system is created with none.
    CLayerParticleElement* element = LayerPool_AllocParticleElement();
    if (Layer_AddElementAtDepth(0, element) < 0) {
        // No room runs: the system gets its element at the next room start.
        LayerPool_FreeElement(element);
        element = nullptr;
    }
    g_below = OwnSystem(ParticleSystem_Create(-1, true, element));
    ParticleSystem_SetDepth(g_below.index, kBelowDepth);
}

void MakeAbove()
{
    g_above = OwnSystem(ParticleSystem_Create(-1, true, ParticleSystem_CreateElement(-1)));
    ParticleSystem_SetDepth(g_above.index, kAboveDepth);
}

void EnsureTypes()
{
    for (Owned& t : g_types) {
        const CParticleType* type = ParticleType_Get(t.index);
        if (type && type->serial == t.serial) continue;
        t.index = ParticleType_Create();
        t.serial = ParticleType_Get(t.index)->serial;
    }
}

// --- Setting the types up -----------------------------------------------------------------

// Small, medium, large: a value per size.
struct BySize {
    float v[3];
    float operator[](int32_t size) const { return v[size]; }
};

// Any value but 0 and 2 becomes 1, so 7 or -3 means medium and the size tables are never read out
// of range.
int32_t SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// The type of a slot with its shape set (sprite -1); null when it is gone.
CParticleType* Prepare(int32_t slot, int32_t shape)
{
    // Settings the caller does not write afterwards stay as they were, since the type is reused
    // from call to call.
    CParticleType* t = ParticleType_Get(g_types[slot].index);
    if (!t) return nullptr;
    t->shape = shape;
    t->sprite = -1;
    return t;
}

void SetSize(CParticleType* t, float min, float max, float incr)
{
    t->size_xmin = t->size_ymin = min;
    t->size_xmax = t->size_ymax = max;
    t->size_xincr = t->size_yincr = incr;
    t->size_xwiggle = t->size_ywiggle = 0;
}

void SetSpeed(CParticleType* t, float min, float max, float incr)
{
    t->speed_min = min;
    t->speed_max = max;
    t->speed_incr = incr;
    t->speed_wiggle = 0;
}

void SetDirection(CParticleType* t, float min, float max, float wiggle)
{
    t->dir_min = min;
    t->dir_max = max;
    t->dir_incr = 0;
    t->dir_wiggle = wiggle;
}

void SetOrientation(CParticleType* t, float min, float max, bool relative)
{
    t->ang_min = min;
    t->ang_max = max;
    t->ang_incr = t->ang_wiggle = 0;
    t->ang_relative = relative;
}

void SetAlpha(CParticleType* t, float a1, float a2, float a3)
{
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
}

void SetLife(CParticleType* t, int32_t min, int32_t max)
{
    t->life_min = min;
    t->life_max = max;
}

void Burst(int32_t system, float x, float y, int32_t slot, int32_t number, uint32_t colour)
{
    ParticleSystem_CreateParticlesAt(system, x, y, g_types[slot].index, number, true, colour);
}

// A draw of the engine's generator in [0, 1).
float Unit() { return static_cast<float>(Random_Next32() * (1.0 / 4294967296.0)); }

// --- The kinds ------------------------------------------------------------------------------

struct Call {
    int32_t system;
    float x, y;
    int32_t size;  // 0 small, 1 medium, 2 large
    uint32_t colour;
    // The rate scale. Speeds and growth per frame are multiplied by it and lives divided by it, so
    // the path stays the same: at 0.5, speed 4 for 20 frames becomes speed 2 for 40, 80 pixels
    // either way.
    float s;
};

// Two parts: twenty coloured particles thrown out in random directions, and one in colour 0,
// black, that grows twice as fast. Medium uses slots 2 and 3.
void Explosion(const Call& c)
{
    const BySize size = {{0.1f, 0.3f, 0.4f}}, incrA = {{0.05f, 0.1f, 0.2f}}, incrB = {{0.1f, 0.2f, 0.4f}};
    const BySize speed = {{2, 4, 7}}, slow = {{-0.1f, -0.18f, -0.2f}};
    const BySize lifeMin = {{10, 12, 15}}, lifeMax = {{15, 17, 20}};
    const int32_t slotA = 2 * c.size, slotB = slotA + 1;
    const int32_t longest = Effect_ScaledLife(lifeMax[c.size], c.s);
    if (CParticleType* a = Prepare(slotA, SHAPE_EXPLOSION)) {
        SetSize(a, size[c.size], size[c.size], incrA[c.size] * c.s);
        SetOrientation(a, 0, 360, false);
        SetDirection(a, 0, 360, 0);
        SetSpeed(a, speed[c.size] * c.s, speed[c.size] * c.s, slow[c.size] * c.s);
        SetAlpha(a, 0.6f, 0.3f, 0);
        SetLife(a, Effect_ScaledLife(lifeMin[c.size], c.s), longest);
    }
    if (CParticleType* b = Prepare(slotB, SHAPE_EXPLOSION)) {
        SetSize(b, size[c.size], size[c.size], incrB[c.size] * c.s);
        SetOrientation(b, 0, 360, false);
        SetAlpha(b, 0.8f, 0.4f, 0);
        // The black particle lives for the longest life a thrown one can draw, so none of them
        // outlasts it.
        SetLife(b, longest, longest);
    }
    Burst(c.system, c.x, c.y, slotA, 20, c.colour);
    Burst(c.system, c.x, c.y, slotB, 1, 0);
}

// The slot of a kind with one type per size (kinds 1 to 9).
int32_t SlotOf(int32_t kind, int32_t size) { return 6 + (kind - 1) * 3 + size; }

// The particle starts at size 0 and only grows: a medium ring at scale 1 gains 0.25 a frame for 13
// to 15 frames and ends near 3.75 at most. The ellipse is the same shape at half height.
void RingOrEllipse(const Call& c, int32_t kind)
{
    const BySize ring = {{0.15f, 0.25f, 0.4f}}, ellipse = {{0.2f, 0.35f, 0.6f}};
    const BySize lifeMin = {{10, 13, 18}}, lifeMax = {{12, 15, 20}};
    const int32_t slot = SlotOf(kind, c.size);
    if (CParticleType* t = Prepare(slot, SHAPE_RING)) {
        SetSize(t, 0, 0, (kind == EFFECT_RING ? ring : ellipse)[c.size] * c.s);
        if (kind == EFFECT_ELLIPSE) {
            t->xscale = 1;
            t->yscale = 0.5f;
        }
        SetAlpha(t, 1, 0.5f, 0);
        SetLife(t, Effect_ScaledLife(lifeMin[c.size], c.s), Effect_ScaledLife(lifeMax[c.size], c.s));
    }
    Burst(c.system, c.x, c.y, slot, 1, c.colour);
}

// Star, spark and flare: one shrinking, turned particle.
void Twinkle(const Call& c, int32_t kind)
{
    const int32_t shapes[] = {SHAPE_STAR, SHAPE_SPARK, SHAPE_FLARE};
    // Size and growth are matched to the life so the particle vanishes as it ends: medium 0.75 -
    // 25 * 0.03 = 0, large 1.2 - 30 * 0.04 = 0. The scale cancels out, as growth is multiplied and
    // life divided by it.
    const BySize size = {{0.4f, 0.75f, 1.2f}}, incr = {{-0.02f, -0.03f, -0.04f}}, life = {{20, 25, 30}};
    const int32_t slot = SlotOf(kind, c.size);
    // The kind picks the shape by its distance from EFFECT_STAR, so star, spark and flare must
    // stay consecutive and in this order.
    if (CParticleType* t = Prepare(slot, shapes[kind - EFFECT_STAR])) {
        // The small star shrinks from its minimum above its maximum.
        const float max = kind == EFFECT_STAR && c.size == 0 ? 0.3f : size[c.size];
        SetSize(t, size[c.size], max, incr[c.size] * c.s);
        SetOrientation(t, 0, 360, false);
        const int32_t l = Effect_ScaledLife(life[c.size], c.s);
        SetLife(t, l, l);
    }
    Burst(c.system, c.x, c.y, slot, 1, c.colour);
}

void Cloud(const Call& c)
{
    const BySize size = {{2, 4, 8}};
    const int32_t slot = SlotOf(EFFECT_CLOUD, c.size);
    if (CParticleType* t = Prepare(slot, SHAPE_EXPLOSION)) {
        SetSize(t, size[c.size], size[c.size], 0);
        t->xscale = 1;
        t->yscale = 0.5f;
        // Fades in from nothing to 0.3 in mid-life and out again; with no growth the alpha is what
        // makes the cloud come and go.
        SetAlpha(t, 0, 0.3f, 0);
        const int32_t l = Effect_ScaledLife(100, c.s);
        SetLife(t, l, l);
    }
    Burst(c.system, c.x, c.y, slot, 1, c.colour);
}

void Firework(const Call& c)
{
    const BySize speedMax = {{3, 6, 8}}, lifeMin = {{15, 20, 30}}, lifeMax = {{25, 30, 40}};
    const BySize gravity = {{0.1f, 0.15f, 0.17f}}, count = {{75, 150, 250}};
    // One type serves every size.
    const int32_t slot = SlotOf(EFFECT_FIREWORK, 1);
    if (CParticleType* t = Prepare(slot, SHAPE_FLARE)) {
        SetSize(t, 0.1f, 0.2f, 0);
        SetSpeed(t, 0.5f * c.s, speedMax[c.size] * c.s, 0);
        SetDirection(t, 0, 360, 0);
        SetAlpha(t, 1, 0.7f, 0.4f);
        SetLife(t, Effect_ScaledLife(lifeMin[c.size], c.s), Effect_ScaledLife(lifeMax[c.size], c.s));
        t->grav_amount = gravity[c.size] * c.s;
        // 270 degrees points down the screen, so the sparks fall while they fly apart.
        t->grav_dir = 270;
    }
    Burst(c.system, c.x, c.y, slot, static_cast<int32_t>(count[c.size]), c.colour);
}

void Smoke(const Call& c, int32_t kind)
{
    const BySize sizeMin = {{0.2f, 0.4f, 0.4f}}, sizeMax = {{0.4f, 0.7f, 1.0f}}, life = {{25, 30, 50}};
    const BySize speedMin = {{3, 5, 6}}, speedMax = {{4, 6, 7}};
    const int32_t counts[] = {6, 11, 16}, radii[] = {5, 15, 30};
    const int32_t slot = SlotOf(kind, c.size);
    if (CParticleType* t = Prepare(slot, SHAPE_EXPLOSION)) {
        SetSize(t, sizeMin[c.size], sizeMax[c.size], -0.01f * c.s);
        SetAlpha(t, 0.4f, 0.2f, 0);
        const int32_t l = Effect_ScaledLife(life[c.size], c.s);
        SetLife(t, l, l);
        if (kind == EFFECT_SMOKEUP) {
            SetSpeed(t, speedMin[c.size] * c.s, speedMax[c.size] * c.s, 0);
            SetDirection(t, 90, 90, 0);
        }
    }
    const int32_t r = radii[c.size];
    const uint32_t span = static_cast<uint32_t>(2 * r);
    for (int32_t i = 0; i < counts[c.size]; ++i) {
        // Each particle takes two draws, the second for x. The remainder gives whole offsets from
        // -r to r - 1: for small smoke r is 5 and span 10, so -5 to 4.
        const uint32_t r1 = Random_Next32(), r2 = Random_Next32();
        const float x = c.x - static_cast<float>(r) + static_cast<float>(r2 % span);
        const float y = c.y - static_cast<float>(r) + static_cast<float>(r1 % span);
        Burst(c.system, x, y, slot, 1, c.colour);
    }
}

// Rain and snow over the top of the running room.
void Weather(const Call& c, int32_t kind)
{
    const CRoom* room = g_World.room;
    if (!room) return;
    const bool rain = kind == EFFECT_RAIN;
    const int32_t slot = rain ? 33 : 34;
    const float w = static_cast<float>(room->width);
    if (CParticleType* t = Prepare(slot, rain ? SHAPE_LINE : SHAPE_SNOW)) {
        if (rain) {
            SetSize(t, 0.2f, 0.3f, 0);
            SetOrientation(t, 0, 0, true);
            SetSpeed(t, 7 * c.s, 7 * c.s, 0);
            SetDirection(t, 260, 260, 0);
            SetAlpha(t, 0.4f, 0.4f, 0.4f);
        } else {
            SetSize(t, 0.1f, 0.25f, 0);
            SetOrientation(t, 0, 360, false);
            SetSpeed(t, 2.5f * c.s, 3 * c.s, 0);
            SetDirection(t, 240, 300, 20);
            SetAlpha(t, 0.6f, 0.6f, 0.6f);
        }
        // The life follows the room height so that drops can cross it: in a room 600 high at scale
        // 1, rain lives 120 frames at speed 7, 840 pixels in all.
        const int32_t l = Effect_ScaledLife(static_cast<double>(room->height) * (rain ? 0.2 : 0.5), c.s);
        SetLife(t, l, l);
    }
    // Row 0 is snow and row 1 rain, as rain is the index.
    const int32_t counts[2][3] = {{1, 3, 7}, {2, 5, 9}};
    for (int32_t i = 0; i < counts[rain][c.size]; ++i) {
        const float u1 = Unit(), u2 = Unit();
        // The strip is a fifth wider than the room, since the drops drift sideways: at width 1000
        // rain starts between 0 and 1200, snow between -60 and 1140. The height, -30 to -10, lies
        // above the top edge.
        const float x = w * 1.2f * u2 - (rain ? 0.0f : 60.0f);
        Burst(c.system, x, 20.0f * u1 - 30.0f, slot, 1, c.colour);
    }
}

// --- The built-ins ------------------------------------------------------------------------------

void CreateFromArgs(int32_t system, const RValue* args)
{
    Effect_Create(system, QZGI32(args, 0), static_cast<float>(QZGR(args, 1)), static_cast<float>(QZGR(args, 2)),
                  QZGI32(args, 3), static_cast<uint32_t>(QZGI32(args, 4)));
}

void F_EffectCreateBelow(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Must run before g_below.index is read: a destroyed system gets a new index here, and the
    // same call inside Effect_Create would come too late for the argument.
    Effect_EnsureSystems();
    CreateFromArgs(g_below.index, args);
}

void F_EffectCreateAbove(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Effect_EnsureSystems();
    CreateFromArgs(g_above.index, args);
}

// A layer by name (ASCII case ignored) or id in the target room, quietly.
CLayer* FindLayer(const RValue* args)
{
    CRoom* room = Layer_GetTargetRoom();
    if (RValue_GetKind(args) == RV_STRING) {
        const char* name = QZGS(args, 0);
        return name ? Layer_FindByName(room, name) : nullptr;
    }
    return Layer_FindById(room, QZGRef(args, 0, REFKIND_LAYER, false));
}

void F_EffectCreateLayer(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CLayer* layer = FindLayer(args);
    if (!layer) return Error_Raise("Specified layer does not exist");
    CreateFromArgs(Effect_LayerSystem(layer), args + 1);
}

void F_EffectCreateDepth(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t depth = QZGI32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = room ? Layer_FindByDepth(room, depth, true) : nullptr;
    // A depth without a layer gets a managed one. With no target room there is no layer either,
    // and the burst goes to system -1.
    if (room && !layer) layer = Layer_CreateManaged(room, depth);
    CreateFromArgs(layer ? Effect_LayerSystem(layer) : -1, args + 1);
}

void F_EffectClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Effect_ClearSystems(); }

}  // namespace

float Effect_FrameRateScale(int32_t gameSpeed, int32_t measuredFps)
{
    // Also covers a measured rate of 0, so the divisions below are never by zero.
    if (gameSpeed <= 30 || measuredFps <= 30) return 1.0f;
    const float g = static_cast<float>(gameSpeed), m = static_cast<float>(measuredFps);
    // With speed 60 and 55 measured, 60 / 55 = 1.09 is under 1.2 and gives 30 / 60 = 0.5; with 40
    // measured, 1.5 gives 30 / 40 = 0.75.
    return g / m < 1.2f ? 30.0f / g : 30.0f / m;
}

float Effect_FrameRateScale()
{
    return Effect_FrameRateScale(Particle_Truncate(GameSpeed_Get()), g_FrameTiming.fps);
}

int32_t Effect_ScaledLife(double life, float scale)
{
    // A life of 17 at scale 0.75 is 22.67, so 23 frames. The scale must be above 0.
    return Particle_Truncate(std::nearbyint(life / static_cast<double>(scale)));
}

void Effect_EnsureSystems()
{
    if (SystemMissing(g_below)) MakeBelow();
    if (SystemMissing(g_above)) MakeAbove();
    EnsureTypes();
}

void Effect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, uint32_t colour)
{
    Effect_EnsureSystems();
    const Call c{system, x, y, SizeIndex(size), colour, Effect_FrameRateScale()};
    switch (kind) {
    case EFFECT_EXPLOSION: return Explosion(c);
    case EFFECT_RING:
    case EFFECT_ELLIPSE: return RingOrEllipse(c, kind);
    case EFFECT_FIREWORK: return Firework(c);
    case EFFECT_SMOKE:
    case EFFECT_SMOKEUP: return Smoke(c, kind);
    case EFFECT_STAR:
    case EFFECT_SPARK:
    case EFFECT_FLARE: return Twinkle(c, kind);
    case EFFECT_CLOUD: return Cloud(c);
    case EFFECT_RAIN:
    case EFFECT_SNOW: return Weather(c, kind);
    default: return;
    }
}

int32_t Effect_BelowSystem() { return SystemMissing(g_below) ? -1 : g_below.index; }
int32_t Effect_AboveSystem() { return SystemMissing(g_above) ? -1 : g_above.index; }

int32_t Effect_Type(int32_t slot)
{
    if (slot < 0 || slot >= kEffectTypeCount) return -1;
    const CParticleType* t = ParticleType_Get(g_types[slot].index);
    return t && t->serial == g_types[slot].serial ? g_types[slot].index : -1;
}

int32_t Effect_LayerSystem(CLayer* layer)
{
    const CParticleSystem* ps = ParticleSystem_Get(layer->effectSystem);
    // The layer remembers index and serial, so a destroyed or replaced system is noticed and a new
    // one made.
    if (ps && ps->serial == layer->effectSystemSerial) return layer->effectSystem;
    CLayerParticleElement* element = ParticleSystem_CreateElement(layer->id);
    const Owned made = OwnSystem(element ? ParticleSystem_Create(layer->id, false, element) : -1);
    layer->effectSystem = made.index;
    layer->effectSystemSerial = made.serial;
    return made.index;
}

void Effect_ClearSystems()
{
    ParticleSystem_ClearParticles(Effect_BelowSystem());
    ParticleSystem_ClearParticles(Effect_AboveSystem());
}

// Nothing is destroyed; with the indexes forgotten, the next Effect_EnsureSystems makes everything
// anew.
void Effect_Reset()
{
    g_below = g_above = Owned{};
    for (Owned& t : g_types) t = Owned{};
}

void Effect_RegisterFunctions()
{
    Function_Add("effect_create_below", F_EffectCreateBelow, 5);
    Function_Add("effect_create_above", F_EffectCreateAbove, 5);
    Function_Add("effect_create_layer", F_EffectCreateLayer, 6);
    Function_Add("effect_create_depth", F_EffectCreateDepth, 6);
    Function_Add("effect_clear", F_EffectClear, 0);
}
