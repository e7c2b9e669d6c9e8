// The mix thread against the main thread: sources played, re-gained,
// moved, stopped and deleted while the null device mixes.
#include "support/AudioTestDevice.h"

#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/Devices.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/RuntimeSounds.h"
#include "audio/lib/SyncGroup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace audio_threads_test {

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
    // A count of rounds, not a time: a loaded machine runs all of them too.
    for (int round = 0; round < 100; ++round) {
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

// Queues fed and freed and sync groups started and stopped while the
// device thread mixes; each start's two tracks sit on the same frame from
// their first block on.
TEST(AudioThreads, QueuesAndSyncGroupsWhileTheDeviceMixes)
{
    AudioTestRig rig;
    os::Clock_Hooks().nanos = nullptr;
    AudioEngine_Create(false);
    Audio_VoicesStart(8);
    std::vector<int16_t> pcm(48000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 100) * 300);
    QZAL_AudioRecord record{"track", nullptr, 0, 1.0f, 0, 0, 1.0f};
    int32_t sound = -1;
    QZAL_AudioRegister(&record, &sound);
    Audio_ResolveAsset(sound)->alBuffer = rig.Buffer(AL_FORMAT_MONO16, pcm.data(), 96000, 48000);
    int32_t group = -1, track = -1;
    QZAL_SyncGroupCreate(false, &group);
    QZAL_SyncGroupAddSound(group, sound, &track);
    QZAL_SyncGroupAddSound(group, sound, &track);
    auto* device = new ALCdevice_null;
    Device_SetupChannelLayout(device);
    device->StartPlayback();
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    for (int start = 0; start < 200; ++start) {
        int32_t queue = -1, instance = -1;
        QZAL_QueueCreate(2, 48000, 0, true, &queue);
        for (int k = 0; k < 3; ++k) QZAL_QueueBuffer(queue, bytes, k, 960 * k, 960, &instance);
        SoundPlayParams params;
        params.sound = queue;
        QZAL_AudioPlay(&params, &instance);
        QZAL_SyncGroupPlay(group);
        std::vector<ALsource*> tracks;
        for (AudioNoise* voice : Audio_Voices())
            if (voice->active && voice->assetId == sound) tracks.push_back(rig.Find(voice->Source()));
        ASSERT_EQ(2u, tracks.size());
        for (bool started = false; !started;) {
            ContextLock hold;
            started = tracks[0]->state == AL_PLAYING;
            ASSERT_EQ(tracks[0]->state, tracks[1]->state) << start;
            ASSERT_EQ(tracks[0]->sampleOffset, tracks[1]->sampleOffset) << start;
        }
        Audio_TickQueues();
        QZAL_QueueFree(queue);
        if (start & 1) QZAL_SyncGroupStop(group);
        QZAL_SyncGroupPlay(group);  // a fading group is forced to stop first
        SyncGroup_ForceStopAll();
        Audio_ClearQueueEvents();
        Audio_SweepVoices();
    }
    Device_CloseOutput(device);
    SyncGroup_DestroyAll();
    Audio_VoicesShutdown();
    AudioEngine_Destroy();
    Audio_FreeAssets();
}

// The game thread grows the pool (new queues make AL buffers under the
// context lock) and resizes it while the mix thread, holding the context
// lock, hands queues back as their sources stop. A pool that made queues
// under its own lock deadlocked here with the mixer.
TEST(AudioThreads, ThePoolGrowsAndShrinksWhileTheMixerHandsQueuesBack)
{
    AudioTestRig rig;
    BufferQueuePool pool;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<BufferQueue*> stopping;
    bool done = false;
    std::thread mixer([&] {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return done || !stopping.empty(); });
            if (stopping.empty()) return;
            BufferQueue* queue = stopping.front();
            stopping.pop_front();
            changed.notify_all();
            hold.unlock();
            ContextLock context;
            queue->Release(QUEUE_SOURCE_RELEASED);
        }
    });
    for (int round = 0; round < 20; ++round) {
        std::vector<BufferQueue*> taken;
        for (int i = 0; i < 80; ++i) taken.push_back(pool.Acquire());  // beyond the 64 it starts with
        for (BufferQueue* queue : taken) {
            queue->Release(QUEUE_DECODER_RELEASED);
            std::lock_guard<std::mutex> hold(lock);
            stopping.push_back(queue);
            changed.notify_all();
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return stopping.empty(); });
        }
        while (pool.Available() < pool.Size()) std::this_thread::yield();  // the last release is under way
        pool.Resize(round & 1 ? 64 : 96);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        changed.notify_all();
    }
    mixer.join();
    EXPECT_EQ(pool.Size(), pool.Available());
}

}  // namespace

}  // namespace audio_threads_test
