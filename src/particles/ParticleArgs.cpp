/*
 * Turns script arguments into particle indexes and raises a reference error when one names
 * nothing. System, type and sprite arguments go through Checked with an existence test for their
 * table; emitters, assets and layers have checks of their own. ParticleArg_Names asks a similar
 * question but answers with a bool, and ParticleResult_Ref goes the other way, from an index to a
 * typed reference.
 */
#include "particles/ParticleArgs.h"

#include "particles/ParticleAssets.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "core/Error.h"
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"

namespace {

// The existence test decides; length only fills the message. The message counts arguments from 1,
// so index 0 is reported as argument 1.
int32_t Checked(const RValue* args, int32_t index, int32_t kind, bool (*exists)(int32_t), int32_t length)
{
    const int32_t ref = QZGRef(args, index, kind, false);
    if (!exists(ref))
        Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", QZG_CurrentName(), index + 1,
                    RefKind_GetName(kind), ref, length);
    return ref;
}

bool SystemExists(int32_t i) { return ParticleSystem_Exists(i); }
bool TypeExists(int32_t i) { return ParticleType_Exists(i); }
bool SpriteExists(int32_t i) { return Sprite_Get(i) != nullptr; }

}  // namespace

int32_t ParticleArg_System(const RValue* args, int32_t index)
{
    return Checked(args, index, REFKIND_PARTICLE_SYSTEM_INSTANCE, SystemExists, ParticleSystem_TableLength());
}

int32_t ParticleArg_Emitter(const RValue* args, int32_t system, int32_t index)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    // A missing system counts as having no emitters, so every index is refused without touching
    // it.
    const int32_t count = ps ? ps->EmitterCount() : 0;
    const int32_t ref = QZGRef(args, index, REFKIND_PARTICLE_EMITTER, false);
    if (ref < 0 || ref >= count)
        Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", QZG_CurrentName(), index + 1,
                    RefKind_GetName(REFKIND_PARTICLE_EMITTER), ref, count);
    return ref;
}

int32_t ParticleArg_Type(const RValue* args, int32_t index)
{
    return Checked(args, index, REFKIND_PARTICLE_TYPE, TypeExists, ParticleType_TableLength());
}

int32_t ParticleArg_Sprite(const RValue* args, int32_t index)
{
    return Checked(args, index, REFKIND_SPRITE, SpriteExists, Sprite_Count());
}

int32_t ParticleArg_Asset(const RValue* args, int32_t index)
{
    const int32_t ref = QZGRef(args, index, REFKIND_PARTICLE_SYSTEM_RESOURCE, false);
    if (!ParticleAsset_Get(ref))
        Error_Raise("%s argument %d invalid reference to (%s) - requested %d", QZG_CurrentName(), index + 1,
                    RefKind_GetName(REFKIND_PARTICLE_SYSTEM_RESOURCE), ref);
    return ref;
}

bool ParticleArg_Names(const RValue* args, int32_t index, int32_t refKind, bool (*exists)(int32_t))
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    // Undefined and objects are turned away before QZGI32 in the default case would have to make a
    // number of them.
    case RV_UNDEFINED:
    case RV_OBJECT: return false;
    // The kind is compared first, so a reference of another kind fails even when its index exists
    // in this table.
    case RV_REF: return RefKind_CodeOf(v->i64) == refKind && exists(RefKind_IndexOf(v->i64));
    default: return exists(QZGI32(args, index));
    }
}

CLayer* ParticleArg_Layer(const RValue* args, int32_t index)
{
    CRoom* room = Layer_GetTargetRoom();
    if (RValue_GetKind(args + index) == RV_STRING) {
        // A null name skips the search and shows as empty text in the error.
        const char* name = QZGS(args, index);
        CLayer* layer = name ? Layer_FindByName(room, name) : nullptr;
        if (!layer)
            Error_Raise("%s invalid argument %d layer name (%s) does not exist", QZG_CurrentName(), index + 1,
                        name ? name : "");
        return layer;
    }
    const int32_t id = QZGRef(args, index, REFKIND_LAYER, false);
    CLayer* layer = Layer_FindById(room, id);
    if (!layer) Error_Raise("%s invalid argument %d layer ID (%d) does not exist", QZG_CurrentName(), index + 1, id);
    return layer;
}

void ParticleResult_Ref(RValue& result, int32_t refKind, int32_t index)
{
    // Packs kind and index into one value, which RefKind_CodeOf and RefKind_IndexOf take apart
    // again in ParticleArg_Names.
    result.i64 = RefKind_MakeHandle(refKind, index);
    result.flags = 0;
    result.kind = RV_REF;
}
