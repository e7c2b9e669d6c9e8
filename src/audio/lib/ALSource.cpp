/*
 * Carries out the operations on sound sources: playback state, parameters, buffer queues and the
 * hand-over of decoded blocks. The public calls find a source by id and work on it under the
 * context lock. A started source first waits; QZOpenAL_BufferNewData moves filled decoder blocks
 * into its queue and lets it play once it has data, or once its whole linked group has. Membership
 * of the context's playing list goes along with the state, so a change to one usually needs the
 * other. Played or dropped buffers return to the decoder through the source's buffer queue.
 */
#include "audio/lib/ALSource.h"

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/Library.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

// Runs op on the source with the id in the current context, under its lock.
template <typename Op>
void WithSource(int32_t id, bool unknownIsError, Op op)
{
    // The lookup and op share one hold of the lock, so no other holder can delete the source
    // between them.
    ContextLock hold;
    QZOpenALContext* context = hold.context();
    if (!context) return;
    ALsource* source = ALsource_Find(context, id);
    if (!source) {
        if (unknownIsError) AL_SetError(AL_INVALID_NAME);
        return;
    }
    op(context, source);
}

// Runs op on each named source under one hold of the lock, so the mixer
// never sees the list half done (a linked group would start apart).
template <typename Op>
void WithSources(int32_t n, const int32_t* ids, Op op)
{
    ContextLock hold;
    QZOpenALContext* context = hold.context();
    if (!context || !ids) return;
    // Unknown ids are skipped without an error, but i still counts them, so an output array
    // indexed by i stays in step with ids.
    for (int32_t i = 0; i < n; ++i)
        if (ALsource* source = ALsource_Find(context, ids[i])) op(context, source, i);
}

// A fresh start does not join the playing list: it waits with AL_PLAYING saved until
// QZOpenAL_BufferNewData finds data. Only a paused source goes straight back to the mixer. A
// source that plays or fades out is left alone.
void Play(QZOpenALContext* context, ALsource* source)
{
    switch (source->state) {
    case AL_INITIAL:
    case AL_STOPPED:
        source->state = AL_WAITING;
        source->savedState = AL_PLAYING;
        break;
    case AL_PAUSED:
        source->state = AL_PLAYING;
        ALsource_JoinPlaying(context, source);
        break;
    // Only the state to resume to changes. Returning here keeps the start time and listener mask
    // of the first play call.
    case AL_WAITING: source->savedState = AL_PLAYING; return;
    default: return;
    }
    // Reached by a fresh start and by a resume from pause alike, so both take the context's
    // current mask and a new start time.
    source->listenerMask = context->listenerMask;
    source->startTime = Audio_TickTime();
    source->firstMixPending = true;
    source->framesMixedThisBlock = 0;
}

// A waiting source stays waiting but remembers the pause: when its data comes, ResumeFromWaiting
// makes it AL_PAUSED and keeps it off the playing list.
void Pause(QZOpenALContext* context, ALsource* source)
{
    ALsource_LeavePlaying(context, source);
    if (source->state == AL_PLAYING) source->state = AL_PAUSED;
    else if (source->state == AL_WAITING) source->savedState = AL_PAUSED;
}

void Stop(QZOpenALContext* context, ALsource* source)
{
    ALsource_LeavePlaying(context, source);
    const int32_t s = source->state;
    // An initial or stopped source has nothing to stop, so QZOpenAL_StopSource is not run on it a
    // second time.
    if (s == AL_PLAYING || s == AL_PAUSED || s == AL_WAITING || s == AL_STOPPING)
        QZOpenAL_StopSource(context, source);
}

// An audible source only starts its fade here: AL_STOPPING with a target gain of 0, and done is 0.
// A silent, paused or waiting one has nothing to fade, so it stops at once and done is 1. In other
// states done is not written, so the caller's own value stays.
void FadeOut(QZOpenALContext* context, ALsource* source, uint8_t* done)
{
    if (source->state == AL_PLAYING && source->currentGain != 0.0f) {
        source->state = AL_STOPPING;
        source->targetGain = 0.0f;
        if (done) *done = 0;
    } else if (source->state == AL_PLAYING || source->state == AL_PAUSED || source->state == AL_WAITING) {
        QZOpenAL_StopSource(context, source);
        if (done) *done = 1;
    }
}

