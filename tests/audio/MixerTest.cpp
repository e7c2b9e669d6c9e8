// The mixer on a test device: 48 kHz stereo float, 1024-frame blocks.
#include "support/AudioTestDevice.h"
#include "support/SignalChecks.h"

#include "audio-fixtures/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mixer_test {

namespace {

// Plays short synthetic buffers through a test rig and compares the mixed frames with values
// worked out by hand. Each test starts a source, sets its properties, mixes one or more blocks and
// reads the interleaved output, so frame i of the left channel is at 2 * i. The clock moves only
// where a test needs it to. Exact comparisons rely on the mixer's order of float operations, while
// the glide, resampling and decibel checks allow a tolerance. In stereo, a mono source at its
// default position reaches both channels scaled by kAmbient, the square root of a half.
constexpr float kAmbient = 0.70710677f;

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    // The byte count has to be even: out holds size() / 2 samples, while the copy takes all the
    // bytes.
    std::vector<int16_t> out(bytes.size() / 2);
    memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

class Mixer : public testing::Test {
protected:
    AudioTestRig rig;

    int32_t Play(int32_t format, const void* data, int32_t bytes, int32_t rate)
    {
        const int32_t id = rig.Source(rig.Buffer(format, data, bytes, rate));
        // The source is already playing when the id is returned, but nothing is heard until the
        // next mix, so a test can still set pitch or loop points that hold from frame 0.
        qzalSourcePlay(id);
        return id;
    }
    // Blocks until the source stopped or n frames were mixed; all output.
    std::vector<float> MixFrames(size_t frames)
    {
        std::vector<float> all;
        // Only the frame count ends the loop; the source's state is not looked at. Whole blocks
        // are mixed and the surplus is cut off, so the source may be further on than the output
        // shows: 13000 frames take 13 blocks, or 13312 frames.
        while (all.size() < frames * 2) {
            const std::vector<float> block = rig.Mix();
            all.insert(all.end(), block.begin(), block.end());
        }
        all.resize(frames * 2);
        return all;
    }
};

TEST_F(Mixer, MonoRampIsCopiedBitExactThenSilenceAndTheSourceEnds)
{
    const std::vector<int16_t> ramp = Samples(fixtures::Tone({fixtures::ToneShape::Ramp, 0, 1.0, 48000, 1, 1500}));
    const int32_t id = Play(AL_FORMAT_MONO16, ramp.data(), 3000, 48000);
    const std::vector<float> out = MixFrames(2048);
    // The frame during whose step the data end is not counted: the last
    // frame of a sound is not heard.
    for (size_t i = 0; i < 2048; ++i) {
        // The factor is 1/32768. Of the 1500 ramp frames, i = 1498 is the last one expected to
        // sound, and from 1499 on the output must be exactly zero.
        const float expected = i + 1 < ramp.size() ? kAmbient * (ramp[i] * 0.000030517578125f) : 0.0f;
        ASSERT_EQ(out[2 * i], expected) << i;
        ASSERT_EQ(out[2 * i + 1], expected) << i;
    }
    EXPECT_EQ(rig.State(id), AL_STOPPED);
    // Comparing the whole list also proves that the end was reported once and for no other source.
    EXPECT_EQ(rig.context->ended, std::vector<int32_t>{id});
}

TEST_F(Mixer, HalfPitchInterpolatesBetweenFrames)
{
    // The two trailing zeros keep the data end out of reach, as eight output frames at half pitch
    // read only up to position 3.5. Output frame 1 lies midway between 0 and 0.5, giving 0.25
    // before kAmbient.
    const int16_t data[] = {0, 16384, -8192, 4000, 0, 0};
    const int32_t id = Play(AL_FORMAT_MONO16, data, sizeof data, 48000);
    qzalSourcef(id, AL_PITCH, 0.5f);
    const std::vector<float> out = rig.Mix(8);
    const float s[] = {0, 0.5f, -0.25f, 4000 / 32768.0f};
    const float expected[] = {s[0], s[0] * 0.5f + s[1] * 0.5f, s[1], s[1] * 0.5f + s[2] * 0.5f,
                              s[2], s[2] * 0.5f + s[3] * 0.5f, s[3], s[3] * 0.5f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], kAmbient * expected[i]) << i;
}

