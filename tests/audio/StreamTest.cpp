// Compressed audio streams: WAV files and Ogg Vorbis (file or memory)
// decoded into blocks, their loops, seeks and segments, the header checks,
// the probes and the whole-image decode.
#include "audio/OggFixture.h"

#include "audio-fixtures/AudioFixtures.h"

#include "audio/lib/AL.h"
#include "audio/lib/BufferData.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/StreamClasses.h"
#include "audio/lib/VorbisDecode.h"
#include "audio/lib/Host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace stream_test {

namespace {

// Builds WAV and Ogg Vorbis images in memory, opens them as streams and compares the decoded
// blocks, error texts and probe results with known values. The stream tests share a fixture that
// routes the library's log into two global strings and deletes the temporary files afterwards. A
// test usually creates a stream, opens it, checks its state and then decodes into fresh blocks
// until the state leaves decoding. Blocks carry segments that map block frames to stream frames,
// and the loop and seek tests use them to look up the expected sample in a plain front-to-back
// decode.
constexpr int kRate = 44100;
// One block holds 8192 frames of mono 16-bit sound or 4096 of stereo; the loop and seek
// expectations below are worked out from the mono figure.
constexpr uint64_t kBlockBytes = 16384;

std::string g_log;     // every line the library logged
std::string g_errors;  // the level 2 lines

void CaptureLog(int32_t level, const char* format, ...)
{
    // vsnprintf cuts a longer message at 1023 characters and still terminates it, so appending the
    // array as a C string is well defined.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_log += text;
    if (level == QZAL_LOG_ERROR) g_errors += text;
}

using ogg_fixture::TempPath;
using ogg_fixture::WriteTemp;

std::vector<uint8_t> Ogg(int frames, int channels = 1, const std::string& variant = "")
{
    return ogg_fixture::Tone(frames, kRate, channels, variant);
}

// Mono 16-bit samples whose value is their frame number, so any frame
// shows where it came from.
std::vector<uint8_t> Counting(int frames, int channels = 1)
{
    // The high byte loses its top bit, which keeps the little-endian samples non-negative; the
    // value is therefore the frame number modulo 32768. Frame 40000 is 0x9C40 and is stored as
    // 0x1C40, or 7232. With several channels, the samples of one frame are equal.
    std::vector<uint8_t> out;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            out.push_back(static_cast<uint8_t>(f));
            out.push_back(static_cast<uint8_t>((f >> 8) & 0x7F));
        }
    return out;
}

fixtures::WavSpec Wav(int rate = kRate, int channels = 1)
{
    fixtures::WavSpec spec;
    spec.rate = rate;
    spec.channels = channels;
    return spec;
}

// A decode target together with its storage. The members must stay in this order: memory is
// constructed first, so data receives a pointer to bytes that already exist. The block has to
// outlive any use of data, and the samples are read back from memory up to data.Used().
struct Block {
    std::vector<uint8_t> memory;
    BufferData data;
    explicit Block(uint64_t bytes = kBlockBytes) : memory(bytes), data(memory.data(), bytes, 7) {}
};

// Decodes until the stream stops decoding; every frame in order.
std::vector<int16_t> DecodeAll(CompressedAudioStream* s)
{
    std::vector<int16_t> frames;
    // The guard ends the loop after 1000 blocks, so a stream that loops for ever gives a wrong
    // length and not a hang.
    for (int guard = 0; s->GetState() == STREAM_DECODING && guard < 1000; ++guard) {
        Block b;
        s->Decode(&b.data);
        const auto* p = reinterpret_cast<const int16_t*>(b.memory.data());
        // Used() counts bytes, so half of it is the number of 16-bit samples, and the unfilled
        // tail of the last block is left out. For stereo the result holds interleaved samples,
        // twice as many as there are frames.
        frames.insert(frames.end(), p, p + b.data.Used() / 2);
    }
    return frames;
}

