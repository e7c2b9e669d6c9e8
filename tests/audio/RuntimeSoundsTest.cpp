// Sounds made at run time and sync groups on the test device: what is
// heard when, what the queues hand back, and the groups' states.
#include "support/AudioTestDevice.h"
#include "support/CaptureFd.h"

#include "audio-fixtures/AudioFixtures.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/RuntimeSounds.h"
#include "audio/lib/SyncGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace runtime_sounds_test {

namespace {

// Drives the audio library's C interface against a test device and checks buffer sounds, queues,
// streams and sync groups by what is mixed, which events come back and which errors are set or
// printed. The fixture builds a fresh engine with four voices for each test and registers sounds
// whose samples it keeps itself. Time moves only as a test asks: rig.Mix() renders output frames,
// and the fixture's Tick() then lets the library notice what ended and hand buffers back. Mixed
// output is interleaved stereo, so index 2n is the left sample of frame n. Ids tell the kinds
// apart: buffer sounds count from 100000, queues from 200000, streams from 300000.
constexpr int32_t kRate = 48000;
// Frames in one mix step, about 21 ms at 48000 Hz. Events and state changes are checked between
// steps, so this is also the resolution of the timing checks.
constexpr uint32_t kBlock = 1024;

class RuntimeSounds : public testing::Test {
protected:
    void SetUp() override
    {
        AudioEngine_Create(false);
        // Four voices is a number the tests rely on: one fills them all with four plays. Tests
        // that need another limit call QZAL_EngineSetNumVoices first.
        Audio_VoicesStart(4);
    }
    void TearDown() override
    {
        // Groups go first, while the voices and the engine they use still exist. The queue events
        // are cleared last, so that records posted by the earlier steps cannot show up in the next
        // test.
        SyncGroup_DestroyAll();
        Audio_VoicesShutdown();
        AudioEngine_Destroy();
        Audio_FreeAssets();
        Audio_ClearQueueEvents();
    }

