// Ogg Vorbis streams: one decoder over either the host's file hooks or the
// bytes of a sound held in memory.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/BufferData.h"
#include "audio/lib/Host.h"
#include "audio/lib/StreamClasses.h"
#include "audio/lib/VorbisDecode.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstring>

namespace {

FILE* AsFile(void* source) { return static_cast<FILE*>(source); }

size_t HostRead(void* buffer, size_t elementSize, size_t count, void* source)
{
    return Host_Filesystem().read(buffer, elementSize, count, AsFile(source));
}
int HostSeek(void* source, ogg_int64_t offset, int origin) { return Host_Filesystem().seek(AsFile(source), offset, origin); }
// Clearing the decoder calls this, so a file it accepted needs no separate close.
int HostClose(void* source) { return Host_Filesystem().close(AsFile(source)); }
long HostTell(void* source) { return static_cast<long>(Host_Filesystem().tell(AsFile(source))); }

// Read through the hooks in force at each call, so a host that swaps its
// table later is still the one asked.
const ov_callbacks kHostCallbacks = {HostRead, HostSeek, HostClose, HostTell};

struct VorbisLengths {
    int64_t raw = 0;  // encoded bytes
    int64_t pcm = 0;  // decoded frames
};

// The stream's facts, or the reason they are unusable.
const char* CheckInfo(OggVorbis_File* file, StreamInfo* info, VorbisLengths* lengths)
{
    // Link -1 asks for the current logical stream here, and for the sum over the whole file in the
    // two length calls below.
    const vorbis_info* vi = ov_info(file, -1);
    if (!vi) return "Failed to retrieve vorbis info\n";
    if (!ALbuffer_PlayableRate(static_cast<double>(vi->rate))) return "Sample rate was invalid\n";
    // The mixer plays mono and stereo only; other counts would fail every
    // block's upload.
    if (vi->channels != 1 && vi->channels != 2) return "Number of channels was invalid\n";
    lengths->raw = ov_raw_total(file, -1);
    // OV_EINVAL is itself negative, so it is tested before the check for no data; otherwise that
    // check would report the wrong reason.
    if (lengths->raw == OV_EINVAL) return "Failed to read the length of the encoded stream\n";
    if (lengths->raw <= 0) return "Encoded stream contained no data\n";
    lengths->pcm = ov_pcm_total(file, -1);
    if (lengths->pcm == OV_EINVAL) return "Failed to read the length of the decoded stream\n";
    if (lengths->pcm <= 0) return "Decoded stream contained no data\n";
    // Written only after the last check, so a refused stream leaves info as it was. The duration
    // of 96000 frames at 48000 Hz is 2 seconds.
    info->rate = static_cast<int32_t>(vi->rate);
    info->channels = vi->channels;
    info->duration = static_cast<double>(lengths->pcm) / static_cast<double>(vi->rate);
    return nullptr;
}

// One decoder call asks for at most this much, whatever the block holds.
constexpr int64_t kMaxReadBytes = 1 << 20;

// Holds the decoding, seeking and looping that do not depend on where the bytes come from. A
// derived class opens m_file over its source, passes the result to Accepted and, if that returns
// true, calls Opened.
class VorbisStream : public CompressedAudioStream {
public:
    // Released here because m_file ends with this class; a base destructor could no longer reach
    // this override.
    ~VorbisStream() override { ReleaseSource(); }

    void Decode(BufferData* block) override;
    void Seek(double seconds) override;

protected:
    VorbisStream() { memset(&m_file, 0, sizeof m_file); }
    VorbisStream(const uint8_t* data, uint64_t size) : CompressedAudioStream(data, size)
    {
        memset(&m_file, 0, sizeof m_file);
    }

    // After the decoder accepted the data: checks its facts.
    void Opened();
    // The result of the decoder's open; false (failed) when it refused.
    bool Accepted(int result);

