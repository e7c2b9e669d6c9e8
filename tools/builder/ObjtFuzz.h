// OBJT payloads in a builder-made container: the fuzz target's routine and
// its seeds, shared with the test that runs them in CI. The payload becomes
// the last chunk of a small game with two code entries, so its offsets
// count from ObjtFuzz_PayloadAt().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// File offset of the payload's first byte in the container.
uint32_t ObjtFuzz_PayloadAt();
// Loads the container with the payload as its OBJT chunk; true when it loaded.
bool ObjtFuzz_Run(const uint8_t* payload, size_t size);
// Sound payloads: parents, events of several kinds, a collision, an unused index.
std::vector<std::vector<uint8_t>> ObjtFuzz_Seeds();