// Every frame of a mono block matches the reference frame its segment says
// it came from.
void ExpectSegmentsMatch(const Block& b, const std::vector<int16_t>& reference, const char* what)
{
    const auto* p = reinterpret_cast<const int16_t*>(b.memory.data());
    // A segment covers the block from its bufferFrame up to the next segment's, and the last one
    // runs to the end of the used part. With {0,0} and {5000,1000}, block frame 5003 came from
    // stream frame 1000 + 3 = 1003. A block without segments would pass unchecked, so callers also
    // compare the segment list itself.
    const auto& segments = b.data.Segments();
    const uint64_t frames = b.data.Used() / 2;
    for (size_t i = 0; i < segments.size(); ++i) {
        const uint64_t end = i + 1 < segments.size() ? segments[i + 1].bufferFrame : frames;
        for (uint64_t f = segments[i].bufferFrame; f < end; ++f) {
            const uint64_t from = segments[i].streamFrame + (f - segments[i].bufferFrame);
            // The bound is asserted before the lookup because a wrong segment could point past the
            // reference. A failed assertion here leaves this helper but not the test that called
            // it.
            ASSERT_LT(from, reference.size()) << what;
            ASSERT_EQ(p[f], reference[from]) << what << ": block frame " << f;
        }
    }
}

std::vector<BufferSegment> Segments(std::initializer_list<std::pair<uint64_t, uint64_t>> list)
{
    std::vector<BufferSegment> out;
    for (const auto& [block, stream] : list) out.push_back({block, stream});
    return out;
}

MATCHER_P(SegmentsAre, expected, "")
{
    // Sizes are compared first, as the loop indexes expected with positions taken from arg.
    if (arg.size() != expected.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (arg[i].bufferFrame != expected[i].bufferFrame || arg[i].streamFrame != expected[i].streamFrame)
            return false;
    return true;
}

std::string Describe(const std::vector<BufferSegment>& segments)
{
    std::string out;
    for (const BufferSegment& s : segments)
        out += "{" + std::to_string(s.bufferFrame) + "," + std::to_string(s.streamFrame) + "} ";
    return out;
}

// Seconds that land exactly on a frame after truncation.
double At(int64_t frame, int rate = kRate) { return (static_cast<double>(frame) + 0.5) / rate; }

// Shared setup for the stream tests. The log strings are globals that outlive a test, so they are
// emptied before the hook goes in, and a test that checks several cases clears them again between
// its steps.
class StreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_errors.clear();
        const QZAL_LoggingFunctions logging = {CaptureLog};
        QZAL_SetLoggingFunction(&logging);
    }

    void TearDown() override
    {
        QZAL_SetLoggingFunction(nullptr);
        for (const std::string& path : m_files) unlink(path.c_str());
    }

    // Writes the bytes to a temporary file and records its path so that TearDown can delete it.
    // The path is returned by value because a later call may reallocate m_files.
    std::string File(const std::vector<uint8_t>& bytes, const char* extension)
    {
        m_files.push_back(WriteTemp(bytes, extension));
        return m_files.back();
    }

    // The three kinds over the same 20000 frames (WAV frames count up).
    struct Kind {
        const char* name;
        std::function<std::unique_ptr<CompressedAudioStream>()> make;
    };
    std::vector<Kind> Kinds()
    {
        // The memory stream's factory reads this member after Kinds has returned, so the image
        // cannot be a local. The two file factories carry their own copies of their paths. Calling
        // Kinds again replaces the image, so streams made from the earlier one must be gone by
        // then.
        m_ogg = Ogg(20000);
        const std::string wav = File(fixtures::WavImage(Counting(20000), Wav()), ".wav");
        const std::string ogg = File(m_ogg, ".ogg");
        return {
            {"wav file", [wav] { return WavFileStream_Create(wav.c_str()); }},
            {"ogg file", [ogg] { return VorbisFileStream_Create(ogg.c_str()); }},
            {"ogg memory", [this] { return VorbisMemoryStream_Create(m_ogg.data(), m_ogg.size()); }},
        };
    }

    std::unique_ptr<CompressedAudioStream> Opened(const Kind& kind)
    {
        auto s = kind.make();
        s->Open();
        // An EXPECT and not an ASSERT, because gtest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(STREAM_DECODING, s->GetState()) << kind.name << ": " << s->ErrorText();
        return s;
    }

    // Backing bytes of the "ogg memory" kind; they must stay unchanged while such a stream is in
    // use.
    std::vector<uint8_t> m_ogg;
    std::vector<std::string> m_files;
};

