// The mix thread against the main thread: sources played, re-gained,
// moved, stopped and deleted while the null device mixes.
#include "support/AudioTestDevice.h"

#include "audio/lib/Devices.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(AudioThreads, MixingWhileSourcesChange)
{
    AudioTestRig rig;
    os::Clock_Hooks().nanos = nullptr;  // the device thread runs in real time
    std::vector<int16_t> pcm(4800);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 100) * 300);
    const int32_t buffer = rig.Buffer(AL_FORMAT_MONO16, pcm.data(), 9600, 44100);
    auto* device = new ALCdevice_null;
    Device_SetupChannelLayout(device);
    device->StartPlayback();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        int32_t ids[4];
        qzalGenSources(4, ids);
        for (int32_t id : ids) {
            qzalSourcei(id, AL_BUFFER, static_cast<uint32_t>(buffer));
            qzalSourcei(id, AL_LOOPING, round & 1);
            qzalSourcePlay(id);
        }
        for (int step = 0; step < 20; ++step) {
            qzalSourcef(ids[step % 4], AL_GAIN, 0.1f * (step % 10));
            qzalSource3f(ids[(step + 1) % 4], AL_POSITION, step * 0.5f, 0, -1);
            qzalSourcef(ids[(step + 2) % 4], AL_PITCH, 0.5f + 0.1f * step);
            AudioMixer_Get()->GetMainBus()->SetGain(step & 1 ? 0.5 : 1.0);
        }
        qzalSourceFadeOut(ids[0], nullptr);
        qzalSourceStop(ids[1]);
        qzalSourcePause(ids[2]);
        qzalSourceStopv(4, ids);
        qzalDeleteSources(4, ids);
    }
    Device_CloseOutput(device);
    SUCCEED();
}

}  // namespace
