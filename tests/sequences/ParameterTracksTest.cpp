// Parameter sub-tracks evaluated into a node's values: names to ids, later
// tracks overriding earlier ones, apply-once tracks and their mask, colours,
// the image-speed integral, and audio-effect tracks driving their audio
// track's bus on a running library (SDL's dummy driver).
#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "audio/AudioEffectStruct.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceTrack.h"

#include "support/MainThread.h"
#include "vm/RaiseCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace parameter_tracks_test {

namespace {

// A keyframe holding one value per channel (colour tracks: packed colours).
void AddKey(SequenceTrack* track, float frame, float length, const std::vector<float>& values, uint32_t colour = 0)
{
    auto map = std::make_unique<KeyframeChannelMap>(1);
    // The channel number is both the map's key and a field of the data, and the two must agree.
    // Every channel gets the same packed colour.
    for (size_t c = 0; c < values.size(); ++c) {
        auto* data = new SequenceCurveKeyframeData(track->type);
        data->channel = static_cast<int32_t>(c);
        data->value = values[c];
        data->colour = colour;
        map->Insert(static_cast<int32_t>(c), data);
    }
    track->GetKeyframeStore()->AddKeyframe(frame, length, false, map);
}

// A parameter sub-track named after its parameter, appended under the
// parent, with one keyframe over 0..100.
SequenceTrack* Param(SequenceTrack* parent, SequenceTrackType type, const char* name, const std::vector<float>& values,
                     bool applyOnce = false, uint32_t colour = 0)
{
    auto* t = new SequenceTrack(type);
    t->name = name;
    // The id is looked up from the name here, as the tests build tracks by hand. A name that is
    // not known gives 0, and such a track drives nothing.
    t->paramId = Track_ParamIdFromName(name);
    t->applyOnce = applyOnce;
    // An empty list leaves the track without keyframes, which the tests use for a track whose
    // sampling must fail.
    if (!values.empty()) AddKey(t, 0, 100, values, colour);
    // Walks the links themselves rather than the tracks, so the first sub-track needs no special
    // case. Appending at the end matters: the order of Param calls is the order in which tracks
    // override each other.
    SequenceTrack** end = &parent->firstSubTrack;
    while (*end) end = &(*end)->next;
    *end = t;
    t->parent = parent;
    return t;
}

// Several names may lead to one id, as image_angle and rotation both give 8, and letter case does
// not matter. Unknown names and null give 0.
TEST(ParameterTracks, NamesGiveTheirIds)
{
    const std::pair<const char*, int32_t> rows[] = {
        {"Position", 14}, {"image_angle", 8},         {"rotation", 8},  {"scale", 15},
        {"nothing", 0},   {"TEXTEFFECT_SHADOWCOLOUR", 33}, {"audioEffect_bus", 34}, {"audioEffect_lpf2", 42},
        {"audioEffect_tremolo", 45},
    };
    for (const auto& [name, id] : rows) EXPECT_EQ(id, Track_ParamIdFromName(name)) << name;
    EXPECT_EQ(0, Track_ParamIdFromName(nullptr));
}

// One pass over a mix of tracks: two that compete, one that cannot be sampled, and several that
// must have no effect. The expected flags at the end are exact, so a track wrongly taking part
// shows up even if its value looks right.
TEST(ParameterTracks, LaterTracksWinAndFailedSamplesKeepTheValue)
{
    auto* graphic = new SequenceTrack(TRACK_GRAPHIC);
    Param(graphic, TRACK_REAL, "position", {1, 2});
    Param(graphic, TRACK_REAL, "position", {3, 4});
    Param(graphic, TRACK_COLOUR, "image_blend", {}, false, 0);
    // The blend track is third in the list, after the two position tracks. It was created without
    // keyframes and gets its four colour channels here.
    AddKey(graphic->firstSubTrack->next->next, 0, 100, {0, 0, 0, 0}, 0x80FF4000u);
    Param(graphic, TRACK_REAL, "gain", {});  // no keyframes: gain stays, bit set
    SequenceTrack* disabled = Param(graphic, TRACK_REAL, "pitch", {9});
    disabled->SetTag(TRACK_TAG_DISABLED, true);
    Param(graphic, TRACK_BOOL, "scale", {});   // bool tracks are never sampled
    Param(graphic, TRACK_COLOUR, "origin", {}, false, 0xFFFFFFFFu);  // a colour is no origin
    Param(graphic, TRACK_REAL, "mask", {5});   // drives nothing
    EvalValues v;
    // Both starting values differ from their defaults of 1 and 0, so that a kept gain and a reset
    // origin can be told from untouched fields.
    v.gain = 0.25f;
    v.xorigin = 8;
    Sequence_EvaluateParameterTracks(graphic, 10, 100, v, 0xFFFFFFFFu);
    EXPECT_EQ(3, v.posx);
    EXPECT_EQ(4, v.posy);
    EXPECT_FLOAT_EQ(0.25f, v.gain);
    EXPECT_EQ(1, v.pitch);
    EXPECT_EQ(0, v.xorigin) << "origin starts every pass at 0";
    // Keyframe colours hold red in the low byte: 0x80FF4000 gives red 0, green 0x40 = 64, blue
    // 0xFF and alpha 0x80 = 128. A number written to the colormultiply property has red and blue
    // the other way round.
    const float rgba[4] = {0, 64 / 255.0f, 1, 128 / 255.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rgba[i], v.colourMultiply[i]) << i;
    // Position, blend and gain are marked. Gain counts although its sample failed, while the
    // disabled pitch, the bool scale, the colour origin and the mask track leave no bit.
    EXPECT_EQ(EvalParamBit(14) | EvalParamBit(10) | EvalParamBit(5), v.flags);
}

// An apply-once track supplies its value in one pass, and the node's mask remembers it so that
// later passes leave the value alone. The first of two such tracks wins, the reverse of ordinary
// tracks.
TEST(ParameterTracks, ApplyOnceTracksSupplyOnceUnlessTheyCannotBeKept)
{
    auto* text = new SequenceTrack(TRACK_TEXT);
    Param(text, TRACK_REAL, "gain", {0.5f}, true);
    Param(text, TRACK_REAL, "gain", {0.75f}, true);  // the first supplied it in this pass
    Param(text, TRACK_REAL, "origin", {3, 4}, true);
    Param(text, TRACK_REAL, "textEffect_shadowOffset", {6, 7}, true);
    EvalValues v;
    Sequence_EvaluateParameterTracks(text, 10, 100, v, 0xFFFFFFFFu);
    EXPECT_EQ(0.5f, v.gain);
    EXPECT_EQ(3, v.xorigin);
    EXPECT_EQ(7, v.textEffect->shadowOffsetY);
    EXPECT_EQ(EvalParamBit(5), v.mask) << "origin and ids from 32 up are never kept";
    // The next pass keeps the gain and applies the others again.
    v.gain = 2;
    v.textEffect->shadowOffsetY = 0;
    Sequence_EvaluateParameterTracks(text, 11, 100, v, 0xFFFFFFFFu);
    EXPECT_EQ(2, v.gain);
    EXPECT_EQ(3, v.xorigin);
    EXPECT_EQ(7, v.textEffect->shadowOffsetY);
    // Gain's bit from the first pass is gone, so the flags start anew with each pass, and a kept
    // parameter is not marked again.
    EXPECT_EQ(EvalParamBit(16) | EvalParamBit(32), v.flags);
    // A parent that supplies the gain without keeping it lets it through.
    auto* parent = new SequenceEvalNode();
    // The parent has gain in its flags but not in its mask, which clears that bit in the inherited
    // mask. The gain of 2 then gives way to the track's 0.5, although the node itself had kept it.
    parent->values.flags = EvalParamBit(5);
    Sequence_EvaluateParameterTracks(text, 12, 100, v, SequenceEvalNode_InheritedMask(parent));
    EXPECT_EQ(0.5f, v.gain);
    // Without a parent all bits are set, so nothing is let through and the node's own mask
    // decides. The passes above hand in this same value.
    EXPECT_EQ(0xFFFFFFFFu, SequenceEvalNode_InheritedMask(nullptr));
}

// speedFrame is how far the image has advanced since the graphic track's own keyframe began, not
// since the speed track's keyframe began: (9 - 4) x 2 = 10.
TEST(ParameterTracks, ImageSpeedIntegratesFromTheParentsKeyframe)
{
    auto* graphic = new SequenceTrack(TRACK_GRAPHIC);
    auto map = std::make_unique<KeyframeChannelMap>(1);
    map->Insert(0, new SequenceIndexKeyframeData(TRACK_GRAPHIC));
    graphic->GetKeyframeStore()->AddKeyframe(4, 20, false, map);
    Param(graphic, TRACK_REAL, "image_speed", {2});
    EvalValues v;
    Sequence_EvaluateParameterTracks(graphic, 9, 100, v, 0xFFFFFFFFu);
    EXPECT_EQ(2, v.imageSpeed);
    EXPECT_FLOAT_EQ(10, v.speedFrame) << "2 frames a frame from 4 to 9";
    EXPECT_EQ(EVAL_EXPLICIT_IMAGE_SPEED, v.explicitBits);
    // The graphic keyframe runs from 4 to 24, so at 30 there is no start to count from, even
    // though the speed track still has a value there.
    Sequence_EvaluateParameterTracks(graphic, 30, 100, v, 0xFFFFFFFFu);
    EXPECT_EQ(-1, v.speedFrame) << "no keyframe of the parent under the head";
}

class AudioEffectTracks : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before Audio_Init, since SDL reads the driver choice when its audio is opened.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        GC_CreateRootHolder();
        Audio_Init();
        // A failed ASSERT here makes the framework skip the test body, so no test runs against a
        // library that did not start; TearDown is still called.
        ASSERT_EQ(Audio_State(), Initialised);
    }
    void TearDown() override { Audio_Quit(); }
};

