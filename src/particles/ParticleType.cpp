/*
 * Owns the type table: a vector of owning pointers in which the index is the handle. Lookups,
 * resets, destroys and setters go through ParticleType_Get, so a negative, too large or emptied
 * index is ignored. Destroying one type empties its slot without moving the others, whose indices
 * stay valid until ParticleType_DestroyAll drops the table.
 */
#include "particles/ParticleType.h"

#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<CParticleType>> g_particleTypes;
// Not set back by ParticleType_DestroyAll, so serials go on rising after a restart.
uint32_t g_lastTypeSerial = 0;

}  // namespace

int32_t ParticleType_Create()
{
    // With slots 0 and 2 filled the scan stops at 1; with 0 to 2 all filled it ends at 3 and the
    // table grows.
    size_t slot = 0;
    while (slot < g_particleTypes.size() && g_particleTypes[slot]) ++slot;
    if (slot == g_particleTypes.size()) g_particleTypes.emplace_back();
    g_particleTypes[slot] = std::make_unique<CParticleType>();
    g_particleTypes[slot]->serial = ++g_lastTypeSerial;
    return static_cast<int32_t>(slot);
}

CParticleType* ParticleType_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_particleTypes.size()) return nullptr;
    return g_particleTypes[static_cast<size_t>(index)].get();
}

void ParticleType_Reset(int32_t index)
{
    CParticleType* type = ParticleType_Get(index);
    if (!type) return;
    // A copy, not a reference, because the next line overwrites the object it came from.
    const CParticleType kept = *type;
    *type = CParticleType{};
    type->additive = kept.additive;
    type->serial = kept.serial;
    for (int i = 3; i < 6; ++i) type->color[i] = kept.color[i];
}

void ParticleType_Destroy(int32_t index)
{
    if (!ParticleType_Get(index)) return;
    g_particleTypes[static_cast<size_t>(index)].reset();
}

void ParticleType_DestroyAll()
{
    g_particleTypes.clear();
    g_particleTypes.shrink_to_fit();
}

int32_t ParticleType_TableLength() { return static_cast<int32_t>(g_particleTypes.size()); }

int32_t ParticleType_LiveCount()
{
    int32_t live = 0;
    for (const auto& type : g_particleTypes) live += type ? 1 : 0;
    return live;
}

void ParticleType_SetSize(int32_t index, float min, float max, float incr, float wiggle)
{
    CParticleType* t = ParticleType_Get(index);
    if (!t) return;
    t->size_xmin = t->size_ymin = min;
    t->size_xmax = t->size_ymax = max;
    t->size_xincr = t->size_yincr = incr;
    t->size_xwiggle = t->size_ywiggle = wiggle;
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float incr, float wiggle, bool relative)
{
    CParticleType* t = ParticleType_Get(index);
    if (!t) return;
    t->ang_min = min;
    t->ang_max = max;
    t->ang_incr = incr;
    t->ang_wiggle = wiggle;
    t->ang_relative = relative;
}
