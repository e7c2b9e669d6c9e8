/*
 * Encodes a sine tone as Ogg Vorbis and derives damaged or relabelled copies from finished
 * streams. OggTone writes the header pages, then feeds the encoder in chunks and collects the
 * pages after each one. The other functions leave their input alone and return a copy, either cut
 * short or with bytes of a page overwritten. An overwritten page gets a new checksum, as a reader
 * would otherwise reject it as corrupt before looking at the changed field.
 */
#include "audio-fixtures/AudioFixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <algorithm>
#include <cstring>

namespace fixtures {

namespace {

// The page only points into the stream's own memory, which later libogg calls reuse, so its bytes
// are copied at once.
void AppendPage(const ogg_page& page, std::vector<uint8_t>* out)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// The states point at one another (dsp at info, block at dsp), so an Encoder must stay where it
// was initialised and not be copied. They are set up in dependency order and cleared in reverse.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;

    // Every finished packet into pages.
    void Drain(std::vector<uint8_t>* out)
    {
        // Blocks yield packets and packets fill pages, and each stage may hold data back, so a
        // call can append nothing. Each loop empties its stage before the next block is taken.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here because the bitrate manager hands the packets out below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page)) AppendPage(page, out);
            }
        }
    }
};

}  // namespace

std::vector<uint8_t> OggTone(const OggSpec& spec)
{
    std::vector<uint8_t> out;
    Encoder e;
    vorbis_info_init(&e.info);
    // Settings the encoder refuses give an empty result, which stands for failure.
    if (vorbis_encode_init_vbr(&e.info, spec.channels, spec.rate, spec.quality) != 0) return out;
    vorbis_comment_init(&e.comment);
    vorbis_analysis_init(&e.dsp, &e.info);
    vorbis_block_init(&e.dsp, &e.block);
    // A fixed serial number, so it does not vary between runs.
    ogg_stream_init(&e.stream, 1);
    ogg_packet id, comments, code;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &id, &comments, &code);
    ogg_stream_packetin(&e.stream, &id);
    ogg_stream_packetin(&e.stream, &comments);
    ogg_stream_packetin(&e.stream, &code);
    // Flushing forces the headers out even though they do not fill a page, so audio starts on a
    // fresh page as Vorbis requires.
    ogg_page page;
    while (ogg_stream_flush(&e.stream, &page)) AppendPage(page, &out);
    const int chunk = 1024;
    for (int done = 0; done < spec.frames; done += chunk) {
        // The last chunk may be shorter: 44100 frames make 43 chunks of 1024 and one of 68.
        const int n = std::min(chunk, spec.frames - done);
        // The library owns this buffer and may move it, so it is asked for again for each chunk.
        float** buffers = vorbis_analysis_buffer(&e.dsp, n);
        for (int i = 0; i < n; ++i) {
            // Time counts from the start of the tone, not of the chunk, which keeps the sine
            // continuous across chunks.
            const double t = static_cast<double>(done + i) / spec.rate;
            const auto v = static_cast<float>(spec.amplitude * std::sin(2 * M_PI * spec.frequency * t));
            for (int c = 0; c < spec.channels; ++c) buffers[c][i] = c == spec.silentChannel ? 0.0f : v;
        }
        vorbis_analysis_wrote(&e.dsp, n);
        e.Drain(&out);
    }
    // Writing zero frames marks the end of input; without it the tail would stay in the encoder
    // and no page would be marked as the last.
    vorbis_analysis_wrote(&e.dsp, 0);
    e.Drain(&out);
    ogg_stream_clear(&e.stream);
    vorbis_block_clear(&e.block);
    vorbis_dsp_clear(&e.dsp);
    vorbis_comment_clear(&e.comment);
    vorbis_info_clear(&e.info);
    return out;
}

std::vector<uint8_t> OggCutInHeaders(const std::vector<uint8_t>& ogg)
{
    // The first page holds the 30-byte identification packet; the cut lands
    // inside the setup headers on the next page.
    return std::vector<uint8_t>(ogg.begin(), ogg.begin() + static_cast<long>(std::min<size_t>(ogg.size(), 100)));
}

