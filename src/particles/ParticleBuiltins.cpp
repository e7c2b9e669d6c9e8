// The built-ins of particle systems, particles and emitters: thin handlers
// that check their references and call the system operations.
#include "particles/ParticleBuiltins.h"

#include "particles/BuiltinEffects.h"
#include "particles/ParticleArgs.h"
#include "particles/ParticleAssets.h"
#include "particles/ParticleDraw.h"
#include "particles/ParticleRooms.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "core/Error.h"
#include "layers/Layer.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

namespace {

using Handler = ParticleBuiltin;

// Argument 0 is resolved to an index first, then looked up. The lookup can come back null, so each
// caller tests the pointer before touching a field.
CParticleSystem* SystemOf(const RValue* args) { return ParticleSystem_Get(ParticleArg_System(args, 0)); }

// The emitter of arguments 0 and 1 when it exists (a draining one is left alone).
CParticleEmitter* EmitterOf(const RValue* args)
{
    // The system index has to be resolved first, because the emitter argument is checked against
    // that system and the lookup needs both.
    const int32_t system = ParticleArg_System(args, 0);
    return ParticleEmitter_Get(system, ParticleArg_Emitter(args, system, 1));
}

void SetSystemRef(RValue& result, int32_t index) { ParticleResult_Ref(result, REFKIND_PARTICLE_SYSTEM_INSTANCE, index); }

// An asset argument for the create built-ins: the reference error, then
// the missing-resource error should execution go on.
int32_t CreationAsset(const RValue* args, int32_t index)
{
    // The index is returned even when no asset has it. If execution goes on after the error,
    // ParticleAsset_Instantiate gets the bad index and reports failure with -1.
    const int32_t asset = ParticleArg_Asset(args, index);
    if (!ParticleAsset_Get(asset)) Error_Raise("%s particle system resource %d does not exist", QZG_CurrentName(), asset);
    return asset;
}

void F_SystemCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetSystemRef(result, -1);
    // Layer -1 asks for the managed depth-0 layer. The null element makes the instantiation
    // provide its own, so nothing is allocated here on this path.
    if (argc > 0) return SetSystemRef(result, ParticleAsset_Instantiate(CreationAsset(args, 0), -1, true, nullptr));
    CLayerParticleElement* element = LayerPool_AllocParticleElement();
    // A negative return means the layer did not take the element, so it still belongs to this
    // function and is freed here. Clearing the pointer keeps the freed element out of
    // ParticleSystem_Create, which then makes the system without one.
    if (Layer_AddElementAtDepth(0, element) < 0) {
        LayerPool_FreeElement(element);
        element = nullptr;
    }
    SetSystemRef(result, ParticleSystem_Create(-1, true, element));
}

void F_SystemCreateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The failure value goes in first. An unknown layer, or an element that could not be made,
    // leaves the function early and the script receives -1.
    SetSystemRef(result, -1);
    const CLayer* layer = ParticleArg_Layer(args, 0);
    if (!layer) return;
    // This built-in is registered with a count of -1, so argc must be tested before each optional
    // argument is read. A missing persistent flag counts as false.
    const bool persistent = argc > 1 && QZGB(args, 1);
    if (argc > 2) return SetSystemRef(result, ParticleAsset_Instantiate(CreationAsset(args, 2), layer->id, persistent, nullptr));
    CLayerParticleElement* element = ParticleSystem_CreateElement(layer->id);
    // Without an element no system is made and the result stays -1. F_SystemCreate differs here:
    // it still creates a system when its element could not be placed.
    if (element) SetSystemRef(result, ParticleSystem_Create(layer->id, persistent, element));
}

void F_SystemGetLayer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, ParticleSystem_LayerId(ParticleArg_System(args, 0)));
}

void F_SystemLayer(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t system = ParticleArg_System(args, 0);
    const CLayer* layer = ParticleArg_Layer(args, 1);
    if (layer) ParticleSystem_SetLayer(system, layer->id);
}

void F_SystemGetInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleSystem_GetInfo(result, ParticleArg_System(args, 0));
}

