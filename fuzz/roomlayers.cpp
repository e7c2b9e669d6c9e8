// Whole games whose rooms carry layer lists: the layer reader checks every
// offset and count, the room start unpacks tile cells, and neither may read
// outside the image or write past a tilemap's cells. Seeds:
// fuzz/corpus/roomlayers (RoomLayersFuzz_Seeds in
// tools/builder/RoomLayersFuzz.cpp); the layer tests run them with every
// one-word damage of their ROOM chunk in CI.
#include "builder/RoomLayersFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RoomLayersFuzz_Run(data, size);
    return 0;
}
