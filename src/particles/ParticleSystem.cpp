/*
 * Owns the table of particle systems and, through it, their emitters and particles. Systems and
 * emitters are reached by index, and freed slots are reused, so an index may later stand for
 * something else. A destroyed emitter keeps its slot as draining while its particles live on. Live
 * particle counts are kept at three levels, emitter, system and total, and change together through
 * ParticleSystem_SetEmitterCount; a record must therefore be brought to zero before it is dropped.
 */
#include "particles/ParticleSystem.h"

#include "core/DebugConsole.h"
#include "layers/Layer.h"
#include "world/Instance.h"

namespace {

// A null entry is a free slot. The systems are held by pointer, so they stay at their address when
// the table grows.
std::vector<std::unique_ptr<CParticleSystem>> g_systems;
int32_t g_liveEmitters = 0;
int32_t g_aliveParticles = 0;
// Raised before use, so the first system gets 1 and 0 stays the mark of a record not yet stamped.
uint32_t g_lastSerial = 0;

void SetIdentity(Matrix& m)
{
    m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
}

// Takes the element as the system's own. One placed in no room (made while
// no room runs) goes back to its pool: the next room start gives the
// system an element at its depth.
void Adopt(CParticleSystem* ps, int32_t index, CLayerParticleElement* element)
{
    if (!element->layer) return LayerPool_FreeElement(element);
    ps->elementId = element->id;
    element->systemId = index;
}

// A new element at depth 0 for a system whose element lay elsewhere.
void MoveToDepthZero(CParticleSystem* ps, int32_t index)
{
    CRoom* room = g_World.room;
    CLayer* layer = nullptr;
    // A system already lying at depth 0 keeps its element, and with it its place on that layer.
    if (Layer_FindElement(room, ps->elementId, &layer) && layer && layer->depth == 0) return;
    Layer_RemoveElementById(room, ps->elementId, true, false);
    CLayerParticleElement* element = LayerPool_AllocParticleElement();
    element->systemId = index;
    ps->elementId = Layer_AddElementAtDepth(0, element);
    if (ps->elementId < 0) LayerPool_FreeElement(element);
}

}  // namespace

void CParticleEmitter::Clear()
{
    // The particles are moved out and back, not copied. Count and slot state have to survive with
    // them, or the totals and the emitter's existence would no longer match the record.
    std::vector<CParticle> kept = std::move(particles);
    const int32_t keptCount = count;
    const bool keptExists = exists, keptDraining = draining;
    *this = CParticleEmitter{};
    particles = std::move(kept);
    count = keptCount;
    exists = keptExists;
    draining = keptDraining;
}

CParticleEmitter* CParticleSystem::Emitter(int32_t index) const
{
    if (index < 0 || index >= EmitterCount()) return nullptr;
    return emitters[static_cast<size_t>(index)].get();
}

CParticleSystem* ParticleSystem_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_systems.size()) return nullptr;
    return g_systems[static_cast<size_t>(index)].get();
}

int32_t ParticleSystem_TableLength() { return static_cast<int32_t>(g_systems.size()); }

int32_t ParticleSystem_LiveCount()
{
    int32_t live = 0;
    for (const auto& ps : g_systems) live += ps ? 1 : 0;
    return live;
}

int32_t ParticleEmitter_LiveCount() { return g_liveEmitters; }

int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CLayerParticleElement* element)
{
    // The lowest free slot wins: with slots 0 and 2 taken, the new system gets 1.
    size_t slot = 0;
    while (slot < g_systems.size() && g_systems[slot]) ++slot;
    if (slot == g_systems.size()) g_systems.emplace_back();
    g_systems[slot] = std::make_unique<CParticleSystem>();
    const int32_t index = static_cast<int32_t>(slot);
    CParticleSystem* ps = g_systems[slot].get();
    ps->serial = ++g_lastSerial;
    // Also sets the matrix to identity. It has to precede the steps below, since it would put the
    // depth back to 0.
    ParticleSystem_Reset(index, false);
    if (element) Adopt(ps, index, element);
    ps->destroyAtRoomEnd = !persistent;
    if (layerId != -1)
        if (const CLayer* layer = Layer_FindById(Layer_GetTargetRoom(), layerId))
            ps->depth = static_cast<float>(layer->depth);
    return index;
}

