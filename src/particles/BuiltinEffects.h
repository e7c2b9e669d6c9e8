// The ready-made particle effects (explosion, ring, ellipse, firework,
// smoke, rising smoke, star, spark, flare, cloud, rain, snow): a burst in a
// colour of the script's choosing, made of a fixed set of 35 types the
// effects own and reconfigure on every call, into one of two persistent
// systems (below the room at depth 50, above it at depth -15000) or into a
// layer's own effect system. Their numbers are tuned for 30 frames per
// second and scaled for faster games by the rate scale below. Main thread only.
#pragma once

#include <cstdint>

struct CLayer;

enum BuiltinEffectKind : int32_t {
    EFFECT_EXPLOSION = 0,
    EFFECT_RING = 1,
    EFFECT_ELLIPSE = 2,
    EFFECT_FIREWORK = 3,
    EFFECT_SMOKE = 4,
    EFFECT_SMOKEUP = 5,
    EFFECT_STAR = 6,
    EFFECT_SPARK = 7,
    EFFECT_FLARE = 8,
    EFFECT_CLOUD = 9,
    EFFECT_RAIN = 10,
    EFFECT_SNOW = 11,
};

constexpr int32_t kEffectTypeCount = 35;

// The scale s for a game speed (frames per second, truncated) and the
// frames counted in the last whole second: 1 at 30 or less, else 30 / speed
// while the game keeps near its speed, 30 / measured when it falls behind.
float Effect_FrameRateScale(int32_t gameSpeed, int32_t measuredFps);
// The same for the running game.
float Effect_FrameRateScale();
// A life tuned for 30 frames per second, at the scale (rounded, halves to
// even, saturating at the int32 range).
int32_t Effect_ScaledLife(double life, float scale);

// Makes the below and above systems when they are missing (destroyed, or
// their slot taken by another system) and the effect types when any of them
// is missing.
void Effect_EnsureSystems();
// Ensures the systems, then bursts the effect of that kind into the system
// (size 0 small, 2 large, else medium; rain and snow ignore x and y).
void Effect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// The below and above systems, -1 while missing.
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// The type index of an effect type slot (0..34), -1 while missing.
int32_t Effect_Type(int32_t slot);
// The layer's own effect system, made on it when missing; -1 when none can be made.
int32_t Effect_LayerSystem(CLayer* layer);
// Clears the particles of the below and above systems (room start, effect_clear).
void Effect_ClearSystems();
// Forgets the systems and types (game end, restart, tests).
void Effect_Reset();

// effect_create_below, _above, _layer, _depth and effect_clear.
void Effect_RegisterFunctions();
