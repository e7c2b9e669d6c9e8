// Emitters and the listener on the test device: the emitter table and its
// errors, falloff models as heard, panning, Doppler, emitter gain and pitch,
// freeing an emitter under its sounds, and the listener's orientation and
// gain. Each "tick" below runs the library tick's steps that these touch.
#include "support/AudioTestDevice.h"
#include "support/CaptureFd.h"
#include "support/SignalChecks.h"

#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioListener.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/QZAL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace emitter_test {

namespace {

// One period of the 1 kHz tone is 48 frames at this rate.
constexpr int32_t kRate = 48000;
// Half scale leaves headroom: the largest gain tested, 1.414, peaks at about 0.707, still below 1.
constexpr double kAmplitude = 0.5;
// 100 whole periods of the 1 kHz tone.
constexpr uint32_t kMeasureFrames = 4800;

// Tests call the QZAL entry points, then render blocks through the rig and measure the tone in
// them. Nothing runs in the background: time, mixing and ticks advance only when a test asks, so a
// test can tell what applies at once from what waits for a tick.
class EmitterTest : public testing::Test {
protected:
    void SetUp() override
    {
        Audio_VoicesStart(4);
        AudioListener_Create();
        // Looking along +z with +y up puts +x on the listener's left. The expected channels in the
        // panning test depend on this.
        AudioListener_Get()->SetOrientation(0, 0, 1, 0, 1, 0);
        // One second of a 1 kHz sine loops without a seam.
        m_tone.resize(kRate);
        for (int32_t i = 0; i < kRate; ++i)
            m_tone[static_cast<size_t>(i)] = static_cast<float>(kAmplitude * std::sin(2 * M_PI * 1000.0 * i / kRate));
        // The record only provides an asset to play; its samples are attached directly below,
        // without reading a file.
        QZAL_AudioRecord record{"tone", nullptr, 0, 1.0f, 0, 0, 1.0f};
        ASSERT_EQ(QZAL_OK, QZAL_AudioRegister(&record, &m_sound));
        Audio_ResolveAsset(m_sound)->alBuffer =
            rig.Buffer(AL_FORMAT_MONO_FLOAT32, m_tone.data(), kRate * static_cast<int32_t>(sizeof(float)), kRate);
    }
    void TearDown() override
    {
        // Voices go first, because they point to emitters and play the assets' buffers.
        Audio_VoicesShutdown();
        AudioEmitter_DeleteAll();
        AudioListener_Delete();
        Audio_FreeAssets();
        // The falloff model and the global mask are library-wide settings, so they are put back
        // for the next test.
        QZAL_EngineSetFalloffModel(0);
        QZAL_ListenerSetGlobalMask(1);
    }

    int32_t Create()
    {
        int32_t e = -1;
        EXPECT_EQ(QZAL_OK, QZAL_EmitterCreate(&e));
        return e;
    }
    // A refused play shows only in the returned -1: the library call itself is expected to give
    // QZAL_OK even then. The sound loops, so it lasts however many blocks a test mixes.
    int32_t PlayOn(int32_t emitter)
    {
        SoundPlayParams params;
        params.target = 2;
        params.sound = m_sound;
        params.emitter = emitter;
        params.loop = true;
        int32_t instance = -1;
        EXPECT_EQ(QZAL_OK, QZAL_AudioPlay(&params, &instance));
        return instance;
    }
    // The order matters. Ended voices are swept before their end events are collected, and gain
    // ramps advance before the voice gains are worked out; the other way round, a fade would be
    // heard one tick late.
    void Tick()
    {
        Audio_SweepVoices();
        PlaybackEndTracker::Collect();
        AudioListener_Get()->Update();
        GainRamp_UpdateAll();
        Audio_UpdateVoiceGains();
        AudioEmitter_UpdateSources();
    }
    // A tick, a block for the gains to settle, then the measured block.
    std::vector<float> Heard()
    {
        Tick();
        // This block is thrown away, so that the change from the old gains does not blur the
        // measurement.
        rig.Mix(1024);
        return rig.Mix(kMeasureFrames);
    }
    // Each channel's level of the tone relative to the source.
    static double Level(const std::vector<float>& block, int channel)
    {
        // Dividing by the source's amplitude makes 1.0 mean unattenuated. The measured block holds
        // whole periods, so the single-frequency measurement is not skewed by a partial one.
        return GoertzelAmplitude(Channel(block, 2, channel), 1000, kRate) / kAmplitude;
    }

