// The SEQN chunk: each entry's name and playback settings make a sequence
// of the entry's index (an entry offset of 0 an empty one). Keyframes,
// tracks, events and moments are read with the sequence player. Every read
// is bounded by the chunk and the file.
#include "sequences/ChunkReader.h"
#include "sequences/Sequence.h"

namespace {

// The header words: name, playback type, speed, speed type, length, x and y
// origin (integers), volume and two reserved words.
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
