// A tone played through the real start-up on SDL's disk driver, measured in
// the file the driver writes (by the numpy script beside the test support).
#include "support/CaptureFd.h"

#include "audio/Audio.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/Devices.h"
#include "audio-fixtures/AudioFixtures.h"
#include "support/DiskCapture.h"
#include "support/WaitFor.h"
#include "os/Events.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

namespace disk_driver_test {

namespace {

class DiskDriver : public testing::Test {
protected:
    std::string dir;
    std::vector<uint8_t> tone;

    void SetUp() override
    {
        char name[] = "/tmp/ravlin-disk-XXXXXX";
        dir = mkdtemp(name);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/first.raw").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string rm = "rm -rf " + dir;
        EXPECT_EQ(system(rm.c_str()), 0);
    }

    // A mono s16 1 kHz tone at 44.1 kHz of the given length on a new source.
    int32_t PlayTone(double seconds, bool looping)
    {
        fixtures::ToneSpec spec{fixtures::ToneShape::Sine, 1000, 0.5, 44100, 1, static_cast<int>(44100 * seconds)};
        tone = fixtures::Tone(spec);
        const int32_t buffer = CreateBufferFromPCM(tone.data(), static_cast<int32_t>(tone.size()), 1, 16, 44100);
        int32_t source = 0;
        qzalGenSources(1, &source);
        qzalSourcei(source, AL_BUFFER, static_cast<uint32_t>(buffer));
        qzalSourcei(source, AL_LOOPING, looping ? 1 : 0);
        qzalSourcePlay(source);
        return source;
    }
    // Frames at about 60 a second until `done`: what the driver rendered
    // decides, not the time it took.
    template <typename Done>
    static void RunFramesUntil(Done done)
    {
        WaitFor([&] {
            if (done()) return true;
            os::Event e;
            while (os::Events_Poll(&e)) {}
            Audio_Tick();
            return false;
        }, std::chrono::milliseconds(16));
        ASSERT_TRUE(done());
    }
    // Whether the driver wrote at least `seconds` of 48 kHz stereo float.
    static std::function<bool()> Rendered(const std::string& path, double seconds)
    {
        return [path, seconds] {
            struct stat st {};
            return stat(path.c_str(), &st) == 0 && st.st_size >= static_cast<off_t>(seconds * 48000) * 8;
        };
    }
};

void ExpectTone(const std::vector<ChannelMeasure>& channels)
{
    ASSERT_EQ(channels.size(), 2u);
    for (const ChannelMeasure& m : channels) {
        EXPECT_NEAR(m.hz, 1000, 1);
        // The source's RMS is 0.5 / sqrt(2); each channel carries 1/sqrt(2) of it.
        EXPECT_NEAR(m.db - 20 * std::log10(0.5 / std::sqrt(2.0)), -3.01, 0.05);
    }
}

TEST_F(DiskDriver, HalfASecondOfToneIsHeardAsPlayed)
{
    Audio_Init();
    ASSERT_EQ(Audio_State(), Initialised);
    Audio_Tick();
    const int32_t source = PlayTone(0.5, false);
    // The tone, then silence after it.
    RunFramesUntil([&] {
        int32_t state = 0;
        qzalGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED && Rendered(dir + "/first.raw", 0.7)();
    });
    Audio_Quit();
    const std::vector<ChannelMeasure> channels = MeasureCapture(dir + "/first.raw");
    ExpectTone(channels);
    for (const ChannelMeasure& m : channels) EXPECT_NEAR(m.last - m.first + 1, 24000, 48);
}

TEST_F(DiskDriver, ARemovedDeviceIsReopenedByTheNextTickAndTheToneGoesOn)
{
    Audio_Init();
    Audio_Tick();
    PlayTone(1.0, true);
    RunFramesUntil(Rendered(dir + "/first.raw", 0.3));
    auto* device = dynamic_cast<ALCdevice_sdl*>(QZOpenAL_GetContextDevice(QZOpenAL_GetCurrentContext()));
    ASSERT_NE(device, nullptr);
    setenv("SDL_DISKAUDIOFILE", (dir + "/second.raw").c_str(), 1);
    SDL_Event removed;
    SDL_zero(removed);
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = device->DeviceId();
    removed.adevice.iscapture = 0;
    ASSERT_EQ(SDL_PushEvent(&removed), 1);
    RunFramesUntil(Rendered(dir + "/second.raw", 0.5));
    // SDL hands the same id out again; the second file shows the reopen.
    Audio_Quit();
    ExpectTone(MeasureCapture(dir + "/second.raw"));
}

}  // namespace

}  // namespace disk_driver_test