bool InRange(float v, float low, float high) { return v >= low && v <= high; }  // false for NaN

// Cuts off the fraction and clamps to the buffer: 1.5 seconds at 48000 Hz is frame 72000, which
// becomes 48000 in a buffer of that length. Negative values must be refused before the call.
// Without a buffer the offset is dropped, not kept for later.
void SetOffset(ALsource* source, double frames)
{
    if (!source->currentBuffer) return;
    const double length = source->currentBuffer->length;
    source->sampleOffset = static_cast<uint32_t>(std::min(std::trunc(frames), length));
}

// False when the value is out of its range.
bool SetFloat(ALsource* s, int32_t param, float v)
{
    // Infinity is the upper bound, so it passes as a value; NaN and negative numbers do not. The
    // comma expressions below store the value only after the range check has passed.
    const float kMax = std::numeric_limits<float>::infinity();
    switch (param) {
    case AL_CONE_INNER_ANGLE: return InRange(v, 0, 360) && (s->coneInnerAngle = v, true);
    case AL_CONE_OUTER_ANGLE: return InRange(v, 0, 360) && (s->coneOuterAngle = v, true);
    case AL_PITCH: return InRange(v, 0, kMax) && (s->pitch = v, true);
    case AL_GAIN:
        if (!InRange(v, 0, kMax)) return false;
        // Sets the target, not the gain in use. During a fade-out the new value is ignored, as it
        // would lift the target off 0 and the source would not fade to its stop.
        if (s->state != AL_STOPPING) s->targetGain = v;
        return true;
    case AL_MIN_GAIN: return InRange(v, 0, 1) && (s->minGain = v, true);
    case AL_MAX_GAIN: return InRange(v, 0, 1) && (s->maxGain = v, true);
    case AL_REFERENCE_DISTANCE: return InRange(v, 0, kMax) && (s->referenceDistance = v, true);
    case AL_ROLLOFF_FACTOR: return InRange(v, 0, kMax) && (s->rolloffFactor = v, true);
    case AL_CONE_OUTER_GAIN: return InRange(v, 0, 1) && (s->coneOuterGain = v, true);
    case AL_MAX_DISTANCE: return InRange(v, 0, kMax) && (s->maxDistance = v, true);
    case AL_SEC_OFFSET:
        if (!InRange(v, 0, kMax)) return false;
        // Multiplied in double: a float holds whole frame numbers exactly only up to 16777216,
        // under six minutes at 48000 Hz.
        if (s->currentBuffer) SetOffset(s, static_cast<double>(s->currentBuffer->frequency) * v);
        return true;
    case AL_SAMPLE_OFFSET: return InRange(v, 0, kMax) && (SetOffset(s, v), true);
    // Checked for range but otherwise without effect; the getters report 0 for it.
    case AL_BYTE_OFFSET: return InRange(v, 0, kMax);
    case AL_DOPPLER_FACTOR: return InRange(v, 0, 1) && (s->dopplerFactor = v, true);
    // True although nothing was set: the error is already recorded, and false would make the
    // caller report AL_INVALID_VALUE on top.
    default: AL_SetError(AL_INVALID_ENUM); return true;
    }
}

// The buffer can change only while the source is at rest. Both 0 and an id that is not found leave
// the source without a buffer, the second without an error.
void SetBuffer(QZOpenALContext*, ALsource* s, uint32_t value)
{
    if (s->state != AL_INITIAL && s->state != AL_STOPPED) return AL_SetError(AL_INVALID_VALUE);
    s->sampleOffset = 0;
    s->currentBuffer = value ? ALbuffer_Find(static_cast<int32_t>(value)) : nullptr;
    if (!s->currentBuffer) s->processed = 0;
}

// Keeps both ends of the link in step: s->master and the master's linked set. The old link goes
// first, so a source is in one group at most. Naming the source as its own master just unlinks it,
// while an unknown id is an error and leaves the old link in place.
void SetMaster(QZOpenALContext* context, ALsource* s, uint32_t value)
{
    ALsource* master = ALsource_Find(context, static_cast<int32_t>(value));
    if (!master) return AL_SetError(AL_INVALID_VALUE);
    if (s->master) s->master->linked.erase(s);
    s->master = nullptr;
    if (master == s) return;
    s->master = master;
    master->linked.insert(s);
}

