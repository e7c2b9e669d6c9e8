/*
 * Synthesises test tones in memory and wraps samples in a RIFF WAVE image. Tone computes one value
 * per frame and encodes it once for each channel; WavImage takes sample bytes, gathers the chunks
 * in a body and writes the RIFF header from the body's size. Integers go out low byte first
 * whatever the host, while float samples are copied in host byte order. The parsers leave their
 * output untouched when they return false.
 */
#include "audio-fixtures/AudioFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace fixtures {
namespace {

double Value(const ToneSpec& spec, int frame)
{
    switch (spec.shape) {
    case ToneShape::Sine: return spec.amplitude * std::sin(2 * M_PI * spec.frequency * frame / spec.rate);
    // Rises from -amplitude and stops one step short of +amplitude: 4 frames at amplitude 1 give
    // -1, -0.5, 0, 0.5. The max keeps a zero frame count from dividing by zero.
    case ToneShape::Ramp: return spec.amplitude * (2.0 * frame / std::max(spec.frames, 1) - 1.0);
    case ToneShape::Impulse: return frame == 0 ? spec.amplitude : 0.0;
    case ToneShape::Marker: {
        // At rate 48000 the switch falls on frame 24000, where the two sines have completed 500
        // and 1000 whole cycles, so the waveform changes pitch without a jump.
        const double hz = frame < spec.rate / 2 ? 1000.0 : 2000.0;
        return spec.amplitude * std::sin(2 * M_PI * hz * frame / spec.rate);
    }
    }
    return 0.0;
}

void PutSample(std::vector<uint8_t>* out, double v, SampleKind kind)
{
    // An amplitude above 1 clips here; unclamped, the integer casts below would wrap it.
    v = std::clamp(v, -1.0, 1.0);
    if (kind == SampleKind::U8) {
        // Unsigned samples are centred on 128, so silence is 128 and the range is 1 to 255; 0.5
        // rounds to 64 and is stored as 192.
        out->push_back(static_cast<uint8_t>(std::lround(v * 127.0) + 128));
    } else if (kind == SampleKind::S16) {
        const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
        out->push_back(static_cast<uint8_t>(s & 0xFF));
        out->push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    } else {
        const auto f = static_cast<float>(v);
        uint8_t b[4];
        memcpy(b, &f, 4);
        out->insert(out->end(), b, b + 4);
    }
}

void U16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void U32(std::vector<uint8_t>* out, uint32_t v)
{
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}

void Chunk(std::vector<uint8_t>* out, const char* id, const std::vector<uint8_t>& body)
{
    // The id must have at least four characters; no terminator is written.
    out->insert(out->end(), id, id + 4);
    U32(out, static_cast<uint32_t>(body.size()));
    out->insert(out->end(), body.begin(), body.end());
    // Chunks start on even offsets, so an odd body gets a pad byte that its size field does not
    // count: 5 bytes are stored as size 5 and take 6.
    if (body.size() & 1) out->push_back(0);
}

std::vector<uint8_t> FmtBody(const WavSpec& spec)
{
    std::vector<uint8_t> body;
    // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 48000 Hz a byte rate
    // of 192000.
    const int blockAlign = spec.channels * spec.bits / 8;
    U16(&body, static_cast<uint32_t>(spec.formatTag));
    U16(&body, static_cast<uint32_t>(spec.channels));
    U32(&body, static_cast<uint32_t>(spec.rate));
    U32(&body, static_cast<uint32_t>(spec.rate * blockAlign));
    U16(&body, static_cast<uint32_t>(blockAlign));
    U16(&body, static_cast<uint32_t>(spec.bits));
    // A zero extension size, which grows the body from 16 to 18 bytes.
    if (spec.fmt18) U16(&body, 0);
    return body;
}

}  // namespace

int BytesOf(SampleKind kind) { return kind == SampleKind::U8 ? 1 : kind == SampleKind::S16 ? 2 : 4; }

std::vector<uint8_t> Tone(const ToneSpec& spec)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(spec.frames) * spec.channels * BytesOf(spec.kind));
    for (int f = 0; f < spec.frames; ++f) {
        const double v = Value(spec, f);
        for (int c = 0; c < spec.channels; ++c) PutSample(&out, c == spec.silentChannel ? 0.0 : v, spec.kind);
    }
    return out;
}

std::vector<uint8_t> WavImage(const std::vector<uint8_t>& samples, const WavSpec& spec)
{
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    if (spec.oddListFirst) Chunk(&body, "LIST", {'I', 'N', 'F', 'O', 'x'});
    if (spec.dataFirst) Chunk(&body, "data", samples);
    Chunk(&body, "fmt ", FmtBody(spec));
    if (!spec.dataFirst) Chunk(&body, "data", samples);
    if (spec.listAfterData) Chunk(&body, "LIST", {'I', 'N', 'F', 'O', 'n', 'a', 'm', 'e'});
    std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
    // Counts "WAVE" and the padded chunks but not these first 8 bytes. It is written before the
    // cut below, so a truncated image still claims its full length.
    U32(&image, static_cast<uint32_t>(body.size()));
    image.insert(image.end(), body.begin(), body.end());
    // The min makes a cut longer than the image leave it empty.
    image.erase(image.end() - static_cast<std::ptrdiff_t>(std::min(spec.truncateBy, image.size())), image.end());
    return image;
}

std::vector<uint8_t> CounterRamp(int frames)
{
    std::vector<uint8_t> out;
    // A negative count cast to size_t would ask for a huge reservation.
    out.reserve(static_cast<size_t>(std::max(frames, 0)) * 2);
    for (int i = 0; i < frames; ++i) {
        // Frame 32766 gives 32767 and frame 32767 starts again at 1, so the value stays positive
        // and fits 16 bits.
        const int value = i % 32767 + 1;
        out.push_back(static_cast<uint8_t>(value & 0xFF));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    return out;
}

bool ParseShape(const std::string& word, ToneShape* out)
{
    if (word == "sine") *out = ToneShape::Sine;
    else if (word == "ramp") *out = ToneShape::Ramp;
    else if (word == "impulse") *out = ToneShape::Impulse;
    else if (word == "marker") *out = ToneShape::Marker;
    else return false;
    return true;
}

bool ParseSide(const std::string& word, int* silentChannel)
{
    if (word != "left" && word != "right") return false;
    *silentChannel = word == "left" ? 1 : 0;
    return true;
}

bool ParseKind(const std::string& word, SampleKind* out)
{
    if (word == "u8") *out = SampleKind::U8;
    else if (word == "s16") *out = SampleKind::S16;
    else if (word == "f32") *out = SampleKind::F32;
    else return false;
    return true;
}

}  // namespace fixtures
