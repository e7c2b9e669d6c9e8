// An output device for audio tests: any format and layout, no thread. Tests
// mix fixed blocks on a virtual clock and read what the device would play.
#pragma once

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/Library.h"
#include "audio/lib/Mixer.h"
#include "os/Clock.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

struct AudioTestDevice : ALCdevice_struct {
    explicit AudioTestDevice(int32_t outputFormat = AL_FORMAT_STEREO_FLOAT32, uint32_t rate = 48000)
    {
        format = outputFormat;
        frequency = rate;
        Device_SetupChannelLayout(this);
    }
};

// The clock the library reads, moved by hand.
inline std::atomic<int64_t>& AudioTestClock()
{
    static std::atomic<int64_t> now{1'000'000'000};
    return now;
}

// A library without a thread: a mixer and a current context on a test
// device, and the virtual clock. One at a time.
class AudioTestRig {
public:
    explicit AudioTestRig(int32_t format = AL_FORMAT_STEREO_FLOAT32, uint32_t rate = 48000) : device(format, rate)
    {
        os::Clock_Hooks().nanos = [] { return AudioTestClock().load(); };
        MixClock_Reset();
        AudioMixer_Set(new AudioMixer);
        context = QZOpenAL_CreateContext(&device);
        QZOpenAL_MakeContextCurrent(context);
        qzalGetError();
    }
    ~AudioTestRig()
    {
        QZOpenAL_DestroyContext(context);
        delete AudioMixer_Get();
        AudioMixer_Set(nullptr);
        os::Clock_Hooks().nanos = nullptr;
        MixClock_Reset();
    }

    void Advance(int64_t nanos) { AudioTestClock() += nanos; }
    // The tick's time stamp: what a play now records as its start.
    void Tick() { Audio_SetTickTime(AudioTestClock().load()); }

    int32_t Buffer(int32_t format, const void* data, int32_t size, int32_t rate)
    {
        int32_t id = 0;
        qzalGenBuffers(1, &id);
        qzalBufferData(id, format, data, size, rate);
        return id;
    }
    int32_t Source(int32_t buffer)
    {
        int32_t id = 0;
        qzalGenSources(1, &id);
        qzalSourcei(id, AL_BUFFER, static_cast<uint32_t>(buffer));
        return id;
    }
    ALsource* Find(int32_t id) { return ALsource_Find(context, id); }

    // One block as the device's bytes, then the sources move on.
    std::vector<uint8_t> MixBytes(uint32_t frames)
    {
        const size_t bytes = static_cast<size_t>(frames) * FormatChannels(device.format) *
                             FormatBytesPerSample(device.format);
        std::vector<uint8_t> out(bytes, 0xEE);
        Mixer_MixSources(&device, out.data(), frames);
        Mixer_AdvanceSources(&device, frames);
        return out;
    }
    // One block of a float device.
    std::vector<float> Mix(uint32_t frames = 1024)
    {
        const std::vector<uint8_t> bytes = MixBytes(frames);
        std::vector<float> out(bytes.size() / sizeof(float));
        memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }
    int32_t State(int32_t id)
    {
        int32_t state = 0;
        qzalGetSourcei(id, AL_SOURCE_STATE, &state);
        return state;
    }

    AudioTestDevice device;
    QZOpenALContext* context = nullptr;
};
