// UILR payloads in a builder-made container: the fuzz target's routine and
// random valid seeds (the flex tests run them with every one-word damage).
// The payload becomes the container's last chunk, so its offsets count
// from CurveFuzz_PayloadAt().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Loads the payload as the UILR chunk, lays every layer out over a fixed
// area, writes each root back as a struct and destroys the layers. Returns
// the number of layers built.
int32_t UILRFuzz_Run(const uint8_t* payload, size_t size);
// Random valid payloads: layers of both modes with nested containers and
// every element kind.
std::vector<std::vector<uint8_t>> UILRFuzz_Seeds(uint32_t seed, int32_t count);
// A payload of one layer over a chain of `depth` containers, each listing
// the next one `fanout` times (all sharing one data record): the deep and
// the doubling trees the reader must refuse.
std::vector<uint8_t> UILRFuzz_Lattice(int32_t depth, int32_t fanout);
