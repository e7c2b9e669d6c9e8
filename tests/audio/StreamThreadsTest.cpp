// Decoder workers, the mix thread and the game thread on the same streams:
// eight streamed sources started, seeked, looped and stopped while the
// null device mixes in real time.
#include "support/AudioTestDevice.h"
#include "support/RampStream.h"
#include "support/WaitFor.h"

#include "audio/lib/BufferQueue.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Devices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace stream_threads_test {

namespace {

constexpr int kStreams = 8;

struct Stream {
    int32_t source = 0;
    int32_t instance = 0;
};

void Start(BufferQueuePool& pool, DecodeTaskManager& manager, Stream* s, int32_t instance, int round)
{
    s->instance = instance;
    BufferQueue* queue = pool.Acquire();
    qzalSourcei(s->source, AL_SOURCE_TYPE, AL_STREAMING);
    qzalSourcePointer(s->source, AL_SOURCE_BUFFER_QUEUE, queue);
    RampStream::Options options;
    options.frames = 4000 + 3000 * (instance % 5);
    auto task = std::make_unique<DecodeTask>(std::make_unique<RampStream>(options), queue, instance);
    if (round & 1) task->Post({DECODE_LOOP_STATE, 1});
    manager.AddTask(std::move(task));
    qzalSourcePlay(s->source);
}

void Stop(DecodeTaskManager& manager, Stream* s)
{
    qzalSourceStop(s->source);
    manager.PostMessage(s->instance, {DECODE_STOP, 1});
}

TEST(StreamThreads, StartsSeeksAndStopsWhileDecodingAndMixing)
{
    AudioTestRig rig;
    os::Clock_Hooks().nanos = nullptr;  // the device thread runs in real time
    BufferQueuePool pool;
    DecodeTaskManager manager;
    Stream streams[kStreams];
    for (Stream& s : streams) qzalGenSources(1, &s.source);
    auto* device = new ALCdevice_null;
    Device_SetupChannelLayout(device);
    device->StartPlayback();

    int32_t next = 400001;
    // A count of rounds, not a time: a loaded machine runs all of them too;
    // the sleeps only give the threads a chance to meet.
    for (int round = 0; round < 15; ++round) {
        for (Stream& s : streams) Start(pool, manager, &s, next++, round);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < kStreams; i += 2) {
            qzalSourceFlush(streams[i].source);
            manager.PostMessage(streams[i].instance, {DECODE_SEEK, 0.01 * i});
            manager.PostMessage(streams[i].instance, {DECODE_LOOP_END, 0.05});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (Stream& s : streams) Stop(manager, &s);
        manager.CollectFinished();
    }
    // Every task lets go once it sees its stop; then every queue is home.
    WaitFor([&] {
        manager.CollectFinished();
        return pool.Available() >= pool.Size();
    }, std::chrono::milliseconds(5));
    Device_CloseOutput(device);
    manager.StopWorkers();
    EXPECT_EQ(pool.Size(), pool.Available());
    EXPECT_EQ(next, 400001 + 15 * kStreams);
}

}  // namespace

}  // namespace stream_threads_test
