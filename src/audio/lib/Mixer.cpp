/*
 * Renders the playing sources into one device block. Mixer_MixSources resamples each source that
 * the device hears into a scratch buffer, adds it to its bus with gains that ramp across the
 * block, then mixes the buses and converts the result to the device's sample type. Resampling
 * works on a copy of the play position; Mixer_AdvanceSources moves the real one and has to follow
 * with the same frame count. Both passes take their step from Mixer_Step, which keeps the stored
 * position in line with what was heard.
 */
#include "audio/lib/Mixer.h"

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/AudioDebugCapture.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFractionScale = 0.00006103515625f;  // 1 / 16384
// The low 14 bits of a position are the fraction: a step of 24576 is one whole source frame plus
// 8192, that is 1.5 frames.
constexpr uint32_t kFractionMask = 0x3FFF;

template <int Bytes>
float Decode(const uint8_t* p)
{
    if constexpr (Bytes == 1) {
        // 8-bit samples are unsigned with 128 as silence: 0 becomes -1.0 and 255 becomes
        // 0.9921875.
        return static_cast<float>(static_cast<int32_t>(*p) - 128) * 0.0078125f;
    } else if constexpr (Bytes == 2) {
        int16_t v;
        // Copying bytes works at an address that is not aligned for the type.
        memcpy(&v, p, 2);
        return static_cast<float>(v) * 0.000030517578125f;
    } else {
        float v;
        memcpy(&v, p, 4);
        return v;
    }
}

// A read position on its own copy: the source's position moves only when
// the sources advance after the block.
struct Cursor {
    const ALbuffer* buffer;
    uint32_t frame;
    uint32_t fraction;
    bool looping;
    uint32_t fastLimit;  // below it the partner is simply the next frame

    void Refresh()
    {
        // A position already past the loop end plays on to the buffer's end, so there the length
        // is the bound. A bound of 100 gives a limit of 99: frame 98 still pairs with 99, while
        // frame 99 needs Partner.
        const uint32_t bound = looping && frame < buffer->loopEnd ? buffer->loopEnd : buffer->length;
        fastLimit = bound > 0 ? bound - 1 : 0;
    }

    // The interpolation partner at a boundary: the loop start, the next
    // queued buffer's first frame, or the frame itself.
    void Partner(const ALbuffer** partnerBuffer, uint32_t* partnerFrame) const
    {
        const uint32_t next = frame + 1;
        *partnerBuffer = buffer;
        *partnerFrame = next;
        if (looping && frame < buffer->loopEnd && next >= buffer->loopEnd) {
            *partnerFrame = buffer->loopStart;
        } else if (next >= buffer->length) {
            const ALbuffer* queued = buffer->queueNext;
            const uint32_t over = next - buffer->length;
            if (queued && over < queued->length) {
                *partnerBuffer = queued;
                *partnerFrame = over;
            } else {
                *partnerFrame = frame;
            }
        }
    }

    // One output frame on; false when the data ended.
    bool Step(int32_t step)
    {
        // The bits above the fraction are the whole frames to move: fraction 16000 plus step 1000
        // is 17000, so the frame moves on by 1 and 616 remains.
        const uint32_t acc = fraction + static_cast<uint32_t>(step);
        fraction = acc & kFractionMask;
        const uint32_t old = frame;
        frame += acc >> 14;
        if (frame < fastLimit) return true;
        // The loop applies only when this step crossed its end. With a loop from 100 to 400, a
        // step from 390 to 1050 lands on 100 + 650 % 300 = 150.
        if (looping && frame >= buffer->loopEnd && old < buffer->loopEnd && buffer->loopEnd > buffer->loopStart) {
            // A step longer than the loop wraps more than once.
            frame = buffer->loopStart + (frame - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart);
        } else if (frame >= buffer->length) {
            const ALbuffer* queued = buffer->queueNext;
            if (!queued) return false;
            frame -= buffer->length;
            buffer = queued;
        }
        // The buffer or the side of the loop end may have changed, and a stale limit would let
        // Resample read past the data.
        Refresh();
        return true;
    }
};

