/*
 * Demuxes a media file with FFmpeg and decodes its picture and sound into samples timed in 100-ns
 * units. Open must succeed first, then FindVideo, which the size getters and OpenVideo depend on;
 * OpenAudio also uses the chosen picture stream to find matching sound. ReadSample then alternates
 * between asking the decoders for output and feeding them packets until both are drained. Both
 * decoders write into the one m_frame, so a picture has to be moved to m_held by HoldPicture
 * before the next read replaces it. ConvertHeld later turns that picture into RGBA.
 */
#include "gfx/MediaReader.h"

#include "gfx/MediaLibrary.h"

#include <climits>

namespace {

// Target time base for rescaleQ: 45000 ticks of 1/90000 s become 5000000 units, half a second.
constexpr AVRational kHundredNs = {1, 10000000};

// Returns the code it was given, so a caller can record the step and leave in one statement.
int32_t Fail(int32_t code, const char* step, const char** failedStep)
{
    *failedStep = step;
    return code;
}

// Decoders of our streams share this set-up: software only, on this thread.
int32_t OpenDecoder(const MediaLibrary& av, const AVStream* stream, AVCodecContext** out)
{
    const AVCodec* codec = av.codecFindDecoder(stream->codecpar->codec_id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    AVCodecContext* c = av.codecAllocContext(codec);
    if (!c) return AVERROR(ENOMEM);
    *out = c;
    // The context is already in *out at this point, so when a later step fails Close still frees
    // it.
    int32_t r = av.codecParametersToContext(c, stream->codecpar);
    if (r < 0) return r;
    c->thread_count = 1;
    // Tells the decoder the unit of packet timestamps, which the codec parameters do not carry.
    c->pkt_timebase = stream->time_base;
    return av.codecOpen(c, codec, nullptr);
}

// A stream without a known start counts from 0.
int64_t StartOf(const AVStream* s) { return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time; }

}  // namespace

MediaReader::~MediaReader() { Close(); }

// Also cleans up after an Open that stopped halfway, since the free functions accept members that
// are still null.
void MediaReader::Close()
{
    if (!m_av) return;  // the libraries never loaded: nothing was made
    m_av->scalerFreeContext(m_scaler);
    m_av->resamplerFree(&m_resampler);
    m_av->codecFreeContext(&m_videoCodec);
    m_av->codecFreeContext(&m_audioCodec);
    m_av->frameFree(&m_frame);
    m_av->frameFree(&m_held);
    m_av->packetFree(&m_packet);
    // Caller I/O passed to Open stays open here, because AVFMT_FLAG_CUSTOM_IO leaves it to the
    // caller.
    m_av->formatCloseInput(&m_format);
    // The scaler is freed by value, unlike the others, whose free functions null the pointer
    // themselves.
    m_scaler = nullptr;
}

int32_t MediaReader::Open(const char* path, AVIOContext* io, const char** failedStep)
{
    // Without the decoder's libraries the file cannot be read, as with a
    // file no decoder knows.
    m_av = Media_Library();
    if (!m_av) return Fail(AVERROR(ENOSYS), "Failed to create media source resolver for file.", failedStep);
    m_frame = m_av->frameAlloc();
    m_held = m_av->frameAlloc();
    m_packet = m_av->packetAlloc();
    if (!m_frame || !m_held || !m_packet) return Fail(AVERROR(ENOMEM), "Failed to create media source resolver for file.", failedStep);
    if (io) {
        m_format = m_av->formatAllocContext();
        if (!m_format) return Fail(AVERROR(ENOMEM), "Failed to create media source resolver for file.", failedStep);
        m_format->pb = io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // On failure FFmpeg frees the context and nulls m_format, so Close does not free it twice.
    // With no caller I/O m_format is null here and gets allocated by this call.
    int32_t r = m_av->formatOpenInput(&m_format, path, nullptr, nullptr);
    if (r < 0) return Fail(r, "Failed to create media source resolver for file.", failedStep);
    r = m_av->formatFindStreamInfo(m_format, nullptr);
    return r < 0 ? Fail(r, "Failed to create media file source.", failedStep) : 0;
}

int32_t MediaReader::FindVideo(const char** failedStep)
{
    m_video = m_av->findBestStream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_video < 0) return Fail(m_video, "Error retrieving current media type from first video stream.", failedStep);
    const int32_t w = Width(), h = Height();
    // The product is taken in 64 bits so it cannot wrap before the test. 32768 x 16384 x 4 is
    // 2147483648, one over INT32_MAX, and is refused.
    if (w <= 0 || h <= 0 || m_av->imageCheckSize(w, h, 0, nullptr) < 0 || int64_t{w} * h * 4 > INT32_MAX)
        return Fail(AVERROR_INVALIDDATA, "Unable to retrieve frame size from video", failedStep);
    return 0;
}

int32_t MediaReader::OpenVideo(const char** failedStep)
{
    const int32_t r = OpenDecoder(*m_av, m_format->streams[m_video], &m_videoCodec);
    return r < 0 ? Fail(r, "Failed to set output media type on source reader.", failedStep) : 0;
}

int32_t MediaReader::OpenAudio(const char** failedStep)
{
    // Passing m_video prefers sound that belongs with the chosen picture stream.
    m_audio = m_av->findBestStream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_video, nullptr, 0);
    if (m_audio < 0) {
        // Missing sound is no error: the code is replaced by -1, the value for no stream, which
        // ReadSample skips.
        m_audio = -1;
        return 0;
    }
    const char* step = "Failed to set output media type on source reader.";
    int32_t r = OpenDecoder(*m_av, m_format->streams[m_audio], &m_audioCodec);
    if (r < 0) return Fail(r, step, failedStep);
    AVCodecContext* c = m_audioCodec;
    if (c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0) return Fail(AVERROR_INVALIDDATA, step, failedStep);
    // Mono stays mono and everything else becomes stereo, so six channels are mixed down to two.
    // The rate is the same on both sides of the resampler, which only changes sample format and
    // layout.
    m_audioFormat = {c->ch_layout.nb_channels == 1 ? 1 : 2, c->sample_rate};
    AVChannelLayout layout;
    m_av->channelLayoutDefault(&layout, m_audioFormat.channels);
    r = m_av->resamplerAlloc(&m_resampler, &layout, AV_SAMPLE_FMT_S16, c->sample_rate, &c->ch_layout, c->sample_fmt,
                            c->sample_rate, 0, nullptr);
    if (r >= 0) r = m_av->resamplerInit(m_resampler);
    return r < 0 ? Fail(r, step, failedStep) : 1;
}