void F_SystemDestroy(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleSystem_Destroy(QZGRef(args, 0, REFKIND_PARTICLE_SYSTEM_INSTANCE, false));
}

void F_SystemExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // ParticleArg_Names gets the expected reference kind and the test for an index. The answer is
    // a real, 1 or 0, whereas F_ParticleExists answers with a boolean.
    RValue_SetReal(&result, ParticleArg_Names(args, 0, REFKIND_PARTICLE_SYSTEM_INSTANCE, ParticleSystem_Exists));
}

void F_SystemClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleSystem_Reset(ParticleArg_System(args, 0), true);
}

// A setting of the system from argument 1 on.
template <bool CParticleSystem::*Field>
void F_SystemFlag(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The field is a template argument, so each table entry names the flag it sets and gets its
    // own handler. Argument 1 is read only when the system exists.
    if (CParticleSystem* ps = SystemOf(args)) ps->*Field = QZGB(args, 1);
}

template <float CParticleSystem::*Field>
void F_SystemFloat(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CParticleSystem* ps = SystemOf(args)) ps->*Field = QZGF(args, 1);
}

void F_SystemDepth(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Depth goes through ParticleSystem_SetDepth instead of a plain field store like the settings
    // around it, so keep it out of the F_SystemFloat template.
    ParticleSystem_SetDepth(ParticleArg_System(args, 0), QZGF(args, 1));
}

void F_SystemColour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleSystem* ps = SystemOf(args);
    if (!ps) return;
    // The cast keeps the bit pattern, so a script value of -1 is stored as 0xFFFFFFFF. Drawing
    // reads only the low 24 bits for the tint, which makes that white; opacity comes from alpha
    // alone.
    ps->colour = static_cast<uint32_t>(QZGI32(args, 1));
    ps->alpha = QZGF(args, 2);
}

void F_SystemPosition(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleSystem* ps = SystemOf(args);
    if (!ps) return;
    // With globalSpace off, drawing adds these to each particle's own position, so a change also
    // moves the particles already alive. With globalSpace on, drawing does not add them.
    ps->x = QZGF(args, 1);
    ps->y = QZGF(args, 2);
}

void F_SystemUpdate(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleSystem_Update(ParticleArg_System(args, 0));
}

void F_SystemDrawit(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // This draws even when automaticDraw is off, since only the layer element's drawing tests that
    // flag. A script can thus turn automatic drawing off and choose the moment itself.
    ParticleSystem_DrawIt(ParticleArg_System(args, 0));
}

void F_ParticlesCreate(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Both references are resolved into locals to fix the order of their checks: system, then
    // type. Inside the call the order would be open, as C++ does not specify the evaluation order
    // of function arguments.
    const int32_t system = ParticleArg_System(args, 0);
    const int32_t type = ParticleArg_Type(args, 3);
    // The false says that no colour is given, so the 0 after it is only a filler. The colour
    // variant below passes true with a real value.
    ParticleSystem_CreateParticlesAt(system, QZGF(args, 1), QZGF(args, 2), type, QZGI32(args, 4), false, 0);
}

void F_ParticlesCreateColour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t system = ParticleArg_System(args, 0);
    const int32_t type = ParticleArg_Type(args, 3);
    // The script gives the colour in argument 4 and the number in argument 5, while the callee
    // takes the number first. The indices are therefore crossed on purpose.
    ParticleSystem_CreateParticlesAt(system, QZGF(args, 1), QZGF(args, 2), type, QZGI32(args, 5), true,
                                     static_cast<uint32_t>(QZGI32(args, 4)));
}

void F_ParticlesBurst(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t system = ParticleArg_System(args, 0);
    ParticleSystem_BurstAsset(system, QZGF(args, 1), QZGF(args, 2), ParticleArg_Asset(args, 3));
}

void F_ParticlesClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleSystem_ClearParticles(ParticleArg_System(args, 0));
}

void F_ParticlesCount(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, ParticleSystem_ParticleCount(ParticleArg_System(args, 0)));
}

