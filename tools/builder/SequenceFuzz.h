// SEQN payloads in a builder-made container: the fuzz target's routine and
// random valid seeds (tools/bin/seqgen writes them as a corpus; the
// sequences tests run them with every one-word damage). The payload starts
// at CurveFuzz_PayloadAt().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Loads the container with the payload as its SEQN chunk, prepares the
// sequences and walks every track, store, keyframe and channel they made;
// then plays each sequence for a few frames at heads, speeds and directions
// the payload picks; true when it loaded. `collect` runs a full collection
// afterwards, so that what the input made does not pile up across inputs.
bool SequenceFuzz_Run(const uint8_t* payload, size_t size, bool collect = true);
// Random valid payloads: sequences with messages, events, moments and track
// trees of every type (tags and links, owned curves, keyframes of each
// channel layout, embedded curves, texts).
std::vector<std::vector<uint8_t>> SequenceFuzz_Seeds(uint32_t seed, int32_t count);
