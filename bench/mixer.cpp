// The mixer with 256 voices (mono s16 44.1 kHz at pitch 1 and 1.3, stereo
// s16 48 kHz; all panned, gains changing every block) into 1024-frame
// 48 kHz stereo float blocks, beside a plain loop of the same arithmetic
// (14-bit fixed-point resampling, linear interpolation, per-channel gain
// ramps, sum) as the floor. Prints voice-frames per second for both, the
// ratio of times, and the library allocations per block. A positional case
// then plays 256 voices on 64 emitters that move every tick (inverse
// clamped distance, Doppler from their velocities) through the library's
// own tick, and prints its rate beside the floor and the time per tick.
// Debug mode's copy of every block is timed against the same mix without
// it; recording is timed per sample from the capture callback to the
// frame's buffer.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioDebug.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioInput.h"
#include "audio/lib/CaptureDevice.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Mixer.h"
#include "audio/lib/Library.h"
#include "audio/lib/QZAL.h"
#include "ds/BufferTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times the audio mixer against a hand-written loop, then times voices on moving emitters and the
// capture path. RunLibrary and RunPlain take the same voice list, and both flip each voice's gain
// every block, so their times can be divided. Both the library and RunPositional are driven by
// hand on a Device that nothing else pulls from: mix a block, then advance the sources. main
// installs the counting allocator before the library is first used, repeats each measurement five
// times and prints figures from the shortest times.
constexpr int kVoices = 256;
constexpr uint32_t kFrames = 1024;
constexpr int kBlocks = 300;

std::atomic<int64_t> g_allocations{0};

// Every allocation the library makes through its allocator table is counted here and comes back
// zeroed; free, the table's third entry, matches the calloc.
void* CountedAlloc(uint64_t n)
{
    ++g_allocations;
    return calloc(1, n);
}
void* CountedAllocAligned(int32_t, uint64_t n) { return CountedAlloc(n); }

struct Device : ALCdevice_struct {
    Device()
    {
        format = AL_FORMAT_STEREO_FLOAT32;
        Device_SetupChannelLayout(this);
    }
};

// data is borrowed: the sample vectors in main must outlive every voice that points at them.
struct Voice {
    int channels;
    int rate;
    float pitch;
    const std::vector<int16_t>* data;
};

// A fixed seed gives the same samples on every run. Dividing by 4 keeps them within -8192 to 8191,
// a quarter of the 16-bit range.
std::vector<int16_t> Noise(size_t samples)
{
    std::vector<int16_t> v(samples);
    uint32_t x = 12345;
    for (int16_t& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<int16_t>(x >> 16) / 4;
    }
    return v;
}