TEST(BufferDataTest, FormatComesFromChannelsAndSampleWidth)
{
    struct Case {
        int32_t channels, bytes, format;
    };
    // The rows with -1 cover unsupported channel counts (0, 3, 5, 9), a sample width of 3 bytes,
    // and 6 channels of 8-byte samples, where both numbers are valid elsewhere but not together.
    const Case cases[] = {
        {1, 1, AL_FORMAT_MONO8},          {1, 2, AL_FORMAT_MONO16},
        {1, 4, AL_FORMAT_MONO_FLOAT32},   {1, 8, AL_FORMAT_MONO_DOUBLE_EXT},
        {2, 1, AL_FORMAT_STEREO8},        {2, 2, AL_FORMAT_STEREO16},
        {2, 4, AL_FORMAT_STEREO_FLOAT32}, {2, 8, AL_FORMAT_STEREO_DOUBLE_EXT},
        {4, 2, AL_FORMAT_QUAD16},         {6, 4, AL_FORMAT_51CHN32},
        {7, 1, AL_FORMAT_61CHN8},         {8, 2, AL_FORMAT_71CHN16},
        {3, 2, -1},                       {5, 1, -1},
        {6, 8, -1},                       {2, 3, -1},
        {9, 2, -1},                       {0, 2, -1},
    };
    const QZAL_LoggingFunctions logging = {CaptureLog};
    QZAL_SetLoggingFunction(&logging);
    for (const Case& c : cases) {
        // Cleared for each row, so the exact comparison below shows one error line for a bad
        // format and none for a good one.
        g_errors.clear();
        Block b;
        b.data.SetFormat(22050, c.channels, c.bytes);
        EXPECT_EQ(c.format, b.data.Format()) << c.channels << " x " << c.bytes;
        EXPECT_EQ(22050, b.data.Frequency());
        EXPECT_EQ(c.format == -1 ? "Error: Failed to set buffer format\n" : "", g_errors)
            << c.channels << " x " << c.bytes;
    }
    QZAL_SetLoggingFunction(nullptr);
}

TEST_F(StreamTest, WavHeadersAreCheckedInOrder)
{
    const std::vector<uint8_t> samples = Counting(1000);
    auto image = [&](fixtures::WavSpec spec) { return fixtures::WavImage(samples, spec); };
    // Overwrites four bytes, lowest first as WAV stores them. Block align is a 16-bit field, so
    // the patch at 32 also covers the bit depth behind it: 0x100004 writes a block align of 4,
    // wrong for mono 16-bit where it is 2, and a depth of 0x0010 = 16, which keeps the depth check
    // from failing first.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = image(Wav());
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    // In a plain image the RIFF header takes 12 bytes and the 'fmt' chunk 8 + 16 more, ending at
    // 36. Keeping 36 bytes therefore leaves no data chunk, 30 ends inside the 'fmt' body, and 10
    // ends inside the RIFF header.
    auto cut = [&](size_t keep) {
        std::vector<uint8_t> bytes = image(Wav());
        bytes.resize(keep);
        return bytes;
    };
    fixtures::WavSpec fmt18 = Wav(), oddList = Wav(), rate96 = Wav(96000), bits24 = Wav(), floats = Wav(),
                      three = Wav(kRate, 3), dataFirst = Wav();
    fmt18.fmt18 = true;
    oddList.oddListFirst = true;
    bits24.bits = 24;
    floats.formatTag = 3;
    dataFirst.dataFirst = true;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;  // "" when the file opens
    };
    // Apart from the three good images, each row spoils one thing, so the expected text names the
    // check that must catch it. Adding 1 to a tag changes just its first byte.
    const Case cases[] = {
        {"plain", image(Wav()), ""},
        {"18-byte fmt", image(fmt18), ""},
        {"odd chunk before fmt, padded", image(oddList), ""},
        {"96 kHz", image(rate96), "Invalid 'fmt' subchunk: Sample rate is not supported\n"},
        {"24-bit", image(bits24), "Invalid 'fmt' subchunk: Bit depth is not supported\n"},
        {"3 channels", image(three), "Invalid 'fmt' subchunk: Number of channels is not supported\n"},
        {"float samples", image(floats), "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n"},
        {"byte rate", patched(28, 1234), "Invalid 'fmt' subchunk: Byte rate is invalid\n"},
        {"block align", patched(32, 0x100004), "Invalid 'fmt' subchunk: Block align is invalid\n"},
        {"data before fmt", image(dataFirst), "Failed to find 'fmt' subchunk\n"},
        {"no data chunk", cut(36), "Failed to find 'data' subchunk\n"},
        {"fmt cut short", cut(30), "Failed to read 'fmt' subchunk\n"},
        {"cut in the RIFF header", cut(10), "Failed to read RIFF header\n"},
        {"not RIFF", patched(0, 0x46464952 + 1), "File is not of RIFF format\n"},
        {"RIFF size 3", patched(4, 3), "RIFF chunk size is invalid\n"},
        {"not WAVE", patched(8, 0x45564157 + 1), "File is not of WAV format\n"},
    };
    for (const Case& c : cases) {
        const std::string path = File(c.bytes, ".wav");
        auto s = WavFileStream_Create(path.c_str());
        s->Open();
        const bool good = *c.error == '\0';
        EXPECT_EQ(good ? STREAM_DECODING : STREAM_FAILED, s->GetState()) << c.what;
        EXPECT_EQ(c.error, s->ErrorText()) << c.what;
        if (good) {
            EXPECT_EQ(1000, s->TotalFrames()) << c.what;
        }
        // Emptied after the stream's own open, so that what follows measures the probe alone.
        g_errors.clear();
        StreamInfo info;
        EXPECT_EQ(good, Wav_ProbeFile(path.c_str(), &info)) << c.what;
        // The probe logs the stream's text behind a prefix and adds a newline of its own. As the
        // text already ends in one, the expected line finishes with two.
        EXPECT_EQ(good ? "" : std::string("Error: Failed to open file stream: ") + c.error + "\n", g_errors) << c.what;
    }
}

