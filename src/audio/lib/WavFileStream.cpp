// WAV files streamed through the host's file hooks: the header is read once
// at open, then the data chunk is delivered as stored.
#include "audio/lib/BufferData.h"
#include "audio/lib/Host.h"
#include "audio/lib/StreamClasses.h"

#include <algorithm>
#include <cstring>

namespace {

// The parsed header together with the handle it was read from. A null file means nothing is open;
// assigning a fresh WavHeader is how the code resets it.
struct WavHeader {
    uint32_t riffId = 0;
    uint32_t riffSize = 0;
    uint32_t waveId = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;
    uint32_t dataOffset = 0;
    FILE* file = nullptr;
    std::string errorText;
};

// Seconds of audio in the data chunk: 176400 bytes at 4 bytes a frame and 44100 frames a second
// give 1.0. Call it only for a header that passed CheckFormat, since blockAlign and sampleRate
// form the divisor.
double DurationOf(const WavHeader& h)
{
    return static_cast<double>(h.dataSize) / (static_cast<double>(h.blockAlign) * h.sampleRate);
}

// Built byte by byte, low byte first, so neither the host's byte order nor the buffer's alignment
// matters: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32At(const uint8_t* p) { return U16At(p) | static_cast<uint32_t>(U16At(p + 2)) << 16; }
// The text goes through the same byte order as the file's ids, so the two compare equal on any
// host. It must hold at least four characters.
uint32_t Id(const char* text) { return U32At(reinterpret_cast<const uint8_t*>(text)); }

bool ReadExactly(FILE* file, void* buffer, size_t size) { return Host_Filesystem().read(buffer, 1, size, file) == size; }
// Chunks are padded to an even size.
void SkipChunkBytes(FILE* file, uint64_t bytes) { Host_Filesystem().seek(file, static_cast<int64_t>(bytes), SEEK_CUR); }

// Null when the format is playable, otherwise the reason. Passing leaves blockAlign at 1, 2 or 4,
// which the later divisions by it rely on.
const char* CheckFormat(const WavHeader& h)
{
    static constexpr uint32_t kRates[] = {5512, 11025, 22050, 32000, 44100, 48000};
    if (h.formatTag != 1) return "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n";
    if (h.channels != 1 && h.channels != 2) return "Invalid 'fmt' subchunk: Number of channels is not supported\n";
    if (std::find(std::begin(kRates), std::end(kRates), h.sampleRate) == std::end(kRates))
        return "Invalid 'fmt' subchunk: Sample rate is not supported\n";
    if (h.bitsPerSample != 8 && h.bitsPerSample != 16) return "Invalid 'fmt' subchunk: Bit depth is not supported\n";
    const uint32_t sampleBytes = h.bitsPerSample / 8u;
    // Both derived fields must agree with the basic ones: 44100 Hz, 2 channels and 16 bits need a
    // byte rate of 176400 and a block align of 4.
    if (h.byteRate != h.sampleRate * h.channels * sampleBytes) return "Invalid 'fmt' subchunk: Byte rate is invalid\n";
    if (h.blockAlign != h.channels * sampleBytes) return "Invalid 'fmt' subchunk: Block align is invalid\n";
    return nullptr;
}

const char* ReadFmt(FILE* file, uint32_t size, WavHeader* h)
{
    uint8_t body[16];
    if (!ReadExactly(file, body, sizeof body)) return "Failed to read 'fmt' subchunk\n";
    h->formatTag = U16At(body);
    h->channels = U16At(body + 2);
    h->sampleRate = U32At(body + 4);
    h->byteRate = U32At(body + 8);
    h->blockAlign = U16At(body + 12);
    h->bitsPerSample = U16At(body + 14);
    // The extra bytes of a longer chunk are skipped unread, with the pad byte of an odd size, so
    // that the scan lands on the next chunk header: size 18 skips 2, size 19 skips 4.
    if (size > 16) SkipChunkBytes(file, size - 16 + (size & 1));
    return CheckFormat(*h);
}

const char* ReadRiff(FILE* file, WavHeader* h)
{
    uint8_t riff[12];
    if (!ReadExactly(file, riff, sizeof riff)) return "Failed to read RIFF header\n";
    h->riffId = U32At(riff);
    h->riffSize = U32At(riff + 4);
    h->waveId = U32At(riff + 8);
    if (h->riffId != Id("RIFF")) return "File is not of RIFF format\n";
    // The RIFF size counts the four bytes of the "WAVE" id, so a smaller one cannot hold it.
    if (h->riffSize < 4) return "RIFF chunk size is invalid\n";
    if (h->waveId != Id("WAVE")) return "File is not of WAV format\n";
    return nullptr;
}

// The chunks up to both "fmt " and "data"; the data itself is not read,
// so a data chunk before the format chunk is taken for more chunk headers.
const char* ScanChunks(FILE* file, WavHeader* h)
{
    bool haveFmt = false, haveData = false;
    while (!haveFmt || !haveData) {
        uint8_t head[8];
        // The end of the file only ends the loop; the checks below then name the chunk that was
        // not found.
        if (!ReadExactly(file, head, sizeof head)) break;
        const uint32_t size = U32At(head + 4);
        // Three characters are compared, so the fourth byte of the id may be anything.
        if (memcmp(head, "fmt", 3) == 0) {
            if (const char* problem = ReadFmt(file, size, h)) return problem;
            haveFmt = true;
        } else if (U32At(head) == Id("data")) {
            h->dataSize = size;
            // The file now stands on the first data byte. With a 16-byte format chunk directly
            // before the data that is 12 + 8 + 16 + 8 = 44.
            h->dataOffset = static_cast<uint32_t>(Host_Filesystem().tell(file));
            haveData = true;
        } else {
            // Widened before the pad byte is added: a size of 0xFFFFFFFF would wrap to 0 in 32
            // bits.
            SkipChunkBytes(file, uint64_t{size} + (size & 1));
        }
    }
    if (!haveFmt) return "Failed to find 'fmt' subchunk\n";
    if (!haveData) return "Failed to find 'data' subchunk\n";
    return nullptr;
}

// The header into h; the reason (also its error text, with its file
// cleared) when the file is not a WAV this library plays.
const char* ParseHeader(FILE* file, WavHeader* h)
{
    *h = WavHeader{};
    h->file = file;
    const char* problem = ReadRiff(file, h);
    if (!problem) problem = ScanChunks(file, h);
    if (!problem) return nullptr;
    h->errorText = problem;
    h->file = nullptr;
    return problem;
}

class WavFileStream final : public CompressedAudioStream {
public:
    explicit WavFileStream(const char* path) : m_path(path ? path : "") {}
    ~WavFileStream() override { ReleaseSource(); }

