// Particle types: the recipes particles are made from (look, size, life,
// motion, turning, colour and alpha over the life, blending, what they
// spawn), kept in one table addressed by index. A slot holds a type or is
// empty; an empty slot is reused by the next creation. Main thread only.
#pragma once

#include <cstdint>

enum ParticleColourMode : int32_t {
    PARTICLE_COLOUR_ONE = 0,
    PARTICLE_COLOUR_TWO = 1,
    PARTICLE_COLOUR_THREE = 2,
    PARTICLE_COLOUR_RGB = 3,
    PARTICLE_COLOUR_HSV = 4,
    PARTICLE_COLOUR_MIX = 5,
};

constexpr int32_t kParticleShapeCount = 14;

// Angles in degrees, times in steps, colours 0xBBGGRR.
struct CParticleType {
    int32_t sprite = -1;  // -1 (or no live sprite): the built-in shape
    int32_t frame = 0;
    bool animate = true;
    bool stretch = false;
    bool random = false;
    int32_t shape = 0;
    float size_xmin = 1, size_xmax = 1, size_ymin = 1, size_ymax = 1;
    float size_xincr = 0, size_yincr = 0, size_xwiggle = 0, size_ywiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t life_min = 100, life_max = 100;
    int32_t death_type = 0, death_number = 0;
    int32_t step_type = 0, step_number = 0;
    float speed_min = 0, speed_max = 0, speed_incr = 0, speed_wiggle = 0;
    float dir_min = 0, dir_max = 0, dir_incr = 0, dir_wiggle = 0;
    float grav_amount = 0, grav_dir = 270;
    float ang_min = 0, ang_max = 0, ang_incr = 0, ang_wiggle = 0;
    bool ang_relative = false;
    int32_t color_mode = PARTICLE_COLOUR_ONE;
    int32_t color[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
    // Stamped at creation, unique for the run: tells a type from a later
    // one in the same slot.
    uint32_t serial = 0;
};

// The first empty slot, or a new one at the end; the type starts at the
// defaults.
int32_t ParticleType_Create();
// Every field to its default except `additive` and color[3..5], which keep
// their values. Ignores an index that names no type.
void ParticleType_Reset(int32_t index);
// Resets the type, frees it and empties its slot; the table keeps its length.
void ParticleType_Destroy(int32_t index);
// Frees every type and the table (game end, restart).
void ParticleType_DestroyAll();

// The type in a slot, or null for an empty slot or an index outside the table.
CParticleType* ParticleType_Get(int32_t index);
inline bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }
// The table's length (filled and empty slots).
int32_t ParticleType_TableLength();
int32_t ParticleType_LiveCount();

void ParticleType_SetSize(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float incr, float wiggle, bool relative);