namespace {

// The page starting at `at` (its header and body inside the bytes), false
// when the bytes end first.
bool PageAt(std::vector<uint8_t>* bytes, size_t at, ogg_page* page)
{
    // A page header is 27 fixed bytes, the last of them the segment count, then one length byte
    // per segment. The body is as long as those lengths add up to: one segment of 30 makes a page
    // of 28 + 30 = 58 bytes. The "OggS" mark is not tested, so `at` must be a page start.
    if (at + 27 > bytes->size()) return false;
    const size_t segments = (*bytes)[at + 26];
    if (at + 27 + segments > bytes->size()) return false;
    size_t bodyLength = 0;
    for (size_t s = 0; s < segments; ++s) bodyLength += (*bytes)[at + 27 + s];
    if (at + 27 + segments + bodyLength > bytes->size()) return false;
    // The page points into the vector, so setting its checksum changes the bytes themselves; the
    // vector must not be resized while the page is in use.
    page->header = bytes->data() + at;
    page->header_len = static_cast<long>(27 + segments);
    page->body = page->header + page->header_len;
    page->body_len = static_cast<long>(bodyLength);
    return true;
}

}  // namespace

std::vector<uint8_t> OggCutMidStream(const std::vector<uint8_t>& ogg)
{
    return std::vector<uint8_t>(ogg.begin(), ogg.begin() + static_cast<long>(ogg.size() / 2));
}

std::vector<uint8_t> OggLastGranule(const std::vector<uint8_t>& ogg, int64_t granule)
{
    std::vector<uint8_t> bytes(ogg.begin(), ogg.end());
    size_t last = 0;
    ogg_page page;
    // Steps from page to page and stops at the end or at an incomplete page, leaving `last` at the
    // last whole one.
    for (size_t at = 0; PageAt(&bytes, at, &page); at += static_cast<size_t>(page.header_len + page.body_len))
        last = at;
    // Fails only when there is no whole page at byte 0; the copy is then returned unchanged.
    if (!PageAt(&bytes, last, &page)) return bytes;
    // The granule position fills header bytes 6 to 13, low byte first; -1 becomes eight 0xFF
    // bytes.
    for (int i = 0; i < 8; ++i) bytes[last + 6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
    ogg_page_checksum_set(&page);
    return bytes;
}

namespace {

// n bytes of the identification packet, from `offset` past its
// "\x01vorbis" marker, rewritten; the page keeps a valid checksum.
std::vector<uint8_t> PatchIdentification(const std::vector<uint8_t>& ogg, size_t offset, const uint8_t* with,
                                         size_t n)
{
    std::vector<uint8_t> bytes(ogg.begin(), ogg.end());
    const uint8_t marker[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    // The bound covers the write. It covers the 7-byte comparison too only while offset + n is at
    // least 7; the callers pass 12 + 4 and 1 + 6.
    for (size_t i = 0; i + offset + n <= bytes.size(); ++i) {
        if (memcmp(&bytes[i], marker, sizeof marker) != 0) continue;
        memcpy(&bytes[i + offset], with, n);
        break;
    }
    ogg_page page;
    // The identification packet sits on the first page, so that is the checksum to renew.
    if (!PageAt(&bytes, 0, &page)) return bytes;
    ogg_page_checksum_set(&page);
    return bytes;
}

}  // namespace

std::vector<uint8_t> OggSampleRate(const std::vector<uint8_t>& ogg, uint32_t rate)
{
    // After the marker: a 4-byte version and the channel count.
    uint8_t le[4];
    for (int b = 0; b < 4; ++b) le[b] = static_cast<uint8_t>(rate >> (8 * b));
    // 7 marker bytes, 4 of version and 1 of channel count put the rate at 12.
    return PatchIdentification(ogg, 12, le, sizeof le);
}

std::vector<uint8_t> OggOtherCodec(const std::vector<uint8_t>& ogg)
{
    // Replaces the six letters of the codec name; the packet type byte before them and the
    // packet's length stay as they were.
    const uint8_t other[] = {'t', 'h', 'o', 'r', 'a', 'x'};
    return PatchIdentification(ogg, 1, other, sizeof other);
}

}  // namespace fixtures
