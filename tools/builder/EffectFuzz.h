// The fuzz routines of effect descriptions. FEDS: the payload is the chunk's
// data inside a builder-made container (its offsets count from
// FedsFuzz_PayloadAt()); every stored description is then looked up. Effect
// parameters: the payload is description JSON whose parameters become a
// filter host's values, uploaded once into a recording sink. The effect
// tests run the seeds (with every one-word damage for FEDS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

uint32_t FedsFuzz_PayloadAt();
// True when the chunk loaded.
bool FedsFuzz_Run(const uint8_t* payload, size_t size);
std::vector<std::vector<uint8_t>> FedsFuzz_Seeds(uint32_t seed, int32_t count);

// The number of values uploaded (-1 when the text is no description).
int32_t EffectParamsFuzz_Run(const uint8_t* text, size_t size);
// Descriptions with hostile types, element counts, array sizes, defaults
// and ranges.
std::vector<std::string> EffectParamsFuzz_Seeds(uint32_t seed, int32_t count);
