// The SEQN chunk: each entry's name, playback settings, broadcast
// messages, track tree, event functions and moments make a sequence of the
// entry's index (an entry offset of 0 an empty one). Every read is bounded
// by the chunk and the file.
#include "sequences/ChunkReader.h"
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackLoad.h"

#include "startup/WadFile.h"
#include "vm/FunctionTable.h"

namespace {

constexpr uint64_t kKeyframeHeaderBytes = 20, kMessageChannelBytes = 8, kTrackBytes = 32, kEventBytes = 8;

// A message keyframe's channel: its number and messages.
SequenceKeyframeData* ReadMessageChannel(ChunkReader& r)
{
    auto* data = new SequenceMessageEventKeyframeData();
    data->channel = r.I32();
    const int32_t n = r.I32();
    if (!r.Fits(n, 4)) return data;
    for (int32_t i = 0; i < n; ++i) data->events.push_back(r.TextCopy());
    return data;
}

// A moment's channel: its number and, when it names one, the function the
// preparation binds to its "event".
SequenceKeyframeData* ReadMomentChannel(ChunkReader& r)
{
    auto* data = new SequenceKeyframeData();
    data->channel = r.I32();
    if (r.I32() > 0) data->functionName = r.TextCopy();
    return data;
}

// Message and moment keyframes end at the sequence's end when they lie
// within 0.0002 before it, and last no time.
bool ReadSequenceKeyframe(ChunkReader& r, Sequence* s, SequenceKeyframeStore* store,
                          SequenceKeyframeData* (*readChannel)(ChunkReader&))
{
    float time = r.F32();
    r.Skip(4);
    const bool stretch = r.U32() != 0;
    r.Skip(4);
    const int32_t channels = r.I32();
    if (s->length > time && time > s->length - 0.0002f) time = s->length;
    auto map = std::make_unique<KeyframeChannelMap>(1);
    if (!r.Fits(channels, kMessageChannelBytes)) return false;
    for (int32_t c = 0; c < channels && r.Ok(); ++c) {
        SequenceKeyframeData* data = readChannel(r);
        map->Insert(data->channel, data);
    }
    store->AddKeyframe(time, 0, stretch, map);
    return r.Ok();
}

bool ReadSequenceKeyframes(ChunkReader& r, Sequence* s, SequenceKeyframeStore* store,
                           SequenceKeyframeData* (*readChannel)(ChunkReader&))
{
    const int32_t count = r.I32();
    if (!r.Fits(count, kKeyframeHeaderBytes)) return false;
    for (int32_t i = 0; i < count && r.Ok(); ++i)
        if (!ReadSequenceKeyframe(r, s, store, readChannel)) return false;
    return r.Ok();
}

// An unknown track type leaves the rest of the entry unreadable, so it
// stops the load with a line of its own.
bool ReadTracks(ChunkReader& r, Sequence* s, const char* tag, int32_t entry)
{
    const int32_t count = r.I32();
    if (!r.Fits(count, kTrackBytes)) return false;
    for (int32_t i = 0; i < count; ++i) {
        SequenceTrack* track = nullptr;
        const TrackRead read = Track_Read(r, &track);
        if (read == TrackRead::UNKNOWN_TYPE)
            return Wad_Fail("Damaged %s chunk: entry %d has an unknown track type\n", tag, entry);
        if (read != TrackRead::OK) return false;
        s->PrependTrack(track);
    }
    return true;
}

// Named entries count; those with an event index and a known function bind.
bool ReadEvents(ChunkReader& r, Sequence* s)
{
    const int32_t count = r.I32();
    if (!r.Fits(count, kEventBytes)) return false;
    s->eventCount = 0;
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        const int32_t event = r.I32();
        const char* name = r.Text();
        if (!name || !*name) continue;
        ++s->eventCount;
        int32_t function = -1;
        if (event != -1 && Function_Find(name, &function)) s->eventFunctions[event] = function;
    }
    return r.Ok();
}

// The header words: name, playback type, speed, speed type, length, x and y
// origin (integers), volume and two reserved words; then the broadcast
// message keyframes.
bool ReadHeader(ChunkReader& r, Sequence* s)
{
    s->SetName(r.Text());
    s->playbackType = r.I32();
    s->playbackSpeed = r.F32();
    s->playbackSpeedType = r.I32();
    s->length = r.F32();
    s->xorigin = static_cast<float>(r.I32());
    s->yorigin = static_cast<float>(r.I32());
    s->volume = r.F32();
    r.Skip(8);
    return ReadSequenceKeyframes(r, s, s->messages, ReadMessageChannel);
}

}  // namespace

bool Sequence_Load(ChunkReader& r, Sequence* s, const char* tag, int32_t entry)
{
    return ReadHeader(r, s) && ReadTracks(r, s, tag, entry) && ReadEvents(r, s) &&
           ReadSequenceKeyframes(r, s, s->moments, ReadMomentChannel);
}

bool SEQN_Load(const WadChunk& chunk)
{
    return Chunk_ReadEntries(chunk, "SEQN", [](ChunkReader* r, int32_t entry) {
        Sequence* s = Sequence_Create();
        if (!r) return true;
        s->fromGameData = true;
        return Sequence_Load(*r, s, "SEQN", entry);
    });
}