TEST_F(AudioEffectTracks, EffectsGoIntoTheAudioTracksBus)
{
    auto* audio = new SequenceTrack(TRACK_AUDIO);
    // The three values are channels 0, 1 and 2, and each sets the effect parameter with the same
    // number: cutoff 1000 is parameter 1 and q 2 is parameter 2.
    SequenceTrack* lpf = Param(audio, TRACK_AUDIO_EFFECT, "audioEffect_lpf2", {0, 1000, 2});
    Param(audio, TRACK_AUDIO_EFFECT, "audioEffect_bus", {0, 0.5f});
    EvalValues v;
    Sequence_EvaluateParameterTracks(audio, 10, 100, v, 0xFFFFFFFFu);
    ASSERT_NE(nullptr, audio->bus);
    ASSERT_NE(nullptr, lpf->effect);
    EXPECT_EQ(4, lpf->effect->GetType()) << "the low-pass filter";
    // With eight slots numbered from 0, the first effect lands in the last one.
    EXPECT_EQ(lpf->effect, audio->bus->GetEffect(7));
    EXPECT_EQ(1000, lpf->effect->GetValue(1)) << "cutoff";
    EXPECT_EQ(2, lpf->effect->GetValue(2)) << "q";
    // The audioEffect_bus track makes no effect of its own; its channel 1 sets parameter 1 of the
    // bus directly.
    EXPECT_DOUBLE_EQ(0.5, Audio_BusGetParameter(audio->bus, 1));
    // Effect tracks act on the bus and leave no mark in the node's values.
    EXPECT_EQ(0u, v.flags);
    // A later pass drives the same effect.
    AudioEffectStruct* first = lpf->effect;
    Sequence_EvaluateParameterTracks(audio, 11, 100, v, 0xFFFFFFFFu);
    // The effect made in the first pass stays on the sub-track, so later passes only update its
    // parameters and do not use up another slot.
    EXPECT_EQ(first, lpf->effect);
    // Under anything but an audio track an effect track drives nothing.
    auto* graphic = new SequenceTrack(TRACK_GRAPHIC);
    SequenceTrack* stray = Param(graphic, TRACK_AUDIO_EFFECT, "audioEffect_gain", {0, 1});
    Sequence_EvaluateParameterTracks(graphic, 10, 100, v, 0xFFFFFFFFu);
    EXPECT_EQ(nullptr, stray->effect);
    EXPECT_EQ(nullptr, graphic->bus);
}