void F_ParticleGetInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The result starts as undefined and stays so unless one of the info functions below replaces
    // it.
    RValue_SetUndefined(&result);
    const RValue* v = args;
    // The kind must be tested before i64 is read, because only a reference holds its code there. A
    // plain number carries no code, so 3 is taken as an asset index and never as a live system.
    if (RValue_GetKind(v) == RV_REF && RefKind_CodeOf(v->i64) == REFKIND_PARTICLE_SYSTEM_INSTANCE)
        return ParticleSystem_GetInfo(result, ParticleArg_System(args, 0));
    ParticleAsset_GetInfo(result, ParticleArg_Asset(args, 0));
}

// Adapts the pointer lookup to the yes-or-no test by index that ParticleArg_Names expects.
bool AssetExists(int32_t index) { return ParticleAsset_Get(index) != nullptr; }

void F_ParticleExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The boolean is built by hand: its kind, cleared flags, and 1 or 0 in the real member.
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = ParticleArg_Names(args, 0, REFKIND_PARTICLE_SYSTEM_RESOURCE, AssetExists) ? 1 : 0;
}

void F_EmitterCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleResult_Ref(result, REFKIND_PARTICLE_EMITTER, ParticleEmitter_Create(ParticleArg_System(args, 0)));
}

void F_EmitterDestroy(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleEmitter_Destroy(QZGRef(args, 0, REFKIND_PARTICLE_SYSTEM_INSTANCE, false),
                            QZGRef(args, 1, REFKIND_PARTICLE_EMITTER, false));
}

void F_EmitterDestroyAll(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleEmitter_DestroyAll(ParticleArg_System(args, 0));
}

template <bool CParticleEmitter::*Field>
void F_EmitterFlag(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Works like F_SystemFlag, one argument further on. Clearing enabled also hides the particles
    // the emitter already has, since drawing skips disabled emitters.
    if (CParticleEmitter* e = EmitterOf(args)) e->*Field = QZGB(args, 2);
}

void F_EmitterExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Argument checking here goes through QZGRef alone and not through EmitterOf. An emitter that
    // is not found is an ordinary answer of 0.
    const int32_t system = QZGRef(args, 0, REFKIND_PARTICLE_SYSTEM_INSTANCE, true);
    const int32_t emitter = QZGRef(args, 1, REFKIND_PARTICLE_EMITTER, true);
    RValue_SetReal(&result, ParticleEmitter_Get(system, emitter) ? 1 : 0);
}

void F_EmitterClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CParticleEmitter* e = EmitterOf(args)) e->Clear();
}

void F_EmitterRegion(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleEmitter* e = EmitterOf(args);
    if (!e) return;
    // The arguments give both x bounds and then both y bounds, not two corner points.
    e->xmin = QZGF(args, 2);
    e->xmax = QZGF(args, 3);
    e->ymin = QZGF(args, 4);
    e->ymax = QZGF(args, 5);
    e->shape = QZGI32(args, 6);
    e->distribution = QZGI32(args, 7);
}

// Burst or stream: the type and the number truncated to an integer.
template <void (*Act)(int32_t, int32_t, int32_t, float)>
void F_EmitterEmit(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Act takes indices, not pointers, so the system and emitter are resolved but not looked up
    // here. The system comes first because the emitter argument is resolved against it.
    const int32_t system = ParticleArg_System(args, 0);
    const int32_t emitter = ParticleArg_Emitter(args, system, 1);
    const int32_t type = ParticleArg_Type(args, 2);
    Act(system, emitter, type, static_cast<float>(QZGI32(args, 3)));
}

// Delay or interval: the range and its time unit, rolled at once.
template <double CParticleEmitter::*Min, double CParticleEmitter::*Max, int32_t CParticleEmitter::*Unit,
          void (*Roll)(CParticleEmitter*)>
void F_EmitterTiming(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleEmitter* e = EmitterOf(args);
    const int32_t unit = QZGI32(args, 4);
    // The unit is checked before the emitter is tested for null, so a bad unit raises the error
    // even when the emitter does not exist. Nothing has been stored by then, and an existing
    // emitter keeps its old timing. The 5 in the message is the argument's position counted from
    // one.
    if (unit != TIME_UNIT_SECONDS && unit != TIME_UNIT_FRAMES)
        return Error_Raise("%s invalid argument %d expecting a time source unit", QZG_CurrentName(), 5);
    if (!e) return;
    // Unit, minimum and maximum must all be stored before Roll runs: it receives only the emitter
    // and has no other source for the new range.
    e->*Unit = unit;
    e->*Min = QZGR(args, 2);
    e->*Max = QZGR(args, 3);
    Roll(e);
}