    // The steps of the library's tick these tests need.
    void Tick()
    {
        // Ended playback is collected before voices are swept, and groups and queues are stepped
        // after both. This is separate from rig.Tick(), which the tests call on its own.
        PlaybackEndTracker::Collect();
        Audio_SweepVoices();
        SyncGroup_TickAll();
        Audio_TickQueues();
    }
    // Takes the waiting records out of the library, so each call gives just those posted since the
    // last one. The count is asked first because the pop fills an array sized by the caller.
    std::vector<QueueEventRecord> Events()
    {
        int32_t n = 0;
        QZAL_QueueGetEventCount(&n);
        std::vector<QueueEventRecord> out(static_cast<size_t>(n));
        if (n > 0) QZAL_QueuePopEvents(out.data());
        return out;
    }
    // A float sound of the frames (stereo when right is given).
    int32_t Sound(std::vector<float> samples, int32_t channels = 1)
    {
        // Counted before the samples are moved away below, after which the vector's size can no
        // longer be relied on.
        const int32_t frames = static_cast<int32_t>(samples.size()) / channels;
        QZAL_AudioRecord record{"track", nullptr, 0, 1.0f, 0, 0, static_cast<float>(frames) / kRate};
        int32_t id = -1;
        // The helpers that return a value use EXPECT, since gtest's ASSERT macros can only be used
        // in functions returning void.
        EXPECT_EQ(QZAL_OK, QZAL_AudioRegister(&record, &id));
        // The buffer is given a pointer into this copy. A deque leaves its present elements in
        // place when it grows at the end, so the pointers of earlier sounds stay valid.
        const std::vector<float>& kept = m_samples.emplace_back(std::move(samples));
        Audio_ResolveAsset(id)->alBuffer =
            rig.Buffer(channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, kept.data(),
                       static_cast<int32_t>(kept.size() * sizeof(float)), kRate);
        return id;
    }
    // Rises from 1/frames to 1 and is never zero, so any non-zero output proves the ramp is heard,
    // and a shift of one frame changes every value. With a channel given, the frames are stereo
    // and the other side is silent: Ramp(4, 0) yields 0.25, 0, 0.5, 0, 0.75, 0, 1, 0.
    static std::vector<float> Ramp(int32_t frames, int32_t channel = -1)
    {
        std::vector<float> out;
        for (int32_t i = 0; i < frames; ++i) {
            const float v = static_cast<float>(i + 1) / frames;
            if (channel < 0) out.push_back(v);
            else out.insert(out.end(), {channel == 0 ? v : 0.0f, channel == 1 ? v : 0.0f});
        }
        return out;
    }
    // Takes any playable id: a registered sound, a buffer sound, a queue or a stream. The priority
    // matters once the voices run out, where a higher one can take a voice from a lower one.
    int32_t Play(int32_t sound, double priority = 0)
    {
        SoundPlayParams params;
        params.sound = sound;
        params.priority = priority;
        int32_t instance = -2;
        EXPECT_EQ(QZAL_OK, QZAL_AudioPlay(&params, &instance));
        return instance;
    }
    // The tracks are added in the order of the list, which decides which of them gets a voice
    // first when the group is played.
    int32_t Group(bool looping, std::initializer_list<int32_t> sounds)
    {
        int32_t group = -1;
        EXPECT_EQ(QZAL_OK, QZAL_SyncGroupCreate(looping, &group));
        for (const int32_t sound : sounds) {
            int32_t track = -1;
            EXPECT_EQ(QZAL_OK, QZAL_SyncGroupAddSound(group, sound, &track));
        }
        return group;
    }
    // Stays true for a paused group as well, so a test that cares about the difference must ask
    // Paused() too.
    bool Playing(int32_t group)
    {
        bool out = false;
        QZAL_SyncGroupIsPlaying(group, &out);
        return out;
    }
    bool Paused(int32_t group)
    {
        bool out = false;
        QZAL_SyncGroupIsPaused(group, &out);
        return out;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the device is
    // there for the engine's whole life.
    AudioTestRig rig;
    std::deque<std::vector<float>> m_samples;
    // Held by the fixture and not by the test body, so the bytes handed to a queue are still there
    // while TearDown runs.
    std::vector<int16_t> m_pcm;
};

TEST_F(RuntimeSounds, ABufferSoundKnowsItsLengthAndGivesItsBufferBack)
{
    const std::vector<uint8_t> bytes(1000, 0);
    int32_t id = -1;
    ASSERT_EQ(QZAL_OK, QZAL_BufferSoundCreate(bytes.data(), 7, 2, 44100, 0, 1000, 1, &id));
    EXPECT_EQ(100000, id);
    float length = 0;
    ASSERT_EQ(QZAL_OK, QZAL_AudioGetDuration(id, &length));
    // The 1000 bytes are 250 frames of four bytes each, about 5.7 ms at 44100 Hz.
    EXPECT_FLOAT_EQ(250.0f / 44100.0f, length);
    EXPECT_EQ("buffer sound: 100000", Audio_ResolveAsset(id)->name);

    // A length of no whole frames leaves no slot behind.
    int32_t odd = -1;
    // 999 bytes are 249 whole frames and three bytes over. The id checked below, 100001, is the
    // one this sound would have taken.
    EXPECT_EQ(QZAL_FAILED, QZAL_BufferSoundCreate(bytes.data(), 8, 2, 44100, 0, 999, 1, &odd));
    EXPECT_STREQ("Failed to buffer the given data\n", QZAL_GetLastError());
    EXPECT_EQ(nullptr, Audio_ResolveAsset(100001));

    int32_t buffer = -1;
    // Freeing returns the caller's own buffer number, the 7 given at creation, so that the caller
    // knows which memory it may reuse.
    ASSERT_EQ(QZAL_OK, QZAL_BufferSoundFree(id, &buffer));
    EXPECT_EQ(7, buffer);
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_BufferSoundFree(id, &buffer));
    EXPECT_STREQ("Index did not map to an existing buffer sound\n", QZAL_GetLastError());
}

// A buffer sound plays its bytes as the same samples in a WAV sound of the
// data file play.
TEST_F(RuntimeSounds, ABufferSoundSoundsAsTheSameSamplesInAWavSound)
{
    fixtures::ToneSpec tone;
    tone.channels = 2;
    tone.frames = 3000;
    tone.silentChannel = 1;
    const std::vector<uint8_t> pcm = fixtures::Tone(tone);
    fixtures::WavSpec spec;
    spec.channels = 2;
    const std::vector<uint8_t> wav = fixtures::WavImage(pcm, spec);
    // The length matches the tone: 3000 frames at 48000 Hz are 0.0625 seconds.
    QZAL_AudioRecord record{"wav", nullptr, 0, 1.0f, 0, 0, 0.0625f};
    int32_t asset = -1, sound = -1;
    QZAL_AudioRegister(&record, &asset);
    Audio_ResolveAsset(asset)->alBuffer = CreateBufferFromWavImage(wav.data(), static_cast<uint32_t>(wav.size()));
    ASSERT_EQ(QZAL_OK, QZAL_BufferSoundCreate(pcm.data(), 1, 2, kRate, 0, static_cast<int32_t>(pcm.size()), 1, &sound));
    std::vector<std::vector<float>> heard;
    for (const int32_t id : {asset, sound}) {
        Play(id);
        // 4096 frames run past the end of the 3000-frame sound, so the first one does not spill
        // into what is recorded for the second.
        heard.push_back(rig.Mix(4096));
    }
    EXPECT_EQ(heard[0], heard[1]);
    // Two silent recordings would be equal as well, so frame 100 must be heard on the left (index
    // 200) and silent on the right (index 201).
    EXPECT_NE(0.0f, heard[1][200]);
    EXPECT_EQ(0.0f, heard[1][201]) << "the silent channel";
}

// Three buffers queued back to back are heard as one, and each comes back
// one tick after its last frame was mixed.
TEST_F(RuntimeSounds, AQueuePlaysItsBuffersInOrderAndHandsEachBackOnceHeard)
{
    int32_t queue = -1;
    ASSERT_EQ(QZAL_OK, QZAL_QueueCreate(2, kRate, 0, true, &queue));
    EXPECT_EQ(200000, queue);
    int32_t instance = -1;
    // One below the first queue id, so it names no queue.
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_QueueBuffer(199999, nullptr, 0, 0, 2, &instance));
    // The values 1 to 14400 fit in 16 bits and no two are alike, so a frame lost, repeated or out
    // of order at a seam between buffers shows up in the comparison below.
    for (int32_t i = 0; i < 14400; ++i) m_pcm.push_back(static_cast<int16_t>(i + 1));
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_pcm.data());
    // Each piece is 9600 bytes, or 4800 mono 16-bit frames, taken from the same array at offsets
    // 0, 9600 and 19200.
    for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(QZAL_OK, QZAL_QueueBuffer(queue, bytes, 10 + k, k * 9600, 9600, &instance));
    int32_t queued = 0;
    QZAL_QueueGetNumBuffers(queue, &queued);
    EXPECT_EQ(3, queued);
    rig.Tick();
    ASSERT_GT(Play(queue), kInstanceBase);

    std::vector<float> left;
    std::vector<std::pair<size_t, int32_t>> returned;  // block, engine buffer
    for (size_t block = 0; block < 16; ++block) {
        const std::vector<float> out = rig.Mix(kBlock);
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        Tick();
        for (const QueueEventRecord& e : Events()) {
            EXPECT_EQ(queue, e.queueId);
            EXPECT_EQ(0, e.shutdown);
            returned.emplace_back(block, e.bufferId);
        }
    }
    // The pieces end at frames 4800, 9600 and 14400. Block 4 covers frames 4096 to 5119, block 9
    // covers 9216 to 10239 and block 14 covers 14336 to 15359, so the tick after each of those
    // blocks returns one buffer.
    const std::vector<std::pair<size_t, int32_t>> expected = {{4, 10}, {9, 11}, {14, 12}};
    EXPECT_EQ(expected, returned);
    // The first sample was 1, so its output is the level of a single step. Measuring it keeps the
    // check independent of the gain, and the tolerance of a hundredth of a step still tells
    // neighbouring samples apart.
    const float unit = left[0];
    ASSERT_GT(unit, 0);
    // (As of every sound, the very last frame is not heard.)
    for (size_t i = 0; i < 14399; ++i) ASSERT_NEAR(unit * static_cast<float>(i + 1), left[i], unit * 1e-2f) << i;
    EXPECT_EQ(0.0f, left[14400]);
    // Queuing made a buffer sound for each piece, in slots counted from the base. All three must
    // be gone once their buffers were handed back.
    for (int32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(nullptr, Audio_ResolveAsset(kBufferSoundBase + slot));
}