template <int Channels, int Bytes>
int32_t Resample(float* out, int32_t frames, const ALbuffer* buffer, const ALsource* source,
                 const ALCdevice_struct* device)
{
    const int32_t step = Mixer_Step(source, buffer->frequency, device->frequency);
    constexpr int kFrameBytes = Channels * Bytes;
    Cursor cur{buffer, source->sampleOffset, source->fraction, source->looping, 0};
    cur.Refresh();
    // Nothing is left to play from this position, and reading a sample would go past the data.
    if (cur.frame >= buffer->length) return 0;
    for (int32_t t = 0; t < frames; ++t) {
        const uint8_t* a = cur.buffer->data + static_cast<size_t>(cur.frame) * kFrameBytes;
        // The next frame in memory is the right partner only below fastLimit; at a boundary
        // Partner picks it.
        const uint8_t* b = a + kFrameBytes;
        if (cur.frame >= cur.fastLimit) {
            const ALbuffer* pb;
            uint32_t pf;
            cur.Partner(&pb, &pf);
            b = pb->data + static_cast<size_t>(pf) * kFrameBytes;
        }
        // A fraction of 4096 gives 0.25, so the output is 0.75 of this frame and 0.25 of its
        // partner.
        const float f = static_cast<float>(cur.fraction) * kFractionScale;
        for (int c = 0; c < Channels; ++c) {
            const float s0 = Decode<Bytes>(a + c * Bytes);
            const float s1 = Decode<Bytes>(b + c * Bytes);
            out[t * Channels + c] = s0 * (1.0f - f) + s1 * f;
        }
        if (!cur.Step(step)) return t;
    }
    return frames;
}

using MixFunction = int32_t (*)(float*, int32_t, const ALbuffer*, const ALsource*, const ALCdevice_struct*);

// Indexed by channel count, then by bytes per sample. A null entry has no resampler, so the caller
// checks before calling.
constexpr MixFunction kMixFunctions[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, Resample<1, 1>, Resample<1, 2>, nullptr, Resample<1, 4>},
    {nullptr, Resample<2, 1>, Resample<2, 2>, nullptr, Resample<2, 4>},
};

bool Hears(const ALsource* s, const ALCdevice_struct* d) { return (s->listenerMask & d->listenerMask) != 0; }

int32_t LargestSourceChannels(const QZOpenALContext* context, const ALCdevice_struct* device)
{
    int32_t largest = 0;
    for (const ALsource* s : context->playing)
        if (Hears(s, device) && s->currentBuffer)
            largest = std::max(largest, FormatChannels(s->currentBuffer->format));
    return largest;
}

// Where in the block a source that started after the last mix begins.
int32_t StartDelay(ALsource* s, uint32_t frames, uint32_t frequency)
{
    const int64_t lastMix = MixClock_LastMix();
    int32_t delay = 0;
    if (s->sampleOffset == 0 && lastMix > 0) {
        // A start 5 ms after the last mix at 48000 Hz gives a delay of 240 frames, and a block of
        // 1024 then mixes 784. A start before the last mix or beyond this block gives no delay.
        const double d = static_cast<double>(s->startTime - lastMix) / 1e9 * frequency;
        if (d > 0 && d < frames) delay = static_cast<int32_t>(d);
    }
    // 0 stands for an undelayed block: Mixer_AdvanceSources then moves the source by its own frame
    // count.
    s->framesMixedThisBlock = delay > 0 ? static_cast<int32_t>(frames) - delay : 0;
    return delay;
}

