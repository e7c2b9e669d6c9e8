// Any sizes, formats, rates, offsets, lengths and channel counts through
// audio_create_buffer_sound and audio_queue_sound and the library calls
// behind them, then one mixed block: AddressSanitizer sees any read outside
// the script buffer, which is sized exactly to what the input holds.
#include "audio/Audio.h"
#include "audio/AudioQueue.h"
#include "audio/RuntimeSoundBuiltins.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Mixer.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/RuntimeSounds.h"
#include "core/EngineThread.h"
#include "core/RValue.h"
#include "ds/BufferTable.h"
#include "world/AsyncRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const uint8_t* data;
    size_t size;

    int32_t Take()
    {
        int32_t v = 0;
        const size_t n = size < 4 ? size : 4;
        memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

RValue Number(int32_t v)
{
    RValue r{};
    RValue_SetReal(&r, v);
    return r;
}

void StartOnce()
{
    static bool started = false;
    if (started) return;
    started = true;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Thread_MarkMainThread();
    Audio_Init();
    // The voices live until the library shuts down, not per input.
    atexit(Audio_Quit);
}

// The library's device mixes on its own thread too; this block is the
// fuzzer's, under the same locks.
void MixOneBlock()
{
    ALCdevice_struct* device = QZOpenAL_GetContextDevice(QZOpenAL_GetCurrentContext());
    if (!device) return;
    std::vector<float> out(1024 * 8);
    Mixer_MixSources(device, out.data(), 1024);
    Mixer_AdvanceSources(device, 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartOnce();
    Input in{data, size};
    const int32_t format = in.Take() & 7, rate = in.Take(), offset = in.Take(), length = in.Take();
    const int32_t channels = in.Take(), queueLayout = in.Take() & 3;
    const int32_t buffer = Buffer_Create(static_cast<int32_t>(in.size), BUFFER_FIXED, 1);
    if (IBuffer* b = Buffer_Get(buffer)) {
        if (in.size) memcpy(b->m_data, in.data, in.size);
        b->m_usedSize = static_cast<int32_t>(in.size);
    }
    RValue result{};
    RValue args[6] = {Number(buffer), Number(format), Number(rate), Number(offset), Number(length), Number(channels)};
    F_AudioCreateBufferSound(result, nullptr, nullptr, 6, args);
    const int32_t sound = static_cast<int32_t>(result.i64 & 0xFFFFFFFF);
    SoundPlayParams params;
    params.sound = sound;
    int32_t instance = -1;
    QZAL_AudioPlay(&params, &instance);

    const int32_t queue = Audio_QueueCreate(format, rate, queueLayout, true);
    Audio_QueueBuffer(queue, buffer, offset, length);
    params.sound = queue;
    QZAL_AudioPlay(&params, &instance);
    MixOneBlock();

    Audio_QueueFree(queue);
    RValue free[1] = {Number(sound)};
    F_AudioFreeBufferSound(result, nullptr, nullptr, 1, free);
    Audio_Tick();
    if (IBuffer* b = Buffer_Get(buffer)) b->m_refCount = 0;  // the events it was owed are not dispatched here
    Buffer_FreeSlot(buffer);
    AsyncRequest_ResetList();
    return 0;
}