TEST_F(RuntimeSounds, FreeingAQueueHandsBackWhatItStillHeldInThatCall)
{
    int32_t queue = -1, instance = -1;
    QZAL_QueueCreate(1, 8000, 1, true, &queue);
    const std::vector<uint8_t> bytes(64, 128);
    QZAL_QueueBuffer(queue, bytes.data(), 3, 0, 32, &instance);
    QZAL_QueueBuffer(queue, bytes.data(), 4, 32, 32, &instance);
    // The queue was never played and no tick runs before the events are read. Both buffers must
    // therefore come back from the free itself, in queued order and with shutdown set to 1, where
    // a buffer that was heard out has 0.
    ASSERT_EQ(QZAL_OK, QZAL_QueueFree(queue));
    const std::vector<QueueEventRecord> events = Events();
    ASSERT_EQ(2u, events.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(queue, events[i].queueId);
        EXPECT_EQ(3 + static_cast<int32_t>(i), events[i].bufferId);
        EXPECT_EQ(1, events[i].shutdown);
    }
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_QueueFree(queue));
    EXPECT_EQ(nullptr, Audio_ResolveAsset(kBufferSoundBase));
}

// A queue whose voice is stolen still gets back what it had queued.
TEST_F(RuntimeSounds, AStolenQueueVoiceHandsItsBuffersBackToItsQueue)
{
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetNumVoices(1));
    int32_t queue = -1, instance = -1;
    QZAL_QueueCreate(2, kRate, 0, true, &queue);
    const std::vector<uint8_t> bytes(64, 0);
    // Queuing already reserves a voice, before any play. With one voice in all, the sound played
    // next at priority 20 has to take this one.
    ASSERT_EQ(QZAL_OK, QZAL_QueueBuffer(queue, bytes.data(), 9, 0, 64, &instance));
    ASSERT_GT(Play(Sound(Ramp(kRate)), 20), kInstanceBase);
    const std::vector<QueueEventRecord> events = Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(queue, events[0].queueId);
    EXPECT_EQ(9, events[0].bufferId);
    EXPECT_EQ(nullptr, Audio_ResolveAsset(kBufferSoundBase));
    // The voice is no longer the queue's: it asks for one again, and the
    // only one plays at a higher priority.
    EXPECT_EQ(QZAL_FAILED, QZAL_QueueBuffer(queue, bytes.data(), 9, 0, 64, &instance));
    EXPECT_STREQ("Failed to reserve a voice for an audio queue\n", QZAL_GetLastError());
}