int32_t MediaReader::Width() const { return m_format->streams[m_video]->codecpar->width; }
int32_t MediaReader::Height() const { return m_format->streams[m_video]->codecpar->height; }

int64_t MediaReader::Duration() const
{
    // The container counts in microseconds: 2500000 becomes 25000000 units, or 2.5 seconds.
    return m_format->duration == AV_NOPTS_VALUE || m_format->duration < 0 ? 0 : m_format->duration * 10;
}

bool MediaReader::CanSeek() const { return m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0; }

void MediaReader::Describe(int32_t stream, MediaSample* out) const
{
    const AVStream* s = m_format->streams[stream];
    // A frame without a timestamp is placed at the stream's start, giving time 0.
    const int64_t pts = m_frame->best_effort_timestamp == AV_NOPTS_VALUE ? StartOf(s) : m_frame->best_effort_timestamp;
    out->stream = stream;
    out->present = true;
    // Times count from the stream's own start: with a 1/90000 time base, a start of 9000 and a
    // timestamp of 54000 leave 45000 ticks, or 5000000 units.
    out->time = m_av->rescaleQ(pts - StartOf(s), s->time_base, kHundredNs);
    out->duration = m_av->rescaleQ(m_frame->pkt_duration, s->time_base, kHundredNs);
    if (out->duration > 0 || stream != m_video) return;
    // A picture without a duration gets one frame period, preferring the average rate: 25 frames a
    // second gives 400000 units. Sound without one keeps 0.
    const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) out->duration = m_av->rescaleQ(1, av_inv_q(rate), kHundredNs);
}

int32_t MediaReader::Resample()
{
    // An upper bound that includes samples still buffered in the resampler, so the conversion fits
    // in one call.
    const int32_t room = m_av->resamplerOutSamples(m_resampler, m_frame->nb_samples);
    if (room < 0) return room;
    const int32_t frameBytes = 2 * m_audioFormat.channels;
    m_sound.resize(static_cast<size_t>(room) * frameBytes);
    uint8_t* out = m_sound.data();
    const int32_t n = m_av->resamplerConvert(m_resampler, &out, room, const_cast<const uint8_t**>(m_frame->extended_data),
                                  m_frame->nb_samples);
    // Cuts the buffer to what was really written: 1024 stereo samples leave 4096 bytes. An error
    // leaves it empty.
    m_sound.resize(n > 0 ? static_cast<size_t>(n) * frameBytes : 0);
    return n < 0 ? n : 0;
}

// 0 with a sample, 1 when the decoder wants input, or an error code
// (AVERROR_EOF once it is drained).
int32_t MediaReader::ReceiveFrom(int32_t stream, MediaSample* out)
{
    AVCodecContext* c = stream == m_video ? m_videoCodec : m_audioCodec;
    // A stream whose decoder was not opened reports its end at once, so it cannot hold up the end
    // of the whole file.
    if (!c) return AVERROR_EOF;
    const int32_t r = m_av->codecReceiveFrame(c, m_frame);
    if (r == AVERROR(EAGAIN)) return 1;
    if (r < 0) return r;
    Describe(stream, out);
    return stream == m_audio ? Resample() : 0;
}

