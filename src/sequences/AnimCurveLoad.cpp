// The ACRV chunk: one registered curve per entry, with its channels and
// points. A curve's index is its slot in the curve list (the chunk is read
// before any sequence can make curves, so the two agree with the entry).
#include "sequences/AnimCurve.h"
#include "sequences/ChunkReader.h"

#include "core/GCOwnerStack.h"

namespace {

constexpr uint64_t kCurveChannelBytes = 16, kCurvePointBytes = 24;

void ReadPoint(ChunkReader& r, AnimationCurveChannel* channel)
{
    auto* p = new CurvePoint();
    for (float* field : {&p->posx, &p->value, &p->inX, &p->inY, &p->outX, &p->outY}) *field = r.F32();
    p->MarkChanged();
    channel->points.push_back(p);
    GC_WriteBarrier(channel, p);
}

AnimationCurveChannel* ReadChannel(ChunkReader& r)
{
    auto* channel = new AnimationCurveChannel();
    const char* name = r.Text();
    channel->named = name != nullptr;
    channel->name = name ? name : "";
    channel->type = r.I32();
    channel->iterations = r.I32();
    const int32_t count = r.I32();
    channel->MarkChanged();
    if (!r.Fits(count, kCurvePointBytes)) return channel;
    for (int32_t i = 0; i < count; ++i) ReadPoint(r, channel);
    return channel;
}

// Reads the curve record into the curve; false when it leaves the chunk.
bool ReadRecord(ChunkReader& r, AnimationCurve* curve)
{
    const char* name = r.Text();
    curve->named = name != nullptr;
    curve->name = name ? name : "";
    return AnimCurve_ReadBody(r, curve);
}

}  // namespace

bool AnimCurve_ReadBody(ChunkReader& r, AnimationCurve* curve)
{
    r.Skip(4);
    const int32_t count = r.I32();
    curve->MarkChanged();
    if (!r.Fits(count, kCurveChannelBytes)) return false;
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        curve->channels.push_back(ReadChannel(r));
        GC_WriteBarrier(curve, curve->channels.back());
    }
    return r.Ok();
}

bool ACRV_Load(const WadChunk& chunk)
{
    return Chunk_ReadEntries(chunk, "ACRV", [](ChunkReader* r, int32_t) {
        AnimationCurve* curve = AnimCurve_Create();
        if (!r) return true;
        curve->fromGameData = true;
        return ReadRecord(*r, curve);
    });
}
