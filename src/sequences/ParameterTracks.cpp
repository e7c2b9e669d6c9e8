// Parameter sub-tracks into a node's values: each named parameter sampled
// from its track's channels, apply-once tracks kept out once they supplied
// their parameter, the image-speed integral, and audio-effect tracks bound
// to the bus of the audio track they hang under; and the passes that
// elements at one head share.
#include "sequences/SequenceEvalNode.h"

#include "audio/AudioBus.h"
#include "audio/AudioEffectStruct.h"
#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackChannels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// The pass being kept for sharing, when one is: its writes into the values
// are noted as they are made.
ParameterShare* g_keeping = nullptr;

void NoteWrite(const EvalValues& v, const float* target)
{
    ParameterShare* k = g_keeping;
    if (!k || k->count < 0) return;
    if (k->count == ParameterShare::kMaxWrites) {
        k->count = -1;
        return;
    }
    const auto offset = static_cast<uint32_t>(reinterpret_cast<const char*>(target) - reinterpret_cast<const char*>(&v));
    k->writes[k->count++] = {offset, *target};
}

// The pass did something a replay of its writes would not.
void RefuseSharing()
{
    if (g_keeping) g_keeping->count = -1;
}

enum class Sample : uint8_t { NONE, REAL, INTERPOLATED, COLOUR };

// What a parameter takes: the kinds of track accepted, up to three float
// targets (channels 0..2), or one packed colour.
struct ParamRow {
    Sample sample;
    float EvalValues::*targets[3];
    uint8_t explicitBit;
};

constexpr ParamRow kNone = {Sample::NONE, {}, 0};

ParamRow RowOf(int32_t id)
{
    switch (id) {
    case EVAL_PARAM_GAIN: return {Sample::REAL, {&EvalValues::gain}, 0};
    case EVAL_PARAM_PITCH: return {Sample::REAL, {&EvalValues::pitch}, 0};
    case EVAL_PARAM_FALLOFF:
        return {Sample::REAL, {&EvalValues::falloffRef, &EvalValues::falloffMax, &EvalValues::falloffFactor}, 0};
    case EVAL_PARAM_ROTATION: return {Sample::INTERPOLATED, {&EvalValues::rotation}, 0};
    case EVAL_PARAM_POSITION: return {Sample::INTERPOLATED, {&EvalValues::posx, &EvalValues::posy}, 0};
    case EVAL_PARAM_SCALE: return {Sample::INTERPOLATED, {&EvalValues::scalex, &EvalValues::scaley}, 0};
    case EVAL_PARAM_ORIGIN: return {Sample::INTERPOLATED, {&EvalValues::xorigin, &EvalValues::yorigin}, 0};
    case EVAL_PARAM_IMAGE_SPEED: return {Sample::REAL, {&EvalValues::imageSpeed}, EVAL_EXPLICIT_IMAGE_SPEED};
    case EVAL_PARAM_IMAGE_INDEX: return {Sample::REAL, {&EvalValues::imageIndex}, EVAL_EXPLICIT_IMAGE_INDEX};
    case EVAL_PARAM_FRAME_SIZE: return {Sample::REAL, {&EvalValues::frameSizeX, &EvalValues::frameSizeY}, 0};
    case EVAL_PARAM_CHARACTER_SPACING: return {Sample::REAL, {&EvalValues::characterSpacing}, 0};
    case EVAL_PARAM_LINE_SPACING: return {Sample::REAL, {&EvalValues::lineSpacing}, 0};
    case EVAL_PARAM_PARAGRAPH_SPACING: return {Sample::REAL, {&EvalValues::paragraphSpacing}, 0};
    case EVAL_PARAM_BLEND_ADD:
    case EVAL_PARAM_BLEND_MULTIPLY:
    case EVAL_PARAM_TEXT_CORE_COLOUR:
    case EVAL_PARAM_TEXT_GLOW_COLOUR:
    case EVAL_PARAM_TEXT_OUTLINE_COLOUR:
    case EVAL_PARAM_TEXT_SHADOW_COLOUR: return {Sample::COLOUR, {}, 0};
    default: return kNone;
    }
}

