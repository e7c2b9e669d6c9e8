// Decode tasks and their workers, streamed sources fed through buffer
// queues on the test device, and streamed voices of the library. Decoding
// runs on the test's thread: each MainThreadStep is one pass of every
// worker.
#include "audio/OggFixture.h"
#include "support/AudioTestDevice.h"
#include "support/CaptureFd.h"
#include "support/RampStream.h"
#include "support/WaitFor.h"

#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Host.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/VorbisDecode.h"
#include "audio-fixtures/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace decode_task_test {

namespace {

constexpr int32_t kRate = RampStream::kRate;

class DecodeTaskTest : public testing::Test {
protected:
    // A task over a ramp stream on a fresh queue; the stream stays reachable.
    RampStream* Add(int32_t id, RampStream::Options options = {}, BufferQueue** queueOut = nullptr)
    {
        auto stream = std::make_unique<RampStream>(options);
        RampStream* raw = stream.get();
        BufferQueue* queue = pool.Acquire();
        if (queueOut) *queueOut = queue;
        manager.AddTask(std::make_unique<DecodeTask>(std::move(stream), queue, id));
        return raw;
    }

    AudioTestRig rig;
    BufferQueuePool pool;
    DecodeTaskManager manager{DecodeTaskManager::MAIN_THREAD};
};

TEST_F(DecodeTaskTest, TasksGoToTheLeastLoadedWorkerTiesToTheEarlier)
{
    Add(400001);
    Add(400002);
    EXPECT_EQ(0, manager.WorkerOf(400001));
    EXPECT_EQ(1, manager.WorkerOf(400002));
    Add(400003);
    Add(400004);
    Add(400005);
    EXPECT_EQ(2, manager.WorkerOf(400003));
    EXPECT_EQ(3, manager.WorkerOf(400004));
    EXPECT_EQ(0, manager.WorkerOf(400005));
    EXPECT_EQ(-1, manager.WorkerOf(400099));
}

TEST_F(DecodeTaskTest, AStopFinishesTheTaskAndLateMessagesAreWarnedOrRefused)
{
    BufferQueue* queue = nullptr;
    Add(400001, {}, &queue);
    manager.MainThreadStep();
    EXPECT_TRUE(manager.CollectFinished().empty());

    manager.PostMessage(400001, {DECODE_STOP, 1.0});
    manager.MainThreadStep();
    EXPECT_TRUE(queue->GetFlags() & QUEUE_DECODER_RELEASED);
    EXPECT_EQ(nullptr, queue->PopFree());

    CaptureFd out;
    manager.PostMessage(400001, {DECODE_SEEK, 0.5});
    manager.PostMessage(400777, {DECODE_SEEK, 0.5});
    const DecodeTaskList finished = manager.CollectFinished();
    manager.PostMessage(400001, {DECODE_SEEK, 0.5});
    EXPECT_EQ("Warning: Message for sound with id 400001 was rejected as it has finished and is waiting to "
              "deinitialise\n"
              "Error: Could not find decoding task for sound with id 400777\n"
              "Error: Could not find decoding task for sound with id 400001\n",
              out.Finish());
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(TASK_FINISHED, finished[0]->State());
    EXPECT_TRUE(manager.CollectFinished().empty());
}

TEST_F(DecodeTaskTest, ASeekSentWhileOpeningIsAppliedBeforeTheFirstBlock)
{
    BufferQueue* queue = nullptr;
    RampStream* stream = Add(400001, {.frames = kRate, .slowOpen = true}, &queue);
    manager.MainThreadStep();
    manager.PostMessage(400001, {DECODE_SEEK, 0.25});
    manager.MainThreadStep();
    EXPECT_EQ(nullptr, queue->PopFilled());
    stream->FinishOpen();
    manager.MainThreadStep();

    BufferData* block = queue->PopFilled();
    ASSERT_NE(nullptr, block);
    ASSERT_FALSE(block->Segments().empty());
    EXPECT_EQ(12000u, block->Segments()[0].streamFrame);
    EXPECT_EQ(RampStream::SampleAt(12000), reinterpret_cast<const int16_t*>(block->Data())[0]);
}

// A seek that lands while the decoder fills blocks: those came from before
// the seek and are not queued, nor is an end they reached; the next pass
// starts at the seek's position.
TEST_F(DecodeTaskTest, BlocksInTheDecoderWhenASeekLandsAreNotQueued)
{
    BufferQueue* queue = nullptr;
    bool seekNow = true;
    const auto seek = [&] {
        if (!seekNow) return;
        seekNow = false;
        queue->DiscardFilled();  // what the source's flush does
        manager.PostMessage(400001, {DECODE_SEEK, 0.25});
    };
    Add(400001, {.frames = 14000, .onDecode = seek}, &queue);
    manager.MainThreadStep();
    EXPECT_EQ(nullptr, queue->PopFilled());
    EXPECT_FALSE(queue->GetFlags() & QUEUE_STREAM_ENDED);

    manager.MainThreadStep();
    BufferData* block = queue->PopFilled();
    ASSERT_NE(nullptr, block);
    ASSERT_FALSE(block->Segments().empty());
    EXPECT_EQ(12000u, block->Segments()[0].streamFrame);
}

TEST_F(DecodeTaskTest, AStreamAtItsEndDecodesAgainAfterASeek)
{
    BufferQueue* queue = nullptr;
    Add(400001, {.frames = 1000}, &queue);
    manager.MainThreadStep();
    BufferData* block = queue->PopFilled();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(2000u, block->Used());
    EXPECT_EQ(nullptr, queue->PopFilled());
    EXPECT_TRUE(queue->GetFlags() & QUEUE_STREAM_ENDED);
    queue->PushFree(block);

    manager.MainThreadStep();
    EXPECT_EQ(nullptr, queue->PopFilled()) << "nothing more at the end";
    manager.PostMessage(400001, {DECODE_SEEK, 0.01});
    manager.MainThreadStep();
    block = queue->PopFilled();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(480u, block->Segments()[0].streamFrame);
    EXPECT_EQ(2u * 520, block->Used());
    EXPECT_TRUE(manager.CollectFinished().empty()) << "the same task decodes on";
}

TEST_F(DecodeTaskTest, FailureAndTheSourceLettingGoEndTasksAndFreeTheirQueues)
{
    BufferQueue* failing = nullptr;
    BufferQueue* dropped = nullptr;
    std::atomic<bool> destroyed{false};
    Add(400001, {.failOpen = true}, &failing);
    Add(400002, {}, &dropped)->WatchDestruction(&destroyed);
    manager.MainThreadStep();
    dropped->Release(QUEUE_SOURCE_RELEASED);
    manager.MainThreadStep();

    DecodeTaskList finished = manager.CollectFinished();
    ASSERT_EQ(2u, finished.size());
    EXPECT_EQ(TASK_FAILED, finished[0]->State());
    EXPECT_EQ("Failed to open file stream\n", finished[0]->ErrorText());
    EXPECT_EQ(QUEUE_DECODER_RELEASED, failing->GetFlags()) << "kept until its source lets go";
    EXPECT_EQ(TASK_FINISHED, finished[1]->State());
    EXPECT_EQ(0, dropped->GetFlags()) << "both sides let go: reset";
    EXPECT_EQ(63u, pool.Available());
    finished.clear();
    EXPECT_TRUE(destroyed.load());
}

TEST_F(DecodeTaskTest, StoppingTheWorkersDestroysTheirTasks)
{
    std::atomic<bool> destroyed{false};
    Add(400001)->WatchDestruction(&destroyed);
    manager.StopWorkers();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(-1, manager.WorkerOf(400001));
    manager.StartWorkers();
    Add(400002);
    EXPECT_EQ(0, manager.WorkerOf(400002));
}

// A streamed source on the test device, fed by a task over a ramp stream.
class StreamedSourceTest : public DecodeTaskTest {
protected:
    static constexpr int32_t kId = 400001;

