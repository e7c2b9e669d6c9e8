/*
 * Gives development tools a view of the running audio: plain records copied from the context's
 * sources, and the captured output block. The source snapshot works at any time while a context
 * exists, whereas the two signal calls require debug mode to be on. An acquired block is to be
 * read first and then released.
 */
#include "audio/lib/AudioDebug.h"

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioDebugCapture.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

namespace {

// The tools' state numbers; another state leaves the word as it was.
void WriteState(int32_t state, int32_t* word)
{
    switch (state) {
    case AL_INITIAL: *word = 0; break;
    case AL_WAITING: *word = 1; break;
    case AL_PLAYING: *word = 2; break;
    case AL_PAUSED: *word = 3; break;
    case AL_STOPPING: *word = 4; break;
    case AL_STOPPED: *word = 5; break;
    default: break;
    }
}

void Describe(const ALsource* s, QZAL_DebugSourceInfo* out)
{
    const ALbuffer* buffer = s->currentBuffer;
    out->source = s->id;
    out->buffer = buffer ? buffer->id : -1;
    // The pointer leads into the buffer's own string and is not a copy, so it holds only while
    // that buffer and its name last.
    out->name = buffer && !buffer->name.empty() ? buffer->name.c_str() : "none";
    out->master = s->master ? s->master->id : -1;
    out->queued = s->queued;
    // The cast drops the fraction: a gain of 0.5 gives 32767.5 and is stored as 32767.
    out->gain = static_cast<int32_t>(s->currentGain * 65535.0f);
    out->offset = s->sampleOffset;
    // Testing the length avoids a division by zero for an empty buffer. At frame 11025 of 44100
    // the result is 0.25.
    out->progress = buffer && buffer->length ? static_cast<float>(s->sampleOffset) / buffer->length : 0.0f;
    WriteState(s->state, &out->state);
}

int32_t DebugModeOff() { return QZAL_Fail(QZAL_INVALID_OPERATION, "Debug mode is not enabled\n"); }

}  // namespace

int32_t QZAL_EngineGetNumSources(int32_t* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    const QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    if (!context) return QZAL_Fail(QZAL_NOT_INITIALISED, "Audio context has not been initialised\n");
    *out = static_cast<int32_t>(context->sources.size());
    return QZAL_OK;
}

int32_t QZAL_EngineGetDebugInfo(QZAL_DebugSourceInfo* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    // Held for the whole walk so that the source list and the fields read by Describe stay
    // consistent with each other.
    ContextLock hold;
    if (!hold.context()) return QZAL_Fail(QZAL_NOT_INITIALISED, "The audio context has not been initialised\n");
    for (const ALsource* s : hold.context()->sources) Describe(s, out++);
    return QZAL_OK;
}

int32_t QZAL_EngineSetDebugMode(bool on)
{
    AudioEngine_SetDebugMode(on);
    return QZAL_OK;
}

int32_t QZAL_EngineAcquireDebugSignal(QZAL_DebugSignal* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    if (!AudioEngine_DebugMode()) return DebugModeOff();
    // Static, so the pointer stays valid after the return. Callers get a non-null data pointer
    // with 0 frames when there is no capture or its block is empty.
    static const float kEmpty = 0.0f;
    *out = {&kEmpty, 0, 0};
    if (AudioDebugCapture* capture = AudioEngine_DebugCapture()) {
        AudioBuffer& block = capture->Acquire();
        *out = {block.Data() ? block.Data() : &kEmpty, block.Frames(), block.Channels()};
    }
    return QZAL_OK;
}

int32_t QZAL_EngineReleaseDebugSignal()
{
    if (!AudioEngine_DebugMode()) return DebugModeOff();
    if (AudioDebugCapture* capture = AudioEngine_DebugCapture()) capture->Release();
    return QZAL_OK;
}