void MixSource(ALsource* s, QZOpenALContext* context, ALCdevice_struct* device, AudioMixer* mixer, uint32_t frames)
{
    // The main bus is stored in the source, so it stays there for later blocks. Mixer_MixSources
    // has checked that this bus exists.
    if (!s->bus) s->bus = mixer->GetMainBus();
    AudioMixerBus* bus = s->bus;
    const ALbuffer* buffer = s->currentBuffer;
    if (!buffer) return;
    const int32_t channels = FormatChannels(buffer->format);
    const int32_t bytes = FormatBytesPerSample(buffer->format);
    const int32_t delay = StartDelay(s, frames, device->frequency);
    const int32_t count = static_cast<int32_t>(frames) - delay;
    const bool first = s->firstMixPending;
    // A first block has no earlier gains to ramp from, so it takes the present ones as its start
    // and passes a ramp length of 0 below; the sound begins at its level instead of fading in.
    if (first) {
        s->currentGain = s->targetGain;
        Mixer_SourceGains3D(s, context, device, s->targetGain, &s->previousGains, true);
        s->firstMixPending = false;
    }
    SourceGains next;
    Mixer_SourceGains3D(s, context, device, s->targetGain, &next, true);
    // The limits are tested before the table is indexed, since it has no row above 2 channels and
    // no column above 4 bytes.
    const MixFunction fn = channels <= 2 && bytes <= 4 ? kMixFunctions[channels][bytes] : nullptr;
    if (!fn) {
        context->unmixableBlocks.fetch_add(1);
        return;
    }
    // Has to be stored before the resampler runs: Mixer_Step reads it there and again in Advance,
    // and two different ratios would make the position drift from the sound.
    s->effectivePitchRatio = next.pitchRatio;
    float* scratch = mixer->Scratch().Data();
    // May be fewer than count when the data ends. The gain ramp still spans count frames, so its
    // slope does not depend on how much data there was.
    const int32_t produced = fn(scratch, count, buffer, s, device);
    const int32_t outputs = FormatChannels(device->format);
    Mixer_MixSourceIntoBus(device, channels, scratch, outputs, bus->buffer.Data(), s->previousGains, next,
                           first ? 0 : count, delay, std::min(count, produced));
    // The next block ramps from where this one ended, which avoids a jump in level between blocks.
    s->previousGains = next;
    s->currentGain = s->targetGain;
}

// The device gets full scale at most, and silence for a sample that is no
// number at all.
float Scrubbed(float sample) { return std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f); }

void WriteOutput(void* destination, const float* mix, size_t samples, int32_t bytes)
{
    if (bytes == 4) {
        auto* out = static_cast<float*>(destination);
        for (size_t i = 0; i < samples; ++i) out[i] = Scrubbed(mix[i]);
    } else if (bytes == 2) {
        // Full scale times 32768 is one more than int16_t holds, so the second clamp turns 1.0
        // into 32767, while -1.0 gives exactly -32768.
        auto* out = static_cast<int16_t*>(destination);
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>(std::clamp(Scrubbed(mix[i]) * 32768.0f, -32768.0f, 32767.0f));
    }
}

// Tells a stream that is merely short of data, and should wait, from one whose decoder has
// finished.
bool StreamGoesOn(const ALsource* s)
{
    return s->bufferQueue && !(s->bufferQueue->GetFlags() & (QUEUE_STREAM_ENDED | QUEUE_DECODER_RELEASED));
}

// Moves a playing source's position on by n frames; may stop it.
void Advance(QZOpenALContext* context, ALsource* s, uint32_t n, uint32_t deviceFrequency)
{
    const int32_t step = Mixer_Step(s, s->currentBuffer->frequency, deviceFrequency);
    // A block at a high pitch moves on by more than 32 bits of fraction hold.
    const uint64_t acc = static_cast<uint64_t>(n) * static_cast<uint64_t>(step) + s->fraction;
    // Capped so that the addition below cannot wrap the 32-bit position round to the start.
    const uint32_t adv = static_cast<uint32_t>(std::min<uint64_t>(acc >> 14, UINT32_MAX - s->sampleOffset));
    s->sampleOffset += adv;
    s->fraction = static_cast<uint32_t>(acc & kFractionMask);
    // One block can cross more than one boundary, so the new position is checked again after each
    // change of buffer.
    for (;;) {
        const ALbuffer* b = s->currentBuffer;
        const uint32_t pos = s->sampleOffset;
        // On the first pass pos - adv is the position before this block, so only a source that
        // crossed the loop end within it wraps.
        if (s->looping && b->loopEnd > b->loopStart && pos >= b->loopEnd && pos - adv < b->loopEnd) {
            s->sampleOffset = (pos - b->loopEnd) % (b->loopEnd - b->loopStart) + b->loopStart;
            if (s->sampleOffset < b->loopEnd) return;
            continue;
        }
        if (pos < b->length) return;
        if (s->sourceType == AL_STREAMING && b->queueNext) {
            // The surplus carries over: position 1100 in a buffer of 1000 frames becomes 100 in
            // the next one.
            s->sampleOffset = pos - b->length;
            s->currentBuffer = b->queueNext;
            ++s->processed;
            ALsource_UnqueueProcessed(context, s);
            continue;
        }
        if (s->sourceType == AL_STREAMING && StreamGoesOn(s)) {
            // Starved: the next block starts where it starts, not past
            // frames that were never there to play.
            s->currentBuffer = nullptr;
            s->sampleOffset = 0;
            s->fraction = 0;
            ++s->processed;
            ALsource_UnqueueProcessed(context, s);
            ALsource_EnterWaiting(context, s);
            return;
        }
        // Reached by sources that do not stream and by streams with neither a queued buffer nor a
        // decoder still to wait for.
        QZOpenAL_StopSource(context, s);
        return;
    }
}

}  // namespace