// The text-effect reals: their field for the channel, null past them.
float* TextEffectTarget(TextEffectParams& t, int32_t id, int32_t channel)
{
    switch (id) {
    case EVAL_PARAM_TEXT_THICKNESS: return channel == 0 ? &t.thickness : nullptr;
    case EVAL_PARAM_TEXT_GLOW_START: return channel == 0 ? &t.glowStart : nullptr;
    case EVAL_PARAM_TEXT_GLOW_END: return channel == 0 ? &t.glowEnd : nullptr;
    case EVAL_PARAM_TEXT_OUTLINE_DIST: return channel == 0 ? &t.outlineDist : nullptr;
    case EVAL_PARAM_TEXT_SHADOW_SOFTNESS: return channel == 0 ? &t.shadowSoftness : nullptr;
    case EVAL_PARAM_TEXT_SHADOW_OFFSET: return channel == 0 ? &t.shadowOffsetX : channel == 1 ? &t.shadowOffsetY : nullptr;
    default: return nullptr;
    }
}

bool IsTextEffectReal(int32_t id)
{
    return id >= EVAL_PARAM_TEXT_THICKNESS && id <= EVAL_PARAM_TEXT_SHADOW_OFFSET && id != EVAL_PARAM_TEXT_CORE_COLOUR &&
           id != EVAL_PARAM_TEXT_GLOW_COLOUR && id != EVAL_PARAM_TEXT_OUTLINE_COLOUR;
}

bool Accepts(Sample sample, int32_t type)
{
    switch (sample) {
    case Sample::REAL: return type == TRACK_REAL;
    case Sample::INTERPOLATED: return type == TRACK_REAL || type == TRACK_AUDIO_EFFECT;
    case Sample::COLOUR: return type == TRACK_COLOUR;
    default: return false;
    }
}

TextEffectParams& TextEffectOf(EvalValues& v)
{
    if (!v.textEffect) v.textEffect = std::make_unique<TextEffectParams>();
    return *v.textEffect;
}

void SpreadColour(uint32_t packed, float rgba[4])
{
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>((packed >> (8 * i)) & 0xFFu) / 255.0f;
}

// A packed colour into its target.
void ApplyColour(EvalValues& v, int32_t id, uint32_t packed)
{
    if (id == EVAL_PARAM_BLEND_ADD) return SpreadColour(packed, v.colourAdd);
    if (id == EVAL_PARAM_BLEND_MULTIPLY) return SpreadColour(packed, v.colourMultiply);
    TextEffectParams& t = TextEffectOf(v);
    const float alpha = static_cast<float>(packed >> 24) / 255.0f;
    const uint32_t colour = packed & 0xFFFFFFu;
    switch (id) {
    case EVAL_PARAM_TEXT_CORE_COLOUR: t.coreColour = colour, t.coreAlpha = alpha; break;
    case EVAL_PARAM_TEXT_GLOW_COLOUR: t.glowColour = colour, t.glowAlpha = alpha; break;
    case EVAL_PARAM_TEXT_OUTLINE_COLOUR: t.outlineColour = colour, t.outlineAlpha = alpha; break;
    default: t.shadowColour = colour, t.shadowAlpha = alpha; break;
    }
}

// The frames the image-speed track advanced since the start of the parent's
// keyframe under the head; -1 when the parent has none there.
void ApplySpeedFrame(SequenceTrack* parent, SequenceTrack* speed, float time, float sequenceLength, EvalValues& v)
{
    v.speedFrame = -1;
    if (parent->type != TRACK_GRAPHIC && parent->type != TRACK_INSTANCE) return;
    const SequenceKeyframeStore* store = parent->ResolveKeyframeStore();
    const SequenceKeyframe* k = store ? store->FindKeyframeAt(time, sequenceLength) : nullptr;
    if (k) InterpolatedTrack_Integrate(speed, k->frame, time, &v.speedFrame);
}

