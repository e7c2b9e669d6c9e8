/*
 * Checks the arguments of the bus and effect calls, turns integer handles into mixer objects and
 * passes the work to the mixer, bus or effect. Most calls start with FindBus or FindEffect, whose
 * result carries either the objects or the failure code to hand straight back. Nothing is stored
 * here: buses and effects are held by the mixer, and the emitter walks go through the shared
 * emitter table. The mixer has to exist before a bus or effect can be created or looked up.
 */
#include "audio/lib/AudioBusApi.h"

#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/FilterEffects.h"
#include "audio/lib/Host.h"
#include "audio/lib/QZAL.h"

namespace {

int32_t NoMixer() { return QZAL_Fail(QZAL_NOT_INITIALISED, "Audio mixer has not been initialised\n"); }
int32_t NoEffect() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Handle did not map to an existing audio effect\n"); }

// The mixer and the bus of a handle, or the failure to return.
struct BusLookup {
    AudioMixer* mixer = nullptr;
    AudioMixerBus* bus = nullptr;
    int32_t result = QZAL_OK;
};

// A missing mixer is reported before an unknown handle. When result is QZAL_OK both pointers are
// set, so callers test only result.
BusLookup FindBus(int32_t handle)
{
    BusLookup found;
    found.mixer = AudioMixer_Get();
    if (!found.mixer) found.result = NoMixer();
    else if (!(found.bus = found.mixer->FindBus(handle))) found.result = Audio_NoBus();
    return found;
}

// The mixer and a registered effect, or the failure to return.
struct EffectLookup {
    AudioMixer* mixer = nullptr;
    // A shared pointer, so the effect stays alive for the length of the call even if the mixer
    // lets go of it meanwhile.
    std::shared_ptr<AudioEffect> effect;
    int32_t result = QZAL_OK;
};

EffectLookup FindEffect(int32_t handle)
{
    EffectLookup found;
    found.mixer = AudioMixer_Get();
    if (!found.mixer) found.result = NoMixer();
    else if (!(found.effect = found.mixer->FindEffect(handle))) found.result = NoEffect();
    return found;
}

// Calls use(index, emitter) for every emitter of the table routed to the
// bus; inactive ones only when asked.
template <typename Use>
void ForEachEmitterOn(const AudioMixerBus* bus, bool activeOnly, Use use)
{
    // The walk ends at the first null from AudioEmitter_At. The index passed on is the emitter's
    // place in the whole table, not its position on the bus.
    for (int32_t i = 0; AudioEmitter* emitter = AudioEmitter_At(i); ++i)
        if (emitter->GetBus() == bus && (emitter->active || !activeOnly)) use(i, emitter);
}

}  // namespace

int32_t QZAL_BusCreate(int32_t* outHandle)
{
    if (!outHandle) return Audio_NullArgument();
    AudioMixer* mixer = AudioMixer_Get();
    if (!mixer) return NoMixer();
    *outHandle = mixer->CreateBus();
    return QZAL_OK;
}

int32_t QZAL_BusDestroy(int32_t handle)
{
    // Handle 0 is the main bus and is refused even when there is no mixer. For other handles a
    // missing mixer counts as success, unlike in the other bus calls, since there is no bus left
    // to destroy.
    if (handle == 0) return QZAL_Fail(QZAL_INVALID_OPERATION, "Cannot free main audio bus\n");
    if (!AudioMixer_Get()) return QZAL_OK;
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    found.mixer->DestroyBus(found.bus);
    return QZAL_OK;
}

int32_t QZAL_BusSetEffect(int32_t handle, int32_t slot, int32_t effect)
{
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    // FindBus has succeeded, so the mixer is known to be non-null and only the effect needs its
    // own check.
    std::shared_ptr<AudioEffect> shared = found.mixer->FindEffect(effect);
    if (!shared) return NoEffect();
    found.mixer->SetBusEffect(found.bus, slot, std::move(shared));
    return QZAL_OK;
}

int32_t QZAL_BusGetEffect(int32_t handle, int32_t slot, int32_t* outEffect)
{
    if (!outEffect) return Audio_NullArgument();
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    // An empty slot is a normal answer, given as -1 with QZAL_OK.
    const std::shared_ptr<AudioEffect> effect = found.mixer->GetBusEffect(found.bus, slot);
    *outEffect = effect ? effect->GetId() : -1;
    return QZAL_OK;
}

int32_t QZAL_BusClearEffect(int32_t handle, int32_t slot)
{
    // Tested ahead of the slot range so that a missing mixer is the failure reported even when the
    // slot is wrong too.
    if (!AudioMixer_Get()) return NoMixer();
    if (slot < 0 || slot >= kBusEffectSlots)
        return QZAL_Fail(QZAL_OUT_OF_RANGE, "Attempted to clear a non-existent effect slot\n");
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    // Has to be read before the slot is cleared, or it would be true each time. The clear runs in
    // either case, and an empty slot is reported afterwards.
    const bool wasEmpty = !found.mixer->GetBusEffect(found.bus, slot);
    found.mixer->SetBusEffect(found.bus, slot, nullptr);
    if (wasEmpty) return QZAL_Fail(QZAL_INVALID_OPERATION, "Attempted to clear an empty bus slot\n");
    return QZAL_OK;
}

