// Audio groups on the test device: group files handed over by the engine,
// the loader thread, load and unload with their fades, group gains, load
// progress, damaged files, and event 72 from the frame's group step.
#include "support/AudioTestDevice.h"
#include "support/CaptureFd.h"
#include "support/WaitFor.h"

#include "audio-fixtures/AudioFixtures.h"
#include "builder/SoundWriters.h"

#include "audio/Audio.h"
#include "audio/GroupBuiltins.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/QZAL.h"
#include "core/ScriptString.h"
#include "ds/DSMap.h"
#include "world/AsyncRequest.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace group_test {

namespace {

constexpr int32_t kRate = 48000;

// A constant mono s16 sound: every sample is `level` of full scale.
std::vector<uint8_t> Dc(double level, int frames)
{
    std::vector<uint8_t> samples(static_cast<size_t>(frames) * 2);
    const auto v = static_cast<int16_t>(level * 32767);
    for (int i = 0; i < frames; ++i) memcpy(&samples[static_cast<size_t>(i) * 2], &v, 2);
    return fixtures::WavImage(samples, fixtures::WavSpec{});
}

// Group 0 with one sound ("zero"), group 1 ("audiogroup1") with two ("a"
// index 0, "b" index 1).
void RegisterGame()
{
    const QZAL_AudioRecord records[] = {
        {"zero", nullptr, 101, 1.0f, 0, 0, 1.0f},
        {"a", nullptr, 101, 1.0f, 1, 0, 1.0f},
        {"b", nullptr, 101, 1.0f, 1, 1, 1.0f},
    };
    int32_t id = -1;
    for (const QZAL_AudioRecord& r : records) ASSERT_EQ(QZAL_OK, QZAL_AudioRegister(&r, &id));
    ASSERT_EQ(QZAL_OK, QZAL_GroupCreate("audiogroup_default", "audiogroup_default.dat", &id));
    ASSERT_EQ(QZAL_OK, QZAL_GroupCreate("audiogroup1", "audiogroup1.dat", &id));
}

// The file as the engine holds it: an engine block.
uint8_t* EngineCopy(const std::vector<uint8_t>& file)
{
    auto* image = static_cast<uint8_t*>(Mem_AllocOrReport(static_cast<int32_t>(file.size()) + 1));
    if (!file.empty()) memcpy(image, file.data(), file.size());
    return image;
}

int32_t State(int32_t group)
{
    int32_t state = -1;
    QZAL_GroupGetState(group, &state);
    return state;
}

double Progress(int32_t group)
{
    double progress = -1;
    QZAL_GroupGetLoadProgress(group, &progress);
    return progress;
}

const RValue* MapValue(const CDSMap* map, const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    const DSMapEntry* entry = map->Find(&k);
    RValue_Free(&k);
    return entry ? &entry->value : nullptr;
}

// Library ticks (the group step) until the loader of group 1 is done.
void WaitLoaded()
{
    WaitFor([] {
        AudioGroupManager::Tick();
        return State(1) != AudioGroupLoading;
    }, std::chrono::milliseconds(1));
}

class GroupTest : public testing::Test {
protected:
    void SetUp() override
    {
        Audio_VoicesStart(4);
        RegisterGame();
    }
    void TearDown() override
    {
        Audio_VoicesShutdown();
        AudioGroupManager::DestroyAll();
        while (void* image = AudioGroupManager::PopReleasedImage()) Mem_Free(image);
        Audio_FreeAssets();
    }

    // Group 1's file with a and b at the given levels, handed over as the
    // engine does; returns the image the library was given.
    const uint8_t* Load(std::vector<GameAudioDataDesc> data, GroupFileDamage damage = GroupFileDamage::None)
    {
        const std::vector<uint8_t> file = AudioGroupFile_Write(data, damage);
        uint8_t* image = EngineCopy(file);
        Audio_GroupAddPendingFile(1, "audiogroup1.dat", image, static_cast<int32_t>(file.size()));
        Audio_GroupFinishPendingLoads();
        WaitLoaded();
        return image;
    }
    const uint8_t* LoadBoth() { return Load({{false, Dc(0.5, kRate)}, {false, Dc(0.25, kRate)}}); }

    int32_t Play(int32_t sound, bool loop = false)
    {
        SoundPlayParams params;
        params.sound = sound;
        params.loop = loop;
        int32_t instance = -2;
        EXPECT_EQ(QZAL_OK, QZAL_AudioPlay(&params, &instance));
        return instance;
    }
    // The left channel's first sample of the next block.
    float Level(uint32_t frames = 256) { return rig.Mix(frames)[0]; }

