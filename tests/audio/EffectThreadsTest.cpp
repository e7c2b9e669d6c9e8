// The mix thread against the main thread for bus effects: parameters set,
// slots swapped, EQ bands changed, emitters routed and buses made and
// destroyed while a thread mixes a playing source through them.
#include "support/AudioTestDevice.h"

#include "audio/lib/AudioBusApi.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/Mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace effect_threads_test {

namespace {

// Under the thread checker every mixed block costs tens of times more; a
// fifth of the rounds still overlaps every change with mixing many times.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 12;
#else
constexpr int kRounds = 60;
#endif

TEST(EffectThreads, MixingWhileBusesAndEffectsChange)
{
    AudioTestRig rig;
    std::vector<int16_t> pcm(4800);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 100) * 300 - 15000);
    const int32_t source = rig.Source(rig.Buffer(AL_FORMAT_MONO16, pcm.data(), 9600, 48000));
    qzalSourcei(source, AL_LOOPING, 1);
    qzalSourcePlay(source);
    int32_t emitter = -1;
    ASSERT_EQ(QZAL_EmitterCreate(&emitter), 0);
    // The mix thread mixes block after block; each round waits for at least
    // two of them, so every round overlaps mixing.
    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread mixer([&] {
        std::vector<float> out(2 * 256);
        while (!done) {
            Mixer_MixSources(&rig.device, out.data(), 256);
            Mixer_AdvanceSources(&rig.device, 256);
            ++blocks;
        }
    });
    std::vector<double> values(8, 0.5);
    // A count of rounds, not a time: a loaded machine runs all of them too.
    for (int round = 0; round < kRounds; ++round) {
        int32_t bus = -1, eq = -1;
        ASSERT_EQ(QZAL_BusCreate(&bus), 0);
        QZAL_EmitterSetBus(emitter, bus);
        ASSERT_EQ(QZAL_EffectCreate(AudioEffect_EQ, values.data(), &eq), 0);
        std::vector<int32_t> effects;
        for (int32_t type = 0; type < 12; ++type) {
            int32_t handle = -1;
            ASSERT_EQ(QZAL_EffectCreate(type, values.data(), &handle), 0);
            effects.push_back(handle);
            QZAL_BusSetEffect(round & 1 ? 0 : bus, type % 8, handle);
            if (type == AudioEffect_LPF2 || type == AudioEffect_PeakEQ) QZAL_EffectSetSubEffect(eq, type % 8, handle);
        }
        QZAL_BusSetEffect(0, 7, eq);
        for (int step = 0; step < 40; ++step) {
            if (step % 10 == 0)
                for (const int64_t seen = blocks; blocks < seen + 1;) std::this_thread::yield();
            for (int32_t handle : effects) QZAL_EffectSetParameter(handle, 1 + step % 6, 0.1 * step);
            QZAL_EffectSetParameter(effects[step % 12], 0, step & 1);
            QZAL_BusSetParameter(bus, 1, 0.25 * (step % 5));
            QZAL_BusSetParameter(0, 0, step % 7 == 0);
            QZAL_BusSetEffect(bus, step % 8, effects[(step * 5) % 12]);
        }
        for (int32_t handle : effects) QZAL_EffectRelease(handle);
        QZAL_EffectRelease(eq);
        QZAL_BusClearEffect(0, 7);
        if (round % 3 == 0) QZAL_BusClearEmitters(bus);
        QZAL_BusDestroy(bus);
        for (const int64_t seen = blocks; blocks < seen + 2;) std::this_thread::yield();
    }
    done = true;
    mixer.join();
    AudioEmitter_DeleteAll();
    SUCCEED();
}

}  // namespace

}  // namespace effect_threads_test