    void Open() override
    {
        // Set before the call because the callbacks run inside it and move the state on; the check
        // afterwards depends on that.
        m_state = STREAM_OPENING;
        Host_Filesystem().open(m_path.c_str(), this, OnOpened, OnFailed);
        // A host that called neither callback opened nothing.
        if (m_state == STREAM_OPENING) Fail("Failed to open file stream\n");
    }

    void Decode(BufferData* block) override;
    void Seek(double seconds) override;

private:
    static int OnOpened(FILE* file, void* user);
    static int OnFailed(void* user)
    {
        static_cast<WavFileStream*>(user)->Fail("Failed to open file stream\n");
        return 0;
    }

    void ReleaseSource() override
    {
        // Close comes before the reset, which forgets the handle. A second call finds null and
        // closes nothing.
        if (m_header.file) Host_Filesystem().close(m_header.file);
        m_header = WavHeader{};
        m_data = nullptr;
    }
    // Moves the file to a frame of the data chunk and takes the position
    // from where the host put it.
    bool JumpTo(int64_t frame) override;
    int64_t BytesIntoData() const
    {
        return Host_Filesystem().tell(m_header.file) - static_cast<int64_t>(m_header.dataOffset);
    }

    std::string m_path;
    WavHeader m_header;
};

int WavFileStream::OnOpened(FILE* file, void* user)
{
    auto* self = static_cast<WavFileStream*>(user);
    WavHeader& h = self->m_header;
    // On failure ParseHeader has cleared h.file, so the handle is closed here and ReleaseSource
    // will not close it again.
    if (const char* problem = ParseHeader(file, &h)) {
        Host_Filesystem().close(file);
        self->Fail(problem);
        return 0;
    }
    self->m_data = file;
    self->m_state = STREAM_DECODING;
    self->m_info.rate = static_cast<int32_t>(h.sampleRate);
    self->m_info.channels = h.channels;
    self->m_info.duration = DurationOf(h);
    // Integer division drops an incomplete last frame: 10 bytes at 4 a frame make 2 frames.
    self->m_totalFrames = h.dataSize / h.blockAlign;
    self->m_encodedLength = static_cast<uint64_t>(self->m_totalFrames);
    self->m_loopEnd = self->m_totalFrames;
    // The scan may have read past the data's start.
    self->JumpTo(0);
    return 0;
}

bool WavFileStream::JumpTo(int64_t frame)
{
    // Far beyond any data chunk either way, and no overflow below.
    constexpr int64_t kReach = int64_t{1} << 40;
    frame = std::clamp(frame, -kReach, kReach);
    // With 4-byte frames and data at offset 44, frame 100 is byte 444; reading the position back
    // gives (444 - 44) / 4 = 100.
    Host_Filesystem().seek(m_header.file, frame * m_header.blockAlign + m_header.dataOffset, SEEK_SET);
    m_position = BytesIntoData() / m_header.blockAlign;
    return true;
}

void WavFileStream::Decode(BufferData* block)
{
    if (!IsActive()) return;
    const int64_t a = m_header.blockAlign;
    block->SetFormat(m_info.rate, m_info.channels, m_header.bitsPerSample / 8);
    // Ties the block's next free frame to the source position it will be filled from. Each jump
    // back to the loop start adds another such entry.
    block->AddSegment(block->Used() / a, static_cast<uint64_t>(m_position));
    for (;;) {
        if (!StartLateLoop(block)) return;
        // Whole frames only, and none past the data chunk.
        int64_t frames = static_cast<int64_t>(block->FreeSpace()) / a;
        if (frames < 1) return;
        // Stops the read exactly at the loop end. A position already past it is not limited and
        // plays on to the end of the data.
        if (m_loopOn && m_position < m_loopEnd) frames = std::min(frames, m_loopEnd - m_position);
        // Zero or negative at or beyond the end of the data, in which case nothing is read and the
        // stream ends below.
        frames = std::min(frames, (int64_t{m_header.dataSize} - BytesIntoData()) / a);
        const size_t got = frames > 0 ? Host_Filesystem().read(block->WritePosition(), 1,
                                                               static_cast<size_t>(frames * a), m_header.file)
                                      : 0;
        // Only whole frames are committed: 10 bytes read at 4 a frame count as 8.
        const auto whole = static_cast<uint64_t>(got - got % static_cast<uint64_t>(a));
        if (whole == 0) break;
        block->Commit(whole);
        const int64_t previous = m_position;
        m_position = BytesIntoData() / a;
        // Only a read that crosses the loop end jumps back; the for loop then goes on filling the
        // same block from the loop start.
        if (m_loopOn && previous < m_loopEnd && m_position >= m_loopEnd) {
            JumpTo(m_loopStart);
            block->AddSegment(block->Used() / a, static_cast<uint64_t>(m_position));
        }
    }
    m_state = STREAM_ENDED;
}

void WavFileStream::Seek(double seconds)
{
    if (!IsActive()) return;
    const int64_t target = FramesAt(seconds);
    if (target == m_position) return;
    JumpTo(target);
    UpdateState();
}

// Takes ownership of the file and closes it on either outcome. The StreamInfo behind user is
// written only on success.
bool ProbeWavFile(FILE* file, void* user)
{
    WavHeader h;
    const char* problem = ParseHeader(file, &h);
    Host_Filesystem().close(file);
    if (problem) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Failed to open file stream: %s\n", problem);
        return false;
    }
    auto* out = static_cast<StreamInfo*>(user);
    out->rate = static_cast<int32_t>(h.sampleRate);
    out->channels = h.channels;
    out->duration = DurationOf(h);
    return true;
}

}  // namespace

std::unique_ptr<CompressedAudioStream> WavFileStream_Create(const char* path)
{
    return std::make_unique<WavFileStream>(path);
}

bool Wav_ProbeFile(const char* path, StreamInfo* out) { return Stream_WithHostFile(path, ProbeWavFile, out); }

bool Wav_IsWaveFile(const char* path)
{
    if (!path || !*path) return false;
    bool wave = false;
    auto opened = [](FILE* file, void* user) {
        // Only the 12-byte RIFF header is checked, so a WAV whose format cannot be played still
        // counts as one.
        WavHeader h;
        *static_cast<bool*>(user) = ReadRiff(file, &h) == nullptr;
        Host_Filesystem().close(file);
        return 0;
    };
    // A file that does not open is no WAV; its stream reports that when played.
    auto failed = [](void*) { return 0; };
    // Both callbacks must have run by the time open returns, since user points at a local
    // variable.
    Host_Filesystem().open(path, &wave, opened, failed);
    return wave;
}
