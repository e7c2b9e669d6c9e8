/*
 * Holds the current context and the error word, opens and closes the output device, and stops
 * sources. Opening tries the SDL device step by step and falls back to a null device if a step
 * reports an error. Other code reaches the shared state through ContextLock, which locks whichever
 * context is current when it is built. Stopping a source returns its queued buffers, unlinks it
 * from its sync partners and records its id as ended or abandoned.
 */
#include "audio/lib/ALContext.h"

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/CaptureDevice.h"
#include "audio/lib/Devices.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/Mixer.h"

#include <algorithm>
#include <atomic>

namespace {

// One word for the whole process, not one per context, so errors can be reported even when no
// context is current.
std::atomic<int32_t> g_errorWord{AL_NO_ERROR};
std::atomic<QZOpenALContext*> g_current{nullptr};

// Each open step leaves the error word set when it failed.
bool StepFailed() { return qzalGetError() != AL_NO_ERROR; }

// With checked set, the first failing step ends the opening. Without it all four steps run
// whatever they report and the result is true. Each check also clears the error word, so a failure
// is not blamed on the next step.
bool OpenSteps(ALCdevice_struct* device, bool checked)
{
    device->OpenPlayback("null");
    if (checked && StepFailed()) return false;
    Device_SetupChannelLayout(device);
    if (checked && StepFailed()) return false;
    device->ResetPlayback();
    if (checked && StepFailed()) return false;
    device->StartPlayback();
    return !(checked && StepFailed());
}

}  // namespace

// Reads and clears in one atomic step, so an error is delivered once and a second call returns
// AL_NO_ERROR.
int32_t qzalGetError() { return g_errorWord.exchange(AL_NO_ERROR); }

// Takes no lock, so it can be called while the context lock is held. A later error replaces an
// earlier unread one. The context's own copy is not cleared by qzalGetError.
void AL_SetError(int32_t code)
{
    g_errorWord.store(code);
    if (QZOpenALContext* context = g_current.load()) context->error = code;
}

const char* qzalErrorName(int32_t code)
{
    switch (code) {
    case AL_NO_ERROR: return "No error";
    case AL_INVALID_NAME: return "Invalid name";
    case AL_INVALID_ENUM: return "Invalid enum";
    case AL_INVALID_VALUE: return "Invalid value";
    case AL_INVALID_OPERATION: return "Invalid operation";
    case AL_OUT_OF_MEMORY: return "Out of memory";
    default: return "Unknown error";
    }
}

ALCdevice_struct::ALCdevice_struct() : catchingUp(QZAL_DeviceShouldCatchUp() ? 1 : 0) {}

void ALCdevice_struct::CatchUp(uint32_t frames)
{
    if (!catchingUp) return;
    const int64_t excess = MixClock_ElapsedBeyond(frames, frequency);
    if (excess > 0) Mixer_AdvanceSources(this, static_cast<uint32_t>(excess));
    // Catching up happens at most once per device: the flag is dropped even when there was no
    // excess to advance by.
    catchingUp = 0;
}