    AudioTestRig rig;
};

TEST_F(GroupTest, ASoundOfAGroupPlaysOnlyOnceTheLoaderPreparedItsFile)
{
    CaptureFd out;
    EXPECT_EQ(-1, Play(1));
    EXPECT_EQ("Error: Audio group for a (1) is not loaded\n", out.Finish());
    EXPECT_EQ(0, Progress(1));

    LoadBoth();
    ASSERT_EQ(AudioGroupLoaded, State(1));
    EXPECT_EQ(100, Progress(1));
    EXPECT_EQ(1, AudioGroupManager::PopLoaded());
    EXPECT_EQ(-1, AudioGroupManager::PopLoaded()) << "reported once";

    ASSERT_GT(Play(2), 0);
    // The panner spreads a mono sound over both channels.
    const float b = Level();
    EXPECT_GT(b, 0.1f);
    QZAL_AudioStopAll(true);
    ASSERT_GT(Play(1), 0);
    EXPECT_NEAR(2 * b, Level(), 1e-3) << "each asset has its own entry";

    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_GroupLoad(1, nullptr)) << "loaded already";
    EXPECT_STREQ("Failed to load audio group\n", QZAL_GetLastError());
}

TEST_F(GroupTest, ProgressByGroupAndState)
{
    EXPECT_EQ(100, Progress(0)) << "before start-up";
    EXPECT_EQ(0, Progress(7)) << "unknown";
    EXPECT_EQ(0, Progress(-1));
    EXPECT_EQ(0, Progress(1)) << "unloaded";
    // Group 0 is never loaded from a file, nor unloaded.
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_GroupLoad(0, nullptr));
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_GroupUnload(0));
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_GroupUnload(1)) << "not loaded";
    int32_t none = 0;
    EXPECT_EQ(QZAL_NOTHING_PENDING, QZAL_GroupPollLoaded(&none));
    void* image = nullptr;
    EXPECT_EQ(QZAL_NOTHING_PENDING, QZAL_GroupPollReleasedImage(&image));
}

TEST_F(GroupTest, TheGroupGainScalesItsSoundsAtOnceOrAlongARamp)
{
    LoadBoth();
    ASSERT_GT(Play(1, true), 0);
    const float full = Level();
    struct Step {
        float gain;
        int32_t millis;  // -1: the earlier ramp goes on
        int64_t after;  // ms on the clock before the group step
        float expected;
    };
    const Step steps[] = {
        {0.25f, 0, 0, 0.25f}, {1.0f, 1000, 500, 0.625f}, {1.0f, -1, 600, 1.0f}, {-3.0f, 0, 0, 0.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.gain);
        if (s.millis >= 0) {
            ASSERT_EQ(QZAL_OK, QZAL_GroupSetGain(1, s.gain, s.millis));
        }
        rig.Advance(s.after * 1000000);
        AudioGroupManager::Tick();
        Audio_UpdateVoiceGains();
        float gain = -1;
        ASSERT_EQ(QZAL_OK, QZAL_GroupGetGain(1, &gain));
        EXPECT_NEAR(s.expected, gain, 1e-4);
        Level();  // the mixer's own smoothing settles within a block
        EXPECT_NEAR(s.expected * full, Level(), 1e-3);
    }
    float ignored;
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_GroupGetGain(9, &ignored));
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_GroupSetGain(9, 1, 0));
    EXPECT_STREQ("Index did not map to an existing audio group\n", QZAL_GetLastError());
}

TEST_F(GroupTest, UnloadingFadesTheGroupsSoundsAndGivesTheImageBackOnceSilent)
{
    const uint8_t* image = LoadBoth();
    // A group-0 sound plays on through the unload.
    const std::vector<int16_t> pcm(64, 3000);
    Audio_ResolveAsset(0)->alBuffer = rig.Buffer(AL_FORMAT_MONO16, pcm.data(), 128, kRate);
    const int32_t zero = Play(0, true);
    ASSERT_GT(zero, 0);
    ASSERT_GT(Play(1, true), 0);
    rig.Mix(256);
    ASSERT_EQ(QZAL_OK, QZAL_GroupUnload(1));
    EXPECT_EQ(AudioGroupUnloading, State(1));
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_GroupUnload(1));
    AudioGroupManager::Tick();
    EXPECT_EQ(AudioGroupUnloading, State(1)) << "its sound still fades";
    EXPECT_EQ(nullptr, AudioGroupManager::PopReleasedImage());
    for (int i = 0; i < 100 && State(1) == AudioGroupUnloading; ++i) {
        rig.Mix(1024);
        PlaybackEndTracker::Collect();
        Audio_SweepVoices();
        AudioGroupManager::Tick();
    }
    ASSERT_EQ(AudioGroupUnloaded, State(1));
    bool playing = false;
    QZAL_AudioIsPlaying(zero, &playing);
    EXPECT_TRUE(playing);
    void* back = nullptr;
    ASSERT_EQ(QZAL_OK, QZAL_GroupPollReleasedImage(&back));
    EXPECT_EQ(image, back);
    Mem_Free(back);
    for (int32_t id : {1, 2}) {
        EXPECT_EQ(-1, Audio_ResolveAsset(id)->alBuffer);
        EXPECT_EQ(nullptr, Audio_ResolveAsset(id)->data) << "its data went with the image";
    }
    // A later file with fewer entries leaves b without data instead of
    // pointing into the freed image.
    Load({{false, Dc(0.5, kRate)}});
    ASSERT_EQ(AudioGroupLoaded, State(1));
    EXPECT_GT(Audio_ResolveAsset(1)->alBuffer, 0);
    EXPECT_EQ(nullptr, Audio_ResolveAsset(2)->data);
}

