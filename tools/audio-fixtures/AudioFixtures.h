// Test sounds: tones as raw interleaved PCM and RIFF WAVE images, including
// the malformed and unusual kinds a reader must cope with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Marker: 1 kHz, then 2 kHz from 0.5 s on (the frequency is not read), so
// where a capture stands in a sound can be heard.
enum class ToneShape { Sine, Ramp, Impulse, Marker };
enum class SampleKind { U8, S16, F32 };

struct ToneSpec {
    ToneShape shape = ToneShape::Sine;
    double frequency = 1000;  // sine; the ramp's period is the whole tone
    double amplitude = 0.5;
    int rate = 48000;
    int channels = 1;
    int frames = 48000;
    SampleKind kind = SampleKind::S16;
    int silentChannel = -1;  // that channel holds silence (-1: none)
};

int BytesOf(SampleKind kind);
// Interleaved samples, every channel alike. The impulse is one sample of
// the amplitude at frame 0.
std::vector<uint8_t> Tone(const ToneSpec& spec);

// Raw signed 16-bit little-endian mono whose sample i is i mod 32767 + 1:
// every sample differs from its neighbours and none is silence, so a
// recording of it shows lost, doubled or split samples and leading zeros.
std::vector<uint8_t> CounterRamp(int frames);

struct WavSpec {
    int formatTag = 1;
    int channels = 1;
    int rate = 48000;
    int bits = 16;
    bool oddListFirst = false;  // a "LIST" chunk of odd size before "fmt "
    bool fmt18 = false;         // an 18-byte "fmt " chunk
    bool dataFirst = false;     // "data" before "fmt "
    bool listAfterData = false; // a "LIST" chunk after "data"
    size_t truncateBy = 0;      // bytes cut off the end of the image
};

std::vector<uint8_t> WavImage(const std::vector<uint8_t>& samples, const WavSpec& spec);

// Parses the front end's words ("sine", "ramp", "impulse"; "u8", "s16",
// "f32"); false for an unknown word.
bool ParseShape(const std::string& word, ToneShape* out);
// "left" silences channel 1 (the sound is left only), "right" channel 0;
// false for another word.
bool ParseSide(const std::string& word, int* silentChannel);
bool ParseKind(const std::string& word, SampleKind* out);

struct OggSpec {
    double frequency = 440;
    double amplitude = 0.5;
    int rate = 44100;
    int channels = 1;
    int frames = 44100;
    float quality = 0.4f;  // -0.1 .. 1
    int silentChannel = -1;
};

// A sine tone encoded as Ogg Vorbis.
std::vector<uint8_t> OggTone(const OggSpec& spec);
// Damaged variants: cut inside the header packets; the first page claiming
// another codec.
std::vector<uint8_t> OggCutInHeaders(const std::vector<uint8_t>& ogg);
std::vector<uint8_t> OggOtherCodec(const std::vector<uint8_t>& ogg);
// Cut in the middle of its audio pages.
std::vector<uint8_t> OggCutMidStream(const std::vector<uint8_t>& ogg);
// Its last page claiming the stream ends at this sample frame.
std::vector<uint8_t> OggLastGranule(const std::vector<uint8_t>& ogg, int64_t granule);
// The stream with another sample rate in its header.
std::vector<uint8_t> OggSampleRate(const std::vector<uint8_t>& ogg, uint32_t rate);

}  // namespace fixtures
