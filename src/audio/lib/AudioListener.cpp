/*
 * Holds the listener in two layers. The QZAL_Listener calls check their arguments and change the
 * AudioListener object through WithListener; AudioListener::Update then sends position, velocity
 * and orientation on through the qzalListener functions, which write them into the current context
 * under its lock. AudioListener_Create has to run before calls that reach the object, or they fail
 * as not initialised. The global mask stands apart from the object and outlives it.
 */
#include "audio/lib/AudioListener.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/Finite.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

#include <algorithm>

namespace {

AudioListener* g_listener = nullptr;
// Starts with bit 0 set, the same bit QZAL_ListenerGetInfo reports as the mask of the one
// listener.
uint32_t g_globalMask = 1;
constexpr const char* kListenerUnit = "QZAL/src/Audio_Listener";

void Set3(float* target, float x, float y, float z)
{
    target[0] = x;
    target[1] = y;
    target[2] = z;
}


// The listener for an entry point's index, or the failing code in *code.
AudioListener* Lookup(int32_t index, int32_t* code)
{
    // A missing listener is reported ahead of a bad index. The code is written only on failure, so
    // the caller must preset it to success.
    if (!g_listener) *code = QZAL_Fail(QZAL_NOT_INITIALISED, "Audio listener has not been initialised\n");
    else if (index != 0) *code = QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio listener\n");
    else return g_listener;
    return nullptr;
}

// Runs f on the listener, or skips it and returns the failing code. What f itself meets is not
// reported, since its result is dropped.
template <typename F>
int32_t WithListener(int32_t index, F&& f)
{
    int32_t code = QZAL_OK;
    if (AudioListener* listener = Lookup(index, &code)) f(*listener);
    return code;
}

float F(double v) { return static_cast<float>(v); }

}  // namespace

AudioListener* AudioListener_Get() { return g_listener; }

void AudioListener_Create()
{
    // A second call keeps the existing listener and its state.
    if (!g_listener) g_listener = new AudioListener;
}

void AudioListener_Delete()
{
    delete g_listener;
    g_listener = nullptr;
}

uint32_t Audio_GlobalListenerMask() { return g_globalMask; }

void AudioListener::SetPosition(float x, float y, float z) { Set3(m_position, x, y, z); }
void AudioListener::SetVelocity(float x, float y, float z) { Set3(m_velocity, x, y, z); }

void AudioListener::SetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    Set3(m_orientation, atX, atY, atZ);
    // One array of six holds look-at in 0 to 2 and up in 3 to 5, the layout AL_ORIENTATION takes,
    // so Update can pass it whole.
    Set3(m_orientation + 3, upX, upY, upZ);
}

// Update does not send the gain, so this is where it reaches the context. The stored copy is what
// GetGain returns.
void AudioListener::SetGain(float gain)
{
    m_gain = gain;
    qzalListenerf(AL_GAIN, gain);
    CheckALError("Setting listener gain", kListenerUnit, "SetGain", __LINE__);
}

// Fills 12 floats: position at 0, velocity at 3, look-at at 6 and up at 9. The caller's array must
// have room for all of them.
void AudioListener::GetData(float* out) const
{
    std::copy(m_position, m_position + 3, out);
    std::copy(m_velocity, m_velocity + 3, out + 3);
    std::copy(m_orientation, m_orientation + 6, out + 6);
}

void AudioListener::Update()
{
    // Without a context nothing is sent, but the stored values stay and go out with the next
    // Update that finds one.
    if (!QZOpenAL_GetCurrentContext()) return;
    qzalListener3f(AL_POSITION, m_position[0], m_position[1], m_position[2]);
    CheckALError("Setting listener position", kListenerUnit, "Update", __LINE__);
    qzalListener3f(AL_VELOCITY, m_velocity[0], m_velocity[1], m_velocity[2]);
    CheckALError("Setting listener velocity", kListenerUnit, "Update", __LINE__);
    qzalListenerfv(AL_ORIENTATION, m_orientation);
    CheckALError("Setting listener orientation", kListenerUnit, "Update", __LINE__);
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
    // A comparison with NaN is false, so NaN is refused here along with negative gains. There is
    // no upper limit: 2.5 is stored as it is.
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
    // The called function takes the context lock again while this one holds it, so ContextLock has
    // to allow nesting on one thread.
    case AL_VELOCITY: return qzalListener3f(param, v[0], v[1], v[2]);
    case AL_GAIN: return qzalListenerf(param, v[0]);
    case AL_ORIENTATION:
        Set3(c->listenerAt, v[0], v[1], v[2]);
        Set3(c->listenerUp, v[3], v[4], v[5]);
        return;
    default: AL_SetError(AL_INVALID_ENUM);
    }
}

int32_t QZAL_ListenerGetCount(int32_t* out)
{
    if (!out) return Audio_NullArgument();
    *out = 1;
    return QZAL_OK;
}

int32_t QZAL_ListenerGetData(int32_t index, float* out12)
{
    if (!out12) return Audio_NullArgument();
    return WithListener(index, [out12](AudioListener& l) { l.GetData(out12); });
}

int32_t QZAL_ListenerGetGain(int32_t index, float* out)
{
    if (!out) return Audio_NullArgument();
    return WithListener(index, [out](AudioListener& l) { *out = l.GetGain(); });
}

int32_t QZAL_ListenerGetInfo(int32_t index, QZAL_ListenerInfo* out)
{
    if (!out) return Audio_NullArgument();
    // Needs no listener object, so index 0 is answered even before AudioListener_Create. The name
    // is a string literal and stays valid.
    if (index != 0) return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio listener\n");
    *out = {"default", 1 << 0, 0};
    return QZAL_OK;
}

int32_t QZAL_ListenerGetGlobalMask(int32_t* out)
{
    // The mask is unsigned inside and signed outside: with only bit 31 set it reads back as
    // -2147483648, with the bits unchanged.
    if (!out) return Audio_NullArgument();
    *out = static_cast<int32_t>(g_globalMask);
    return QZAL_OK;
}

int32_t QZAL_ListenerSetGlobalMask(uint32_t mask)
{
    g_globalMask = mask;
    return QZAL_OK;
}

int32_t QZAL_ListenerSetGain(int32_t index, float gain)
{
    return WithListener(index, [gain](AudioListener& l) { l.SetGain(Audio_SafeGain(gain)); });
}

int32_t QZAL_ListenerSetPosition(int32_t index, double x, double y, double z)
{
    // The values are vetted before F narrows them, because casting a double beyond float's range
    // is undefined in C++. A bad value is therefore reported even when the index is wrong too.
    if (!Audio_AllFitFloat(x, y, z)) return Audio_NotFinite();
    return WithListener(index, [=](AudioListener& l) { l.SetPosition(F(x), F(y), F(z)); });
}

int32_t QZAL_ListenerSetVelocity(int32_t index, double x, double y, double z)
{
    if (!Audio_AllFitFloat(x, y, z)) return Audio_NotFinite();
    return WithListener(index, [=](AudioListener& l) { l.SetVelocity(F(x), F(y), F(z)); });
}

int32_t QZAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                    double upZ)
{
    if (!Audio_AllFitFloat(atX, atY, atZ, upX, upY, upZ)) return Audio_NotFinite();
    return WithListener(index,
                        [=](AudioListener& l) { l.SetOrientation(F(atX), F(atY), F(atZ), F(upX), F(upY), F(upZ)); });
}