int32_t QZAL_BusClearEmitters(int32_t handle)
{
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    if (found.bus == found.mixer->GetMainBus())
        return QZAL_Fail(QZAL_INVALID_OPERATION, "Cannot clear emitters on the main audio bus\n");
    // Inactive emitters are moved too. The walk goes over the emitter table, not the bus's own
    // list, so rerouting does not disturb the list being iterated.
    ForEachEmitterOn(found.bus, false,
                     [&](int32_t, AudioEmitter* emitter) { found.mixer->RouteEmitterToMainBus(emitter); });
    return QZAL_OK;
}

int32_t QZAL_BusGetNumEmitters(int32_t handle, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    *out = static_cast<int32_t>(found.bus->emitters.size());
    return QZAL_OK;
}

int32_t QZAL_BusGetEmitterIds(int32_t handle, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    // The caller sized the array from the bus's list, which also counts
    // freed emitters; never more than that is written.
    size_t room = found.bus->emitters.size();
    // Only active emitters are written. With three entries in the bus's list and two of them
    // active, two indices are stored and the third element keeps what the caller put there; the
    // number written is not returned.
    ForEachEmitterOn(found.bus, true, [&](int32_t index, AudioEmitter*) {
        if (room == 0) return;
        *out++ = index;
        --room;
    });
    return QZAL_OK;
}

int32_t QZAL_BusGetParameter(int32_t handle, int32_t index, double* out)
{
    if (!out) return Audio_NullArgument();
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    // Parameter 0 is the bypass switch, given as 1.0 or 0.0, and parameter 1 is the gain. Another
    // index fails and leaves the output unchanged.
    if (index == 0) *out = found.bus->GetBypass() ? 1.0 : 0.0;
    else if (index == 1) *out = found.bus->GetGain();
    else return QZAL_Fail(QZAL_INVALID_OPERATION, "Attempted to get unknown bus parameter\n");
    return QZAL_OK;
}

int32_t QZAL_BusSetParameter(int32_t handle, int32_t index, double value)
{
    const BusLookup found = FindBus(handle);
    if (found.result != QZAL_OK) return found.result;
    // Any value other than zero turns bypass on, so 0.5 does as well as 1.0. The gain is narrowed
    // from double to float.
    if (index == 0) found.bus->SetBypass(value != 0.0);
    else if (index == 1) found.bus->SetGain(static_cast<float>(value));
    else return QZAL_Fail(QZAL_INVALID_OPERATION, "Attempted to set unknown bus parameter\n");
    return QZAL_OK;
}

int32_t QZAL_EffectCreate(int32_t type, const double* values, int32_t* outEffect)
{
    if (!outEffect) return Audio_NullArgument();
    AudioMixer* mixer = AudioMixer_Get();
    if (!mixer) return NoMixer();
    // The parameter count of each kind is known to the engine's tables; the
    // library reads as many as the kind has.
    const int32_t effect = mixer->CreateEffect(type, values, values ? AudioEffect_ParameterCount(type) : 0);
    if (effect < 0) return QZAL_Fail(QZAL_OUT_OF_RANGE, "Unknown audio effect type %d\n", type);
    *outEffect = effect;
    return QZAL_OK;
}

int32_t QZAL_EffectRelease(int32_t effect)
{
    // Succeeds without a mixer as well, so effects can be released after the mixer is gone.
    if (AudioMixer* mixer = AudioMixer_Get()) mixer->ReleaseEffect(effect);
    return QZAL_OK;
}

int32_t QZAL_EffectSetParameter(int32_t effect, int32_t index, double value)
{
    const EffectLookup found = FindEffect(effect);
    if (found.result != QZAL_OK) return found.result;
    found.effect->SetParameter(index, value);
    return QZAL_OK;
}

int32_t QZAL_EffectSetSubEffect(int32_t eq, int32_t slot, int32_t effect)
{
    const EffectLookup found = FindEffect(eq);
    if (found.result != QZAL_OK) return found.result;
    // The cast gives null for an effect of another class, which is how a handle that is valid but
    // not an EQ is told apart.
    auto* bands = dynamic_cast<EQEffect*>(found.effect.get());
    if (!bands)
        return QZAL_Fail(QZAL_INVALID_OPERATION, "Attempted to set a sub-effect on an effect that is not an EQ\n");
    // The mix thread walks the bands under the mixer's lock.
    HostLock hold(found.mixer->Lock());
    // An unknown effect handle is passed on as a null pointer here, not reported as in
    // QZAL_BusSetEffect; the only failure returned is for the slot.
    if (!bands->SetSubEffect(slot, found.mixer->FindEffect(effect)))
        return QZAL_Fail(QZAL_OUT_OF_RANGE, "Attempted to set a non-existent sub-effect slot\n");
    return QZAL_OK;
}
