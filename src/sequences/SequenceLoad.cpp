// The SEQN chunk: each entry's name, playback settings and broadcast
// messages make a sequence of the entry's index (an entry offset of 0 an
// empty one). Tracks, events and moments are read with the sequence
// player. Every read is bounded by the chunk and the file.
#include "sequences/ChunkReader.h"
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"

namespace {

constexpr uint64_t kKeyframeHeaderBytes = 20, kMessageChannelBytes = 8;

// A message keyframe's channel: its number and messages.
SequenceMessageEventKeyframeData* ReadMessageChannel(ChunkReader& r)
{
    auto* data = new SequenceMessageEventKeyframeData();
    data->channel = r.I32();
    const int32_t n = r.I32();
    if (!r.Fits(n, 4)) return data;
    for (int32_t i = 0; i < n; ++i) {
        const char* text = r.Text();
        data->events.push_back(text ? std::optional<std::string>(text) : std::nullopt);
    }
    return data;
}

// Message keyframes end at the sequence's end when they lie within 0.0002
// before it, and last no time.
bool ReadMessageKeyframe(ChunkReader& r, Sequence* s)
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
        SequenceMessageEventKeyframeData* data = ReadMessageChannel(r);
        map->Insert(data->channel, data);
    }
    s->messages->AddKeyframe(time, 0, stretch, map);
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
    const int32_t messages = r.I32();
    if (!r.Fits(messages, kKeyframeHeaderBytes)) return false;
    for (int32_t i = 0; i < messages && r.Ok(); ++i)
        if (!ReadMessageKeyframe(r, s)) return false;
    return r.Ok();
}

}  // namespace

bool SEQN_Load(const WadChunk& chunk)
{
    return Chunk_ReadEntries(chunk, "SEQN", [](ChunkReader* r, int32_t) {
        Sequence* s = Sequence_Create();
        if (!r) return true;
        s->fromGameData = true;
        return ReadHeader(*r, s);
    });
}