    AudioTestRig rig;
    std::vector<float> m_tone;
    int32_t m_sound = -1;
};

TEST_F(EmitterTest, FreedSlotsAreReusedWithTheirDefaultsAndMissingEmittersAreRefused)
{
    EXPECT_EQ(0, Create());
    EXPECT_EQ(1, Create());
    // Each of these settings is moved off its default before the free, so leftovers in the reused
    // slot would show up below.
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetFalloff(0, 5, 6, 7));
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetPosition(0, 1, 2, 3));
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetGain(0, 0.25, 0));
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetPitch(0, 3));
    ASSERT_EQ(QZAL_OK, QZAL_EmitterFree(0));

    float x = -1, y = -1, z = -1;
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_EmitterGetPosition(0, &x, &y, &z));
    EXPECT_STREQ("Index did not map to an existing audio emitter\n", QZAL_GetLastError());
    // Starts as true, so a call that wrote nothing would fail the check.
    bool exists = true;
    QZAL_EmitterExists(0, &exists);
    EXPECT_FALSE(exists);

    // The lowest slot is free again and is taken before the table grows.
    EXPECT_EQ(0, Create());
    const AudioEmitter* e = AudioEmitter_At(0);
    EXPECT_EQ(0.0f, e->position[0] + e->position[1] + e->position[2]);
    EXPECT_EQ(100.0f, e->falloffReference);
    EXPECT_EQ(100000.0f, e->falloffMaximum);
    EXPECT_EQ(1.0f, e->falloffFactor);
    EXPECT_EQ(1.0f, e->gain.current);
    EXPECT_EQ(1.0f, e->pitch);
    int32_t bus = -1;
    ASSERT_EQ(QZAL_OK, QZAL_EmitterGetBus(0, &bus));
    EXPECT_EQ(0, bus);
    // Emitter 0 was made twice and emitter 1 once; a stale entry from before the free would make
    // this 3.
    EXPECT_EQ(2u, AudioMixer_Get()->GetMainBus()->emitters.size()) << "each emitter listed once";

    // Below the table, just past its two emitters, and far past them.
    for (int32_t bad : {-1, 2, 99}) {
        float v = 0;
        EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_EmitterGetGain(bad, &v)) << bad;
        EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_EmitterSetPosition(bad, 0, 0, 0)) << bad;
        EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_EmitterFree(bad)) << bad;
    }
    // Emitter 1 exists, so the null pointer is the only thing wrong with this call.
    EXPECT_EQ(QZAL_NULL_ARGUMENT, QZAL_EmitterGetPitch(1, nullptr));
    EXPECT_EQ(QZAL_NULL_ARGUMENT, QZAL_EmitterCreate(nullptr));
}

TEST_F(EmitterTest, TheGlobalMaskReachesNewEmittersOnlyAndAnEmittersMaskItsLiveSounds)
{
    const int32_t older = Create();
    ASSERT_EQ(QZAL_OK, QZAL_ListenerSetGlobalMask(4));
    const int32_t newer = Create();
    int32_t mask = 0;
    QZAL_EmitterGetListenerMask(older, &mask);
    EXPECT_EQ(1, mask);
    QZAL_EmitterGetListenerMask(newer, &mask);
    EXPECT_EQ(4, mask);
    QZAL_ListenerGetGlobalMask(&mask);
    EXPECT_EQ(4, mask);

    const int32_t instance = PlayOn(older);
    // Set after the play began: the new mask must reach both the instance and its source on the
    // device, with no tick in between.
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetListenerMask(older, 6));
    QZAL_AudioGetListenerMask(instance, &mask);
    EXPECT_EQ(6, mask);
    EXPECT_EQ(6u, rig.Find(Audio_Voices()[0]->Source())->listenerMask);
}

