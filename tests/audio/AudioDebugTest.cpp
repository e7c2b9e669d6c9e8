// The library's debug interface on a test output device: the copy of the
// last mixed block, the source snapshot and the emitter counts.
#include "support/AudioTestDevice.h"

#include "audio/lib/AudioDebug.h"
#include "audio/lib/AudioDebugCapture.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/QZAL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace audio_debug_test {

namespace {

// The engine lives from SetUp to TearDown, inside the lifetime of the fixture's members, so the
// tone outlasts the buffers that play from it.
class AudioDebug : public testing::Test {
protected:
    AudioTestRig rig;

    void SetUp() override { AudioEngine_Create(false); }
    void TearDown() override { AudioEngine_Destroy(); }

    // Buffers play from memory they do not own.
    std::vector<float> tone = Tone();

    static std::vector<float> Tone()
    {
        std::vector<float> samples(4800);
        // A sawtooth from -0.5 to just under 0.5 that repeats every 97 samples.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
        return samples;
    }
    // A looping mono float tone of 4800 frames, named, playing at gain.
    int32_t Play(const char* name, float gain)
    {
        const int32_t buffer = rig.Buffer(AL_FORMAT_MONO_FLOAT32, tone.data(), 4800 * 4, 48000);
        qzalBufferName(buffer, name);
        const int32_t source = rig.Source(buffer);
        qzalSourcei(source, AL_LOOPING, 1);
        qzalSourcef(source, AL_GAIN, gain);
        qzalSourcePlay(source);
        return source;
    }
    // Copies the block and leaves it held; the caller releases it.
    static std::vector<float> Acquired()
    {
        QZAL_DebugSignal signal{};
        EXPECT_EQ(QZAL_OK, QZAL_EngineAcquireDebugSignal(&signal));
        return std::vector<float>(signal.data, signal.data + static_cast<size_t>(signal.frames) * signal.channels);
    }
};

TEST_F(AudioDebug, TheAcquiredBlockIsTheLastOutputAndStaysUntilReleased)
{
    QZAL_DebugSignal signal{};
    // Until debug mode is switched on, acquire and release are both refused.
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_EngineAcquireDebugSignal(&signal));
    EXPECT_STREQ("Debug mode is not enabled\n", QZAL_GetLastError());
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_EngineReleaseDebugSignal());

    Play("tone", 0.8f);
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetDebugMode(true));
    rig.Mix(256);
    // Two blocks are mixed before the first successful acquire, so a match with the second shows
    // that the newest is handed out, not the first.
    const std::vector<float> second = rig.Mix(256);
    const std::vector<float> held = Acquired();
    ASSERT_EQ(second.size(), held.size());
    EXPECT_EQ(0, memcmp(second.data(), held.data(), held.size() * sizeof(float))) << "bit for bit";

    const std::vector<float> third = rig.Mix(256);
    // Equal blocks would make the next check prove nothing. They differ because 256 is 2 * 97 +
    // 62, so each block starts elsewhere in the sawtooth.
    ASSERT_NE(third, second);
    EXPECT_EQ(held, Acquired()) << "a held block is neither swapped nor overwritten";
    ASSERT_EQ(QZAL_OK, QZAL_EngineReleaseDebugSignal());
    // The third block was mixed while the second was held; this one, mixed after the release, is
    // the one to expect.
    const std::vector<float> fourth = rig.Mix(256);
    EXPECT_EQ(fourth, Acquired()) << "after a release the next block swaps in";
    QZAL_EngineReleaseDebugSignal();

    QZAL_EngineSetDebugMode(false);
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_EngineAcquireDebugSignal(&signal));
}

