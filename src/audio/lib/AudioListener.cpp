#include "audio/lib/AudioListener.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

namespace {

AudioListener g_listener;
constexpr const char* kUnit = "QZAL/src/Audio_Listener";

void Set3(float* target, float x, float y, float z)
{
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

}  // namespace

AudioListener* AudioListener_Get() { return &g_listener; }

void AudioListener::SetPosition(float x, float y, float z) { Set3(m_position, x, y, z); }
void AudioListener::SetVelocity(float x, float y, float z) { Set3(m_velocity, x, y, z); }

void AudioListener::SetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    Set3(m_orientation, atX, atY, atZ);
    Set3(m_orientation + 3, upX, upY, upZ);
}

void AudioListener::SetGain(float gain)
{
    m_gain = gain;
    qzalListenerf(AL_GAIN, gain);
    CheckALError("Setting listener gain", kUnit, "SetGain", __LINE__);
}

void AudioListener::Update()
{
    if (!QZOpenAL_GetCurrentContext()) return;
    qzalListener3f(AL_POSITION, m_position[0], m_position[1], m_position[2]);
    CheckALError("Setting listener position", kUnit, "Update", __LINE__);
    qzalListener3f(AL_VELOCITY, m_velocity[0], m_velocity[1], m_velocity[2]);
    CheckALError("Setting listener velocity", kUnit, "Update", __LINE__);
    qzalListenerfv(AL_ORIENTATION, m_orientation);
    CheckALError("Setting listener orientation", kUnit, "Update", __LINE__);
}

void qzalListener3f(int32_t param, float x, float y, float z)
{
    ContextLock hold;
    QZOpenALContext* c = hold.context();
    if (!c) return;
    if (param == AL_POSITION) Set3(c->listenerPosition, x, y, z);
    else if (param == AL_VELOCITY) Set3(c->listenerVelocity, x, y, z);
    else AL_SetError(AL_INVALID_ENUM);
}

void qzalListenerf(int32_t param, float value)
{
    ContextLock hold;
    QZOpenALContext* c = hold.context();
    if (!c) return;
    if (param != AL_GAIN) return AL_SetError(AL_INVALID_ENUM);
    if (value >= 0) c->listenerGain = value;
    else AL_SetError(AL_INVALID_VALUE);
}

void qzalListenerfv(int32_t param, const float* v)
{
    ContextLock hold;
    QZOpenALContext* c = hold.context();
    if (!c) return;
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY: return qzalListener3f(param, v[0], v[1], v[2]);
    case AL_GAIN: return qzalListenerf(param, v[0]);
    case AL_ORIENTATION:
        Set3(c->listenerAt, v[0], v[1], v[2]);
        Set3(c->listenerUp, v[3], v[4], v[5]);
        return;
    default: AL_SetError(AL_INVALID_ENUM);
    }
}