TEST_F(GroupTest, ADamagedFileIsReportedFreedAndLeavesTheGroupUnloaded)
{
    const std::vector<GameAudioDataDesc> data = {{false, Dc(0.5, 100)}, {false, Dc(0.25, 100)}};
    // The chunk's size counts from after its size word.
    const auto size = static_cast<uint32_t>(AudioGroupFile_Write(data).size()) - 16;
    char wrongTag[96];
    snprintf(wrongTag, sizeof wrongTag, "Format error loading audiogroup1.dat, id=58445541, size=%08x\n", size);
    struct Case {
        GroupFileDamage damage;
        std::string printed;
    };
    const std::string outside = "Damaged AUDO chunk: entry 0 is outside the file\n";
    const Case cases[] = {
        {GroupFileDamage::WrongTag, wrongTag},
        {GroupFileDamage::SizeZero, "Format error loading audiogroup1.dat, id=4f445541, size=00000000\n"},
        {GroupFileDamage::CountPastEnd, ""},
        {GroupFileDamage::OffsetPastEnd, outside},
        {GroupFileDamage::LengthPastEnd, outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.damage));
        CaptureFd out;
        Load(data, c.damage);
        const std::string printed = out.Finish();
        if (c.printed.empty()) {
            EXPECT_NE(std::string::npos, printed.find("Damaged AUDO chunk: entry ")) << printed;
        } else {
            EXPECT_EQ(c.printed, printed);
        }
        EXPECT_EQ(AudioGroupUnloaded, State(1));
        EXPECT_EQ(-1, AudioGroupManager::PopLoaded());
        EXPECT_EQ(nullptr, Audio_ResolveAsset(1)->data) << "nothing handed over";
    }
    // Files too short for their head.
    for (size_t n : {0, 7, 12, 19}) {
        const std::vector<uint8_t> file = AudioGroupFile_Write(data);
        Audio_GroupAddPendingFile(1, "audiogroup1.dat", EngineCopy({file.begin(), file.begin() + n}),
                                  static_cast<int32_t>(n));
        CaptureFd out;
        Audio_GroupFinishPendingLoads();
        EXPECT_NE("", out.Finish()) << n;
        EXPECT_EQ(AudioGroupUnloaded, State(1));
    }
}

// The frame's group step through the engine, on SDL's dummy driver: event
// 72 is posted per finished load, with its payload.
TEST(GroupEvents, EachFinishedLoadPostsEvent72)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    RegisterGame();
    Audio_Init();
    AsyncRequest_ResetList();
    const std::vector<uint8_t> file = AudioGroupFile_Write({{false, Dc(0.5, 100)}, {false, Dc(0.5, 100)}});
    Audio_GroupAddPendingFile(1, "audiogroup1.dat", EngineCopy(file), static_cast<int32_t>(file.size()));
    WaitFor([] {
        Audio_Tick();
        return State(1) == AudioGroupLoaded;
    }, std::chrono::milliseconds(1));
    Audio_Tick();
    std::vector<std::pair<int32_t, double>> posted;  // event, group_id
    AsyncRequest_LockList();
    for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) {
        int32_t map = -1;
        const int32_t event = r->m_completion(r, r->m_userData, &map);
        const CDSMap* payload = DSMap_Get(map);
        ASSERT_NE(nullptr, payload);
        const RValue* type = MapValue(payload, "type");
        const RValue* group = MapValue(payload, "group_id");
        ASSERT_TRUE(type && group);
        EXPECT_STREQ("audiogroup_load", ScriptString_GetText(type->str));
        posted.emplace_back(event, group->real);
    }
    AsyncRequest_UnlockList();
    AsyncRequest_ResetList();
    // Group 0 counts as loaded from start-up on.
    const std::vector<std::pair<int32_t, double>> expected = {{72, 0}, {72, 1}};
    EXPECT_EQ(expected, posted);
    Audio_Quit();
}

}  // namespace

}  // namespace group_test