void ParticleSystem_Reset(int32_t index, bool moveElement)
{
    CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    // The particles go first, then the emitters, each step bringing the counts to zero while the
    // records still exist.
    ParticleSystem_ClearParticles(index);
    ParticleSystem_DestroyAllEmitters(index);
    ps->asset = -1;
    ps->oldtonew = true;
    ps->depth = 0;
    ps->x = ps->y = 0;
    ps->automaticUpdate = ps->automaticDraw = true;
    ps->colour = 0xFFFFFF;
    ps->alpha = 1;
    ps->angle = 0;
    ps->globalSpace = false;
    SetIdentity(ps->matrix);
    if (moveElement) MoveToDepthZero(ps, index);
}

void ParticleSystem_ClearParticles(int32_t index)
{
    CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    for (auto& e : ps->emitters) {
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity.
        std::vector<CParticle>().swap(e->particles);
        ParticleSystem_SetEmitterCount(ps, e.get(), 0);
    }
}

void ParticleSystem_DestroyAllEmitters(int32_t index)
{
    CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    for (const auto& e : ps->emitters) {
        // A draining emitter was already taken off this count when it was destroyed.
        g_liveEmitters -= e->exists ? 1 : 0;
        ParticleSystem_SetEmitterCount(ps, e.get(), 0);
    }
    ps->emitters.clear();
    ps->emitters.shrink_to_fit();
}

void ParticleSystem_Destroy(int32_t index)
{
    CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    // The reset takes the system's particles and emitters off the global counts but leaves the
    // element id, which the next line needs.
    ParticleSystem_Reset(index, false);
    Layer_RemoveElementById(g_World.room, ps->elementId, true, false);
    // The slot is emptied, not erased, so the other systems keep their indices.
    g_systems[static_cast<size_t>(index)].reset();
}

void ParticleSystem_DestroyAll()
{
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) ParticleSystem_Destroy(i);
    // Only here does the table shrink; the loop above relies on its length staying the same.
    g_systems.clear();
    g_systems.shrink_to_fit();
}

int32_t ParticleSystem_ParticleCount(int32_t index)
{
    const CParticleSystem* ps = ParticleSystem_Get(index);
    return ps ? ps->particleCount : 0;
}

int32_t ParticleSystem_AliveCount() { return g_aliveParticles; }

void ParticleSystem_SetEmitterCount(CParticleSystem* ps, CParticleEmitter* e, int32_t count)
{
    // Only the difference is passed on: an emitter going from 5 to 2 lowers its system's count and
    // the total by 3.
    const int32_t change = count - e->count;
    e->count = count;
    ps->particleCount += change;
    g_aliveParticles += change;
}

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (!ps) return -1;
    // Draining slots are passed over, because their particles are still live in that record.
    int32_t slot = 0;
    while (slot < ps->EmitterCount() && (ps->emitters[slot]->exists || ps->emitters[slot]->draining)) ++slot;
    if (slot == ps->EmitterCount()) ps->emitters.push_back(std::make_unique<CParticleEmitter>());
    CParticleEmitter* e = ps->emitters[static_cast<size_t>(slot)].get();
    // Set before Clear, which keeps the flag while it resets the settings of the slot's former
    // emitter.
    e->exists = true;
    e->Clear();
    ++g_liveEmitters;
    return slot;
}

CParticleEmitter* ParticleEmitter_Get(int32_t system, int32_t emitter)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    CParticleEmitter* e = ps ? ps->Emitter(emitter) : nullptr;
    // A draining emitter is hidden here, so calls that go through this function treat it as gone
    // although its particles live on.
    return e && e->exists ? e : nullptr;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = ParticleEmitter_Get(system, emitter)) e->Clear();
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    CParticleEmitter* e = ParticleEmitter_Get(system, emitter);
    if (!e) return;
    // The particles and their count are left alone. A second call finds no existing emitter and
    // returns, so the live count drops once per emitter.
    e->exists = false;
    e->draining = true;
    --g_liveEmitters;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    if (!ps) return;
    for (int32_t i = 0; i < ps->EmitterCount(); ++i) ParticleEmitter_Destroy(system, i);
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, float number)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    if (!ps) {
        g_DebugConsole.Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    // The slot is taken whatever its state; just an index outside the table is reported.
    CParticleEmitter* e = ps->Emitter(emitter);
    if (!e) {
        g_DebugConsole.Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    // Only the settings are stored here; no particle is made by this call.
    e->number = number;
    e->parttype = type;
}
