// Audio tracks evaluated in process on a running library (SDL's dummy
// driver): two occurrences whose track paths hash alike keep their own
// emitters and sounds, and a track's effect sub-tracks fill its bus from
// the highest slot, empty the rest and refuse a ninth.
#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "audio/AudioEffectStruct.h"
#include "audio/EmitterWrappers.h"
#include "audio/SoundPlay.h"
#include "audio/lib/RuntimeSounds.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceAudio.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceInstance.h"
#include "sequences/TrackPath.h"

#include "support/MainThread.h"
#include "vm/RaiseCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace sequence_audio_test {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Two seconds of quiet signed 16-bit mono noise, enough to stay playing.
int32_t MakeSound()
{
    static std::vector<uint8_t> bytes(2 * 96000, 0x10);
    int32_t id = -1;
    Audio_CheckResult(QZAL_BufferSoundCreate(bytes.data(), 0, 2, 48000, 0, static_cast<int32_t>(bytes.size()), 0, &id));
    return id;
}

// An audio track with one keyframe over frames 0..60 playing the sound.
SequenceTrack* AudioTrack(int32_t sound)
{
    auto* track = new SequenceTrack(TRACK_AUDIO);
    auto map = std::make_unique<KeyframeChannelMap>(1);
    auto* data = new SequenceAudioKeyframeData();
    data->channel = 0;
    data->soundIndex = sound;
    map->Insert(0, data);
    track->GetKeyframeStore()->AddKeyframe(0, 60, false, map);
    return track;
}

void StartAudio()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    GC_CreateRootHolder();
    Audio_Init();
}

// A sequence of 100 frames over the tracks, an instance of it with its
// emitters, and one node per track.
struct Played {
    explicit Played(std::vector<SequenceTrack*> tracks) : tracks(tracks)
    {
        sequence = Sequence_Get(Sequence_Add("s", 100));
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) sequence->PrependTrack(*it);
        instance = SequenceInstance_Get(SequenceInstance_Create(sequence->index));
        Sequence_PushTrackPath(sequence);
        instance->SetUpTrackAudio(sequence->firstTrack);
        Sequence_PopTrackPath();
        for (size_t i = 0; i < tracks.size(); ++i) nodes.push_back(new SequenceEvalNode());
    }
    // Evaluates track i at the head, as the track walk does.
    void Evaluate(size_t i, float head, float previousHead)
    {
        Sequence_PushTrackPath(sequence);
        Sequence_PushTrackPath(tracks[i]);
        Sequence_EvaluateAudioTrack(nodes[i], sequence, instance, kIdentity, tracks[i], head, previousHead, 1);
        Sequence_PopTrackPath();
        Sequence_PopTrackPath();
    }
    const EvalValues& Values(size_t i) const { return nodes[i]->values; }

    std::vector<SequenceTrack*> tracks;
    Sequence* sequence;
    SequenceInstance* instance;
    std::vector<SequenceEvalNode*> nodes;
};

class SequenceAudioTracks : public testing::Test {
protected:
    void SetUp() override
    {
        StartAudio();
        ASSERT_EQ(Audio_State(), Initialised);
        sound = MakeSound();
        ASSERT_GE(sound, 0);
    }
    void TearDown() override
    {
        TrackPath_SetHashForTesting(nullptr);
        Audio_Quit();
        SequenceInstance_ClearAll();
        Sequence_FreeAll();
    }
    int32_t sound = -1;
};

TEST_F(SequenceAudioTracks, OccurrencesWhosePathsHashAlikeKeepTheirOwnSounds)
{
    TrackPath_SetHashForTesting([](const void* const*, int32_t) { return 0x2468ACEu; });
    Played p({AudioTrack(sound), AudioTrack(sound)});
    ASSERT_EQ(2, p.instance->sounds.Count()) << "one emitter per occurrence";
    p.Evaluate(0, 10, 9.5f);
    p.Evaluate(1, 10, 9.5f);
    const EvalValues &a = p.Values(0), &b = p.Values(1);
    ASSERT_GE(a.soundIndex, 0);
    ASSERT_GE(b.soundIndex, 0);
    EXPECT_NE(a.emitterIndex, b.emitterIndex);
    EXPECT_NE(a.soundIndex, b.soundIndex);
    const int32_t stopped = a.soundIndex, kept = b.soundIndex;
    p.Evaluate(0, 70, 69.5f);
    EXPECT_EQ(-1, a.soundIndex) << "the head left the first track's keyframe";
    EXPECT_FALSE(Audio_SoundIsPlaying(stopped));
    p.Evaluate(1, 10.5f, 10);
    EXPECT_EQ(kept, b.soundIndex) << "the other occurrence plays on";
    EXPECT_TRUE(Audio_SoundIsPlaying(kept));
}

// The audio track with `count` effect sub-tracks whose effects exist.
SequenceTrack* WithEffects(SequenceTrack* track, int32_t count)
{
    SequenceTrack** end = &track->firstSubTrack;
    for (int32_t i = 0; i < count; ++i) {
        auto* t = new SequenceTrack(TRACK_AUDIO_EFFECT);
        t->effect = Audio_EffectStructCreate(3, nullptr);
        t->parent = track;
        *end = t;
        end = &t->next;
    }
    return track;
}

TEST_F(SequenceAudioTracks, EffectsTakeTheSlotsFromTheTopAndTheRestAreEmptied)
{
    for (const int32_t count : {2, 8, 9}) {
        SCOPED_TRACE(count);
        SequenceTrack* track = WithEffects(AudioTrack(sound), count);
        track->bus = Audio_BusCreate();
        AudioEffectStruct* stale = Audio_EffectStructCreate(3, nullptr);
        track->bus->SetEffect(0, stale);
        Played p({track});
        ErrorQuietScope quiet;
        p.Evaluate(0, 10, 9.5f);
        EXPECT_EQ(count > 8, quiet.Failed());
        SequenceTrack* t = track->firstSubTrack;
        for (int32_t slot = 7; slot >= 0; --slot) {
            EXPECT_EQ(slot >= 8 - count ? t->effect : nullptr, track->bus->GetEffect(slot)) << "slot " << slot;
            if (slot >= 8 - count) t = t->next;
        }
        EXPECT_EQ(track->bus, Audio_EmitterGetBus(p.Values(0).emitterIndex));
    }
}

TEST(SequenceAudioTrack, ANinthEffectRaises)
{
    const std::string said = RaisedBy([] {
        StartAudio();
        Played p({WithEffects(AudioTrack(MakeSound()), 9)});
        p.Evaluate(0, 10, 9.5f);
    });
    EXPECT_NE(std::string::npos,
              said.find("Failed to assign effect to bus. Audio tracks cannot hold more than 8 audio effect tracks\n"))
        << said;
}

}  // namespace

}  // namespace sequence_audio_test