TEST_F(EmitterTest, ListenerEntryPointsCheckTheListenerThenTheIndex)
{
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_ListenerSetPosition(1, 0, 0, 0));
    EXPECT_STREQ("Index did not map to an existing audio listener\n", QZAL_GetLastError());
    QZAL_ListenerInfo info{};
    ASSERT_EQ(QZAL_OK, QZAL_ListenerGetInfo(0, &info));
    EXPECT_STREQ("default", info.name);
    EXPECT_EQ(1, info.mask);
    EXPECT_EQ(0, info.index);
    ASSERT_EQ(QZAL_OK, QZAL_ListenerSetVelocity(0, 1, 2, 3));
    // A negative gain is accepted and becomes 0.
    ASSERT_EQ(QZAL_OK, QZAL_ListenerSetGain(0, -2.0f));
    float gain = -1;
    QZAL_ListenerGetGain(0, &gain);
    EXPECT_EQ(0.0f, gain);
    float data[12];
    ASSERT_EQ(QZAL_OK, QZAL_ListenerGetData(0, data));
    // The order is position, velocity, look-at, up. The look-at and up vectors are those given in
    // SetUp.
    const float expected[12] = {0, 0, 0, 1, 2, 3, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(expected[i], data[i]) << i;

    AudioListener_Delete();
    // Index 0 would be valid and 1 would not, yet both get the same answer, which shows that the
    // listener is checked before the index.
    for (int32_t index : {0, 1}) {
        EXPECT_EQ(QZAL_NOT_INITIALISED, QZAL_ListenerSetPosition(index, 0, 0, 0)) << index;
        EXPECT_STREQ("Audio listener has not been initialised\n", QZAL_GetLastError());
    }
    // Gives TearDown a listener to delete again.
    AudioListener_Create();
}

TEST_F(EmitterTest, AnUnknownFalloffModelChangesNothing)
{
    // A model other than the default is set first, so a refusal that reset the model would be
    // noticed.
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetFalloffModel(3));
    EXPECT_EQ(AL_LINEAR_DISTANCE, rig.context->distanceModel);
    EXPECT_EQ(QZAL_OUT_OF_RANGE, QZAL_EngineSetFalloffModel(9));
    EXPECT_STREQ("Value does not map to an audio falloff model\n", QZAL_GetLastError());
    EXPECT_EQ(AL_LINEAR_DISTANCE, rig.context->distanceModel);
    // The library keeps its own copy of the model beside the device context's, and the two must
    // agree.
    EXPECT_EQ(3, Audio_FalloffModel());
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetFalloffModel(0));
    EXPECT_EQ(0, rig.context->distanceModel);
}

TEST_F(EmitterTest, EachFalloffModelAttenuatesAsItsDistanceLawSays)
{
    // Reference 100, maximum 1000, factor 0.5: the inverse and exponent laws
    // differ, and the fades reach 0 at the maximum.
    struct Case {
        int32_t model;
        double at50, at100, at400, at1000;
    };
    // With d the distance, 1 is 100 / (100 + 0.5 * (d - 100)), 3 is 1 - 0.5 * (d - 100) / 900 and
    // 5 is (d / 100) ^ -0.5; at 400 they give 0.4, 0.8333 and 0.5. Models 2, 4 and 6 hold the gain
    // at 1 inside the reference distance. Models 7 and 8 multiply 2 and 6 by a fade, at 400 (600 /
    // 900) ^ 0.4 = 0.8503, hence 0.3401 and 0.4251.
    const Case cases[] = {
        {0, 1, 1, 1, 1},
        {1, 1.333333, 1, 0.4, 0.181818},
        {2, 1, 1, 0.4, 0.181818},
        {3, 1.027778, 1, 0.833333, 0.5},
        {4, 1, 1, 0.833333, 0.5},
        {5, 1.414214, 1, 0.5, 0.316228},
        {6, 1, 1, 0.5, 0.316228},
        {7, 1, 1, 0.340113, 0},
        {8, 1, 1, 0.425142, 0},
    };
    const int32_t e = Create();
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetFalloff(e, 100, 1000, 0.5));
    for (const Case& c : cases) {
        ASSERT_EQ(QZAL_OK, QZAL_EngineSetFalloffModel(c.model));
        const int32_t instance = PlayOn(e);
        const double distances[] = {50, 100, 400, 1000};
        const double expected[] = {c.at50, c.at100, c.at400, c.at1000};
        for (int i = 0; i < 4; ++i) {
            // Straight ahead: both channels carry the same share.
            QZAL_EmitterSetPosition(e, 0, 0, distances[i]);
            const std::vector<float> block = Heard();
            // Panning keeps the power constant, so straight ahead each channel carries 0.7071 of
            // the level and the root of the summed squares gives back the whole.
            const double heard = std::hypot(Level(block, 0), Level(block, 1));
            EXPECT_NEAR(expected[i], heard, 2e-3) << "model " << c.model << " at " << distances[i];
        }
        // Nine models share four voices, so each sound has to end and be swept before the next
        // model plays.
        QZAL_AudioStop(instance);
        rig.Mix(1024);
        Tick();
    }
}

