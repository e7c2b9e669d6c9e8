// 64 streamed sources (16-bit stereo 44.1 kHz, looping over 60 s) for 10 s on the
// null device: the decode workers fill their buffer queues while the mix
// thread plays them in real time. Counts starvations (a playing source left
// waiting for data while its stream goes on, flags clear; goal 0) and the
// process CPU time. Two runs: streams that synthesise their samples (the
// streaming machinery's cost without a codec), then Ogg Vorbis memory
// streams over one tone made by the fixture program.
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Devices.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/StreamClasses.h"
#include "OggTone.h"
#include "../tests/support/RampStream.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int kStreams = 64;
constexpr int32_t kRate = 44100;
constexpr auto kRun = std::chrono::seconds(10);
const RampStream::Options kTone{.frames = 60 * kRate, .rate = kRate, .channels = 2, .loop = true};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sources waiting with their stream still going, seen now.
int Starved(QZOpenALContext* context, const int32_t* ids, bool* was)
{
    ContextLock hold(context);
    int episodes = 0;
    for (int i = 0; i < kStreams; ++i) {
        const ALsource* s = ALsource_Find(context, ids[i]);
        const bool starved = s->state == AL_WAITING && s->savedState == AL_PLAYING && s->bufferQueue &&
                             s->bufferQueue->GetFlags() == 0 && s->queued == 0 && s->processed == 0 &&
                             s->firstMixPending == false;
        if (starved && !was[i]) ++episodes;
        was[i] = starved;
    }
    return episodes;
}

using StreamMaker = std::function<std::unique_ptr<CompressedAudioStream>()>;

void Run(ALCdevice_null* device, QZOpenALContext* context, const char* label, const StreamMaker& make)
{
    BufferQueuePool pool;
    DecodeTaskManager manager;
    int32_t ids[kStreams];
    qzalGenSources(kStreams, ids);
    for (int i = 0; i < kStreams; ++i) {
        BufferQueue* queue = pool.Acquire();
        qzalSourcei(ids[i], AL_SOURCE_TYPE, AL_STREAMING);
        qzalSourcePointer(ids[i], AL_SOURCE_BUFFER_QUEUE, queue);
        qzalSourcef(ids[i], AL_GAIN, 1.0f / kStreams);
        auto task = std::make_unique<DecodeTask>(make(), queue, 400001 + i);
        task->Post({DECODE_LOOP_STATE, 1});
        manager.AddTask(std::move(task));
        qzalSourcePlay(ids[i]);
    }
    // Let every source get its first blocks before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    device->StartPlayback();
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    bool was[kStreams] = {};
    int starvations = 0;
    while (std::chrono::steady_clock::now() - start < kRun) {
        starvations += Starved(context, ids, was);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    device->StopPlayback();
    qzalSourceStopv(kStreams, ids);
    manager.StopWorkers();
    qzalDeleteSources(kStreams, ids);
    printf("%s: %d streams for %.1f s: starvations %d (goal 0)\n", label, kStreams, wall, starvations);
    printf("%s: cpu %.3f s = %.1f%% of one core\n", label, cpu, 100.0 * cpu / wall);
}

}  // namespace

int main()
{
    AudioMixer_Set(new AudioMixer);
    auto* device = new ALCdevice_null;
    QZOpenALContext* context = QZOpenAL_CreateContext(device);
    QZOpenAL_MakeContextCurrent(context);
    device->OpenPlayback("null");
    Device_SetupChannelLayout(device);
    device->ResetPlayback();
    Run(device, context, "synthetic", [] { return std::make_unique<RampStream>(kTone); });
    const std::string path = "/tmp/ravlin-bench-streams-" + std::to_string(getpid()) + ".ogg";
    if (Bench_MakeOggTone(path, kRate, 2, 60)) {
        const std::vector<uint8_t> ogg = Bench_ReadFile(path);
        unlink(path.c_str());
        Run(device, context, "vorbis memory", [&ogg] { return VorbisMemoryStream_Create(ogg.data(), ogg.size()); });
    } else {
        fprintf(stderr, "the fixture program did not make the tone\n");
    }
    device->ClosePlayback();
    QZOpenAL_MakeContextCurrent(nullptr);
    QZOpenAL_DestroyContext(context);
    delete device;
    delete AudioMixer_Get();
    AudioMixer_Set(nullptr);
    return 0;
}