    OggVorbis_File m_file;

private:
    // Clearing the decoder closes its data source.
    void ReleaseSource() override
    {
        if (IsActive()) ov_clear(&m_file);
    }
    bool JumpTo(int64_t frame) override;
};

void VorbisStream::Opened()
{
    // The decoder holds the source from here on, so the stream counts as decoding before its facts
    // are checked; a problem then fails it.
    m_state = STREAM_DECODING;
    StreamInfo info;
    VorbisLengths lengths;
    if (const char* problem = CheckInfo(&m_file, &info, &lengths)) {
        Fail(problem);
        return;
    }
    m_info = info;
    m_encodedLength = static_cast<uint64_t>(lengths.raw);
    m_totalFrames = lengths.pcm;
    // The loop ends at the end of the stream unless it is changed later.
    m_loopEnd = lengths.pcm;
}

bool VorbisStream::JumpTo(int64_t frame)
{
    const int e = ov_pcm_seek(&m_file, frame);
    if (e != 0) {
        Fail(VorbisErrorText(e));
        return false;
    }
    // The position is read back from the decoder rather than assumed to be the requested frame.
    m_position = ov_pcm_tell(&m_file);
    return true;
}

// Fills the block until less than a whole frame is free, the stream ends or something fails. One
// read may return less than asked, hence the loop.
void VorbisStream::Decode(BufferData* block)
{
    if (!IsActive()) return;
    const int64_t frameBytes = int64_t{m_info.channels} * 2;
    block->SetFormat(m_info.rate, m_info.channels, 2);
    // Records which stream frame the data written from here on starts at. The block may already
    // hold data, so its own offset is counted in frames too.
    block->AddSegment(block->Used() / frameBytes, static_cast<uint64_t>(m_position));
    for (;;) {
        if (!StartLateLoop(block)) return;
        // Whole frames only: the decoder answers a request smaller than a
        // frame with 0, which would read as the end.
        int64_t frames = static_cast<int64_t>(block->FreeSpace()) / frameBytes;
        if (frames <= 0) return;
        // Stops the read at the loop end, so that nothing beyond it enters the block: at frame 900
        // with the end at 1000, at most 100 frames are asked for.
        if (m_loopOn && m_position < m_loopEnd) frames = std::min(frames, m_loopEnd - m_position);
        // For stereo the cap is 1048576 / 4 = 262144 frames. It also keeps the byte count within
        // the int passed to the decoder.
        frames = std::min(frames, std::max<int64_t>(kMaxReadBytes / frameBytes, 1));
        const long n = ov_read(&m_file, reinterpret_cast<char*>(block->WritePosition()),
                               static_cast<int>(frames * frameBytes), nullptr);
        // The request was at least one frame, so 0 can only mean the end of the stream.
        if (n == 0) {
            m_state = STREAM_ENDED;
            return;
        }
        // OV_HOLE, a gap in the data, is negative as well and fails the stream like the other
        // codes.
        if (n < 0) {
            Fail(VorbisErrorText(n));
            return;
        }
        block->Commit(static_cast<uint64_t>(n));
        const int64_t previous = m_position;
        m_position = ov_pcm_tell(&m_file);
        // Jumps only when this read reached the loop end from before it. A position already past
        // the end, after a seek for instance, plays on to the end of the stream.
        if (m_loopOn && previous < m_loopEnd && m_position >= m_loopEnd) {
            if (!JumpTo(m_loopStart)) return;
            // The stream position is no longer continuous, so a new segment starts. If 100 frames
            // were written before a jump to frame 0, it maps block frame 100 to stream frame 0.
            block->AddSegment(block->Used() / frameBytes, static_cast<uint64_t>(m_position));
        }
    }
}

void VorbisStream::Seek(double seconds)
{
    if (!IsActive()) return;
    const int64_t target = FramesAt(seconds);
    if (target == m_position) return;
    // After a failed jump the stream has already been marked failed, and the state is left alone.
    if (JumpTo(target)) UpdateState();
}

bool VorbisStream::Accepted(int result)
{
    if (result == 0) return true;
    Fail(VorbisErrorText(result));
    return false;
}

// Opens its file through the host, which answers by calling OnOpened or OnFailed with this object
// as user data.
class VorbisFileStream final : public VorbisStream {
public:
    explicit VorbisFileStream(const char* path) : m_path(path ? path : "") {}

    void Open() override
    {
        // Set before the host is asked, because the test after the call reads an unchanged state
        // as no answer. The host must therefore call back before open returns.
        m_state = STREAM_OPENING;
        Host_Filesystem().open(m_path.c_str(), this, OnOpened, OnFailed);
        // A host that called neither callback opened nothing.
        if (m_state == STREAM_OPENING) Fail("Failed to open file stream\n");
    }

private:
    static int OnOpened(FILE* file, void* user)
    {
        auto* self = static_cast<VorbisFileStream*>(user);
        const int result = ov_open_callbacks(file, &self->m_file, nullptr, 0, kHostCallbacks);
        // A refused source is left open by the decoder.
        if (result != 0) Host_Filesystem().close(file);
        // Accepted has already recorded the error; the 0 goes back to the host, and Open's caller
        // learns the outcome from the state.
        if (!self->Accepted(result)) return 0;
        self->m_data = file;
        self->Opened();
        return 0;
    }

    static int OnFailed(void* user)
    {
        static_cast<VorbisFileStream*>(user)->Fail("Failed to open file stream\n");
        return 0;
    }

    std::string m_path;
};

// Feeds the decoder from memory through callbacks that imitate a file, with m_readPosition as the
// file position.
class VorbisMemoryStream final : public VorbisStream {
public:
    // Null data counts as empty whatever size was given, so Read never copies from a null pointer.
    VorbisMemoryStream(const uint8_t* data, uint64_t size) : VorbisStream(data, data ? size : 0), m_size(data ? size : 0)
    {
    }

