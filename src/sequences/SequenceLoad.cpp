// The SEQN chunk: each entry's name, playback settings, broadcast
// messages, track tree, event functions and moments make a sequence of the
// entry's index (an entry offset of 0 an empty one). Every read is bounded
// by the chunk and the file. What a sequence expands to, nested sequences
// included, is bounded once the whole chunk is read.
#include "sequences/ChunkReader.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackLoad.h"

#include "core/DebugConsole.h"

#include "startup/WadFile.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <unordered_map>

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

// --- The bound on nesting --------------------------------------------------------------------
// Expansions are counted over the nesting graph, each sequence once: a
// sequence's count is its tracks' nodes plus the counts of the sequences
// their keyframes nest, taken after those were trimmed themselves.

namespace {

// Counts stop here: past the bound the exact count does not matter.
constexpr int64_t kNestingPast = int64_t{kSequenceMostNodes} + 1;

enum class NestingVisit { Open, Done };

struct NestingCounter {
    std::unordered_map<const Sequence*, std::pair<NestingVisit, int64_t>> seen;

    int64_t Expand(Sequence* s);
    int64_t Nested(SequenceTrack* track);
    void List(SequenceTrack** first, int64_t* room, int32_t* leftOut);
};

// Parameter tracks are read through their parent and make no node.
bool IsNestingFreeTrack(int32_t type)
{
    return (type >= TRACK_REAL && type <= TRACK_STRING) || type == TRACK_AUDIO_EFFECT;
}

void UnlinkLeftOut(SequenceTrack** first, SequenceTrack* t)
{
    if (t->prev) t->prev->next = t->next;
    else *first = t->next;
    if (t->next) t->next->prev = t->prev;
    t->next = t->prev = nullptr;
    t->parent = nullptr;
}

// The nodes of the sequences a sequence track's keyframes nest.
int64_t NestingCounter::Nested(SequenceTrack* track)
{
    SequenceKeyframeStore* store = track->type == TRACK_SEQUENCE ? track->ResolveKeyframeStore() : nullptr;
    int64_t nodes = 0;
    for (int32_t k = 0; store && k < store->GetCount() && nodes < kNestingPast; ++k) {
        auto* data = static_cast<SequenceIndexKeyframeData*>(store->At(k)->GetFirstChannel());
        if (data && data->dataClass == TRACK_SEQUENCE)
            if (Sequence* nested = Sequence_Get(data->index)) nodes += Expand(nested);
    }
    return std::min(nodes, kNestingPast);
}

// Takes each track's nodes from the room left; a track that does not fit
// is left out of its list, sub-tracks and all.
void NestingCounter::List(SequenceTrack** first, int64_t* room, int32_t* leftOut)
{
    for (SequenceTrack* t = *first, *next = nullptr; t; t = next) {
        next = t->next;
        const int64_t cost = IsNestingFreeTrack(t->type) ? 0 : 1 + Nested(t);
        if (cost > *room) {
            UnlinkLeftOut(first, t);
            ++*leftOut;
            continue;
        }
        *room -= cost;
        List(&t->firstSubTrack, room, leftOut);
    }
}

int64_t NestingCounter::Expand(Sequence* s)
{
    auto [at, added] = seen.try_emplace(s, NestingVisit::Open, 0);
    if (!added) return at->second.first == NestingVisit::Done ? at->second.second : 0;
    int64_t room = kSequenceMostNodes;
    int32_t leftOut = 0;
    List(&s->firstTrack, &room, &leftOut);
    const int64_t nodes = kSequenceMostNodes - room;
    if (leftOut > 0)
        g_OutputConsole.Output("Sequence \"%s\": %d tracks left out, their nested sequences expand past %d nodes\n",
                               s->Name() ? s->Name() : "", leftOut, kSequenceMostNodes);
    seen[s] = {NestingVisit::Done, nodes};
    return nodes;
}

}  // namespace

void Sequence_BoundNesting()
{
    NestingCounter counter;
    for (int32_t i = 0; i < Sequence_Count(); ++i)
        if (Sequence* s = Sequence_Get(i)) counter.Expand(s);
}