std::vector<Voice> Voices(const std::vector<int16_t>& mono, const std::vector<int16_t>& stereo)
{
    std::vector<Voice> voices;
    for (int i = 0; i < kVoices; ++i) {
        const int kind = i % 3;
        // Three kinds in rotation: of 256 voices, 86 are mono at pitch 1, 85 are mono at pitch 1.3
        // and 85 are stereo.
        voices.push_back(kind == 2 ? Voice{2, 48000, 1.0f, &stereo} : Voice{1, 44100, kind ? 1.3f : 1.0f, &mono});
    }
    return voices;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The library: returns seconds for kBlocks blocks; allocations counted.
// With debug on, every block is also copied for development tools.
double RunLibrary(const std::vector<Voice>& voices, int64_t* allocationsPerBlock, bool debug = false)
{
    Device device;
    if (debug) {
        AudioEngine_Create(false);
        QZAL_EngineSetDebugMode(true);
    }
    // This function owns the mixer: it is deleted after the context is destroyed, and the global
    // pointer is then cleared for the next run.
    AudioMixer_Set(new AudioMixer);
    QZOpenALContext* context = QZOpenAL_CreateContext(&device);
    QZOpenAL_MakeContextCurrent(context);
    std::vector<int32_t> ids(voices.size());
    qzalGenSources(static_cast<int32_t>(ids.size()), ids.data());
    for (size_t i = 0; i < voices.size(); ++i) {
        const Voice& v = voices[i];
        int32_t buffer = 0;
        qzalGenBuffers(1, &buffer);
        qzalBufferData(buffer, v.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, v.data->data(),
                       static_cast<int32_t>(v.data->size() * 2), v.rate);
        qzalSourcei(ids[i], AL_BUFFER, static_cast<uint32_t>(buffer));
        qzalSourcei(ids[i], AL_LOOPING, 1);
        qzalSourcef(ids[i], AL_PITCH, v.pitch);
        // Spreads the sources round a circle of radius 5, which gives them different pans.
        qzalSource3f(ids[i], AL_POSITION, std::sin(i * 0.7f) * 5, 0, std::cos(i * 0.7f) * 5);
        qzalSourcePlay(ids[i]);
    }
    std::vector<float> block(kFrames * 2);
    Mixer_MixSources(&device, block.data(), kFrames);  // starts them, sizes the buffers
    Mixer_AdvanceSources(&device, kFrames);
    // Read after the first block, so allocations made in set-up are left out. The average is an
    // integer division: fewer than 300 allocations over the 300 blocks show as 0.
    const int64_t before = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) {
        // The gain alternates between 0.5 and 1.0, with neighbouring voices in opposite phase, so
        // each block has a new gain to reach for every voice. These calls are inside the timed
        // part.
        for (size_t i = 0; i < ids.size(); ++i) qzalSourcef(ids[i], AL_GAIN, 0.5f + 0.5f * ((b + i) % 2));
        Mixer_MixSources(&device, block.data(), kFrames);
        Mixer_AdvanceSources(&device, kFrames);
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    *allocationsPerBlock = (g_allocations.load() - before) / kBlocks;
    QZOpenAL_DestroyContext(context);
    delete AudioMixer_Get();
    AudioMixer_Set(nullptr);
    if (debug) AudioEngine_Destroy();
    return seconds;
}

// Recording: SDL's callback (512 samples) into the ring, then, once per
// 60 Hz frame, the waiting bytes into a new buffer as the frame's step
// makes them for event 73. Returns nanoseconds per sample.
double RunCapture()
{
    // Static so that the open function, a lambda without captures, can store the device it creates
    // where the loop can reach it.
    static ALCdevice_capture* device = nullptr;
    Capture_Backend() = {[](std::vector<std::string>* names, std::string*) {
                             *names = {"bench"};
                             return true;
                         },
                         [](const char*) -> ALCdevice_struct* { return device = new ALCdevice_capture; }};
    int32_t handle = -1;
    QZAL_InputStart(0, &handle);
    constexpr int kSamplesPerCallback = 512, kCallbacks = 20000;
    std::vector<int16_t> chunk(kSamplesPerCallback, 1000);
    double pending = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kCallbacks; ++c) {
        device->Deliver(chunk.data(), chunk.size() * 2);
        pending += kSamplesPerCallback;
        if (pending < 16000.0 / 60) continue;
        pending -= 16000.0 / 60;
        // The size is asked for first so that the buffer matches the waiting bytes. Creating,
        // filling and freeing the buffer are all part of the measured time.
        int32_t size = 0;
        QZAL_InputGetDataSize(handle, &size);
        const int32_t id = Buffer_Create(size, 3, 0);
        QZAL_InputGetData(handle, Buffer_Get(id)->m_raw, size);
        Buffer_FreeSlot(id);
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    AudioInput_StopAll();
    // Undoes the bench backend set above, so later code sees SDL capture again.
    Capture_UseSdl();
    // The divisor is 512 * 20,000 = 10,240,000 samples, so a run of 0.01024 s is 1 ns per sample.
    return seconds * 1e9 / (static_cast<double>(kSamplesPerCallback) * kCallbacks);
}

// The floor: one pass per voice straight into the output.
struct PlainVoice {
    // Borrowed samples, interleaved when there are two channels; length counts frames, not
    // samples.
    const int16_t* data;
    uint32_t length;
    int channels;
    // Source frames per output frame with 14 fractional bits: 16384 means exactly one.
    uint32_t step;
    uint32_t frame = 0, fraction = 0;
    float gain[2] = {0.5f, 0.5f};
};

// Adds every voice into one cleared stereo block. Position and gain are copied to locals for the
// inner loop and written back at the end, so the next block goes on where this one stopped.
void PlainMix(std::vector<PlainVoice>& voices, float* out, int block)
{
    std::fill(out, out + kFrames * 2, 0.0f);
    for (size_t i = 0; i < voices.size(); ++i) {
        PlainVoice& v = voices[i];
        const float target = 0.5f + 0.5f * ((block + i) % 2);
        float g[2] = {v.gain[0], v.gain[1]};
        // A per-frame step that reaches the target by the end of the block. The 0.7 stands in for
        // a pan gain, so targets are 0.35 and 0.7; from 0.5 up to 0.7 the step is 0.2 / 1024.
        const float d[2] = {(target * 0.7f - g[0]) / kFrames, (target * 0.7f - g[1]) / kFrames};
        uint32_t frame = v.frame, fraction = v.fraction;
        for (uint32_t t = 0; t < kFrames; ++t) {
            // The last frame interpolates towards frame 0, which makes the sound loop.
            const uint32_t next = frame + 1 < v.length ? frame + 1 : 0;
            const float f = static_cast<float>(fraction) * (1.0f / 16384);
            for (int c = 0; c < 2; ++c) {
                // A mono voice feeds the same sample to both outputs.
                const int sc = v.channels == 2 ? c : 0;
                const float s0 = v.data[frame * v.channels + sc] * (1.0f / 32768);
                const float s1 = v.data[next * v.channels + sc] * (1.0f / 32768);
                out[t * 2 + c] += (s0 * (1 - f) + s1 * f) * g[c];
                g[c] += d[c];
            }
            // The low 14 bits stay as the fraction and the rest moves the frame. With step 19568
            // from fraction 0, the frame moves by 1 and 3184 is left over.
            const uint32_t acc = fraction + v.step;
            fraction = acc & 0x3FFF;
            frame += acc >> 14;
            // One subtraction is enough, as these voices move at most 2 frames at a time, far less
            // than their length.
            if (frame >= v.length) frame -= v.length;
        }
        v.frame = frame;
        v.fraction = fraction;
        v.gain[0] = g[0];
        v.gain[1] = g[1];
    }
}

double RunPlain(const std::vector<Voice>& voices)
{
    std::vector<PlainVoice> plain;
    for (const Voice& v : voices) {
        // Truncated to a whole number: 44.1 kHz gives 15052 at pitch 1 and 19568 at pitch 1.3, and
        // 48 kHz gives 16384.
        const auto step = static_cast<uint32_t>(v.pitch * static_cast<float>(v.rate) / 48000.0f * 16384.0f);
        plain.push_back({v.data->data(), static_cast<uint32_t>(v.data->size() / v.channels), v.channels, step});
    }
    std::vector<float> block(kFrames * 2);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) PlainMix(plain, block.data(), b);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    if (block[0] == 12345.0f) puts("");  // keeps the work
    return seconds;
}

