/*
 * Keeps the current context's list of PCM buffers and builds new ones from raw samples or a WAVE
 * image held in memory. The qzal functions take the context lock and then find the buffer by id,
 * while the ALbuffer helpers work on a pointer and take no lock. CreateBufferFromWavImage walks
 * the chunks and hands the sample bytes to CreateBufferFromPCM, which generates a buffer and
 * attaches the data. Sample memory is referred to, not copied, so it must outlive the buffer
 * unless ownership is handed over.
 */
#include "audio/lib/ALBuffer.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Here bytes is the size of one sample of one channel, so a frame takes channels x bytes: 6 x 2 =
// 12 for AL_FORMAT_51CHN16.
struct FormatInfo {
    int32_t format, channels, bytes;
};

constexpr FormatInfo kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1},          {AL_FORMAT_MONO16, 1, 2},          {AL_FORMAT_STEREO8, 2, 1},
    {AL_FORMAT_STEREO16, 2, 2},       {AL_FORMAT_QUAD8, 4, 1},           {AL_FORMAT_QUAD16, 4, 2},
    {AL_FORMAT_QUAD32, 4, 4},         {AL_FORMAT_51CHN8, 6, 1},          {AL_FORMAT_51CHN16, 6, 2},
    {AL_FORMAT_51CHN32, 6, 4},        {AL_FORMAT_61CHN8, 7, 1},          {AL_FORMAT_61CHN16, 7, 2},
    {AL_FORMAT_61CHN32, 7, 4},        {AL_FORMAT_71CHN8, 8, 1},          {AL_FORMAT_71CHN16, 8, 2},
    {AL_FORMAT_71CHN32, 8, 4},        {AL_FORMAT_QUAD8_LOKI, 4, 1},      {AL_FORMAT_QUAD16_LOKI, 4, 2},
    {AL_FORMAT_MONO_FLOAT32, 1, 4},   {AL_FORMAT_STEREO_FLOAT32, 2, 4},  {AL_FORMAT_MONO_DOUBLE_EXT, 1, 8},
    {AL_FORMAT_STEREO_DOUBLE_EXT, 2, 8},
};

