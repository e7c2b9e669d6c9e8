// Any bytes as a streamed WAV file: opened, probed, decoded through loops
// and seeks of every kind. The file hooks serve an exactly sized heap copy,
// so AddressSanitizer sees any read past its end.
#include "audio-fixtures/StreamExercise.h"

#include "audio/lib/StreamClasses.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fixtures::QuietLibraryLog();
    auto* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(bytes, data, size);
    fixtures::ServeBytesAsFiles(bytes, size);
    StreamInfo info;
    Wav_ProbeFile("fuzz.wav", &info);
    fixtures::ExerciseStream(WavFileStream_Create("fuzz.wav").get());
    fixtures::ServeBytesAsFiles(nullptr, 0);
    free(bytes);
    return 0;
}