// A script may name a queued buffer sound by its id: freeing it must not
// free what the queue's source still plays.
TEST_F(RuntimeSounds, AQueuedBufferSoundFreedByItsIdStaysForTheMixer)
{
    int32_t queue = -1, instance = -1, buffer = -1;
    QZAL_QueueCreate(2, kRate, 0, true, &queue);
    std::vector<int16_t> pcm(2048, 1000);
    // 2048 samples of two bytes are the 4096 bytes queued, which last exactly two mix blocks.
    ASSERT_EQ(QZAL_OK, QZAL_QueueBuffer(queue, reinterpret_cast<const uint8_t*>(pcm.data()), 5, 0, 4096, &instance));
    CaptureFd log;
    // The first buffer sound of the test sits at the base id, so this frees the one made by the
    // queue call. What the free prints is captured but not compared.
    ASSERT_EQ(QZAL_OK, QZAL_BufferSoundFree(kBufferSoundBase, &buffer));
    log.Finish();
    EXPECT_EQ(5, buffer);
    Play(queue);
    const std::vector<float> out = rig.Mix(kBlock);
    EXPECT_NE(0.0f, out[0]) << "still heard";
    // Four blocks in all, twice the length of the queued data, so the tick finds it finished. The
    // event still comes, but the buffer number was given out by the free and can no longer be
    // looked up.
    for (int k = 0; k < 3; ++k) rig.Mix(kBlock);
    Tick();
    const std::vector<QueueEventRecord> events = Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(-1, events[0].bufferId) << "no buffer sound matched any more";
}

