// Vector sprite data for the fuzz target and the test that runs its seeds:
// a whole data file (starting "FORM") loaded through SPRT, or a lone payload
// whose first byte picks the layout (even: the first, also a ".qzs" file's
// content; odd: the second, of the version in the second byte) with the
// data from the fourth byte on. Every sprite loaded is then drawn, framed
// every way, with anti-aliasing on. Without a device: only the CPU side runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True when the input loaded.
bool VectorFuzz_Run(const uint8_t* data, size_t size);
// Both layouts of every version form with fills of each kind, frames with
// clip masks, run-length masks and embedded bitmaps, alone and in a game.
std::vector<std::vector<uint8_t>> VectorFuzz_Seeds();
