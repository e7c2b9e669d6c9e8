// ACRV payloads in a builder-made container: the fuzz target's routine and
// random valid seeds (tools/bin/seqgen writes them as a corpus; the
// sequences tests run them with every one-word damage). The payload becomes
// the container's last chunk, so its offsets count from CurveFuzz_PayloadAt().
#pragma once

#include "builder/CurveWriter.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// The container (a game of one code entry) that the sequence family's fuzz
// targets append their payload to, and where the payload starts in it.
const std::vector<uint8_t>& CurveFuzz_Container();
uint32_t CurveFuzz_PayloadAt();
// Loads the container with the payload as its ACRV chunk and evaluates every
// channel it made; true when it loaded.
bool CurveFuzz_Run(const uint8_t* payload, size_t size);
// Random valid payloads: curves of 0-4 channels of every type with 0-12
// points and handles, some empty entries, from the seed.
std::vector<std::vector<uint8_t>> CurveFuzz_Seeds(uint32_t seed, int32_t count);
// A random curve named after n: 0-4 channels of every type with 0-12
// points and handles.
GameCurveDesc CurveFuzz_RandomCurve(std::mt19937& rng, int32_t n);