// A value above 1 is refused and the field keeps its old value.
bool SetFlag(bool* field, uint32_t value)
{
    if (value > 1) return false;
    *field = value != 0;
    return true;
}

void SetInt(QZOpenALContext* context, ALsource* s, int32_t param, uint32_t value)
{
    bool ok = true;
    switch (param) {
    case AL_SOURCE_RELATIVE: ok = SetFlag(&s->sourceRelative, value); break;
    case AL_LOOPING: ok = SetFlag(&s->looping, value); break;
    // SetBuffer and SetMaster record their own errors, so they return past the check at the end.
    case AL_BUFFER: return SetBuffer(context, s, value);
    case AL_SOURCE_TYPE:
        ok = value == AL_STATIC || value == AL_STREAMING || value == AL_UNDETERMINED;
        if (ok) s->sourceType = static_cast<int32_t>(value);
        break;
    case AL_SOURCE_MASTER: return SetMaster(context, s, value);
    case AL_BUFFER_NOTIFICATIONS: ok = SetFlag(&s->notifications, value); break;
    case AL_DISTANCE_MODEL: s->distanceModel = static_cast<int32_t>(value); break;
    case AL_NO_SPATIALISATION: s->noSpatialisation = value != 0; break;
    default: return AL_SetError(AL_INVALID_ENUM);
    }
    if (!ok) AL_SetError(AL_INVALID_VALUE);
}

// A streamed buffer's frame as a frame of its stream: the last segment
// that starts at or before it says where that part of the data came from.
double StreamFrame(const ALsource* s)
{
    // Needs the segments in rising bufferFrame order. Take segments at buffer frames 0 and 600
    // that came from stream frames 9000 and 1000: offset 700 lies in the second, so the result is
    // 1000 + (700 - 600) = 1100. Static sources and buffers without segments give the plain
    // offset.
    const std::vector<BufferSegment>* segments = s->currentBuffer->segments;
    if (s->sourceType == AL_STATIC || !segments || segments->empty()) return s->sampleOffset;
    const BufferSegment* at = &segments->front();
    for (const BufferSegment& segment : *segments)
        if (segment.bufferFrame <= s->sampleOffset) at = &segment;
    return static_cast<double>(at->streamFrame) + (static_cast<double>(s->sampleOffset) - at->bufferFrame);
}

double SecondsOffset(const ALsource* s)
{
    const int32_t st = s->state;
    // A waiting source still reports its place, so the time does not jump to 0 while it waits for
    // data. This test also guards StreamFrame, which reads the current buffer unchecked.
    if (!s->currentBuffer || st == AL_INITIAL || st == AL_STOPPED || st == AL_STOPPING) return 0.0;
    if (s->currentBuffer->frequency <= 0) return 0.0;
    return StreamFrame(s) / s->currentBuffer->frequency;
}

// Counts within the current buffer, not within the stream as SecondsOffset does, and gives 0 while
// the source waits.
uint32_t SampleOffset(const ALsource* s)
{
    return s->state == AL_PLAYING || s->state == AL_PAUSED ? s->sampleOffset : 0;
}

// The float getters' values; false for an enum that has none.
bool GetFloat(const ALsource* s, int32_t param, double* out)
{
    // These values serve both getters: GetInt falls back to them and truncates. The ones in
    // GetFloatOnly are for the float getter.
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; return true;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; return true;
    case AL_MAX_DISTANCE: *out = s->maxDistance; return true;
    case AL_DOPPLER_FACTOR: *out = s->dopplerFactor; return true;
    case AL_SEC_OFFSET: *out = SecondsOffset(s); return true;
    default: return false;
    }
}

