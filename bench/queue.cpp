// A play queue fed as the video player feeds it: 20 ms blocks of s16
// stereo 48 kHz sound through Audio_QueueBuffer from a ring of 16 script
// buffers, one game frame (1/60 s of wall time) at a time, on the null
// output device that mixes in real time. Prints the time per
// Audio_QueueBuffer and per queue-event step (the library's step that takes
// back played buffers, then the engine's event step), the underruns (the
// queue ran dry while fed; goal 0) and the allocations per block.
// Arguments: seconds to run (default 60).
#include "audio/Audio.h"
#include "audio/AudioQueue.h"
#include "audio/SoundPlay.h"
#include "audio/lib/RuntimeSounds.h"
#include "ds/BufferTable.h"

#include "CountAllocations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlockBytes = kRate / 50 * 4;  // 20 ms of s16 stereo
constexpr int kRing = 16;
constexpr int kAhead = kRing - 1;  // queued at most: the ring is not written under the mixer

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // the null device
    Audio_Init();
    const int32_t queue = Audio_QueueCreate(eBuffer_S16, kRate, 1, false);
    int32_t ring[kRing];
    for (int32_t& id : ring) {
        id = Buffer_Create(kBlockBytes, BUFFER_FIXED, 2);
        IBuffer* b = Buffer_Get(id);
        for (int32_t i = 0; i < kBlockBytes / 2; ++i) reinterpret_cast<int16_t*>(b->m_data)[i] = static_cast<int16_t>(i * 37);
        b->m_usedSize = kBlockBytes;
    }
    int32_t sound = -1, next = 0, underruns = 0;
    int64_t blocks = 0;
    double queueMicros = 0, stepMicros = 0;
    int64_t steps = 0, counted = 0;
    const auto frame = std::chrono::microseconds(16667);
    const int frames = static_cast<int>(seconds * 60);
    auto due = Clock::now();
    for (int f = 0; f < frames; ++f) {
        const auto t0 = Clock::now();
        const int64_t before = g_allocations.load();
        Audio_TickQueues();
        Audio_GenerateQueueEvents();
        counted += g_allocations.load() - before;
        stepMicros += Micros(Clock::now() - t0);
        ++steps;
        for (int32_t queued = Audio_QueueGetNumBuffers(queue); queued < kAhead; ++queued) {
            const auto q0 = Clock::now();
            const int64_t allocated = g_allocations.load();
            Audio_QueueBuffer(queue, ring[next], 0, kBlockBytes);
            counted += g_allocations.load() - allocated;
            queueMicros += Micros(Clock::now() - q0);
            next = (next + 1) % kRing;
            ++blocks;
        }
        if (!Audio_SoundIsPlaying(sound)) {
            underruns += sound != -1;
            SoundPlayParams params;
            params.sound = queue;
            params.priority = 100;
            sound = Audio_SoundPlay(params);
        }
        Audio_Tick();
        due += frame;
        std::this_thread::sleep_until(due);
    }
    printf("queue: %lld blocks of 20 ms over %.0f s\n", static_cast<long long>(blocks), seconds);
    printf("  Audio_QueueBuffer:  %.2f us per call\n", queueMicros / static_cast<double>(std::max<int64_t>(blocks, 1)));
    printf("  queue-event step:   %.2f us per frame\n", stepMicros / static_cast<double>(std::max<int64_t>(steps, 1)));
    printf("  underruns:          %d\n", underruns);
    printf("  allocations:        %.2f per block\n",
           static_cast<double>(counted) / static_cast<double>(std::max<int64_t>(blocks, 1)));
    Audio_QueueFree(queue);
    Audio_Quit();
    return 0;
}