    void Open() override
    {
        m_state = STREAM_OPENING;
        // Starts at the first byte again, even if an earlier open moved the position.
        m_readPosition = 0;
        // The decoder keeps this as its source pointer, so the object must stay where it is while
        // the stream is open.
        if (Accepted(ov_open_callbacks(this, &m_file, nullptr, 0, MemoryStreamCallbacks))) Opened();
    }

private:
    static VorbisMemoryStream* Of(void* source) { return static_cast<VorbisMemoryStream*>(source); }
    static size_t Read(void* buffer, size_t elementSize, size_t count, void* source);
    static int SeekBytes(void* source, ogg_int64_t offset, int origin);
    // Clearing the decoder calls this; the bytes are not the stream's to free.
    static int CloseNothing(void*) { return 0; }
    static long Tell(void* source) { return static_cast<long>(Of(source)->m_readPosition); }

    static const ov_callbacks MemoryStreamCallbacks;

    // The byte count given at construction bounds every read; the encoded
    // length becomes the decoder's figure once open.
    uint64_t m_size;
};

const ov_callbacks VorbisMemoryStream::MemoryStreamCallbacks = {Read, SeekBytes, CloseNothing, Tell};

size_t VorbisMemoryStream::Read(void* buffer, size_t elementSize, size_t count, void* source)
{
    VorbisMemoryStream* s = Of(source);
    // Cannot wrap below zero, because SeekBytes keeps the position between 0 and the size. With 10
    // bytes left and 4096 asked for, 10 are copied; the next read gives 0, which the decoder takes
    // as the end.
    const uint64_t left = s->m_size - static_cast<uint64_t>(s->m_readPosition);
    const uint64_t k = std::min<uint64_t>(left, uint64_t{elementSize} * count);
    if (k) memcpy(buffer, static_cast<const uint8_t*>(s->m_data) + s->m_readPosition, k);
    s->m_readPosition += static_cast<int64_t>(k);
    return k;
}

// Moves the position within 0 and the size, both included. An unknown origin returns -1 and moves
// nothing.
int VorbisMemoryStream::SeekBytes(void* source, ogg_int64_t offset, int origin)
{
    VorbisMemoryStream* s = Of(source);
    const auto n = static_cast<int64_t>(s->m_size);
    int64_t base;
    if (origin == SEEK_SET) base = 0;
    else if (origin == SEEK_CUR) base = s->m_readPosition;
    else if (origin == SEEK_END) base = n;
    else return -1;
    int64_t r;
    // A sum that does not fit in 64 bits is replaced by a value just outside the range, so that
    // the checks below treat it like other bad targets.
    if (__builtin_add_overflow(base, offset, &r)) r = offset < 0 ? -1 : n + 1;
    if (r >= 0 && r <= n) {
        s->m_readPosition = r;
        return 0;
    }
    // A target out of range still moves to the nearest end, and the call reports failure: with 100
    // bytes, 20 forward from 90 gives 110, so the position becomes 100 and the result -1.
    s->m_readPosition = r > n ? n : 0;
    return -1;
}

}  // namespace

std::unique_ptr<CompressedAudioStream> VorbisMemoryStream_Create(const uint8_t* data, uint64_t size)
{
    return std::make_unique<VorbisMemoryStream>(data, size);
}

std::unique_ptr<CompressedAudioStream> VorbisFileStream_Create(const char* path)
{
    return std::make_unique<VorbisFileStream>(path);
}

// Opens the stream just to read its facts; no samples are decoded into a block. out is written
// only on success.
bool Vorbis_ProbeMemory(const uint8_t* data, uint64_t size, StreamInfo* out)
{
    VorbisMemoryStream stream(data, size);
    stream.Open();
    if (stream.GetState() != STREAM_DECODING) {
        QZAL_LOG(QZAL_LOG_ERROR, "%s", stream.ErrorText().c_str());
        return false;
    }
    *out = stream.Info();
    stream.Close();
    return true;
}

namespace {

// Takes over the open file and closes it on each path: directly when the decoder refuses it,
// otherwise through ov_clear.
bool ProbeOpenFile(FILE* file, void* user)
{
    OggVorbis_File decoder;
    memset(&decoder, 0, sizeof decoder);
    const int result = ov_open_callbacks(file, &decoder, nullptr, 0, kHostCallbacks);
    if (result != 0) {
        Host_Filesystem().close(file);
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Failed to open file stream: %s\n", VorbisErrorText(result));
        return false;
    }
    VorbisLengths lengths;
    const char* problem = CheckInfo(&decoder, static_cast<StreamInfo*>(user), &lengths);
    if (problem) QZAL_LOG(QZAL_LOG_ERROR, "%s", problem);
    // Runs whether or not the facts were usable. The problem text is a string literal, so it
    // outlives the decoder.
    ov_clear(&decoder);
    return problem == nullptr;
}

}  // namespace

// out travels as the callback's user pointer, which ProbeOpenFile casts back to StreamInfo.
bool Vorbis_ProbeFile(const char* path, StreamInfo* out) { return Stream_WithHostFile(path, ProbeOpenFile, out); }