bool GetFloatOnly(const ALsource* s, int32_t param, float* out)
{
    switch (param) {
    case AL_PITCH: *out = s->pitch; return true;
    // The gain in use now, which can differ from the value last set, as AL_GAIN writes the target.
    case AL_GAIN: *out = s->currentGain; return true;
    case AL_MIN_GAIN: *out = s->minGain; return true;
    case AL_MAX_GAIN: *out = s->maxGain; return true;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; return true;
    case AL_SAMPLE_OFFSET: *out = static_cast<float>(SampleOffset(s)); return true;
    case AL_BYTE_OFFSET: *out = 0.0f; return true;
    default: return false;
    }
}

int32_t Truncated(double v)
{
    // Converting an out-of-range double to int32_t is undefined, so such values give the smallest
    // int. The test is negated so that NaN ends up here too.
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool GetInt(const ALsource* s, int32_t param, int32_t* out)
{
    switch (param) {
    case AL_SOURCE_RELATIVE: *out = s->sourceRelative; return true;
    case AL_LOOPING: *out = s->looping; return true;
    // Tells only whether there is a buffer, not its id.
    case AL_BUFFER: *out = s->currentBuffer ? 1 : 0; return true;
    case AL_SOURCE_STATE: *out = s->state; return true;
    case AL_BUFFERS_QUEUED: *out = s->queued; return true;
    case AL_BUFFERS_PROCESSED: *out = s->processed; return true;
    case AL_SAVED_STATE: *out = s->savedState; return true;
    case AL_SAMPLE_OFFSET: *out = static_cast<int32_t>(SampleOffset(s)); return true;
    case AL_BYTE_OFFSET: *out = 0; return true;
    case AL_SOURCE_TYPE: *out = s->sourceType; return true;
    case AL_SOURCE_MASTER: *out = s->master ? s->master->id : -1; return true;
    case AL_BUFFER_NOTIFICATIONS: *out = s->notifications; return true;
    case AL_DISTANCE_MODEL: *out = s->distanceModel; return true;
    default: {
        // Float values are cut towards zero: an offset of 2.75 seconds reads as 2.
        double v;
        if (!GetFloat(s, param, &v)) return false;
        *out = Truncated(v);
        return true;
    }
    }
}

// The links live in the buffer itself, so a buffer can be in one queue at a time and must be out
// of any other before it comes here.
void QueueBuffer(ALsource* s, ALbuffer* b)
{
    b->queuePrev = s->queueTail;
    b->queueNext = nullptr;
    if (s->queueTail) s->queueTail->queueNext = b;
    else s->queueHead = b;
    s->queueTail = b;
    ++s->queued;
}

// Needs a savedState set by Play, Pause or ALsource_EnterWaiting. A source that was paused comes
// back paused and stays away from the mixer.
void ResumeFromWaiting(QZOpenALContext* context, ALsource* s)
{
    s->state = s->savedState;
    s->savedState = 0;
    if (s->state == AL_PLAYING) ALsource_JoinPlaying(context, s);
}

bool HasData(const ALsource* s) { return s->currentBuffer != nullptr; }

// The group runs only while the master and every linked source have a buffer. If one of three runs
// dry, the other two are put on hold as well, so they stay together; once all three have data they
// resume in one call.
void StartLinked(QZOpenALContext* context, ALsource* master)
{
    bool all = HasData(master);
    for (ALsource* member : master->linked) all = all && HasData(member);
    if (all) {
        if (master->state == AL_WAITING) ResumeFromWaiting(context, master);
        for (ALsource* member : master->linked)
            if (member->state == AL_WAITING) ResumeFromWaiting(context, member);
        return;
    }
    auto hold = [context](ALsource* s) {
        // ALsource_EnterWaiting saves whether the source was playing or paused, so the later
        // resume restores each one's own state. Sources already waiting must not go through it
        // again.
        if (s->state == AL_PLAYING || s->state == AL_PAUSED) ALsource_EnterWaiting(context, s);
    };
    hold(master);
    for (ALsource* member : master->linked) hold(member);
}

}  // namespace

// Searches the live sources only; a deleted one waits in freeSources and is not found, even though
// its id will be used again.
ALsource* ALsource_Find(QZOpenALContext* context, int32_t id)
{
    for (ALsource* s : context->sources)
        if (s->id == id) return s;
    return nullptr;
}

