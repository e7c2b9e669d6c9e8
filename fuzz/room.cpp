// ROOM payloads through the room loader inside a builder-made container,
// then the start of the first room and the end of the game: damaged
// payloads must fail cleanly and loaded ones must start without reading
// outside the image. Seeds: fuzz/corpus/room (RoomFuzz_Seeds in
// tools/builder/RoomFuzz.cpp); the world tests run them with every one-word
// damage in CI.
#include "builder/RoomFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RoomFuzz_Run(data, size);
    return 0;
}