constexpr int kEmitters = 64;

// mix and tick are seconds summed over all blocks of a run; playing is the number of active voices
// before the first block.
struct PositionalTimes {
    double mix = 0, tick = 0;
    int playing = 0;
};

// A library asset over a mono s16 buffer of the samples.
int32_t RegisterSound(const std::vector<int16_t>& samples, int rate)
{
    // The last field is the length in seconds: 441,000 samples at 44,100 Hz make 10.
    QZAL_AudioRecord record{"noise", nullptr, 0, 1.0f, 0, 0, static_cast<float>(samples.size()) / rate};
    int32_t id = -1;
    QZAL_AudioRegister(&record, &id);
    int32_t buffer = 0;
    qzalGenBuffers(1, &buffer);
    qzalBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<int32_t>(samples.size() * 2), rate);
    Audio_ResolveAsset(id)->alBuffer = buffer;
    return id;
}

// Moves each emitter round its own circle, with radii from 50 to 365, by 0.01 radians a block. The
// velocity lies along the tangent, in the direction of travel, with speed 0.6 * r. Emitters are
// addressed as 0 to 63, so they must have been created with those indices.
void MoveEmitters(int block)
{
    for (int e = 0; e < kEmitters; ++e) {
        const double a = e * 0.1 + block * 0.01, r = 50 + 5 * e;
        QZAL_EmitterSetPosition(e, r * std::sin(a), 0, r * std::cos(a));
        QZAL_EmitterSetVelocity(e, r * 0.6 * std::cos(a), 0, -r * 0.6 * std::sin(a));
    }
}