TEST_F(AudioDebug, SourcesAreDescribedAsTheMixMovesThem)
{
    const int32_t playing = Play("tone", 0.5f);
    int32_t silent = 0;
    qzalGenSources(1, &silent);
    // 1200 of the tone's 4800 frames give the offset 1200 and the progress 0.25 checked below.
    rig.Mix(1200);
    int32_t n = 0;
    ASSERT_EQ(QZAL_OK, QZAL_EngineGetNumSources(&n));
    ASSERT_EQ(2, n);
    std::vector<QZAL_DebugSourceInfo> info(2);
    ASSERT_EQ(QZAL_OK, QZAL_EngineGetDebugInfo(info.data()));
    EXPECT_EQ(playing, info[0].source);
    EXPECT_EQ(32767, info[0].gain);
    EXPECT_EQ(2, info[0].state);
    EXPECT_STREQ("tone", info[0].name);
    EXPECT_EQ(-1, info[0].master);
    EXPECT_EQ(1200u, info[0].offset);
    EXPECT_FLOAT_EQ(0.25f, info[0].progress);

    // A source that was generated but never given a buffer still takes an entry, with -1 and
    // "none" for the buffer.
    EXPECT_EQ(silent, info[1].source);
    EXPECT_EQ(-1, info[1].buffer);
    EXPECT_STREQ("none", info[1].name);
    EXPECT_EQ(0, info[1].state);
    EXPECT_EQ(0.0f, info[1].progress);
}

TEST_F(AudioDebug, EmitterCountsSeeFreedSlots)
{
    int32_t a = -1, b = -1, highest = 0, slots = 0, active = 0;
    ASSERT_EQ(QZAL_OK, QZAL_EngineGetNumEmitters(&highest, &slots, &active));
    EXPECT_EQ(-1, highest);
    ASSERT_EQ(QZAL_OK, QZAL_EmitterCreate(&a));
    ASSERT_EQ(QZAL_OK, QZAL_EmitterCreate(&b));
    ASSERT_EQ(QZAL_OK, QZAL_EmitterFree(a));
    ASSERT_EQ(QZAL_OK, QZAL_EngineGetNumEmitters(&highest, &slots, &active));
    // Freeing the first of two emitters leaves 1 as the highest index and both slots in place;
    // only the active count falls to 1.
    EXPECT_EQ(1, highest);
    EXPECT_EQ(2, slots);
    EXPECT_EQ(1, active);
    EXPECT_EQ(QZAL_NULL_ARGUMENT, QZAL_EngineGetNumEmitters(&highest, nullptr, &active));
    // The second emitter is still there, and this test itself expects to begin with none.
    AudioEmitter_DeleteAll();
}

// No fixture here, so this test creates no engine. The two calls word their messages differently.
TEST(AudioDebugNoContext, CountsAndSnapshotsNeedAContext)
{
    int32_t n = 0;
    QZAL_DebugSourceInfo info{};
    EXPECT_EQ(QZAL_NOT_INITIALISED, QZAL_EngineGetNumSources(&n));
    EXPECT_STREQ("Audio context has not been initialised\n", QZAL_GetLastError());
    EXPECT_EQ(QZAL_NOT_INITIALISED, QZAL_EngineGetDebugInfo(&info));
    EXPECT_STREQ("The audio context has not been initialised\n", QZAL_GetLastError());
}

// The mixer's copies against a reader: a held block is never written into.
TEST(AudioThreads, DebugCaptureWritesAgainstAcquires)
{
    AudioDebugCapture capture;
    constexpr int kBlocks = 3000, kFrames = 256;
    std::thread mixer([&] {
        std::vector<float> block(kFrames * 2);
        for (int b = 1; b <= kBlocks; ++b) {
            // Each block holds its own number throughout, so a sample that differs from the first
            // reveals two blocks mixed together.
            std::fill(block.begin(), block.end(), static_cast<float>(b));
            capture.Write(block.data(), 2, kFrames);
        }
    });
    int torn = 0;
    for (int round = 0; round < 2000; ++round) {
        AudioBuffer& held = capture.Acquire();
        const int32_t n = held.Channels() * held.Frames();
        // Before the first write the block may be empty; then nothing is compared.
        const float first = n > 0 ? held.Data()[0] : 0.0f;
        for (int32_t i = 0; i < n; ++i) torn += held.Data()[i] != first;
        capture.Release();
    }
    mixer.join();
    EXPECT_EQ(0, torn);
    const float last[2] = {-1.0f, -1.0f};
    // The mixer has been joined and each acquire released, so this write has no rival and must be
    // what comes out next.
    capture.Write(last, 2, 1);
    EXPECT_EQ(-1.0f, capture.Acquire().Data()[0]) << "with no reader the newest block is handed out";
}

}  // namespace

}  // namespace audio_debug_test
