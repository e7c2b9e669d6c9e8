/*
 * Decodes a complete in-memory Vorbis sound into one block of 16-bit samples. The header's length
 * sizes the block up front, so it is checked against the input size before memory is requested.
 * The stream does the decoding and reports trouble through its state, which is tested after
 * opening and again after decoding.
 */
#include "audio/lib/VorbisDecode.h"

#include "audio/lib/BufferData.h"
#include "audio/lib/Host.h"
#include "audio/lib/StreamClasses.h"

#include <cstdint>

namespace {

// A Vorbis packet takes at least two bytes of its page (a byte of lacing
// and one of data) and decodes to at most 4096 frames: a stream claiming
// more per byte than this has a damaged header.
constexpr int64_t kMaxFramesPerByte = 4096;

bool Fail(const char* text)
{
    QZAL_LOG(QZAL_LOG_ERROR, "%s", text);
    return false;
}

// The block the whole stream needs, or 0 when its header claims too much.
int64_t BlockBytes(const CompressedAudioStream& stream, int32_t size)
{
    const int64_t frames = stream.TotalFrames();
    const int64_t frameBytes = int64_t{stream.Info().channels} * 2;
    // For 100 bytes of data the first test allows 409600 frames. The second keeps the byte count
    // within 32 bits, since DecodedSound stores it that way: stereo takes 4 bytes a frame, so
    // 536870911 frames at most. Dividing the limit avoids multiplying by an unchecked count.
    if (frames > int64_t{size} * kMaxFramesPerByte || frames > INT32_MAX / frameBytes) return 0;
    return frames * frameBytes;
}

}  // namespace

// Takes 64 bits so that both the int results of opening and seeking and the long result of reading
// fit. The texts end in a newline because they are logged as they stand.
const char* VorbisErrorText(int64_t code)
{
    switch (code) {
    case -1: return "The call returned a 'false' status.\n";
    case -2: return "Reached end of file.\n";
    case -3:
        return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
               "recapture, or a corrupt page)\n";
    case -128: return "A read from media returned an error.\n";
    case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.\n";
    case -130: return "The bitstream makes use of a feature not implemented in this library version.\n";
    case -131: return "Invalid argument value.\n";
    case -132: return "Bitstream/page/packet is not Vorbis data.\n";
    case -133: return "Invalid Vorbis bitstream header.\n";
    case -134: return "Vorbis version mismatch.\n";
    case -135: return "Packet data submitted to vorbis_synthesis is not audio data.\n";
    case -136: return "Invalid packet submitted to vorbis_synthesis.\n";
    case -137:
        return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n";
    case -138: return "Bitstream is not seekable.\n";
    default: return "Unknown error code.\n";
    }
}

bool DecodeMemoryStream_Core(const uint8_t* data, int32_t size, DecodedSound* out)
{
    const std::unique_ptr<CompressedAudioStream> stream =
        VorbisMemoryStream_Create(data, size > 0 ? static_cast<uint64_t>(size) : 0);
    stream->Open();
    if (stream->GetState() != STREAM_DECODING) return Fail(stream->ErrorText().c_str());
    const int64_t capacity = BlockBytes(*stream, size);
    // Zero can only mean a refusal here, because opening already fails a stream without decoded
    // frames.
    if (capacity == 0) return Fail("Decoded stream is too large\n");
    auto* samples = static_cast<uint8_t*>(Host_Alloc(static_cast<size_t>(capacity)));
    BufferData block(samples, static_cast<uint64_t>(capacity), -1);
    stream->Decode(&block);
    // Only failure is tested: a stream that exactly fills the block returns before it meets its
    // end, so it can still be in the decoding state.
    if (stream->GetState() == STREAM_FAILED) {
        // On this path the samples never reach the caller, so they are freed here; out is still
        // untouched.
        Host_Free(samples);
        return Fail(stream->ErrorText().c_str());
    }
    // A stream shorter than its header claims is still delivered. The sizes below come from what
    // was written, not from the capacity.
    if (block.Used() != block.Capacity() || stream->Position() != stream->TotalFrames())
        QZAL_LOG(QZAL_LOG_WARNING, "Warning: Memory stream did not finish where expected\n");
    stream->Close();
    out->samples = samples;
    out->bytes = static_cast<int32_t>(block.Used());
    out->rate = block.Frequency();
    out->channels = stream->Info().channels;
    out->format = block.Format();
    out->frames = static_cast<int64_t>(block.Used()) / (int64_t{out->channels} * 2);
    return true;
}