TEST_F(Mixer, SineIsResampledToItsFrequencyAndPitch)
{
    const std::vector<uint8_t> sine = fixtures::Tone({fixtures::ToneShape::Sine, 1000, 0.5, 44100, 1, 44100});
    for (const float pitch : {1.0f, 1.5f}) {
        SCOPED_TRACE(pitch);
        const int32_t id = Play(AL_FORMAT_MONO16, sine.data(), static_cast<int32_t>(sine.size()), 44100);
        qzalSourcef(id, AL_PITCH, pitch);
        // The tone lasts one second, or 32000 output frames at pitch 1.5, so the 24576 measured
        // frames hold no silence at either pitch.
        const std::vector<float> out = MixFrames(24576);
        for (int c = 0; c < 2; ++c) {
            const SignalView v = Channel(out, 2, c);
            EXPECT_NEAR(ZeroCrossingHz(v, 48000), 1000 * pitch, 0.5);
            // Dividing by the tone's amplitude of 0.5 leaves kAmbient alone, which is -3.01 dB.
            EXPECT_NEAR(20 * std::log10(GoertzelAmplitude(v, 1000 * pitch, 48000) / 0.5), -3.01, 0.05);
        }
        // Without the stop, the first tone would still be sounding during the second measurement,
        // since only about half of it has been played.
        qzalSourceStop(id);
    }
}

// A block's advance at the highest pitch is more than 32 bits of fixed
// point: it wrapped to nothing and the sound never ended.
TEST(MixerOutput, ASoundAtTheHighestPitchEndsWithinItsLengthOverThePitch)
{
    for (const uint32_t block : {1024u, 1600u}) {
        SCOPED_TRACE(block);
        AudioTestRig rig;
        const std::vector<int16_t> tone(480000, 1000);  // 10 s
        const int32_t id = rig.Source(rig.Buffer(AL_FORMAT_MONO16, tone.data(), 960000, 48000));
        qzalSourcef(id, AL_PITCH, 256.0f);
        qzalSourcePlay(id);
        uint32_t mixed = 0;
        // The cap on mixed frames makes a sound that never ends fail the checks below instead of
        // hanging the test.
        while (rig.State(id) != AL_STOPPED && mixed < 480000) {
            rig.MixBytes(block);
            mixed += block;
        }
        EXPECT_EQ(rig.State(id), AL_STOPPED);
        // The state is seen only between blocks, hence one block of slack. The sound needs 480000
        // / 256 = 1875 frames, which is two blocks of either size: 2048 against a limit of 2899,
        // or 3200 against 3475.
        EXPECT_LE(mixed, 480000 / 256 + block);
    }
}

TEST(MixerOutput, SixteenBitOutputIsClamped)
{
    AudioTestRig rig(AL_FORMAT_STEREO16);
    // The closing 0.0 is there because a sound's last frame is not heard; it keeps the 0.5 before
    // it audible.
    const float data[] = {1.0f, -1.0f, 1.5f, -3.0f, 0.5f, 0.0f};
    const int32_t id = rig.Source(rig.Buffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000));
    // Samples then reach both channels unscaled. With kAmbient applied, 1.0 would come out near
    // 23170 and never touch the limit.
    qzalSourcei(id, AL_NO_SPATIALISATION, 1);
    qzalSourcePlay(id);
    const std::vector<uint8_t> bytes = rig.MixBytes(5);
    const std::vector<int16_t> out = Samples(bytes);
    const int16_t expected[] = {32767, -32768, 32767, -32768, 16384};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[2 * i], expected[i]) << i;
        EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
    }
}

TEST_F(Mixer, APlayAfterAMixStartsAtItsTimeInTheNextBlock)
{
    const std::vector<int16_t> ones(4096, 16384);
    rig.Mix();  // sets the last mix time
    rig.Advance(10'000'000);
    rig.Tick();
    Play(AL_FORMAT_MONO16, ones.data(), 8192, 48000);
    const std::vector<float> out = rig.Mix();
    // 10 ms at 48 kHz is 480 frames, so the block stays silent up to the moment of the play call.
    EXPECT_EQ(FirstNonSilent(Channel(out, 2, 0)), 480u);
}

TEST_F(Mixer, LoopRegionRepeatsSampleExact)
{
    std::vector<int16_t> data(6000);
    // Each sample holds its own frame number, so an output value tells which frame was read.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i);
    const int32_t id = Play(AL_FORMAT_MONO16, data.data(), 12000, 48000);
    qzalSourcei(id, AL_LOOPING, 1);
    // The quarter frame keeps rounding in the seconds-to-frames conversion from landing just below
    // the wanted frame, at 999 or 4999.
    qzalSourced(id, AL_LOOP_START_SECONDS, 1000.25 / 48000);
    qzalSourced(id, AL_LOOP_END_SECONDS, 5000.25 / 48000);
    const std::vector<float> out = MixFrames(13000);
    for (size_t i = 0; i < 13000; ++i) {
        // The loop end is exclusive: output 5000 reads frame 1000 again, and output 12999 reads
        // frame 4999, which completes the second repeat.
        const size_t frame = i < 5000 ? i : 1000 + (i - 5000) % 4000;
        ASSERT_EQ(out[2 * i], kAmbient * (static_cast<float>(frame) * 0.000030517578125f)) << i;
    }
    EXPECT_EQ(rig.State(id), AL_PLAYING);
}