SequenceTrack* AudioTrackWithEffects(int32_t count)
{
    auto* audio = new SequenceTrack(TRACK_AUDIO);
    for (int32_t i = 0; i < count; ++i) Param(audio, TRACK_AUDIO_EFFECT, "audioEffect_gain", {0, 0.5f});
    return audio;
}

// The bus has eight slots, so the ninth effect track finds none free. The error must come once and
// not on each evaluated frame.
TEST_F(AudioEffectTracks, ANinthEffectIsRefusedOnceAndLeftUnattached)
{
    SequenceTrack* audio = AudioTrackWithEffects(9);
    EvalValues v;
    {
        // Records the error instead of letting it raise, so that the pass can finish. The block
        // ends the scope before the second one starts, so each Failed answers for its own pass.
        ErrorQuietScope quiet;
        Sequence_EvaluateParameterTracks(audio, 10, 100, v, 0xFFFFFFFFu);
        EXPECT_TRUE(quiet.Failed());
    }
    SequenceTrack* ninth = audio->firstSubTrack;
    while (ninth->next) ninth = ninth->next;
    // Holding on to the refused effect is what stops a retry: the second pass finds one present
    // and does not push it again.
    ASSERT_NE(nullptr, ninth->effect) << "kept by the track";
    for (int32_t slot = 0; slot < AudioBus::kSlots; ++slot) {
        EXPECT_NE(nullptr, audio->bus->GetEffect(slot));
        EXPECT_NE(ninth->effect, audio->bus->GetEffect(slot));
    }
    ErrorQuietScope quiet;
    Sequence_EvaluateParameterTracks(audio, 11, 100, v, 0xFFFFFFFFu);
    EXPECT_FALSE(quiet.Failed()) << "not offered to the bus again";
}

// The same ninth effect without a quiet scope, so the error raises and its text can be checked.
TEST(ParameterTracks, TheBusFullMessage)
{
    // This test does not use the fixture, so the callback itself sets up the driver, the root
    // holder and the audio library, in the same order as SetUp.
    const std::string said = RaisedBy([] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        GC_CreateRootHolder();
        Audio_Init();
        EvalValues v;
        Sequence_EvaluateParameterTracks(AudioTrackWithEffects(9), 10, 100, v, 0xFFFFFFFFu);
    });
    // Searches anywhere in the report, since other text may surround the message.
    EXPECT_NE(std::string::npos,
              said.find("Failed to push effect to bus. Audio tracks cannot hold more than 8 audio effect tracks"))
        << said;
}

}  // namespace

}  // namespace parameter_tracks_test
