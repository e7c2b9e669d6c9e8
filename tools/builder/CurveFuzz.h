// ACRV payloads in a builder-made container: the fuzz target's routine and
// random valid seeds (tools/bin/seqgen writes them as a corpus; the
// sequences tests run them with every one-word damage). The payload becomes
// the container's last chunk, so its offsets count from CurveFuzz_PayloadAt().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t CurveFuzz_PayloadAt();
// Loads the container with the payload as its ACRV chunk and evaluates every
// channel it made; true when it loaded.
bool CurveFuzz_Run(const uint8_t* payload, size_t size);
// Random valid payloads: curves of 0-4 channels of every type with 0-12
// points and handles, some empty entries, from the seed.
std::vector<std::vector<uint8_t>> CurveFuzz_Seeds(uint32_t seed, int32_t count);
