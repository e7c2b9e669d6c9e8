#include "audio/lib/VorbisDecode.h"

#include "audio/lib/Host.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstring>

namespace {

struct MemoryStream {
    const uint8_t* data;
    int64_t size;
    int64_t at = 0;
};

size_t MemoryRead(void* buffer, size_t elementSize, size_t count, void* source)
{
    auto* s = static_cast<MemoryStream*>(source);
    const auto k = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(s->size - s->at),
                                                          static_cast<uint64_t>(elementSize) * count));
    memcpy(buffer, s->data + s->at, k);
    s->at += static_cast<int64_t>(k);
    return k;
}

int MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(source);
    int64_t r;
    if (origin == SEEK_SET) r = offset;
    else if (origin == SEEK_CUR) r = s->at + offset;
    else if (origin == SEEK_END) r = s->size + offset;
    else return -1;
    if (r >= 0 && r <= s->size) {
        s->at = r;
        return 0;
    }
    s->at = r > s->size ? s->size : 0;
    return -1;
}

int MemoryClose(void*) { return 0; }
long MemoryTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

const ov_callbacks MemoryStreamCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

// The stream's facts; null with the reason when they are unusable.
const char* CheckInfo(OggVorbis_File* file, DecodedSound* out)
{
    const vorbis_info* info = ov_info(file, -1);
    if (!info) return "Failed to retrieve vorbis info\n";
    if (info->rate <= 0) return "Sample rate was invalid\n";
    if (info->channels <= 0) return "Number of channels was invalid\n";
    const ogg_int64_t raw = ov_raw_total(file, -1);
    if (raw == OV_EINVAL) return "Failed to read the length of the encoded stream\n";
    if (raw <= 0) return "Encoded stream contained no data\n";
    const ogg_int64_t pcm = ov_pcm_total(file, -1);
    if (pcm == OV_EINVAL) return "Failed to read the length of the decoded stream\n";
    if (pcm <= 0) return "Decoded stream contained no data\n";
    out->rate = static_cast<int32_t>(info->rate);
    out->channels = info->channels;
    out->frames = pcm;
    return nullptr;
}

// The whole stream into the block; the decoder's failure text or null.
const char* DecodeAll(OggVorbis_File* file, uint8_t* block, int64_t capacity, int64_t* used)
{
    while (*used < capacity) {
        const int want = static_cast<int>(std::min<int64_t>(capacity - *used, 1 << 20));
        const long n = ov_read(file, reinterpret_cast<char*>(block + *used), want, nullptr);
        if (n == 0) return nullptr;
        if (n < 0) return VorbisErrorText(n);
        *used += n;
    }
    return nullptr;
}

bool Fail(const char* text)
{
    QZAL_LOG(QZAL_LOG_ERROR, "%s", text);
    return false;
}

}  // namespace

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
    if (!data || size <= 0) return Fail(VorbisErrorText(OV_EREAD));
    MemoryStream stream{data, size};
    OggVorbis_File file;
    const int opened = ov_open_callbacks(&stream, &file, nullptr, 0, MemoryStreamCallbacks);
    if (opened != 0) return Fail(VorbisErrorText(opened));
    const char* problem = CheckInfo(&file, out);
    // The header alone sizes the block: a damaged one may ask for anything,
    // and the buffer's size is 32-bit.
    const int64_t capacity = problem ? 0 : out->frames * out->channels * 2;
    if (!problem && (out->frames > INT32_MAX || capacity > INT32_MAX)) problem = "Decoded stream is too large\n";
    uint8_t* block = problem ? nullptr : static_cast<uint8_t*>(Host_Alloc(static_cast<size_t>(capacity)));
    int64_t used = 0;
    if (!problem) problem = DecodeAll(&file, block, capacity, &used);
    if (!problem && (used != capacity || ov_pcm_tell(&file) != out->frames))
        QZAL_LOG(QZAL_LOG_WARNING, "Warning: Memory stream did not finish where expected\n");
    ov_clear(&file);
    if (problem) {
        if (block) Host_Free(block);
        return Fail(problem);
    }
    out->samples = block;
    out->bytes = static_cast<int32_t>(capacity);
    return true;
}