// Source frames per output frame in units of 1/16384: data at 24000 Hz on a 48000 Hz device, with
// both pitch factors at 1, gives 8192, half a frame.
int32_t Mixer_Step(const ALsource* source, int32_t bufferFrequency, uint32_t deviceFrequency)
{
    const float step = source->effectivePitchRatio * source->pitch * static_cast<float>(bufferFrequency) /
                       static_cast<float>(deviceFrequency) * 16384.0f;
    // Converting a float out of int32's range is undefined; nothing plays
    // faster than this anyway (65536 source frames per output frame).
    constexpr float kMaxStep = 1073741824.0f;
    // Written as a negation so that NaN gives 0 as well; at step 0 the position stands still.
    if (!(step > 0.0f)) return 0;
    return step < kMaxStep ? static_cast<int32_t>(step) : static_cast<int32_t>(kMaxStep);
}

// Mono reaches each output at full weight, so its placement rests on the channel gains alone.
// Stereo is routed by speaker role: with 6 outputs the left channel goes to front left and back
// left at 1.0, to the front centre at 0.707 and nowhere else.
float Mixer_ChannelRouteWeight(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                               int32_t sourceChannel, int32_t outputChannel)
{
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels != 2) return 0.0f;
    const int32_t r = device->channelRoles[outputChannel];
    // Picking the roles by side lets one switch serve both source channels.
    const bool left = sourceChannel == 0;
    const int32_t front = left ? SPEAKER_FRONT_LEFT : SPEAKER_FRONT_RIGHT;
    const int32_t back = left ? SPEAKER_BACK_LEFT : SPEAKER_BACK_RIGHT;
    const int32_t side = left ? SPEAKER_SIDE_LEFT : SPEAKER_SIDE_RIGHT;
    switch (outputChannels) {
    case 1: return 0.707f;
    case 2: return r == front ? 1.0f : 0.0f;
    case 4: return r == front || r == back ? 1.0f : 0.0f;
    case 6: return r == front || r == back ? 1.0f : r == SPEAKER_FRONT_CENTER ? 0.707f : 0.0f;
    case 7:
        if (r == front || r == back) return 1.0f;
        return r == SPEAKER_FRONT_CENTER || r == SPEAKER_BACK_CENTER ? 0.707f : 0.0f;
    case 8:
        if (r == front || r == back) return 1.0f;
        return r == SPEAKER_FRONT_CENTER ? 0.707f : r == side ? 0.5f : 0.0f;
    default: return 0.0f;
    }
}

// Adds to what the bus already holds, so several sources can share one. Each pair of source and
// output channel gets its own ramp from the previous gain to the next.
void Mixer_MixSourceIntoBus(const ALCdevice_struct* device, int32_t sourceChannels, const float* in,
                            int32_t outputChannels, float* bus, const SourceGains& previous,
                            const SourceGains& next, int32_t rampLength, int32_t firstFrame, int32_t frames)
{
    const float inc = rampLength > 0 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
    // Only the bus is offset: a delayed source's samples still begin at the start of in.
    float* base = bus + static_cast<size_t>(firstFrame) * outputChannels;
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < outputChannels; ++k) {
            const float w = Mixer_ChannelRouteWeight(device, sourceChannels, outputChannels, j, k);
            const float g0 = w * previous.channel[k];
            const float g1 = w * next.channel[k];
            const float d = (g1 - g0) * inc;
            // A smaller change per frame counts as none and g0 holds throughout; over 1024 frames
            // the difference stays below about 0.00013.
            if (std::fabs(d) > 1.1920929e-7f) {
                float g = g0;
                // Data that ran out early leaves the ramp partway instead of squeezing it into
                // fewer frames.
                const int32_t ramped = std::min(frames, rampLength);
                for (int32_t t = 0; t < ramped; ++t, g += d)
                    base[t * outputChannels + k] += g * in[t * sourceChannels + j];
                for (int32_t t = ramped; t < frames; ++t)
                    base[t * outputChannels + k] += g1 * in[t * sourceChannels + j];
            } else {
                for (int32_t t = 0; t < frames; ++t) base[t * outputChannels + k] += g0 * in[t * sourceChannels + j];
            }
        }
    }
}