TEST_F(StreamTest, WavStreamDeliversItsDataChunkAsStoredAndEnds)
{
    // Chunks on both sides of the data test both boundaries: a reader that mishandled the odd
    // list's padding would miss the data, and one that read to the end of the file would deliver
    // the trailing list as sound.
    fixtures::WavSpec spec = Wav(kRate, 2);
    spec.oddListFirst = true;
    spec.listAfterData = true;
    const std::vector<uint8_t> samples = Counting(44100, 2);
    ASSERT_EQ(176400u, samples.size());
    const std::string path = File(fixtures::WavImage(samples, spec), ".wav");
    auto s = WavFileStream_Create(path.c_str());
    // Before Open the header has not been read, and the duration is -1.
    EXPECT_EQ(-1.0, s->Info().duration);
    s->Open();
    ASSERT_EQ(STREAM_DECODING, s->GetState()) << s->ErrorText();
    EXPECT_EQ(44100, s->TotalFrames());
    EXPECT_EQ(44100, s->LoopEnd());
    EXPECT_EQ(1.0, s->Info().duration);
    EXPECT_EQ(2, s->Info().channels);
    std::vector<uint8_t> decoded;
    while (s->GetState() == STREAM_DECODING) {
        Block b;
        s->Decode(&b.data);
        EXPECT_EQ(AL_FORMAT_STEREO16, b.data.Format());
        // decoded still holds just the earlier blocks here, and a stereo 16-bit frame is 4 bytes,
        // so its size divided by 4 is the stream frame this block must start at. After 16384 bytes
        // that is frame 4096.
        EXPECT_THAT(b.data.Segments(), SegmentsAre(Segments({{0, decoded.size() / 4}})));
        decoded.insert(decoded.end(), b.memory.begin(), b.memory.begin() + static_cast<long>(b.data.Used()));
    }
    EXPECT_EQ(STREAM_ENDED, s->GetState());
    // Compared inside EXPECT_TRUE so that a mismatch prints the byte count and not two vectors of
    // 176400 bytes.
    EXPECT_TRUE(decoded == samples) << decoded.size() << " bytes";
    StreamInfo info;
    ASSERT_TRUE(Wav_ProbeFile(path.c_str(), &info));
    EXPECT_EQ(1.0, info.duration);
    EXPECT_EQ(kRate, info.rate);
}