// The buffer sound made for a queue that got no voice was never queued,
// so nothing would have freed it.
TEST_F(RuntimeSounds, AQueueWithoutAVoiceKeepsNoBufferSound)
{
    const int32_t sound = Sound(Ramp(kRate));
    // All four voices are held at priority 20, and the sound lasts a second with nothing mixed, so
    // none comes free for the queue.
    for (int32_t i = 0; i < 4; ++i) ASSERT_GT(Play(sound, 20), 0);
    int32_t queue = -1, instance = -1;
    QZAL_QueueCreate(2, kRate, 0, true, &queue);
    const std::vector<uint8_t> bytes(64, 0);
    EXPECT_EQ(QZAL_FAILED, QZAL_QueueBuffer(queue, bytes.data(), 3, 0, 64, &instance));
    EXPECT_STREQ("Failed to reserve a voice for an audio queue\n", QZAL_GetLastError());
    EXPECT_EQ(nullptr, Audio_ResolveAsset(kBufferSoundBase));
}

TEST_F(RuntimeSounds, AStreamMadeFromAWavFileKnowsItsLengthAndStopsWhenFreed)
{
    fixtures::ToneSpec tone;
    tone.frames = 24000;
    const std::vector<uint8_t> wav = fixtures::WavImage(fixtures::Tone(tone), fixtures::WavSpec());
    char name[] = "/tmp/ravlin-stream-XXXXXX";
    // mkstemp fills in the X's, creates the file and leaves it open, and only the name is wanted.
    // The temporary ofstream on the next statement is destroyed at its end, so the data is written
    // out before the stream is created.
    close(mkstemp(name));
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    int32_t stream = -1;
    ASSERT_EQ(QZAL_OK, QZAL_StreamCreate(name, false, &stream));
    EXPECT_EQ(300000, stream);
    float length = 0;
    QZAL_AudioGetDuration(stream, &length);
    EXPECT_FLOAT_EQ(0.5f, length);
    int32_t type = -1;
    const char* path = nullptr;
    QZAL_AudioGetType(stream, &type);
    QZAL_AudioGetPath(stream, &path);
    EXPECT_EQ(1, type);
    EXPECT_STREQ(name, path);
    const int32_t instance = Play(stream);
    // 4096 of the 24000 frames are mixed, so the stream is far from its end and whatever stops it
    // later is the free. QZAL_SubTick comes before each mix, as streamed sounds get their data
    // over time.
    for (int i = 0; i < 4; ++i) {
        QZAL_SubTick();
        rig.Mix(kBlock);
    }
    bool playing = false;
    QZAL_AudioIsPlaying(instance, &playing);
    EXPECT_TRUE(playing);
    // The instance is stopped within this call, with no tick between. The end record is read after
    // Tick() and must say it was stopped and did not run out.
    ASSERT_EQ(QZAL_OK, QZAL_StreamFree(stream));
    QZAL_AudioIsPlaying(instance, &playing);
    EXPECT_FALSE(playing);
    Tick();
    EndOfPlaybackRecord ended{};
    ASSERT_EQ(QZAL_OK, QZAL_PopEndOfPlaybackEvent(&ended));
    EXPECT_EQ(instance, ended.instanceId);
    EXPECT_EQ(1, ended.wasStopped);
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_StreamFree(stream));
    EXPECT_STREQ("Index did not map to an existing audio stream\n", QZAL_GetLastError());
    unlink(name);
}