void Mixer_MixSources(ALCdevice_struct* device, void* destination, uint32_t frames)
{
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    AudioMixer* mixer = AudioMixer_Get();
    if (!context || !mixer || !mixer->GetMainBus()) return;
    // The mixer's lock is taken before the context's; code that nests them the other way round
    // could deadlock with this. It is held to the end of the function, the context's only while
    // sources are read.
    HostLock mixerHold(mixer->Lock());
    const int32_t outputs = FormatChannels(device->format);
    {
        ContextLock contextHold(context);
        for (ALsource* s : context->sources)
            if (s->state != AL_INITIAL && s->state != AL_STOPPED) QZOpenAL_BufferNewData(s);
        // Has to come before the sources, which add to the buses instead of overwriting them.
        mixer->ClearBuffers(LargestSourceChannels(context, device), outputs, static_cast<int32_t>(frames));
        for (ALsource* s : context->playing)
            if (Hears(s, device)) MixSource(s, context, device, mixer, frames);
    }
    // The sources are all in their buses by now, so the buffer that held each resampled source is
    // free to take the device mix, with the output's channel count.
    AudioBuffer& scratch = mixer->Scratch();
    scratch.Resize(outputs, static_cast<int32_t>(frames));
    mixer->MixBuses(scratch.Data(), outputs, static_cast<int32_t>(frames));
    // The capture gets the float mix before WriteOutput limits and converts it.
    if (AudioEngine_DebugMode()) AudioEngine_DebugCapture()->Write(scratch.Data(), outputs, static_cast<int32_t>(frames));
    WriteOutput(destination, scratch.Data(), static_cast<size_t>(frames) * outputs,
                FormatBytesPerSample(device->format));
    const int64_t now = Audio_Now();
    // Set after the sources are mixed, because StartDelay measures against the previous block's
    // time.
    MixClock_SetLastMix(now);
    MixClock_Mixed(now, frames, device->frequency);
}

void Mixer_AdvanceSources(ALCdevice_struct* device, uint32_t frames)
{
    // Declared outside the locked block because the handed-on lists are still used after the lock
    // is released.
    QZOpenALContext* context = nullptr;
    {
        ContextLock hold;
        context = hold.context();
        if (!context) return;
        for (ALsource* s : context->sources) {
            if (s->state == AL_PLAYING && s->currentBuffer) {
                const uint32_t n =
                    s->framesMixedThisBlock > 0 ? static_cast<uint32_t>(s->framesMixedThisBlock) : frames;
                Advance(context, s, n, device->frequency);
            } else if (s->state == AL_STOPPING && s->currentGain == 0.0f) {
                // MixSource sets currentGain to the target only after mixing, so a source fading
                // to 0 has had its last ramp rendered before it stops here.
                QZOpenAL_StopSource(context, s);
            }
        }
        // Without the voice layer the lists stay for whoever reads them.
        if (PlaybackEndTracker::Exists()) {
            // The swap gives the context the lists that the previous call emptied below; left
            // filled, they would report the same sources again.
            context->endedOut.swap(context->ended);
            context->abandonedOut.swap(context->abandoned);
        }
    }
    // The tracker has its own lock and is told outside the context's. The
    // handed-on lists are the mix thread's alone.
    if (context->endedOut.empty() && context->abandonedOut.empty()) return;
    PlaybackEndTracker::OnSourcesFinished(context->endedOut, context->abandonedOut);
    context->endedOut.clear();
    context->abandonedOut.clear();
}
