// Writes test sounds: audio-fixtures SHAPE HZ RATE CHANNELS KIND FRAMES OUT
// [wav] [left|right]. SHAPE is sine, ramp, impulse or marker (1 kHz, then
// 2 kHz from 0.5 s); KIND u8, s16 or f32. With "wav" the tone is wrapped in
// a RIFF WAVE image, else written raw (PCM blocks for buffers); "left" or
// "right" keeps the tone on that channel of a stereo sound, the other silent.
// audio-fixtures ogg HZ RATE CHANNELS FRAMES QUALITY OUT [cut|other|mid|
// granule=N|rate=N|left|right]: a sine tone as Ogg Vorbis, whole, cut inside
// its headers, with its first page claiming another codec, cut mid-stream,
// or with its last page claiming N frames, or with rate N in its header, or
// on one channel only.
// audio-fixtures counter FRAMES OUT: the raw s16 counter ramp, for feeding
// recording through SDL's disk driver (a 16 kHz mono sine comes from
// "sine 440 16000 1 s16 FRAMES OUT").
#include "audio-fixtures/AudioFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool Write(const char* path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int Ogg(int argc, char** argv)
{
    fixtures::OggSpec spec;
    if (argc < 8) {
        fprintf(stderr, "usage: audio-fixtures ogg HZ RATE CHANNELS FRAMES QUALITY OUT [cut|other|mid|granule=N|rate=N]\n");
        return 2;
    }
    spec.frequency = atof(argv[2]);
    spec.rate = atoi(argv[3]);
    spec.channels = atoi(argv[4]);
    spec.frames = atoi(argv[5]);
    spec.quality = static_cast<float>(atof(argv[6]));
    const std::string variant = argc > 8 ? argv[8] : "";
    fixtures::ParseSide(variant, &spec.silentChannel);
    std::vector<uint8_t> bytes = fixtures::OggTone(spec);
    if (bytes.empty()) return 1;
    if (variant == "cut") bytes = fixtures::OggCutInHeaders(bytes);
    if (variant == "other") bytes = fixtures::OggOtherCodec(bytes);
    if (variant == "mid") bytes = fixtures::OggCutMidStream(bytes);
    if (variant.rfind("granule=", 0) == 0) bytes = fixtures::OggLastGranule(bytes, atoll(variant.c_str() + 8));
    if (variant.rfind("rate=", 0) == 0)
        bytes = fixtures::OggSampleRate(bytes, static_cast<uint32_t>(strtoull(variant.c_str() + 5, nullptr, 10)));
    return Write(argv[7], bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "ogg") return Ogg(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "counter") return Write(argv[3], fixtures::CounterRamp(atoi(argv[2]))) ? 0 : 1;
    fixtures::ToneSpec spec;
    if (argc < 8 || !fixtures::ParseShape(argv[1], &spec.shape) || !fixtures::ParseKind(argv[5], &spec.kind)) {
        fprintf(stderr,
                "usage: audio-fixtures sine|ramp|impulse|marker HZ RATE CHANNELS u8|s16|f32 FRAMES OUT [wav] "
                "[left|right]\n");
        return 2;
    }
    spec.frequency = atof(argv[2]);
    spec.rate = atoi(argv[3]);
    spec.channels = atoi(argv[4]);
    spec.frames = atoi(argv[6]);
    for (int i = 8; i < argc; ++i) fixtures::ParseSide(argv[i], &spec.silentChannel);
    std::vector<uint8_t> bytes = fixtures::Tone(spec);
    if (argc > 8 && std::string(argv[8]) == "wav") {
        fixtures::WavSpec wav;
        wav.formatTag = spec.kind == fixtures::SampleKind::F32 ? 3 : 1;
        wav.channels = spec.channels;
        wav.rate = spec.rate;
        wav.bits = fixtures::BytesOf(spec.kind) * 8;
        bytes = fixtures::WavImage(bytes, wav);
    }
    return Write(argv[7], bytes) ? 0 : 1;
}