    void Start(RampStream::Options options, std::initializer_list<DecodeMessage> messages = {})
    {
        qzalGenSources(1, &source);
        qzalSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
        qzalSourcei(source, AL_NO_SPATIALISATION, 1);
        queue = pool.Acquire();
        qzalSourcePointer(source, AL_SOURCE_BUFFER_QUEUE, queue);
        auto task = std::make_unique<DecodeTask>(std::make_unique<RampStream>(options), queue, kId);
        for (const DecodeMessage& m : messages) task->Post(m);
        manager.AddTask(std::move(task));
        qzalSourcePlay(source);
    }
    // Stream frames heard in the next block (left channel), -1 for silence.
    std::vector<int64_t> Heard(uint32_t frames = 1024)
    {
        const std::vector<float> block = rig.Mix(frames);
        std::vector<int64_t> out;
        for (size_t i = 0; i < block.size(); i += 2)
            out.push_back(block[i] == 0.0f ? -1 : std::lround(block[i] / m_unit));
        return out;
    }
    // What a sample of value 1 plays at: frame 1 of the first block.
    void Calibrate(const std::vector<float>& block) { m_unit = block[2]; }
    std::vector<int64_t> Play(uint32_t frames)
    {
        std::vector<int64_t> all;
        while (all.size() < frames) {
            manager.MainThreadStep();
            const std::vector<int64_t> block = Heard();
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
    void CalibrateOnFirstBlock(std::vector<int64_t>* heard)
    {
        manager.MainThreadStep();
        const std::vector<float> block = rig.Mix(1024);
        Calibrate(block);
        for (size_t i = 0; i < block.size(); i += 2) heard->push_back(std::lround(block[i] / m_unit));
    }

    int32_t source = 0;
    BufferQueue* queue = nullptr;

private:
    float m_unit = 1.0f;
};

TEST_F(StreamedSourceTest, PlaysTheWholeStreamOnceAndStopsAndBothSidesLetGo)
{
    Start({.frames = 20000});
    EXPECT_EQ(AL_WAITING, rig.State(source));
    std::vector<int64_t> heard;
    CalibrateOnFirstBlock(&heard);
    const std::vector<int64_t> rest = Play(20480 - 1024);
    heard.insert(heard.end(), rest.begin(), rest.end());
    // The mixer counts no frame past the one whose step ran out of data.
    for (int64_t f = 0; f < 19999; ++f) ASSERT_EQ(RampStream::SampleAt(f), heard[f]) << "frame " << f;
    for (size_t f = 19999; f < heard.size(); ++f) ASSERT_EQ(-1, heard[f]) << "frame " << f;
    EXPECT_EQ(AL_STOPPED, rig.State(source));

    manager.MainThreadStep();
    const DecodeTaskList finished = manager.CollectFinished();
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(TASK_FINISHED, finished[0]->State());
    EXPECT_EQ(64u, pool.Available());
}

TEST_F(StreamedSourceTest, AStarvedSourceWaitsForTheDecoderInsteadOfStopping)
{
    Start({.frames = kRate});
    std::vector<int64_t> heard;
    CalibrateOnFirstBlock(&heard);
    for (int i = 0; i < 20; ++i) {  // both blocks run out; nothing refills them
        const std::vector<int64_t> block = Heard();
        heard.insert(heard.end(), block.begin(), block.end());
    }
    EXPECT_EQ(AL_WAITING, rig.State(source));
    const std::vector<int64_t> after = Play(1024);
    EXPECT_EQ(AL_PLAYING, rig.State(source));
    EXPECT_EQ(RampStream::SampleAt(16384), after[0]) << "the stream goes on where it was";
    EXPECT_EQ(RampStream::SampleAt(16382), heard[16382]);
}

TEST_F(StreamedSourceTest, ALoopRepeatsItsFramesAndThePositionWraps)
{
    Start({.frames = kRate}, {{DECODE_LOOP_STATE, 1}, {DECODE_LOOP_START, 0.1}, {DECODE_LOOP_END, 0.2}});
    std::vector<int64_t> heard;
    CalibrateOnFirstBlock(&heard);
    while (heard.size() < 30000) {
        const std::vector<int64_t> block = Play(1024);
        heard.insert(heard.end(), block.begin(), block.end());
        const auto mixed = static_cast<int64_t>(heard.size());
        const int64_t expected = mixed < 9600 ? mixed : 4800 + (mixed - 9600) % 4800;
        float seconds = -1;
        qzalGetSourcef(source, AL_SEC_OFFSET, &seconds);
        ASSERT_NEAR(static_cast<double>(expected) / kRate, seconds, 1e-4) << "after " << mixed << " frames";
    }
    for (int64_t t = 0; t < 30000; ++t) {
        const int64_t frame = t < 9600 ? t : 4800 + (t - 9600) % 4800;
        ASSERT_EQ(RampStream::SampleAt(frame), heard[t]) << "output frame " << t;
    }
    EXPECT_FALSE(queue->GetFlags() & QUEUE_STREAM_ENDED);
}

TEST_F(StreamedSourceTest, ASeekAfterTheDecoderReachedTheEndWaitsForTheNewData)
{
    Start({.frames = 10000});
    std::vector<int64_t> heard;
    CalibrateOnFirstBlock(&heard);
    ASSERT_TRUE(queue->GetFlags() & QUEUE_STREAM_ENDED) << "all of it decoded at once";

    qzalSourceFlush(source);
    manager.PostMessage(kId, {DECODE_SEEK, 0.05});
    Heard();  // the mixer comes before the decoder's next pass
    EXPECT_EQ(AL_WAITING, rig.State(source));
    const std::vector<int64_t> after = Play(1024);
    EXPECT_EQ(RampStream::SampleAt(2400), after[0]);
    EXPECT_EQ(RampStream::SampleAt(3423), after[1023]);
}

// Streamed voices through the library's entry points, with the engine
// object decoding on the test's thread.
class StreamedVoiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        AudioEngine_Create(false);
        Audio_VoicesStart(2);
    }
    void TearDown() override
    {
        Audio_VoicesShutdown();
        AudioEngine_Destroy();
        Audio_FreeAssets();
    }
    int32_t Register(int32_t kind, const char* path)
    {
        QZAL_AudioRecord record{"music", path, kind, 1.0f, 0, 0, 1.0f};
        int32_t id = -1;
        EXPECT_EQ(QZAL_OK, QZAL_AudioRegister(&record, &id));
        return id;
    }
    int32_t Play(int32_t sound)
    {
        SoundPlayParams params;
        params.sound = sound;
        int32_t instance = -2;
        EXPECT_EQ(QZAL_OK, QZAL_AudioPlay(&params, &instance));
        return instance;
    }
    int32_t SourceOf(int32_t instance)
    {
        for (AudioNoise* voice : Audio_Voices())
            if (voice->instanceId == instance) return voice->Source();
        return 0;
    }