// Null for a format outside the table, which the public lookups turn into 0.
const FormatInfo* Info(int32_t format)
{
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// Narrower than the table: only mono and stereo formats may be set through qzalBufferData. The
// range tests rely on the numeric order of the format constants.
bool Settable(int32_t format)
{
    return (format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
           (format >= AL_FORMAT_MONO_FLOAT32 && format <= AL_FORMAT_STEREO_DOUBLE_EXT);
}

// trunc(frequency x seconds), kept inside the 64-bit range (NaN gives 0).
int64_t FramesAt(int32_t frequency, double seconds)
{
    const double frames = std::trunc(frequency * seconds);
    // NaN is the one value that differs from itself; it has to be caught before the cast, which is
    // undefined for it.
    if (!(frames == frames)) return 0;
    // The limits lie just inside the int64_t range, because casting a double beyond it is
    // undefined.
    return static_cast<int64_t>(std::clamp(frames, -9.2e18, 9.2e18));
}

void FreeBuffer(ALbuffer* buffer)
{
    if (buffer->ownsData) Host_Free(buffer->data);
    delete buffer;
}

// Little-endian reads from an image, each tested against what remains.
struct ImageReader {
    const uint8_t* at;
    size_t left;

    bool Take(size_t n, const uint8_t** out)
    {
        // Compares against the remaining count rather than advancing the pointer first, so a huge
        // n cannot overflow. On failure the reader does not move.
        if (n > left) return false;
        *out = at;
        at += n;
        left -= n;
        return true;
    }
    bool Skip(size_t n)
    {
        const uint8_t* unused;
        return Take(n, &unused);
    }
    bool U16(uint16_t* v)
    {
        const uint8_t* p;
        if (!Take(2, &p)) return false;
        *v = static_cast<uint16_t>(p[0] | p[1] << 8);
        return true;
    }
    bool U32(uint32_t* v)
    {
        const uint8_t* p;
        // The top byte is widened before the shift, since shifting an int of 128 or more by 24
        // would run into the sign bit. Bytes 44 AC 00 00 (hex) give 44100.
        if (!Take(4, &p)) return false;
        *v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        return true;
    }
};

struct WavFormat {
    bool seen = false;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
};

// False when the chunk makes the image unreadable.
bool ReadFmt(ImageReader* in, uint32_t size, WavFormat* fmt)
{
    uint16_t tag, blockAlign;
    uint32_t byteRate;
    // The 16 bytes of fixed fields are read in file order. The byte rate and block alignment are
    // read only to step over them.
    if (size < 16 || !in->U16(&tag) || !in->U16(&fmt->channels) || !in->U32(&fmt->rate) || !in->U32(&byteRate) ||
        !in->U16(&blockAlign) || !in->U16(&fmt->bits))
        return false;
    // Tag 1 is integer PCM; other encodings are refused.
    if (tag != 1) return false;
    fmt->seen = true;
    // Skips any extension plus the pad byte that follows an odd-sized chunk. A size of 18 skips 2
    // bytes, and a size of 17 skips 1 + 1 = 2.
    return in->Skip(size - 16 + (size & 1));
}

// 0 when the image ends inside the chunk: the sound is damaged.
int32_t ReadData(ImageReader* in, uint32_t size, const WavFormat& fmt)
{
    // The second test keeps the cast to int32_t below from turning negative.
    if (size > in->left || size > INT32_MAX) return 0;
    return CreateBufferFromPCM(in->at, static_cast<int32_t>(size), fmt.channels, fmt.bits, fmt.rate);
}

}  // namespace

int32_t FormatChannels(int32_t format)
{
    const FormatInfo* f = Info(format);
    return f ? f->channels : 0;
}

int32_t FormatBytesPerSample(int32_t format)
{
    const FormatInfo* f = Info(format);
    return f ? f->bytes : 0;
}

ALbuffer* ALbuffer_Find(int32_t id)
{
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    // Id 0 stands for no buffer, which is why the creating functions can return it as failure.
    if (!context || id == 0) return nullptr;
    for (ALbuffer* b : context->buffers)
        if (b->id == id) return b;
    return nullptr;
}

void qzalGenBuffers(int32_t n, int32_t* ids)
{
    ContextLock hold;
    QZOpenALContext* context = hold.context();
    // Without a context the ids are left untouched, so a caller has to preset them to notice.
    if (!context) return;
    for (int32_t i = 0; i < n; ++i) {
        auto* buffer = new ALbuffer;
        buffer->id = context->nextBufferId++;
        context->buffers.push_back(buffer);
        ids[i] = buffer->id;
    }
}

namespace {

// Whether a source's queue holds the buffer: the mixer reads it there.
bool Queued(const QZOpenALContext* context, const ALbuffer* buffer)
{
    for (const ALsource* s : context->sources)
        for (const ALbuffer* b = s->queueHead; b; b = b->queueNext)
            if (b == buffer) return true;
    return false;
}

}  // namespace

// A buffer still queued on a source is refused (and nothing deleted).
void qzalDeleteBuffers(int32_t n, const int32_t* ids)
{
    ContextLock hold;
    QZOpenALContext* context = hold.context();
    if (!context) return;
    // The search runs over the context's buffers, so an id given twice is deleted once, and an
    // unknown id matches nothing and raises no error.
    auto named = [&](const ALbuffer* b) { return std::find(ids, ids + n, b->id) != ids + n; };
    // A full pass before the first deletion: finding a queued buffer halfway through deleting
    // would leave the request partly done.
    for (const ALbuffer* b : context->buffers)
        if (named(b) && Queued(context, b)) return AL_SetError(AL_INVALID_OPERATION);
    auto& list = context->buffers;
    for (auto it = list.begin(); it != list.end();) {
        if (named(*it)) {
            FreeBuffer(*it);
            // Erasing invalidates the iterator, so the walk goes on from the one erase returns.
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

bool qzalIsBuffer(int32_t id)
{
    ContextLock hold;
    return ALbuffer_Find(id) != nullptr;
}

void qzalBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency)
{
    ContextLock hold;
    ALbuffer* buffer = ALbuffer_Find(id);
    if (!buffer || size <= 0) return AL_SetError(AL_INVALID_VALUE);
    if (!Settable(format)) return AL_SetError(AL_INVALID_ENUM);
    const int32_t error = ALbuffer_SetData(buffer, data, size, frequency, format);
    if (error) AL_SetError(error);
}

void qzalBufferName(int32_t id, const char* text)
{
    ContextLock hold;
    if (ALbuffer* buffer = ALbuffer_Find(id)) buffer->name = text ? text : "";
}

void qzalBufferOwnData(int32_t id)
{
    ContextLock hold;
    if (ALbuffer* buffer = ALbuffer_Find(id)) buffer->ownsData = true;
}

int32_t ALbuffer_SetData(ALbuffer* buffer, const void* data, int32_t size, int32_t frequency, int32_t format)
{
    const int32_t frame = FormatChannels(format) * FormatBytesPerSample(format);
    // An unknown format gives a frame of 0 and is refused before the division. For 16-bit stereo a
    // frame is 4 bytes: 400 bytes make 100 frames, while 402 are refused.
    if (frame <= 0 || size % frame != 0) return AL_INVALID_VALUE;
    // New data resets the loop to the whole sound, so loop points have to be set after the data.
    buffer->length = buffer->loopEnd = static_cast<uint32_t>(size / frame);
    buffer->loopStart = 0;
    buffer->data = static_cast<uint8_t*>(const_cast<void*>(data));
    buffer->format = format;
    buffer->size = size;
    buffer->frequency = frequency;
    return AL_NO_ERROR;
}

void ALbuffer_SetLoopStart(ALbuffer* buffer, double seconds)
{
    const uint32_t end = buffer->loopEnd ? buffer->loopEnd : buffer->length;
    // Keeps the start at least one frame before the end. With an end of 1000 the start can be at
    // most 999; an end of 0 or 1 leaves only 0.
    const uint32_t limit = end < 2 ? 0 : end - 1;
    const auto s = static_cast<uint32_t>(FramesAt(buffer->frequency, seconds));
    buffer->loopStart = std::min(s, limit);
}

void ALbuffer_SetLoopEnd(ALbuffer* buffer, double seconds)
{
    uint32_t a = static_cast<uint32_t>(FramesAt(buffer->frequency, seconds));
    // An end that comes to frame 0 means the end of the sound.
    if (a == 0) a = buffer->length;
    // The loop keeps at least one frame. With length 1000 and start 400, an end at frame 100 is
    // raised to 401, and one at 1500 is cut to 1000. The start must therefore be set first if both
    // change.
    const uint32_t least = std::min(buffer->length, buffer->loopStart + 1);
    buffer->loopEnd = std::min(buffer->length, std::max(a, least));
}

uint32_t ALbuffer_LoopLength(const ALbuffer* buffer) { return buffer->loopEnd - buffer->loopStart; }

int32_t CreateBufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, double rate)
{
    // Tested before a buffer is generated, so a refusal leaves nothing to undo.
    if (!ALbuffer_PlayableRate(rate)) return 0;
    int32_t id = 0;
    qzalGenBuffers(1, &id);
    if (id == 0 || qzalGetError() != AL_NO_ERROR) return 0;
    int32_t format = 0;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    // Other layouts, such as 24-bit or six channels, have no format here; the buffer just
    // generated is deleted again.
    if (format == 0) {
        qzalDeleteBuffers(1, &id);
        return 0;
    }
    qzalBufferData(id, format, data, size, static_cast<int32_t>(rate));
    if (qzalGetError() != AL_NO_ERROR) {
        qzalDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}

int32_t CreateBufferFromWavImage(const void* image, size_t imageSize)
{
    if (!image) return 0;
    ImageReader in{static_cast<const uint8_t*>(image), imageSize};
    const uint8_t* head;
    // The RIFF size in bytes 4 to 7 is not consulted; the reads are bounded by imageSize alone.
    if (!in.Take(12, &head) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) return 0;
    WavFormat fmt;
    // Each turn consumes at least the 8-byte chunk header or returns, so the loop ends even on a
    // malformed image.
    for (;;) {
        const uint8_t* id;
        uint32_t size;
        if (!in.Take(4, &id) || !in.U32(&size)) return 0;
        if (memcmp(id, "fmt ", 4) == 0) {
            if (!ReadFmt(&in, size, &fmt)) return 0;
        } else if (memcmp(id, "data", 4) == 0) {
            // The format chunk has to come before the data; otherwise the samples could not be
            // interpreted. The first data chunk ends the walk.
            return fmt.seen ? ReadData(&in, size, fmt) : 0;
        } else if (!in.Skip(static_cast<size_t>(size) + (size & 1))) {
            return 0;
        }
    }
}
