// Random bytes as Ogg Vorbis data held in memory, decoded whole: the
// decoder must stay inside the bytes, and a header claiming any length must
// not size a block the buffer cannot count. An exactly sized heap copy lets
// AddressSanitizer see any read past the end.
#include "audio/lib/Host.h"
#include "audio/lib/VorbisDecode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) return 0;
    auto* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(bytes, data, size);
    DecodedSound sound;
    if (DecodeMemoryStream_Core(bytes, static_cast<int32_t>(size), &sound)) {
        if (sound.bytes != sound.frames * sound.channels * 2) abort();
        Host_Free(sound.samples);
    }
    free(bytes);
    return 0;
}