// A source must be in the list once: ALsource_LeavePlaying removes a single entry, so a duplicate
// would stay with the mixer after a pause or stop.
void ALsource_JoinPlaying(QZOpenALContext* context, ALsource* source)
{
    auto& set = context->playing;
    if (std::find(set.begin(), set.end(), source) == set.end()) set.push_back(source);
}

void ALsource_LeavePlaying(QZOpenALContext* context, ALsource* source)
{
    auto& set = context->playing;
    auto it = std::find(set.begin(), set.end(), source);
    if (it != set.end()) set.erase(it);
}

// The source must not be waiting yet: AL_WAITING would overwrite the saved state, and the source
// could no longer return to playing or paused.
void ALsource_EnterWaiting(QZOpenALContext* context, ALsource* source)
{
    ALsource_LeavePlaying(context, source);
    source->savedState = source->state;
    source->state = AL_WAITING;
}

// Takes finished buffers off the head, oldest first: with 5 queued and 2 processed, 3 and 0
// remain. Each goes back to the decoder for refilling and, if the source asks for it, its id is
// noted for the owner.
void ALsource_UnqueueProcessed(QZOpenALContext* context, ALsource* s)
{
    while (s->processed > 0 && s->queueHead) {
        ALbuffer* b = s->queueHead;
        s->queueHead = b->queueNext;
        if (s->queueHead) s->queueHead->queuePrev = nullptr;
        else s->queueTail = nullptr;
        b->queueNext = b->queuePrev = nullptr;
        // The popped buffer may be refilled by the decoder from now on, so the source must not go
        // on reading it.
        if (s->currentBuffer == b) s->currentBuffer = nullptr;
        --s->queued;
        --s->processed;
        if (s->bufferQueue) s->bufferQueue->RecycleBuffer(b->id);
        if (s->notifications) context->notifications[s->id].push_back(b->id);
    }
}