ALCdevice_struct* Device_OpenOutput()
{
    auto* sdl = new ALCdevice_sdl;
    if (OpenSteps(sdl, true)) return sdl;
    delete sdl;
    QZAL_LOG(QZAL_LOG_WARNING, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    QZAL_LOG(QZAL_LOG_WARNING, "Note: No audio will be heard.\n");
    auto* null = new ALCdevice_null;
    // The fallback's outcome is ignored, so the caller gets a device object in either case.
    OpenSteps(null, false);
    return null;
}

void Device_CloseOutput(ALCdevice_struct* device)
{
    if (!device) return;
    // Playback is stopped before it is closed, and the object is deleted last because both calls
    // are made on it.
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
}

QZOpenALContext* QZOpenAL_CreateContext(ALCdevice_struct* device)
{
    auto* context = new QZOpenALContext;
    context->lock = Host_Mutex().create();
    context->device = device;
    // The mixer's playing set never grows during a block for a voice pool
    // of this size.
    context->playing.reserve(256);
    // Reserving up front lets stopped source ids be appended without allocating until a list
    // outgrows this size.
    for (std::vector<int32_t>* list : {&context->ended, &context->endedOut}) list->reserve(256);
    for (std::vector<int32_t>* list : {&context->abandoned, &context->abandonedOut}) list->reserve(64);
    return context;
}

void QZOpenAL_DestroyContext(QZOpenALContext* context)
{
    if (!context) return;
    // Cleared first, so that a ContextLock built from now on finds no context instead of one being
    // torn down.
    if (g_current.load() == context) g_current.store(nullptr);
    // Nothing outlives the context that could still free these.
    for (ALsource* s : context->sources) delete s;
    // A source must be in only one of the two lists, or it would be deleted twice. The device is
    // not deleted here; Device_CloseOutput does that.
    for (ALsource* s : context->freeSources) delete s;
    for (ALbuffer* b : context->buffers) {
        if (b->ownsData) Host_Free(b->data);
        delete b;
    }
    Host_Mutex().destroy(context->lock);
    delete context;
}

bool QZOpenAL_MakeContextCurrent(QZOpenALContext* context)
{
    g_current.store(context);
    return true;
}

QZOpenALContext* QZOpenAL_GetCurrentContext() { return g_current.load(); }
ALCdevice_struct* QZOpenAL_GetContextDevice(QZOpenALContext* context) { return context ? context->device : nullptr; }

void QZOpenAL_SetContextDevice(QZOpenALContext* context, ALCdevice_struct* device)
{
    if (!context) return;
    // Locks the context passed in, which need not be the current one.
    HostLock hold(context->lock);
    context->device = device;
}

void QZOpenAL_SetListenerMask(uint32_t mask)
{
    ContextLock hold;
    if (hold.context()) hold.context()->listenerMask = mask;
}

void QZOpenAL_ForgetEnded(int32_t sourceId)
{
    ContextLock hold;
    if (!hold.context()) return;
    // Removes every occurrence of the id from both lists, but leaves endedOut and abandonedOut as
    // they are.
    for (std::vector<int32_t>* list : {&hold.context()->ended, &hold.context()->abandoned})
        list->erase(std::remove(list->begin(), list->end(), sourceId), list->end());
}

namespace {

bool DecoderGaveUp(const ALsource* source)
{
    // A source without a queue has no flags and so never counts as given up.
    const int32_t flags = source->bufferQueue ? source->bufferQueue->GetFlags() : 0;
    // The decoder was released although the stream had not reached its end.
    return (flags & QUEUE_DECODER_RELEASED) && !(flags & QUEUE_STREAM_ENDED);
}

}  // namespace

void QZOpenAL_StopSource(QZOpenALContext* context, ALsource* source)
{
    // Has to be decided first, because the queue whose flags it reads is released and dropped
    // below.
    std::vector<int32_t>& ended = DecoderGaveUp(source) ? context->abandoned : context->ended;
    // A queue's buffers go back even when its voice was left unconfigured
    // by an earlier stop.
    if (source->sourceType == AL_STREAMING || source->queueHead) {
        // Counts all queued buffers as processed so that the unqueue call gives back every one:
        // with 4 queued and 1 processed, processed becomes 4.
        source->processed = source->queued;
        ALsource_UnqueueProcessed(context, source);
        // Released before the pointer is cleared, since this source's reference is lost
        // afterwards.
        if (source->bufferQueue) source->bufferQueue->Release(QUEUE_SOURCE_RELEASED);
        source->bufferQueue = nullptr;
    } else {
        source->currentBuffer = nullptr;
    }
    source->state = AL_STOPPED;
    source->savedState = 0;
    source->sampleOffset = 0;
    source->fraction = 0;
    source->sourceType = AL_UNDETERMINED;
    source->bus = nullptr;
    source->cutFrame = -1;
    // Links run both ways, so both ends are cut: the source leaves its master's set, and its own
    // members lose their master. Otherwise they would keep pointing at a stopped source.
    if (source->master) source->master->linked.erase(source);
    source->master = nullptr;
    for (ALsource* member : source->linked) member->master = nullptr;
    source->linked.clear();
    ALsource_LeavePlaying(context, source);
    ended.push_back(source->id);
}

void qzalcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out)
{
    if (parameter != ALC_CAPTURE_SAMPLES) {
        QZAL_LOG(QZAL_LOG_UNSUPPORTED, "QZOpenAl qzalcGetIntegerv currently does not support parameter %d\n", parameter);
        return;
    }
    // The output is left unwritten for a null device, a null pointer or a size of 0, so callers
    // should preset it.
    if (out && size > 0 && device) *out = device->AvailableSamples();
}

const char* qzalcGetString(ALCdevice_struct* device, int32_t parameter)
{
    if (parameter == ALC_DEVICE_SPECIFIER) return device ? "QZOpenAL Device" : nullptr;
    if (parameter == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // With no device the capture name query lists the capture devices; with one it is
        // unsupported and gives null.
        if (!device) return Device_EnumerateCaptureDevices();
        QZAL_LOG(QZAL_LOG_UNSUPPORTED, "QZOpenAl qzalcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    QZAL_LOG(QZAL_LOG_UNSUPPORTED, "QZOpenAl qzalcGetString currently does not support parameter %d\n", parameter);
    return nullptr;
}

// The current context is loaded once and kept, so the destructor unlocks the same mutex even if
// another context becomes current meanwhile.
ContextLock::ContextLock() : ContextLock(g_current.load()) {}

ContextLock::ContextLock(QZOpenALContext* context) : m_context(context)
{
    // With no context nothing is locked, and users of the lock have to test context() before
    // touching shared state.
    if (m_context) Host_Mutex().lock(m_context->lock);
}

ContextLock::~ContextLock()
{
    if (m_context) Host_Mutex().unlock(m_context->lock);
}
