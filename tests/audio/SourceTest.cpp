// Sources: the state machine, property checks and the source list.
#include "support/AudioTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace source_test {

namespace {

// The shared buffer is one second of mono: 48000 samples of two bytes make 96000 bytes at 48000
// Hz. Members are initialised in the order declared, so `rig` and `pcm` must stay above `buffer`.
class Sources : public testing::Test {
protected:
    AudioTestRig rig;
    std::vector<int16_t> pcm = std::vector<int16_t>(48000, 1000);
    int32_t buffer = rig.Buffer(AL_FORMAT_MONO16, pcm.data(), 96000, 48000);

    int32_t Int(int32_t id, int32_t param)
    {
        // The start value is no state, id or offset these tests expect, so a query that writes
        // nothing makes the comparison fail.
        int32_t v = -99;
        qzalGetSourcei(id, param, &v);
        return v;
    }
};

TEST_F(Sources, StateMachine)
{
    // Each row: the step applied to a source, then its state and saved state.
    enum Step { Play, Pause, Stop, Mix, FadeOut, SetBuffer };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool withBuffer;
        int32_t state, saved;
    };
    // The saved state is what a waiting source will become once the mixer can take it. Play, Pause
    // without a buffer leaves it waiting with the pause saved; when a buffer arrives, the next mix
    // makes it paused and sets the saved state to 0.
    const Case cases[] = {
        {"play waits for the mixer", {Play}, true, AL_WAITING, AL_PLAYING},
        {"the mix starts it", {Play, Mix}, true, AL_PLAYING, 0},
        {"no buffer: it waits", {Play, Mix}, false, AL_WAITING, AL_PLAYING},
        {"pause while waiting saves the pause", {Play, Pause, SetBuffer, Mix}, false, AL_PAUSED, 0},
        {"pause and play again", {Play, Mix, Pause, Play}, true, AL_PLAYING, 0},
        {"stop", {Play, Mix, Stop}, true, AL_STOPPED, 0},
        {"stop while waiting", {Play, Stop}, true, AL_STOPPED, 0},
        {"fade out of a playing source", {Play, Mix, FadeOut}, true, AL_STOPPING, 0},
        {"the fade ends in a stop", {Play, Mix, FadeOut, Mix}, true, AL_STOPPED, 0},
        {"fade out while paused stops at once", {Play, Mix, Pause, FadeOut}, true, AL_STOPPED, 0},
        {"play while playing changes nothing", {Play, Mix, Play}, true, AL_PLAYING, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = rig.Source(c.withBuffer ? buffer : 0);
        for (Step s : c.steps) {
            switch (s) {
            case Play: qzalSourcePlay(id); break;
            case Pause: qzalSourcePause(id); break;
            case Stop: qzalSourceStop(id); break;
            case Mix: rig.Mix(); break;
            case FadeOut: qzalSourceFadeOut(id, nullptr); break;
            // Sets the field directly instead of calling qzalSourcei, to stand for a buffer that
            // turns up while the source is already waiting.
            case SetBuffer: rig.Find(id)->currentBuffer = ALbuffer_Find(buffer); break;
            }
        }
        EXPECT_EQ(Int(id, AL_SOURCE_STATE), c.state);
        EXPECT_EQ(Int(id, AL_SAVED_STATE), c.saved);
        // A later row may be given this same source again, with its old properties, so it is
        // stopped before it is deleted.
        qzalSourceStop(id);
        qzalDeleteSources(1, &id);
    }
}

TEST_F(Sources, StopClearsTheBufferWhichIsFixedWhilePlaying)
{
    const int32_t id = rig.Source(buffer);
    // No mix follows, so the source is still waiting. That is already enough to refuse a change of
    // buffer, and the stop still enters it in the list of ended sources.
    qzalSourcePlay(id);
    qzalSourcei(id, AL_BUFFER, 0);
    EXPECT_EQ(qzalGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Int(id, AL_BUFFER), 1);
    qzalSourceStop(id);
    EXPECT_EQ(Int(id, AL_BUFFER), 0);
    EXPECT_EQ(rig.context->ended, std::vector<int32_t>{id});
}

TEST_F(Sources, PropertiesAreRangeChecked)
{
    const int32_t id = rig.Source(buffer);
    struct Case {
        int32_t param;
        float value;
        int32_t error;
    };
    // Reading the error also clears it, or the AL_NO_ERROR rows after a refused one would fail.
    // The last row asks for second 5 of a one-second buffer, 240000 samples in, which is cut to
    // 48000 without an error.
    for (const Case c : {Case{AL_GAIN, -1, AL_INVALID_VALUE}, Case{AL_PITCH, NAN, AL_INVALID_VALUE},
                         Case{AL_CONE_OUTER_GAIN, 1.5f, AL_INVALID_VALUE}, Case{AL_DOPPLER_FACTOR, 0.5f, AL_NO_ERROR},
                         Case{0x4242, 1, AL_INVALID_ENUM}, Case{AL_SEC_OFFSET, 5, AL_NO_ERROR}}) {
        qzalSourcef(id, c.param, c.value);
        EXPECT_EQ(qzalGetError(), c.error) << std::hex << c.param;
    }
    EXPECT_EQ(rig.Find(id)->sampleOffset, 48000u) << "an offset past the end is the length";
    // The stored offset remains 48000, but the query reports 0 for a source that is not playing.
    EXPECT_EQ(Int(id, AL_SAMPLE_OFFSET), 0) << "not playing";
    EXPECT_EQ(Int(id, AL_BYTE_OFFSET), 0);
    qzalSourcei(id, AL_LOOPING, static_cast<uint32_t>(-1));
    EXPECT_EQ(qzalGetError(), AL_INVALID_VALUE);
    // Both arguments are wrong here, and the error names the id: it is checked before the pointer.
    // With a valid id the null pointer is what gets reported.
    qzalGetSourcei(id + 100, AL_SOURCE_STATE, nullptr);
    EXPECT_EQ(qzalGetError(), AL_INVALID_NAME);
    qzalGetSourcei(id, AL_SOURCE_STATE, nullptr);
    EXPECT_EQ(qzalGetError(), AL_INVALID_VALUE);
    EXPECT_STREQ(qzalErrorName(AL_INVALID_OPERATION), "Invalid operation");
    EXPECT_STREQ(qzalErrorName(0x1234), "Unknown error");
}

TEST_F(Sources, GainIsIgnoredWhileFadingAndFadeOfASilentSourceStopsAtOnce)
{
    const int32_t id = rig.Source(buffer);
    qzalSourcePlay(id);
    rig.Mix(16);
    // Neither 0 nor 1, so the checks below prove that the call writes the flag both when a fade
    // begins and when there is nothing to fade.
    uint8_t done = 7;
    qzalSourceFadeOut(id, &done);
    EXPECT_EQ(done, 0);
    qzalSourcef(id, AL_GAIN, 1.0f);
    EXPECT_EQ(qzalGetError(), AL_NO_ERROR);
    // Setting the gain during a fade is accepted without an error, yet the target stays at 0, so
    // the fade still ends in silence.
    EXPECT_EQ(rig.Find(id)->targetGain, 0.0f);

    const int32_t silent = rig.Source(buffer);
    qzalSourcef(silent, AL_GAIN, 0.0f);
    qzalSourcePlay(silent);
    rig.Mix(16);
    // With its gain at 0 the source has nothing to fade, so it is stopped inside this call, and no
    // further mix is needed.
    qzalSourceFadeOut(silent, &done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Int(silent, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(Sources, MastersAndTheReuseOfDeletedSources)
{
    int32_t ids[3];
    qzalGenSources(3, ids);
    qzalSourcei(ids[1], AL_SOURCE_MASTER, static_cast<uint32_t>(ids[0]));
    EXPECT_EQ(Int(ids[1], AL_SOURCE_MASTER), ids[0]);
    qzalSourcei(ids[1], AL_SOURCE_MASTER, static_cast<uint32_t>(ids[1]));
    EXPECT_EQ(Int(ids[1], AL_SOURCE_MASTER), -1) << "its own id unlinks it";
    // No source has the id 999, so the link is refused.
    qzalSourcei(ids[1], AL_SOURCE_MASTER, 999);
    EXPECT_EQ(qzalGetError(), AL_INVALID_VALUE);

    // A pitch other than the default of 1, to show below that a reused source keeps its
    // properties. Code that generates a source must set whatever it relies on.
    qzalSourcef(ids[2], AL_PITCH, 2.0f);
    // The ids are passed against the order of their creation, and ids[1] alone stays in the list.
    // The source handed out next is ids[2], the first one in this array.
    const int32_t outOfOrder[2] = {ids[2], ids[0]};
    qzalDeleteSources(2, outOfOrder);
    EXPECT_EQ(rig.context->sources.size(), 1u);
    int32_t again = 0;
    qzalGenSources(1, &again);
    EXPECT_EQ(again, ids[2]) << "the last deleted comes back first";
    float pitch = 0;
    qzalGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 2.0f) << "as it was";
}

}  // namespace

}  // namespace source_test
