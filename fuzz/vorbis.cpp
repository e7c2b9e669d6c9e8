// Random bytes as Ogg Vorbis, held in memory and streamed from a file:
// opened, probed, decoded through loops and seeks, and decoded whole. The
// decoder must stay inside the bytes, and a header claiming any length
// must not size a block the buffer cannot count. An exactly sized heap
// copy lets AddressSanitizer see any read past the end.
#include "audio-fixtures/StreamExercise.h"

#include "audio/lib/Host.h"
#include "audio/lib/StreamClasses.h"
#include "audio/lib/VorbisDecode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fixtures::QuietLibraryLog();
    if (size > INT32_MAX) return 0;
    auto* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(bytes, data, size);
    DecodedSound sound;
    if (DecodeMemoryStream_Core(bytes, static_cast<int32_t>(size), &sound)) {
        if (sound.bytes != sound.frames * sound.channels * 2) abort();
        Host_Free(sound.samples);
    }
    StreamInfo info;
    Vorbis_ProbeMemory(bytes, size, &info);
    fixtures::ExerciseStream(VorbisMemoryStream_Create(bytes, size).get());
    fixtures::ServeBytesAsFiles(bytes, size);
    Vorbis_ProbeFile("fuzz.ogg", &info);
    fixtures::ExerciseStream(VorbisFileStream_Create("fuzz.ogg").get());
    fixtures::ServeBytesAsFiles(nullptr, 0);
    free(bytes);
    return 0;
}
