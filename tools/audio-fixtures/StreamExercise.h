// Drives a stream the way a decoder task may: open, decode, loops, seeks
// of every kind, close; aborts when a block breaks what a source relies on.
// Shared by the stream fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

class CompressedAudioStream;

namespace fixtures {

// Installs host file hooks under which every path opens these bytes (read
// only, nothing touches the disk); null bytes restore the default hooks.
void ServeBytesAsFiles(const uint8_t* data, size_t size);

// The library's log discarded: broken data is expected to be reported.
void QuietLibraryLog();

void ExerciseStream(CompressedAudioStream* stream);

}  // namespace fixtures
