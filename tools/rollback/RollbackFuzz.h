// Rollback states for the fuzz targets: mutated instance data through the
// reader (into the fixture room, with the fixture's saved ids) and through
// the comparison against the fixture's own state; a preference value alone
// through the reader and back through the writer. Shared with the tests that
// run the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True when the bytes loaded completely.
bool RollbackFuzz_Run(const uint8_t* data, size_t size);
bool RollbackFuzz_RunValue(const uint8_t* data, size_t size);
// Bytes read as an input definition (members of one number or an array of
// them, and a non-number now and then) through the parser, then as device
// values through the encoder and as blocks through the decoder. True when
// the definition was accepted.
bool RollbackFuzz_RunInput(const uint8_t* data, size_t size);
// The fixture room's instance data, and one value of every kind.
std::vector<uint8_t> RollbackFuzz_Seed();
std::vector<uint8_t> RollbackFuzz_ValueSeed();
// A definition of keys, a two-key label, a pad axis and both mouse kinds,
// with device values and a previous block.
std::vector<uint8_t> RollbackFuzz_InputSeed();
