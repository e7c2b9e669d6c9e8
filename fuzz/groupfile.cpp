// Random bytes as an audio group's file: the engine's hand-over, the
// loader thread's preparation of a WAV, an Ogg Vorbis and a compressed
// sound, a play of each, and the unload that gives the image back. The
// image is an exactly sized engine block, so that AddressSanitizer sees any
// read outside it.
#include "audio/GroupBuiltins.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Host.h"
#include "audio/lib/Mixer.h"
#include "vm/ValueMakers.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

struct FuzzDevice : ALCdevice_struct {
    FuzzDevice()
    {
        format = AL_FORMAT_STEREO_FLOAT32;
        frequency = 48000;
        Device_SetupChannelLayout(this);
    }
};

FuzzDevice g_device;

void Quiet(int32_t, const char*, ...) {}

void SetUpDevice()
{
    static const QZAL_LoggingFunctions quiet = {Quiet};
    QZAL_SetLoggingFunction(&quiet);
    AudioMixer_Set(new AudioMixer);
    QZOpenAL_MakeContextCurrent(QZOpenAL_CreateContext(&g_device));
}

// Every input starts from a library holding only the game's sounds.
void SetUpGame()
{
    Audio_VoicesStart(4);
    const QZAL_AudioRecord records[] = {
        {"wav", nullptr, 101, 1.0f, 1, 0, 1.0f},
        {"ogg", nullptr, 103, 1.0f, 1, 1, 1.0f},
        {"compressed", nullptr, 102, 1.0f, 1, 2, 1.0f},
    };
    int32_t id;
    for (const QZAL_AudioRecord& r : records) QZAL_AudioRegister(&r, &id);
    QZAL_GroupCreate("audiogroup_default", "audiogroup_default.dat", &id);
    QZAL_GroupCreate("audiogroup1", "audiogroup1.dat", &id);
}

void TearDownGame()
{
    Audio_VoicesShutdown();
    AudioGroupManager::DestroyAll();
    while (void* released = AudioGroupManager::PopReleasedImage()) Mem_Free(released);
    Audio_FreeAssets();
    qzalGetError();
}

int32_t State()
{
    int32_t state = 0;
    QZAL_GroupGetState(1, &state);
    return state;
}

void Mix()
{
    static float block[512 * 2];
    Mixer_MixSources(&g_device, block, 512);
    Mixer_AdvanceSources(&g_device, 512);
}

void PlayEach()
{
    for (int32_t sound = 0; sound < 3; ++sound) {
        SoundPlayParams params;
        params.sound = sound;
        int32_t instance;
        QZAL_AudioPlay(&params, &instance);
    }
    Mix();
}

void Unload()
{
    QZAL_GroupUnload(1);
    for (int i = 0; i < 1000 && State() != AudioGroupUnloaded; ++i) {
        Mix();
        PlaybackEndTracker::Collect();
        Audio_SweepVoices();
        AudioGroupManager::Tick();
    }
    if (State() != AudioGroupUnloaded) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (SetUpDevice(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;
    SetUpGame();
    auto* image = static_cast<uint8_t*>(Mem_AllocOrReport(static_cast<int32_t>(size)));
    if (size) memcpy(image, data, size);
    Audio_GroupAddPendingFile(1, "audiogroup1.dat", image, static_cast<int32_t>(size));
    Audio_GroupFinishPendingLoads();
    while (State() == AudioGroupLoading) {
        AudioGroupManager::Tick();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    AudioGroupManager::PopLoaded();
    if (State() == AudioGroupLoaded) {
        PlayEach();
        Unload();
    }
    TearDownGame();
    return 0;
}
