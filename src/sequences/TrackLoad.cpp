// A SEQN track record: model name, name, parameter id, traits, apply-once
// flag, tags, owned curves, sub-tracks (recursively) and the keyframe
// section of the track's type. Every count is checked against the bytes
// left, and nesting is bounded so a hostile chunk cannot exhaust the stack.
#include "sequences/TrackLoad.h"

#include "sequences/AnimCurve.h"
#include "sequences/ChunkReader.h"
#include "sequences/KeyframeData.h"
#include "sequences/SequenceTrack.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kTrackRecordBytes = 32, kKeyframeRecordHeaderBytes = 20;
constexpr int32_t kMaxDepth = 64;

SequenceKeyframeData* ReadIndex(ChunkReader& r, int32_t type)
{
    auto* d = new SequenceIndexKeyframeData(type);
    d->index = r.I32();
    return d;
}

SequenceKeyframeData* ReadAudio(ChunkReader& r, int32_t)
{
    auto* d = new SequenceAudioKeyframeData();
    d->soundIndex = r.I32();
    d->emitterIndex = r.I32();
    d->playbackMode = r.I32();
    return d;
}

// Real and colour channels share a layout: the value word, the embedded
// flag, the curve index and, when flagged, the curve (not listed).
SequenceKeyframeData* ReadCurveValue(ChunkReader& r, int32_t type)
{
    auto* d = new SequenceCurveKeyframeData(type);
    const uint32_t word = r.U32();
    if (type == TRACK_COLOUR) d->colour = word;
    else std::memcpy(&d->value, &word, sizeof word);
    d->embeddedCurve = r.I32() != 0;
    d->curveIndex = r.I32();
    if (!d->embeddedCurve || !r.Ok()) return d;
    auto* curve = new AnimationCurve();
    d->SetCurve(curve);
    AnimCurve_ReadBody(r, curve);
    return d;
}

SequenceKeyframeData* ReadBool(ChunkReader& r, int32_t)
{
    auto* d = new SequenceBoolKeyframeData();
    d->value = (r.U32() & 0xFF) != 0;
    return d;
}

SequenceKeyframeData* ReadString(ChunkReader& r, int32_t)
{
    auto* d = new SequenceStringKeyframeData();
    d->value = r.TextCopy();
    return d;
}

SequenceKeyframeData* ReadText(ChunkReader& r, int32_t)
{
    auto* d = new SequenceTextKeyframeData();
    d->text = r.TextCopy();
    d->wrap = r.I32() == 1;
    d->alignment = r.I32();
    d->fontIndex = r.I32();
    return d;
}

// A channel record's reader (after the channel number) and its least size.
struct Section {
    SequenceKeyframeData* (*read)(ChunkReader&, int32_t type);
    uint64_t channelBytes;
};

Section SectionOf(int32_t type)
{
    switch (type) {
    case TRACK_AUDIO: return {ReadAudio, 16};
    case TRACK_REAL:
    case TRACK_AUDIO_EFFECT:
    case TRACK_COLOUR: return {ReadCurveValue, 16};
    case TRACK_BOOL: return {ReadBool, 8};
    case TRACK_STRING: return {ReadString, 8};
    case TRACK_TEXT: return {ReadText, 20};
    default: return {ReadIndex, 8};
    }
}

// One keyframe, added to the store when there is one (a duplicate frame is
// refused by the store and its channels dropped with the map).
bool ReadKeyframe(ChunkReader& r, int32_t type, const Section& section, SequenceKeyframeStore* store)
{
    const float frame = r.F32();
    const float length = r.F32();
    const bool stretch = r.U32() != 0;
    r.Skip(4);
    const int32_t channels = r.I32();
    if (!r.Fits(channels, section.channelBytes)) return false;
    auto map = std::make_unique<KeyframeChannelMap>(1);
    for (int32_t c = 0; c < channels && r.Ok(); ++c) {
        const int32_t channel = r.I32();
        SequenceKeyframeData* data = section.read(r, type);
        data->channel = channel;
        map->Insert(channel, data);
    }
    if (store && r.Ok()) store->AddKeyframe(frame, length, stretch, map);
    return r.Ok();
}

bool ReadKeyframes(ChunkReader& r, SequenceTrack* track)
{
    if (!Track_HasStore(track->type)) return true;
    r.AlignTo4();
    SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    if (Track_IsInterpolated(track->type)) track->interpolation = r.I32();
    const int32_t count = r.I32();
    if (!r.Fits(count, kKeyframeRecordHeaderBytes)) return false;
    const Section section = SectionOf(track->type);
    for (int32_t i = 0; i < count; ++i)
        if (!ReadKeyframe(r, track->type, section, store)) return false;
    return true;
}

// Kind 0 links by track id, 1 hides, 2 disables; other kinds carry nothing.
void ReadTag(ChunkReader& r, SequenceTrack* track)
{
    const uint32_t kind = r.U32();
    if (kind == TRACK_TAG_LINK) track->SetLink(r.I32());
    else track->SetTag(static_cast<int32_t>(kind), true);
}

// Only "VXAnimCurve" has a body: a curve listed like the chunk's own.
bool ReadOwnedResource(ChunkReader& r, SequenceTrack* track)
{
    const char* kind = r.Text();
    if (!kind || std::strcmp(kind, "VXAnimCurve") != 0) return r.Ok();
    AnimationCurve* curve = AnimCurve_Create();
    track->AddOwnedCurve(curve);
    return AnimCurve_ReadBody(r, curve);
}

TrackRead ReadTrack(ChunkReader& r, SequenceTrack** out, int32_t depth);

TrackRead ReadBody(ChunkReader& r, SequenceTrack* track, int32_t depth)
{
    const int32_t tags = r.I32(), owned = r.I32(), subTracks = r.I32();
    if (!r.Fits(tags, 4)) return TrackRead::DAMAGED;
    for (int32_t i = 0; i < tags && r.Ok(); ++i) ReadTag(r, track);
    if (!r.Fits(owned, 4)) return TrackRead::DAMAGED;
    for (int32_t i = 0; i < owned; ++i)
        if (!ReadOwnedResource(r, track)) return TrackRead::DAMAGED;
    if (!r.Fits(subTracks, kTrackRecordBytes) || depth >= kMaxDepth) return TrackRead::DAMAGED;
    for (int32_t i = 0; i < subTracks; ++i) {
        SequenceTrack* sub = nullptr;
        const TrackRead read = ReadTrack(r, &sub, depth + 1);
        if (read != TrackRead::OK) return read;
        track->PrependSubTrack(sub);
    }
    return ReadKeyframes(r, track) ? TrackRead::OK : TrackRead::DAMAGED;
}

TrackRead ReadTrack(ChunkReader& r, SequenceTrack** out, int32_t depth)
{
    const char* model = r.Text();
    if (!r.Ok()) return TrackRead::DAMAGED;
    // The model name is a two-character prefix and the type name.
    const SequenceTrackType type =
        model && std::strlen(model) >= 2 ? Track_TypeFromName(model + 2) : TRACK_NONE;
    if (type == TRACK_NONE) return TrackRead::UNKNOWN_TYPE;
    auto* track = new SequenceTrack(type);
    *out = track;
    track->name = r.TextCopy();
    track->paramId = r.I32();
    track->traits = r.I32();
    track->applyOnce = r.U32() != 0;
    const TrackRead read = ReadBody(r, track, depth);
    return r.Ok() ? read : TrackRead::DAMAGED;
}

}  // namespace

TrackRead Track_Read(ChunkReader& r, SequenceTrack** track) { return ReadTrack(r, track, 0); }
