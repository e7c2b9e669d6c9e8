// Voices on the test device: choice and stealing, loop points, seek, gain
// and pitch, and the end-of-playback records.
#include "support/AudioTestDevice.h"
#include "support/CaptureFd.h"

#include "audio/SoundPlay.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/QZAL.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <string>

namespace voice_test {

namespace {

// Plays ramp-shaped sounds on a test device and reads the mixed output, the end-of-playback
// records and the library's printed warnings. A test registers a sound, plays it by asset id and
// then works with the returned instance id. Time passes only when the test mixes frames or
// advances the clock, which makes exact sample numbers predictable. Ended playbacks have to be
// collected and swept before their records can be popped.
constexpr int32_t kRate = 48000;

class VoiceTest : public testing::Test {
protected:
    // Two voices are enough to fill the table with two plays, so a third has to steal one or fail.
    void SetUp() override { Audio_VoicesStart(2); }
    void TearDown() override
    {
        Audio_VoicesShutdown();
        Audio_FreeAssets();
    }

    // A mono float sound whose sample i is (i + 1) / frames.
    int32_t Ramp(int32_t frames)
    {
        // The buffer made below points into this vector. A deque keeps references to its elements
        // valid as it grows, and the sizes stay fixed after this, so earlier sounds remain
        // readable when a test adds another.
        std::vector<float>& samples = m_samples.emplace_back(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(i + 1) / frames;
        QZAL_AudioRecord record{"ramp", nullptr, 0, 1.0f, 0, 0, static_cast<float>(frames) / kRate};
        int32_t id = -1;
        EXPECT_EQ(QZAL_OK, QZAL_AudioRegister(&record, &id));
        Audio_ResolveAsset(id)->alBuffer = rig.Buffer(AL_FORMAT_MONO_FLOAT32, samples.data(),
                                                      frames * static_cast<int32_t>(sizeof(float)), kRate);
        return id;
    }
    int32_t Play(int32_t sound, double priority)
    {
        SoundPlayParams params;
        params.sound = sound;
        params.priority = priority;
        // The start value -2 is distinct from -1, which the library stores when no voice is
        // available. Such a play still returns QZAL_OK, so callers must look at the id to learn
        // whether it started.
        int32_t instance = -2;
        EXPECT_EQ(QZAL_OK, QZAL_AudioPlay(&params, &instance));
        return instance;
    }
    // Left channel of the next n frames.
    std::vector<float> Left(uint32_t n)
    {
        const std::vector<float> block = rig.Mix(n);
        std::vector<float> left;
        // The mix is interleaved stereo, so the left samples sit at the even indices.
        for (size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
        return left;
    }
    std::vector<EndOfPlaybackRecord> Ended()
    {
        // The tick's steps (the tick itself needs the whole library).
        PlaybackEndTracker::Collect();
        Audio_SweepVoices();
        std::vector<EndOfPlaybackRecord> out;
        // Popping goes on until the queue is empty, so a later call reports just the ends that
        // came after this one.
        for (EndOfPlaybackRecord r; QZAL_PopEndOfPlaybackEvent(&r) == QZAL_OK;) out.push_back(r);
        return out;
    }

    AudioTestRig rig;
    // Buffers read their data in place.
    std::deque<std::vector<float>> m_samples;
};

TEST_F(VoiceTest, AFullTableIsStolenOnlyByAHigherPriorityAndTheVictimEndsStopped)
{
    const int32_t sound = Ramp(kRate);
    const int32_t first = Play(sound, 5), second = Play(sound, 5);
    // Ids keep counting across tests in one process: only their order is ours.
    EXPECT_GT(first, kInstanceBase);
    EXPECT_EQ(first + 1, second);
    // Equal priority does not steal. The refused play uses up no id either, as the next successful
    // one gets second + 1.
    EXPECT_EQ(-1, Play(sound, 5));
    const int32_t third = Play(sound, 6);
    EXPECT_EQ(second + 1, third);
    EXPECT_EQ(0, Audio_Voices()[0]->voiceIndex);
    EXPECT_EQ(third, Audio_Voices()[0]->instanceId);
    rig.Mix(256);
    // Only the stolen instance ended: the new one on its voice plays on.
    const std::vector<EndOfPlaybackRecord> ended = Ended();
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ(first, ended[0].instanceId);
    EXPECT_EQ(1, ended[0].wasStopped);
    bool playing = false;
    QZAL_AudioIsPlaying(third, &playing);
    EXPECT_TRUE(playing);
}

TEST_F(VoiceTest, ASoundPlayedToItsEndIsReportedOnceNotStopped)
{
    const int32_t sound = Ramp(1000);
    const int32_t instance = Play(sound, 0);
    // 2048 frames are more than the sound's 1000, so it runs out within this one mix.
    rig.Mix(2048);
    const std::vector<EndOfPlaybackRecord> ended = Ended();
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ(instance, ended[0].instanceId);
    EXPECT_EQ(sound, ended[0].assetId);
    EXPECT_EQ(0, ended[0].wasStopped);
    EXPECT_FALSE(Audio_Voices()[0]->active);
}

TEST_F(VoiceTest, LoopPointsRepeatTheirFramesExactly)
{
    const int32_t sound = Ramp(kRate);
    // The points are set on the asset before it is played, and the instance takes them over, as
    // the last check shows. At 48 kHz, 0.1 and 0.2 seconds are frames 4800 and 9600.
    ASSERT_EQ(QZAL_OK, QZAL_LoopSetStart(sound, 0.1));
    ASSERT_EQ(QZAL_OK, QZAL_LoopSetEnd(sound, 0.2));
    SoundPlayParams params;
    params.sound = sound;
    params.loop = true;
    int32_t instance = -1;
    QZAL_AudioPlay(&params, &instance);
    // Output 0 to 9599 plays straight through, then 4800 to 9599 repeats from output 9600, and
    // output 14400 begins a third pass. Checking k up to 4899 therefore crosses the second jump as
    // well.
    const std::vector<float> out = Left(9600 + 4800 + 100);
    for (int32_t k = 0; k < 4900; k += 7) ASSERT_EQ(out[static_cast<size_t>(4800 + k)], out[static_cast<size_t>(9600 + k)]) << k;
    // Output 14399 is the loop's last sample, 9599, while output 4799 is the sample just before
    // the loop start. They must differ, since the ramp has no repeated values there.
    EXPECT_NE(out[4799], out[9599 + 4800]);
    double end = 0;
    QZAL_LoopGetEnd(instance, &end);
    EXPECT_DOUBLE_EQ(0.2, end);
}

TEST_F(VoiceTest, SeekGainAndPitch)
{
    const int32_t sound = Ramp(kRate);
    const int32_t instance = Play(sound, 0);
    const float before = Left(1)[0];
    ASSERT_EQ(QZAL_OK, QZAL_AudioSetPlaybackPosition(instance, 0.5f));
    float position = 0;
    QZAL_AudioGetPlaybackPosition(instance, &position);
    EXPECT_FLOAT_EQ(0.5f, position);
    const float at = Left(1)[0];
    // The first frame has the ramp value 1 and frame 24000 the value 24001, both over 48000.
    // Dividing one by the other cancels the mixer's scale.
    EXPECT_NEAR(at / before, 24001.0f, 1.0f);

    ASSERT_EQ(QZAL_OK, QZAL_AudioSetGain(instance, 0.5f, 0));
    Left(256);  // the source's own short ramp to its new gain
    const float half = Left(1)[0];
    // The read at 0.5 seconds used frame 24000 and the 256 skipped ones reached 24256, so this is
    // frame 24257 with ramp value 24258 = 24001 + 257, at half gain.
    EXPECT_NEAR(0.5f * (24001.0f + 257) * before, half, 1e-4f);

    ASSERT_EQ(QZAL_OK, QZAL_AudioSetGain(instance, 0.0f, 500));
    // The fade follows the test clock, in nanoseconds, and moves when GainRamp_UpdateAll runs.
    // Halfway through 500 ms it has gone from 0.5 to 0.25.
    rig.Advance(250'000'000);
    GainRamp_UpdateAll();
    float gain = -1;
    QZAL_AudioGetGain(instance, &gain);
    EXPECT_NEAR(0.25f, gain, 1e-3f);
    rig.Advance(250'000'000);
    GainRamp_UpdateAll();
    QZAL_AudioGetGain(instance, &gain);
    EXPECT_EQ(0.0f, gain);

    CaptureFd out;
    ASSERT_EQ(QZAL_OK, QZAL_AudioSetPitch(instance, 300.0f));
    EXPECT_EQ("Warning: Source pitch was clipped to 256.000000\n", out.Finish());
    float pitch = 0;
    qzalGetSourcef(Audio_Voices()[0]->Source(), AL_PITCH, &pitch);
    EXPECT_EQ(256.0f, pitch);
}

TEST_F(VoiceTest, FewerVoicesStopEverythingAndReportPendingPlaysAsStopped)
{
    const int32_t sound = Ramp(kRate);
    const int32_t instance = Play(sound, 0);
    CaptureFd out;
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetNumVoices(-5));
    EXPECT_EQ("Setting audio channel count to 0\n", out.Finish());
    const std::vector<EndOfPlaybackRecord> ended = Ended();
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ(instance, ended[0].instanceId);
    EXPECT_EQ(1, ended[0].wasStopped);
    // With no voices there is nothing to steal, so even a high priority gets -1.
    EXPECT_EQ(-1, Play(sound, 100));
}

// Asked for billions of voices the library allocated until the process
// was killed.
TEST_F(VoiceTest, AHugeChannelCountIsCappedAtWhatTheLibraryHolds)
{
    CaptureFd out;
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetNumVoices(INT32_MAX));
    EXPECT_EQ("Warning: 2147483647 audio channels are more than the 4096 that can be held\n"
              "Setting audio channel count to 4096\n",
              out.Finish());
    EXPECT_EQ(kMaxVoices, Audio_VoiceCount());
    // The context holds one source for each voice, and shrinking to 3 must release the others.
    EXPECT_EQ(static_cast<size_t>(kMaxVoices), rig.context->sources.size());
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetNumVoices(3));
    EXPECT_EQ(3u, rig.context->sources.size());
    EXPECT_GT(Play(Ramp(64), 0), 0);
}

// Ids far outside every range are unknown; the queue range test overflowed
// near the bottom of the integers.
TEST_F(VoiceTest, IdsAtTheEndsOfTheIntegerRangeAreUnknown)
{
    for (const int32_t id : {INT32_MIN, INT32_MIN + 1, -1, INT32_MAX}) {
        EXPECT_NE(QZAL_OK, QZAL_AudioSetPlaybackPosition(id, 0.5f)) << id;
        EXPECT_NE(QZAL_OK, QZAL_LoopSetStart(id, 0.1)) << id;
    }
}

}  // namespace

namespace {

TEST(SoundPlayBounds, GainOffsetAndPitchAreBounded)
{
    struct Case {
        double (*bound)(double);
        double in, out;
    } cases[] = {
        {SoundPlay_Gain, -1.0, 0.0},   {SoundPlay_Gain, NAN, 0.0},   {SoundPlay_Gain, 0.5, 0.5},
        {SoundPlay_Offset, -1.0, -1.0}, {SoundPlay_Offset, -2.0, 0.0}, {SoundPlay_Offset, NAN, 0.0},
        {SoundPlay_Pitch, 0.0, 2.2250738585072014e-308}, {SoundPlay_Pitch, NAN, 2.2250738585072014e-308},
        {SoundPlay_Pitch, 2.0, 2.0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, c.bound(c.in)) << c.in;
}

}  // namespace

}  // namespace voice_test