    // A WAV file played through the file stream (no game sound kind
    // streams WAV files; run-time streams do).
    int32_t RegisterWavFile(const std::string& path)
    {
        const int32_t id = Register(100, path.c_str());
        Audio_ResolveAsset(id)->compressed = false;
        return id;
    }
    // Vorbis in memory, decoded while it plays.
    int32_t RegisterVorbisMemory(const std::vector<uint8_t>& ogg)
    {
        const int32_t id = Register(102, nullptr);
        AudioAsset* asset = Audio_ResolveAsset(id);
        asset->compressedData = ogg.data();
        asset->compressedSize = static_cast<int32_t>(ogg.size());
        return id;
    }
    // The left channel of the next `frames` frames, decoding before each block.
    std::vector<float> Listen(size_t frames)
    {
        std::vector<float> left;
        while (left.size() < frames) {
            QZAL_SubTick();
            const std::vector<float> block = rig.Mix(1024);
            for (size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
        }
        return left;
    }

    AudioTestRig rig;
};

// Loop points that reach the decoder after it decoded past the loop end (a
// loaded machine: they are set just after the play) loop all the same, from
// the first time the play position reaches the end; what was decoded
// beyond it is never heard.
TEST_F(StreamedSourceTest, ALoopEndSetBehindTheDecoderLoopsWhenThePlayReachesIt)
{
    Start({.frames = 48000});
    std::vector<int64_t> heard;
    CalibrateOnFirstBlock(&heard);
    ASSERT_EQ(16384, queue->Block(0).Capacity() / 2 + queue->Block(1).Capacity() / 2) << "decoded this far ahead";
    manager.PostMessage(kId, {DECODE_LOOP_STATE, 1.0});
    manager.PostMessage(kId, {DECODE_LOOP_START, 0.1});
    manager.PostMessage(kId, {DECODE_LOOP_END, 0.15});
    const std::vector<int64_t> rest = Play(20 * 1024);
    heard.insert(heard.end(), rest.begin(), rest.end());
    for (int64_t f = 0; f < static_cast<int64_t>(heard.size()); ++f) {
        const int64_t expected = f < 7200 ? f : 4800 + (f - 7200) % 2400;
        ASSERT_EQ(RampStream::SampleAt(expected), heard[static_cast<size_t>(f)]) << "frame " << f;
    }
}

// Real streams through a voice sound as their straight decode at the
// plain play's pan gain, every frame but the last, then silence.
TEST_F(StreamedVoiceTest, RealStreamsPlayAsTheirStraightDecode)
{
    fixtures::ToneSpec spec;
    spec.frames = 20000;
    const std::vector<uint8_t> pcm = fixtures::Tone(spec);
    const std::string wav = ogg_fixture::WriteTemp(fixtures::WavImage(pcm, {}), ".wav");
    const std::vector<uint8_t> ogg = ogg_fixture::Tone(30000, kRate);
    DecodedSound decoded;
    ASSERT_TRUE(DecodeMemoryStream_Core(ogg.data(), static_cast<int32_t>(ogg.size()), &decoded));
    const auto* samples = static_cast<const int16_t*>(decoded.samples);
    const struct {
        const char* name;
        int32_t sound;
        std::vector<int16_t> expected;
    } cases[] = {
        {"wav file", RegisterWavFile(wav), {reinterpret_cast<const int16_t*>(pcm.data()),
                                            reinterpret_cast<const int16_t*>(pcm.data() + pcm.size())}},
        {"vorbis memory", RegisterVorbisMemory(ogg), {samples, samples + decoded.frames}},
    };
    Host_Free(decoded.samples);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t instance = Play(c.sound);
        ASSERT_GT(instance, kInstanceBase);
        const std::vector<float> heard = Listen(c.expected.size() + 2048);
        const size_t played = c.expected.size() - 1;
        for (size_t f = 0; f < played; ++f)
            ASSERT_NEAR(c.expected[f] * 0.70710677f / 32768.0f, heard[f], 1e-6f) << "frame " << f;
        for (size_t f = played; f < heard.size(); ++f) ASSERT_EQ(0.0f, heard[f]) << "frame " << f;
        EXPECT_EQ(AL_STOPPED, rig.State(SourceOf(instance)));
        QZAL_Tick();
    }
    unlink(wav.c_str());
}

// A WAV file at a rate the mixer cannot take fails when the decoder opens
// it, and the tick says why and ends the instance as stopped.
TEST_F(StreamedVoiceTest, AWavFileAtAnUnsupportedRateFailsFromTheTick)
{
    fixtures::WavSpec spec;
    spec.rate = 96000;
    const std::string wav = ogg_fixture::WriteTemp(fixtures::WavImage(fixtures::Tone({}), spec), ".wav");
    const int32_t instance = Play(RegisterWavFile(wav));
    CaptureFd out;
    QZAL_SubTick();
    QZAL_Tick();
    QZAL_Tick();
    EXPECT_EQ("Error: Invalid 'fmt' subchunk: Sample rate is not supported\n", out.Finish());
    EndOfPlaybackRecord record{};
    ASSERT_EQ(QZAL_OK, QZAL_PopEndOfPlaybackEvent(&record));
    EXPECT_EQ(instance, record.instanceId);
    EXPECT_EQ(1, record.wasStopped);
    unlink(wav.c_str());
}

// A stream that fails ends its instance as stopped, whether the tick
// collects the failed task first or the mixer first finds the source with
// nothing to play and its decoder gone.
// Streams the mixer cannot play (more channels than two, a rate read as
// -1) fail at open the same way, with one error line: they used to fail
// every block's upload on the mix thread and end as played.
TEST_F(StreamedVoiceTest, AStreamThatFailsEndsAsStoppedWhicheverSideNoticesFirst)
{
    const struct {
        std::vector<uint8_t> ogg;
        const char* error;
    } streams[] = {
        {ogg_fixture::Tone(4800, kRate, 1, "cut"), "Error: Bitstream/page/packet is not Vorbis data.\n"},
        {ogg_fixture::Tone(4800, kRate, 3), "Error: Number of channels was invalid\n"},
        {ogg_fixture::Tone(4800, kRate, 6), "Error: Number of channels was invalid\n"},
        {ogg_fixture::Tone(4800, kRate, 1, "rate=4294967295"), "Error: Sample rate was invalid\n"},
    };
    for (const auto& stream : streams) {
        const int32_t sound = RegisterVorbisMemory(stream.ogg);
        for (const bool mixerFirst : {false, true}) {
            SCOPED_TRACE(std::string(stream.error) + (mixerFirst ? "mixer first" : "tick first"));
            const int32_t instance = Play(sound);
            CaptureFd out;
            QZAL_SubTick();
            if (mixerFirst) rig.Mix(1024);
            QZAL_Tick();
            rig.Mix(1024);
            QZAL_Tick();
            EXPECT_EQ(stream.error, out.Finish());
            EndOfPlaybackRecord record{};
            ASSERT_EQ(QZAL_OK, QZAL_PopEndOfPlaybackEvent(&record));
            EXPECT_EQ(instance, record.instanceId);
            EXPECT_EQ(1, record.wasStopped);
            EXPECT_NE(QZAL_OK, QZAL_PopEndOfPlaybackEvent(&record)) << "one record";
        }
    }
}

// A group's sound decoded from its file image in place, played and its
// group unloaded in the same frame: the image must outlive the decode task
// that was already handed the sound, or the task opens freed memory.
TEST_F(StreamedVoiceTest, AnUnloadedGroupKeepsItsImageUntilItsDecodeTasksAreGone)
{
    const std::vector<uint8_t> ogg = ogg_fixture::Tone(9600, kRate);
    int32_t group = -1;
    ASSERT_EQ(QZAL_OK, QZAL_GroupCreate("audiogroup_default", "audiogroup_default.dat", &group));
    ASSERT_EQ(QZAL_OK, QZAL_GroupCreate("audiogroup1", "audiogroup1.dat", &group));
    QZAL_AudioRecord record{"music", nullptr, 102, 1.0f, group, 0, 0.2f};
    int32_t sound = -1;
    ASSERT_EQ(QZAL_OK, QZAL_AudioRegister(&record, &sound));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The image as the engine hands it over: one entry, its length first.
        auto* image = static_cast<uint8_t*>(Host_Alloc(4 + ogg.size()));
        const auto length = static_cast<uint32_t>(ogg.size());
        memcpy(image, &length, 4);
        memcpy(image + 4, ogg.data(), ogg.size());
        ASSERT_EQ(QZAL_OK, QZAL_GroupAddAssetData(group, 0, image));
        ASSERT_EQ(QZAL_OK, QZAL_GroupLoad(group, image));
        WaitFor([&] {
            QZAL_Tick();
            return AudioGroupManager::IsLoaded(group);
        }, std::chrono::milliseconds(1));
        ASSERT_TRUE(AudioGroupManager::IsLoaded(group)) << "the loader is stuck";

        const int32_t instance = Play(sound);
        ASSERT_GT(instance, kInstanceBase);
        ASSERT_EQ(QZAL_OK, QZAL_GroupUnload(group));
        // The stop reaches the voice table through a mix and a tick.
        rig.Mix(1024);
        int32_t state = -1;
        for (int tick = 0; tick < 3; ++tick) QZAL_Tick();
        bool playing = true;
        QZAL_AudioIsPlaying(instance, &playing);
        ASSERT_FALSE(playing);
        QZAL_GroupGetState(group, &state);
        EXPECT_EQ(AudioGroupUnloading, state) << "the task has not run yet";
        void* back = nullptr;
        EXPECT_EQ(QZAL_NOTHING_PENDING, QZAL_GroupPollReleasedImage(&back));

        for (int i = 0; i < 20 && state != AudioGroupUnloaded; ++i) {
            QZAL_SubTick();  // the task opens the stream over the image
            rig.Mix(1024);
            QZAL_Tick();
            QZAL_GroupGetState(group, &state);
        }
        ASSERT_EQ(AudioGroupUnloaded, state);
        EXPECT_EQ(-1, AudioEngine_Decoder()->WorkerOf(instance));
        ASSERT_EQ(QZAL_OK, QZAL_GroupPollReleasedImage(&back));
        EXPECT_EQ(image, back);
        Host_Free(back);
    }
    AudioGroupManager::DestroyAll();
}