TEST_F(StreamTest, LoopReadsStopAtTheEndAndJumpBackWithASegment)
{
    for (const Kind& kind : Kinds()) {
        // Vorbis is lossy, so its samples cannot be predicted from the tone. A straight decode by
        // a second stream of the same kind supplies the expected values, for WAV as well.
        const std::vector<int16_t> reference = DecodeAll(Opened(kind).get());
        ASSERT_EQ(20000u, reference.size()) << kind.name;
        auto s = Opened(kind);
        s->SetLoopEnd(At(5000));
        s->SetLoopStart(At(1000));
        s->SetLoopState(true);
        ASSERT_EQ(1000, s->LoopStart());
        ASSERT_EQ(5000, s->LoopEnd());
        // 8192 frames a block: 0..4999, then 1000..4191; then 4192..4999,
        // 1000..4999 and 1000..4383.
        const std::vector<BufferSegment> expected[] = {
            Segments({{0, 0}, {5000, 1000}}),
            Segments({{0, 4192}, {808, 1000}, {4808, 1000}}),
        };
        for (const auto& segments : expected) {
            Block b;
            s->Decode(&b.data);
            EXPECT_EQ(kBlockBytes, b.data.Used()) << kind.name;
            EXPECT_THAT(b.data.Segments(), SegmentsAre(segments)) << kind.name << ": " << Describe(b.data.Segments());
            ExpectSegmentsMatch(b, reference, kind.name);
        }
        // The position is the next frame to decode. The second block takes 808 frames up to the
        // loop end, 4000 for a full pass and 3384 of the next, so it stops at 1000 + 3384 = 4384.
        EXPECT_EQ(4384, s->Position()) << kind.name;
        EXPECT_EQ(STREAM_DECODING, s->GetState()) << kind.name;
    }
}

TEST_F(StreamTest, SeekMovesToTheFrameAndRevivesAnEndedStream)
{
    for (const Kind& kind : Kinds()) {
        const std::vector<int16_t> reference = DecodeAll(Opened(kind).get());
        auto s = Opened(kind);
        s->Seek(At(11025));
        EXPECT_EQ(11025, s->Position()) << kind.name;
        Block b;
        s->Decode(&b.data);
        EXPECT_THAT(b.data.Segments(), SegmentsAre(Segments({{0, 11025}}))) << kind.name;
        EXPECT_EQ(8192u * 2, b.data.Used()) << kind.name;
        ExpectSegmentsMatch(b, reference, kind.name);
        // The block above ended at 11025 + 8192 = 19217, so this drains the last 783 frames and
        // brings the stream to its end.
        DecodeAll(s.get());
        ASSERT_EQ(STREAM_ENDED, s->GetState()) << kind.name;
        // Looping turned on once all was decoded: the loop starts over in a
        // block of its own, marked for the source to drop what lies past it.
        s->SetLoopState(true);
        EXPECT_EQ(STREAM_DECODING, s->GetState()) << kind.name;
        Block looped;
        s->Decode(&looped.data);
        // The cut is given in stream frames and equals the full length, 20000. The last segment
        // must then begin at stream frame 0, where the loop starts over.
        EXPECT_EQ(s->TotalFrames(), looped.data.CutFrame()) << kind.name;
        EXPECT_EQ(0u, looped.data.Segments().back().streamFrame) << kind.name;
        s->SetLoopState(false);
        s->Seek(At(4410));
        EXPECT_EQ(STREAM_DECODING, s->GetState()) << kind.name;
        EXPECT_EQ(4410, s->Position()) << kind.name;
        s->Close();
        EXPECT_EQ(STREAM_CLOSED, s->GetState()) << kind.name;
    }
}

TEST_F(StreamTest, LoopSettersClampToTheStream)
{
    // At 48 kHz the quarter and half seconds used below are whole frames, 12000 and 24000, so no
    // half-frame margin is needed.
    const std::string path = File(fixtures::WavImage(Counting(48000), Wav(48000)), ".wav");
    struct Case {
        const char* what;
        std::function<void(CompressedAudioStream*)> act;
        int64_t start, end;
    };
    // The loop end is exclusive and the loop keeps at least one frame: the start is held to 0
    // through end - 1, the end to start + 1 through the stream's length. An end of exactly 0
    // selects the whole stream, while a negative one is clamped to 1. The setter called last gives
    // way: with the start at 24000, an end of 12000 becomes 24001; with the end at 12000, a start
    // of 24000 becomes 11999.
    const Case cases[] = {
        {"end 0 is the whole stream", [](auto* s) { s->SetLoopEnd(0); }, 0, 48000},
        {"end past the stream", [](auto* s) { s->SetLoopEnd(2.0); }, 0, 48000},
        {"end before the start", [](auto* s) { s->SetLoopEnd(-1.0); }, 0, 1},
        {"end before a start", [](auto* s) { s->SetLoopStart(0.5), s->SetLoopEnd(0.25); }, 24000, 24001},
        {"start past the stream", [](auto* s) { s->SetLoopStart(5.0); }, 47999, 48000},
        {"start before 0", [](auto* s) { s->SetLoopStart(-0.5); }, 0, 48000},
        {"start past the end", [](auto* s) { s->SetLoopEnd(0.25), s->SetLoopStart(0.5); }, 11999, 12000},
        {"start of any double", [](auto* s) { s->SetLoopStart(1e300); }, 47999, 48000},
    };
    for (const Case& c : cases) {
        auto s = WavFileStream_Create(path.c_str());
        s->Open();
        ASSERT_EQ(48000, s->LoopEnd());
        c.act(s.get());
        EXPECT_EQ(c.start, s->LoopStart()) << c.what;
        EXPECT_EQ(c.end, s->LoopEnd()) << c.what;
    }
}