// A value parameter (ids 5..33): its channels sampled into their targets,
// then its flag and explicit bits, set even when a sample failed.
void EvaluateValue(SequenceTrack* parent, SequenceTrack* t, int32_t id, float time, float sequenceLength,
                   EvalValues& v)
{
    const ParamRow row = IsTextEffectReal(id) ? ParamRow{Sample::REAL, {}, 0} : RowOf(id);
    if (!Accepts(row.sample, t->type)) return;
    if (row.sample == Sample::COLOUR) {
        uint32_t packed = 0;
        if (SampleChannel(t, time, sequenceLength, &packed)) {
            ApplyColour(v, id, packed);
            if (id == EVAL_PARAM_BLEND_ADD || id == EVAL_PARAM_BLEND_MULTIPLY) {
                const float* rgba = id == EVAL_PARAM_BLEND_ADD ? v.colourAdd : v.colourMultiply;
                for (int k = 0; k < 4; ++k) NoteWrite(v, &rgba[k]);
            } else {
                RefuseSharing();
            }
        }
    } else {
        if (IsTextEffectReal(id)) RefuseSharing();
        for (int32_t c = 0; c < 3; ++c) {
            float* target = IsTextEffectReal(id) ? TextEffectTarget(TextEffectOf(v), id, c)
                            : row.targets[c]  ? &(v.*row.targets[c])
                                              : nullptr;
            if (!target) break;
            if (SampleChannel(t, c, time, sequenceLength, target)) NoteWrite(v, target);
        }
    }
    v.flags |= EvalParamBit(id);
    v.explicitBits |= row.explicitBit;
    if (id == EVAL_PARAM_IMAGE_SPEED) {
        RefuseSharing();
        ApplySpeedFrame(parent, t, time, sequenceLength, v);
    }
}

// The effect type an audio-effect parameter id creates.
int32_t EffectTypeOf(int32_t id)
{
    static constexpr int32_t kTypes[] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};
    return kTypes[id - EVAL_PARAM_AUDIO_EFFECT_FIRST];
}

// The audio track's bus, made on first need; null when refused.
AudioBus* BusOf(SequenceTrack* audioTrack)
{
    if (!audioTrack->bus) {
        audioTrack->bus = Audio_BusCreate();
        if (audioTrack->bus) GC_WriteBarrier(audioTrack, audioTrack->bus);
    }
    return audioTrack->bus;
}

// The most parameters an effect or a bus has.
constexpr int32_t kMaxParams = 8;
using ParamValues = std::array<double, kMaxParams>;

// Each parameter i sampled from channel i, starting from its current value.
template <class Set>
void DriveParameters(SequenceTrack* t, float time, float sequenceLength, const AudioParamRow* rows, int32_t count,
                     const ParamValues& current, Set set)
{
    for (int32_t i = 0; i < count && i < kMaxParams; ++i) {
        float value = static_cast<float>(current[static_cast<size_t>(i)]);
        SampleAudioEffectChannel(t, i, time, sequenceLength, rows, count, &value);
        set(i, value);
    }
}

void EvaluateBus(SequenceTrack* parent, SequenceTrack* t, float time, float sequenceLength)
{
    AudioBus* bus = BusOf(parent);
    if (!bus) return;
    int32_t count = 0;
    const AudioParamRow* rows = AudioBus_Params(&count);
    ParamValues current{};
    for (int32_t i = 0; i < count && i < kMaxParams; ++i) current[static_cast<size_t>(i)] = Audio_BusGetParameter(bus, i);
    DriveParameters(t, time, sequenceLength, rows, count, current,
                    [bus](int32_t i, float value) { Audio_BusSetParameter(bus, i, value); });
}

// The track's effect, made and put into the highest empty slot of the bus
// on first need. A full bus raises; the effect stays with the track,
// unattached, and is not offered again.
AudioEffectStruct* EffectOf(SequenceTrack* parent, SequenceTrack* t, int32_t id)
{
    if (t->effect) return t->effect;
    AudioBus* bus = BusOf(parent);
    if (!bus) return nullptr;
    t->effect = Audio_EffectStructCreate(EffectTypeOf(id), nullptr);
    if (!t->effect) return nullptr;
    GC_WriteBarrier(t, t->effect);
    for (int32_t slot = AudioBus::kSlots - 1; slot >= 0; --slot) {
        if (bus->GetEffect(slot)) continue;
        bus->SetEffect(slot, t->effect);
        return t->effect;
    }
    Error_Raise("Failed to push effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n",
                AudioBus::kSlots);
    return t->effect;
}

void EvaluateEffect(SequenceTrack* parent, SequenceTrack* t, int32_t id, float time, float sequenceLength)
{
    AudioEffectStruct* effect = EffectOf(parent, t, id);
    if (!effect) return;
    int32_t count = 0;
    const AudioParamRow* rows = AudioEffectStruct_Params(effect->GetType(), &count);
    ParamValues current{};
    for (int32_t i = 0; i < count && i < kMaxParams; ++i) current[static_cast<size_t>(i)] = effect->GetValue(i);
    DriveParameters(t, time, sequenceLength, rows, count, current,
                    [effect](int32_t i, float value) { effect->SetParameter(i, value); });
}