namespace {

// The frame of the buffer whose data came from the stream frame (or the
// first that came from later on); its length when none did.
uint32_t FrameOfStream(const ALbuffer* b, int64_t streamFrame)
{
    // For a buffer of 500 frames that came from stream frame 1000 on, stream frame 1200 gives 200,
    // 800 gives 0, and 1500 gives 500, which callers read as nothing to cut.
    if (!b->segments) return b->length;
    const std::vector<BufferSegment>& segments = *b->segments;
    for (size_t i = 0; i < segments.size(); ++i) {
        const uint64_t start = segments[i].bufferFrame;
        const uint64_t end = i + 1 < segments.size() ? segments[i + 1].bufferFrame : b->length;
        const auto first = static_cast<int64_t>(segments[i].streamFrame);
        // A segment can be empty, for instance when an earlier cut left the buffer's length before
        // its start; it holds no frame to return.
        if (end <= start) continue;
        if (first >= streamFrame) return static_cast<uint32_t>(start);
        if (streamFrame - first < static_cast<int64_t>(end - start))
            return static_cast<uint32_t>(start + static_cast<uint64_t>(streamFrame - first));
    }
    return b->length;
}

// Every buffer queued after `keep` goes back to the decoder unheard.
void DropQueuedAfter(ALsource* s, ALbuffer* keep)
{
    // Each buffer is unlinked before it is recycled, and the tail moves back to keep with the last
    // one. These buffers are not counted as processed and raise no notification.
    while (ALbuffer* b = keep->queueNext) {
        keep->queueNext = b->queueNext;
        if (b->queueNext) b->queueNext->queuePrev = keep;
        else s->queueTail = keep;
        b->queueNext = b->queuePrev = nullptr;
        --s->queued;
        if (s->bufferQueue) s->bufferQueue->RecycleBuffer(b->id);
    }
}

// The decoder jumped back to a loop whose end it had already passed: what
// the source holds from that stream frame on ends where the loop ends.
void CutStaleData(ALsource* s, int64_t streamFrame)
{
    // Starts at the buffer being played, since those before it have been heard. With a loop end at
    // stream frame 48000, a buffer of 4096 frames that starts at 47000 is shortened to 1000 and
    // all later ones are dropped.
    for (ALbuffer* b = s->currentBuffer ? s->currentBuffer : s->queueHead; b; b = b->queueNext) {
        const uint32_t frame = FrameOfStream(b, streamFrame);
        if (frame >= b->length) continue;
        b->length = frame;
        return DropQueuedAfter(s, b);
    }
}

// A late loop's cut: what is already queued ends at the loop end; blocks
// decoded past it before the loop began are cut as they are taken, up to
// the block that starts the loop. False when nothing of the block is left.
bool ApplyCut(ALsource* s, const BufferData* block, ALbuffer* b)
{
    // This block starts the loop, so the cut is over. It is tested first so that the block itself
    // stays whole and the ones after it are no longer trimmed.
    if (block->CutFrame() >= 0) {
        s->cutFrame = -1;
        return true;
    }
    if (s->cutFrame < 0) return true;
    b->length = FrameOfStream(b, s->cutFrame);
    return b->length > 0;
}

// Moves a cut from the decoder's queue to the source and trims what is already queued. A negative
// value means that there is none. The source is looked up again under the lock because it may have
// been deleted meanwhile.
void NoteCut(QZOpenALContext* context, ALsource* source)
{
    const int64_t cut = source->bufferQueue->TakeCut();
    if (cut < 0) return;
    ContextLock hold(context);
    if (ALsource* s = ALsource_Find(context, source->id)) {
        s->cutFrame = cut;
        CutStaleData(s, cut);
    }
}

// Every block the decoder filled goes into its buffer and onto the queue.
// A block that cannot be uploaded goes back free: kept out of the free
// side, it would stall the decoder for good.
void TakeFilledBlocks(QZOpenALContext* context, ALsource* source)
{
    BufferQueue* queue = source->bufferQueue;
    // Comes before the blocks: ApplyCut needs the cut frame to trim those that were decoded past
    // the loop end.
    NoteCut(context, source);
    while (BufferData* block = queue->PopFilled()) {
        if (const int32_t error = BufferData_TryUpload(block); error != AL_NO_ERROR) {
            // The error is stored before the count goes up, so a reader that sees the new count
            // finds this error or a later one.
            context->failedUploadError.store(error);
            context->failedUploads.fetch_add(1);
            queue->PushFree(block);
            continue;
        }
        {
            // Taken anew for each block and only after its upload, so this function does not hold
            // the lock while data is uploaded.
            ContextLock hold(context);
            if (ALsource* s = ALsource_Find(context, source->id)) {
                ALbuffer* b = ALbuffer_Find(block->ALBuffer());
                if (b && !ApplyCut(s, block, b)) {
                    // Nothing of the block is left to hear, so it goes straight back to the
                    // decoder and never enters the queue.
                    queue->PushFree(block);
                    continue;
                }
                if (b) QueueBuffer(s, b);
                // A source that had not begun or had run dry continues with the first queued
                // buffer; this is what lets it leave the waiting state.
                if (!s->currentBuffer) s->currentBuffer = s->queueHead;
            }
        }
    }
}

bool DecoderDone(const ALsource* source)
{
    return source->bufferQueue && (source->bufferQueue->GetFlags() & (QUEUE_STREAM_ENDED | QUEUE_DECODER_RELEASED));
}

}  // namespace

void QZOpenAL_BufferNewData(ALsource* source)
{
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    if (!context) return;
    // Filled blocks are taken before the end test below: a stream may have ended with its last
    // blocks still to be played.
    if (source->bufferQueue) TakeFilledBlocks(context, source);
    if (!source->master && source->linked.empty()) {
        if (source->state != AL_WAITING) return;
        // Without data the source keeps waiting as long as the decoder may still deliver. Once the
        // stream has ended or the decoder is released, nothing more will come, so it is stopped
        // rather than left waiting for good.
        if (source->currentBuffer) ResumeFromWaiting(context, source);
        else if (DecoderDone(source)) QZOpenAL_StopSource(context, source);
        return;
    }
    // New data for any member can complete the group, so the test always starts from the master.
    StartLinked(context, source->master ? source->master : source);
}

