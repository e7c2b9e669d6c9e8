// ROOM payloads in a builder-made container: the fuzz target's routine and
// its seeds (fuzz/corpus/room holds them as files), shared with the test
// that runs them in CI. The container has two object types and code that
// creates, destroys and changes rooms; its room order is 0, 1. The payload
// is the last chunk, so its offsets count from RoomFuzz_PayloadAt().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// File offset of the payload's first byte in the container.
uint32_t RoomFuzz_PayloadAt();
// The container with the payload as its ROOM chunk.
std::vector<uint8_t> RoomFuzz_Container(const uint8_t* payload, size_t size);
// Loads the container and, when it loaded, starts the first room (errors
// quiet) and ends the game; true when it loaded.
bool RoomFuzz_Run(const uint8_t* payload, size_t size);
// The same for a whole data file image, with whileRunning called between
// the game's start and end (errors still quiet); the game is freed
// afterwards.
bool RoomFuzz_PlayImage(const uint8_t* data, size_t size, void (*whileRunning)() = nullptr);
// Sound payloads: levels 4, 3 and 1, views, placed instances with codes and
// an object index with no type, creation orders naming missing ids, an
// unused index, a room change during the start.
std::vector<std::vector<uint8_t>> RoomFuzz_Seeds();