TEST_F(Mixer, GainChangesGlideOverOneBlockAndAFadeEndsInAStop)
{
    const std::vector<int16_t> ones(48000, 16384);
    const int32_t id = Play(AL_FORMAT_MONO16, ones.data(), 96000, 48000);
    rig.Mix();
    qzalSourcef(id, AL_GAIN, 0.5f);
    const std::vector<float> glide = rig.Mix();
    const float full = kAmbient * 0.5f;
    EXPECT_EQ(glide[0], full);
    // Frame i of the glide has gain 1 - 0.5 * i / 1024, so it is 0.75 at frame 512, and the next
    // block starts at 0.5.
    EXPECT_NEAR(glide[2 * 512], full * 0.75f, 1e-5);
    EXPECT_NEAR(glide[2 * 1023], full * (1 - 0.5f * 1023 / 1024), 1e-5);
    EXPECT_EQ(rig.Mix()[0], full * 0.5f);

    qzalSourceFadeOut(id, nullptr);
    const std::vector<float> fade = rig.Mix();
    EXPECT_NEAR(fade[2 * 1023], full * 0.5f / 1024, 5e-6) << "the ramp's steps add up in single precision";
    EXPECT_EQ(rig.State(id), AL_STOPPED);
    // 1024 is the length of the block, meaning that no frame in it sounds.
    EXPECT_EQ(FirstNonSilent(Channel(rig.Mix(), 2, 0)), 1024u);
}

TEST(MixerOutput, StereoSourcesOnMonoAndOddLayouts)
{
    AudioTestRig rig(AL_FORMAT_MONO_FLOAT32);
    const float lr[] = {1.0f, 0.0f, 1.0f, 0.0f};
    qzalSourcePlay(rig.Source(rig.Buffer(AL_FORMAT_STEREO_FLOAT32, lr, sizeof lr, 48000)));
    const std::vector<float> out = rig.Mix(2);
    // The downmix weight is 0.707 rather than kAmbient; the exact comparison tells the two apart.
    EXPECT_EQ(out[0], 0.7070000171661377f);
    AudioTestDevice quad(AL_FORMAT_QUAD32);
    for (int32_t n : {3, 5})
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < 2; ++j) EXPECT_EQ(Mixer_ChannelRouteWeight(&quad, 2, n, j, k), 0.0f);
}

TEST_F(Mixer, BusGainBypassAndRouting)
{
    const std::vector<int16_t> ones(48000, 16384);
    Play(AL_FORMAT_MONO16, ones.data(), 96000, 48000);
    AudioMixer* mixer = AudioMixer_Get();
    const float full = kAmbient * 0.5f;
    EXPECT_EQ(rig.Mix()[0], full);
    mixer->GetMainBus()->SetGain(0.5);
    const std::vector<float> half = rig.Mix();
    EXPECT_NEAR(20 * std::log10(half[0] / full), -6.02, 0.01) << "from the next block, no glide";
    // Index 2047 is the right channel of the last frame, so this covers both channels and both
    // ends of the block.
    EXPECT_NEAR(half[2047], half[0], 1e-7);
    mixer->GetMainBus()->SetBypass(true);
    // The gain of 0.5 is still set here, so a full level can come only from the bypass.
    EXPECT_EQ(rig.Mix()[0], full) << "bypass passes at unity";

    // A bus no emitter feeds passes its sources unprocessed.
    mixer->GetMainBus()->SetBypass(false);
    mixer->GetMainBus()->SetGain(1.0);
    AudioMixerBus* bus = mixer->FindBus(mixer->CreateBus());
    bus->SetGain(0.0);
    // The source is put on the bus directly, with no emitter. Its gain of 0 would silence the
    // output if the bus processed it.
    rig.Find(rig.context->playing[0]->id)->bus = bus;
    EXPECT_EQ(rig.Mix()[0], full);

    const int32_t gainStage = mixer->GetMainBus()->gain.GetId();
    const int32_t effect = mixer->CreateEffect(AudioEffect_Gain, nullptr, 0);
    // Bus gain stages and created effects draw ids from one sequence, so a new effect follows the
    // gain stage of the newest bus.
    EXPECT_EQ(effect, bus->gain.GetId() + 1) << "after the stages of the buses made so far";
    EXPECT_GT(effect, gainStage);
    EXPECT_EQ(mixer->CreateEffect(12, nullptr, 0), -1);
}

}  // namespace

}  // namespace mixer_test
