// Ogg Vorbis data held in memory, decoded whole into 16-bit host-order
// samples; the decoder's result codes as texts.
#pragma once

#include <cstdint>

struct DecodedSound {
    void* samples = nullptr;  // from the host allocator; the caller owns it
    int32_t bytes = 0;  // decoded; short of the header's length only with a warning
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t format = -1;  // AL format of the samples
    int64_t frames = 0;  // decoded
};

// False (the reason logged at level 2) when the data does not decode, or
// when its header claims more samples than a buffer can count or bytes of
// this size can hold ("Decoded stream is too large\n").
bool DecodeMemoryStream_Core(const uint8_t* data, int32_t size, DecodedSound* out);
const char* VorbisErrorText(int64_t code);