// A left-only and a right-only track start on the same output frame.
TEST_F(RuntimeSounds, SyncGroupTracksStartOnTheSameFrame)
{
    // Both tracks carry the same ramp, one on each side. Left and right are equal on every frame
    // only if the two started together: one frame of delay would leave them a step apart.
    const int32_t group = Group(false, {Sound(Ramp(kRate, 0), 2), Sound(Ramp(kRate, 1), 2)});
    rig.Mix(300);  // a mix clock that runs
    rig.Advance(2'000'000);
    rig.Tick();
    ASSERT_EQ(QZAL_OK, QZAL_SyncGroupPlay(group));
    EXPECT_TRUE(Playing(group));
    const std::vector<float> out = rig.Mix(4 * kBlock);
    // The size stands for nothing heard yet. Without the check after the loop, a silent output
    // would pass as left equal to right.
    size_t first = out.size();
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << "frame " << i / 2;
        if (out[i] != 0 && first == out.size()) first = i;
    }
    EXPECT_LT(first, out.size()) << "heard";
}

// Streamed tracks start together too: each waits until all have data.
TEST_F(RuntimeSounds, StreamedSyncGroupTracksStartOnTheSameFrame)
{
    std::vector<std::string> files;
    std::vector<int32_t> streams;
    // The first file is silent on the right and the second on the left, so the two sides of the
    // output can be compared as in the test before.
    for (const int32_t silent : {1, 0}) {
        fixtures::ToneSpec tone;
        tone.channels = 2;
        tone.frames = 24000;
        tone.silentChannel = silent;
        fixtures::WavSpec spec;
        spec.channels = 2;
        const std::vector<uint8_t> wav = fixtures::WavImage(fixtures::Tone(tone), spec);
        char name[] = "/tmp/ravlin-track-XXXXXX";
        close(mkstemp(name));
        files.emplace_back(name);
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        int32_t stream = -1;
        ASSERT_EQ(QZAL_OK, QZAL_StreamCreate(name, false, &stream));
        streams.push_back(stream);
    }
    const int32_t group = Group(false, {streams[0], streams[1]});
    rig.Tick();
    QZAL_SyncGroupPlay(group);
    std::vector<float> out;
    for (int k = 0; k < 8; ++k) {
        QZAL_SubTick();
        const std::vector<float> block = rig.Mix(kBlock);
        out.insert(out.end(), block.begin(), block.end());
    }
    size_t heard = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << "frame " << i / 2;
        heard += out[i] != 0;
    }
    // More than 4096 of the 8192 mixed frames must sound, which leaves room for the wait at the
    // start but fails if the group stays silent or starts very late.
    EXPECT_GT(heard, 4 * kBlock);
    for (const std::string& file : files) unlink(file.c_str());
}