TEST_F(StreamedVoiceTest, AFailedOpenEndsTheInstanceAsStoppedFromTheTick)
{
    const int32_t instance = Play(Register(100, "/nonexistent/music.ogg"));
    ASSERT_GT(instance, kInstanceBase);
    const int32_t source = SourceOf(instance);
    EXPECT_EQ(AL_WAITING, rig.State(source));
    EXPECT_EQ(0, AudioEngine_Decoder()->WorkerOf(instance));
    EXPECT_EQ(63u, AudioEngine_Pool()->Available());

    CaptureFd out;
    EXPECT_EQ(QZAL_OK, QZAL_AudioSetPitch(instance, 8.0f));
    float pitch = 0;
    qzalGetSourcef(source, AL_PITCH, &pitch);
    EXPECT_EQ(4.0f, pitch);
    QZAL_SubTick();
    QZAL_Tick();
    QZAL_Tick();  // the record of a stop in one tick comes out in the next
    EXPECT_EQ("Warning: Source pitch was clipped to 4.000000\n"
              "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"
              "Error: Failed to open file stream\n",
              out.Finish());
    EXPECT_EQ(AL_STOPPED, rig.State(source));
    bool playing = true;
    QZAL_AudioIsPlaying(instance, &playing);
    EXPECT_FALSE(playing);
    EndOfPlaybackRecord record{};
    ASSERT_EQ(QZAL_OK, QZAL_PopEndOfPlaybackEvent(&record));
    EXPECT_EQ(instance, record.instanceId);
    EXPECT_EQ(1, record.wasStopped);
    EXPECT_EQ(64u, AudioEngine_Pool()->Available()) << "the queue went back";
}

