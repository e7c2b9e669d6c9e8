// Output devices: the null device's pace on a virtual clock, catching up
// after a device change, and the device queries.
#include "support/AudioTestDevice.h"

#include "audio/lib/Devices.h"

#include <gtest/gtest.h>

namespace device_test {

namespace {

// Checks that sources move on by the frames the elapsed time calls for, and by no more. Each
// timing test starts a source on a one-second buffer, sets the clock by hand and reads the
// source's sampleOffset. The change flags are shared by the whole process, so the test that uses
// them resets them before and after.
TEST(NullDevice, MixesWholeBlocksAtItsPaceAndCatchesUpAfterAStall)
{
    AudioTestRig rig;
    const std::vector<int16_t> ones(48000, 1000);
    const int32_t id = rig.Source(rig.Buffer(AL_FORMAT_MONO16, ones.data(), 96000, 48000));
    qzalSourcePlay(id);
    ALCdevice_null device;
    EXPECT_EQ(device.format, AL_FORMAT_STEREO16);
    Device_SetupChannelLayout(&device);
    EXPECT_EQ(device.channelCount, 2);
    const int64_t start = 5'000'000'000;
    device.BeginClock(start);
    EXPECT_EQ(device.MixDue(start + 33'000'000), 0);
    // A block is 1600 frames, 33.33 ms at 48 kHz, so 33.0 ms was still too early.
    EXPECT_EQ(device.MixDue(start + 33'334'000), 1);
    EXPECT_EQ(rig.Find(id)->sampleOffset, 1600u);
    // 133.334 ms from the start hold four blocks; one is already mixed, so three are due.
    EXPECT_EQ(device.MixDue(start + 33'334'000 + 100'000'000), 3);
    EXPECT_EQ(rig.Find(id)->sampleOffset, 6400u);
}

TEST(Devices, OnlyDevicesMadeAfterAChangeCatchUp)
{
    QZAL_ResetDeviceFlags();
    EXPECT_EQ(AudioTestDevice().catchingUp, 0);
    EXPECT_EQ(QZAL_NotifyDeviceChanged(), 1);
    EXPECT_EQ(AudioTestDevice().catchingUp, 1);
    // Making a device does not use the change up, so a second one catches up too.
    EXPECT_EQ(AudioTestDevice().catchingUp, 1);
    EXPECT_EQ(QZAL_TakeDeviceCurrent(), 0) << "the tick sees the change once";
    EXPECT_EQ(QZAL_TakeDeviceCurrent(), 1);
    QZAL_ResetDeviceFlags();
}

TEST(Devices, CatchingUpSkipsTheTimeWithoutADevice)
{
    AudioTestRig rig;
    const std::vector<int16_t> ones(48000, 1000);
    const int32_t id = rig.Source(rig.Buffer(AL_FORMAT_MONO16, ones.data(), 96000, 48000));
    qzalSourcePlay(id);
    rig.Mix();  // playing, 1024 frames in
    rig.Advance(100'000'000);  // 4800 frames pass while no device plays
    rig.device.catchingUp = 1;
    rig.device.CatchUp(1024);
    // The 1024 frames passed to CatchUp come off the gap: 1024 + 3776 = 4800.
    EXPECT_EQ(rig.Find(id)->sampleOffset, 1024u + 4800u - 1024u);
    EXPECT_EQ(rig.device.catchingUp, 0);
}

TEST(Devices, Queries)
{
    AudioTestDevice d;
    EXPECT_STREQ(qzalcGetString(&d, ALC_DEVICE_SPECIFIER), "QZOpenAL Device");
    EXPECT_EQ(qzalcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    int32_t v = -5;
    qzalcGetIntegerv(&d, ALC_CAPTURE_SAMPLES, 0, &v);
    // With room for 0 values nothing is written.
    EXPECT_EQ(v, -5);
    qzalcGetIntegerv(&d, ALC_CAPTURE_SAMPLES, 1, &v);
    EXPECT_EQ(v, 0);
}

}  // namespace

}  // namespace device_test
