// The info structs of particle_get_info and part_system_get_info.
#include "particles/ParticleBuiltins.h"

#include "particles/ParticleAssets.h"
#include "particles/ParticleType.h"

#include "core/ScriptArray.h"
#include "vm/StructBuilder.h"

#include <vector>

namespace {

// Builds the type's struct in a value of its own and hangs it on the emitter's struct as
// "parttype". With no such type, nothing is added to b.
void AddType(StructBuilder& b, int32_t index)
{
    const CParticleType* t = ParticleType_Get(index);
    if (!t) return;
    RValue out;
    StructBuilder p = StructBuilder_New(&out);
    p.Ref("ind", REFKIND_PARTICLE_TYPE, index);
    p.Ref("sprite", REFKIND_SPRITE, t->sprite);
    p.Real("frame", t->frame);
    p.Bool("animate", t->animate);
    p.Bool("stretch", t->stretch);
    p.Bool("random", t->random);
    p.Real("shape", t->shape);
    // The rows are added in this order, and the strings are the member names scripts see. Whole
    // numbers such as life_min pass through float to share the table.
    const std::pair<const char*, float> reals[] = {
        {"size_xmin", t->size_xmin}, {"size_xmax", t->size_xmax}, {"size_ymin", t->size_ymin},
        {"size_ymax", t->size_ymax}, {"size_xincr", t->size_xincr}, {"size_yincr", t->size_yincr},
        {"size_xwiggle", t->size_xwiggle}, {"size_ywiggle", t->size_ywiggle}, {"xscale", t->xscale},
        {"yscale", t->yscale}, {"life_min", float(t->life_min)}, {"life_max", float(t->life_max)},
        {"death_type", float(t->death_type)}, {"death_number", float(t->death_number)},
        {"step_type", float(t->step_type)}, {"step_number", float(t->step_number)}, {"speed_min", t->speed_min},
        {"speed_max", t->speed_max}, {"speed_incr", t->speed_incr}, {"speed_wiggle", t->speed_wiggle},
        {"dir_min", t->dir_min}, {"dir_max", t->dir_max}, {"dir_incr", t->dir_incr}, {"dir_wiggle", t->dir_wiggle},
        {"grav_amount", t->grav_amount}, {"grav_dir", t->grav_dir}, {"ang_min", t->ang_min},
        {"ang_max", t->ang_max}, {"ang_incr", t->ang_incr}, {"ang_wiggle", t->ang_wiggle}};
    for (const auto& [name, value] : reals) p.Real(name, value);
    p.Bool("ang_relative", t->ang_relative);
    // The first three colour numbers go out as stored, without being interpreted by the type's
    // colour mode.
    p.Real("color1", t->color[0]);
    p.Real("color2", t->color[1]);
    p.Real("color3", t->color[2]);
    p.Real("alpha1", t->alpha1);
    p.Real("alpha2", t->alpha2);
    p.Real("alpha3", t->alpha3);
    p.Bool("additive", t->additive);
    b.Value("parttype", &out);
}

// Serves live emitters and asset templates alike, since both are CParticleEmitter records. The
// position is the emitter's place in the list being built, which for a live system equals its slot
// index.
RValue EmitterStruct(const CParticleEmitter& e, int32_t position)
{
    RValue out;
    StructBuilder b = StructBuilder_New(&out);
    b.Ref("ind", REFKIND_PARTICLE_EMITTER, position);
    b.String("name", e.name.c_str());
    b.Real("mode", e.mode);
    b.Real("number", e.number);
    b.Bool("relative", e.relative);
    b.Real("delay_min", e.delayMin);
    b.Real("delay_max", e.delayMax);
    b.Real("delay_unit", e.delayUnit);
    b.Real("interval_min", e.intervalMin);
    b.Real("interval_max", e.intervalMax);
    b.Real("interval_unit", e.intervalUnit);
    b.Real("xmin", e.xmin);
    b.Real("xmax", e.xmax);
    b.Real("ymin", e.ymin);
    b.Real("ymax", e.ymax);
    b.Real("distribution", e.distribution);
    b.Real("shape", e.shape);
    b.Bool("enabled", e.enabled);
    // A type that no longer exists leaves "parttype" out.
    AddType(b, e.parttype);
    return out;
}

// The common form of a live system and an asset, so that Build writes the same members for both.
// The name and the emitters are borrowed pointers: the source must stay unchanged until Build
// returns.
struct Description {
    const char* name;
    double x, y;
    bool oldtonew, globalSpace;
    std::vector<const CParticleEmitter*> emitters;
};

void Build(RValue& result, const Description& d)
{
    StructBuilder b = StructBuilder_New(&result);
    b.String("name", d.name);
    b.Real("xorigin", d.x);
    b.Real("yorigin", d.y);
    b.Bool("oldtonew", d.oldtonew);
    b.Bool("global_space", d.globalSpace);
    // With no emitters the member is the number 0, not an empty array, so a reader has to check
    // before indexing it.
    if (d.emitters.empty()) return b.Real("emitters", 0);
    RValue list;
    list.arr = Array_Create();
    list.flags = 0;
    list.kind = RV_ARRAY;
    for (size_t i = 0; i < d.emitters.size(); ++i) {
        // The array index and the "ind" member agree, as both come from i.
        RValue e = EmitterStruct(*d.emitters[i], static_cast<int32_t>(i));
        list.arr->Push(&e);
        RValue_Free(&e);
    }
    b.Value("emitters", &list);
}

}  // namespace

void ParticleSystem_GetInfo(RValue& result, int32_t system)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    // For a missing system the result is left as the caller passed it.
    if (!ps) return;
    const CParticleSystemAsset* asset = ParticleAsset_Get(ps->asset);
    // Without an asset behind the system, the name is an empty string.
    Description d{asset ? asset->name.c_str() : "", ps->x, ps->y, ps->oldtonew, ps->globalSpace, {}};
    // Slots are listed whatever their state, destroyed emitters included; leaving some out would
    // shift the later positions away from the slot indices.
    for (const auto& e : ps->emitters) d.emitters.push_back(e.get());
    Build(result, d);
}

void ParticleAsset_GetInfo(RValue& result, int32_t index)
{
    const CParticleSystemAsset* a = ParticleAsset_Get(index);
    if (!a) return;
    // The asset keeps its draw order as a number, where 0 means old to new.
    Description d{a->name.c_str(), double(a->xOrigin), double(a->yOrigin), a->drawOrder == 0, a->globalSpace, {}};
    // Templates are listed last to first, and ids without a template are skipped, which closes the
    // gap: templates 4, 7, 9 with 7 missing give 9 at position 0 and 4 at position 1.
    for (auto t = a->templates.rbegin(); t != a->templates.rend(); ++t)
        if (const CParticleEmitter* e = ParticleTemplate_Get(*t)) d.emitters.push_back(e);
    Build(result, d);
}
