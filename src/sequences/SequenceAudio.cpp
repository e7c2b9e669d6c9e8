// Audio tracks at the head: per keyframe channel of a track occurrence, the
// sound of its emitter entry started, kept or stopped, the emitter placed
// and levelled, and the track's bus given the effects of its audio-effect
// sub-tracks, the first in the highest slot.
#include "sequences/SequenceAudio.h"

#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceInstance.h"
#include "sequences/TrackPath.h"

#include "audio/AudioBus.h"
#include "audio/EmitterWrappers.h"
#include "audio/SoundPlay.h"
#include "core/Error.h"
#include "core/GCObjects.h"

#include <algorithm>

namespace {

// What one evaluation of an audio track works with.
struct AudioStep {
    SequenceEvalNode* node;
    const Sequence* sequence;
    SequenceInstance* instance;
    SequenceTrack* track;
    const SequenceKeyframeStore* store;
    float x, y, gain;
    float head, previousHead, direction;
};

void Silence(TrackPathEmitter& entry, const SequenceTrack* track)
{
    Audio_SoundStop(entry.soundId);
    entry.soundId = -1;
    if (track->bus) Audio_BusClearEmitters(track->bus->GetHandle());
}

// Seconds into the sound: the frames the head has gone into the keyframe in
// the play direction, at the instance's playback rate (a rate that is not
// positive leaves the frames as they are).
double StartOffset(const AudioStep& s, const TrackPathEmitter& entry, int32_t index)
{
    const SequenceKeyframe* k = s.store->At(index);
    const float length = s.store->GetKeyframeLength(index, s.sequence->length);
    const float frames = entry.direction > 0 ? s.head - k->frame : std::max(0.0f, length - 1 + k->frame - s.head);
    const float rate = s.sequence->playbackSpeed * s.instance->speedScale;
    return rate > 0 ? frames / rate : frames;
}

bool Start(const AudioStep& s, TrackPathEmitter& entry, const SequenceAudioKeyframeData* data, int32_t index)
{
    entry.direction = static_cast<int32_t>(s.direction);
    if (s.track->bus) Audio_EmitterSetBus(entry.emitterId, s.track->bus->GetHandle());
    Audio_EmitterSetPosition(entry.emitterId, s.x, s.y, 0);
    SoundPlayParams play;
    play.target = 2;
    play.sound = data->soundIndex;
    play.priority = 1.0;
    play.loop = data->playbackMode == 1;
    play.gain = 1.0;
    play.offset = StartOffset(s, entry, index);
    play.pitch = 1.0;
    play.listenerMask = 1;
    play.falloffReference = play.falloffMaximum = 0;
    play.falloffFactor = 1.0f;
    play.emitter = entry.emitterId;
    entry.soundId = Audio_SoundPlay(play);
    return entry.soundId != -1;
}

AudioBus* TrackBusOf(SequenceTrack* track)
{
    if (!track->bus) {
        track->bus = Audio_BusCreate();
        if (track->bus) GC_WriteBarrier(track, track->bus);
    }
    return track->bus;
}

// The effect sub-tracks in list order take the slots from the highest
// down; the slots below them are emptied, and the emitter sends to the bus.
void AssignEffects(SequenceTrack* track, int32_t emitter)
{
    int32_t slot = AudioBus::kSlots - 1;
    for (SequenceTrack* t = track->firstSubTrack; t; t = t->next) {
        if (t->type != TRACK_AUDIO_EFFECT || !t->effect) continue;
        AudioBus* bus = TrackBusOf(track);
        if (!bus) return;
        if (slot < 0) {
            Error_Raise("Failed to assign effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n",
                        AudioBus::kSlots);
            break;
        }
        if (bus->GetEffect(slot) != t->effect) bus->SetEffect(slot, t->effect);
        --slot;
    }
    AudioBus* bus = track->bus;
    if (!bus) return;
    for (; slot >= 0; --slot)
        if (bus->GetEffect(slot)) bus->SetEffect(slot, nullptr);
    if (Audio_EmitterGetBus(emitter) != bus) Audio_EmitterSetBus(emitter, bus->GetHandle());
}

// The keyframe under the head: its sound restarted when the head turned
// against the way it started, started when silent, and its emitter kept in
// step with the node.
void Play(const AudioStep& s, TrackPathEmitter& entry, const SequenceAudioKeyframeData* data, int32_t index)
{
    const bool turned = entry.direction * s.direction < 0 || (s.head - s.previousHead) * entry.direction < 0;
    if (entry.soundId != -1 && turned) Silence(entry, s.track);
    EvalValues& v = s.node->values;
    if (entry.soundId == -1 && !Start(s, entry, data, index)) {
        v.emitterIndex = entry.emitterId;
        v.soundIndex = -1;
        return;
    }
    if (!Audio_EmitterExists(entry.emitterId)) return;
    Audio_EmitterSetGain(entry.emitterId, s.gain, 0);
    Audio_EmitterSetPitch(entry.emitterId, v.pitch);
    Audio_EmitterSetFalloff(entry.emitterId, v.falloffRef, v.falloffMax, v.falloffFactor);
    Audio_EmitterSetPosition(entry.emitterId, s.x, s.y, 0);
    AssignEffects(s.track, entry.emitterId);
    v.emitterIndex = entry.emitterId;
    v.soundIndex = entry.soundId;
}

// Every channel of the keyframe with an emitter entry, the data pushed
// while its entry is looked up.
void VisitKeyframe(const AudioStep& s, int32_t index, bool active)
{
    SequenceKeyframe* k = s.store->At(index);
    if (!k) return;
    const KeyframeChannelMap& map = k->Channels();
    const auto* entries = map.Entries();
    TrackPathEmitterMap& sounds = s.instance->sounds;
    for (int32_t slot = 0; entries && slot < map.Capacity(); ++slot) {
        const SequenceKeyframeData* data = entries[slot].hash > 0 ? entries[slot].value : nullptr;
        if (!data || data->dataClass != TRACK_AUDIO) continue;
        if (auto* e = sounds.At(s.node->slots.Find(sounds, k, data))) {
            if (active) Play(s, e->value, static_cast<const SequenceAudioKeyframeData*>(data), index);
            else if (e->value.soundId != -1) Silence(e->value, s.track);
        }
    }
}

}  // namespace

void Sequence_EvaluateAudioTrack(SequenceEvalNode* node, const Sequence* sequence, SequenceInstance* instance,
                                 const float world[16], SequenceTrack* track, float head, float previousHead,
                                 float direction)
{
    EvalValues& v = node->values;
    v.emitterIndex = v.soundIndex = -1;
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    if (!store) return;
    const AudioStep s{node, sequence, instance, track, store, world[12], world[13],
                      instance->volume * v.gain * sequence->volume, head, previousHead, direction};
    const bool silent = instance->finished || instance->paused || track->HasTag(TRACK_TAG_HIDDEN);
    const int32_t active = silent ? -1 : store->FindIndexAt(head, sequence->length);
    node->slots.Begin(instance->sounds);
    for (int32_t index = 0; index < store->GetCount(); ++index) VisitKeyframe(s, index, index == active);
}