TEST_F(EmitterTest, PanFollowsTheEmitterFromTheNextTick)
{
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetFalloffModel(2));
    const int32_t e = Create();
    // Twice the reference distance with factor 1 gives 100 / 200 = 0.5, which is the -6.02 dB
    // expected below.
    QZAL_EmitterSetPosition(e, 200, 0, 0);
    PlayOn(e);
    std::vector<float> block = Heard();
    // +x is the listener's left under the default orientation.
    EXPECT_NEAR(-6.02, 20 * std::log10(Level(block, 0)), 0.05);
    EXPECT_LT(Level(block, 1), 1e-4);

    QZAL_EmitterSetPosition(e, -200, 0, 0);
    // Mixed without a tick, so the source still has its old place on the left.
    rig.Mix(1024);
    EXPECT_GT(Level(rig.Mix(kMeasureFrames), 0), 0.45) << "not before the tick";
    block = Heard();
    EXPECT_LT(Level(block, 0), 1e-4);
    EXPECT_NEAR(-6.02, 20 * std::log10(Level(block, 1)), 0.05);

    // Inside the reference distance: half direction, half ambient.
    QZAL_EmitterSetPosition(e, 50, 0, 0);
    block = Heard();
    // The direct half goes wholly left and the ambient half is spread at 0.7071 a side: 0.5 +
    // 0.3536 = 0.8536 on the left, 0.3536 on the right.
    EXPECT_NEAR(0.8536, Level(block, 0), 1e-3);
    EXPECT_NEAR(0.3536, Level(block, 1), 1e-3);

    // Looking the other way swaps the sides.
    ASSERT_EQ(QZAL_OK, QZAL_ListenerSetOrientation(0, 0, 0, -1, 0, 1, 0));
    block = Heard();
    EXPECT_NEAR(0.3536, Level(block, 0), 1e-3);
    EXPECT_NEAR(0.8536, Level(block, 1), 1e-3);

    // The master gain applies at once, without waiting for a tick.
    ASSERT_EQ(QZAL_OK, QZAL_ListenerSetGain(0, 0.5f));
    // Only mixing, no Tick: the gain has to take effect without one.
    rig.Mix(1024);
    block = rig.Mix(kMeasureFrames);
    EXPECT_NEAR(20 * std::log10(0.8536) - 6.02, 20 * std::log10(Level(block, 1)), 0.05);
}

TEST_F(EmitterTest, VelocityShiftsThePitchAndEmitterPitchAndFalloffReachLiveSounds)
{
    const int32_t e = Create();
    QZAL_EmitterSetPosition(e, 0, 0, 1000);
    const int32_t instance = PlayOn(e);
    EXPECT_NEAR(1000, ZeroCrossingHz(Channel(Heard(), 2, 0), kRate), 1);

    // Moving towards the listener at a tenth of OpenAL's default speed of sound, 343.3, gives 1000
    // / (1 - 0.1) = 1111 Hz.
    QZAL_EmitterSetVelocity(e, 0, 0, -34.33);
    EXPECT_NEAR(1111, ZeroCrossingHz(Channel(Heard(), 2, 0), kRate), 2);

    // The velocity is cleared so that the doubled frequency comes from the pitch alone.
    QZAL_EmitterSetVelocity(e, 0, 0, 0);
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetPitch(e, 2));
    EXPECT_NEAR(2000, ZeroCrossingHz(Channel(Heard(), 2, 0), kRate), 2);
    float pitch = 0;
    QZAL_EmitterGetPitch(e, &pitch);
    EXPECT_EQ(2.0f, pitch);
    // Not refused: NaN is stored as the smallest normal float, so the pitch stays a positive
    // number.
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetPitch(e, std::nan("")));
    QZAL_EmitterGetPitch(e, &pitch);
    EXPECT_EQ(std::numeric_limits<float>::min(), pitch);

    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetFalloff(e, 7, 70, 0.7));
    // Read straight from the source with no tick since the call, so falloff changes reach live
    // sounds at once.
    const ALsource* s = rig.Find(Audio_Voices()[0]->Source());
    EXPECT_EQ(7.0f, s->referenceDistance);
    EXPECT_EQ(70.0f, s->maxDistance);
    EXPECT_EQ(0.7f, s->rolloffFactor);
    (void)instance;
}