TEST_F(StreamTest, VorbisThatDoesNotOpenFailsWithTheDecodersText)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"another codec", Ogg(4410, 1, "other"), "Bitstream/page/packet is not Vorbis data.\n"},
        {"cut in its headers", Ogg(4410, 1, "cut"), "Bitstream/page/packet is not Vorbis data.\n"},
        {"a WAV image", fixtures::WavImage(Counting(100), Wav()), "Bitstream/page/packet is not Vorbis data.\n"},
    };
    for (const Case& c : cases) {
        const std::string path = File(c.bytes, ".ogg");
        const auto file = VorbisFileStream_Create(path.c_str());
        const auto memory = VorbisMemoryStream_Create(c.bytes.data(), c.bytes.size());
        // The file and the memory stream run through the same checks, so both must report a bad
        // image with the same text.
        for (CompressedAudioStream* s : {file.get(), memory.get()}) {
            s->Open();
            EXPECT_EQ(STREAM_FAILED, s->GetState()) << c.what;
            EXPECT_EQ(c.error, s->ErrorText()) << c.what;
        }
        g_errors.clear();
        StreamInfo info;
        EXPECT_FALSE(Vorbis_ProbeMemory(c.bytes.data(), c.bytes.size(), &info)) << c.what;
        EXPECT_FALSE(Vorbis_ProbeFile(path.c_str(), &info)) << c.what;
        DecodedSound sound;
        EXPECT_FALSE(DecodeMemoryStream_Core(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &sound));
        // The three calls log in this order: the memory probe writes the decoder's text as it is,
        // the file probe puts its prefix before it and a newline after it, and the whole-image
        // decode writes the bare text again. Reordering the calls means reordering this string.
        EXPECT_EQ(std::string(c.error) + "Error: Failed to open file stream: " + c.error + "\n" + c.error, g_errors)
            << c.what;
    }
}

// What the mixer cannot play fails at open: a stream of more than two
// channels failed every block's upload, and one at a rate it cannot step
// through (2^32 - 1 read as -1, or 1 Hz) held its voice for ever.
TEST_F(StreamTest, VorbisTheMixerCannotPlayFailsAtOpen)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"three channels", Ogg(4410, 3), "Number of channels was invalid\n"},
        {"six channels", Ogg(4410, 6), "Number of channels was invalid\n"},
        {"a rate of 2^32 - 1", Ogg(4410, 1, "rate=4294967295"), "Sample rate was invalid\n"},
        {"a rate of 1 Hz", Ogg(4410, 1, "rate=1"), "Sample rate was invalid\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Confirms that the fixture could encode the variant; an empty image would not exercise
        // the channel and rate checks.
        ASSERT_FALSE(c.bytes.empty());
        const std::string path = File(c.bytes, ".ogg");
        const auto file = VorbisFileStream_Create(path.c_str());
        const auto memory = VorbisMemoryStream_Create(c.bytes.data(), c.bytes.size());
        for (CompressedAudioStream* s : {file.get(), memory.get()}) {
            s->Open();
            EXPECT_EQ(STREAM_FAILED, s->GetState());
            EXPECT_EQ(c.error, s->ErrorText());
        }
        StreamInfo info;
        EXPECT_FALSE(Vorbis_ProbeMemory(c.bytes.data(), c.bytes.size(), &info));
        DecodedSound sound;
        EXPECT_FALSE(DecodeMemoryStream_Core(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &sound));
    }
}