// The whole library on a device without a thread: the mixer's blocks and
// the ticks between them are timed apart.
PositionalTimes RunPositional(const std::vector<int16_t>& mono)
{
    QZAL_Init();
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    // The output opened by QZAL_Init is closed and replaced with the bench device, so only the
    // loop below asks for blocks.
    Device_CloseOutput(context->device);
    auto* device = new Device;
    QZOpenAL_SetContextDevice(context, device);
    QZAL_EngineSetNumVoices(kVoices);
    QZAL_EngineSetFalloffModel(2);
    const int32_t sound = RegisterSound(mono, 44100);
    for (int e = 0; e < kEmitters; ++e) {
        int32_t index = -1;
        QZAL_EmitterCreate(&index);
    }
    MoveEmitters(0);
    for (int i = 0; i < kVoices; ++i) {
        SoundPlayParams params;
        params.target = 2;
        params.sound = sound;
        params.emitter = i % kEmitters;
        params.loop = true;
        // Each emitter carries four voices, and they share a pitch because 64 is a multiple of 4:
        // voices 5, 69, 133 and 197 are all on emitter 5 at pitch 1.1.
        params.pitch = 1.0 + 0.1 * (i % 4);
        int32_t instance = -1;
        QZAL_AudioPlay(&params, &instance);
    }
    std::vector<float> block(kFrames * 2);
    PositionalTimes times;
    for (const AudioNoise* voice : Audio_Voices()) times.playing += voice->active;
    for (int b = 0; b < kBlocks; ++b) {
        // Moving the emitters happens before t0, so neither figure includes it.
        MoveEmitters(b);
        const auto t0 = std::chrono::steady_clock::now();
        QZAL_Tick();
        const auto t1 = std::chrono::steady_clock::now();
        Mixer_MixSources(device, block.data(), kFrames);
        Mixer_AdvanceSources(device, kFrames);
        const auto t2 = std::chrono::steady_clock::now();
        times.tick += Seconds(t1 - t0);
        times.mix += Seconds(t2 - t1);
    }
    QZAL_Quit();
    return times;
}

}  // namespace

int main()
{
    const QZAL_AllocatorFunctions counted = {CountedAlloc, CountedAllocAligned, free};
    // Must come before the first library call, so that blocks are allocated and freed by the same
    // pair of functions.
    QZAL_SetAllocatorFunctions(&counted);
    // Ten seconds of each: 441,000 mono samples at 44.1 kHz, and 960,000 stereo samples, or
    // 480,000 frames, at 48 kHz. The 300 blocks last 6.4 seconds.
    const std::vector<int16_t> mono = Noise(441000), stereo = Noise(960000);
    const std::vector<Voice> voices = Voices(mono, stereo);
    // Starts above any real time so that the first run replaces it. The minimum is kept because
    // other load on the machine can only add time.
    double library = 1e9, plain = 1e9, debug = 1e9;
    int64_t allocations = 0, debugAllocations = 0;
    for (int run = 0; run < 5; ++run) {
        library = std::min(library, RunLibrary(voices, &allocations));
        plain = std::min(plain, RunPlain(voices));
        debug = std::min(debug, RunLibrary(voices, &debugAllocations, true));
    }
    // 256 * 1024 * 300 = 78,643,200 voice-frames, so a run of 0.5 s prints as 157.3 M per second.
    const double voiceFrames = static_cast<double>(kVoices) * kFrames * kBlocks;
    printf("mixer  %.1f M voice-frames/s\n", voiceFrames / library / 1e6);
    printf("plain  %.1f M voice-frames/s\n", voiceFrames / plain / 1e6);
    printf("time ratio mixer/plain %.2f (goal <= 1.5)\n", library / plain);
    printf("library allocations per block %lld\n", static_cast<long long>(allocations));
    printf("debug mode %.2f%% over debug off per 1024-frame block with 256 voices (goal <= 3%%), "
           "%lld allocations per block\n",
           (debug / library - 1) * 100, static_cast<long long>(debugAllocations));
    double capture = 1e9;
    for (int run = 0; run < 5; ++run) capture = std::min(capture, RunCapture());
    printf("recording %.2f ns per captured sample from callback to event buffer\n", capture);
    PositionalTimes positional{1e9, 1e9};
    for (int run = 0; run < 5; ++run) {
        const PositionalTimes t = RunPositional(mono);
        // The two minimums are kept separately and may come from different runs.
        positional.mix = std::min(positional.mix, t.mix);
        positional.tick = std::min(positional.tick, t.tick);
        positional.playing = t.playing;
    }
    printf("positional %.1f M voice-frames/s (%d voices on 64 moving emitters)\n", voiceFrames / positional.mix / 1e6,
           positional.playing);
    // Divides by the time of the plain loop over the mixed mono and stereo voices, although all
    // positional voices are mono.
    printf("time ratio positional/plain %.2f\n", positional.mix / plain);
    // Total tick time over 300 ticks, in microseconds: 0.03 s in all is 100 us each.
    printf("QZAL_Tick %.1f us with 256 voices on emitters\n", positional.tick / kBlocks * 1e6);
    return 0;
}