void qzalGenSources(int32_t n, int32_t* ids)
{
    ContextLock hold;
    QZOpenALContext* context = hold.context();
    if (!context) return;
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s;
        // The source deleted last is reused first. It keeps its id and its earlier settings, since
        // deletion clears only the queue, the current buffer and the counts. New ids start at 1.
        if (!context->freeSources.empty()) {
            s = context->freeSources.back();
            context->freeSources.pop_back();
        } else {
            s = new ALsource;
            s->id = context->nextSourceId++;
        }
        context->sources.push_back(s);
        ids[i] = s->id;
    }
}

void qzalDeleteSources(int32_t n, const int32_t* ids)
{
    ContextLock hold;
    QZOpenALContext* context = hold.context();
    // A negative n would give the set below an invalid range.
    if (!context || n <= 0) return;
    // One pass over the sources: a voice-count change deletes them all.
    const std::unordered_set<int32_t> doomed(ids, ids + n);
    auto& list = context->sources;
    // Kept sources move forward over the removed ones, in creation order: from 1, 2, 3, 4 without
    // 2 and 3, the list becomes 1, 4. As doomed is a set, an id named twice is still freed once.
    auto kept = list.begin();
    for (ALsource* s : list) {
        if (!doomed.count(s->id)) {
            *kept++ = s;
            continue;
        }
        // Its buffers may be deleted from now on: a reused source must not
        // reach them.
        s->queueHead = s->queueTail = s->currentBuffer = nullptr;
        s->queued = s->processed = 0;
        context->freeSources.push_back(s);
    }
    list.erase(kept, list.end());
}

void qzalSourcePlay(int32_t id) { WithSource(id, false, Play); }
void qzalSourcePause(int32_t id) { WithSource(id, false, Pause); }
void qzalSourceStop(int32_t id) { WithSource(id, false, Stop); }

void qzalSourcePlayv(int32_t n, const int32_t* ids)
{
    WithSources(n, ids, [](QZOpenALContext* c, ALsource* s, int32_t) { Play(c, s); });
}

void qzalSourcePausev(int32_t n, const int32_t* ids)
{
    WithSources(n, ids, [](QZOpenALContext* c, ALsource* s, int32_t) { Pause(c, s); });
}

void qzalSourceStopv(int32_t n, const int32_t* ids)
{
    WithSources(n, ids, [](QZOpenALContext* c, ALsource* s, int32_t) { Stop(c, s); });
}

void qzalSourceFadeOut(int32_t id, uint8_t* done)
{
    WithSource(id, false, [done](QZOpenALContext* c, ALsource* s) { FadeOut(c, s, done); });
}

void qzalSourceFadeOutv(int32_t n, const int32_t* ids, uint8_t* done)
{
    // Each source gets the flag at its own place in ids; entries for unknown ids are not written.
    WithSources(n, ids, [done](QZOpenALContext* c, ALsource* s, int32_t i) { FadeOut(c, s, done ? done + i : nullptr); });
}

void qzalSourceFlush(int32_t id)
{
    WithSource(id, true, [](QZOpenALContext* c, ALsource* s) {
        if (s->bufferQueue) {
            // Emptied first, so that no block decoded before the jump can reach the source
            // afterwards.
            s->bufferQueue->DiscardFilled();
            // The decoder may have reached the end before the jump: until it
            // has taken the seek, the emptied source must wait, not stop.
            s->bufferQueue->ClearEndFlag();
        }
        // Counting every queued buffer as processed lets ALsource_UnqueueProcessed empty the whole
        // queue, with the usual recycling and notifications.
        s->processed = s->queued;
        ALsource_UnqueueProcessed(c, s);
        // A cut still pending belongs to the old position and would trim the blocks decoded after
        // the jump.
        s->cutFrame = -1;
        s->sampleOffset = 0;
        s->fraction = 0;
        // A playing source resumes by itself when new blocks arrive, and a paused one comes back
        // paused. One already waiting keeps the state it had saved.
        if (s->state != AL_WAITING) ALsource_EnterWaiting(c, s);
    });
}