TEST_F(RuntimeSounds, SyncGroupStatesAndTheirRefusals)
{
    const int32_t sound = Sound(Ramp(kRate));
    const int32_t group = Group(false, {sound});
    // Starts at -1 so that the 0 expected below must have been written by the call.
    float position = -1;
    QZAL_SyncGroupGetPlaybackPosition(group, &position);
    EXPECT_EQ(0.0f, position) << "stopped";

    rig.Tick();
    QZAL_SyncGroupPlay(group);
    for (int k = 0; k < 5; ++k) rig.Mix(kBlock);
    QZAL_SyncGroupGetPlaybackPosition(group, &position);
    // Five blocks are 5120 frames, about 0.107 seconds. The position may be off by one block,
    // about 0.021 seconds.
    EXPECT_NEAR(5.0 * kBlock / kRate, position, static_cast<double>(kBlock) / kRate);

    CaptureFd log;
    // From here the group is playing, so the play, the add and the resume are each refused with a
    // printed line. The first pause works silently, and the second still returns QZAL_OK but
    // prints the fourth line.
    QZAL_SyncGroupPlay(group);
    int32_t track = -1;
    QZAL_SyncGroupAddSound(group, sound, &track);
    EXPECT_EQ(0, track) << "refused, the count minus one";
    QZAL_SyncGroupResume(group);
    ASSERT_EQ(QZAL_OK, QZAL_SyncGroupPause(group));
    ASSERT_EQ(QZAL_OK, QZAL_SyncGroupPause(group));
    EXPECT_TRUE(Paused(group));
    EXPECT_TRUE(Playing(group));
    EXPECT_EQ("Error: Cannot play a sync group that isn't stopped\n"
              "Error: Cannot add assets to a sync group that isn't stopped\n"
              "Error: Cannot resume a sync group that isn't paused\n"
              "Error: Cannot pause a sync group that isn't playing\n",
              log.Finish());

    CaptureFd more;
    // Stopping a paused group is allowed and prints nothing, so only the two calls on the empty
    // group appear in the log.
    QZAL_SyncGroupStop(group);
    const int32_t empty = Group(false, {});
    QZAL_SyncGroupPlay(empty);
    QZAL_SyncGroupStop(empty);
    EXPECT_EQ("Error: Cannot play a sync group that contains no tracks\n"
              "Error: Cannot stop a sync group that isn't playing\n",
              more.Finish());
    // An unknown handle is reported by the return code and the last error, unlike the refusals
    // above, which are printed.
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_SyncGroupPlay(99));
    EXPECT_STREQ("Index did not map to an existing audio sync group\n", QZAL_GetLastError());
}

TEST_F(RuntimeSounds, AStopOfSilentTracksEndsAtOnceAndAFadeEndsThroughTheStep)
{
    const int32_t quiet = Sound(Ramp(kRate));
    // With the gain at zero there is nothing to fade, so the stop below needs neither a mix nor a
    // tick to finish.
    QZAL_AudioSetGain(quiet, 0.0f, 0);
    const int32_t group = Group(false, {quiet});
    QZAL_SyncGroupPlay(group);
    rig.Mix(kBlock);
    QZAL_SyncGroupStop(group);
    EXPECT_FALSE(Playing(group)) << "straight to stopped";

    const int32_t loud = Group(false, {Sound(Ramp(kRate))});
    QZAL_SyncGroupPlay(loud);
    rig.Mix(kBlock);
    QZAL_SyncGroupStop(loud);
    // The handle is the index in the engine's list of groups. The state is read directly to tell
    // STOPPING from STOPPED.
    const SyncGroup& fading = *(*AudioEngine_SyncGroups())[static_cast<size_t>(loud)];
    EXPECT_EQ(SyncGroup::STOPPING, fading.GetState());
    // A tick alone does not end the fade, because no audio was mixed since the stop. After four
    // more blocks, about 85 ms, the next tick finds it done.
    Tick();
    EXPECT_EQ(SyncGroup::STOPPING, fading.GetState()) << "still fading";
    for (int k = 0; k < 4; ++k) rig.Mix(kBlock);
    Tick();
    EXPECT_EQ(SyncGroup::STOPPED, fading.GetState());
}

TEST_F(RuntimeSounds, ALoopingGroupPlaysOnPastItsLengthAndAPlainOneEnds)
{
    const int32_t looping = Group(true, {Sound(Ramp(4800))});
    const int32_t once = Group(false, {Sound(Ramp(4800))});
    QZAL_SyncGroupPlay(looping);
    QZAL_SyncGroupPlay(once);
    // 10240 frames are more than two lengths of 4800, so the looping group is in its third pass
    // while the plain one ended long before. What is heard afterwards can only come from the
    // looping one.
    for (int k = 0; k < 10; ++k) rig.Mix(kBlock);
    Tick();
    EXPECT_TRUE(Playing(looping));
    EXPECT_FALSE(Playing(once));
    const std::vector<float> out = rig.Mix(kBlock);
    EXPECT_NE(0.0f, out[0]);
}

