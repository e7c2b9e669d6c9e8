// Whole builder-made games whose rooms carry layer lists of every type:
// the roomlayers fuzz target's routine and its seeds (fuzz/corpus/roomlayers
// holds them as files), shared with the test that runs them in CI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Loads the file with the layer subsystem installed and, when it loaded,
// starts the first room (errors quiet) and ends the game; true when it
// loaded.
bool RoomLayersFuzz_Run(const uint8_t* data, size_t size);
// Sound games: every layer type, effect properties, tile cells in both run
// forms, a stream longer and one shorter than its cells, instance elements
// naming placed and missing instances.
std::vector<std::vector<uint8_t>> RoomLayersFuzz_Seeds();
// The byte range of a seed's ROOM chunk data, where damage is worth trying.
std::pair<uint32_t, uint32_t> RoomLayersFuzz_RoomRange(size_t seed);