TEST_F(StreamTest, MissingFilesFailToOpen)
{
    // A path is made but no file is written to it.
    const std::string path = TempPath(".missing");
    const auto ogg = VorbisFileStream_Create(path.c_str());
    const auto wav = WavFileStream_Create(path.c_str());
    for (CompressedAudioStream* s : {ogg.get(), wav.get()}) {
        s->Open();
        EXPECT_EQ(STREAM_FAILED, s->GetState());
        EXPECT_EQ("Failed to open file stream\n", s->ErrorText());
    }
    StreamInfo info;
    EXPECT_FALSE(Vorbis_ProbeFile(path.c_str(), &info));
    EXPECT_FALSE(Wav_ProbeFile(path.c_str(), &info));
    // Four opens failed since the log was cleared, yet there are two lines: the probes log their
    // failure, while a stream's Open leaves it in ErrorText for the caller.
    EXPECT_EQ("Error: Failed to open file stream\nError: Failed to open file stream\n", g_errors);
}

TEST_F(StreamTest, VorbisProbesReadTheFactsWithoutDecoding)
{
    const std::vector<uint8_t> ogg = Ogg(22050, 2);
    const std::string path = File(ogg, ".ogg");
    StreamInfo fromMemory, fromFile;
    ASSERT_TRUE(Vorbis_ProbeMemory(ogg.data(), ogg.size(), &fromMemory));
    ASSERT_TRUE(Vorbis_ProbeFile(path.c_str(), &fromFile));
    for (const StreamInfo& info : {fromMemory, fromFile}) {
        EXPECT_EQ(kRate, info.rate);
        EXPECT_EQ(2, info.channels);
        // 22050 frames at 44100 Hz are exactly half a second, so comparing doubles for equality is
        // sound.
        EXPECT_EQ(0.5, info.duration);
    }
    // Checks g_log and not g_errors, so a successful probe must be silent at all levels.
    EXPECT_EQ("", g_log);
}

TEST_F(StreamTest, WholeImageDecodeFillsItsBlockExactly)
{
    for (int channels : {1, 2}) {
        const std::vector<uint8_t> ogg = Ogg(30000, channels);
        g_log.clear();
        DecodedSound sound;
        ASSERT_TRUE(DecodeMemoryStream_Core(ogg.data(), static_cast<int32_t>(ogg.size()), &sound)) << g_log;
        EXPECT_EQ(30000, sound.frames);
        // Bytes are frames times channels times two bytes a sample: 60000 for mono and 120000 for
        // stereo.
        EXPECT_EQ(30000 * channels * 2, sound.bytes);
        EXPECT_EQ(kRate, sound.rate);
        EXPECT_EQ(channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, sound.format);
        EXPECT_EQ("", g_log) << channels;
        if (channels == 1) {
            auto s = VorbisMemoryStream_Create(ogg.data(), ogg.size());
            s->Open();
            const std::vector<int16_t> streamed = DecodeAll(s.get());
            // The whole-image decode and the block-by-block stream must agree bit for bit, which
            // also shows that block boundaries leave no trace in the samples.
            EXPECT_EQ(0, memcmp(streamed.data(), sound.samples, static_cast<size_t>(sound.bytes)));
        }
        // The caller owns the decoded samples and returns them through Host_Free, after the last
        // use of them above.
        Host_Free(sound.samples);
    }
}

TEST_F(StreamTest, WholeImageDecodeRefusesALengthNoBufferCanHold)
{
    // 2^28 frames fit a buffer's byte count but not a stream of a few
    // pages; 2^40 fit neither.
    for (const char* granule : {"granule=268435456", "granule=1099511627776"}) {
        // The image really holds ten seconds of sound; the variant changes the length it claims.
        // 2^28 mono frames need 2^29 bytes, which a signed 32-bit count can hold, whereas 2^40
        // frames exceed it.
        const std::vector<uint8_t> ogg = Ogg(441000, 1, granule);
        ASSERT_FALSE(ogg.empty());
        StreamInfo info;
        ASSERT_TRUE(Vorbis_ProbeMemory(ogg.data(), ogg.size(), &info)) << granule << ": " << g_log;
        // The probe accepts the claimed length: 268435456 / 44100 is about 6087 seconds. The
        // refusal has to come from the decode below.
        EXPECT_GT(info.duration, 6000.0) << granule;
        g_errors.clear();
        DecodedSound sound;
        EXPECT_FALSE(DecodeMemoryStream_Core(ogg.data(), static_cast<int32_t>(ogg.size()), &sound)) << granule;
        EXPECT_EQ("Decoded stream is too large\n", g_errors) << granule;
    }
}

}  // namespace

}  // namespace stream_test
