#include "audio/EmitterWrappers.h"

#include "audio/Audio.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioListener.h"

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
    int32_t mask = 1;
    if (AudioGuard("Audio_EmitterGetListenerMask")) Audio_CheckResult(QZAL_EmitterGetListenerMask(emitter, &mask));
    return mask;
}

void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ)
{
    if (AudioGuard("Audio_ListenerSetOrientation"))
        Audio_CheckResult(QZAL_ListenerSetOrientation(listener, atX, atY, atZ, upX, upY, upZ));
}