TEST_F(EmitterTest, AnEmitterGainRampFadesItsSoundsLinearly)
{
    const int32_t e = Create();
    PlayOn(e);
    std::vector<float> block = Heard();
    EXPECT_NEAR(1.0, std::hypot(Level(block, 0), Level(block, 1)), 1e-3);
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetGain(e, 0, 1000));
    // Half of the 1000 ms ramp, in nanoseconds, so a linear fade from 1 to 0 stands at 0.5.
    rig.Advance(500'000'000);
    block = Heard();
    EXPECT_NEAR(0.5, std::hypot(Level(block, 0), Level(block, 1)), 1e-3);
    rig.Advance(500'000'000);
    block = Heard();
    EXPECT_LT(std::hypot(Level(block, 0), Level(block, 1)), 1e-6);
    float gain = -1;
    QZAL_EmitterGetGain(e, &gain);
    EXPECT_EQ(0.0f, gain);

    // A negative time is no time: the gain is there at once.
    ASSERT_EQ(QZAL_OK, QZAL_EmitterSetGain(e, 0.75, -3));
    QZAL_EmitterGetGain(e, &gain);
    EXPECT_EQ(0.75f, gain);
    // No ramp may be left running, or later ticks would go on changing the gain.
    EXPECT_FALSE(GainRamp_IsActive(&AudioEmitter_At(e)->gain));
}

TEST_F(EmitterTest, FreeingAnEmitterFadesItsSoundsWhichEndStopped)
{
    const int32_t e = Create();
    const int32_t instance = PlayOn(e);
    // The sound must really be playing before its emitter is freed under it.
    Heard();
    ASSERT_EQ(QZAL_OK, QZAL_EmitterFree(e));
    // Ten blocks are 10240 frames, about 213 ms, for the fade to finish. The tick after them
    // sweeps the voice and queues its end event.
    for (int i = 0; i < 10; ++i) rig.Mix(1024);
    Tick();
    EndOfPlaybackRecord record{};
    ASSERT_EQ(QZAL_OK, QZAL_PopEndOfPlaybackEvent(&record));
    EXPECT_EQ(instance, record.instanceId);
    // The sound counts as stopped, not as having played to its end.
    EXPECT_EQ(1, record.wasStopped);
    EXPECT_FALSE(Audio_Voices()[0]->active);
    // The voice must let go of the emitter, since that slot can be handed out again.
    EXPECT_EQ(nullptr, Audio_Voices()[0]->emitter);

    // A play on a freed or never made emitter is refused with its reason.
    CaptureFd out;
    // The two refusals have different reasons: slot 0 exists but was freed, while index 5 was
    // never made.
    EXPECT_EQ(-1, PlayOn(e));
    EXPECT_EQ(-1, PlayOn(5));
    EXPECT_EQ("Error: Emitter 0 is inactive\nError: No emitter found for index 5\n", out.Finish());
}

TEST_F(EmitterTest, AnEndedSoundsSlotIsReused)
{
    const int32_t e = Create();
    PlayOn(e);
    PlayOn(e);
    AudioEmitter* emitter = AudioEmitter_At(e);
    ASSERT_EQ(2u, emitter->noises.size());
    QZAL_AudioStop(emitter->noises[0]->instanceId);
    for (int i = 0; i < 10; ++i) rig.Mix(1024);
    Tick();
    // The ended sound leaves a null entry and the list does not shrink, so code walking `noises`
    // has to expect nulls.
    EXPECT_EQ(nullptr, emitter->noises[0]);
    PlayOn(e);
    // The new sound fills the gap; the size would be 3 if it had been appended.
    EXPECT_EQ(2u, emitter->noises.size());
    EXPECT_NE(nullptr, emitter->noises[0]);
}

}  // namespace

}  // namespace emitter_test