void EvaluateAudio(SequenceTrack* parent, SequenceTrack* t, int32_t id, float time, float sequenceLength)
{
    if (t->type != TRACK_AUDIO_EFFECT || parent->type != TRACK_AUDIO) return;
    RefuseSharing();
    if (id == EVAL_PARAM_AUDIO_BUS) return EvaluateBus(parent, t, time, sequenceLength);
    EvaluateEffect(parent, t, id, time, sequenceLength);
}

bool IsParameterTrack(const SequenceTrack* t)
{
    switch (t->type) {
    case TRACK_REAL:
    case TRACK_COLOUR:
    case TRACK_BOOL:
    case TRACK_STRING:
    case TRACK_AUDIO_EFFECT: return !t->HasTag(TRACK_TAG_DISABLED);
    default: return false;
    }
}

void EvaluatePass(SequenceTrack* track, float time, float sequenceLength, EvalValues& v, uint32_t inheritedMask);

// The kept pass's effect on the values: origin cleared, its writes in
// their order, then its flags and masks.
void Replay(const ParameterShare& share, EvalValues& v)
{
    v.xorigin = v.yorigin = 0;
    for (int32_t n = 0; n < share.count; ++n)
        std::memcpy(reinterpret_cast<char*>(&v) + share.writes[n].offset, &share.writes[n].value, sizeof(float));
    v.flags = share.flags;
    v.explicitBits = share.explicitBits;
    v.mask = share.maskOut;
}

struct KeepingScope {
    explicit KeepingScope(ParameterShare* share) { g_keeping = share; }
    ~KeepingScope() { g_keeping = nullptr; }
};

}  // namespace

void Sequence_EvaluateParameterTracks(SequenceTrack* track, float time, float sequenceLength, EvalValues& v,
                                      uint32_t inheritedMask)
{
    const uint64_t span = KeyframeSearchSpan_Open();
    if (span == 0) return EvaluatePass(track, time, sequenceLength, v, inheritedMask);
    if (!track->parameterShare) track->parameterShare = std::make_unique<ParameterShare>();
    ParameterShare& share = *track->parameterShare;
    const uint32_t timeBits = std::bit_cast<uint32_t>(time), lengthBits = std::bit_cast<uint32_t>(sequenceLength);
    if (share.span == span && share.count >= 0 && share.timeBits == timeBits && share.lengthBits == lengthBits &&
        share.inheritedMask == inheritedMask && share.maskIn == v.mask)
        return Replay(share, v);
    share.span = span;
    share.timeBits = timeBits, share.lengthBits = lengthBits, share.inheritedMask = inheritedMask;
    share.maskIn = v.mask;
    share.count = 0;
    {
        const KeepingScope keeping(&share);
        EvaluatePass(track, time, sequenceLength, v, inheritedMask);
    }
    share.flags = v.flags;
    share.explicitBits = v.explicitBits;
    share.maskOut = v.mask;
}

namespace {

void EvaluatePass(SequenceTrack* track, float time, float sequenceLength, EvalValues& v, uint32_t inheritedMask)
{
    // Origin is supplied afresh every pass; so are ids 32 and up, which a
    // 32-bit inherited mask never keeps.
    const uint64_t kept = inheritedMask & ~static_cast<uint32_t>(EvalParamBit(EVAL_PARAM_ORIGIN));
    v.xorigin = v.yorigin = 0;
    v.flags = 0;
    v.explicitBits = 0;
    v.mask &= kept;
    uint64_t once = v.mask;
    for (SequenceTrack* t = track->firstSubTrack; t; t = t->next) {
        if (!IsParameterTrack(t)) continue;
        const int32_t id = t->paramId;
        // Ids outside the table drive nothing.
        const uint64_t bit = id >= 0 && id < 64 ? EvalParamBit(id) : 0;
        if (t->applyOnce) {
            if ((once | v.flags) & bit) continue;
            once |= bit;
        } else {
            once &= ~bit;
        }
        if (id >= EVAL_PARAM_GAIN && id <= EVAL_PARAM_TEXT_SHADOW_COLOUR)
            EvaluateValue(track, t, id, time, sequenceLength, v);
        else if (id >= EVAL_PARAM_AUDIO_BUS && id <= EVAL_PARAM_AUDIO_EFFECT_LAST)
            EvaluateAudio(track, t, id, time, sequenceLength);
    }
    v.mask = kept & once;
}

}  // namespace