TEST_F(RuntimeSounds, ATrackOfAnUnloadedGroupIsRefused)
{
    // The fifth field puts the sound in audio group 1, which this test never loads.
    QZAL_AudioRecord record{"elsewhere", nullptr, 0, 1.0f, 1, 0, 1.0f};
    int32_t sound = -1;
    QZAL_AudioRegister(&record, &sound);
    const int32_t group = Group(false, {});
    int32_t track = -1;
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_SyncGroupAddSound(group, sound, &track));
    EXPECT_STREQ("Audio group for asset has not been loaded\n", QZAL_GetLastError());
    // A sound of group 0 is accepted by the same sync group, so the refusal was about the asset
    // and left the group usable.
    EXPECT_EQ(QZAL_OK, QZAL_SyncGroupAddSound(group, Sound(Ramp(64)), &track));
    EXPECT_EQ(0, track) << "nothing was added before";
}

// A track whose group was unloaded after it was added: the play is refused
// and the track before it gives its voice back.
TEST_F(RuntimeSounds, AGroupWithATrackOfAnUnloadedGroupIsRefused)
{
    // Created first so that "music" becomes audio group 1, the number in the record below.
    AudioGroupManager::Create("audiogroup_default", "");
    AudioGroup* music = AudioGroupManager::Create("music", "music.dat");
    // The group has to count as loaded while the track is added, or the add itself would be
    // refused. It is unloaded again just before the play.
    music->SetState(AudioGroupLoaded);
    QZAL_AudioRecord record{"later", nullptr, 0, 1.0f, 1, 0, 1.0f};
    int32_t later = -1;
    QZAL_AudioRegister(&record, &later);
    // The playable track comes first, so the play deals with it before it meets the one it must
    // refuse. The voice check below covers what that first track took.
    const int32_t group = Group(false, {Sound(Ramp(kRate)), later});
    music->SetState(AudioGroupUnloaded);
    CaptureFd log;
    QZAL_SyncGroupPlay(group);
    EXPECT_EQ("Error: Audio group for later (1) is not loaded\n"
              "Error: Failed to play sync group - playback configuration was invalid\n",
              log.Finish());
    EXPECT_FALSE(Playing(group));
    for (const AudioNoise* voice : Audio_Voices()) EXPECT_FALSE(voice->active);
    // TearDown does not do this, so the test removes the audio groups it created itself.
    AudioGroupManager::DestroyAll();
}

// A refused play used to keep the voices it took at the largest priority.
TEST_F(RuntimeSounds, AGroupWithoutEnoughVoicesGivesBackTheOnesItTook)
{
    ASSERT_EQ(QZAL_OK, QZAL_EngineSetNumVoices(2));
    const int32_t sound = Sound(Ramp(kRate));
    // Three tracks on two voices: the first two can be served and the third cannot. The same sound
    // may be added more than once.
    const int32_t group = Group(false, {sound, sound, sound});
    CaptureFd log;
    QZAL_SyncGroupPlay(group);
    EXPECT_EQ("Error: Failed to play sync group - could not acquire voice for channel\n", log.Finish());
    EXPECT_FALSE(Playing(group));
    // A play at priority 0 could not push out voices held at a high priority, so its success shows
    // that they were returned.
    EXPECT_GT(Play(sound, 0), kInstanceBase);
    rig.Mix(kBlock);
    Tick();
    EndOfPlaybackRecord ended{};
    EXPECT_EQ(QZAL_NOTHING_PENDING, QZAL_PopEndOfPlaybackEvent(&ended)) << "the refused tracks never started";
}

// Pause-all and resume-all reach the groups too.
TEST_F(RuntimeSounds, PauseAllAndResumeAllMoveGroups)
{
    const int32_t group = Group(false, {Sound(Ramp(kRate))});
    QZAL_SyncGroupPlay(group);
    rig.Mix(kBlock);
    // Neither call names the group: it must follow the engine-wide pause and go back to playing on
    // the resume.
    QZAL_AudioPauseAll();
    EXPECT_TRUE(Paused(group));
    QZAL_AudioResumeAll();
    EXPECT_FALSE(Paused(group));
    EXPECT_TRUE(Playing(group));
}

}  // namespace

}  // namespace runtime_sounds_test