void qzalSourceQueueBuffers(int32_t id, int32_t n, const int32_t* bufferIds)
{
    WithSource(id, false, [n, bufferIds](QZOpenALContext*, ALsource* s) {
        for (int32_t i = 0; i < n; ++i)
            if (ALbuffer* b = ALbuffer_Find(bufferIds[i])) QueueBuffer(s, b);
        // Only a source without a current buffer starts at the head; otherwise playback goes on
        // where it is.
        if (!s->currentBuffer) s->currentBuffer = s->queueHead;
    });
}

void qzalSourcef(int32_t id, int32_t param, float value)
{
    WithSource(id, false, [param, value](QZOpenALContext*, ALsource* s) {
        if (!SetFloat(s, param, value)) AL_SetError(AL_INVALID_VALUE);
    });
}

void qzalSourcei(int32_t id, int32_t param, uint32_t value)
{
    WithSource(id, false, [param, value](QZOpenALContext* c, ALsource* s) { SetInt(c, s, param, value); });
}

void qzalSource3f(int32_t id, int32_t param, float x, float y, float z)
{
    WithSource(id, false, [=](QZOpenALContext*, ALsource* s) {
        float* target = param == AL_POSITION ? s->position
                        : param == AL_DIRECTION ? s->direction
                        : param == AL_VELOCITY ? s->velocity
                                               : nullptr;
        if (!target) return AL_SetError(AL_INVALID_ENUM);
        target[0] = x;
        target[1] = y;
        target[2] = z;
    });
}

void qzalSourcePointer(int32_t id, int32_t param, void* pointer)
{
    WithSource(id, true, [param, pointer](QZOpenALContext*, ALsource* s) {
        // The source keeps the bare pointer, so the bus or queue must live for as long as the
        // source uses it.
        if (param == AL_SOURCE_BUS) s->bus = static_cast<AudioMixerBus*>(pointer);
        else if (param == AL_SOURCE_BUFFER_QUEUE) s->bufferQueue = static_cast<BufferQueue*>(pointer);
        else AL_SetError(AL_INVALID_ENUM);
    });
}

void qzalSourced(int32_t id, int32_t param, double seconds)
{
    WithSource(id, false, [param, seconds](QZOpenALContext*, ALsource* s) {
        if (param != AL_LOOP_START_SECONDS && param != AL_LOOP_END_SECONDS) return AL_SetError(AL_INVALID_ENUM);
        // The loop points are stored in the buffer, not in the source, so the buffer must be
        // attached first; without one the call has no effect.
        if (!s->currentBuffer) return;
        if (param == AL_LOOP_START_SECONDS) ALbuffer_SetLoopStart(s->currentBuffer, seconds);
        else ALbuffer_SetLoopEnd(s->currentBuffer, seconds);
    });
}

// Lasts until the next start or resume, where Play sets the context's mask again. A mask meant for
// one source must therefore be set after the play call.
void qzalSourceListenerMask(int32_t id, uint32_t mask)
{
    WithSource(id, false, [mask](QZOpenALContext*, ALsource* s) { s->listenerMask = mask; });
}

void qzalGetSourcef(int32_t id, int32_t param, float* out)
{
    WithSource(id, true, [param, out](QZOpenALContext*, ALsource* s) {
        if (!out) return AL_SetError(AL_INVALID_VALUE);
        double v;
        // Writes straight to out when it knows the parameter; the values shared with the integer
        // getter come as double and are narrowed here.
        if (GetFloatOnly(s, param, out)) return;
        if (GetFloat(s, param, &v)) *out = static_cast<float>(v);
        else AL_SetError(AL_INVALID_ENUM);
    });
}

void qzalGetSourcei(int32_t id, int32_t param, int32_t* out)
{
    WithSource(id, true, [param, out](QZOpenALContext*, ALsource* s) {
        if (!out) return AL_SetError(AL_INVALID_VALUE);
        if (!GetInt(s, param, out)) AL_SetError(AL_INVALID_ENUM);
    });
}

void qzalDistanceModel(int32_t model)
{
    ContextLock hold;
    if (!hold.context()) return;
    // Accepts 0 and every number from the first to the last model, so the constants between them
    // must stay without gaps. It changes the context's model and leaves the one stored in each
    // source alone.
    if (model == 0 || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_FADE))
        hold.context()->distanceModel = model;
    else
        AL_SetError(AL_INVALID_VALUE);
}