// Hands the next packet of our streams to its decoder; at the end of the
// file every decoder is told to drain.
int32_t MediaReader::FeedPacket()
{
    const int32_t r = m_av->readFrame(m_format, m_packet);
    if (r == AVERROR_EOF) {
        m_draining = true;
        // A null packet starts draining; the decoder then gives out its delayed frames and finally
        // AVERROR_EOF.
        if (m_videoCodec) m_av->codecSendPacket(m_videoCodec, nullptr);
        if (m_audioCodec) m_av->codecSendPacket(m_audioCodec, nullptr);
        return 0;
    }
    if (r < 0) return r;
    AVCodecContext* c = m_packet->stream_index == m_video   ? m_videoCodec
                        : m_packet->stream_index == m_audio ? m_audioCodec
                                                            : nullptr;
    // A damaged packet is skipped, as a player would.
    const int32_t sent = c ? m_av->codecSendPacket(c, m_packet) : 0;
    // readFrame hands over a reference, which must be dropped even for packets of streams that are
    // not ours.
    m_av->packetUnref(m_packet);
    return sent == AVERROR_INVALIDDATA ? 0 : sent;
}

int32_t MediaReader::ReadSample(MediaSample* out)
{
    *out = {};
    for (;;) {
        bool drained = true;
        // Output is taken before new input is read, so FeedPacket runs only once no decoder has a
        // sample ready. The picture stream is asked first.
        for (const int32_t stream : {m_video, m_audio}) {
            if (stream < 0) continue;
            const int32_t r = ReceiveFrom(stream, out);
            // Leaves on a sample (0) or a real error. A 1 (wants input) or AVERROR_EOF moves on to
            // the other stream.
            if (r <= 0 && r != AVERROR_EOF) return r;
            drained = drained && r == AVERROR_EOF;
        }
        // AVERROR_EOF from the decoders ends the reading only once the file itself has run out.
        // The sample then keeps present false and stream -1.
        if (drained && m_draining) {
            out->flags = MEDIA_END_OF_STREAM;
            return 0;
        }
        if (m_draining) continue;
        const int32_t r = FeedPacket();
        if (r < 0) return r;
    }
}

void MediaReader::HoldPicture()
{
    // The move overwrites its destination without releasing it, so the old picture must go first.
    // The move copies no pixels and leaves m_frame empty.
    m_av->frameUnref(m_held);
    m_av->frameMoveRef(m_held, m_frame);
    m_heldValid = true;
}

bool MediaReader::ConvertHeld(uint8_t* destination, int32_t width, int32_t height)
{
    if (!m_heldValid || m_held->width != width || m_held->height != height) return false;
    const auto format = static_cast<AVPixelFormat>(m_held->format);
    // Reuses the scaler while size and format stay the same, otherwise replaces it.
    m_scaler = m_av->scalerGetCachedContext(m_scaler, width, height, format, width, height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr);
    if (!m_scaler) return false;
    // RGBA is a single packed plane, so the other three pointers and pitches stay zero.
    uint8_t* rows[4] = {destination};
    const int32_t pitch[4] = {width * 4};
    if (m_av->scale(m_scaler, m_held->data, m_held->linesize, 0, height, rows, pitch) != height) return false;
    const AVPixFmtDescriptor* d = m_av->pixFmtDescGet(format);
    // Formats with alpha would carry their own transparency into the output, so every fourth byte
    // is forced to 255.
    if (d && (d->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        for (size_t i = 3; i < bytes; i += 4) destination[i] = 255;
    }
    // Reached only on success; after an earlier return false the picture stays held.
    m_av->frameUnref(m_held);
    m_heldValid = false;
    return true;
}

int32_t MediaReader::Seek(int64_t time)
{
    // Converts to microseconds from the container's start: 25000000 with a start of 100000 gives
    // 2600000.
    const int64_t target = time / 10 + (m_format->start_time == AV_NOPTS_VALUE ? 0 : m_format->start_time);
    // The target is also the upper limit, so reading resumes at or before it and the first samples
    // may be earlier than asked.
    const int32_t r = m_av->formatSeekFile(m_format, -1, INT64_MIN, target, target, 0);
    if (r < 0) return r;
    // Drops frames from the old position and ends draining, so the decoders accept packets again
    // after the end of the file. The held picture is left alone.
    if (m_videoCodec) m_av->codecFlushBuffers(m_videoCodec);
    if (m_audioCodec) m_av->codecFlushBuffers(m_audioCodec);
    // Initialising again discards sound buffered from before the seek.
    if (m_resampler) m_av->resamplerInit(m_resampler);
    m_draining = false;
    return 0;
}
