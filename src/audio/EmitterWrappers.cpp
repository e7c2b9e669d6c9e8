/*
 * Wraps emitter and listener calls of the audio library for engine code: each wrapper passes the
 * audio guard, makes one library call and hands its status to Audio_CheckResult. Getters start
 * from a neutral value, which is what the caller gets when the guard refuses. The resource table
 * entry takes another path and asks the library without guard or report.
 */
#include "audio/EmitterWrappers.h"

#include "audio/Audio.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioListener.h"
#include "audio/lib/QZAL.h"
#include "stdlib/ResourceTables.h"

int32_t Audio_EmitterCreate()
{
    int32_t index = -1;
    if (AudioGuard("Audio_EmitterCreate")) Audio_CheckResult(QZAL_EmitterCreate(&index));
    return index;
}

bool Audio_EmitterExists(int32_t emitter)
{
    bool out = false;
    if (AudioGuard("Audio_EmitterExists")) Audio_CheckResult(QZAL_EmitterExists(emitter, &out));
    return out;
}

int32_t Audio_EmitterGetListenerMask(int32_t emitter)
{
    // The fallback is 1, bit 0 alone, not an empty mask.
    int32_t mask = 1;
    if (AudioGuard("Audio_EmitterGetListenerMask")) Audio_CheckResult(QZAL_EmitterGetListenerMask(emitter, &mask));
    return mask;
}

void Audio_EmitterFree(int32_t emitter)
{
    if (AudioGuard("Audio_EmitterFree")) Audio_CheckResult(QZAL_EmitterFree(emitter));
}

void Audio_EmitterSetBus(int32_t emitter, int32_t bus)
{
    if (AudioGuard("Audio_EmitterSetBus")) Audio_CheckResult(QZAL_EmitterSetBus(emitter, bus));
}

void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z)
{
    if (AudioGuard("Audio_EmitterSetPosition")) Audio_CheckResult(QZAL_EmitterSetPosition(emitter, x, y, z));
}

void Audio_EmitterSetGain(int32_t emitter, double gain, int32_t millis)
{
    if (AudioGuard("Audio_EmitterSetGain")) Audio_CheckResult(QZAL_EmitterSetGain(emitter, gain, millis));
}

void Audio_EmitterSetPitch(int32_t emitter, double pitch)
{
    if (AudioGuard("Audio_EmitterSetPitch")) Audio_CheckResult(QZAL_EmitterSetPitch(emitter, pitch));
}

void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor)
{
    if (AudioGuard("Audio_EmitterSetFalloff"))
        Audio_CheckResult(QZAL_EmitterSetFalloff(emitter, reference, maximum, factor));
}

void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ)
{
    if (AudioGuard("Audio_ListenerSetOrientation"))
        Audio_CheckResult(QZAL_ListenerSetOrientation(listener, atX, atY, atZ, upX, upY, upZ));
}

namespace {

// The library's table read directly: these answers never warn, even with audio off.
bool EmitterLive(int32_t index)
{
    bool live = false;
    // The call must succeed and also report the emitter live; a failed query counts as not live.
    return QZAL_EmitterExists(index, &live) == QZAL_OK && live;
}

void EmitterCounts(ResourceCounts* out)
{
    // The reset drops anything a failed query may have written, so the caller gets default counts,
    // not a mix.
    if (QZAL_EngineGetNumEmitters(&out->maxIndex, &out->allocated, &out->live) != QZAL_OK) *out = ResourceCounts();
}

}  // namespace

// Fills the emitter entry of the resource table; until this runs, that entry does not hold these
// two functions.
void Audio_InstallEmitterTable() { Resource_Lookup(RESOURCE_AUDIO_EMITTER) = {EmitterLive, EmitterCounts}; }
