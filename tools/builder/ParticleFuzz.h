// PSEM, PSYS and EMBI chunks in a builder-made container: the fuzz
// target's routine and random valid seeds (the particle tests run them with
// every one-word damage). The payload is the three whole chunks, appended
// to the container, so its offsets count from ParticleFuzz_PayloadAt().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t ParticleFuzz_PayloadAt();
// Loads the container with the payload's chunks, starts a system from every
// asset, steps it and looks the shapes up; true when it loaded.
bool ParticleFuzz_Run(const uint8_t* payload, size_t size);
// Random valid payloads: templates (some empty), assets naming them, and
// embedded images, some named after shapes.
std::vector<std::vector<uint8_t>> ParticleFuzz_Seeds(uint32_t seed, int32_t count);
