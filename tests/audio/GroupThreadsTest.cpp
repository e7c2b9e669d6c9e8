// The group loader thread against the mix thread and the main thread:
// group 1 is loaded and unloaded over and over while the null device mixes
// group-0 sounds that the main thread keeps playing and re-gaining.
#include "support/AudioTestDevice.h"

#include "audio-fixtures/AudioFixtures.h"
#include "builder/SoundWriters.h"

#include "audio/GroupBuiltins.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Devices.h"
#include "audio/lib/QZAL.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace group_threads_test {

namespace {

void Quiet(int32_t, const char*, ...) {}

// One library tick's worth of the steps these threads share.
void Tick()
{
    PlaybackEndTracker::Collect();
    Audio_SweepVoices();
    AudioGroupManager::Tick();
    GainRamp_UpdateAll();
    Audio_UpdateVoiceGains();
}

void Play(int32_t sound, float gain)
{
    SoundPlayParams params;
    params.sound = sound;
    params.gain = gain;
    params.loop = true;
    int32_t instance;
    QZAL_AudioPlay(&params, &instance);
}

int32_t State()
{
    int32_t state = -1;
    QZAL_GroupGetState(1, &state);
    return state;
}

TEST(GroupThreads, TheLoaderPreparesAGroupWhileGroupZeroPlays)
{
    AudioTestRig rig;
    os::Clock_Hooks().nanos = nullptr;  // the device thread runs in real time
    static const QZAL_LoggingFunctions quiet = {Quiet};
    QZAL_SetLoggingFunction(&quiet);
    Audio_VoicesStart(8);
    const QZAL_AudioRecord records[] = {
        {"zero", nullptr, 101, 1.0f, 0, 0, 1.0f},
        {"a", nullptr, 101, 1.0f, 1, 0, 1.0f},
        {"b", nullptr, 101, 1.0f, 1, 1, 1.0f},
    };
    int32_t id;
    for (const QZAL_AudioRecord& r : records) ASSERT_EQ(QZAL_OK, QZAL_AudioRegister(&r, &id));
    QZAL_GroupCreate("audiogroup_default", "audiogroup_default.dat", &id);
    QZAL_GroupCreate("audiogroup1", "audiogroup1.dat", &id);
    std::vector<int16_t> pcm(4800);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 100) * 300);
    Audio_ResolveAsset(0)->alBuffer = rig.Buffer(AL_FORMAT_MONO16, pcm.data(), 9600, 48000);
    fixtures::ToneSpec tone;
    tone.frames = 24000;
    const std::vector<uint8_t> wav = fixtures::WavImage(fixtures::Tone(tone), fixtures::WavSpec{});
    const std::vector<uint8_t> file = AudioGroupFile_Write({{false, wav}, {false, wav}});

    auto* device = new ALCdevice_null;
    Device_SetupChannelLayout(device);
    device->StartPlayback();
    // A count of rounds, not a time: a loaded machine runs all of them too.
    constexpr int kRounds = 6;
    int loads = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* image = static_cast<uint8_t*>(Mem_AllocOrReport(static_cast<int32_t>(file.size())));
        memcpy(image, file.data(), file.size());
        Audio_GroupAddPendingFile(1, "audiogroup1.dat", image, static_cast<int32_t>(file.size()));
        Audio_GroupFinishPendingLoads();
        for (int step = 0; State() == AudioGroupLoading; ++step) {
            Play(0, 0.1f * (step % 10));
            QZAL_GroupSetGain(0, step & 1 ? 0.5f : 1.0f, 5);
            Tick();
        }
        ASSERT_EQ(AudioGroupLoaded, State());
        loads += AudioGroupManager::PopLoaded() == 1;
        Play(1 + round % 2, 1.0f);
        Tick();
        QZAL_GroupUnload(1);
        while (State() == AudioGroupUnloading) {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (void* released = AudioGroupManager::PopReleasedImage()) Mem_Free(released);
    }
    Device_CloseOutput(device);
    EXPECT_EQ(kRounds, loads);
    Audio_VoicesShutdown();
    AudioGroupManager::DestroyAll();
    Audio_FreeAssets();
    QZAL_SetLoggingFunction(nullptr);
}

}  // namespace

}  // namespace group_threads_test