using S = CParticleSystem;
using E = CParticleEmitter;

// An argc of -1 marks handlers that look at the count themselves. The others index args without
// testing it, so their count must be one more than the highest index they read: F_EmitterRegion
// reads up to args[7] and has 8.
struct Entry {
    const char* name;
    Handler* handler;
    int32_t argc;
};

// Both spellings of colour share one handler. A template entry must name a field that fits its
// script name, as the compiler checks only the field's type.
constexpr Entry kFunctions[] = {
    {"part_system_create", F_SystemCreate, -1},
    {"part_system_create_layer", F_SystemCreateLayer, -1},
    {"part_system_get_layer", F_SystemGetLayer, 1},
    {"part_system_layer", F_SystemLayer, 2},
    {"part_system_global_space", F_SystemFlag<&S::globalSpace>, 2},
    {"part_system_get_info", F_SystemGetInfo, 1},
    {"part_system_destroy", F_SystemDestroy, 1},
    {"part_system_exists", F_SystemExists, 1},
    {"part_system_clear", F_SystemClear, 1},
    {"part_system_draw_order", F_SystemFlag<&S::oldtonew>, 2},
    {"part_system_depth", F_SystemDepth, 2},
    {"part_system_colour", F_SystemColour, 3},
    {"part_system_color", F_SystemColour, 3},
    {"part_system_position", F_SystemPosition, 3},
    {"part_system_angle", F_SystemFloat<&S::angle>, 2},
    {"part_system_automatic_update", F_SystemFlag<&S::automaticUpdate>, 2},
    {"part_system_automatic_draw", F_SystemFlag<&S::automaticDraw>, 2},
    {"part_system_update", F_SystemUpdate, 1},
    {"part_system_drawit", F_SystemDrawit, 1},
    {"part_particles_create", F_ParticlesCreate, 5},
    {"part_particles_create_colour", F_ParticlesCreateColour, 6},
    {"part_particles_create_color", F_ParticlesCreateColour, 6},
    {"part_particles_burst", F_ParticlesBurst, 4},
    {"part_particles_clear", F_ParticlesClear, 1},
    {"part_particles_count", F_ParticlesCount, 1},
    {"particle_get_info", F_ParticleGetInfo, 1},
    {"particle_exists", F_ParticleExists, 1},
    {"part_emitter_create", F_EmitterCreate, 1},
    {"part_emitter_destroy", F_EmitterDestroy, 2},
    {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
    {"part_emitter_enable", F_EmitterFlag<&E::enabled>, 3},
    {"part_emitter_exists", F_EmitterExists, 2},
    {"part_emitter_clear", F_EmitterClear, 2},
    {"part_emitter_region", F_EmitterRegion, 8},
    {"part_emitter_burst", F_EmitterEmit<ParticleEmitter_Burst>, 4},
    {"part_emitter_stream", F_EmitterEmit<ParticleEmitter_Stream>, 4},
    {"part_emitter_relative", F_EmitterFlag<&E::relative>, 3},
    {"part_emitter_delay", F_EmitterTiming<&E::delayMin, &E::delayMax, &E::delayUnit, ParticleEmitter_RollDelay>, 5},
    {"part_emitter_interval",
     F_EmitterTiming<&E::intervalMin, &E::intervalMax, &E::intervalUnit, ParticleEmitter_RollInterval>, 5},
};

}  // namespace

void ParticleSystem_RegisterFunctions()
{
    for (const Entry& e : kFunctions) Function_Add(e.name, e.handler, e.argc);
}

void InitParticleFunctions()
{
    ParticleType_RegisterFunctions();
    ParticleSystem_RegisterFunctions();
    Effect_RegisterFunctions();
}