TEST_F(StreamedVoiceTest, TheQueuePoolFollowsTheVoiceCountWithEveryQueueReset)
{
    CaptureFd out;
    Play(Register(100, "/nonexistent/music.ogg"));  // its task never runs: the decoder never lets go
    QZAL_EngineSetNumVoices(128);
    for (size_t i = 0; i < 64; ++i) {
        BufferQueue* queue = AudioEngine_Pool()->Acquire();
        ASSERT_EQ(0, queue->GetFlags()) << "queue " << i;
        ASSERT_NE(nullptr, queue->PopFree());
    }
    const std::pair<int32_t, size_t> cases[] = {{70, 35}, {64, 32}, {63, 32}, {33, 32}, {20, 20}, {0, 0}, {2, 2}};
    for (const auto& [voices, queues] : cases) {
        QZAL_EngineSetNumVoices(voices);
        EXPECT_EQ(queues, AudioEngine_Pool()->Size()) << voices << " voices";
        EXPECT_EQ(queues, AudioEngine_Pool()->Available());
    }
    const int32_t instance = Play(Register(100, "/nonexistent/music.ogg"));
    EXPECT_EQ(0, AudioEngine_Decoder()->WorkerOf(instance)) << "the workers run again";
    out.Finish();
}

}  // namespace

}  // namespace decode_task_test
